#include "files/recovery.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/file_ops.h"
#include "files/names.h"
#include "files/stepped_renames.h"
#include "files/tags.h"
#include "files/undo.h"
#include "platform/dir_reader.h"
#include "platform/file_times.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/mounts.h"
#include "platform/system_trash.h"
#include "platform/thread_name.h"

namespace folvin::files {

namespace fs = std::filesystem;

RecoveryReports RECOVERY_REPORTS;

namespace {

bool is_staging_name(const fs::path& p) { return p.filename().native().starts_with(".~folvin-copy-"); }

using std::chrono::nanoseconds;

nanoseconds modified(const struct stat& st) { return platform::time_since_epoch(st.st_mtim); }

// Whether two regular files hold the same bytes (neither followed when it is a link).
bool same_bytes(const fs::path& a, const fs::path& b) {
    const int fa = ::open(a.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fa < 0) return false;
    const int fb = ::open(b.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fb < 0) {
        ::close(fa);
        return false;
    }
    std::vector<char> ba(1 << 16), bb(1 << 16);
    bool same = true;
    for (;;) {
        const ssize_t na = ::read(fa, ba.data(), ba.size());
        ssize_t nb = 0;
        // The second file may come in shorter reads (a FUSE file system): read it up to the same length.
        while (na > 0 && nb < na) {
            const ssize_t r = ::read(fb, bb.data() + nb, static_cast<std::size_t>(na - nb));
            if (r <= 0) break;
            nb += r;
        }
        if (na < 0 || na != nb || std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) != 0) {
            same = false;
            break;
        }
        if (na == 0) {
            char extra;
            same = ::read(fb, &extra, 1) == 0;
            break;
        }
    }
    ::close(fa);
    ::close(fb);
    return same;
}

// Whether an entry and its copy are alike as a copy leaves them: of one type; files of one size
// whose modification times are one at `resolution` (the coarser of the two file systems'), or else
// whose bytes are the same (fusefat dates a file anew when it takes its name, so its copy's time
// says nothing); links to one target; fifos. With `sure` (the source goes when they are), times tell
// only where they are kept to the nanosecond: a coarser step holds a file written again within it
// at its size, and the bytes tell. A file whose time told nothing and whose bytes are alike gets its
// source's times back.
bool alike(const fs::path& a, const struct stat& as, const fs::path& b, const struct stat& bs, nanoseconds resolution,
           bool sure) {
    if ((as.st_mode & S_IFMT) != (bs.st_mode & S_IFMT)) return false;
    if (S_ISREG(as.st_mode)) {
        if (as.st_size != bs.st_size) return false;
        const bool same_time = platform::same_time_at(modified(as), modified(bs), resolution);
        if (same_time && (!sure || platform::times_tell_writes(resolution))) return true;
        if (!same_bytes(a, b)) return false;
        if (!same_time) {
            const timespec times[2] = {as.st_atim, as.st_mtim};
            ::utimensat(AT_FDCWD, b.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
        return true;
    }
    if (S_ISLNK(as.st_mode)) {
        std::error_code e1, e2;
        return fs::read_symlink(a, e1) == fs::read_symlink(b, e2) && !e1 && !e2;
    }
    return S_ISFIFO(as.st_mode);
}

int remove_entry(const fs::path& p, bool dir, bool own) {
    auto step = [&] { return dir ? ::rmdir(p.c_str()) : ::unlink(p.c_str()); };
    if (step() == 0) return 0;
    if (!own || (errno != EACCES && errno != EPERM)) return -1;
    OwnerWriteAccess access(p.parent_path());
    return step();
}

// The copy (`copy`, the program's own) of the item `source`, whose operation was cut short after
// its copy was complete: a move is settled (below); for a copy, the files found alike only by their
// bytes get their sources' times back, which a file system that dates a file anew when it is named
// lost.
struct Settle {
    bool move = true;
    bool own_source = false;  // the source is a copy of the program's own (an undo moving it back)
    nanoseconds resolution{1};
};

// The move of `source` to `copy` was cut short while (or before) its sources were removed: every
// source entry that is still as it was copied goes. A source entry that changed after it was copied
// stays, and the copy drops its own older one, unless the copy is the newer one (changed on the
// target since), which then stays beside it; so does a source entry that could not be removed, whose
// copy goes. Nothing is lost either way. Gives whether all of the source went (the move is whole).
bool settle(const fs::path& source, const fs::path& copy, const Settle& how) {
    struct stat cs, ss;
    if (::lstat(source.c_str(), &ss) != 0) return true;  // gone already
    if (::lstat(copy.c_str(), &cs) != 0) return false;
    if (S_ISDIR(cs.st_mode) && S_ISDIR(ss.st_mode)) {
        bool whole = true;
        {
            OwnerWriteAccess access(copy);
            for (const std::string& n : platform::entry_names(copy)) whole = settle(source / n, copy / n, how) && whole;
        }
        if (!how.move) return whole;
        // A source folder that still holds something (an entry that stayed, or one put there since) stays.
        return remove_entry(source, true, how.own_source) == 0;
    }
    if (alike(source, ss, copy, cs, how.resolution, how.move)) {
        if (!how.move) return true;
        if (remove_entry(source, false, how.own_source) == 0) return true;
        (void)remove_own_tree(copy);  // the source keeps it
        return false;
    }
    if (!how.move) return false;
    const bool copy_newer = S_ISREG(ss.st_mode) && S_ISREG(cs.st_mode) &&
                            modified(cs) > modified(ss) + how.resolution;
    if (!copy_newer) (void)remove_own_tree(copy);
    return false;
}

// Whether `target`, the name a copy was about to take, holds part of the copy `staged` (and nothing
// else): an empty file made for the name of a file, or a folder whose entries are the copy's that
// moved there, subfolders moved in part included (a folder moved entry by entry on a file system that
// cannot rename a folder whole). The journal said the name was free just before it was taken.
bool holds_part_of(const fs::path& target, const fs::path& staged) {
    struct stat ts, ss;
    if (::lstat(target.c_str(), &ts) != 0 || ::lstat(staged.c_str(), &ss) != 0) return false;
    if (!S_ISDIR(ss.st_mode)) return S_ISREG(ts.st_mode) && ts.st_size == 0 && !S_ISDIR(ss.st_mode);
    if (!S_ISDIR(ts.st_mode)) return false;
    for (const std::string& n : platform::entry_names(target)) {
        struct stat es;
        if (::lstat((staged / n).c_str(), &es) != 0) continue;  // moved there whole
        if (!S_ISDIR(es.st_mode) || !holds_part_of(target / n, staged / n)) return false;
    }
    return true;
}

std::optional<std::uint32_t> journal_pid(std::string_view name) {
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || !name.ends_with(".journal")) return std::nullopt;
    std::uint64_t pid = 0;
    for (char c : name.substr(0, dash)) {
        if (c < '0' || c > '9' || pid > 0xffffffffu) return std::nullopt;
        pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (pid == 0 || pid > 0xffffffffu) return std::nullopt;
    return static_cast<std::uint32_t>(pid);
}

const char* op_text(JournaledOp op) {
    switch (op) {
        case JournaledOp::paste: return "paste";
        case JournaledOp::deletion: return "deletion";
        case JournaledOp::undo: return "undo";
        case JournaledOp::rename: return "rename";
    }
    return "operation";
}

// `changed` gets every path that went away or appeared, for the panes that show their folders.
std::optional<RecoveredOperation> recover_renames(const JournalContent& c, std::optional<OpJournal>& journal,
                                                  std::vector<fs::path>& changed) {
    RecoveredOperation out;
    out.op = c.op;
    out.renamed = true;
    if (!c.planned) {
        // The plan was cut short: nothing was renamed yet.
        out.items = c.renames.size();
        return out;
    }
    const RenameOutcome done = finish_interrupted_renames(c.renames, c.steps, &journal, &changed);
    out.finished = true;
    out.items = done.done.size();
    out.failed = done.failed;
    // The renames can be undone as if the process had ended them (the undo of an undo is not kept).
    if (c.op == JournaledOp::rename && !done.done.empty())
        out.undo_serial = push_undo_record(UndoRecord{UndoKind::rename, {}, done.done, {}});
    return out;
}

// Staging folders (and their holders) the operation made, or was about to make, at the top of a
// volume: they go when empty (a kill before any copy was in them left them so).
void remove_empty_staging_folders(const std::vector<fs::path>& dirs) {
    for (const auto& dir : dirs)
        if (dir.filename().native().starts_with("folvin Staging ")) remove_trash_folder(dir);
}

// Where a complete copy that lost its journal line took its name: the candidate name in its folder
// that is that very copy.
std::optional<fs::path> find_placed(const JournalItem& it) {
    if (!it.identity) return std::nullopt;
    std::uint32_t misses = 0;
    for (std::uint32_t k = 0; k < candidate_count && misses < 64; ++k) {
        const fs::path p = it.folder / candidate_name(it.name.native(), k);
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0) {
            ++misses;
            continue;
        }
        if (st.st_dev == it.identity->first && st.st_ino == it.identity->second) return p;
    }
    return std::nullopt;
}

// Where the complete copy of an item stands under its final name once the start has done what its
// process left: the name the journal says it took; else, while the copy is still under its staging
// name, the name it was taking when it stood there in part (the rest of it goes in) or, when that
// name holds something else, the first free one, noted in the journal before it is taken; else the
// name that holds that very copy (a kill between the rename and its journal line). None when the
// copy can be found nowhere whole.
std::optional<fs::path> place_copy(const JournalItem& it, std::optional<OpJournal>& journal, JournaledOp op) {
    if (it.placed) return it.placed;
    const bool staged = is_staging_name(it.staged) && path_occupied(it.staged);
    if (it.placing && path_occupied(*it.placing)) {
        if (!staged) return it.placing;  // it took the name whole
        if (holds_part_of(*it.placing, it.staged)) {
            if (continue_into(it.staged, *it.placing)) return std::nullopt;
            return it.placing;
        }
    }
    if (staged) {
        for (std::uint32_t k = 0; k < candidate_count; ++k) {
            const fs::path target = it.folder / candidate_name(it.name.native(), k);
            if (path_occupied(target)) continue;
            journal->placing(it.n, target);
            journal->flush();
            RenameIntent intent{&journal, op, it.n};
            auto moved = rename_noreplace(it.staged, target, intent);
            if (moved) return target;
            if (moved.error() != std::errc::file_exists) return std::nullopt;
        }
        return std::nullopt;
    }
    return find_placed(it);
}

// How a folder move entry by entry that a kill cut short ended: every entry in the new folder, every
// entry back in the old one, or neither whole.
enum class FolderMoveEnd : std::uint8_t { finished, put_back, split };

// How the folder moves entry by entry of a journal ended (see end_folder_moves).
struct FolderMovesEnded {
    std::uint64_t finished = 0, put_back = 0, split = 0;  // moves (a chain of merges counts once)
    std::optional<RenamePair> first;                     // the first move's old place and last new one
};

// Folders moved entry by entry (fusefat) that a kill cut short go on into the folders the operation
// made for them; where the rest cannot go there, everything goes back into the old folder. A move
// that went on through another (a change of case through a temporary name) counts once. Items of the
// journal that were such a folder (a staging copy taking its name, a renamed item) are found where
// their moves took them.
FolderMovesEnded end_folder_moves(JournalContent& c, std::vector<fs::path>& changed) {
    FolderMovesEnded out;
    std::optional<FolderMoveEnd> chain;  // how the chain being looked at ended so far
    auto close_chain = [&] {
        if (!chain) return;
        ++(*chain == FolderMoveEnd::finished ? out.finished : *chain == FolderMoveEnd::put_back ? out.put_back : out.split);
        chain.reset();
    };
    for (std::size_t i = 0; i < c.merges.size(); ++i) {
        const JournalMerge& m = c.merges[i];
        if (i == 0 || c.merges[i - 1].to != m.from) close_chain();
        FolderMoveEnd end = FolderMoveEnd::finished;
        if (!m.over) {
            changed.push_back(m.from);
            changed.push_back(m.to);
            if (!path_occupied(m.from)) end = path_occupied(m.to) ? FolderMoveEnd::finished  // only its end was not noted
                                                                  : FolderMoveEnd::split;    // gone from both
            else if (!path_occupied(m.to)) end = FolderMoveEnd::put_back;   // nothing had moved
            else if (!continue_into(m.from, m.to)) end = FolderMoveEnd::finished;
            else if (!continue_into(m.to, m.from)) end = FolderMoveEnd::put_back;
            else end = FolderMoveEnd::split;
        }
        if (!chain || *chain == FolderMoveEnd::finished) chain = end;
        if (!out.first) out.first = RenamePair{m.from, m.to};
        else if (end == FolderMoveEnd::finished) out.first->new_path = m.to;
        // Where the items of the journal that were this folder now are.
        if (end != FolderMoveEnd::finished) continue;
        for (JournalItem& it : c.items)
            if (it.staged == m.from && !it.placed) it.placed = m.to;
        for (JournalRename& r : c.renames) {
            const bool was = r.old_path == m.from || (r.staged && *r.staged == m.from);
            struct stat st;
            if (was && ::lstat(m.to.c_str(), &st) == 0) {
                r.dev = static_cast<std::uint64_t>(st.st_dev);
                r.ino = static_cast<std::uint64_t>(st.st_ino);
                if (m.to != r.new_path) r.staged = m.to;
            }
        }
    }
    close_chain();
    return out;
}

// How the renames of several steps of the items a journal names only in its "steps" lines ended (F2
// of an item on a stick, a move within a stick): each item's from the place that holds it on to the
// name asked for, or back.
struct SteppedItemsEnded {
    std::uint64_t finished = 0, put_back = 0, lost = 0;
    // Items of a deletion that stay in its trash folder (their hand-over to the desktop trash, which an
    // exit began, went back): the deletion holds, and there is nothing to tell.
    std::uint64_t still_deleted = 0;
    std::vector<RenamePair> done;  // the finished ones: the name each had and the one asked for
};

// Whether `target` is a place in the desktop trash that an item was on its way to and did not reach:
// its record (made before the item moved) goes, so that the trash lists no item it does not hold.
bool handed_back(const fs::path& target) {
    const auto place = platform::system_trash_place_at(target);
    if (!place || path_occupied(place->target)) return false;
    platform::give_back_system_trash_place(*place);
    return true;
}

// The items of such lines are those that are neither pairs of a plan (which finish_interrupted_renames
// finds by them) nor staging copies (which place_copy places).
SteppedItemsEnded end_stepped_items(const JournalContent& c, std::optional<OpJournal>& journal,
                                    std::vector<fs::path>& changed) {
    SteppedItemsEnded out;
    if (!c.renames.empty()) return out;
    std::vector<std::pair<std::size_t, std::vector<const JournalSteps*>>> items;  // in the order begun
    for (const JournalSteps& line : c.steps) {
        if (std::any_of(c.items.begin(), c.items.end(), [&](const JournalItem& it) { return it.n == line.n; })) continue;
        auto known = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.first == line.n; });
        if (known == items.end()) known = items.insert(items.end(), {line.n, {}});
        known->second.push_back(&line);
    }
    for (const auto& [n, lines] : items) {
        RenameIntent intent{&journal, c.op, n};
        const SteppedEnd end = end_stepped_renames(lines, intent, changed);
        switch (end.kind) {
            case SteppedEnd::Kind::finished:
                ++out.finished;
                out.done.push_back({end.first, end.last});
                break;
            case SteppedEnd::Kind::put_back:
                if (c.op == JournaledOp::deletion && handed_back(end.last)) ++out.still_deleted;
                else ++out.put_back;
                break;
            case SteppedEnd::Kind::lost: ++out.lost; break;
        }
    }
    return out;
}

