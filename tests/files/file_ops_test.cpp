// File operations beyond the matrix: the rules of pasting, deleting into the trash folder,
// undo, tags that follow files, and batch renames.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "files/file_ops.h"
#include "files/op_feedback.h"
#include "files/tags.h"
#include "files/trash.h"
#include "files/undo.h"
#include "support/temp_dir.h"
#include "files/op_wait.h"
#include "files/scratch_mount.h"
#include "support/log_capture.h"
#include "support/normal_user.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;
using files::OpFeedback;
using files::OpFeedbackKind;

class FileOps : public ::testing::Test {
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
};

// A cut pasted into the folder it is in has nothing to do: nothing fails and nothing is said (through
// a link to the folder: below); with another item, only that one counts.
TEST_F(FileOps, CopyIntoOwnFolderNumbersAndCutThereDoesNothingAndSaysNothing) {
    TempDir d;
    d.write("f/report.pdf", "pdf");
    d.write("g/other.txt", "other");
    files::paste_files_task(d.path / "f", {d.path / "f/report.pdf"}, false, {});
    EXPECT_EQ(read_file(d.path / "f/report (2).pdf"), "pdf");
    auto fb = files::take_op_feedback();
    ASSERT_EQ(fb.size(), 1u);
    EXPECT_EQ(fb[0], (OpFeedback{1, 0, OpFeedbackKind::pasted}));
    files::take_undo_records();
    files::paste_files_task(d.path / "f", {d.path / "f/report.pdf"}, true, {});
    EXPECT_EQ(read_file(d.path / "f/report.pdf"), "pdf");
    EXPECT_EQ(files::take_op_feedback(), std::vector<OpFeedback>{}) << "nothing failed";
    EXPECT_TRUE(files::take_undo_records().empty());
    files::paste_files_task(d.path / "f", {d.path / "f/report.pdf", d.path / "g/other.txt"}, true, {});
    fb = files::take_op_feedback();
    ASSERT_EQ(fb.size(), 1u);
    EXPECT_EQ(fb[0].done, 1u);
    EXPECT_EQ(fb[0].failed, 0u);
    EXPECT_EQ(read_file(d.path / "f/other.txt"), "other");
    EXPECT_TRUE(files::take_repaint_request());
}

TEST_F(FileOps, FolderIntoItsOwnSubfolderFailsForThatItemOnly) {
    TempDir d;
    d.write("top/sub/x", "x");
    d.write("other.txt", "o");
    auto recs = files::batch_transfer(d.path / "top/sub", {d.path / "top", d.path / "other.txt"}, false);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].destination, d.path / "top/sub/other.txt");
    // Also through a link that leads back into the source.
    fs::create_symlink(d.path / "top/sub", d.path / "via-link");
    EXPECT_TRUE(files::batch_transfer(d.path / "via-link", {d.path / "top"}, false).empty());
    EXPECT_FALSE(fs::exists(d.path / "top/sub/top"));
}

TEST_F(FileOps, SourceNamesComeFromTheirLastComponent) {
    TempDir d;
    d.write("src/dir/inner.txt", "in");
    d.write("src/file.txt", "f");
    d.mkdir("dst");
    struct Case {
        fs::path source;
        std::optional<fs::path> lands_at;  // none: the item is skipped
    };
    const Case cases[] = {
        {d.path / "src/dir/", d.path / "dst/dir"},          // a trailing separator names the folder
        {d.path / "src/./file.txt", d.path / "dst/file.txt"},
        {"/", std::nullopt},                                  // no last name
        {d.path / "src/..", std::nullopt},                    // resolves to the destination's parent
    };
    for (const auto& c : cases) {
        auto recs = files::batch_transfer(d.path / "dst", {c.source}, false);
        if (!c.lands_at) {
            EXPECT_TRUE(recs.empty()) << c.source;
            continue;
        }
        ASSERT_EQ(recs.size(), 1u) << c.source;
        EXPECT_EQ(recs[0].destination, *c.lands_at) << c.source;
        EXPECT_TRUE(fs::exists(*c.lands_at)) << c.source;
    }
    EXPECT_EQ(read_file(d.path / "dst/dir/inner.txt"), "in");
}

