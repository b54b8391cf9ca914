// The exit sequence: deleted items go from the trash folders to the system trash (the test
// environment's $XDG_DATA_HOME/Trash), from their former paths where possible.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/fanotify.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <mutex>

#include "app/lifecycle/shutdown.h"
#include "files/file_ops.h"
#include "files/op_journal.h"
#include "files/recovery.h"
#include "files/op_feedback.h"
#include "files/tags.h"
#include "files/trash.h"
#include "files/undo.h"
#include "files/scratch_mount.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/system_trash.h"
#include "settings/settings_values.h"
#include "support/child_task.h"
#include "support/log_capture.h"
#include "support/normal_user.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

fs::path system_trash() { return *platform::local_data_dir() / "Trash"; }

class Shutdown : public ::testing::Test {
protected:
    void SetUp() override {
        files::take_undo_records();
        files::take_op_feedback();
        files::PENDING_FILE_OPS.store(0);
    }
    void TearDown() override { files::PENDING_FILE_OPS.store(0); }

    // Deletes through the real deletion task.
    void delete_paths(const std::vector<fs::path>& paths) {
        files::PENDING_FILE_OPS.fetch_add(1);
        files::delete_files_task(paths, {});
    }
};

TEST_F(Shutdown, RestoredThenRecycledWithItsOrigin) {
    TempDir d;
    d.write("docs/restore-me-1.txt", "one");
    d.write("docs/tree-1/inner.txt", "inner");
    delete_paths({d.path / "docs/restore-me-1.txt", d.path / "docs/tree-1"});
    ASSERT_FALSE(fs::exists(d.path / "docs/restore-me-1.txt"));
    // The parent folder vanished meanwhile: it is made again for the way back.
    fs::remove_all(d.path / "docs");

    auto r = app::finish_deletions();
    EXPECT_EQ(r.recycled, 2u);
    EXPECT_EQ(r.restored, 2u);
    EXPECT_EQ(r.failed, 0u);
    EXPECT_FALSE(r.trash_kept);
    EXPECT_FALSE(fs::exists(files::trash_dir()));
    EXPECT_FALSE(fs::exists(d.path / "docs/restore-me-1.txt"));

    EXPECT_EQ(read_file(system_trash() / "files/restore-me-1.txt"), "one");
    EXPECT_EQ(read_file(system_trash() / "files/tree-1/inner.txt"), "inner");
    std::string info = read_file(system_trash() / "info/restore-me-1.txt.trashinfo");
    EXPECT_NE(info.find("/docs/restore-me-1.txt"), std::string::npos) << "origin recorded: " << info;
    EXPECT_TRUE(files::take_undo_records().empty());
}

TEST_F(Shutdown, OccupiedFormerPathRecyclesFromTheTrashFolderAndLeavesTheNewcomer) {
    TempDir d;
    d.write("occupied-2.txt", "deleted one");
    delete_paths({d.path / "occupied-2.txt"});
    d.write("occupied-2.txt", "newcomer");
    auto r = app::finish_deletions();
    EXPECT_EQ(r.recycled, 1u);
    EXPECT_EQ(r.restored, 0u);
    EXPECT_EQ(read_file(d.path / "occupied-2.txt"), "newcomer");
    EXPECT_EQ(read_file(system_trash() / "files/occupied-2.txt"), "deleted one");
    std::string info = read_file(system_trash() / "info/occupied-2.txt.trashinfo");
    EXPECT_NE(info.find("folvin%20Trash"), std::string::npos) << info;
}

// The folder a refused item of this process is kept in.
fs::path kept_folder() { return files::trash_dir().parent_path() / ("folvin Kept " + std::to_string(::getpid())); }

