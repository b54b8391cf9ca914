// The icon grid, the gallery with its filmstrip, information panel and corner buttons, and the
// column view with its preview column, collected through the frame collection and rendered offscreen
// on lavapipe, in the light and the dark theme: thumbnails from the preview cache, a folder drawn with
// three image cards, a selected and a hovered item. Checked at chosen pixels and against kept
// reference images (tests/data/app/).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "app/input/pointer_hover.h"
#include "app/ui_fixture.h"
#include "app/window_render.h"
#include "panes/pane_hit.h"
#include "panes/views/column_view.h"
#include "panes/views/folder_thumbs.h"
#include "panes/views/gallery.h"
#include "panes/views/icon_grid.h"
#include "preview/texture_keys.h"
#include "support/gpu_fixture.h"
#include "support/pixel_check.h"
#include "ui/draw_primitives.h"

namespace folvin::app {
namespace {

constexpr std::uint32_t kW = 720, kH = 440;

struct Swatch {
    const char* name;
    std::uint8_t r, g, b;
};
// The pictures of the folder: each thumbnail is one plain colour, so a pixel tells which one shows.
constexpr Swatch kPictures[] = {{"red.jpg", 220, 40, 40}, {"green.jpg", 40, 180, 60}, {"blue.jpg", 40, 80, 220}};
constexpr Swatch kAlbum[] = {{"1.png", 240, 200, 40}, {"2.png", 200, 60, 200}, {"3.png", 40, 200, 200}};

class OtherViewsRender : public test_support::WindowRender, public ::testing::WithParamInterface<std::uint8_t> {
protected:
    render::FrameRenderer renderer;
    bool gpu = false;

    OtherViewsRender() : WindowRender(kW, kH, "views_other_") {}

    void SetUp() override {
        settings::THEME_INDEX = GetParam();
        std::vector<files::FileEntry> entries{test::entry("/pics", "album", true), test::entry("/pics", "empty", true),
                                              test::entry("/pics", "notes.txt", false, 120)};
        for (const Swatch& s : kPictures) entries.push_back(test::entry("/pics", s.name, false, 2048));
        make_ui(panes::Tab::make(shaper, "/pics", std::move(entries)));
        panes::ingest_folder_thumb(ui->folder_thumbs, {"/pics/album", {"/pics/album/1.png", "/pics/album/2.png",
                                                                       "/pics/album/3.png"}});
        panes::ingest_folder_thumb(ui->folder_thumbs, {"/pics/empty", {}});
        test::GpuFixture* g = test::gpu_fixture();
        if (!g) return;
        gpu = true;
        render::build_renderers(renderer, g->device().device, g->device().queue, render::gpu::TextureFormat::Rgba8Unorm);
        for (const Swatch& s : kPictures) upload_thumb(std::string("/pics/") + s.name, s, 4, 3);
        for (const Swatch& s : kAlbum) upload_thumb(std::string("/pics/album/") + s.name, s, 1, 1);
    }

    // A plain-coloured thumbnail of w × h (scaled up to 64 px on its long side) for a path.
    void upload_thumb(const std::string& path, const Swatch& s, std::uint32_t w, std::uint32_t h) {
        const std::uint32_t k = 64 / std::max(w, h), tw = w * k, th = h * k;
        std::vector<std::uint8_t> rgba(std::size_t(tw) * th * 4);
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = s.r;
            rgba[i + 1] = s.g;
            rgba[i + 2] = s.b;
            rgba[i + 3] = 255;
        }
        const std::uint64_t key = preview::thumb_key(path);
        test::GpuFixture* g = test::gpu_fixture();
        EXPECT_FALSE(renderer.preview->upload(g->device().device, g->device().queue, key, tw, th, rgba).refused);
        ui->preview.cache.mark_ready(key, tw, th);
    }

    panes::Tab& tab() { return ui->panes.focused_tab(); }
    panes::PaneLeaf& leaf() { return ui->panes.focused_leaf(); }
    std::size_t row_of(std::string_view name) {
        for (std::size_t i = 0; i < tab().rows.size(); ++i)
            if (tab().entries[tab().rows[i].entry].name == name) return i;
        ADD_FAILURE() << name;
        return 0;
    }

