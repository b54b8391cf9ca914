// The tree of folders opened by their arrows takes new and gone rows in place: its listings' chunks and
// the changes the watch reports land where a full sort of the tree puts them, with the counts a full
// count gives, and nothing sorts the whole tree again.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "files/folder_watch.h"
#include "files/listing.h"
#include "platform/fn_profiler.h"
#include "model_support.h"

namespace folvin::panes {
namespace {

namespace fs = std::filesystem;
using test::tree_names;

struct SortCase {
    SortKey key;
    bool ascending;
    Grouping grouping;
    const char* name;
};

class TreeRows : public test::ModelFixtureBase, public ::testing::TestWithParam<SortCase> {
protected:
    test::TempDir dir;
    fs::path box, nest, inner;
    int stamp = 0;

    // A file whose time is `minutes` after a fixed point: the names and the times sort differently,
    // and some times are equal.
    void file(const std::string& relative, int minutes) {
        const fs::path p = dir.write(relative, "x");
        fs::last_write_time(p, fs::file_time_type(std::chrono::seconds(1'600'000'000)) + std::chrono::minutes(minutes));
    }
    void SetUp() override {
        box = dir.mkdir("box");
        nest = dir.mkdir("nest");
        inner = dir.mkdir("nest/inner");
        dir.mkdir("box/sub");
        for (int i = 0; i < 60; ++i) file("box/f" + std::to_string(100 + i) + (i % 3 ? ".txt" : ".DAT"), (i * 37) % 23);
        file("box/Alpha.txt", 5);
        file("box/alpha.TXT", 5);  // the same name key as Alpha.txt, and the same time
        for (int i = 0; i < 5; ++i) file("nest/inner/i" + std::to_string(i) + ".txt", 40 - i);
        file("nest/n.txt", 3);
        file("top-a.txt", 9);
        file("Top-B.txt", 1);
    }
    Tab open_sorted() {
        Tab t = Tab::open(text, dir.path);
        t.sort_key = GetParam().key;
        t.ascending = GetParam().ascending;
        t.grouping = GetParam().grouping;
        t.rebuild_view();
        return t;
    }
    // The rows and counts a full sort of the tree gives.
    static void expect_fully_sorted(const Tab& t, const std::string& step) {
        std::vector<VisibleRow> full;
        t.collect_tree_rows(t.location, 0, full);
        std::vector<std::string> want;
        std::uint64_t folders = 0;
        for (const VisibleRow& r : full) {
            want.push_back(std::string(r.depth, '.') + t.entries[r.entry].name.str());
            folders += t.entries[r.entry].is_dir ? 1 : 0;
        }
        EXPECT_EQ(tree_names(t), want) << step;
        EXPECT_EQ(t.folder_count, folders) << step;
        EXPECT_EQ(t.file_count, full.size() - folders) << step;
    }
    FolderChanges change(Tab& t, const fs::path& folder, const std::set<std::string>& names) {
        files::ItemRows read = files::read_item_rows(folder, names, false, true);
        return t.apply_folder_changes(text, folder, std::move(read.rows), read.gone);
    }
    // A folder opened by its arrow, its listing taken in chunks of `chunk` rows as the flush takes them.
    static void open_in_chunks(Tab& t, const ui::TextShaper& text, const fs::path& folder, std::size_t chunk) {
        ASSERT_EQ(t.toggle_expanded(text, folder).outcome, ExpandOutcome::needs_listing);
        auto listed = files::list_location(folder);
        ASSERT_TRUE(listed);
        std::vector<files::FileEntry> rows = std::move(*listed);
        for (std::size_t from = 0; from < rows.size() || from == 0; from += chunk) {
            const std::size_t to = std::min(rows.size(), from + chunk);
            std::vector<files::FileEntry> part(std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(from)),
                                               std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(to)));
            const EntryRange r = t.ingest_children_chunk(folder, std::move(part), to == rows.size());
            std::vector<std::uint32_t> added;
            for (std::uint32_t i = r.begin; i < r.end; ++i) added.push_back(i);
            t.take_new_rows(text, added);
            if (to == rows.size()) break;
        }
    }
};

// How many times the rows were built again from the start since the last call.
std::uint64_t rebuilds_since_last() {
    static std::uint64_t seen = 0;
    std::uint64_t count = 0;
    if (auto rows = platform::snapshot_fn_profile())
        for (const auto& r : *rows)
            if (r.name == "rebuild_view") count = r.stats.count;
    const std::uint64_t d = count - seen;
    seen = count;
    return d;
}

TEST_P(TreeRows, NewAndGoneRowsOfOpenedFoldersLandWhereAFullSortPutsThem) {
    platform::create_fn_profile_stats();
    platform::FN_PROFILER_ON = true;
    Tab t = open_sorted();
    t.toggle_select(text, box / "f105.txt");
    open_in_chunks(t, text, box, 7);
    expect_fully_sorted(t, "the folder's chunks");
    open_in_chunks(t, text, nest, 1);
    open_in_chunks(t, text, inner, 2);
    expect_fully_sorted(t, "two levels opened");
    rebuilds_since_last();

    // Items made: at the front, in the middle, at the end, a folder, beside an equal name and time, many
    // at once; in the location, in a folder and in a folder inside another.
    file("box/a0.txt", 50);
    file("box/f1305.txt", 0);
    file("box/zz.txt", 7);
    file("box/ALPHA.txt", 5);
    dir.mkdir("box/new-folder");
    change(t, box, {"a0.txt", "f1305.txt", "zz.txt", "ALPHA.txt", "new-folder"});
    expect_fully_sorted(t, "items made in the opened folder");
    std::set<std::string> many;
    for (int i = 0; i < 30; ++i) {
        file("box/m" + std::to_string(i * 7 % 30) + ".txt", i % 11);
        many.insert("m" + std::to_string(i * 7 % 30) + ".txt");
    }
    change(t, box, many);
    expect_fully_sorted(t, "many made at once");
    file("nest/inner/h.txt", 2);
    change(t, inner, {"h.txt"});
    file("middle.txt", 4);
    change(t, dir.path, {"middle.txt"});
    expect_fully_sorted(t, "items made deeper and in the location");
    // Items removed: files, a folder opened with everything in it, some of many.
    fs::remove(box / "f130.txt");
    fs::remove(box / "Alpha.txt");
    change(t, box, {"f130.txt", "Alpha.txt"});
    expect_fully_sorted(t, "files removed");
    fs::remove_all(inner);
    change(t, nest, {"inner"});
    expect_fully_sorted(t, "an opened folder removed");
    for (int i = 0; i < 30; i += 2) fs::remove(box / ("m" + std::to_string(i) + ".txt"));
    std::set<std::string> gone;
    for (int i = 0; i < 30; i += 2) gone.insert("m" + std::to_string(i) + ".txt");
    change(t, box, gone);
    expect_fully_sorted(t, "many removed at once");
    EXPECT_EQ(rebuilds_since_last(), 0u) << "the tree took every change in place";
    EXPECT_TRUE(t.is_selected(box / "f105.txt"));
    platform::FN_PROFILER_ON = false;
}

INSTANTIATE_TEST_SUITE_P(
    Sorts, TreeRows,
    ::testing::Values(SortCase{SortKey::name, true, Grouping::folders_first, "NameFoldersFirst"},
                      SortCase{SortKey::name, false, Grouping::folders_first, "NameDescending"},
                      SortCase{SortKey::name, true, Grouping::mixed, "NameMixed"},
                      SortCase{SortKey::name, true, Grouping::files_first, "NameFilesFirst"},
                      SortCase{SortKey::modified, true, Grouping::folders_first, "Modified"},
                      SortCase{SortKey::modified, false, Grouping::mixed, "ModifiedDescendingMixed"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace folvin::panes