// The temporary name a change of case goes through (stepped_renames.h).
bool is_case_change_temporary(const fs::path& p) { return p.filename().native().starts_with(kCaseChangeTemporary); }

std::optional<RecoveredOperation> recover(const JournalContent& given, std::optional<OpJournal>& journal,
                                          std::vector<fs::path>& changed) {
    JournalContent c = given;
    FolderMovesEnded moved = end_folder_moves(c, changed);
    // An earlier version's change of case cut short before its second half: it noted no name asked for,
    // so the folder goes back from the temporary name to the one it had.
    if (moved.first && moved.put_back == 0 && moved.split == 0 && is_case_change_temporary(moved.first->new_path) &&
        c.items.empty() && c.renames.empty()) {
        changed.push_back(moved.first->new_path);
        if (rename_noreplace(moved.first->new_path, moved.first->old_path)) {
            moved.put_back = moved.finished;
            moved.finished = 0;
        } else {
            moved.split = moved.finished;
            moved.finished = 0;
        }
    }
    // A step of a staging copy taking its name, cut short, ends before the copy is looked for.
    if (!c.items.empty() && !c.steps.empty()) (void)end_cut_step(c.steps.back().places);
    const SteppedItemsEnded stepped = end_stepped_items(c, journal, changed);
    const std::uint64_t alone = moved.finished + moved.put_back + moved.split + stepped.finished + stepped.put_back + stepped.lost;
    if (alone != 0 && c.items.empty() && c.renames.empty()) {
        // An operation of such moves alone (F2 of an item on a stick, a move on the stick, a deletion into
        // its trash folder): what became of them.
        RecoveredOperation out;
        out.op = c.op;
        out.renamed = c.op == JournaledOp::rename;
        out.move = !out.renamed;
        const std::uint64_t finished = moved.finished + stepped.finished, put_back = moved.put_back + stepped.put_back;
        const std::uint64_t lost = moved.split + stepped.lost;
        out.finished = put_back == 0 && lost == 0;
        out.items = out.finished ? finished : put_back;
        out.failed = lost + (out.finished ? 0 : finished);
        std::vector<RenamePair> done = stepped.done;
        if (moved.finished != 0 && moved.first) done.insert(done.begin(), *moved.first);
        if (out.renamed && out.finished && !done.empty()) {
            // Under the names asked for, as if the process had ended the renames: their tags follow, and
            // they can be undone.
            for (const RenamePair& p : done) move_path_tags(p.old_path, p.new_path);
            out.undo_serial = push_undo_record(UndoRecord{UndoKind::rename, {}, done, {}});
        }
        return out;
    }
    // A rename killed before it noted anything to do (its journal just made) did nothing.
    if (c.op == JournaledOp::rename && c.renames.empty() && c.merges.empty() && c.steps.empty()) return std::nullopt;
    if (!c.renames.empty() || c.op == JournaledOp::rename) return recover_renames(c, journal, changed);
    std::vector<fs::path> staging_folders = c.folders;
    for (const JournalItem& it : c.items)
        if (is_staging_name(it.staged)) staging_folders.push_back(it.staged.parent_path());
    if (c.items.empty() || c.ended) {
        // Killed before its first copy began, or once every item was done: nothing of the user's is
        // left to do, and nothing to tell.
        remove_empty_staging_folders(staging_folders);
        return std::nullopt;
    }
    RecoveredOperation out;
    out.op = c.op;
    out.move = std::any_of(c.items.begin(), c.items.end(), [](const JournalItem& it) { return !it.copy; });
    out.finished = c.copied;
    for (const JournalItem& it : c.items) {
        if (it.failed) continue;
        if (!c.copied) {
            // Never complete: its staging copy goes, its source never moved.
            if (is_staging_name(it.staged) && path_occupied(it.staged)) {
                (void)remove_own_tree(it.staged);
                changed.push_back(it.staged);
            }
            ++out.items;
            continue;
        }
        const std::optional<fs::path> target = place_copy(it, journal, c.op);
        if (!target) {
            ++out.failed;
            continue;
        }
        changed.push_back(*target);
        const Settle how{!it.copy, c.op == JournaledOp::undo,
                         std::max(platform::time_resolution(it.source), platform::time_resolution(*target))};
        const bool whole = settle(it.source, *target, how);
        if (it.copy) {
            copy_path_tags(it.source, *target);
            ++out.items;
        } else {
            changed.push_back(it.source);
            if (whole) {
                move_path_tags(it.source, *target);
                ++out.items;
            } else {
                ++out.partial;
            }
        }
        if (it.unkept) out.modes_not_restored = true;
    }
    remove_empty_staging_folders(staging_folders);
    return out;
}

