// What a USB stick keeps of what is put there, and what comes from one, on real FUSE mounts (FAT
// through fusefat, exFAT through exfat-fuse): links the stick cannot hold are left out and said, modes
// it does not keep are said, files keep their dates (fusefat dates a renamed file anew) and get them
// back on undo, items from the stick get the modes new items get, a folder renamed on the FAT stick
// (moved entry by entry there) is a journaled file operation that the next start ends, and a stick
// mounted in place of another gets a trash folder of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "files/file_ops.h"
#include "files/op_feedback.h"
#include "files/op_journal.h"
#include "files/recovery.h"
#include "files/undo.h"
#include "support/child_task.h"
#include "support/fuse_stick.h"
#include "support/next_start.h"
#include "support/normal_user.h"
#include "support/syscall_kill.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

struct StickFixture {
    FuseStick stick;
    fs::path in;
    explicit StickFixture(StickKind kind, const std::string& name) {
        mount_fuse_stick(stick, kind, name);
        if (!stick.ok) return;
        in = stick.top / "in";
        fs::create_directories(in);
        (void)files::take_op_feedback();
        (void)files::take_undo_records();
        (void)files::take_noted_renames();
    }
};

mode_t mode_of(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

timespec mtime_of(const fs::path& p) {
    struct stat st{};
    ::lstat(p.c_str(), &st);
    return st.st_mtim;
}

void set_mtime(const fs::path& p, timespec t) {
    const timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// 2020-01-01 00:00:00.123456789 UTC: long before any test runs, and not on a two-second step.
constexpr timespec kOld{1577836800, 123456789};

// Within the two seconds FAT keeps (exFAT through FUSE keeps whole seconds).
bool dated_about(const fs::path& p, timespec want) {
    const timespec t = mtime_of(p);
    const long long apart = (t.tv_sec - want.tv_sec) * 1000000000LL + (t.tv_nsec - want.tv_nsec);
    return apart > -2000000000LL && apart < 2000000000LL;
}

// A process umask of 022 for the test's life.
struct Umask {
    mode_t was = ::umask(022);
    ~Umask() { ::umask(was); }
};

class StickKeeping : public ::testing::TestWithParam<StickKind> {};

// A folder holding a symbolic link, copied onto the stick: the rest arrives and the link is left out
// and counted (before: "Paste failed: Function not implemented" and nothing arrived). Moved there,
// the link stays at the source with its folder, and the move says it moved in part.
TEST_P(StickKeeping, ALinkIsLeftOutAndTheRestArrives) {
    StickFixture s(GetParam(), "keep-links-" + stick_case_name(GetParam()));
    if (!s.stick.ok) GTEST_SKIP() << s.stick.why;
    TempDir d;
    d.write("LinkDir/f.txt", "eff");
    d.write("LinkDir/sub/g.txt", "gee");
    ASSERT_EQ(::symlink("f.txt", (d.path / "LinkDir/ln").c_str()), 0);

    files::paste_files_task(s.in, {d.path / "LinkDir"}, false, {});
    auto told = files::take_op_feedback();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].done, 1u);
    EXPECT_EQ(told[0].failed, 0u) << told[0].why.reason.message();
    EXPECT_EQ(told[0].links_skipped, 1u);
    EXPECT_EQ(told[0].skipped, 0u) << "a link is no special file";
    EXPECT_EQ(read_file(s.in / "LinkDir/f.txt"), "eff");
    EXPECT_EQ(read_file(s.in / "LinkDir/sub/g.txt"), "gee");
    EXPECT_FALSE(fs::exists(fs::symlink_status(s.in / "LinkDir/ln")));
    EXPECT_TRUE(fs::is_symlink(d.path / "LinkDir/ln")) << "a copy leaves its source";

    files::paste_files_task(s.in, {d.path / "LinkDir"}, true, {});
    told = files::take_op_feedback();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].links_skipped, 1u);
    EXPECT_EQ(told[0].partial, 1u) << "the move is partial: the link stayed";
    EXPECT_EQ(told[0].failed, 0u) << told[0].why.reason.message();
    EXPECT_EQ(read_file(s.in / "LinkDir (2)/f.txt"), "eff");
    EXPECT_TRUE(fs::is_symlink(d.path / "LinkDir/ln")) << "the link is not lost";
    EXPECT_FALSE(fs::exists(d.path / "LinkDir/f.txt")) << "what moved is in one place";
}

