/*
 * Places, hit-tests and draws the popup's rows. The hit test and the drawing both get the panel
 * from rect, so they agree as long as the caller passes both the same window size. Opening and
 * closing each reset the hover and the fade, so no state carries over from one drop to the next.
 */
#include "panes/drop_choice.h"

#include <algorithm>
#include <cmath>

#include "settings/i18n.h"
#include "ui/draw_primitives.h"
#include "ui/popup_rows.h"

namespace folvin::panes {

std::array<render::TextLabel, 3> build_drop_choice_labels(const ui::TextShaper& shaper) {
    const bool en = settings::is_english();
    return {shaper(en ? "Copy here" : "复制到这里"), shaper(en ? "Move here" : "移动到这里"),
            shaper(en ? "Cancel" : "取消")};
}

void DropChoiceMenu::open_at(float x, float y) {
    anchor_x = x;
    anchor_y = y;
    hovered_row.reset();
    fade = 0;
    open = true;
}

void DropChoiceMenu::close() {
    open = false;
    fade = 0;
    hovered_row.reset();
}

ui::Rect DropChoiceMenu::rect(float w, float h) const {
    const float height = static_cast<float>(labels.size()) * ui::kPopupRowHeight + 2 * ui::kPopupRowsInset;
    // With w = 1000 and an anchor at 900, x becomes 1000 - 184 - 4 = 812. The outer max wins in a
    // window too small for the panel, which then starts at 4 and runs past the far edge.
    const float x = std::max(4.0f, std::min(anchor_x, w - kDropChoiceWidth - 4.0f));
    const float y = std::max(4.0f, std::min(anchor_y, h - height - 4.0f));
    return {x, y, kDropChoiceWidth, height};
}

DropChoiceHit DropChoiceMenu::is_outside(float x, float y, float w, float h) const {
    if (!open) return {};
    const ui::Rect r = rect(w, h);
    if (!(x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h)) return {};
    const float d = y - r.y - ui::kPopupRowsInset;
    // Tested before the cast below, since converting a negative float to an unsigned type is
    // undefined.
    if (d < 0) return {};
    const auto row = static_cast<std::size_t>(std::floor(d / ui::kPopupRowHeight));
    // The inset below the last row counts as outside too.
    if (row >= labels.size()) return {};
    return {false, row};
}

void draw_drop_choice_menu(ui::FrameBuilder& b, std::size_t layer, const DropChoiceMenu& menu, float w, float h,
                           const settings::ThemeColors& theme, std::uint16_t font_px) {
    if (!menu.open || !(menu.fade > 0.001f)) return;
    const ui::Rect r = menu.rect(w, h);
    b.push_clip(layer, r.x, r.y, r.w, r.h);
    ui::PopupRows rows;
    rows.labels = menu.labels;
    rows.hovered = menu.hovered_row;
    rows.dim_row = kDropChoiceCancel;
    rows.label_x = 14;
    rows.alpha = ui::fade_alpha(menu.fade);
    rows.font_px = font_px;
    ui::draw_popup_rows(b.layer(layer), r, rows, theme);
    b.pop_clip(layer);
}

}  // namespace folvin::panes
