// The exit sequence: deleted items go from the trash folders to the system trash (the test
// environment's $XDG_DATA_HOME/Trash), from their former paths where possible.
#include <gtest/gtest.h>

#include <fstream>

#include "app/shutdown.h"
#include "files/file_ops.h"
#include "files/op_feedback.h"
#include "files/tags.h"
#include "files/trash.h"
#include "files/undo.h"
#include "platform/folders.h"
#include "settings/settings_values.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

// Asked for anew at each call. The dereference needs a known data folder; the tests look below it
// for files/ (the items) and info/ (a .trashinfo record for each).
fs::path system_trash() { return *platform::local_data_dir() / "Trash"; }

// The undo records, the feedback and the pending counter outlive a test, so each test starts by
// draining them: a record left by an earlier test would be one more deletion for finish_deletions
// to work on and would upset the exact counts checked here.
class Shutdown : public ::testing::Test {
protected:
    void SetUp() override {
        files::take_undo_records();
        files::take_op_feedback();
        files::PENDING_FILE_OPS.store(0);
    }
    // One test leaves the counter at 1 on purpose; left so, the next exit sequence would wait for
    // a deletion that never ends.
    void TearDown() override { files::PENDING_FILE_OPS.store(0); }

    // Deletes through the real deletion task.
    void delete_paths(const std::vector<fs::path>& paths) {
        // Raised before the task starts, because the task lowers it again when it ends. After this
        // method the counter is back where it was and finish_deletions has nothing to wait for.
        files::PENDING_FILE_OPS.fetch_add(1);
        files::delete_files_task(paths, {});
    }
};

TEST_F(Shutdown, RestoredThenRecycledWithItsOrigin) {
    TempDir d;
    d.write("docs/restore-me-1.txt", "one");
    d.write("docs/tree-1/inner.txt", "inner");
    // A file and a folder count as one item each, whatever the folder holds, hence the counts of 2
    // below.
    delete_paths({d.path / "docs/restore-me-1.txt", d.path / "docs/tree-1"});
    ASSERT_FALSE(fs::exists(d.path / "docs/restore-me-1.txt"));
    // The parent folder vanished meanwhile: it is made again for the way back.
    fs::remove_all(d.path / "docs");

    auto r = app::finish_deletions();
    EXPECT_EQ(r.recycled, 2u);
    // The same two items are in both counts: each is first moved back to its former path and then
    // recycled from there, which is how the system trash learns the real origin.
    EXPECT_EQ(r.restored, 2u);
    EXPECT_EQ(r.failed, 0u);
    EXPECT_FALSE(r.trash_kept);
    EXPECT_FALSE(fs::exists(files::trash_dir()));
    EXPECT_FALSE(fs::exists(d.path / "docs/restore-me-1.txt"));

    EXPECT_EQ(read_file(system_trash() / "files/restore-me-1.txt"), "one");
    EXPECT_EQ(read_file(system_trash() / "files/tree-1/inner.txt"), "inner");
    std::string info = read_file(system_trash() / "info/restore-me-1.txt.trashinfo");
    EXPECT_NE(info.find("/docs/restore-me-1.txt"), std::string::npos) << "origin recorded: " << info;
    // The exit sequence uses up the undo records, so none is left pointing at an item that has
    // gone.
    EXPECT_TRUE(files::take_undo_records().empty());
}

TEST_F(Shutdown, OccupiedFormerPathRecyclesFromTheTrashFolderAndLeavesTheNewcomer) {
    TempDir d;
    d.write("occupied-2.txt", "deleted one");
    delete_paths({d.path / "occupied-2.txt"});
    // Takes the former path after the deletion, so moving the item back would overwrite this file.
    // The item is recycled straight from the trash folder instead: recycled 1, restored 0.
    d.write("occupied-2.txt", "newcomer");
    auto r = app::finish_deletions();
    EXPECT_EQ(r.recycled, 1u);
    EXPECT_EQ(r.restored, 0u);
    EXPECT_EQ(read_file(d.path / "occupied-2.txt"), "newcomer");
    EXPECT_EQ(read_file(system_trash() / "files/occupied-2.txt"), "deleted one");
    std::string info = read_file(system_trash() / "info/occupied-2.txt.trashinfo");
    // The price of that route: the record names the trash folder as the origin, with its space
    // escaped as %20.
    EXPECT_NE(info.find("folvin%20Trash"), std::string::npos) << info;
}

TEST_F(Shutdown, FailedRecycleKeepsTheTrashFolder) {
    TempDir d;
    d.write("keep-3.txt", "precious");
    delete_paths({d.path / "keep-3.txt"});
    d.write("keep-3.txt", "newcomer");  // so the item stays in the trash folder
    fs::path in_trash = files::trash_dir() / "keep-3.txt";
    ASSERT_TRUE(fs::exists(in_trash));

    // A system trash that cannot be made: a plain file where its folder should be.
    fs::path blocker = *platform::local_data_dir() / "Trash";
    fs::path moved_aside = *platform::local_data_dir() / "Trash.aside";
    std::error_code ec;
    // The error is ignored because there may be no system trash yet, as when this test runs alone;
    // the exists check further down allows for the same case.
    fs::rename(blocker, moved_aside, ec);
    { std::ofstream(blocker) << "not a folder"; }
    auto r = app::finish_deletions();
    // The real system trash is put back before the checks, since later tests in the same process
    // use it too.
    fs::remove(blocker);
    if (fs::exists(moved_aside)) fs::rename(moved_aside, blocker);

    EXPECT_EQ(r.recycled, 0u);
    EXPECT_EQ(r.failed, 1u);
    EXPECT_TRUE(r.trash_kept);
    EXPECT_EQ(read_file(in_trash), "precious");
    EXPECT_EQ(read_file(d.path / "keep-3.txt"), "newcomer");
    // The item was kept on purpose. Left here, it would be a leftover that the exit sequence of a
    // later test recycles and counts.
    fs::remove(in_trash);
}