    std::optional<test::RgbaImage> render(const std::string& name) {
        const panes::PaneLayout l = layout();
        layout_tab_strips(*ui, l.leaves, width);
        fit_details_columns(*ui, l.leaves);
        ensure_rows_shaped(*ui, l.leaves, shaper);
        render::Frame frame = collect_frame(*ui, l, width, height);
        test::GpuFixture* g = test::gpu_fixture();
        return test::draw_frame_to_image(renderer, g->device(), fonts, frame, width, height,
                                         settings::current_theme_colors()[18],
                                         png_prefix + name + (GetParam() == 1 ? "_light" : "_dark"));
    }
    void compare(const test::RgbaImage& img, const std::string& name) {
        compare_reference(img, "views_" + name + (GetParam() == 1 ? "_light" : "_dark"));
    }
    float view_top() const {
        const ui::PaneMetrics m = ui::PaneMetrics::make(ui::tab_strip_height());
        return m.strip_height + m.nav_height + 4 * settings::SPACING.load();
    }
};

test::Rgb rgb(const Swatch& s) { return {s.r, s.g, s.b}; }

TEST_P(OtherViewsRender, IconGridWithThumbnailsAndAFolderOfThreeCards) {
    tab().view_mode = panes::ViewMode::icon_grid;
    tab().zoom_level = 8;
    tab().zoom_shown = 8;  // 100-px icons in 140 × 144 cells
    tab().selection.insert(panes::path_key("/pics/green.jpg"));
    tab().focus = "/pics/blue.jpg";
    if (!gpu) GTEST_SKIP() << "no GPU";
    const panes::LeafRect r = *layout().find(leaf().id);
    const auto [m, c] = panes::leaf_content(leaf(), r.w, r.h);
    const panes::IconGridMetrics g = panes::icon_grid_metrics(8);
    const std::size_t columns = panes::grid_columns(c.w, g.cell_width);
    auto box = [&](std::string_view name) {
        const panes::Point o = panes::icon_grid_cell_origin(row_of(name), columns, g.cell_width, g.cell_height,
                                                            r.x + c.x_off, r.y + c.y_off, 0, view_top());
        return panes::icon_box_origin(o, g);
    };
    auto img = render("icon_grid");
    ASSERT_TRUE(img);
    const settings::ThemeColors& t = settings::current_theme_colors();
    // Each picture fills 0.92 of its box, centred (4:3, so the middle row holds it).
    for (const Swatch& s : kPictures) {
        SCOPED_TRACE(s.name);
        const panes::Point b = box(s.name);
        EXPECT_TRUE(test::pixel_is(*img, b.x + 50, b.y + 50, rgb(s), 8));
    }
    // The album folder: its three cards, the first in front in the middle, the other two behind.
    const panes::Point a = box("album");
    EXPECT_TRUE(test::pixel_is(*img, a.x + 50, a.y + 25, rgb(kAlbum[0]), 8)) << "front card";
    EXPECT_TRUE(test::pixel_is(*img, a.x + 50 - 30, a.y + 20, rgb(kAlbum[1]), 8)) << "left card";
    EXPECT_TRUE(test::pixel_is(*img, a.x + 50 + 30, a.y + 20, rgb(kAlbum[2]), 8)) << "right card";
    EXPECT_TRUE(test::pixel_is(*img, a.x + 50, a.y + 80, test::opaque(t[5]), 8)) << "the folder's front";
    // The empty folder shows no card: its front starts a third of the way down.
    const panes::Point e = box("empty");
    EXPECT_TRUE(test::pixel_is(*img, e.x + 50, e.y + 45, test::opaque(t[5]), 8));
    // The selected item's fill and check box.
    const panes::Point sel = box("green.jpg");
    const float cell_x = sel.x - (g.cell_width - g.icon) / 2, cell_y = sel.y - 12;
    EXPECT_TRUE(test::pixel_is(*img, cell_x + 10, cell_y + g.cell_height - 10, test::over(t[4], t[19]), 10));
    EXPECT_TRUE(test::pixel_is(*img, cell_x + 12, cell_y + 12, test::opaque(t[29]), 10)) << "ticked box";
    compare(*img, "icon_grid");
}

TEST_P(OtherViewsRender, GalleryWithFilmstripInformationPanelAndButtons) {
    tab().view_mode = panes::ViewMode::gallery;
    const std::size_t red = row_of("red.jpg");
    tab().gallery_target = tab().gallery_shown = static_cast<float>(red);
    tab().info_hidden = false;
    if (!gpu) GTEST_SKIP() << "no GPU";
    const panes::LeafRect r = *layout().find(leaf().id);
    const float bar = panes::bottom_bar_height(leaf().bottom_bar_reveal, leaf().rename_band);
    tab().content_top = view_top();
    const panes::GalleryLayout l = panes::gallery_layout(tab(), r.x, r.y, r.w, r.h, bar);
    auto img = render("gallery");
    ASSERT_TRUE(img);
    const settings::ThemeColors& t = settings::current_theme_colors();
    // The current item's thumbnail fills the middle of the image rect.
    const ui::Rect fit = panes::gallery_image_rect(l.image);
    EXPECT_TRUE(test::pixel_is(*img, fit.x + fit.w / 2, fit.y + fit.h / 2, rgb(kPictures[0]), 8));
    // The information panel's edge line; the filmstrip's current item framed in the accent.
    EXPECT_TRUE(test::pixel_is(*img, l.info.x, l.info.y + 40, test::opaque(t[49]), 12));
    const panes::Point c = panes::filmstrip_item_center(l.strip, l.vertical, red, tab().gallery_shown);
    const float side = panes::filmstrip_thumb(l.strip, l.vertical);
    EXPECT_TRUE(test::pixel_is(*img, c.x, c.y - side / 2 + 1, test::opaque(t[29]), 12));
    EXPECT_TRUE(test::pixel_is(*img, c.x, c.y, rgb(kPictures[0]), 8));
    // The items before it fade with their distance: green, one step away, at 1 − 0.55 / 2.6 of its colour.
    const panes::Point n = panes::filmstrip_item_center(l.strip, l.vertical, row_of("green.jpg"), tab().gallery_shown);
    const float a = panes::coverflow_falloff(tab().gallery_shown, row_of("green.jpg")).opacity;
    const test::Rgb bg = test::opaque(t[19]);
    const auto mix = [a](int c, int b) { return static_cast<int>(std::lround(c * a + b * (1 - a))); };
    EXPECT_TRUE(test::pixel_is(*img, n.x, n.y, {mix(40, bg.r), mix(180, bg.g), mix(60, bg.b)}, 8));
    compare(*img, "gallery");
}

TEST_P(OtherViewsRender, TheGalleryInformationAcrossTheBottomShowsTheDateWhole) {
    tab().view_mode = panes::ViewMode::gallery;
    const std::size_t red = row_of("red.jpg");
    const std::uint32_t entry = tab().rows[red].entry;
    tab().entries[entry].modified = files::filetime_from_unix(1'715'000'000, 0);
    tab().gallery_target = tab().gallery_shown = static_cast<float>(red);
    tab().info_hidden = false;
    tab().info_side = panes::GallerySide::bottom;
    const render::Frame frame = collect_window_frame();
    const render::TextLabel& date = tab().date_label(entry);
    ASSERT_GT(date.glyphs.size(), 10u) << date.text;
    // The three values (type, size, date) stand on one baseline in entry 41, every glyph of each.
    const settings::ThemeColors& t = settings::current_theme_colors();
    const render::Color value = ui::unpack_rgba(t[41]);
    std::map<float, std::size_t> by_baseline;
    for (const render::GlyphItem& g : frame.glyphs)
        if (std::equal(value.begin(), value.end(), g.color)) ++by_baseline[g.y];
    const std::size_t wanted =
        tab().type_label(entry).glyphs.size() + tab().size_label(entry).glyphs.size() + date.glyphs.size();
    bool whole = false;
    for (const auto& [y, n] : by_baseline) whole |= n == wanted;
    EXPECT_TRUE(whole) << "a value of the panel is cut: " << date.text;
}

TEST_P(OtherViewsRender, ColumnViewWithItsPreviewColumn) {
    tab().view_mode = panes::ViewMode::column_view;
    tab().reset_columns();
    std::vector<files::FileEntry> album;
    for (const Swatch& s : kAlbum) album.push_back(test::entry("/pics/album", s.name, false, 512));
    ASSERT_FALSE(tab().open_column(0, "/pics/album", true) == std::nullopt);
    tab().ingest_children_chunk("/pics/album", std::move(album), true);
    tab().open_column(1, "/pics/album/2.png", false);
    tab().column_preview_width = tab().column_preview_width_target = 260;
    if (!gpu) GTEST_SKIP() << "no GPU";
    const panes::LeafRect r = *layout().find(leaf().id);
    auto img = render("columns");
    ASSERT_TRUE(img);
    const settings::ThemeColors& t = settings::current_theme_colors();
    const float rh = ui::row_height(), top = r.y + view_top();
    // The album selected in the first column, dimmed (the focus is in the second), the picture there.
    EXPECT_TRUE(test::pixel_is(*img, r.x + 200, top + rh / 2, test::over(ui::scale_alpha(t[2], 0.45f), t[19]), 10));
    EXPECT_TRUE(test::pixel_is(*img, r.x + 220 + 200, top + rh * 1.5f, test::opaque(t[2]), 10));
    // The separators of both columns.
    EXPECT_TRUE(test::pixel_is(*img, r.x + 219, top + 200, test::opaque(t[49]), 10));
    EXPECT_TRUE(test::pixel_is(*img, r.x + 439, top + 200, test::opaque(t[49]), 10));
    // The preview column shows the picture's thumbnail.
    const float px = r.x + r.w - 260;
    EXPECT_TRUE(test::pixel_is(*img, px + 130, top + 80, rgb(kAlbum[1]), 8));
    compare(*img, "columns");
}

INSTANTIATE_TEST_SUITE_P(Themes, OtherViewsRender, ::testing::Values(std::uint8_t{1}, std::uint8_t{0}),
                         [](const auto& info) { return info.param == 1 ? std::string("Light") : std::string("Dark"); });

}  // namespace
}  // namespace folvin::app
