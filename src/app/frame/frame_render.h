#pragma once
// One frame of the window: animations, layout upkeep, row shaping, icons, collection, then the GPU
// (scaling, glyphs, instances, passes, submission, presentation). While anything still moves the frame
// asks for the next one; an idle window draws nothing.
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/app.h"
#include "panes/details_list.h"
#include "panes/leaf_emit.h"
#include "panes/pane_tree.h"
#include "panes/tab_jobs.h"
#include "panes/tab_strip.h"

namespace folvin::app {

struct UiState;

// The window's full-screen state as the last frame saw it: 0 windowed, 1 full screen.
inline std::atomic<std::uint8_t> WINDOW_FULLSCREEN{0};

// The frame. Does nothing while minimised, without a window or without the UI state.
void render_ui_frame(App& app);

// The "open=" and "back=" scenarios of the start-up benchmark, after the first frame: the request
// through the tab's own navigation, then the next frame, traced; "bench: opened folder frame
// presented" follows when that frame shows the folder's rows. Nothing for another scenario.
void run_open_scenario(App& app);

// ---- Per-frame layout upkeep ----

// A laid-out leaf with its active tab, metrics, bottom-bar height and the content rectangle beside the
// side detail panel; none for a leaf without tabs (or gone).
struct LeafView {
    panes::PaneLeaf* leaf = nullptr;
    panes::Tab* tab = nullptr;
    ui::PaneMetrics metrics;
    float bottom_bar = 0;
    panes::ContentRect content;
    float item_height = 0;
    float rows_top = 0;
};
std::optional<LeafView> leaf_view(UiState& ui, const panes::LeafRect& rect);

// Whether a point of the window (logical pixels) is empty caption: in a top tab strip but on no tab, no
// button and no window control. A press there moves the window.
bool empty_caption_at(const UiState& ui, double x, double y, std::uint32_t window_w, std::uint32_t window_h);

// Each leaf's tab-strip height and scroll; the rows-top offset of its tabs.
void layout_tab_strips(UiState& ui, const std::vector<panes::LeafRect>& leaves, std::uint32_t window_w);
// Refits the details columns of leaves whose width changed by half a pixel or more.
void fit_details_columns(UiState& ui, const std::vector<panes::LeafRect>& leaves);
// Clamps every leaf's scroll to its content.
void clamp_scrolls(UiState& ui, const std::vector<panes::LeafRect>& leaves);
// What the panes shown need before they are drawn: folder statistics for a tab that came forward
// without them (a tab switch, a restored layout), and the rename box closed once a reload took its row
// away (it would take the keys unseen). True when something changed.
bool pane_upkeep(UiState& ui, const ui::TextShaper& shaper);

// ---- Row shaping ----

// The widened range of visible positions a details list shapes: the visible rows plus 8 on each side.
std::pair<std::size_t, std::size_t> shaping_range(std::size_t first, std::size_t end, std::size_t count);
// The positions of a leaf's active tab whose rows are shaped (and whose icons are prepared) this frame:
// the visible rows, or the shown item and its neighbour, widened by shaping_range.
std::pair<std::size_t, std::size_t> shaped_row_range(const LeafView& view);
// The entries a leaf's active tab shows this frame, whose labels are shaped and whose icons are
// prepared: the positions of shaped_row_range, and besides them the gallery's filmstrip items in view
// and the column view's rows in view in every column in view (a few beyond each end) with its
// preview entry. `leaf_width` is the leaf's width.
std::vector<std::uint32_t> entries_in_view(const LeafView& view, float leaf_width);
// The entries every leaf's active tab shows in the window as it was last laid out (entries_in_view of
// each); none while minimised or without a window.
std::vector<panes::ShownEntries> shown_entries(App& app);
// Fills the label slots of the rows near the visible range of every leaf's active tab. Returns the number
// of rows shaped.
std::size_t ensure_rows_shaped(UiState& ui, const std::vector<panes::LeafRect>& leaves, const ui::TextShaper& shaper);

}  // namespace folvin::app
