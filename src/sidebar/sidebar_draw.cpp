/*
 * Builds one frame of the sidebar from a const Sidebar and changes none of its state. draw_sidebar
 * puts the panel, the search box and either the results or the sections on layer 0, then popups
 * and drag ghosts on layer 1, so that these cover the lists. A Ctx carries the frame, the theme
 * and the panel's measures through the helpers. Span positions count from the panel and gain 6 to
 * become window coordinates. Shapes rely on drawing order, a later rectangle covering an earlier
 * one, and each pushed clip has to be popped on the same layer.
 */
#include "sidebar/sidebar_draw.h"

#include <algorithm>
#include <cmath>

#include "panes/details_list.h"
#include "sidebar/sidebar_geometry.h"
#include "sidebar/sidebar_hit.h"
#include "sidebar/sidebar_search.h"
#include "ui/draw_primitives.h"

namespace folvin::sidebar {

namespace {

using ui::PackedColor;

// Theme entries of the sidebar's colours.
enum : std::size_t {
    // The values index ThemeColors directly, so they have to follow the theme's own numbering.
    ACCENT_TINT = 1,
    TEXT_DIR = 5,
    TEXT = 6,
    TEXT_DIM = 7,
    ACCENT_WASH = 12,
    ACCENT_LINE = 15,
    BG_CONTENT = 19,
    BORDER = 20,
    DANGER = 22,
    BG_CHROME = 26,
    BAND_LINE = 27,
    ACCENT_DOT = 29,
    SELECTED = 31,
    BUTTON_TEXT = 35,
    POPUP_TEXT = 41,
    BG_FLOAT = 42,
};

constexpr PackedColor kWhite = 0xffffffffu;

// Lives for one draw_sidebar call, since it refers to that call's arguments. Contents are placed
// by the full width w and cut off by clips of the eased width e, so the rows do not reflow while
// the panel slides open.
struct Ctx {
    ui::FrameBuilder& b;
    const Sidebar& sb;
    const SidebarDrawArgs& a;
    const settings::ThemeColors& t;
    float w = 0;  // W
    float e = 0;  // eased width
    float bottom = 0;  // B

