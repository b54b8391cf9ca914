// Every operation that names things, on a USB stick as the desktop mounts one without the kernel's
// drivers: FAT through fusefat and exFAT through exfat-fuse have no no-replace rename (renameat2 with
// RENAME_NOREPLACE answers EINVAL), no hard links (EPERM), and fusefat will not rename a folder over
// an empty one, so each name is given after checking that it is free. Tried on real FUSE mounts where
// the machine allows (root, /dev/fuse, the programs), and always through a preloaded library that
// answers as those file systems do (support/refused_attributes.h) on a tmpfs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "files/file_ops.h"
#include "files/new_folder.h"
#include "files/op_feedback.h"
#include "files/scratch_mount.h"
#include "files/undo.h"
#include "support/child_task.h"
#include "support/fuse_stick.h"
#include "support/refused_attributes.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

// ---- The child task: the operations one after another, each one's result a line ----

std::string feedback_text(const std::vector<files::OpFeedback>& fs_) {
    std::string out;
    for (const auto& f : fs_)
        out += "[done " + std::to_string(f.done) + " failed " + std::to_string(f.failed) + " " + f.why.reason.message() + "]";
    return out;
}

// Arguments: the result file, the folder on the stick, a folder of sources elsewhere.
int stick_operations_task(const std::vector<std::string>& args) {
    if (args.size() != 3) return 2;
    std::ofstream out(args[0]);
    const fs::path in = args[1], src = args[2];
    auto step = [&](const char* name, bool ok, const std::string& detail = {}) {
        out << name << (ok ? " ok" : " FAIL ") << (ok ? "" : detail) << '\n';
        out.flush();
    };
    auto counts_are = [](std::uint64_t done, std::uint64_t failed) {
        auto f = files::take_op_feedback();
        return std::pair{f.size() == 1 && f[0].done == done && f[0].failed == failed, feedback_text(f)};
    };
    auto newest = [](files::UndoKind kind) {
        auto records = files::take_undo_records();
        for (auto it = records.rbegin(); it != records.rend(); ++it)
            if (it->kind == kind) return it->transfers;
        return std::vector<files::TransferRecord>{};
    };

    files::paste_files_task(in, {src / "a.txt", src / "dir"}, false, {});
    auto [copied, copy_text] = counts_are(2, 0);
    step("paste-copy", copied, copy_text);

    std::ofstream(src / "a.txt", std::ios::trunc) << "second";
    files::paste_files_task(in, {src / "a.txt"}, false, {});
    auto [again, again_text] = counts_are(1, 0);
    step("paste-copy-numbered", again && fs::exists(in / "a (2).txt"), again_text);

    files::paste_files_task(in, {src / "m.txt", src / "mdir"}, true, {});
    auto [moved, move_text] = counts_are(2, 0);
    const auto move_records = newest(files::UndoKind::paste);
    step("paste-move", moved && move_records.size() == 2, move_text);

    auto file_renamed = files::rename_in_place(in / "a.txt", "b.txt");
    step("rename-file", file_renamed.has_value(), file_renamed ? "" : file_renamed.error().error.message());
    auto folder_renamed = files::rename_in_place(in / "dir", "dir2");
    step("rename-folder", folder_renamed.has_value(), folder_renamed ? "" : folder_renamed.error().error.message());
    auto taken = files::rename_in_place(in / "b.txt", "a (2).txt");
    step("rename-onto-a-taken-name-refused",
         !taken && taken.error().kind == files::RenameFailure::Kind::exists,
         taken ? "renamed over it" : taken.error().error.message());
    auto folder_taken = files::rename_in_place(in / "dir2", "a (2).txt");
    step("rename-folder-onto-a-taken-name-refused",
         !folder_taken && folder_taken.error().kind == files::RenameFailure::Kind::exists,
         folder_taken ? "renamed over it" : folder_taken.error().error.message());

    auto swap = files::rename_paths({{in / "b.txt", in / "a (2).txt"}, {in / "a (2).txt", in / "b.txt"}});
    step("batch-rename-swap", swap.failed == 0 && swap.done.size() == 2, swap.first_error.message());
    auto batch = files::rename_paths({{in / "dir2", in / "dir3"}});
    step("batch-rename", batch.failed == 0 && batch.done.size() == 1, batch.first_error.message());

    auto first = files::create_new_folder(in, "untitled folder");
    auto second = files::create_new_folder(in, "untitled folder");
    step("new-folder", first && second && *second == in / "untitled folder 2",
         !first ? first.error().message() : !second ? second.error().message() : second->string());

    const files::UndoOutcome back = files::undo_transfers(move_records);
    step("undo-move", back.done == 2 && back.failed == 0, back.why.reason.message());

    files::PENDING_FILE_OPS.store(1);
    files::delete_files_task({in / "b.txt", in / "dir3"}, {});
    auto [deleted, delete_text] = counts_are(2, 0);
    const auto deletion = newest(files::UndoKind::deletion);
    step("delete", deleted && deletion.size() == 2, delete_text);
    const files::UndoOutcome restored = files::undo_transfers(deletion);
    step("undo-delete", restored.done == 2 && restored.failed == 0, restored.why.reason.message());
    return out ? 0 : 3;
}
const RegisterChildTask stick_operations_child("operations-on-a-stick", stick_operations_task);

