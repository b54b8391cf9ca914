// The folder-statistics walk on real trees: counts, hidden entries, links never followed, progress
// steps, cancellation and saturation; a count's number and timing in its reports, and a count behind a
// cached figure.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <mutex>

#include "files/folder_stats.h"
#include "platform/dir_reader.h"
#include "platform/file_times.h"
#include "settings/settings_values.h"
#include "support/normal_user.h"
#include "support/temp_dir.h"

namespace folvin::files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct HiddenSetting {
    bool saved = settings::SHOW_HIDDEN.load();
    explicit HiddenSetting(bool on) { settings::SHOW_HIDDEN.store(on); }
    ~HiddenSetting() { settings::SHOW_HIDDEN.store(saved); }
};

TEST(FolderStats, CountsANestedTreeAndSkipsHiddenUnlessShown) {
    test::TempDir d;
    d.write("a.txt", "123");
    d.write("sub/b.bin", std::string(1000, 'x'));
    d.write("sub/deeper/c", "");
    d.write(".hidden/h", "hhhh");
    d.write(".dot", "1");
    {
        HiddenSetting off(false);
        EXPECT_EQ(walk_dir_stats(d.path, nullptr, {}), (FolderStats{2, 3, 1003, false}));
    }
    {
        HiddenSetting on(true);
        EXPECT_EQ(walk_dir_stats(d.path, nullptr, {}), (FolderStats{3, 5, 1008, false}));
    }
}

// A folder that cannot be opened is not counted as empty: its count says it could not be read.
int unreadable_walk_steps(const std::vector<std::string>& args) {
    const FolderStats locked = walk_dir_stats(args.at(0), nullptr, {});
    if (!locked.unreadable || locked.folders != 0 || locked.files != 0) return 1;
    // One below it that cannot be opened adds nothing; the rest is counted.
    const FolderStats above = walk_dir_stats(fs::path(args.at(0)).parent_path(), nullptr, {});
    if (above.unreadable || above.folders != 1 || above.files != 1) return 2;
    return 0;
}
int unreadable_walk_as_nobody(const std::vector<std::string>& args) {
    if (!test::become_nobody()) return test::kCannotBecomeNobody;
    return unreadable_walk_steps(args);
}
const test::RegisterChildTask unreadable_walk_task("stats-unreadable-folder", unreadable_walk_as_nobody);

TEST(FolderStats, AFolderThatCannotBeReadSaysSo) {
    test::TempDir d;
    const fs::path top = d.mkdir("top");
    d.write("top/seen.txt", "12");
    const fs::path locked = d.mkdir("top/locked");
    d.write("top/locked/hidden.txt", "x");
    EXPECT_FALSE(walk_dir_stats(top, nullptr, {}).unreadable);
    test::hand_to_nobody(top);
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    if (::geteuid() != 0) {
        EXPECT_EQ(unreadable_walk_steps({locked.string()}), 0);
    } else {
        const auto status = test::run_child_task("stats-unreadable-folder", {locked.string()});
        ASSERT_TRUE(status);
        if (*status == test::kCannotBecomeNobody) GTEST_SKIP() << "cannot become the user nobody";
        EXPECT_EQ(*status, 0) << "the step that failed";
    }
    ::chmod(locked.c_str(), 0755);
}

TEST(FolderStats, LinksAreNeitherCountedNorFollowed) {
    test::TempDir d, outside;
    outside.write("big", std::string(5000, 'x'));
    d.write("real/f", "12");
    fs::create_directory_symlink(outside.path, d.path / "to_outside");
    fs::create_symlink(outside.path / "big", d.path / "real/to_big");
    fs::create_directory_symlink(d.path, d.path / "real/loop");
    EXPECT_EQ(walk_dir_stats(d.path, nullptr, {}), (FolderStats{1, 1, 2, false}));
    // The counted folder itself given as a link is not entered either.
    fs::create_directory_symlink(d.path / "real", outside.path / "link_to_real");
    EXPECT_EQ(walk_dir_stats(outside.path / "link_to_real", nullptr, {}), (FolderStats{}));
}

TEST(FolderStats, ProgressEveryHundredItemsAndTheJobsMessages) {
    test::TempDir d;
    for (int i = 0; i < 250; ++i) d.write("f" + std::to_string(i), "x");
    Receiver<DirStatsUpdate> rx;
    int wakes = 0;
    std::mutex m;
    auto wake_flag = std::make_shared<std::atomic<bool>>(true);
    DirStatsJob job{rx.sender(), d.path, make_cancel_flag(), wake_flag, [&] { std::lock_guard l(m); ++wakes; }, 42, 7};
    dir_stats_job(job);
    std::vector<DirStatsUpdate> got = rx.drain();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].stats, (FolderStats{0, 100, 100, false}));
    EXPECT_EQ(got[1].stats, (FolderStats{0, 200, 200, false}));
    EXPECT_EQ(got[2].stats, (FolderStats{0, 250, 250, true}));
    for (const auto& u : got) {
        EXPECT_EQ(u.tab_generation, 42u);
        EXPECT_EQ(u.entry_index, 7u);
        EXPECT_EQ(u.path, d.path);
    }
    // One wake for the progress (the flag was swapped off), one for the final message.
    EXPECT_EQ(wakes, 2);
    EXPECT_FALSE(wake_flag->load());
}

