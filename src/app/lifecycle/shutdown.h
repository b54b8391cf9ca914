#pragma once
// The exit sequence, run once on the UI thread when the event loop is about to end: finish the
// deletions of the run (items go from the program's trash folders to the system trash, each from
// its former path where possible), then save the settings files and the workspace.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace folvin::app {

using RecycleFn = std::function<std::expected<void, std::string>(const std::filesystem::path&)>;
using SleepFn = std::function<void(std::chrono::milliseconds)>;

struct ExitOptions {
    // Waiting for running deletions and journaled renames and moves: at most `max_wait`, in steps of
    // `step`, counted as slept.
    std::chrono::milliseconds max_wait{3000};
    std::chrono::milliseconds step{5};
    SleepFn sleep;      // default: std::this_thread::sleep_for
    // default: platform::move_to_system_trash (never given a folder the system trash takes entry by
    // entry: files::recycle_by_entries takes those)
    RecycleFn recycle;
};

struct TrashExitResult {
    std::size_t recycled = 0;  // items handed to the system trash
    std::size_t restored = 0;  // of those, first put back at their former path
    std::size_t failed = 0;    // items the system trash refused (they stay in a trash folder)
    std::vector<std::filesystem::path> kept;  // where each refused item is now
    std::size_t abandoned = 0;       // trash folders of processes that no longer run, taken over
    std::size_t stray_copies = 0;    // unfinished copies of such processes, dropped
    bool deletion_still_running = false;
    bool trash_kept = false;   // some trash folder was left in place
};

// Steps 1 to 6: wait for running deletions, empty the undo stack, put deleted items back at their
// former paths when those are free and hand them to the system trash, then remove the trash
// folders. A folder on a volume whose renames lose what a folder holds (fusefat) is never renamed by
// the system trash: it goes into it entry by entry, straight from its trash folder, its record naming
// its former path (files::recycle_by_entries). An item the system trash refuses goes back into its trash folder (never left at its
// former path, where it would reappear) and the log says where it is; that folder stays. The
// trash folders left by processes of this program that no longer run (a crash, a kill) are handed
// over the same way, and the unfinished copies in their staging folders, whose sources are still in
// place, are dropped. A trash folder stays when a deletion was still running or anything could not
// be recycled, so nothing deleted is ever destroyed outright.
TrashExitResult finish_deletions(const ExitOptions& options = {});

// What the rest of the program saves at exit; empty functions are skipped.
struct ExitSaves {
    std::function<void()> save_config_if_dirty;
    // Captures the workspace, stores it into the active layout and writes session.ini.
    // Left empty when there is no user interface.
    std::function<void()> save_session;
    std::function<void()> save_layouts_if_dirty;
};

// The whole sequence: finish_deletions, config.ini (when dirty), tags.ini (when dirty), the
// session, layouts.ini (when dirty).
TrashExitResult run_exit_sequence(const ExitSaves& saves, const ExitOptions& options = {});

}  // namespace folvin::app