TEST_F(Shutdown, ARestoredItemTheTrashRefusesStaysAtItsFormerPath) {
    TempDir d;
    d.write("back-4.txt", "b");
    delete_paths({d.path / "back-4.txt"});
    // By the time this refuses, the item is already back at its former path. It stays there and is
    // not moved into the trash folder again, yet the result still counts it as failed and reports
    // trash_kept.
    auto r = app::finish_deletions({.recycle = [](const fs::path&) -> std::expected<void, std::string> {
        return std::unexpected("refused");
    }});
    EXPECT_EQ(r.failed, 1u);
    EXPECT_TRUE(r.trash_kept);
    EXPECT_EQ(read_file(d.path / "back-4.txt"), "b");
}

TEST_F(Shutdown, RunningDeletionIsAwaitedAtMostThreeSecondsAndKeepsTheFolder) {
    TempDir d;
    d.write("early-5.txt", "e");
    delete_paths({d.path / "early-5.txt"});
    files::PENDING_FILE_OPS.store(1);  // a deletion that never ends
    int sleeps = 0;
    std::chrono::milliseconds slept{0};
    std::vector<fs::path> recycled;
    // The sleep only adds up the time asked for, so the test does not really wait.
    auto r = app::finish_deletions({.sleep =
                                        [&](std::chrono::milliseconds ms) {
                                            ++sleeps;
                                            slept += ms;
                                        },
                                    .recycle = [&](const fs::path& p) -> std::expected<void, std::string> {
                                        // Reports success without touching the file; only the path
                                        // it was handed matters here.
                                        recycled.push_back(p);
                                        return {};
                                    }});
    // 600 sleeps of 5 ms make the limit of 3000 ms.
    EXPECT_EQ(sleeps, 600);
    EXPECT_EQ(slept, std::chrono::milliseconds(3000));
    EXPECT_TRUE(r.deletion_still_running);
    EXPECT_TRUE(r.trash_kept);
    EXPECT_EQ(recycled, (std::vector<fs::path>{d.path / "early-5.txt"})) << "items chosen so far are recycled";
    // The folder stays although its known item was taken, as the deletion still counted as running
    // could yet put something there.
    EXPECT_TRUE(fs::exists(files::trash_dir()));
}

TEST_F(Shutdown, WaitEndsWhenTheDeletionFinishes) {
    files::PENDING_FILE_OPS.store(1);
    int sleeps = 0;
    auto r = app::finish_deletions({.sleep = [&](std::chrono::milliseconds) {
        // The counter falls to 0 during the third sleep and is looked at again after each one, so
        // there is no fourth.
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
    // Takes the record out to undo it, then pushes it back, so that the exit sequence meets a
    // deletion whose item is no longer in the trash folder.
    auto recs = files::take_undo_records();
    ASSERT_EQ(recs.size(), 1u);
    ASSERT_EQ(files::undo_transfers(recs[0].transfers).done, 1u);
    files::push_undo_record(recs[0]);
    // Puts a file into the trash folder with no undo record, so only a look through the folder
    // itself can find it.
    ASSERT_TRUE(files::place_item(d.path / "left-6.txt", files::trash_dir(), "left-6.txt", true));
    std::vector<fs::path> recycled;
    r = app::finish_deletions({.recycle = [&](const fs::path& p) -> std::expected<void, std::string> {
        recycled.push_back(p);
        std::error_code e;
        // Really takes the item away, as a system trash would, so that the trash folder ends up
        // empty and its removal can be checked.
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
    // The undo record remains but its item is gone: it is passed over, neither recycled nor
    // counted as failed.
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
                                // Reads the flag at the moment the session is saved, so the plain
                                // "session" entry proves that the tags were written before it.
                                order.push_back(settings::TAGS_DIRTY.load() ? "session-before-tags" : "session");
                            },
                            .save_layouts_if_dirty = [&] { order.push_back("layouts"); }},
                           {.recycle = [](const fs::path&) -> std::expected<void, std::string> { return {}; }});
    EXPECT_EQ(order, (std::vector<std::string>{"config", "session", "layouts"}));
    EXPECT_FALSE(settings::TAGS_DIRTY.load());
    EXPECT_TRUE(fs::exists(*settings::config_folder() / "tags.ini"));
    // Without a user interface there is no session to save.
    order.clear();
    // With save_session left unset that step is skipped, and the other two keep their order.
    app::run_exit_sequence({.save_config_if_dirty = [&] { order.push_back("config"); },
                            .save_layouts_if_dirty = [&] { order.push_back("layouts"); }});
    EXPECT_EQ(order, (std::vector<std::string>{"config", "layouts"}));
}

}  // namespace
}  // namespace folvin::test
