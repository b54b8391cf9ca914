#include "app/frame/app_icons.h"

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/frame/frame_render.h"
#include "app/ui_state.h"
#include "files/entry.h"
#include "panes/pane_tree.h"
#include "settings/settings_values.h"

namespace folvin::app {

render::IconRequest describe_icon_key(const files::IconKey& key) {
    const render::IconGlyph glyph =
        key.kind == files::IconKey::Kind::extension ? render::IconGlyph::file : render::IconGlyph::folder;
    return render::IconRequest{glyph, [key] { return files::icon_names_for_key(key); }};
}

std::uint32_t icon_size_for_scale(float ui_scale) {
    const float s = std::isfinite(ui_scale) ? ui_scale : 1.0f;
    return static_cast<std::uint32_t>(std::max(1.0f, std::round(16.0f * s)));
}

AppIcons& start_icon_loader(App& app) {
    if (!app.icons) app.icons = std::make_unique<AppIcons>();
    if (!app.icons->store.loader.started) app.icons->store.loader.start();
    return *app.icons;
}

void collect_wanted_icon_keys(UiState& ui, const panes::PaneLayout& layout, IconKeySet& seen,
                              std::vector<files::IconKey>& out) {
    seen.clear();
    out.clear();
    auto want = [&](const files::IconKey& key) {
        if (seen.insert(key).second) out.push_back(key);
    };
    want(files::IconKey::plain_folder());
    for (const panes::LeafRect& r : layout.leaves) {
        const std::optional<LeafView> v = leaf_view(ui, r);
        if (!v) continue;
        const panes::Tab& tab = *v->tab;
        for (const std::uint32_t index : entries_in_view(*v, r.w)) {
            if (index >= tab.entries.size()) continue;
            const files::FileEntry& e = tab.entries[index];
            want(files::IconKey::for_path(std::filesystem::path(files::path_bytes(e)), e.is_dir));
        }
        // The side detail panel shows its entry's icon when there is no preview of it.
        if (!tab.detail_hidden && tab.preview_target())
            if (const std::optional<std::size_t> f = tab.focused_entry_index()) {
                const files::FileEntry& e = tab.entries[*f];
                want(files::IconKey::for_path(std::filesystem::path(files::path_bytes(e)), e.is_dir));
            }
    }
    // The sidebar's rows (places, recents, bookmarks, storage) show their folders' own icons; a few
    // dozen keys at most, wanted only while the sidebar is shown.
    if (ui.sidebar.open > 0) {
        for (const sidebar::SidebarSection& s : ui.sidebar.sections) {
            if (s.open <= 0) continue;
            for (const sidebar::SidebarItem& it : s.items)
                if (it.icon) want(*it.icon);
        }
        // The file search's results: their types need not be among the panes' rows.
        for (const files::IconKey& key : ui.sidebar.search.icons) want(key);
    }
    // The palette's path-mode rows.
    if (ui.palette.is_open && ui.palette.path_mode)
        for (const palette::PathCompletion& c : ui.palette.completions) want(c.icon);
}

bool forget_slots_of_new_atlas(IconStore& store, const render::ShelfPacker& packer) {
    if (!packer.shelves.empty() || store.slot_map.empty()) return false;
    store.slot_map.clear();
    store.glyph_slots = {};
    return true;
}

void prepare_frame_icons(App& app, const panes::PaneLayout& layout) {
    if (!app.ui || !app.renderer.icon_atlas) return;
    render::GpuDevice* device = app.active_device();
    if (!device) return;
    AppIcons& icons = start_icon_loader(app);
    forget_slots_of_new_atlas(icons.store, app.renderer.icon_atlas->packer);
    icons.store.set_icon_size(icon_size_for_scale(settings::UI_SCALE.load()));
    collect_wanted_icon_keys(*app.ui, layout, icons.seen, icons.wanted);
    render::prepare_icons(icons.store, *app.renderer.icon_atlas, device->queue,
                          std::span<const files::IconKey>(icons.wanted));
    // The rows read the slots from the UI state; the map holds a few dozen keys at most.
    if (app.ui->icon_slots != icons.store.slot_map) app.ui->icon_slots = icons.store.slot_map;
}

bool icons_have_news(const App& app) { return app.icons && app.icons->store.has_news(); }

}  // namespace folvin::app
