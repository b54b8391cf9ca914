// The sidebar drawn offscreen (lavapipe) with every section: a layout row with its ring, recents,
// bookmarks, tags with colour dots and counts, storage rows with their usage bars, places, and the
// tag colour editor open below a tag. Checked at chosen pixels and against a kept reference image.
//
// FOLVIN_WRITE_PNG=<dir> writes the rendered image; FOLVIN_UPDATE_REFERENCE=1 rewrites the reference
// under tests/data/sidebar/.
#include <gtest/gtest.h>

#include <cstdlib>

#include "render/frame_submit.h"
#include "settings/theme.h"
#include "sidebar/sidebar_draw.h"
#include "sidebar/sidebar_edit.h"
#include "sidebar/sidebar_geometry.h"
#include "sidebar/sidebar_hit.h"
#include "sidebar/sidebar_support.h"
#include "support/offscreen_frame.h"
#include "support/gpu_fixture.h"
#include "support/pixel_check.h"
#include "support/png_io.h"
#include "ui/draw_primitives.h"

namespace folvin::sidebar::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kW = 300;
constexpr uint32_t kH = 900;

using folvin::test::ink;
using folvin::test::opaque;
using folvin::test::over;
using folvin::test::pixel_is;
using folvin::test::Rgb;

// The image against the kept reference tests/data/sidebar/<name> (same size, small mean difference,
// few far pixels); FOLVIN_UPDATE_REFERENCE=1 rewrites the reference first.
void expect_like_reference(const folvin::test::RgbaImage& img, const char* name) {
    const fs::path ref_path = fs::path(FOLVIN_TEST_DATA) / "sidebar" / name;
    if (std::getenv("FOLVIN_UPDATE_REFERENCE")) {
        fs::create_directories(ref_path.parent_path());
        ASSERT_TRUE(folvin::test::write_png(ref_path, img));
    }
    const auto ref = folvin::test::read_png(ref_path);
    ASSERT_TRUE(ref.has_value()) << ref_path;
    ASSERT_EQ(ref->width, img.width);
    ASSERT_EQ(ref->height, img.height);
    const folvin::test::ImageDifference diff = folvin::test::image_difference(img, *ref);
    EXPECT_LT(diff.mean, 2.0);
    EXPECT_LT(diff.far, diff.counted / 100);
}

class SidebarRender : public SidebarTest {
protected:
    void TearDown() override { settings::THEME_INDEX = 5; }
};

