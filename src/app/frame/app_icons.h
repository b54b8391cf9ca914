#pragma once
// The program's icons: one icon store (the theme lookups run on its loader thread; the UI thread only
// places finished images in the icon atlas), started when the window is being made so that the theme
// index is built while start-up goes on, and filled before each frame with the icon keys of the rows on
// screen. Rows find their slot through UiState::icon_slots.
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "files/file_types.h"
#include "render/icons.h"

namespace folvin::panes {
struct PaneLayout;
}

namespace folvin::app {

struct App;
struct UiState;

using IconStore = render::IconStore<files::IconKey, files::IconKeyHash>;
using IconKeySet = std::unordered_set<files::IconKey, files::IconKeyHash>;

// How the store asks for a key: the glyph of its kind (a page for files, a folder for folders and drive
// roots) and its icon names, looked up on the loader thread.
render::IconRequest describe_icon_key(const files::IconKey& key);

struct AppIcons {
    IconStore store;
    // Scratch of the per-frame wanted list, kept to save allocations.
    IconKeySet seen;
    std::vector<files::IconKey> wanted;

    explicit AppIcons(render::IconLoader loader = render::IconLoader()) : store(describe_icon_key, std::move(loader)) {}
};

// The icon size for a UI scale: 16 × scale, rounded, at least 1.
std::uint32_t icon_size_for_scale(float ui_scale);

// Makes the store and starts its loader when that has not happened yet.
AppIcons& start_icon_loader(App& app);

// The keys a frame wants: the plain-folder key first, then the keys of the rows each leaf's active tab
// shows or is about to show (the shaped range around the visible rows), each once, in row order.
void collect_wanted_icon_keys(UiState& ui, const panes::PaneLayout& layout, IconKeySet& seen,
                              std::vector<files::IconKey>& out);

// When the icon atlas was made anew (the renderers are built again after a switch of graphics adapter)
// it holds none of the store's slots: they are forgotten, so the next preparation places every wanted
// icon again. True when slots were forgotten. An atlas with placed icons always has a shelf.
bool forget_slots_of_new_atlas(IconStore& store, const render::ShelfPacker& packer);

// Frame step "prepare_icons": icon size from the UI scale, the wanted keys placed in the icon atlas, and
// the slot map the rows read brought up to date. Needs the renderers (the icon atlas).
void prepare_frame_icons(App& app, const panes::PaneLayout& layout);

// Whether loaded icons wait to be placed (the drain then asks for a redraw).
bool icons_have_news(const App& app);

}  // namespace folvin::app
