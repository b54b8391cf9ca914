/*
 * Routes wheel turns and pinches to whatever lies under the pointer. handle_wheel closes an open
 * context menu or else wraps the app's palette and sidebar as callbacks and calls route_wheel,
 * which tries the claimants in a fixed order: Ctrl zooms, palette, folder thumbnails, previews,
 * and finally general_scroll for the sidebar, tab strip, path and lists. Movement too small for a
 * whole step is carried between events in one accumulator per target. Ctrl + wheel and route_pinch
 * share step_view_zoom_at, which finds the pane again for each step.
 */
#include "app/input/wheel_input.h"

#include "app/input/key_input.h"

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/frame/frame_render.h"
#include "app/glue/palette_glue.h"
#include "app/glue/sidebar_glue.h"
#include "app/glue/view_switch.h"
#include "app/input/pointer_hover.h"
#include "app/input/pointer_input.h"
#include "app/input/preview_pointer.h"
#include "app/ui_state.h"
#include "panes/details_geometry.h"
#include "panes/leaf_emit.h"
#include "panes/nav_bar.h"
#include "panes/pane_hit.h"
#include "panes/tab_strip.h"
#include "panes/views/folder_thumbs.h"
#include "panes/views/gallery.h"
#include "panes/views/view_pointer.h"
#include "settings/settings_values.h"
#include "ui/fatal.h"
#include "ui/layout_metrics.h"