TEST_F(FileOps, DeleteSameNamesThenUndoPutsEachBack) {
    TempDir d;
    d.write("one/a.txt", "first");
    d.write("two/a.txt", "second");
    files::PENDING_FILE_OPS.fetch_add(1);
    files::delete_files_task({d.path / "one/a.txt", d.path / "two/a.txt"}, {});
    EXPECT_EQ(files::PENDING_FILE_OPS.load(), 0u);
    fs::path t = files::trash_dir();
    EXPECT_EQ(read_file(t / "a.txt"), "first");
    EXPECT_EQ(read_file(t / "a (2).txt"), "second");
    EXPECT_FALSE(fs::exists(d.path / "one/a.txt"));

    // Meanwhile a new file takes one former place: that item comes back beside it.
    d.write("two/a.txt", "newcomer");
    WakeCounter w;
    ASSERT_TRUE(files::undo_last_file_op(w.fn()));
    ASSERT_TRUE(w.wait_for(1));
    EXPECT_EQ(files::PENDING_FILE_OPS.load(), 0u);
    EXPECT_EQ(read_file(d.path / "one/a.txt"), "first");
    EXPECT_EQ(read_file(d.path / "two/a.txt"), "newcomer");
    EXPECT_EQ(read_file(d.path / "two/a (2).txt"), "second");
    EXPECT_FALSE(files::undo_last_file_op(w.fn())) << "nothing left to undo";
}

TEST_F(FileOps, UndoOfACopiedTaggedFolderDropsOnlyTheCopysTags) {
    TempDir d;
    d.write("src/f/inner.txt", "i");
    d.mkdir("dst");
    files::with_tag_store_write([&](files::TagStore& s) {
        s.add_tag_to_path(d.path / "src/f", 1);
        s.add_tag_to_path(d.path / "src/f/inner.txt", 2);
    });
    files::paste_files_task(d.path / "dst", {d.path / "src/f"}, false, {});
    auto has = [](const fs::path& p, std::uint32_t id) {
        return files::with_tag_store_read([&](const files::TagStore& s) { return s.has_tag(p, id); });
    };
    EXPECT_TRUE(has(d.path / "dst/f/inner.txt", 2));
    WakeCounter w;
    ASSERT_TRUE(files::undo_last_file_op(w.fn()));
    ASSERT_TRUE(w.wait_for(1));
    EXPECT_FALSE(fs::exists(d.path / "dst/f"));
    EXPECT_FALSE(has(d.path / "dst/f/inner.txt", 2));
    EXPECT_FALSE(has(d.path / "dst/f", 1));
    EXPECT_TRUE(has(d.path / "src/f", 1));
    EXPECT_TRUE(has(d.path / "src/f/inner.txt", 2));
    // The undone copy is kept in the trash folder, not destroyed.
    EXPECT_EQ(read_file(files::trash_dir() / "f/inner.txt"), "i");
}

TEST_F(FileOps, TagsFollowAMove) {
    TempDir d;
    d.write("a/file", "x");
    d.mkdir("b");
    files::with_tag_store_write([&](files::TagStore& s) { s.add_tag_to_path(d.path / "a/file", 4); });
    settings::TAGS_DIRTY.store(false);
    files::paste_files_task(d.path / "b", {d.path / "a/file"}, true, {});
    EXPECT_TRUE(files::with_tag_store_read([&](const files::TagStore& s) { return s.has_tag(d.path / "b/file", 4); }));
    EXPECT_TRUE(settings::TAGS_DIRTY.load());
}

