// A cut-paste or a copy-paste to another file system killed (SIGKILL) at the copy, the flush, the
// final rename or the removal of the sources, in a process of its own; then what the next start
// does: the operation is finished or cleanly undone, every file is there exactly once, no item ever
// stood under its final name unfinished, and nothing of the staging is left.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "files/file_ops.h"
#include "files/op_feedback.h"
#include "files/op_journal.h"
#include "files/recovery.h"
#include "files/scratch_mount.h"
#include "files/tags.h"
#include "files/trash.h"
#include "files/undo.h"
#include "files/journal_files.h"
#include "platform/mounts.h"
#include "support/child_task.h"
#include "support/next_start.h"
#include "support/syscall_kill.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

// The other process: pastes (moves with "move", else copies) the sources into the destination.
int paste_task(const std::vector<std::string>& args) {
    std::vector<fs::path> sources(args.begin() + 2, args.end());
    files::paste_files_task(args.at(1), sources, args.at(0) == "move", {});
    return 0;
}
const RegisterChildTask paste_child("paste", paste_task);

constexpr int kFiles = 20;

// "f007": a name of a numbered file, in the order of its number.
std::string numbered(const char* prefix, int i) {
    std::string n = std::to_string(i);
    return prefix + std::string(3 - std::min<std::size_t>(3, n.size()), '0') + n;
}

struct Phase {
    const char* name;
    bool move;
    // Where to kill the process, given the source and destination folders.
    std::function<SyscallKill(const fs::path& src, const fs::path& dst)> at;
    bool finished;  // the next start finishes the operation (else it undoes it)
    std::uint64_t items = 2;  // items the journal had named when the process died
};

class Interrupted : public ::testing::TestWithParam<Phase> {};

TEST_P(Interrupted, FinishedOrUndoneAtTheNextStartWithEveryFileOnce) {
    const Phase p = GetParam();
    if (auto why = syscall_kill_unavailable()) GTEST_SKIP() << *why;
    ScratchMount m = mount_scratch_tmpfs(std::string("mnt-kill-") + p.name);
    if (!m.ok) GTEST_SKIP() << m.why;
    for (const auto& j : journals()) fs::remove(j);

    TempDir d;
    const fs::path src = d.path / "src", dst = m.top / "dst";
    for (int i = 0; i < kFiles; ++i) d.write("src/tree/f" + std::to_string(i), std::string(3000 + i, char('a' + i)));
    d.write("src/tree/sub/deep.txt", "deep");
    d.write("src/single.txt", "single");
    fs::create_directories(dst);
    const auto before = files_below(src);

    const pid_t child = spawn_child_task_killed_at(
        "paste", {p.move ? "move" : "copy", dst.string(), (src / "tree").string(), (src / "single.txt").string()},
        p.at(src, dst));
    ASSERT_TRUE(ended_killed(child)) << "the paste was killed at " << p.name;

    // Until the operation is finished, nothing stands under its final name half-done.
    ASSERT_EQ(journals().size(), 1u) << "the killed operation left its journal";
    if (!p.finished) {
        EXPECT_FALSE(fs::exists(dst / "tree"));
        EXPECT_FALSE(fs::exists(dst / "single.txt"));
    }

    // The next start.
    auto recovered = files::recover_interrupted_operations();
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0], (files::RecoveredOperation{files::JournaledOp::paste, p.move, p.finished, p.items, 0}));
    EXPECT_TRUE(journals().empty());

    const auto at_source = files_below(src), at_destination = files_below(dst);
    if (p.finished) {
        EXPECT_EQ(at_destination, before);
        if (p.move) {
            EXPECT_TRUE(at_source.empty()) << "a moved file is not also left at the source";
        } else {
            EXPECT_EQ(at_source, before);
        }
    } else {
        EXPECT_EQ(at_source, before) << "every source is as it was";
        EXPECT_TRUE(at_destination.empty()) << "no copy is left";
    }
    EXPECT_FALSE(any_staging_name(m.top)) << "no staging copy or folder is left";
    EXPECT_FALSE(fs::exists(m.top / (".folvin-trash-" + std::to_string(::getuid()))));
    unmount(m.top);
}