// Every report carries the count it comes from; the end tells when the count began (before it read
// anything) and how long it took. A count behind a cached figure tells only its end, and, given the time
// the cached count began, comes only when the folder changed since.
TEST(FolderStats, ACountsReportsCarryItAndOneBehindACachedFigureTellsOnlyItsEnd) {
    test::TempDir d;
    for (int i = 0; i < 250; ++i) d.write("f" + std::to_string(i), "x");
    Receiver<DirStatsUpdate> rx;
    DirStatsJob job{rx.sender(), d.path, make_cancel_flag(), nullptr, {}, 42, 7};
    job.count = 9;
    const std::chrono::nanoseconds before = platform::file_clock_now();
    dir_stats_job(job);
    std::vector<DirStatsUpdate> got = rx.drain();
    ASSERT_EQ(got.size(), 3u);
    for (const auto& u : got) EXPECT_EQ(u.stats.count, 9u);
    EXPECT_GE(got.back().timing.begun, before);
    EXPECT_LE(got.back().timing.begun, platform::file_clock_now());
    EXPECT_GT(got.back().timing.took.count(), 0);

    job.quiet = true;
    dir_stats_job(job);
    got = rx.drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].stats, (FolderStats{0, 250, 250, true}));
    // Unchanged since a count that began after its last change: nothing; changed since: counted.
    job.since = platform::file_clock_now() + 1s;
    dir_stats_job(job);
    EXPECT_TRUE(rx.drain().empty());
    job.since = before - 1s;
    dir_stats_job(job);
    got = rx.drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].stats, (FolderStats{0, 250, 250, true}));
}

// A count is trusted for twenty-one times its walk's duration from when it began.
TEST(FolderStats, ACountIsTrustedForTwentyOneTimesItsDuration) {
    const CountTiming t{std::chrono::seconds(1000), std::chrono::seconds(2)};
    EXPECT_TRUE(count_trusted(t, std::chrono::seconds(1000)));
    EXPECT_TRUE(count_trusted(t, std::chrono::seconds(1041)));
    EXPECT_FALSE(count_trusted(t, std::chrono::seconds(1042)));
    EXPECT_FALSE(count_trusted(CountTiming{}, std::chrono::seconds(1))) << "a count of unknown timing";
}

TEST(FolderStats, CancelledJobsSendNothingAndUnreadableFoldersCountEmpty) {
    test::TempDir d;
    d.write("x", "1");
    Receiver<DirStatsUpdate> rx;
    auto cancel = make_cancel_flag();
    cancel->store(true);
    dir_stats_job(DirStatsJob{rx.sender(), d.path, cancel, nullptr, {}, 1, 0});
    EXPECT_TRUE(rx.drain().empty());
    dir_stats_job(DirStatsJob{rx.sender(), d.path / "missing", make_cancel_flag(), nullptr, {}, 1, 0});
    std::vector<DirStatsUpdate> got = rx.drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].stats, (FolderStats{0, 0, 0, true}));
}

TEST(FolderStats, AMountPointBelowIsNotEntered) {
    // /proc is always a file system of its own below /.
    auto root = platform::open_dir("/", 4096, false);
    ASSERT_TRUE(root);
    auto proc = platform::open_dir_beneath(root->fd, "proc");
    ASSERT_FALSE(proc);
    EXPECT_EQ(proc.error().value(), EXDEV);
    test::TempDir d;
    d.mkdir("plain");
    auto top = platform::open_dir(d.path, 4096, false);
    ASSERT_TRUE(top);
    EXPECT_TRUE(platform::open_dir_beneath(top->fd, "plain"));
    EXPECT_FALSE(platform::open_dir_beneath(top->fd, "../"));
}

TEST(FolderStats, CountsSaturate) {
    EXPECT_EQ(saturating_add(UINT64_MAX - 1, 5), UINT64_MAX);
    EXPECT_EQ(saturating_add(UINT64_MAX, UINT64_MAX), UINT64_MAX);
    EXPECT_EQ(saturating_add(2, 3), 5u);
}

TEST(FolderStats, ManyFoldersInParallelAddUpExactly) {
    test::TempDir d;
    std::uint64_t bytes = 0;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 12; ++j) {
            d.write("d" + std::to_string(i) + "/e" + std::to_string(j % 3) + "/f" + std::to_string(j), std::string(j, 'x'));
            bytes += j;
        }
    std::vector<FolderStats> progress;
    const FolderStats s = walk_dir_stats(d.path, nullptr, [&](const FolderStats& p) { progress.push_back(p); });
    EXPECT_EQ(s, (FolderStats{40 + 40 * 3, 480, bytes, false}));
    // At most one report per hundred items, never going back.
    ASSERT_FALSE(progress.empty());
    EXPECT_LE(progress.size(), (s.folders + s.files) / 100);
    for (std::size_t i = 1; i < progress.size(); ++i) {
        EXPECT_GE(progress[i].folders, progress[i - 1].folders);
        EXPECT_GE(progress[i].files, progress[i - 1].files);
    }
}

}  // namespace
}  // namespace folvin::files
