// Renames that take several steps on a USB stick (FAT through fusefat, exFAT through exfat-fuse), on
// real FUSE mounts: F2 and a batch rename that change only the case of a file or a folder (through a
// temporary name), a batch rename of folders on FAT and F2 of a folder there (moved entry by entry), and
// a move onto the stick, each killed (SIGKILL) at a step in a process of its own; a stick taken away in
// the middle of F2. Then what the next start does, without the stick and with it back: every item ends
// whole under the name asked for or the one it had, the start's report says which (and its Undo names
// real names), nothing of the program's own is left, and the file system checker finds nothing to mend.
// Also that no route asks fusefat to rename a folder.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "files/file_ops.h"
#include "files/journal_files.h"
#include "files/op_feedback.h"
#include "files/recovery.h"
#include "files/tags.h"
#include "files/undo.h"
#include "support/child_task.h"
#include "support/fuse_stick.h"
#include "support/next_start.h"
#include "support/syscall_kill.h"
#include "support/temp_dir.h"

namespace folvin::files {
// What the start did, readable in a failure.
inline void PrintTo(const RecoveredOperation& r, std::ostream* os) {
    *os << "{op " << int(r.op) << ", renamed " << r.renamed << ", move " << r.move << ", finished " << r.finished
        << ", items " << r.items << ", failed " << r.failed << ", undo " << r.undo_serial << "}";
}
}  // namespace folvin::files

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

// ---- The other processes ----

// F2: renames args[0] to the name args[1] (a folder as the rename worker does, a file as the window does).
int rename_in_place_task(const std::vector<std::string>& args) {
    return files::rename_in_place(args.at(0), args.at(1)) ? 0 : 1;
}
const RegisterChildTask rename_in_place_child("rename-in-place", rename_in_place_task);

// A batch rename in the folder args[0]: each further argument "old/new".
int rename_list_task(const std::vector<std::string>& args) {
    const fs::path in = args.at(0);
    std::vector<files::RenamePair> pairs;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const auto slash = args[i].find('/');
        pairs.push_back({in / args[i].substr(0, slash), in / args[i].substr(slash + 1)});
    }
    return files::rename_paths(pairs).failed == 0 ? 0 : 1;
}
const RegisterChildTask rename_list_child("rename-list", rename_list_task);

// A cut and paste of args[1..] into the folder args[0].
int move_into_task(const std::vector<std::string>& args) {
    files::paste_files_task(args.at(0), std::vector<fs::path>(args.begin() + 1, args.end()), true, {});
    return 0;
}
const RegisterChildTask move_into_child("move-into", move_into_task);

// ---- The stick ----

// 2020-01-01 00:00:00.123456789 UTC: long before any test runs, and not on a two-second step.
constexpr timespec kOld{1577836800, 123456789};

// Within the two seconds FAT keeps (exFAT through FUSE keeps whole seconds).
bool dated_about(const fs::path& p, timespec want) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return false;
    const long long apart = (st.st_mtim.tv_sec - want.tv_sec) * 1000000000LL + (st.st_mtim.tv_nsec - want.tv_nsec);
    return apart > -2000000000LL && apart < 2000000000LL;
}

// A folder of `n` files f100… (each its own content) and a subfolder with one more.
void make_folder(const fs::path& f, int n) {
    fs::create_directories(f / "sub");
    for (int i = 0; i < n; ++i) std::ofstream(f / ("f" + std::to_string(100 + i))) << "content " << i;
    std::ofstream(f / "sub/deep.txt") << "deep";
}