TEST_F(FileOps, RenameSwapAndCaseChangeGoThroughTemporaryNames) {
    TempDir d;
    d.write("a", "A");
    d.write("b", "B");
    auto out = files::rename_paths({{d.path / "a", d.path / "b"}, {d.path / "b", d.path / "a"}});
    EXPECT_EQ(out.failed, 0u);
    EXPECT_EQ(out.done.size(), 2u);
    EXPECT_EQ(read_file(d.path / "a"), "B");
    EXPECT_EQ(read_file(d.path / "b"), "A");

    d.write("File.txt", "F");
    out = files::rename_paths({{d.path / "File.txt", d.path / "file.txt"}});
    EXPECT_EQ(out.failed, 0u);
    EXPECT_EQ(read_file(d.path / "file.txt"), "F");
    EXPECT_FALSE(fs::exists(d.path / "File.txt"));
    for (auto& e : fs::directory_iterator(d.path)) EXPECT_FALSE(e.path().filename().native().starts_with("~folvin"));
}

TEST_F(FileOps, RenameOntoAnOutsideItemFailsAndKeepsBoth) {
    TempDir d;
    d.write("a", "A");
    d.write("b", "B");
    d.write("c", "C");
    // b -> c would replace c, which is not part of the list: refused, and b stays.
    auto out = files::rename_paths({{d.path / "a", d.path / "b"}, {d.path / "b", d.path / "c"}});
    EXPECT_EQ(out.failed, 2u);
    ASSERT_EQ(out.done.size(), 0u) << "a -> b needs b free, and b could not leave";
    EXPECT_EQ(read_file(d.path / "a"), "A");
    EXPECT_EQ(read_file(d.path / "b"), "B");
    EXPECT_EQ(read_file(d.path / "c"), "C");
    for (auto& e : fs::directory_iterator(d.path)) EXPECT_FALSE(e.path().filename().native().starts_with("~folvin"));
}

// A rename in place: tags follow, the undo stack takes one pair, and nothing is ever replaced; every
// refusal says which kind it was and changes nothing.
TEST_F(FileOps, RenameInPlaceGoesOnTheUndoStackAndNeverReplaces) {
    using Kind = files::RenameFailure::Kind;
    TempDir d;
    d.write("old.txt", "o");
    d.write("taken.txt", "t");
    files::with_tag_store_write([&](files::TagStore& s) { s.add_tag_to_path(d.path / "old.txt", 3); });
    EXPECT_EQ(files::rename_in_place(d.path / "old.txt", "taken.txt").error().kind, Kind::exists);
    EXPECT_EQ(files::rename_in_place(d.path / "old.txt", "a/b").error().kind, Kind::invalid_name);
    EXPECT_EQ(files::rename_in_place(d.path / "old.txt", "..").error().kind, Kind::invalid_name);
    EXPECT_EQ(files::rename_in_place(d.path / "gone.txt", "new.txt").error().kind, Kind::vanished);
    EXPECT_TRUE(files::take_undo_records().empty());
    EXPECT_EQ(read_file(d.path / "taken.txt"), "t");

    auto done = files::rename_in_place(d.path / "old.txt", "new: name?.txt");
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, d.path / "new: name?.txt");
    EXPECT_EQ(read_file(*done), "o");
    EXPECT_TRUE(files::with_tag_store_read([&](const files::TagStore& s) { return s.has_tag(*done, 3); }));
    const auto records = files::take_undo_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, files::UndoKind::rename);
    EXPECT_EQ(records[0].renames, (std::vector<files::RenamePair>{{d.path / "old.txt", *done}}));
}

TEST_F(FileOps, RenameUndoThroughItsThread) {
    TempDir d;
    d.write("old", "o");
    auto out = files::rename_paths({{d.path / "old", d.path / "new"}});
    files::push_undo_record({files::UndoKind::rename, {}, out.done});
    WakeCounter w;
    ASSERT_TRUE(files::undo_last_file_op(w.fn()));
    ASSERT_TRUE(w.wait_for(1));
    EXPECT_EQ(read_file(d.path / "old"), "o");
    auto fb = files::take_op_feedback();
    ASSERT_FALSE(fb.empty());
    EXPECT_EQ(fb.back(), (OpFeedback{1, 0, OpFeedbackKind::undone}));
}

