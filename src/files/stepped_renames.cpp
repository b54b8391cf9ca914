// Renames of several steps, each way with the line that notes its intent, and what the next start does
// with one a kill cut short. Sections:
// - the journal line of an intent (IntentNotes);
// - the ways: a file over an empty file made for it, a file by a second link, a folder over an empty
//   folder made for it or entry by entry into it, a change of case through a temporary name;
// - the next start: ending the step cut short, and going on to the name asked for or back.
#include "files/stepped_renames.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/file_ops.h"
#include "files/names.h"
#include "files/tags.h"
#include "platform/dir_reader.h"
#include "platform/file_names.h"
#include "platform/file_times.h"
#include "platform/mounts.h"

namespace folvin::files {

namespace fs = std::filesystem;

namespace {

std::error_code errno_code(int e) { return {e, std::generic_category()}; }
std::error_code last_error() { return errno_code(errno); }

// Gives a folder whose entries moved into it the mode and times of the one they came from.
void take_mode_and_times(const fs::path& folder, const struct stat& was) {
    ::chmod(folder.c_str(), was.st_mode & 07777);
    const timespec times[2] = {was.st_atim, was.st_mtim};
    ::utimensat(AT_FDCWD, folder.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Whether the refusal `e` of a no-replace route says that the file system lacks that route (hard
// links on FAT and exFAT, renames over a folder on fusefat), rather than anything about the names.
bool route_missing(int e) { return e == EPERM || e == ENOSYS || e == ENOTSUP || e == EOPNOTSUPP || e == EMLINK; }

// Whether this thread refuses folder moves entry by entry (NoFolderMovesHere).
thread_local bool t_folder_moves_refused = false;

// Gives a renamed entry back the modification time it had, where the file system dated it anew as it
// took its name (fusefat dates a renamed file with the moment of the rename).
void keep_time(const fs::path& p, const struct stat& before) {
    struct stat now;
    if (::lstat(p.c_str(), &now) != 0 || platform::same_time(now.st_mtim, before.st_mtim)) return;
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Why a new name could not be made in an existing folder: the file system refused the name itself
// (fusefat answers EPERM, exfat-fuse ENOENT, the kernel's drivers EINVAL).
std::error_code name_refusal(int e, const fs::path& to) {
    const bool refusal = e == EPERM || e == ENOENT || e == EINVAL || e == EILSEQ;
    if (!refusal) return errno_code(e);
    struct stat st;
    const fs::path parent = to.parent_path();
    if (::stat(parent.empty() ? "." : parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return errno_code(e);
    return name_not_allowed_error();
}

// ---- The journal line of an intent ----

// Where a rename writes its intent, for the rename's time: the operation's journal (made when first
// needed) or, with none, one of its own, which goes when the rename is over unless the rename left
// its item where only the next start can end it.
struct IntentNotes {
    RenameIntent& intent;
    std::optional<OpJournal> own;
    OpJournal* journal = nullptr;

    explicit IntentNotes(RenameIntent& i) : intent(i) {}
    ~IntentNotes() {
        if (own) own->finish();
    }
    IntentNotes(const IntentNotes&) = delete;
    IntentNotes& operator=(const IntentNotes&) = delete;

    // The whole intent, before the first step: the item (of `st`) goes through `places`, the last the
    // name asked for. Flushed to the disk with the line.
    void note(const struct stat& st, std::vector<fs::path> places) {
        if (intent.noted) return;
        if (!journal) {
            std::optional<OpJournal>& slot = intent.journal ? *intent.journal : own;
            if (!slot) slot = OpJournal::create(intent.op);
            if (slot) journal = &*slot;
        }
        if (journal)
            journal->steps(JournalSteps{intent.item, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size, std::move(places)});
    }
    // A step left the item where only the next start can end the rename: the journal stays.
    void keep() {
        if (journal) journal->keep_for_next_start();
    }
    void left_split(const fs::path& from, const fs::path& to) {
        intent.split = std::pair{from, to};
        keep();
    }
};

// ---- The ways ----

// A file takes the name `to` over an empty file made for it exclusively, so that the new name is known
// to be possible there before the old entry is touched (fusefat removes the old entry of a rename
// before it refuses the new name), and no item of another writer can stand there but in the moment
// between; then it gets its time back. The placeholder goes again when the rename fails.
std::error_code rename_over_placeholder(const fs::path& from, const fs::path& to, const struct stat& from_st) {
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST ? errno_code(EEXIST) : name_refusal(errno, to);
    struct stat placeholder;
    const bool known = ::fstat(fd, &placeholder) == 0;
    ::close(fd);
    if (::rename(from.c_str(), to.c_str()) == 0) {
        keep_time(to, from_st);
        return {};
    }
    const std::error_code e = last_error();
    // Only the empty file made here goes.
    struct stat now;
    if (known && ::lstat(to.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_size == 0 &&
        now.st_ino == placeholder.st_ino && now.st_dev == placeholder.st_dev)
        ::unlink(to.c_str());
    return e;
}

std::error_code move_entries(const fs::path& from, const fs::path& to, const struct stat& from_st);

// Moves the entries of the folder `from` into the folder `to`, which the move made exclusively (so
// nothing is replaced), subfolders the same way; then the folder gets its mode and times, and the
// emptied old one goes. When a step fails, what moved goes back and the new folder goes: the folder
// stays whole where it was. `whole_back` tells whether it did (it does not when the stick is taken away).
std::error_code move_entries_into(const fs::path& from, const fs::path& to, const struct stat& from_st,
                                  bool* whole_back = nullptr) {
    std::error_code list_ec;
    std::vector<std::string> names;
    if (auto reader = platform::open_dir(from, 16 * 1024, false))
        while (auto record = reader->next()) names.emplace_back(record->name);
    else
        list_ec = reader.error();
    std::vector<std::pair<std::string, struct stat>> moved;
    auto move_one = [](const fs::path& a, const fs::path& b, const struct stat& st) {
        if (S_ISDIR(st.st_mode)) return move_entries(a, b, st);
        if (::rename(a.c_str(), b.c_str()) != 0) return last_error();
        keep_time(b, st);
        return std::error_code{};
    };
    auto put_back = [&](std::error_code why) {
        // Each entry with what it had before (a folder's mode and times).
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) (void)move_one(to / it->first, from / it->first, it->second);
        const bool back = ::rmdir(to.c_str()) == 0;
        if (whole_back) *whole_back = back;
        return why;
    };
    if (list_ec) return put_back(list_ec);
    for (const auto& name : names) {
        struct stat st;
        if (::lstat((from / name).c_str(), &st) != 0) {
            if (errno == ENOENT) continue;  // gone meanwhile
            return put_back(last_error());
        }
        if (auto e = move_one(from / name, to / name, st)) return put_back(e);
        moved.emplace_back(name, st);
    }
    if (::rmdir(from.c_str()) != 0) return put_back(last_error());
    take_mode_and_times(to, from_st);
    return {};
}

// A subfolder of a folder moved entry by entry: into a folder made for it here.
std::error_code move_entries(const fs::path& from, const fs::path& to, const struct stat& from_st) {
    if (::mkdir(to.c_str(), 0700) != 0) return last_error();
    return move_entries_into(from, to, from_st);
}

// Moves the item at `from` (of `from_st`) to the name `to`, free when looked at, its intent noted: a
// file by a second link where the file system has links, else over an empty file made for it; a folder
// over an empty folder made for it, or, where the file system will not rename a folder over another or
// loses what a renamed folder holds (fusefat, never asked), entry by entry into it.
std::error_code move_to_free_name(const fs::path& from, const fs::path& to, const struct stat& from_st,
                                  IntentNotes& notes) {
    if (!S_ISDIR(from_st.st_mode)) {
        if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0) {
            if (::unlink(from.c_str()) == 0) return {};
            const std::error_code e = last_error();
            ::unlink(to.c_str());
            return e;
        }
        const int e = errno;
        if (!route_missing(e)) return errno_code(e);
        return rename_over_placeholder(from, to, from_st);
    }
    struct stat into;
    const fs::path to_parent = to.parent_path();
    if (::stat(to_parent.empty() ? "." : to_parent.c_str(), &into) != 0) return last_error();
    if (into.st_dev != from_st.st_dev) return errno_code(EXDEV);
    if (::mkdir(to.c_str(), 0700) != 0) return errno == EEXIST ? errno_code(EEXIST) : name_refusal(errno, to);
    if (!folder_renames_move_entries(to_parent)) {
        if (::rename(from.c_str(), to.c_str()) == 0) return {};
        const int e = errno;
        // Refused over a folder, or told apart from a folder moving into itself (EINVAL).
        if (!route_missing(e) && e != EEXIST && e != ENOTEMPTY) {
            ::rmdir(to.c_str());
            return errno_code(e);
        }
    }
    if (t_folder_moves_refused) {
        ::rmdir(to.c_str());
        return folder_move_refused();
    }
    bool whole_back = true;
    const std::error_code e = move_entries_into(from, to, from_st, &whole_back);
    // Neither whole here nor whole back there (the stick taken away): the next start ends it.
    if (e && !whole_back) notes.left_split(from, to);
    return e;
}

// Whether a folder move entry by entry is refused here before anything is touched: the thread refuses
// them and the folder would move so.
bool folder_move_refused_here(const struct stat& st, const fs::path& to) {
    return S_ISDIR(st.st_mode) && t_folder_moves_refused && folder_renames_move_entries(to.parent_path());
}

void give_back_time(const fs::path& p, const JournalSteps& line) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return;
    // A file of another size changed since: its time is its own.
    if (!S_ISDIR(st.st_mode) && st.st_size != line.size) return;
    const timespec was{line.mtime_sec, line.mtime_nsec};
    if (platform::same_time(st.st_mtim, was)) return;
    const timespec times[2] = {st.st_atim, was};
    ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

// ---- The entry points ----

bool folder_renames_move_entries(const fs::path& folder) {
    const auto type = platform::file_system_type(folder);
    return type && platform::renames_lose_folder_contents(*type);
}

NoFolderMovesHere::NoFolderMovesHere() : was(std::exchange(t_folder_moves_refused, true)) {}
NoFolderMovesHere::~NoFolderMovesHere() { t_folder_moves_refused = was; }

std::error_code folder_move_refused() { return std::make_error_code(std::errc::operation_would_block); }

bool is_item_itself(const fs::path& from, const fs::path& to, const struct stat& from_st, const struct stat& to_st) {
    if (to_st.st_dev != from_st.st_dev) return false;
    if (to_st.st_ino == from_st.st_ino && (S_ISDIR(to_st.st_mode) || to_st.st_nlink == 1)) return true;
    const fs::path a = clean_path(from), b = clean_path(to);
    if (a.parent_path() != b.parent_path()) return false;
    return same_name_there(platform::name_rules_at(a.parent_path()), a.filename().native(), b.filename().native());
}

std::error_code rename_in_steps(const fs::path& from, const fs::path& to, RenameIntent& intent) {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return last_error();
    if (S_ISDIR(st.st_mode) && path_starts_with(clean_path(to), clean_path(from))) return errno_code(EINVAL);
    // A name taken may be the item's own in another case. (A look-up may find a spelling the folder no
    // longer holds: FUSE keeps what a look-up found for a moment.)
    struct stat to_st;
    if (::lstat(to.c_str(), &to_st) == 0 && ExactNames{}.any_spelling_there(to)) {
        if (!is_item_itself(from, to, st, to_st)) return errno_code(EEXIST);
        return change_case_in_steps(from, to, st, intent);
    }
    else if (errno != ENOENT) return last_error();
    if (folder_move_refused_here(st, to)) return folder_move_refused();
    IntentNotes notes(intent);
    notes.note(st, {from, to});
    return move_to_free_name(from, to, st, notes);
}

std::error_code change_case_in_steps(const fs::path& from, const fs::path& to, const struct stat& from_st,
                                     RenameIntent& intent) {
    if (folder_move_refused_here(from_st, to)) return folder_move_refused();
    IntentNotes notes(intent);
    const fs::path parent = clean_path(from).parent_path();
    for (int k = 0; k < 100; ++k) {
        const fs::path tmp = parent / fmt::format("{}{}-{}", kCaseChangeTemporary, ::getpid(), k);
        if (path_occupied(tmp)) continue;
        notes.note(from_st, {from, tmp, to});
        std::error_code e = move_to_free_name(from, tmp, from_st, notes);
        if (e == std::errc::file_exists) continue;
        if (e) return e;
        struct stat tmp_st;
        if (::lstat(tmp.c_str(), &tmp_st) != 0) {
            notes.keep();  // under the temporary name, where no one looks: the next start ends it
            return last_error();
        }
        e = move_to_free_name(tmp, to, tmp_st, notes);
        if (e && !notes.intent.split && move_to_free_name(tmp, from, tmp_st, notes)) notes.keep();
        return e;
    }
    return errno_code(EEXIST);
}

// ---- What the next start does ----

const std::vector<std::string>* ExactNames::list_of(const fs::path& folder) {
    auto it = std::find_if(lists.begin(), lists.end(), [&](const auto& l) { return l.first.first == folder; });
    if (it == lists.end()) {
        lists.push_back({{folder, platform::name_rules_at(folder)}, {}});
        it = lists.end() - 1;
        if (it->first.second.folds_case) it->second = platform::entry_names(folder);
    }
    return it->first.second.folds_case ? &it->second : nullptr;
}

bool ExactNames::there(const fs::path& p) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return false;
    const std::vector<std::string>* list = list_of(p.parent_path());
    return !list || std::find(list->begin(), list->end(), p.filename().native()) != list->end();
}

bool ExactNames::any_spelling_there(const fs::path& p) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return false;
    const std::vector<std::string>* list = list_of(p.parent_path());
    if (!list) return true;
    const platform::NameRules rules{.folds_case = true};
    return std::any_of(list->begin(), list->end(),
                       [&](const std::string& n) { return same_name_there(rules, n, p.filename().native()); });
}

std::error_code continue_into(const fs::path& from, const fs::path& into) {
    struct stat fs_st, into_st;
    if (::lstat(from.c_str(), &fs_st) != 0) return last_error();
    if (::lstat(into.c_str(), &into_st) != 0) return last_error();
    if (!S_ISDIR(fs_st.st_mode)) {
        // The empty file made for the name: the item takes its place.
        if (!S_ISREG(into_st.st_mode) || into_st.st_size != 0) return std::make_error_code(std::errc::file_exists);
        return ::rename(from.c_str(), into.c_str()) == 0 ? std::error_code{} : last_error();
    }
    if (!S_ISDIR(into_st.st_mode)) return std::make_error_code(std::errc::file_exists);
    std::error_code first;
    {
        OwnerWriteAccess access(from);
        for (const std::string& n : platform::entry_names(from)) {
            std::error_code e;
            if (!path_occupied(into / n)) {
                // A step of the move noted already.
                RenameIntent entry{.noted = true};
                if (auto moved = rename_noreplace(from / n, into / n, entry); !moved) e = moved.error();
            } else {
                e = continue_into(from / n, into / n);
            }
            if (e && !first) first = e;
        }
    }
    if (first) return first;
    if (::rmdir(from.c_str()) != 0) return last_error();
    // The folder as it was, as a whole move would have left it.
    take_mode_and_times(into, fs_st);
    return {};
}

std::optional<fs::path> end_cut_step(const std::vector<fs::path>& places) {
    ExactNames names;
    std::vector<char> present(places.size());
    for (std::size_t i = 0; i < places.size(); ++i) present[i] = names.there(places[i]);
    for (std::size_t i = places.size(); i-- > 1;) {
        if (!present[i] || !present[i - 1]) continue;
        // Cut between these two.
        const fs::path& a = places[i - 1];
        const fs::path& b = places[i];
        struct stat as, bs;
        if (::lstat(a.c_str(), &as) != 0 || ::lstat(b.c_str(), &bs) != 0) return std::nullopt;
        if (S_ISDIR(as.st_mode) != S_ISDIR(bs.st_mode)) return a;  // the later name holds another item
        // A second link of the file, not yet unlinked from its old name.
        if (!S_ISDIR(as.st_mode) && as.st_dev == bs.st_dev && as.st_ino == bs.st_ino && as.st_nlink > 1)
            return ::unlink(a.c_str()) == 0 ? b : a;
        // The empty file or folder made for the name, or the folder moved there in part: on into it.
        if (!continue_into(a, b)) return b;
        if (!S_ISDIR(as.st_mode)) return a;  // the later name holds another file
        if (!continue_into(b, a)) return a;
        return std::nullopt;  // split between the two
    }
    for (std::size_t i = places.size(); i-- > 0;)
        if (present[i]) return places[i];
    return std::nullopt;
}


SteppedEnd end_stepped_renames(const std::vector<const JournalSteps*>& lines, RenameIntent& intent,
                               std::vector<fs::path>& changed) {
    SteppedEnd out;
    if (lines.empty() || lines.front()->places.empty()) return out;
    const JournalSteps& first = *lines.front();
    out.first = first.places.front();
    out.last = first.places.back();
    for (const JournalSteps* l : lines) changed.insert(changed.end(), l->places.begin(), l->places.end());
    // Whether a step was made: a place past the first holds something.
    bool begun = false;
    {
        ExactNames names;
        for (const JournalSteps* l : lines)
            for (const fs::path& p : l->places) begun = begun || (p != out.first && names.there(p));
    }
    // Where the item is: the step cut short ended, else whichever place of its lines holds it.
    std::optional<fs::path> at = end_cut_step(lines.back()->places);
    if (!at) {
        ExactNames names;
        for (auto l = lines.rbegin(); l != lines.rend() && !at; ++l)
            for (auto p = (*l)->places.rbegin(); p != (*l)->places.rend(); ++p)
                if (names.there(*p)) {
                    at = *p;
                    break;
                }
    }
    if (!at) return out;
    if (!begun && *at == out.first) {
        // Killed before its first step: nothing was done, and nothing is.
        out.kind = SteppedEnd::Kind::put_back;
        return out;
    }
    if (*at != out.last) {
        if (auto on = rename_noreplace(*at, out.last, intent); !on) {
            if (*at != out.first && !rename_noreplace(*at, out.first, intent)) return out;
            out.kind = SteppedEnd::Kind::put_back;
            give_back_time(out.first, first);
            return out;
        }
    }
    out.kind = SteppedEnd::Kind::finished;
    give_back_time(out.last, first);
    return out;
}

}  // namespace folvin::files
