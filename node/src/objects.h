// What the package's JavaScript holds of the library's streams: each kestrafin::Stream an
// External (stream_object.cpp), and the class NativeStreams, a kestrafin::Streams by position.
// Each holds its C++ object on the heap, deleted when the engine collects the JavaScript value.
#ifndef KESTRAFIN_NODE_OBJECTS_H
#define KESTRAFIN_NODE_OBJECTS_H

#include <node_api.h>

#include <memory>

#include "kestrafin/stream.hpp"
#include "kestrafin/streams.hpp"

namespace kestrafin::node {

// What the module keeps for its life: the class's constructor, so that native calls can make
// instances (copy, restore), and the one-element Float64Array streamOutput through which a
// stream's update and peek hand back their output: a number returned would be a fresh heap
// number for the engine to allocate on every bar.
struct ModuleData {
    napi_ref streams = nullptr;
    napi_ref output = nullptr;
    double* outputSlot = nullptr;
};

void defineStreamCalls(napi_env env, napi_value exports, ModuleData& data);
napi_value defineStreamsClass(napi_env env, ModuleData& data);

// An External holding stream, for the package's Stream.
napi_value streamValue(napi_env env, std::unique_ptr<Stream> stream);

ModuleData& moduleDataOf(napi_env env);

}  // namespace kestrafin::node

#endif
