#include "app/glue/workspace.h"

#include "app/ui_state.h"
#include "panes/tab_jobs.h"
#include "settings/layouts.h"
#include "settings/settings_values.h"

namespace folvin::app {

std::optional<panes::PaneTree> restore_workspace(const ui::TextShaper& text, float window_width) {
    std::optional<settings::LayoutNode> saved = settings::load_session_ini();
    if (!saved && settings::settings_file_damaged(settings::SESSION_FILE)) {
        // session.ini is there but unreadable: the active layout holds the workspace as it was at the
        // last exit, which is what session.ini held too.
        saved = settings::LAYOUT_STORE.with_read([](const settings::LayoutStore& s) -> std::optional<settings::LayoutNode> {
            if (!s.active || *s.active >= s.layouts.size()) return std::nullopt;
            return s.layouts[*s.active].node;
        });
        if (saved) settings::warn_settings_file(settings::SESSION_FILE, "the workspace of the active layout was opened instead");
    }
    if (!saved) {
        // The window opens on the start page (or the start folder): the active layout keeps what it
        // holds rather than taking that stand-in.
        settings::LAYOUT_STORE.with_write([](settings::LayoutStore& s) { s.window_detached = s.active.has_value(); });
        return std::nullopt;
    }
    return panes::restore_layout(*saved, text, window_width).tree;
}

settings::LayoutNode capture_workspace(const panes::PaneTree& tree) { return panes::capture_layout(tree); }

void load_all_dir_stats(UiState& ui, const ui::TextShaper& text) {
    std::vector<std::uint32_t> ids;
    ui.panes.root.collect_leaf_ids(ids);
    const panes::TabJobLinks links = ui.job_links();
    for (std::uint32_t id : ids) panes::load_leaf_dir_stats(ui.panes, id, text, links);
}

void apply_layout(UiState& ui, const settings::LayoutNode& layout, const ui::TextShaper& text) {
    panes::apply_layout(ui.panes, layout, text, ui.layout_width);
    ui.close_drop_choice();
    ui.gesture = {};
    ui.hovered_divider.reset();
    ui.hovered_scrollbar.reset();
    ui.pane_hover = {};
    load_all_dir_stats(ui, text);
}

void save_workspace_at_exit(const panes::PaneTree& tree) {
    settings::LayoutNode captured = capture_workspace(tree);
    // The active layout takes the window as it is now; an unchanged window leaves layouts.ini alone.
    settings::LAYOUT_STORE.with_write([&](settings::LayoutStore& store) {
        if (!store.active || *store.active >= store.layouts.size()) return;
        if (store.layouts[*store.active].node == captured) return;
        if (store.replace_at(*store.active, captured)) settings::LAYOUTS_DIRTY.store(true);
    });
    settings::save_session_ini(captured);
}

}  // namespace folvin::app
