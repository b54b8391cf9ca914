// Folder expansion of a Tab over real folders: expand and collapse with cancelled and stale
// listings, expanded mode's pump and its limits, ingestion in chunks, the expander rule and the
// parent suffix of rows.
#include <gtest/gtest.h>

#include "files/listing.h"
#include "panes/tab.h"
#include "model_support.h"

namespace folvin::panes {
namespace {

namespace fs = std::filesystem;
using test::row_names;
using test::tree_names;

std::vector<files::FileEntry> listing_of(const fs::path& folder) {
    auto rows = files::list_location(folder);
    return rows ? std::move(*rows) : std::vector<files::FileEntry>{};
}

struct Expansion : test::ModelFixtureBase, ::testing::Test {
    test::TempDir dir;
    fs::path a, b, empty;
    void SetUp() override {
        a = dir.mkdir("a");
        b = dir.mkdir("a/b");
        empty = dir.mkdir("empty");
        dir.write("a/one.txt", "1");
        dir.write("a/b/two.txt", "2");
        dir.write("top.txt", "t");
    }
};

TEST_F(Expansion, ExpandListsOnceAndCollapseKeepsTheChildren) {
    Tab t = Tab::open(text, dir.path);
    ExpandResult r = t.toggle_expanded(text, a);
    ASSERT_EQ(r.outcome, ExpandOutcome::needs_listing);
    ASSERT_TRUE(r.request);
    EXPECT_EQ(r.request->folder, a);
    EXPECT_TRUE(t.pending_listings.contains(path_key(a)));
    // Expanding again while the listing runs asks for nothing new.
    EXPECT_EQ(t.toggle_expanded(text, a).outcome, ExpandOutcome::collapsed);
    EXPECT_TRUE(r.request->cancel->load()) << "collapsing cancels the pending listing";
    EXPECT_FALSE(t.pending_listings.contains(path_key(a)));

    // Expanded again: a new listing with a new flag; the cancelled job's late rows are its own.
    ExpandResult again = t.toggle_expanded(text, a);
    ASSERT_EQ(again.outcome, ExpandOutcome::needs_listing);
    EXPECT_NE(again.request->cancel, r.request->cancel);
    EXPECT_FALSE(again.request->cancel->load());
    const EntryRange range = t.ingest_children_chunk(a, listing_of(a), true);
    EXPECT_EQ(range.size(), 2u);
    EXPECT_TRUE(t.pending_listings.empty());
    t.refresh(text);
    EXPECT_EQ(tree_names(t), (std::vector<std::string>{"a", ".b", ".one.txt", "empty", "top.txt"}));

    // A repeated result for a folder already listed adds nothing.
    EXPECT_TRUE(t.ingest_children_chunk(a, listing_of(a), true).empty());
    EXPECT_EQ(t.entries.size(), 5u);

    EXPECT_EQ(t.toggle_expanded(text, a).outcome, ExpandOutcome::collapsed);
    EXPECT_EQ(row_names(t), (std::vector<std::string>{"a", "empty", "top.txt"}));
    // Listed before: expanding shows the children at once, without a job.
    ExpandResult cached = t.toggle_expanded(text, a);
    EXPECT_EQ(cached.outcome, ExpandOutcome::expanded);
    EXPECT_FALSE(cached.request);
    EXPECT_EQ(t.rows.size(), 5u);
}

TEST_F(Expansion, EmptyFolderLosesItsExpanderAndFilterHidesAll) {
    Tab t = Tab::open(text, dir.path);
    auto row_of = [&](std::string_view name) {
        for (std::size_t i = 0; i < t.rows.size(); ++i)
            if (t.entries[t.rows[i].entry].name == name) return i;
        return t.rows.size();
    };
    EXPECT_TRUE(t.row_has_expander(row_of("empty")));
    EXPECT_FALSE(t.row_has_expander(row_of("top.txt")));
    EXPECT_FALSE(t.row_has_expander(t.rows.size()));
    ASSERT_EQ(t.toggle_expanded(text, empty).outcome, ExpandOutcome::needs_listing);
    EXPECT_TRUE(t.ingest_children_chunk(empty, {}, true).empty());
    EXPECT_TRUE(t.listed.contains(path_key(empty)));
    t.refresh(text);
    EXPECT_FALSE(t.row_has_expander(row_of("empty")));
    // Complete statistics of nothing: no expander; partial ones keep it.
    const std::uint32_t ai = t.rows[row_of("a")].entry;
    t.entries[ai].stats = files::FolderStats{0, 0, 0, false};
    EXPECT_TRUE(t.row_has_expander(row_of("a")));
    t.entries[ai].stats = files::FolderStats{0, 0, 0, true};
    EXPECT_FALSE(t.row_has_expander(row_of("a")));
    t.entries[ai].stats = files::FolderStats{1, 0, 0, true};
    EXPECT_TRUE(t.row_has_expander(row_of("a")));
    t.filter_field.text = "a";
    t.apply_filter_text(text);
    for (std::size_t i = 0; i < t.rows.size(); ++i) EXPECT_FALSE(t.row_has_expander(i));
}

TEST_F(Expansion, ChunksOfOneListingAppendInOrderAndCarryTheSelection) {
    Tab t = Tab::open(text, dir.path);
    t.toggle_select(text, a);
    ASSERT_EQ(t.toggle_expanded(text, a).outcome, ExpandOutcome::needs_listing);
    std::vector<files::FileEntry> rows = listing_of(a);
    ASSERT_EQ(rows.size(), 2u);
    std::vector<files::FileEntry> first(rows.begin(), rows.begin() + 1), rest(rows.begin() + 1, rows.end());
    const EntryRange r1 = t.ingest_children_chunk(a, std::move(first), false);
    EXPECT_EQ(r1.begin, 3u);
    EXPECT_EQ(r1.end, 4u);
    EXPECT_FALSE(t.listed.contains(path_key(a)));
    EXPECT_TRUE(t.pending_listings.contains(path_key(a)));
    const EntryRange r2 = t.ingest_children_chunk(a, std::move(rest), true);
    EXPECT_EQ(r2.begin, 4u);
    EXPECT_EQ(r2.end, 5u);
    EXPECT_TRUE(t.listed.contains(path_key(a)));
    EXPECT_EQ(t.children.at(path_key(a)), (std::vector<std::uint32_t>{3, 4}));
    EXPECT_TRUE(t.is_selected(a / "one.txt"));
    EXPECT_TRUE(t.is_selected(b));
    EXPECT_EQ(t.sort_keys.size(), t.entries.size());
}

// Room made on the pool for a listing is taken when it holds the tab's rows and the listing's (the tab's
// own values move into it, and its old memory goes with the room), and left when the tab grew past it
// since it was made; either way the rows that come land as they would without it.
TEST_F(Expansion, ARoomMadeForAListingIsTakenOnlyWhenItHoldsTheRows) {
    for (const bool enough : {true, false}) {
        SCOPED_TRACE(enough ? "room enough" : "room too small");
        Tab t = Tab::open(text, dir.path);
        ASSERT_EQ(t.toggle_expanded(text, a).outcome, ExpandOutcome::needs_listing);
        std::vector<files::FileEntry> rows = listing_of(a);
        const std::vector<std::string> before = tree_names(t);
        const std::size_t need = t.entries.size() + rows.size() - (enough ? 0 : 1);
        RowRoom room;
        room.entries.reserve(need);
        room.key_ends.reserve(need);
        room.list.reserve(rows.size() - (enough ? 0 : 1));
        room.rows.reserve(t.rows.size() + rows.size() - (enough ? 0 : 1));
        const files::FileEntry* made = room.entries.data();
        const files::FileEntry* own = t.entries.data();
        t.make_room_for_rows(a, rows.size(), false, &room);
        EXPECT_EQ(t.entries.data() == made, enough);
        EXPECT_EQ(room.entries.data() == own, enough) << "the tab's old memory goes with the room";
        EXPECT_EQ(tree_names(t), before) << "the tab keeps its rows";
        EXPECT_GE(t.entries.capacity(), t.entries.size() + rows.size());
        EXPECT_GE(t.rows.capacity(), t.rows.size() + rows.size());
        EXPECT_GE(t.sort_keys.ends.capacity(), t.sort_keys.ends.size() + rows.size());
        const EntryRange r = t.ingest_children_chunk(a, std::move(rows), true);
        std::vector<std::uint32_t> added;
        for (std::uint32_t i = r.begin; i < r.end; ++i) added.push_back(i);
        t.take_new_rows(text, added);
        EXPECT_EQ(tree_names(t), (std::vector<std::string>{"a", ".b", ".one.txt", "empty", "top.txt"}));
        EXPECT_EQ(t.sort_keys.size(), t.entries.size());
    }
}

TEST_F(Expansion, ExpandedModeQueuesFoldersAndItsPumpStopsAtThirtyTwo) {
    test::TempDir many;
    for (int i = 0; i < 40; ++i) many.mkdir("d" + std::to_string(100 + i));
    many.write("file.txt", "x");
    Tab t = Tab::open(text, many.path);
    std::vector<ListingRequest> jobs = t.toggle_expanded_mode(text);
    EXPECT_TRUE(t.expanded_mode);
    EXPECT_EQ(jobs.size(), EXPANDED_MODE_MAX_PENDING);
    EXPECT_EQ(t.pending_listings.size(), 32u);
    EXPECT_EQ(t.expansion_queue.size(), 8u) << "the file is never queued";
    EXPECT_TRUE(t.pump_expansion_queue().empty()) << "nothing while 32 run";
    // One listing ends: one more starts.
    t.ingest_children_chunk(jobs[0].folder, {}, true);
    std::vector<ListingRequest> next = t.pump_expansion_queue();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_FALSE(t.listed.contains(path_key(next[0].folder)));
    // A queued folder that got listed meanwhile is skipped.
    t.queue_expansion(0);
    t.queue_expansion(t.entries.size());  // beyond the entries: nothing
    // Switching off cancels every pending listing and empties the queue; the rows stay.
    std::vector<SharedFlag> flags;
    for (auto& [k, f] : t.pending_listings) flags.push_back(f);
    EXPECT_TRUE(t.toggle_expanded_mode(text).empty());
    EXPECT_FALSE(t.expanded_mode);
    EXPECT_TRUE(t.pending_listings.empty());
    EXPECT_TRUE(t.expansion_queue.empty());
    for (const auto& f : flags) EXPECT_TRUE(f->load());
}

TEST_F(Expansion, ExpandedModeStopsQueueingPastTheEntryLimit) {
    Tab t = Tab::open(text, dir.path);
    std::vector<ListingRequest> jobs = t.toggle_expanded_mode(text);
    ASSERT_EQ(jobs.size(), 2u);  // a and empty
    // A huge listing arrives for "a": the next pump sees more than 49,999 entries.
    std::vector<files::FileEntry> big(50'000);
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i].name = "f" + std::to_string(i);
        big[i].path = a / big[i].name;
    }
    t.ingest_children_chunk(a, std::move(big), true);
    t.queue_expansion(0);
    t.expansion_queue.push_back(b);
    EXPECT_TRUE(t.pump_expansion_queue().empty());
    EXPECT_TRUE(t.truncated);
    EXPECT_TRUE(t.expansion_queue.empty());
    // A listing already pending still completes.
    EXPECT_EQ(t.ingest_children_chunk(empty, {}, true).size(), 0u);
    EXPECT_TRUE(t.listed.contains(path_key(empty)));
    t.refresh(text);
    EXPECT_NE(t.filter_hint_label.text.find("+"), std::string::npos) << t.filter_hint_label.text;
}

TEST_F(Expansion, PastTheEntryLimitWithEveryFolderListedNothingIsSaidToBeLeftOut) {
    Tab t = Tab::open(text, dir.path);
    ASSERT_EQ(t.toggle_expanded_mode(text).size(), 2u);  // a and empty
    std::vector<files::FileEntry> big(50'000);
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i].name = "f" + std::to_string(i);
        big[i].path = a / big[i].name;
    }
    t.ingest_children_chunk(a, std::move(big), true);
    t.ingest_children_chunk(empty, {}, true);
    // Every folder listed: the queue holds nothing, or only folders already listed.
    t.queue_expansion(0);
    t.expansion_queue.push_back(a);
    EXPECT_TRUE(t.pump_expansion_queue().empty());
    EXPECT_FALSE(t.truncated);
    t.refresh(text);
    EXPECT_EQ(t.filter_hint_label.text.find("+"), std::string::npos) << t.filter_hint_label.text;
}

