/*
 * Produces a frame from start to end and keeps the pane state it depends on in step with the
 * window. render_ui_frame advances the animations, lays out the panes, corrects strips, columns
 * and scrolls, prepares previews, icons and text labels, and then hands the state to collect_frame
 * and the result to the renderer. The helpers share no cache: leaf_view works out a leaf's
 * geometry anew from UiState on each call, so what it reads, such as the strip height, must be
 * brought up to date first. The same geometry serves the caption hit test and the list of entries
 * in view.
 */
#include "app/frame/frame_render.h"

#include <algorithm>
#include <cmath>

#include "app/frame/animations.h"
#include "app/frame/detail_panel_draw.h"
#include "app/frame/frame_collect.h"
#include "app/frame/preview_step.h"
#include "app/frame/tooltip_pick.h"
#include "app/glue/menu_glue.h"
#include "app/glue/palette_glue.h"
#include "app/glue/sidebar_glue.h"
#include "app/glue/view_glue.h"
#include "app/lifecycle/options.h"
#include "app/ui_state.h"
#include "panes/details_geometry.h"
#include "panes/details_list.h"
#include "panes/leaf_emit.h"
#include "panes/tab_jobs.h"
#include "panes/tab_strip.h"
#include "panes/views/column_view.h"
#include "panes/views/gallery.h"
#include "panes/views/icon_grid.h"
#include "platform/fn_profiler.h"
#include "settings/settings_values.h"
#include "sidebar/sidebar_geometry.h"
#include "sidebar/sidebar_model.h"
#include "ui/fatal.h"
#include "ui/formatting.h"
#include "ui/layout_metrics.h"
#include "ui/window_chrome.h"

namespace folvin::app {

// ---- Layout upkeep ----

void layout_tab_strips(UiState& ui, const std::vector<panes::LeafRect>& leaves, std::uint32_t window_w) {
    const float spacing = settings::SPACING.load();
    for (const panes::LeafRect& r : leaves) {
        panes::PaneLeaf* leaf = ui.panes.root.find_leaf(r.id);
        if (!leaf) continue;
        // The strip height stored on the leaf is what leaf_view reads later, so this function has
        // to run before the scrolls are clamped and the rows are shaped.
        const panes::PlacedTabStrip p = panes::placed_tab_strip(*leaf, r, window_w);
        leaf->tab_strip_height = p.layout.strip_height;
        const ui::PaneMetrics m = ui::PaneMetrics::make(p.layout.strip_height);
        // Each tab of the leaf gets the offset, not just the active one, so a tab switched to
        // later already has it.
        for (panes::Tab& t : leaf->tabs) t.content_top = m.strip_height + m.nav_height + 4.0f * spacing;
        const bool scroll_mode = settings::TAB_OVERFLOW.load() == 1;
        leaf->tab_strip_scroll =
            panes::clamp_tab_strip_scroll(leaf->tab_strip_scroll, scroll_mode, p.layout, r.w, p.left, p.right);
        // The active tab is scrolled into view only when the active index, the tab count or the
        // rounded width has changed. Otherwise the user's own scrolling of the strip would be
        // undone on each frame; a width going from 400.2 to 400.4 does not count as a change.
        const std::tuple shown{leaf->active, leaf->tabs.size(), static_cast<int>(std::lround(r.w))};
        if (scroll_mode && leaf->revealed_active != shown) {
            leaf->tab_strip_scroll =
                panes::reveal_tab_in_strip(leaf->tab_strip_scroll, p.layout, leaf->active, r.w, p.left, p.right);
            leaf->revealed_active = shown;
        } else if (!scroll_mode) {
            // Wrapped rows show every tab; the next switch to one scrolled row brings the active tab in.
            leaf->revealed_active.reset();
        }
    }
}

// Answers whether a point in the caption band hits nothing that reacts to the pointer. The fixed
// buttons and an open window menu are ruled out first, then the pane under the point decides
// through its tab strip. Points over no pane count as empty down to the bottom of the first strip
// row.
bool empty_caption_at(const UiState& ui, double x, double y, std::uint32_t window_w, std::uint32_t window_h) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    if (ui::caption_button_at(x, y, window_w) != ui::kNoCaptionButton) return false;
    if (ui::window_menu_button_rect().contains(fx, fy) || ui::sidebar_toggle_rect().contains(fx, fy)) return false;
    if (ui.window_menu.open) return false;
    const ui::Rect area = ui::pane_area_rect(ui.sidebar.open, ui.sidebar.width, window_w, window_h);
    const panes::PaneLayout layout = panes::pane_layout(ui.panes.root, area);
    for (const panes::LeafRect& r : layout.leaves) {
        if (!r.contains(fx, fy)) continue;
        const panes::PaneLeaf* leaf = ui.panes.root.find_leaf(r.id);
        // Only panes that touch the top of the window carry caption space; the strip of a lower
        // pane is never empty caption.
        if (!leaf || !ui::in_caption_band(r.y)) return false;
        const panes::PlacedTabStrip p = panes::placed_tab_strip(*leaf, r, window_w);
        if (fy > r.y + p.layout.strip_height) return false;
        // The placed layout is unscrolled, so the strip's scroll is applied before testing, or
        // tabs would be hit where they are not drawn.
        const panes::TabStripLayout scrolled = p.scrolled(leaf->tab_strip_scroll);
        const panes::TabStripHit hit = panes::tab_strip_hit_test(scrolled, leaf->active, leaf->hovered_tab, r.w, p.left,
                                                                 p.right, fx - r.x, fy - r.y);
        return hit.code == panes::TabStripHitCode::none;
    }
    // Between the panes of the top band (and above them) nothing else is drawn.
    return fy <= area.y + ui::tab_strip_height();
}

