// kestrafin::Stream for JavaScript: each stream an External that the package's Stream holds,
// given back to these functions, and deleted when the engine collects it. (An External is
// read back without the property lookup that an object's wrap takes, on every update.) Values
// are rounded once to float32, as in a whole call; outputs come back as numbers holding exactly
// the float32 bits.
//
//   streamNew(period, skip), streamFromHistory(values, period, skip), streamRestore(bytes)
//   streamUpdate(stream, value), streamPeek(stream, value) (the output in streamOutput[0]),
//   streamBars(stream),
//   streamPeriod(stream), streamSkip(stream), streamCopy(stream), streamSave(stream),
//   streamEquals(stream, other)
// values is a Float32Array, bytes a Uint8Array.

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

// The arguments of a call on one stream: the stream and up to one more.
struct StreamCall {
    Stream* stream = nullptr;
    napi_value other = nullptr;
    ModuleData* kept = nullptr;
};

StreamCall streamCall(napi_env env, napi_callback_info info)
{
    std::size_t count = 2;
    napi_value values[2] = {};
    void* kept = nullptr;
    check(env, napi_get_cb_info(env, info, &count, values, nullptr, &kept));
    void* stream = nullptr;
    if (count < 1 || napi_get_value_external(env, values[0], &stream) != napi_ok ||
        stream == nullptr) {
        fail(env, ErrorKind::type, "kestrafin: an internal call was given no stream");
    }
    return {static_cast<Stream*>(stream), values[1], static_cast<ModuleData*>(kept)};
}

// The output in streamOutput[0]; nothing returned.
napi_value update(napi_env env, napi_callback_info info)
{
    const StreamCall call = streamCall(env, info);
    const auto value = static_cast<float>(numberOf(env, call.other));
    *call.kept->outputSlot = static_cast<double>(call.stream->update(value));
    return nullptr;
}

napi_value peek(napi_env env, napi_callback_info info)
{
    const StreamCall call = streamCall(env, info);
    const auto value = static_cast<float>(numberOf(env, call.other));
    *call.kept->outputSlot = static_cast<double>(call.stream->peek(value));
    return nullptr;
}

napi_value bars(napi_env env, napi_callback_info info)
{
    return numberValue(env, static_cast<double>(streamCall(env, info).stream->bars()));
}

napi_value period(napi_env env, napi_callback_info info)
{
    return numberValue(env, streamCall(env, info).stream->period());
}

napi_value skips(napi_env env, napi_callback_info info)
{
    return boolValue(env, streamCall(env, info).stream->missing() == Missing::skip);
}

napi_value copy(napi_env env, napi_callback_info info)
{
    return streamValue(env, std::make_unique<Stream>(*streamCall(env, info).stream));
}

napi_value equals(napi_env env, napi_callback_info info)
{
    const StreamCall call = streamCall(env, info);
    void* other = nullptr;
    check(env, napi_get_value_external(env, call.other, &other));
    return boolValue(env, *call.stream == *static_cast<const Stream*>(other));
}

napi_value save(napi_env env, napi_callback_info info)
{
    return newUint8Array(env, streamCall(env, info).stream->save());
}

napi_value made(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    requireSoundLanes(env);
    return streamValue(env, std::make_unique<Stream>(int32Of(env, arguments.values[0]),
                                                     missingOf(env, arguments.values[1])));
}

napi_value restore(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    requireSoundLanes(env);
    const TypedArray bytes = typedArrayOf(env, arguments.values[0], napi_uint8_array);
    return streamValue(env, std::make_unique<Stream>(Stream::restore(
                                static_cast<const std::uint8_t*>(bytes.data), bytes.length)));
}

napi_value fromHistory(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    requireSoundLanes(env);
    const TypedArray values = typedArrayOf(env, arguments.values[0], napi_float32_array);
    return streamValue(
        env, std::make_unique<Stream>(Stream::fromHistory(
                 static_cast<const float*>(values.data), values.length,
                 int32Of(env, arguments.values[1]), nullptr, missingOf(env, arguments.values[2]))));
}

}  // namespace

napi_value streamValue(napi_env env, std::unique_ptr<Stream> stream)
{
    napi_value external = nullptr;
    check(env, napi_create_external(env, stream.get(), deleteStream, nullptr, &external));
    static_cast<void>(stream.release());  // the External's finalizer deletes it
    return external;
}

void defineStreamCalls(napi_env env, napi_value exports, ModuleData& data)
{
    napi_value buffer = nullptr;
    void* slot = nullptr;
    check(env, napi_create_arraybuffer(env, sizeof(double), &slot, &buffer));
    napi_value output = nullptr;
    check(env, napi_create_typedarray(env, napi_float64_array, 1, buffer, 0, &output));
    check(env, napi_create_reference(env, output, 1, &data.output));
    data.outputSlot = static_cast<double*>(slot);
    const napi_property_descriptor properties[] = {
        {"streamOutput", nullptr, nullptr, nullptr, nullptr, output, napi_default, nullptr},
        method("streamNew", callback<made>),
        method("streamFromHistory", callback<fromHistory>),
        method("streamRestore", callback<restore>),
        method("streamUpdate", callback<update>, false, &data),
        method("streamPeek", callback<peek>, false, &data),
        method("streamBars", callback<bars>),
        method("streamPeriod", callback<period>),
        method("streamSkip", callback<skips>),
        method("streamCopy", callback<copy>),
        method("streamSave", callback<save>),
        method("streamEquals", callback<equals>),
    };
    check(env, napi_define_properties(env, exports, sizeof(properties) / sizeof(properties[0]),
                                      properties));
}

}  // namespace kestrafin::node