// One's own 0600 file copied onto the stick, which keeps no modes: the paste says that permissions
// could not be kept there (before, on exFAT, whose chmod answers success and keeps 0777, it said
// nothing). The same file copied to a folder that keeps modes says nothing.
TEST_P(StickKeeping, AModeTheStickDidNotKeepIsSaid) {
    StickFixture s(GetParam(), "keep-modes-" + stick_case_name(GetParam()));
    if (!s.stick.ok) GTEST_SKIP() << s.stick.why;
    TempDir d, home;
    d.write("secret.txt", "s");
    ASSERT_EQ(::chmod((d.path / "secret.txt").c_str(), 0600), 0);

    files::paste_files_task(s.in, {d.path / "secret.txt"}, false, {});
    auto told = files::take_op_feedback();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].done, 1u);
    EXPECT_NE(mode_of(s.in / "secret.txt"), 0600u) << "the stick kept the mode after all";
    EXPECT_TRUE(told[0].modes_not_kept) << "the paste says nothing of the mode it lost";

    files::paste_files_task(home.path, {d.path / "secret.txt"}, false, {});
    told = files::take_op_feedback();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_FALSE(told[0].modes_not_kept);
    EXPECT_EQ(mode_of(home.path / "secret.txt"), 0600u);
}

// Files and folders copied or moved from the stick, where every item reads one mode that says nothing
// (0777 on exFAT, 0700 on fusefat), arrive with the modes new items get (0666 and 0777 less the umask),
// as cp gives them: no world-writable, executable documents.
TEST_P(StickKeeping, ItemsFromTheStickGetTheModesOfNewItems) {
    StickFixture s(GetParam(), "keep-new-modes-" + stick_case_name(GetParam()));
    if (!s.stick.ok) GTEST_SKIP() << s.stick.why;
    const Umask umask;
    TempDir home;
    std::ofstream(s.in / "doc.txt") << "doc";
    fs::create_directories(s.in / "Dir");
    std::ofstream(s.in / "Dir/inner.txt") << "inner";
    std::ofstream(s.in / "moved.txt") << "moved";

    files::paste_files_task(home.path, {s.in / "doc.txt", s.in / "Dir"}, false, {});
    files::paste_files_task(home.path, {s.in / "moved.txt"}, true, {});
    (void)files::take_op_feedback();
    EXPECT_EQ(read_file(home.path / "Dir/inner.txt"), "inner");
    EXPECT_EQ(read_file(home.path / "moved.txt"), "moved");
    EXPECT_FALSE(fs::exists(s.in / "moved.txt"));
    const std::map<std::string, mode_t> want{{"doc.txt", 0644}, {"Dir", 0755}, {"Dir/inner.txt", 0644}, {"moved.txt", 0644}};
    for (const auto& [rel, mode] : want) EXPECT_EQ(mode_of(home.path / rel), mode) << rel;

    // From a folder that keeps modes, they stay.
    TempDir other;
    other.write("x.sh", "#!/bin/sh");
    ASSERT_EQ(::chmod((other.path / "x.sh").c_str(), 0750), 0);
    files::paste_files_task(home.path, {other.path / "x.sh"}, false, {});
    (void)files::take_op_feedback();
    EXPECT_EQ(mode_of(home.path / "x.sh"), 0750u);
}

// Files pasted or moved onto the stick keep their dates there (fusefat dated every renamed file with
// the moment of the paste), and the undo of the move gives them their own times back to the
// nanosecond.
TEST_P(StickKeeping, FilesKeepTheirDatesThereAndUndoGivesThemBack) {
    StickFixture s(GetParam(), "keep-dates-" + stick_case_name(GetParam()));
    if (!s.stick.ok) GTEST_SKIP() << s.stick.why;
    TempDir d;
    d.write("old.txt", "old");
    d.write("Old/inner.txt", "inner");
    d.write("moved.txt", "moved");
    for (const char* rel : {"old.txt", "Old/inner.txt", "moved.txt", "Old"}) set_mtime(d.path / rel, kOld);

    files::paste_files_task(s.in, {d.path / "old.txt"}, false, {});
    files::paste_files_task(s.in, {d.path / "Old", d.path / "moved.txt"}, true, {});
    (void)files::take_op_feedback();
    for (const char* rel : {"old.txt", "Old/inner.txt", "moved.txt"}) {
        ASSERT_TRUE(fs::exists(s.in / rel)) << rel;
        EXPECT_TRUE(dated_about(s.in / rel, kOld)) << rel << " is dated " << mtime_of(s.in / rel).tv_sec;
    }

    auto records = files::take_undo_records();
    ASSERT_FALSE(records.empty());
    const files::UndoOutcome back = files::undo_transfers(records.back().transfers);
    EXPECT_EQ(back.done, 2u);
    for (const char* rel : {"Old/inner.txt", "moved.txt"}) {
        const timespec t = mtime_of(d.path / rel);
        EXPECT_EQ(t.tv_sec, kOld.tv_sec) << rel;
        EXPECT_EQ(t.tv_nsec, kOld.tv_nsec) << rel;
    }
}

