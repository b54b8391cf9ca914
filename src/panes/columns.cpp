// The column chain of a Tab: the folders shown side by side in the column view, the item selected
// in each, opening a column for a selected folder (its rows arrive in the background like the
// children of an expanded folder) and the geometry of the columns in the leaf.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <system_error>

#include "files/listing.h"
#include "panes/tab.h"

namespace folvin::panes {

namespace fs = std::filesystem;

namespace {

// Asks a running listing to stop and forgets it. The flag is shared with the ListingRequest, whose
// copy outlives the erased entry and still sees the store; erase comes last because it invalidates
// the iterator.
void cancel_listing(PathMap<SharedFlag>& pending, const fs::path& folder) {
    const auto it = pending.find(path_key(folder));
    if (it == pending.end()) return;
    if (it->second) it->second->store(true, std::memory_order_relaxed);
    pending.erase(it);
}

}  // namespace

// Selects path in column k, gives it the focus and, for a folder, adds a column to its right. A
// request comes back only when the folder's rows are neither listed nor on their way. By then the
// folder is in pending_listings, so a caller that drops the request leaves it pending.
std::optional<ListingRequest> Tab::open_column(std::size_t k, const fs::path& path, bool is_folder) {
    if (k >= columns.size()) return std::nullopt;
    // Every column right of k goes; a listing still running for one of them is not wanted any more
    // (unless the new column is that very folder, which keeps its listing).
    for (std::size_t i = k + 1; i < columns.size(); ++i)
        if (!(is_folder && i == k + 1 && same_location(columns[i], path))) cancel_listing(pending_listings, columns[i]);
    // The path, selection and scroll lists run in parallel, one element per column, so they are
    // cut and extended together.
    columns.resize(k + 1);
    column_selected.resize(k + 1);
    column_scroll.resize(k + 1);
    column_selected[k] = path;
    ++listing_epoch;
    focus = path;
    // columns_scroll_x clamps this to the largest offset, which brings the right end of the chain
    // into view.
    column_hscroll_request = FLT_MAX;
    restore_preview_view();
    if (!is_folder) return std::nullopt;
    columns.push_back(path);
    column_selected.emplace_back();
    column_scroll.push_back(0.0f);
    const std::string key = path_key(path);
    if (listed.contains(key) || pending_listings.contains(key) || children.contains(key)) return std::nullopt;
    SharedFlag flag = std::make_shared<std::atomic<bool>>(false);
    pending_listings.emplace(key, flag);
    return ListingRequest{fs::path(key), std::move(flag)};
}

// Column 0 is skipped since it shows the location itself. A folder that is also expanded still
// needs its rows, so its listing goes on.
void Tab::clear_columns() {
    for (std::size_t i = 1; i < columns.size(); ++i)
        if (!expanded.contains(path_key(columns[i]))) cancel_listing(pending_listings, columns[i]);
    columns = {location};
    column_selected = {std::nullopt};
    column_scroll = {0.0f};
    column_hscroll_request = 0;
    ++listing_epoch;
}

// A chain that starts at the location and has a selection in column 0 is kept whole. Otherwise the
// focused item, if it lies directly in the location, becomes the selection of column 0.
void Tab::reset_columns() {
    preview_zoom = 1;
    preview_pan[0] = preview_pan[1] = 0;
    if (!columns.empty() && same_location(columns[0], location)) {
        if (!column_selected.empty() && column_selected[0]) return;
    } else {
        clear_columns();
    }
    if (!focus) return;
    const fs::path f(path_key(*focus));
    if (!same_location(f.parent_path(), location)) return;
    const auto entry = focused_entry_index();
    if (entry && entries[*entry].is_dir) {
        // The request would be dropped here, so a folder is opened only once its rows are listed,
        // when open_column returns none. An unlisted folder leaves the chain as it is.
        if (listed.contains(path_key(*focus))) (void)open_column(0, *focus, true);
        return;
    }
    (void)open_column(0, *focus, false);
}

std::optional<std::size_t> Tab::column_of_focus() const {
    if (!focus) return std::nullopt;
    for (std::size_t i = 0; i < column_selected.size(); ++i)
        if (column_selected[i] && same_location(*column_selected[i], *focus)) return i;
    return std::nullopt;
}

std::size_t Tab::focused_column() const { return column_of_focus().value_or(0); }

// In the column view this is the folder that contains the focused item, not the item: with columns
// /a and /a/b, and b selected and focused in column 0, the result is /a.
fs::path Tab::command_folder() const {
    if (view_mode == ViewMode::column_view) {
        const std::size_t k = focused_column();
        if (k < columns.size()) return columns[k];
    }
    return location;
}

bool Tab::shows_path(const fs::path& path) const {
    if (visible_index_of(path)) return true;
    return view_mode == ViewMode::column_view && column_row_of(path).has_value();
}

std::pair<std::uint64_t, std::uint64_t> Tab::shown_counts() const {
    if (view_mode != ViewMode::column_view) return {folder_count, file_count};
    std::uint64_t folders = 0, files = 0;
    for (const std::uint32_t e : column_entries(focused_column())) (entries[e].is_dir ? folders : files) += 1;
    return {folders, files};
}

std::optional<std::pair<std::string, std::size_t>> Tab::counted_column_now() const {
    if (view_mode != ViewMode::column_view) return std::nullopt;
    const std::size_t k = focused_column();
    return std::pair(k < columns.size() ? path_key(columns[k]) : std::string(), column_entries(k).size());
}

bool Tab::sync_column_counts(const ui::TextShaper& text) {
    // The pair of column path and row count changes when the focus moves to another column or more
    // rows arrive.
    if (counted_column_now() == counted_column) return false;
    relabel_counts(text);
    relabel_filter_hint(text);
    return true;
}

// An empty span stands both for a column out of range and for a folder without rows so far. A
// filled one views the rows held in children, so it must not be kept across a change to them.
std::span<const std::uint32_t> Tab::column_entries(std::size_t k) const {
    if (k >= columns.size()) return {};
    const auto it = children.find(path_key(columns[k]));
    if (it == children.end()) return {};
    return it->second;
}

std::optional<Tab::ColumnRow> Tab::column_row_of(const std::filesystem::path& path) const {
    const std::string key = path_key(path.native());
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const std::span<const std::uint32_t> list = column_entries(k);
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](std::uint32_t e) { return path_key(entry_path_bytes(e)) == key; });
        if (it != list.end()) return ColumnRow{k, static_cast<std::size_t>(it - list.begin())};
    }
    return std::nullopt;
}

