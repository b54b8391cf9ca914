// Icon keys, the drive-root table and type names by extension.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "files/file_types.h"
#include "platform/content_types.h"
#include "platform/folders.h"

namespace folvin::test {
namespace {

using files::IconKey;

// These tests pin down how a file name becomes an extension, an icon key and a type name.
// Extension parsing comes first, since icon keys and type keys are both expected to follow it.
// Icon keys are then checked for equality, hashing and the theme icon names they lead to,
// including keys made from interned paths. The last tests cover the bounded path table, the cache
// in front of the type-name query, and the platform's own answers for names alone.
TEST(FileTypes, ExtensionRules) {
    struct Case {
        std::string name;
        std::optional<std::string> ext;
    };
    // Only the text after the last dot counts, and its case is kept here. A leading dot starts no
    // extension, while a trailing dot gives an empty one, which is distinct from none.
    const Case cases[] = {
        {"Report.PDF", "PDF"}, {"archive.tar.gz", "gz"}, {".gitignore", std::nullopt},
        {"Makefile", std::nullopt}, {"name.", ""}, {"a.b.c", "c"},
    };
    for (const auto& c : cases) {
        auto e = files::file_extension(c.name);
        EXPECT_EQ(e ? std::optional<std::string>(std::string(*e)) : std::nullopt, c.ext) << c.name;
    }
}

TEST(FileTypes, IconKeyTable) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    // Keys ignore case and folder. In the long pair the letters a to p fill the 16 bytes, so the
    // differing X and Y are the 17th and drop out. An empty extension shares the key of no
    // extension.
    const Case cases[] = {
        {"/x/Report.PDF", "/y/notes.pdf", true},
        {"/x/archive.tar.gz", "/x/other.gz", true},
        {"/x/.gitignore", "/x/Makefile", true},
        {"/x/name.", "/x/Makefile", true},
        {"/x/a.abcdefghijklmnopX", "/x/b.abcdefghijklmnopY", true},  // only the first 16 bytes count
        {"/x/a.txt", "/x/a.md", false},
        {"/x/bad.\xFF", "/x/plain", true},  // an extension that is not text counts as none
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IconKey::for_path(c.a, false) == IconKey::for_path(c.b, false), c.equal) << c.a << " " << c.b;
    }
    auto pdf = IconKey::for_path("/x/Report.PDF", false);
    EXPECT_EQ(pdf.kind, IconKey::Kind::extension);
    EXPECT_EQ(pdf.extension(), "pdf");
    // Keys that compare equal must hash alike, or a hash map would hold the same icon twice.
    EXPECT_EQ(files::IconKeyHash{}(pdf), files::IconKeyHash{}(IconKey::for_extension("pdf")));
    EXPECT_EQ(IconKey::for_path("/home/u/folder", true), IconKey::plain_folder());
    auto root = IconKey::for_path("/", true);
    EXPECT_EQ(root.kind, IconKey::Kind::drive);
    // Asking again for the same root must give an equal key, not a fresh one per call.
    EXPECT_EQ(root, IconKey::for_path("/", true));
    EXPECT_FALSE(files::icon_names_for_key(root).empty());
    EXPECT_FALSE(files::icon_names_for_key(IconKey::plain_folder()).empty());
}

// A path's own key shows the icon the desktop gives that folder: the home folder and the user folders
// their own (where user-dirs.dirs puts them, else at their usual names), a drive root its drive, any
// other folder the plain folder, never a drive.
TEST(FileTypes, OwnKeysOfKnownFoldersTakeTheirThemeIcons) {
    const auto home = platform::home_dir();
    ASSERT_TRUE(home);
    const std::filesystem::path dirs_file = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "user-dirs.dirs";
    std::filesystem::create_directories(dirs_file.parent_path());
    // Only the download folder is redirected, so the other user folders in the table test the
    // fallback to their usual names.
    std::ofstream(dirs_file) << "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n";
    struct Case {
        std::filesystem::path path;
        std::string first;
    } cases[] = {
        {*home, "user-home"},
        {*home / "", "user-home"},
        {*home / "Documents", "folder-documents"},
        {*home / "Incoming", "folder-download"},
        {*home / "Pictures", "folder-pictures"},
        {*home / "Music", "folder-music"},
        {*home / "Videos", "folder-videos"},
        {*home / "Desktop", "user-desktop"},
        {"/", "drive-harddisk"},
        {*home / "Projects", platform::folder_icon_names().front()},
    };
    for (const Case& c : cases) {
        // The key carries the interned id rather than the path, so each path is interned before
        // its key can be made.
        const auto id = files::intern_icon_path(c.path.native());
        ASSERT_TRUE(id) << c.path;
        const IconKey key = IconKey::for_drive(*id);
        const auto names = files::icon_names_for_key(key);
        ASSERT_FALSE(names.empty()) << c.path;
        EXPECT_EQ(names.front(), c.first) << c.path;
    }
    // Removed so that later tests in this process don't find the redirected download folder.
    std::filesystem::remove(dirs_file);
}

