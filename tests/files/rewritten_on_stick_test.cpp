// Files written again at their size where times cannot tell it (FAT through fusefat keeps times to
// two seconds, and keeps a file's time whatever is written into it; exFAT through exfat-fuse keeps
// them to the second): the source of a move onto the stick written again before the move was over,
// and a program written again on the stick before the undo of its move. Nothing of the last write is
// lost, and no set-user-id bit comes back to bytes that are not the program's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "files/file_ops.h"
#include "files/journal_files.h"
#include "files/recovery.h"
#include "files/undo.h"
#include "support/child_task.h"
#include "support/fuse_stick.h"
#include "support/syscall_kill.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

// The other process: moves the sources into the destination.
int move_onto_stick(const std::vector<std::string>& args) {
    files::paste_files_task(args.at(0), std::vector<fs::path>(args.begin() + 1, args.end()), true, {});
    return 0;
}
const RegisterChildTask move_child("move-onto-a-stick", move_onto_stick);

void set_times(const fs::path& p, timespec modified) {
    const timespec t[2] = {modified, modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// Writes `bytes` over the start of the file in place (its size stays when they are as long).
void write_in_place(const fs::path& p, const std::string& bytes) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << p;
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// ---- The source of a move written again before the move was over ----

struct Rewrite {
    const char* name;
    timespec modified;  // the rewritten source's time; it was 1600000000.1 when it was copied
};
void PrintTo(const Rewrite& r, std::ostream* os) { *os << r.name; }

class RewrittenSourceOfAMoveOntoTheFatStick : public ::testing::TestWithParam<Rewrite> {};

// Killed as the source was about to go, once its copy had taken its name on the stick; the source was
// then written again at its size. Its new time lies within the stick's two seconds of the old one (the
// copy there dates from 1600000000) or beyond them: either way the next start keeps the source with its
// new bytes, lets the older copy go, and says that the item moved only in part.
TEST_P(RewrittenSourceOfAMoveOntoTheFatStick, KeepsItsNewBytesAndIsToldAsMovedInPart) {
    if (auto why = syscall_kill_unavailable()) GTEST_SKIP() << *why;
    FuseStick stick;
    mount_fuse_stick(stick, StickKind::fat, "rewritten-source");
    if (!stick.ok) GTEST_SKIP() << stick.why;
    for (const auto& j : journals()) fs::remove(j);
    TempDir d;
    const fs::path dst = stick.top / "dst", source = d.write("src/report.txt", std::string(600, 'a'));
    fs::create_directories(dst);
    set_times(source, {1600000000, 100000000});

    const pid_t child = spawn_child_task_killed_at("move-onto-a-stick", {dst.string(), source.string()},
                                                   {"unlinkat", 1, d.path / "src"});
    ASSERT_TRUE(ended_killed(child)) << "killed as the source was about to go";
    ASSERT_EQ(read_file(dst / "report.txt"), std::string(600, 'a')) << "the copy had its name";
    write_in_place(source, std::string(600, 'b'));
    set_times(source, GetParam().modified);

    const auto recovered = files::recover_interrupted_operations();
    ASSERT_EQ(recovered.size(), 1u);
    const files::RecoveredOperation& r = recovered[0];
    EXPECT_TRUE(r.move && r.finished) << "the move was finished";
    EXPECT_EQ(r.items, 0u) << "nothing is told as moved whole";
    EXPECT_EQ(r.partial, 1u) << "the item moved only in part";
    EXPECT_EQ(r.failed, 0u);
    EXPECT_EQ(read_file(source), std::string(600, 'b')) << "the last write is kept";
    EXPECT_FALSE(fs::exists(dst / "report.txt")) << "the older copy went";
    EXPECT_TRUE(journals().empty());
    EXPECT_FALSE(any_staging_name(stick.top));
}

INSTANTIATE_TEST_SUITE_P(Kill, RewrittenSourceOfAMoveOntoTheFatStick,
                         ::testing::Values(Rewrite{"within_its_two_seconds", {1600000000, 900000000}},
                                           Rewrite{"a_second_and_a_half_later", {1600000001, 600000000}},
                                           Rewrite{"beyond_two_seconds", {1600000002, 300000000}}),
                         [](const ::testing::TestParamInfo<Rewrite>& i) { return std::string(i.param.name); });

// ---- A program written again on the stick before the undo of its move ----

class ProgramRewrittenOnAStick : public ::testing::TestWithParam<StickKind> {};

// Two programs with set-user-id and set-group-id bits moved onto the stick; one of them is written again
// there in place, at its size, and keeps the time it had there (fusefat keeps it by itself). The undo
// gives the bits back only to the program that is still what was moved, and its time to the nanosecond.
TEST_P(ProgramRewrittenOnAStick, GetsItsSetIdBitsBackOnlyWhileItsBytesAreTheProgramsOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting the stick needs root";
    FuseStick stick;
    mount_fuse_stick(stick, GetParam(), "rewritten-program");
    if (!stick.ok) GTEST_SKIP() << stick.why;
    TempDir d;
    const fs::path dst = stick.top / "dst";
    fs::create_directories(dst);
    for (const char* name : {"kept", "rewritten"}) {
        const fs::path p = d.write(std::string("src/Tools/") + name, std::string(3000, 'p'));
        ASSERT_EQ(::chmod(p.c_str(), 06755), 0);
        set_times(p, {1600000000, 987654321});
    }
    (void)files::take_undo_records();
    files::paste_files_task(dst, {d.path / "src/Tools"}, true, {});
    auto records = files::take_undo_records();
    ASSERT_EQ(records.size(), 1u);
    ASSERT_FALSE(fs::exists(d.path / "src/Tools"));

    const fs::path on_stick = dst / "Tools/rewritten";
    struct stat was {};
    ASSERT_EQ(::stat(on_stick.c_str(), &was), 0);
    write_in_place(on_stick, std::string(3000, 'X'));
    set_times(on_stick, was.st_mtim);

    const files::UndoOutcome o = files::undo_transfers(records[0].transfers);
    EXPECT_EQ(o.done, 1u);
    struct stat kept {}, rewritten {};
    ASSERT_EQ(::stat((d.path / "src/Tools/kept").c_str(), &kept), 0);
    ASSERT_EQ(::stat((d.path / "src/Tools/rewritten").c_str(), &rewritten), 0);
    EXPECT_EQ(kept.st_mode & 07777, 06755u) << "the program as it was moved";
    EXPECT_EQ(kept.st_mtim.tv_nsec, 987654321);
    EXPECT_EQ(rewritten.st_mode & 07777, 0755u) << "other bytes come back without the set-id bits";
    EXPECT_NE(rewritten.st_mtim.tv_nsec, 987654321) << "and keep the time the stick gave them";
    EXPECT_EQ(read_file(d.path / "src/Tools/rewritten"), std::string(3000, 'X'));
}

INSTANTIATE_TEST_SUITE_P(Sticks, ProgramRewrittenOnAStick, ::testing::Values(StickKind::fat, StickKind::exfat),
                         StickCaseName{});

}  // namespace
}  // namespace folvin::test