// A stick of that kind whose folder `in` holds what `make` puts there, every file dated long ago: made
// through the mount, or with `on_image` on the FAT image before it is mounted (fusefat makes many files
// slowly; mtools gives a name of one case only a short name, which fusefat shows in capitals); dated
// through the mount (fusefat reads the dates mtools writes a month late).
struct Stick {
    FuseStick stick;
    fs::path in;
    bool mount(StickKind kind, const std::string& name, const std::function<void(const fs::path&)>& make,
               bool on_image = false) {
        if (on_image) {
            TempDir fill;
            make(fill.path / "in");
            mount_fuse_stick(stick, kind, name, fill.path);
        } else {
            mount_fuse_stick(stick, kind, name);
            if (stick.ok) make(stick.top / "in");
        }
        in = stick.top / "in";
        if (!stick.ok) return false;
        const timespec t[2] = {kOld, kOld};
        for (const auto& e : fs::recursive_directory_iterator(in))
            if (e.is_regular_file()) ::utimensat(AT_FDCWD, e.path().c_str(), t, 0);
        return true;
    }
};

// The names of the program's own (a temporary name, a staging copy or folder) anywhere on the stick.
bool any_own_name(const fs::path& top) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string n = it->path().filename();
        if (n.starts_with(".~folvin-") || n.starts_with("~folvin-") || n.starts_with("folvin Staging") ||
            n.starts_with(".folvin-trash-"))
            return true;
    }
    return false;
}

// Before each case: no journal, no undo record, no tags, no feedback left by another.
void clean_slate() {
    for (const auto& j : journals()) fs::remove(j);
    (void)files::take_undo_records();
    (void)files::take_op_feedback();
    files::TAG_STORE.write(files::TagStore::make_default());
}

// The next start without the stick: nothing is done and nothing said, and the journal stays for a later
// start; then the stick is put back.
void start_without_the_stick(Stick& s) {
    s.stick.unmount_now();
    EXPECT_TRUE(files::recover_interrupted_operations().empty()) << "nothing is told done while the stick is away";
    EXPECT_EQ(journals().size(), 1u) << "the journal stays for the start that finds the stick";
    remount_fuse_stick(s.stick);
    ASSERT_TRUE(s.stick.ok) << s.stick.why;
}

// The renames a finished recovery left on the undo stack, undone: every item gets its old name back.
std::vector<files::RenamePair> undo_the_recovered_renames(const files::RecoveredOperation& r) {
    auto records = files::take_undo_records();
    if (records.size() != 1 || records[0].serial != r.undo_serial) return {};
    std::vector<files::RenamePair> back;
    for (const auto& p : records[0].renames) back.push_back({p.new_path, p.old_path});
    files::undo_rename_task(back, {});
    return records[0].renames;
}

// ---- F2 that changes only the case ----

enum class Item { file, folder };

struct CaseKill {
    const char* name;
    Item item;
    std::vector<StickKind> sticks;
    std::function<SyscallKill(const fs::path& in)> at;
    bool away = false;  // the next start comes first without the stick
};
struct CaseCase {
    StickKind kind;
    CaseKill kill;
};
void PrintTo(const CaseCase& c, std::ostream* os) { *os << stick_name(c.kind) << " " << c.kill.name; }

class CaseChangeKilled : public ::testing::TestWithParam<CaseCase> {};

