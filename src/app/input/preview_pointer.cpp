/*
 * Turns pointer and key input over a pane's preview into changes of the active tab and of the
 * shared UI state. A call finds the leaf under the pointer from the current layout, measures the
 * preview area in leaf coordinates, and then tests hover, press, zoom or scroll against it. A
 * press that starts a drag stores its starting values in `ui.gesture`; the move functions compute
 * from those values until the gesture ends, and hit tests on the preview are off meanwhile. Two
 * text fields can lie over a PDF, one for a password and one for a page number. Their update and
 * check functions compare them with the focused leaf and drop them when they no longer fit, while
 * the key handler serves the password field before the page field.
 */
#include "app/input/preview_pointer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "app/input/pointer_gesture.h"
#include "app/input/pointer_hover.h"
#include "app/input/text_input.h"
#include "panes/detail_panel.h"
#include "panes/leaf_emit.h"
#include "panes/pane_hit.h"
#include "preview/file_kinds.h"
#include "preview/pdf_draw.h"
#include "preview/pdf_view.h"
#include "preview/preview_draw.h"
#include "preview/texture_keys.h"
#include "render/text.h"
#include "settings/settings_values.h"
#include "ui/fatal.h"
#include "ui/layout_metrics.h"

namespace folvin::app {

namespace {

using platform::KeyCode;

// `preview_rotation` counts quarter turns, so this factor turns it into radians: 3 turns give 3 *
// pi / 2, about 4.71.
constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;

// The leaf under the pointer with its rect, bottom bar and the pointer relative to it.
struct LeafUnder {
    // Points into the pane tree of `ui`, so it must not be kept across a change of that tree.
    panes::PaneLeaf* leaf = nullptr;
    panes::LeafRect rect;
    float bar = 0;
    // Relative to the leaf's top left corner, the coordinates in which the tab's layout rectangles
    // are tested.
    float px = 0, py = 0;
};

// Gives nothing when the pointer is over no leaf or over a leaf without tabs, so callers may use
// `active_tab()` without a check of their own. The leaf comes back mutable even from a const
// state; the const callers here only read through it.
std::optional<LeafUnder> leaf_under_cursor(const UiState& ui, std::uint32_t w, std::uint32_t h) {
    const float cx = static_cast<float>(ui.cursor_x), cy = static_cast<float>(ui.cursor_y);
    const panes::PaneLayout& layout = hover_layout(ui, w, h);
    const panes::LeafRect* r = panes::leaf_at(layout, cx, cy);
    if (!r) return std::nullopt;
    panes::PaneLeaf* leaf = const_cast<UiState&>(ui).panes.root.find_leaf(r->id);
    // The layout and the pane tree must name the same leaves. An id that only the layout knows is
    // a broken invariant, not an ordinary miss.
    if (!leaf) ui::fatal("id from layout");
    if (leaf->tabs.empty()) return std::nullopt;
    return LeafUnder{leaf, *r, panes::bottom_bar_height(leaf->bottom_bar_reveal, leaf->rename_band), cx - r->x, cy - r->y};
}

float bar_of(const panes::PaneLeaf& leaf) { return panes::bottom_bar_height(leaf.bottom_bar_reveal, leaf.rename_band); }

// A stored value above 2 reads as 2, so the cast yields one of the three modes that the mode
// buttons can set.
preview::PdfViewMode mode_of(const panes::Tab& tab) {
    return static_cast<preview::PdfViewMode>(std::min<std::uint8_t>(tab.pdf_view_mode, 2));
}

// The image a pan or a hit test measures: the full texture of an image, or the current page of a PDF.
std::optional<preview::TextureSize> measured_image(const preview::PreviewCache& cache, const panes::Tab& tab,
                                                   const std::filesystem::path& p) {
    // The key includes the current page, so the measured size follows a page turn. Without a
    // texture of known size the result is empty and the caller must do without a measure.
    if (preview::is_pdf_file(p)) return cache.size_of(preview::pdf_page_key(p, tab.pdf_page));
    return cache.size_of(preview::preview_key(p));
}

// Compares with the stored value, not with the last pointer position, so slow movement still adds
// up. With a threshold of 0.5 and 200 stored, 200.3 is dropped and 200.6 is stored. The result
// doubles as the "something changed" answer of the callers.
bool store_if_moved(float& slot, float value, float threshold) {
    if (std::abs(slot - value) < threshold) return false;
    slot = value;
    return true;
}

// Clears a field's text wherever it was kept (the text, the shown string, a composition).
void wipe_field(ui::TextField& f) {
    // The three strings can each hold typed characters of the password, so wiping `text` alone
    // would leave some of them in memory.
    preview::wipe_secret(f.text);
    preview::wipe_secret(f.display);
    preview::wipe_secret(f.preedit);
    // Zero is a valid position whatever the text's length, whereas the old caret could lie past
    // the end.
    f.caret = f.anchor = 0;
}

// The wipe has to come before the reset, because destroying a string does not clear the memory it
// used. Does nothing without a prompt.
void remove_password_prompt(UiState& ui) {
    if (!ui.preview.password_prompt) return;
    wipe_field(ui.preview.password_prompt->field);
    ui.preview.password_prompt.reset();
}

}  // namespace

// Result kinds: 0 is the view area of a PDF, 1 an image, 2 no preview under the pointer. During a
// gesture the answer is a default hit, whatever lies under the pointer.
PreviewHit preview_hit_at_cursor(const UiState& ui, std::uint32_t w, std::uint32_t h) {
    if (ui.gesture.active()) return {};
    const std::optional<LeafUnder> u = leaf_under_cursor(ui, w, h);
    if (!u) return {};
    const panes::Tab& tab = u->leaf->active_tab();
    // From here on the leaf is known, so even a miss names it.
    PreviewHit hit{u->rect.id, 2};
    const std::optional<ui::Rect> v = tab.view_layout(u->rect.w, u->rect.h, u->bar);
    const std::optional<std::filesystem::path> p = tab.preview_target();
    if (!v || !p || !preview::has_preview_texture(ui.preview.cache, tab.pdf_page, *p)) return hit;
    // For a PDF the whole view area counts, margins around the page included, so no image size is
    // needed.
    if (preview::is_pdf_file(*p)) {
        if (v->contains(u->px, u->py)) hit.kind = 0;
        return hit;
    }
    const std::optional<preview::TextureSize> size = ui.preview.cache.size_of(preview::preview_key(*p));
    if (!size) return hit;
    const preview::PreviewFit fit = preview::fit_preview_image(*v, static_cast<float>(size->width),
                                                               static_cast<float>(size->height), tab.preview_zoom,
                                                               tab.preview_rotation * kHalfPi);
    // The image can be larger than the view or panned partly out of it, so its bounds are cut to
    // the view first and then widened by 12 on each side. An image from -50 to 900 in a view from
    // 10 to 600 is cut to 10..600 and takes the pointer from -2 to 612.
    const ui::Rect b = preview::preview_image_bounds(fit, tab.preview_pan[0], tab.preview_pan[1]);
    const float left = std::max(b.x, v->x), top = std::max(b.y, v->y);
    const float right = std::min(b.x + b.w, v->x + v->w), bottom = std::min(b.y + b.h, v->y + v->h);
    if (u->px >= left - 12 && u->px <= right + 12 && u->py >= top - 12 && u->py <= bottom + 12) hit.kind = 1;
    return hit;
}

// Finds at most one leaf with an open toolbar and at most one with a hovered image, then writes
// both flags in each leaf of the layout. The walk over all of them is what clears the flags of the
// leaf the pointer has just left. True only when a flag flipped.
bool update_preview_hover(UiState& ui, std::uint32_t w, std::uint32_t h) {
    const bool gesture = ui.gesture.active();
    const std::optional<LeafUnder> u = leaf_under_cursor(ui, w, h);
    // Stays empty during a gesture, so starting a drag closes an open toolbar.
    std::optional<std::uint32_t> toolbar_leaf;
    if (!gesture && u) {
        const panes::Tab& tab = u->leaf->active_tab();
        const std::optional<std::filesystem::path> p = tab.preview_target();
        if (p && preview::has_preview_texture(ui.preview.cache, tab.pdf_page, *p))
            if (const std::optional<ui::Rect> r = tab.preview_layout(u->rect.w, u->rect.h, u->bar))
                if (preview::over_preview_toolbar(*r, u->px, u->py, tab.toolbar_shown)) toolbar_leaf = u->rect.id;
    }
    const PreviewHit hit = preview_hit_at_cursor(ui, w, h);
    bool changed = false;
    const panes::PaneLayout& layout = hover_layout(ui, w, h);
    for (const panes::LeafRect& r : layout.leaves) {
        panes::PaneLeaf* leaf = ui.panes.root.find_leaf(r.id);
        if (!leaf || leaf->tabs.empty()) continue;
        panes::Tab& t = leaf->active_tab();
        const bool open = toolbar_leaf && *toolbar_leaf == r.id;
        // A PDF reports kind 0 and therefore does not set the hover flag; its toolbar flag is
        // found separately above.
        const bool hovered = hit.kind == 1 && hit.leaf == r.id;
        if (t.toolbar_open != open) {
            t.toolbar_open = open;
            changed = true;
        }
        if (t.preview_hovered != hovered) {
            t.preview_hovered = hovered;
            changed = true;
        }
    }
    return changed;
}

// Gives a target only for a PDF with a known count of at least two pages, so users of the result
// may compute `page_count - 1` freely. The target carries the leaf's id rather than a pointer, and
// callers look the leaf up again before changing it.
std::optional<PdfPointerTarget> pdf_preview_at_cursor(const UiState& ui, std::uint32_t w, std::uint32_t h) {
    if (ui.gesture.active()) return std::nullopt;
    const std::optional<LeafUnder> u = leaf_under_cursor(ui, w, h);
    if (!u) return std::nullopt;
    const panes::Tab& tab = u->leaf->active_tab();
    const std::optional<ui::Rect> v = tab.view_layout(u->rect.w, u->rect.h, u->bar);
    if (!v || !v->contains(u->px, u->py)) return std::nullopt;
    const std::optional<std::filesystem::path> p = tab.preview_target();
    if (!p || !preview::is_pdf_file(*p)) return std::nullopt;
    const std::optional<std::uint32_t> n = preview::pdf_page_count(ui.preview.cache, *p);
    if (!n || *n < 2) return std::nullopt;
    return PdfPointerTarget{*p, *v, u->rect.id, u->px, u->py, *n, static_cast<std::uint8_t>(mode_of(tab))};
}

// An empty result means that no control was hit and the press is still free for other targets. A
// press on the button of the mode already set, or on the counter while its field is open, changes
// nothing but still counts as taken.
std::optional<bool> pdf_controls_press(UiState& ui, std::uint32_t w, std::uint32_t h, const ui::TextShaper& shaper) {
    const std::optional<PdfPointerTarget> t = pdf_preview_at_cursor(ui, w, h);
    if (!t) return std::nullopt;
    panes::PaneLeaf* leaf = ui.panes.root.find_leaf(t->leaf);
    if (!leaf) ui::fatal("id from layout");
    panes::Tab& tab = leaf->active_tab();
    const preview::PreviewCache& cache = ui.preview.cache;
    const float aspect = preview::pdf_page_aspect(cache, t->path);
    // Laid out once with the present zoom and view size; it serves both to read the page from the
    // scroll and to find the scroll of a page.
    const preview::PdfScrollLayout l = preview::pdf_scroll_layout(t->rect.w, t->rect.h, t->page_count, aspect, tab.preview_zoom);
    // In continuous mode the scroll decides which page is shown, and `pdf_page` may lag behind it.
    // The scroll is clamped first, since a stored value can exceed the range after a zoom or a
    // resize. The result is a zero-based page no higher than the last one.
    auto current = [&]() -> std::uint32_t {
        std::uint32_t c = tab.pdf_page;
        if (mode_of(tab) == preview::PdfViewMode::continuous)
            c = preview::pdf_page_at_offset(l.page_height, l.gap, std::clamp(tab.pdf_scroll, 0.0f, l.max_scroll), t->page_count);
        return std::min<std::uint32_t>(c, t->page_count - 1);
    };
    if (const auto buttons = preview::pdf_mode_button_rects(t->rect)) {
        for (std::uint8_t i = 0; i < 3; ++i) {
            if (!(*buttons)[i].contains(t->px, t->py)) continue;
            if (tab.pdf_view_mode != i) {
                // Must be read before the mode changes, because `current()` looks at the tab's
                // mode. Leaving continuous view while it is scrolled to page index 6 with
                // `pdf_page` still 0 gives 6 here, but would give 0 after the assignment.
                const std::uint32_t page = current();
                tab.pdf_view_mode = i;
                tab.pdf_page = page;
                // Mode 1 places pages by scroll, so it starts at the offset of the page just
                // shown; the other two start at zero.
                tab.pdf_scroll = i == 1 ? preview::pdf_page_scroll(l, page) : 0.0f;
            }
            return true;
        }
    }
    if (preview::pdf_counter_press_zone(t->rect).contains(t->px, t->py)) {
        // A second press on the counter must not rebuild the field, which would throw away the
        // digits typed so far.
        if (!ui.preview.page_input) {
            open_pdf_page_input(ui, t->leaf, t->page_count, current(), shaper);
            focus_text_field(ui, TextTarget::PdfPage, shaper, w, h);
        }
        return true;
    }
    return std::nullopt;
}

// `current` is zero-based and the field shows it one-based: page index 4 appears as "5". The
// number is selected, so the first digit typed replaces it. Focus is not set here; the caller does
// that once the field exists.
void open_pdf_page_input(UiState& ui, std::uint32_t leaf, std::uint32_t page_count, std::uint32_t current,
                         const ui::TextShaper& shaper) {
    preview::PdfPageInput input;
    input.field = ui::TextField::make(shaper);
    input.field.insert(std::to_string(current + 1), shaper);
    input.field.select_all();
    input.leaf = leaf;
    input.page_count = page_count;
    ui.preview.page_input = std::move(input);
}

void close_pdf_page_input(UiState& ui) { ui.preview.page_input.reset(); }

// Returns 1 when the press is taken and 2 when it is left to others. `lx`, `ly` are relative to
// the leaf and serve the hit tests; `x`, `y` are the window position that a drag measures from.
int preview_press(UiState& ui, panes::PaneLeaf& leaf, const panes::LeafRect& rect, float lx, float ly, float x, float y) {
    panes::Tab& tab = leaf.active_tab();
    const std::optional<std::filesystem::path> p = tab.preview_target();
    if (!p || !preview::has_preview_texture(ui.preview.cache, tab.pdf_page, *p)) return 2;
    const float bar = bar_of(leaf);
    const std::optional<ui::Rect> r = tab.preview_layout(rect.w, rect.h, bar);
    // The buttons react only once the toolbar is at least half shown, so a press during the early
    // fade-in does not trigger a button the user can hardly see.
    if (r && r->w > 0 && r->h > 0 && tab.toolbar_shown >= 0.5f) {
        if (const auto b = preview::toolbar_button_at(*r, lx, ly)) {
            switch (*b) {
                case preview::kZoomOut: tab.zoom_out_preview(); break;
                case preview::kZoomIn: tab.zoom_in_preview(); break;
                case preview::kRotateLeft:
                case preview::kRotateRight: tab.rotate_preview(*b == preview::kRotateRight ? 1 : -1); break;
                default: break;
            }
            return 1;
        }
    }
    // A press on the toolbar beside its buttons is swallowed; otherwise it would start a pan of
    // the image beneath.
    if (r && preview::over_preview_toolbar(*r, lx, ly, tab.toolbar_shown)) return 1;
    const std::optional<ui::Rect> area = tab.view_layout(rect.w, rect.h, bar);
    // At a zoom of 1 or less there is no pan to start, and the press goes back to the caller as
    // not taken.
    if (area && area->contains(lx, ly) && tab.preview_zoom > 1.0f) {
        ui.gesture = PointerGesture{};
        ui.gesture.kind = kGesturePreviewPan;
        ui.gesture.target = leaf.id;
        ui.gesture.press_x = x;
        ui.gesture.press_y = y;
        // Pan and scroll are kept as they were at the press. `move_preview_pan` adds the whole
        // distance to them on each move, so rounding and dropped small steps do not build up.
        ui.gesture.pan = {tab.preview_pan[0], tab.preview_pan[1]};
        ui.gesture.scroll = tab.pdf_scroll;
        return 1;
    }
    return 2;
}

// Tries the panel's edge first, then the preview inside it, then the rest of the panel. An empty
// result means that there is no panel or that the press lies outside it.
std::optional<bool> side_panel_press(UiState& ui, panes::PaneLeaf& leaf, const panes::LeafRect& rect, float lx,
                                     float ly, float x, float y) {
    panes::Tab& tab = leaf.active_tab();
    const ui::PaneMetrics m = ui::PaneMetrics::make(leaf.tab_strip_height > 0 ? leaf.tab_strip_height : ui::tab_strip_height());
    const float bar = bar_of(leaf);
    const panes::SideDetailLayout split = panes::side_detail_layout(tab, rect.w, rect.h, bar, m);
    if (!split.panel) return std::nullopt;
    if (panes::side_detail_edge_hit_test(tab, lx, ly, rect.w, rect.h, bar, m)) {
        const std::optional<panes::PanelEdge> e = panes::side_detail_edge(tab, rect.w, rect.h, bar, m);
        ui.gesture = PointerGesture{};
        ui.gesture.kind = kGestureSidePanel;
        ui.gesture.target = leaf.id;
        ui.gesture.press_x = x;
        ui.gesture.press_y = y;
        // Keeps the gap between pointer and edge so that the edge does not jump at the first move.
        // With the edge at 300 and a press at 303 the offset is 3, and moving to 350 puts the edge
        // at 347.
        ui.gesture.offset = e->horizontal ? ly - e->at : lx - e->at;
        return true;
    }
    if (preview_press(ui, leaf, rect, lx, ly, x, y) != 2) return true;
    // Nothing in the panel takes the press: it is swallowed, so that it neither clears the selection
    // nor starts a marquee over the list beside it.
    if (split.panel->contains(lx, ly)) return true;
    return std::nullopt;
}

// Works from the values stored at the press and the total distance since then. The multi-page
// modes have layouts and limits of their own; a single PDF page is handled like an image.
bool move_preview_pan(UiState& ui, std::uint32_t w, std::uint32_t h) {
    const PointerGesture& g = ui.gesture;
    auto [leaf, r] = gesture_leaf(ui, w, h);
    if (!leaf || !r) return false;
    panes::Tab& tab = leaf->active_tab();
    const std::optional<std::filesystem::path> p = tab.preview_target();
    const std::optional<ui::Rect> v = tab.view_layout(r->w, r->h, bar_of(*leaf));
    if (!p || !v) return false;
    const float dx = static_cast<float>(ui.cursor_x) - g.press_x, dy = static_cast<float>(ui.cursor_y) - g.press_y;
    float pan_x = g.pan[0] + dx, pan_y = g.pan[1] + dy;
    const preview::PreviewCache& cache = ui.preview.cache;
    bool changed = false;
    if (preview::is_pdf_file(*p) && mode_of(tab) != preview::PdfViewMode::single) {
        const std::uint32_t n = preview::pdf_page_count(cache, *p).value_or(1);
        const float aspect = preview::pdf_page_aspect(cache, *p);
        if (mode_of(tab) == preview::PdfViewMode::continuous) {
            const preview::PdfScrollLayout l = preview::pdf_scroll_layout(v->w, v->h, n, aspect, tab.preview_zoom);
            // Scroll runs against the pointer so that the page follows the hand: pressed at scroll
            // 400 and dragged down by 150, it becomes 250. Vertical movement goes to `pdf_scroll`
            // here, not to `preview_pan[1]`.
            changed |= store_if_moved(tab.pdf_scroll, std::clamp(g.scroll - dy, 0.0f, l.max_scroll), 0.01f);
            // Half of what the page is wider than the view, since pan counts from the centred
            // position. A 900 wide page in a 600 wide view may move by 150 either way; a narrower
            // page gets 0 and stays centred.
            const float j = std::max(0.0f, (l.page_width - v->w) / 2.0f);
            changed |= store_if_moved(tab.preview_pan[0], std::clamp(pan_x, -j, j), 0.01f);
            return changed;
        }
        const preview::PdfSpreadLayout l = preview::pdf_spread_layout(v->w, v->h, aspect, tab.preview_zoom);
        changed |= store_if_moved(tab.preview_pan[0], std::clamp(pan_x, -l.overflow_x, l.overflow_x), 0.01f);
        changed |= store_if_moved(tab.preview_pan[1], std::clamp(pan_y, -l.overflow_y, l.overflow_y), 0.01f);
        return changed;
    }
    // The limits depend on the texture's size, so without one the pan stays as it is.
    const std::optional<preview::TextureSize> size = measured_image(cache, tab, *p);
    if (!size) return false;
    const preview::PreviewFit fit = preview::fit_preview_image(*v, static_cast<float>(size->width),
                                                               static_cast<float>(size->height), tab.preview_zoom,
                                                               tab.preview_rotation * kHalfPi);
    std::tie(pan_x, pan_y) = preview::clamp_preview_pan(fit, pan_x, pan_y);
    changed |= store_if_moved(tab.preview_pan[0], pan_x, 0.01f);
    changed |= store_if_moved(tab.preview_pan[1], pan_y, 0.01f);
    return changed;
}

// Derives the panel's size from the distance between the dragged edge and the opposite side of the
// leaf, which differs for each of the four panel sides.
bool move_side_panel_edge(UiState& ui, std::uint32_t w, std::uint32_t h) {
    const PointerGesture& g = ui.gesture;
    auto [leaf, r] = gesture_leaf(ui, w, h);
    if (!leaf || !r) return false;
    panes::Tab& tab = leaf->active_tab();
    const ui::PaneMetrics m = ui::PaneMetrics::make(leaf->tab_strip_height > 0 ? leaf->tab_strip_height : ui::tab_strip_height());
    const float bar = bar_of(*leaf);
    // The tab strip, the navigation bar and four spacings lie above the area that list and panel
    // share, so a panel at the top is measured from here.
    const float top = m.strip_height + m.nav_height + 4.0f * settings::SPACING.load();
    const float lx = static_cast<float>(ui.cursor_x) - r->x - g.offset;
    const float ly = static_cast<float>(ui.cursor_y) - r->y - g.offset;
    const float room = std::max(r->h - bar - top, 0.0f);
    // Starts from the present size, which stays in place if no case matches.
    float size = tab.detail_size;
    switch (tab.detail_side) {
        // The panel gets at least 110 and leaves 160 of the room to the rest. The inner `max`
        // keeps the upper bound from falling below the lower one, which `std::clamp` does not
        // allow: with a room of 200 the bound would be 40, so it becomes 110 and the size is fixed
        // there.
        case panes::GallerySide::bottom: size = std::clamp(r->h - bar - ly, 110.0f, std::max(110.0f, room - 160.0f)); break;
        case panes::GallerySide::top: size = std::clamp(ly - top, 110.0f, std::max(110.0f, room - 160.0f)); break;
        // The same scheme for widths, with a minimum of 140 and 240 left over: in a leaf 300 wide
        // the upper bound would be 60 and is raised to 140.
        case panes::GallerySide::left: size = std::clamp(lx, 140.0f, std::max(140.0f, r->w - 240.0f)); break;
        case panes::GallerySide::right: size = std::clamp(r->w - lx, 140.0f, std::max(140.0f, r->w - 240.0f)); break;
    }
    return store_if_moved(tab.detail_size, size, 0.5f);
}

// Only the sign of `direction` counts: one call makes one zoom step. True means that a preview was
// under the pointer, without a check whether the zoom value really changed.
bool zoom_preview_at_cursor(UiState& ui, std::int32_t direction, std::uint32_t w, std::uint32_t h) {
    if (direction == 0) return false;
    const PreviewHit hit = preview_hit_at_cursor(ui, w, h);
    if (hit.kind == 2) return false;
    panes::PaneLeaf* leaf = ui.panes.root.find_leaf(hit.leaf);
    if (!leaf) ui::fatal("id from layout");
    panes::Tab& tab = leaf->active_tab();
    if (direction < 0)
        tab.zoom_out_preview();
    else
        tab.zoom_in_preview();
    return true;
}

// Continuous view uses `py` as a distance and ignores `steps`; the other modes do the reverse.
// Positive values of either lead towards the start of the document.
bool page_pdf_at(UiState& ui, const PdfPointerTarget& t, std::int32_t steps, float py, bool continuous) {
    panes::PaneLeaf* leaf = ui.panes.root.find_leaf(t.leaf);
    if (!leaf || leaf->tabs.empty()) return false;
    panes::Tab& tab = leaf->active_tab();
    if (continuous) {
        const float aspect = preview::pdf_page_aspect(ui.preview.cache, t.path);
        const preview::PdfScrollLayout l = preview::pdf_scroll_layout(t.rect.w, t.rect.h, t.page_count, aspect, tab.preview_zoom);
        return store_if_moved(tab.pdf_scroll, std::clamp(tab.pdf_scroll - py, 0.0f, l.max_scroll), 0.01f);
    }
    // Mode 2 turns two pages at a time: from page index 6, `steps` of -2 asks for 8 and then 10.
    const std::int32_t per = t.mode == 2 ? 2 : 1;
    const std::uint32_t before = tab.pdf_page;
    for (std::int32_t i = 0; i < std::abs(steps); ++i)
        tab.set_pdf_page(static_cast<std::int32_t>(tab.pdf_page) - (steps > 0 ? per : -per), t.page_count);
    // Compared with the page before all the steps, so a turn that ends where it began reports no
    // change.
    return tab.pdf_page != before;
}

// `px`, `py` are relative to the leaf. A positive `delta` moves towards the start of the text.
bool scroll_text_preview(UiState& ui, const panes::LeafRect& rect, float px, float py, float delta) {
    panes::PaneLeaf* leaf = ui.panes.root.find_leaf(rect.id);
    if (!leaf || leaf->tabs.empty()) return false;
    panes::Tab& tab = leaf->active_tab();
    const std::optional<std::filesystem::path> p = tab.preview_target();
    if (!p || !preview::is_text_file(*p)) return false;
    const std::optional<ui::Rect> v = tab.view_layout(rect.w, rect.h, bar_of(*leaf));
    if (!v || !v->contains(px, py)) return false;
    const preview::TextPreview* text = preview::text_preview_entry(ui.preview.text, *p);
    if (!text) return false;
    const float max = preview::text_preview_max_scroll(text->lines.size(), v->h, settings::FONT_SIZE.load());
    // A text that fits its view has nothing to scroll and reports false. Past this point the
    // result is true even if the position already stands at an end of its range.
    if (max <= 0.5f) return false;
    tab.text_scroll = std::clamp(tab.text_scroll - delta, 0.0f, max);
    return true;
}

// A running drag decides the shape first, so the shape holds when the pointer strays from the edge
// or the image. An empty result leaves the choice to the caller.
std::optional<platform::CursorShape> preview_cursor(const UiState& ui, std::uint32_t w, std::uint32_t h) {
    if (ui.gesture.kind == kGesturePreviewPan) return platform::CursorShape::grabbing;
    if (ui.gesture.kind == kGestureSidePanel) {
        const panes::PaneLeaf* leaf = ui.panes.root.find_leaf(ui.gesture.target);
        if (!leaf || leaf->tabs.empty()) return std::nullopt;
        const panes::GallerySide s = leaf->active_tab().detail_side;
        return s == panes::GallerySide::top || s == panes::GallerySide::bottom ? platform::CursorShape::resize_ns
                                                                                : platform::CursorShape::resize_ew;
    }
    // Another kind of gesture is under way, so the preview must not put its own shape over it.
    if (ui.gesture.active()) return std::nullopt;
    const std::optional<LeafUnder> u = leaf_under_cursor(ui, w, h);
    if (!u) return std::nullopt;
    const panes::Tab& tab = u->leaf->active_tab();
    const ui::PaneMetrics m = ui::PaneMetrics::make(u->leaf->tab_strip_height > 0 ? u->leaf->tab_strip_height : ui::tab_strip_height());
    // Tested before toolbar and image, in the same order as `side_panel_press`, so the shape
    // announces what a press would do.
    if (panes::side_detail_edge_hit_test(tab, u->px, u->py, u->rect.w, u->rect.h, u->bar, m)) {
        const panes::GallerySide s = tab.detail_side;
        return s == panes::GallerySide::top || s == panes::GallerySide::bottom ? platform::CursorShape::resize_ns
                                                                                : platform::CursorShape::resize_ew;
    }
    if (tab.toolbar_open) return platform::CursorShape::arrow;
    // Uses the same zoom limit as the pan in `preview_press`, so the open hand does not appear
    // over an image that cannot be dragged.
    if (tab.preview_zoom > 1.0f && preview_hit_at_cursor(ui, w, h).kind != 2) return platform::CursorShape::grab;
    return std::nullopt;
}

// The two PDF fields are left out on purpose of use: the answer decides whether they must give
// way, and counting them would make them give way to themselves.
bool other_text_input_active(const UiState& ui) {
    return ui.palette.is_open || ui.panes.filter_focus_leaf().has_value() || ui.sidebar.search.focused ||
           ui.rename_editor.has_value() || ui.batch_rename.has_value();
}

namespace {

// Whether a leaf's view, laid out in a window of that size, has a preview area wider and taller than
// `min_side`.
bool preview_area_shown(const UiState& ui, const panes::PaneLeaf& leaf, std::uint32_t w, std::uint32_t h,
                        float min_side) {
    // A leaf that the current layout does not contain has no rectangle and counts as not shown.
    const panes::LeafRect* r = hover_layout(ui, w, h).find(leaf.id);
    if (!r || leaf.tabs.empty()) return false;
    const float bar = panes::bottom_bar_height(leaf.bottom_bar_reveal, leaf.rename_band);
    const std::optional<ui::Rect> v = leaf.active_tab().view_layout(r->w, r->h, bar);
    // The comparison is strict, so a `min_side` of 0 still demands a real area.
    return v && v->w > min_side && v->h > min_side;
}

// The PDF the focused leaf previews while it waits for a password, with its wrong-attempt mark; none
// while the leaf has no room to show the box.
std::optional<std::pair<std::filesystem::path, bool>> prompt_wanted(const UiState& ui, std::uint32_t w,
                                                                    std::uint32_t h) {
    // Only the focused leaf can ask for the password, so moving the focus to another pane takes
    // the box away.
    const panes::PaneLeaf* leaf = ui.panes.root.find_leaf(ui.panes.focused_leaf_id);
    if (!leaf || leaf->tabs.empty()) return std::nullopt;
    std::optional<std::filesystem::path> target = leaf->active_tab().preview_target();
    if (!target || !preview::is_pdf_file(*target)) return std::nullopt;
    const auto it = ui.preview.cache.pdf_passwords.find(preview::preview_key(*target));
    if (it == ui.preview.cache.pdf_passwords.end()) return std::nullopt;
    // The entry can hold another alternative than the mark for a needed password; then there is
    // nothing to ask for.
    const auto* needed = std::get_if<preview::PdfPasswordNeeded>(&it->second);
    // The pane is laid out only for a PDF that waits for its password.
    if (!needed || !preview_area_shown(ui, *leaf, w, h, kPasswordBoxMinSide)) return std::nullopt;
    return std::pair{std::move(*target), needed->wrong_attempt};
}

}  // namespace

// Brings the prompt in line with what the focused leaf needs now: removes it, replaces it, or
// updates it in place. Can be called repeatedly, and returns true only when the prompt was
// changed.
bool update_pdf_password_prompt(UiState& ui, const ui::TextShaper& shaper, std::uint32_t w, std::uint32_t h) {
    const bool other = other_text_input_active(ui);
    std::optional<std::pair<std::filesystem::path, bool>> want = prompt_wanted(ui, w, h);
    std::optional<preview::PdfPasswordPrompt>& prompt = ui.preview.password_prompt;
    if (!want) {
        if (!prompt) return false;
        remove_password_prompt(ui);
        return true;
    }
    const auto& [path, wrong] = *want;
    if (!prompt || prompt->path != path) {
        // Wipes what was typed for the previous file. `path` refers into `want` and not into the
        // prompt, so it outlives this call.
        remove_password_prompt(ui);
        preview::PdfPasswordPrompt fresh;
        fresh.field = ui::TextField::make(shaper, true);
        fresh.path = path;
        // A new box waits for a press or Enter before it takes the keyboard: a key meant for the list
        // must not land in it. Only the box that comes back after its password was refused keeps it.
        fresh.focused = !other && ui.preview.password_retry == path;
        fresh.wrong_attempt = wrong;
        prompt = std::move(fresh);
        // The mark is used up by the first new box, whichever file it is for, so a later box does
        // not take the keyboard because of an old attempt.
        ui.preview.password_retry.reset();
        return true;
    }
    bool changed = false;
    // The same box stays, and with it the text typed so far; only its mark for a refused password
    // follows the cache.
    if (prompt->wrong_attempt != wrong) {
        prompt->wrong_attempt = wrong;
        changed = true;
    }
    // Focus is given up here but not restored when the other input closes; a press on the box or
    // `activate_pdf_password` brings it back.
    if (other && prompt->focused) {
        prompt->focused = false;
        changed = true;
    }
    return changed;
}

// Closes the page field when another text input takes over, the focus moves to another leaf, the
// preview loses its area, or the target is no longer a PDF of two or more pages. True only when it
// closed the field.
bool check_pdf_page_input(UiState& ui, std::uint32_t w, std::uint32_t h) {
    if (!ui.preview.page_input) return false;
    bool keep = !other_text_input_active(ui) && ui.preview.page_input->leaf == ui.panes.focused_leaf_id;
    if (keep) {
        const panes::PaneLeaf* leaf = ui.panes.root.find_leaf(ui.preview.page_input->leaf);
        keep = leaf && !leaf->tabs.empty() && preview_area_shown(ui, *leaf, w, h, 0.0f);
        if (keep) {
            const std::optional<std::filesystem::path> p = leaf->active_tab().preview_target();
            const std::optional<std::uint32_t> n =
                p && preview::is_pdf_file(*p) ? preview::pdf_page_count(ui.preview.cache, *p) : std::nullopt;
            keep = n && *n >= 2;
        }
    }
    if (keep) return false;
    close_pdf_page_input(ui);
    return true;
}

// False without a prompt or when the box already has the keyboard, which leaves the key to its
// other uses.
bool activate_pdf_password(UiState& ui, const ui::TextShaper& shaper, std::uint32_t w, std::uint32_t h) {
    if (!ui.preview.password_prompt || ui.preview.password_prompt->focused) return false;
    return focus_text_field(ui, TextTarget::PdfPassword, shaper, w, h);
}

preview::PdfPasswordBox pdf_password_box_of(const UiState& ui, const ui::Rect& preview) {
    return preview::pdf_password_box(preview, render::measure_label(ui.labels.pdf_prompts[2]));
}

// Takes a press only in the focused leaf, the one the prompt belongs to, and applies the same size
// limit as `prompt_wanted`.
std::optional<bool> pdf_password_press(UiState& ui, std::uint32_t w, std::uint32_t h, const ui::TextShaper& shaper) {
    if (!ui.preview.password_prompt || ui.gesture.active()) return std::nullopt;
    const std::optional<LeafUnder> u = leaf_under_cursor(ui, w, h);
    if (!u || u->rect.id != ui.panes.focused_leaf_id) return std::nullopt;
    const std::optional<ui::Rect> v = u->leaf->active_tab().view_layout(u->rect.w, u->rect.h, u->bar);
    if (!v || v->w <= kPasswordBoxMinSide || v->h <= kPasswordBoxMinSide) return std::nullopt;
    const preview::PdfPasswordBox box = pdf_password_box_of(ui, *v);
    // The box can reach beyond a small view, so the point must lie in both rectangles.
    if (!box.box.contains(u->px, u->py) || !v->contains(u->px, u->py)) return std::nullopt;
    focus_text_field(ui, TextTarget::PdfPassword, shaper, w, h);
    return true;
}

namespace {

TextKey key_of(const platform::WindowEvent& ev) { return {static_cast<KeyCode>(ev.key), ev.text, ev.mods}; }

bool is_enter(KeyCode k) { return k == KeyCode::Enter || k == KeyCode::NumpadEnter; }

// Enter in the page field: the page typed, in the leaf's continuous view by its scroll.
void go_to_typed_page(UiState& ui, std::uint32_t w, std::uint32_t h, const preview::PdfPageInput& input) {
    // Text that gives no page within the count leaves the tab as it was.
    const std::optional<std::uint32_t> page = preview::parse_pdf_page_text(input.field.text, input.page_count);
    if (!page) return;
    panes::PaneLeaf* leaf = ui.panes.root.find_leaf(input.leaf);
    if (!leaf || leaf->tabs.empty()) return;
    panes::Tab& tab = leaf->active_tab();
    const panes::LeafRect* r = hover_layout(ui, w, h).find(input.leaf);
    const std::optional<std::filesystem::path> p = tab.preview_target();
    if (r && p && preview::is_pdf_file(*p) && mode_of(tab) == preview::PdfViewMode::continuous) {
        const std::optional<std::uint32_t> n = preview::pdf_page_count(ui.preview.cache, *p);
        const std::optional<ui::Rect> v = tab.view_layout(r->w, r->h, bar_of(*leaf));
        if (n && v) {
            const preview::PdfScrollLayout l = preview::pdf_scroll_layout(
                v->w, v->h, *n, preview::pdf_page_aspect(ui.preview.cache, *p), tab.preview_zoom);
            // Page and scroll are set together, because continuous view is positioned by its
            // scroll and a new `pdf_page` alone would not move it.
            tab.pdf_page = *page;
            tab.pdf_scroll = preview::pdf_page_scroll(l, *page);
            return;
        }
    }
    // Also the fallback for continuous view when its page count or view area is not available.
    tab.set_pdf_page(*page, input.page_count);
}

}  // namespace

// An empty result means that neither field is there to take keys, and the key is free for others.
// An unfocused password box does not hold back the page field.
std::optional<PreviewKeyResult> pdf_field_key(UiState& ui, std::uint32_t w, std::uint32_t h,
                                              const ui::TextShaper& shaper, const platform::WindowEvent& ev,
                                              const platform::TextClipboard& clipboard) {
    const auto key = static_cast<KeyCode>(ev.key);
    if (ui.preview.password_prompt && ui.preview.password_prompt->focused) {
        // While an input method composes text, Enter and Escape belong to the composition and must
        // neither submit nor leave the field.
        if (focused_field_has_preedit(ui, TextTarget::PdfPassword)) return PreviewKeyResult{};
        preview::PdfPasswordPrompt& prompt = *ui.preview.password_prompt;
        if (is_enter(key)) {
            // The password goes to the cache before the field is wiped. The path is then noted for
            // a retry, so that `update_pdf_password_prompt` can focus the next box if the password
            // is refused.
            ui.preview.cache.give_pdf_password(preview::preview_key(prompt.path), prompt.field.text);
            ui.preview.password_retry = prompt.path;
            wipe_field(prompt.field);
            // The field's layout still describes the old text after the wipe and has to be built
            // anew.
            prompt.field.relayout(shaper);
            return PreviewKeyResult{true, true};
        }
        // Escape gives up only the keyboard; the box and the text in it remain.
        if (key == KeyCode::Escape) {
            prompt.focused = false;
            return PreviewKeyResult{true, true};
        }
        return PreviewKeyResult{text_field_clipboard(ui, TextTarget::PdfPassword, key_of(ev), shaper, clipboard), true};
    }
    if (ui.preview.page_input) {
        if (focused_field_has_preedit(ui, TextTarget::PdfPage)) return PreviewKeyResult{};
        if (is_enter(key)) {
            // Moved out first, because closing the field destroys it while the jump still needs
            // its text, leaf and page count.
            const preview::PdfPageInput input = std::move(*ui.preview.page_input);
            close_pdf_page_input(ui);
            go_to_typed_page(ui, w, h, input);
            return PreviewKeyResult{true, true};
        }
        if (key == KeyCode::Escape) {
            close_pdf_page_input(ui);
            return PreviewKeyResult{true, true};
        }
        return PreviewKeyResult{text_field_clipboard(ui, TextTarget::PdfPage, key_of(ev), shaper, clipboard), true};
    }
    return std::nullopt;
}

}  // namespace folvin::app
