// The context menu (root with its search row, a hovered row, the open Tags submenu with coloured dots
// and a check mark) and the batch-rename bar (pattern, arrow, replacement, status, Cancel and Apply)
// drawn offscreen, checked at chosen pixels and against kept reference images.
//
// FOLVIN_WRITE_PNG=<dir> writes the rendered images; FOLVIN_UPDATE_REFERENCE=1 rewrites the references
// under tests/data/menus/.
#include <gtest/gtest.h>

#include "files/tags.h"
#include "menus/batch_rename.h"
#include "menus/context_menu.h"
#include "menus/context_menu_draw.h"
#include "menus/menu_thread.h"
#include "render/frame_submit.h"
#include "settings/i18n.h"
#include "settings/theme.h"
#include "support/gpu_fixture.h"
#include "support/offscreen_frame.h"
#include "support/pixel_check.h"
#include "support/temp_dir.h"

namespace folvin::menus {
namespace {

namespace fs = std::filesystem;
using test::ink;
using test::opaque;
using test::pixel_is;
using test::Rgb;

class MenusRender : public ::testing::Test {
protected:
    void SetUp() override {
        settings::LANGUAGE = 1;
        settings::THEME_INDEX = 5;
        files::TAG_STORE.write(files::TagStore::make_default());
    }
};

TEST_F(MenusRender, MenuWithTagsSubmenu) {
    test::GpuFixture* gpu = test::gpu_fixture();
    if (!gpu) GTEST_SKIP() << "no GPU device";
    const settings::ThemeColors& c = settings::current_theme_colors();
    render::FontSystem fonts;
    const ui::TextShaper text(fonts);
    constexpr std::uint32_t W = 520, H = 480;

    files::with_tag_store_write([](files::TagStore& s) { return s.add_tag_to_path("/w/a.txt", 2); });
    ContextMenu m = ContextMenu::make(text);
    auto queue = std::make_shared<RequestQueue>();
    m.open(MenuChannels{RequestSender(queue), {}}, {"/w/a.txt"}, 40, 20, true, text);
    std::vector<OwnCommand> own;
    apply_menu_reply(m, RootReply{build_root_items(SelectionTarget{{"/w/a.txt"}}, own, false, true)}, text);
    m.progress = 1;
    const std::size_t tags = m.root.size() - 1;
    m.open_path = {tags};
    m.hover = IndexPath{tags, 1};  // Orange, inside the submenu

    ui::FrameBuilder b = ui::FrameBuilder::make(W, H);
    draw_context_menu(b, 2, m, W, H, c, 14);
    render::Frame frame = std::move(b).finish();
    const auto drawn = test::draw_frame_to_image(fonts, frame, W, H, c[19], "context-menu");
    ASSERT_TRUE(drawn);
    const test::RgbaImage& img = *drawn;

    const auto panels = context_menu_layout(m, W, H);
    ASSERT_EQ(panels.size(), 2u);
    const MenuPanel& root = panels[0];
    const MenuPanel& sub = panels[1];
    EXPECT_FLOAT_EQ(root.x, 40);
    EXPECT_FLOAT_EQ(root.y, 20);
    // The frame and body, the search box, the line under it, the window outside.
    EXPECT_TRUE(pixel_is(img, root.x + 0.5f, root.y + 40, opaque(c[20]), 30));
    EXPECT_TRUE(pixel_is(img, root.x + root.w - 30, root.y + 60, opaque(c[42])));
    EXPECT_TRUE(pixel_is(img, root.x + root.w - 10, root.y + 8, test::over(ui::scale_alpha(c[45], 0.6f), c[42])));
    EXPECT_TRUE(pixel_is(img, root.x + 20, std::round(root.y + 30) + 0.5f, opaque(c[43]), 12));
    EXPECT_TRUE(pixel_is(img, W - 5, H - 5, opaque(c[19])));
    EXPECT_GT(ink(img, root.x + 10, root.y + 6, 100, 18, test::over(ui::scale_alpha(c[45], 0.6f), c[42])), 20)
        << "placeholder";
    // Every root row's label; the Tags row is open (highlighted) with its arrow.
    float cy = root.y + 34;
    for (std::size_t i : root.rows) {
        if (m.root[i].separator) {
            EXPECT_TRUE(pixel_is(img, root.x + 40, std::round(cy + 4.5f) + 0.5f, opaque(c[43]), 12)) << i;
            cy += 9;
            continue;
        }
        const Rgb bg = i == tags ? test::over(c[45], c[42]) : opaque(c[42]);
        EXPECT_TRUE(pixel_is(img, root.x + 6, cy + 13, bg)) << i;
        EXPECT_GT(ink(img, root.x + 26, cy + 4, 60, 18, bg), 10) << m.root[i].text;
        if (i == tags) {
            EXPECT_GT(ink(img, root.x + root.w - 26, cy + 4, 26, 18, bg), 3) << "arrow";
        }
        cy += 26;
    }
    // The submenu beside its row: the Red dot; Orange hovered with its check mark.
    EXPECT_FLOAT_EQ(sub.x, root.x + root.w - 3);
    EXPECT_TRUE(pixel_is(img, sub.x + 26 + 4.5f, sub.y + 4 + 13, opaque(files::tag_preset_color(0))));
    const float orange = sub.y + 4 + 26;
    EXPECT_TRUE(pixel_is(img, sub.x + 26 + 4.5f, orange + 13, opaque(files::tag_preset_color(1))));
    EXPECT_TRUE(pixel_is(img, sub.x + sub.w - 8, orange + 13, test::over(c[45], c[42])));
    EXPECT_GT(ink(img, sub.x + 6, orange + 4, 14, 18, test::over(c[45], c[42])), 3) << "check mark";
    EXPECT_LT(ink(img, sub.x + 6, sub.y + 4 + 4, 14, 18, opaque(c[42])), 2) << "Red carries no check";

    test::expect_matches_reference(img, fs::path(FOLVIN_TEST_DATA) / "menus" / "context_menu.png");
}

// A dialog over files of these names (made in `dir`) with a pattern and a replacement typed, the
// replacement focused, and its preview computed.
std::optional<BatchRenameDialog> typed_dialog(const test::TempDir& dir, std::initializer_list<const char*> names,
                                              std::string_view pattern, std::string_view replacement,
                                              const ui::TextShaper& text) {
    std::vector<std::pair<std::string, fs::path>> targets;
    for (const char* name : names) {
        dir.write(name, "x");
        targets.emplace_back(name, dir.path / name);
    }
    auto dlg = make_batch_rename_dialog(targets, std::nullopt, 1, 1, text);
    if (!dlg) return dlg;
    dlg->pattern_field.insert(pattern, text);
    dlg->replacement_field.insert(replacement, text);
    dlg->focus_replacement = true;
    update_batch_rename_preview(*dlg, text);
    return dlg;
}

// The bar drawn alone into a W × H image over the pane's background.
std::optional<test::RgbaImage> drawn_bar(render::FontSystem& fonts, const ui::TextShaper& text,
                                         const BatchRenameDialog& dlg, const BatchRenameBarLayout& l, std::uint32_t W,
                                         std::uint32_t H, BatchBarHit hovered, const char* name) {
    const settings::ThemeColors& c = settings::current_theme_colors();
    ui::FrameBuilder b = ui::FrameBuilder::make(W, H);
    const render::TextLabel ellipsis = text("…");
    BatchBarDraw args;
    args.ellipsis = &ellipsis;
    args.hovered = hovered;
    draw_batch_rename_bar(b.layer(0), dlg, l, c, args);
    render::Frame frame = std::move(b).finish();
    return test::draw_frame_to_image(fonts, frame, W, H, c[18], name);
}

TEST_F(MenusRender, BatchRenameBar) {
    test::GpuFixture* gpu = test::gpu_fixture();
    if (!gpu) GTEST_SKIP() << "no GPU device";
    const settings::ThemeColors& c = settings::current_theme_colors();
    render::FontSystem fonts;
    const ui::TextShaper text(fonts);
    constexpr std::uint32_t W = 640, H = 120;
    test::TempDir d;
    auto dlg = typed_dialog(d, {"a.txt", "b.txt"}, "txt$", "md", text);
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(batch_rename_can_apply(*dlg));
    const BatchRenameBarLayout l = batch_rename_bar_layout(W, H, 0, render::measure_label(dlg->status_label));
    const auto drawn = drawn_bar(fonts, text, *dlg, l, W, H, BatchBarHit::cancel, "batch-rename-bar");
    ASSERT_TRUE(drawn);
    const test::RgbaImage& img = *drawn;

    EXPECT_FLOAT_EQ(l.y0, H - 30);
    EXPECT_TRUE(pixel_is(img, 300, l.y0 + 0.5f, opaque(c[49]), 12)) << "the line along the top";
    EXPECT_TRUE(pixel_is(img, l.status_x - 4, l.y0 + 28, opaque(c[19])));
    EXPECT_TRUE(pixel_is(img, 300, l.y0 - 10, opaque(c[18]))) << "above the bar";
    // The fields: text in both, the focused one's border in the accent colour.
    EXPECT_GT(ink(img, l.pattern_text_x, l.fields_y + 3, 40, 18, opaque(c[26])), 10) << "pattern text";
    EXPECT_GT(ink(img, l.replacement_text_x, l.fields_y + 3, 30, 18, opaque(c[26])), 10) << "replacement text";
    EXPECT_TRUE(pixel_is(img, l.replacement_x + l.field_w / 2, l.fields_y + 0.5f, opaque(c[29]), 20));
    EXPECT_TRUE(pixel_is(img, l.arrow_x - 3, l.centre_y, opaque(c[39]), 40)) << "arrow";
    EXPECT_GT(ink(img, l.status_x, l.y0 + 6, 150, 18, opaque(c[19])), 20) << "status";
    // Apply in the primary look; Cancel hovered.
    EXPECT_TRUE(pixel_is(img, l.apply_x + 4, l.buttons_y + 4, opaque(c[28])));
    EXPECT_TRUE(pixel_is(img, l.cancel_x + 4, l.buttons_y + 4, test::over(c[1], c[26]), 20));

    test::expect_matches_reference(img, fs::path(FOLVIN_TEST_DATA) / "menus" / "batch_rename_bar.png");
}

// In half of the default window the fields keep their text and the status line is cut before Cancel,
// never drawn under the replacement field.
TEST_F(MenusRender, BatchRenameBarInANarrowPane) {
    test::GpuFixture* gpu = test::gpu_fixture();
    if (!gpu) GTEST_SKIP() << "no GPU device";
    const settings::ThemeColors& c = settings::current_theme_colors();
    render::FontSystem fonts;
    const ui::TextShaper text(fonts);
    constexpr std::uint32_t W = 440, H = 80;
    test::TempDir d;
    auto dlg = typed_dialog(d, {"one number.txt", "two number.txt", "three number.txt", "four.txt"}, "number", "No.",
                            text);
    ASSERT_TRUE(dlg);
    const float status_w = render::measure_label(dlg->status_label);
    const BatchRenameBarLayout l = batch_rename_bar_layout(W, H, 0, status_w);
    ASSERT_LT(l.status_w, status_w) << "the whole status line fits; the case shows nothing";
    const auto drawn = drawn_bar(fonts, text, *dlg, l, W, H, BatchBarHit::none, "batch-rename-bar-narrow");
    ASSERT_TRUE(drawn);
    const test::RgbaImage& img = *drawn;

    EXPECT_GE(l.field_w, 80);
    EXPECT_GT(ink(img, l.pattern_text_x, l.fields_y + 3, 50, 18, opaque(c[26])), 10) << "pattern text";
    EXPECT_GT(ink(img, l.replacement_text_x, l.fields_y + 3, 25, 18, opaque(c[26])), 10) << "replacement text";
    EXPECT_GT(ink(img, l.status_x, l.y0 + 6, l.status_w, 18, opaque(c[19])), 10) << "status";
    // Nothing between the replacement field and the status line, nor between the status line and Cancel.
    const float gap = l.replacement_x + l.field_w + 2;
    EXPECT_EQ(ink(img, gap, l.y0 + 6, l.status_x - gap - 1, 18, opaque(c[19])), 0);
    const float after = l.status_x + l.status_w + 1;
    EXPECT_EQ(ink(img, after, l.y0 + 6, l.cancel_x - after - 1, 18, opaque(c[19])), 0) << "the status line runs on";
}

}  // namespace
}  // namespace folvin::menus
