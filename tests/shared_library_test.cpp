// The built shared library, loaded by path as a host loads it.

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "kestrafin.h"
#include "support/same_value.h"
#include "support/series.h"

namespace kestrafin::test {
namespace {

using Routine = void (*)(const float*, std::int32_t, std::int32_t, float*);

TEST(SharedLibrary, ExportsTheRoutineUnderItsPlainName)
{
    // RTLD_NOW resolves undefined functions while loading, so an unmet dependency fails here with
    // dlerror's text and not at a later call.
    void* library = dlopen(KESTRAFIN_SHARED_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto routine = reinterpret_cast<Routine>(dlsym(library, "Kestrafin"));
    ASSERT_NE(routine, nullptr) << dlerror();
    // Internal functions stay inside.
    EXPECT_EQ(dlsym(library, "_ZN9kestrafin7runCallEPKfiiPfRKNS_4HeapE"), nullptr);

    const std::vector<float> values = randomWalk(1000, 43);
    // Both arrays start as -1, so a bar that one call writes and the other leaves alone shows up
    // in the bit comparison.
    std::vector<float> loaded(1000, -1.0f);
    std::vector<float> linked(1000, -1.0f);
    routine(values.data(), 14, 1000, loaded.data());
    Kestrafin(values.data(), 14, 1000, linked.data());
    EXPECT_TRUE(identicalBits(loaded.data(), linked.data(), loaded.size()));
    // Closed last, because routine points into the library and must not be called once it is
    // unloaded.
    EXPECT_EQ(dlclose(library), 0);
}

}  // namespace
}  // namespace kestrafin::test
