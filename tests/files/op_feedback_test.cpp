// What the file operations report of their failed items: the system's reason for the first one, and
// for an undo, where the items it could not put back still are. Each reason is made for real: a full
// file system, an unreadable file (as a normal user), a target path too long, a folder the kernel
// won't move, an item another program removed, a folder that turned read-only.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/file_ops.h"
#include "files/op_feedback.h"
#include "files/op_wait.h"
#include "files/scratch_mount.h"
#include "files/tags.h"
#include "files/trash.h"
#include "files/undo.h"
#include "support/normal_user.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;
using files::OpFeedback;
using files::OpFeedbackKind;

std::error_code errc(int e) { return {e, std::generic_category()}; }

class OpFeedbackReasons : public ::testing::Test {
protected:
    void SetUp() override {
        files::take_undo_records();
        files::take_op_feedback();
        files::take_repaint_request();
        files::TAG_STORE.write(files::TagStore::make_default());
        ASSERT_TRUE(files::ensure_trash_dir());
        std::error_code ec;
        for (auto& e : fs::directory_iterator(files::trash_dir(), ec)) fs::remove_all(e.path(), ec);
    }

    // The one record of `kind` the operation left.
    static OpFeedback only(OpFeedbackKind kind) {
        auto fb = files::take_op_feedback();
        EXPECT_EQ(fb.size(), 1u);
        for (const auto& f : fb)
            if (f.kind == kind) return f;
        return OpFeedback{0, 0, kind};
    }

    // Undoes the newest operation and gives what the undo reported.
    static OpFeedback undo() {
        WakeCounter wake;
        EXPECT_NE(files::undo_last_file_op(wake.fn()), 0u);
        EXPECT_TRUE(wake.wait_for(1));
        return only(OpFeedbackKind::undone);
    }
};

// A cut pasted, the pasted file then removed by another program: the undo puts nothing back and says
// so, with the reason, and names no place (nothing of it is anywhere).
TEST_F(OpFeedbackReasons, UndoOfAPasteWhoseItemIsGoneCountsItFailedAndSaysWhy) {
    TempDir d;
    d.write("src/a.txt", "a");
    d.mkdir("dst");
    files::paste_files_task(d.path / "dst", {d.path / "src/a.txt"}, true, {});
    EXPECT_EQ(only(OpFeedbackKind::pasted), (OpFeedback{1, 0, OpFeedbackKind::pasted}));
    fs::remove(d.path / "dst/a.txt");
    const OpFeedback u = undo();
    EXPECT_EQ(u.done, 0u);
    EXPECT_EQ(u.failed, 1u);
    EXPECT_EQ(u.why.reason, errc(ENOENT));
    EXPECT_EQ(u.why.stayed, 0u);
    EXPECT_TRUE(u.why.stayed_in.empty());
    EXPECT_FALSE(fs::exists(d.path / "src/a.txt"));
}

// A deletion whose folder turned read-only before the undo: the item stays in the trash folder, and
// the undo says why and that it is there. The other item of the deletion goes back.
TEST_F(OpFeedbackReasons, UndoOfADeletionThatCannotGoBackSaysWhereTheItemStays) {
    std::string why;
    if (!enter_private_mounts(why)) GTEST_SKIP() << why;
    TempDir d;
    d.write("locked/a.txt", "a");
    d.write("open/b.txt", "b");
    files::PENDING_FILE_OPS.fetch_add(1);
    files::delete_files_task({d.path / "locked/a.txt", d.path / "open/b.txt"}, {});
    const OpFeedback deleted = only(OpFeedbackKind::deleted);
    EXPECT_EQ(deleted.done, 2u);
    EXPECT_EQ(deleted.failed, 0u);
    if (!bind_read_only(d.path / "locked")) GTEST_SKIP() << "no read-only bind mount here";

    const OpFeedback u = undo();
    EXPECT_EQ(u.done, 1u);
    EXPECT_EQ(u.failed, 1u);
    EXPECT_EQ(u.why.reason, errc(EROFS));
    EXPECT_EQ(u.why.stayed, 1u);
    EXPECT_EQ(u.why.stayed_in, std::vector<fs::path>{files::trash_dir()});
    EXPECT_EQ(read_file(files::trash_dir() / "a.txt"), "a");
    EXPECT_EQ(read_file(d.path / "open/b.txt"), "b");
    EXPECT_EQ(files::PENDING_FILE_OPS.load(), 0u);
    unmount(d.path / "locked");
}

