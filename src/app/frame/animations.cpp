#include "app/frame/animations.h"

#include <algorithm>
#include <cmath>

#include "app/input/pointer_hover.h"
#include "app/ui_state.h"
#include "menus/context_menu_draw.h"
#include "panes/bottom_bar.h"
#include "panes/views/column_view.h"
#include "panes/views/folder_thumbs.h"
#include "panes/views/gallery_overlay.h"
#include "settings/settings_values.h"
#include "sidebar/sidebar_geometry.h"

namespace folvin::app {

FrameTime frame_time(const double* seconds_since_previous, bool animations_on) {
    FrameTime t;
    if (seconds_since_previous)
        t.interval = static_cast<float>(std::clamp(*seconds_since_previous, 0.0, static_cast<double>(kMaxFrameInterval)));
    t.step = animations_on ? t.interval : kAnimationsOffStep;
    return t;
}

float smoothing(float step, float tau) {
    if (!(tau > 0.0f)) return 1.0f;
    return 1.0f - std::exp(-step / tau);
}

bool step_icon_zoom(float& shown, float level, float step) {
    if (shown == level) return false;
    if ((shown < 1.0f) != (level < 1.0f)) {
        shown = level;
        return false;
    }
    shown += smoothing(step, 0.07f) * (level - shown);
    if (std::abs(level - shown) < 0.01f) {
        shown = level;
        return false;
    }
    return true;
}

bool step_view_switcher_hover(UiState& ui, float interval) {
    bool moving = false;
    panes::PaneLeaf* leaf = nullptr;
    if (!modal_active(ui) && ui.hovered_bottom_bar == static_cast<std::uint8_t>(panes::BottomBarHit::view))
        leaf = ui.panes.root.find_leaf(ui.hovered_bottom_bar_leaf);
    if (!leaf || ui.view_dwell_blocked != leaf->id) ui.view_dwell_blocked.reset();
    if (leaf && leaf->view_menu_open) ui.view_dwell_blocked = leaf->id;
    if (leaf && !leaf->view_menu_open && ui.view_dwell_blocked != leaf->id) {
        if (ui.view_dwell_leaf != leaf->id) {
            ui.view_dwell_leaf = leaf->id;
            ui.view_dwell_time = 0;
        } else {
            ui.view_dwell_time += interval;
        }
        moving = true;
        if (ui.view_dwell_time >= kViewHoverOpenDelay) {
            leaf->view_menu_open = true;
            leaf->view_menu_by_hover = true;
            leaf->view_menu_row.reset();
            ui.view_dwell_leaf.reset();
            ui.view_dwell_time = 0;
        }
    } else {
        ui.view_dwell_leaf.reset();
        ui.view_dwell_time = 0;
    }
    // A popup the hover opened closes once the pointer is neither on its button nor inside it.
    std::optional<std::uint32_t> pointer_leaf = ui.hovered_view_popup_leaf;
    if (leaf) pointer_leaf = leaf->id;
    moving |= ui.panes.root.close_hover_opened_view_menus(pointer_leaf);
    return moving;
}

bool step_animations(UiState& ui, const FrameTime& time) {
    const float step = time.step;
    bool moving = false;
    panes::PaneNode& root = ui.panes.root;

    // Column-header slide (a started column-header drag is gesture kind 2).
    moving |= root.animate_column_slide(step, ui.gesture.kind == 2 && ui.gesture.started);
    // Sidebar.
    moving |= sidebar::step_sidebar_animation(ui.sidebar, time.interval);
    // Window menu.
    moving |= settings::animate_toward(ui.window_menu.open_value, ui.window_menu.open ? 1.0f : 0.0f, step, 0.14f, 0.001f);
    // The drop-choice popup fades in while it is open.
    if (ui.drop_choice.open)
        moving |= settings::animate_toward(ui.drop_choice.fade, 1.0f, step, 0.1f, 0.001f);
    // The context menu fades in while it is open.
    moving |= menus::animate_context_menu(ui.context_menu, step);
    // The palette moves in its own step (step_palette, palette_glue.h): it needs the shaper.
    // Bottom bars and the leaves' own values.
    moving |= root.animate_bottom_bar(step, ui.panes.focused_leaf_id,
                                      ui.batch_rename ? std::optional<std::uint32_t>(ui.batch_rename->leaf) : std::nullopt);
    moving |= root.animate_leaves(step);
    moving |= step_view_switcher_hover(ui, time.interval);
    // Toasts age on the real interval, also with animations off.
    ui::age_toasts(ui.toasts, time.interval);
    moving |= !ui.toasts.empty();
    // Per leaf: the folder thumbnail's cross-fade, the gallery's pickers and floating strip, the icon zoom.
    root.for_each_leaf([&](panes::PaneLeaf& leaf) {
        if (leaf.tabs.empty()) return;
        panes::Tab& tab = leaf.active_tab();
        moving |= panes::fade_folder_thumb(tab.folder_thumb, step);
        // The detail button shows in the details list and the icon grid; its picker opens under the pointer.
        const bool panel_view = tab.view_mode == settings::ViewMode::details || tab.view_mode == settings::ViewMode::icon_grid;
        moving |= panes::ease_tab_fade(tab.detail_button_reveal, panel_view, step);
        moving |= panes::ease_tab_fade(tab.detail_picker_open, tab.detail_button_hovered, step);
        // The detail button's glyph turns between its panel-hidden and panel-shown looks.
        moving |= panes::ease_tab_fade(tab.detail_panel_shown, !tab.detail_hidden, step);
        if (tab.view_mode == settings::ViewMode::gallery) {
            moving |= panes::step_gallery_picker_fades(tab, step);
            // The floating strip slides in while the pointer is over it or its band.
            if (tab.strip_floating) moving |= panes::ease_tab_fade(tab.strip_fade, tab.strip_shown, step);
        }
        moving |= step_icon_zoom(tab.zoom_shown, static_cast<float>(tab.zoom_level), step);
    });
    return moving;
}

bool step_late_animations(UiState& ui, const FrameTime& time, const std::vector<panes::LeafRect>& leaves) {
    bool moving = false;
    for (const panes::LeafRect& r : leaves) {
        panes::PaneLeaf* leaf = ui.panes.root.find_leaf(r.id);
        if (!leaf || leaf->tabs.empty()) continue;
        // The batch-rename bar takes two lines in a narrow pane: its band is as tall as the bar.
        if (ui.batch_rename && ui.batch_rename->leaf == r.id) leaf->rename_band = menus::batch_rename_bar_height(r.w);
        panes::Tab& tab = leaf->active_tab();
        if (tab.view_mode != settings::ViewMode::column_view) continue;
        moving |= panes::step_preview_column_width(tab, r.w, time.step);
    }
    return moving;
}

}  // namespace folvin::app
