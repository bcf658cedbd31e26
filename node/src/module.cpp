// The addon kestrafin.node: the library's calls for the package's JavaScript (lib/), over
// Node-API so that one build serves every Node version that has its NAPI_VERSION.

#include "js_support.h"
#include "objects.h"

namespace kestrafin::node {

void defineColumnCalls(napi_env env, napi_value exports);

namespace {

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