// Refits a leaf's columns once the list's width has moved by half a unit or more: from 600, a
// width of 600.3 is left alone and 599 is refitted. During a column resize nothing is refitted, as
// that would work against the width being dragged.
void fit_details_columns(UiState& ui, const std::vector<panes::LeafRect>& leaves) {
    if (ui.gesture.kind == 3) return;  // a column resize is under way
    for (const panes::LeafRect& r : leaves) {
        panes::PaneLeaf* leaf = ui.panes.root.find_leaf(r.id);
        if (!leaf) continue;
        // Beside the side detail panel the columns fit the list's width, not the pane's.
        const float list_w = panes::details_list_width(*leaf, r);
        if (std::abs(leaf->width - list_w) < 0.5f) continue;
        leaf->refit_columns(list_w);
    }
}

bool pane_upkeep(UiState& ui, const ui::TextShaper& shaper) {
    bool changed = panes::load_shown_dir_stats(ui.panes, shaper, ui.job_links());
    // The rename box belongs to an entry of the focused tab, so it closes as soon as that tab no
    // longer shows the entry's path, for instance after navigating away or focusing another pane.
    if (ui.rename_editor && !ui.panes.focused_tab().shows_path(ui.rename_editor->target)) {
        ui.rename_editor.reset();
        changed = true;
    }
    // The column view counts its focused column.
    ui.panes.root.for_each_leaf([&](panes::PaneLeaf& l) {
        // The compound assignment always evaluates its right side, so the counts of each leaf are
        // synced even after an earlier one reported a change. The index test guards against a leaf
        // whose active index is out of range.
        if (l.active < l.tabs.size()) changed |= l.tabs[l.active].sync_column_counts(shaper);
    });
    return changed;
}

// Gathers the geometry of a leaf's active tab. The result points into the pane tree, so it must
// not be kept across anything that adds, closes or moves tabs. A leaf that is gone or has no tabs
// gives nothing, and callers skip it.
std::optional<LeafView> leaf_view(UiState& ui, const panes::LeafRect& r) {
    panes::PaneLeaf* leaf = ui.panes.root.find_leaf(r.id);
    if (!leaf || leaf->tabs.empty()) return std::nullopt;
    LeafView v;
    v.leaf = leaf;
    v.tab = &leaf->active_tab();
    // A height of 0 means the strip has not been laid out yet; the standard strip height stands in
    // until then.
    v.metrics = ui::PaneMetrics::make(leaf->tab_strip_height > 0 ? leaf->tab_strip_height : ui::tab_strip_height());
    v.bottom_bar = panes::bottom_bar_height(leaf->bottom_bar_reveal, leaf->rename_band);
    // The content rect depends on both the bottom bar and the strip metrics, so those two are
    // worked out first.
    v.content = panes::side_detail_layout(*v.tab, r.w, r.h, v.bottom_bar, v.metrics).content;
    v.item_height = panes::view_item_height(v.tab->zoom_shown, v.tab->view_mode);
    v.rows_top = panes::rows_top_offset(v.tab->view_mode, v.metrics);
    return v;
}

