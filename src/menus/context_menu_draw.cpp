/*
 * Advances the open fade of the context menu and paints its panels into one layer of the frame.
 * The layout supplies the panels, and each is painted back to front: border, fill, optional search
 * field, status label, then the rows from top to bottom. Hover, open path and progress are read
 * from the menu as they stand, and painting changes none of them.
 */
#include "menus/context_menu_draw.h"

#include <cmath>

#include "settings/settings_values.h"
#include "ui/draw_primitives.h"
#include "ui/fatal.h"

namespace folvin::menus {

// A call that brings the progress up to 1 still returns true; the next one returns false.
bool animate_context_menu(ContextMenu& menu, float dt) {
    if (!menu.is_open || menu.progress >= 1.0f) return false;
    settings::animate_toward(menu.progress, 1.0f, dt, 0.1f, 0.001f);
    return true;
}

void draw_context_menu(ui::FrameBuilder& builder, std::size_t li, const ContextMenu& menu, float W, float H,
                       const settings::ThemeColors& c, std::uint16_t px) {
    // The comparison is negated so that a NaN progress also draws nothing.
    if (!menu.is_open || !(menu.progress > 0.001f)) return;
    const float a = ui::fade_alpha(menu.progress);
    // Every theme colour goes through the fade factor, so the whole menu fades as one.
    auto col = [&](std::size_t entry) { return ui::scale_alpha(c[entry], a); };
    auto rgba = [&](std::size_t entry) { return ui::unpack_rgba(col(entry)); };
    for (const MenuPanel& p : context_menu_layout(menu, W, H)) {
        builder.push_clip(li, p.x, p.y, p.w, p.h);
        ui::FrameLayer& layer = builder.layer(li);
        ui::push_rect(layer, p.x, p.y, p.w, p.h, col(20), 6);
        // The fill is inset by one pixel on each side, which leaves the rectangle below it showing
        // as a border.
        ui::push_rect(layer, p.x + 1, p.y + 1, p.w - 2, p.h - 2, col(42), 5);
        if (p.search_row) {
            // The two factors multiply: at a fade alpha of 0.5 the field keeps 0.3 of the theme
            // colour's alpha.
            ui::push_rect(layer, p.x + 4, p.y + 4, p.w - 8, 24, ui::scale_alpha(c[45], 0.6f * a), 4);
            ui::TextField::DrawArgs f;
            f.x = p.x + 10;
            f.cy = p.y + 15;
            f.w = p.w - 20;
            f.text_color = col(47);
            f.placeholder_color = col(33);
            f.selection_color = col(45);
            f.placeholder = &menu.placeholder;
            f.ellipsis = &menu.arrow;
            f.size = px;
            f.alpha = a;
            f.show_caret = true;
            menu.search.draw(layer, layer.glyphs, f);
            ui::push_rect(layer, p.x + 1, std::round(p.y + 30), p.w - 2, 1, col(43), 0);
        }
        const float top = p.search_row ? p.y + kMenuSearchHeight : p.y;
        // The top of the current row; each row moves it down by its own height, so separators and
        // entries can differ.
        float cy = top + kMenuMargin;
        // Pending is tested first, so a searchable panel still waiting for its rows says it is
        // loading, not that nothing matches.
        if (p.pending)
            render::draw_label(layer.glyphs, menu.loading_label, p.x + 26, cy + 18.2f, rgba(33), px);
        else if (p.search_row && p.rows.empty())
            render::draw_label(layer.glyphs, menu.no_matches, p.x + 26, cy + 18.2f, rgba(33), px);
        if (p.entries) {
            for (std::size_t i : p.rows) {
                // Rows hold indices into the entries, so an index past the end is caught before it
                // is used.
                if (i >= p.entries->size()) ui::fatal("menu row");
                const MenuEntry& e = (*p.entries)[i];
                if (e.separator) {
                    ui::push_rect(layer, p.x + 8, std::round(cy + 4.5f), p.w - 16, 1, col(43), 0);
                    cy += kMenuSeparatorHeight;
                    continue;
                }
                IndexPath path = p.path;
                path.push_back(i);
                const bool hovered = menu.hover && *menu.hover == path;
                // A row counts as open when its path is a prefix of the open path: {2, 1} matches
                // {2, 1, 4}. The size test must come first, because std::equal reads as many open
                // path elements as the row's path has.
                const bool open = e.has_submenu() && menu.open_path.size() >= path.size() &&
                                  std::equal(path.begin(), path.end(), menu.open_path.begin());
                if ((hovered || open) && e.enabled) ui::push_rect(layer, p.x + 3, cy + 1, p.w - 6, 24, col(45), 4);
                const render::Color text = e.enabled ? rgba(e.is_default ? 47 : 46) : rgba(33);
                const float b = cy + 18.2f;
                if (e.checked) render::draw_label(layer.glyphs, menu.check, p.x + 8, b, text, px);
                float lx = p.x + 26;
                if (e.tag) {
                    // Each depth level indents by 12: at depth 2 the dot starts 50 from the
                    // panel's left edge and the label 66.
                    const float dx = p.x + 26 + 12.0f * e.tag->depth;
                    if (auto rgb = e.tag->color.to_rgba()) {
                        ui::push_rect(layer, dx, cy + 8.5f, 9, 9, ui::scale_alpha(*rgb, a), 4.5f);
                    } else {
                        // A tag without a colour becomes a ring: a 9 wide disc with a 6 wide disc
                        // of the panel fill on top, 1.5 in from each side.
                        ui::push_rect(layer, dx, cy + 8.5f, 9, 9, col(20), 4.5f);
                        ui::push_rect(layer, dx + 1.5f, cy + 10, 6, 6, col(42), 3);
                    }
                    lx = dx + 16;
                }
                render::draw_label(layer.glyphs, e.label, lx, b, text, px);
                if (e.has_submenu()) {
                    const float aw = render::measure_label(menu.arrow);
                    // Centres the arrow in the last 26 of the panel: an arrow 10 wide gets 8 on
                    // either side.
                    render::draw_label(layer.glyphs, menu.arrow, p.x + p.w - 26 + (26 - aw) / 2, b, text, px);
                }
                cy += kMenuRowHeight;
            }
        }
        builder.pop_clip(li);
    }
}

}  // namespace folvin::menus