// f1.txt → F1.TXT, or the folder many → MANY: the item goes to a temporary name and on to the new one,
// each in steps (the sticks have no no-replace rename). Before, a kill between them left the file empty
// under the new name with its content hidden, or the folder hidden under the temporary name, while the
// next start said that it had finished, and its Undo named the temporary name.
TEST_P(CaseChangeKilled, TheNextStartEndsItUnderTheNewNameAndSaysSo) {
    const CaseCase c = GetParam();
    if (auto why = syscall_kill_unavailable()) GTEST_SKIP() << *why;
    const bool file = c.kill.item == Item::file;
    const std::string from = file ? "f1.txt" : "many", to = file ? "F1.TXT" : "MANY";
    Stick s;
    const bool mounted = s.mount(c.kind, std::string("case-") + c.kill.name + "-" + stick_label(c.kind), [&](const fs::path& in) {
        fs::create_directories(in);
        if (file) {
            std::ofstream(in / from) << "precious content";
        } else {
            make_folder(in / from, 8);
        }
    });
    if (!mounted) GTEST_SKIP() << s.stick.why;
    clean_slate();
    const auto before = files_below(s.in);

    const pid_t child = spawn_child_task_killed_at("rename-in-place", {(s.in / from).string(), to}, c.kill.at(s.in));
    ASSERT_TRUE(ended_killed(child)) << "killed at " << c.kill.name;
    ASSERT_EQ(journals().size(), 1u) << "the killed rename left its journal";
    if (c.kill.away) start_without_the_stick(s);

    const auto recovered = files::recover_interrupted_operations();
    ASSERT_TRUE(one_rename_finished(recovered)) << "the start says it finished the rename";
    EXPECT_TRUE(journals().empty());
    EXPECT_EQ(names_in(s.in), std::vector<std::string>{to}) << "under the new name alone, nothing hidden beside it";
    std::map<std::string, std::string> renamed;
    for (const auto& [rel, content] : before) renamed[to + rel.substr(from.size())] = content;
    EXPECT_EQ(files_below(s.in), renamed) << "whole, every file with its content";
    EXPECT_TRUE(dated_about(s.in / (file ? to : to + "/f100"), kOld)) << "with the time it had";

    // The Undo names the names the person knew, and gives the old one back.
    const auto undone = undo_the_recovered_renames(recovered[0]);
    EXPECT_EQ(undone, (std::vector<files::RenamePair>{{s.in / from, s.in / to}}));
    EXPECT_EQ(names_in(s.in), std::vector<std::string>{from});
    EXPECT_EQ(files_below(s.in), before);
    EXPECT_TRUE(journals().empty());
    EXPECT_FALSE(any_own_name(s.stick.top));
    EXPECT_TRUE(checker_finds_it_clean(s.stick));
}

const std::vector<StickKind> kBoth{StickKind::fat, StickKind::exfat}, kFat{StickKind::fat}, kExfat{StickKind::exfat};

// (strace tells a rename by its first path alone; the temporary name holds the process id, so a rename
// from it is told by its number.)
const CaseKill kCaseKills[] = {
    // A file: an empty file made for the temporary name, the file renamed over it, then the same for the
    // new name; then its time given back (fusefat dates a renamed file anew).
    {"file_temporary_made", Item::file, kBoth, [](const fs::path& in) { return SyscallKill{"rename", 1, in / "f1.txt"}; }},
    {"file_between_halves", Item::file, kBoth, [](const fs::path& in) { return SyscallKill{"openat", 1, in / "F1.TXT"}; },
     true},
    {"file_new_name_made", Item::file, kBoth, [](const fs::path&) { return SyscallKill{"rename", 2, {}}; }},
    {"file_time", Item::file, kFat, [](const fs::path& in) { return SyscallKill{"utimensat", 1, in / "F1.TXT"}; }},
    // A folder on FAT moves entry by entry (nine renames, with the subfolder's file) into a folder of the
    // temporary name, then into one of the new.
    {"folder_first_half", Item::folder, kFat, [](const fs::path& in) { return SyscallKill{"rename", 1, in / "many/f103"}; },
     true},
    {"folder_between_halves", Item::folder, kBoth, [](const fs::path& in) { return SyscallKill{"mkdir", 1, in / "MANY"}; }},
    {"folder_second_half", Item::folder, kFat, [](const fs::path&) { return SyscallKill{"rename", 13, {}}; }},
    // On exFAT it is renamed over an empty folder made for each name.
    {"folder_temporary_made", Item::folder, kExfat, [](const fs::path& in) { return SyscallKill{"rename", 1, in / "many"}; }},
    {"folder_new_name_made", Item::folder, kExfat, [](const fs::path&) { return SyscallKill{"rename", 2, {}}; }},
};