TEST_F(Shutdown, FailedRecycleKeepsTheItemInAKeptFolder) {
    TempDir d;
    d.write("keep-3.txt", "precious");
    delete_paths({d.path / "keep-3.txt"});
    d.write("keep-3.txt", "newcomer");  // so the item stays in the trash folder
    ASSERT_TRUE(fs::exists(files::trash_dir() / "keep-3.txt"));

    // A system trash that cannot be made: a plain file where its folder should be.
    fs::path blocker = *platform::local_data_dir() / "Trash";
    fs::path moved_aside = *platform::local_data_dir() / "Trash.aside";
    std::error_code ec;
    fs::rename(blocker, moved_aside, ec);
    { std::ofstream(blocker) << "not a folder"; }
    auto r = app::finish_deletions();
    fs::remove(blocker);
    if (fs::exists(moved_aside)) fs::rename(moved_aside, blocker);

    EXPECT_EQ(r.recycled, 0u);
    EXPECT_EQ(r.failed, 1u);
    EXPECT_TRUE(r.trash_kept);
    // Kept under a name later exits leave alone, and listed for the next start.
    const fs::path kept = kept_folder() / "keep-3.txt";
    EXPECT_EQ(r.kept, (std::vector<fs::path>{kept}));
    EXPECT_EQ(read_file(kept), "precious");
    EXPECT_FALSE(fs::exists(files::trash_dir()));
    EXPECT_TRUE(fs::exists(files::journal_dir() / ("kept-" + std::to_string(::getpid()) + ".list")));
    EXPECT_EQ(read_file(d.path / "keep-3.txt"), "newcomer");
    fs::remove_all(kept_folder());
}

// The user deleted it: an item the system trash refuses from its former path goes back into the
// trash folder instead of reappearing there, and the log says where it is kept.
TEST_F(Shutdown, ARestoredItemTheTrashRefusesGoesBackIntoTheTrashFolder) {
    TempDir d;
    d.write("back-4.txt", "b");
    delete_paths({d.path / "back-4.txt"});
    LogCapture log;
    auto r = app::finish_deletions({.recycle = [](const fs::path&) -> std::expected<void, std::string> {
        return std::unexpected("refused");
    }});
    EXPECT_EQ(r.failed, 1u);
    EXPECT_TRUE(r.trash_kept);
    EXPECT_FALSE(fs::exists(d.path / "back-4.txt"));
    fs::path kept = kept_folder() / "back-4.txt";
    EXPECT_EQ(read_file(kept), "b");
    EXPECT_EQ(r.kept, (std::vector<fs::path>{kept}));
    if (log.installed) {
        EXPECT_TRUE(log.mentions(kept.native())) << log.text();
    }
    fs::remove_all(kept_folder());
}

// The same on a real volume the desktop trash refuses: a tmpfs.
TEST_F(Shutdown, ADeletionOnAVolumeWithoutDesktopTrashDoesNotComeBack) {
    ScratchMount m = mount_scratch_tmpfs("mnt-no-trash");
    if (!m.ok) GTEST_SKIP() << m.why;
    std::ofstream(m.top / "gone-10.txt") << "deleted";
    fs::create_directories(m.top / "folder-10/inner");
    std::ofstream(m.top / "folder-10/inner/f") << "f";
    delete_paths({m.top / "gone-10.txt", m.top / "folder-10"});
    ASSERT_FALSE(fs::exists(m.top / "gone-10.txt"));
    LogCapture log;
    auto r = app::finish_deletions();
    EXPECT_EQ(r.recycled, 0u);
    EXPECT_EQ(r.failed, 2u);
    EXPECT_TRUE(r.trash_kept);
    EXPECT_FALSE(fs::exists(m.top / "gone-10.txt")) << "a deleted item must not reappear";
    EXPECT_FALSE(fs::exists(m.top / "folder-10"));
    ASSERT_EQ(r.kept.size(), 2u);
    EXPECT_EQ(read_file(r.kept[0]), "deleted");
    EXPECT_EQ(read_file(r.kept[1] / "inner/f"), "f");
    EXPECT_TRUE(r.kept[0].native().starts_with(m.top.native())) << "kept in the volume's own trash folder";
    if (log.installed) {
        EXPECT_TRUE(log.mentions(r.kept[0].native())) << log.text();
        EXPECT_TRUE(log.mentions(r.kept[1].native())) << log.text();
    }
    unmount(m.top);
}

