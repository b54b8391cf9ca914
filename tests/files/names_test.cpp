/*
 * Checks which file names are accepted, what a refusal says, and which free name is chosen when
 * the wanted one is taken. The name rules are run over tables of inputs and expected verdicts, one
 * for the Linux rules and one for the Windows rules. The numbering is tested first on bare
 * strings, then through the search for a free path in a temporary folder, which has to skip the
 * names already there. The refusal texts depend on a global language setting, so that test changes
 * it and puts it back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "files/names.h"
#include "platform/file_names.h"
#include "settings/settings_values.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

// The text is a std::string, not a C string, so that a case can hold a NUL byte inside the name.
struct NameCase {
    std::string text;
    bool valid;
};

// Linux takes every name but "/", NUL, "." and "..", and names of more than 255 bytes.
TEST(FileNames, ValidityTable) {
    // The NUL case passes its length of 8, since a bare literal would end at the NUL and test the
    // valid name "nul". The limit counts bytes, not characters: 中 takes 3 bytes in UTF-8, so 85 of
    // them make 255 and pass, while 86 make 258 and fail.
    const NameCase cases[] = {
        {"", false},
        {".", false},
        {"..", false},
        {"...", true},
        {"report.pdf", true},
        {"12:30 notes.txt", true},
        {"con.txt", true},
        {"NUL", true},
        {"file.", true},
        {"file ", true},
        {" leading blank", true},
        {"back\\slash", true},
        {"a/b", false},
        {"/", false},
        {"less<>q?star*pipe|quote\"", true},
        {std::string("tab\there"), true},
        {std::string("nul\0here", 8), false},
        {std::string("del\x7fhere"), true},
        {"中文名字.txt", true},
        {".bashrc", true},
        {std::string(255, 'x'), true},
        {std::string(256, 'x'), false},
        {[] { std::string s; for (int i = 0; i < 85; ++i) s += "中"; return s; }(), true},   // 255 bytes
        {[] { std::string s; for (int i = 0; i < 86; ++i) s += "中"; return s; }(), false},  // 258 bytes
    };
    // The quotes around the printed name make an empty name or a trailing blank visible in a
    // failure message.
    for (const auto& c : cases) EXPECT_EQ(files::is_valid_file_name(c.text), c.valid) << '"' << c.text << '"';
}

// What the refusal says, naming the character.
TEST(FileNames, RefusalsSayWhy) {
    using platform::NameProblemKind;
    EXPECT_EQ(platform::file_name_problem("a/b"), (platform::NameProblem{NameProblemKind::character, U'/'}));
    EXPECT_EQ(platform::file_name_problem(std::string(256, 'x')), (platform::NameProblem{NameProblemKind::too_long, 0, 255}));
    EXPECT_EQ(platform::file_name_problem(".."), (platform::NameProblem{NameProblemKind::dot_name}));
    EXPECT_EQ(platform::file_name_problem(""), (platform::NameProblem{NameProblemKind::empty}));
    // The setting outlives this test, so its value is kept and restored at the end. The checks
    // between are EXPECT, which carry on after a failure and so still reach the restore.
    const std::uint8_t saved = settings::LANGUAGE.load();
    settings::LANGUAGE = 1;
    EXPECT_EQ(files::name_problem_text(*platform::file_name_problem("a/b")), "A name cannot contain \u201c/\u201d");
    // A NUL cannot be shown as itself, so the text gives its code point instead.
    EXPECT_EQ(files::name_problem_text(*platform::file_name_problem(std::string("a\0b", 3))),
              "A name cannot contain \u201cU+0000\u201d");
    EXPECT_EQ(files::name_problem_text(*platform::file_name_problem(std::string(300, 'x'))),
              "The name is longer than 255 bytes");
    settings::LANGUAGE = 0;
    EXPECT_EQ(files::name_problem_text(*platform::file_name_problem("a/b")), "名称不能包含“/”");
    settings::LANGUAGE = saved;
}

// The Windows rules, kept for the Windows side: portable names only.
TEST(FileNames, WindowsRulesTable) {
    // A device name is refused in either case and with anything after its first dot, as
    // "aux.tar.gz" shows. It must be the whole part before that dot: "COM10", "CONSOLE" and
    // "LPT1x" pass.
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
        {std::string(255, 'x'), true},
        {std::string(256, 'x'), false},
    };
    // The function returns the problem found, so an empty optional means the name is valid.
    for (const auto& c : cases)
        EXPECT_EQ(!platform::windows_file_name_problem(c.text).has_value(), c.valid) << '"' << c.text << '"';
    EXPECT_EQ(platform::windows_file_name_problem("x:y")->character, U':');
    EXPECT_EQ(platform::windows_file_name_problem("x.")->kind, platform::NameProblemKind::trailing_character);
}

TEST(FileNames, NumberedNames) {
    // The number goes before the last dot, so "archive.tar.gz" becomes "archive.tar (2).gz". Names
    // such as ".bashrc" and ".." have no stem to split off and get it at the end. A byte that is
    // not valid UTF-8 is carried over unchanged.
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
    // Numbering starts at 2, and "photo (2).jpg" is taken, so 3 is the first free number.
    EXPECT_EQ(files::unique_target_path(d.path, "photo.jpg"), d.path / "photo (3).jpg");
    d.write(".gitignore", "x");
    EXPECT_EQ(files::unique_target_path(d.path, ".gitignore"), d.path / ".gitignore (2)");
    // A dangling link occupies its name.
    fs::create_symlink("nowhere", d.path / "dangling");
    // A check that follows links would find nothing here and call the name free; the link itself
    // has to count.
    EXPECT_EQ(files::unique_target_path(d.path, "dangling"), d.path / "dangling (2)");
}

TEST(FileNames, UniqueTargetPathGivesNoneWhenAllNamesAreTaken) {
    TempDir d;
    auto touch = [&](const std::string& name) {
        // O_EXCL makes the open fail if the name already exists, so each call is sure to have
        // taken a new name.
        int fd = ::open((d.path / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    };
    touch("f");
    // Takes every number but the last one tried, so 9999 is still given below, and none once that
    // is taken too.
    for (int n = 2; n <= 9998; ++n) touch("f (" + std::to_string(n) + ")");
    EXPECT_EQ(files::unique_target_path(d.path, "f"), d.path / "f (9999)");
    touch("f (9999)");
    EXPECT_EQ(files::unique_target_path(d.path, "f"), std::nullopt);
}

}  // namespace
}  // namespace folvin::test
