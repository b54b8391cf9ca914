// The overlays over the panes, rendered offscreen on lavapipe: the inline rename box over its row,
// checked at chosen pixels and against a kept reference image (tests/data/app/).
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/frame_collect.h"
#include "app/frame_render.h"
#include "app/ui_state.h"
#include "app/window_render.h"
#include "panes/bottom_bar.h"
#include "palette/palette_support.h"
#include "render/frame_submit.h"
#include "support/offscreen_frame.h"
#include "support/gpu_fixture.h"
#include "support/pixel_check.h"
#include "support/png_io.h"
#include "ui/draw_primitives.h"
#include "ui/layout_metrics.h"

namespace folvin::app {
namespace {

namespace fs = std::filesystem;
constexpr std::uint32_t kW = 640, kH = 360;

files::FileEntry entry(const std::string& name, bool dir) {
    files::FileEntry e;
    e.name = name;
    e.path = "/data/overlay/" + name;
    e.is_dir = dir;
    e.size = dir ? 0 : 1234;
    e.type_text = dir ? "Folder" : "Text";
    if (dir) e.stats = files::FolderStats{};
    return e;
}

class OverlayRender : public test_support::WindowRender {
protected:
    OverlayRender() : WindowRender(kW, kH, "overlay_") {}

    void SetUp() override {
        std::vector<files::FileEntry> entries{entry("docs", true), entry("notes.txt", false), entry("plan.txt", false)};
        make_ui(panes::Tab::make(shaper, "/data/overlay", std::move(entries)));
    }
};

TEST_F(OverlayRender, RenameBoxSitsOverItsRowsName) {
    const fs::path target = "/data/overlay/notes.txt";
    ui->rename_editor = panes::make_rename_box(target, shaper);
    ASSERT_TRUE(ui->rename_editor);
    auto img = render_window("rename_box");
    if (!img) GTEST_SKIP() << "no GPU";
    ASSERT_TRUE(ui->rename_editor->rect) << "the frame placed the box";
    const ui::Rect r = *ui->rename_editor->rect;
    // Over the second row: its top is that row's top.
    const ui::PaneMetrics m = ui::PaneMetrics::make(ui::tab_strip_height());
    EXPECT_FLOAT_EQ(r.y, 6 + m.rows_top() + m.row_height);
    const settings::ThemeColors& t = settings::current_theme_colors();
    // The accent ring at the box's left edge, the field's fill just inside it.
    EXPECT_TRUE(test::pixel_is(*img, r.x - 1.5f, r.y + r.h / 2, test::opaque(t[29]), 24));
    EXPECT_TRUE(test::pixel_is(*img, r.x + r.w - 3, r.y + r.h / 2, test::opaque(t[45]), 40) ||
                test::pixel_is(*img, r.x + r.w - 3, r.y + r.h / 2, test::opaque(t[42]), 24));
    // The name is in the box (all of it selected), and the row above is untouched.
    EXPECT_GT(test::ink(*img, r.x + 4, r.y + 4, 60, r.h - 8, test::opaque(t[45])), 10);
    compare_reference(*img, "rename_box");
}

TEST_F(OverlayRender, RenameBoxOfARowOutOfViewIsNotDrawn) {
    ui->rename_editor = panes::make_rename_box("/data/elsewhere/gone.txt", shaper);
    ASSERT_TRUE(ui->rename_editor);
    auto img = render_window("rename_out_of_view");
    if (!img) GTEST_SKIP() << "no GPU";
    EXPECT_FALSE(ui->rename_editor->rect);
}

TEST_F(OverlayRender, ViewPopupOverThePaneMarksTheCurrentView) {
    panes::PaneLeaf& leaf = ui->panes.focused_leaf();
    leaf.view_menu_open = true;
    leaf.view_menu_fade = 1;  // fully grown
    leaf.view_menu_row = 1;   // the pointer rests on Large Icons
    auto img = render_window("view_popup");
    if (!img) GTEST_SKIP() << "no GPU";
    const panes::LeafRect r = *panes::pane_layout(ui->panes.root, ui::pane_area_rect(0, 220, kW, kH)).find(leaf.id);
    const panes::BottomBarLayout bar = panes::bottom_bar_layout(leaf, r.w, r.h);
    const ui::Rect p = bar.view_popup_rect();
    const float px = r.x + p.x, py = r.y + p.y;
    const settings::ThemeColors& t = settings::current_theme_colors();
    // Details (row 4) is the current view: the accent highlight; Large Icons (row 1) the hover fill.
    EXPECT_TRUE(test::pixel_is(*img, px + 124, py + 5 + 30 * 4 + 15, test::opaque(t[29]), 24));
    EXPECT_TRUE(test::pixel_is(*img, px + 124, py + 5 + 30 * 1 + 15, test::over(t[1], t[42]), 24));
    // A plain row shows the panel.
    EXPECT_TRUE(test::pixel_is(*img, px + 124, py + 5 + 30 * 2 + 15, test::opaque(t[42]), 24));
    // Every row carries its glyph and label.
    for (int i = 0; i < 7; ++i)
        EXPECT_GT(test::ink(*img, px + 10, py + 5 + 30.0f * i + 4, 110, 22,
                            i == 4 ? test::opaque(t[29]) : i == 1 ? test::over(t[1], t[42]) : test::opaque(t[42])),
                  8)
            << "row " << i;
    compare_reference(*img, "view_popup");
}

}  // namespace
}  // namespace folvin::app