TEST_F(SidebarRender, EverySectionStorageBarTagsAndColourEditor) {
    folvin::test::GpuFixture* gpu = folvin::test::gpu_fixture();
    if (!gpu) GTEST_SKIP() << "no GPU device";
    settings::THEME_INDEX = 1;  // light
    const settings::ThemeColors& theme = settings::current_theme_colors();
    render::FontSystem fonts;
    const ui::TextShaper text(fonts);

    files::TagStore store = store_of({tag(1, "Work", {}, 0), tag(2, "Client", 1, 4), tag(3, "Later", {}, 2)});
    store.add_tag_to_path("/w/a.txt", 2);
    store.add_tag_to_path("/w/b.txt", 3);
    files::TAG_STORE.write(store);
    Sidebar sb = build_sidebar(text, fixed_storage());
    sb.width = 240;
    push_recent(sb, text, "/home/u/Projects");
    push_recent(sb, text, "/home/u/Music");
    add_bookmark(sb, text, "/srv/media");
    add_bookmark(sb, text, "/srv/archive");
    SidebarItem place;
    place.path = "/home/u";
    place.label = text("Home");
    place.icon = files::IconKey::plain_folder();
    sb.sections[*find_section(sb, SectionKind::places)].items = {place};
    open_tag_color_editor(sb, 1, text);  // below Client
    ASSERT_TRUE(sb.colour_editor.has_value());

    auto& d = gpu->device();
    render::FrameRenderer renderer;
    render::build_renderers(renderer, d.device, d.queue, render::gpu::TextureFormat::Rgba8Unorm);
    const auto folder_slot = renderer.icon_atlas->add(d.queue, 16, 16, folvin::test::solid_icon(230, 180, 40));
    ASSERT_TRUE(folder_slot);
    SidebarDrawArgs args;
    args.theme = &theme;
    args.window_height = kH;
    args.light = true;
    args.icon_slot = [&](const files::IconKey&) -> std::optional<uint32_t> { return folder_slot; };
    ui::FrameBuilder b = ui::FrameBuilder::make(kW, kH);
    draw_sidebar(b, sb, args);
    render::Frame frame = std::move(b).finish();

    const auto drawn = folvin::test::draw_frame_to_image(renderer, d, fonts, frame, kW, kH, theme[18], std::string("sidebar"));
    ASSERT_TRUE(drawn);
    const folvin::test::RgbaImage& img = *drawn;

    // ---- Chosen pixels ----
    const auto spans = sidebar_section_spans(sb, 0);
    ASSERT_LE(sidebar_content_height(sb), panel_bottom_room(kH));  // every section on screen
    auto rows_top = [&](SectionKind k) { return 6 + spans[*find_section(sb, k)].rows_top; };
    auto header_top = [&](SectionKind k) { return 6 + spans[*find_section(sb, k)].header_top; };
    const Rgb content = opaque(theme[19]);
    // Panel body, band and its line, the search box.
    EXPECT_TRUE(pixel_is(img, 236, 300, content));
    EXPECT_TRUE(pixel_is(img, 150, 18, opaque(theme[26])));
    EXPECT_TRUE(pixel_is(img, 150, 35, opaque(theme[27])));
    EXPECT_TRUE(pixel_is(img, 200, 6 + 40 + 14, opaque(theme[26])));
    EXPECT_GT(ink(img, 22, 46, 100, 28, opaque(theme[26])), 30) << "search placeholder";
    EXPECT_TRUE(pixel_is(img, 280, 300, opaque(theme[18]))) << "outside the panel";
    // Every section's title.
    for (std::uint8_t k = 0; k < 6; ++k)
        EXPECT_GT(ink(img, 32, header_top(SectionKind(k)) + 4, 60, 18, content), 15) << int(k);
    // Layouts: the "(Current Layout)" ring with the accent centre.
    const float lx0 = 32;
    const float ly = rows_top(SectionKind::layouts) + 4 + 11;
    EXPECT_TRUE(pixel_is(img, lx0 + 6.5f + 5.5f, ly, opaque(theme[15]))) << "current layout centre";
    EXPECT_TRUE(pixel_is(img, lx0 + 6.5f + 0.8f, ly, opaque(theme[20]), 30)) << "ring";
    // Recents and bookmarks: icons and names.
    EXPECT_TRUE(pixel_is(img, 32 + 4 + 8, rows_top(SectionKind::recents) + 16, {230, 180, 40}, 12));
    EXPECT_GT(ink(img, 58, rows_top(SectionKind::bookmarks) + 4, 60, 20, content), 20) << "bookmark name";
    // Tags: colour dots (Work red, Client blue at depth 1), the expand arrow, the count.
    const float tags = rows_top(SectionKind::tags);
    EXPECT_TRUE(pixel_is(img, 32 + 6.5f + 5.5f, tags + 15, opaque(files::tag_preset_color(0, true))));
    EXPECT_TRUE(pixel_is(img, 44 + 6.5f + 5.5f, tags + 32 + 15, opaque(files::tag_preset_color(4, true))));
    EXPECT_GT(ink(img, 14, tags + 4, 18, 22, content), 5) << "expand arrow";
    EXPECT_GT(ink(img, 240 - 20, tags + 4, 14, 22, content), 5) << "count";
    // The colour editor below Client: its tint, a palette swatch, the hue bar, the square.
    const float et = tags + 64;
    const ui::PackedColor tint = ui::scale_alpha(theme[15], 0x33 / 255.0f);
    EXPECT_TRUE(pixel_is(img, 16, et + 60, over(tint, theme[19])));
    EXPECT_TRUE(pixel_is(img, 22 + 40 + 7, et + 8 + 7, opaque(files::tag_preset_color(2, true))));
    const float q = 240 - 52;
    EXPECT_TRUE(pixel_is(img, q + 35, et + 30 + 3.0f * 12 + 1, opaque(settings::hsv_to_rgba(12.5f / 24 * 360, 1, 1)), 12));
    EXPECT_TRUE(pixel_is(img, 22 + 2, et + 30 + 2, opaque(settings::hsv_to_rgba(sb.colour_editor->hue, 0.5f / 14, 1 - 0.5f / 14)), 12));
    EXPECT_GT(ink(img, 28, et + 110, 80, 22, opaque(theme[26])), 20) << "hex text";
    // The row after the editor (Later) sits 140 lower: its yellow dot.
    EXPECT_TRUE(pixel_is(img, 32 + 12, tags + 64 + 140 + 15, opaque(files::tag_preset_color(2, true))));
    // Storage: "/" with its size line and a quarter-used bar.
    const float st = rows_top(SectionKind::storage);
    const float bar = st + 48 - 11 + 1;
    EXPECT_TRUE(pixel_is(img, 40, bar, opaque(theme[29])));
    EXPECT_TRUE(pixel_is(img, 200, bar, over(theme[8], theme[19])));
    EXPECT_GT(ink(img, 240 - 110, st + 4, 100, 20, content), 20) << "size line";
    EXPECT_TRUE(pixel_is(img, 32 + 4 + 8, rows_top(SectionKind::places) + 16, {230, 180, 40}, 12));

    // ---- Against the kept reference ----
    expect_like_reference(img, "sidebar.png");
    d.device.wait_idle();
    EXPECT_EQ(gpu->validation_errors(), 0u);
}

