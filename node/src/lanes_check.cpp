#include "js_support.h"

namespace kestrafin::node {

void requireSoundLanes(napi_env) {}

}  // namespace kestrafin::node