    PackedColor c(std::size_t i) const { return t[i]; }
    render::Color col(std::size_t i) const { return ui::unpack_rgba(t[i]); }
    render::Color col(PackedColor p, int) const { return ui::unpack_rgba(p); }
    std::vector<render::GlyphItem>& glyphs(std::size_t layer) { return b.layer(layer).glyphs; }
    const render::TextLabel& ellipsis() const { return sb.labels.ellipsis; }
};

void clipped_text(Ctx& c, std::size_t layer, const render::TextLabel& label, float x, float baseline, float max_w,
                  const render::Color& colour) {
    // Margins taken from a narrow panel can leave zero or less, so callers may pass the difference
    // unchecked.
    if (max_w <= 0) return;
    render::draw_label_clipped(c.glyphs(layer), label, c.ellipsis(), x, max_w, baseline, colour, c.a.font_px);
}

// A square with a corner radius of half its side; x and y are the upper left corner, not the
// centre.
void disc(ui::FrameLayer& l, float x, float y, float d, PackedColor colour) { ui::push_rect(l, x, y, d, d, colour, d / 2); }

// A colour dot (11 × 11) at left edge x, centred on cy; the no-colour value as a ring.
void colour_dot(Ctx& c, ui::FrameLayer& l, float x, float cy, const files::TagColor& colour, float alpha) {
    if (const auto rgba = colour.to_rgba()) {
        disc(l, x, cy - 5.5f, 11, ui::scale_alpha(*rgba, alpha));
    } else {
        // The ring is a disc of 11 with one of 8 on top, inset by 1.5 on each side. The inner disc
        // has the content background's colour, so it looks hollow on that background.
        disc(l, x, cy - 5.5f, 11, c.c(BORDER));
        disc(l, x + 1.5f, cy - 4, 8, c.c(BG_CONTENT));
    }
}

// The arguments every sidebar text field is drawn with.
ui::TextField::DrawArgs field_args(const Ctx& c, float x, float cy, float w, const render::TextLabel& placeholder,
                                   bool caret) {
    ui::TextField::DrawArgs args;
    args.x = x;
    args.cy = cy;
    args.w = w;
    args.text_color = c.c(TEXT);
    args.placeholder_color = c.c(TEXT_DIM);
    args.selection_color = c.c(ACCENT_TINT);
    // Pointers, not copies: the labels have to outlive the draw call. The placeholders passed here
    // and the ellipsis belong to the Sidebar, which does.
    args.placeholder = &placeholder;
    args.ellipsis = &c.ellipsis();
    args.size = c.a.font_px;
    args.show_caret = caret;
    return args;
}

void draw_search_box(Ctx& c) {
    const float t = band_height();
    const float y = t + 16;
    const bool hovered = c.sb.hover.code == HIT_SEARCH_BOX;
    // The box runs from 14 to W − 2 and the text field from 22 to W − 10, which leaves 8 free at
    // either end.
    ui::draw_input_box(c.b.layer(0), c.t, 14, y, c.w - 16, 28, 6, c.sb.search.focused, hovered, false);
    c.sb.search.field.draw(c.b.layer(0), c.glyphs(0),
                           field_args(c, 22, y + 14, c.w - 32, c.sb.labels.search_placeholder, c.sb.search.focused));
}

// Draws a notice in place of the list if there is one, else just the hits in view. Rows are 32
// high: a scroll of 70 starts the loop at hit 2, placed 6 above list_top, and the first row below
// the panel ends it.
void draw_results(Ctx& c) {
    const SidebarSearch& s = c.sb.search;
    const float list_top = sidebar_list_top() + 6;
    if (const render::TextLabel* notice = results_notice(c.sb)) {
        clipped_text(c, 0, *notice, 18, list_top + 22, c.w - 24, c.col(TEXT_DIM));
        return;
    }
    const float scroll = clamped_results_scroll(s.hits.size(), s.results_scroll, c.a.window_height);
    const auto first = std::size_t(std::max(0.0f, std::floor(scroll / 32)));
    for (std::size_t i = first; i < s.hits.size(); ++i) {
        const float y = list_top - scroll + 32.0f * float(i);
        if (y > c.bottom + 6) break;
        const files::SearchHit& h = s.hits[i];
        if (c.sb.hover.code == HIT_RESULT && c.sb.hover.row == i)
            ui::push_rect(c.b.layer(0), 14, y + 2, c.w - 16, 28, c.c(ACCENT_TINT), 5);
        const files::TagDots dots = files::tag_dots_for_path(h.path);
        // Width set aside for the tag dots: 16 for the first and 5.5 for each further one, so
        // three dots take 27. The name's maximum width shrinks by it.
        const float dots_w = dots.count ? float(dots.count - 1) * 5.5f + 16 : 0;
        render::ItemLabelArgs args;
        args.x = 16;
        args.y = y + 5;
        args.row_height = 22;
        // icons and labels are vectors of their own and may be shorter than hits, so i is checked
        // against each of them.
        if (c.a.icon_slot && i < s.icons.size()) args.icon_slot = c.a.icon_slot(s.icons[i]);
        args.name = i < s.labels.size() ? &s.labels[i] : nullptr;
        args.color = c.col(h.is_dir ? TEXT_DIR : TEXT);
        // The letters the query matched, in the accent colour (a hit found through a tag has none).
        render::MatchSet matches;
        // matches is declared outside this block because args keeps a pointer to it until
        // draw_item_label has run.
        if (!h.positions.empty()) {
            matches.positions = h.positions;
            matches.highlight = c.col(ACCENT_DOT);
            args.matches = &matches;
        }
        args.max_width = std::max(0.0f, c.w - 46 - dots_w);
        args.ellipsis = &c.ellipsis();
        args.size = c.a.font_px;
        render::draw_item_label(c.glyphs(0), c.b.layer(0).icons, args);
        if (dots.count && args.name) {
            // The dots follow the name as it is shown, so a name that was cut counts with its cut
            // width.
            const float name_w = std::min(render::measure_label(*args.name), args.max_width);
            panes::push_tag_dots(c.b.layer(0), dots, 49 + name_w, y + 16, c.c(BG_CONTENT));
        }
    }
}

// Needs sb.colour_editor to be set. Measured from top, the swatches start at 8, the square and the
// hue bar at 30 and the hex row at 110, within a panel 138 high.
void draw_colour_editor(Ctx& c, float top) {
    const TagColorEditor& ed = *c.sb.colour_editor;
    ui::FrameLayer& l = c.b.layer(0);
    const PackedColor accent = c.c(ACCENT_LINE);
    ui::push_rect(l, 14, top, c.w - 16, 138, ui::scale_alpha(accent, c.a.light ? 0x33 / 255.0f : 0x55 / 255.0f), 6);
    // Swatches.
    for (int k = 0; k < 9; ++k) {
        const float x = 22 + 20.0f * float(k), y = top + 8;
        bool selected = false;
        // One index serves selection, hover and drawing: 0 to 6 are the palette colours, 7 is no
        // colour and 8 a free one. A hovered swatch is matched through the hit's payload.
        if (k < 7) selected = ed.color == files::TagColor::palette(std::uint8_t(k));
        if (k == 7) selected = ed.color.kind == files::TagColor::Kind::none;
        if (k == 8) selected = ed.color.kind == files::TagColor::Kind::free;
        const bool hovered = c.sb.hover.code == HIT_SWATCH && c.sb.hover.payload == k;
        if (selected) {
            // A disc of 20 under one of 17 leaves a ring 1.5 thick, with a gap of 1.5 to the
            // swatch of 14 inside it.
            disc(l, x - 3, y - 3, 20, c.c(TEXT));
            disc(l, x - 1.5f, y - 1.5f, 17, c.c(BG_CONTENT));
        } else if (hovered) {
            disc(l, x - 1.5f, y - 1.5f, 17, c.c(TEXT_DIM));
        }
        if (k < 7) {
            disc(l, x, y, 14, files::tag_preset_color(std::uint8_t(k), c.a.light));
        } else if (k == 7) {
            disc(l, x, y, 14, c.c(BORDER));
            disc(l, x + 1.5f, y + 1.5f, 11, c.c(BG_CONTENT));
        } else if (ed.color.kind == files::TagColor::Kind::free) {
            disc(l, x, y, 14, *ed.color.to_rgba());
        } else {
            const float hues[3] = {0, 130, 230};
            // As long as the colour is not a free one, the ninth swatch shows three overlapping
            // dots, 6 wide and 4 apart, in place of a colour.
            for (int j = 0; j < 3; ++j) disc(l, x + 4.0f * float(j), y + 4, 6, settings::hsv_to_rgba(hues[j], 1, 1));
        }
    }
    // Saturation/value square: 14 × 14 cells.
    const float q = std::max(20.0f, c.w - 52);
    const float sy = top + 30;
    for (int i = 0; i < 14; ++i) {
        for (int j = 0; j < 14; ++j) {
            // Sampled at the cell's centre: saturation goes from 0.036 in the first column to
            // 0.964 in the last, and value falls from top to bottom by the same steps.
            const float s = (float(j) + 0.5f) / 14, v = 1 - (float(i) + 0.5f) / 14;
            // Each cell is 0.6 larger than its pitch, so neighbours overlap and no seam shows
            // between them.
            ui::push_rect(l, 22 + q / 14 * float(j), sy + 72.0f / 14 * float(i), q / 14 + 0.6f, 72.0f / 14 + 0.6f,
                          settings::hsv_to_rgba(std::fmod(ed.hue, 360.0f), s, v), 0);
        }
    }
    // The marker's centre takes the exact values, not those of a cell: saturation 0.5 and value 1
    // put it in the middle of the upper edge.
    const float mx = 22 + ed.saturation * q, my = sy + (1 - ed.value) * 72;
    disc(l, mx - 4, my - 4, 8, kWhite);
    disc(l, mx - 2, my - 2, 4, settings::rgba(16, 16, 16));
    // Hue bar: 24 bands.
    for (int i = 0; i < 24; ++i)
        ui::push_rect(l, q + 28, sy + 3.0f * float(i), 14, 3.6f, settings::hsv_to_rgba((float(i) + 0.5f) / 24 * 360, 1, 1), 0);
    // Uses the hue without wrapping it, so 360 stays at the lower end of the bar although it gives
    // the same red as 0.
    ui::push_rect(l, q + 26, sy + ed.hue / 360 * 72 - 1.5f, 18, 3, kWhite, 1.5f);
    // Hex row.
    const float hy = top + 110;
    ui::draw_input_box(l, c.t, 22, hy, 92, 22, 5, ed.hex_focused, c.sb.hover.code == HIT_HEX_FIELD, false);
    const float prefix_w = render::measure_label(ed.prefix);
    render::draw_label(c.glyphs(0), ed.prefix, 28, hy + 16, c.col(TEXT_DIM), c.a.font_px);
    // The field starts behind the prefix and loses the prefix's width, so its right end stays at
    // 108, 6 inside the box, whatever the prefix measures.
    ed.hex.draw(l, c.glyphs(0), field_args(c, 32 + prefix_w, hy + 11, 85 - prefix_w - 9, ed.placeholder, ed.hex_focused));
}

// Takes the label's place, 26 right of the row's start, and reaches to W − 6, though it is kept at
// least 24 wide. It is drawn focused and with a caret, as the field exists only during a rename.
void draw_rename_field(Ctx& c, const SidebarRenameField& f, float x0, float row_top, float item_h) {
    const float bx = x0 + 26, by = row_top + (item_h - 22) / 2;
    const float bw = std::max(24.0f, c.w - 6 - bx);
    ui::draw_input_box(c.b.layer(0), c.t, bx, by, bw, 22, 5, true, false, false);
    f.field.draw(c.b.layer(0), c.glyphs(0), field_args(c, bx + 6, by + 11, bw - 12, f.placeholder, true));
}

// Paints a row from back to front. The buttons and the storage size line come before the name
// because they settle how much of name_room is left for it.
void draw_row(Ctx& c, std::size_t si, std::size_t row, float row_top) {
    const SidebarSection& s = c.sb.sections[si];
    const SidebarItem& it = s.items[row];
    ui::FrameLayer& l = c.b.layer(0);
    const float h = s.item_height;
    // Each level of depth indents by 12, so a tag at depth 2 starts at 56.
    const float x0 = 32 + 12.0f * float(it.depth);
    const SidebarHit& hv = c.sb.hover;
    // Counts the arrow and the dot as well, so the row's button stays while the pointer crosses
    // them; the hover background below uses a shorter list.
    const bool on_row = hv.section == si && hv.row == row &&
                        (hv.code == HIT_ROW || hv.code == HIT_REMOVE || hv.code == HIT_MENU || hv.code == HIT_EXPAND ||
                         hv.code == HIT_DOT);
    const bool tags = s.kind == SectionKind::tags, layouts = s.kind == SectionKind::layouts;
    const SidebarRenameField* rename = nullptr;
    if (layouts && c.sb.layout_rename && c.sb.layout_rename->row == row) rename = &*c.sb.layout_rename;
    if (tags && c.sb.tag_rename && c.sb.tag_rename->row == row) rename = &*c.sb.tag_rename;

    // 1. hover; 2. drop target.
    if (hv.section == si && hv.row == row && (hv.code == HIT_ROW || hv.code == HIT_REMOVE || hv.code == HIT_MENU))
        ui::push_rect(l, 14, row_top + 2, c.w - 16, h - 4, c.c(ACCENT_TINT), 5);
    // Dragged files and a dragged tag share this mark. Drops before or after a row are shown by
    // draw_tag_drop_line instead.
    const bool drop_into = tags && ((c.sb.file_drop_row == row) ||
                                    (c.sb.tag_drag && c.sb.tag_drag->target && c.sb.tag_drag->target->row == row &&
                                     c.sb.tag_drag->target->zone == DropZone::into));
    if (drop_into) {
        ui::push_rect(l, 14, row_top + 2, c.w - 16, h - 4, c.c(ACCENT_WASH), 5);
        ui::push_border(c.c(ACCENT_LINE), l, 14, row_top + 2, c.w - 16, h - 4, 2, 5);
    }
    // 3. buttons.
    float button_room = 0;
    // Later suppresses the tag's count, which stands at the same right edge as the menu button.
    bool menu_shown = false;
    const float bh = std::max(20.0f, h - 8), by = row_top + (h - bh) / 2;
    // Also sets button_room, so it has to run before name_room is computed.
    auto button = [&](const render::TextLabel& glyph, bool remove) {
        const bool over = hv.section == si && hv.row == row && hv.code == (remove ? HIT_REMOVE : HIT_MENU);
        if (over) ui::push_rect(l, c.w - 22, by, 20, bh, c.c(remove ? SELECTED : ACCENT_TINT), 4);
        const std::size_t colour = over ? (remove ? BUTTON_TEXT : TEXT) : TEXT_DIM;
        render::draw_label_centered(c.glyphs(0), glyph, c.w - 22, 20, by + 0.72f * bh, c.col(colour), c.a.font_px);
        button_room = 24;
    };
    if (on_row) {
        if (s.kind == SectionKind::bookmarks) button(c.sb.labels.close, true);
        if (layouts && !c.sb.layout_popup && !rename) {
            button(c.sb.labels.menu, false);
            menu_shown = true;
        }
        if (tags && !c.sb.colour_editor && !c.sb.tag_popup && !rename) {
            button(c.sb.labels.menu, false);
            menu_shown = true;
        }
    }
    // A label that reports no line height is placed as if it were 22 high, since the baselines
    // below are fractions of this value.
    const float line_h = it.label.line_height > 0 ? it.label.line_height : 22;
    // 4. storage size line and usage bar.
    float name_room = c.w - x0 - 26 - 8 - button_room;
    if (s.kind == SectionKind::storage) {
        if (it.detail) {
            // The drive's name keeps its width (up to half the room); the size line stands right of it,
            // right-aligned to W − 8: whole, else in its compact form, else cut to what is left.
            const float base = row_top + 4 + 0.75f * line_h;
            const float name_x = x0 + 26, right = c.w - 8;
            // For x0 = 32 and W = 240 the name starts at 58 and the room ends at 232, so the name
            // may claim up to 87. A name that long puts size_left at 153 and leaves 79 for the
            // size.
            const float name_w = std::min(render::measure_label(it.label), std::max(0.0f, (right - name_x) / 2));
            const float size_left = name_x + name_w + 8;
            const render::TextLabel* size = &*it.detail;
            if (right - render::measure_label(*size) < size_left && it.detail_compact) size = &*it.detail_compact;
            const float dw = render::measure_label(*size);
            if (right - dw >= size_left) {
                render::draw_label(c.glyphs(0), *size, right - dw, base, c.col(TEXT_DIM), c.a.font_px);
                // With the size in place the name gets the whole gap up to 8 before it, which can
                // be more than its half.
                name_room = right - dw - 8 - name_x;
            } else {
                clipped_text(c, 0, *size, size_left, base, right - size_left, c.col(TEXT_DIM));
                name_room = name_w;
            }
        }
        panes::push_usage_bar(l, 36, row_top + h - 11, c.w - 42, it.usage, c.t);
    }
    // The same test as at the count's drawing below; the two have to stay alike, or the name would
    // run into the count or give up room for nothing.
    if (tags && it.count && !menu_shown && !rename) name_room -= render::measure_label(*it.count) + 8;
    // 5./6. label.
    const std::size_t text_colour = layouts && c.sb.layouts_unnamed_row == row ? TEXT_DIM : TEXT_DIR;
    if (!rename) {
        render::ItemLabelArgs args;
        args.x = x0;
        args.y = row_top + 4;
        args.row_height = line_h;
        // A row with a tag colour asks for no icon, because its dot is drawn in that spot.
        if (!it.tag_color && it.icon && c.a.icon_slot) args.icon_slot = c.a.icon_slot(*it.icon);
        args.name = &it.label;
        args.color = c.col(text_colour);
        args.max_width = std::max(0.0f, name_room);
        args.ellipsis = &c.ellipsis();
        args.size = c.a.font_px;
        render::draw_item_label(c.glyphs(0), l.icons, args);
    } else {
        draw_rename_field(c, *rename, x0, row_top, h);
    }
    // 8. colour dot.
    if (it.tag_color) {
        // The dragged row stays in the list with its dot faded to 0.35, while draw_ghosts draws
        // the copy at the pointer.
        const bool dragged = c.sb.tag_drag && c.sb.tag_drag->moved && c.sb.tag_drag->row == row && tags;
        const float cy = row_top + 4 + line_h / 2;
        colour_dot(c, l, x0 + 6.5f, cy, *it.tag_color, dragged ? 0.35f : 1.0f);
        // Sits in the middle of the colour dot: both are centred on x0 + 12.
        if (layouts && c.sb.layouts_selected_row == row) disc(l, x0 + 9, cy - 3, 6, c.c(ACCENT_LINE));
    }
    // 9. expand arrow.
    if (tags && it.expand_state != 2) {
        const float d = 12.0f * float(it.depth);
        const bool over = hv.code == HIT_EXPAND && hv.section == si && hv.row == row;
        if (over) ui::push_rect(l, 15 + d, row_top + (h - 16) / 2, 16, 16, c.c(ACCENT_TINT), 4);
        const render::TextLabel& g = it.expand_state == 1 ? c.sb.labels.chevron_right : c.sb.labels.chevron_down;
        render::draw_label_centered(c.glyphs(0), g, 14 + d, 18, row_top + 4 + 0.72f * line_h,
                                    c.col(over ? TEXT : TEXT_DIM), c.a.font_px);
    }
    // 10. count.
    if (tags && it.count && !menu_shown && !rename) {
        const float cw = render::measure_label(*it.count);
        render::draw_label(c.glyphs(0), *it.count, c.w - 8 - cw, row_top + 4 + 0.72f * line_h, c.col(TEXT_DIM),
                           c.a.font_px);
    }
}

// Serves both the header in its place on layer 0 and the ghost of a dragged section on layer 1.
// The ghost shows the folded chevron whatever the section's state, and neither hover nor plus.
void draw_header(Ctx& c, std::size_t si, float top, bool ghost) {
    const SidebarSection& s = c.sb.sections[si];
    ui::FrameLayer& l = c.b.layer(ghost ? 1 : 0);
    const SidebarHit& hv = c.sb.hover;
    if (!ghost && hv.code == HIT_HEADER && hv.section == si)
        ui::push_rect(l, 14, top + 1, c.w - 16, 22, c.c(ACCENT_TINT), 4);
    const render::TextLabel& chevron = ghost || s.collapsed ? c.sb.labels.chevron_right : c.sb.labels.chevron_down;
    auto& g = c.glyphs(ghost ? 1 : 0);
    render::draw_label_centered(g, chevron, 14, 18, top + 17.28f, c.col(TEXT_DIM), c.a.font_px);
    render::draw_label_clipped(g, s.title, c.ellipsis(), 32, ghost ? c.w - 40 : c.w - 34, top + 17.28f, c.col(TEXT_DIM),
                               c.a.font_px);
    const bool addable = s.kind == SectionKind::layouts || s.kind == SectionKind::tags;
    // HIT_ADD has to be part of the test: with the header alone, the plus would vanish as soon as
    // the pointer reached it.
    const bool show_add = !ghost && addable && (hv.code == HIT_HEADER || hv.code == HIT_ADD) && hv.section == si;
    if (show_add) {
        const bool over = hv.code == HIT_ADD;
        if (over) ui::push_rect(l, c.w - 20, top + 3, 18, 18, c.c(ACCENT_TINT), 4);
        render::draw_label_centered(g, c.sb.labels.plus, c.w - 20, 18, top + 17.28f, c.col(over ? TEXT : TEXT_DIM),
                                    c.a.font_px);
    }
}

// Needs sb.tag_drag to be set. The indent shows the level the tag will land on: below an open tag
// of depth 1, e becomes 2 and the line starts at 56, matching drop_tag, which puts the tag before
// the first child.
void draw_tag_drop_line(Ctx& c, std::size_t si, float rows_top) {
    const TagDrag& d = *c.sb.tag_drag;
    if (!d.target || d.target->zone == DropZone::into) return;
    const SidebarSection& s = c.sb.sections[si];
    const std::size_t r = d.target->row;
    if (r >= s.items.size()) return;
    float e = float(s.items[r].depth);
    float y = rows_top + float(r) * s.item_height;
    if (d.target->zone == DropZone::after) {
        y += s.item_height;
        if (r + 1 < s.items.size() && s.items[r + 1].depth > s.items[r].depth) e += 1;
    }
    ui::FrameLayer& l = c.b.layer(0);
    ui::push_rect(l, 32 + 12 * e, y - 1, c.w - 2 - (32 + 12 * e), 2, c.c(ACCENT_LINE), 1);
    // The knob is 7 wide and ends exactly where the line begins, centred on its height.
    disc(l, 25 + 12 * e, y - 3.5f, 7, c.c(ACCENT_LINE));
}

// Draws the sections in view, each with its rows under a clip of the height the layout gives them,
// so a partly folded section cuts its rows off instead of squeezing them.
void draw_sections(Ctx& c) {
    const auto spans = sidebar_section_layout(c.sb, clamped_sidebar_scroll(c.sb, c.a.window_height));
    const bool dragging = c.sb.section_drag && c.sb.section_drag->moved;
    for (std::size_t si = 0; si < c.sb.sections.size(); ++si) {
        const SidebarSection& s = c.sb.sections[si];
        // Left out here because draw_ghosts paints the dragged section's header on layer 1.
        if (dragging && s.kind == c.sb.section_drag->kind) continue;
        const SectionSpan& sp = spans[si];
        const float header = sp.header_top + 6, rows_top = sp.rows_top + 6;
        if (header > c.bottom + 6 || rows_top + sp.rows_height < 0) continue;
        draw_header(c, si, header, false);
        // Has to leave before push_clip, or the clip would lack its pop_clip. The negated
        // comparison skips the rows for a height that is not a number, too.
        if (!(sp.rows_height > 0.5f)) continue;
        c.b.push_clip(0, 6, rows_top, c.e, sp.rows_height);
        if (s.items.empty() && s.kind == SectionKind::bookmarks)
            clipped_text(c, 0, c.sb.labels.no_bookmarks, 32, rows_top + 16 + 5, c.w - 34, c.col(TEXT_DIM));
        for (std::size_t r = 0; r < s.items.size(); ++r) {
            const float top = rows_top + row_offset(c.sb, si, r);
            if (top > c.bottom + 6 || top + s.item_height < sidebar_list_top() + 6) continue;
            draw_row(c, si, r, top);
        }
        // Drawn after the rows so that the drop line and the editor lie over them, yet still
        // within the section's clip.
        if (s.kind == SectionKind::tags) {
            if (c.sb.tag_drag && c.sb.tag_drag->moved) draw_tag_drop_line(c, si, rows_top);
            if (c.sb.colour_editor && c.sb.colour_editor->row < s.items.size())
                draw_colour_editor(c, rows_top + s.item_height * float(c.sb.colour_editor->row + 1));
        }
        c.b.pop_clip(0);
    }
}

// The border is a larger rectangle underneath, 1 wider on each side with radius 9 around 8. Rows
// are 26 apart and start 5 below the top, so row 2 begins at r.y + 57.
void draw_popup(Ctx& c, const SbRect& r, const std::vector<PopupRow>& rows, bool tag_popup) {
    ui::FrameLayer& l = c.b.layer(1);
    ui::push_rect(l, r.x - 1, r.y - 1, r.w + 2, r.h + 2, c.c(BORDER), 9);
    ui::push_rect(l, r.x, r.y, r.w, r.h, c.c(BG_FLOAT), 8);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const float y = r.y + 5 + 26.0f * float(i);
        const bool over = c.sb.hover.code == HIT_POPUP_ROW && c.sb.hover.row == i;
        if (over) ui::push_rect(l, r.x + 4, y + 1, r.w - 8, 24, c.c(ACCENT_TINT), 5);
        // Action 3 marks the row in the danger colour, slightly faded until the pointer is over
        // it.
        const bool danger = rows[i].action == 3;
        (void)tag_popup;
        const render::Color colour =
            danger ? ui::unpack_rgba(ui::scale_alpha(c.c(DANGER), over ? 1.0f : 0.85f)) : c.col(POPUP_TEXT);
        render::draw_label_clipped(c.glyphs(1), rows[i].label, c.ellipsis(), r.x + 12, r.w - 24, y + 17.68f, colour,
                                   c.a.font_px);
    }
}

// Draws what follows the pointer during a drag past the slop: a small card with the tag's dot and
// name, or the dragged section's header. The tag's row is checked against the present items first,
// as the drag holds just an index.
void draw_ghosts(Ctx& c) {
    if (c.sb.tag_drag && c.sb.tag_drag->moved) {
        const auto si = find_tags_section(c.sb);
        if (si && c.sb.tag_drag->row < c.sb.sections[*si].items.size()) {
            const SidebarItem& it = c.sb.sections[*si].items[c.sb.tag_drag->row];
            const float x = c.sb.tag_drag->x + 10, y = c.sb.tag_drag->y - 12;
            // As wide as the label plus 36 for dot and margins, but at most W − 12; a longer label
            // is cut to w − 31.
            const float w = std::min(render::measure_label(it.label) + 36, c.w - 12);
            ui::FrameLayer& l = c.b.layer(1);
            ui::push_rect(l, x - 1, y - 1, w + 2, 26, c.c(BORDER), 7);
            ui::push_rect(l, x, y, w, 24, c.c(BG_FLOAT), 6);
            const auto rgba = it.tag_color ? it.tag_color->to_rgba() : std::nullopt;
            disc(l, x + 8, y + 7, 10, rgba ? *rgba : c.c(BORDER));
            clipped_text(c, 1, it.label, x + 25, y + 16.8f, w - 31, c.col(TEXT_DIR));
        }
    }
    if (c.sb.section_drag && c.sb.section_drag->moved) {
        // Already a window coordinate, so unlike a span's header_top it gets no 6 added.
        const float y = dragged_section_top(c.sb, c.a.window_height);
        ui::FrameLayer& l = c.b.layer(1);
        ui::push_rect(l, 13, y - 1, c.w - 14, 26, c.c(BORDER), 7);
        ui::push_rect(l, 14, y, c.w - 16, 24, c.c(BG_FLOAT), 6);
        if (const auto si = find_section(c.sb, c.sb.section_drag->kind)) draw_header(c, *si, y, true);
    }
}

}  // namespace