// Arguments: the result file, the folder on the stick, the item to move there. Moves it, undoes the
// move, and writes the undo's counts and whether it said that modes or owners were not restored.
int move_and_undo_task(const std::vector<std::string>& args) {
    if (args.size() != 3) return 2;
    std::ofstream out(args[0]);
    files::paste_files_task(args[1], {fs::path(args[2])}, true, {});
    const auto pasted = files::take_op_feedback();
    auto records = files::take_undo_records();
    if (pasted.size() != 1 || pasted[0].done != 1 || records.size() != 1) {
        out << "move failed " << feedback_text(pasted) << '\n';
        return 0;
    }
    const files::UndoOutcome o = files::undo_transfers(records[0].transfers);
    out << o.done << ' ' << o.failed << ' ' << o.modes_not_kept << '\n';
    return out ? 0 : 3;
}
const RegisterChildTask move_and_undo_child("move-to-a-stick-and-undo", move_and_undo_task);

// ---- The sticks ----

// How a stick is stood for.
enum class Mount {
    stand_in,  // a tmpfs with the preloaded library answering as the stick's file system does
    fuse,      // a real FUSE mount of an image
    tmpfs,     // a plain tmpfs, which keeps everything (no stick: what must stay as it is)
};

struct StickCase {
    const char* name;
    StickKind kind;
    Mount mount;
};
std::ostream& operator<<(std::ostream& os, const StickCase& c) { return os << c.name; }

// A stick mounted for one test, and the environment of a child task that works on it.
struct Stick {
    std::unique_ptr<FuseStick> fuse;
    ScratchMount scratch;
    fs::path top;
    std::vector<std::string> environment;
    std::string why;  // why there is none

    ~Stick() {
        if (scratch.ok) unmount(scratch.top);
    }
};

void make_stick(Stick& s, const StickCase& c) {
    if (c.mount == Mount::fuse) {
        s.fuse = std::make_unique<FuseStick>();
        mount_fuse_stick(*s.fuse, c.kind, std::string("stick-") + c.name);
        if (!s.fuse->ok) {
            s.why = s.fuse->why;
            return;
        }
        s.top = s.fuse->top;
        return;
    }
    if (c.mount == Mount::stand_in && !fs::exists(refused_attributes_shim())) {
        s.why = "the preloaded library was not built";
        return;
    }
    s.scratch = mount_scratch_tmpfs(std::string("stick-") + c.name);
    if (!s.scratch.ok) {
        s.why = s.scratch.why;
        return;
    }
    s.top = s.scratch.top;
    if (c.mount == Mount::stand_in)
        s.environment = refusing_environment(c.kind == StickKind::fat ? fat_stick(s.top) : exfat_stick(s.top));
}

std::map<std::string, std::string> read_steps(const fs::path& file) {
    std::map<std::string, std::string> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto space = line.find(' ');
        out[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return out;
}

std::vector<std::string> leftovers_below(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string n = it->path().filename();
        if (n.starts_with(".~folvin-copy-") || n.starts_with("~folvin-rename-")) out.push_back(it->path());
    }
    return out;
}

class RemovableStick : public ::testing::TestWithParam<StickCase> {};

