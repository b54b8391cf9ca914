// Navigation of a Tab: the texts and breadcrumb trail of a location, moving to a location, the
// history, going up, reloading in place with the expanded folders, the missing-location notice
// and the start page rows.
#include <algorithm>
#include <system_error>

#include <tbb/parallel_for.h>

#include "base/utf8.h"
#include "files/drives.h"
#include "files/folder_watch.h"
#include "files/listing.h"
#include "files/sorting.h"
#include "files/tags.h"
#include "panes/tab.h"
#include "settings/i18n.h"
#include "settings/keymap.h"

namespace folvin::panes {

namespace fs = std::filesystem;

// Judges the kind of location only, not whether the folder still exists; a deleted folder passes
// here and set_missing_notice finds it. go_up relies on this to tell paths with a parent from
// virtual ones.
bool is_real_folder_location(const fs::path& location) {
    return !location.empty() && !is_welcome_location(location) && !is_tag_location(location);
}

namespace {

// The last component of a normalised key; empty when it has none ("/").
std::string_view last_component(std::string_view key) {
    const auto slash = key.rfind('/');
    // "/home/a" gives "a", "/" gives "", and a key without a slash is returned whole. The result
    // is a view into `key`, so the caller's string must outlive it.
    return slash == std::string_view::npos ? key : key.substr(slash + 1);
}

// A folder, or a link to one.
bool is_existing_folder(const fs::path& p) {
    // The error_code overload makes an unreachable or vanished path come out as false instead of
    // throwing, and status follows links, so a link to a folder counts as one.
    std::error_code ec;
    return fs::is_directory(fs::status(p, ec));
}

// The title of a path that is not a virtual location or a drive root; `strip_root` gives the
// text of a path without a last component with its trailing separators removed.
std::string folder_title(const fs::path& path, bool strip_root) {
    // Kept in a named string because `last` points into it.
    const std::string key = path_key(path);
    const std::string_view last = last_component(key);
    if (!last.empty()) return base::lossy_utf8(last);
    const std::string& whole = path.native();
    if (strip_root) {
        // Stripping "D:\" leaves "D:". A path of separators alone strips to nothing and falls
        // through to its unstripped text, so the title does not come out blank.
        std::string_view t = whole;
        while (!t.empty() && (t.back() == '/' || t.back() == '\\')) t.remove_suffix(1);
        if (!t.empty()) return base::lossy_utf8(t);
    }
    return base::lossy_utf8(whole);
}

// The order of the tests matters: the virtual locations go first since they are no folder paths,
// and the trail's root case comes before the drive test so that a breadcrumb shows the bare root
// while a tab title gets the longer display title.
std::string title_of(const fs::path& path, bool trail) {
    if (path.empty()) return std::string(settings::tr("此电脑", "This PC"));
    if (is_welcome_location(path)) return std::string(settings::tr("起始页", "Start Page"));
    if (auto tag = parse_tag_location(path)) return files::lookup_tag_name(*tag);
    if (trail && last_component(path_key(path)).empty()) return folder_title(path, true);
    if (files::is_drive_root(path)) return files::path_display_title(path);
    return folder_title(path, false);
}

}  // namespace

std::string location_title(const fs::path& path) { return title_of(path, false); }

// Collects from the location outwards and then reverses. A key of "/home/a" ends as "", "/",
// "/home", "/home/a"; the leading empty path is This PC, and for the empty path it is the sole
// segment, so the result has at least one element.
std::vector<fs::path> path_segments(const fs::path& path) {
    std::vector<fs::path> out;
    if (!path.empty()) {
        fs::path p(path_key(path));
        out.push_back(p);
        while (p.has_parent_path()) {
            fs::path parent = p.parent_path();
            // The parent of a root is the root itself, so without this test the loop would not
            // end.
            if (parent.empty() || parent == p) break;
            out.push_back(parent);
            p = std::move(parent);
        }
    }
    out.emplace_back();
    std::reverse(out.begin(), out.end());
    return out;
}

std::vector<render::TextLabel> build_trail_labels(const ui::TextShaper& text, const std::vector<fs::path>& segments) {
    std::vector<render::TextLabel> out;
    out.reserve(segments.size());
    // One label per segment in the same order, so an index into trail_segments also addresses its
    // label.
    for (const auto& s : segments) out.push_back(text(title_of(s, true)));
    return out;
}

// The start page is swapped for the empty path, This PC; other locations pass unchanged.
fs::path location_for_new_tab(const fs::path& path) { return is_welcome_location(path) ? fs::path() : path; }

// ---- Start page ----

StartPageRows build_start_page_rows(const ui::TextShaper& text) {
    using settings::Command;
    StartPageRows out;
    for (Command c : {Command::TogglePalette, Command::NewTab, Command::FocusSidebarSearch}) {
        const settings::KeyChord chord = settings::chord_for_command(c);
        // A command without a shortcut gets no row, so a row's position does not tell its command;
        // each row carries its own code for that.
        if (chord.is_unbound()) continue;
        out.rows.push_back(StartPageRow{text(settings::command_display_name(c)), text(settings::chord_text(chord)),
                                        static_cast<std::uint8_t>(c)});
    }
    out.rows.push_back(StartPageRow{text(settings::tr("安装 / 集成到系统", "Install / Integrate")), text("\u25B8"),
                                    START_ROW_INSTALL});
    out.generation = settings::WELCOME_GENERATION.load(std::memory_order_relaxed);
    out.english = settings::is_english();
    return out;
}

std::optional<std::size_t> start_page_hit_test(const StartPageLayout& layout, float x, float y,
                                               const StartPageRows& rows) {
    // Bands are half open and start a pitch apart, so a y in the space between two rows hits
    // nothing.
    for (std::size_t i = 0; i < rows.rows.size(); ++i) {
        const float top = layout.top + static_cast<float>(i) * layout.pitch;
        if (y < top || y >= top + layout.row_height) continue;
        // The hit width follows the texts of each row. With the centre at 400, a name 100 wide and
        // a right text 40 wide, it runs from 400 - 12 - 100 - 8 = 280 up to 400 + 12 + 40 + 16 + 8
        // = 476, the end excluded.
        const float left = layout.centre_x - 12 - render::measure_label(rows.rows[i].name) - 8;
        const float right = layout.centre_x + 12 + render::measure_label(rows.rows[i].right) + 16 + 8;
        if (x >= left && x < right) return i;
    }
    return std::nullopt;
}

// ---- Moving between locations ----

bool Tab::load_entries() {
    // Replaces the rows and returns true when the location could not be listed. It also drops the
    // selection, anchor and focus, so a caller that wants to keep them must take them out first,
    // as reload and relist_in_place do.
    settle_view_jobs();
    auto listing = files::list_location_full(location, listing_options());
    const bool failed = !listing.has_value();
    // A failed listing is taken in as an empty one, so the old location's rows do not stay on
    // show.
    take_listing(failed ? files::Listing{} : std::move(*listing));
    // Set after take_listing so that the marker for an unreadable folder is the value that
    // remains.
    if (failed) watch_fingerprint = files::UNREADABLE_FINGERPRINT;
    tree_order.clear();
    stats_requested = false;
    selection.clear();
    picked_as.clear();
    ++selection_epoch;
    anchor.reset();
    focus.reset();
    hovered_row.reset();
    stats_queue.clear();
    deferred_stats.clear();
    return failed;
}

void Tab::set_missing_notice(const ui::TextShaper& text, bool on) {
    if (on) {
        missing = true;
        // The label is shaped once and kept while the location stays missing, so repeated failing
        // reloads do not shape it again.
        if (!missing_notice)
            missing_notice = text(settings::tr("此位置已不存在或无法访问", "This location no longer exists or is inaccessible"));
    } else {
        if (missing) {
            missing = false;
            missing_notice.reset();
        }
        // The trail ends at the location, which was just listed, so its segments need no disk
        // checks. The index equal to the segment count means that none is missing.
        if (same_location(trail_path, location)) {
            first_missing_segment = trail_segments.size();
            return;
        }
    }
    first_missing_segment = trail_segments.size();
    // Reached when the location is missing or the trail runs deeper than it. For "", "/", "/home",
    // "/home/a" with the last folder deleted the result is 3; virtual segments are skipped because
    // they have no folder to test.
    for (std::size_t i = 0; i < trail_segments.size(); ++i) {
        const fs::path& s = trail_segments[i];
        if (s.empty() || is_welcome_location(s) || is_tag_location(s)) continue;
        if (!is_existing_folder(s)) {
            first_missing_segment = i;
            break;
        }
    }
}

// Moves the tab without touching the history; go_to, go_back and go_forward set history_index
// before they call it.
void Tab::navigate(const ui::TextShaper& text, const fs::path& path) {
    cancel_jobs();
    generation = next_listing_generation();
    // New flag objects instead of resetting the old ones: a job that still holds the old pointer
    // must not see its flag change back.
    cancel_flag = std::make_shared<std::atomic<bool>>(false);
    stats_wake_flag = std::make_shared<std::atomic<bool>>(true);
    location = path;
    title = location_title(location);
    const bool failed = load_entries();
    filter_field.clear(text);
    filter_query.clear();
    expanded.clear();
    expansion_queue.clear();
    truncated = false;
    reset_entry_labels();
    title_label = text(title);
    // Going to a folder on the current trail keeps the deeper segments: from "/home/a/b" to
    // "/home" the trail stays, to "/home/c" it is rebuilt. This has to come before
    // set_missing_notice, which walks the segments.
    if (!location_starts_with(trail_path, location)) {
        trail_path = location;
        trail_segments = path_segments(location);
        trail_labels = build_trail_labels(text, trail_segments);
    }
    set_missing_notice(text, failed);
    trail_scroll = 0;
    list_scroll = 0;
    gallery_shown = gallery_target = 0;
    preview_zoom = 1;
    preview_pan[0] = preview_pan[1] = 0;
    preview_rotation_memory.clear();
    preview_rotation = 0;
    preview_shown_path.reset();
    text_shown_path.reset();
    pdf_shown_path.reset();
    preview_fade = text_scroll = pdf_scroll = 0;
    pdf_page = 0;
    clear_columns();
    hovered_row.reset();
    if (is_welcome_location(location)) {
        if (!start_page) start_page = build_start_page_rows(text);
    } else {
        start_page.reset();
    }
    refresh(text);
}

bool Tab::go_to(const ui::TextShaper& text, const fs::path& path) {
    // Going to the current location adds no history entry and does not list again.
    if (same_location(path, location)) return false;
    // Drops the entries after the current one before adding: with A, B, C at index 0, going to D
    // leaves A, D at index 1, and forward is no longer possible.
    history.resize(history_index + 1);
    history.push_back(path);
    history_index = history.size() - 1;
    navigate(text, path);
    return true;
}

bool Tab::go_back(const ui::TextShaper& text) {
    if (history_index == 0) return false;
    --history_index;
    // Passes a copy, so that navigate does not hold a reference into the history.
    navigate(text, fs::path(history[history_index]));
    return true;
}

bool Tab::go_forward(const ui::TextShaper& text) {
    // Adding 1 on the left avoids size() - 1, which would wrap round for an empty history.
    if (history_index + 1 >= history.size()) return false;
    ++history_index;
    navigate(text, fs::path(history[history_index]));
    return true;
}

bool Tab::go_up(const ui::TextShaper& text) {
    if (location.empty()) return false;
    // Stays empty, meaning This PC, for a drive root, the start page, a tag and a root that is its
    // own parent. The move goes through go_to, so it becomes a history entry and back returns from
    // it.
    fs::path target;
    if (is_real_folder_location(location) && !files::is_drive_root(location)) {
        const fs::path key(path_key(location));
        fs::path parent = key.parent_path();
        if (parent != key) target = std::move(parent);
    }
    go_to(text, target);
    return true;
}

namespace {

// What the user picked in a tab, taken out before the location is listed again and given back for
// the paths the new rows still have, each pick to the item it was (found where the rows show it).
struct Picked {
    PathSet selection;
    std::optional<fs::path> anchor, focus;
    std::vector<Tab::LostPick> items;
};

Picked take_picked(Tab& t) {
    // Asked for while the tab still has its selection, which the next line moves out.
    std::vector<Tab::LostPick> items = t.picks_as_picked();
    Picked p{std::move(t.selection), std::move(t.anchor), std::move(t.focus), std::move(items)};
    t.selection.clear();
    // A moved-from optional still counts as holding a value, so both need an explicit reset.
    t.anchor.reset();
    t.focus.reset();
    return p;
}

void give_back_paths(Tab& t, Picked p) {
    // With nothing picked, the scan over all rows and the new selection epoch are both skipped.
    if (p.selection.empty() && !p.anchor && !p.focus) return;
    const std::string focus_key = p.focus ? path_key(*p.focus) : std::string();
    const std::string anchor_key = p.anchor ? path_key(*p.anchor) : std::string();
    bool focus_found = false, anchor_found = false;
    std::vector<std::uint32_t> kept;
    std::string scratch;
    for (std::uint32_t i = 0; i < t.entries.size(); ++i) {
        const std::string_view bytes = files::path_bytes(t.entries[i]);
        const std::string_view key = key_view(bytes, scratch);
        if (!p.selection.empty() && p.selection.contains(key)) kept.push_back(i);
        focus_found = focus_found || (p.focus && key == focus_key);
        anchor_found = anchor_found || (p.anchor && key == anchor_key);
    }
    // A tab lists a path once: as many found as picked means every picked path is still there.
    if (kept.size() == p.selection.size()) {
        // The whole set is moved back without building keys again; with 3 picked and 2 found, the
        // other branch inserts just those 2.
        t.selection = std::move(p.selection);
    } else {
        for (std::uint32_t i : kept) {
            const std::string_view bytes = files::path_bytes(t.entries[i]);
            t.selection.insert(is_path_key(bytes) ? std::string(bytes) : path_key(bytes));
        }
    }
    ++t.selection_epoch;
    // A focus or anchor whose row is gone stays empty, as take_picked left it.
    if (focus_found) t.focus = std::move(p.focus);
    if (anchor_found) t.anchor = std::move(p.anchor);
}

void give_back_picked(Tab& t, Picked p) {
    // The items are taken out first because `p` is moved away on the next line.
    std::vector<Tab::LostPick> items = std::move(p.items);
    give_back_paths(t, std::move(p));
    t.keep_picks(std::move(items));
}

}  // namespace

std::vector<std::uint32_t> Tab::reload(const ui::TextShaper& text) {
    PathMap<files::FolderStats> remembered;
    for (const auto& e : entries) {
        if (!e.stats) continue;
        const auto& s = *e.stats;
        // An unfinished count with nothing in it is not worth keeping, so its folder is counted
        // anew. A finished count of zero is kept, and so is a partial one.
        if (s.complete || s.folders != 0 || s.files != 0 || s.bytes != 0)
            remembered.emplace(path_key(files::path_bytes(e)), s);
    }
    // The folders listed below the location again: those opened in the tree, and in expanded mode
    // every one listed so far (the mode goes on from there for the rest).
    PathSet opened = std::move(expanded);
    // A moved-from set has unspecified contents; the folders that still exist are put back one by
    // one below.
    expanded.clear();
    std::vector<std::string> below(opened.begin(), opened.end());
    if (expanded_mode) {
        // The location itself is left out because load_entries lists it.
        const std::string own = path_key(location);
        for (const auto& k : listed)
            if (k != own && !opened.contains(k)) below.push_back(k);
    }
    // Must come before load_entries, which clears the picks.
    Picked picked = take_picked(*this);
    cancel_pending_listings();
    expansion_queue.clear();
    truncated = false;

    const bool failed = load_entries();
    set_missing_notice(text, failed);
    // Taken before the children come in: rows below this index belong to the location itself,
    // which the choice of folders to count depends on.
    const std::size_t own_rows = entries.size();

    // Fewer slashes means further out: "/a" has 1, "/a/b" has 2, so a folder's own row is there
    // before its children are taken in.
    std::stable_sort(below.begin(), below.end(), [](const std::string& a, const std::string& b) {
        return std::count(a.begin(), a.end(), '/') < std::count(b.begin(), b.end(), '/');
    });
    // Listed side by side; taken in, outer folders first, on this thread. An opened folder that is
    // gone is forgotten, one that cannot be listed stays opened with no children; another folder
    // that cannot be listed is left for expanded mode to list again.
    std::vector<std::optional<std::vector<files::FileEntry>>> lists(below.size());
    // Each task writes just its own slot and only reads `opened`, so no lock is needed. An empty
    // slot means skip the folder; a slot with an empty list means opened without children.
    tbb::parallel_for(std::size_t(0), below.size(), [&](std::size_t i) {
        const fs::path folder(below[i]);
        const bool open = opened.contains(below[i]);
        if (open && !is_existing_folder(folder)) return;
        auto rows = files::list_location(folder);
        if (rows)
            lists[i] = std::move(*rows);
        else if (open)
            lists[i].emplace();
    });
    for (std::size_t i = 0; i < below.size(); ++i) {
        if (!lists[i]) continue;
        if (opened.contains(below[i])) expanded.insert(below[i]);
        ingest_children_chunk(fs::path(below[i]), std::move(*lists[i]), true);
    }
    // Only now, with the children in place, can picks inside the opened folders be found again.
    give_back_picked(*this, std::move(picked));

    std::vector<std::uint32_t> need_stats;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto& e = entries[i];
        if (!gets_folder_stats(e)) continue;
        // Matched by path because the row numbers may have changed with the new listing.
        if (auto it = remembered.find(path_key(files::path_bytes(e))); it != remembered.end()) {
            files::store_folder_stats(e, it->second);
        } else if (!expanded_mode || i < own_rows) {
            // Rows expanded mode loaded below the location are not counted (nor were they before).
            need_stats.push_back(static_cast<std::uint32_t>(i));
        }
    }
    // The column view lists its chain again; another view starts a fresh chain when it enters it.
    if (view_mode == ViewMode::column_view)
        relist_columns();
    else
        clear_columns();
    reset_entry_labels();
    refresh(text);
    return need_stats;
}

void Tab::relist_in_place(const ui::TextShaper& text) {
    // Unlike reload, this starts a new listing generation and closes the opened folders, so
    // give_back_paths finds only picks among the location's own rows.
    cancel_jobs();
    generation = next_listing_generation();
    cancel_flag = std::make_shared<std::atomic<bool>>(false);
    stats_wake_flag = std::make_shared<std::atomic<bool>>(true);
    Picked picked = take_picked(*this);
    const bool failed = load_entries();
    set_missing_notice(text, failed);
    expanded.clear();
    expansion_queue.clear();
    truncated = false;
    give_back_picked(*this, std::move(picked));
    clear_columns();
    reset_entry_labels();
    refresh(text);
}

}  // namespace folvin::panes
