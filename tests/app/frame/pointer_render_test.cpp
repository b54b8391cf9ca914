// The overlays over the panes, rendered offscreen on lavapipe: the inline rename box over its row,
// checked at chosen pixels and against a kept reference image (tests/data/app/).
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/frame/frame_collect.h"
#include "app/frame/frame_render.h"
#include "app/input/pointer_gesture.h"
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

// The pixel of the box that differs most from `bg`.
test::Rgb strongest(const test::RgbaImage& img, float x0, float y0, float w, float h, test::Rgb bg) {
    test::Rgb best = bg;
    int most = -1;
    for (auto y = std::uint32_t(y0); y < std::uint32_t(y0 + h); ++y)
        for (auto x = std::uint32_t(x0); x < std::uint32_t(x0 + w); ++x) {
            const std::uint8_t* p = img.at(x, y);
            const int d = std::abs(p[0] - bg.r) + std::abs(p[1] - bg.g) + std::abs(p[2] - bg.b);
            if (d > most) {
                most = d;
                best = {p[0], p[1], p[2]};
            }
        }
    return best;
}
int distance(test::Rgb a, test::Rgb b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

// `top` blended over a pixel of an image.
test::Rgb over_pixel(ui::PackedColor top, const test::RgbaImage& img, float x, float y) {
    const std::uint8_t* p = img.at(std::uint32_t(x), std::uint32_t(y));
    const ui::PackedColor under = p[0] | (p[1] << 8) | (p[2] << 16) | (0xffu << 24);
    return test::over(top, under);
}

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
    const panes::BottomBarLayout bar = panes::bottom_bar_layout(leaf, r.w, r.h, ui->labels);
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

TEST_F(OverlayRender, DropChoicePopupOverThePaneWithItsHoveredRow) {
    ui->drop_choice.open_at(300, 120);
    ui->drop_choice.fade = 1;
    ui->drop_choice.hovered_row = 1;  // "Move here"
    auto img = render_window("drop_choice");
    if (!img) GTEST_SKIP() << "no GPU";
    const ui::Rect r = ui->drop_choice.rect(kW, kH);
    ASSERT_EQ(r, (ui::Rect{300, 120, 184, 92}));
    const settings::ThemeColors& t = settings::current_theme_colors();
    // The frame at the left edge, the panel inside, the hovered row's bar in its right part.
    EXPECT_TRUE(test::pixel_is(*img, r.x + 0.5f, r.y + r.h / 2, test::opaque(t[20]), 24));
    EXPECT_TRUE(test::pixel_is(*img, r.x + r.w - 10, r.y + 4 + 14, test::opaque(t[42]), 16));
    EXPECT_TRUE(test::pixel_is(*img, r.x + r.w - 10, r.y + 4 + 28 + 14, test::over(t[45], t[42]), 16));
    EXPECT_TRUE(test::pixel_is(*img, r.x + r.w - 10, r.y + 4 + 56 + 14, test::opaque(t[42]), 16));
    // Every row has its label: the hovered one in the highlight text colour, "Cancel" in entry 33, the
    // other in the menu's text colour.
    const ui::PackedColor text[3] = {t[46], t[47], t[33]};
    for (int i = 0; i < 3; ++i) {
        const test::Rgb bg = i == 1 ? test::over(t[45], t[42]) : test::opaque(t[42]);
        const float top = r.y + 4 + 28.0f * static_cast<float>(i) + 6;
        EXPECT_GT(test::ink(*img, r.x + 14, top, 100, 18, bg), 10) << "row " << i;
        EXPECT_LE(distance(strongest(*img, r.x + 14, top, 100, 18, bg), test::opaque(text[i])), 30) << "row " << i;
    }
    EXPECT_EQ(test::ink(*img, r.x + 3, r.y + 4 + 6, 10, 18, test::opaque(t[42])), 0) << "labels start 14 px in";
    // Nothing of it outside its rect.
    EXPECT_TRUE(test::pixel_is(*img, r.x + r.w + 2, r.y + 20, test::opaque(t[19]), 24));
    compare_reference(*img, "drop_choice");
}

TEST_F(OverlayRender, AFileDragMarksItsTargetRowAndCountsTheFiles) {
    auto plain = render_window("file_drag_plain");
    if (!plain) GTEST_SKIP() << "no GPU";
    const panes::PaneLeaf& leaf = ui->panes.focused_leaf();
    const panes::LeafRect r = *panes::pane_layout(ui->panes.root, ui::pane_area_rect(0, 220, kW, kH)).find(leaf.id);
    const ui::PaneMetrics m = ui::PaneMetrics::make(ui::tab_strip_height());
    const float docs_y = r.y + m.rows_top() + m.row_height / 2;  // row 0: the folder "docs"
    ui->gesture.kind = kGestureFileDrag;
    ui->gesture.target = leaf.id;
    ui->gesture.index = 0;
    ui->gesture.started = true;
    ui->dragged_paths = {"/data/overlay/notes.txt", "/data/overlay/plan.txt"};
    ui->cursor_x = r.x + 200;
    ui->cursor_y = docs_y;
    auto img = render_window("file_drag_row");
    ASSERT_TRUE(img);
    const settings::ThemeColors& t = settings::current_theme_colors();
    // The folder row under the pointer is marked, the row below it is not.
    EXPECT_TRUE(test::pixel_is(*img, r.x + 400, docs_y, over_pixel(t[12], *plain, r.x + 400, docs_y), 12));
    EXPECT_TRUE(test::pixel_is(*img, r.x + 400, docs_y + m.row_height,
                               over_pixel(0, *plain, r.x + 400, docs_y + m.row_height), 4));
    // The count badge right of and below the pointer, in the accent colour.
    const float bx = static_cast<float>(ui->cursor_x) + 12, by = static_cast<float>(ui->cursor_y) + 12;
    EXPECT_TRUE(test::pixel_is(*img, bx + 3, by + 10, over_pixel(t[13], *plain, bx + 3, by + 10), 12));
    EXPECT_GT(test::ink(*img, bx + 4, by + 2, 16, 16, over_pixel(t[13], *plain, bx + 3, by + 10)), 4) << "the digit";

    // Over the folder the files came from there is no target: the badge turns red.
    ui->cursor_y = r.y + r.h - 60;
    auto none = render_window("file_drag_none");
    ASSERT_TRUE(none);
    const float ny = static_cast<float>(ui->cursor_y) + 12;
    EXPECT_TRUE(test::pixel_is(*none, bx + 3, ny + 10,
                               over_pixel(192u | (58u << 8) | (58u << 16) | (208u << 24), *plain, bx + 3, ny + 10), 12));
    EXPECT_TRUE(test::pixel_is(*none, r.x + 400, docs_y, over_pixel(0, *plain, r.x + 400, docs_y), 4));
}

TEST_F(OverlayRender, ATabDragMarksTheHalfWhereTheNewPaneWouldOpen) {
    ui->panes.new_tab_here(shaper, ui->job_links());
    auto plain = render_window("tab_drag_plain");
    if (!plain) GTEST_SKIP() << "no GPU";
    const panes::PaneLeaf& leaf = ui->panes.focused_leaf();
    const panes::LeafRect r = *panes::pane_layout(ui->panes.root, ui::pane_area_rect(0, 220, kW, kH)).find(leaf.id);
    ui->gesture.kind = kGestureTabPress;
    ui->gesture.target = leaf.id;
    ui->gesture.index = 0;
    ui->gesture.started = true;
    ui->cursor_x = r.x + r.w - 20;  // the right band
    ui->cursor_y = r.y + r.h / 2;
    auto img = render_window("tab_drag_right");
    ASSERT_TRUE(img);
    const settings::ThemeColors& t = settings::current_theme_colors();
    const float y = r.y + r.h - 60;  // below the rows, clear of the floating tab
    EXPECT_TRUE(test::pixel_is(*img, r.x + r.w * 0.75f, y, over_pixel(t[12], *plain, r.x + r.w * 0.75f, y), 12));
    EXPECT_TRUE(test::pixel_is(*img, r.x + r.w * 0.25f, y, over_pixel(0, *plain, r.x + r.w * 0.25f, y), 4));
    // The middle: the whole pane.
    ui->cursor_x = r.x + r.w / 2;
    auto middle = render_window("tab_drag_middle");
    ASSERT_TRUE(middle);
    EXPECT_TRUE(test::pixel_is(*middle, r.x + r.w * 0.25f, y, over_pixel(t[12], *plain, r.x + r.w * 0.25f, y), 12));
}

}  // namespace
}  // namespace folvin::app
