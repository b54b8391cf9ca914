// Names on a USB stick as the desktop mounts one without the kernel's drivers (FAT through fusefat,
// exFAT through exfat-fuse), on real FUSE mounts: a name the stick cannot hold is refused before any
// item is touched, with a reason that names the character and the file system (fusefat removes the old
// entry of a rename before it refuses the new name, so a plain rename there lost the file), and a change
// of case only goes through a temporary name (each spelling has an inode number of its own there, and a
// direct case-only rename on fusefat frees the file's clusters). After each, the file system checker
// finds nothing to mend and nothing of the program's own is left on the stick.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "files/file_ops.h"
#include "files/names.h"
#include "files/op_feedback.h"
#include "files/stick_checks.h"
#include "files/undo.h"
#include "platform/file_names.h"
#include "settings/i18n.h"
#include "support/fuse_stick.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

class StickNames : public OnEachStick {
protected:
    StickNames() : OnEachStick("names") {}
};

// The stick's own rules: its type is told, and what it refuses.
TEST_P(StickNames, TheStickTellsItsNameRules) {
    const platform::NameRules rules = platform::name_rules_at(in);
    EXPECT_TRUE(rules.windows_characters);
    EXPECT_TRUE(rules.folds_case);
    EXPECT_EQ(rules.ascii_only, GetParam() == StickKind::fat) << "fusefat refuses names outside ASCII";
    EXPECT_EQ(rules.file_system, GetParam() == StickKind::fat ? "FAT" : "exFAT");
    TempDir home;
    EXPECT_EQ(platform::name_rules_at(home.path), platform::NameRules{}) << "the test's own folder is no stick";
}

// F2 to a name the stick cannot hold: refused before anything is touched, the file stays whole under
// its name, and the reason names the character and the file system.
TEST_P(StickNames, F2ToANameTheStickRefusesKeepsTheFile) {
    struct Case {
        const char* name;
        platform::NameProblemKind kind;
        char32_t character;
        bool fat_only;
    };
    const std::vector<Case> cases{
        {"vic:tim.txt", platform::NameProblemKind::character, U':', false},
        {"q?1.txt", platform::NameProblemKind::character, U'?', false},
        {"a<b>.txt", platform::NameProblemKind::character, U'<', false},
        {"pipe|d.txt", platform::NameProblemKind::character, U'|', false},
        {"back\\slash", platform::NameProblemKind::character, U'\\', false},
        {"quote\".txt", platform::NameProblemKind::character, U'"', false},
        {"star*.txt", platform::NameProblemKind::character, U'*', false},
        {"bell\x07.txt", platform::NameProblemKind::character, U'\x07', false},
        {"dots...", platform::NameProblemKind::trailing_character, U'.', false},
        {"blank ", platform::NameProblemKind::trailing_character, U' ', false},
        {"\xc3\xbc.txt", platform::NameProblemKind::character, U'\u00fc', true},
    };
    std::ofstream(in / "victim.txt") << "precious";
    settings::LANGUAGE.store(1);
    for (const Case& c : cases) {
        if (c.fat_only && GetParam() != StickKind::fat) continue;
        auto renamed = files::rename_in_place(in / "victim.txt", c.name);
        ASSERT_FALSE(renamed) << c.name << " was taken";
        EXPECT_EQ(renamed.error().kind, files::RenameFailure::Kind::invalid_name) << c.name;
        EXPECT_EQ(renamed.error().name_problem.kind, c.kind) << c.name;
        EXPECT_EQ(renamed.error().name_problem.character, c.character) << c.name;
        EXPECT_EQ(renamed.error().name_problem.file_system, GetParam() == StickKind::fat ? "FAT" : "exFAT") << c.name;
        EXPECT_EQ(read_file(in / "victim.txt"), "precious") << c.name;
        EXPECT_EQ(names_in(in), std::vector<std::string>{"victim.txt"}) << c.name;
    }
    const std::string said =
        files::rename_failure_text(files::rename_in_place(in / "victim.txt", "vic:tim.txt").error(), in / "victim.txt",
                                   "vic:tim.txt");
    EXPECT_EQ(said, std::string("\u201cvic:tim.txt\u201d is not allowed on ") + stick_name(GetParam()) +
                        " (a name there cannot contain \u201c:\u201d)");
    EXPECT_TRUE(checker_finds_it_clean(stick));
}