std::vector<CaseCase> case_cases() {
    std::vector<CaseCase> out;
    for (const CaseKill& k : kCaseKills)
        for (StickKind s : k.sticks) out.push_back({s, k});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Kill, CaseChangeKilled, ::testing::ValuesIn(case_cases()),
                         [](const ::testing::TestParamInfo<CaseCase>& i) {
                             return stick_case_name(i.param.kind) + "_" + i.param.kill.name;
                         });

// ---- Batch renames ----

struct ListKill {
    const char* name;
    StickKind kind;
    std::vector<std::pair<std::string, std::string>> pairs;  // folders hold files, the rest are files
    std::function<SyscallKill(const fs::path& in)> at;
    bool away = false;
};
void PrintTo(const ListKill& k, std::ostream* os) { *os << k.name; }

class BatchRenameKilled : public ::testing::TestWithParam<ListKill> {};

// A batch rename on a stick killed at a step: the next start finishes it, counts every item renamed
// (before, on FAT it found the folders by inode numbers, which a folder moved entry by entry does not
// keep, and told folders it had renamed as failed; an empty folder made for a new name blocked the
// rename), and leaves one undo record of real names.
TEST_P(BatchRenameKilled, TheNextStartFinishesItAndCountsEveryItem) {
    const ListKill k = GetParam();
    if (auto why = syscall_kill_unavailable()) GTEST_SKIP() << *why;
    Stick s;
    const bool mounted = s.mount(k.kind, std::string("batch-") + k.name, [&](const fs::path& in) {
        fs::create_directories(in);
        for (const auto& [from, to] : k.pairs) {
            if (from.starts_with("c")) std::ofstream(in / from) << "file " << from;
            else make_folder(in / from, 6);
        }
    });
    if (!mounted) GTEST_SKIP() << s.stick.why;
    clean_slate();
    const auto before = files_below(s.in);
    std::vector<std::string> args{s.in.string()};
    for (const auto& [from, to] : k.pairs) args.push_back(from + "/" + to);

    const pid_t child = spawn_child_task_killed_at("rename-list", args, k.at(s.in));
    ASSERT_TRUE(ended_killed(child)) << "killed at " << k.name;
    ASSERT_EQ(journals().size(), 1u);
    if (k.away) start_without_the_stick(s);

    const auto recovered = files::recover_interrupted_operations();
    ASSERT_TRUE(one_rename_finished(recovered, k.pairs.size())) << "every item told renamed";
    EXPECT_NE(recovered[0].undo_serial, 0u);
    EXPECT_TRUE(journals().empty());
    std::map<std::string, std::string> renamed;
    std::vector<std::string> names;
    std::vector<files::RenamePair> asked;
    for (const auto& [rel, content] : before) {
        const std::string top = rel.substr(0, rel.find('/'));
        for (const auto& [from, to] : k.pairs)
            if (from == top) renamed[to + rel.substr(top.size())] = content;
    }
    for (const auto& [from, to] : k.pairs) {
        names.push_back(to);
        asked.push_back({s.in / from, s.in / to});
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names_in(s.in), names) << "under the new names alone";
    EXPECT_EQ(files_below(s.in), renamed);

    auto undone = undo_the_recovered_renames(recovered[0]);
    std::sort(undone.begin(), undone.end(), [](const auto& a, const auto& b) { return a.old_path < b.old_path; });
    std::sort(asked.begin(), asked.end(), [](const auto& a, const auto& b) { return a.old_path < b.old_path; });
    EXPECT_EQ(undone, asked) << "the undo record names every item by real names";
    EXPECT_EQ(files_below(s.in), before);
    EXPECT_FALSE(any_own_name(s.stick.top));
    EXPECT_TRUE(checker_finds_it_clean(s.stick));
}

const std::vector<std::pair<std::string, std::string>> kCasePairs{{"c1", "C1"}, {"c2", "C2"}, {"c3", "C3"}, {"d", "D"}};
const std::vector<std::pair<std::string, std::string>> kFolderPairs{{"one", "uno"}, {"two", "dos"}};

