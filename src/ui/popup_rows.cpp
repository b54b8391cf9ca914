/*
 * Draws a popup's panel, then for each label the hover bar, if any, and the text, scaling every
 * colour's alpha by the popup's.
 */
#include "ui/popup_rows.h"

#include <algorithm>

#include "ui/draw_primitives.h"

namespace folvin::ui {

void draw_popup_rows(FrameLayer& layer, const Rect& r, const PopupRows& rows, const settings::ThemeColors& theme) {
    const float a = rows.alpha;
    push_framed_box(layer, r.x, r.y, r.w, r.h, scale_alpha(theme[20], a), scale_alpha(theme[42], a), 6);
    for (std::size_t i = 0; i < rows.labels.size(); ++i) {
        // Row 2 starts at r.y + 4 + 2 × 28 = r.y + 60.
        const float top = r.y + kPopupRowsInset + kPopupRowHeight * static_cast<float>(i);
        const bool hot = rows.hovered == i;
        if (hot) push_rect(layer, r.x + 3, top + 1, r.w - 6, kPopupRowHeight - 2, scale_alpha(theme[45], a), 4);
        // Hovering wins over dimming; an empty optional matches no row.
        const PackedColor text = hot ? theme[47] : rows.dim_row == i ? theme[33] : theme[46];
        render::draw_label(layer.glyphs, rows.labels[i], r.x + rows.label_x, top + 19.6f,
                           unpack_rgba(scale_alpha(text, a)), rows.font_px);
    }
}

}  // namespace folvin::ui
