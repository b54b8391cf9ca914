// The pointer and keys on previews, through the press, move and wheel routes of the window: the side
// detail panel takes its presses, resizes by its edge; the toolbar, the pan, the wheel's zoom and PDF
// paging; the PDF page field and password box.
#include <gtest/gtest.h>

#include "app/input/key_input.h"
#include "app/input/pointer_hover.h"
#include "app/input/preview_pointer.h"
#include "app/input/text_input.h"
#include "app/input/wheel_input.h"
#include "app/pointer_fixture.h"
#include "panes/detail_panel.h"
#include "panes/pane_hit.h"
#include "preview/file_kinds.h"
#include "preview/pdf_draw.h"
#include "preview/pdf_view.h"
#include "preview/preview_draw.h"
#include "preview/texture_keys.h"
#include "settings/settings_values.h"

namespace folvin::app {
namespace {

using pointer_support::H;
using pointer_support::PointerFixture;
using pointer_support::W;

struct PreviewPointerTest : PointerFixture, ::testing::Test {
    // Opens the side detail panel on a file of the folder, with its full image "loaded".
    std::filesystem::path show(const std::string& name, preview::TextureSize size = {400, 300}) {
        const std::filesystem::path p = dir.write(name, "x");
        panes::Tab fresh = panes::Tab::open(text, dir.path);
        fresh.detail_hidden = false;
        fresh.detail_size = 400;
        fresh.focus = p;
        tab() = std::move(fresh);
        settle();
        if (preview::is_pdf_file(p))
            ui->preview.cache.mark_ready(preview::pdf_page_key(p, 0), size.width, size.height);
        else
            ui->preview.cache.mark_ready(preview::preview_key(p), size.width, size.height);
        return p;
    }
    // The preview rect in window coordinates.
    ui::Rect preview_rect() {
        const panes::LeafRect r = rect(ui->panes.focused_leaf_id);
        const float bar = panes::bottom_bar_height(leaf().bottom_bar_reveal, leaf().rename_band);
        const ui::Rect v = *tab().view_layout(r.w, r.h, bar);
        return {r.x + v.x, r.y + v.y, v.w, v.h};
    }
    ui::Rect panel() {
        const panes::LeafRect r = rect(ui->panes.focused_leaf_id);
        const float bar = panes::bottom_bar_height(leaf().bottom_bar_reveal, leaf().rename_band);
        const ui::Rect p = *panes::side_detail_layout(tab(), r.w, r.h, bar, panes::leaf_metrics(leaf())).panel;
        return {r.x + p.x, r.y + p.y, p.w, p.h};
    }
    platform::WindowEvent key(platform::KeyCode k, std::string typed = {}) {
        platform::WindowEvent ev;
        ev.kind = platform::WindowEventKind::key;
        ev.pressed = true;
        ev.key = static_cast<std::uint8_t>(k);
        ev.text = std::move(typed);
        return ev;
    }
    std::optional<PreviewKeyResult> type_key(platform::KeyCode k, std::string typed = {}) {
        return pdf_field_key(*ui, W, H, text, key(k, std::move(typed)), platform::TextClipboard{});
    }
};

TEST_F(PreviewPointerTest, PressesInTheSidePanelNeverReachTheList) {
    show("a.png", {0, 0});
    ui->preview.cache = {};  // nothing loaded: the panel shows an icon
    const auto [rx, ry] = row_point(row_of("a_small.txt"));
    click(rx, ry, 1.0, false, true);  // ctrl: select one row
    ASSERT_EQ(tab().selection.size(), 1u);
    const ui::Rect p = panel();
    // A press on the panel's empty part: no marquee, the selection stays.
    press(p.x + p.w / 2, p.y + p.h - 20, 2.0);
    EXPECT_FALSE(ui->gesture.active());
    finish_gesture(*ui, text, W, H);
    EXPECT_EQ(tab().selection.size(), 1u);
    // A drag from inside the panel across the rows selects nothing.
    press(p.x + p.w / 2, p.y + 30, 3.0);
    move(rx, ry + 40);
    finish_gesture(*ui, text, W, H);
    EXPECT_EQ(tab().selection.size(), 1u);
}

TEST_F(PreviewPointerTest, TheEdgeResizesThePanel) {
    show("a.png");
    const ui::Rect p = panel();
    press(p.x + 2, p.y + p.h / 2, 1.0);
    EXPECT_EQ(ui->gesture.kind, kGestureSidePanel);
    EXPECT_EQ(preview_cursor(*ui, W, H), std::optional(platform::CursorShape::resize_ew));
    move(p.x - 48, p.y + p.h / 2);
    EXPECT_FLOAT_EQ(tab().detail_size, 450.0f);
    move(p.x - 2000, p.y + p.h / 2);  // the list keeps 240 px
    EXPECT_FLOAT_EQ(tab().detail_size, rect(ui->panes.focused_leaf_id).w - 240.0f);
    finish_gesture(*ui, text, W, H);
}

TEST_F(PreviewPointerTest, ToolbarButtonsZoomAndRotate) {
    const std::filesystem::path p = show("a.png");
    const ui::Rect v = preview_rect();
    const auto t = preview::preview_toolbar_rects(v);
    // Hovering the handle opens the toolbar; a press on its buttons acts once it is out.
    move(t[preview::kHandle].x + 15, t[preview::kHandle].y + 15);
    EXPECT_TRUE(tab().toolbar_open);
    tab().toolbar_shown = 1;
    click(t[preview::kZoomIn].x + 15, t[preview::kZoomIn].y + 15, 1.0);
    EXPECT_FLOAT_EQ(tab().preview_zoom, 1.25f);
    click(t[preview::kRotateRight].x + 15, t[preview::kRotateRight].y + 15, 2.0);
    EXPECT_EQ(tab().target_rotation(), 1u);
    click(t[preview::kRotateLeft].x + 15, t[preview::kRotateLeft].y + 15, 3.0);
    click(t[preview::kRotateLeft].x + 15, t[preview::kRotateLeft].y + 15, 4.0);
    // Left from upright is three quarter turns, kept modulo 4; a second Left turns once more.
    EXPECT_EQ(tab().preview_rotation_memory.at(panes::path_key(p)), 3u);
    // The drawn rotation takes the short way there (through -1, kept in [0, 4)) and rests on 3.
    settings::ANIMATIONS = true;
    tab().preview_rotation = 0;
    for (int i = 0; i < 200; ++i) {
        ui->panes.root.animate_leaves(0.016f);
        ASSERT_GE(tab().preview_rotation, 0.0f);
        ASSERT_LT(tab().preview_rotation, 4.0f);
        if (i == 0) {
            EXPECT_GT(tab().preview_rotation, 3.0f) << "it turned the long way round";
        }
    }
    EXPECT_EQ(tab().preview_rotation, 3.0f);
    click(t[preview::kRotateLeft].x + 15, t[preview::kRotateLeft].y + 15, 4.5);
    EXPECT_EQ(tab().target_rotation(), 2u);
    for (int i = 0; i < 200; ++i) ui->panes.root.animate_leaves(0.016f);
    EXPECT_EQ(tab().preview_rotation, 2.0f);
    // A press along the toolbar's row between buttons does nothing and goes nowhere else.
    const std::size_t selected = tab().selection.size();
    click(t[preview::kZoomIn].x - 4, t[preview::kZoomIn].y + 15, 5.0);
    EXPECT_FLOAT_EQ(tab().preview_zoom, 1.25f);
    EXPECT_EQ(tab().selection.size(), selected);
}

TEST_F(PreviewPointerTest, AZoomedImagePansWithinItsOverflow) {
    show("a.png", {400, 400});
    const ui::Rect v = preview_rect();
    const float cx = v.x + v.w / 2, cy = v.y + v.h / 2;
    move(cx, cy);
    EXPECT_TRUE(tab().preview_hovered);
    EXPECT_FALSE(preview_cursor(*ui, W, H));  // not zoomed: no hand
    tab().preview_zoom = 2;
    EXPECT_EQ(preview_cursor(*ui, W, H), std::optional(platform::CursorShape::grab));
    press(cx, cy, 1.0);
    ASSERT_EQ(ui->gesture.kind, kGesturePreviewPan);
    move(cx + 10, cy - 5);
    EXPECT_FLOAT_EQ(tab().preview_pan[0], 10.0f);
    EXPECT_FLOAT_EQ(tab().preview_pan[1], -5.0f);
    move(cx + 5000, cy);
    const preview::PreviewFit fit = preview::fit_preview_image(*tab().view_layout(rect(1).w, rect(1).h,
                                                                                   panes::bottom_bar_height(leaf().bottom_bar_reveal, leaf().rename_band)),
                                                               400, 400, 2, 0);
    EXPECT_FLOAT_EQ(tab().preview_pan[0], (fit.width - fit.rect.w) / 2);
    finish_gesture(*ui, text, W, H);
    EXPECT_FALSE(ui->gesture.active());
}

TEST_F(PreviewPointerTest, TheWheelZoomsAnImageAndPagesAPdf) {
    show("a.png");
    const ui::Rect v = preview_rect();
    std::array<WheelAccumulator, 5> acc{};
    WheelState state{acc, false};
    WheelInput up{0, 1, false, v.x + v.w / 2, v.y + v.h / 2, 0};
    EXPECT_TRUE(route_wheel(*ui, state, up, W, H));
    EXPECT_FLOAT_EQ(tab().preview_zoom, 1.25f);
    up.mods = platform::kModCtrl;
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(route_wheel(*ui, state, up, W, H));  // still taken at the limit
    EXPECT_FLOAT_EQ(tab().preview_zoom, 8.0f);

    const std::filesystem::path pdf = show("doc.pdf");
    ui->preview.cache.pdf_page_counts[preview::preview_key(pdf)] = 5;
    const ui::Rect pv = preview_rect();
    WheelInput down{0, -1, false, pv.x + pv.w / 2, pv.y + pv.h / 2, 0};
    route_wheel(*ui, state, down, W, H);
    route_wheel(*ui, state, down, W, H);
    EXPECT_EQ(tab().pdf_page, 2u);
    WheelInput back{0, 1, false, pv.x + pv.w / 2, pv.y + pv.h / 2, 0};
    for (int i = 0; i < 5; ++i) route_wheel(*ui, state, back, W, H);
    EXPECT_EQ(tab().pdf_page, 0u);
    // The continuous view scrolls by pixels instead.
    tab().pdf_view_mode = 1;
    route_wheel(*ui, state, down, W, H);
    EXPECT_GT(tab().pdf_scroll, 0.0f);
}

TEST_F(PreviewPointerTest, ModeButtonsKeepThePageAndTheCounterOpensThePageField) {
    const std::filesystem::path pdf = show("doc.pdf", {100, 250});
    ui->preview.cache.pdf_page_counts[preview::preview_key(pdf)] = 12;
    const ui::Rect v = preview_rect();
    const auto buttons = preview::pdf_mode_button_rects(v);
    ASSERT_TRUE(buttons);
    tab().pdf_page = 6;
    click((*buttons)[1].x + 13, (*buttons)[1].y + 10, 1.0);  // continuous
    EXPECT_EQ(tab().pdf_view_mode, 1u);
    const preview::PdfScrollLayout l = preview::pdf_scroll_layout(v.w, v.h, 12, 2.5f, 1);
    EXPECT_FLOAT_EQ(tab().pdf_scroll, std::min(6 * (l.page_height + l.gap), l.max_scroll));
    click((*buttons)[0].x + 13, (*buttons)[0].y + 10, 2.0);  // back to single pages: the same page
    EXPECT_EQ(tab().pdf_view_mode, 0u);
    EXPECT_EQ(tab().pdf_page, 6u);
    EXPECT_EQ(tab().pdf_scroll, 0.0f);

    const ui::Rect zone = preview::pdf_counter_press_zone(v);
    click(zone.x + zone.w / 2, zone.y + zone.h / 2, 3.0);
    ASSERT_TRUE(ui->preview.page_input);
    EXPECT_EQ(ui->preview.page_input->field.text, "7");
    EXPECT_EQ(text_focus_target(*ui), std::optional(TextTarget::PdfPage));
    type_key(platform::KeyCode::Digit9, "9");  // replaces the selected "7"
    type_key(platform::KeyCode::Digit9, "9");
    ASSERT_TRUE(type_key(platform::KeyCode::Enter));
    EXPECT_FALSE(ui->preview.page_input);
    EXPECT_EQ(tab().pdf_page, 11u);  // 99 is past the end: the last page
    // Letters only close the field.
    click(zone.x + zone.w / 2, zone.y + zone.h / 2, 4.0);
    type_key(platform::KeyCode::KeyA, "a");
    type_key(platform::KeyCode::Enter);
    EXPECT_EQ(tab().pdf_page, 11u);
    // The field closes by itself once its preview is gone.
    click(zone.x + zone.w / 2, zone.y + zone.h / 2, 5.0);
    ASSERT_TRUE(ui->preview.page_input);
    tab().detail_hidden = true;
    EXPECT_TRUE(check_pdf_page_input(*ui, W, H));
    EXPECT_FALSE(ui->preview.page_input);
}

TEST_F(PreviewPointerTest, ThePasswordBoxTakesThePasswordAndForgetsItsText) {
    const std::filesystem::path pdf = show("locked.pdf");
    ui->preview.cache = {};
    const std::uint64_t doc = preview::preview_key(pdf);
    ui->preview.cache.pdf_passwords[doc] = preview::PdfPasswordNeeded{false};
    EXPECT_TRUE(update_pdf_password_prompt(*ui, text, W, H));
    ASSERT_TRUE(ui->preview.password_prompt);
    // The box waits for a press (or Enter) before it takes the keyboard.
    EXPECT_FALSE(ui->preview.password_prompt->focused);
    EXPECT_FALSE(type_key(platform::KeyCode::KeyA, "x")) << "the key is not the box's";
    const float hint = render::measure_label(ui->labels.pdf_prompts[2]);
    const ui::Rect field = preview::pdf_password_box(preview_rect(), hint).field;
    EXPECT_TRUE(click(field.x + field.w / 2, field.y + field.h / 2, 1.0));
    ASSERT_TRUE(ui->preview.password_prompt->focused);
    EXPECT_EQ(text_focus_target(*ui), std::optional(TextTarget::PdfPassword));
    for (char c : std::string("pw1")) type_key(platform::KeyCode::KeyA, std::string(1, c));
    EXPECT_EQ(ui->preview.password_prompt->field.text, "pw1");
    EXPECT_TRUE(ui->preview.password_prompt->field.masked);
    // Copy and cut give nothing away.
    bool written = false;
    platform::TextClipboard clip;
    clip.write = [&](std::string_view) -> std::expected<void, std::string> {
        written = true;
        return {};
    };
    ui->preview.password_prompt->field.select_all();
    platform::WindowEvent copy = key(platform::KeyCode::KeyC);
    copy.mods = platform::kModCtrl;
    pdf_field_key(*ui, W, H, text, copy, clip);
    EXPECT_FALSE(written);
    EXPECT_EQ(ui->preview.password_prompt->field.text, "pw1");
    ASSERT_TRUE(type_key(platform::KeyCode::Enter));
    const auto* given = std::get_if<preview::PdfPasswordGiven>(&ui->preview.cache.pdf_passwords.at(doc));
    ASSERT_TRUE(given);
    EXPECT_EQ(given->password, "pw1");
    EXPECT_TRUE(ui->preview.password_prompt->field.text.empty());
    EXPECT_TRUE(ui->preview.password_prompt->field.display.empty());
    // The next frame removes the box (the document no longer waits).
    EXPECT_TRUE(update_pdf_password_prompt(*ui, text, W, H));
    EXPECT_FALSE(ui->preview.password_prompt);
    // Refused: the box comes back empty with the wrong-password text, still holding the keyboard for
    // the next try; the palette takes its focus.
    ui->preview.cache.pdf_passwords[doc] = preview::PdfPasswordNeeded{true};
    update_pdf_password_prompt(*ui, text, W, H);
    ASSERT_TRUE(ui->preview.password_prompt);
    EXPECT_TRUE(ui->preview.password_prompt->wrong_attempt);
    EXPECT_TRUE(ui->preview.password_prompt->focused);
    ui->palette.is_open = true;
    update_pdf_password_prompt(*ui, text, W, H);
    EXPECT_FALSE(ui->preview.password_prompt->focused);
    ui->palette.is_open = false;
    EXPECT_TRUE(activate_pdf_password(*ui, text, W, H));
    EXPECT_TRUE(ui->preview.password_prompt->focused);
    // Escape only takes the focus away.
    type_key(platform::KeyCode::Escape);
    EXPECT_TRUE(ui->preview.password_prompt);
    EXPECT_FALSE(ui->preview.password_prompt->focused);
}

// A window too narrow for the detail panel shows no preview: the password box and the page field,
// which would be drawn there, go, and no key goes into them unseen.
TEST_F(PreviewPointerTest, ThePasswordBoxAndThePageFieldGoWhileThePanelHasNoRoom) {
    constexpr std::uint32_t narrow = 300;
    const std::filesystem::path pdf = show("locked.pdf");
    const auto preview_in = [&](std::uint32_t w) {
        const panes::LeafRect* r = hover_layout(*ui, w, H).find(ui->panes.focused_leaf_id);
        return r ? tab().view_layout(r->w, r->h, panes::bottom_bar_height(leaf().bottom_bar_reveal, leaf().rename_band))
                 : std::nullopt;
    };
    ASSERT_FALSE(preview_in(narrow)) << "the panel has room at this width; the case shows nothing";
    ASSERT_TRUE(preview_in(W));
    ui->preview.cache.pdf_passwords[preview::preview_key(pdf)] = preview::PdfPasswordNeeded{false};
    EXPECT_FALSE(update_pdf_password_prompt(*ui, text, narrow, H));
    EXPECT_FALSE(ui->preview.password_prompt);
    EXPECT_NE(text_focus_target(*ui), std::optional(TextTarget::PdfPassword));
    EXPECT_TRUE(update_pdf_password_prompt(*ui, text, W, H));
    ASSERT_TRUE(ui->preview.password_prompt);
    ASSERT_TRUE(activate_pdf_password(*ui, text, W, H));
    EXPECT_EQ(text_focus_target(*ui), std::optional(TextTarget::PdfPassword));
    type_key(platform::KeyCode::KeyA, "p");
    // Narrowed with a letter typed: the box and what it held go.
    EXPECT_TRUE(update_pdf_password_prompt(*ui, text, narrow, H));
    EXPECT_FALSE(ui->preview.password_prompt);
    EXPECT_FALSE(type_key(platform::KeyCode::KeyA, "w")) << "the key is not the preview's";

    const std::filesystem::path doc = show("doc.pdf");
    ui->preview.cache.pdf_page_counts[preview::preview_key(doc)] = 12;
    const ui::Rect zone = preview::pdf_counter_press_zone(preview_rect());
    click(zone.x + zone.w / 2, zone.y + zone.h / 2, 1.0);
    ASSERT_TRUE(ui->preview.page_input);
    EXPECT_FALSE(check_pdf_page_input(*ui, W, H)) << "kept while shown";
    EXPECT_TRUE(check_pdf_page_input(*ui, narrow, H));
    EXPECT_FALSE(ui->preview.page_input);
}

TEST_F(PreviewPointerTest, TheWheelScrollsATextPreviewInsideThePanel) {
    const std::filesystem::path p = show("notes.txt");
    ui->preview.cache = {};
    preview::TextPreview t;
    for (int i = 0; i < 100; ++i) t.lines.push_back(text("x"));
    ui->preview.text.previews[preview::preview_key(p)] = std::move(t);
    ui->preview.text.shown.by_base[preview::preview_key(p)] = preview::preview_key(p);
    const ui::Rect v = preview_rect();
    const float before = tab().list_scroll;
    std::array<WheelAccumulator, 5> acc{};
    WheelState state{acc, false};
    route_wheel(*ui, state, WheelInput{0, -2, false, v.x + 20, v.y + 20, 0}, W, H);
    EXPECT_GT(tab().text_scroll, 0.0f);
    EXPECT_EQ(tab().list_scroll, before);
    route_wheel(*ui, state, WheelInput{0, 100, false, v.x + 20, v.y + 20, 0}, W, H);
    EXPECT_EQ(tab().text_scroll, 0.0f);
}

}  // namespace
}  // namespace folvin::app