// Paste (copy, numbered copy, move), F2 (a file, a folder, a taken name refused), batch rename (a
// swap through temporary names, a folder), New Folder twice, the undo of the move, a deletion and its
// undo: every step succeeds, nothing is replaced and nothing of the program's own stays behind.
TEST_P(RemovableStick, EveryOperationThatNamesThingsWorksThere) {
    const StickCase& c = GetParam();
    Stick stick;
    make_stick(stick, c);
    if (stick.top.empty()) GTEST_SKIP() << stick.why;
    TempDir src, results;
    src.write("a.txt", "alpha");
    src.write("dir/sub/d.txt", "delta");
    src.write("m.txt", "moved");
    src.write("mdir/x.txt", "ex");
    const fs::path in = stick.top / "in";
    fs::create_directories(in);

    const fs::path result_file = results.path / "steps";
    const pid_t pid = spawn_child_task("operations-on-a-stick", {result_file.string(), in.string(), src.path.string()},
                                       stick.environment);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const auto steps = read_steps(result_file);
    for (const char* name : {"paste-copy", "paste-copy-numbered", "paste-move", "rename-file", "rename-folder",
                             "rename-onto-a-taken-name-refused", "rename-folder-onto-a-taken-name-refused",
                             "batch-rename-swap", "batch-rename", "new-folder", "undo-move", "delete", "undo-delete"}) {
        auto it = steps.find(name);
        ASSERT_NE(it, steps.end()) << name << " did not run";
        EXPECT_EQ(it->second, "ok") << name;
    }
    // The swap gave each file the other's name; the deletion's undo put both back.
    EXPECT_EQ(read_file(in / "b.txt"), "second");
    EXPECT_EQ(read_file(in / "a (2).txt"), "alpha");
    EXPECT_EQ(read_file(in / "dir3/sub/d.txt"), "delta");
    EXPECT_TRUE(fs::is_directory(in / "untitled folder"));
    EXPECT_TRUE(fs::is_directory(in / "untitled folder 2"));
    // The undone move put the items back where they were.
    EXPECT_EQ(read_file(src.path / "m.txt"), "moved");
    EXPECT_EQ(read_file(src.path / "mdir/x.txt"), "ex");
    EXPECT_FALSE(fs::exists(in / "m.txt"));
    EXPECT_FALSE(fs::exists(in / "mdir"));
    EXPECT_EQ(leftovers_below(stick.top), std::vector<std::string>{});
}

// A private folder (0700) with files of modes 0600, 0750 and 0640 (the last owned by another user
// where the test runs as root) moved onto the stick, which keeps no modes or owners, and the move
// undone: every item is back with its mode and owner, and the undo says nothing was lost. The same
// on a tmpfs, which keeps them all along.
TEST_P(RemovableStick, UndoOfAMoveThereGivesBackModesAndOwners) {
    const StickCase& c = GetParam();
    Stick stick;
    make_stick(stick, c);
    if (stick.top.empty()) GTEST_SKIP() << stick.why;
    TempDir src, results;
    const fs::path priv = src.mkdir("Private");
    src.write("Private/key.txt", "key");
    src.write("Private/tool.sh", "#!/bin/sh");
    src.write("Private/notes.txt", "notes");
    src.mkdir("Private/inner");
    const bool root = ::geteuid() == 0;
    const std::vector<std::pair<const char*, mode_t>> modes{
        {"Private/key.txt", 0600}, {"Private/tool.sh", 0750}, {"Private/notes.txt", 0640}, {"Private/inner", 0750},
        {"Private", 0700}};
    for (const auto& [rel, mode] : modes) ASSERT_EQ(::chmod((src.path / rel).c_str(), mode), 0);
    constexpr uid_t other = 4321;
    if (root) {
        ASSERT_EQ(::chown((src.path / "Private/notes.txt").c_str(), other, other), 0);
    }
    const fs::path in = stick.top / "in";
    fs::create_directories(in);

    const fs::path result_file = results.path / "undo";
    const pid_t pid = spawn_child_task("move-to-a-stick-and-undo", {result_file.string(), in.string(), priv.string()},
                                       stick.environment);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(result_file), "1 0 0\n") << "done, failed, modes not restored";
    EXPECT_FALSE(fs::exists(in / "Private"));
    EXPECT_EQ(read_file(src.path / "Private/key.txt"), "key");
    for (const auto& [rel, mode] : modes) {
        struct stat st;
        ASSERT_EQ(::lstat((src.path / rel).c_str(), &st), 0) << rel;
        EXPECT_EQ(st.st_mode & 07777, mode) << rel;
        if (root) {
            EXPECT_EQ(st.st_uid, std::string(rel) == "Private/notes.txt" ? other : 0u) << rel;
        }
    }
}

