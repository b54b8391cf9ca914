#pragma once
// Change events of one folder: the system reports names added to, removed from or renamed in a
// watched folder, and the folder itself removed or moved, so that a watcher need not read the
// folder again until something happened (the Linux form: inotify).
//
// One thread waits (wait); any thread may change what is watched (watch, unwatch) or cut the wait
// short (interrupt).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace folvin::platform {

struct FolderEvents {
    int fd = -1;        // the system's event queue
    int wake_fd = -1;   // rung by interrupt
    std::atomic<int> watched{-1};  // the watch of the folder, -1 for none

    static std::expected<FolderEvents, std::string> create();

    FolderEvents() = default;
    FolderEvents(FolderEvents&& other) noexcept;
    FolderEvents& operator=(FolderEvents&& other) noexcept;
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;
    ~FolderEvents();

    // Watches `folder` (its own entries, not those below) in place of what was watched; false when
    // the system cannot watch it (missing, unreadable, out of watches).
    bool watch(const std::filesystem::path& folder);
    void unwatch();

    // What a wait saw.
    enum class Seen : std::uint8_t {
        nothing,      // the time passed
        interrupted,  // interrupt was called
        changes,      // names of the watched folder changed, or the folder itself went
        lost,         // the system dropped events (its queue overflowed): anything may have changed
    };
    // Blocks until events of the watched folder arrive (they are consumed), the timeout passes
    // (none: no timeout) or interrupt is called. Events of a folder watched before are dropped.
    Seen wait(std::optional<std::chrono::milliseconds> timeout);
    void interrupt() const;
};

// True when changes made on other machines or by a file-system daemon do not reach the change
// events of the folder's file system (network and FUSE file systems), so it has to be read again
// to see them.
bool changes_escape_events(const std::filesystem::path& folder);

}  // namespace folvin::platform