INSTANTIATE_TEST_SUITE_P(Sticks, StickKeeping, ::testing::Values(StickKind::fat, StickKind::exfat),
                         StickCaseName{});

// ---- The same for an ordinary user, on a stick mounted for that user ----

// The user nobody's part: moves the items onto the stick and undoes the move. 0 when both were done.
int move_there_and_undo_as_nobody(const std::vector<std::string>& args) {
    if (!become_nobody_with_data_folder(args.at(0))) return kCannotBecomeNobody;
    (void)files::take_undo_records();
    files::paste_files_task(args.at(1), std::vector<fs::path>(args.begin() + 2, args.end()), true, {});
    auto records = files::take_undo_records();
    if (records.size() != 1) return 1;
    return files::undo_transfers(records.back().transfers).done == args.size() - 2 ? 0 : 2;
}
const RegisterChildTask move_and_undo_as_nobody_child("move-onto-a-stick-and-undo-as-nobody",
                                                      move_there_and_undo_as_nobody);

class StickOfAnOrdinaryUser : public ::testing::TestWithParam<StickKind> {};

// Where the kind of the stick is not told by what an ordinary user may read (exFAT through exfat-fuse
// mounts its device, which only root may open), the undo of a move there still gives files their own
// times back to the nanosecond, as it gives folders theirs (before: files came back with the stick's
// whole seconds).
TEST_P(StickOfAnOrdinaryUser, UndoOfAMoveThereGivesFilesTheirTimesBack) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting the stick for another user needs root";
    FuseStick stick;
    mount_fuse_stick(stick, GetParam(), "users-dates-" + stick_label(GetParam()), {},
                     StickUser{kNobody, kNobodyGroup});
    if (!stick.ok) GTEST_SKIP() << stick.why;
    const fs::path in = stick.top / "in";
    fs::create_directories(in);
    TempDir d, data;
    d.write("moved.txt", "moved");
    d.write("Old/inner.txt", "inner");
    for (const char* rel : {"moved.txt", "Old/inner.txt", "Old"}) set_mtime(d.path / rel, kOld);
    hand_to_nobody(d.path);
    hand_to_nobody(data.path);

    const auto status = run_child_task("move-onto-a-stick-and-undo-as-nobody",
                                       {data.path.string(), in.string(), (d.path / "moved.txt").string(),
                                        (d.path / "Old").string()});
    ASSERT_TRUE(status);
    if (*status == kCannotBecomeNobody) GTEST_SKIP() << "cannot become the user nobody";
    ASSERT_EQ(*status, 0) << "1: the move was not recorded, 2: not everything came back";
    for (const char* rel : {"moved.txt", "Old/inner.txt", "Old"}) {
        const timespec t = mtime_of(d.path / rel);
        EXPECT_EQ(t.tv_sec, kOld.tv_sec) << rel;
        EXPECT_EQ(t.tv_nsec, kOld.tv_nsec) << rel;
    }
}

INSTANTIATE_TEST_SUITE_P(Sticks, StickOfAnOrdinaryUser, ::testing::Values(StickKind::fat, StickKind::exfat),
                         StickCaseName{});

// ---- A folder renamed on the FAT stick: a move entry by entry ----

constexpr int kEntries = 20;

void fill_folder(const fs::path& f) {
    fs::create_directories(f / "sub");
    for (int i = 0; i < kEntries; ++i) std::ofstream(f / ("f" + std::to_string(100 + i))) << "content " << i;
    std::ofstream(f / "sub/deep.txt") << "deep";
    set_mtime(f / "f100", kOld);
    set_mtime(f / "sub/deep.txt", kOld);
}

std::vector<fs::path> journals() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(files::journal_dir(), ec))
        if (e.path().extension() == ".journal") out.push_back(e.path());
    return out;
}

