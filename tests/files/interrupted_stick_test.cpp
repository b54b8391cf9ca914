// A folder moved onto a USB stick (FAT through fusefat, exFAT through exfat-fuse), and the undo of
// such a move, killed (SIGKILL) at each of their steps in a process of their own; then what the next
// start does: every item ends whole in exactly one place, with its contents, times, modes and owners,
// nothing of the staging is left on the stick, and the start's report says what it did.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/file_ops.h"
#include "files/journal_files.h"
#include "files/op_journal.h"
#include "files/recovery.h"
#include "files/undo.h"
#include "support/child_task.h"
#include "support/fuse_stick.h"
#include "support/refused_attributes.h"
#include "support/syscall_kill.h"
#include "support/temp_dir.h"
#include "support/time_limits.h"

namespace folvin::files {
// What the start did, readable in a failure.
inline void PrintTo(const RecoveredOperation& r, std::ostream* os) {
    *os << "{op " << int(r.op) << ", move " << r.move << ", finished " << r.finished << ", items " << r.items
        << ", failed " << r.failed << ", partial " << r.partial << ", modes not restored " << r.modes_not_restored << "}";
}
}  // namespace folvin::files

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

// Waits (as long as a loaded machine may need) until the file exists.
bool wait_for_file(const fs::path& p) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(p)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The other process: moves the sources into the destination once told to (the file args[0] exists).
int move_when_told(const std::vector<std::string>& args) {
    if (!wait_for_file(args.at(0))) return 2;
    files::paste_files_task(args.at(1), std::vector<fs::path>(args.begin() + 2, args.end()), true, {});
    return 0;
}
const RegisterChildTask move_child("move-when-told", move_when_told);

// The other process: moves the sources into the destination, says so (makes the file args[0]), and
// undoes the move once told to (the file args[1] exists).
int undo_when_told(const std::vector<std::string>& args) {
    files::paste_files_task(args.at(2), std::vector<fs::path>(args.begin() + 3, args.end()), true, {});
    auto records = files::take_undo_records();
    if (records.size() != 1) return 3;
    std::ofstream(args.at(0)) << "moved\n";
    if (!wait_for_file(args.at(1))) return 2;
    files::undo_move_task(records.back().transfers, false, {});
    return 0;
}
const RegisterChildTask undo_child("undo-when-told", undo_when_told);

// What a tree holds: relative path -> its content ("/" for a folder), its mode and its owner.
struct Held {
    std::string content;
    mode_t mode = 0;
    uid_t uid = 0;
    std::int64_t mtime_sec = 0;
    bool operator==(const Held&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Held& h) {
    return os << "{" << h.content.substr(0, 12) << " (" << h.content.size() << " bytes), " << std::oct << h.mode << std::dec << ", uid " << h.uid
              << ", " << h.mtime_sec << "}";
}

std::map<std::string, Held> tree_of(const fs::path& dir, bool modes, const std::string& prefix = {}) {
    std::map<std::string, Held> out;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string key = prefix + it->path().filename().string();
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        Held h{S_ISDIR(st.st_mode) ? "/" : read_file(it->path()), modes ? st.st_mode & 07777 : 0, modes ? st.st_uid : 0,
               S_ISREG(st.st_mode) ? st.st_mtim.tv_sec : 0};
        out[key] = h;
        if (S_ISDIR(st.st_mode)) out.merge(tree_of(it->path(), modes, key + "/"));
    }
    return out;
}

// The file times of a tree seen through a file system that keeps them at `step` seconds.
std::map<std::string, Held> at_resolution(std::map<std::string, Held> tree, std::int64_t step) {
    for (auto& [k, h] : tree) h.mtime_sec -= h.mtime_sec % step;
    return tree;
}

// A tree's contents alone.
std::map<std::string, std::string> contents_of(const std::map<std::string, Held>& tree) {
    std::map<std::string, std::string> out;
    for (const auto& [k, h] : tree) out[k] = h.content;
    return out;
}