INSTANTIATE_TEST_SUITE_P(
    Kill, Interrupted,
    ::testing::Values(
        // Killed while the first item is copied: the second was never begun.
        Phase{"copy", true, [](const fs::path& s, const fs::path&) { return SyscallKill{"openat", 1, s / "tree/f7"}; }, false,
              1},
        Phase{"flush", true, [](const fs::path&, const fs::path&) { return SyscallKill{"syncfs", 1, {}}; }, false},
        // The first rename onto the final name is the attempt that finds another file system.
        Phase{"rename", true, [](const fs::path&, const fs::path& d) { return SyscallKill{"renameat2", 2, d / "tree"}; },
              true},
        Phase{"removal", true, [](const fs::path& s, const fs::path&) { return SyscallKill{"unlinkat", 6, s / "tree"}; },
              true},
        Phase{"copy_paste_part_way", false,
              [](const fs::path& s, const fs::path&) { return SyscallKill{"openat", 1, s / "tree/f7"}; }, false, 1},
        Phase{"copy_paste_at_rename", false,
              [](const fs::path&, const fs::path& d) { return SyscallKill{"renameat2", 1, d / "single.txt"}; }, true}),
    [](const ::testing::TestParamInfo<Phase>& i) { return std::string(i.param.name); });

// A copy onto another volume killed once it made that volume's ".folvin-trash-<uid>" holder and before
// the staging folder in it: the next start removes the empty holder the journal says it was making,
// and has nothing to tell (no item was begun).
TEST(Recovery, AnEmptyHolderLeftAtTheTopOfAVolumeGoesAtTheNextStart) {
    if (auto why = syscall_kill_unavailable()) GTEST_SKIP() << *why;
    ScratchMount m = mount_scratch_tmpfs("mnt-kill-holder");
    if (!m.ok) GTEST_SKIP() << m.why;
    for (const auto& j : journals()) fs::remove(j);
    TempDir d;
    d.write("src/a.txt", "alpha");
    const fs::path dst = m.top / "dst";
    fs::create_directories(dst);
    const fs::path holder = m.top / (".folvin-trash-" + std::to_string(::getuid()));
    // The look at the holder right after making it, before the staging folder is made in it.
    const pid_t child = spawn_child_task_killed_at("paste", {"copy", dst.string(), (d.path / "src/a.txt").string()},
                                                   SyscallKill{"newfstatat", 1, holder});
    ASSERT_TRUE(ended_killed(child));
    ASSERT_TRUE(fs::is_directory(holder)) << "killed once the holder was made";
    ASSERT_TRUE(fs::is_empty(holder));

    EXPECT_TRUE(files::recover_interrupted_operations().empty()) << "nothing to tell";
    EXPECT_FALSE(fs::exists(holder)) << "the empty holder stays for good";
    EXPECT_TRUE(journals().empty());
    EXPECT_EQ(read_file(d.path / "src/a.txt"), "alpha");
    EXPECT_TRUE(fs::is_empty(dst));
    unmount(m.top);
}

// ---- Renames ----

// The renames of a mode, as paths relative to the folder, in list order, with the files they start
// from (relative path -> content). Flat modes rename numbered files f000…: "rotate": each takes the
// next one's name and the last the first's (one cycle, through temporary names); "chain": each takes
// the next one's name and the last a free one; "plain": each a new name; "mixed": the first half
// plain, the second half a rotation (the renames a finish still has to make are a cycle, after pairs
// the kill found done). "nested": folders d000… each holding numbered files, every file a new name and
// the folders a rotation, the paths as the tree stands (a batch rename after Select All over opened
// folders).
struct RenameSetup {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::map<std::string, std::string> files;
};

