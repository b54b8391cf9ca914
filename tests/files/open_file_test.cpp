#include <gtest/gtest.h>

#include <cstdlib>

#include "files/open_file.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

TEST(OpenFile, TargetsTable) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/home/u/a b.pdf", "file:///home/u/a%20b.pdf"},
        {"https://example.org/x", "https://example.org/x"},
        {"HTTP://example.org", "HTTP://example.org"},
        {"mailto:someone@example.org", "mailto:someone@example.org"},
        {"file:///etc/hosts", "file:///etc/hosts"},
        {"relative/path", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"ftp://host/file", std::nullopt},
        {"https://example.org/with space", std::nullopt},
        {"", std::nullopt},
        {"-option", std::nullopt},
    };
    for (const auto& [text, uri] : cases) EXPECT_EQ(files::open_target_uri(text), uri) << text;
}

TEST(OpenFile, RefusedTextWritesTheFailureLine) {
    testing::internal::CaptureStderr();
    files::open_with_default_app("not-a-path");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("open_with_default_app: ")) << err;
    EXPECT_TRUE(err.ends_with(" : not-a-path\n")) << err;
}


// The desktop has no application for the file: the launcher fails and the failure line names the
// path. Runs in a fresh child process whose desktop sees no applications at all (GIO reads the
// application folders once per process).
TEST(OpenFileDeathTest, AFileWithoutAnApplicationWritesTheFailureLine) {
    TempDir d;
    d.write("data.folvin-unknown", std::string("\x01\x02\x03 no type\x00", 12));
    d.mkdir("no-apps");
    const std::string path = (d.path / "data.folvin-unknown").native();
    const char* old = std::getenv("XDG_DATA_DIRS");
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_DIRS", (d.path / "no-apps").c_str(), 1);
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            files::open_with_default_app(path);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "open_with_default_app: g_app_info_launch_default_for_uri 失败 \\(code [0-9]+\\) : /[^\n]*/data\\.folvin-unknown\n");
    GTEST_FLAG_SET(death_test_style, style);
    if (old) ::setenv("XDG_DATA_DIRS", saved.c_str(), 1);
    else ::unsetenv("XDG_DATA_DIRS");
}

}  // namespace
}  // namespace folvin::test
