#include "files/undo.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/names.h"
#include "files/tags.h"
#include "files/trash.h"
#include "platform/file_times.h"
#include "platform/signature.h"
#include "platform/thread_name.h"

namespace folvin::files {

namespace fs = std::filesystem;

std::uint64_t push_undo_record(UndoRecord record) {
    static std::uint64_t last_serial = 0;  // guarded by the stack's lock
    return UNDO_STACK.with_write([&](std::vector<UndoRecord>& s) {
        if (record.serial == 0) record.serial = ++last_serial;
        s.push_back(std::move(record));
        return s.back().serial;
    });
}

std::vector<UndoRecord> take_undo_records() {
    return UNDO_STACK.with_write([](std::vector<UndoRecord>& s) { return std::exchange(s, {}); });
}

std::vector<TransferRecord> take_undone_copies() {
    return UNDONE_COPIES.with_write([](std::vector<TransferRecord>& s) { return std::exchange(s, {}); });
}

namespace {

bool real_dir(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Puts what a partial move took back into the folder that kept the rest: every entry goes to its
// place when that is free, folders present on both sides are merged, and an entry whose place is
// taken comes back under a numbered name beside it. Gives the tickets of the moves.
// The folders of the copy (`from`) are the program's own: one copied with a read-only mode lets its
// entries out for that moment.
void merge_back(MoveBatch& batch, const fs::path& from, const fs::path& into, std::vector<std::size_t>& tickets) {
    OwnerWriteAccess access(from);
    std::error_code ec;
    std::vector<fs::path> names;
    for (auto it = fs::directory_iterator(from, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        names.push_back(it->path().filename());
    for (const auto& name : names) {
        if (real_dir(from / name) && real_dir(into / name)) merge_back(batch, from / name, into / name, tickets);
        else tickets.push_back(batch.add(from / name, into, name, std::nullopt, false, true));
    }
}

// Removes the folders of the copy that a merge emptied, deepest first; folders that still hold
// something stay. A read-only folder of the copy lets its emptied subfolders go.
void remove_emptied(const fs::path& dir) {
    {
        OwnerWriteAccess access(dir);
        std::error_code ec;
        std::vector<fs::path> subs;
        for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            if (real_dir(it->path())) subs.push_back(it->path());
        for (const auto& s : subs) remove_emptied(s);
    }
    ::rmdir(dir.c_str());
}

// The digest of a file's bytes (never following a link); none when it cannot be read.
std::optional<FileDigest> digest_of(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto digest = platform::sha256_of_file(fd);
    ::close(fd);
    return digest;
}

// The step at which the file system an entry was moved to kept its modification time, read back as
// `read` where it was recorded as the entry's: `resolution` (that file system's, as its name rules tell
// it), or a stick's where those rules could not tell one (exFAT through FUSE, whose device an ordinary
// user may not read) and the time came back cut down to a whole second within the two seconds a stick
// keeps. A time of the disk's own is never cut so: one written there reads back with its nanoseconds.
std::chrono::nanoseconds kept_step(const timespec& read, const CopiedEntry& e, std::chrono::nanoseconds resolution) {
    constexpr std::chrono::nanoseconds stick = std::chrono::seconds(2);
    if (resolution >= stick || read.tv_nsec != 0 || e.mtime_nsec == 0) return resolution;
    const auto recorded = platform::time_since_epoch(e.mtime_sec, e.mtime_nsec);
    return platform::same_time_at(platform::time_since_epoch(read), recorded, stick) ? stick : resolution;
}

// Gives the entries of an item that an undo moves back (found under `top`) the type's mode, the owner
// and the times recorded when the item was moved away to another file system, which may have kept
// none of them (FAT and exFAT through FUSE). Entries are taken deepest first, so that a folder's own
// mode never bars the way to what it holds; links are never followed, and an entry no longer of its
// recorded type (another program replaced it since) is left alone. A file gets its times, and its
// set-user-id and set-group-id bits, back only while it is still what was moved: of its size, with
// its modification time at the other file system's step (kept_step), and where that time cannot tell
// (a coarser one: fusefat keeps a file's time whatever is written into it), a program with those bits
// of the bytes whose digest was taken when it was copied; one changed there since keeps the time of
// that change and gets its mode without those bits. With `prefix`, only the entries at and
// below it are taken, relative to it (an entry of the item moved back on its own). `before_naming`:
// the copy has yet to take its name, which a folder without write permission for its owner would
// refuse to a process that may not override it: it gets that permission, which the pass after the
// naming takes away again. With `top_only`, only the item's top entry is taken: what the naming may have
// changed of a copy given the rest before it. Gives false when a mode or an owner could not be put back.
bool restore_attributes(const fs::path& top, const MovedEntries& entries, std::chrono::nanoseconds resolution,
                        const fs::path& prefix = {}, bool before_naming = false, bool top_only = false) {
    bool all = true;
    auto it = entries.rbegin();
    if (top_only && !entries.empty()) it = entries.rend() - 1;
    for (; it != entries.rend(); ++it) {
        const CopiedEntry& e = *it;
        fs::path relative = e.relative;
        if (!prefix.empty()) {
            if (!lies_inside_item(e.relative, prefix)) continue;
            relative = e.relative.lexically_relative(prefix);
            if (relative == ".") relative.clear();
        }
        const fs::path p = relative.empty() ? top : top / relative;
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || (st.st_mode & S_IFMT) != (e.mode & S_IFMT)) continue;
        const bool file = S_ISREG(e.mode);
        const bool set_id = (e.mode & (S_ISUID | S_ISGID)) != 0;
        const auto step = file ? kept_step(st.st_mtim, e, resolution) : resolution;
        const bool unchanged = !file || (st.st_size == e.size &&
                                         platform::same_time_at(platform::time_since_epoch(st.st_mtim),
                                                                platform::time_since_epoch(e.mtime_sec, e.mtime_nsec),
                                                                step) &&
                                         (!set_id || platform::times_tell_writes(step) ||
                                          (e.digest && digest_of(p) == e.digest)));
        // The owner first: a change of owner clears set-user-id bits, which the mode then puts back.
        if ((st.st_uid != e.uid || st.st_gid != e.gid) &&
            ::fchownat(AT_FDCWD, p.c_str(), e.uid, e.gid, AT_SYMLINK_NOFOLLOW) != 0)
            all = false;
        if (S_ISLNK(e.mode)) continue;  // a link has no mode of its own
        mode_t mode = e.mode & 07777;
        if (!unchanged) mode &= ~mode_t(S_ISUID | S_ISGID);
        if (before_naming && relative.empty() && S_ISDIR(e.mode) && ::geteuid() != 0) mode |= S_IWUSR;
        if ((st.st_mode & 07777) != mode || st.st_uid != e.uid || st.st_gid != e.gid) {
            // A file system that takes the call and keeps its own mode (exFAT) is found out by looking.
            if (::fchmodat(AT_FDCWD, p.c_str(), mode, 0) != 0 || ::lstat(p.c_str(), &st) != 0 ||
                (st.st_mode & 07777) != mode)
                all = false;
        }
        const timespec times[2] = {{static_cast<time_t>(e.atime_sec), static_cast<long>(e.atime_nsec)},
                                   {static_cast<time_t>(e.mtime_sec), static_cast<long>(e.mtime_nsec)}};
        // A copy that came with the times already (from a file system that keeps them) is left as it is.
        const bool timed = platform::same_time(st.st_atim, times[0]) && platform::same_time(st.st_mtim, times[1]);
        if ((S_ISDIR(e.mode) || (file && unchanged)) && !timed)
            ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    return all;
}

// The resolution at which the times of a moved item are compared with those recorded for it: the
// coarser of the file system it was moved to and the one it goes back to.
std::chrono::nanoseconds kept_at(const TransferRecord& r) {
    return std::max(platform::time_resolution(r.destination), platform::time_resolution(r.source.parent_path()));
}

OpFeedback undone_feedback(std::uint64_t done, std::uint64_t failed, FailureNote why, bool modes_not_kept = false) {
    OpFeedback f{done, failed, OpFeedbackKind::undone};
    f.modes_not_kept = modes_not_kept;
    f.why = std::move(why);
    return f;
}

}  // namespace

UndoOutcome undo_transfers(const std::vector<TransferRecord>& records) {
    struct Step {
        const TransferRecord* record;
        std::vector<std::size_t> tickets;
        bool merge = false;
        // The move's recorded attributes were given to every staged copy of it before the naming.
        bool given = false;
        std::chrono::nanoseconds resolution{1};  // kept_at(record), for a move to another file system
    };
    MoveBatch batch;
    batch.op = JournaledOp::undo;
    std::vector<Step> steps;
    UndoOutcome out;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const TransferRecord& r = *it;
        if (!path_occupied(r.destination)) {
            // Gone since (another program removed or moved it): nothing is left to put back.
            ++out.failed;
            out.why.add_reason(std::make_error_code(std::errc::no_such_file_or_directory));
            continue;
        }
        Step step{&r, {}, false};
        if (r.moved) {
            fs::path parent = r.source.parent_path();
            if (parent.empty() || r.source.filename().empty()) {
                ++out.failed;
                out.why.add_reason(std::make_error_code(std::errc::invalid_argument));
                out.why.add_stayed(r.destination);
                continue;
            }
            std::error_code ec;
            fs::create_directories(parent, ec);
            if (r.partial && real_dir(r.source) && real_dir(r.destination)) {
                // What stayed is still at the source: put back exactly what moved.
                step.merge = true;
                merge_back(batch, r.destination, r.source, step.tickets);
            } else {
                step.tickets.push_back(batch.add(r.destination, parent, r.source.filename()));
            }
        } else {
            // The copy goes into the trash folder rather than being destroyed: it may have been
            // edited since, and the exit sequence hands it to the system trash.
            auto trash = trash_dir_for(r.destination);
            if (!trash) {
                ++out.failed;
                out.why.add_reason(trash.error());
                out.why.add_stayed(r.destination);
                continue;
            }
            auto staging = staging_dir_for(*trash);
            step.tickets.push_back(batch.add(r.destination, *trash, r.destination.filename(),
                                             staging ? std::optional<fs::path>(*staging) : std::nullopt));
        }
        if (r.moved && !r.moved_entries.empty()) step.resolution = kept_at(r);
        steps.push_back(std::move(step));
    }
    // The copies going back get the modes, owners and times recorded for them before they take their
    // names, so that whatever step a kill stops the undo at, no item stands under its name without
    // them; a copy that could not get them all is noted in the journal, so that the start that
    // finishes the undo says so. Each staged copy finds its step by its ticket.
    std::vector<std::size_t> step_of(batch.outcomes.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i)
        for (auto t : steps[i].tickets) step_of[t] = i;
    std::vector<std::size_t> staged_of(steps.size(), 0);  // how many of a step's tickets were staged
    for (const StagedMove& m : batch.staged) {
        if (step_of[m.ticket] == steps.size()) continue;
        const std::size_t i = step_of[m.ticket];
        ++staged_of[i];
        const TransferRecord& r = *steps[i].record;
        if (!r.moved || r.moved_entries.empty()) continue;
        fs::path prefix = m.source.lexically_relative(r.destination);
        if (prefix == ".") prefix.clear();
        if (!restore_attributes(m.staged, r.moved_entries, steps[i].resolution, prefix, true)) {
            out.modes_not_kept = true;
            if (batch.journal) batch.journal->unkept(m.ticket);
        }
    }
    for (std::size_t i = 0; i < steps.size(); ++i) steps[i].given = staged_of[i] == steps[i].tickets.size();
    batch.finish();
    for (const auto& step : steps) {
        const TransferRecord& r = *step.record;
        bool whole = true;
        for (auto t : step.tickets) {
            const auto& o = batch.outcomes[t];
            if (!o) out.why.add_reason(o.error());
            else if (o->partial) out.why.add_reason(o->partial_reason);
            whole = whole && o && !o->partial;
        }
        if (step.merge) {
            remove_emptied(r.destination);
            whole = whole && !path_occupied(r.destination);
            if (!restore_attributes(r.source, r.moved_entries, step.resolution)) out.modes_not_kept = true;
        } else if (whole) {
            const fs::path& target = batch.outcomes[step.tickets.front()]->target;
            if (r.moved) {
                // A copy given everything before its naming is looked at again only at its top, which
                // the naming may have changed (the write permission its folder was lent, a time); an item
                // renamed back whole within its file system is given everything now.
                if (!restore_attributes(target, r.moved_entries, step.resolution, {}, false, step.given))
                    out.modes_not_kept = true;
                move_path_tags(r.destination, target);
            } else {
                remove_path_tags(r.destination);
                // The exit hands it to the desktop trash from where the user knew it.
                UNDONE_COPIES.with_write([&](std::vector<TransferRecord>& s) { s.push_back({r.destination, target, true, false}); });
            }
        }
        if (whole) {
            ++out.done;
        } else {
            ++out.failed;
            // What could not go back is where the operation had put it (or partly so).
            if (path_occupied(r.destination)) out.why.add_stayed(r.destination);
        }
    }
    return out;
}

void undo_move_task(const std::vector<TransferRecord>& records, bool from_deletion, const WakeFn& wake) {
    UndoOutcome o = undo_transfers(records);
    push_op_feedback(undone_feedback(o.done, o.failed, std::move(o.why), o.modes_not_kept));
    // What the undo touched: every item's place before and after (and the trash a copy went to).
    request_repaint(changed_paths_of(records));
    if (from_deletion) PENDING_FILE_OPS.fetch_sub(1, std::memory_order_acq_rel);
    if (wake) wake();
}

void undo_rename_task(const std::vector<RenamePair>& reversed_pairs, const WakeFn& wake,
                      const std::shared_ptr<std::atomic<bool>>& renamed) {
    RenameOutcome o = rename_paths(reversed_pairs, JournaledOp::undo);
    FailureNote why;
    why.add_reason(o.first_error);
    push_op_feedback(undone_feedback(o.done.size(), o.failed, std::move(why)));
    note_renames(o.done);
    if (renamed) renamed->store(true, std::memory_order_release);
    request_repaint(renamed_paths(o.done));
    if (wake) wake();
}

void undo_new_folder_task(const std::vector<fs::path>& created, const WakeFn& wake) {
    std::uint64_t done = 0, failed = 0;
    FailureNote why;
    for (const auto& p : created) {
        // rmdir removes only an empty folder, and never follows a link put in its place.
        if (!real_dir(p)) {
            ++failed;
            why.add_reason(std::make_error_code(path_occupied(p) ? std::errc::not_a_directory
                                                                 : std::errc::no_such_file_or_directory));
        } else if (::rmdir(p.c_str()) != 0) {
            ++failed;
            why.add_reason({errno, std::generic_category()});
        } else {
            ++done;
        }
    }
    push_op_feedback(undone_feedback(done, failed, std::move(why)));
    request_repaint();
    if (wake) wake();
}

std::uint64_t undo_last_file_op(WakeFn wake) { return undo_file_op(0, std::move(wake)); }

std::uint64_t undo_file_op(std::uint64_t serial, WakeFn wake) {
    auto popped = UNDO_STACK.with_write([serial](std::vector<UndoRecord>& s) -> std::optional<UndoRecord> {
        if (s.empty() || (serial != 0 && s.back().serial != serial)) return std::nullopt;
        UndoRecord r = std::move(s.back());
        s.pop_back();
        return r;
    });
    if (!popped) return 0;
    UndoRecord record = std::move(*popped);
    const std::uint64_t started = record.serial;

    if (record.kind == UndoKind::rename) {
        std::vector<RenamePair> reversed;
        for (const auto& p : record.renames) reversed.push_back({p.new_path, p.old_path});
        auto n = reversed.size();
        // The rows follow the renames as the worker makes them (a batch rename's undo on a stick takes a
        // while).
        auto renamed = announce_renames(reversed);
        if (!platform::spawn_named_thread("file-undo-rename", [reversed = std::move(reversed), wake, renamed] {
                undo_rename_task(reversed, wake, renamed);
            })) {
            renamed->store(true, std::memory_order_release);
            push_op_feedback(not_started_feedback(OpFeedbackKind::undone, n));
        }
        return started;
    }

    if (record.kind == UndoKind::new_folder) {
        auto created = record.created;
        auto n = created.size();
        if (!platform::spawn_named_thread("file-undo", [created = std::move(created), wake] {
                undo_new_folder_task(created, wake);
            })) {
            push_undo_record(std::move(record));
            push_op_feedback(not_started_feedback(OpFeedbackKind::undone, n));
            return 0;
        }
        return started;
    }

    bool from_deletion = record.kind == UndoKind::deletion;
    if (from_deletion) PENDING_FILE_OPS.fetch_add(1, std::memory_order_acq_rel);
    auto records = record.transfers;
    auto n = records.size();
    if (!platform::spawn_named_thread("file-undo", [records = std::move(records), from_deletion, wake] {
            undo_move_task(records, from_deletion, wake);
        })) {
        // Nothing was undone: keep the record so that it can be tried again (and recycled at exit).
        push_undo_record(std::move(record));
        if (from_deletion) PENDING_FILE_OPS.fetch_sub(1, std::memory_order_acq_rel);
        push_op_feedback(not_started_feedback(OpFeedbackKind::undone, n));
        return 0;
    }
    return started;
}

}  // namespace folvin::files
