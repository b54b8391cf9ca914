/*
 * Turns a press on a scrollbar or movable edge of the gallery and column views into a drag, and
 * applies each later pointer move to the tab. The press functions answer a drag kind with a grab
 * offset, the pointer's distance from the thumb or edge it took hold of; drag_view_edge needs that
 * same kind, offset and axis back on each move. Geometry is computed anew from the tab on each
 * call, so a drag follows changes of size or side. A press on a scrollbar already scrolls, while a
 * press on an edge changes nothing until the pointer moves.
 */
#include "panes/views/view_drags.h"

#include <algorithm>
#include <cmath>

#include "panes/views/gallery.h"
#include "settings/settings_values.h"

namespace folvin::panes {

namespace {

float font_size() { return settings::FONT_SIZE.load(std::memory_order_relaxed); }

bool vertical_side(GallerySide s) { return s == GallerySide::left || s == GallerySide::right; }

// The strip as a press or drag sees it.
GalleryLayout strip_layout(const Tab& tab, float width, float height, float bottom_inset) {
    // The view's rectangle starts at 0, 0, so pointer coordinates must be relative to the view's
    // own corner.
    return gallery_strip_layout({0, 0, width, height}, bottom_inset, tab.content_top, tab.strip_side,
                                tab.strip_thumb_size, tab.strip_floating, tab.strip_fade);
}

// The grab offset on a thumb: the pointer's place inside it, or half the thumb when off it.
float grab_on(float pointer, float start, float length) {
    // For a thumb from 100 to 140, a press at 110 gives 10 and a press at 200 gives 20, the
    // thumb's middle. Both ends count as inside.
    return pointer >= start && pointer <= start + length ? pointer - start : length / 2;
}

// Tries the vertical bar first, then the horizontal one, and scrolls at once if either is hit.
std::optional<ViewDragStart> info_scrollbar_press(Tab& tab, float x, float y, float width, float height,
                                                  float bottom_inset, const std::array<render::TextLabel, 10>& headers) {
    const auto panel = gallery_info_rect(tab, width, height, bottom_inset);
    if (!panel) return std::nullopt;
    std::pair<float, float> content{0, 0};
    // Measuring is skipped for a tab without rows; the content then counts as 0 by 0.
    if (!tab.rows.empty()) content = measure_gallery_info(tab, headers);
    const auto [cw, ch] = content;
    // The scroll is limited in local copies only, so a stored offset beyond the present content
    // still gives a thumb inside its track. Content 300 wide in a panel of 200 allows at most 100.
    const float sx = std::clamp(tab.info_scroll_x, 0.0f, std::max(cw - panel->w, 0.0f));
    const float sy = std::clamp(tab.info_scroll_y, 0.0f, std::max(ch - panel->h, 0.0f));
    std::optional<ViewDragStart> start;
    // The bar is 5 px wide, 3 px in from the panel's outer side, and takes presses 4 px to either
    // side. A right-hand panel from 600 to 800 has its bar at 792 and takes x from 788 to 801,
    // just past the panel's edge.
    const float bx = tab.info_side == GallerySide::left ? panel->x + 3 : panel->x + panel->w - 3 - 5;
    const float track = std::max(panel->h - 16, 0.0f);
    if (x >= bx - 4 && x <= bx + 5 + 4 && y >= panel->y + 8 && y <= panel->y + 8 + track) {
        if (const auto t = scrollbar_thumb(panel->y + 8, track, panel->h, ch, sy))
            start = ViewDragStart{kDragInfoScroll, grab_on(y, t->first, t->second), true};
    }
    // Where the two press areas meet, the vertical bar wins. The horizontal bar's rectangle also
    // depends on whether the vertical one is shown.
    if (!start) {
        const Rect bar = info_hscrollbar_rect(*panel, tab.info_side, info_vscrollbar_shown(*panel, ch));
        if (y >= bar.y - 4 && y <= bar.y + bar.h + 4 && x >= bar.x && x <= bar.x + bar.w) {
            if (const auto t = scrollbar_thumb(bar.x, bar.w, panel->w, cw, sx))
                start = ViewDragStart{kDragInfoScroll, grab_on(x, t->first, t->second), false};
        }
    }
    // The new drag is applied right away, so a press beside the thumb scrolls without waiting for
    // a move.
    if (start) drag_info_scrollbar(tab, x, y, width, height, bottom_inset, headers, start->vertical, start->offset);
    return start;
}

}  // namespace

// The order settles overlaps: the info panel's scrollbars come before its edge, and the
// filmstrip's scrollbar before the strip's edge.
std::optional<ViewDragStart> gallery_drag_press(Tab& tab, float x, float y, float width, float height,
                                                float bottom_inset, const std::array<render::TextLabel, 10>& headers) {
    if (auto s = info_scrollbar_press(tab, x, y, width, height, bottom_inset, headers)) return s;
    if (const auto d = info_edge_hit_test(tab, x, y, width, height, bottom_inset))
        return ViewDragStart{kDragInfoResize, *d};
    // A floating strip takes scrollbar presses only once it has almost fully faded in; a fixed
    // strip takes them at any fade.
    const bool shown = !tab.strip_floating || tab.strip_fade >= 0.95f;
    const GalleryLayout l = strip_layout(tab, width, height, bottom_inset);
    const std::size_t count = tab.rows.size();
    if (shown) {
        const auto m = filmstrip_scrollbar_metrics(l.strip, l.vertical, count);
        const auto bar = filmstrip_scrollbar_layout(l.strip, tab.strip_side, count, tab.gallery_shown);
        if (m && bar) {
            const Rect& t = bar->track;
            // The track takes presses 6 px beyond each side, which makes a thin bar easier to hit.
            const Rect grown{t.x - 6, t.y - 6, t.w + 12, t.h + 12};
            if (grown.contains(x, y)) {
                const float along = l.vertical ? y : x;
                // With a single item at position 0 this divides 0 by 0, and the NaN test below
                // puts the thumb at the start. Otherwise a track starting at 20, 300 long with a
                // 60 px thumb, has its thumb at 20 + 240 × 0.5 = 140 halfway through.
                const float f = std::clamp(tab.gallery_shown / static_cast<float>(count - 1), 0.0f, 1.0f);
                const float thumb_start = m->track_start + (m->track_length - m->thumb_length) * (std::isnan(f) ? 0 : f);
                const float grab = grab_on(along, thumb_start, m->thumb_length);
                tab.set_gallery_position(filmstrip_pos_from_thumb(along, grab, *m, count));
                return ViewDragStart{kDragFilmstripScroll, grab};
            }
        }
    }
    if (const auto d = filmstrip_edge_hit_test(l.strip, tab.strip_side, tab.strip_floating, tab.strip_fade, x, y))
        return ViewDragStart{kDragFilmstripResize, *d};
    return std::nullopt;
}

std::optional<ViewDragStart> column_drag_press(const Tab& tab, float x, float y, float width, float height,
                                               float bottom_inset, float top_offset) {
    const auto px = tab.column_preview_x(width);
    if (!px || !tab.preview_splitter_hit_test(x, y, width, height, bottom_inset, top_offset)) return std::nullopt;
    // The tab is left unchanged; only the distance from the preview's left edge is kept, so the
    // edge won't jump to the pointer on the first move.
    return ViewDragStart{kDragPreviewColumn, x - *px};
}

// Answers whether the tab changed. The vertical flag and the headers matter only to the info
// scrollbars.
bool drag_view_edge(Tab& tab, std::uint8_t kind, float x, float y, float width, float height, float bottom_inset,
                    float grab, bool vertical, const std::array<render::TextLabel, 10>& headers) {
    // Compares with the stored value, not the last pointer place, so slow drags add up: from 200,
    // a move to 200.3 is dropped but 200.6 is stored. Values that aren't finite never reach the
    // field.
    const auto store = [](float& field, float value, float threshold) {
        if (!std::isfinite(value) || std::fabs(value - field) < threshold) return false;
        field = value;
        return true;
    };
    switch (kind) {
        case kDragFilmstripScroll: {
            const GalleryLayout l = strip_layout(tab, width, height, bottom_inset);
            const auto m = filmstrip_scrollbar_metrics(l.strip, l.vertical, tab.rows.size());
            if (!m) return false;
            // The change is measured on the target after set_gallery_position has run, so a drag
            // held against the end of the track reports no change.
            const float before = tab.gallery_target;
            tab.set_gallery_position(filmstrip_pos_from_thumb(l.vertical ? y : x, grab, *m, tab.rows.size()));
            return std::fabs(tab.gallery_target - before) > 0.0001f;
        }
        case kDragInfoResize: {
            const Rect main = split_filmstrip({0, 0, width, height}, bottom_inset, tab.content_top, tab.strip_side,
                                              tab.strip_thumb_size)
                                  .main;
            // Size is the distance from the panel's fixed side to the dragged edge. For a
            // right-hand panel in a main area 800 wide from x 0, pointer 503 with grab 3 gives 800
            // - 500 = 300.
            float size = 0, length = 0;
            switch (tab.info_side) {
                case GallerySide::top: size = (y - grab) - main.y; length = main.h; break;
                case GallerySide::bottom: size = main.y + main.h - (y - grab); length = main.h; break;
                case GallerySide::left: size = (x - grab) - main.x; length = main.w; break;
                case GallerySide::right: size = main.x + main.w - (x - grab); length = main.w; break;
            }
            // Leaves 200 px for the rest of the main area: a length of 600 allows 400. At a length
            // of 300 the limit would be 100, so it is raised to 140, because std::clamp needs an
            // upper bound no lower than the lower one.
            size = std::clamp(size, 140.0f, std::min(520.0f, std::max(length - 200, 140.0f)));
            return store(tab.info_width, size, 0.5f);
        }
        case kDragFilmstripResize: {
            const float top = tab.content_top;
            const float content_h = std::max(height - bottom_inset - top, 0.0f);
            float thickness = 0;
            switch (tab.strip_side) {
                case GallerySide::bottom: thickness = (height - bottom_inset) - (y - grab); break;
                case GallerySide::top: thickness = (y - grab) - top; break;
                case GallerySide::left: thickness = x - grab; break;
                case GallerySide::right: thickness = width - (x - grab); break;
            }
            const bool side = vertical_side(tab.strip_side);
            // The part of the strip's thickness that isn't thumbnail; a strip along the top or
            // bottom also needs 2 px and the font size. At font size 14 a bottom strip 100 thick
            // leaves 100 - 44 = 56 for thumbnails.
            const float extra = side ? 28.0f : 28.0f + 2.0f + font_size();
            const float length = side ? width : content_h;
            // Keeps 220 px of the view free of the strip. A side strip in a view 300 wide gets at
            // most 80 - 28 = 52; in one 250 wide this is only 2, and the inner max on the next
            // line raises the bound to 44.
            const float most = std::max(length - 220, 0.0f) - extra;
            const float size = std::clamp(thickness - extra, 44.0f, std::max(44.0f, std::min(150.0f, most)));
            return store(tab.strip_thumb_size, size, 0.5f);
        }
        case kDragInfoScroll:
            return drag_info_scrollbar(tab, x, y, width, height, bottom_inset, headers, vertical, grab);
        case kDragPreviewColumn: {
            // The preview reaches to the view's right edge: width 1000, pointer 704 and grab 4
            // give 300. At least 180 px stay for the preview, and 220 for the columns where the
            // view is wide enough.
            const float w = std::clamp(width - (x - grab), 180.0f, std::max(width - 220, 180.0f));
            // A small change is ignored only once the width is already manual; the first move of a
            // drag must set the flag even if the width comes out the same.
            if (tab.column_preview_manual && std::fabs(w - tab.column_preview_manual_width) < 0.5f) return false;
            tab.column_preview_manual = true;
            tab.column_preview_manual_width = w;
            tab.column_preview_count = tab.columns.size();
            return true;
        }
        default: return false;
    }
}

}  // namespace folvin::panes
