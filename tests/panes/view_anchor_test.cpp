// The list keeps the same files on screen while rows come, go or move under them: rows put in or taken
// out above the top row move the scroll with them, rows below it move nothing, and the list's start stays
// in view at its top.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "files/folder_watch.h"
#include "model_support.h"

namespace folvin::panes {
namespace {

namespace fs = std::filesystem;
using test::row_names;

struct ViewAnchorTest : test::ModelFixtureBase, ::testing::Test {
    test::TempDir dir;
    void SetUp() override {
        for (int i = 0; i < 100; ++i) dir.write(name(i), "x");
    }
    static std::string name(int i) {
        char b[16];
        std::snprintf(b, sizeof b, "f%03d.txt", i);
        return b;
    }
    // What the watch sends for these items of a folder: their rows read now, the names that went.
    void change(Tab& t, const fs::path& folder, const std::set<std::string>& names) {
        files::ItemRows read = files::read_item_rows(folder, names, false, true);
        t.apply_folder_changes(text, folder, std::move(read.rows), read.gone);
    }
    // A tab on the folder drawn 10 lines high, scrolled half a line past line `line`.
    Tab shown(ViewMode mode, float line) {
        Tab t = Tab::open(text, dir.path);
        t.view_mode = mode;
        const float pitch = view_item_height(t.zoom_shown, mode);
        t.shown_view = {5.5f * 160.0f, 10 * pitch};
        t.list_scroll = line * pitch;
        return t;
    }
    static float pitch(const Tab& t) { return view_item_height(t.zoom_shown, t.view_mode); }
    // The name of the item at the top of the view (the first of the line the scroll is in).
    static std::string top_name(const Tab& t, std::size_t per_line = 1) {
        const auto line = static_cast<std::size_t>(t.list_scroll / pitch(t));
        return t.entries[t.rows.at(line * per_line).entry].name.str();
    }
};

TEST_F(ViewAnchorTest, RowsPutInOrTakenOutAboveTheTopRowMoveTheScrollWithThem) {
    struct Case {
        const char* what;
        std::vector<std::string> made, removed;
        float lines_moved;      // the scroll's move, in lines
        const char* top;        // the file at the top afterwards
    };
    const std::vector<Case> cases = {
        {"one made above", {"a_new.txt"}, {}, 1, "f020.txt"},
        {"three made above", {"a1.txt", "a2.txt", "a3.txt"}, {}, 3, "f020.txt"},
        {"three removed above", {}, {name(1), name(2), name(3)}, -3, "f020.txt"},
        {"made and removed above", {"a1.txt"}, {name(5), name(6)}, -1, "f020.txt"},
        {"the top row removed: the next takes its place", {}, {name(20)}, 0, "f021.txt"},
        {"rows removed above and at the top row", {}, {name(2), name(19), name(20)}, -2, "f021.txt"},
        {"made and removed below", {"g.txt"}, {name(60)}, 0, "f020.txt"},
        {"made and removed on screen below the top row", {"f025a.txt"}, {name(23)}, 0, "f020.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir fresh;
        std::swap(dir.path, fresh.path);
        SetUp();
        Tab t = shown(ViewMode::details, 20.5f);
        ASSERT_EQ(top_name(t), "f020.txt");
        const float before = t.list_scroll;
        std::set<std::string> names;
        for (const auto& n : c.made) {
            dir.write(n, "new");
            names.insert(n);
        }
        for (const auto& n : c.removed) {
            fs::remove(dir.path / n);
            names.insert(n);
        }
        change(t, dir.path, names);
        EXPECT_FLOAT_EQ(t.list_scroll - before, c.lines_moved * pitch(t));
        EXPECT_EQ(top_name(t), c.top);
        EXPECT_FALSE(t.view_anchor) << "let go once the rows are final";
        std::swap(dir.path, fresh.path);
    }
}

TEST_F(ViewAnchorTest, AtTheTopOfTheListNewRowsShowThere) {
    Tab t = shown(ViewMode::details, 0);
    dir.write("a_new.txt", "new");
    change(t, dir.path, {"a_new.txt"});
    EXPECT_EQ(t.list_scroll, 0.0f);
    EXPECT_EQ(row_names(t).front(), "a_new.txt");
}

TEST_F(ViewAnchorTest, TheIconGridMovesByTheLinesTheItemsAboveFill) {
    Tab t = shown(ViewMode::icon_grid, 4.25f);
    const std::size_t per_line = icon_grid_columns(t.shown_view.width, t.zoom_shown);
    ASSERT_GT(per_line, 1u);
    const std::string top = top_name(t, per_line);
    const float before = t.list_scroll;
    // A whole line's worth made above: the same items show, a line further down the list.
    std::set<std::string> names;
    for (std::size_t i = 0; i < per_line; ++i) {
        names.insert("a" + std::to_string(i) + ".txt");
        dir.write("a" + std::to_string(i) + ".txt", "new");
    }
    change(t, dir.path, names);
    EXPECT_FLOAT_EQ(t.list_scroll - before, pitch(t));
    EXPECT_EQ(top_name(t, per_line), top);
}

TEST_F(ViewAnchorTest, AFolderOpenedAboveTheTopRowPushesTheScrollDownByItsRows) {
    const fs::path sub = dir.mkdir("a_sub");
    for (const char* n : {"s1.txt", "s2.txt", "s3.txt", "s4.txt"}) dir.write(std::string("a_sub/") + n, "x");
    Tab t = shown(ViewMode::details, 20.5f);
    const std::string top = top_name(t);
    const float before = t.list_scroll;
    // Its listing comes in while the list is scrolled past it (an opened folder, Expand All).
    t.expanded.insert(path_key(sub));
    auto listed = files::list_location(sub);
    ASSERT_TRUE(listed);
    const EntryRange added = t.ingest_children_chunk(sub, std::move(*listed), true);
    std::vector<std::uint32_t> fresh;
    for (std::uint32_t i = added.begin; i < added.end; ++i) fresh.push_back(i);
    t.take_new_rows(text, fresh);
    EXPECT_FLOAT_EQ(t.list_scroll - before, 4 * pitch(t));
    EXPECT_EQ(top_name(t), top);
}

TEST_F(ViewAnchorTest, AScrollSinceTheRowsWereAskedForWins) {
    Tab t = shown(ViewMode::details, 20.5f);
    t.hold_view(false);
    t.list_scroll = 3 * pitch(t);
    dir.write("a_new.txt", "new");
    change(t, dir.path, {"a_new.txt"});
    EXPECT_FLOAT_EQ(t.list_scroll, 3 * pitch(t));
    EXPECT_FALSE(t.view_anchor);
}

}  // namespace
}  // namespace folvin::panes