namespace folvin::app {

namespace {

using settings::ViewMode;

// Zero gives 0, and so does NaN, because both comparisons fail for it.
std::int32_t sign_of(float v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Position in the Ctrl + wheel order.
int order_of(ViewMode m) {
    switch (m) {
        case ViewMode::gallery: return 0;
        case ViewMode::column_view: return 1;
        case ViewMode::details: return 2;
        case ViewMode::icon_grid: return 3;
    }
    // Reached only by a value outside the enumeration, which is then placed where details stands.
    return 2;
}

// The list of a details or icon view scrolls by py; true when it moved.
bool scroll_list(panes::PaneLeaf& leaf, const panes::LeafRect& r, float py) {
    panes::Tab& tab = leaf.active_tab();
    // A leaf whose strip height is not yet positive falls back to the default height, so the
    // layout does not start from a zero-height strip.
    const ui::PaneMetrics metrics =
        ui::PaneMetrics::make(leaf.tab_strip_height > 0 ? leaf.tab_strip_height : ui::tab_strip_height());
    const float bar = panes::bottom_bar_height(leaf.bottom_bar_reveal, leaf.rename_band);
    // The scroll limits come from the area left beside the side detail panel, not from the whole
    // leaf: the row count depends on that width and the end of the list on that height.
    const panes::ContentRect content = panes::side_detail_layout(tab, r.w, r.h, bar, metrics).content;
    // A positive py moves toward the start: a scroll of 100 with py 30 becomes 70, and the clamp
    // then keeps it within the list.
    const float next = panes::clamp_list_scroll(tab.list_scroll - py, tab.row_count(content.w),
                                                panes::view_item_height(tab.zoom_shown, tab.view_mode), content.h,
                                                content.bottom_reserve, panes::rows_top_offset(tab.view_mode, metrics));
    // At either end the clamp returns the value already stored, so a further turn reports that
    // nothing moved.
    if (next == tab.list_scroll) return false;
    tab.list_scroll = next;
    return true;
}

bool general_scroll(UiState& ui, const WheelInput& in, float px, float py, std::uint32_t w, std::uint32_t h,
                    const WheelOwners& owners) {
    // While a drag or another gesture is under way the wheel is swallowed, so the content does not
    // move beneath it.
    if (ui.gesture.active()) return true;
    if (owners.sidebar) {
        // An empty answer means that the sidebar did not want the event, and the search goes on
        // among the panes; otherwise its answer is final, even if it is false.
        if (auto r = owners.sidebar(py)) return *r;
    }
    const ui::Rect area = ui::pane_area_rect(ui.sidebar.open, ui.sidebar.width, w, h);
    const panes::PaneLayout layout = panes::pane_layout(ui.panes.root, area);
    const panes::LeafRect* r = panes::leaf_at(layout, static_cast<float>(in.x), static_cast<float>(in.y));
    if (!r) return true;
    panes::PaneLeaf* leaf = ui.panes.root.find_leaf(r->id);
    if (!leaf || leaf->tabs.empty()) return true;
    panes::Tab& tab = leaf->active_tab();
    // The layout helpers below work relative to the leaf, so the window position is shifted by the
    // leaf's origin once, here.
    const float lx = static_cast<float>(in.x) - r->x, ly = static_cast<float>(in.y) - r->y;
    // The tab strip scrolls sideways while its tabs keep to one row.
    if (ly >= 0 && ly <= leaf->tab_strip_height && settings::TAB_OVERFLOW.load() == 1) {
        const panes::PlacedTabStrip strip = panes::placed_tab_strip(*leaf, *r, w);
        leaf->tab_strip_scroll = panes::wheel_tab_strip_scroll(
            leaf->tab_strip_scroll, panes::tab_strip_wheel_delta(px, py), strip.layout, r->w, strip.left, strip.right);
        return true;
    }
    // The path's segments scroll when they do not fit their field.
    const ui::PaneMetrics metrics =
        ui::PaneMetrics::make(leaf->tab_strip_height > 0 ? leaf->tab_strip_height : ui::tab_strip_height());
    const panes::NavBarLayout nav = panes::nav_bar_layout(r->w, metrics);
    // The path field takes the wheel even when its segments all fit and nothing moves; the list
    // below it does not scroll in that case.
    if (nav.path.contains(lx, ly)) {
        std::vector<float> widths;
        widths.reserve(tab.trail_labels.size());
        for (const render::TextLabel& l : tab.trail_labels) widths.push_back(l.width);
        tab.trail_scroll =
            panes::wheel_trail_scroll(tab.trail_scroll, py, widths, panes::current_trail_segment(tab), r->w, metrics);
        return true;
    }
    if (tab.view_mode == ViewMode::details || tab.view_mode == ViewMode::icon_grid) {
        // Inside the side detail panel the wheel scrolls its text preview, never the list beside it.
        const ui::PaneMetrics m =
            ui::PaneMetrics::make(leaf->tab_strip_height > 0 ? leaf->tab_strip_height : ui::tab_strip_height());
        const panes::SideDetailLayout split =
            panes::side_detail_layout(tab, r->w, r->h, panes::bottom_bar_height(leaf->bottom_bar_reveal, leaf->rename_band), m);
        if (split.panel && split.panel->contains(lx, ly))
            scroll_text_preview(ui, *r, lx, ly, py);
        else
            scroll_list(*leaf, *r, py);
    } else {
        // The column view and the gallery: a text preview under the pointer scrolls first (the gallery's
        // information panel before it), then the columns or the filmstrip.
        bool over_info = false;
        // Over the gallery's information panel the text preview is not tried at all: over_info
        // ends the condition below early, and the event goes to scroll_other_view.
        if (tab.view_mode == ViewMode::gallery) {
            const float bar = panes::bottom_bar_height(leaf->bottom_bar_reveal, leaf->rename_band);
            over_info = panes::optional_rect_contains(panes::gallery_info_rect(tab, r->w, r->h, bar), lx, ly);
        }
        if (over_info || !scroll_text_preview(ui, *r, lx, ly, py))
            panes::scroll_other_view(*leaf, *r, lx, ly, px, py, in.pixel_delta, &ui.column_headers);
    }
    return true;
}

}  // namespace

// Moves one place per call, whatever the size of direction, and stops at the ends: one step back
// from the gallery is position -1 and stays the gallery, one step on from the icon grid is 4 and
// stays the icon grid.
ViewMode step_view_mode(ViewMode mode, std::int32_t direction) {
    const int pos = order_of(mode) + sign_of(static_cast<float>(direction));
    if (pos <= 0) return ViewMode::gallery;
    if (pos == 1) return ViewMode::column_view;
    if (pos == 2) return ViewMode::details;
    return ViewMode::icon_grid;
}

// The views and the icon sizes form one scale: gallery, columns, details, then the icon grid from
// zoom 0 up to MAX_ICON_ZOOM. False means that no step was made: a gesture is active, there is no
// tab under the position, the direction is 0 or the end of the scale is reached.
bool step_view_zoom_at(UiState& ui, ui::Rect pane_area, double x, double y, std::int32_t direction) {
    if (ui.gesture.active()) return false;
    const panes::PaneLayout layout = panes::pane_layout(ui.panes.root, pane_area);
    const panes::LeafRect* r = panes::leaf_at(layout, static_cast<float>(x), static_cast<float>(y));
    if (!r) return false;
    panes::PaneLeaf* leaf = ui.panes.root.find_leaf(r->id);
    if (!leaf || leaf->tabs.empty()) return false;
    const std::int32_t s = sign_of(static_cast<float>(direction));
    if (s == 0) return false;
    const panes::Tab& tab = leaf->active_tab();
    // Both steps go through the view switch, so that the view scope decides which tabs follow.
    if (tab.view_mode == ViewMode::icon_grid) {
        // The clamp leaves z unchanged at the limits, and the code then goes on to the view order.
        // At zoom 0 a step down therefore leads to details, while at the largest zoom a step up
        // finds no further view and returns false.
        const auto z = std::clamp(static_cast<std::int32_t>(tab.zoom_level) + s, 0, settings::MAX_ICON_ZOOM);
        if (z != static_cast<std::int32_t>(tab.zoom_level)) {
            apply_view_mode(ui, leaf->id, ViewMode::icon_grid, z);
            return true;
        }
    }
    // The next view of the order; none past the end.
    const ViewMode m = step_view_mode(tab.view_mode, s);
    if (m == tab.view_mode) return false;
    // The icon grid is entered at its smallest size, so the next step up gives zoom 1 and a step
    // back returns to details. The other views get no zoom value.
    apply_view_mode(ui, leaf->id, m, m == ViewMode::icon_grid ? std::optional<std::int32_t>(0) : std::nullopt);
    return true;
}

bool route_wheel(UiState& ui, WheelState& state, const WheelInput& in, std::uint32_t w, std::uint32_t h,
                 const WheelOwners& owners) {
    if (in.dx == 0 && in.dy == 0) return false;
    // The previews under the pointer are found from the wheel event's own position.
    ui.cursor_x = in.x;
    ui.cursor_y = in.y;
    // Only vertical movement yields a step. A purely sideways turn has step 0, skips the zooming,
    // thumbnail and preview branches and, unless the palette takes it, reaches general_scroll.
    const std::int32_t step = sign_of(in.dy);
    // A wheel that reports lines moves three rows per unit: dy of -1 gives py of minus three row
    // heights, which scrolls a list that far toward its end. Pixel deltas are used as they come.
    const float lines = ui::row_height() * 3.0f;
    const float py = in.pixel_delta ? in.dy : in.dy * lines;
    const float px = in.pixel_delta ? in.dx : in.dx * lines;
    const bool ctrl = in.mods & platform::kModCtrl;
    const bool shift = in.mods & platform::kModShift;
    const ui::Rect area = ui::pane_area_rect(ui.sidebar.open, ui.sidebar.width, w, h);

    if (ctrl && step != 0) {
        if (shift) return settings::step_ui_scale(step, false);
        // The preview zoom under the pointer comes first; the view zoom follows.
        if (zoom_preview_at_cursor(ui, step, w, h)) return true;
        // The accumulator outlives this event, so small pixel deltas can add up to a step. It
        // belongs to the view zoom alone, which keeps leftovers from paging or thumbnails from
        // counting here.
        auto& acc = state.targets[static_cast<std::size_t>(WheelTarget::view_zoom)];
        const std::int32_t n = wheel_steps(in.pixel_delta, in.dy, step, state.gesture_active, acc,
                                           kWheelTargetSteps[static_cast<std::size_t>(WheelTarget::view_zoom)]);
        bool changed = false;
        // Steps are applied singly because one can change what the next does: two steps up from
        // details first open the icon grid at zoom 0 and then raise it to 1.
        for (std::int32_t i = 0; i < std::abs(n); ++i) changed |= step_view_zoom_at(ui, area, in.x, in.y, sign_of(n));
        return changed;
    }
    if (owners.palette) {
        if (auto r = owners.palette()) return *r;
    }
    // A folder thumbnail under the pointer steps through its images.
    if (step != 0) {
        if (const auto target = panes::find_folder_thumb_scroll_target(ui.panes.root, ui.folder_thumbs)) {
            auto& acc = state.targets[static_cast<std::size_t>(WheelTarget::folder_thumbs)];
            const std::int32_t n = wheel_steps(in.pixel_delta, in.dy, step, state.gesture_active, acc,
                                               kWheelTargetSteps[static_cast<std::size_t>(WheelTarget::folder_thumbs)]);
            panes::PaneLeaf* leaf = ui.panes.root.find_leaf(target->leaf);
            // The id was just found in the same pane tree, so a missing leaf means broken state
            // rather than an ordinary case.
            if (!leaf) ui::fatal("id from layout");
            for (std::int32_t i = 0; i < std::abs(n); ++i)
                panes::step_folder_thumb(leaf->active_tab().folder_thumb, target->count, sign_of(static_cast<float>(n)));
            // The event ends here even when it made no whole step, so the list behind the
            // thumbnail does not scroll; the result only tells whether there was a step.
            return n != 0;
        }
    }
    if (!ctrl && step != 0) {
        // A multi-page PDF under the pointer pages (or scrolls its continuous view); an image zooms.
        if (const std::optional<PdfPointerTarget> pdf = pdf_preview_at_cursor(ui, w, h)) {
            // The continuous view scrolls by distance and needs no step count or accumulator; in
            // the other modes the movement is first turned into whole pages.
            if (pdf->mode == 1) return page_pdf_at(ui, *pdf, 0, py, true);
            auto& acc = state.targets[static_cast<std::size_t>(WheelTarget::pdf_page)];
            const std::int32_t n = wheel_steps(in.pixel_delta, in.dy, step, state.gesture_active, acc,
                                               kWheelTargetSteps[static_cast<std::size_t>(WheelTarget::pdf_page)]);
            // The result is ignored so that a turn at the first or last page still ends at the PDF
            // instead of scrolling what lies around it.
            page_pdf_at(ui, *pdf, n, 0, false);
            return true;
        }
        // A PDF that was not taken as multi-page above is still a hit here, so it zooms like an
        // image.
        if (preview_hit_at_cursor(ui, w, h).kind != 2) {
            auto& acc = state.targets[static_cast<std::size_t>(WheelTarget::preview_zoom)];
            const std::int32_t n = wheel_steps(in.pixel_delta, in.dy, step, state.gesture_active, acc,
                                               kWheelTargetSteps[static_cast<std::size_t>(WheelTarget::preview_zoom)]);
            for (std::int32_t i = 0; i < std::abs(n); ++i) zoom_preview_at_cursor(ui, sign_of(static_cast<float>(n)), w, h);
            return true;
        }
    }
    return general_scroll(ui, in, px, py, w, h, owners);
}

// Adds up the pinch in remainder, which the caller keeps between events, and makes one view step
// per 0.18. An inactive, zero or non-finite delta is dropped first; a NaN added to the sum would
// stay there and spoil later pinches.
bool route_pinch(UiState& ui, float& remainder, bool active, float delta, ui::Rect pane_area, double x, double y) {
    if (delta == 0 || !std::isfinite(delta) || !active) return false;
    if (ui.palette.is_open) return false;
    // Reversing the pinch discards the leftover of the old direction, so the new one does not have
    // to make up for it first.
    if (std::signbit(remainder) != std::signbit(delta)) remainder = 0;
    remainder += delta;
    // Truncation toward zero treats both directions alike: 0.10 left over plus a delta of 0.30
    // makes 0.40, which gives 2 steps and leaves 0.04; the mirrored values give -2 and leave
    // -0.04.
    const auto n = static_cast<std::int32_t>(std::trunc(remainder / 0.18f));
    remainder -= static_cast<float>(n) * 0.18f;
    bool changed = false;
    for (std::int32_t i = 0; i < std::abs(n); ++i) changed |= step_view_zoom_at(ui, pane_area, x, y, sign_of(static_cast<float>(n)));
    return changed;
}

bool handle_wheel(App& app, const platform::WindowEvent& ev, double x, double y) {
    if (ev.wheel_x == 0 && ev.wheel_y == 0) return false;
    // A rename waiting to start is called off by any wheel movement, before it is known who will
    // take the event.
    app.pending_rename.reset();
    if (!app.ui) return false;
    // A wheel turn closes the context menu and does nothing else.
    if (menus::close_context_menu(app.ui->context_menu)) {
        // Closing the menu takes its search field away as keyboard owner, so whether the input
        // method is allowed has to be worked out again.
        update_ime_allowed(app);
        return true;
    }
    auto [w, h] = app.logical_size();
    WheelState state{app.wheel, app.wheel_phase_active};
    const WheelInput in{ev.wheel_x, ev.wheel_y, ev.pixel_delta, x, y, ev.mods};
    WheelOwners owners;
    // The callbacks capture locals by reference and are valid only during this call; route_wheel
    // must not keep them.
    owners.palette = [&]() -> std::optional<bool> {
        if (!app.ui->palette.is_open) return std::nullopt;
        palette_route_wheel(app, ev, x, y);
        return false;  // the palette asked for its own redraw
    };
    owners.sidebar = [&](float py) -> std::optional<bool> {
        const SidebarInput r = sidebar_wheel(app, x, y, py);
        // An event the sidebar did not consume becomes an empty answer and travels on to the
        // panes. A consumed one stops there, even when nothing changed, such as at the end of its
        // scroll range.
        if (!r.consumed) return std::nullopt;
        return r.changed;
    };
    bool changed = route_wheel(*app.ui, state, in, w, h, owners);
    // The gesture flag was handed over through state, so what the routing left in it is stored for
    // the next event.
    app.wheel_phase_active = state.gesture_active;
    // What lies under the resting pointer moved with the scroll or the zoom: the hover marks and the
    // cursor follow, as after a pointer move (the open palette keeps its own).
    if (!app.ui->palette.is_open) changed |= update_hover(*app.ui, w, h);
    update_cursor(app);
    return changed;
}

}  // namespace folvin::app