void clamp_scrolls(UiState& ui, const std::vector<panes::LeafRect>& leaves) {
    for (const panes::LeafRect& r : leaves) {
        auto v = leaf_view(ui, r);
        if (!v) continue;
        // The visible size is stored on the tab without the space behind the bottom bar and above
        // the rows: a content height of 600 with a reserve of 30 and a rows offset of 24 leaves
        // 546. It stops at 0 in a very low pane.
        v->tab->shown_view = {v->content.w, std::max(v->content.h - v->content.bottom_reserve - v->rows_top, 0.0f)};
        // The row count is taken for the current width, so a scroll that was in range before the
        // pane was resized is pulled back here.
        v->tab->list_scroll = panes::clamp_list_scroll(v->tab->list_scroll, v->tab->row_count(v->content.w),
                                                       v->item_height, v->content.h, v->content.bottom_reserve,
                                                       v->rows_top);
    }
}

// ---- Row shaping ----

std::pair<std::size_t, std::size_t> shaping_range(std::size_t first, std::size_t end, std::size_t count) {
    // Widens the range by eight items on both sides, so a short scroll meets labels that are
    // already shaped. Rows 100 to 130 of 1000 become 92 to 138. The test before the subtraction
    // keeps the unsigned value from wrapping near the top, and both ends are capped at the count
    // in case the list is shorter than the range.
    const std::size_t start = first > 8 ? first - 8 : 0;
    return {std::min(start, count), std::min(end + 8, count)};
}

// Picks the row range of the view mode and widens it with shaping_range. A mode without a branch
// here, such as the column view, keeps the empty range, which the margin turns into at most the
// first eight rows; entries_in_view handles the column view by itself for that reason.
std::pair<std::size_t, std::size_t> shaped_row_range(const LeafView& v) {
    const panes::Tab& tab = *v.tab;
    const float bar = v.content.bottom_reserve;
    const float h = v.content.h;
    const std::size_t count = tab.rows.size();
    std::pair<std::size_t, std::size_t> range{0, 0};
    if (tab.view_mode == settings::ViewMode::details) {
        range = panes::list_visible_range(tab.list_scroll, h, bar, count, v.rows_top);
    } else if (tab.view_mode == settings::ViewMode::icon_grid) {
        range = panes::icon_grid_visible_range(tab.list_scroll, h, bar, v.content.w, tab.zoom_shown, count, v.rows_top);
    } else if (tab.view_mode == settings::ViewMode::gallery) {
        // The shown item and its neighbours: the caption and the information panel.
        const auto c = static_cast<std::size_t>(std::clamp(std::round(tab.gallery_shown), 0.0f,
                                                           count ? static_cast<float>(count - 1) : 0.0f));
        range = {c, std::min(c + 1, count)};
    }
    return shaping_range(range.first, range.second, count);
}

