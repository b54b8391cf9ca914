// A tab lists a big folder names first: the rows it shows carry their size and time from the start,
// the rest get theirs from the job on the pool, rows that changed meanwhile are read again, and a
// sort by size or time first has every value (the job's, or read there and then).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "panes/details_list.h"
#include "panes/tab.h"
#include "ui/formatting.h"
#include "model_support.h"

namespace folvin::panes {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int FILES = 8000;

struct RowMetadataTab : test::ModelFixtureBase, ::testing::Test {
    static inline test::TempDir* dir = nullptr;
    static inline fs::path start, big;

    // One big folder for every test (files of 0 to 50 bytes, a few folders); nothing writes to it.
    static void SetUpTestSuite() {
        dir = new test::TempDir;
        start = dir->mkdir("start");
        big = dir->mkdir("big");
        for (int i = 0; i < FILES; ++i) dir->write("big/f" + std::to_string(i), std::string((i * 7) % 51, 'x'));
        for (int i = 0; i < 5; ++i) dir->mkdir("big/sub" + std::to_string(i));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    // Waits until the tab has taken its job's values.
    bool settle(Tab& t) {
        for (int i = 0; i < 20000; ++i) {
            t.begin_row_metadata();  // as the frame after the rows' does
            if (t.take_row_metadata()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    static std::size_t pending(const Tab& t) {
        std::size_t n = 0;
        for (const auto& e : t.entries) n += e.metadata_pending;
        return n;
    }

    static std::uint64_t size_on_disk(const files::FileEntry& e) { return fs::file_size(fs::path(e.path.view())); }
};

TEST_F(RowMetadataTab, ShownRowsShowTheirSizeAndTimeBeforeTheJobEndsAndTheRowsGetThemAfter) {
    Tab t = Tab::open(text, start);
    t.go_to(text, big);
    ASSERT_EQ(t.entries.size(), std::size_t(FILES + 5));
    ASSERT_GT(pending(t), 0u) << "a big folder sorted by name shows before its metadata is read";
    ASSERT_TRUE(t.metadata_job);
    EXPECT_FALSE(t.metadata_job->started) << "the job waits for the frame with the rows";
    // Whatever rows are shown, their labels read their items at once.
    t.entry_labels.clear();
    const std::size_t shown = t.rows.size() - 40;
    ensure_row_labels(t, text, shown, t.rows.size());
    std::size_t shown_pending = 0;
    for (std::size_t r = shown; r < t.rows.size(); ++r) {
        const files::FileEntry& e = t.entries[t.rows[r].entry];
        shown_pending += e.metadata_pending;
        const auto& cells = t.entry_labels.at(t.rows[r].entry)->cells;
        EXPECT_EQ(cells[6].text, ui::format_size(size_on_disk(e))) << e.name;
        EXPECT_NE(cells[2].text, "-") << e.name << ": a time is shown";
    }
    EXPECT_GT(shown_pending, 0u) << "the test shows rows still waiting";

    ASSERT_TRUE(settle(t));
    EXPECT_EQ(pending(t), 0u);
    EXPECT_FALSE(t.metadata_job);
    for (const auto& e : t.entries) {
        EXPECT_TRUE(e.modified.has_value()) << e.name;
        if (!e.is_dir) {
            EXPECT_EQ(e.size, size_on_disk(e)) << e.name;
        }
    }
}

TEST_F(RowMetadataTab, ASortBySizeHasEverySizeFirst) {
    Tab t = Tab::open(text, start);
    t.go_to(text, big);
    ASSERT_GT(pending(t), 0u);
    ASSERT_FALSE(t.metadata_job->done.load()) << "the job has not even begun";
    t.toggle_sort(SortKey::size);
    t.finish_rows(text);
    EXPECT_EQ(pending(t), 0u);
    ASSERT_EQ(t.rows.size(), t.entries.size());
    std::uint64_t last = 0;
    for (const auto& r : t.rows) {
        const files::FileEntry& e = t.entries[r.entry];
        if (e.is_dir) continue;
        const std::uint64_t size = size_on_disk(e);
        EXPECT_LE(last, size) << e.name;
        last = size;
    }
}

TEST_F(RowMetadataTab, ARowThatChangedMeanwhileIsReadAgain) {
    Tab t = Tab::open(text, start);
    t.go_to(text, big);
    std::size_t i = 0;
    while (i < t.entries.size() && (!t.entries[i].metadata_pending || t.entries[i].is_dir)) ++i;
    ASSERT_LT(i, t.entries.size());
    // A row replaced by another text of the same path (as an operation's fresh row would be) is not
    // the row the job read for.
    files::FileEntry& e = t.entries[i];
    e.path = files::RowText(e.path.str());
    ASSERT_TRUE(settle(t));
    EXPECT_TRUE(t.entries[i].metadata_pending);
    ASSERT_TRUE(t.metadata_job) << "read again";
    ASSERT_TRUE(settle(t));
    EXPECT_FALSE(t.entries[i].metadata_pending);
    EXPECT_EQ(t.entries[i].size, size_on_disk(t.entries[i]));
    EXPECT_EQ(pending(t), 0u);
}

TEST_F(RowMetadataTab, ATabSortedBySizeListsEverythingAtOnce) {
    Tab t = Tab::open(text, start);
    t.toggle_sort(SortKey::size);
    t.go_to(text, big);
    EXPECT_EQ(pending(t), 0u);
    EXPECT_FALSE(t.metadata_job);
}

// A listing of `n` rows made in memory, all waiting for their size and time, with its job already
// done: row i weighs i bytes (`done` false: the job has not begun, and the paths do not exist).
Tab waiting_tab(const ui::TextShaper& text, std::size_t n, bool done = true) {
    std::vector<files::FileEntry> rows(n);
    for (std::size_t i = 0; i < n; ++i) {
        files::FileEntry& e = rows[i];
        e.name = "r" + std::to_string(1000000 + i);
        e.path = "/big/" + e.name.str();
        e.type_text = "File";
        e.metadata_pending = true;
    }
    files::Listing l = files::listing_of_rows(std::move(rows));
    l.in_listing_order = true;
    l.pending_paths.reserve(n);
    for (const auto& e : l.entries) l.pending_paths.push_back(e.path);
    Tab t = Tab::from_listing(text, "/big", std::move(l));
    if (!done) return t;
    files::RowMetadataJob& job = *t.metadata_job;
    job.values.resize(n);
    for (std::size_t i = 0; i < n; ++i) job.values[i] = files::RowMetadata{i, 1000 + i, true};
    job.started = true;
    job.done.store(true);
    return t;
}

TEST_F(RowMetadataTab, TheValuesGoIntoTheRowsASliceATime) {
    const std::size_t n = 2 * METADATA_SLICE + 5;
    Tab t = waiting_tab(text, n);
    ASSERT_TRUE(t.take_row_metadata());
    EXPECT_EQ(pending(t), n - METADATA_SLICE);
    EXPECT_FALSE(t.entries[METADATA_SLICE - 1].metadata_pending);
    EXPECT_TRUE(t.entries[METADATA_SLICE].metadata_pending);
    ASSERT_TRUE(t.take_row_metadata());
    ASSERT_TRUE(t.take_row_metadata());
    EXPECT_EQ(pending(t), 0u);
    EXPECT_FALSE(t.metadata_job);
    for (std::size_t i = 0; i < n; i += 997) {
        EXPECT_EQ(t.entries[i].size, i);
        EXPECT_EQ(t.entries[i].modified, 1000 + i);
    }
    EXPECT_FALSE(t.take_row_metadata());
}

TEST_F(RowMetadataTab, ASortByTimeBetweenSlicesTakesTheRestAtOnce) {
    const std::size_t n = METADATA_SLICE + 100;
    Tab t = waiting_tab(text, n);
    ASSERT_TRUE(t.take_row_metadata());
    ASSERT_EQ(pending(t), 100u);
    t.toggle_sort(SortKey::modified);
    t.finish_rows(text);
    EXPECT_EQ(pending(t), 0u);
    EXPECT_FALSE(t.metadata_job);
    ASSERT_EQ(t.rows.size(), n);
    t.toggle_sort(SortKey::modified);  // newest first
    t.finish_rows(text);
    EXPECT_EQ(t.entries[t.rows.front().entry].modified, 1000 + n - 1);
}

// In a big tab the key press of a sort by size takes no value: the values go in a slice a turn as
// before, and the rows are sorted on the pool after the last slice.
TEST_F(RowMetadataTab, ASortBySizeOfABigTabWaitsForTheValuesAndTakesNoneAtOnce) {
    const std::size_t n = 2 * METADATA_SLICE + 5;
    Tab t = waiting_tab(text, n);
    for (std::size_t i = 0; i < n; ++i) t.metadata_job->values[i].size = n - i;  // against the names' order
    const std::uint32_t first = t.rows.front().entry;
    t.toggle_sort(SortKey::size);
    EXPECT_EQ(pending(t), n) << "the key press took no value";
    EXPECT_EQ(t.rows.front().entry, first) << "the rows wait";
    ASSERT_TRUE(t.take_row_metadata());
    ASSERT_TRUE(t.take_row_metadata());
    EXPECT_EQ(pending(t), n - 2 * METADATA_SLICE);
    EXPECT_FALSE(t.apply_view_jobs(text)) << "nothing sorted before the last slice";
    ASSERT_TRUE(t.take_row_metadata());
    EXPECT_EQ(pending(t), 0u);
    EXPECT_FALSE(t.metadata_job);
    t.finish_rows(text);
    ASSERT_EQ(t.rows.size(), n);
    EXPECT_EQ(t.entries[t.rows.front().entry].size, 1u);
    EXPECT_EQ(t.entries[t.rows.back().entry].size, n);
}

// A job that has not begun is started by the sort that waits for it, ahead of the pool's background
// work, and the sort follows its values; a sort by name asked meanwhile replaces the waiting one.
TEST_F(RowMetadataTab, ASortBySizeStartsTheJobItWaitsFor) {
    const std::size_t n = METADATA_SLICE + 7;
    Tab t = waiting_tab(text, n, false);
    ASSERT_FALSE(t.metadata_job->started);
    t.toggle_sort(SortKey::size);
    ASSERT_TRUE(t.metadata_job->started);
    const std::shared_ptr<files::RowMetadataJob> job = t.metadata_job;
    for (int i = 0; i < 20000 && !job->done.load(); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(job->done.load()) << "no frame began it";
    t.toggle_sort(SortKey::name);
    t.finish_rows(text);
    EXPECT_EQ(t.rows.front().entry, 0u) << "by name";
    EXPECT_TRUE(t.take_row_metadata());
    EXPECT_TRUE(t.take_row_metadata());
    EXPECT_EQ(pending(t), 0u) << "the values went in all the same";
    EXPECT_FALSE(t.apply_view_jobs(text)) << "no sort by size came after them";
    EXPECT_EQ(t.sort_key, SortKey::name);
}

}  // namespace
}  // namespace folvin::panes