// F2 of a folder on the FAT stick: refused on a thread that may not move folders entry by entry (the
// UI thread), touching nothing; done by the rename worker whole, with its files' dates, its feedback
// and its undo record, and no journal left.
TEST(FolderRenameOnTheFatStick, IsAJournaledFileOperationOffTheUiThread) {
    StickFixture s(StickKind::fat, "folder-rename-worker");
    if (!s.stick.ok) GTEST_SKIP() << s.stick.why;
    for (const auto& j : journals()) fs::remove(j);
    fill_folder(s.in / "F");
    const auto before = files_below(s.in / "F");
    EXPECT_TRUE(files::folder_renames_move_entries(s.in));
    {
        const files::NoFolderMovesHere ui_thread;
        auto refused = files::rename_in_place(s.in / "F", "G");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, files::RenameFailure::Kind::folder_move);
    }
    EXPECT_EQ(files_below(s.in / "F"), before) << "nothing was touched";
    EXPECT_FALSE(fs::exists(s.in / "G"));

    files::folder_rename_task(s.in / "F", "G", {});
    EXPECT_EQ(files_below(s.in / "G"), before);
    EXPECT_FALSE(fs::exists(s.in / "F"));
    EXPECT_TRUE(dated_about(s.in / "G/f100", kOld)) << "a renamed file keeps its date";
    EXPECT_TRUE(dated_about(s.in / "G/sub/deep.txt", kOld));
    auto told = files::take_op_feedback();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, files::OpFeedbackKind::renamed);
    EXPECT_EQ(told[0].done, 1u);
    EXPECT_NE(told[0].undo_serial, 0u);
    const auto noted = files::take_noted_renames();
    ASSERT_EQ(noted.size(), 1u);
    EXPECT_EQ(noted[0].new_path, s.in / "G");
    EXPECT_TRUE(journals().empty());
}

// The other process of the kill test: F2's rename of the folder, as the worker does it.
int rename_folder_task(const std::vector<std::string>& args) {
    files::folder_rename_task(args.at(0), args.at(1), {});
    return 0;
}
const RegisterChildTask rename_folder_child("rename-folder-on-a-stick", rename_folder_task);

struct RenameKill {
    const char* name;
    std::function<SyscallKill(const fs::path& in)> at;
    bool finished;  // the next start finishes it (else the folder keeps its old name)
};

class FolderRenameKilled : public ::testing::TestWithParam<RenameKill> {};

// F2 of a folder on the FAT stick killed at each step of its move entry by entry: the next start
// finishes it (or, killed before the new folder was made, leaves the folder under its old name), every
// file is whole in exactly one place, and what it says is what it did (before: the folder stayed split
// between its two names for good, and the next start said nothing).
TEST_P(FolderRenameKilled, TheNextStartEndsItWhole) {
    const RenameKill k = GetParam();
    if (auto why = syscall_kill_unavailable()) GTEST_SKIP() << *why;
    StickFixture s(StickKind::fat, std::string("folder-rename-kill-") + k.name);
    if (!s.stick.ok) GTEST_SKIP() << s.stick.why;
    for (const auto& j : journals()) fs::remove(j);
    fill_folder(s.in / "F");
    const auto before = files_below(s.in / "F");

    const pid_t child = spawn_child_task_killed_at("rename-folder-on-a-stick", {(s.in / "F").string(), "G"}, k.at(s.in));
    ASSERT_TRUE(ended_killed(child)) << "killed at " << k.name;
    ASSERT_EQ(journals().size(), 1u) << "the killed rename left its journal";

    const auto recovered = files::recover_interrupted_operations();
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].op, files::JournaledOp::rename);
    EXPECT_TRUE(recovered[0].renamed);
    EXPECT_EQ(recovered[0].finished, k.finished);
    EXPECT_EQ(recovered[0].items, 1u);
    EXPECT_EQ(recovered[0].failed, 0u);
    EXPECT_EQ(recovered[0].undo_serial != 0, k.finished) << "a finished rename can be undone";
    EXPECT_TRUE(journals().empty());
    const fs::path whole = s.in / (k.finished ? "G" : "F"), gone = s.in / (k.finished ? "F" : "G");
    EXPECT_EQ(files_below(whole), before);
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_EQ(files_below(s.in), files_below(whole, whole.filename().string() + "/")) << "nothing else is left";
}

INSTANTIATE_TEST_SUITE_P(
    Kill, FolderRenameKilled,
    ::testing::Values(
        // Before the folder the entries move into is made (fusefat is never asked to rename a folder,
        // over an empty one neither).
        RenameKill{"new_folder", [](const fs::path& in) { return SyscallKill{"mkdir", 1, in / "G"}; }, false},
        RenameKill{"first_entry", [](const fs::path& in) { return SyscallKill{"rename", 1, in / "F/f100"}; }, true},
        RenameKill{"half_way", [](const fs::path& in) { return SyscallKill{"rename", 1, in / "F/f110"}; }, true},
        RenameKill{"subfolder", [](const fs::path& in) { return SyscallKill{"rename", 1, in / "F/sub/deep.txt"}; }, true},
        RenameKill{"old_folder", [](const fs::path& in) { return SyscallKill{"rmdir", 1, in / "F"}; }, true}),
    [](const ::testing::TestParamInfo<RenameKill>& i) { return std::string(i.param.name); });

