// NativeStreams: a kestrafin::Streams by position, for the package's Streams, which keys the
// positions by symbol. Values and results are Float32Arrays.
//
//   new NativeStreams(count, period, skip)
//   size(), period(), skip(), add(count), stream(position) (a copy, as streamValue's), copy(),
//   save(), equals(other), NativeStreams.restore(bytes)
//   update(values, results), peek(values, results)       a bar for every stream, in order
//   updateAt(positions, values, results), peekAt(...)    a bar for the streams at positions
//                                                        (a Uint32Array, each position once)

#include <cstdint>
#include <memory>
#include <string>

#include "js_support.h"
#include "objects.h"

namespace kestrafin::node {

namespace {

// Backs a JavaScript class with heap-allocated Streams, each owned by its wrapper object and
// deleted by that object's finalizer. defineStreamsClass registers the callbacks and stores a
// reference to the constructor in the module data, which newStreamsObject later needs to wrap a
// Streams made in C++, as copy and restore do. The instance methods recover their Streams from the
// receiver through streamsOf, check lengths and positions, then compute. Bars are read from and
// written to the caller's own Float32Arrays, so update and peek return nothing.
void deleteStreams(napi_env, void* data, void*) { delete static_cast<Streams*>(data); }

// The reference borrows from the wrapper object and must not be kept after the callback returns.
// equals passes its argument through here as well, so the same type error covers a wrong receiver
// and a wrong operand.
Streams& streamsOf(napi_env env, napi_value self)
{
    void* data = nullptr;
    if (napi_unwrap(env, self, &data) != napi_ok || data == nullptr) {
        fail(env, ErrorKind::type, "kestrafin: this is not a Streams");
    }
    return *static_cast<Streams*>(data);
}

napi_value newStreamsObject(napi_env env, std::unique_ptr<Streams> streams)
{
    napi_value constructor = nullptr;
    check(env, napi_get_reference_value(env, moduleDataOf(env).streams, &constructor));
    // The constructor releases streams once the new object holds it.
    napi_value external = nullptr;
    // The external carries the address of the local unique_ptr, not of the Streams. It has no
    // finalizer because that pointer lives in this stack frame, and it is valid only because
    // napi_new_instance runs the constructor before returning.
    check(env, napi_create_external(env, &streams, nullptr, nullptr, &external));
    napi_value object = nullptr;
    check(env, napi_new_instance(env, constructor, 1, &external, &object));
    return object;
}

// Serves two callers: newStreamsObject, which passes one external holding a finished Streams, and
// script, which passes count, period and skip. With no arguments the type stays undefined and the
// script path is taken.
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
        auto& handed = *static_cast<std::unique_ptr<Streams>*>(made);
        // Wrap first, release second: if the wrap fails, the unique_ptr in newStreamsObject still
        // owns the Streams and frees it.
        check(env, napi_wrap(env, arguments.self, handed.get(), deleteStreams, nullptr, nullptr));
        static_cast<void>(handed.release());  // the wrap's finalizer deletes it
        return arguments.self;
    }
    // Asked only when building from script arguments; restore asks for itself before it hands over
    // an external, and copy starts from a Streams that already exists.
    requireSoundLanes(env);
    auto streams = std::make_unique<Streams>(
        uint32Of(env, arguments.values[0]), int32Of(env, arguments.values[1]),
        boolOf(env, arguments.values[2]) ? Missing::skip : Missing::propagate);
    check(env, napi_wrap(env, arguments.self, streams.get(), deleteStreams, nullptr, nullptr));
    static_cast<void>(streams.release());  // the wrap's finalizer deletes it
    return arguments.self;
}

// One value and one result for each stream, or for each position given.
struct Bar {
    // Both pointers borrow the typed arrays' memory, so a Bar is for use within one callback.
    const float* values = nullptr;
    float* results = nullptr;
    std::size_t count = 0;
};

// Values are taken at index first and results right after: 0 and 1 for allBar, 1 and 2 for
// positionedBar, whose positions come first. Equal lengths let one count bound both arrays.
Bar barOf(napi_env env, const Arguments& arguments, std::size_t first)
{
    const TypedArray values = typedArrayOf(env, arguments.values[first], napi_float32_array);
    const TypedArray results = typedArrayOf(env, arguments.values[first + 1], napi_float32_array);
    if (values.length != results.length) {
        fail(env, ErrorKind::range, "kestrafin: values and results differ in length");
    }
    return {static_cast<const float*>(values.data), static_cast<float*>(results.data),
            values.length};
}

