// What lies under the pointer in the order the regions are tested, what a press does, the drags,
// the wheel and the keys.
#include <gtest/gtest.h>

#include "palette/appearance.h"
#include "palette/choices.h"
#include "palette/documents.h"
#include "palette/geometry.h"
#include "palette/input.h"
#include "palette/theme_editor.h"
#include "palette_support.h"

namespace folvin::palette {
namespace {

using platform::KeyCode;
using test_support::PaletteTest;

// Opens the palette on its main list and keeps the panel rectangle that the tests aim from.
// `panel` is measured once in SetUp, so a test that changes W or H, or opens a page with another
// panel size, must measure it again before it uses the helpers.
class PaletteInputTest : public PaletteTest {
protected:
    Rect panel;
    void SetUp() override {
        PaletteTest::SetUp();
        p.open(shaper);
        panel = palette_panel_rect(p, W, H);
    }
    PaletteHit hit(float x, float y) const { return palette_hit_test(p, x, y, W, H); }
    // The rows start 60 px below the panel's top and are 40 px high, so row 1 has its middle at 60
    // + 40 + 20 = 120. The scroll position is not taken into account: the result is right only
    // while the list is at its top.
    float row_mid(std::uint32_t row) const { return panel.y + 60 + 40.0f * row + 20; }
    // Presses without releasing, so a drag that the press starts goes on until the test calls
    // palette_release. The requests start empty for every call and hold what this one press asked
    // for.
    PaletteRequests press(float x, float y, bool shift = false) {
        PaletteRequests out;
        palette_press(p, env(), x, y, shift, out);
        return out;
    }
    PaletteRequests key(KeyCode k, KeyMods m = {}) {
        PaletteRequests out;
        palette_key(p, env(), k, m, out);
        return out;
    }
};

TEST_F(PaletteInputTest, MainListRegions) {
    // The offsets in the table depend on this panel size, so a different one stops the test here
    // instead of failing row after row.
    ASSERT_EQ(panel.w, 618);
    ASSERT_EQ(panel.y, 59);
    const float cy = row_mid(1);
    // The UI Scale track runs from 114 to 522 px inside the panel, between the two buttons. The
    // knob at 100 % stands at (1.0 − 0.5) / 2.5 = 0.2 of its 408 px. A point 5 px below the middle
    // of the row still counts as the track, while one 15 px below it falls through to the row.
    const std::tuple<float, float, std::uint8_t, std::uint32_t> table[] = {
        {panel.x + panel.w - 20, panel.y + 20, 0, 0},          // close button
        {panel.x + 100, panel.y + 26, 2, 0},                   // query span
        {panel.x + 20, panel.y + 26, 3, 0},                    // header, left of the query
        {panel.x + 100, row_mid(0), 1, 0},                     // Language row
        {panel.x + 95, cy, 7, 0},                              // UI Scale minus
        {panel.x + 535, cy, 8, 0},                             // UI Scale plus
        {panel.x + 114 + 0.2f * 408, cy + 3, 10, 0},           // knob at 100 %
        {panel.x + 300, cy + 5, 9, 0},                         // track
        {panel.x + 300, cy + 15, 1, 1},                        // the row off the track
        {panel.x + panel.w - 48, row_mid(2), 11, 0},           // Show Hidden Items switch
        {panel.x + panel.w - 48, row_mid(3), 12, 0},           // Zebra Striping switch
        {panel.x + panel.w - 80, row_mid(2), 1, 2},            // the row beside the switch
        {panel.x + 4, row_mid(2), 3, 0},                       // inside the panel, left of the rows
        {panel.x, panel.y + 300, 3, 0},                        // the panel's edge counts as inside
        {panel.x - 1, panel.y + 300, 4, 0},                    // just outside
    };
    for (const auto& [x, y, kind, index] : table) {
        const PaletteHit h = hit(x, y);
        // A failure prints the point relative to the panel, which is how the table gives it.
        EXPECT_EQ(h.kind, kind) << x - panel.x << "," << y - panel.y;
        EXPECT_EQ(h.index, index) << x - panel.x << "," << y - panel.y;
    }
}

TEST_F(PaletteInputTest, ChoiceListOwnsThePointerWhileOpen) {
    press(panel.x + 100, row_mid(0));
    ASSERT_EQ(p.choice_kind, 0);
    const Rect popup = choice_popup_rect(p, 0, panel, H);
    // The middle of the row plus half its height is its lower edge, and the list opens 2 px under
    // that.
    EXPECT_EQ(popup.y, row_mid(0) + 20 + 2);
    // 4 px of inset, the whole first option of 32 px, then half of the second: the middle of
    // option 1. The hit carries the list's number in `sub` and the option in `index`.
    const PaletteHit h = hit(popup.x + 20, popup.y + 4 + 32 + 16);
    EXPECT_EQ(h.kind, 5);
    EXPECT_EQ(h.sub, 0);
    EXPECT_EQ(h.index, 1u);
    // While the list is open, a point on an ordinary row reports 6 instead of the row's own 1, so
    // the press cannot reach the row.
    EXPECT_EQ(hit(panel.x + 100, row_mid(5)).kind, 6);
    press(panel.x + 100, row_mid(5));
    EXPECT_EQ(p.choice_kind, kNoChoice);
    EXPECT_EQ(p.selection, 0u) << "a press on a row behind the list only closes it";
}

TEST_F(PaletteInputTest, ChoosingAnOptionWithThePointer) {
    press(panel.x + 100, row_mid(7));  // View Scope
    // The number names the list, not the row: View Scope is row 7 and opens list 3.
    ASSERT_EQ(p.choice_kind, 3);
    const Rect popup = choice_popup_rect(p, 3, panel, H);
    // The middle of option 2 lies 4 + 64 + 16 = 84 px below the top of the list. One press stores
    // the setting, renews the row's value text and closes the list, with no frame in between.
    const PaletteRequests out = press(popup.x + 20, popup.y + 4 + 2 * 32 + 16);
    EXPECT_EQ(settings::VIEW_SCOPE.load(), 2);
    EXPECT_EQ(p.view_scope_value_label.text, "All Groups");
    EXPECT_EQ(p.choice_kind, kNoChoice);
}

TEST_F(PaletteInputTest, ScrollbarTrackPagesAndThumbDragOwnsEveryPoint) {
    const auto sb = palette_scrollbar_rect(p, W, H);
    ASSERT_TRUE(sb);
    // Twenty rows with ten in view give a largest scroll of 10, which the drag below runs into.
    EXPECT_EQ(p.visible_row_count(W, H), 10u);
    press(sb->track_x + 3, sb->thumb_y + sb->thumb_h + 20);
    EXPECT_EQ(p.scroll, 9u) << "one page less one row";
    // The thumb has moved with the scroll, so its rectangle is read again. A press above it goes
    // back by the same nine rows.
    press(sb->track_x + 3, palette_scrollbar_rect(p, W, H)->thumb_y - 5);
    EXPECT_EQ(p.scroll, 0u);
    const auto sb2 = palette_scrollbar_rect(p, W, H);
    press(sb2->track_x + 3, sb2->thumb_y + 5);
    EXPECT_EQ(p.scroll, 0u) << "a press on the thumb does not scroll";
    // A drag has begun, and until the release it is tested before every region: even a point
    // outside the panel gives 49.
    EXPECT_EQ(p.scrollbar_drag, 1u);
    EXPECT_EQ(hit(5, 5).kind, 49);
    PaletteRequests out;
    // The pointer is far to the left of the scrollbar, and its height alone still drives the
    // scroll. 400 px is more than the thumb can travel, so the scroll stops at 20 − 10 = 10.
    palette_pointer_move(p, env(), 5, sb2->thumb_y + 5 + 400, out);
    EXPECT_EQ(p.scroll, 10u);
    palette_release(p, env(), out);
    EXPECT_EQ(p.scrollbar_drag, 0u);
    // With the drag over, the same point is once more just outside the panel.
    EXPECT_EQ(hit(5, 5).kind, 4);
}

TEST_F(PaletteInputTest, UiScaleButtonsAndTrackEnds) {
    settings::UI_SCALE = 0.51f;
    press(panel.x + 95, row_mid(1));
    EXPECT_FLOAT_EQ(settings::UI_SCALE.load(), 0.5f);
    // 0.5 is the lower limit, so a second press on minus leaves the value as it is.
    press(panel.x + 95, row_mid(1));
    EXPECT_FLOAT_EQ(settings::UI_SCALE.load(), 0.5f);
    press(panel.x + 535, row_mid(1), true);
    EXPECT_FLOAT_EQ(settings::UI_SCALE.load(), 0.51f) << "Shift steps by 0.01";
    EXPECT_EQ(p.ui_scale_value_label.text, "51%");
    // Away from both ends, so that the value read after the press can only come from the position
    // on the track.
    settings::UI_SCALE = 1.0f;
    // A press on the track moves the knob there at once and also starts a drag.
    press(panel.x + 114, row_mid(1));
    EXPECT_FLOAT_EQ(settings::UI_SCALE.load(), 0.5f);
    EXPECT_TRUE(p.ui_scale_drag);
    PaletteRequests out;
    palette_release(p, env(), out);
    EXPECT_FALSE(p.ui_scale_drag);
    settings::UI_SCALE = 1.0f;
    // 408 px on is the right end of the track, the upper limit 3.0.
    press(panel.x + 114 + 408, row_mid(1));
    EXPECT_FLOAT_EQ(settings::UI_SCALE.load(), 3.0f);
    palette_release(p, env(), out);
    EXPECT_EQ(p.ui_scale_value_label.text, "300%");
}

TEST_F(PaletteInputTest, SwitchPressesFlipSettings) {
    // Hidden items are not switched here: the press hands the caller a request. Zebra striping
    // below is written straight to the settings, which are marked dirty.
    EXPECT_TRUE(press(panel.x + panel.w - 48, row_mid(2)).toggle_show_hidden);
    press(panel.x + panel.w - 48, row_mid(3));
    EXPECT_TRUE(settings::ZEBRA_STRIPES.load());
    EXPECT_TRUE(settings::CONFIG_DIRTY.load());
}

TEST_F(PaletteInputTest, ThemeEditorAgreedCodesLightBaseAndResetToTheme) {
    W = 1400;
    H = 900;
    // Index 7 is the custom theme, the one the editor works on.
    settings::THEME_INDEX = 7;
    open_theme_editor(p, shaper);
    // Both the window and the page have changed since SetUp, so the old rectangle no longer fits.
    panel = palette_panel_rect(p, W, H);
    const ThemeEditorLayout l = theme_editor_layout(p, panel);
    auto centre = [](const Rect& r) { return std::pair{r.x + r.w / 2, r.y + r.h / 2}; };
    const auto [lx, ly] = centre(l.light_base);
    const auto [rx, ry] = centre(l.reset);
    EXPECT_EQ(hit(lx, ly).kind, 35) << "Light Base";
    EXPECT_EQ(hit(rx, ry).kind, 36) << "Reset to Theme";
    EXPECT_EQ(hit(centre(l.apply).first, centre(l.apply).second).kind, 33);
    EXPECT_EQ(hit(centre(l.cancel).first, centre(l.cancel).second).kind, 34);
    EXPECT_EQ(hit(centre(l.square).first, centre(l.square).second).kind, 31);
    EXPECT_EQ(hit(centre(l.hue).first, centre(l.hue).second).kind, 32);
    EXPECT_EQ(hit(centre(l.back).first, centre(l.back).second).kind, 41);
    // Two and a half row heights below the first row's top is the middle of row 2.
    const PaletteHit row = hit(l.origin_x + 20, l.origin_y + 2.5f * l.row_h);
    EXPECT_EQ(row.kind, 30);
    EXPECT_EQ(row.index, 2u);
    // The starting value is read rather than assumed, since the press flips whatever it finds.
    const bool light = settings::custom_theme_settings().is_light;
    press(lx, ly);
    EXPECT_EQ(settings::custom_theme_settings().is_light, !light);
    EXPECT_FALSE(p.base_theme_picker_open);
    press(rx, ry);
    // The press resets nothing yet: it opens the picker, which then takes the pointer everywhere,
    // even outside the panel.
    EXPECT_TRUE(p.base_theme_picker_open);
    EXPECT_EQ(p.base_theme_highlight, 0u) << "Custom active: the picker opens on Dark";
    EXPECT_EQ(hit(5, 5).kind, 38);
    const Rect popup = base_theme_popup_rect(p, W, H);
    const PaletteHit opt = hit(popup.x + 20, popup.y + 4 + 32 * 1 + 16);
    EXPECT_EQ(opt.kind, 37);
    EXPECT_EQ(opt.index, 1u);
    press(popup.x + 20, popup.y + 4 + 32 * 1 + 16);
    EXPECT_FALSE(p.base_theme_picker_open);
    // Choosing a preset replaces the whole custom theme, so the Light Base flip made above is gone
    // as well.
    EXPECT_EQ(settings::custom_theme_settings(), settings::preset_theme_settings(settings::ThemePreset::light));
}

TEST_F(PaletteInputTest, FirstRunTermsPageCannotBeDismissed) {
    H = 420;  // a window too low for the whole text
    open_first_run(p, shaper);
    panel = palette_panel_rect(p, W, H);
    EXPECT_EQ(hit(3, 3).kind, 3) << "a press outside must not close it";
    press(3, 3);
    EXPECT_TRUE(p.is_open);
    key(KeyCode::Escape);
    EXPECT_TRUE(p.document_page);
    const settings::KeyChord toggle = settings::default_chord(settings::Command::TogglePalette);
    // The chord keeps its modifiers as numbers, and comparing with 1 turns them into the flags
    // that a key event carries.
    key(toggle.key, KeyMods{toggle.ctrl == 1, toggle.shift == 1, toggle.alt == 1, toggle.super == 1});
    EXPECT_TRUE(p.is_open) << "the toggle is refused too";
    EXPECT_EQ(hit(panel.x + panel.w - 20, panel.y + 20).kind, 3) << "no close button";
    const auto accept = document_accept_button_rect(p, panel);
    ASSERT_TRUE(accept);
    EXPECT_EQ(hit(accept->x + 5, accept->y + 5).kind, 47);
    // Both are reset so that the acceptance checked at the end can only come from the steps that
    // follow.
    settings::AGREEMENT_ACCEPTED = 0;
    p.document_page->read_to_end = false;
    press(accept->x + 5, accept->y + 5);
    EXPECT_TRUE(p.is_open) << "not read to the end yet";
    // The flag is brought up to date by the frame step, so frames and keys alternate. The limit of
    // 50 ends the loop if the end is not reached, and the ASSERT after it reports that.
    for (int i = 0; i < 50 && !p.document_page->read_to_end; ++i) {
        palette_frame_step(p, env(), 0.016f);
        key(KeyCode::PageDown);
    }
    ASSERT_TRUE(p.document_page->read_to_end);
    key(KeyCode::Enter);
    EXPECT_FALSE(p.is_open);
    EXPECT_EQ(settings::AGREEMENT_ACCEPTED.load(), 1u);
}

// Keys come in batches when the program is busy: scrolling to the end and Enter with no frame between
// them still accepts, by key and by the button.
TEST_F(PaletteInputTest, FirstRunTermsScrolledToTheEndAndAcceptedWithoutAFrameBetween) {
    H = 420;  // a window too low for the whole text
    for (const bool by_button : {false, true}) {
        SCOPED_TRACE(by_button ? "button" : "Enter");
        open_first_run(p, shaper);
        // One frame with the page open, so that the text is laid out for this window before
        // anything is scrolled.
        palette_frame_step(p, env(), 0.016f);
        settings::AGREEMENT_ACCEPTED = 0;
        ASSERT_FALSE(p.document_page->read_to_end);
        // Enter is refused while the text is still at its start. Without this check the acceptance
        // below would prove nothing about the scrolling.
        key(KeyCode::Enter);
        ASSERT_TRUE(p.is_open) << "not read yet";
        for (int i = 0; i < 50; ++i) key(KeyCode::PageDown);
        // The flag is out of date at this point, so accepting has to look at the scroll position
        // itself and cannot rely on the flag alone.
        ASSERT_FALSE(p.document_page->read_to_end) << "no frame has run since the scroll";
        if (by_button) {
            panel = palette_panel_rect(p, W, H);
            const auto accept = document_accept_button_rect(p, panel);
            ASSERT_TRUE(accept);
            press(accept->x + 5, accept->y + 5);
        } else {
            key(KeyCode::Enter);
        }
        EXPECT_FALSE(p.is_open);
        EXPECT_EQ(settings::AGREEMENT_ACCEPTED.load(), 1u);
    }
}

TEST_F(PaletteInputTest, KeysStepWithWrapAroundAndEnterRunsTheRow) {
    key(KeyCode::ArrowUp);
    EXPECT_EQ(p.selection, 19u) << "Up on the first row selects the last";
    // With ten rows in view, row 19 is the last visible one when the scroll is 19 − 9 = 10.
    EXPECT_EQ(p.scroll, 10u) << "kept in view";
    key(KeyCode::ArrowDown);
    EXPECT_EQ(p.selection, 0u);
    EXPECT_EQ(p.scroll, 0u);
    key(KeyCode::ArrowDown);
    key(KeyCode::ArrowRight);
    EXPECT_FLOAT_EQ(settings::UI_SCALE.load(), 1.01f) << "Right on UI Scale";
    // From row 1 two steps down lead to row 3, Zebra Striping.
    key(KeyCode::ArrowDown);
    key(KeyCode::ArrowDown);
    key(KeyCode::Enter);
    EXPECT_TRUE(settings::ZEBRA_STRIPES.load());
    key(KeyCode::Escape);
    EXPECT_FALSE(p.is_open);
}

TEST_F(PaletteInputTest, CursorShapes) {
    EXPECT_EQ(palette_cursor(PaletteHit::of(2)), PaletteCursor::text);
    // Besides kind 2, which is text to click into, the arrow marks places with nothing to press:
    // the header, the outside, and the area around an open list or picker.
    for (std::uint8_t k : {3, 4, 6, 13, 38, 39, 40, 255}) EXPECT_EQ(palette_cursor(PaletteHit::of(k)), PaletteCursor::arrow) << int(k);
    for (std::uint8_t k : {0, 1, 5, 9, 11, 12, 35, 36, 49}) EXPECT_EQ(palette_cursor(PaletteHit::of(k)), PaletteCursor::hand) << int(k);
}

// Two hits are equal when their kinds match and so does the payload that the kind uses. Rows
// compare the index, kind 3 ignores it, list options also compare the third value, and kind 17
// ignores the index while the third value is the same. A default hit differs from kind 0, so
// "nothing yet" is not mistaken for the close button.
TEST(PaletteHitEq, PayloadByKind) {
    EXPECT_TRUE(PaletteHit{}.eq(PaletteHit{}));
    EXPECT_FALSE(PaletteHit::of(1, 2).eq(PaletteHit::of(1, 3)));
    EXPECT_TRUE(PaletteHit::of(3, 2).eq(PaletteHit::of(3, 3)));
    EXPECT_FALSE(PaletteHit::of(5, 1, 0).eq(PaletteHit::of(5, 1, 2)));
    EXPECT_TRUE(PaletteHit::of(17, 0, 1).eq(PaletteHit::of(17, 5, 1)));
    EXPECT_FALSE(PaletteHit::of(0).eq(PaletteHit{}));
}

}  // namespace
}  // namespace folvin::palette