TEST_F(Shutdown, RunningDeletionIsAwaitedAtMostThreeSecondsAndKeepsTheFolder) {
    TempDir d;
    d.write("early-5.txt", "e");
    delete_paths({d.path / "early-5.txt"});
    files::PENDING_FILE_OPS.store(1);  // a deletion that never ends
    int sleeps = 0;
    std::chrono::milliseconds slept{0};
    std::vector<fs::path> recycled;
    auto r = app::finish_deletions({.sleep =
                                        [&](std::chrono::milliseconds ms) {
                                            ++sleeps;
                                            slept += ms;
                                        },
                                    .recycle = [&](const fs::path& p) -> std::expected<void, std::string> {
                                        recycled.push_back(p);
                                        return {};
                                    }});
    EXPECT_EQ(sleeps, 600);
    EXPECT_EQ(slept, std::chrono::milliseconds(3000));
    EXPECT_TRUE(r.deletion_still_running);
    EXPECT_TRUE(r.trash_kept);
    EXPECT_EQ(recycled, (std::vector<fs::path>{d.path / "early-5.txt"})) << "items chosen so far are recycled";
    EXPECT_TRUE(fs::exists(files::trash_dir()));
}

TEST_F(Shutdown, WaitEndsWhenTheDeletionFinishes) {
    files::PENDING_FILE_OPS.store(1);
    int sleeps = 0;
    auto r = app::finish_deletions({.sleep = [&](std::chrono::milliseconds) {
        if (++sleeps == 3) files::PENDING_FILE_OPS.store(0);
    }});
    EXPECT_EQ(sleeps, 3);
    EXPECT_FALSE(r.deletion_still_running);
}

TEST_F(Shutdown, UndoneDeletionAndLeftoversAndNoDeletions) {
    // No deletions at all: nothing recycled; a missing trash folder is no error.
    std::error_code ec;
    fs::remove_all(files::trash_dir(), ec);
    int calls = 0;
    app::ExitOptions count{.recycle = [&](const fs::path&) -> std::expected<void, std::string> {
        ++calls;
        return {};
    }};
    auto r = app::finish_deletions(count);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(r.trash_kept);

    // An undone deletion is skipped; an item left in the trash folder (an undone copy) is
    // recycled rather than destroyed.
    TempDir d;
    d.write("undone-6.txt", "u");
    d.write("left-6.txt", "l");
    delete_paths({d.path / "undone-6.txt"});
    auto recs = files::take_undo_records();
    ASSERT_EQ(recs.size(), 1u);
    ASSERT_EQ(files::undo_transfers(recs[0].transfers).done, 1u);
    files::push_undo_record(recs[0]);
    ASSERT_TRUE(files::place_item(d.path / "left-6.txt", files::trash_dir(), "left-6.txt", true));
    std::vector<fs::path> recycled;
    r = app::finish_deletions({.recycle = [&](const fs::path& p) -> std::expected<void, std::string> {
        recycled.push_back(p);
        std::error_code e;
        fs::remove_all(p, e);
        return {};
    }});
    EXPECT_EQ(recycled, (std::vector<fs::path>{files::trash_dir() / "left-6.txt"}));
    EXPECT_EQ(read_file(d.path / "undone-6.txt"), "u");
    EXPECT_FALSE(fs::exists(files::trash_dir()));
}

TEST_F(Shutdown, TrashFolderRemovedFromOutsideRecyclesNothing) {
    TempDir d;
    d.write("outside-7.txt", "o");
    delete_paths({d.path / "outside-7.txt"});
    fs::remove_all(files::trash_dir());
    int calls = 0;
    auto r = app::finish_deletions({.recycle = [&](const fs::path&) -> std::expected<void, std::string> {
        ++calls;
        return {};
    }});
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(r.failed, 0u);
    EXPECT_FALSE(r.trash_kept);
    EXPECT_FALSE(fs::exists(d.path / "outside-7.txt"));
}