TEST(FileTypes, InternTableIsBounded) {
    files::IconPathTable table;
    // With room for three, ids run 0, 1, 2 in order of first arrival. A repeated path gets its old
    // id and uses no room.
    table.limit = 3;
    EXPECT_EQ(table.intern("/a"), 0);
    EXPECT_EQ(table.intern("/b"), 1);
    EXPECT_EQ(table.intern("/a"), 0);
    EXPECT_EQ(table.intern("/c"), 2);
    EXPECT_EQ(table.intern("/d"), std::nullopt);  // full
    EXPECT_EQ(table.intern("/b"), 1);             // earlier ids stay
    EXPECT_EQ(table.text_of(2), "/c");
    EXPECT_EQ(table.text_of(3), std::nullopt);
    files::IconPathTable full;
    // Each number's text is interned in counting order, so its id equals its value. That is why
    // "65534" must still be found as 65534 once the table refuses new texts.
    for (std::size_t i = 0; i < files::ICON_PATH_LIMIT; ++i) ASSERT_TRUE(full.intern(std::to_string(i)).has_value());
    EXPECT_EQ(full.intern("one more"), std::nullopt);
    EXPECT_EQ(full.intern("65534"), 65534);
}

TEST(FileTypes, TypeNameCacheAsksOncePerExtension) {
    files::TypeNameCache cache;
    std::vector<std::string> asked;
    // A static can be used in the lambda without a capture, so the query stays captureless and
    // still records what it was asked.
    static std::vector<std::string>* log = nullptr;
    log = &asked;
    cache.query = [](std::string_view name) -> std::optional<std::string> {
        log->emplace_back(name);
        if (name == "file.txt") return "Plain text";
        return std::nullopt;
    };
    struct Case {
        std::string key;
        bool english;
        std::string expected;
    };
    const Case cases[] = {
        {"txt", true, "Plain text"}, {"txt", false, "Plain text"},  // cached answers keep the system's language
        {"xyz", true, "XYZ File"},   {"xyz", false, "XYZ 文件"},    // fallback follows each call's language
        {"", true, "File"},          {"", false, "文件"},
    };
    for (const auto& c : cases) EXPECT_EQ(cache.type_name(c.key, c.english), c.expected) << c.key;
    // Six calls lead to three queries: the second call for each key is answered from the cache,
    // even when the first found no name. An empty key asks about plain "file".
    EXPECT_EQ(asked, (std::vector<std::string>{"file.txt", "file.xyz", "file"}));
    EXPECT_EQ(files::type_key_of("y.TXT"), "txt");
    EXPECT_EQ(files::type_key_of("readme"), "");
}

TEST(FileTypes, ContentTypesByNameOnly) {
    // Guessed from the name alone: a known extension has a description, an unknown one none.
    EXPECT_TRUE(platform::content_type_description("file.png").has_value());
    EXPECT_FALSE(platform::content_type_description("file.zzqqxx").has_value());
    EXPECT_FALSE(platform::content_type_description("file").has_value());
    // With no description from the platform, the name is built from the upper-cased extension, or
    // is just "File" without one.
    EXPECT_EQ(files::file_type_name("/x/readme", true), "File");
    EXPECT_EQ(files::file_type_name("/x/a.ZZQQXX", true), "ZZQQXX File");
    EXPECT_EQ(files::file_type_name("/x/a.png", true), *platform::content_type_description("file.png"));
    EXPECT_FALSE(platform::content_type_icon_names("file.png").empty());
}

}  // namespace
}  // namespace folvin::test
