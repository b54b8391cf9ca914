#include "setup/install.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/utf8.h"
#include "platform/app_menu.h"
#include "platform/open_with_entry.h"
#include "platform/process.h"
#include "platform/thread_name.h"
#include "settings/settings_values.h"
#include "setup/install_paths.h"
#include "setup/install_record.h"
#include "setup/self_update.h"

#ifndef FOLVIN_PROGRAM_VERSION
#define FOLVIN_PROGRAM_VERSION "0.0.0"
#endif

namespace folvin::setup {

namespace fs = std::filesystem;

std::string current_version() { return FOLVIN_PROGRAM_VERSION; }

std::optional<std::string> read_installed_version(const fs::path& folder) {
    const auto text = read_small_file(folder / std::string(kVersionFileName), 4096);
    if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
    const std::string_view v = base::trim_text(*text, base::is_unicode_space);
    if (v.empty()) return std::nullopt;
    return std::string(v);
}

InstallStatus query_install_status(const fs::path& folder) {
    InstallStatus s;
    s.installed_version = read_installed_version(folder);
    s.current_version = current_version();
    s.integrations = integration_states(folder);
    return s;
}

namespace {

constexpr std::uint8_t kDone = 0, kPartly = 1, kFailed = 2, kRefused = 4, kNothingThere = 5;

bool same_file(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool present(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// Copies the program beside the target under a temporary name, then renames it over the target, so the
// target is never half written.
bool copy_program(const fs::path& program, const fs::path& target) {
    const fs::path tmp = target.parent_path() / std::string(kCopyTemporaryName);
    ::unlink(tmp.c_str());
    std::error_code ec;
    fs::copy_file(program, tmp, fs::copy_options::none, ec);
    if (ec || ::chmod(tmp.c_str(), 0755) != 0 || ::rename(tmp.c_str(), target.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool write_version_file(const fs::path& folder) {
    return settings::save_file_atomically(folder, kVersionFileName, current_version() + "\n").has_value();
}

// Steps 4 to 7 of an installation: the record, the program, its version and the menu entry. None when
// the program could not be put in place (nothing beyond the folder was done); otherwise whether every
// step succeeded. Nothing is copied or registered when the folder holds the current version already,
// unless the request forces it.
std::optional<bool> install_files(const InstallRequest& request, const fs::path& program) {
    const fs::path& folder = request.folder;
    const fs::path target = installed_executable(folder);
    std::lock_guard lock(install_record_mutex());
    const auto installed = read_installed_version(folder);
    if (!request.force && installed == current_version()) return true;
    std::optional<InstallRecord> record = read_install_record(folder);
    // A program of that name that no installation of ours put there is never replaced.
    const bool ours = installed || (record && std::ranges::find(record->files, std::string(kInstalledExecutableName)) !=
                                                  record->files.end());
    if (present(target) && !ours && !same_file(program, target)) return std::nullopt;
    bool ok = true;
    // The record first, so that an interrupted installation still knows its files.
    InstallRecord next = record.value_or(InstallRecord{});
    next.version = current_version();
    next.files = {std::string(kInstalledExecutableName), std::string(kVersionFileName), std::string(kInstallRecordName)};
    if (!write_install_record(folder, next)) ok = false;
    // The program, unless it runs from there already.
    if (!same_file(program, target) && !copy_program(program, target)) return std::nullopt;
    // The version (a write error is ignored: the page then shows the folder as not installed).
    (void)write_version_file(folder);
    // The application menu entry.
    next.menu_entry = platform::write_menu_entry(integration_target(folder));
    if (!next.menu_entry) ok = false;
    (void)write_install_record(folder, next);
    return ok;
}

}  // namespace

SetupOutcome run_install(const InstallRequest& request, const fs::path& program) {
    const fs::path& folder = request.folder;
    // 1. The program to copy.
    if (!present(program)) return {false, kFailed};
    // 2. A folder the desktop's files cannot name is refused before anything is written.
    if (platform::integration_path_problem(folder) != platform::IntegrationPathProblem::none) return {false, kRefused};
    // 3. The folder.
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec)) return {false, kFailed};
    SetupOutcome outcome{false, kDone};
    // A step that was not done; the outcome keeps the reason while every such step shares it.
    const auto fail = [&outcome](SetupReason reason) {
        outcome.reason = outcome.code == kDone ? reason : outcome.reason == reason ? reason : SetupReason::none;
        outcome.code = kPartly;
    };
    if (const auto copied = install_files(request, program); !copied) return {false, kFailed};
    else if (!*copied) fail(SetupReason::none);
    // 8. Integrations, in the order PATH, desktop shortcut, "Open with", folder handler.
    const auto target = integration_target(folder);
    for (const IntegrationKind kind : {IntegrationKind::path, IntegrationKind::desktop_shortcut,
                                       IntegrationKind::open_with, IntegrationKind::folder_handler}) {
        const bool wanted = request.wanted[static_cast<std::size_t>(kind)];
        if (!request.force && wanted == integration_state(kind, target)) continue;
        if (!switch_integration(kind, wanted, folder)) fail(wanted ? failure_reason(kind) : SetupReason::none);
    }
    return outcome;
}

namespace {

// The MIME cache an installation made goes once it lists nothing. While it still lists the menu
// entry of another installation of ours, that installation takes it over, so the cache goes with the
// last of them.
void release_mime_cache(const fs::path& folder) {
    if (platform::remove_empty_mime_cache()) return;
    const auto other = platform::menu_entry_folder();
    if (!other || *other == folder) return;
    std::optional<InstallRecord> record = read_install_record(*other);
    if (!record || record->mime_cache) return;
    record->mime_cache = true;
    (void)write_install_record(*other, *record);
}

}  // namespace

Removal remove_installation(const fs::path& folder) {
    Removal r;
    // A folder that holds no installation (a build, a copy run from elsewhere) has nothing to remove:
    // the system integrations there belong to installations elsewhere. An installation that was
    // interrupted before its version was written is known by its record.
    if (!read_installed_version(folder) && !read_install_record(folder)) return r;
    r.found = true;
    const auto target = integration_target(folder);
    const bool had_mime_cache = platform::mime_cache_present();
    // 1. Every integration off, in the order PATH, desktop shortcut, "Open with", folder handler.
    for (const IntegrationKind kind : {IntegrationKind::path, IntegrationKind::desktop_shortcut,
                                       IntegrationKind::open_with, IntegrationKind::folder_handler}) {
        const bool was_on = integration_state(kind, target);
        if (!switch_integration(kind, false, folder)) r.failed = true;
        else r.integrations[static_cast<std::size_t>(kind)] = was_on;
    }
    // 2. The application menu entry.
    const bool had_menu_entry = platform::menu_entry_present(target);
    if (!platform::remove_menu_entry(target)) r.failed = true;
    r.menu_entry = had_menu_entry && !platform::menu_entry_present(target);
    std::lock_guard lock(install_record_mutex());
    // 3. The MIME cache, when this installation made it (or this removal did).
    const std::optional<InstallRecord> record = read_install_record(folder);
    if ((record && record->mime_cache) || !had_mime_cache) release_mime_cache(folder);
    // 4. The files the installation wrote, and only those.
    std::vector<std::string> files = {std::string(kInstalledExecutableName), std::string(kVersionFileName)};
    if (record) {
        for (const auto& f : record->files)
            if (std::ranges::find(files, f) == files.end()) files.push_back(f);
    }
    // What an interrupted installation or an update left under the program's temporary names (the
    // settings writer saves through "<name>.tmp").
    for (const std::string_view name : {kCopyTemporaryName, kUpdateFileName, kOldFileName})
        files.emplace_back(name);
    for (const std::string_view name : {kVersionFileName, kInstallRecordName}) files.push_back(std::string(name) + ".tmp");
    // The record goes last: an interrupted removal can be run again.
    std::ranges::stable_partition(files, [](const std::string& f) { return f != kInstallRecordName; });
    if (std::ranges::find(files, std::string(kInstallRecordName)) == files.end())
        files.push_back(std::string(kInstallRecordName));
    for (const auto& name : files) {
        const fs::path p = folder / name;
        // A running program's file may be unlinked on Linux; the process keeps running from it.
        if (::unlink(p.c_str()) != 0 && errno != ENOENT) r.failed = true;
    }
    // rmdir removes the folder only when it is empty.
    ::rmdir(folder.c_str());
    return r;
}

void spawn_install(InstallRequest request) {
    const bool started = platform::spawn_named_thread("install", [request = std::move(request)] {
        post_setup_outcome(run_install(request, platform::running_program_file()));
    });
    if (!started) post_setup_outcome(SetupOutcome{false, kFailed});
}

void spawn_uninstall(fs::path folder) {
    const bool started = platform::spawn_named_thread("uninstall", [folder = std::move(folder)] {
        const Removal r = remove_installation(folder);
        post_setup_outcome(SetupOutcome{true, !r.found ? kNothingThere : r.failed ? kPartly : kDone});
    });
    if (!started) post_setup_outcome(SetupOutcome{true, kFailed});
}

}  // namespace folvin::setup
