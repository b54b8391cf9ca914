#include "files/recovery.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/file_ops.h"
#include "files/names.h"
#include "files/tags.h"
#include "files/undo.h"
#include "platform/dir_reader.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/thread_name.h"

namespace folvin::files {

namespace fs = std::filesystem;

RecoveryReports RECOVERY_REPORTS;

namespace {

bool is_staging_name(const fs::path& p) { return p.filename().native().starts_with(".~folvin-copy-"); }

bool newer(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec != b.st_mtim.tv_sec ? a.st_mtim.tv_sec > b.st_mtim.tv_sec : a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

// Whether an entry and its copy are alike as a copy leaves them.
bool alike(const fs::path& a, const struct stat& as, const fs::path& b, const struct stat& bs) {
    if ((as.st_mode & S_IFMT) != (bs.st_mode & S_IFMT)) return false;
    if (S_ISREG(as.st_mode))
        return as.st_size == bs.st_size && as.st_mtim.tv_sec == bs.st_mtim.tv_sec && as.st_mtim.tv_nsec == bs.st_mtim.tv_nsec;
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

// The move of `source` to `copy` was cut short while (or before) its sources were removed: every
// source entry that is still as it was copied goes; a source entry that could not be removed, or
// that changed after it was copied, stays, and the copy drops its own older one. An entry of the
// copy that is newer than its source (changed since) is kept beside it. Gives whether all of the
// source went.
bool settle_move(const fs::path& source, const fs::path& copy, bool own_source) {
    struct stat cs, ss;
    if (::lstat(source.c_str(), &ss) != 0) return true;  // gone already
    if (::lstat(copy.c_str(), &cs) != 0) return false;
    if (S_ISDIR(cs.st_mode) && S_ISDIR(ss.st_mode)) {
        {
            OwnerWriteAccess access(copy);
            for (const std::string& n : platform::entry_names(copy)) settle_move(source / n, copy / n, own_source);
        }
        return remove_entry(source, true, own_source) == 0;
    }
    if (alike(source, ss, copy, cs)) {
        if (remove_entry(source, false, own_source) == 0) return true;
        remove_entry(copy, S_ISDIR(cs.st_mode), true);  // the source keeps it
        return false;
    }
    if (S_ISREG(ss.st_mode) && S_ISREG(cs.st_mode) && newer(ss, cs)) remove_entry(copy, false, true);
    return false;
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
std::optional<RecoveredOperation> recover_renames(const JournalContent& c, std::vector<fs::path>& changed) {
    RecoveredOperation out;
    out.op = c.op;
    out.renamed = true;
    if (!c.planned) {
        // The plan was cut short: nothing was renamed yet.
        out.items = c.renames.size();
        return out;
    }
    const RenameOutcome done = finish_interrupted_renames(c.renames, &changed);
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

std::optional<RecoveredOperation> recover(const JournalContent& c, std::vector<fs::path>& changed) {
    if (!c.renames.empty() || c.op == JournaledOp::rename) return recover_renames(c, changed);
    if (c.items.empty()) {
        // Killed before its first copy began: nothing of the user's was touched, nothing to tell.
        remove_empty_staging_folders(c.folders);
        return std::nullopt;
    }
    RecoveredOperation out;
    out.op = c.op;
    out.move = std::any_of(c.items.begin(), c.items.end(), [](const JournalItem& it) { return !it.copy; });
    out.finished = c.copied;
    std::vector<fs::path> staging_folders;
    for (const JournalItem& it : c.items) {
        if (is_staging_name(it.staged)) staging_folders.push_back(it.staged.parent_path());
        if (it.failed) continue;
        if (!c.copied) {
            // Never complete: its staging copy goes, its source never moved.
            struct stat st;
            if (is_staging_name(it.staged) && ::lstat(it.staged.c_str(), &st) == 0) {
                (void)remove_own_tree(it.staged);
                changed.push_back(it.staged);
            }
            ++out.items;
            continue;
        }
        std::optional<fs::path> target = it.placed;
        if (!target && is_staging_name(it.staged) && fs::exists(fs::symlink_status(it.staged))) {
            if (auto placed = place_item(it.staged, it.folder, it.name, true); placed && !placed->partial)
                target = placed->target;
        }
        if (!target) target = find_placed(it);
        if (!target) {
            ++out.failed;
            continue;
        }
        changed.push_back(*target);
        if (it.copy) {
            copy_path_tags(it.source, *target);
        } else {
            if (settle_move(it.source, *target, c.op == JournaledOp::undo)) move_path_tags(it.source, *target);
            changed.push_back(it.source);
        }
        ++out.items;
    }
    staging_folders.insert(staging_folders.end(), c.folders.begin(), c.folders.end());
    remove_empty_staging_folders(staging_folders);
    return out;
}

}  // namespace

std::optional<RecoveredOperation> recover_journal(const fs::path& journal, std::vector<fs::path>* changed) {
    const int fd = ::open(journal.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // The lock is held (the descriptor open) until the journal is gone.
    const std::unique_ptr<const int, void (*)(const int*)> held(&fd, [](const int* f) { ::close(*f); });
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return std::nullopt;  // its operation still runs
    std::string text;
    char buf[1 << 14];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    if (text.empty()) {
        // A journal being made (its writer locks it before its first line), or one whose writer died
        // right after making it: the latter goes once it is old.
        struct stat st;
        if (::fstat(fd, &st) == 0 && st.st_mtim.tv_sec + 60 < ::time(nullptr)) ::unlink(journal.c_str());
        return std::nullopt;
    }
    auto content = parse_journal(text);
    if (!content) {
        platform::log(platform::LogLevel::warn, "folvin::files", "{} is no journal this program can read; it is left",
                      journal.native());
        return std::nullopt;
    }
    std::vector<fs::path> unasked;
    auto out = recover(*content, changed ? *changed : unasked);
    ::unlink(journal.c_str());
    if (out) {
        platform::log(platform::LogLevel::warn, "folvin::files",
                      "an interrupted {} was {}: {} items {}{}", op_text(out->op), out->finished ? "finished" : "undone",
                      out->items,
                      out->finished ? (out->renamed ? "renamed" : out->move ? "moved" : "copied") : "left as they were",
                      out->failed ? ", " + std::to_string(out->failed) + " could not be found" : std::string());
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
