/*
 * Switches the system integrations and reports what the system shows afterwards.
 * spawn_set_integration runs apply_integration on a thread of its own; that calls
 * switch_integration and then reads the state back for the result it posts. The folder's record is
 * loaded before the platform operation, which may need the stored memo, and saved after it with
 * the new memo and state. All of that happens under install_record_mutex(), so two switches at
 * once cannot overwrite each other's changes.
 */
#include "setup/integrations.h"

#include <sys/stat.h>

#include "platform/desktop_shortcut.h"
#include "platform/folder_handler.h"
#include "platform/open_with_entry.h"
#include "platform/thread_name.h"
#include "platform/user_path.h"
#include "setup/install.h"
#include "setup/install_paths.h"
#include "setup/install_record.h"

namespace folvin::setup {

namespace fs = std::filesystem;

platform::IntegrationTarget integration_target(const fs::path& folder) {
    return platform::IntegrationTarget{folder, installed_executable(folder)};
}

bool integration_state(IntegrationKind kind, const platform::IntegrationTarget& target) {
    switch (kind) {
        case IntegrationKind::desktop_shortcut: return platform::desktop_shortcut_present(target);
        case IntegrationKind::open_with: return platform::open_with_present(target);
        case IntegrationKind::path: return platform::path_contains_dir(target);
        case IntegrationKind::folder_handler: return platform::folder_handler_active(target);
    }
    return false;
}

std::array<bool, kIntegrationCount> integration_states(const fs::path& folder) {
    const auto target = integration_target(folder);
    std::array<bool, kIntegrationCount> out{};
    for (std::size_t k = 0; k < kIntegrationCount; ++k) out[k] = integration_state(static_cast<IntegrationKind>(k), target);
    return out;
}

namespace {

// Only the "Open with" entry and the folder handler are given the memo; for the other two it stays
// as it was.
bool run_switch(IntegrationKind kind, bool on, const platform::IntegrationTarget& target, std::string& memo) {
    switch (kind) {
        case IntegrationKind::desktop_shortcut:
            return on ? platform::create_desktop_shortcut(target) : platform::remove_desktop_shortcut(target);
        case IntegrationKind::open_with:
            return on ? platform::add_open_with(target, memo) : platform::remove_open_with(target, memo);
        case IntegrationKind::path: return on ? platform::add_to_path(target) : platform::remove_from_path(target);
        case IntegrationKind::folder_handler:
            return on ? platform::set_folder_handler(target, memo) : platform::restore_folder_handler(target, memo);
    }
    return false;
}

}  // namespace

bool switch_integration(IntegrationKind kind, bool on, const fs::path& folder) {
    const auto target = integration_target(folder);
    const auto k = static_cast<std::size_t>(kind);
    // Nothing is switched on for a program that is not there (an installation removed meanwhile).
    struct stat st {};
    // Only an "on" needs the program: an "off" still runs after the executable is gone, so that
    // its entries can be cleared away.
    if (on && (::stat(target.executable.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) return false;
    std::lock_guard lock(install_record_mutex());
    // Only a folder that holds an installation keeps a record; elsewhere nothing is remembered.
    const bool installed = read_installed_version(folder).has_value();
    std::optional<InstallRecord> record = read_install_record(folder);
    const bool recorded = record.has_value();
    if (!record && installed) record = InstallRecord{};
    // What the file is taken to hold, compared at the end so that an unchanged record is not saved
    // again.
    std::optional<InstallRecord> written = record;
    // An "Open with" entry has update-desktop-database write the user's MIME cache. That this
    // installation made it is noted in its record before it runs, so that a run cut short still knows.
    const bool open_with = kind == IntegrationKind::open_with;
    // Asked before the switch, since afterwards a cache made now looks like one that was there
    // before.
    const bool cache_made_here = open_with && on && !platform::mime_cache_present();
    if (cache_made_here && recorded && installed && !record->mime_cache) {
        record->mime_cache = true;
        // If this save fails, written keeps the old contents and the comparison at the end leads
        // to another try.
        if (write_install_record(folder, *record)) written = record;
    }
    std::string memo = record ? record->memos[k] : std::string();
    const bool ok = run_switch(kind, on, target, memo);
    if (record) {
        // A successful "off" has used the memo up; after a failed one it is kept for the next try.
        if (ok && !on) memo.clear();
        record->memos[k] = memo;
        // Read back instead of copied from "on", because a failed switch may leave either state.
        record->integrations[k] = integration_state(kind, target);
        // Corrects the early note: when no cache came into being, the flag goes back to false.
        if (cache_made_here) record->mime_cache = platform::mime_cache_present();
        // The cache it made goes once it lists nothing.
        if (open_with && !on && record->mime_cache && platform::remove_empty_mime_cache()) record->mime_cache = false;
        // The outcome of this save does not reach the caller; the return value speaks of the
        // switch alone.
        if (installed && record != written) (void)write_install_record(folder, *record);
    }
    return ok;
}

SetupReason failure_reason(IntegrationKind kind) {
    if (kind == IntegrationKind::desktop_shortcut && !platform::desktop_folder()) return SetupReason::no_desktop_folder;
    return SetupReason::none;
}

IntegrationResult apply_integration(std::uint64_t kind, bool on, const fs::path& folder) {
    IntegrationResult r;
    r.kind = kind;
    // The kind arrives as a plain number. 4 or more would index past the record's arrays, so it
    // ends here as off, not ok and without a reason.
    if (kind >= kIntegrationCount) return r;
    const auto k = static_cast<IntegrationKind>(kind);
    r.ok = switch_integration(k, on, folder);
    r.state = integration_state(k, integration_target(folder));
    if (!r.ok) r.reason = failure_reason(k);
    return r;
}

void spawn_set_integration(std::uint64_t kind, bool on, fs::path folder) {
    const bool started = platform::spawn_named_thread("set-integration", [kind, on, folder = std::move(folder)] {
        post_integration_result(apply_integration(kind, on, folder));
    });
    // Without a thread nothing was switched, so the state reported is the opposite of the one
    // asked for: a failed "on" reports off.
    if (!started) post_integration_result(IntegrationResult{kind, !on, false});
}

}  // namespace folvin::setup
