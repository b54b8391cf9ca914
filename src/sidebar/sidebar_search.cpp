/*
 * Carries a query from keystroke to result list. An edit stores a timestamp, search_due_at turns
 * it into a due time, and start_file_search builds a job carrying the current generation and
 * cancel flag. park_search_message collects what the job sends, and flush_search_results rebuilds
 * the shown hits from that collection. The generation ties the steps together: once it is raised,
 * messages from an earlier job no longer match and are refused.
 */
#include "sidebar/sidebar_search.h"

#include <algorithm>

#include "settings/settings_values.h"
#include "sidebar/sidebar_hit.h"

namespace folvin::sidebar {

void mark_search_query_edited(Sidebar& sb, bool changed, double now) {
    // An edit that changed nothing keeps the earlier time, so it neither starts nor postpones a
    // search.
    if (changed) sb.search.edited_at = now;
}

bool search_insert_text(Sidebar& sb, std::string_view text, const ui::TextShaper& shaper, double now) {
    if (!sb.search.focused) return false;
    mark_search_query_edited(sb, sb.search.field.insert(text, shaper), now);
    return true;
}

bool search_delete_backward(Sidebar& sb, const ui::TextShaper& shaper, double now) {
    if (!sb.search.focused) return false;
    mark_search_query_edited(sb, sb.search.field.delete_backward(shaper), now);
    return true;
}

std::optional<double> search_due_at(const Sidebar& sb) {
    if (!sb.search.edited_at) return std::nullopt;
    // Each change moves the due time: edits at 10.00 and 10.15 lead to one search at 10.35.
    return *sb.search.edited_at + SEARCH_DEBOUNCE_SECONDS;
}

void focus_search_box(Sidebar& sb) {
    sb.search.focused = true;
    // The setting is marked dirty only when the sidebar really was collapsed.
    if (!sb.expanded) {
        sb.expanded = true;
        settings::SIDEBAR_EXPANDED = true;
        settings::CONFIG_DIRTY = true;
    }
}

void reset_search(Sidebar& sb) {
    sb.search.hits.clear();
    sb.search.labels.clear();
    sb.search.icons.clear();
    sb.search.results_scroll = 0;
}

namespace {

// Stops the running search and moves to a new generation: whatever it still sends is dropped.
void retire_search(SidebarSearch& s) {
    // The flag must be raised before it is replaced below, since the running job holds this one;
    // reusing it would hand the next job an already cancelled flag.
    if (s.cancel) s.cancel->store(true, std::memory_order_release);
    ++s.generation;
    s.cancel = files::make_cancel_flag();
    s.pending.clear();
    s.pending_changed = false;
    s.ended = false;
}

}  // namespace

std::optional<SearchStart> start_file_search(Sidebar& sb, const std::vector<std::filesystem::path>& tab_locations,
                                             files::Sender<files::SearchMessage> sender, files::WakeFn wake) {
    SidebarSearch& s = sb.search;
    // Dropping the edit time first keeps search_due_at from reporting the same edit again, also
    // when no search starts.
    s.edited_at.reset();
    retire_search(s);
    auto plan = files::plan_file_search(s.field.text, tab_locations);
    reset_search(sb);
    if (!plan) {
        s.active = false;
        s.searching = false;
        return std::nullopt;
    }
    s.active = true;
    s.searching = true;
    return SearchStart{files::search_job_from_plan(std::move(*plan), std::move(sender), std::move(wake), s.cancel,
                                                   s.generation)};
}

bool park_search_message(Sidebar& sb, files::SearchMessage m) {
    SidebarSearch& s = sb.search;
    if (m.generation != s.generation || !s.active) return false;
    if (m.hit)
        s.pending.push_back(std::move(*m.hit));
    else
        s.ended = true;
    // The end marker counts as a change too, so a search without hits still gets a flush that ends
    // "searching".
    s.pending_changed = true;
    return true;
}

bool flush_search_results(Sidebar& sb, const ui::TextShaper& shaper) {
    SidebarSearch& s = sb.search;
    if (!s.pending_changed) return false;
    s.pending_changed = false;
    // Parked hits are not cleared here, so earlier ones take part again in the sorting and the cap
    // at each flush.
    s.hits = files::merge_search_hits(s.pending, files::SEARCH_RESULT_CAP);
    s.labels.clear();
    s.icons.clear();
    s.labels.reserve(s.hits.size());
    s.icons.reserve(s.hits.size());
    for (const files::SearchHit& h : s.hits) {
        s.labels.push_back(shaper(h.name));
        s.icons.push_back(files::IconKey::for_path(h.path, h.is_dir));
    }
    if (s.results_scroll > 0 && s.hits.empty()) s.results_scroll = 0;
    s.searching = !s.ended;
    return true;
}

void clear_search(Sidebar& sb, const ui::TextShaper& shaper) {
    SidebarSearch& s = sb.search;
    s.field.clear(shaper);
    reset_search(sb);
    s.searching = false;
    s.focused = false;
    s.edited_at.reset();
    retire_search(s);
    s.active = false;
}

const render::TextLabel* results_notice(const Sidebar& sb) {
    if (!sb.search.hits.empty()) return nullptr;
    return sb.search.searching ? &sb.labels.searching : &sb.labels.no_matches;
}

void open_search_result(const Sidebar& sb, std::size_t index, SidebarResult& out) {
    if (index >= sb.search.hits.size()) return;
    const files::SearchHit& h = sb.search.hits[index];
    if (h.is_dir) {
        out.ask(OpenInNewTabRequest{h.path, std::nullopt});
    } else {
        const std::filesystem::path parent = h.path.parent_path();
        // Without a distinct parent folder, as with a root path, nothing is asked at all.
        if (parent.empty() || parent == h.path) return;
        out.ask(OpenInNewTabRequest{parent, h.path});
    }
    // Comes last because requests run in order and the new tab can change what lies under the
    // cursor.
    out.ask(RefreshHoverRequest{});
}

bool scroll_sidebar(Sidebar& sb, float dy, float window_height) {
    if (search_query_present(sb)) {
        const float before = sb.search.results_scroll;
        sb.search.results_scroll =
            clamped_results_scroll(sb.search.hits.size(), sb.search.results_scroll - dy, window_height);
        // False when clamping gives back the old offset, so no redraw is reported at the end of
        // the list.
        return sb.search.results_scroll != before;
    }
    const float before = sb.scroll;
    sb.scroll -= dy;
    sb.scroll = clamped_sidebar_scroll(sb, window_height);
    return sb.scroll != before;
}

}  // namespace folvin::sidebar
