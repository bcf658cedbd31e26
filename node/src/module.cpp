// The addon kestrafin.node: the library's calls for the package's JavaScript (lib/), over
// Node-API so that one build serves every Node version that has its NAPI_VERSION.

#include "js_support.h"
#include "kestrafin/checksum.hpp"
#include "objects.h"

namespace kestrafin::node {

void defineColumnCalls(napi_env env, napi_value exports);

namespace {

// crc32(bytes): the library's checksum of a Uint8Array, the one its saved states carry.
napi_value checksum(napi_env env, napi_callback_info info)
{
    const Arguments arguments = argumentsOf(env, info);
    const TypedArray bytes = typedArrayOf(env, arguments.values[0], napi_uint8_array);
    return numberValue(env, static_cast<double>(kestrafin::crc32(bytes.data, bytes.length)));
}

void deleteModuleData(napi_env env, void* data, void*)
{
    auto* const kept = static_cast<ModuleData*>(data);
    napi_delete_reference(env, kept->streams);
    napi_delete_reference(env, kept->output);
    delete kept;
}

napi_value initialise(napi_env env, napi_value exports)
{
    auto* const kept = new ModuleData;
    check(env, napi_set_instance_data(env, kept, deleteModuleData, nullptr));
    defineColumnCalls(env, exports);
    defineStreamCalls(env, exports, *kept);
    const napi_property_descriptor properties[] = {
        {"NativeStreams", nullptr, nullptr, nullptr, nullptr, defineStreamsClass(env, *kept),
         napi_default, nullptr},
        method("crc32", callback<checksum>),
    };
    check(env, napi_define_properties(env, exports, sizeof(properties) / sizeof(properties[0]),
                                      properties));
    return exports;
}

napi_value initialiseGuarded(napi_env env, napi_value exports)
{
    try {
        return initialise(env, exports);
    } catch (const Pending&) {
        return nullptr;
    }
}

}  // namespace

ModuleData& moduleDataOf(napi_env env)
{
    void* data = nullptr;
    check(env, napi_get_instance_data(env, &data));
    return *static_cast<ModuleData*>(data);
}

}  // namespace kestrafin::node

NAPI_MODULE_INIT() { return kestrafin::node::initialiseGuarded(env, exports); }
