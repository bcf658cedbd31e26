// The native classes the package's JavaScript wraps: NativeStream (one kestrafin::Stream) and
// NativeStreams (a kestrafin::Streams by position). Each holds its C++ object on the heap,
// deleted when the engine collects the JavaScript object.
#ifndef KESTRAFIN_NODE_OBJECTS_H
#define KESTRAFIN_NODE_OBJECTS_H

#include <node_api.h>

#include <memory>

#include "kestrafin/stream.hpp"
#include "kestrafin/streams.hpp"

namespace kestrafin::node {

// The classes' constructors, kept for the module's life, so that native calls can make
// instances (copy, restore, fromHistory).
struct Classes {
    napi_ref stream = nullptr;
    napi_ref streams = nullptr;
};

napi_value defineStreamClass(napi_env env, Classes& classes);
napi_value defineStreamsClass(napi_env env, Classes& classes);

// A new NativeStream holding stream.
napi_value newStreamObject(napi_env env, std::unique_ptr<Stream> stream);

Classes& classesOf(napi_env env);

}  // namespace kestrafin::node

#endif
