#pragma once
// The sidebar's file search: the query box, the debounced start of a search over the folders open
// in the tabs and the tag groups, taking over the hits the drain parked, and opening a result.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "sidebar/sidebar_geometry.h"
#include "sidebar/sidebar_requests.h"

namespace folvin::sidebar {

inline constexpr double SEARCH_DEBOUNCE_SECONDS = 0.2;

// Records the edit time when the text changed.
void mark_search_query_edited(Sidebar& sb, bool changed, double now);
// Typed text for the search box (only while it has the focus); tells whether it was taken.
bool search_insert_text(Sidebar& sb, std::string_view text, const ui::TextShaper& shaper, double now);
bool search_delete_backward(Sidebar& sb, const ui::TextShaper& shaper, double now);

// When the debounce started, the instant at which the search is due; none without a pending edit.
std::optional<double> search_due_at(const Sidebar& sb);

// Gives the search box the keyboard focus; a collapsed sidebar is expanded first (and the setting
// saved), so that the box and what it finds are seen. Every route to the box comes here.
void focus_search_box(Sidebar& sb);

// Clears the shown results with their labels and icons and resets the list's scroll.
void reset_search(Sidebar& sb);

// What the search job is given: none when nothing is searched (the results were cleared then).
struct SearchStart {
    files::SearchJob job;
};
// Run when the 200 ms debounce ends: stops the running search, moves to a new generation, applies
// the start rule, and gives the job to queue (files::spawn_file_search) with the channel's sender
// and the wake function. `tab_locations` are the locations of all open tabs.
std::optional<SearchStart> start_file_search(Sidebar& sb, const std::vector<std::filesystem::path>& tab_locations,
                                             files::Sender<files::SearchMessage> sender, files::WakeFn wake);

// One message of the search channel, as the drain hands it over: hits of other generations are
// dropped; the end marker ends the search. Tells whether it was taken.
bool park_search_message(Sidebar& sb, files::SearchMessage message);

// Takes the parked hits over into the shown list (sorted, one per path, at most 500), at most
// every 16 ms by the flush. Tells whether anything was taken.
bool flush_search_results(Sidebar& sb, const ui::TextShaper& shaper);

// Escape in the focused box: the query, the results and the parked hits go, the running search
// stops and its late results are ignored; the box loses the focus.
void clear_search(Sidebar& sb, const ui::TextShaper& shaper);

// The line the result list shows without results: "Searching…" while the search runs, else
// "No matches"; none while there are results.
const render::TextLabel* results_notice(const Sidebar& sb);

// A left press on result `index`: a folder opens in a new tab, a file's folder opens in a new tab
// with the file focused.
void open_search_result(const Sidebar& sb, std::size_t index, SidebarResult& out);

// A wheel step of `dy` pixels over the sidebar: the result list while a query is present, else the
// section list.
bool scroll_sidebar(Sidebar& sb, float dy, float window_height);

}  // namespace folvin::sidebar