constexpr int kRenamed = 200;

RenameSetup rename_setup(const std::string& mode) {
    RenameSetup s;
    if (mode == "nested") {
        constexpr int kFolders = 10, kPerFolder = kRenamed / kFolders;
        for (int k = 0; k < kFolders; ++k) {
            const std::string folder = numbered("d", k);
            for (int i = 0; i < kPerFolder; ++i) {
                s.files[folder + "/" + numbered("f", i)] = "content " + std::to_string(k * kPerFolder + i);
                s.pairs.emplace_back(folder + "/" + numbered("f", i), folder + "/" + numbered("g", i));
            }
            s.pairs.emplace_back(folder, numbered("d", (k + 1) % kFolders));
        }
        return s;
    }
    const int n = kRenamed;
    for (int i = 0; i < n; ++i) {
        s.files[numbered("f", i)] = "content " + std::to_string(i);
        const bool rotating = mode == "rotate" || (mode == "mixed" && i >= n / 2);
        const int first = mode == "mixed" ? n / 2 : 0;
        const std::string to = rotating ? numbered("f", i + 1 < n ? i + 1 : first)
                               : mode == "chain" ? numbered("f", i + 1)
                                                 : numbered("g", i);
        s.pairs.emplace_back(numbered("f", i), to);
    }
    return s;
}

// Where a path of the folder ends once every rename of the list is done: each of its folders, and
// itself, under its new name.
std::string renamed_path(const std::string& rel, const std::map<std::string, std::string>& renames) {
    std::string out, prefix;
    std::size_t from = 0;
    for (;;) {
        const std::size_t slash = rel.find('/', from);
        prefix = rel.substr(0, slash);
        const auto it = renames.find(prefix);
        const std::string name = it == renames.end() ? prefix.substr(from) : it->second.substr(it->second.rfind('/') + 1);
        out += (out.empty() ? "" : "/") + name;
        if (slash == std::string::npos) return out;
        from = slash + 1;
    }
}

// The other process: renames as a batch rename does.
int rename_task(const std::vector<std::string>& args) {
    const fs::path dir = args.at(1);
    std::vector<files::RenamePair> pairs;
    for (const auto& [from, to] : rename_setup(args.at(0)).pairs) pairs.push_back({dir / from, dir / to});
    (void)files::rename_paths(pairs);
    return 0;
}
const RegisterChildTask rename_child("rename", rename_task);

// The other process: the start that finishes what its journals left.
int recover_task(const std::vector<std::string>&) {
    (void)files::recover_interrupted_operations();
    return 0;
}
const RegisterChildTask recover_child("recover", recover_task);

struct RenamePhase {
    const char* name;
    const char* mode;
    SyscallKill at;                            // the path is named in the folder
    std::optional<SyscallKill> finish_killed;  // the start after it killed too, there
};

class InterruptedRename : public ::testing::TestWithParam<RenamePhase> {};