// A toast's Undo names its operation: while a later operation is on the stack it undoes nothing, and
// once its own operation was undone another way, neither does it.
TEST_F(FileOps, UndoByTheSerialOfAnOperationOnlyWhileItIsTheNewest) {
    TempDir d;
    d.write("deleted.txt", "d");
    d.write("old", "o");
    files::PENDING_FILE_OPS.fetch_add(1);
    files::delete_files_task({d.path / "deleted.txt"}, {});
    auto fb = files::take_op_feedback();
    ASSERT_EQ(fb.size(), 1u);
    const std::uint64_t deletion = fb[0].undo_serial;
    ASSERT_NE(deletion, 0u) << "the deletion's feedback names its undo record";
    auto out = files::rename_paths({{d.path / "old", d.path / "new"}});
    const std::uint64_t rename = files::push_undo_record({files::UndoKind::rename, {}, out.done});
    EXPECT_GT(rename, deletion);

    WakeCounter w;
    EXPECT_FALSE(files::undo_file_op(deletion, w.fn())) << "the rename came after it";
    EXPECT_FALSE(fs::exists(d.path / "deleted.txt"));
    EXPECT_TRUE(fs::exists(d.path / "new"));

    ASSERT_TRUE(files::undo_last_file_op(w.fn()));  // Ctrl+Z undoes the rename
    ASSERT_TRUE(w.wait_for(1));
    EXPECT_EQ(read_file(d.path / "old"), "o");
    EXPECT_FALSE(files::undo_file_op(rename, w.fn())) << "already undone";
    EXPECT_FALSE(fs::exists(d.path / "deleted.txt"));

    ASSERT_TRUE(files::undo_file_op(deletion, w.fn()));  // now the newest
    ASSERT_TRUE(w.wait_for(2));
    EXPECT_EQ(read_file(d.path / "deleted.txt"), "d");
    EXPECT_TRUE(files::take_undo_records().empty());
}

TEST_F(FileOps, SpawnedDeleteCountsWhileRunning) {
    TempDir d;
    d.write("gone.txt", "g");
    WakeCounter w;
    files::spawn_delete_files({d.path / "gone.txt"}, w.fn());
    ASSERT_TRUE(w.wait_for(1));
    // The count drops right after the wake; the exit sequence waits for it.
    for (int i = 0; i < 1000000 && files::PENDING_FILE_OPS.load() != 0; ++i) std::this_thread::yield();
    EXPECT_EQ(files::PENDING_FILE_OPS.load(), 0u);
    EXPECT_EQ(read_file(files::trash_dir() / "gone.txt"), "g");
    files::spawn_delete_files({}, w.fn());  // nothing at all
    EXPECT_EQ(files::PENDING_FILE_OPS.load(), 0u);
}

TEST_F(FileOps, PushOpFeedbackSkipsEmptyCounts) {
    files::push_op_feedback(OpFeedbackKind::copied, 0, 0);
    EXPECT_TRUE(files::take_op_feedback().empty());
}

TEST_F(FileOps, RemovePathDoesNotFollowLinks) {
    TempDir d;
    d.write("precious/keep.txt", "keep");
    d.mkdir("victim");
    fs::create_symlink(d.path / "precious", d.path / "victim/link-to-precious");
    ASSERT_TRUE(files::remove_path(d.path / "victim"));
    EXPECT_FALSE(fs::exists(d.path / "victim"));
    EXPECT_EQ(read_file(d.path / "precious/keep.txt"), "keep");
}

TEST_F(FileOps, MoveIntoItsOwnFolderThroughALinkIsSkipped) {
    TempDir d;
    d.write("f/item.txt", "i");
    fs::create_symlink(d.path / "f", d.path / "link-to-f");
    fs::create_directory_symlink("f", d.path / "relative-link");
    for (const char* via : {"link-to-f", "relative-link", "f/../f"}) {
        files::paste_files_task(d.path / via, {d.path / "f/item.txt"}, true, {});
        // Nothing to do and nothing failed: nothing is said.
        EXPECT_EQ(files::take_op_feedback(), std::vector<OpFeedback>{}) << via;
    }
    EXPECT_EQ(read_file(d.path / "f/item.txt"), "i");
    EXPECT_FALSE(fs::exists(d.path / "f/item (2).txt"));
    EXPECT_TRUE(files::take_undo_records().empty());
}