// Whether the child ended killed by SIGKILL; strace, its killer, is reaped too.
::testing::AssertionResult ended_killed(pid_t child, pid_t killer) {
    int status = 0;
    const bool waited = ::waitpid(child, &status, 0) == child;
    if (killer > 0) ::waitpid(killer, nullptr, 0);
    if (!waited) return ::testing::AssertionFailure() << "not waited for";
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "it ended with status " << status << " (the kill was never reached)";
}

// A stick of that kind, and the folders of the test: the source on the disk, the destination on the
// stick.
struct Scene {
    FuseStick stick;
    TempDir d;
    fs::path src, dst;
};

bool make_scene(Scene& s, StickKind kind, const std::string& name, std::string& why) {
    if (auto no = syscall_kill_unavailable()) {
        why = *no;
        return false;
    }
    mount_fuse_stick(s.stick, kind, name);
    if (!s.stick.ok) {
        why = s.stick.why;
        return false;
    }
    for (const auto& j : journals()) fs::remove(j);
    s.src = s.d.path / "src";
    s.dst = s.stick.top / "dst";
    fs::create_directories(s.src);
    fs::create_directories(s.dst);
    return true;
}

// Gives a file a time long past, with nanoseconds, so that a copy dated anew is told apart.
void date_long_ago(const fs::path& p, int k) {
    const timespec t[2] = {{1600000000 + 3 * k, 123456789}, {1600000000 + 3 * k, 987654321}};
    ::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

std::int64_t step_of(StickKind k) { return k == StickKind::fat ? 2 : 1; }

// ---- A move onto the stick ----

// The places a killed move has to do with.
struct Where {
    fs::path src, dst, top;
    pid_t pid = 0;
    StickKind kind = StickKind::fat;

    // The staging copy of the move's n-th item: in the process's staging folder at the top of the FAT
    // stick; under a hidden name in the destination on exFAT (where no private folder can be made).
    fs::path staged(int n) const {
        const std::string name = ".~folvin-copy-" + std::to_string(pid) + "-" + std::to_string(n);
        return kind == StickKind::fat ? staging_folder() / name : dst / name;
    }
    fs::path staging_folder() const {
        return top / (".folvin-trash-" + std::to_string(::getuid())) / ("folvin Staging " + std::to_string(pid));
    }
};

struct MovePhase {
    const char* name;
    std::function<SyscallKill(const Where&)> at;  // where to kill the process
    enum Outcome { undone, finished, nothing_to_tell } outcome;
    std::uint64_t items = 2;  // items the journal had named when the process died
    std::optional<StickKind> only;  // a step one stick's file system alone takes
};
struct MoveCase {
    StickKind kind;
    MovePhase phase;
};
void PrintTo(const MoveCase& c, std::ostream* os) { *os << stick_name(c.kind) << " " << c.phase.name; }

constexpr int kFiles = 10;

class InterruptedMoveOntoStick : public ::testing::TestWithParam<MoveCase> {};

TEST_P(InterruptedMoveOntoStick, EveryItemEndsWholeInOnePlaceAsTheReportSays) {
    const MoveCase c = GetParam();
    Scene s;
    std::string why;
    if (!make_scene(s, c.kind, std::string("move-") + c.phase.name, why)) GTEST_SKIP() << why;
    for (int i = 0; i < kFiles; ++i) {
        const fs::path f = s.d.write("src/F/f" + std::to_string(i), std::string(3000 + i * 100, char('a' + i)));
        date_long_ago(f, i);
    }
    date_long_ago(s.d.write("src/F/sub/deep.txt", "deep"), 20);
    date_long_ago(s.d.write("src/single.txt", "single"), 21);
    const auto before = tree_of(s.src, false);

    const fs::path go = s.d.path / "go";
    const pid_t child = spawn_child_task("move-when-told",
                                         {go.string(), s.dst.string(), (s.src / "F").string(), (s.src / "single.txt").string()});
    ASSERT_GT(child, 0);
    const pid_t killer = attach_killer(child, c.phase.at(Where{s.src, s.dst, s.stick.top, child, c.kind}));
    ASSERT_GT(killer, 0) << "strace could not attach";
    std::ofstream(go) << "go\n";
    ASSERT_TRUE(ended_killed(child, killer)) << "killed at " << c.phase.name;

    // The next start.
    const auto recovered = files::recover_interrupted_operations();
    EXPECT_TRUE(journals().empty());
    const auto at_source = tree_of(s.src, false), at_stick = tree_of(s.dst, false);
    switch (c.phase.outcome) {
        case MovePhase::undone:
            ASSERT_EQ(recovered.size(), 1u);
            EXPECT_EQ(recovered[0], (files::RecoveredOperation{files::JournaledOp::paste, true, false, c.phase.items, 0}));
            EXPECT_EQ(at_source, before) << "every source is as it was";
            EXPECT_TRUE(at_stick.empty()) << "no copy is left";
            break;
        case MovePhase::finished:
            ASSERT_EQ(recovered.size(), 1u);
            EXPECT_EQ(recovered[0], (files::RecoveredOperation{files::JournaledOp::paste, true, true, 2, 0}))
                << "both items moved, whole";
            EXPECT_TRUE(at_source.empty()) << "no moved file is also left at the source";
            EXPECT_EQ(at_stick, at_resolution(before, step_of(c.kind)))
                << "every file on the stick once, under its own name, with its own time";
            break;
        case MovePhase::nothing_to_tell:
            EXPECT_TRUE(recovered.empty()) << "the move was done before the kill";
            EXPECT_TRUE(at_source.empty());
            EXPECT_EQ(at_stick, at_resolution(before, step_of(c.kind)));
            break;
    }
    EXPECT_FALSE(any_staging_name(s.stick.top)) << "no staging copy, staging folder or holder is left";
}

const MovePhase kMovePhases[] = {
    // Killed while the folder is copied: the second item was never begun.
    {"copy", [](const Where& w) { return SyscallKill{"openat", 1, w.src / "F/f5"}; }, MovePhase::undone, 1},
    {"flush", [](const Where&) { return SyscallKill{"syncfs", 1, {}}; }, MovePhase::undone},
    // The folder about to take its name: the sticks have no no-replace rename, so a folder for the
    // name is made first, and the copy renamed over it (exFAT) or moved into it entry by entry
    // (fusefat, which loses a renamed folder's contents and is never asked to rename one).
    {"naming", [](const Where& w) { return SyscallKill{"mkdir", 1, w.dst / "F"}; }, MovePhase::finished},
    {"naming_folder", [](const Where& w) { return SyscallKill{"rename", 1, w.staged(0)}; }, MovePhase::finished, 2,
     StickKind::exfat},
    {"naming_entries", [](const Where& w) { return SyscallKill{"rename", 1, w.staged(0) / "f5"}; }, MovePhase::finished,
     2, StickKind::fat},
    // The file taking its name over the empty file made for it.
    {"naming_file", [](const Where& w) { return SyscallKill{"rename", 1, w.staged(1)}; }, MovePhase::finished},
    // The sources going, part way.
    {"removal", [](const Where& w) { return SyscallKill{"unlinkat", 4, w.src / "F"}; }, MovePhase::finished},
    // The emptied staging folder going, once every item was done (exFAT has none).
    {"staging_folder", [](const Where& w) { return SyscallKill{"rmdir", 1, w.staging_folder()}; },
     MovePhase::nothing_to_tell, 2, StickKind::fat},
};

std::vector<MoveCase> move_cases() {
    std::vector<MoveCase> out;
    for (StickKind k : {StickKind::fat, StickKind::exfat})
        for (const MovePhase& p : kMovePhases)
            if (!p.only || *p.only == k) out.push_back({k, p});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Kill, InterruptedMoveOntoStick, ::testing::ValuesIn(move_cases()),
                         [](const ::testing::TestParamInfo<MoveCase>& i) {
                             return std::string(stick_name(i.param.kind)) + "_" + i.param.phase.name;
                         });

// ---- The undo of a move from the disk onto the stick ----

constexpr uid_t kOther = 4321;

// A private folder of another user: a folder 0700, a key 0600, a program with its set-user-id bit, a
// subfolder 0750 with a note 0640.
void make_private(const TempDir& d) {
    const fs::path top = d.path / "src/Private";
    d.write("src/Private/key.txt", "secret key");
    d.write("src/Private/tool", std::string(2000, 't'));
    d.write("src/Private/sub/note.txt", "note");
    const std::pair<const char*, mode_t> modes[] = {
        {"key.txt", 0600}, {"tool", 04755}, {"sub/note.txt", 0640}, {"sub", 0750}, {"", 0700}};
    int k = 0;
    for (const auto& [rel, mode] : modes) {
        const fs::path p = std::string(rel).empty() ? top : top / rel;
        ASSERT_EQ(::lchown(p.c_str(), kOther, kOther), 0);
        ASSERT_EQ(::chmod(p.c_str(), mode), 0);
        if (!fs::is_directory(p)) date_long_ago(p, k++);
    }
}

struct UndoPhase {
    const char* name;
    std::function<SyscallKill(const fs::path& src, const fs::path& dst)> at;
    bool finished;
    // The disk refuses owners to the undoing process (as the shim stands in for it): the items come
    // back without them, and the start says so.
    bool owners_refused = false;
};
struct UndoCase {
    StickKind kind;
    UndoPhase phase;
};
void PrintTo(const UndoCase& c, std::ostream* os) { *os << stick_name(c.kind) << " " << c.phase.name; }

class InterruptedUndoFromStick : public ::testing::TestWithParam<UndoCase> {};

TEST_P(InterruptedUndoFromStick, EveryItemEndsWholeInOnePlaceWithItsModesAndOwners) {
    const UndoCase c = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "giving items another user's owner needs root";
    Scene s;
    std::string why;
    if (!make_scene(s, c.kind, std::string("undo-") + c.phase.name, why)) GTEST_SKIP() << why;
    make_private(s.d);
    const auto before = tree_of(s.src, true);

    const fs::path moved = s.d.path / "moved", go = s.d.path / "go";
    if (c.phase.owners_refused && !fs::exists(refused_attributes_shim())) GTEST_SKIP() << "the shim was not built";
    // The copies coming back are staged in the data folder, beside the disk's folders.
    const RefusedAttributes refused{test_root(), EPERM, false, true, false, false};
    const pid_t child =
        spawn_child_task("undo-when-told", {moved.string(), go.string(), s.dst.string(), (s.src / "Private").string()},
                         c.phase.owners_refused ? refusing_environment(refused) : std::vector<std::string>{});
    ASSERT_GT(child, 0);
    ASSERT_TRUE(wait_for_file(moved)) << "the move onto the stick was done";
    ASSERT_TRUE(tree_of(s.src, false).empty());
    const pid_t killer = attach_killer(child, c.phase.at(s.src, s.dst));
    ASSERT_GT(killer, 0) << "strace could not attach";
    std::ofstream(go) << "go\n";
    ASSERT_TRUE(ended_killed(child, killer)) << "killed at " << c.phase.name;

    const auto recovered = files::recover_interrupted_operations();
    ASSERT_EQ(recovered.size(), 1u);
    files::RecoveredOperation said{files::JournaledOp::undo, true, c.phase.finished, 1, 0};
    said.modes_not_restored = c.phase.owners_refused;  // the report says what could not be restored
    EXPECT_EQ(recovered[0], said);
    EXPECT_TRUE(journals().empty());
    auto expected = before;
    if (c.phase.owners_refused)
        for (auto& [k, h] : expected) h.uid = 0;
    if (c.phase.finished) {
        EXPECT_EQ(tree_of(s.src, true), expected) << "every item back with its content, time, mode and owner";
        EXPECT_TRUE(tree_of(s.dst, false).empty()) << "and not also on the stick";
    } else {
        EXPECT_TRUE(tree_of(s.src, false).empty()) << "the undo was rolled back: nothing came back";
        EXPECT_EQ(contents_of(tree_of(s.dst, false)), contents_of(before)) << "every item still whole on the stick";
    }
    EXPECT_FALSE(any_staging_name(s.stick.top));
    EXPECT_FALSE(any_staging_name(s.d.path));
    EXPECT_FALSE(any_staging_name(test_root() / "data")) << "no staging copy is left in the data folder";
}

const UndoPhase kUndoPhases[] = {
    {"copy", [](const fs::path&, const fs::path& d) { return SyscallKill{"openat", 1, d / "Private/key.txt"}; }, false},
    // The copy coming back gets its owner before it takes its name: killed there, nothing came back.
    {"first_owner", [](const fs::path&, const fs::path&) { return SyscallKill{"fchownat", 1, {}}; }, false},
    // The first rename onto the name is the attempt that finds another file system.
    {"naming", [](const fs::path& s, const fs::path&) { return SyscallKill{"renameat2", 2, s / "Private"}; }, true},
    {"removal", [](const fs::path&, const fs::path& d) { return SyscallKill{"unlinkat", 1, d / "Private"}; }, true},
    {"naming_without_owners", [](const fs::path& s, const fs::path&) { return SyscallKill{"renameat2", 2, s / "Private"}; },
     true, true},
};

std::vector<UndoCase> undo_cases() {
    std::vector<UndoCase> out;
    for (StickKind k : {StickKind::fat, StickKind::exfat})
        for (const UndoPhase& p : kUndoPhases) out.push_back({k, p});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Kill, InterruptedUndoFromStick, ::testing::ValuesIn(undo_cases()),
                         [](const ::testing::TestParamInfo<UndoCase>& i) {
                             return std::string(stick_name(i.param.kind)) + "_" + i.param.phase.name;
                         });

// ---- Set-user-id and set-group-id bits ----

class UndoFromStick : public ::testing::TestWithParam<StickKind> {};

// The undo gives a program its set-user-id bit back only while it is still what was moved: a program
// rewritten on the stick meanwhile, or given another time there, comes back without it (and keeps
// the time of that change).
TEST_P(UndoFromStick, SetIdBitsComeBackOnlyToAFileThatIsStillWhatWasMoved) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving items another user's owner needs root";
    Scene s;
    std::string why;
    if (!make_scene(s, GetParam(), "set-id", why)) GTEST_SKIP() << why;
    make_private(s.d);
    for (const char* name : {"rewritten", "retimed"}) {
        const fs::path p = s.d.write(std::string("src/Private/") + name, std::string(2000, 'p'));
        ASSERT_EQ(::chmod(p.c_str(), 06755), 0);
        date_long_ago(p, 9);
    }
    const auto before = tree_of(s.src, true);
    (void)files::take_undo_records();
    files::paste_files_task(s.dst, {s.src / "Private"}, true, {});
    auto records = files::take_undo_records();
    ASSERT_EQ(records.size(), 1u);
    ASSERT_TRUE(tree_of(s.src, false).empty());

    // Meanwhile, on the stick: one program rewritten, another given a time an hour later.
    fs::remove(s.dst / "Private/rewritten");
    { std::ofstream(s.dst / "Private/rewritten") << "another program"; }
    const timespec later[2] = {{1600003600, 0}, {1600003600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (s.dst / "Private/retimed").c_str(), later, 0), 0);
    const timespec rewritten[2] = {{1600007200, 0}, {1600007200, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (s.dst / "Private/rewritten").c_str(), rewritten, 0), 0);

    const files::UndoOutcome o = files::undo_transfers(records[0].transfers);
    EXPECT_EQ(o.done, 1u) << o.why.reason.message() << "; left on the stick: " << ::testing::PrintToString(tree_of(s.dst, false));
    EXPECT_FALSE(o.modes_not_kept);
    auto expected = before;
    expected["Private/rewritten"] = {"another program", 0755, ::getuid(), 1600007200};
    expected["Private/retimed"] = {std::string(2000, 'p'), 0755, ::getuid(), 1600003600};
    EXPECT_EQ(tree_of(s.src, true), expected) << "the unchanged program keeps its set-user-id bit, the changed ones not";
    struct stat tool {};
    ASSERT_EQ(::stat((s.src / "Private/tool").c_str(), &tool), 0);
    EXPECT_EQ(tool.st_mtim.tv_nsec, 987654321) << "the unchanged file gets its own time back, to the nanosecond";
}

INSTANTIATE_TEST_SUITE_P(Sticks, UndoFromStick, ::testing::Values(StickKind::fat, StickKind::exfat),
                         [](const ::testing::TestParamInfo<StickKind>& i) { return std::string(stick_name(i.param)); });

}  // namespace
}  // namespace folvin::test
