#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "files/open_file.h"
#include "settings/settings_values.h"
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

// Every failure to act on one item reads alike, whichever route reported it: the item by its name
// (the root and an address as they are, bad bytes replaced) in curly quotes, then the reason.
TEST(OpenFile, FailureTextsOfItemsInBothLanguages) {
    struct Case {
        std::uint8_t language;
        std::string target;
        std::string text;
    };
    const Case cases[] = {
        {1, "/home/u/a b.odt", "Could not open \u201c" "a b.odt\u201d: gone"},
        {1, "/", "Could not open \u201c/\u201d: gone"},
        {1, "https://example.org/x", "Could not open \u201chttps://example.org/x\u201d: gone"},
        {1, "/tmp/bad\xffname", "Could not open \u201c" "bad\ufffdname\u201d: gone"},
        {0, "/home/u/a b.odt", "无法打开\u201c" "a b.odt\u201d\uff1agone"},
    };
    const std::uint8_t saved = settings::LANGUAGE.load();
    for (const Case& c : cases) {
        settings::LANGUAGE = c.language;
        EXPECT_EQ(files::item_failure_text("无法打开", "Could not open", c.target, "gone"), c.text) << c.target;
        EXPECT_EQ(files::launch_failure_text({c.target, "gone"}), c.text) << c.target;
    }
    settings::LANGUAGE = saved;
}

// Opening a link whose target is gone fails with the reason that the target is missing, not that no
// application handles links; the same for a link that points at itself.
TEST(OpenFile, ALinkWhoseTargetIsGoneFailsForTheMissingTarget) {
    TempDir d;
    std::filesystem::create_symlink("missing", d.path / "dangling");
    std::filesystem::create_symlink("loop", d.path / "loop");
    const std::pair<std::string, int> cases[] = {{"dangling", ENOENT}, {"loop", ELOOP}};
    for (const auto& [name, code] : cases) {
        const std::string path = (d.path / name).native();
        (void)files::take_launch_failures();
        testing::internal::CaptureStderr();
        files::open_with_default_app(path);
        (void)testing::internal::GetCapturedStderr();
        const auto failures = files::take_launch_failures();
        ASSERT_EQ(failures.size(), 1u) << name;
        EXPECT_EQ(failures[0].target, path);
        EXPECT_EQ(failures[0].reason, std::generic_category().message(code)) << name;
    }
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