TEST_P(InterruptedRename, FinishedAtTheNextStartWithEveryNameOnceAndItsUndo) {
    const RenamePhase p = GetParam();
    if (auto why = syscall_kill_unavailable()) GTEST_SKIP() << *why;
    for (const auto& j : journals()) fs::remove(j);
    (void)files::take_undo_records();
    files::TAG_STORE.write(files::TagStore::make_default());
    TempDir d;
    const RenameSetup setup = rename_setup(p.mode);
    for (const auto& [rel, content] : setup.files) d.write(rel, content);
    const auto before = files_below(d.path);
    ASSERT_EQ(before, setup.files);
    // Where each content ends.
    const std::map<std::string, std::string> renames(setup.pairs.begin(), setup.pairs.end());
    std::map<std::string, std::string> planned;
    for (const auto& [rel, content] : setup.files) planned[renamed_path(rel, renames)] = content;
    // A tag on the first file follows it to its new name.
    const std::string first = setup.files.begin()->first;
    files::with_tag_store_write([&](files::TagStore& s) { s.add_tag_to_path(d.path / first, 1); });

    const auto in_folder = [&](SyscallKill k) {
        if (k.path) k.path = d.path / *k.path;
        return k;
    };
    const pid_t child = spawn_child_task_killed_at("rename", {p.mode, d.path.string()}, in_folder(p.at));
    ASSERT_TRUE(ended_killed(child)) << "the renames were killed at " << p.name;
    ASSERT_EQ(journals().size(), 1u) << "the killed renames left their journal";
    if (p.finish_killed) {
        // A start that finishes them, killed in turn: the journal stays for the next one.
        const pid_t again = spawn_child_task_killed_at("recover", {}, in_folder(*p.finish_killed));
        ASSERT_TRUE(ended_killed(again)) << "the finish was killed";
        ASSERT_EQ(journals().size(), 1u) << "the killed finish left the journal";
    }

    // The next start.
    auto recovered = files::recover_interrupted_operations();
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].op, files::JournaledOp::rename);
    EXPECT_TRUE(recovered[0].renamed);
    EXPECT_TRUE(recovered[0].finished);
    EXPECT_EQ(recovered[0].items, setup.pairs.size());
    EXPECT_EQ(recovered[0].failed, 0u);
    EXPECT_TRUE(journals().empty());
    EXPECT_EQ(files_below(d.path), planned) << "every file under its new name, once, and no temporary name";
    files::with_tag_store_read([&](const files::TagStore& s) {
        EXPECT_TRUE(s.has_tag(d.path / renamed_path(first, renames), 1)) << "the tag follows its file";
        EXPECT_EQ(s.paths.size(), 1u) << "and stays on it alone";
    });

    // The renames are one undoable step, as if the killed process had ended them.
    auto records = files::take_undo_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, files::UndoKind::rename);
    EXPECT_EQ(records[0].serial, recovered[0].undo_serial);
    ASSERT_EQ(records[0].renames.size(), setup.pairs.size());
    std::vector<files::RenamePair> back;
    for (const auto& r : records[0].renames) back.push_back({r.new_path, r.old_path});
    files::undo_rename_task(back, {});
    EXPECT_EQ(files_below(d.path), before) << "undo gives every file its old name";
    EXPECT_TRUE(journals().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kill, InterruptedRename,
    ::testing::Values(
        // A cycle killed while its items take temporary names, and while they take their new ones.
        RenamePhase{"rotation_staging", "rotate", {"renameat2", 1, fs::path(numbered("f", 100))}},
        RenamePhase{"rotation_placing", "rotate", {"renameat2", 2, fs::path(numbered("f", 100))}},
        RenamePhase{"chain", "chain", {"renameat2", 1, fs::path(numbered("f", 100))}},
        RenamePhase{"plain", "plain", {"renameat2", 1, fs::path(numbered("g", 100))}},
        // Before the first rename, once the plan is on the disk: the next start does them all.
        RenamePhase{"before_the_first", "plain", {"fsync", 1, std::nullopt}},
        // Files inside renamed folders: killed among the files, while the folders take temporary
        // names, and while they take their new ones.
        RenamePhase{"nested_files", "nested", {"renameat2", 1, fs::path(numbered("d", 5)) / numbered("g", 10)}},
        RenamePhase{"nested_staging", "nested", {"renameat2", 1, fs::path(numbered("d", 5))}},
        RenamePhase{"nested_placing", "nested", {"renameat2", 2, fs::path(numbered("d", 5))}},
        // The start that finishes them killed while it puts the items of a cycle under temporary
        // names (the plan's first pairs were done): the next start still finds every one.
        RenamePhase{"finish_killed_staging",
                    "mixed",
                    {"renameat2", 1, fs::path(numbered("g", 50))},
                    SyscallKill{"renameat2", 1, fs::path(numbered("f", 150))}}),
    [](const ::testing::TestParamInfo<RenamePhase>& i) { return std::string(i.param.name); });

