// A tab's preview state: its target in each view, zoom and rotation with their memory, the gallery
// position, the PDF page, and where the side detail panel and its preview lie.
#include <gtest/gtest.h>

#include "panes/detail_panel.h"
#include "panes/leaf_emit.h"
#include "panes/model_support.h"
#include "settings/settings_values.h"

namespace folvin::test {
namespace {

// Each test sets a tab's fields directly, calls one preview or gallery method and checks the value
// that comes back. The fixture's folder gives the tab a few real rows, which the target and
// gallery tests need; the detail panel tests are pure geometry on a default tab with no listing.
// State carries over from step to step within a test, so the order of the assignments matters.
struct PreviewStateTest : ModelFixtureBase, ::testing::Test {
    TempDir dir;
    panes::Tab tab;
    void SetUp() override {
        dir.mkdir("folder");
        dir.write("a.png", "x");
        dir.write("b.txt", "y");
        dir.write("c.pdf", "z");
        tab = panes::Tab::open(text, dir.path);
    }
    std::filesystem::path file(const char* name) { return dir.path / name; }
};

TEST_F(PreviewStateTest, TargetFollowsTheViewAndThePanel) {
    tab.focus = file("b.txt");
    EXPECT_FALSE(tab.preview_target());  // the details list's panel is hidden
    tab.detail_hidden = false;
    EXPECT_EQ(tab.preview_target(), std::optional(file("b.txt")));
    // With the panel showing, a focus on a name that is not in the folder still gives no target.
    tab.focus = file("gone.txt");
    EXPECT_FALSE(tab.preview_target());
    // The focus still names the missing file here, so in the gallery the target comes from the
    // shown position alone, clamped to the first and last row.
    tab.view_mode = panes::ViewMode::gallery;
    tab.gallery_shown = 1.6f;  // rounds to row 2
    EXPECT_EQ(tab.preview_target(), tab.row_path(2));
    tab.gallery_shown = -3;
    EXPECT_EQ(tab.preview_target(), tab.row_path(0));
    tab.gallery_shown = 99;
    EXPECT_EQ(tab.preview_target(), tab.row_path(tab.rows.size() - 1));
}

TEST_F(PreviewStateTest, ZoomStepsAndTheirMemory) {
    tab.detail_hidden = false;
    tab.focus = file("a.png");
    // Each step multiplies by 1.25: five give 1.25^5 = 3.0517578, and ten would give about 9.31,
    // so the next loop ends at the cap of 8.
    for (int i = 0; i < 5; ++i) tab.zoom_in_preview();
    EXPECT_NEAR(tab.preview_zoom, 3.0517578f, 1e-5);
    for (int i = 0; i < 5; ++i) tab.zoom_in_preview();
    EXPECT_FLOAT_EQ(tab.preview_zoom, 8.0f);
    // One step out would give 1.2 / 1.25 = 0.96, which stops at 1; back at that zoom the pan is
    // cleared too.
    tab.preview_zoom = 1.2f;
    tab.preview_pan[0] = 30;
    tab.zoom_out_preview();
    EXPECT_FLOAT_EQ(tab.preview_zoom, 1.0f);
    EXPECT_EQ(tab.preview_pan[0], 0.0f);

    // Three steps in remembered for the file; its rotation too, until a navigation.
    for (int i = 0; i < 3; ++i) tab.zoom_in_preview();
    // Memory is keyed by path, so b.txt, which has no entry, gets the defaults, and returning to
    // a.png brings back 1.25^3 = 1.953125.
    tab.preview_rotation_memory[panes::path_key(file("a.png"))] = 1;
    tab.focus = file("b.txt");
    tab.restore_preview_view();
    EXPECT_FLOAT_EQ(tab.preview_zoom, 1.0f);
    EXPECT_EQ(tab.target_rotation(), 0u);
    tab.focus = file("a.png");
    tab.restore_preview_view();
    EXPECT_FLOAT_EQ(tab.preview_zoom, 1.953125f);
    EXPECT_FLOAT_EQ(tab.preview_rotation, 1.0f);
    // Navigating to the same folder keeps the path key the same, so this shows that the zoom
    // memory outlives a navigation while the rotation memory does not.
    tab.navigate(text, dir.path);
    tab.detail_hidden = false;
    tab.focus = file("a.png");
    tab.restore_preview_view();
    EXPECT_FLOAT_EQ(tab.preview_zoom, 1.953125f);
    EXPECT_EQ(tab.target_rotation(), 0u);
}

TEST_F(PreviewStateTest, GalleryStepsAndPdfPages) {
    const float last = static_cast<float>(tab.rows.size() - 1);
    tab.gallery_target = last;
    tab.gallery_step(1);
    EXPECT_EQ(tab.gallery_target, last);
    tab.gallery_target = 1;
    tab.gallery_step(-3);
    EXPECT_EQ(tab.gallery_target, 0.0f);
    // A step of zero still rounds to a whole row, whereas set_gallery_position below keeps the
    // fraction.
    tab.gallery_target = 2.6f;
    tab.gallery_step(0);
    EXPECT_EQ(tab.gallery_target, 3.0f);
    tab.set_gallery_position(1.25f);
    EXPECT_EQ(tab.gallery_target, 1.25f);
    // Pages count from zero, so page 9 of 5 clamps to 4; a count of zero gives page 0 rather than
    // an underflow.
    EXPECT_EQ(tab.set_pdf_page(9, 5), 4u);
    EXPECT_EQ(tab.set_pdf_page(-2, 5), 0u);
    EXPECT_EQ(tab.set_pdf_page(3, 0), 0u);
    EXPECT_EQ(tab.pdf_page, 0u);
}

TEST(DetailPanel, PlacementFollowsTheRoomLeft) {
    const ui::PaneMetrics m = ui::PaneMetrics::default_metrics();
    // The height above the list; adding it and the 30 px bottom bar to a test height leaves
    // exactly the list room wanted.
    const float top = m.strip_height + m.nav_height + 4.0f * settings::SPACING.load();
    panes::Tab tab;
    tab.detail_hidden = false;
    tab.detail_side = panes::GallerySide::bottom;
    tab.detail_size = 500;
    // 400 px of list room: a panel of 400 − 160 = 240.
    auto s = panes::side_detail_layout(tab, 600, 400 + top + 30, 30, m);
    ASSERT_TRUE(s.panel);
    EXPECT_FLOAT_EQ(s.panel->h, 240.0f);
    // 250 px of room: none (90 is below 110).
    EXPECT_FALSE(panes::side_detail_layout(tab, 600, 250 + top + 30, 30, m).panel);
    // A side panel must leave the list 240 px: 379 − 140 = 239 is too little, 380 − 140 = 240 just
    // fits.
    tab.detail_side = panes::GallerySide::left;
    tab.detail_size = 140;
    EXPECT_FALSE(panes::side_detail_layout(tab, 379, 600, 30, m).panel);
    s = panes::side_detail_layout(tab, 380, 600, 30, m);
    ASSERT_TRUE(s.panel);
    EXPECT_EQ(s.content.x_off, 140.0f);
    EXPECT_EQ(s.content.w, 240.0f);
}

TEST(DetailPanel, PreviewRectAndResizeEdge) {
    EXPECT_FLOAT_EQ(panes::panel_preview_rect(0, 0, 200, 300).h, 96.0f);
    // 228.16 is 0.62 × (400 − 32), the height inside 16 px margins; in the 200 px panel that share
    // would be 104.16, so a tighter limit gives 96.
    EXPECT_NEAR(panes::panel_preview_rect(0, 0, 400, 300).h, 228.16f, 1e-3);
    const ui::Rect r = panes::panel_preview_rect(10, 20, 400, 300);
    EXPECT_EQ(r.x, 26.0f);
    EXPECT_EQ(r.y, 36.0f);
    EXPECT_EQ(r.w, 268.0f);

    const ui::PaneMetrics m = ui::PaneMetrics::default_metrics();
    panes::Tab tab;
    tab.detail_hidden = false;
    tab.detail_side = panes::GallerySide::right;
    tab.detail_size = 280;
    const auto edge = panes::side_detail_edge(tab, 900, 600, 30, m);
    ASSERT_TRUE(edge);
    EXPECT_FALSE(edge->horizontal);
    // The panel's inner edge lies at 900 − 280 = 620, and the grab zone reaches 4 px to its right.
    EXPECT_EQ(edge->at, 620.0f);
    EXPECT_TRUE(panes::side_detail_edge_hit_test(tab, 624, 300, 900, 600, 30, m));
    EXPECT_FALSE(panes::side_detail_edge_hit_test(tab, 625, 300, 900, 600, 30, m));
    EXPECT_FALSE(panes::side_detail_edge_hit_test(tab, 620, 10, 900, 600, 30, m));  // above the panel
    tab.detail_hidden = true;
    EXPECT_FALSE(panes::side_detail_edge(tab, 900, 600, 30, m));
    EXPECT_FALSE(panes::side_detail_preview_layout(tab, 900, 600, 30, m));
}

}  // namespace
}  // namespace folvin::test