INSTANTIATE_TEST_SUITE_P(
    Kill, BatchRenameKilled,
    ::testing::Values(
        // Changes of case through temporary names: a file on its way to its temporary name, a folder on
        // its way from it to its new one.
        ListKill{"Fat_case_file", StickKind::fat, kCasePairs, [](const fs::path& in) { return SyscallKill{"rename", 1, in / "c2"}; }},
        ListKill{"Exfat_case_file", StickKind::exfat, kCasePairs,
                 [](const fs::path& in) { return SyscallKill{"rename", 1, in / "c2"}; }},
        ListKill{"Fat_case_folder", StickKind::fat, kCasePairs,
                 [](const fs::path& in) { return SyscallKill{"rename", 1, in / "~folvin-rename-3-0.tmp/f103"}; }, true},
        // Folders on FAT moved entry by entry: half way, once emptied, and with the next one's folder
        // just made; each start after a mount that gives every item new inode numbers.
        ListKill{"Fat_folders_half_way", StickKind::fat, kFolderPairs,
                 [](const fs::path& in) { return SyscallKill{"rename", 1, in / "one/f102"}; }, true},
        ListKill{"Fat_folders_emptied", StickKind::fat, kFolderPairs,
                 [](const fs::path& in) { return SyscallKill{"rmdir", 1, in / "one"}; }, true},
        ListKill{"Fat_folders_next_made", StickKind::fat, kFolderPairs,
                 [](const fs::path& in) { return SyscallKill{"rename", 1, in / "two/f100"}; }, true}),
    [](const ::testing::TestParamInfo<ListKill>& i) { return std::string(i.param.name); });

// ---- F2 of a folder on FAT, and a move onto it, with the stick away at the next start ----

struct FolderKill {
    const char* name;
    std::function<SyscallKill(const fs::path& in)> at;
};
void PrintTo(const FolderKill& k, std::ostream* os) { *os << k.name; }

class FolderRenameWithTheStickAway : public ::testing::TestWithParam<FolderKill> {};

// F2 Big4 → Big5 on the FAT stick cut short, and the next start made without the stick: before, it said
// "Finished a rename" and dropped the journal (the old folder was not there), and the folder stayed split
// between the two names for good; an empty folder of the new name was left when the kill came right after
// it was made. Now the journal waits for the stick, and the start that finds it ends the rename.
TEST_P(FolderRenameWithTheStickAway, TheStartThatFindsItEndsTheRename) {
    const FolderKill k = GetParam();
    if (auto why = syscall_kill_unavailable()) GTEST_SKIP() << *why;
    Stick s;
    if (!s.mount(StickKind::fat, std::string("f2-away-") + k.name, [](const fs::path& in) { make_folder(in / "Big4", 10); }))
        GTEST_SKIP() << s.stick.why;
    clean_slate();
    const auto before = files_below(s.in / "Big4");

    const pid_t child = spawn_child_task_killed_at("rename-in-place", {(s.in / "Big4").string(), "Big5"}, k.at(s.in));
    ASSERT_TRUE(ended_killed(child)) << "killed at " << k.name;
    ASSERT_EQ(journals().size(), 1u);
    start_without_the_stick(s);

    const auto recovered = files::recover_interrupted_operations();
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0], (files::RecoveredOperation{files::JournaledOp::rename, false, true, 1, 0, true,
                                                       recovered[0].undo_serial}));
    EXPECT_NE(recovered[0].undo_serial, 0u);
    EXPECT_TRUE(journals().empty());
    EXPECT_EQ(names_in(s.in), std::vector<std::string>{"Big5"}) << "no empty folder, no part left under the old name";
    EXPECT_EQ(files_below(s.in / "Big5"), before);
    EXPECT_TRUE(dated_about(s.in / "Big5/f100", kOld));
    EXPECT_TRUE(checker_finds_it_clean(s.stick));
}