// The journal of renaming the file `from` to `to`, with its plan whole or cut short.
std::string rename_journal(const fs::path& from, const fs::path& to, bool planned) {
    struct stat st {};
    EXPECT_EQ(::lstat(from.c_str(), &st), 0);
    return "folvin-journal 1\nop rename\nrename 0 " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
           files::journal_path_text(from) + " " + files::journal_path_text(to) + (planned ? "\nplanned\n" : "\nrename 1 5");
}

// A journal left with its plan cut short: nothing was renamed, and nothing is.
TEST(Recovery, RenamesWhosePlanWasCutShortAreLeftAsTheyWere) {
    for (const auto& j : journals()) fs::remove(j);
    TempDir d;
    d.write("a", "A");
    fs::create_directories(files::journal_dir());
    std::ofstream(files::journal_dir() / "4000000-1.journal") << rename_journal(d.path / "a", d.path / "b", false);
    auto recovered = files::recover_interrupted_operations();
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_FALSE(recovered[0].finished);
    EXPECT_EQ(recovered[0].items, 1u);
    EXPECT_TRUE(fs::exists(d.path / "a"));
    EXPECT_FALSE(fs::exists(d.path / "b"));
    EXPECT_TRUE(journals().empty());
}

// ---- Journals of earlier versions, and places that are not there ----

// The journal an earlier version left of F2 of a folder moved entry by entry ("merge" lines), and the
// folders it names.
std::string merge_journal(const std::vector<std::pair<fs::path, fs::path>>& merges) {
    std::string text = "folvin-journal 1\nop rename\n";
    for (const auto& [from, to] : merges)
        text += "merge " + files::journal_path_text(from) + " " + files::journal_path_text(to) + "\n";
    return text;
}

// Such a journal is still read and ended: a move of which only the new folder is left is finished; an
// earlier version's change of case, which noted no name asked for, cut short under its temporary name goes
// back to the name it had; and one whose two folders are both away (a stick taken away, where the old
// folder was taken for finished and the journal dropped) is left for a start that finds them.
TEST(Recovery, AnEarlierVersionsFolderMovesAreEndedOrWaitForTheirPlaces) {
    for (const auto& j : journals()) fs::remove(j);
    (void)files::take_undo_records();
    TempDir d;
    d.write("G/f.txt", "moved");
    d.write(".~folvin-rename-77-0/g.txt", "case");
    fs::create_directories(files::journal_dir());
    std::ofstream(files::journal_dir() / "4000000-1.journal") << merge_journal({{d.path / "F", d.path / "G"}});
    std::ofstream(files::journal_dir() / "4000000-2.journal")
        << merge_journal({{d.path / "many", d.path / ".~folvin-rename-77-0"}});
    const fs::path away = d.path / "stick-away";
    std::ofstream(files::journal_dir() / "4000000-3.journal") << merge_journal({{away / "Big4", away / "Big5"}});

    auto recovered = files::recover_interrupted_operations();
    std::sort(recovered.begin(), recovered.end(), [](const auto& a, const auto& b) { return a.finished > b.finished; });
    ASSERT_EQ(recovered.size(), 2u) << "the move whose folders are away is not told";
    EXPECT_TRUE(recovered[0].renamed);
    EXPECT_TRUE(recovered[0].finished);
    EXPECT_EQ(recovered[0].items, 1u);
    EXPECT_TRUE(recovered[1].renamed);
    EXPECT_FALSE(recovered[1].finished) << "the change of case is told put back";
    EXPECT_EQ(recovered[1].items, 1u);
    EXPECT_EQ(files_below(d.path), (std::map<std::string, std::string>{{"G/f.txt", "moved"}, {"many/g.txt", "case"}}));
    ASSERT_EQ(journals().size(), 1u);
    EXPECT_EQ(journals()[0].filename(), "4000000-3.journal") << "the journal whose places are away stays";

    // Its folders back: the next start ends it.
    d.write("stick-away/Big5/h.txt", "whole");
    recovered = files::recover_interrupted_operations();
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_TRUE(recovered[0].finished);
    EXPECT_TRUE(journals().empty());
    (void)files::take_undo_records();
}