// Returns indices of entries, not of rows; for the row-based views each row is mapped through its
// `entry`. An entry can appear twice, as the gallery's caption range and its filmstrip overlap.
std::vector<std::uint32_t> entries_in_view(const LeafView& v, float leaf_width) {
    const panes::Tab& tab = *v.tab;
    std::vector<std::uint32_t> out;
    if (tab.view_mode == settings::ViewMode::column_view) {
        const float rh = ui::row_height();
        const float view_h = std::max(v.content.h - v.content.bottom_reserve - v.rows_top, 0.0f);
        const float scroll_x = tab.columns_scroll_x(leaf_width);
        const float area_w = tab.columns_area_width(leaf_width);
        for (std::size_t k = 0; k < tab.columns.size(); ++k) {
            const float left = panes::kColumnWidth * static_cast<float>(k) - scroll_x;
            // Columns scrolled wholly out to the left or right are skipped, so their lists cost
            // nothing.
            if (left + panes::kColumnWidth < 0 || left > area_w) continue;
            const std::span<const std::uint32_t> list = tab.column_entries(k);
            const float s = tab.column_scroll_y(k, view_h);
            // Rounds outward so that partly visible rows count. With rows of 24, a view of 240 and
            // a scroll of 60, the first row is 2 and the end is 14, which shaping_range widens to
            // 0 and 22 in a long enough list.
            const auto first = static_cast<std::size_t>(std::max(std::floor(s / rh), 0.0f));
            const std::size_t end = std::min(list.size(), static_cast<std::size_t>(std::ceil((view_h + s) / rh)) + 1);
            const auto [a, b] = shaping_range(first, end, list.size());
            out.insert(out.end(), list.begin() + static_cast<std::ptrdiff_t>(a), list.begin() + static_cast<std::ptrdiff_t>(b));
        }
        // The previewed entry is added separately, since its row may be scrolled out of view while
        // the preview still shows its name.
        if (const auto e = tab.column_preview_entry()) out.push_back(*e);
        return out;
    }
    const auto [start, end] = shaped_row_range(v);
    for (std::size_t i = start; i < end; ++i) out.push_back(tab.rows[i].entry);
    if (tab.view_mode == settings::ViewMode::gallery && !tab.rows.empty()) {
        // The origin is passed as 0, 0 because the layout only serves to find which items the
        // filmstrip shows, and nothing is drawn from it.
        const panes::GalleryLayout l = panes::gallery_layout(tab, 0, 0, leaf_width, v.content.h, v.content.bottom_reserve);
        const auto [first, last] = panes::filmstrip_range_for_layout(l, tab.rows.size(), tab.gallery_shown);
        for (std::size_t i = first; i < last; ++i) out.push_back(tab.rows[i].entry);
    }
    return out;
}

// Lays the panes out again from the current state instead of relying on the last frame, and pairs
// each leaf's entries with its tab's generation. The list is empty while the window is minimised
// or does not exist yet.
std::vector<panes::ShownEntries> shown_entries(App& app) {
    std::vector<panes::ShownEntries> out;
    if (app.minimised || !app.window || !app.ui) return out;
    UiState& ui = *app.ui;
    const auto [W, H] = app.logical_size();
    const ui::Rect area = ui::pane_area_rect(ui.sidebar.open, ui.sidebar.width, W, H);
    for (const panes::LeafRect& r : panes::pane_layout(ui.panes.root, area).leaves)
        if (const auto v = leaf_view(ui, r)) out.push_back({v->tab->generation, entries_in_view(*v, r.w)});
    return out;
}

std::size_t ensure_rows_shaped(UiState& ui, const std::vector<panes::LeafRect>& leaves, const ui::TextShaper& shaper) {
    std::size_t shaped = 0;
    for (const panes::LeafRect& r : leaves) {
        auto v = leaf_view(ui, r);
        if (!v) continue;
        platform::FnProfilerScope span("ensure_rows_shaped");
        // Details and icon grid show one run of rows, so a row range is enough. The other views
        // draw from several places at once (columns, preview, filmstrip) and go by a list of
        // entries.
        if (v->tab->view_mode == settings::ViewMode::details || v->tab->view_mode == settings::ViewMode::icon_grid) {
            const auto [start, end] = shaped_row_range(*v);
            shaped += panes::ensure_row_labels(*v->tab, shaper, start, end);
        } else {
            shaped += panes::ensure_entry_labels(*v->tab, shaper, entries_in_view(*v, r.w));
        }
    }
    return shaped;
}

// ---- The frame ----

namespace {

// The display list's lists from one frame to the next (the window's frames are all drawn on the UI
// thread): a steady frame then allocates none of them.
ui::FrameStore& frame_store() {
    static ui::FrameStore store;
    return store;
}

}  // namespace

