// Two split pane leaves showing a real prepared folder, collected with emit_pane_leaf and drawn
// offscreen (lavapipe): tab strips with two tabs, navigation bars with breadcrumbs, the details
// header and rows with icons, names, dates and sizes, a selected and a focused row. Checked at
// chosen pixels and against kept reference images, in the light and the dark theme.
//
// FOLVIN_WRITE_PNG=<dir> writes the rendered images for a human; FOLVIN_UPDATE_REFERENCE=1 rewrites
// the kept references under tests/data/panes/.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "panes/details_list.h"
#include "panes/leaf_geometry.h"
#include "panes/leaf_emit.h"
#include "panes/nav_bar.h"
#include "panes/pane_tree.h"
#include "panes/tab_strip.h"
#include "render/frame_submit.h"
#include "settings/settings_values.h"
#include "settings/theme.h"
#include "support/offscreen_frame.h"
#include "support/pixel_check.h"
#include "support/gpu_fixture.h"
#include "support/png_io.h"
#include "support/temp_dir.h"
#include "ui/draw_primitives.h"

namespace folvin::panes {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kW = 1100;
constexpr uint32_t kH = 260;
constexpr int64_t kMtime = 1709649000;  // 2024-03-05 14:30 UTC

void set_mtime(const fs::path& p) {
    const struct timespec ts[2] = {{kMtime, 0}, {kMtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// The prepared folder: two subfolders and four files of known sizes, all modified at one instant.
fs::path prepare_folder(const test::TempDir& dir) {
    const fs::path root = dir.mkdir("Projects");
    dir.mkdir("Projects/Assets");
    dir.write("Projects/Docs/readme.txt", "read me");
    dir.write("Projects/notes.txt", std::string(1234, 'n'));
    dir.write("Projects/data.csv", std::string(300, 'd'));
    dir.write("Projects/zeta.bin", "");
    const fs::path big = dir.write("Projects/report.pdf", "");
    fs::resize_file(big, 5u << 20);
    for (const char* p : {"Assets", "Docs", "Docs/readme.txt", "notes.txt", "data.csv", "zeta.bin", "report.pdf"}) {
        set_mtime(root / p);
    }
    set_mtime(root / "Docs");
    return root;
}

std::optional<std::size_t> row_of(const Tab& tab, std::string_view name) {
    for (std::size_t i = 0; i < tab.rows.size(); ++i) {
        if (tab.entries[tab.rows[i].entry].name == name) return i;
    }
    return std::nullopt;
}

using test::opaque;
using test::over;
using test::pixel_is;
using test::Rgb;
using test::solid_icon;

int ink(const test::RgbaImage& img, Rect box, Rgb bg) { return test::ink(img, box.x, box.y, box.w, box.h, bg); }

class LeafRender : public ::testing::TestWithParam<uint8_t> {
protected:
    void TearDown() override {
        settings::TAB_WIDTH_MODE = 0;
        settings::THEME_INDEX = 5;
    }
};

TEST_P(LeafRender, TwoSplitLeavesOfARealFolder) {
    test::GpuFixture* gpu = test::gpu_fixture();
    if (!gpu) GTEST_SKIP() << "no GPU device";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    settings::FONT_SIZE = 14.0f;
    settings::SPACING = 1.0f;
    settings::LANGUAGE = 1;
    settings::ZEBRA_STRIPES = false;
    settings::TAB_WIDTH_MODE = 1;
    settings::TAB_OVERFLOW = 1;
    const uint8_t preset = GetParam();
    settings::THEME_INDEX = preset;
    const settings::ThemeColors& theme = settings::current_theme_colors();
    const char* theme_name = preset == 1 ? "light" : "dark";

    test::TempDir dir;
    const fs::path root = prepare_folder(dir);
    render::FontSystem fonts;
    const ui::TextShaper text(fonts);

    // Leaf 1: the folder and its Docs subfolder as two tabs, the folder active, focused leaf.
    Tab projects = Tab::open(text, root);
    ASSERT_FALSE(projects.missing);
    ASSERT_EQ(projects.rows.size(), 6u);
    projects.selection.insert(path_key(root / "notes.txt"));
    projects.focus = root / "data.csv";
    PaneTree tree = PaneTree::make(std::move(projects), kW);
    tree.root.first_leaf().tabs.push_back(Tab::open(text, root / "Docs"));
    // Leaf 2: Docs active beside the folder; sorted by size, descending.
    PaneLeaf second = PaneLeaf::make(tree.take_id(), Tab::open(text, root), kW / 2.0f);
    second.tabs.push_back(Tab::open(text, root / "Docs"));
    second.tabs[0].sort_key = settings::SortKey::size;
    second.tabs[0].ascending = false;
    second.tabs[0].rebuild_view();
    ASSERT_TRUE(tree.root.split_leaf(1, SplitOrientation::Horizontal, true, std::move(second), tree.next_node_id));

    // Folder statistics for Assets in the left leaf.
    PaneLeaf& left = tree.root.first_leaf();
    for (files::FileEntry& e : left.tabs[0].entries) {
        if (e.name == "Assets") e.stats = files::FolderStats{2, 5, 12345, true};
    }

    const PaneLayout layout = pane_layout(tree.root, ui::pane_area_rect(0, 0, kW, kH));
    ASSERT_EQ(layout.leaves.size(), 2u);

    // Fixed labels as the UI state shapes them.
    const render::TextLabel plus = text("+"), close = text("\u00d7"), left_arrow = text("\u2190"),
                            right_arrow = text("\u2192"), up = text("\u2191"), down = text("\u2193"),
                            tri_down = text("\u25be"), tri_right = text("\u25b8"), ellipsis = text("\u2026"),
                            check = text("\u2713"), name = text("Name"), slash = text("/");
    const auto headers = build_column_header_labels(text);
    std::array<render::TextLabel, 10> digits;
    for (int i = 0; i < 10; ++i) digits[i] = text(std::to_string(i));
    LeafLabels labels{&plus, &close, &left_arrow, &right_arrow, &up, &down, &tri_down, &tri_right, &ellipsis,
                      &check, &name, &headers, &digits, &slash};

    // Two synthetic icons: every folder one, text files another; other files have none.
    auto& d = gpu->device();
    render::FrameRenderer renderer;
    render::build_renderers(renderer, d.device, d.queue, render::gpu::TextureFormat::Rgba8Unorm);
    const auto folder_slot = renderer.icon_atlas->add(d.queue, 16, 16, solid_icon(230, 180, 40));
    const auto text_slot = renderer.icon_atlas->add(d.queue, 16, 16, solid_icon(40, 120, 230));
    ASSERT_TRUE(folder_slot && text_slot);
    LeafServices services;
    services.icon_slot = [&](const files::IconKey& k) -> std::optional<uint32_t> {
        if (k.kind == files::IconKey::Kind::folder) return folder_slot;
        if (k.kind == files::IconKey::Kind::extension && k.extension() == "txt") return text_slot;
        return std::nullopt;
    };
    PaneHover hover;

    ui::FrameBuilder b = ui::FrameBuilder::make(kW, kH);
    for (const LeafRect& r : layout.leaves) {
        PaneLeaf& leaf = *tree.root.find_leaf(r.id);
        leaf.refit_columns(r.w);
        // Widths that show every column of a half-window leaf.
        leaf.name_column_width = 140;
        const std::pair<ColumnKind, float> widths[] = {{ColumnKind::modified, 120}, {ColumnKind::type, 50},
                                                       {ColumnKind::folders, 40}, {ColumnKind::files, 40},
                                                       {ColumnKind::size, 55}};
        for (const auto& [kind, w] : widths) leaf.column_widths.set_width(kind, w);
        for (Tab& t : leaf.tabs) ensure_row_labels(t, text, 0, t.rows.size());
        const auto [joins_left, joins_right] = strip_gap_joins(layout, r);
        b.push_clip(0, r.x, r.y, r.w, r.h);
        ui::push_rect(b.layer(0), r.x, r.y, r.w, r.h, theme[20], 6);
        ui::push_rect(b.layer(0), r.x + 1, r.y + 1, r.w - 2, r.h - 2, theme[19], 5);
        LeafEmitArgs args;
        args.labels = &labels;
        args.hover = &hover;
        args.services = &services;
        args.font_px = 14;
        args.focused = r.id == tree.focused_leaf_id;
        args.joins_left = joins_left;
        args.joins_right = joins_right;
        emit_pane_leaf(b, leaf, r, args);
        b.pop_clip(0);
    }
    render::Frame frame = std::move(b).finish();

    const auto drawn = folvin::test::draw_frame_to_image(renderer, d, fonts, frame, kW, kH, theme[18], (std::string("panes_leaves_") + theme_name));
    ASSERT_TRUE(drawn);
    const folvin::test::RgbaImage& img = *drawn;

    // ---- Chosen pixels ----
    const LeafRect& l1 = layout.leaves[0];
    const LeafRect& l2 = layout.leaves[1];
    const ui::PaneMetrics m = ui::PaneMetrics::make(left.tab_strip_height);
    const Tab& tab = left.tabs[0];

    // Tab strips: the active tab's fill and its top border (accent in the focused leaf, border
    // colour in the other), the strip background right of the tabs.
    std::vector<float> natural;
    for (const Tab& t : left.tabs) natural.push_back(tab_natural_width(t.title_label));
    const TabStripLayout strip = tab_strip_layout(natural, true, true, l1.w, 0, 0);
    ASSERT_EQ(strip.tabs.size(), 2u);
    EXPECT_TRUE(pixel_is(img, l1.x + strip.tabs[0].x + 4, l1.y + strip.tabs[0].y + 18, opaque(theme[28])));
    EXPECT_TRUE(pixel_is(img, l1.x + strip.tabs[0].x + 4, l1.y + strip.tabs[0].y, opaque(theme[29])));
    EXPECT_TRUE(pixel_is(img, l2.x + strip.tabs[0].x + 4, l2.y + strip.tabs[0].y, opaque(theme[27])));
    EXPECT_TRUE(pixel_is(img, l1.x + l1.w - 20, l1.y + 10, opaque(theme[26])));
    EXPECT_GT(ink(img, Rect{l1.x + strip.tabs[0].x + 13, l1.y + 6, 60, 18}, opaque(theme[28])), 20) << "title";
    EXPECT_GT(ink(img, Rect{l1.x + strip.tabs[1].x + 13, l1.y + 6, 30, 18}, opaque(theme[26])), 10) << "title";

    // Navigation bar: its bottom line and the arrows; the breadcrumb of the location is drawn.
    const float bar_bottom = l1.y + m.strip_height + m.nav_height - 1;
    EXPECT_TRUE(pixel_is(img, l1.x + 5, bar_bottom, opaque(theme[37])));
    EXPECT_GT(ink(img, Rect{l1.x + 12, l1.y + 33, 24, 22}, opaque(theme[19])), 5) << "back arrow";
    // The current folder's segment, wherever the trail's length puts it (the temporary folder's path varies).
    const std::vector<float> trail = trail_label_widths(tab);
    const std::vector<CrumbRect> crumbs = breadcrumb_layout(trail, 0.0f, current_trail_segment(tab), l1.w, m);
    ASSERT_FALSE(crumbs.empty());
    const Rect last = crumbs.back().segment;
    ASSERT_GT(last.w, 20.0f) << "the current folder's segment is out of sight";
    EXPECT_GT(ink(img, Rect{l1.x + last.x, l1.y + 33, last.w, 22}, opaque(theme[19])), 20) << "last breadcrumb";

    // Header: its background, the "Name" label and the select-all box.
    const float hy = l1.y + m.strip_height + m.nav_height + 4;
    EXPECT_TRUE(pixel_is(img, l1.x + 8, hy + 11, opaque(theme[48])));
    EXPECT_TRUE(pixel_is(img, l1.x + 12 + 21 + 7, hy + 4 + 7, opaque(theme[19]))) << "unchecked select-all box";
    EXPECT_GT(ink(img, Rect{l1.x + 54, hy + 2, 40, 18}, opaque(theme[48])), 20) << "Name";

    // Rows: selected notes.txt (fill, check box instead of icon), focused data.csv, folder icon of
    // Assets, text icon of Docs/readme in the right leaf.
    const float rows_top = l1.y + m.rows_top();
    const auto sel = row_of(tab, "notes.txt"), foc = row_of(tab, "data.csv"), assets = row_of(tab, "Assets");
    ASSERT_TRUE(sel && foc && assets);
    auto top_of = [&](std::size_t i) { return rows_top + 22.0f * float(i); };
    EXPECT_TRUE(pixel_is(img, l1.x + 8, top_of(*sel) + 11, over(theme[4], theme[19])));
    EXPECT_TRUE(pixel_is(img, l1.x + 12 + 21 + 7, top_of(*sel) + 11, opaque(theme[29]))) << "checked box";
    EXPECT_TRUE(pixel_is(img, l1.x + 10, top_of(*foc) + 11, over(theme[2], theme[19])));
    EXPECT_TRUE(pixel_is(img, l1.x + 12 + 16 + 4 + 8, top_of(*assets) + 11, {230, 180, 40}, 12)) << "folder icon";
    EXPECT_GT(ink(img, Rect{l1.x + 12 + 42, top_of(*assets) + 2, 40, 18}, opaque(theme[19])), 20) << "name";

    // Cells: the date of Assets and its statistics; the size of notes.txt right-aligned.
    const HeaderLayout header = header_layout(left.column_order, left.name_column_width, left.column_widths);
    const HeaderCell date = *header.cell_of(ColumnKind::modified);
    EXPECT_GT(ink(img, Rect{l1.x + date.x + 4, top_of(*assets) + 2, std::min(date.width - 4, 60.0f), 18},
                  opaque(theme[19])),
              20)
        << "date";
    if (const auto size = header.cell_of(ColumnKind::size); size && size->right() < l1.w) {
        EXPECT_GT(ink(img, Rect{l1.x + size->right() - 20, top_of(*sel) + 2, 20, 18}, over(theme[4], theme[19])), 10)
            << "size";
    }

    // The right leaf: not focused, its rows under its own header, the text icon of nothing (the
    // folder's own files other than .txt have none), a folder icon at its first row (folders first).
    EXPECT_TRUE(pixel_is(img, l2.x + 12 + 16 + 4 + 8, rows_top + 11, {230, 180, 40}, 12)) << "folder icon";

    // ---- Against the kept reference, the path fields masked (they show the temporary path) ----
    const fs::path ref_path = fs::path(FOLVIN_TEST_DATA) / "panes" / (std::string("leaves_") + theme_name + ".png");
    std::vector<Rect> masks;
    for (const LeafRect& r : layout.leaves) {
        const NavBarLayout nl = nav_bar_layout(r.w, m);
        masks.push_back(Rect{r.x + nl.path.x, r.y + nl.path.y, nl.path.w, nl.path.h});
    }
    auto masked = [&](uint32_t x, uint32_t y) {
        for (const Rect& k : masks) {
            if (float(x) >= k.x && float(x) < k.x + k.w && float(y) >= k.y && float(y) < k.y + k.h) return true;
        }
        return false;
    };
    if (std::getenv("FOLVIN_UPDATE_REFERENCE")) {
        fs::create_directories(ref_path.parent_path());
        ASSERT_TRUE(test::write_png(ref_path, img));
    }
    const auto ref = test::read_png(ref_path);
    ASSERT_TRUE(ref.has_value()) << ref_path;
    ASSERT_EQ(ref->width, kW);
    ASSERT_EQ(ref->height, kH);
    std::size_t far = 0, counted = 0;
    double sum = 0;
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) {
            if (masked(x, y)) continue;
            for (int c = 0; c < 3; ++c) {
                const int diff = std::abs(int(img.at(x, y)[c]) - int(ref->at(x, y)[c]));
                sum += diff;
                far += diff > 48;
                ++counted;
            }
        }
    }
    EXPECT_LT(sum / double(counted), 2.0);
    EXPECT_LT(far, counted / 100);
    d.device.wait_idle();
    EXPECT_EQ(gpu->validation_errors(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Themes, LeafRender, ::testing::Values(uint8_t{1}, uint8_t{0}),
                         [](const auto& info) { return info.param == 1 ? std::string("Light") : std::string("Dark"); });

}  // namespace
}  // namespace folvin::panes