// A folder pasted into its own subfolder fails for that item only, and the report says it was a
// folder going into itself (the other items are pasted).
TEST_F(FileOps, AFolderPastedIntoItsOwnSubfolderIsReportedAsSuch) {
    TempDir d;
    d.write("f/sub/x.txt", "x");
    d.write("other.txt", "o");
    for (bool move : {false, true}) {
        files::paste_files_task(d.path / "f/sub", {d.path / "f"}, move, {});
        files::paste_files_task(d.path / "f/sub/", {d.path / "f/", d.path / "other.txt"}, move, {});
        const auto fb = files::take_op_feedback();
        ASSERT_EQ(fb.size(), 2u);
        EXPECT_EQ(fb[0], (OpFeedback{0, 1, OpFeedbackKind::pasted, 0, 0, 1})) << (move ? "move" : "copy");
        EXPECT_EQ(fb[1], (OpFeedback{1, 1, OpFeedbackKind::pasted, 0, 0, 1})) << (move ? "move" : "copy");
        EXPECT_EQ(read_file(d.path / "f/sub/x.txt"), "x");
        EXPECT_EQ(read_file(d.path / "f/sub/other.txt"), "o");
        EXPECT_EQ(fs::exists(d.path / "other.txt"), !move);
        fs::remove(d.path / "f/sub/other.txt");
        if (move) d.write("other.txt", "o");
    }
    EXPECT_TRUE(files::lies_inside_item(d.path / "f/sub/", d.path / "f"));
    EXPECT_TRUE(files::lies_inside_item(d.path / "f/./", d.path / "f"));
    EXPECT_FALSE(files::lies_inside_item(d.path / "f2", d.path / "f"));
    EXPECT_FALSE(files::lies_inside_item(d.path, d.path / "f"));
    files::take_undo_records();
    files::take_repaint_request();
}

TEST_F(FileOps, CopyOrMoveIntoABindMountOfItsOwnSubfolderIsRefusedBeforeWriting) {
    std::string why;
    if (!enter_private_mounts(why)) GTEST_SKIP() << why;
    TempDir d;
    d.write("src/y.txt", "y");
    d.write("src/sub/x.txt", "x");
    d.mkdir("mnt");
    ASSERT_EQ(::mount((d.path / "src/sub").c_str(), (d.path / "mnt").c_str(), nullptr, MS_BIND, nullptr), 0);
    for (bool move : {false, true}) {
        files::paste_files_task(d.path / "mnt", {d.path / "src"}, move, {});
        auto fb = files::take_op_feedback();
        ASSERT_EQ(fb.size(), 1u);
        EXPECT_EQ(fb[0], (OpFeedback{0, 1, OpFeedbackKind::pasted, 0, 0, 1})) << (move ? "move" : "copy");
        std::vector<std::string> in_sub;
        for (auto& e : fs::directory_iterator(d.path / "src/sub")) in_sub.push_back(e.path().filename());
        EXPECT_EQ(in_sub, (std::vector<std::string>{"x.txt"})) << "nothing written into the source";
        EXPECT_EQ(read_file(d.path / "src/y.txt"), "y");
    }
    // The same folder reached by a link is caught the same way.
    fs::create_directory_symlink(d.path / "mnt", d.path / "via-link");
    EXPECT_TRUE(files::batch_transfer(d.path / "via-link", {d.path / "src"}, false).empty());
    unmount(d.path / "mnt");
}

