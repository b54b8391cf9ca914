// The details list and the icon grid kept on the same files while rows come, go or move under them:
// the files shown are held before the change and the scroll follows the first of them still listed.
#include <algorithm>
#include <cmath>

#include "panes/view_jobs.h"

namespace folvin::panes {

namespace {

// Rows held at most, above the top row and in all: the first of them still listed decides.
constexpr std::size_t MOST_ABOVE = 32;
constexpr std::size_t MOST_HELD = 256;

bool scrolls_rows(ViewMode mode) { return mode == ViewMode::details || mode == ViewMode::icon_grid; }

std::size_t items_per_line(const Tab& t) {
    if (t.view_mode != ViewMode::icon_grid) return 1;
    return std::max<std::size_t>(icon_grid_columns(t.shown_view.width, t.zoom_shown), 1);
}

// A line index from a non-negative float.
std::size_t line_at(float v) { return v > 0.0f ? static_cast<std::size_t>(std::min(v, 4.0e9f)) : 0; }

// Rows whose answer is still to land: the last rows job, neither taken nor cancelled.
bool rows_to_land(const Tab& t) {
    for (auto it = t.view_jobs.rbegin(); it != t.view_jobs.rend(); ++it)
        if ((*it)->kind == ViewJob::Kind::rows) return !(*it)->taken && !(*it)->cancelled();
    return false;
}

}  // namespace

void Tab::hold_view(bool focus_first) {
    if (view_anchor || !scrolls_rows(view_mode) || rows.empty()) return;
    const float pitch = view_item_height(zoom_shown, view_mode);
    if (!(pitch > 0.0f)) return;
    const std::size_t per_line = items_per_line(*this);
    // The rows on screen: those of the lines the viewport meets (the top row at least).
    const std::size_t first = std::min(rows.size() - 1, line_at(std::floor(list_scroll / pitch)) * per_line);
    const std::size_t end =
        std::clamp(line_at(std::ceil((list_scroll + shown_view.height) / pitch)) * per_line, first + 1, rows.size());
    ViewAnchor a;
    a.scroll = list_scroll;
    a.pitch = pitch;
    a.per_line = per_line;
    a.top_row = first;
    const auto hold = [&](std::size_t r, ViewAnchor::Place place) {
        a.files.push_back({entries[rows[r].entry].path, r, place});
    };
    if (focus_first && focus) {
        const std::string key = path_key(*focus);
        for (std::size_t r = first; r < end; ++r) {
            if (entry_has_key(entries[rows[r].entry], key)) {
                hold(r, ViewAnchor::Place::itself);
                break;
            }
        }
    }
    // At the top of the list, rows that come first show there.
    if (a.files.empty() && !(list_scroll > 0.0f)) return;
    // The top row; should it go, the nearest row above it that stays keeps its place (rows that came or
    // went at and below the top row move no scroll), else the nearest below it.
    hold(first, ViewAnchor::Place::itself);
    for (std::size_t r = first; r-- > 0 && first - r <= MOST_ABOVE;) hold(r, ViewAnchor::Place::before_top);
    for (std::size_t r = first + 1; r < end && a.files.size() < MOST_HELD; ++r) hold(r, ViewAnchor::Place::at_top);
    view_anchor = std::move(a);
}

void Tab::keep_view() {
    if (!view_anchor || rows_to_land(*this)) return;
    const ViewAnchor a = std::move(*view_anchor);
    view_anchor.reset();
    // A scroll since (the person's, or one to the focus) and another view or zoom win.
    if (list_scroll != a.scroll || rows.empty() || a.files.empty() || !scrolls_rows(view_mode) ||
        view_item_height(zoom_shown, view_mode) != a.pitch || items_per_line(*this) != a.per_line)
        return;
    // The same row is the one with the very path text held (rows that stay keep theirs).
    const auto is = [&](const ViewAnchor::Held& h, std::size_t r) {
        const files::RowText& p = entries[rows[r].entry].path;
        return p.data() == h.path.data() && p.size() == h.path.size();
    };
    const std::size_t n = rows.size();
    std::optional<std::pair<std::size_t, std::size_t>> found;  // (held file, its row now)
    {
        // The kept file, looked for outward from its row: rows that came or went moved it a little.
        const ViewAnchor::Held& h = a.files.front();
        const std::size_t at = std::min(h.row, n - 1);
        for (std::size_t d = 0; !found && (d <= at || at + d < n); ++d) {
            if (d <= at && is(h, at - d))
                found = std::pair{std::size_t{0}, at - d};
            else if (d > 0 && at + d < n && is(h, at + d))
                found = std::pair{std::size_t{0}, at + d};
        }
    }
    if (!found && a.files.size() > 1) {
        // It went: the first of the others still listed, found in one pass.
        std::vector<std::pair<const char*, std::size_t>> by_text;
        by_text.reserve(a.files.size() - 1);
        for (std::size_t k = 1; k < a.files.size(); ++k) by_text.emplace_back(a.files[k].path.data(), k);
        std::sort(by_text.begin(), by_text.end());
        for (std::size_t r = 0; r < n; ++r) {
            const char* p = entries[rows[r].entry].path.data();
            auto it = std::lower_bound(by_text.begin(), by_text.end(), std::pair{p, std::size_t{0}});
            for (; it != by_text.end() && it->first == p; ++it)
                if ((!found || it->second < found->first) && is(a.files[it->second], r)) found = std::pair{it->second, r};
        }
    }
    if (!found) return;
    const ViewAnchor::Held& h = a.files[found->first];
    const std::size_t now_at = found->second;
    const auto [from, to] = h.place == ViewAnchor::Place::itself       ? std::pair{h.row, now_at}
                            : h.place == ViewAnchor::Place::before_top ? std::pair{a.top_row, now_at + 1}
                                                                       : std::pair{a.top_row, now_at};
    const float moved = (static_cast<float>(to / a.per_line) - static_cast<float>(from / a.per_line)) * a.pitch;
    list_scroll = std::max(a.scroll + moved, 0.0f);
}

}  // namespace folvin::panes