TEST_F(Expansion, ParentSuffixAndOrderOfEntries) {
    Tab t = Tab::open(text, dir.path);
    t.toggle_expanded(text, a);
    const EntryRange r = t.ingest_children_chunk(a, listing_of(a), true);
    t.toggle_expanded(text, b);
    const EntryRange rb = t.ingest_children_chunk(b, listing_of(b), true);
    EXPECT_EQ(t.relative_entry_path(0), "");
    EXPECT_EQ(t.relative_entry_path(r.begin), " \u25B8 a");
    EXPECT_EQ(t.relative_entry_path(rb.begin), " \u25B8 a/b");
    EXPECT_EQ(t.relative_entry_path(static_cast<std::uint32_t>(t.entries.size())), "");
    // Folders first by name: "a" before "top.txt"; a file compares after a folder.
    std::uint32_t ai = 0, top = 0;
    for (std::uint32_t i = 0; i < t.entries.size(); ++i) {
        if (t.entries[i].name == "a") ai = i;
        if (t.entries[i].name == "top.txt") top = i;
    }
    EXPECT_TRUE(t.compare_entries(ai, top) < 0);
    EXPECT_TRUE(t.compare_entries(top, ai) > 0);
    EXPECT_TRUE(t.compare_entries(ai, ai) == 0);
}