// A folder deleted from another file system, with a read-only subfolder that cannot be removed:
// the item counts as failed, the trash folder holds exactly what moved, and undo puts that back
// into the folder that kept the rest.
TEST_F(FileOps, CrossDeviceDeleteThatCannotRemoveEverythingFailsAndUndoMergesBack) {
    ScratchMount m = mount_scratch_tmpfs("mnt-partial");
    if (!m.ok) GTEST_SKIP() << m.why;
    // No trash folder can be made on that volume: the deletion copies into the main one.
    { std::ofstream(m.top / (".folvin-trash-" + std::to_string(::getuid()))) << "blocks the per-volume trash"; }
    fs::path w = m.top / "w";
    fs::create_directories(w / "ro/deep");
    fs::create_directories(w / "sub");
    std::ofstream(w / "a.txt") << "a";
    std::ofstream(w / "sub/d.txt") << "d";
    std::ofstream(w / "ro/b.txt") << "b";
    std::ofstream(w / "ro/deep/c.txt") << "c";
    ASSERT_TRUE(bind_read_only(w / "ro"));

    files::PENDING_FILE_OPS.fetch_add(1);
    files::delete_files_task({w}, {});
    auto fb = files::take_op_feedback();
    ASSERT_EQ(fb.size(), 1u);
    // Why the rest stayed: the read-only folder is a mount point, which cannot be removed.
    EXPECT_EQ(fb[0].why.reason, std::make_error_code(std::errc::device_or_resource_busy));
    fb[0].why = {};
    EXPECT_EQ(fb[0], (OpFeedback{0, 1, OpFeedbackKind::deleted, 0, fb[0].undo_serial}));
    EXPECT_NE(fb[0].undo_serial, 0u) << "what moved can be undone";
    fs::path t = files::trash_dir() / "w";
    EXPECT_EQ(read_file(t / "a.txt"), "a");
    EXPECT_EQ(read_file(t / "sub/d.txt"), "d");
    EXPECT_FALSE(fs::exists(t / "ro")) << "what stayed is not also in the trash";
    EXPECT_FALSE(fs::exists(w / "a.txt"));
    EXPECT_EQ(read_file(w / "ro/deep/c.txt"), "c");

    WakeCounter wake;
    ASSERT_TRUE(files::undo_last_file_op(wake.fn()));
    ASSERT_TRUE(wake.wait_for(1));
    fb = files::take_op_feedback();
    ASSERT_EQ(fb.size(), 1u);
    EXPECT_EQ(fb[0], (OpFeedback{1, 0, OpFeedbackKind::undone}));
    EXPECT_EQ(read_file(w / "a.txt"), "a");
    EXPECT_EQ(read_file(w / "sub/d.txt"), "d");
    EXPECT_EQ(read_file(w / "ro/b.txt"), "b");
    EXPECT_FALSE(fs::exists(m.top / "w (2)"));
    EXPECT_FALSE(fs::exists(t));
    std::vector<std::string> top;
    for (auto& e : fs::directory_iterator(w)) top.push_back(e.path().filename());
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"a.txt", "ro", "sub"})) << "no staging names left behind";
    unmount(w / "ro");
    unmount(m.top);
}

// ---- A normal user deleting from another file system ----

