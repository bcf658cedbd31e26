/*
 * Turns a problem reported by lanesChoice into a pending JavaScript Error; a null problem lets the
 * call go on.
 */
#include <string>

#include "js_support.h"
#include "kestrafin/lanes.hpp"

namespace kestrafin::node {

void requireSoundLanes(napi_env env)
{
    const char* const problem = lanesChoice().problem;
    if (problem != nullptr) {
        fail(env, ErrorKind::error, std::string("kestrafin: ") + problem);
    }
}

}  // namespace kestrafin::node
