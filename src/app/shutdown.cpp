/*
 * Carries out the end of a run: deleted items leave for the system trash before anything is saved.
 * finish_deletions waits on the shared count of pending file operations, drains the undo records,
 * turns the deletions among them into a list of paths and recycles that list. The trash folders
 * are swept and removed only when nothing is pending and nothing was refused. run_exit_sequence
 * puts this ahead of the save functions and hands its result back unchanged.
 */
#include "app/shutdown.h"

#include <dirent.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "files/file_ops.h"
#include "files/names.h"
#include "files/op_feedback.h"
#include "files/tags_ini.h"
#include "files/trash.h"
#include "files/undo.h"
#include "platform/system_trash.h"

namespace folvin::app {

namespace fs = std::filesystem;

namespace {

// The list is complete before the caller moves anything, so the directory is not read while it
// changes. A folder that cannot be opened gives an empty list.
std::vector<fs::path> entries_of(const fs::path& dir) {
    std::vector<fs::path> out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        // The name is copied because the next readdir may overwrite the buffer that n points into.
        out.push_back(dir / std::string(n));
    }
    ::closedir(d);
    return out;
}

}  // namespace

TrashExitResult finish_deletions(const ExitOptions& options) {
    TrashExitResult result;
    SleepFn sleep = options.sleep ? options.sleep : SleepFn([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
    RecycleFn recycle = options.recycle ? options.recycle : RecycleFn(platform::move_to_system_trash);

    // 1. Wait for running deletions.
    std::uint64_t pending = files::PENDING_FILE_OPS.load(std::memory_order_acquire);
    // Time is added up from the steps, not read from a clock: with the defaults, 3000 ms in steps
    // of 5 ms allows at most 600 sleeps. The step must be above zero, or the limit is never
    // reached.
    std::chrono::milliseconds waited{0};
    while (pending != 0 && waited < options.max_wait) {
        sleep(options.step);
        waited += options.step;
        pending = files::PENDING_FILE_OPS.load(std::memory_order_acquire);
    }
    result.deletion_still_running = pending != 0;

    // 2. Take the undo stack.
    auto records = files::take_undo_records();

    // 3-4. Choose what goes to the system trash, putting items back at free former paths first.
    struct Chosen {
        fs::path path;
        bool restored;
    };
    // Nothing is recycled until every put-back has been tried. If a.txt was deleted twice, the
    // copy handled first returns to its path; the second finds that path occupied and goes from
    // its trash path.
    std::vector<Chosen> chosen;
    for (const auto& record : records) {
        // Records of other kinds came off the stack as well and are dropped here.
        if (record.kind != files::UndoKind::deletion) continue;
        for (const auto& t : record.transfers) {
            // The destination is the item's place in the trash folder, the source its former path.
            // An item no longer in the trash is skipped.
            if (!files::path_occupied(t.destination)) continue;
            if (files::path_occupied(t.source)) {
                chosen.push_back({t.destination, false});
                continue;
            }
            fs::path parent = t.source.parent_path();
            if (parent.empty()) {
                chosen.push_back({t.destination, false});
                continue;
            }
            std::error_code ec;
            // The error is ignored on purpose: without the parent folder the rename fails, and the
            // item is handed over from the trash folder instead.
            fs::create_directories(parent, ec);
            if (files::rename_noreplace(t.destination, t.source)) chosen.push_back({t.source, true});
            else chosen.push_back({t.destination, false});
        }
    }

    // 5. Hand them to the system trash.
    for (const auto& c : chosen) {
        if (recycle(c.path)) {
            ++result.recycled;
            if (c.restored) ++result.restored;
        } else {
            ++result.failed;
        }
    }

    // 6. Remove the trash folders; whatever is still in them was deleted too and goes to the
    // system trash first. A folder that cannot be emptied stays.
    if (result.deletion_still_running || result.failed != 0) {
        // The sweep below must not run now, since a deletion still under way may be using these
        // folders.
        result.trash_kept = true;
        return result;
    }
    for (const auto& dir : files::trash_dirs_in_use()) {
        for (const auto& leftover : entries_of(dir)) {
            if (recycle(leftover)) ++result.recycled;
            else ++result.failed;
        }
        // A folder that is already gone counts as removed.
        if (::rmdir(dir.c_str()) != 0 && errno != ENOENT) result.trash_kept = true;
        // The per-file-system holder folder goes too when nothing else is in it.
        if (dir.parent_path().filename().native().starts_with(".folvin-trash-")) ::rmdir(dir.parent_path().c_str());
    }
    // The count was zero when the sweep began, so failures here come from leftovers.
    if (result.failed != 0) result.trash_kept = true;
    return result;
}

TrashExitResult run_exit_sequence(const ExitSaves& saves, const ExitOptions& options) {
    TrashExitResult r = finish_deletions(options);
    if (saves.save_config_if_dirty) saves.save_config_if_dirty();
    // Tags have no function in ExitSaves, so this runs even when all of those are empty.
    files::save_tags_if_dirty();
    if (saves.save_session) saves.save_session();
    if (saves.save_layouts_if_dirty) saves.save_layouts_if_dirty();
    return r;
}

}  // namespace folvin::app