// An earlier version's journal of a move onto a stick killed while it copied (it noted no file systems):
// a start without the stick does nothing and says nothing (before, it told the move undone and dropped
// the journal, and the partial copy stayed on the stick for good); the start that finds the stick
// removes the partial copy and tells the move undone.
TEST(Recovery, AnEarlierVersionsMoveOntoAStickWaitsForTheStick) {
    for (const auto& j : journals()) fs::remove(j);
    TempDir d;
    d.write("disk/F/a.txt", "alpha");
    const fs::path in = d.path / "stick/in", staged = in / ".~folvin-copy-1-0";
    fs::create_directories(files::journal_dir());
    std::ofstream(files::journal_dir() / "4000000-5.journal")
        << "folvin-journal 1\nop paste\nitem 0 move " + files::journal_path_text(d.path / "disk/F") + " " +
               files::journal_path_text(staged) + " " + files::journal_path_text(in) + " F\n";
    EXPECT_TRUE(files::recover_interrupted_operations().empty()) << "nothing is told while the stick is away";
    EXPECT_EQ(journals().size(), 1u);

    d.write("stick/in/.~folvin-copy-1-0/a.txt", "alp");
    const auto recovered = files::recover_interrupted_operations();
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_TRUE(recovered[0].move);
    EXPECT_FALSE(recovered[0].finished);
    EXPECT_EQ(recovered[0].items, 1u);
    EXPECT_TRUE(journals().empty());
    EXPECT_EQ(files_below(d.path), (std::map<std::string, std::string>{{"disk/F/a.txt", "alpha"}}))
        << "the partial copy goes, the source stays";
}

// A journal that noted its places on a file system that is not there now (another one is mounted, or
// none, where it was) is left as it is, nothing done and nothing told, for a start that finds it; the
// same journal on the file system it noted is ended (an item found under the name asked for alone).
TEST(Recovery, AJournalWhoseFileSystemIsNotThereWaits) {
    for (const auto& j : journals()) fs::remove(j);
    (void)files::take_undo_records();
    TempDir d;
    d.write("b.txt", "alpha");
    const auto type = platform::file_system_type(d.path);
    ASSERT_TRUE(type);
    auto write_journal = [&](const std::string& on) {
        fs::create_directories(files::journal_dir());
        std::ofstream(files::journal_dir() / "4000000-4.journal")
            << "folvin-journal 1\nop rename\nvolume " + files::journal_path_text(d.path) + " " +
                   files::journal_path_text(fs::path(on)) + "\nsteps 0 1 0 5 " +
                   files::journal_path_text(d.path / "a.txt") + " " + files::journal_path_text(d.path / "b.txt") + "\n";
    };
    write_journal(*type == "fuse.fusefat" ? "exfat" : "fuse.fusefat");
    EXPECT_TRUE(files::recover_interrupted_operations().empty());
    EXPECT_EQ(journals().size(), 1u);
    EXPECT_EQ(files_below(d.path), (std::map<std::string, std::string>{{"b.txt", "alpha"}})) << "nothing was touched";
    EXPECT_TRUE(files::take_undo_records().empty());

    fs::remove(journals().at(0));
    write_journal(*type);
    EXPECT_TRUE(one_rename_finished(files::recover_interrupted_operations()));
    EXPECT_TRUE(journals().empty());
    EXPECT_EQ(files_below(d.path), (std::map<std::string, std::string>{{"b.txt", "alpha"}}));
    (void)files::take_undo_records();
}

