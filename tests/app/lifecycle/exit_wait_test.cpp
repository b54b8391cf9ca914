// The exit waits for the renames and moves whose steps a journal follows (a folder moved entry by entry
// on a stick, a move to another file system) as it does for deletions: one the end of the process cut
// short would be ended only by a later start that finds its places.
#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <string>

#include "app/lifecycle/shutdown.h"
#include "files/op_feedback.h"
#include "files/op_journal.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

TEST(ExitWait, ARenameAJournalFollowsIsAwaitedAsADeletionIs) {
    files::PENDING_FILE_OPS.store(0);
    auto recycle = [](const fs::path&) -> std::expected<void, std::string> { return {}; };
    // A rename under way on a stick: its journal is open until it ends.
    auto running = files::OpJournal::create(files::JournaledOp::rename);
    ASSERT_TRUE(running);
    int sleeps = 0;
    auto r = app::finish_deletions({.sleep = [&](std::chrono::milliseconds) {
                                        if (++sleeps == 4) running->finish();
                                    },
                                    .recycle = recycle});
    EXPECT_EQ(sleeps, 4) << "the exit went on while the rename ran";
    EXPECT_FALSE(r.deletion_still_running);

    // One that never ends is awaited three seconds at most, as a deletion is.
    auto stuck = files::OpJournal::create(files::JournaledOp::paste);
    ASSERT_TRUE(stuck);
    std::chrono::milliseconds slept{0};
    r = app::finish_deletions({.sleep = [&](std::chrono::milliseconds ms) { slept += ms; }, .recycle = recycle});
    EXPECT_EQ(slept, std::chrono::milliseconds(3000));
    EXPECT_FALSE(r.deletion_still_running) << "no deletion ran";
    stuck->finish();
}

}  // namespace
}  // namespace folvin::test
