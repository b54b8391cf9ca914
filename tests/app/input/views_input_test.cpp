// The icon grid, the gallery and the column view driven through the window's own routes: the hover
// marks, presses on items, check boxes and the background, the marquee, the column chain's listings,
// the keys, the wheel (Ctrl through every view and size, a folder thumbnail's images, the columns),
// drops onto folder items and the detail button's side picker.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/frame/frame_render.h"
#include "app/input/key_input.h"
#include "app/input/wheel_input.h"
#include "app/pointer_fixture.h"
#include "files/file_clipboard.h"
#include "panes/bottom_bar.h"
#include "panes/detail_panel.h"
#include "panes/drop_zones.h"
#include "panes/pane_hit.h"
#include "panes/views/column_view.h"
#include "panes/views/folder_thumbs.h"
#include "panes/views/gallery.h"
#include "panes/views/icon_grid.h"
#include "panes/views/view_pointer.h"
#include "platform/text_clipboard.h"
#include "settings/settings_values.h"
#include "support/private_x.h"

namespace folvin::app {
namespace {

using namespace pointer_support;
using settings::Command;
using ViewMode = panes::ViewMode;

struct ViewsInput : PointerFixture, ::testing::Test {
    platform::TextClipboard clip;
    std::array<WheelAccumulator, 5> acc{};