// At the default width (220) a drive's size line of three-digit sizes does not push its name out: the
// name "/" and "data" stand left of the size line, which takes its compact form when the whole one
// does not fit.
TEST_F(SidebarRender, StorageRowsShowTheDriveNameAtTheDefaultWidth) {
    folvin::test::GpuFixture* gpu = folvin::test::gpu_fixture();
    if (!gpu) GTEST_SKIP() << "no GPU device";
    settings::THEME_INDEX = 1;  // light
    const settings::ThemeColors& theme = settings::current_theme_colors();
    render::FontSystem fonts;
    const ui::TextShaper text(fonts);
    StorageSource storage;
    storage.roots = [] { return std::vector<std::filesystem::path>{"/", "/mnt/data"}; };
    storage.space = [](const std::filesystem::path& p) -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
        if (p == "/") return std::pair<std::uint64_t, std::uint64_t>{61'847'529'062ull, 270'582'939'648ull};
        return std::pair<std::uint64_t, std::uint64_t>{600'000'000'000ull, 1'500'000'000'000ull};
    };
    Sidebar sb = build_sidebar(text, storage);
    sb.width = 220;
    const std::size_t si = *find_section(sb, SectionKind::storage);
    ASSERT_EQ(sb.sections[si].items.size(), 2u);
    ASSERT_TRUE(sb.sections[si].items[0].detail_compact);
    EXPECT_EQ(sb.sections[si].items[0].detail->text, "194.4 GB / 252.0 GB");
    EXPECT_EQ(sb.sections[si].items[0].detail_compact->text, "194.4 / 252.0 GB");
    EXPECT_FALSE(sb.sections[si].items[1].detail_compact) << "GB and TB: no shared unit";
    // Only the Storage section, open at the top of the list.
    for (std::size_t i = 0; i < sb.sections.size(); ++i) sb.sections[i].collapsed = sb.sections[i].kind != SectionKind::storage;
    for (SidebarSection& s : sb.sections) s.open = s.collapsed ? 0.0f : 1.0f;

    auto& d = gpu->device();
    render::FrameRenderer renderer;
    render::build_renderers(renderer, d.device, d.queue, render::gpu::TextureFormat::Rgba8Unorm);
    const auto slot = renderer.icon_atlas->add(d.queue, 16, 16, folvin::test::solid_icon(230, 180, 40));
    ASSERT_TRUE(slot);
    SidebarDrawArgs args;
    args.theme = &theme;
    args.window_height = 420;
    args.light = true;
    args.icon_slot = [&](const files::IconKey&) -> std::optional<uint32_t> { return slot; };
    ui::FrameBuilder b = ui::FrameBuilder::make(240, 420);
    draw_sidebar(b, sb, args);
    render::Frame frame = std::move(b).finish();
    const auto drawn = folvin::test::draw_frame_to_image(renderer, d, fonts, frame, 240, 420, theme[18],
                                                         std::string("sidebar-storage"));
    ASSERT_TRUE(drawn);
    const folvin::test::RgbaImage& img = *drawn;
    const Rgb content = opaque(theme[19]);
    const float rows_top = 6 + sidebar_section_spans(sb, 0)[si].rows_top;
    for (int row = 0; row < 2; ++row) {
        const float top = rows_top + 48.0f * row;
        // The name right of the icon (x 58), the size line towards the right edge.
        EXPECT_GT(ink(img, 58, top + 4, 10, 20, content), 8) << "row " << row << ": the drive's name";
        EXPECT_GT(ink(img, 150, top + 4, 60, 20, content), 20) << "row " << row << ": the size line";
    }

    expect_like_reference(img, "storage_default_width.png");
    d.device.wait_idle();
    EXPECT_EQ(gpu->validation_errors(), 0u);
}

