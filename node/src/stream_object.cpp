// NativeStream: kestrafin::Stream for JavaScript. Values are rounded once to float32, as in a
// whole call; outputs come back as numbers holding exactly the float32 bits.
//
//   new NativeStream(period, skip)             a stream before its first bar
//   NativeStream.fromHistory(values, period, skip)   values: a Float32Array
//   update(value), peek(value), bars(), period(), skip(), copy(), save(), equals(other)
//   NativeStream.restore(bytes)                bytes: a Uint8Array

#include <cstdint>
#include <memory>
#include <vector>

#include "js_support.h"
#include "objects.h"

namespace kestrafin::node {

namespace {

void deleteStream(napi_env, void* data, void*) { delete static_cast<Stream*>(data); }

Missing missingOf(napi_env env, napi_value skip)
{
    return boolOf(env, skip) ? Missing::skip : Missing::propagate;
}

// The wrapped stream of this; a TypeError for an object that is not a NativeStream.
Stream& streamOf(napi_env env, napi_value self)
{
    void* data = nullptr;
    if (napi_unwrap(env, self, &data) != napi_ok || data == nullptr) {
        fail(env, ErrorKind::type, "kestrafin: this is not a Stream");
    }
    return *static_cast<Stream*>(data);
}

// Called with an External (a stream the addon made, which the new object takes over) or with
// (period, skip).
napi_value construct(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    napi_valuetype type = napi_undefined;
    if (arguments.count > 0) {
        check(env, napi_typeof(env, arguments.values[0], &type));
    }
    if (type == napi_external) {
        void* made = nullptr;
        check(env, napi_get_value_external(env, arguments.values[0], &made));
        auto& handed = *static_cast<std::unique_ptr<Stream>*>(made);
        check(env, napi_wrap(env, arguments.self, handed.get(), deleteStream, nullptr, nullptr));
        handed.release();
        return arguments.self;
    }
    requireSoundLanes(env);
    auto stream = std::make_unique<Stream>(int32Of(env, arguments.values[0]),
                                           missingOf(env, arguments.values[1]));
    check(env, napi_wrap(env, arguments.self, stream.get(), deleteStream, nullptr, nullptr));
    stream.release();
    return arguments.self;
}

napi_value update(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    Stream& stream = streamOf(env, arguments.self);
    const auto value = static_cast<float>(numberOf(env, arguments.values[0]));
    return numberValue(env, static_cast<double>(stream.update(value)));
}

napi_value peek(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    const Stream& stream = streamOf(env, arguments.self);
    const auto value = static_cast<float>(numberOf(env, arguments.values[0]));
    return numberValue(env, static_cast<double>(stream.peek(value)));
}

napi_value bars(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    return numberValue(env, static_cast<double>(streamOf(env, arguments.self).bars()));
}

napi_value period(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    return numberValue(env, streamOf(env, arguments.self).period());
}

napi_value skips(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    return boolValue(env, streamOf(env, arguments.self).missing() == Missing::skip);
}

napi_value copy(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    return newStreamObject(env, std::make_unique<Stream>(streamOf(env, arguments.self)));
}

napi_value equals(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    return boolValue(env, streamOf(env, arguments.self) == streamOf(env, arguments.values[0]));
}

napi_value save(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    return newUint8Array(env, streamOf(env, arguments.self).save());
}

napi_value restore(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    requireSoundLanes(env);
    const TypedArray bytes = typedArrayOf(env, arguments.values[0], napi_uint8_array);
    return newStreamObject(env, std::make_unique<Stream>(Stream::restore(
                                    static_cast<const std::uint8_t*>(bytes.data), bytes.length)));
}

napi_value fromHistory(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    requireSoundLanes(env);
    const TypedArray values = typedArrayOf(env, arguments.values[0], napi_float32_array);
    return newStreamObject(
        env, std::make_unique<Stream>(Stream::fromHistory(
                 static_cast<const float*>(values.data), values.length,
                 int32Of(env, arguments.values[1]), nullptr, missingOf(env, arguments.values[2]))));
}

}  // namespace

napi_value defineStreamClass(napi_env env, Classes& classes)
{
    const napi_property_descriptor properties[] = {
        method("update", callback<update>),
        method("peek", callback<peek>),
        method("bars", callback<bars>),
        method("period", callback<period>),
        method("skip", callback<skips>),
        method("copy", callback<copy>),
        method("equals", callback<equals>),
        method("save", callback<save>),
        method("restore", callback<restore>, true),
        method("fromHistory", callback<fromHistory>, true),
    };
    napi_value constructor = nullptr;
    check(env,
          napi_define_class(env, "NativeStream", NAPI_AUTO_LENGTH, callback<construct>, nullptr,
                            sizeof(properties) / sizeof(properties[0]), properties, &constructor));
    check(env, napi_create_reference(env, constructor, 1, &classes.stream));
    return constructor;
}

napi_value newStreamObject(napi_env env, std::unique_ptr<Stream> stream)
{
    napi_value constructor = nullptr;
    check(env, napi_get_reference_value(env, classesOf(env).stream, &constructor));
    // The constructor releases stream once the new object holds it; until then it is freed here
    // on any failure.
    napi_value external = nullptr;
    check(env, napi_create_external(env, &stream, nullptr, nullptr, &external));
    napi_value object = nullptr;
    check(env, napi_new_instance(env, constructor, 1, &external, &object));
    return object;
}

}  // namespace kestrafin::node
