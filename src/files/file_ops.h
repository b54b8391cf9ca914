#pragma once
// Copying, moving, renaming and deleting files without ever losing or replacing one.
//
// Every rename and move uses a no-replace rename; copies create their targets exclusively and
// never truncate an existing file. Copies, and moves to another file system, are done for a whole
// operation at once: every item is copied under a staging name on the target's own mount (a
// per-process staging folder there, else a hidden name in the target folder), the file systems
// that received moved items are flushed once (syncfs), the copies take their names (and those are
// flushed), and only then are the source entries that were moved removed. No item ever stands
// under its final name unfinished. A small journal (op_journal.h) follows such an operation, so
// that one interrupted by a kill is finished or undone at the next start (recovery.h).
// Recursive copies and removals never follow symbolic links: a link is copied or removed as the
// link itself. Copies keep the owner (where the process may give it), mode, times and extended
// attributes of their sources; device nodes and sockets are left out with their reason, and so are
// links and names that the target file system cannot hold (a FAT stick), while the rest goes on; a
// move leaves them where they were and moves in part. A target file system that keeps no modes or
// owners (it refuses them with ENOSYS, EPERM or EOPNOTSUPP, as FAT through FUSE does) gets the data
// without them, and the operation says so once, unless the source kept none either.
//
// The operation threads ("file-paste", "file-delete") report their counts through the result
// slots of op_feedback.h and leave an undo record (undo.h).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "files/moved_entries.h"
#include "files/names.h"
#include "files/op_feedback.h"
#include "files/op_journal.h"
#include "files/picked_items.h"
#include "files/stepped_renames.h"
#include "platform/file_names.h"

namespace folvin::files {

// One entry of a staged copy, relative to the item's top, as it was when it was copied: its identity
// and state, so that a move removes it only while it is unchanged, and its type, mode, owner and
// times, so that the undo of a move puts them back where the target kept none; for a file with a
// set-user-id or set-group-id bit that a move copied, the digest of its bytes, which tells the undo
// whether it is still that program where the target's times cannot tell. A field the undo needs is
// kept by MovedEntries too (files/moved_entries.h).
struct CopiedEntry {
    std::filesystem::path relative;
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::int64_t size = 0;
    std::int64_t mtime_sec = 0;
    std::int64_t mtime_nsec = 0;
    bool is_dir = false;
    std::uint32_t mode = 0;  // type and permission bits (st_mode)
    std::uint32_t uid = 0, gid = 0;
    std::int64_t atime_sec = 0;
    std::int64_t atime_nsec = 0;
    std::optional<FileDigest> digest;
    bool operator==(const CopiedEntry&) const = default;
};

// One item moved or copied.
struct TransferRecord {
    std::filesystem::path source;
    std::filesystem::path destination;
    bool moved = false;
    // A move whose source could not be removed whole: what stayed is still at the source, and the
    // destination holds exactly what moved. Counted as failed; undo merges it back.
    bool partial = false;
    // A move to another file system: every entry it moved, as it was at the source (the item's top
    // first, each folder before what it holds), so that its undo gives back the modes, owners and
    // times that the target may not have kept. Kept compactly: the undo stack holds it for the whole
    // session. Empty for a rename and a copy.
    MovedEntries moved_entries;
    bool operator==(const TransferRecord&) const = default;
};

struct RenamePair {
    std::filesystem::path old_path;
    std::filesystem::path new_path;
    bool operator==(const RenamePair&) const = default;
};

// Renames without replacing anything at `to` (fails with file_exists then). The one rename of every
// route (F2, batch rename, paste, move, undo, the next start's recovery): a name the file system there
// does not take by its own rules (FAT and exFAT) is refused first (name_not_allowed_error), and where
// the file system has no no-replace rename the rename takes more than one step (stepped_renames.h): the
// new name is made exclusively before the old entry is touched, a folder on fusefat moves entry by entry
// (never on a thread that refuses it: NoFolderMovesHere), and a case change goes through a temporary
// name. Such a rename notes its whole intent as `intent` says before its first step, so that the next
// start ends one a kill cut short; without `intent`, in a journal of its own, as a move.
std::expected<void, std::error_code> rename_noreplace(const std::filesystem::path& from,
                                                      const std::filesystem::path& to);
std::expected<void, std::error_code> rename_noreplace(const std::filesystem::path& from,
                                                      const std::filesystem::path& to, RenameIntent& intent);

// Why a rename in place did not happen.
struct RenameFailure {
    enum class Kind : std::uint8_t {
        invalid_name,  // the system does not take the name (see `name_problem`)
        exists,        // something already has the new name
        vanished,      // the item is no longer there
        system,        // the system refused (see `error`)
        folder_move,   // the folder would move entry by entry: refused here (NoFolderMovesHere), for a worker
        changed,       // another item holds the path the item was picked at (see `now`)
    };
    Kind kind = Kind::system;
    platform::NameProblem name_problem;
    std::error_code error;
    ItemId now;  // changed: the item there now
    // A folder moved entry by entry that could neither finish nor go back (its stick taken away): the
    // two folders that now hold what it held. The next start that finds them ends the rename.
    std::optional<RenamePair> split;
};

// Gives an item a new name in its own folder, never replacing anything: its tags follow it and the
// rename goes on the undo stack as one pair, so that Undo puts the old name back. The new path, or why
// it did not happen (nothing changed then, unless a folder was left split: `split`). A rename of several
// steps is journaled as a rename of its own.
// `undo_serial`, when given, gets the undo record's serial. A folder that would move entry by entry
// fails with Kind::folder_move where such moves are refused (NoFolderMovesHere): spawn_folder_rename.
// `picked`, when given, is the item as it was picked at `from`: a path that holds another item now
// fails with Kind::changed, nothing renamed.
std::expected<std::filesystem::path, RenameFailure> rename_in_place(const std::filesystem::path& from,
                                                                   std::string_view new_name,
                                                                   std::uint64_t* undo_serial = nullptr,
                                                                   const PickedItem* picked = nullptr);

// Why a rename failed, in words of the interface language.
std::string rename_failure_text(const RenameFailure& failure, const std::filesystem::path& from,
                                std::string_view new_name);

// Copies an item to `destination`, which must not exist. Files are created exclusively; folders
// are copied entry by entry; links are copied as links. The first error ends the copy; folders
// copied so far stay, with their own modes (a partly written file is removed).
std::expected<void, std::error_code> copy_recursive(const std::filesystem::path& source,
                                                    const std::filesystem::path& destination);

// Removes an item; a real folder with all its contents. Links are removed, never followed.
std::expected<void, std::error_code> remove_path(const std::filesystem::path& path);
// Removes an item of the program's own (a copy it made, something in a trash folder) as
// remove_path does; a read-only folder in it is opened to its owner for the removal.
std::expected<void, std::error_code> remove_own_tree(const std::filesystem::path& path);

// While it lives, a folder of the program's own (a copy it made, something in a trash folder) lets
// its owner add, remove and list entries; its mode comes back after. Nothing happens for a folder
// that already allows it, or that the process may not change.
struct OwnerWriteAccess {
    int dir_fd = -1;
    bool owns_fd = false;
    mode_t saved = 0;
    bool changed = false;