INSTANTIATE_TEST_SUITE_P(
    Kill, FolderRenameWithTheStickAway,
    ::testing::Values(
        // Right after the folder of the new name is made: the first rename of the process is of an entry.
        FolderKill{"new_folder_made", [](const fs::path&) { return SyscallKill{"rename", 1, {}}; }},
        FolderKill{"half_way", [](const fs::path& in) { return SyscallKill{"rename", 1, in / "Big4/f105"}; }}),
    [](const ::testing::TestParamInfo<FolderKill>& i) { return std::string(i.param.name); });

// A folder moved from the disk onto the FAT stick, killed while it takes its name there (entry by entry),
// and the next start made without the stick: before, it said "0 items moved, 1 only in part", dropped the
// journal and left a partial copy and the staging remainder on the stick for good. Now nothing is done
// until the stick is back; then the move ends whole.
TEST(MoveOntoTheStickAway, TheStartThatFindsItEndsTheMove) {
    if (auto why = syscall_kill_unavailable()) GTEST_SKIP() << *why;
    Stick s;
    if (!s.mount(StickKind::fat, "move-away", [](const fs::path& in) { fs::create_directories(in); }))
        GTEST_SKIP() << s.stick.why;
    clean_slate();
    TempDir d;
    make_folder(d.path / "F", 8);
    const auto before = files_below(d.path / "F");

    // The fourth entry of the staging copy (its name holds the process id) on its way into the folder.
    const pid_t child = spawn_child_task_killed_at("move-into", {s.in.string(), (d.path / "F").string()},
                                                   SyscallKill{"rename", 4, {}});
    ASSERT_TRUE(ended_killed(child));
    ASSERT_EQ(journals().size(), 1u);
    start_without_the_stick(s);

    const auto recovered = files::recover_interrupted_operations();
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0], (files::RecoveredOperation{files::JournaledOp::paste, true, true, 1, 0}));
    EXPECT_TRUE(journals().empty());
    EXPECT_EQ(files_below(s.in / "F"), before) << "the folder whole on the stick";
    EXPECT_FALSE(fs::exists(d.path / "F")) << "and no longer at its source";
    EXPECT_FALSE(any_own_name(s.stick.top)) << "no partial copy or staging folder is left";
    EXPECT_TRUE(checker_finds_it_clean(s.stick));
}

// ---- The stick taken away during F2 of a folder ----

// F2's rename of the folder args[0] to the name args[1], as the rename worker does it; then what it told
// goes to the file args[2]: "<failed> <first folder holding items> <second>".
int rename_folder_and_tell_task(const std::vector<std::string>& args) {
    files::folder_rename_task(args.at(0), args.at(1), {});
    const auto told = files::take_op_feedback();
    std::ofstream out(args.at(2));
    if (told.size() != 1) return 1;
    out << told[0].failed;
    for (const fs::path& p : told[0].why.split) out << ' ' << p.native();
    return 0;
}
const RegisterChildTask rename_folder_and_tell_child("rename-folder-and-tell", rename_folder_and_tell_task);

// Whether every thread of a process is stopped (no request of it is under way in the file system).
bool stopped(pid_t pid) {
    std::error_code ec;
    bool any = false;
    for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        const std::string stat = read_file(t.path() / "stat");
        const auto paren = stat.rfind(')');
        if (paren == std::string::npos || paren + 2 >= stat.size() || (stat[paren + 2] != 'T' && stat[paren + 2] != 't'))
            return false;
        any = true;
    }
    return any && !ec;
}

