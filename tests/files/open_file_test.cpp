#include <gtest/gtest.h>

#include "files/open_file.h"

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

}  // namespace
}  // namespace folvin::test