// ---- Whose journal it is ----

// The writer's lock, not its process id, decides: a journal whose lock is free is recovered even
// while its id belongs to a running process (ids are given again after a restart, and in a fresh
// process-id namespace the next program may well get the same one), this process included; one
// whose lock is held is left to its writer.
TEST(Recovery, TheJournalsLockDecidesNotItsProcessId) {
    for (const auto& j : journals()) fs::remove(j);
    TempDir d;
    d.write("a", "A");
    fs::create_directories(files::journal_dir());
    // Left by an earlier process that had this process's id (a → b), and by one whose id is the
    // first process's (b → c).
    for (const std::string& pid : {std::to_string(::getpid()), std::string("1")}) {
        SCOPED_TRACE(pid);
        const fs::path j = files::journal_dir() / (pid + "-7.journal");
        std::ofstream(j) << (pid == "1" ? rename_journal(d.path / "b", d.path / "c", true)
                                        : rename_journal(d.path / "a", d.path / "b", true));
        auto recovered = files::recover_interrupted_operations();
        ASSERT_EQ(recovered.size(), 1u) << "recovered although process " << pid << " runs";
        EXPECT_TRUE(recovered[0].finished);
        EXPECT_EQ(recovered[0].items, 1u);
        EXPECT_TRUE(journals().empty());
    }
    EXPECT_EQ(read_file(d.path / "c"), "A");
    (void)files::take_undo_records();

    // A journal this process is writing now is held by its lock.
    auto live = files::OpJournal::create(files::JournaledOp::rename);
    ASSERT_TRUE(live);
    EXPECT_TRUE(files::recover_interrupted_operations().empty());
    ASSERT_EQ(journals().size(), 1u);
    live->finish();
    EXPECT_TRUE(journals().empty());
}

// A move the start finishes shows at once in the panes of its folders: the recovery passes what it
// moved (the source that went, the copy that took its name) to the shared repaint request.
TEST(Recovery, AFinishedMoveReportsTheChangedPathsForTheShownFolders) {
    for (const auto& j : journals()) fs::remove(j);
    TempDir d;
    const fs::path src = d.path / "src" / "a.txt", dst = d.path / "dst";
    const fs::path staged = dst / ".~folvin-copy-1-a.txt";
    d.write("src/a.txt", "moved");
    d.write("dst/.~folvin-copy-1-a.txt", "moved");
    fs::last_write_time(staged, fs::last_write_time(src));
    // A process that no longer runs left the journal of a move whose copy was complete.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    fs::create_directories(files::journal_dir());
    std::ofstream(files::journal_dir() / (std::to_string(gone) + "-1.journal")) << copied_move_journal(src, staged, dst, "a.txt");

    (void)files::take_repaint_request();
    (void)files::take_changed_paths();
    files::startup_recovery_task({});
    (void)files::take_recovery_reports();

    EXPECT_TRUE(fs::exists(dst / "a.txt"));
    EXPECT_FALSE(fs::exists(src));
    EXPECT_TRUE(files::take_repaint_request());
    const std::vector<fs::path> changed = files::take_changed_paths();
    for (const fs::path& p : {src, dst / "a.txt"})
        EXPECT_NE(std::find(changed.begin(), changed.end(), p), changed.end()) << p << " is reported as changed";
}

