/*
 * Builds, ages, places, hit-tests and draws a stack of short messages held in one vector in push
 * order. Texts are shaped and measured once, when a toast is made or its progress text replaced,
 * so layout works from stored widths. age_toasts moves time forward, and toast_alpha turns age and
 * lifetime into opacity. Both toast_hit and draw_toasts start at first_visible and take their
 * boxes from toast_rect, which keeps clicks and pictures in step. Positions depend on the index
 * from the end of the list, so a push or removal moves other toasts.
 */
#include "ui/toasts.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "settings/i18n.h"
#include "ui/draw_primitives.h"

namespace folvin::ui {

namespace {

constexpr float kToastHeight = 34;
constexpr std::string_view kEllipsis = "\u2026";
// A toast keeps this far from the window's sides; a longer text ends with "…" inside it.
constexpr float kToastMargin = 12;

// Index of the oldest toast on show: 6 toasts give 2, so 2 to 5 are visible. The size is compared
// first because the unsigned subtraction would wrap for a short list.
std::size_t first_visible(const ToastList& list) {
    return list.size() > kVisibleToasts ? list.size() - kVisibleToasts : 0;
}

}  // namespace

// The action outranks the kind, so a failure with a button gets 6 s, not 5 s.
float toast_lifetime(ToastKind kind, bool has_action) {
    if (has_action) return 6.0f;
    return kind == ToastKind::failure ? 5.0f : 2.6f;
}

void push_toast(ToastList& list, ToastKind kind, std::string_view text, ToastAction action, const TextShaper& shaper) {
    Toast t;
    t.label = shaper(text);
    t.label_width = render::measure_label(t.label);
    t.ellipsis = shaper(kEllipsis);
    t.kind = kind;
    // The id has to be stored before has_action is asked. With kNoToastAction the text and
    // argument passed in are ignored and the action label stays absent.
    t.action_id = action.id;
    if (t.has_action()) {
        t.action_argument = action.argument;
        t.action_label = shaper(action.text);
        t.action_width = render::measure_label(*t.action_label);
    }
    t.lifetime = toast_lifetime(kind, t.has_action());
    list.push_back(std::move(t));
}

void set_progress_toast(ToastList& list, std::string_view text, const TextShaper& shaper) {
    render::TextLabel label = shaper(text);
    const float width = render::measure_label(label);
    for (Toast& t : list) {
        if (!t.progress) continue;
        t.label = std::move(label);
        t.label_width = width;
        t.kind = ToastKind::info;
        // Age is kept, so the box does not fade in again with each new text. The lifetime counts
        // from the push, hence the sum: at age 10 it becomes 3610.
        t.lifetime = t.age + 3600.0f;
        return;
    }
    Toast t;
    t.label = std::move(label);
    t.label_width = width;
    t.ellipsis = shaper(kEllipsis);
    t.lifetime = 3600.0f;
    t.progress = true;
    list.push_back(std::move(t));
}

// The toast vanishes at once; there is no fade-out on this path.
void remove_progress_toasts(ToastList& list) {
    std::erase_if(list, [](const Toast& t) { return t.progress; });
}

// Later toasts move down by one, so an index from an earlier toast_hit is stale after this.
void dismiss_toast(ToastList& list, std::size_t index) {
    if (index < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
}

// Needs a real action id: toasts without a button hold kNoToastAction and argument 0, and that
// pair would match them all.
void dismiss_action_toasts(ToastList& list, uint8_t action_id, uint64_t argument) {
    std::erase_if(list, [&](const Toast& t) { return t.action_id == action_id && t.action_argument == argument; });
}

void age_toasts(ToastList& list, float dt) {
    // NaN is caught first because clamp would let it through; an age of NaN never passes the
    // removal test below. The cap makes a 2 s stall cost a toast only 0.1 s.
    const float step = std::isnan(dt) ? 0.0f : std::clamp(dt, 0.0f, 0.1f);
    for (Toast& t : list) t.age += step;
    std::erase_if(list, [](const Toast& t) { return t.lifetime + kToastFadeOut <= t.age; });
}

// The box leaves 17 px left of the text and 14 px right of it. A label of 100 with an action of 40
// gives 131 + 58 = 189. Throws std::out_of_range for a bad index.
Rect toast_rect(const ToastList& list, std::size_t i, uint32_t window_w, uint32_t window_h) {
    const Toast& t = list.at(i);
    float w = t.label_width + 17 + 14;
    if (t.has_action()) w += t.action_width + 18;
    w = std::max(w, 120.0f);
    // Applied after the 120 px minimum so that a narrow window wins; below 24 px of window the
    // width is 0.
    w = std::min(w, std::max(static_cast<float>(window_w) - 2 * kToastMargin, 0.0f));
    const float x = std::round((static_cast<float>(window_w) - w) / 2);
    const float older = static_cast<float>(list.size() - 1 - i);
    // The step of 42 is the height of 34 plus a gap of 8. In a window 600 high the newest toast
    // sits at y 538 and the next older at 496.
    const float y = static_cast<float>(window_h) - 28 - kToastHeight - 42 * older;
    return Rect{x, y, w, kToastHeight};
}

std::optional<Rect> toast_action_rect(const ToastList& list, std::size_t i, uint32_t window_w, uint32_t window_h) {
    if (!list.at(i).has_action()) return std::nullopt;
    const Rect r = toast_rect(list, i, window_w, window_h);
    // The area has 7 px on either side of the label and reaches the toast's right edge. The
    // remaining 4 px of the 18 added in toast_rect, with its 14 px right margin, separate it from
    // the text.
    const float aw = list[i].action_width + 14;
    return Rect{r.x + r.w - aw, r.y, aw, r.h};
}

ToastHit toast_hit(const ToastList& list, float px, float py, uint32_t window_w, uint32_t window_h) {
    for (std::size_t i = first_visible(list); i < list.size(); ++i) {
        // The action area lies inside the body, so it must be tested first or the body would take
        // its clicks. The resting boxes are used, without the slide that draw_toasts adds while
        // fading.
        if (const auto a = toast_action_rect(list, i, window_w, window_h); a && a->contains(px, py)) {
            return ToastActionHit{list[i].action_id, i, list[i].action_argument};
        }
        if (toast_rect(list, i, window_w, window_h).contains(px, py)) return ToastBodyHit{i};
    }
    return std::monostate{};
}

// At age 0.08 the fade-in gives 0.5; with a lifetime of 2.6, age 2.71 gives 0.11 / 0.22 = 0.5 on
// the way out. A toast of age 0 has alpha 0 and is skipped by draw_toasts until it has aged.
float toast_alpha(const Toast& t) {
    const float fade_in = std::clamp(t.age / kToastFadeIn, 0.0f, 1.0f);
    const float fade_out =
        t.age <= t.lifetime ? 1.0f : std::clamp((t.lifetime + kToastFadeOut - t.age) / kToastFadeOut, 0.0f, 1.0f);
    return std::min(fade_in, fade_out);
}

void draw_toasts(FrameLayer& layer, const ToastList& list, uint32_t window_w, uint32_t window_h,
                 const settings::ThemeColors& theme, uint16_t size) {
    for (std::size_t i = first_visible(list); i < list.size(); ++i) {
        const Toast& t = list[i];
        const float alpha = toast_alpha(t);
        if (alpha <= 0.001f) continue;
        const Rect r = toast_rect(list, i, window_w, window_h);
        // The box rises 8 px into place as it fades in and sinks again as it fades out; at alpha
        // 0.5 it is 4 px low.
        const float yd = r.y + (1 - alpha) * 8;
        push_framed_box(layer, r.x, yd, r.w, r.h, scale_alpha(theme[20], alpha), scale_alpha(theme[42], alpha), 7);
        const std::size_t stripe = t.kind == ToastKind::success ? 29 : t.kind == ToastKind::failure ? 22 : 33;
        push_rect(layer, r.x + 1, yd + 4, 3, r.h - 8, scale_alpha(theme[stripe], alpha), 1.5f);
        // Takes off the same 31 and 18 that toast_rect added, so a box not cut by the window has
        // room for its whole label. Change both together.
        const float room = r.w - 31 - (t.has_action() ? t.action_width + 18 : 0);
        render::draw_label_clipped(layer.glyphs, t.label, t.ellipsis, r.x + 17, std::max(room, 0.0f), yd + 22.44f,
                                   unpack_rgba(scale_alpha(theme[47], alpha)), size);
        if (t.action_label) {
            // Only x is taken from the area; y follows yd so the button text slides with the box.
            if (const auto a = toast_action_rect(list, i, window_w, window_h)) {
                render::draw_label(layer.glyphs, *t.action_label, a->x + 7, yd + 22.44f,
                                   unpack_rgba(scale_alpha(theme[29], alpha)), size);
            }
        }
    }
}

}  // namespace folvin::ui