// The stick goes (a lazy unmount, as when it is pulled out) while F2's rename moves a folder entry by
// entry: it can neither finish nor go back. Before, the journal went, the toast said only "No such file or
// directory", and a new start said nothing while the folder stayed split. Now the rename says which two
// folders hold the items, the journal stays, and the start that finds the stick ends the rename. (The
// rename is held still while the stick goes, so that it goes between two of its steps, not in one.)
TEST(FolderRenameOnTheFatStick, TakenAwayHalfWayIsEndedByTheStartThatFindsIt) {
    Stick s;
    constexpr int kFiles = 60;
    if (!s.mount(StickKind::fat, "f2-taken-away", [](const fs::path& in) { make_folder(in / "Big2", kFiles); }, true))
        GTEST_SKIP() << s.stick.why;
    clean_slate();
    const auto before = files_below(s.in / "Big2");
    TempDir d;
    const fs::path result = d.path / "told";

    const pid_t child =
        spawn_child_task("rename-folder-and-tell", {(s.in / "Big2").string(), "Big3", result.string()});
    ASSERT_GT(child, 0);
    // A few entries moved: the rename is held, and the stick pulled out.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (names_in(s.in / "Big3").size() < 5 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(::kill(child, SIGSTOP), 0);
    while (!stopped(child) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(::umount2(s.stick.top.c_str(), MNT_DETACH), 0);
    // The FUSE program ends once nothing uses the mount, its image written.
    int status = 0;
    while (::waitpid(s.stick.daemon, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    s.stick.daemon = -1;
    ASSERT_EQ(::kill(child, SIGCONT), 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    EXPECT_EQ(read_file(result), "1 " + (s.in / "Big2").string() + " " + (s.in / "Big3").string())
        << "the rename failed, and the two folders that now hold the items are told";
    EXPECT_EQ(journals().size(), 1u) << "the journal stays for the start that finds the stick";
    EXPECT_TRUE(files::recover_interrupted_operations().empty()) << "nothing is told done while the stick is away";
    EXPECT_EQ(journals().size(), 1u);

    remount_fuse_stick(s.stick);
    ASSERT_TRUE(s.stick.ok) << s.stick.why;
    EXPECT_TRUE(one_rename_finished(files::recover_interrupted_operations()));
    EXPECT_TRUE(journals().empty());
    EXPECT_EQ(names_in(s.in), std::vector<std::string>{"Big3"});
    EXPECT_EQ(files_below(s.in / "Big3"), before);
    EXPECT_TRUE(checker_finds_it_clean(s.stick));
}

// ---- fusefat is never asked to rename a folder ----

struct FolderRoute {
    const char* name;
    const char* task;
    // The task's arguments, and the place a folder would be renamed from, given the folder on the stick.
    std::function<std::vector<std::string>(const fs::path& in)> args;
    std::function<fs::path(const fs::path& in)> watched;
    std::vector<std::string> after;  // the names in the folder on the stick at the end
};
void PrintTo(const FolderRoute& r, std::ostream* os) { *os << r.name; }

class FolderOnTheFatStick : public ::testing::TestWithParam<FolderRoute> {};

// Every file below a folder, by its name and content, wherever it lies.
std::multiset<std::string> files_by_name(const fs::path& dir) {
    std::multiset<std::string> out;
    for (const auto& [rel, content] : files_below(dir)) out.insert(fs::path(rel).filename().string() + ": " + content);
    return out;
}

// fusefat loses what a renamed folder holds, and refuses a rename over an empty folder: no route asks it
// to rename one, over an empty folder made for the name neither, but each moves the folder entry by entry
// into a folder made for it. (Before, every route first tried a rename over that folder, which fusefat
// refused with EPERM.) A rename of the folder's place kills the process here.
TEST_P(FolderOnTheFatStick, MovesEntryByEntryWithoutEverAskingTheStickToRenameIt) {
    const FolderRoute r = GetParam();
    if (auto why = syscall_kill_unavailable()) GTEST_SKIP() << *why;
    Stick s;
    if (!s.mount(StickKind::fat, std::string("no-folder-rename-") + r.name, [](const fs::path& in) {
            make_folder(in / "one", 4);
            make_folder(in / "two", 4);
        }))
        GTEST_SKIP() << s.stick.why;
    clean_slate();
    const auto before = files_by_name(s.in);

    const pid_t child = spawn_child_task_killed_at(r.task, r.args(s.in), SyscallKill{"rename", 1, r.watched(s.in)});
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the stick was asked to rename a folder: " << status;

    EXPECT_EQ(names_in(s.in), r.after);
    EXPECT_EQ(files_by_name(s.in), before) << "every file whole";
    EXPECT_TRUE(journals().empty());
    EXPECT_FALSE(any_own_name(s.stick.top));
    EXPECT_TRUE(checker_finds_it_clean(s.stick));
}

// (strace tells a rename by its first path alone: each case names the place a folder would be renamed
// from.)
INSTANTIATE_TEST_SUITE_P(
    Routes, FolderOnTheFatStick,
    ::testing::Values(
        FolderRoute{"f2", "rename-in-place",
                    [](const fs::path& in) { return std::vector<std::string>{(in / "one").string(), "uno"}; },
                    [](const fs::path& in) { return in / "one"; }, {"two", "uno"}},
        // A change of case: first to a temporary name.
        FolderRoute{"f2_case", "rename-in-place",
                    [](const fs::path& in) { return std::vector<std::string>{(in / "one").string(), "ONE"}; },
                    [](const fs::path& in) { return in / "one"; }, {"ONE", "two"}},
        FolderRoute{"batch", "rename-list",
                    [](const fs::path& in) { return std::vector<std::string>{in.string(), "one/uno", "two/dos"}; },
                    [](const fs::path& in) { return in / "two"; }, {"dos", "uno"}},
        // A batch's change of case: the second pair from its temporary name to its new name.
        FolderRoute{"batch_case", "rename-list",
                    [](const fs::path& in) { return std::vector<std::string>{in.string(), "one/ONE", "two/TWO"}; },
                    [](const fs::path& in) { return in / "~folvin-rename-1-0.tmp"; }, {"ONE", "TWO"}},
        // A cut and paste into another folder of the stick.
        FolderRoute{"move", "move-into",
                    [](const fs::path& in) { return std::vector<std::string>{(in / "two").string(), (in / "one").string()}; },
                    [](const fs::path& in) { return in / "one"; }, {"two"}}),
    [](const ::testing::TestParamInfo<FolderRoute>& i) { return std::string(i.param.name); });

// ---- Dates ----

// F2 that changes only the case of a file on the FAT stick: the file keeps its date (fusefat dated it with
// the moment of the rename, and Ctrl+Z kept that date), and the undo keeps it too.
TEST(CaseChangeOnTheFatStick, AFileKeepsItsDateAndSoDoesItsUndo) {
    Stick s;
    if (!s.mount(StickKind::fat, "case-date", [](const fs::path& in) {
            fs::create_directories(in);
            std::ofstream(in / "a.txt") << "alpha";
        }))
        GTEST_SKIP() << s.stick.why;
    clean_slate();
    ASSERT_TRUE(dated_about(s.in / "a.txt", kOld));
    auto renamed = files::rename_in_place(s.in / "a.txt", "A.txt");
    ASSERT_TRUE(renamed) << files::rename_failure_text(renamed.error(), s.in / "a.txt", "A.txt");
    EXPECT_EQ(names_in(s.in), std::vector<std::string>{"A.txt"});
    EXPECT_TRUE(dated_about(s.in / "A.txt", kOld)) << "dated with the moment of the rename";
    auto records = files::take_undo_records();
    ASSERT_EQ(records.size(), 1u);
    files::undo_rename_task({{s.in / "A.txt", s.in / "a.txt"}}, {});
    EXPECT_EQ(names_in(s.in), std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(dated_about(s.in / "a.txt", kOld)) << "the undo keeps the date";
    EXPECT_TRUE(journals().empty());
    EXPECT_TRUE(checker_finds_it_clean(s.stick));
}

}  // namespace
}  // namespace folvin::test