// The shared rename of every route (undo, moves within the stick) refuses such a name the same way,
// and the safe rename still gives a free name, replacing nothing.
TEST_P(StickNames, TheSharedRenameRefusesTheNameAndReplacesNothing) {
    std::ofstream(in / "a.txt") << "alpha";
    std::ofstream(in / "b.txt") << "beta";
    auto refused = files::rename_noreplace(in / "a.txt", in / "a:b.txt");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), files::name_not_allowed_error());
    auto taken = files::rename_noreplace(in / "a.txt", in / "b.txt");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), std::errc::file_exists);
    ASSERT_TRUE(files::rename_noreplace(in / "a.txt", in / "c.txt"));
    EXPECT_EQ(names_in(in), (std::vector<std::string>{"b.txt", "c.txt"}));
    EXPECT_EQ(read_file(in / "c.txt"), "alpha");
    EXPECT_EQ(read_file(in / "b.txt"), "beta");
    EXPECT_TRUE(checker_finds_it_clean(stick));
}

// A batch rename b(\d+) → q?$1 over 20 files: every pair fails before anything is renamed, every file
// stays, and the outcome names the refused names and the character.
TEST_P(StickNames, ABatchRenameToRefusedNamesKeepsEveryFile) {
    std::vector<files::RenamePair> pairs;
    std::vector<std::string> before;
    for (int i = 1; i <= 20; ++i) {
        const std::string name = "b" + std::to_string(i);
        std::ofstream(in / name) << name;
        pairs.push_back({in / name, in / ("q?" + std::to_string(i))});
        before.push_back(name);
    }
    std::sort(before.begin(), before.end());
    const files::RenameOutcome out = files::rename_paths(pairs);
    EXPECT_EQ(out.failed, 20u);
    EXPECT_TRUE(out.done.empty());
    ASSERT_EQ(out.refused.names.size(), 20u);
    EXPECT_EQ(out.refused.names.front(), "q?1");
    EXPECT_EQ(out.refused.first.character, U'?');
    EXPECT_EQ(names_in(in), before);
    for (int i = 1; i <= 20; ++i) EXPECT_EQ(read_file(in / ("b" + std::to_string(i))), "b" + std::to_string(i));
    settings::LANGUAGE.store(1);
    EXPECT_EQ(files::refused_names_text(out.refused),
              std::string("\u201cq?1\u201d, \u201cq?2\u201d, \u201cq?3\u201d and 17 more are not allowed on ") +
                  stick_name(GetParam()) + " (a name there cannot contain \u201c?\u201d)");
    EXPECT_TRUE(checker_finds_it_clean(stick));
}

// A paste of "meeting 10:30.bin" (3 MB) onto the stick: refused before anything is copied there, so
// no staged copy and no lost clusters stay behind; the feedback names the file and the character.
// A file with a name the stick takes, pasted with it, arrives.
TEST_P(StickNames, APasteOfANameTheStickRefusesLeavesNothingThere) {
    TempDir src;
    const fs::path meeting = src.write("meeting 10:30.bin", std::string(3 << 20, 'm'));
    const fs::path fine = src.write("notes.txt", "notes");
    for (const bool move : {false, true}) {
        files::paste_files_task(in, {meeting, fine}, move, {});
        const auto feedback = files::take_op_feedback();
        ASSERT_EQ(feedback.size(), 1u);
        EXPECT_EQ(feedback[0].done, 1u) << move;
        EXPECT_EQ(feedback[0].failed, 1u) << move;
        EXPECT_EQ(feedback[0].why.refused.names, std::vector<std::string>{"meeting 10:30.bin"}) << move;
        EXPECT_EQ(feedback[0].why.refused.first.character, U':') << move;
        EXPECT_EQ(read_file(meeting).size(), std::size_t(3) << 20) << "the source stays";
        EXPECT_EQ(read_file(in / "notes.txt"), "notes") << move;
        EXPECT_EQ(names_in(in), std::vector<std::string>{"notes.txt"}) << move;
        EXPECT_EQ(own_leftovers(stick.top), std::vector<std::string>{}) << move;
        if (move) {
            EXPECT_FALSE(fs::exists(fine));
        } else {
            fs::remove(in / "notes.txt");
        }
    }
    EXPECT_TRUE(checker_finds_it_clean(stick));
}

