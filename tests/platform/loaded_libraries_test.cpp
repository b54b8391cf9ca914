// Keeping loaded libraries resident: a kept library stays after its last dlclose; nothing new is loaded.
// Opening libraries on first use: by file name or from an image built into the program; a library that
// cannot be opened is an error value, never a crash.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

TEST(LoadedLibraries, AMissingLibraryIsAnErrorNamingIt) {
    auto lib = platform::open_library("libfolvin-no-such-library.so.1");
    ASSERT_FALSE(lib);
    EXPECT_NE(lib.error().find("libfolvin-no-such-library.so.1"), std::string::npos) << lib.error();
}

TEST(LoadedLibraries, AnOpenedLibraryGivesItsFunctionsAndNoOthers) {
    auto lib = platform::open_library("libz.so.1");
    ASSERT_TRUE(lib) << lib.error();
    const char* (*version)() = nullptr;
    ASSERT_TRUE(lib->bind(version, "zlibVersion"));
    EXPECT_NE(version(), nullptr);
    int (*none)() = nullptr;
    EXPECT_FALSE(lib->bind(none, "folvin_no_such_function"));
}

// The libraries the program opens itself are installed with it (the set-up script installs them), and
// they stay out of the global scope: their symbols are not found through the process as a whole.
TEST(LoadedLibraries, OnDemandLibrariesOpenWithoutJoiningTheGlobalScope) {
    for (const char* file : platform::on_demand_library_files()) {
        auto lib = platform::open_library(file);
        EXPECT_TRUE(lib) << lib.error();
    }
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "curl_easy_init"), nullptr);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "rsvg_handle_new_from_file"), nullptr);
}

TEST(LoadedLibraries, AnImageThatIsNoLibraryIsAnError) {
    EXPECT_FALSE(platform::open_library_image("empty", {}));
    const std::vector<unsigned char> junk(4096, 0x5a);
    auto lib = platform::open_library_image("junk", junk);
    ASSERT_FALSE(lib);
    EXPECT_NE(lib.error().find("junk"), std::string::npos) << lib.error();
}

// A shared module's bytes open as the module (the PDF module is built into the program this way).
TEST(LoadedLibraries, AModuleOpensFromItsBytes) {
    std::ifstream in(std::string(FOLVIN_BINARY_DIR) + "/modules/libfolvin_pdf.so", std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(bytes.empty());
    auto lib = platform::open_library_image("folvin-pdf-test", bytes);
    ASSERT_TRUE(lib) << lib.error();
    EXPECT_NE(lib->symbol("folvin_pdf_module"), nullptr);
    // Only its entry is exported.
    EXPECT_EQ(lib->symbol("_ZN12_GLOBAL__N_113open_documentEPKciS1_mPi"), nullptr);
}

}  // namespace
}  // namespace folvin::test
