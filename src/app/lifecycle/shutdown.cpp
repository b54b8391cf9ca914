#include "app/lifecycle/shutdown.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "files/file_ops.h"
#include "files/names.h"
#include "files/op_feedback.h"
#include "files/op_journal.h"
#include "files/tags_ini.h"
#include "files/trash.h"
#include "files/undo.h"
#include "platform/dir_reader.h"
#include "platform/log.h"
#include "platform/system_trash.h"

namespace folvin::app {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> entries_of(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const std::string& name : platform::entry_names(dir)) out.push_back(dir / name);
    return out;
}

}  // namespace

TrashExitResult finish_deletions(const ExitOptions& options) {
    TrashExitResult result;
    SleepFn sleep = options.sleep ? options.sleep : SleepFn([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
    RecycleFn recycle = options.recycle ? options.recycle : RecycleFn(platform::move_to_system_trash);

    // An item the system trash refused stays in a trash folder; the log says where, once the
    // folders that keep such items have their kept names.
    std::vector<std::string> refusals;  // why, by index into result.kept
    auto keep = [&](const fs::path& where, const std::string& why) {
        ++result.failed;
        result.kept.push_back(where);
        refusals.push_back(why);
    };
    // A folder the desktop trash would rename where a rename loses what it holds (fusefat) goes in
    // entry by entry, its record naming `origin`.
    auto to_system_trash = [&](const fs::path& p, const fs::path& origin) {
        return files::recycled_by_entries(p) ? files::recycle_by_entries(p, origin) : recycle(p);
    };
    std::vector<fs::path> attempted;
    auto try_recycle = [&](const fs::path& p) {
        attempted.push_back(p);
        auto r = to_system_trash(p, p);
        if (r) ++result.recycled;
        else keep(p, r.error());
    };

    // 1. Wait for running deletions, and for the renames and moves whose steps a journal follows (a
    // folder moved entry by entry on a stick, a move to another file system): one the exit cuts short
    // is ended only by the next start that finds its places.
    std::uint64_t pending = files::PENDING_FILE_OPS.load(std::memory_order_acquire);
    std::chrono::milliseconds waited{0};
    while ((pending != 0 || files::journaled_operations_running() != 0) && waited < options.max_wait) {
        sleep(options.step);
        waited += options.step;
        pending = files::PENDING_FILE_OPS.load(std::memory_order_acquire);
    }
    result.deletion_still_running = pending != 0;

    // 2. Take the undo stack, and the copies undone during the run.
    auto records = files::take_undo_records();
    const auto undone_copies = files::take_undone_copies();

    // 3-4. Choose what goes to the system trash, putting items back at free former paths first, so
    // that the system trash records the place the user knew as their origin. An undone copy whose
    // place was taken again goes from a free numbered name beside it. A folder the system trash takes
    // entry by entry is not put back (that would be a move entry by entry too, and one cut short would
    // leave the folder at its former path in part): it goes straight from its trash folder, its record
    // naming its former path.
    struct Chosen {
        fs::path path;
        const files::TransferRecord* restored_from = nullptr;  // put back at its former path
        fs::path origin;  // the place the system trash records (else the path it goes from)
    };
    std::vector<Chosen> chosen;
    auto choose = [&](const files::TransferRecord& t, bool beside_when_taken) {
        if (!files::path_occupied(t.destination)) return;
        if (files::recycled_by_entries(t.destination) && t.source.is_absolute() && !t.source.filename().empty()) {
            chosen.push_back({t.destination, nullptr, t.source});
            return;
        }
        fs::path parent = t.source.parent_path();
        if (parent.empty() || t.source.filename().empty() || (files::path_occupied(t.source) && !beside_when_taken)) {
            chosen.push_back({t.destination});
            return;
        }
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (!files::path_occupied(t.source) && files::rename_noreplace(t.destination, t.source)) {
            chosen.push_back({t.source, &t});
            return;
        }
        if (beside_when_taken) {
            auto placed = files::place_item(t.destination, parent, t.source.filename(), true);
            if (placed && !placed->partial) {
                chosen.push_back({placed->target, &t});
                return;
            }
        }
        chosen.push_back({t.destination});
    };
    for (const auto& record : records) {
        if (record.kind != files::UndoKind::deletion) continue;
        for (const auto& t : record.transfers) choose(t, false);
    }
    for (const auto& t : undone_copies) choose(t, true);

    // 5. Hand them to the system trash. One the system trash refuses from its former path goes back
    // into its trash folder: the user deleted it, so it must not be found there again.
    for (const auto& c : chosen) {
        auto r = to_system_trash(c.path, c.origin.empty() ? c.path : c.origin);
        attempted.push_back(c.path);
        if (r) {
            ++result.recycled;
            if (c.restored_from) ++result.restored;
            continue;
        }
        if (!c.restored_from) {
            keep(c.path, r.error());
            continue;
        }
        const fs::path& in_trash = c.restored_from->destination;
        auto back = files::place_item(c.path, in_trash.parent_path(), in_trash.filename(), true);
        if (back && !back->partial) {
            attempted.push_back(back->target);
            keep(back->target, r.error());
        } else {
            ++result.failed;
            platform::log(platform::LogLevel::warn, "folvin::files",
                          "the desktop trash refused a deleted item ({}) and it could not go back into the trash "
                          "folder; it is at {}",
                          r.error(), c.path.native());
        }
    }

    // 6. Remove the trash folders; whatever is still in them was deleted too and goes to the
    // system trash first. A folder that keeps items the system trash refused takes its kept name,
    // so that later exits leave it alone and the next start offers to delete them for good. While
    // a deletion still runs this process's own folders are left alone.
    auto hand_over = [&](const fs::path& dir) {
        for (const auto& leftover : entries_of(dir))
            if (std::find(attempted.begin(), attempted.end(), leftover) == attempted.end()) try_recycle(leftover);
        if (files::remove_trash_folder(dir)) return;
        result.trash_kept = true;
        const bool refused_here = std::any_of(result.kept.begin(), result.kept.end(),
                                              [&](const fs::path& k) { return k.parent_path() == dir; });
        if (!refused_here) return;
        auto kept = files::keep_refused_items(dir);
        if (!kept) return;
        for (auto& k : result.kept)
            if (k.parent_path() == dir) k = *kept / k.filename();
    };
    // Unfinished copies of moves into the trash: their sources are all still in place.
    auto drop_staging = [&](const fs::path& dir) {
        for (const auto& copy : entries_of(dir)) {
            if (files::remove_own_tree(copy)) ++result.stray_copies;
        }
        files::remove_trash_folder(dir);
    };
    if (result.deletion_still_running) {
        result.trash_kept = true;
    } else {
        for (const auto& dir : files::trash_dirs_in_use()) {
            hand_over(dir);
            drop_staging(files::staging_dir_beside(dir));
        }
    }
    // The folders of processes of this program that ended without their exit sequence.
    for (auto& a : files::claim_abandoned_trash()) {
        ++result.abandoned;
        if (a.staging) drop_staging(a.path);
        else hand_over(a.path);
    }
    for (std::size_t i = 0; i < result.kept.size(); ++i)
        platform::log(platform::LogLevel::warn, "folvin::files",
                      "the desktop trash refused a deleted item ({}); it is kept in {}", refusals[i],
                      result.kept[i].native());
    if (result.failed != 0) result.trash_kept = true;
    return result;
}

TrashExitResult run_exit_sequence(const ExitSaves& saves, const ExitOptions& options) {
    TrashExitResult r = finish_deletions(options);
    if (saves.save_config_if_dirty) saves.save_config_if_dirty();
    files::save_tags_if_dirty(settings::SaveMoment::exit);
    if (saves.save_session) saves.save_session();
    if (saves.save_layouts_if_dirty) saves.save_layouts_if_dirty();
    return r;
}

}  // namespace folvin::app
