/*
 * Carries failures across the border between C++ and JavaScript and converts values both ways. The
 * readers and makers pass each Node-API status to check, so a result is used only after its call
 * succeeded. On failure check or fail leaves a JavaScript exception pending and throws Pending,
 * which unwinds the body to guarded, where null goes back to the engine.
 */
#include "js_support.h"

#include <algorithm>
#include <exception>
#include <new>
#include <stdexcept>

namespace kestrafin::node {

void fail(napi_env env, ErrorKind kind, const std::string& message)
{
    switch (kind) {
    case ErrorKind::type: napi_throw_type_error(env, nullptr, message.c_str()); break;
    case ErrorKind::range: napi_throw_range_error(env, nullptr, message.c_str()); break;
    case ErrorKind::error: napi_throw_error(env, nullptr, message.c_str()); break;
    }
    // Unwinding runs the body's destructors and keeps its remaining lines from running with the
    // exception pending.
    throw Pending{};
}

void check(napi_env env, napi_status status)
{
    if (status == napi_ok) {
        return;
    }
    // An exception the engine has already set is kept; a new Error is made only where there is
    // none.
    bool pending = false;
    napi_is_exception_pending(env, &pending);
    if (!pending) {
        const napi_extended_error_info* info = nullptr;
        napi_get_last_error_info(env, &info);
        const char* message = info != nullptr && info->error_message != nullptr
                                  ? info->error_message
                                  : "a Node-API call failed";
        napi_throw_error(env, nullptr, message);
    }
    throw Pending{};
}

napi_value guarded(napi_env env, napi_value (*body)(napi_env, napi_callback_info),
                   napi_callback_info info) noexcept
{
    // No C++ exception may unwind into the engine. Pending has an empty handler because its
    // JavaScript exception is already set; without it the last handler would catch Pending.
    // std::bad_alloc derives from std::exception, so it has to be caught first.
    try {
        return body(env, info);
    } catch (const Pending&) {
    } catch (const std::bad_alloc&) {
        napi_throw_range_error(env, nullptr, "kestrafin: memory for the call could not be had");
    } catch (const std::exception& error) {
        napi_throw_error(env, nullptr, error.what());
    } catch (...) {
        napi_throw_error(env, nullptr, "kestrafin: an unknown failure");
    }
    return nullptr;
}

Arguments argumentsOf(napi_env env, napi_callback_info info)
{
    Arguments arguments;
    // Goes in as the capacity of values and comes out as the number of arguments given: a call
    // with 7 leaves 7 here and undefined in values[7].
    std::size_t count = Arguments::MOST;
    check(env, napi_get_cb_info(env, info, &count, arguments.values, &arguments.self, nullptr));
    arguments.count = count;
    return arguments;
}

double numberOf(napi_env env, napi_value value)
{
    double number = 0;
    check(env, napi_get_value_double(env, value, &number));
    return number;
}

std::int32_t int32Of(napi_env env, napi_value value)
{
    std::int32_t number = 0;
    // A number out of range is not refused but wrapped to its low 32 bits: 4294967301 gives 5. NaN
    // gives 0.
    check(env, napi_get_value_int32(env, value, &number));
    return number;
}

std::uint32_t uint32Of(napi_env env, napi_value value)
{
    std::uint32_t number = 0;
    // Wraps in the same way: -1 gives 4294967295.
    check(env, napi_get_value_uint32(env, value, &number));
    return number;
}

bool boolOf(napi_env env, napi_value value)
{
    bool flag = false;
    // Takes only a real boolean; other values fail the check instead of being converted by
    // truthiness.
    check(env, napi_get_value_bool(env, value, &flag));
    return flag;
}

napi_value numberValue(napi_env env, double value)
{
    napi_value number = nullptr;
    check(env, napi_create_double(env, value, &number));
    return number;
}

napi_value boolValue(napi_env env, bool value)
{
    napi_value flag = nullptr;
    check(env, napi_get_boolean(env, value, &flag));
    return flag;
}

TypedArray typedArrayOf(napi_env env, napi_value value, napi_typedarray_type type)
{
    bool isTypedArray = false;
    check(env, napi_is_typedarray(env, value, &isTypedArray));
    TypedArray array;
    if (isTypedArray) {
        // The data pointer already includes the view's byte offset, so buffer and offset are read
        // but not used.
        napi_value buffer = nullptr;
        std::size_t offset = 0;
        check(env, napi_get_typedarray_info(env, value, &array.type, &array.length, &array.data,
                                            &buffer, &offset));
    }
    // isTypedArray is tested as well because array.type starts as napi_uint8_array, which a value
    // that is no typed array would otherwise match.
    if (!isTypedArray || array.type != type) {
        fail(env, ErrorKind::type, "kestrafin: an internal call was given the wrong typed array");
    }
    return array;
}

napi_value newFloat32Array(napi_env env, std::size_t length, float** data)
{
    napi_value buffer = nullptr;
    void* bytes = nullptr;
    check(env, napi_create_arraybuffer(env, length * sizeof(float), &bytes, &buffer));
    napi_value array = nullptr;
    check(env, napi_create_typedarray(env, napi_float32_array, length, buffer, 0, &array));
    *data = static_cast<float*>(bytes);
    return array;
}

napi_property_descriptor method(const char* name, napi_callback call, bool isStatic, void* data)
{
    return {name, nullptr, call, nullptr, nullptr, nullptr, isStatic ? napi_static : napi_default,
            data};
}

napi_value newUint8Array(napi_env env, const std::vector<std::uint8_t>& bytes)
{
    napi_value buffer = nullptr;
    void* data = nullptr;
    check(env, napi_create_arraybuffer(env, bytes.size(), &data, &buffer));
    // An empty vector has nothing to copy, and the pointer of a zero-length buffer is not touched.
    if (!bytes.empty()) {
        std::copy(bytes.begin(), bytes.end(), static_cast<std::uint8_t*>(data));
    }
    napi_value array = nullptr;
    check(env, napi_create_typedarray(env, napi_uint8_array, bytes.size(), buffer, 0, &array));
    return array;
}

}  // namespace kestrafin::node