// A copy onto a full file system: "No space left on device", the other item arrives.
TEST_F(OpFeedbackReasons, PasteOntoAFullFileSystemSaysNoSpace) {
    ScratchMount m = mount_scratch_tmpfs("mnt-full", "size=256k,mode=0755");
    if (!m.ok) GTEST_SKIP() << m.why;
    TempDir d;
    d.write("small.txt", "small");
    d.write("big.bin", std::string(1 << 20, 'x'));
    for (bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        const fs::path dst = m.top / (move ? "moved" : "copied");
        fs::create_directories(dst);
        files::paste_files_task(dst, {d.path / "small.txt", d.path / "big.bin"}, move, {});
        const OpFeedback f = only(OpFeedbackKind::pasted);
        EXPECT_EQ(f.done, 1u);
        EXPECT_EQ(f.failed, 1u);
        EXPECT_EQ(f.why.reason, errc(ENOSPC));
        EXPECT_FALSE(fs::exists(dst / "big.bin"));
        EXPECT_EQ(read_file(d.path / "big.bin").size(), std::size_t{1} << 20) << "the source stays whole";
    }
    unmount(m.top);
}

// A name that would make the target's path longer than the system takes: "File name too long".
TEST_F(OpFeedbackReasons, PasteWhoseTargetPathIsTooLongSaysSo) {
    TempDir d;
    const std::string name(200, 'n');
    d.write(name, "long");
    // A folder whose own path fits, with room for a short name, but not with that name below it.
    fs::path deep = d.path / "deep";
    while (deep.native().size() + 201 < PATH_MAX - 120) deep /= std::string(200, 'd');
    deep /= std::string(PATH_MAX - 100 - deep.native().size() - 1, 'e');
    fs::create_directories(deep);
    ASSERT_GT((deep / name).native().size(), static_cast<std::size_t>(PATH_MAX));
    for (bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        files::paste_files_task(deep, {d.path / name}, move, {});
        const OpFeedback f = only(OpFeedbackKind::pasted);
        EXPECT_EQ(f.done, 0u);
        EXPECT_EQ(f.failed, 1u);
        EXPECT_EQ(f.why.reason, errc(ENAMETOOLONG));
        EXPECT_EQ(read_file(d.path / name), "long");
    }
}

// A mount point cannot be moved into the trash folder: "Device or resource busy".
TEST_F(OpFeedbackReasons, DeletingAMountPointSaysTheFolderIsBusy) {
    ScratchMount m = mount_scratch_tmpfs("mnt-busy");
    if (!m.ok) GTEST_SKIP() << m.why;
    std::ofstream(m.top / "inside.txt") << "inside";
    files::PENDING_FILE_OPS.fetch_add(1);
    files::delete_files_task({m.top}, {});
    const OpFeedback f = only(OpFeedbackKind::deleted);
    EXPECT_EQ(f.done, 0u);
    EXPECT_EQ(f.failed, 1u);
    EXPECT_EQ(f.why.reason, errc(EBUSY));
    EXPECT_TRUE(fs::is_directory(m.top));
    unmount(m.top);
}

// ---- A normal user copying a file it cannot read ----

int unreadable_steps(const fs::path& w) {
    files::paste_files_task(w / "dst", {w / "secret.txt", w / "open.txt"}, false, {});
    auto fb = files::take_op_feedback();
    if (fb.size() != 1) return 11;
    if (fb[0].done != 1 || fb[0].failed != 1) return 12;
    if (fb[0].why.reason != errc(EACCES)) return 13;
    if (read_file(w / "dst/open.txt") != "open" || fs::exists(w / "dst/secret.txt")) return 14;
    return 0;
}

int unreadable_as_nobody(const std::vector<std::string>& args) {
    if (!become_nobody_with_data_folder(args.at(1))) return kCannotBecomeNobody;
    return unreadable_steps(args.at(0));
}
const RegisterChildTask unreadable_task("paste-unreadable-file", unreadable_as_nobody);

TEST_F(OpFeedbackReasons, CopyingAnUnreadableFileSaysPermissionDenied) {
    TempDir w, data;
    w.write("secret.txt", "secret");
    w.write("open.txt", "open");
    w.mkdir("dst");
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod((w.path / "secret.txt").c_str(), 0), 0);
        EXPECT_EQ(unreadable_steps(w.path), 0);
        return;
    }
    hand_to_nobody(w.path);
    hand_to_nobody(data.path);
    // Root keeps the file: nobody may not read it.
    ASSERT_EQ(::chown((w.path / "secret.txt").c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod((w.path / "secret.txt").c_str(), 0600), 0);
    const auto status = run_child_task("paste-unreadable-file", {w.path.string(), data.path.string()});
    ASSERT_TRUE(status);
    if (*status == kCannotBecomeNobody) GTEST_SKIP() << "the suite runs as root and cannot become the user nobody";
    EXPECT_EQ(*status, 0) << "the step that failed (see unreadable_steps)";
}

}  // namespace
}  // namespace folvin::test