// A bigger tree moved onto the stick and the move undone, from the compact record the undo stack keeps:
// folders of four modes and files of four modes and three owners (where the test runs as root), a folder
// inside a folder, names with spaces and an initial dot, and folders with times of their own to the
// nanosecond. Every entry is back under its name, with its mode
// and owner, and every folder with its times.
TEST_P(RemovableStick, UndoOfABigMoveThereGivesBackEveryEntry) {
    const StickCase& c = GetParam();
    Stick stick;
    make_stick(stick, c);
    if (stick.top.empty()) GTEST_SKIP() << stick.why;
    TempDir src, results;
    const bool root = ::geteuid() == 0;
    const mode_t folder_modes[] = {0700, 0750, 0755, 02775};
    const mode_t file_modes[] = {0600, 0640, 0644, 0755};
    struct Was {
        mode_t mode;
        uid_t uid;
        timespec mtime;
    };
    std::map<std::string, Was> was;  // by path relative to the item
    const fs::path big = src.mkdir("Big");
    std::vector<std::string> folders;
    for (int d = 0; d < 4; ++d) folders.push_back("part " + std::to_string(d));
    folders.push_back("part 2/inner");
    for (std::size_t d = 0; d < folders.size(); ++d) {
        const fs::path dir = big / folders[d];
        fs::create_directories(dir);
        for (int f = 0; f < (d == 4 ? 20 : 50); ++f) {
            const std::string name = (f % 10 == 0 ? ".f " : f % 10 == 1 ? "long name of a file " : "f") + std::to_string(f) + ".txt";
            std::ofstream(dir / name) << name;
            const std::string rel = folders[d] + "/" + name;
            const mode_t mode = file_modes[(d + static_cast<std::size_t>(f)) % 4];
            ASSERT_EQ(::chmod((dir / name).c_str(), mode), 0);
            const uid_t uid = root ? std::array<uid_t, 3>{0, 4321, 4322}[static_cast<std::size_t>(f) % 3] : ::geteuid();
            if (root) {
                ASSERT_EQ(::chown((dir / name).c_str(), uid, uid), 0);
            }
            was[rel] = {mode, uid, {}};
        }
    }
    // The folders last, deepest first, once filled: their modes, and times with nanoseconds.
    for (std::size_t d = folders.size() + 1; d-- > 0;) {
        const std::string rel = d == folders.size() ? "" : folders[d];
        const fs::path dir = rel.empty() ? big : big / rel;
        const mode_t mode = folder_modes[d % 4];
        ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
        const timespec times[2] = {{1'600'000'000 + static_cast<time_t>(d) * 86'400, 123'456'789},
                                   {1'500'000'000 + static_cast<time_t>(d) * 3'601, 987'654'321 - static_cast<long>(d)}};
        ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
        was[rel] = {mode, ::geteuid(), times[1]};
    }
    const fs::path in = stick.top / "in";
    fs::create_directories(in);

    const fs::path result_file = results.path / "undo";
    const pid_t pid = spawn_child_task("move-to-a-stick-and-undo", {result_file.string(), in.string(), big.string()},
                                       stick.environment);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(result_file), "1 0 0\n") << "done, failed, modes not restored";
    EXPECT_FALSE(fs::exists(in / "Big"));

    std::set<std::string> back;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(big, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        back.insert(it->path().lexically_relative(big).string());
    back.insert("");
    std::set<std::string> names;
    for (const auto& [rel, w] : was) names.insert(rel);
    EXPECT_EQ(back, names) << "every entry back under its name, and nothing else";
    for (const auto& [rel, w] : was) {
        struct stat st;
        ASSERT_EQ(::lstat((rel.empty() ? big : big / rel).c_str(), &st), 0) << rel;
        EXPECT_EQ(st.st_mode & 07777, w.mode) << rel;
        EXPECT_EQ(st.st_uid, w.uid) << rel;
        if (S_ISDIR(st.st_mode)) {
            EXPECT_EQ(st.st_mtim.tv_sec, w.mtime.tv_sec) << rel;
            EXPECT_EQ(st.st_mtim.tv_nsec, w.mtime.tv_nsec) << rel;
        }
    }
    if (read_file(result_file) == "1 0 0\n") {
        EXPECT_EQ(read_file(big / "part 1/long name of a file 1.txt"), "long name of a file 1.txt");
    }
}

INSTANTIATE_TEST_SUITE_P(Sticks, RemovableStick,
                         ::testing::Values(StickCase{"FatStandIn", StickKind::fat, Mount::stand_in},
                                           StickCase{"ExfatStandIn", StickKind::exfat, Mount::stand_in},
                                           StickCase{"FatThroughFuse", StickKind::fat, Mount::fuse},
                                           StickCase{"ExfatThroughFuse", StickKind::exfat, Mount::fuse},
                                           StickCase{"Tmpfs", StickKind::fat, Mount::tmpfs}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace folvin::test
