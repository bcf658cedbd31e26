// The addon kestrafin.node: the library's calls for the package's JavaScript (lib/), over
// Node-API so that one build serves every Node version that has its NAPI_VERSION.

#include "js_support.h"
#include "objects.h"

namespace kestrafin::node {

void defineColumnCalls(napi_env env, napi_value exports);

namespace {

void deleteClasses(napi_env env, void* data, void*)
{
    auto* const classes = static_cast<Classes*>(data);
    napi_delete_reference(env, classes->stream);
    napi_delete_reference(env, classes->streams);
    delete classes;
}

napi_value initialise(napi_env env, napi_value exports)
{
    auto* const classes = new Classes;
    check(env, napi_set_instance_data(env, classes, deleteClasses, nullptr));
    defineColumnCalls(env, exports);
    const napi_property_descriptor properties[] = {
        {"NativeStream", nullptr, nullptr, nullptr, nullptr, defineStreamClass(env, *classes),
         napi_default, nullptr},
        {"NativeStreams", nullptr, nullptr, nullptr, nullptr, defineStreamsClass(env, *classes),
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

Classes& classesOf(napi_env env)
{
    void* data = nullptr;
    check(env, napi_get_instance_data(env, &data));
    return *static_cast<Classes*>(data);
}

}  // namespace kestrafin::node

NAPI_MODULE_INIT() { return kestrafin::node::initialiseGuarded(env, exports); }