// Draws one frame and asks for another while anything is still moving. The order matters:
// animations change sizes, the layout follows from them, the upkeep follows from the layout, and
// labels must be shaped before collect_frame reads them. Nothing happens while the window is
// minimised or missing.
void render_ui_frame(App& app) {
    platform::FnProfilerScope span("render_ui_frame");
    if (app.minimised || !app.window || !app.ui) return;
    UiState& ui = *app.ui;

    // 3-5. Time and the first group of animations.
    const Instant now = std::chrono::steady_clock::now();
    std::optional<double> since;
    // The first frame has no predecessor, so frame_time gets a null pointer instead of an elapsed
    // time.
    if (app.last_frame) since = std::chrono::duration<double>(now - *app.last_frame).count();
    const FrameTime time = frame_time(since ? &*since : nullptr, settings::ANIMATIONS.load());
    bool moving = step_animations(ui, time);
    // Steps are combined with the compound assignment because a short-circuiting test would stop
    // later animations from advancing once one of them is moving.
    moving |= step_palette(app, time.step);
    app.last_frame = now;

    // 6-9. Layout and its upkeep; the sidebar gives way to the panes in a narrow window.
    auto [W, H] = app.logical_size();
    // Fitted from the setting on each frame, not from the last fitted width, so the sidebar
    // regains its chosen width when the window grows again. The pane area below is computed from
    // the result.
    ui.sidebar.width = sidebar::fitted_sidebar_width(sidebar::sidebar_width_from_setting(settings::SIDEBAR_WIDTH.load()),
                                                     static_cast<float>(W), panes::pane_min_width(ui.panes.root));
    const ui::Rect area = ui::pane_area_rect(ui.sidebar.open, ui.sidebar.width, W, H);
    panes::PaneLayout layout = panes::pane_layout(ui.panes.root, area);
    layout_tab_strips(ui, layout.leaves, W);
    fit_details_columns(ui, layout.leaves);
    moving |= step_late_animations(ui, time, layout.leaves);
    // Clamping comes after the columns are fitted and the late animations stepped, so that it
    // bounds the scroll positions this frame will draw.
    clamp_scrolls(ui, layout.leaves);

    // 10-11. The GPU and the renderers.
    render::GpuDevice* device = app.active_device();
    if (!device || !app.surface) ui::fatal("render before resumed");
    render::build_renderers(app.renderer, device->device, device->queue, app.surface->format,
                            [&app](const char* m) { app.startup.mark(m); });

    // 13. Previews, thumbnails, PDF pages and text previews: requests, decodes, arrived results.
    moving |= preview_frame_step(app, layout.leaves, time.step);

    // 12. Icons of the visible rows (the sidebar's rows that come into view get their labels and
    // icon keys first).
    if (sidebar::prepare_rows_in_view(ui.sidebar, ui::TextShaper(*app.fonts), static_cast<float>(H))) moving = true;
    if (app.prepare_icons) {
        platform::FnProfilerScope icons("prepare_icons");
        app.prepare_icons(app, layout);
    }

    // 14. Window flags.
    ui.window_maximized = app.window->maximized();
    WINDOW_FULLSCREEN.store(app.window->fullscreen() ? 1 : 0);

    // 15. Row names near the visible range.
    const ui::TextShaper shaper(*app.fonts);
    ensure_rows_shaped(ui, layout.leaves, shaper);
    ensure_panel_labels(ui, layout.leaves, shaper);

    // 17. Start pages follow the language and their rows.
    ui.panes.root.refresh_start_pages(shaper);
    pane_upkeep(ui, shaper);
    // Recents follow navigations; Tags and Layouts follow their stores.
    sidebar_frame_upkeep(ui, shaper, static_cast<float>(H));
    // The batch-rename dialog follows the selection, and closes when its pane is left.
    batch_rename_frame_upkeep(ui, shaper);

    // 18. The tooltip.
    moving |= update_tooltip(ui, layout, W, H, time.interval, shaper);

    // 20-27. Collect, then scale, glyphs, instances, passes, submission and presentation.
    render::Frame frame = collect_frame(ui, layout, W, H, frame_store());
    render::FrameDrawParams params = render::current_frame_params();
    FrameBench& bench = app.frames;
    // A frame's phases go to one of two places: the start-up trace for the first frame or one
    // named by a scenario, else the frame bench if it is measuring. With neither, params.mark is
    // left as it came.
    if (!app.first_frame_done || !bench.traced_frame.empty()) {
        // The first frame's phases go into the start-up trace, and those of a frame a scenario traces.
        const std::string traced = app.first_frame_done ? bench.traced_frame : std::string("first frame");
        app.startup.mark(traced + ": collected");
        // The name is captured by value because the string ends with this block, while the
        // callback runs later, during drawing.
        params.mark = [&app, traced](const char* phase) { app.startup.mark(traced + ": " + phase); };
    } else if (bench.on && bench.frame_start) {
        params.mark = [&bench](const char* phase) {
            const Instant t = std::chrono::steady_clock::now();
            std::string_view p(phase);
            if (p == "collect") bench.end_phase(FramePhase::collect, t);
            else if (p == "prepare") bench.end_phase(FramePhase::prepare, t);
            else if (p == "render") bench.end_phase(FramePhase::render, t);
        };
    }
    render::FrameDrawResult result = render::draw_frame_to_surface(app.renderer, *device, *app.fonts, frame, *app.surface, params);
    // The lists go back to the store before the early return below, so a frame that was not
    // presented gives them back too.
    ui::recycle_frame(frame_store(), std::move(frame));
    // For a frame that did not reach the screen first_frame_done stays as it was, so the next
    // attempt is still traced as the first frame.
    if (!result.presented) return;
    app.first_frame_done = true;
    // What the rows shown did not need waits for the frame to be out.
    panes::begin_row_metadata(ui.panes.root);

    // 28. The next frame while anything moves.
    if (moving || result.atlas_reset) app.request_redraw();
}

