// The addon's side of Node-API: arguments read from a call, values made for JavaScript, and
// failures turned into JavaScript exceptions at the one place a call returns to the engine.
// The package's JavaScript (lib/) checks every argument a user gives and names it; what is
// checked here only keeps a call from reading what it was not given.
#ifndef KESTRAFIN_NODE_JS_SUPPORT_H
#define KESTRAFIN_NODE_JS_SUPPORT_H

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrafin::node {

// A JavaScript exception is pending: the callback returns to the engine at once.
struct Pending {};

enum class ErrorKind : std::uint8_t { error, type, range };

// Sets a pending exception of the kind with the message, then throws Pending.
[[noreturn]] void fail(napi_env env, ErrorKind kind, const std::string& message);

// Throws Pending when a Node-API call did not succeed (with an Error of its own where the engine
// set none).
void check(napi_env env, napi_status status);

// The body's value, or, for an exception it throws, that exception set in JavaScript and null
// returned: the library's std::invalid_argument as an Error with its message, memory that
// could not be had as a RangeError.
napi_value guarded(napi_env env, napi_value (*body)(napi_env, napi_callback_info),
                   napi_callback_info info) noexcept;

// Wraps a body as a Node-API callback.
template <napi_value (*Body)(napi_env, napi_callback_info)>
napi_value callback(napi_env env, napi_callback_info info)
{
    return guarded(env, Body, info);
}

struct Arguments {
    static constexpr std::size_t MOST = 8;
    napi_value self = nullptr;
    napi_value values[MOST] = {};
    std::size_t count = 0;
};

// The call's this and its first few arguments; count says how many were given.
Arguments argumentsOf(napi_env env, napi_callback_info info);

double numberOf(napi_env env, napi_value value);
std::int32_t int32Of(napi_env env, napi_value value);
std::uint32_t uint32Of(napi_env env, napi_value value);
bool boolOf(napi_env env, napi_value value);
napi_value numberValue(napi_env env, double value);
napi_value boolValue(napi_env env, bool value);

struct TypedArray {
    napi_typedarray_type type = napi_uint8_array;
    void* data = nullptr;
    std::size_t length = 0;
};

// The typed array value, which must be of the given type.
TypedArray typedArrayOf(napi_env env, napi_value value, napi_typedarray_type type);

// A Float32Array of length elements on a fresh buffer; *data is its first element.
napi_value newFloat32Array(napi_env env, std::size_t length, float** data);

// A method of a class (static for the constructor's own), or a function of the module; data is
// handed to every call.
napi_property_descriptor method(const char* name, napi_callback call, bool isStatic = false,
                                void* data = nullptr);

// A Uint8Array holding a copy of bytes.
napi_value newUint8Array(napi_env env, const std::vector<std::uint8_t>& bytes);

// The library's lanes choice must be sound: an Error naming KESTRAFIN_LANES otherwise.
void requireSoundLanes(napi_env env);

}  // namespace kestrafin::node

#endif