// Commit selects update or peek at compile time, so both run the same checks.
template <bool Commit>
napi_value allBar(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    Streams& streams = streamsOf(env, arguments.self);
    const Bar bar = barOf(env, arguments, 0);
    // Streams is handed bare pointers without a length, so this check is what ties the arrays to
    // the stream count. With 3 streams, arrays of 2 or 4 are refused.
    if (bar.count != streams.size()) {
        fail(env, ErrorKind::range, "kestrafin: one value a stream is needed");
    }
    if (Commit) {
        streams.update(bar.values, bar.results);
    } else {
        streams.peek(bar.values, bar.results);
    }
    return nullptr;
}

template <bool Commit>
napi_value positionedBar(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    Streams& streams = streamsOf(env, arguments.self);
    const TypedArray positions = typedArrayOf(env, arguments.values[0], napi_uint32_array);
    const Bar bar = barOf(env, arguments, 1);
    const auto* const at = static_cast<const std::uint32_t*>(positions.data);
    if (positions.length != bar.count) {
        fail(env, ErrorKind::range, "kestrafin: one position a value is needed");
    }
    // Every position is checked before any stream is touched. With 3 streams and positions [0, 5],
    // the call fails at the second and stream 0 has not advanced.
    for (std::size_t i = 0; i < bar.count; ++i) {
        if (at[i] >= streams.size()) {
            fail(env, ErrorKind::range,
                 "kestrafin: no stream at position " + std::to_string(at[i]));
        }
    }
    // Positions [2, 0] with values [10, 20] give 10 to stream 2, whose result goes to slot 0, and
    // 20 to stream 0, whose result goes to slot 1.
    for (std::size_t i = 0; i < bar.count; ++i) {
        Stream& stream = streams[at[i]];
        bar.results[i] = Commit ? stream.update(bar.values[i]) : stream.peek(bar.values[i]);
    }
    return nullptr;
}

napi_value size(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    return numberValue(env, static_cast<double>(streamsOf(env, arguments.self).size()));
}

napi_value period(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    return numberValue(env, streamsOf(env, arguments.self).period());
}

napi_value skips(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    return boolValue(env, streamsOf(env, arguments.self).missing() == Missing::skip);
}

napi_value add(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    streamsOf(env, arguments.self).add(uint32Of(env, arguments.values[0]));
    return nullptr;
}

// The new object holds its own copy of the Stream, so using it leaves the one in this collection
// unchanged. With 3 streams, positions 0 to 2 are accepted.
napi_value stream(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    const Streams& streams = streamsOf(env, arguments.self);
    const std::uint32_t position = uint32Of(env, arguments.values[0]);
    if (position >= streams.size()) {
        fail(env, ErrorKind::range, "kestrafin: no stream at position " + std::to_string(position));
    }
    return streamValue(env, std::make_unique<Stream>(streams[position]));
}

napi_value copy(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    return newStreamsObject(env, std::make_unique<Streams>(streamsOf(env, arguments.self)));
}

napi_value equals(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    return boolValue(env, streamsOf(env, arguments.self) == streamsOf(env, arguments.values[0]));
}

napi_value save(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    return newUint8Array(env, streamsOf(env, arguments.self).save());
}

napi_value restore(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    requireSoundLanes(env);
    const TypedArray bytes = typedArrayOf(env, arguments.values[0], napi_uint8_array);
    return newStreamsObject(env, std::make_unique<Streams>(Streams::restore(
                                     static_cast<const std::uint8_t*>(bytes.data), bytes.length)));
}

}  // namespace

napi_value defineStreamsClass(napi_env env, ModuleData& data)
{
    const napi_property_descriptor properties[] = {
        method("size", callback<size>),
        method("period", callback<period>),
        method("skip", callback<skips>),
        method("add", callback<add>),
        method("stream", callback<stream>),
        method("copy", callback<copy>),
        method("equals", callback<equals>),
        method("save", callback<save>),
        method("update", callback<allBar<true>>),
        method("peek", callback<allBar<false>>),
        method("updateAt", callback<positionedBar<true>>),
        method("peekAt", callback<positionedBar<false>>),
        method("restore", callback<restore>, true),
    };
    napi_value constructor = nullptr;
    check(env,
          napi_define_class(env, "NativeStreams", NAPI_AUTO_LENGTH, callback<construct>, nullptr,
                            sizeof(properties) / sizeof(properties[0]), properties, &constructor));
    // An initial count of 1 makes the reference strong, so the constructor cannot be collected
    // while newStreamsObject may still need it.
    check(env, napi_create_reference(env, constructor, 1, &data.streams));
    return constructor;
}

}  // namespace kestrafin::node