    explicit OwnerWriteAccess(int fd);  // the descriptor stays the caller's
    explicit OwnerWriteAccess(const std::filesystem::path& folder);
    ~OwnerWriteAccess();
    OwnerWriteAccess(const OwnerWriteAccess&) = delete;
    OwnerWriteAccess& operator=(const OwnerWriteAccess&) = delete;

private:
    void open_up();
};

// An entry a copy left out (a device node, a socket, a link or a name where the target holds none),
// and why. A move leaves it where it was.
struct SkippedEntry {
    std::filesystem::path path;
    std::string reason;
    bool link = false;  // a symbolic link the target file system cannot hold
    // A name the target file system does not take (":" on a FAT stick), and what it refuses in it.
    std::optional<platform::NameProblem> name_problem;
    bool operator==(const SkippedEntry&) const = default;
};

// Where a moved item went.
struct Placement {
    std::filesystem::path target;
    bool partial = false;  // part of the source stayed (see TransferRecord::partial)
    bool modes_not_kept = false;  // the target refused a mode or an owner of the copy
    std::error_code partial_reason;  // why part of the source stayed
    std::vector<CopiedEntry> moved_entries;  // a move to another file system: what it moved (see TransferRecord)
};


// A copy, or a move to another file system, copied and waiting for finish().
struct StagedMove {
    std::size_t ticket = 0;
    std::filesystem::path source;
    std::filesystem::path folder;
    std::filesystem::path name;
    std::filesystem::path staged;  // the copy under its staging name
    std::vector<CopiedEntry> copied;
    bool copy = false;        // a copy: the source stays
    bool own_source = false;  // the source is a copy of the program's own (an undo moving it back)
    bool modes_not_kept = false;  // the target refused a mode or an owner of the copy
};

// The moves and copies of one operation. A move within a file system is a rename and ends in
// add(); a copy, and a move to another file system, is only copied there (under a staging name:
// in `staging` when given, else in the per-process staging folder of the target's mount, else
// hidden in the target folder) and ends in finish(). A process killed before finish() leaves only
// staging copies, whose sources are all still in place, and the journal that names them.
struct MoveBatch {
    std::vector<std::expected<Placement, std::error_code>> outcomes;  // by ticket
    std::vector<StagedMove> staged;
    std::vector<SkippedEntry> skipped;  // entries left out of the copies
    RefusedNames refused;  // items refused because the file system there does not take their names
    JournaledOp op = JournaledOp::paste;  // what the journal calls the operation
    std::optional<OpJournal> journal;     // opened with the first staging copy
    bool journal_tried = false;
    // Target folder -> the staging folder on its mount (none: hidden names in the folder).
    std::vector<std::pair<std::filesystem::path, std::optional<std::filesystem::path>>> staging_into;