// Run as the user nobody: a folder on a tmpfs (no trash folder can be made there) with a read-only
// subfolder is deleted into the main trash folder on another file system. The deletion counts as
// failed, the trash holds exactly what moved (not also the read-only folder's file, whose copy got
// the read-only mode too), and undo puts it all back and counts as done. The steps give their own
// exit status, so that the failing one is named.
int read_only_subfolder_steps(const fs::path& w) {
    files::PENDING_FILE_OPS.store(1);
    files::delete_files_task({w}, {});
    auto fb = files::take_op_feedback();
    if (fb.size() != 1 || fb[0].why.reason != std::make_error_code(std::errc::permission_denied)) return 10;
    fb[0].why = {};
    if (fb[0] != OpFeedback{0, 1, OpFeedbackKind::deleted, 0, fb[0].undo_serial}) return 11;
    const fs::path t = files::trash_dir() / "w";
    if (read_file(t / "a.txt") != "a" || read_file(t / "sub/d.txt") != "d") return 12;
    if (fs::exists(t / "lockeddir")) return 13;  // what stayed is not also in the trash
    if (fs::exists(w / "a.txt") || read_file(w / "lockeddir/b") != "b") return 14;
    auto records = files::take_undo_records();
    if (records.size() != 1) return 15;
    const files::UndoOutcome undone = files::undo_transfers(records[0].transfers);
    if (undone.done != 1 || undone.failed != 0) return 16;
    if (read_file(w / "a.txt") != "a" || read_file(w / "sub/d.txt") != "d" || read_file(w / "lockeddir/b") != "b")
        return 17;
    if (fs::exists(t) || fs::exists(w.parent_path() / "w (2)")) return 18;
    std::error_code ec;
    if (fs::directory_iterator(files::trash_dir(), ec) != fs::directory_iterator()) return 19;  // nothing left to recycle
    struct stat st;
    if (::stat((w / "lockeddir").c_str(), &st) != 0 || (st.st_mode & 07777) != 0555) return 20;
    return 0;
}

int read_only_subfolder_as_nobody(const std::vector<std::string>& args) {
    if (!become_nobody_with_data_folder(args.at(1))) return kCannotBecomeNobody;
    return read_only_subfolder_steps(args.at(0));
}
const RegisterChildTask read_only_subfolder_task("delete-read-only-subfolder", read_only_subfolder_as_nobody);

TEST_F(FileOps, NormalUserDeletingAReadOnlySubfolderFromAnotherVolumeGetsEverythingBack) {
    ScratchMount m = mount_scratch_tmpfs("mnt-nobody", "size=16m,mode=0777");
    if (!m.ok) GTEST_SKIP() << m.why;
    const uid_t user = ::geteuid() == 0 ? kNobody : ::getuid();
    // No trash folder can be made on that volume: the deletion copies into the main one.
    { std::ofstream(m.top / (".folvin-trash-" + std::to_string(user))) << "blocks the per-volume trash"; }
    const fs::path w = m.top / "w";
    fs::create_directories(w / "lockeddir");
    fs::create_directories(w / "sub");
    std::ofstream(w / "a.txt") << "a";
    std::ofstream(w / "sub/d.txt") << "d";
    std::ofstream(w / "lockeddir/b") << "b";
    ASSERT_EQ(::chmod((w / "lockeddir").c_str(), 0555), 0);
    TempDir data;
    if (::geteuid() != 0) {
        EXPECT_EQ(read_only_subfolder_steps(w), 0);
    } else {
        hand_to_nobody(w);
        hand_to_nobody(data.path);
        const auto status = run_child_task("delete-read-only-subfolder", {w.string(), data.path.string()});
        ASSERT_TRUE(status);
        if (*status == kCannotBecomeNobody) GTEST_SKIP() << "the suite runs as root and cannot become the user nobody";
        EXPECT_EQ(*status, 0) << "the step that failed (see read_only_subfolder_steps)";
    }
    unmount(m.top);
}

// ---- What a copy keeps and leaves out ----

