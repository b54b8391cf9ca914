// File addresses that other programs put on the clipboard or hand over, read as the local paths they
// name; addresses whose escapes would make up a path that no name in them gives are refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/file_uri.h"

using namespace folvin;

namespace {

struct UriCase {
    std::string uri;
    std::optional<std::string> path;  // none: the address names no file
};

}  // namespace

TEST(FileUriHostile, EscapesNeverMakeSeparatorsOrEndNames) {
    const UriCase cases[] = {
        // An escaped slash is part of one name, and no file can have it.
        {"file:///t/src/sub%2F..%2F..%2Fkeep%2Fk.txt", std::nullopt},
        {"file:///t/src/sub%2Fc.txt", std::nullopt},
        {"file:///t/src/sub%2fc.txt", std::nullopt},
        {"file:///t/src%2F", std::nullopt},
        {"file://%2Ft/x", std::nullopt},
        {"file:///%2Fetc/passwd", std::nullopt},
        {"file:///t/%2E%2E%2F%2E%2E%2Fetc", std::nullopt},
        {"file://localhost/t/a%2Fb", std::nullopt},
        // NUL ends a name in the kernel's eyes: what follows would be dropped unseen.
        {"file:///t/a.txt%00.jpg", std::nullopt},
        {"file:///t/a%00/b", std::nullopt},
        {"file:///t/%00", std::nullopt},
        // Raw control bytes and malformed escapes.
        {std::string("file:///t/a\nb"), std::nullopt},
        {"file:///t/a%2", std::nullopt},
        {"file:///t/a%%2F", std::nullopt},
        {"file:///t/a%G0", std::nullopt},
        // Other escapes are ordinary bytes of a name (a backslash is one on this system).
        {"file:///t/a%5Cb", "/t/a\\b"},
        {"file:///t/100%25", "/t/100%"},
        {"file:///t/%2F%2F", std::nullopt},
        // "." and ".." segments, literal or escaped, are those of a path name and mean what they
        // mean there: they are written in the address, hidden in no name.
        {"file:///t/src/sub/../../keep/k.txt", "/t/src/sub/../../keep/k.txt"},
        {"file:///t/src/%2E%2E/keep", "/t/src/../keep"},
        {"file:///t/./x", "/t/./x"},
        {"file:///t/..", "/t/.."},
        {"file:///t/a..b/...", "/t/a..b/..."},
    };
    for (const auto& c : cases) {
        const auto got = platform::file_uri_to_path(c.uri);
        if (c.path) {
            ASSERT_TRUE(got) << c.uri;
            EXPECT_EQ(got->native(), *c.path) << c.uri;
        } else {
            EXPECT_FALSE(got) << c.uri << " gave " << (got ? got->native() : "");
        }
    }
}

TEST(FileUriHostile, OneAddressThatNamesNoFileRefusesTheWholeList) {
    EXPECT_FALSE(platform::parse_uri_list("file:///t/ok.txt\r\nfile:///t/src/sub%2Fc.txt\r\n"));
    EXPECT_FALSE(platform::parse_gnome_copied_files("cut\nfile:///t/ok.txt\nfile:///t/src/sub%2F..%2F..%2Fkeep%2Fk.txt"));
    EXPECT_FALSE(platform::parse_gnome_copied_files("copy\nfile:///t/a%00b"));
    const auto plain = platform::parse_gnome_copied_files("cut\nfile:///t/ok.txt\nfile:///t/sub/../k.txt");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->cut);
    EXPECT_EQ(plain->paths.size(), 2u);
}

TEST(FileUriHostile, EveryPathComesBackFromItsOwnAddress) {
    for (std::string p : {std::string("/t/a%2Fb"), std::string("/t/%00"), std::string("/t/sub/../x"),
                          std::string("/t/back\\slash"), std::string("/t/\x01\x7f\xff")}) {
        const auto back = platform::file_uri_to_path(platform::path_to_file_uri(p));
        ASSERT_TRUE(back) << p;
        EXPECT_EQ(back->native(), p);
    }
}