TEST_F(Shutdown, ExitSequenceSavesInOrder) {
    std::vector<std::string> order;
    settings::TAGS_DIRTY.store(true);
    app::run_exit_sequence({.save_config_if_dirty = [&] { order.push_back("config"); },
                            .save_session = [&] {
                                order.push_back(settings::TAGS_DIRTY.load() ? "session-before-tags" : "session");
                            },
                            .save_layouts_if_dirty = [&] { order.push_back("layouts"); }},
                           {.recycle = [](const fs::path&) -> std::expected<void, std::string> { return {}; }});
    EXPECT_EQ(order, (std::vector<std::string>{"config", "session", "layouts"}));
    EXPECT_FALSE(settings::TAGS_DIRTY.load());
    EXPECT_TRUE(fs::exists(*settings::config_folder() / "tags.ini"));
    // Without a user interface there is no session to save.
    order.clear();
    app::run_exit_sequence({.save_config_if_dirty = [&] { order.push_back("config"); },
                            .save_layouts_if_dirty = [&] { order.push_back("layouts"); }});
    EXPECT_EQ(order, (std::vector<std::string>{"config", "layouts"}));
}

// The other process of the test below: deletes each path given, one operation after the other.
int delete_each(const std::vector<std::string>& paths) {
    files::PENDING_FILE_OPS.store(paths.size());
    for (const std::string& p : paths) files::delete_files_task({fs::path(p)}, {});
    return 0;
}
const RegisterChildTask delete_each_task("delete-each", delete_each);

// A process killed while it copies a deleted folder from another volume leaves its trash folder
// behind. The next exit of this program hands what that process had deleted to the desktop trash;
// the unfinished copy, whose source is still whole, never lands in the trash: the next start
// undoes its deletion by the journal.
TEST_F(Shutdown, TrashOfAKilledProcessIsHandedOverWithoutItsUnfinishedCopies) {
    ScratchMount m = mount_scratch_tmpfs("mnt-killed", "size=64m,mode=0755");
    if (!m.ok) GTEST_SKIP() << m.why;
    // No trash folder on that volume: its items are copied into the main trash folder.
    std::ofstream(m.top / (".folvin-trash-" + std::to_string(::getuid()))) << "blocks the per-volume trash";
    constexpr int kFiles = 200;
    fs::create_directories(m.top / "big-11");
    for (int i = 0; i < kFiles; ++i) std::ofstream(m.top / "big-11" / ("f" + std::to_string(i))) << std::string(4096, 'x');
    TempDir d;
    d.write("done-11.txt", "finished before the kill");

    // Every file the other process opens on the volume waits for this process's answer.
    int fan = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
    if (fan < 0) GTEST_SKIP() << "no fanotify permission events: " << std::strerror(errno);
    ASSERT_EQ(::fanotify_mark(fan, FAN_MARK_ADD | FAN_MARK_MOUNT, FAN_OPEN_PERM, AT_FDCWD, m.top.c_str()), 0)
        << std::strerror(errno);

    pid_t child = spawn_child_task("delete-each", {(d.path / "done-11.txt").string(), (m.top / "big-11").string()});
    ASSERT_GT(child, 0) << std::strerror(errno);
    // Kill it in the middle of the copy: at the 50th file it opens.
    int opens = 0;
    bool killed = false;
    while (!killed) {
        alignas(fanotify_event_metadata) char buf[4096];
        ssize_t n = ::read(fan, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        ASSERT_GT(n, 0) << std::strerror(errno);
        auto* md = reinterpret_cast<fanotify_event_metadata*>(buf);
        for (; FAN_EVENT_OK(md, n); md = FAN_EVENT_NEXT(md, n)) {
            if (md->pid == child && ++opens == 50 && !killed) {
                ::kill(child, SIGKILL);
                killed = true;
            }
            fanotify_response answer{md->fd, FAN_ALLOW};
            ASSERT_EQ(::write(fan, &answer, sizeof answer), static_cast<ssize_t>(sizeof answer));
            ::close(md->fd);
        }
    }
    ::close(fan);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "killed during the copy";

    fs::path folder = files::trash_dir().parent_path();
    fs::path its_trash = folder / ("folvin Trash " + std::to_string(child));
    fs::path its_staging = folder / ("folvin Staging " + std::to_string(child));
    ASSERT_EQ(read_file(its_trash / "done-11.txt"), "finished before the kill");
    ASSERT_FALSE(fs::exists(its_trash / "big-11")) << "an unfinished copy never stands in the trash folder";

    std::vector<fs::path> recycled;
    auto r = app::finish_deletions({.recycle = [&](const fs::path& p) -> std::expected<void, std::string> {
        recycled.push_back(p);
        return platform::move_to_system_trash(p);
    }});
    EXPECT_EQ(recycled, (std::vector<fs::path>{its_trash / "done-11.txt"}));
    EXPECT_EQ(read_file(system_trash() / "files/done-11.txt"), "finished before the kill");
    EXPECT_FALSE(fs::exists(system_trash() / "files/big-11"));
    EXPECT_EQ(r.abandoned, 1u);
    EXPECT_FALSE(fs::exists(its_trash));
    // The unfinished copy is named in its operation's journal: the next start undoes that
    // deletion (every source is whole); an exit before it leaves the copy to it.
    EXPECT_EQ(r.stray_copies, 0u);
    EXPECT_TRUE(fs::exists(its_staging));
    auto recovered = files::recover_interrupted_operations();
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0], (files::RecoveredOperation{files::JournaledOp::deletion, true, false, 1, 0}));
    EXPECT_FALSE(fs::exists(its_staging));
    int left = 0;
    for (auto& e : fs::directory_iterator(m.top / "big-11")) left += read_file(e.path()).size() == 4096 ? 1 : 0;
    EXPECT_EQ(left, kFiles) << "the source is whole";
    unmount(m.top);
}