// An empty Bookmarks section shows "No bookmarks" in a row's room under its header; the next section's
// header stands below it.
TEST_F(SidebarRender, AnEmptyBookmarksSectionSaysSo) {
    folvin::test::GpuFixture* gpu = folvin::test::gpu_fixture();
    if (!gpu) GTEST_SKIP() << "no GPU device";
    settings::THEME_INDEX = 1;  // light
    const settings::ThemeColors& theme = settings::current_theme_colors();
    render::FontSystem fonts;
    const ui::TextShaper text(fonts);
    Sidebar sb = build_sidebar(text, fixed_storage());
    sb.width = 220;
    const std::size_t si = *find_section(sb, SectionKind::bookmarks);
    ASSERT_TRUE(sb.sections[si].items.empty());
    for (std::size_t i = 0; i < sb.sections.size(); ++i) sb.sections[i].collapsed = sb.sections[i].kind != SectionKind::bookmarks;
    for (SidebarSection& s : sb.sections) s.open = s.collapsed ? 0.0f : 1.0f;

    auto& d = gpu->device();
    render::FrameRenderer renderer;
    render::build_renderers(renderer, d.device, d.queue, render::gpu::TextureFormat::Rgba8Unorm);
    SidebarDrawArgs args;
    args.theme = &theme;
    args.window_height = 420;
    args.light = true;
    ui::FrameBuilder b = ui::FrameBuilder::make(240, 420);
    draw_sidebar(b, sb, args);
    render::Frame frame = std::move(b).finish();
    const auto drawn = folvin::test::draw_frame_to_image(renderer, d, fonts, frame, 240, 420, theme[18],
                                                         std::string("sidebar-no-bookmarks"));
    ASSERT_TRUE(drawn);
    const folvin::test::RgbaImage& img = *drawn;
    const Rgb content = opaque(theme[19]);
    const auto spans = sidebar_section_spans(sb, 0);
    const float rows_top = 6 + spans[si].rows_top;
    EXPECT_GE(spans[si].rows_height, sb.sections[si].item_height) << "no room for the notice";
    EXPECT_GT(ink(img, 32, rows_top + 6, 90, 20, content), 30) << "no \"No bookmarks\"";
    if (si + 1 < spans.size()) {
        EXPECT_GE(spans[si + 1].header_top, spans[si].rows_top + sb.sections[si].item_height);
    }
    expect_like_reference(img, "no_bookmarks.png");
    d.device.wait_idle();
    EXPECT_EQ(gpu->validation_errors(), 0u);
}

// The Layouts header's popup at the default width: it grows to its longest label ("Save Current Window
// as Layout") and reaches past the 220-px panel, so the label is whole, not "Save Current Win…".
TEST_F(SidebarRender, TheLayoutPopupFitsItsLongestLabel) {
    folvin::test::GpuFixture* gpu = folvin::test::gpu_fixture();
    if (!gpu) GTEST_SKIP() << "no GPU device";
    settings::THEME_INDEX = 1;  // light
    const settings::ThemeColors& theme = settings::current_theme_colors();
    render::FontSystem fonts;
    const ui::TextShaper text(fonts);
    Sidebar sb = build_sidebar(text, fixed_storage());
    sb.width = 220;
    open_layout_header_menu(sb, text);
    ASSERT_TRUE(sb.layout_popup);
    const auto r = layout_popup_rect(sb, 420);
    ASSERT_TRUE(r);
    const float label = render::measure_label(sb.layout_popup->rows[0].label);
    EXPECT_GT(label, 168 - 24) << "the label is wider than the old popup";
    EXPECT_FLOAT_EQ(r->w, label + 24);
    // A press on the part beyond the panel is the popup's row.
    EXPECT_EQ(sidebar_hit_test(sb, r->x + r->w - 6, r->y + 5 + 13, 420).code, HIT_POPUP_ROW);

    auto& d = gpu->device();
    render::FrameRenderer renderer;
    render::build_renderers(renderer, d.device, d.queue, render::gpu::TextureFormat::Rgba8Unorm);
    SidebarDrawArgs args;
    args.theme = &theme;
    args.window_height = 420;
    args.light = true;
    ui::FrameBuilder b = ui::FrameBuilder::make(420, 420);
    draw_sidebar(b, sb, args);
    render::Frame frame = std::move(b).finish();
    const auto drawn = folvin::test::draw_frame_to_image(renderer, d, fonts, frame, 420, 420, theme[18],
                                                         std::string("sidebar-layout-popup"));
    ASSERT_TRUE(drawn);
    const folvin::test::RgbaImage& img = *drawn;
    const Rgb popup = opaque(theme[42]);
    // The popup's body past the panel's edge, and the label's last letters there.
    EXPECT_TRUE(pixel_is(img, 240, r->y + r->h - 3, popup));
    EXPECT_GT(ink(img, 22 + 12 + label - 30, r->y + 5 + 4, 30, 18, popup), 15) << "the end of the label";
    d.device.wait_idle();
    EXPECT_EQ(gpu->validation_errors(), 0u);
}

}  // namespace
}  // namespace folvin::sidebar::test