// F2 a.txt → A.txt, and a folder's likewise: the item takes the new spelling (it was refused as
// "already exists" before), keeps its content, and the checker finds nothing to mend (a direct
// case-only rename on fusefat truncates the file to nothing).
TEST_P(StickNames, F2ChangesOnlyTheCaseThere) {
    std::ofstream(in / "a.txt") << "alpha";
    fs::create_directories(in / "dir/sub");
    std::ofstream(in / "dir/sub/d.txt") << "delta";
    auto file = files::rename_in_place(in / "a.txt", "A.txt");
    ASSERT_TRUE(file) << files::rename_failure_text(file.error(), in / "a.txt", "A.txt");
    EXPECT_EQ(*file, in / "A.txt");
    auto folder = files::rename_in_place(in / "dir", "Dir");
    ASSERT_TRUE(folder) << files::rename_failure_text(folder.error(), in / "dir", "Dir");
    EXPECT_EQ(names_in(in), (std::vector<std::string>{"A.txt", "Dir"}));
    EXPECT_EQ(read_file(in / "A.txt"), "alpha");
    EXPECT_EQ(read_file(in / "Dir/sub/d.txt"), "delta");
    // Another item whose name differs only in case is still no place to go.
    std::ofstream(in / "b.txt") << "beta";
    auto taken = files::rename_in_place(in / "b.txt", "a.TXT");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().kind, files::RenameFailure::Kind::exists);
    EXPECT_EQ(read_file(in / "A.txt"), "alpha");
    EXPECT_EQ(read_file(in / "b.txt"), "beta");
    EXPECT_EQ(own_leftovers(stick.top), std::vector<std::string>{});
    EXPECT_TRUE(checker_finds_it_clean(stick));
}

// A batch rename c(\d+) → C$1 over files and a swap of case between two of them: every item takes its
// new spelling through temporary names, and nothing else changes.
TEST_P(StickNames, ABatchRenameChangesOnlyTheCaseThere) {
    std::vector<files::RenamePair> pairs;
    for (int i = 1; i <= 5; ++i) {
        const std::string n = std::to_string(i);
        std::ofstream(in / ("c" + n)) << n;
        pairs.push_back({in / ("c" + n), in / ("C" + n)});
    }
    const files::RenameOutcome out = files::rename_paths(pairs);
    EXPECT_EQ(out.failed, 0u) << out.first_error.message();
    EXPECT_EQ(out.done.size(), 5u);
    EXPECT_EQ(names_in(in), (std::vector<std::string>{"C1", "C2", "C3", "C4", "C5"}));
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(read_file(in / ("C" + std::to_string(i))), std::to_string(i));
    // C1 takes the name c2 while C2 becomes c1: a cycle through the names' other spellings.
    const files::RenameOutcome swap = files::rename_paths({{in / "C1", in / "c2"}, {in / "C2", in / "c1"}});
    EXPECT_EQ(swap.failed, 0u) << swap.first_error.message();
    EXPECT_EQ(names_in(in), (std::vector<std::string>{"C3", "C4", "C5", "c1", "c2"}));
    EXPECT_EQ(read_file(in / "c2"), "1");
    EXPECT_EQ(read_file(in / "c1"), "2");
    EXPECT_EQ(own_leftovers(stick.top), std::vector<std::string>{});
    EXPECT_TRUE(checker_finds_it_clean(stick));
}

INSTANTIATE_TEST_SUITE_P(Sticks, StickNames, ::testing::Values(StickKind::fat, StickKind::exfat), StickCaseName{});

// The rules by themselves, where no stick is needed.
TEST(StickNameRules, WhatEachFileSystemRefuses) {
    const platform::NameRules fat{true, true, true, "FAT"}, exfat{true, false, true, "exFAT"}, plain{};
    struct Case {
        const char* name;
        bool on_fat, on_exfat, here;
    };
    for (const Case& c : std::vector<Case>{{"report.txt", true, true, true},
                                          {"CON", true, true, true},
                                          {"a:b", false, false, true},
                                          {"x.", false, false, true},
                                          {"caf\xc3\xa9", false, true, true},
                                          {"bad\xff", false, false, true},
                                          {"tab\tname", false, false, true},
                                          {"a/b", false, false, false}}) {
        EXPECT_EQ(!platform::file_name_problem(c.name, fat), c.on_fat) << c.name;
        EXPECT_EQ(!platform::file_name_problem(c.name, exfat), c.on_exfat) << c.name;
        EXPECT_EQ(!platform::file_name_problem(c.name, plain), c.here) << c.name;
    }
    // This system's own refusal is not laid at the stick's door.
    EXPECT_EQ(platform::file_name_problem("a/b", fat)->file_system, "");
    EXPECT_EQ(platform::file_name_problem("a:b", exfat)->file_system, "exFAT");
    EXPECT_TRUE(files::same_name_there(fat, "Read.ME", "read.me"));
    EXPECT_FALSE(files::same_name_there(plain, "Read.ME", "read.me"));
}

}  // namespace
}  // namespace folvin::test
