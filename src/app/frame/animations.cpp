#include "app/frame/animations.h"

#include <algorithm>
#include <cmath>

#include "app/ui_state.h"
#include "menus/context_menu_draw.h"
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
    // Toasts age on the real interval, also with animations off.
    ui::age_toasts(ui.toasts, time.interval);
    moving |= !ui.toasts.empty();
    // Icon zoom per leaf.
    root.for_each_leaf([&](panes::PaneLeaf& leaf) {
        if (leaf.tabs.empty()) return;
        panes::Tab& tab = leaf.active_tab();
        moving |= step_icon_zoom(tab.zoom_shown, static_cast<float>(tab.zoom_level), step);
    });
    return moving;
}

bool step_late_animations(UiState& ui, const FrameTime& time) {
    bool moving = false;
    const float k = smoothing(time.step, 0.12f);
    ui.panes.root.for_each_leaf([&](panes::PaneLeaf& leaf) {
        if (leaf.tabs.empty()) return;
        panes::Tab& tab = leaf.active_tab();
        if (tab.view_mode != settings::ViewMode::column_view) return;
        // The column view's preview column eases toward its width and snaps within half a pixel.
        float& shown = tab.column_preview_width;
        const float target = tab.column_preview_width_target;
        if (shown == target) return;
        shown += k * (target - shown);
        if (std::abs(target - shown) < 0.5f)
            shown = target;
        else
            moving = true;
    });
    return moving;
}

}  // namespace folvin::app
