// What the frame keeps up before collecting: row shaping near the visible range, the empty caption that
// moves the window, and the pieces of the collection that are plain geometry.
#include <gtest/gtest.h>

#include "app/frame/frame_collect.h"
#include "app/frame/frame_render.h"
#include "app/ui_fixture.h"
#include "support/temp_dir.h"
#include "panes/details_geometry.h"
#include "settings/settings_values.h"
#include "ui/layout_metrics.h"
#include "ui/window_chrome.h"

namespace folvin::test {
namespace {

std::vector<files::FileEntry> many(std::size_t n) {
    std::vector<files::FileEntry> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(entry("/big", "f" + std::to_string(1000000 + i)));
    return out;
}

std::vector<panes::LeafRect> leaves_of(app::UiState& ui, std::uint32_t w, std::uint32_t h) {
    return panes::pane_layout(ui.panes.root, ui::pane_area_rect(0, 220, w, h)).leaves;
}

TEST(RowShaping, OnlyTheRowsNearTheViewAreShapedWhateverTheFolderSize) {
    for (std::size_t n : {1000u, 100000u}) {
        UiFixture f(many(n), "/big");
        auto leaves = leaves_of(*f.ui, 900, 640);
        app::layout_tab_strips(*f.ui, leaves, 900);
        const std::size_t shaped = app::ensure_rows_shaped(*f.ui, leaves, f.shaper);
        // About 25 rows fit in 640 px; 8 more below (none above the first row).
        EXPECT_GT(shaped, 20u) << n;
        EXPECT_LT(shaped, 45u) << n;
        EXPECT_EQ(f.tab().entry_labels.size(), shaped);
        // Shaped slots are not shaped again.
        EXPECT_EQ(app::ensure_rows_shaped(*f.ui, leaves, f.shaper), 0u);
        // One row further down shapes at most the one row entering the widened range.
        f.tab().list_scroll += panes::view_item_height(f.tab().zoom_shown, f.tab().view_mode);
        EXPECT_LE(app::ensure_rows_shaped(*f.ui, leaves, f.shaper), 1u);
    }
}

// The rename box goes once a reload took its row away: it would take every key unseen.
TEST(PaneUpkeep, TheRenameBoxClosesWhenItsRowIsGone) {
    TempDir dir;
    dir.write("kept.txt", "k");
    dir.write("doomed.txt", "d");
    UiFixture f({}, dir.path.string());
    f.tab().reload(f.shaper);
    f.ui->rename_editor = panes::make_rename_box(dir.path / "doomed.txt", f.shaper);
    app::pane_upkeep(*f.ui, f.shaper);
    EXPECT_TRUE(f.ui->rename_editor) << "its row is there";
    std::filesystem::remove(dir.path / "doomed.txt");
    f.tab().reload(f.shaper);
    EXPECT_TRUE(app::pane_upkeep(*f.ui, f.shaper));
    EXPECT_FALSE(f.ui->rename_editor);
}

// A tab opened, chosen or restored out of sight is scrolled into view once; the wheel can then scroll
// the strip elsewhere without it snapping back.
TEST(TabStripUpkeep, TheActiveTabIsScrolledIntoViewWhenItChanges) {
    UiFixture f({}, "/data/a folder with a rather long name 0");
    panes::PaneLeaf& leaf = f.ui->panes.focused_leaf();
    for (int i = 1; i < 10; ++i)
        leaf.tabs.push_back(panes::Tab::make(f.shaper, "/data/a folder with a rather long name " + std::to_string(i), {}));
    leaf.active = leaf.tabs.size() - 1;
    auto leaves = leaves_of(*f.ui, 900, 640);
    const panes::LeafRect rect = leaves.at(0);
    // Whether tab `index` lies whole in the tab area of the strip laid out in `r`, as scrolled now.
    auto shown_whole_in = [&](const panes::LeafRect& r, std::size_t index) {
        const panes::PlacedTabStrip p = panes::placed_tab_strip(leaf, r, 900);
        const panes::TabStripLayout scrolled = p.scrolled(leaf.tab_strip_scroll);
        const panes::TabRect& t = scrolled.tabs.at(index);
        const float start = panes::tab_area_start(p.left);
        return t.x >= start - 0.01f && t.x + t.width <= start + panes::tab_area_width(r.w, p.left, p.right) + 0.01f;
    };
    auto shown_whole = [&](std::size_t index) { return shown_whole_in(rect, index); };
    ASSERT_FALSE(shown_whole(leaf.active)) << "the strip fits; the case shows nothing";

    app::layout_tab_strips(*f.ui, leaves, 900);
    EXPECT_GT(leaf.tab_strip_scroll, 0);
    EXPECT_TRUE(shown_whole(leaf.active));

    // The wheel takes the strip back to its start: it stays there.
    leaf.tab_strip_scroll = 0;
    app::layout_tab_strips(*f.ui, leaves, 900);
    EXPECT_FLOAT_EQ(leaf.tab_strip_scroll, 0);
    EXPECT_FALSE(shown_whole(leaf.active));

    // Another tab chosen, and a tab opened at the end: each is brought into view.
    leaf.active = 6;
    app::layout_tab_strips(*f.ui, leaves, 900);
    EXPECT_TRUE(shown_whole(6));
    leaf.tabs.push_back(panes::Tab::make(f.shaper, "/data/one more", {}));
    leaf.active = leaf.tabs.size() - 1;
    app::layout_tab_strips(*f.ui, leaves, 900);
    EXPECT_TRUE(shown_whole(leaf.active));

    // The pane made narrower (a split moved): the active tab stays in view.
    leaf.active = 4;
    app::layout_tab_strips(*f.ui, leaves, 900);
    ASSERT_TRUE(shown_whole(4));
    leaves.at(0).w = 420;
    const panes::LeafRect narrow = leaves.at(0);
    leaf.tab_strip_scroll = 0;
    ASSERT_FALSE(shown_whole_in(narrow, 4)) << "the narrow strip shows it anyway; the case shows nothing";
    leaf.revealed_active = std::tuple{leaf.active, leaf.tabs.size(), 900};
    app::layout_tab_strips(*f.ui, leaves, 900);
    EXPECT_TRUE(shown_whole_in(narrow, 4));
}

// Switching the overflow from wrapped rows to one scrolled row brings the active tab (the last, with the
// new-tab button after it) into view, as choosing it does.
TEST(TabStripUpkeep, SwitchingFromWrappedRowsToScrollingShowsTheActiveTabAndTheNewTabButton) {
    const std::uint8_t before = settings::TAB_OVERFLOW.load();
    UiFixture f({}, "/data/a folder with a rather long name 0");
    panes::PaneLeaf& leaf = f.ui->panes.focused_leaf();
    for (int i = 1; i < 10; ++i)
        leaf.tabs.push_back(panes::Tab::make(f.shaper, "/data/a folder with a rather long name " + std::to_string(i), {}));
    leaf.active = leaf.tabs.size() - 1;
    auto leaves = leaves_of(*f.ui, 900, 640);
    settings::TAB_OVERFLOW = 1;
    app::layout_tab_strips(*f.ui, leaves, 900);
    ASSERT_GT(leaf.tab_strip_scroll, 0);
    settings::TAB_OVERFLOW = 0;
    app::layout_tab_strips(*f.ui, leaves, 900);
    EXPECT_FLOAT_EQ(leaf.tab_strip_scroll, 0);
    settings::TAB_OVERFLOW = 1;
    app::layout_tab_strips(*f.ui, leaves, 900);
    const panes::PlacedTabStrip p = panes::placed_tab_strip(leaf, leaves.at(0), 900);
    const panes::TabStripLayout scrolled = p.scrolled(leaf.tab_strip_scroll);
    const float end = panes::tab_area_start(p.left) + panes::tab_area_width(leaves.at(0).w, p.left, p.right);
    EXPECT_LE(scrolled.tabs.back().x + scrolled.tabs.back().width, end + 0.01f) << "the active tab out of sight";
    EXPECT_LE(scrolled.new_tab.x + scrolled.new_tab.w, end + 0.01f) << "the new-tab button out of sight";
    settings::TAB_OVERFLOW = before;
}

TEST(RowShaping, TheRangeWidensByEightAndStaysInTheList) {
    EXPECT_EQ(app::shaping_range(0, 10, 100), (std::pair<std::size_t, std::size_t>{0, 18}));
    EXPECT_EQ(app::shaping_range(20, 30, 100), (std::pair<std::size_t, std::size_t>{12, 38}));
    EXPECT_EQ(app::shaping_range(95, 100, 100), (std::pair<std::size_t, std::size_t>{87, 100}));
    EXPECT_EQ(app::shaping_range(0, 0, 0), (std::pair<std::size_t, std::size_t>{0, 0}));
}

TEST(EmptyCaption, TheStripOutsideTabsAndButtonsMovesTheWindow) {
    UiFixture f({}, "/data");
    const float y = 6 + 10;
    const float tab_x = ui::left_chrome_inset(6, 6) + 6 + 20;
    EXPECT_FALSE(app::empty_caption_at(*f.ui, tab_x, y, 900, 640));        // on the tab
    EXPECT_TRUE(app::empty_caption_at(*f.ui, 600, y, 900, 640));           // right of the new-tab button
    EXPECT_FALSE(app::empty_caption_at(*f.ui, 900 - 6 - 20, y, 900, 640));  // the close button
    EXPECT_FALSE(app::empty_caption_at(*f.ui, 20, y, 900, 640));           // the window-menu button
    EXPECT_FALSE(app::empty_caption_at(*f.ui, 600, 200, 900, 640));        // the list
}

TEST(FrameCollect, DividerPiecesSkipTheHandleSpans) {
    using Pieces = std::vector<std::pair<float, float>>;
    EXPECT_EQ(app::divider_pieces(0, 100, {}), (Pieces{{0, 100}}));
    EXPECT_EQ(app::divider_pieces(0, 100, {{0, 30}}), (Pieces{{30, 70}}));
    EXPECT_EQ(app::divider_pieces(0, 100, {{50, 60}, {10, 20}}), (Pieces{{0, 10}, {20, 30}, {60, 40}}));
    // A piece shorter than half a pixel is left out.
    EXPECT_EQ(app::divider_pieces(0, 100, {{0.3f, 100}}), (Pieces{}));
}

TEST(FrameCollect, SidebarClipFollowsTheOpenValue) {
    EXPECT_EQ(app::sidebar_clip(0, 220, 900, 640).w, 0u);
    const render::ClipRect open = app::sidebar_clip(1, 220, 900, 640);
    EXPECT_EQ(open.x, 6u);
    EXPECT_EQ(open.w, 220u);
    EXPECT_EQ(open.h, 628u);  // from 6 to (640 − 12) + 6
    // A window 10 px high: y0 is 6 and the height is 0.
    const render::ClipRect low = app::sidebar_clip(1, 220, 900, 10);
    EXPECT_EQ(low.y, 6u);
    EXPECT_EQ(low.h, 0u);
}

TEST(FrameCollect, FontPixelSizeRoundsHalvesUp) {
    EXPECT_EQ(app::frame_font_px(14.5f), 15);
    EXPECT_EQ(app::frame_font_px(14.4f), 14);
    EXPECT_EQ(app::frame_font_px(-3), 0);
}

TEST(FrameCollect, OnePaneGivesPaneFrameAndChromeAndNoDivider) {
    UiFixture f({entry("/data", "a.txt")}, "/data");
    auto layout = panes::pane_layout(f.ui->panes.root, ui::pane_area_rect(0, 220, 900, 640));
    ASSERT_EQ(layout.leaves.size(), 1u);
    EXPECT_TRUE(layout.dividers.empty());
    render::Frame frame = app::collect_frame(*f.ui, layout, 900, 640);
    ASSERT_FALSE(frame.rects.empty());
    // The first two rects are the pane's rim and surface.
    EXPECT_FLOAT_EQ(frame.rects[0].x, layout.leaves[0].x);
    EXPECT_FLOAT_EQ(frame.rects[0].radius, 6);
    EXPECT_FLOAT_EQ(frame.rects[1].x, layout.leaves[0].x + 1);
    EXPECT_FLOAT_EQ(frame.rects[1].radius, 5);
    // The first segment is clipped to the leaf.
    ASSERT_FALSE(frame.segments.empty());
    EXPECT_EQ(frame.segments[0].clip.x, 6u);
    EXPECT_EQ(frame.segments[0].clip.w, 888u);
}

TEST(FrameCollect, AnOpenHistoryDropdownIsDrawnAboveTheLeaves) {
    UiFixture f({entry("/data", "a.txt")}, "/data");
    auto layout = panes::pane_layout(f.ui->panes.root, ui::pane_area_rect(0, 220, 900, 640));
    const std::size_t closed = app::collect_frame(*f.ui, layout, 900, 640).rects.size();
    panes::PaneLeaf& leaf = f.ui->panes.focused_leaf();
    leaf.history_open = true;
    leaf.build_history_labels(f.shaper);
    render::Frame open = app::collect_frame(*f.ui, layout, 900, 640);
    EXPECT_GT(open.rects.size(), closed);
}

}  // namespace
}  // namespace folvin::test
