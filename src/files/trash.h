#pragma once
// The trash folders of the running process. Deleted items are only moved here while the program
// runs; the exit sequence hands them to the system trash.
//
// The main trash folder is "folvin Trash <pid>" in the program's data folder
// ($XDG_DATA_HOME/folvin), which survives a crash, unlike a RAM-backed /tmp. An item on another
// file system goes to a trash folder of the same name on its own file system
// (<mount top>/.folvin-trash-<uid>/folvin Trash <pid>, private to the user), so that deleting it
// stays a rename; when that folder cannot be made the item is copied into the main one.
//
// Beside a trash folder a staging folder "folvin Staging <pid>" is made for the copies of items
// that move to the trash from another file system (only then): a copy takes its place in the trash
// folder only once it is complete and on the disk, so a process killed half way leaves only staging
// copies, whose sources are all still in place.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "files/op_feedback.h"

namespace folvin::files {

// The main trash folder (not created here). Without a data folder it lies in the temporary folder.
std::filesystem::path trash_dir();

// Creates the main trash folder with its missing parents, and holds a shared lock on it for the
// life of the process (claim_abandoned_trash never takes a locked folder).
std::expected<std::filesystem::path, std::error_code> ensure_trash_dir();

// The trash folder an item is moved into: the main one, or the one on the item's own file system.
// Creates it. Fails only when the main trash folder cannot be created and no other one fits.
std::expected<std::filesystem::path, std::error_code> trash_dir_for(const std::filesystem::path& item);

// Every trash folder this process created or used, the main one first.
std::vector<std::filesystem::path> trash_dirs_in_use();

// Whether a name is that of a trash, staging or kept folder of this program, made by any process (this
// one or another window's): what lies in such a folder was thrown away.
bool is_trash_folder_name(std::string_view name);

// The staging folder beside a trash folder: staging_dir_beside only names it, staging_dir_for
// also creates it (private).
std::filesystem::path staging_dir_beside(const std::filesystem::path& trash);
std::expected<std::filesystem::path, std::error_code> staging_dir_for(const std::filesystem::path& trash);

// A staging folder from which a finished copy can be renamed into `folder` (the same mount): the one
// in the program's data folder when that lies on the folder's mount, else one at the top of the
// folder's mount (<top>/.folvin-trash-<uid>/folvin Staging <pid>). Created when needed. None when
// neither fits; the caller then stages under a hidden name in `folder` itself. `before_making`, when
// given, gets the staging folder at the top of a mount before anything of it is made there (a journal
// notes it, so that a process killed half way does not leave an empty holder on that volume).
std::optional<std::filesystem::path> staging_dir_into(
    const std::filesystem::path& folder, const std::function<void(const std::filesystem::path&)>& before_making = {});

// Whether two folders lie on one mount (a rename between them cannot fail with EXDEV).
bool same_mount(const std::filesystem::path& a, const std::filesystem::path& b);

// The trash and staging folders a process of this program left behind: named after a process
// that no longer runs and not locked by a process of another process-id namespace, owned by
// this user, in the places this program puts them: the data folder, the temporary folder, and
// ".folvin-trash-<uid>" at the top of every other volume this process used. Each is claimed with
// a lock while it is held, so two exiting processes never work on the same one.
struct AbandonedTrash {
    std::filesystem::path path;
    bool staging = false;  // copies of moves that never finished: their sources are in place
    int lock_fd = -1;

    AbandonedTrash() = default;
    AbandonedTrash(AbandonedTrash&& o) noexcept;
    AbandonedTrash& operator=(AbandonedTrash&& o) noexcept;
    ~AbandonedTrash();
};
std::vector<AbandonedTrash> claim_abandoned_trash();

// At the start, once the journals of ended processes are recovered (`changed`: the paths their
// recovery changed): the trash and staging folders those processes left empty go (a deletion the
// recovery finished or undid leaves its staging folder so), with their holders when those are left
// empty too; the holders of other volumes the recovery worked in become places this process's exit
// hands abandoned trash folders over from, as if it had used them itself.
void adopt_abandoned_trash(const std::vector<std::filesystem::path>& changed);

// Removes a trash or staging folder once it is empty, and its ".folvin-trash-<uid>" holder
// when that is left empty too. False when the folder is still there.
bool remove_trash_folder(const std::filesystem::path& dir);

// ---- Folders the desktop trash takes entry by entry ----
// The desktop trash takes an item by renaming it into its own folder on the item's volume, and
// fusefat drops what a renamed folder holds. A folder there is never handed to it that way: its record
// is made first, then the folder is moved into the desktop trash entry by entry, the move journaled
// as the deletion it ends (the next start finishes one a kill cut short, into the place its record
// names).

// Whether the desktop trash must take `item` entry by entry (a folder on fusefat).
bool recycled_by_entries(const std::filesystem::path& item);
// Hands such an item to the desktop trash, its record naming `origin` as the place it came from (the
// place the user knew it by; it lies on the item's volume). Fails (as a value) with the reason, the
// item whole where it was.
std::expected<void, std::string> recycle_by_entries(const std::filesystem::path& item,
                                                    const std::filesystem::path& origin);

// ---- Items the desktop trash refused ----
// At exit a trash folder that still holds items the desktop trash refused (a volume without a
// desktop trash, a name too long for its record) is renamed "folvin Kept <pid>" and listed in the
// journal folder ("kept-<pid>.list"), so that no later exit tries again and again; the next start
// tells the user where they are and offers to delete them for good.

// Renames a trash folder that holds refused items to its kept name, listed first; gives the new path.
std::optional<std::filesystem::path> keep_refused_items(const std::filesystem::path& trash);

// The kept folders of processes that ended, with the number of items in each; empty kept folders
// and list entries that no longer name one are cleaned up on the way.
struct KeptFolder {
    std::filesystem::path path;
    std::size_t items = 0;
};
std::vector<KeptFolder> find_kept_folders();
// Deletes everything in those kept folders for good, then the folders and their lists. Gives the
// number of items deleted and of those that could not be.
struct KeptDeletion {
    std::size_t deleted = 0;
    std::size_t failed = 0;
    FailureNote why;  // why the first failed, and the kept folders that still hold what failed
};
KeptDeletion delete_kept_folders(const std::vector<std::filesystem::path>& kept);

}  // namespace folvin::files
