#pragma once
// Items renamed on disk, as the panes follow them: every path a pane keeps at or below a renamed item
// (a tab's location and history, its selection, focus and anchor, the folders opened in its tree, its
// column chain) moves with the item to its new path.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/file_ops.h"
#include "panes/path_keys.h"

namespace folvin::panes {

// Items renamed at once: each pair's item went from its old path to its new one. Where an old path lies
// inside another (a folder renamed inside a renamed folder), what lies in both goes with the deeper.
struct PathMoves {
    std::vector<std::pair<std::string, std::string>> keys;  // (old path, new path) as path keys

    PathMoves() = default;
    explicit PathMoves(std::span<const files::RenamePair> moves);
    bool empty() const { return keys.empty(); }
    // Where a path (as a key) stands now: moved along with the pair whose old path is it or lies above
    // it; none when no pair's item holds it.
    std::optional<std::string> moved(std::string_view key) const;
    std::optional<std::filesystem::path> moved(const std::filesystem::path& path) const;
};

// Which names of a folder held an item before its renames were reported (as the folder is listed).
using HeldNames = std::function<bool(std::string_view name)>;

// Renames as a folder's watch reports them, one after another within `folder` as (old name, new name):
// what they come to at once, each item's first name to its last (an item renamed and renamed back is
// left out). The system reports an exchange of two names (renameat2 with RENAME_EXCHANGE, `mv
// --exchange`) as two renames, each onto the other's name: a rename onto a name that holds an item,
// followed at once by that name's rename onto the first, is an exchange, and both items moved (an item
// renamed over another and back would leave the other gone, its name free). `held` tells the names that
// held an item before the renames; without it only names that came by a rename of the report are known
// to hold one.
std::vector<files::RenamePair> net_renames(const std::filesystem::path& folder,
                                           std::span<const std::pair<std::string, std::string>> renamed,
                                           const HeldNames& held = {});

// The pairs a rename of items of a tree did (the places of their items at its end, as rename_paths gives
// them), as steps of items renamed at once, the shallowest first: after each step the paths of the next
// one are those the tree has.
std::vector<std::vector<files::RenamePair>> rename_steps(std::span<const files::RenamePair> done);

// The same pairs as one step: each item from its path before the whole rename to its path at the end,
// so that what was opened or selected in a renamed folder inside a renamed folder is looked for only
// where it is now.
std::vector<files::RenamePair> whole_renames(std::span<const files::RenamePair> done);

// The renames the folder watch reports, told apart by what they are, never by when they come. The
// watch reads the system's events in turns, and sends a folder's renames of one turn once for every
// tab that follows the folder: that report is followed once. This program's own renames are followed
// as they are made, and the watch reports them too: they are known by the operation's pairs and by the
// watch's order (a turn that began reading after they were noted comes after every report of them).
// Another program's rename of the same names, made again later, is a report of a later turn and is
// followed.
struct WatchedRenames {
    // The turn whose reports came last (as FolderWatchMessage::turn numbers it), and the folders whose
    // report of it was followed.
    std::uint64_t turn = 0;
    PathSet followed;
    // This program's own renames the watch may still report: the folder, the pairs (paths as keys), and
    // how many reads of the system's events the watch had begun when they were noted (after they were
    // made).
    struct Own {
        std::string folder;
        std::vector<std::pair<std::string, std::string>> pairs;
        std::uint64_t reads = 0;
    };
    std::vector<Own> own;

    // Notes renames this program made and followed (items of one step, of any folders).
    void note_own(std::span<const files::RenamePair> step, std::uint64_t reads);
    // True the first time a folder's report of a turn comes (its renames, or its own move), false for the
    // same report sent for another tab.
    bool first_report(const std::filesystem::path& folder, std::uint64_t report_turn);
    // A folder's renames as a turn of the watch reports them (old name, new name, in order): what they
    // come to that is still to be followed. Nothing when the report was followed already; this program's
    // own renames are left out.
    // `held`: the folder's names before them, as net_renames takes them.
    std::vector<files::RenamePair> take(const std::filesystem::path& folder, std::uint64_t report_turn,
                                        std::span<const std::pair<std::string, std::string>> renamed,
                                        const HeldNames& held = {});
};

}  // namespace folvin::panes
