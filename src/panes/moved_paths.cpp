// Items renamed on disk, followed by the tabs: the paths a Tab keeps move with the items they lie in,
// and what it had opened there is listed at the new place.
#include "panes/moved_paths.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "files/tags.h"
#include "panes/path_keys.h"
#include "panes/tab.h"

namespace folvin::panes {

namespace fs = std::filesystem;

PathMoves::PathMoves(std::span<const files::RenamePair> moves) {
    keys.reserve(moves.size());
    for (const files::RenamePair& m : moves) {
        std::string from = path_key(m.old_path), to = path_key(m.new_path);
        if (!from.empty() && from != to) keys.emplace_back(std::move(from), std::move(to));
    }
    // The deepest first: of the old paths a path lies in, the first found is the nearest.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

std::optional<std::string> PathMoves::moved(std::string_view key) const {
    for (const auto& [from, to] : keys) {
        if (key == from) return to;
        if (key_is_strict_ancestor(from, key)) return path_key(files::rebase_path(fs::path(key), fs::path(from), fs::path(to)));
    }
    return std::nullopt;
}

std::optional<fs::path> PathMoves::moved(const fs::path& path) const {
    auto key = moved(std::string_view(path_key(path)));
    if (!key) return std::nullopt;
    return fs::path(std::move(*key));
}

std::vector<files::RenamePair> net_renames(const fs::path& folder,
                                           std::span<const std::pair<std::string, std::string>> renamed,
                                           const HeldNames& held) {
    // Each name the folder holds now that came by a rename, with the first name of its item; and the
    // names the renames so far emptied or filled.
    std::map<std::string, std::string> first_of;
    std::map<std::string, bool, std::less<>> holds;
    const auto holds_item = [&](const std::string& name) {
        if (const auto it = holds.find(name); it != holds.end()) return it->second;
        return held && held(name);
    };
    const auto first_name = [&](const std::string& name) {
        const auto it = first_of.find(name);
        return it == first_of.end() ? name : it->second;
    };
    for (std::size_t i = 0; i < renamed.size(); ++i) {
        const auto& [from, to] = renamed[i];
        if (from == to) continue;
        if (i + 1 < renamed.size() && renamed[i + 1].first == to && renamed[i + 1].second == from && holds_item(to)) {
            // An exchange: each item takes the other's name.
            std::string was_from = first_name(from), was_to = first_name(to);
            first_of.insert_or_assign(to, std::move(was_from));
            first_of.insert_or_assign(from, std::move(was_to));
            holds.insert_or_assign(from, true);
            holds.insert_or_assign(to, true);
            ++i;
            continue;
        }
        std::string first = from;
        if (const auto it = first_of.find(from); it != first_of.end()) {
            first = std::move(it->second);
            first_of.erase(it);
        }
        first_of.insert_or_assign(to, std::move(first));
        holds.insert_or_assign(from, false);
        holds.insert_or_assign(to, true);
    }
    std::vector<files::RenamePair> out;
    for (const auto& [now, first] : first_of)
        if (now != first) out.push_back({folder / first, folder / now});
    return out;
}

std::vector<std::vector<files::RenamePair>> rename_steps(std::span<const files::RenamePair> done) {
    std::map<std::size_t, std::vector<files::RenamePair>> by_depth;
    for (const files::RenamePair& p : done) {
        const std::string key = path_key(p.old_path);
        by_depth[static_cast<std::size_t>(std::count(key.begin(), key.end(), '/'))].push_back(p);
    }
    std::vector<std::vector<files::RenamePair>> steps;
    steps.reserve(by_depth.size());
    for (auto& [depth, pairs] : by_depth) steps.push_back(std::move(pairs));
    return steps;
}

std::vector<files::RenamePair> whole_renames(std::span<const files::RenamePair> done) {
    // Where each item of the steps taken was before the rename, by its path (key) now.
    std::unordered_map<std::string, std::string> was;
    std::vector<files::RenamePair> whole;
    whole.reserve(done.size());
    for (const std::vector<files::RenamePair>& step : rename_steps(done)) {
        const std::size_t first = whole.size();
        for (const files::RenamePair& p : step) {
            // An item in a folder renamed at an earlier step lay at that folder's old path (the nearest
            // such folder's).
            std::string from = path_key(p.old_path);
            for (std::size_t cut = from.rfind('/'); cut != std::string::npos && cut > 0; cut = from.rfind('/', cut - 1)) {
                if (const auto it = was.find(from.substr(0, cut)); it != was.end()) {
                    from = it->second + from.substr(cut);
                    break;
                }
            }
            whole.push_back({fs::path(std::move(from)), p.new_path});
        }
        for (std::size_t i = first; i < whole.size(); ++i) was.insert_or_assign(path_key(whole[i].new_path), whole[i].old_path.native());
    }
    return whole;
}

// ---- WatchedRenames ----

void WatchedRenames::note_own(std::span<const files::RenamePair> step, std::uint64_t reads) {
    for (const files::RenamePair& p : step) {
        std::string from = path_key(p.old_path), to = path_key(p.new_path);
        if (from.empty() || from == to) continue;
        std::string folder = path_key(p.new_path.parent_path());
        auto it = std::find_if(own.begin(), own.end(), [&](const Own& o) { return o.reads == reads && o.folder == folder; });
        if (it == own.end()) it = own.insert(own.end(), Own{std::move(folder), {}, reads});
        it->pairs.emplace_back(std::move(from), std::move(to));
    }
}

bool WatchedRenames::first_report(const fs::path& folder, std::uint64_t report_turn) {
    if (report_turn != turn) {
        // A later turn: the reports of the one before have all come. Own renames noted before a turn that
        // came before this one began reading were reported by then, if ever: a rename of the same names
        // reported from now on is another one.
        turn = report_turn;
        followed.clear();
        std::erase_if(own, [&](const Own& o) { return o.reads < report_turn; });
    }
    return followed.insert(path_key(folder)).second;
}

std::vector<files::RenamePair> WatchedRenames::take(const fs::path& folder, std::uint64_t report_turn,
                                                    std::span<const std::pair<std::string, std::string>> renamed,
                                                    const HeldNames& held) {
    if (!first_report(folder, report_turn)) return {};
    std::vector<files::RenamePair> net = net_renames(folder, renamed, held);
    const std::string key = path_key(folder);
    // What this program renamed there itself was followed when it was made: each of its pairs takes one
    // pair of the report out, once.
    for (Own& o : own) {
        if (o.folder != key) continue;
        std::erase_if(o.pairs, [&](const std::pair<std::string, std::string>& mine) {
            const auto it = std::find_if(net.begin(), net.end(), [&](const files::RenamePair& p) {
                return path_key(p.old_path) == mine.first && path_key(p.new_path) == mine.second;
            });
            if (it == net.end()) return false;
            net.erase(it);
            return true;
        });
    }
    std::erase_if(own, [](const Own& o) { return o.pairs.empty(); });
    return net;
}

// ---- Tab ----

std::vector<ListingRequest> Tab::follow_moves(const ui::TextShaper& text, const PathMoves& moves) {
    std::vector<ListingRequest> jobs;
    if (moves.empty()) return jobs;
    const auto move = [&](fs::path& p) {
        auto to = moves.moved(p);
        if (to) p = std::move(*to);
        return to.has_value();
    };
    const auto move_optional = [&](std::optional<fs::path>& p) { return p && move(*p); };
    // Moves the keys of a set that lie in a moved item; answers their new keys.
    const auto move_keys = [&](PathSet& set) {
        std::vector<std::pair<std::string, std::string>> changed;
        for (const std::string& key : set)
            if (auto to = moves.moved(std::string_view(key))) changed.emplace_back(key, std::move(*to));
        std::vector<std::string> now;
        for (const auto& [from, to] : changed) set.erase(from);
        for (auto& [from, to] : changed) {
            set.insert(to);
            now.push_back(std::move(to));
        }
        return now;
    };

    // What the user picked, with which item each pick is: the rows show the items at their old paths
    // until the folders that hold them take the renames, and another item may show at a new path meanwhile
    // (two names exchanged).
    std::vector<std::pair<std::string, files::ItemId>> carried;
    std::vector<std::string> left;
    const auto carry = [&](const std::string& from) {
        const auto to = moves.moved(std::string_view(from));
        if (!to) return;
        files::ItemId item;
        if (const auto it = picked_as.find(from); it != picked_as.end()) {
            item = it->second;
        } else if (const auto e = entry_at(from)) {
            item = files::item_id(entries[*e]);
        }
        left.push_back(from);
        if (item.known()) carried.emplace_back(*to, item);
    };
    for (const std::string& key : selection) carry(key);
    if (focus) carry(path_key(*focus));
    if (anchor) carry(path_key(*anchor));
    bool picked = !move_keys(selection).empty();
    picked = move_optional(focus) || picked;
    picked = move_optional(anchor) || picked;
    for (const std::string& key : left) picked_as.erase(key);
    for (auto& [key, item] : carried) picked_as.insert_or_assign(std::move(key), item);
    if (picked) ++selection_epoch;
    // What the user opened: the folders of the tree, the column chain, and the folders expanded mode
    // was still to list.
    std::vector<std::string> opened = move_keys(expanded);
    for (std::size_t k = 0; k < columns.size(); ++k)
        if (move(columns[k]) && k > 0) opened.push_back(path_key(columns[k]));
    for (std::optional<fs::path>& chosen : column_selected) move_optional(chosen);
    for (fs::path& queued : expansion_queue) move(queued);

    // The location and the places around it.
    const bool location_moved = is_real_folder_location(location) && move(location);
    for (fs::path& place : history) move(place);
    if (move(trail_path)) {
        trail_segments = path_segments(trail_path);
        trail_labels = build_trail_labels(text, trail_segments);
    }
    if (location_moved) {
        // Every row lies in the moved folder: it is listed whole at its new place, with the folders
        // opened in it, the column chain, the selection and the focus, all at their new paths.
        title = location_title(location);
        title_label = text(title);
        reload(text);
        return jobs;
    }
    if (opened.empty()) return jobs;
    // The opened folders are listed at their new paths (the rows at the old ones go when the folder
    // holding the renamed item takes its change); one that is no longer a folder is closed.
    ++listing_epoch;
    std::sort(opened.begin(), opened.end());
    opened.erase(std::unique(opened.begin(), opened.end()), opened.end());
    for (const std::string& key : opened) {
        if (listing_known(key)) {
            // A folder opened where another moved folder was (two folders' names exchanged): its rows
            // there are the other's items; it is listed again at once.
            if (moves.moved(std::string_view(key)) && listed.contains(key))
                if (auto rows = files::list_location(fs::path(key))) apply_relisting(text, fs::path(key), std::move(*rows));
            continue;
        }
        std::error_code ec;
        if (!fs::is_directory(fs::path(key), ec)) {
            expanded.erase(key);
            continue;
        }
        if (auto request = request_listing(key)) jobs.push_back(std::move(*request));
    }
    refresh_soon(text);
    return jobs;
}

}  // namespace folvin::panes
