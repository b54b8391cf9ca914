#pragma once
// Change events of folders: the system reports names added to, removed from or renamed in a watched
// folder, items of it whose content or attributes changed, and the folder itself removed or moved,
// so that a watcher need not read the folder again until something happened (the Linux form:
// inotify).
//
// One thread waits (wait); any thread may change what is watched (watch, unwatch) or cut the wait
// short (interrupt).
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace folvin::platform {

struct FolderEvents {
    int fd = -1;        // the system's event queue
    int wake_fd = -1;   // rung by interrupt

    static std::expected<FolderEvents, std::string> create();

    FolderEvents() = default;
    FolderEvents(FolderEvents&& other) noexcept;
    FolderEvents& operator=(FolderEvents&& other) noexcept;
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;
    ~FolderEvents();

    // Watches `folder` (its own entries, not those below) beside what is watched already: the watch's
    // id, none when the system cannot watch it (missing, unreadable, out of watches). Two paths of one
    // folder get one id.
    std::optional<int> watch(const std::filesystem::path& folder);
    void unwatch(int id);

    // What the events of one watch said.
    struct Changes {
        bool names = false;  // names were added, removed or renamed in the folder, or the folder went
        // The watch no longer watches the path: the folder was removed or moved away, or its file
        // system unmounted.
        bool ended = false;
        // The folder's own attributes changed (its mode, owner or time): it may have become readable or
        // unreadable, so what the events named meanwhile may not have been read.
        bool attributes = false;
        // Names of items made, removed, moved in or out, written to or touched (content or attributes
        // changed); past MAX_ITEMS of them only `many` is kept.
        std::set<std::string> items;
        bool many = false;
        // Items renamed within the folder, as (old name, new name), in the order they happened (both
        // names are among `items`).
        std::vector<std::pair<std::string, std::string>> renamed;
        // Names moved out whose arrival under another name of the same folder may still come, by the
        // move's cookie.
        std::map<std::uint32_t, std::string> moved_out;
    };
    static constexpr std::size_t MAX_ITEMS = 4096;

    // What a wait saw.
    enum class Seen : std::uint8_t {
        nothing,      // the time passed
        interrupted,  // interrupt was called
        changes,      // events of watched folders arrived
        lost,         // the system dropped events (its queue overflowed): anything may have changed
    };
    // Blocks until events arrive (they are consumed and added to `into`, by watch id), the timeout
    // passes (none: no timeout) or interrupt is called. A zero timeout takes the events queued now
    // without waiting (an interrupt then stays for the next wait).
    Seen wait(std::optional<std::chrono::milliseconds> timeout, std::map<int, Changes>& into);
    // Blocks until the timeout passes (nothing) or interrupt is called (interrupted), leaving the events
    // that arrive meanwhile in the queue, where the system folds repeats of one event together.
    Seen sleep(std::chrono::milliseconds timeout) const;
    void interrupt() const;
};

// True when changes made on other machines or by a file-system daemon do not reach the change
// events of the folder's file system (network and FUSE file systems), so it has to be read again
// to see them.
bool changes_escape_events(const std::filesystem::path& folder);

}  // namespace folvin::platform