// The other process: deletes the folder (into the stick's own trash folder).
int delete_folder_task(const std::vector<std::string>& args) {
    files::PENDING_FILE_OPS.store(1);
    files::delete_files_task({fs::path(args.at(0))}, {});
    return 0;
}
const RegisterChildTask delete_folder_child("delete-folder-on-a-stick", delete_folder_task);

// The files named f1nn anywhere below a folder, hidden folders included: name -> how many.
std::map<std::string, int> numbered_files_below(const fs::path& dir) {
    std::map<std::string, int> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename().string().starts_with("f1")) ++out[it->path().filename().string()];
    return out;
}

// A folder deleted on the FAT stick goes into the stick's trash folder entry by entry; killed half way,
// the next start finishes the deletion and says so (before: part of the folder stayed in the trash
// folder and the rest in place, and nothing was said), and leaves no empty staging folder of the killed
// process on the stick.
TEST(FolderDeletionOnTheFatStick, KilledHalfWayIsFinishedByTheNextStart) {
    if (auto why = syscall_kill_unavailable()) GTEST_SKIP() << *why;
    StickFixture s(StickKind::fat, "folder-delete-kill");
    if (!s.stick.ok) GTEST_SKIP() << s.stick.why;
    for (const auto& j : journals()) fs::remove(j);
    fill_folder(s.in / "F");
    const pid_t child = spawn_child_task_killed_at("delete-folder-on-a-stick", {(s.in / "F").string()},
                                                   SyscallKill{"rename", 1, s.in / "F/f110"});
    ASSERT_TRUE(ended_killed(child));
    ASSERT_EQ(journals().size(), 1u);

    EXPECT_TRUE(one_deletion_finished(recover_as_the_next_start()));
    EXPECT_TRUE(journals().empty());
    EXPECT_FALSE(fs::exists(s.in / "F")) << "the folder stays split";
    const auto below = numbered_files_below(s.stick.top);
    EXPECT_EQ(below.size(), static_cast<std::size_t>(kEntries));
    for (const auto& [name, n] : below) EXPECT_EQ(n, 1) << name << " is in more than one place";
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(s.stick.top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        EXPECT_FALSE(it->path().filename().string().starts_with("folvin Staging ")) << it->path() << " is left";
}

// A stick taken away and another one mounted in its place, which FUSE may give the same device number:
// a deletion there goes into a trash folder of its own on that stick (before, the trash folder made
// on the first stick was taken for it, and the deletion failed).
TEST(StickTakenAway, ADeletionOnTheNextStickGoesIntoItsOwnTrashFolder) {
    FuseStick first;
    mount_fuse_stick(first, StickKind::fat, "swap-first");
    if (!first.ok) GTEST_SKIP() << first.why;
    std::ofstream(first.top / "a.txt") << "a";
    files::PENDING_FILE_OPS.store(1);
    files::delete_files_task({first.top / "a.txt"}, {});
    (void)files::take_op_feedback();
    ASSERT_FALSE(fs::exists(first.top / "a.txt"));
    struct stat was;
    ASSERT_EQ(::stat(first.top.c_str(), &was), 0);
    first.unmount_now();

    FuseStick second;
    mount_fuse_stick(second, StickKind::fat, "swap-second");
    ASSERT_TRUE(second.ok) << second.why;
    struct stat now;
    ASSERT_EQ(::stat(second.top.c_str(), &now), 0);
    if (now.st_dev != was.st_dev) std::cout << "(the second stick got another device number)\n";
    std::ofstream(second.top / "b.txt") << "b";
    files::PENDING_FILE_OPS.store(1);
    files::delete_files_task({second.top / "b.txt"}, {});
    const auto told = files::take_op_feedback();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].done, 1u);
    EXPECT_EQ(told[0].failed, 0u) << told[0].why.reason.message();
    EXPECT_FALSE(fs::exists(second.top / "b.txt"));
    const fs::path trash = second.top / (".folvin-trash-" + std::to_string(::getuid())) /
                           ("folvin Trash " + std::to_string(::getpid()));
    EXPECT_EQ(read_file(trash / "b.txt"), "b");
}

}  // namespace
}  // namespace folvin::test
