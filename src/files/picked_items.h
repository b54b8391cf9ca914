#pragma once
// Items as a person picked them in a list, and where they are when an operation acts on them.
//
// A row remembers which item it shows, as listed (FileEntry::inode and birth). An operation on picked
// items (delete, cut, copy, rename, batch rename, a drag's copy or move) looks at each of them as it
// begins, on the thread that does the work: while its path holds the item picked, the path is acted on;
// an item renamed within its folder since (the window has not seen it yet) is found there by its number
// and acted on where it is; a path that another item has taken since (two names exchanged, a file saved
// anew under its name) is left alone, and the operation says so. Where the file system keeps no item
// numbers (FAT and exFAT, and FUSE, which hands them out per lookup), what it does keep is compared: the
// item's kind, and a file's size and time at the file system's resolution, so that the item that is
// there is never refused for a number it was given anew.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <vector>

#include "files/entry.h"

namespace folvin::files {

struct RenamePair;

// An item as a row showed it when it was picked; or a path alone, of which nothing was shown (an
// operation then acts on the path as it is).
struct PickedItem {
    std::filesystem::path path;
    ItemId item;  // as listed (a number where the file system keeps them); nothing for a path alone
    bool is_dir = false, folder_link = false, special = false;
    bool metadata = false;  // the row showed its size and time (it was not listed names first)
    std::uint64_t size = 0;
    RowTime modified;
    bool operator==(const PickedItem&) const = default;
};

// The item a row shows, at the row's path.
PickedItem picked_row(const FileEntry& row);
// Paths alone.
std::vector<PickedItem> picked_paths(const std::vector<std::filesystem::path>& paths);
std::vector<std::filesystem::path> paths_of(std::span<const PickedItem> items);

// A picked path that holds another item now (or the item picked no longer shows as it did), left
// alone: the path and the item there now (unknown where the file system keeps no numbers).
struct ChangedItem {
    std::filesystem::path path;
    ItemId now;
    bool operator==(const ChangedItem&) const = default;
};

// Whether an operation follows a picked item that its folder holds under another name now (a copy, a
// move, a deletion), or leaves it (a rename, whose new name was made from the old).
enum class FollowRenamed : std::uint8_t { yes, no };

// Where one picked item is now: its path while that holds it, else the path in its folder that holds
// it (found by its number); the path as well when nothing is there and the item is not found (the
// operation fails on it as on any item gone). What holds the path instead when another item does.
std::expected<std::filesystem::path, ChangedItem> find_picked(const PickedItem& item,
                                                              FollowRenamed follow = FollowRenamed::yes);

// The same for the items of one operation, in their order.
struct PickedNow {
    std::vector<std::filesystem::path> paths;  // to act on
    std::vector<ChangedItem> changed;          // left alone
};
PickedNow find_picked(std::span<const PickedItem> items, FollowRenamed follow = FollowRenamed::yes);

// The renames of a plan (old path → new path) whose items are still those picked at their old paths
// (the picked items named by those paths; a pair of a path not among them goes as it is), and the
// paths another item has taken since, whose pairs are left out.
struct PickedPairs {
    std::vector<RenamePair> pairs;
    std::vector<ChangedItem> changed;
};
PickedPairs keep_picked_pairs(std::vector<RenamePair> plan, std::span<const PickedItem> picked);

}  // namespace folvin::files
