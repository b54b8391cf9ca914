/*
 * Pushes toasts of known width into a plain list, then checks layout, hit testing, ageing and
 * drawing against figures worked out by hand. The list order is the stacking order: new toasts go
 * to the back, and the last entry sits lowest in the window. Drawing also depends on age, because
 * a toast at age 0 is skipped, so tests that draw set the ages first. Drawn output is read back
 * from the layer's rects and glyphs, and colours are compared as entries of the numbered theme.
 */
#include "ui/toasts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fake_labels.h"
#include "settings/settings_values.h"

namespace folvin::ui {
namespace {

using test::entry_of;
using test::numbered_theme;

// GoogleTest builds a new fixture for each test, so the list starts empty and indexes count from
// that test's first push.
struct ToastsTest : ::testing::Test {
    test::FakeShaper fake;  // 10 px per character
    TextShaper shaper;
    ToastList list;
    void SetUp() override {
        fake.advance = 10;
        shaper = fake.table();
    }
    // A message of `chars` characters: width 10 × chars.
    void push(ToastKind kind, int chars, ToastAction action = {}) {
        // `chars` must not be negative: the cast would turn −1 into a huge length and the string
        // constructor would throw.
        push_toast(list, kind, std::string(static_cast<std::size_t>(chars), 'm'), action, shaper);
    }
};

TEST_F(ToastsTest, WidthsAndActionArea) {
    push(ToastKind::info, 5);  // width 50
    // The 81 is the text's 50 plus 17 px before it and 14 px after it. For y, 700 − 62 = 638,
    // which leaves 28 px below a toast 34 px high.
    EXPECT_EQ(toast_rect(list, 0, 1000, 700), (Rect{440, 638, 120, 34}));  // 81 raised to 120
    EXPECT_FALSE(toast_action_rect(list, 0, 1000, 700).has_value());
    list.clear();
    push(ToastKind::info, 5, ToastAction{0, "Undo"});  // action width 40
    const Rect r = toast_rect(list, 0, 1000, 700);
    // The action adds 58 px to the unraised 81: its 54-px rect (label 40 plus 7 on each side) and
    // 4 px more. The result is above 120, so the minimum plays no part here.
    EXPECT_FLOAT_EQ(r.w, 139);
    EXPECT_FLOAT_EQ(r.x, 431);  // (1000 − 139) / 2 = 430.5 rounds away from zero
    const auto a = toast_action_rect(list, 0, 1000, 700);
    ASSERT_TRUE(a.has_value());
    EXPECT_FLOAT_EQ(a->w, 54);
    EXPECT_FLOAT_EQ(a->x, r.x + r.w - 54);
}

TEST_F(ToastsTest, ALongTextStaysInsideTheWindowAndEndsWithTheEllipsis) {
    // 120 characters, 1200 px, in a 640-px window: the toast keeps 12 px from each side and its text
    // ends with "…" before its right padding (and before the action).
    for (const bool with_action : {false, true}) {
        list.clear();
        push(ToastKind::failure, 120, with_action ? ToastAction{0, "Undo"} : ToastAction{});
        // Past the fade-in and well short of the lifetime, so the toast is drawn opaque at its
        // resting place.
        list[0].age = 1;
        const Rect r = toast_rect(list, 0, 640, 480);
        EXPECT_FLOAT_EQ(r.x, 12);
        EXPECT_FLOAT_EQ(r.w, 640 - 24);
        FrameLayer layer = FrameLayer::make({0, 0, 640, 480});
        draw_toasts(layer, list, 640, 480, numbered_theme(), 14);
        const float text_end = with_action ? toast_action_rect(list, 0, 640, 480)->x : r.x + r.w - 14;
        std::size_t label_glyphs = 0;
        for (const auto& g : layer.glyphs) {
            // Entry 47 is the message's colour. Skipping the other entries keeps the action's own
            // glyphs, which lie beyond text_end, out of the check.
            if (entry_of(g.color) != 47) continue;
            ++label_glyphs;
            EXPECT_LE(g.x + 10, text_end + 0.01f) << with_action;
        }
        EXPECT_GT(label_glyphs, 40u);
        EXPECT_LT(label_glyphs, 120u) << "the text is cut";
    }
}

TEST_F(ToastsTest, Lifetimes) {
    push(ToastKind::failure, 1);
    push(ToastKind::failure, 1, ToastAction{1, "Undo"});
    push(ToastKind::info, 1);
    push(ToastKind::success, 1);
    // A failure stays longer than an info or success toast, and its action adds one more second.
    // The default ToastAction leaves action_label empty.
    EXPECT_FLOAT_EQ(list[0].lifetime, 5);
    EXPECT_FLOAT_EQ(list[1].lifetime, 6);
    EXPECT_FLOAT_EQ(list[2].lifetime, 2.6f);
    EXPECT_FLOAT_EQ(list[3].lifetime, 2.6f);
    EXPECT_FALSE(list[0].action_label.has_value());
    EXPECT_TRUE(list[1].action_label.has_value());
    EXPECT_FLOAT_EQ(list[1].action_width, 40);
}

TEST_F(ToastsTest, StackingSixToasts) {
    for (int i = 0; i < 6; ++i) push(ToastKind::info, 5);
    const uint32_t H = 700;
    // Neighbouring toasts are 42 px apart, 34 of height and 8 of gap. Index 2 is three places
    // above index 5, so 62 + 3 × 42 = 188.
    EXPECT_FLOAT_EQ(toast_rect(list, 5, 1000, H).y, H - 62.0f);
    EXPECT_FLOAT_EQ(toast_rect(list, 2, 1000, H).y, H - 188.0f);  // the oldest visible one
    // The two oldest are neither clickable nor drawn.
    const Rect hidden = toast_rect(list, 0, 1000, H);
    // toast_rect still returns a rect for a toast beyond the four visible ones, so the miss comes
    // from the visibility limit and not from the position.
    EXPECT_EQ(toast_hit(list, hidden.x + 10, hidden.y + 10, 1000, H), ToastHit{std::monostate{}});
    const Rect vis = toast_rect(list, 2, 1000, H);
    EXPECT_EQ(toast_hit(list, vis.x + 10, vis.y + 10, 1000, H), ToastHit{ToastBodyHit{2}});
    for (Toast& t : list) t.age = 1;
    FrameLayer layer = FrameLayer::make({0, 0, 1000, H});
    draw_toasts(layer, list, 1000, H, numbered_theme(), 14);
    EXPECT_EQ(layer.rects.size(), 4u * 3u);
    EXPECT_EQ(layer.glyphs.size(), 4u * 5u);
}

TEST_F(ToastsTest, HitActionBeforeBodyAndDuringFadeOut) {
    push(ToastKind::success, 5, ToastAction{3, "Undo"});
    const Rect r = toast_rect(list, 0, 800, 600);
    const Rect a = *toast_action_rect(list, 0, 800, 600);
    EXPECT_EQ(toast_hit(list, a.x, a.y, 800, 600), (ToastHit{ToastActionHit{3, 0}}));  // edge included
    EXPECT_EQ(toast_hit(list, a.x + a.w, a.y + a.h, 800, 600), (ToastHit{ToastActionHit{3, 0}}));
    // Half a pixel left of the action is still inside the toast, so the hit falls back to the
    // body. A body hit carries the list index; an action hit carries the action's id, 3, and then
    // the index.
    EXPECT_EQ(toast_hit(list, a.x - 0.5f, a.y + 5, 800, 600), (ToastHit{ToastBodyHit{0}}));
    EXPECT_EQ(toast_hit(list, r.x, r.y + r.h + 0.5f, 800, 600), ToastHit{std::monostate{}});
    list[0].age = list[0].lifetime + 0.2f;  // fading out: still hit at its resting rect
    EXPECT_EQ(toast_hit(list, r.x + 1, r.y + 1, 800, 600), (ToastHit{ToastBodyHit{0}}));
}

TEST_F(ToastsTest, AgeingFadeAndExpiry) {
    push(ToastKind::info, 5);
    push(ToastKind::failure, 5);
    age_toasts(list, 0.05f);
    EXPECT_NEAR(toast_alpha(list[0]), 0.05f / 0.16f, 1e-6);
    age_toasts(list, 5.0f);  // capped at 0.1 s
    // 0.05 + 0.1 = 0.15: the long step counts as 0.1 only. The negative step that follows must
    // leave the age alone, or a toast could grow younger.
    EXPECT_FLOAT_EQ(list[0].age, 0.15f);
    age_toasts(list, -1.0f);
    EXPECT_FLOAT_EQ(list[0].age, 0.15f);
    list[0].age = 1.0f;
    EXPECT_FLOAT_EQ(toast_alpha(list[0]), 1.0f);
    list[0].age = 2.6f + 0.11f;
    // The fade-out takes 0.22 s from the end of the lifetime, so 0.11 s into it half the alpha is
    // left.
    EXPECT_NEAR(toast_alpha(list[0]), 0.5f, 1e-5);
    // Drawn at alpha 0.5 and 4 px lower.
    FrameLayer layer = FrameLayer::make({0, 0, 800, 600});
    // A copy in a list of its own keeps the failure toast's rects out of the layer and puts this
    // toast in the lowest place.
    std::vector<Toast> one{list[0]};
    draw_toasts(layer, one, 800, 600, numbered_theme(), 14);
    ASSERT_EQ(layer.rects.size(), 3u);
    EXPECT_NEAR(layer.rects[0].y, toast_rect(one, 0, 800, 600).y + 4, 1e-4);
    // 255 × 0.5 = 127.5 is rounded up to 128, so the stored colour is slightly above one half.
    EXPECT_NEAR(layer.rects[0].color[3], 128.0f / 255.0f, 1e-6);
    // Expiry at lifetime + 0.22; the failure toast lives on.
    list[0].age = 2.6f + 0.21f;
    // 2.81 + 0.02 = 2.83 passes the limit of 2.82, so the entry is erased and the failure toast
    // moves to index 0.
    age_toasts(list, 0.02f);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].kind, ToastKind::failure);
}