// Whether the places a journal names can be reached: every file system it noted is there again (the
// nearest folder of its places that exists is on one of that type), and every folder moved entry by
// entry that an earlier version noted is in one of its two places. A stick taken away, or another file
// system mounted where it was, leaves the journal to a later start, which finds it again. A journal of
// an earlier version noted no file systems: the folders its items were going to and being staged in,
// and those its renames were made in, are there.
bool places_reachable(const JournalContent& c) {
    if (c.volumes.empty()) {
        for (const JournalItem& it : c.items)
            if (!path_occupied(it.folder) || !path_occupied(it.staged.parent_path())) return false;
        for (const JournalRename& r : c.renames)
            if (!path_occupied(r.old_path.parent_path())) return false;
    }
    for (const JournalVolume& v : c.volumes) {
        fs::path p = v.folder;
        struct stat st;
        while (::lstat(p.c_str(), &st) != 0 && p.has_relative_path()) p = p.parent_path();
        const auto type = platform::file_system_type(p);
        if (!type || *type != v.type) return false;
    }
    return std::all_of(c.merges.begin(), c.merges.end(),
                       [](const JournalMerge& m) { return m.over || path_occupied(m.from) || path_occupied(m.to); });
}

}  // namespace

std::optional<RecoveredOperation> recover_journal(const fs::path& journal, std::vector<fs::path>* changed) {
    // The lock is held (the descriptor open) until the journal is gone.
    std::optional<OpJournal> held = OpJournal::take_over(journal);
    if (!held) return std::nullopt;  // its operation still runs
    std::string text;
    char buf[1 << 14];
    ssize_t n;
    while ((n = ::read(held->fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    if (text.empty()) {
        // A journal being made (its writer locks it before its first line), or one whose writer died
        // right after making it: the latter goes once it is old.
        struct stat st;
        if (::fstat(held->fd, &st) == 0 && st.st_mtim.tv_sec + 60 < ::time(nullptr)) ::unlink(journal.c_str());
        return std::nullopt;
    }
    auto content = parse_journal(text);
    if (!content) {
        platform::log(platform::LogLevel::warn, "folvin::files", "{} is no journal this program can read; it is left",
                      journal.native());
        return std::nullopt;
    }
    if (!places_reachable(*content)) {
        // Nothing is done, and nothing said: a start that finds them again ends the operation.
        platform::log(platform::LogLevel::warn, "folvin::files",
                      "an interrupted {} waits for a later start: the places it names are not there (a stick "
                      "taken away?); its journal {} is left",
                      op_text(content->op), journal.native());
        return std::nullopt;
    }
    // What this start does is noted after the whole lines its process left (a line it cut short goes),
    // so that a start killed in turn leaves the next one a journal it can read.
    const std::size_t whole = text.rfind('\n') + 1;
    if ((whole != text.size() && ::ftruncate(held->fd, static_cast<off_t>(whole)) != 0) ||
        ::lseek(held->fd, 0, SEEK_END) < 0)
        return std::nullopt;
    std::vector<fs::path> unasked;
    auto out = recover(*content, held, changed ? *changed : unasked);
    if (held) held->finish();
    if (out) {
        platform::log(platform::LogLevel::warn, "folvin::files",
                      "an interrupted {} was {}: {} items {}{}{}{}", op_text(out->op), out->finished ? "finished" : "undone",
                      out->items,
                      out->finished ? (out->renamed ? "renamed" : out->move ? "moved" : "copied") : "left as they were",
                      out->partial ? ", " + std::to_string(out->partial) + " moved only in part" : std::string(),
                      out->failed ? ", " + std::to_string(out->failed) + " could not be found" : std::string(),
                      out->modes_not_restored ? ", without every permission and owner" : "");
    }
    return out;
}

std::vector<RecoveredOperation> recover_interrupted_operations(std::vector<fs::path>* changed) {
    std::vector<RecoveredOperation> out;
    const fs::path dir = journal_dir();
    for (const std::string& name : platform::entry_names(dir)) {
        // The journal's lock, not its process id, tells whether its operation still runs
        // (recover_journal): the id may belong to another process by now, this one included.
        if (!journal_pid(name)) continue;
        if (auto r = recover_journal(dir / name, changed)) out.push_back(*r);
    }
    return out;
}

std::vector<RecoveryReport> take_recovery_reports() {
    std::lock_guard lock(RECOVERY_REPORTS.mutex);
    return std::exchange(RECOVERY_REPORTS.items, {});
}

namespace {

// The kept folders the last report named, for the toast's action.
std::mutex g_kept_mutex;
std::vector<fs::path> g_kept_reported;

}  // namespace

void startup_recovery_task(const WakeFn& wake) {
    RecoveryReport report;
    std::vector<fs::path> changed;
    report.operations = recover_interrupted_operations(&changed);
    adopt_abandoned_trash(changed);
    report.kept = find_kept_folders();
    if (report.operations.empty() && report.kept.empty()) return;
    {
        std::lock_guard lock(g_kept_mutex);
        g_kept_reported.clear();
        for (const auto& k : report.kept) g_kept_reported.push_back(k.path);
    }
    // The panes showing the folders the recovery touched list them again at once.
    if (!report.operations.empty()) request_repaint(changed);
    {
        std::lock_guard lock(RECOVERY_REPORTS.mutex);
        RECOVERY_REPORTS.items.push_back(std::move(report));
    }
    if (wake) wake();
}

void spawn_startup_recovery(WakeFn wake) {
    platform::spawn_named_thread("file-recover", [wake = std::move(wake)] { startup_recovery_task(wake); });
}

void spawn_delete_kept_items(WakeFn wake) {
    std::vector<fs::path> kept;
    {
        std::lock_guard lock(g_kept_mutex);
        kept = std::exchange(g_kept_reported, {});
    }
    if (kept.empty()) return;
    platform::spawn_named_thread("file-delete-kept", [kept = std::move(kept), wake = std::move(wake)] {
        KeptDeletion d = delete_kept_folders(kept);
        OpFeedback feedback{d.deleted, d.failed, OpFeedbackKind::deleted_for_good};
        feedback.why = std::move(d.why);
        push_op_feedback(std::move(feedback));
        if (wake) wake();
    });
}

}  // namespace folvin::files