// A move whose copy was complete, with a source file changed after it was copied: the start moves
// what is still as it was copied, keeps the changed file at the source (its copy, older, goes), and
// says that the item moved only in part rather than that it moved.
TEST(Recovery, ASourceChangedSinceItsCopyStaysAndTheItemIsToldAsMovedInPart) {
    for (const auto& j : journals()) fs::remove(j);
    TempDir d;
    const fs::path src = d.path / "src" / "F", dst = d.path / "dst";
    const fs::path staged = dst / ".~folvin-copy-1-F";
    d.write("src/F/same.txt", "as copied");
    d.write("src/F/changed.txt", "as copied");
    d.write("dst/.~folvin-copy-1-F/same.txt", "as copied");
    d.write("dst/.~folvin-copy-1-F/changed.txt", "as copied");
    for (const char* n : {"same.txt", "changed.txt"})
        fs::last_write_time(staged / n, fs::last_write_time(src / n));
    // Changed after it was copied: longer, and later.
    d.write("src/F/changed.txt", "changed since it was copied");
    fs::last_write_time(src / "changed.txt", fs::last_write_time(staged / "changed.txt") + std::chrono::seconds(5));
    fs::create_directories(files::journal_dir());
    std::ofstream(files::journal_dir() / "4000000-3.journal") << copied_move_journal(src, staged, dst, "F");

    const auto recovered = files::recover_interrupted_operations();
    ASSERT_EQ(recovered.size(), 1u);
    files::RecoveredOperation said{files::JournaledOp::paste, true, true, 0, 0};
    said.partial = 1;
    EXPECT_EQ(recovered[0], said);
    EXPECT_EQ(files_below(src), (std::map<std::string, std::string>{{"changed.txt", "changed since it was copied"}}));
    EXPECT_EQ(files_below(dst), (std::map<std::string, std::string>{{"F/same.txt", "as copied"}}));
    EXPECT_TRUE(journals().empty());
}

// The journal's fields carry any path bytes.
TEST(OpJournal, PathsWithSpacesLineBreaksAndPercentsReadBack) {
    for (const fs::path& p : {fs::path("/a b/c%d"), fs::path("/x\ny\tz"), fs::path("/bad\xff name"), fs::path()}) {
        EXPECT_EQ(files::journal_path_from(files::journal_path_text(p)), p) << p;
        EXPECT_EQ(files::journal_path_text(p).find_first_of(" \n\t"), std::string::npos);
    }
}

TEST(OpJournal, ALastLineCutShortIsIgnoredAndForeignFilesAreRefused) {
    const std::string whole = "folvin-journal 1\nop paste\nitem 0 move /s%20x /st /f n\ndone 0 5 7\ncopied\n";
    auto c = files::parse_journal(whole + "placed 0 /f/n");
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->copied);
    ASSERT_EQ(c->items.size(), 1u);
    EXPECT_EQ(c->items[0].source, fs::path("/s x"));
    EXPECT_FALSE(c->items[0].placed) << "the cut line does not count";
    EXPECT_EQ(c->items[0].identity, (std::pair<std::uint64_t, std::uint64_t>{5, 7}));
    EXPECT_FALSE(files::parse_journal("something else\n"));
    EXPECT_FALSE(files::parse_journal("folvin-journal 1\nop paste\nrm -rf /\n"));
}

// A rename of several steps and the file system of its places read back.
TEST(OpJournal, TheStepsOfARenameAndTheFileSystemOfItsPlacesReadBack) {
    const auto c = files::parse_journal(
        "folvin-journal 1\nop rename\nvolume /media/a%20b fuse.fusefat\n"
        "steps 3 1577836800 123 42 /media/a%20b/many /media/a%20b/.~folvin-rename-9-0 /media/a%20b/MANY\n");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->volumes, (std::vector<files::JournalVolume>{{"/media/a b", "fuse.fusefat"}}));
    ASSERT_EQ(c->steps.size(), 1u);
    EXPECT_EQ(c->steps[0], (files::JournalSteps{3, 1577836800, 123, 42,
                                                {"/media/a b/many", "/media/a b/.~folvin-rename-9-0", "/media/a b/MANY"}}));
    EXPECT_FALSE(files::parse_journal("folvin-journal 1\nop rename\nsteps 3 1 2 3 /only-one\n"))
        << "a rename of several steps names two places at least";
}

}  // namespace
}  // namespace folvin::test
