// Picked items looked at as an operation begins: by their numbers where the file system keeps them,
// else by what it keeps of them; an item renamed within its folder is found there by its number.
#include "files/picked_items.h"

#include <chrono>
#include <map>

#include "files/file_ops.h"
#include "platform/dir_reader.h"
#include "platform/file_times.h"

namespace folvin::files {

namespace fs = std::filesystem;

PickedItem picked_row(const FileEntry& row) {
    PickedItem p;
    p.path = fs::path(row.path.view());
    p.item = item_id(row);
    p.is_dir = row.is_dir;
    p.folder_link = row.folder_link;
    p.special = row.special;
    p.metadata = !row.metadata_pending && row.modified.has_value();
    p.size = row.size;
    p.modified = row.modified;
    return p;
}

std::vector<PickedItem> picked_paths(const std::vector<fs::path>& paths) {
    std::vector<PickedItem> out(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) out[i].path = paths[i];
    return out;
}

std::vector<fs::path> paths_of(std::span<const PickedItem> items) {
    std::vector<fs::path> out;
    out.reserve(items.size());
    for (const PickedItem& p : items) out.push_back(p.path);
    return out;
}

namespace {

ItemId id_of(const platform::RecordStat& st) {
    return ItemId{st.inode, st.has_birth ? birth_tag(st.birth_sec, st.birth_nsec) : ItemId::BIRTH_UNKNOWN};
}

// The file times' resolution of each folder looked at (FAT keeps two seconds), asked once per folder.
struct Resolutions {
    std::map<fs::path, std::chrono::nanoseconds> known;
    std::chrono::nanoseconds of(const fs::path& folder) {
        auto it = known.find(folder);
        if (it == known.end()) it = known.emplace(folder, platform::time_resolution(folder)).first;
        return it->second;
    }
};

// Whether what is at the item's path now looks as its row did, by what a file system without item
// numbers keeps: its kind, and (where the row showed them) a file's size and the time, at the file
// system's resolution.
bool looks_the_same(const PickedItem& item, const platform::RecordStat& now, Resolutions& resolutions) {
    const bool kind = item.folder_link ? now.is_symlink
                      : item.is_dir    ? now.is_dir
                      : item.special   ? now.is_special
                                       : !now.is_dir && !now.is_special;
    if (!kind) return false;
    if (!item.metadata) return true;
    if (!item.is_dir && now.size != item.size) return false;
    // Both as 100-ns ticks: the row's time is kept so.
    const auto ticks = [](FileTime t) { return std::chrono::nanoseconds(static_cast<std::int64_t>(t) * 100); };
    return platform::same_time_at(ticks(*item.modified), ticks(filetime_from_unix(now.mtime_sec, now.mtime_nsec)),
                                  resolutions.of(item.path.parent_path()));
}

// The path in the item's folder that holds it now, by its number; none when no entry there does.
std::optional<fs::path> look_in_folder(const PickedItem& item) {
    const fs::path folder = item.path.parent_path();
    auto reader = platform::open_dir(folder, 64 * 1024, false);
    if (!reader) return std::nullopt;
    // Where the records' numbers may not be the items' (overlayfs), each record is looked at.
    const bool by_record = platform::item_numbers(reader->fd) == platform::ItemNumbers::in_records;
    while (auto record = reader->next()) {
        if (by_record && record->inode != item.item.inode) continue;
        const std::string name(record->name);
        const auto st = platform::stat_record(reader->fd, name.c_str());
        if (st && id_of(*st) == item.item) return folder / name;
    }
    return std::nullopt;
}

std::expected<fs::path, ChangedItem> find_one(const PickedItem& item, FollowRenamed follow, Resolutions& resolutions) {
    // Nothing was shown of it, or nothing that tells it: the path as it is.
    if (!item.item.listed()) return item.path;
    const auto now = platform::lstat_path(item.path);
    if (item.item.known()) {
        if (now && id_of(*now) == item.item) return item.path;
        if (follow == FollowRenamed::yes)
            if (auto moved = look_in_folder(item)) return *moved;
        if (!now) return item.path;
        return std::unexpected(ChangedItem{item.path, id_of(*now)});
    }
    if (!now || looks_the_same(item, *now, resolutions)) return item.path;
    return std::unexpected(ChangedItem{item.path, {}});
}

}  // namespace

std::expected<fs::path, ChangedItem> find_picked(const PickedItem& item, FollowRenamed follow) {
    Resolutions resolutions;
    return find_one(item, follow, resolutions);
}

PickedNow find_picked(std::span<const PickedItem> items, FollowRenamed follow) {
    PickedNow out;
    out.paths.reserve(items.size());
    Resolutions resolutions;
    for (const PickedItem& item : items) {
        auto found = find_one(item, follow, resolutions);
        if (found) {
            out.paths.push_back(std::move(*found));
        } else {
            out.changed.push_back(std::move(found.error()));
        }
    }
    return out;
}

PickedPairs keep_picked_pairs(std::vector<RenamePair> plan, std::span<const PickedItem> picked) {
    PickedPairs out;
    if (picked.empty()) {
        out.pairs = std::move(plan);
        return out;
    }
    std::map<fs::path, const PickedItem*> by_path;
    for (const PickedItem& p : picked) by_path.emplace(clean_path(p.path), &p);
    Resolutions resolutions;
    for (RenamePair& pair : plan) {
        const auto it = by_path.find(clean_path(pair.old_path));
        if (it != by_path.end()) {
            PickedItem item = *it->second;
            item.path = pair.old_path;
            auto found = find_one(item, FollowRenamed::no, resolutions);
            if (!found) {
                out.changed.push_back(std::move(found.error()));
                continue;
            }
        }
        out.pairs.push_back(std::move(pair));
    }
    return out;
}

}  // namespace folvin::files