// Only the last column's selection can have a preview. Opening a folder adds a column without a
// selection, so the preview goes away until a file is chosen there.
std::optional<std::uint32_t> Tab::column_preview_entry() const {
    if (column_selected.empty() || !column_selected.back()) return std::nullopt;
    const std::string key = path_key(*column_selected.back());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (path_key(files::path_bytes(entries[i])) != key) continue;
        if (entries[i].is_dir) return std::nullopt;
        return static_cast<std::uint32_t>(i);
    }
    return std::nullopt;
}

// Follows the old selections from column 0 until one is unset, gone or a file. If /a/b/c has
// vanished from the chain /a, /a/b, /a/b/c, the columns /a and /a/b remain and b gets the focus.
void Tab::relist_columns() {
    ++listing_epoch;
    std::vector<fs::path> chain = columns;
    std::vector<std::optional<fs::path>> chosen = column_selected;
    std::vector<float> scrolls = column_scroll;
    columns = {location};
    column_selected = {std::nullopt};
    column_scroll = {0.0f};
    if (chain.empty() || !same_location(chain[0], location)) return;
    const auto entry_of = [&](const fs::path& p) -> std::optional<std::uint32_t> {
        const std::string key = path_key(p);
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (path_key(files::path_bytes(entries[i])) == key) return static_cast<std::uint32_t>(i);
        return std::nullopt;
    };
    column_scroll[0] = scrolls.empty() ? 0.0f : scrolls[0];
    for (std::size_t k = 0; k < chain.size(); ++k) {
        if (k >= chosen.size() || !chosen[k]) break;
        const auto e = entry_of(*chosen[k]);
        if (!e) break;
        column_selected[k] = *chosen[k];
        focus = *chosen[k];
        if (!entries[*e].is_dir) break;
        const std::string key = path_key(*chosen[k]);
        if (!listed.contains(key)) {
            // Listed on the spot, not in the background, because the next pass looks up the
            // following selection among these rows. A failed listing is taken in as no rows.
            auto rows = files::list_location(*chosen[k]);
            ingest_children_chunk(*chosen[k], rows ? std::move(*rows) : std::vector<files::FileEntry>{}, true);
        }
        columns.push_back(*chosen[k]);
        column_selected.emplace_back();
        column_scroll.push_back(k + 1 < scrolls.size() ? scrolls[k + 1] : 0.0f);
    }
}

// ---- Geometry ----

float preview_column_width(float stored, float view_width) {
    // The inner max keeps the upper bound from falling below 180, as std::clamp requires. In a
    // very narrow view the result can therefore exceed view_width.
    return std::clamp(stored, 180.0f, std::max(view_width - kColumnWidth, 180.0f));
}

float Tab::columns_area_width(float view_width) const {
    float w = view_width;
    if (column_preview_entry()) w -= preview_column_width(column_preview_width, view_width);
    return std::max(w, 0.0f);
}

float Tab::columns_scroll_max(float view_width) const {
    return std::max(static_cast<float>(columns.size()) * kColumnWidth - columns_area_width(view_width), 0.0f);
}

// The request is clamped on reading and not written back, so FLT_MAX keeps meaning the right end
// as the width changes. NaN is replaced first, since std::clamp would pass it through.
float Tab::columns_scroll_x(float view_width) const {
    const float v = std::isnan(column_hscroll_request) ? 0.0f : column_hscroll_request;
    return std::clamp(v, 0.0f, columns_scroll_max(view_width));
}

float Tab::column_scroll_y(std::size_t column, float view_height) const {
    // A column without rows yields 0, while its stored offset is kept for when they arrive.
    const float stored = column < column_scroll.size() ? column_scroll[column] : 0.0f;
    const float rows = static_cast<float>(column_entries(column).size());
    return std::clamp(std::isnan(stored) ? 0.0f : stored, 0.0f, std::max(rows * ui::row_height() - view_height, 0.0f));
}

std::optional<float> Tab::column_preview_x(float view_width) const {
    if (!column_preview_entry()) return std::nullopt;
    return view_width - preview_column_width(column_preview_width, view_width);
}

bool Tab::preview_splitter_hit_test(float x, float y, float width, float height, float bottom_inset,
                                    float top_offset) const {
    const auto px = column_preview_x(width);
    if (!px) return false;
    const float visible = std::max(height - bottom_inset - top_offset, 0.0f);
    return y >= top_offset && y <= top_offset + visible && std::fabs(x - *px) <= 4.0f;
}

// The zone is 26 px wide from 6 px inside the column and moves with the horizontal scroll:
// unscrolled, column 0 takes x from 6 up to but not including 32.
bool Tab::column_checkbox_hit_test(float x, float width, std::size_t column) const {
    const float left = kColumnWidth * static_cast<float>(column) - columns_scroll_x(width) + 6;
    return x >= left && x < left + 26;
}

}  // namespace folvin::panes
