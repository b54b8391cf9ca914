#pragma once
// Copying, moving, renaming and deleting files without ever losing or replacing one.
//
// Every rename and move uses a no-replace rename; copies create their targets exclusively and
// never truncate an existing file. A move to another file system copies, flushes and checks the
// copy and only then removes the source entries it copied. Recursive copies and removals never
// follow symbolic links: a link is copied or removed as the link itself.
//
// The operation threads ("file-paste", "file-delete") report their counts through the result
// slots of op_feedback.h and leave an undo record (undo.h).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "files/op_feedback.h"

namespace folvin::files {

// One item moved or copied.
struct TransferRecord {
    std::filesystem::path source;
    std::filesystem::path destination;
    bool moved = false;
    bool operator==(const TransferRecord&) const = default;
};

struct RenamePair {
    std::filesystem::path old_path;
    std::filesystem::path new_path;
    bool operator==(const RenamePair&) const = default;
};

// Renames without replacing anything at `to` (fails with file_exists then).
std::expected<void, std::error_code> rename_noreplace(const std::filesystem::path& from,
                                                      const std::filesystem::path& to);

// Copies an item to `destination`, which must not exist. Files are created exclusively; folders
// are copied entry by entry; links are copied as links. The first error ends the copy; folders
// copied so far stay (a partly written file is removed).
std::expected<void, std::error_code> copy_recursive(const std::filesystem::path& source,
                                                    const std::filesystem::path& destination);

// Removes an item; a real folder with all its contents. Links are removed, never followed.
std::expected<void, std::error_code> remove_path(const std::filesystem::path& path);

// Moves or copies `source` into `folder` under `name`, or the first free numbered variant of it.
// Gives the path it went to.
std::expected<std::filesystem::path, std::error_code> place_item(const std::filesystem::path& source,
                                                                 const std::filesystem::path& folder,
                                                                 const std::filesystem::path& name, bool move);

// One source into the destination folder: skipped (none) when it has no name, when the
// destination is the source or lies inside it, for a move into the folder it is already in, and
// when the move or copy fails.
std::optional<TransferRecord> transfer_one(const std::filesystem::path& destination_folder,
                                           const std::filesystem::path& source, bool move);

// One record per source that was moved or copied, in source order.
std::vector<TransferRecord> batch_transfer(const std::filesystem::path& destination_folder,
                                           const std::vector<std::filesystem::path>& sources, bool move);

struct RenameOutcome {
    std::vector<RenamePair> done;
    std::uint64_t failed = 0;
};

// Renames each pair; new paths must be free or be old paths of the same list (a swap or a
// case change goes through temporary names). A pair whose new path is taken by anything else
// fails, and an item whose final rename fails is put back under its old name when possible.
// Tags follow every renamed item.
RenameOutcome rename_paths(const std::vector<RenamePair>& pairs);

// The operation bodies, run on their threads by the spawn functions (callable directly).
void paste_files_task(const std::filesystem::path& destination, const std::vector<std::filesystem::path>& sources,
                      bool move, const WakeFn& wake);
// Decrements PENDING_FILE_OPS when done, before calling the wake function.
void delete_files_task(const std::vector<std::filesystem::path>& paths, const WakeFn& wake);

// Starts "file-paste". Destination must be an existing folder.
void spawn_paste_files(std::filesystem::path destination, std::vector<std::filesystem::path> sources, bool move,
                       WakeFn wake);
// Starts "file-delete" (nothing for an empty list); counts it in PENDING_FILE_OPS first.
void spawn_delete_files(std::vector<std::filesystem::path> paths, WakeFn wake);

// Lexically normal form without a trailing separator.
std::filesystem::path clean_path(const std::filesystem::path& p);

}  // namespace folvin::files
