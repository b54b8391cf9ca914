/*
 * Takes one optional tooltip through its delay and fade, then places and draws it. Setting a
 * tooltip starts the wait, Tooltip::step moves it on, and tooltip_rect yields nothing until the
 * fade has begun. draw_tooltip relies on that rect for both visibility and position. The content
 * hash lets set_toolbar_tooltip tell a new text from one already in the slot.
 */
#include "ui/tooltip.h"

#include <algorithm>
#include <utility>

#include "ui/draw_primitives.h"
#include "ui/tooltip_text.h"

namespace folvin::ui {

void Tooltip::show(std::optional<Tooltip>& slot, uint64_t hash, Rect anchor, std::vector<render::TextLabel> lines) {
    // The values follow the member order of Tooltip; moving a member means changing this list too.
    slot = Tooltip{std::move(lines), anchor, hash, 0.0f, false, 0.0f};
}

void Tooltip::hide(std::optional<Tooltip>& slot) { slot.reset(); }

bool Tooltip::step(std::optional<Tooltip>& slot, float dt) {
    if (!slot) return false;
    Tooltip& t = *slot;
    if (!t.shown) {
        t.waited += dt;
        // The step that ends the delay only sets the flag. The fade starts with the next step, so
        // this branch still returns true.
        if (t.waited >= kTooltipDelay) t.shown = true;
        return true;
    }
    if (t.fade >= 1.0f) return false;
    // A step of 0.03 s adds about a quarter, so the fade takes about four steps. The result is
    // false from the step that reaches 1.
    t.fade = std::min(t.fade + dt / kTooltipFade, 1.0f);
    return t.fade < 1.0f;
}

void set_toolbar_tooltip(std::optional<Tooltip>& slot, uint8_t id, uint8_t state, Rect anchor,
                         const TextShaper& shaper) {
    const std::string_view text = tooltip_text(id, state);
    const uint64_t hash = tooltip_text_hash(text);
    // Going through show here would restart the delay on each call and the tooltip might never
    // appear. A button whose state changes its text does start again.
    if (slot && slot->hash == hash) {
        slot->anchor = anchor;
        return;
    }
    std::vector<render::TextLabel> lines;
    lines.push_back(shaper(text));
    Tooltip::show(slot, hash, anchor, std::move(lines));
}


std::optional<Rect> tooltip_rect(const std::optional<Tooltip>& slot, uint32_t window_w, uint32_t window_h) {
    if (!slot || !slot->shown || slot->lines.empty() || !(slot->fade > 0.001f)) return std::nullopt;
    const Tooltip& t = *slot;
    float mw = 0;
    for (const render::TextLabel& l : t.lines) mw = std::max(mw, render::measure_label(l));
    const float a = fade_alpha(t.fade);
    const float W = static_cast<float>(window_w), H = static_cast<float>(window_h);
    const float w = mw + 20;
    const float h = 20.0f * static_cast<float>(t.lines.size()) + 14;
    // Aligned with the anchor's left edge but kept 6 px inside the window: at W 800 and w 120, an
    // anchor at 750 gives 674. A bubble too wide to fit starts at 6 and runs past the right edge.
    const float x = std::max(std::min(t.anchor.x, std::max(W - 6 - w, 6.0f)), 6.0f);
    const float below = t.anchor.y + t.anchor.h + 6;
    const float above = t.anchor.y - 6 - h;
    // Below is preferred; above is taken only if below overflows and above fits. With H 600, h 34
    // and an anchor at y 560 of height 24, below is 590 and ends at 624, past 594, so y becomes
    // 520.
    const float y0 = (above >= 6 && below + h > H - 6) ? above : below;
    // The upper bound is held at 6 or more because std::clamp needs ordered bounds. The slide of
    // up to 4 px comes after the clamp.
    const float y = std::clamp(y0, 6.0f, std::max(H - 6 - h, 6.0f)) + (1 - a) * 4;
    return Rect{x, y, w, h};
}

void draw_tooltip(FrameLayer& layer, const std::optional<Tooltip>& slot, uint32_t window_w, uint32_t window_h,
                  const settings::ThemeColors& theme, uint16_t size) {
    const auto rect = tooltip_rect(slot, window_w, window_h);
    if (!rect) return;
    const float a = fade_alpha(slot->fade);
    const Rect& r = *rect;
    push_framed_box(layer, r.x, r.y, r.w, r.h, scale_alpha(theme[20], a), scale_alpha(theme[42], a), 7);
    for (std::size_t i = 0; i < slot->lines.size(); ++i) {
        const PackedColor c = scale_alpha(i == 0 ? theme[7] : theme[6], a);
        // The offsets match tooltip_rect: 10 is half its 20 px of extra width, 7 half its 14 px of
        // extra height, and lines are 20 px apart.
        render::draw_label(layer.glyphs, slot->lines[i], r.x + 10, r.y + 7 + 20.0f * static_cast<float>(i) + 14.4f,
                           unpack_rgba(c), size);
    }
}

}  // namespace folvin::ui