// Performs the opening or going back described by the scenario option and draws the resulting
// frame at once, so that its phases are traced. It needs a first frame already presented and an
// option that parses; otherwise it does nothing.
void run_open_scenario(App& app) {
    if (!app.ui || !app.first_frame_done) return;
    const std::optional<OpenScenario> scenario = parse_open_scenario(app.scenario);
    if (!scenario) return;
    UiState& ui = *app.ui;
    panes::PaneTree& panes = ui.panes;
    const ui::TextShaper shaper(*app.fonts);
    // Opening a folder in the tab, as a double-click and Enter do: the tab moves, then the folder
    // statistics of its leaf are started.
    auto open = [&](const std::filesystem::path& folder) {
        // Folder statistics are started only if the tab really moved.
        if (panes.focused_tab().go_to(shaper, folder))
            panes::load_leaf_dir_stats(panes, panes.focused_leaf_id, shaper, ui.job_links());
    };
    // Going back needs a history to go back through. The tab visits the folder and returns to the
    // start, so the step back lands on the folder, the same place as in the plain case. The mark
    // is set after these two moves, which keeps them out of the measured part.
    if (scenario->back) {
        // A copy, since the tab's own location changes with the first move.
        const std::filesystem::path start = panes.focused_tab().location;
        open(scenario->folder);
        open(start);
        app.startup.mark("bench: back requested");
        panes.go_back(shaper, ui.job_links());
    } else {
        app.startup.mark("bench: open requested");
        open(scenario->folder);
    }
    // While this name is set, render_ui_frame writes the frame's phases to the trace under it. It
    // is cleared right afterwards so that later frames are not traced.
    app.frames.traced_frame = "opened folder frame";
    render_ui_frame(app);
    app.frames.traced_frame.clear();
    const panes::Tab& tab = panes.focused_tab();
    // The closing mark is left out when the tab ended up elsewhere or the folder has no rows, so
    // an empty folder yields none.
    if (tab.location == scenario->folder && !tab.rows.empty()) app.startup.mark("bench: opened folder frame presented");
}

}  // namespace folvin::app