    MoveBatch();
    MoveBatch(MoveBatch&&) noexcept;
    MoveBatch& operator=(MoveBatch&&) noexcept;
    ~MoveBatch();

    // Moves (or with `copy`, copies) `source` into `folder` under `name` or its first free
    // numbered variant; gives the ticket. A name the file system of `folder` does not take is refused
    // before anything is copied (name_not_allowed_error, noted in `refused`).
    std::size_t add(const std::filesystem::path& source, const std::filesystem::path& folder,
                    const std::filesystem::path& name, const std::optional<std::filesystem::path>& staging = {},
                    bool copy = false, bool own_source = false);
    // Flushes each file system that received moved items once, gives the copies their names and
    // flushes those, then removes the copied source entries of the moves. An entry that cannot be
    // removed stays, its copy is dropped, and the move is partial. The journal then goes.
    void finish();
};

// Moves or copies `source` into `folder` under `name`, or the first free numbered variant of it.
// Gives where it went.
std::expected<Placement, std::error_code> place_item(const std::filesystem::path& source,
                                                     const std::filesystem::path& folder,
                                                     const std::filesystem::path& name, bool move);

// Whether `folder` is `item` or lies inside it, by the paths alone (component by component, after
// lexical normalisation): a folder can be neither copied nor moved there.
bool lies_inside_item(const std::filesystem::path& folder, const std::filesystem::path& item);

// Whether `folder` is `source` or lies inside it, by identity (device and inode) of the folder
// and of each folder above it, so links and bind mounts do not hide it. With `whole_tree`, also
// whether any folder of the source's tree is one of them (a bind mount of a subfolder).
bool inside_itself(const std::filesystem::path& source, const std::filesystem::path& folder, bool whole_tree);

// One source and where it goes.
struct TransferItem {
    std::filesystem::path source;
    std::filesystem::path folder;
    std::optional<std::filesystem::path> staging;  // for moves to another file system
};

// Moves or copies each item into its folder. A source is skipped when it has no name, when the
// folder is it or lies inside it, for a move into the folder it is already in (compared by
// identity), and when the move or copy fails. One record per item that moved or was copied, in
// item order (partial moves included); `complete` counts those that moved whole.
struct TransferOutcome {
    std::vector<TransferRecord> records;
    std::uint64_t complete = 0;
    std::vector<SkippedEntry> skipped;  // entries the copies left out
    std::uint64_t into_itself = 0;      // items skipped because their folder is them or lies inside them
    std::uint64_t already_there = 0;    // items of a move skipped because they are in that folder already
    bool modes_not_kept = false;        // the target refused a mode or an owner of an item that arrived
    std::error_code first_error;        // the system's reason for the first item that failed with one
    std::error_code partial_reason;     // why the first item that moved in part kept part of itself
    RefusedNames refused;               // items whose names the file system there does not take
};
TransferOutcome transfer_items(const std::vector<TransferItem>& items, bool move,
                               JournaledOp op = JournaledOp::paste);

// One record per source that was moved or copied, in source order.
std::vector<TransferRecord> batch_transfer(const std::filesystem::path& destination_folder,
                                           const std::vector<std::filesystem::path>& sources, bool move);

struct RenameOutcome {
    std::vector<RenamePair> done;
    std::uint64_t failed = 0;
    std::error_code first_error;  // why the first pair of the list that failed did
    RefusedNames refused;         // new names the file system there does not take (those pairs failed)
    // Folders moved entry by entry that could neither finish nor go back (their stick taken away): the
    // two places each now lies in (those pairs failed). The journal stays for the next start.
    std::vector<RenamePair> split;
};

// Renames each pair; new paths must be free or be old paths of the same list (a swap or a
// case change goes through temporary names; on a file system that folds case, a new name that differs
// from an old one of the list only in case is that item's). A new name the file system there does not
// take fails its pair before anything is renamed. A pair whose new path is taken by anything else
// fails, and an item whose final rename fails is put back under its old name when possible.
// Items may lie inside others of the list (paths as the tree stands): the deepest go first. The
// pairs done are given with the places their items have at the end, so that the reversed pairs
// undo them. Tags follow every renamed item. A journal of `journal_as` holds the plan while the
// items are renamed, so that renames cut short by a kill are finished at the next start.
RenameOutcome rename_paths(const std::vector<RenamePair>& pairs, JournaledOp journal_as = JournaledOp::rename);

// Finishes the renames a journal's plan names (a process killed part way left it): every item is
// found under its new, old or temporary name, in its folder as that folder stands now (by its identity,
// and by the names its renames of several steps noted in `steps`; on a file system that folds case,
// whose inode numbers a folder moved entry by entry or a new mount changes, by those names alone), and
// the ones not yet under their new names are renamed there (under temporary names of their numbers in
// the plan, where a finish killed in turn leaves them for the next); one that cannot be (its new name
// taken since, or the item gone) keeps or gets back its old name and counts as failed. Gives the pairs
// now done, with their items' places as for `rename_paths`. Tags follow. The finish notes its own steps
// in `journal` (the one it finishes). `changed`, when given, gets every name involved.
RenameOutcome finish_interrupted_renames(const std::vector<JournalRename>& plan, const std::vector<JournalSteps>& steps,
                                         std::optional<OpJournal>* journal = nullptr,
                                         std::vector<std::filesystem::path>* changed = nullptr);

// The operation bodies, run on their threads by the spawn functions (callable directly).
// The paste gives how many items moved or were copied, whole or in part.
// Of picked items (files/picked_items.h), each is looked for as the body begins: one renamed within its
// folder is taken where it is, one whose path another item holds is left alone (it fails, and the
// feedback names it); paths alone are taken as they are.
std::size_t paste_files_task(const std::filesystem::path& destination, const std::vector<std::filesystem::path>& sources,
                             bool move, const WakeFn& wake);
std::size_t paste_picked_task(const std::filesystem::path& destination, const std::vector<PickedItem>& sources, bool move,
                              const WakeFn& wake);
// Decrements PENDING_FILE_OPS when done, before calling the wake function.
void delete_files_task(const std::vector<std::filesystem::path>& paths, const WakeFn& wake);
void delete_picked_task(const std::vector<PickedItem>& items, const WakeFn& wake);

// Starts "file-paste". Destination must be an existing folder. `if_nothing_placed`, when given, runs
// when the paste placed nothing (or could not start), before the wake.
void spawn_paste_files(std::filesystem::path destination, std::vector<std::filesystem::path> sources, bool move,
                       WakeFn wake, std::function<void()> if_nothing_placed = {});
void spawn_paste_picked(std::filesystem::path destination, std::vector<PickedItem> sources, bool move, WakeFn wake,
                        std::function<void()> if_nothing_placed = {});
// Starts "file-rename" for F2's rename of a folder that moves entry by entry (RenameFailure::Kind::
// folder_move), journaled as a rename: its feedback (kind renamed, with the undo record's serial),
// the rename noted for the UI (note_renames) and the repaint.
// `picked`: the item as it was picked (rename_in_place).
void spawn_folder_rename(std::filesystem::path from, std::string new_name, WakeFn wake,
                         std::optional<PickedItem> picked = std::nullopt);
// Its body (callable directly).
void folder_rename_task(const std::filesystem::path& from, const std::string& new_name, const WakeFn& wake,
                        const std::optional<PickedItem>& picked = std::nullopt);

// The paths renames touched: each item's place before and after.
std::vector<std::filesystem::path> renamed_paths(const std::vector<RenamePair>& done);

// Starts "file-delete" (nothing for an empty list); counts it in PENDING_FILE_OPS first.
void spawn_delete_files(std::vector<std::filesystem::path> paths, WakeFn wake);
void spawn_delete_picked(std::vector<PickedItem> items, WakeFn wake);

// The paths a transfer changed: each record's source (when it moved) and destination.
std::vector<std::filesystem::path> changed_paths_of(const std::vector<TransferRecord>& records);

// Lexically normal form without a trailing separator.
std::filesystem::path clean_path(const std::filesystem::path& p);

}  // namespace folvin::files
