#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "files/names.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

struct NameCase {
    std::string text;
    bool valid;
};

TEST(FileNames, ValidityTable) {
    const NameCase cases[] = {
        {"", false},
        {".", false},
        {"..", false},
        {"...", false},             // ends with a dot
        {"report.pdf", true},
        {"con.txt", false},
        {"Con", false},
        {"LPT1.log", false},
        {"aux.tar.gz", false},
        {"nul", false},
        {"COM9", false},
        {"COM0", true},
        {"COM10", true},
        {"CONSOLE", true},
        {"LPT1x", true},
        {"file.", false},
        {"file ", false},
        {" leading blank", true},
        {"back\\slash", false},
        {"co:lon", false},
        {"a/b", false},
        {"less<", false},
        {"q?", false},
        {"star*", false},
        {"pipe|", false},
        {"quote\"", false},
        {std::string("tab\there"), false},
        {std::string("nl\nhere"), false},
        {std::string("del\x7fhere"), true},
        {"中文名字.txt", true},
        {".bashrc", true},
    };
    for (const auto& c : cases) EXPECT_EQ(files::is_valid_file_name(c.text), c.valid) << '"' << c.text << '"';
}

TEST(FileNames, NumberedNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"report.pdf", "report (2).pdf"}, {"archive.tar.gz", "archive.tar (2).gz"},
        {"file.", "file (2)."},           {"README", "README (2)"},
        {".bashrc", ".bashrc (2)"},       {"..", ".. (2)"},
        {"a.b.", "a.b (2)."},             {std::string("bad\xff.t"), std::string("bad\xff (2).t")},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(files::numbered_name(in, 2), out) << in;
    EXPECT_EQ(files::numbered_name("x.y", 9999), "x (9999).y");
}

TEST(FileNames, UniqueTargetPath) {
    TempDir d;
    EXPECT_EQ(files::unique_target_path(d.path, "photo.jpg"), d.path / "photo.jpg");
    d.write("photo.jpg", "1");
    d.write("photo (2).jpg", "2");
    EXPECT_EQ(files::unique_target_path(d.path, "photo.jpg"), d.path / "photo (3).jpg");
    d.write(".gitignore", "x");
    EXPECT_EQ(files::unique_target_path(d.path, ".gitignore"), d.path / ".gitignore (2)");
    // A dangling link occupies its name.
    fs::create_symlink("nowhere", d.path / "dangling");
    EXPECT_EQ(files::unique_target_path(d.path, "dangling"), d.path / "dangling (2)");
}

TEST(FileNames, UniqueTargetPathGivesNoneWhenAllNamesAreTaken) {
    TempDir d;
    auto touch = [&](const std::string& name) {
        int fd = ::open((d.path / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    };
    touch("f");
    for (int n = 2; n <= 9998; ++n) touch("f (" + std::to_string(n) + ")");
    EXPECT_EQ(files::unique_target_path(d.path, "f"), d.path / "f (9999)");
    touch("f (9999)");
    EXPECT_EQ(files::unique_target_path(d.path, "f"), std::nullopt);
}

}  // namespace
}  // namespace folvin::test
