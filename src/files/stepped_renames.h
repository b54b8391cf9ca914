#pragma once
// Renames that take more than one step: where the file system has no rename that refuses to replace
// (FAT and exFAT through FUSE have neither RENAME_NOREPLACE nor hard links), the one rename of every
// route (rename_noreplace, file_ops.h) comes here once the system's own was refused, and takes one of
// these ways, each a step after another:
// - a file takes its new name over an empty file made for it exclusively (so that the name is known
//   free and possible there before the old entry is touched: fusefat removes the old entry of a rename
//   before it refuses the new name), then gets back the time the file system gave it anew;
// - a file with hard links is linked to its new name, then unlinked from its old one;
// - a folder takes its new name over an empty folder made for it exclusively, or where the file system
//   loses what a renamed folder holds (fusefat, which is never asked to rename a folder), its entries
//   move one by one into that folder, which then gets the old one's mode and times;
// - a change of case only (the new name finds the item itself) goes to a temporary name beside it and
//   on to the new one, by two of the ways above.
//
// Each takes the record of its intent (RenameIntent) and writes the whole intent (every place the item
// goes through, the name asked for last, and the item's time and size) to the operation's journal
// (op_journal.h) before its first step. The next start ends a rename a kill cut short by the names it
// finds (a stick gives a folder moved entry by entry a new inode number, and every item new ones when
// it is mounted again): under the name asked for, or when that cannot be, back under the first. A
// folder that can neither go on nor go back (its stick taken away half way) stays split between its
// two places, the rename says which, and the journal stays for the start that finds them again.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "files/op_journal.h"
#include "platform/file_names.h"

struct stat;

namespace folvin::files {

// What the temporary name a change of case goes through begins with (the process id and a number follow).
inline constexpr std::string_view kCaseChangeTemporary = ".~folvin-rename-";

// The record of a rename's intent: where its steps are noted, and what it left.
struct RenameIntent {
    // The journal of the operation the rename belongs to, made here as `op` when a rename of the
    // operation first takes more than one step (the operation ends it). None: a rename of several steps
    // makes a journal of its own and ends it.
    std::optional<OpJournal>* journal = nullptr;
    JournaledOp op = JournaledOp::paste;
    std::size_t item = 0;  // the item's number in that journal (a pair of a plan, a ticket of a batch)
    // The rename is itself a step of one already noted (an entry of a folder moved entry by entry): it
    // writes nothing.
    bool noted = false;
    // Set when the rename left a folder split between two places, which it could neither finish into
    // nor put back from: the place it came from and the one it was going to.
    std::optional<std::pair<std::filesystem::path, std::filesystem::path>> split;
};

// Gives `from` the name `to` where the system's no-replace rename is missing (EINVAL or ENOSYS): nothing
// at `to` is replaced, and a name that is the item's own in another case goes through a temporary one.
std::error_code rename_in_steps(const std::filesystem::path& from, const std::filesystem::path& to,
                                RenameIntent& intent);

// Changes only the case of the item `from` (of `from_st`), which the name `to` finds (is_item_itself),
// through a temporary name beside it.
std::error_code change_case_in_steps(const std::filesystem::path& from, const std::filesystem::path& to,
                                     const struct stat& from_st, RenameIntent& intent);

// Whether the item found at `to` (of `to_st`) is the item at `from` itself: the same inode (for a file,
// its only name), or on a file system that folds case the same name but for case in the same folder
// (FAT and exFAT through FUSE give each spelling of a name an inode number of its own).
bool is_item_itself(const std::filesystem::path& from, const std::filesystem::path& to, const struct stat& from_st,
                    const struct stat& to_st);

// Whether a folder renamed in `folder` moves entry by entry there (fusefat, whose own rename of a
// folder loses what it holds).
bool folder_renames_move_entries(const std::filesystem::path& folder);

// A folder rename that has become a move entry by entry is a file operation: it never runs on the UI
// thread. While a NoFolderMovesHere lives, such moves on this thread fail at once with
// folder_move_refused(), before anything is touched, for the caller to hand them to a worker.
struct NoFolderMovesHere {
    NoFolderMovesHere();
    ~NoFolderMovesHere();
    NoFolderMovesHere(const NoFolderMovesHere&) = delete;
    NoFolderMovesHere& operator=(const NoFolderMovesHere&) = delete;

private:
    bool was = false;
};
std::error_code folder_move_refused();

// ---- What the next start does ----

// Whether names are there, as the folder's own list tells on a file system that folds case: a look-up
// there finds any spelling of a name, and through FUSE also, for a moment, a spelling the folder no
// longer holds. The lists read are kept for the object's life.
struct ExactNames {
    // Whether `p` names something in exactly that spelling.
    bool there(const std::filesystem::path& p);
    // Whether `p` names something in any spelling the file system takes for it.
    bool any_spelling_there(const std::filesystem::path& p);

private:
    // The folder's names, where its file system folds case; none elsewhere (a look-up tells).
    const std::vector<std::string>* list_of(const std::filesystem::path& folder);
    std::vector<std::pair<std::pair<std::filesystem::path, platform::NameRules>, std::vector<std::string>>> lists;
};

// Moves what is left of `from` into `into`, which holds the rest (a folder moved entry by entry and
// cut short), or into the empty file made for the name of the file `from`: entries whose place is
// free go there (no-replace renames), folders on both sides are merged, and `from`, emptied, goes;
// `into` then gets the mode and times `from` had. An error when something of `from` could not go.
std::error_code continue_into(const std::filesystem::path& from, const std::filesystem::path& into);

// Ends the step a kill cut short between two neighbouring places of `places` (a rename of several
// steps, as its journal line names them), so that its item is whole in one place: the later one when
// what was begun there can go on (an empty file or folder made for the name, a folder moved there in
// part, a second link), else the earlier one. Gives the place that holds the item, none when no place
// holds it or a folder stays split between two.
std::optional<std::filesystem::path> end_cut_step(const std::vector<std::filesystem::path>& places);

// How one item's renames of several steps ended at the next start.
struct SteppedEnd {
    enum class Kind : std::uint8_t {
        finished,  // under the name asked for
        put_back,  // under the name it had
        lost,      // in no place of its intent (gone since, or split between two)
    };
    Kind kind = Kind::lost;
    std::filesystem::path first, last;  // the name it had and the one asked for
};

// Ends the renames of several steps of one item, as the journal's lines of that item name them (the
// first its intent, the last where it was going when the process ended): once a step was made, from the
// place that holds it now on to the name asked for, or back to the first when that cannot be (one killed
// before its first step keeps its name); a file or folder that ends there gets back the time it had
// before the first step. Its own steps are noted as `intent` says. `changed` gets the places touched.
SteppedEnd end_stepped_renames(const std::vector<const JournalSteps*>& lines, RenameIntent& intent,
                               std::vector<std::filesystem::path>& changed);

}  // namespace folvin::files