std::string xattr_of(const fs::path& p, const char* name) {
    char buf[256];
    const ssize_t n = ::lgetxattr(p.c_str(), name, buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

// Copies and moves to another file system keep the owner and group of their sources (when the
// process may give them, as root may) and their extended attributes (other programs' tags).
TEST_F(FileOps, CopiesKeepOwnerGroupAndExtendedAttributes) {
    ScratchMount m = mount_scratch_tmpfs("mnt-owner");
    if (!m.ok) GTEST_SKIP() << m.why;
    TempDir d;
    d.write("src/doc.txt", "doc");
    d.write("src/tree/inner.txt", "inner");
    const bool root = ::geteuid() == 0;
    for (const char* rel : {"src/doc.txt", "src/tree", "src/tree/inner.txt"}) {
        const fs::path p = d.path / rel;
        if (::lsetxattr(p.c_str(), "user.tag", "red", 3, 0) != 0) GTEST_SKIP() << "no user extended attributes here";
        if (root) {
            ASSERT_EQ(::lchown(p.c_str(), kNobody, kNobodyGroup), 0);
        }
    }
    ASSERT_EQ(::chmod((d.path / "src/doc.txt").c_str(), 0640), 0);
    for (bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        const fs::path dst = m.top / (move ? "moved" : "copied");
        fs::create_directories(dst);
        files::paste_files_task(dst, {d.path / "src/doc.txt", d.path / "src/tree"}, move, {});
        for (const char* rel : {"doc.txt", "tree", "tree/inner.txt"}) {
            struct stat st;
            ASSERT_EQ(::lstat((dst / rel).c_str(), &st), 0) << rel;
            EXPECT_EQ(xattr_of(dst / rel, "user.tag"), "red") << rel;
            if (root) {
                EXPECT_EQ(st.st_uid, kNobody) << rel;
                EXPECT_EQ(st.st_gid, kNobodyGroup) << rel;
            }
        }
        struct stat st;
        ASSERT_EQ(::lstat((dst / "doc.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
    EXPECT_FALSE(fs::exists(d.path / "src/doc.txt"));
    unmount(m.top);
}

// A device node or a socket in a copied tree is left out with its reason; the rest is copied, and
// every folder of the copy has its source's mode (a read-only one included).
TEST_F(FileOps, DeviceNodesAndSocketsAreLeftOutAndTheRestIsCopied) {
    ScratchMount m = mount_scratch_tmpfs("mnt-special");
    if (!m.ok) GTEST_SKIP() << m.why;
    TempDir d;
    d.write("src/tree/a.txt", "a");
    d.write("src/tree/ro/b.txt", "b");
    const fs::path sock_path = d.path / "src/tree/app.sock";
    const int sock = test::bind_socket_at(sock_path);
    ASSERT_GE(sock, 0);
    std::uint64_t specials = 1;
    if (::mknod((d.path / "src/tree/null-device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) ++specials;
    ASSERT_EQ(::chmod((d.path / "src/tree/ro").c_str(), 0555), 0);
    ASSERT_EQ(::chmod((d.path / "src/tree").c_str(), 0750), 0);

    LogCapture log;
    for (bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        const fs::path dst = m.top / (move ? "moved" : "copied");
        fs::create_directories(dst);
        files::paste_files_task(dst, {d.path / "src/tree"}, move, {});
        auto fb = files::take_op_feedback();
        ASSERT_EQ(fb.size(), 1u);
        // A move leaves the special files at the source, so it moved in part (neither done whole nor
        // failed, and its undo is offered): their folder stays too, for no other reason.
        EXPECT_EQ(fb[0].partial, move ? 1u : 0u);
        EXPECT_EQ(fb[0].partial_reason, std::error_code{});
        EXPECT_EQ(fb[0].why, files::FailureNote{});
        OpFeedback want{move ? 0u : 1u, 0u, OpFeedbackKind::pasted, specials, fb[0].undo_serial};
        want.partial = fb[0].partial;
        EXPECT_EQ(fb[0], want);
        EXPECT_EQ(read_file(dst / "tree/a.txt"), "a");
        EXPECT_EQ(read_file(dst / "tree/ro/b.txt"), "b");
        EXPECT_FALSE(fs::exists(fs::symlink_status(dst / "tree/app.sock")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(dst / "tree/null-device")));
        struct stat st;
        ASSERT_EQ(::stat((dst / "tree").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0750u);
        ASSERT_EQ(::stat((dst / "tree/ro").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0555u);
        if (move) {
            EXPECT_TRUE(fs::exists(fs::symlink_status(sock_path))) << "the socket stays where it is";
            EXPECT_FALSE(fs::exists(d.path / "src/tree/a.txt"));
        }
    }
    if (log.installed) {
        EXPECT_TRUE(log.mentions(sock_path.native() + " was not copied: it is a socket")) << log.text();
    }
    ::close(sock);
    unmount(m.top);
}

}  // namespace
}  // namespace folvin::test
