// oscillator(values, bars, series, barMajor, period, skip, threads) and oscillatorAsync(same):
// values a Float32Array or Float64Array of bars x series values; the result a new Float32Array
// laid out as the values. period an Int32Array of periods asks for a sweep: the result then holds
// one such block a period, in the order given. The package's JavaScript checks every argument
// first.
//
// The asynchronous call reads the values on a worker of Node's pool while JavaScript runs on;
// the caller must leave them as they are until the promise settles (docs/node.md).

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "columns_call.h"
#include "js_support.h"
#include "kestrafin/batch.hpp"

namespace kestrafin::node {

namespace {

// The library's memory for results, given back when the engine collects their ArrayBuffer.
void releaseResults(napi_env env, void*, void* hint)
{
    const std::unique_ptr<ResultMemory> memory(static_cast<ResultMemory*>(hint));
    std::int64_t adjusted = 0;
    napi_adjust_external_memory(env, -static_cast<std::int64_t>(memory->bytes), &adjusted);
    releaseResultMemory(*memory);
}

// A Float32Array of length elements (length > 0) on memory the library keeps between calls, so
// that a call after a call writes pages already faulted in; *data is its first element and
// *fresh says whether its pages were never written.
napi_value resultsArray(napi_env env, std::size_t length, float** data, bool* fresh)
{
    const std::size_t bytes = length * sizeof(float);
    auto memory = std::make_unique<ResultMemory>(obtainResultMemory(bytes));
    if (memory->data == nullptr) {
        throw std::bad_alloc();
    }
    napi_value buffer = nullptr;
    void* const block = memory->data;
    *fresh = !memory->written;
    if (napi_create_external_arraybuffer(env, block, bytes, releaseResults, memory.get(),
                                         &buffer) != napi_ok) {
        releaseResultMemory(*memory);
        check(env, napi_generic_failure);
    }
    // The engine's collector counts the block from here on, and the finalizer takes it back.
    ResultMemory* const held = memory.release();
    std::int64_t adjusted = 0;
    check(env, napi_adjust_external_memory(env, static_cast<std::int64_t>(held->bytes), &adjusted));
    napi_value array = nullptr;
    check(env, napi_create_typedarray(env, napi_float32_array, length, buffer, 0, &array));
    *data = static_cast<float*>(block);
    return array;
}

struct Prepared {
    ColumnsRequest request;
    napi_value values = nullptr;
    napi_value results = nullptr;
};

Prepared prepare(napi_env env, const Arguments& arguments)
{
    requireSoundLanes(env);
    Prepared prepared;
    prepared.values = arguments.values[0];
    napi_typedarray_type type = napi_float32_array;
    bool isTypedArray = false;
    check(env, napi_is_typedarray(env, prepared.values, &isTypedArray));
    std::size_t length = 0;
    void* data = nullptr;
    if (isTypedArray) {
        napi_value buffer = nullptr;
        std::size_t offset = 0;
        check(env, napi_get_typedarray_info(env, prepared.values, &type, &length, &data, &buffer,
                                            &offset));
    }
    if (!isTypedArray || (type != napi_float32_array && type != napi_float64_array)) {
        fail(env, ErrorKind::type, "kestrafin: values must be a Float32Array or Float64Array");
    }
    ColumnsRequest& request = prepared.request;
    request.values = data;
    request.float64 = type == napi_float64_array;
    request.bars = uint32Of(env, arguments.values[1]);
    request.series = uint32Of(env, arguments.values[2]);
    request.barMajor = boolOf(env, arguments.values[3]);
    bool isPeriodList = false;
    check(env, napi_is_typedarray(env, arguments.values[4], &isPeriodList));
    if (isPeriodList) {
        const TypedArray periods = typedArrayOf(env, arguments.values[4], napi_int32_array);
        const auto* const first = static_cast<const std::int32_t*>(periods.data);
        request.periods.assign(first, first + periods.length);
    } else {
        request.period = int32Of(env, arguments.values[4]);
    }
    request.missing = boolOf(env, arguments.values[5]) ? Missing::skip : Missing::propagate;
    request.threads = uint32Of(env, arguments.values[6]);
    if (request.series != 0 && request.bars > length / request.series) {
        fail(env, ErrorKind::range, "kestrafin: values hold fewer than bars x series elements");
    }
    const std::size_t periods = std::max<std::size_t>(request.periods.size(), 1);
    if (request.bars * request.series > std::numeric_limits<std::size_t>::max() / periods) {
        fail(env, ErrorKind::range,
             "kestrafin: the results of so many periods would not fit in memory");
    }
    const std::size_t count = request.bars * request.series * periods;
    if (count == 0) {
        prepared.results = newFloat32Array(env, 0, &request.results);
    } else {
        prepared.results = resultsArray(env, count, &request.results, &request.freshResults);
    }
    return prepared;
}

napi_value oscillator(napi_env env, napi_callback_info info)
{
    const Prepared prepared = prepare(env, argumentsOf(env, info));
    const std::string problem = computeColumns(prepared.request);
    if (!problem.empty()) {
        fail(env, ErrorKind::error, problem);
    }
    return prepared.results;
}

// A call on a worker: its arrays held by references until it settles.
struct Work {
    ColumnsRequest request;
    std::string problem;
    napi_ref values = nullptr;
    napi_ref results = nullptr;
    napi_deferred deferred = nullptr;
    napi_async_work work = nullptr;
};

void execute(napi_env, void* data)
{
    Work& work = *static_cast<Work*>(data);
    try {
        work.problem = computeColumns(work.request);
    } catch (const std::exception& error) {
        work.problem = error.what();
    }
}

void complete(napi_env env, napi_status status, void* data)
{
    const std::unique_ptr<Work> work(static_cast<Work*>(data));
    napi_value results = nullptr;
    napi_get_reference_value(env, work->results, &results);
    if (status == napi_ok && work->problem.empty()) {
        napi_resolve_deferred(env, work->deferred, results);
    } else {
        const std::string message =
            status == napi_cancelled ? "kestrafin: the call was cancelled" : work->problem;
        napi_value text = nullptr;
        napi_value error = nullptr;
        napi_create_string_utf8(env, message.c_str(), message.size(), &text);
        napi_create_error(env, nullptr, text, &error);
        napi_reject_deferred(env, work->deferred, error);
    }
    napi_delete_reference(env, work->values);
    napi_delete_reference(env, work->results);
    napi_delete_async_work(env, work->work);
}

napi_value oscillatorAsync(napi_env env, napi_callback_info info)
{
    const Prepared prepared = prepare(env, argumentsOf(env, info));
    auto work = std::make_unique<Work>();
    work->request = prepared.request;
    check(env, napi_create_reference(env, prepared.values, 1, &work->values));
    check(env, napi_create_reference(env, prepared.results, 1, &work->results));
    napi_value promise = nullptr;
    check(env, napi_create_promise(env, &work->deferred, &promise));
    napi_value name = nullptr;
    check(env, napi_create_string_utf8(env, "kestrafin.oscillatorAsync", NAPI_AUTO_LENGTH, &name));
    check(env,
          napi_create_async_work(env, nullptr, name, execute, complete, work.get(), &work->work));
    check(env, napi_queue_async_work(env, work->work));
    static_cast<void>(work.release());  // complete() deletes it
    return promise;
}

}  // namespace

void defineColumnCalls(napi_env env, napi_value exports)
{
    const napi_property_descriptor properties[] = {
        method("oscillator", callback<oscillator>),
        method("oscillatorAsync", callback<oscillatorAsync>),
    };
    check(env, napi_define_properties(env, exports, sizeof(properties) / sizeof(properties[0]),
                                      properties));
}

}  // namespace kestrafin::node