void draw_sidebar(ui::FrameBuilder& frame, const Sidebar& sb, const SidebarDrawArgs& args) {
    // Stands before Ctx is built, since that dereferences args.theme.
    if (!sidebar_shown(sb.open, sb.width) || !args.theme) return;
    Ctx c{frame, sb, args, *args.theme};
    c.w = sb.width;
    c.e = eased_width(sb);
    c.bottom = panel_bottom_room(args.window_height);
    const float t = band_height();
    frame.push_clip(0, 6, 6, c.e, c.bottom);
    ui::FrameLayer& l = frame.layer(0);
    // Panel and band.
    ui::push_rect(l, 6, 6, c.e, c.bottom, c.c(BORDER), 6);
    // The border is what stays visible of the rectangle before it: this one is inset by 1 on each
    // side, with radius 5 inside 6.
    ui::push_rect(l, 7, 7, c.e - 2, c.bottom - 2, c.c(BG_CONTENT), 5);
    ui::push_rect(l, 7, 7, c.e - 2, t - 1, c.c(BG_CHROME), 5);
    // The band is rounded at all four corners. This square and the next fill the lower two, so the
    // band meets the line at t + 5 with straight edges.
    ui::push_rect(l, 7, t + 1, 5, 5, c.c(BG_CHROME), 0);
    ui::push_rect(l, c.e, t + 1, 5, 5, c.c(BG_CHROME), 0);
    ui::push_rect(l, 7, t + 5, c.e - 2, 1, c.c(BAND_LINE), 0);
    draw_search_box(c);
    // A second clip inside the panel's keeps scrolled rows from running over the search box; its
    // lower end is the panel's own.
    frame.push_clip(0, 6, sidebar_list_top() + 6, c.e, c.bottom - sidebar_list_top());
    if (search_query_present(sb))
        draw_results(c);
    else
        draw_sections(c);
    frame.pop_clip(0);
    frame.pop_clip(0);
    // Popups and ghosts on the second layer, clipped to the panel; once the panel is fully out, a
    // popup wider than it reaches over the panes.
    const float popup_reach = c.e >= c.w - 0.5f ? 360.0f + 22.0f : c.e;
    frame.push_clip(1, 6, 6, std::max(c.e, popup_reach), c.bottom);
    if (const auto r = tag_popup_rect(sb, args.window_height)) draw_popup(c, *r, sb.tag_popup->rows, true);
    if (const auto r = layout_popup_rect(sb, args.window_height)) draw_popup(c, *r, sb.layout_popup->rows, false);
    frame.pop_clip(1);
    // The ghosts get a clip of their own at the panel's width, so they do not reach over the panes
    // as a popup may.
    frame.push_clip(1, 6, 6, c.e, c.bottom);
    draw_ghosts(c);
    frame.pop_clip(1);
}

}  // namespace folvin::sidebar