// A trash folder whose process still runs, one held by a process this one cannot see (its lock is
// taken), and one that belongs to nobody we know are left alone.
TEST_F(Shutdown, TrashFoldersOfRunningProcessesStay) {
    fs::path folder = files::trash_dir().parent_path();
    fs::create_directories(folder);
    pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    fs::path running = folder / ("folvin Trash " + std::to_string(::getppid()));
    fs::path held = folder / ("folvin Trash " + std::to_string(gone));
    fs::path not_ours = folder / "folvin Trash 12x";
    for (const auto& p : {running, held, not_ours}) {
        fs::create_directories(p);
        std::ofstream(p / "item") << "i";
    }
    int lock = ::open(held.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(lock, LOCK_SH), 0);
    auto r = app::finish_deletions({.recycle = [](const fs::path&) -> std::expected<void, std::string> { return {}; }});
    EXPECT_EQ(r.abandoned, 0u);
    for (const auto& p : {running, held, not_ours}) EXPECT_EQ(read_file(p / "item"), "i") << p;
    ::close(lock);
    r = app::finish_deletions({.recycle = [](const fs::path& p) -> std::expected<void, std::string> {
        fs::remove_all(p);
        return {};
    }});
    EXPECT_EQ(r.abandoned, 1u) << "once its lock is free, the folder of the ended process is taken over";
    EXPECT_FALSE(fs::exists(held));
    fs::remove_all(running);
    fs::remove_all(not_ours);
}
// The origin a desktop trash record names (its Path= line, unescaped).
std::string trash_origin(const fs::path& info) {
    const std::string text = read_file(info);
    const auto at = text.find("Path=");
    if (at == std::string::npos) return {};
    std::string out;
    for (std::size_t i = at + 5; i < text.size() && text[i] != '\n'; ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A copy undone during the run goes to the desktop trash from the place the user knew it by, so
// that the desktop trash records that place (not the program's trash folder) as its origin; when
// that place was taken again, from a free numbered name beside it.
TEST_F(Shutdown, UndoneCopiesAreRecycledFromWhereTheUserKnewThem) {
    TempDir d;
    d.write("src/copied-12.txt", "copy one");
    d.write("src/taken-12.txt", "copy two");
    d.mkdir("dst");
    files::paste_files_task(d.path / "dst", {d.path / "src/copied-12.txt", d.path / "src/taken-12.txt"}, false, {});
    auto recs = files::take_undo_records();
    ASSERT_EQ(recs.size(), 1u);
    ASSERT_EQ(files::undo_transfers(recs[0].transfers).done, 2u);
    ASSERT_FALSE(fs::exists(d.path / "dst/copied-12.txt"));
    d.write("dst/taken-12.txt", "newcomer");
    auto r = app::finish_deletions();
    EXPECT_EQ(r.recycled, 2u);
    EXPECT_EQ(r.failed, 0u);
    EXPECT_EQ(trash_origin(system_trash() / "info/copied-12.txt.trashinfo"), (d.path / "dst/copied-12.txt").string());
    EXPECT_EQ(trash_origin(system_trash() / "info/taken-12 (2).txt.trashinfo"),
              (d.path / "dst/taken-12 (2).txt").string());
    EXPECT_EQ(read_file(system_trash() / "files/taken-12 (2).txt"), "copy two");
    EXPECT_EQ(read_file(d.path / "dst/taken-12.txt"), "newcomer");
    EXPECT_FALSE(fs::exists(d.path / "dst/copied-12.txt"));
    EXPECT_FALSE(fs::exists(d.path / "dst/taken-12 (2).txt"));
}

// The other process of the test below: deletes the paths, then runs its exit sequence.
int delete_then_exit(const std::vector<std::string>& paths) {
    for (const std::string& p : paths) {
        files::PENDING_FILE_OPS.store(1);
        files::delete_files_task({fs::path(p)}, {});
    }
    app::finish_deletions();
    return 0;
}
const RegisterChildTask delete_then_exit_task("delete-then-exit", delete_then_exit);

// Items the desktop trash refuses (a tmpfs has none) are not retried at every exit: the next start
// finds them, names the count and the place, and deletes them for good on the user's word.
TEST_F(Shutdown, RefusedItemsAreFoundAtTheNextStartAndDeletedForGoodOnRequest) {
    ScratchMount m = mount_scratch_tmpfs("mnt-refused");
    if (!m.ok) GTEST_SKIP() << m.why;
    std::ofstream(m.top / "refused-13.txt") << "r";
    fs::create_directories(m.top / "refused-dir-13/inner");
    ASSERT_EQ(::chmod((m.top / "refused-dir-13/inner").c_str(), 0555), 0);
    const auto status = run_child_task("delete-then-exit", {(m.top / "refused-13.txt").string(),
                                                            (m.top / "refused-dir-13").string()});
    ASSERT_EQ(status, 0);
    ASSERT_FALSE(fs::exists(m.top / "refused-13.txt")) << "a deleted item does not come back";

    // This process's exit does not try them again.
    int calls = 0;
    app::finish_deletions({.recycle = [&](const fs::path&) -> std::expected<void, std::string> {
        ++calls;
        return {};
    }});
    EXPECT_EQ(calls, 0);

    // The next start.
    auto kept = files::find_kept_folders();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].items, 2u);
    EXPECT_TRUE(kept[0].path.native().starts_with(m.top.native())) << kept[0].path;
    EXPECT_TRUE(kept[0].path.filename().native().starts_with("folvin Kept ")) << kept[0].path;
    EXPECT_EQ(files::find_kept_folders().size(), 1u) << "told again at every start until the user acts";

    const auto done = files::delete_kept_folders({kept[0].path});
    EXPECT_EQ(done.deleted, 2u);
    EXPECT_EQ(done.failed, 0u);
    EXPECT_FALSE(fs::exists(kept[0].path));
    EXPECT_TRUE(files::find_kept_folders().empty());
    // The child's list is gone. A list of this process's own (an earlier test in it kept folders) is
    // never read by itself, so it is not the child's to remove.
    const std::string own = "kept-" + std::to_string(::getpid()) + ".list";
    std::error_code ec;
    for (auto& e : fs::directory_iterator(files::journal_dir(), ec)) {
        const std::string n = e.path().filename().native();
        EXPECT_FALSE(n.starts_with("kept-") && n != own) << e.path();
    }
    unmount(m.top);
}

}  // namespace
}  // namespace folvin::test
