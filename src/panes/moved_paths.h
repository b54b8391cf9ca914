#pragma once
// Items renamed on disk, as the panes follow them: every path a pane keeps at or below a renamed item
// (a tab's location and history, its selection, focus and anchor, the folders opened in its tree, its
// column chain) moves with the item to its new path.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/file_ops.h"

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

// Renames as a folder's watch reports them, one after another within `folder` as (old name, new name):
// what they come to at once, each item's first name to its last (an item renamed and renamed back is
// left out).
std::vector<files::RenamePair> net_renames(const std::filesystem::path& folder,
                                           std::span<const std::pair<std::string, std::string>> renamed);

// The pairs a rename of items of a tree did (the places of their items at its end, as rename_paths gives
// them), as steps of items renamed at once, the shallowest first: after each step the paths of the next
// one are those the tree has.
std::vector<std::vector<files::RenamePair>> rename_steps(std::span<const files::RenamePair> done);

// The same pairs as one step: each item from its path before the whole rename to its path at the end,
// so that what was opened or selected in a renamed folder inside a renamed folder is looked for only
// where it is now.
std::vector<files::RenamePair> whole_renames(std::span<const files::RenamePair> done);

}  // namespace folvin::panes