TEST_F(ToastsTest, ProgressToastIsUpdatedInPlace) {
    push(ToastKind::success, 2);
    set_progress_toast(list, "downloading 10%", shaper);
    push(ToastKind::failure, 3);
    // An age above zero shows whether the next update keeps it. The progress toast is no longer
    // last, so it also has to be found and not appended again.
    list[1].age = 2;
    set_progress_toast(list, "downloading 55%", shaper);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[1].progress);
    EXPECT_EQ(list[1].label.text, "downloading 55%");
    EXPECT_FLOAT_EQ(list[1].age, 2);  // the fade-in does not restart
    // Lifetime is measured on the same clock as age: 2 + 3600, so the update gives the toast
    // another 3600 s from now.
    EXPECT_FLOAT_EQ(list[1].lifetime, 3602);
    EXPECT_EQ(list[1].kind, ToastKind::info);
    // Removal goes by the progress flag; the toasts on either side stay in their order.
    remove_progress_toasts(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].kind, ToastKind::success);
    EXPECT_EQ(list[1].kind, ToastKind::failure);
    dismiss_toast(list, 7);  // past the end: nothing
    EXPECT_EQ(list.size(), 2u);
    dismiss_toast(list, 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].kind, ToastKind::failure);
}

TEST_F(ToastsTest, DrawingColoursAndPositions) {
    set_progress_toast(list, "abc", shaper);
    push(ToastKind::success, 2, ToastAction{0, "Undo"});
    push(ToastKind::failure, 2);
    for (Toast& t : list) t.age = 1;
    FrameLayer layer = FrameLayer::make({0, 0, 800, 600});
    draw_toasts(layer, list, 800, 600, numbered_theme(), 14);
    // Frame 20, body 42, stripe by kind: progress uses the info stripe (33).
    ASSERT_EQ(layer.rects.size(), 9u);
    // Three rects per toast, in list order: the stripe is 33 for progress, 29 for success and 22
    // for failure.
    const int want[] = {20, 42, 33, 20, 42, 29, 20, 42, 22};
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(entry_of(layer.rects[i].color), want[i]) << i;
    EXPECT_FLOAT_EQ(layer.rects[1].radius, 6);
    EXPECT_EQ(layer.rects[0].snap, 1);
    // Label glyphs in entry 47 at x + 17; the action label in entry 29 at the action rect's x + 7.
    const Rect r1 = toast_rect(list, 1, 800, 600);
    ASSERT_EQ(layer.glyphs.size(), 3u + 2u + 4u + 2u);
    // Glyphs 0 to 2 are "abc", 3 and 4 the second toast's message, 5 to 8 its "Undo", and 9 and 10
    // the last message.
    EXPECT_FLOAT_EQ(layer.glyphs[3].x, r1.x + 17);
    EXPECT_FLOAT_EQ(layer.glyphs[3].y, r1.y + 22.44f);
    EXPECT_EQ(entry_of(layer.glyphs[3].color), 47);
    EXPECT_FLOAT_EQ(layer.glyphs[5].x, toast_action_rect(list, 1, 800, 600)->x + 7);
    EXPECT_EQ(entry_of(layer.glyphs[5].color), 29);
    // A toast at age 0 is fully transparent and skipped.
    list[2].age = 0;
    FrameLayer again = FrameLayer::make({0, 0, 800, 600});
    draw_toasts(again, list, 800, 600, numbered_theme(), 14);
    EXPECT_EQ(again.rects.size(), 6u);
}

}  // namespace
}  // namespace folvin::ui