// In expanded mode rows of one name stand in their folders' order, whatever order their listings came
// in: by name, s00 of t19 before s00 of t26, and the rows inside them the same way; descending, the
// other way round.
TEST_F(Expansion, ExpandedModeOrdersRowsOfOneNameByTheirFolders) {
    test::TempDir tree;
    for (const char* top : {"t26", "t19"}) {
        tree.write(std::string(top) + "/s00/leaf.txt", "x");
        tree.write(std::string(top) + "/z.txt", "z");
    }
    Tab t = Tab::open(text, tree.path);
    t.toggle_expanded_mode(text);
    // The listings come in the other order than their folders'.
    for (const char* folder : {"t26", "t19", "t26/s00", "t19/s00"})
        t.ingest_children_chunk(tree.path / folder, listing_of(tree.path / folder), true);
    t.refresh(text);
    const auto order = [&] {
        std::vector<std::string> out;
        for (const auto& r : t.rows) out.push_back(t.entries[r.entry].name.str() + t.relative_entry_path(r.entry));
        return out;
    };
    EXPECT_EQ(order(), (std::vector<std::string>{"s00 \u25B8 t19", "s00 \u25B8 t26", "t19", "t26",
                                                 "leaf.txt \u25B8 t19/s00", "leaf.txt \u25B8 t26/s00",
                                                 "z.txt \u25B8 t19", "z.txt \u25B8 t26"}));
    t.toggle_sort(SortKey::name);  // descending
    EXPECT_EQ(order(), (std::vector<std::string>{"t26", "t19", "s00 \u25B8 t26", "s00 \u25B8 t19",
                                                 "z.txt \u25B8 t26", "z.txt \u25B8 t19",
                                                 "leaf.txt \u25B8 t26/s00", "leaf.txt \u25B8 t19/s00"}));
    // compare_entries, which places rows that come later, agrees.
    for (std::size_t i = 0; i + 1 < t.rows.size(); ++i)
        EXPECT_TRUE(t.compare_entries(t.rows[i].entry, t.rows[i + 1].entry) < 0) << order()[i];
}

}  // namespace
}  // namespace folvin::panes
