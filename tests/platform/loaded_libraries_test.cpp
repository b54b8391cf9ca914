// Keeping loaded libraries resident: a kept library stays after its last dlclose; nothing new is loaded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/loaded_libraries.h"

namespace folvin::test {
namespace {

bool loaded(const char* name) {
    void* h = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

TEST(LoadedLibraries, AKeptLibraryOutlivesItsLastClose) {
    // libXv is not linked into the tests; loaded here and closed again it would go.
    const char* name = "libXv.so.1";
    if (loaded(name)) GTEST_SKIP() << "already loaded";
    void* h = dlopen(name, RTLD_LAZY);
    if (!h) GTEST_SKIP() << "libXv not installed";
    EXPECT_EQ(platform::keep_loaded_libraries("libXv."), 1u);
    dlclose(h);
    EXPECT_TRUE(loaded(name));
}

TEST(LoadedLibraries, NothingIsLoadedForANameNoLibraryHas) {
    EXPECT_EQ(platform::keep_loaded_libraries("libfolvin-no-such-library"), 0u);
}

}  // namespace
}  // namespace folvin::test