    void show(ViewMode mode, std::uint32_t zoom = 0) {
        tab().view_mode = mode;
        tab().zoom_level = zoom;
        tab().zoom_shown = static_cast<float>(zoom);
        tab().content_top = ui::PaneMetrics::make(ui::tab_strip_height()).strip_height +
                            ui::PaneMetrics::make(ui::tab_strip_height()).nav_height + 4 * settings::SPACING.load();
        if (mode == ViewMode::column_view) tab().reset_columns();
        settle();
    }
    float top() const { return ui::tab_strip_height() + ui::PaneMetrics::make(ui::tab_strip_height()).nav_height + 4 * settings::SPACING.load(); }
    // The middle of an icon-grid item's icon box, in the window.
    std::pair<float, float> cell(std::size_t index) {
        const panes::LeafRect r = rect(leaf().id);
        const panes::IconGridMetrics m = panes::icon_grid_metrics(tab().zoom_shown);
        const auto [mm, c] = panes::leaf_content(leaf(), r.w, r.h);
        const panes::Point o = panes::icon_grid_cell_origin(index, panes::grid_columns(c.w, m.cell_width), m.cell_width,
                                                            m.cell_height, r.x + c.x_off, r.y + c.y_off,
                                                            tab().list_scroll, top());
        return {o.x + m.cell_width / 2, o.y + 12 + m.icon / 2};
    }
    // The middle of a column-view row's name.
    std::pair<float, float> column_row(std::size_t column, std::size_t row) {
        const panes::LeafRect r = rect(leaf().id);
        return {r.x + 220.0f * static_cast<float>(column) + 80 - tab().columns_scroll_x(r.w),
                r.y + top() + (static_cast<float>(row) + 0.5f) * ui::row_height()};
    }
    bool key(Command c) {
        const KeyEnv env{text, area(), clip, [] {}};
        return run_command(*ui, env, c);
    }
    bool wheel(float dy, std::pair<float, float> at, std::uint8_t mods = 0) {
        WheelState state{acc, false};
        const WheelInput in{0, dy, false, at.first, at.second, mods};
        return route_wheel(*ui, state, in, W, H);
    }
    // Waits for the listing of a column and takes it in as the flush does.
    void take_listings() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!tab().pending_listings.empty() && std::chrono::steady_clock::now() < end) {
            for (files::ChildListing& m : ui->children_chan.rx.drain())
                for (panes::PaneLeaf* l : {&leaf()})
                    for (panes::Tab& t : l->tabs)
                        if (t.generation == m.generation) t.ingest_children_chunk(m.path, std::move(m.entries), true);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(tab().pending_listings.empty());
    }
};

TEST_F(ViewsInput, IconGridItemsTakeHoverPressesAndCheckBoxes) {
    show(ViewMode::icon_grid, 1);
    const std::size_t small = row_of("a_small.txt");
    const auto [x, y] = cell(small);
    move(x, y);
    EXPECT_EQ(tab().hovered_row, std::optional<std::uint32_t>(small));
    EXPECT_FALSE(tab().hovered_part);
    // A plain press focuses the item and arms a file drag; nothing gets selected.
    press(x, y, 1.0);
    EXPECT_EQ(ui->gesture.kind, kGestureFileDrag);
    EXPECT_EQ(ui->dragged_paths, (std::vector<std::filesystem::path>{dir.path / "a_small.txt"}));
    finish_gesture(*ui, text, W, H);
    EXPECT_EQ(tab().focus, dir.path / "a_small.txt");
    EXPECT_TRUE(tab().selection.empty());
    // The check box in the cell's corner selects it.
    const panes::IconGridMetrics m = panes::icon_grid_metrics(1);
    const float box_x = x - m.cell_width / 2 + 10, box_y = y - 12 - m.icon / 2 + 10;
    move(box_x, box_y);
    EXPECT_TRUE(tab().hovered_part);
    click(box_x, box_y, 3.0);
    EXPECT_TRUE(tab().is_selected(dir.path / "a_small.txt"));
    // A double click on a folder opens it.
    const auto [fx, fy] = cell(row_of("alpha"));
    click(fx, fy, 5.0);
    click(fx, fy, 5.1);
    EXPECT_EQ(tab().location, dir.path / "alpha");
}

TEST_F(ViewsInput, IconGridMarqueeSelectsTheCellsItCrosses) {
    show(ViewMode::icon_grid, 1);
    // Items 0..4 stand in one row; a marquee from below the row up over items 1 and 2.
    const auto [x1, y1] = cell(1);
    const auto [x2, y2] = cell(2);
    const float below = y1 + 150;
    press(x1, below, 1.0);
    ASSERT_EQ(ui->gesture.kind, kGestureMarquee);
    move(x2, y2);
    move(x2 + 1, y2);
    EXPECT_EQ(tab().selection.size(), 2u);
    EXPECT_TRUE(tab().is_selected(tab().row_path(1).value()));
    EXPECT_TRUE(tab().is_selected(tab().row_path(2).value()));
    finish_gesture(*ui, text, W, H);
    // A click on the empty background clears the selection.
    click(x1, below, 3.0);
    EXPECT_TRUE(tab().selection.empty());
}

TEST_F(ViewsInput, ColumnViewOpensColumnsAndListsThemInTheBackground) {
    show(ViewMode::column_view);
    const std::size_t alpha = 0;  // folders first
    const auto [x, y] = column_row(0, alpha);
    move(x, y);
    ASSERT_TRUE(tab().column_hover);
    EXPECT_EQ(tab().column_hover->column, 0u);
    click(x, y, 1.0);
    EXPECT_EQ(tab().columns.size(), 2u);
    EXPECT_EQ(tab().focus, dir.path / "alpha");
    take_listings();
    ASSERT_EQ(tab().column_entries(1).size(), 1u);
    // Its file selected in the second column: the preview column shows it.
    const auto [x2, y2] = column_row(1, 0);
    click(x2, y2, 3.0);
    EXPECT_EQ(tab().column_selected[1], dir.path / "alpha/inner.txt");
    EXPECT_TRUE(tab().column_preview_entry());
    // A double click on a file opens it with its application.
    click(x2, y2, 3.1);
    EXPECT_EQ(opened, (std::vector<std::string>{(dir.path / "alpha/inner.txt").string()}));
}

TEST_F(ViewsInput, ColumnViewKeys) {
    show(ViewMode::column_view);
    // Down with nothing selected takes the first item and opens its column.
    key(Command::MoveFocusDown);
    EXPECT_EQ(tab().focus, dir.path / "alpha");
    take_listings();
    // Right goes into the next column's first item, Left back.
    key(Command::ExpandOrFirstChild);
    EXPECT_EQ(tab().focus, dir.path / "alpha/inner.txt");
    EXPECT_EQ(tab().column_of_focus(), std::optional<std::size_t>(1));
    key(Command::CollapseOrParent);
    EXPECT_EQ(tab().focus, dir.path / "alpha");
    EXPECT_EQ(tab().columns_scroll_x(rect(leaf().id).w), 0) << "both columns in view";
    // Down again selects the next item of the first column; Up with nothing selected the last.
    key(Command::MoveFocusDown);
    EXPECT_EQ(tab().focus, dir.path / "beta");
    EXPECT_EQ(tab().columns.size(), 2u);
    // Enter opens the focused folder.
    key(Command::Activate);
    EXPECT_EQ(tab().location, dir.path / "beta");
}

TEST_F(ViewsInput, ColumnViewCommandsActOnTheFocusedColumnsFolder) {
    dir.write("alpha/second.txt", "y");
    show(ViewMode::column_view);
    const auto [x, y] = column_row(0, 0);  // alpha
    click(x, y, 1.0);
    take_listings();
    const auto [x2, y2] = column_row(1, 0);  // alpha/inner.txt
    click(x2, y2, 3.0);
    ASSERT_EQ(tab().column_of_focus(), std::optional<std::size_t>(1));
    // The bar counts the second column: no folder, two files.
    pane_upkeep(*ui, text);
    EXPECT_EQ(tab().folder_count_label.text, "0");
    EXPECT_EQ(tab().file_count_label.text, "2");
    // Select all takes that column's two items and nothing of the first column's.
    key(Command::SelectAllVisible);
    EXPECT_EQ(tab().selection.size(), 2u);
    EXPECT_TRUE(tab().is_selected(dir.path / "alpha/inner.txt"));
    EXPECT_TRUE(tab().is_selected(dir.path / "alpha/second.txt"));
    EXPECT_EQ(tab().filter_hint_label.text, "2 selected · Filter 2 files..");
    auto ops = ui->panes.selected_paths_for_op();
    std::sort(ops.begin(), ops.end());
    EXPECT_EQ(ops, (std::vector<std::filesystem::path>{dir.path / "alpha/inner.txt", dir.path / "alpha/second.txt"}));
    // F2 opens the rename box on the focused item, and the frame keeps it open.
    tab().clear_selection(text);
    key(Command::Rename);
    ASSERT_TRUE(ui->rename_editor);
    pane_upkeep(*ui, text);
    EXPECT_TRUE(ui->rename_editor) << "the rename box closed";
    ui->rename_editor.reset();
    // Paste puts the clipboard's files into that column's folder (the program's own record: the
    // desktop clipboard is shared with every other test on the display).
    test::NoDisplay no_display;
    test::TempDir source;
    files::write_files_to_clipboard({source.write("pasted.txt", "p")}, 0);
    key(Command::PasteFiles);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(dir.path / "alpha/pasted.txt") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(dir.path / "alpha/pasted.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "pasted.txt"));
    // Back in the details list the bar counts the rows again.
    show(ViewMode::details);
    pane_upkeep(*ui, text);
    EXPECT_EQ(tab().folder_count_label.text, "2");
}

TEST_F(ViewsInput, LeftInADeepColumnChainKeepsTheFocusedColumnInView) {
    // chain/d1/d2/…/d14, opened column by column with Down and Right: fifteen columns.
    std::string deep = "chain";
    for (int i = 1; i <= 14; ++i) deep += "/d" + std::to_string(i);
    dir.mkdir(deep);
    tab().go_to(text, dir.path / "chain");
    show(ViewMode::column_view);
    key(Command::MoveFocusDown);
    take_listings();
    for (int i = 0; i < 13; ++i) {
        key(Command::ExpandOrFirstChild);
        take_listings();
    }
    ASSERT_EQ(tab().column_of_focus(), std::optional<std::size_t>(13));
    ASSERT_EQ(tab().columns.size(), 15u);
    const float w = rect(leaf().id).w;
    const auto in_view = [&](std::size_t k) {
        const float left = panes::kColumnWidth * static_cast<float>(k), scroll = tab().columns_scroll_x(w);
        return left >= scroll && left + panes::kColumnWidth <= scroll + tab().columns_area_width(w);
    };
    ASSERT_TRUE(in_view(13));
    // Left: column 12 holds the focus and is in view; the row did not move, as it showed it already.
    const float before = tab().columns_scroll_x(w);
    key(Command::CollapseOrParent);
    ASSERT_EQ(tab().column_of_focus(), std::optional<std::size_t>(12));
    EXPECT_TRUE(in_view(12)) << "scrolled to " << tab().columns_scroll_x(w);
    EXPECT_EQ(tab().columns_scroll_x(w), before);
    // Eight more: the row scrolls the least that shows each, column 4 at the left edge.
    for (int i = 0; i < 8; ++i) key(Command::CollapseOrParent);
    ASSERT_EQ(tab().column_of_focus(), std::optional<std::size_t>(4));
    EXPECT_TRUE(in_view(4));
    EXPECT_EQ(tab().columns_scroll_x(w), 4 * panes::kColumnWidth);
}

TEST_F(ViewsInput, TheDetailPanelsFolderThumbnailTakesTheRestingPointerAndTheWheel) {
    panes::ingest_folder_thumb(ui->folder_thumbs,
                               {dir.path / "alpha", {dir.path / "alpha/1.png", dir.path / "alpha/2.png", dir.path / "alpha/3.png"}});
    tab().detail_hidden = false;
    tab().focus = dir.path / "alpha";
    const panes::LeafRect r = rect(leaf().id);
    const float bar = panes::bottom_bar_height(leaf().bottom_bar_reveal, leaf().rename_band);
    const auto preview = panes::side_detail_preview_layout(tab(), r.w, r.h, bar, ui::PaneMetrics::make(ui::tab_strip_height()));
    ASSERT_TRUE(preview);
    const std::pair<float, float> on{r.x + preview->x + preview->w / 2, r.y + preview->y + preview->h / 2};
    // Resting on the thumbnail: hover mode, and the wheel steps through the folder's pictures.
    EXPECT_TRUE(move(on.first, on.second));
    EXPECT_TRUE(tab().folder_thumb_hovered);
    wheel(-1, on);
    EXPECT_EQ(tab().folder_thumb.offset, 1u);
    wheel(-1, on);
    EXPECT_EQ(tab().folder_thumb.offset, 2u);
    // Leaving it ends hover mode and starts the pictures from the first again.
    move(on.first, r.y + preview->y + preview->h + 200);
    EXPECT_FALSE(tab().folder_thumb_hovered);
    EXPECT_EQ(tab().folder_thumb.offset, 0u);
    // A file focused has no folder thumbnail to rest on.
    tab().focus = dir.path / "a_small.txt";
    move(on.first, on.second);
    EXPECT_FALSE(tab().folder_thumb_hovered);
}

TEST_F(ViewsInput, GalleryStepsWithKeysAndTheStrip) {
    show(ViewMode::gallery);
    tab().sync_gallery_to_focus();
    key(Command::ExpandOrFirstChild);
    key(Command::ExpandOrFirstChild);
    EXPECT_EQ(tab().gallery_target, 2);
    key(Command::CollapseOrParent);
    EXPECT_EQ(tab().gallery_target, 1);
    key(Command::MoveFocusDown);
    EXPECT_EQ(tab().gallery_target, 2);
    // A press on a filmstrip thumbnail moves the gallery there.
    const panes::LeafRect r = rect(leaf().id);
    const float bar = panes::bottom_bar_height(leaf().bottom_bar_reveal, leaf().rename_band);
    tab().gallery_shown = tab().gallery_target;
    const panes::GalleryLayout l = panes::gallery_layout(tab(), 0, 0, r.w, r.h, bar);
    const panes::Point c = panes::filmstrip_item_center(l.strip, l.vertical, 3, tab().gallery_shown);
    click(r.x + c.x, r.y + c.y, 1.0);
    EXPECT_EQ(tab().gallery_target, 3);
    EXPECT_EQ(tab().focus, tab().row_path(3));
    // The wheel over the strip moves the position, within the items.
    wheel(-1, {r.x + c.x, r.y + c.y});
    EXPECT_EQ(tab().gallery_target, 4);
    wheel(-1, {r.x + c.x, r.y + c.y});
    EXPECT_EQ(tab().gallery_target, 4);
}

TEST_F(ViewsInput, IconGridArrowsMoveByItemAndRow) {
    show(ViewMode::icon_grid, 1);
    tab().focus = tab().row_path(0);
    key(Command::ExpandOrFirstChild);
    EXPECT_EQ(tab().focus, tab().row_path(1));
    key(Command::CollapseOrParent);
    EXPECT_EQ(tab().focus, tab().row_path(0));
    // Down moves a row's worth of items, clamped to the last item.
    key(Command::MoveFocusDown);
    EXPECT_EQ(tab().focus, tab().row_path(tab().rows.size() - 1));
}

TEST_F(ViewsInput, CtrlWheelWalksEveryViewAndSize) {
    const auto at = row_point(0);
    tab().view_mode = ViewMode::gallery;
    std::vector<std::pair<ViewMode, std::uint32_t>> seen;
    for (int i = 0; i < 20; ++i) {
        wheel(1, at, platform::kModCtrl);
        seen.emplace_back(tab().view_mode, tab().zoom_level);
    }
    const std::vector<std::pair<ViewMode, std::uint32_t>> want{
        {ViewMode::column_view, 0}, {ViewMode::details, 0}, {ViewMode::icon_grid, 0}, {ViewMode::icon_grid, 1},
        {ViewMode::icon_grid, 2},   {ViewMode::icon_grid, 3}, {ViewMode::icon_grid, 4}, {ViewMode::icon_grid, 5},
        {ViewMode::icon_grid, 6},   {ViewMode::icon_grid, 7}, {ViewMode::icon_grid, 8}, {ViewMode::icon_grid, 9},
        {ViewMode::icon_grid, 10},  {ViewMode::icon_grid, 11}, {ViewMode::icon_grid, 12}, {ViewMode::icon_grid, 13},
        {ViewMode::icon_grid, 14},  {ViewMode::icon_grid, 14}, {ViewMode::icon_grid, 14}, {ViewMode::icon_grid, 14}};
    EXPECT_EQ(seen, want);
    for (int i = 0; i < 20; ++i) wheel(-1, at, platform::kModCtrl);
    EXPECT_EQ(tab().view_mode, ViewMode::gallery);
}

TEST_F(ViewsInput, TheWheelStepsAHoveredFolderThumbnail) {
    show(ViewMode::icon_grid, 6);
    panes::ingest_folder_thumb(ui->folder_thumbs,
                               {dir.path / "alpha", {dir.path / "alpha/1.png", dir.path / "alpha/2.png", dir.path / "alpha/3.png"}});
    const auto at = cell(row_of("alpha"));
    move(at.first, at.second);
    const double list_scroll = tab().list_scroll;
    wheel(-1, at);
    EXPECT_EQ(tab().folder_thumb.offset, 1u);
    EXPECT_EQ(tab().folder_thumb.transition, 1);
    wheel(1, at);
    wheel(1, at);
    EXPECT_EQ(tab().folder_thumb.offset, 2u);
    EXPECT_EQ(tab().list_scroll, list_scroll) << "the grid did not scroll";
    // Another item under the pointer starts from the first image again.
    const auto other = cell(row_of("beta"));
    move(other.first, other.second);
    EXPECT_EQ(tab().folder_thumb.offset, 0u);
}

TEST_F(ViewsInput, DropsLandOnFolderItems) {
    show(ViewMode::icon_grid, 1);
    const panes::LeafRect r = rect(leaf().id);
    const auto [x, y] = cell(row_of("beta"));
    auto t = panes::file_drop_candidate(leaf(), r, W, x, y);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->folder, dir.path / "beta");
    EXPECT_TRUE(t->item);
    EXPECT_FALSE(t->on_row);
    // On a file item the files go to the tab's own folder.
    const auto [fx, fy] = cell(row_of("c_mid.txt"));
    t = panes::file_drop_candidate(leaf(), r, W, fx, fy);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->folder, dir.path);
    EXPECT_FALSE(t->item);
    // The column view: a folder row of a column.
    show(ViewMode::column_view);
    const auto [cx, cy] = column_row(0, 1);
    t = panes::file_drop_candidate(leaf(), r, W, cx, cy);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->folder, dir.path / "beta");
}

TEST_F(ViewsInput, TheDetailButtonsPickerPutsThePanelOnASide) {
    const panes::LeafRect r = rect(leaf().id);
    const panes::BottomBarLayout bl = panes::bottom_bar_layout(leaf(), r.w, r.h, ui->labels);
    ASSERT_GT(bl.detail_w, 0);
    // Resting on the button opens the picker (the frame eases it open).
    move(r.x + bl.detail_x + 11, r.y + bl.row_y + 11);
    EXPECT_TRUE(tab().detail_button_hovered);
    tab().detail_picker_open = 1;
    const ui::Rect left = bl.side_picker_squares()[2];
    move(r.x + left.x + 11, r.y + left.y + 11);
    EXPECT_TRUE(tab().detail_button_hovered) << "the picker keeps the button hovered";
    EXPECT_EQ(tab().detail_picker_hover, 2);
    click(r.x + left.x + 11, r.y + left.y + 11, 1.0);
    EXPECT_EQ(tab().detail_side, panes::GallerySide::left);
}

}  // namespace
}  // namespace folvin::app
