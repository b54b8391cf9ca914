#pragma once
// The folder watch: every folder the panes show (a tab's location, the folders opened below it, its
// column chain, the folders whose thumbnails show) is followed by the system's change events where it
// offers them (FolderMonitor), which name the items that changed: their rows come read again, or their
// names as gone. Elsewhere a short-lived "dir-watch" thread reduces a tab's folders to 64-bit
// fingerprints of their (name, folder flag) pairs and reports the folders whose names changed. A folder
// shown again after a while is compared by what its rows show: the sizes and times of its items too.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/channel.h"
#include "files/entry.h"
#include "files/fingerprint.h"
#include "files/op_feedback.h"
#include "platform/folder_events.h"
#include "platform/folder_handle.h"

namespace folvin::files {

// The fingerprint of rows (the UI computes it over the tab's rows of its own folder).
std::uint64_t listing_fingerprint(std::span<const FileEntry> entries);

// A fresh fingerprint of a location: 0 for This PC, the start page and tag listings,
// UNREADABLE_FINGERPRINT when the folder cannot be opened, else the fingerprint of its records
// (names beginning with "." left out unless `show_hidden`; links are not folders).
std::uint64_t scan_fingerprint(const std::filesystem::path& location, bool show_hidden);

// What a row shows of its item besides the name, hashed with the name: a file's size and the item's
// modification time (none when unknown). The stamps of a folder's rows are the wrapping sum of these
// over its items: unlike the fingerprint, they change when an item is written to or touched.
std::uint64_t item_stamp(std::string_view name, bool is_dir, std::uint64_t size, std::optional<FileTime> modified);

// A fresh fingerprint of a location and, when `stamps`, the stamps of its items as their rows would show
// them (one metadata query per item, links not followed; 0 without).
struct ScanPrints {
    std::uint64_t names = 0;
    std::uint64_t stamps = 0;
};
ScanPrints scan_prints(const std::filesystem::path& location, bool show_hidden, bool stamps);

// The named items of a folder read now: the rows of those that are there, as its listing makes them
// (links not followed; a link to a folder is a folder), and the names that are no longer there. Hidden
// names (unless `show_hidden`) are neither; an item whose metadata cannot be read is neither either,
// and says so in `unreadable` (as do all of them when the folder cannot be opened).
struct ItemRows {
    std::vector<FileEntry> rows;
    std::vector<std::string> gone;
    bool unreadable = false;
};
ItemRows read_item_rows(const std::filesystem::path& folder, const std::set<std::string>& names, bool show_hidden,
                        bool english);

// A change of a watched folder. Either the changed items themselves (made, removed, renamed, written
// to, touched: their rows read again, their names gone), or, when the watch cannot say which items
// changed, that the folder is to be listed again.
struct FolderWatchMessage {
    std::filesystem::path path;
    // The tab the change is for (the generation it was watched under); 0, no tab's, for a folder
    // watched because its thumbnail is shown.
    std::uint64_t generation = 0;
    // The rows of items made, moved in, written to or touched.
    std::vector<FileEntry> rows;
    // Names no longer in the folder.
    std::vector<std::string> gone;
    // Items renamed within the folder, (old name, new name): the new one's row is among `rows`, or the
    // folder is to be listed again.
    std::vector<std::pair<std::string, std::string>> renamed;
    // Anything may have changed (events were lost, too many items changed, the folder itself went or a
    // scan found other names than the rows have): the folder is to be listed again.
    bool relist = false;
    // The folder at `path` lies here now, the same folder with the same items: it was renamed or moved.
    // `path` is then the folder that really moved, the watched one or the folder above it where its old
    // and new paths part (renamed above anything shown): every path in it moved with it.
    std::optional<std::filesystem::path> moved_to;
    // The turn of the events' reading that sent it: how many reads of the system's events the monitor
    // had begun before that turn. Later turns have greater numbers; what one turn sends for several tabs
    // shares it (FolderMonitor::reads tells how far the reading has come).
    std::uint64_t turn = 0;
};

// A folder a scan compares with its rows: the fingerprint the UI computed from them and, when their
// sizes and times are to be compared too, their stamps.
struct ScanFolder {
    std::filesystem::path path;
    std::uint64_t fingerprint = 0;
    std::optional<std::uint64_t> stamps;
};

// A row on screen with what it shows of its item. A folder row is compared by the folder's own time
// alone (one metadata query, no watch), which moves when items are made, removed or renamed in it. A
// file row (`size` given; its folder is one no events watch) is compared by its size and time, which
// move when it is written to in place (the folder's own time does not).
struct ScanRow {
    std::filesystem::path path;
    std::optional<FileTime> modified;
    std::optional<std::uint64_t> size;  // a file's row: the size it shows
};

// The folders of one tab that a tick compares with their rows.
struct DirWatchScan {
    Sender<FolderWatchMessage> sender;
    std::vector<ScanFolder> folders;
    WakeFn wake;
    std::uint64_t generation = 0;
    bool show_hidden = false;       // SHOW_HIDDEN when the scan was started
    // Set by the starter while the scan runs, cleared when it ends (the next tick of the same tab
    // is skipped until then).
    std::shared_ptr<std::atomic<bool>> running;
    // Receives how long the scan took, in nanoseconds, before `running` is cleared.
    std::shared_ptr<std::atomic<std::int64_t>> duration_ns;
    // Folder rows the tab shows: a folder whose own time is not the one its row shows is reported as an
    // item of its parent written to, with its fresh row.
    std::vector<ScanRow> rows;
    bool english = true;  // LANGUAGE when the scan was started (the fresh rows' type texts)
    // The earlier scans' finds: folders given without stamps are compared by their own times first
    // and read only when those moved. None: every folder is read.
    std::shared_ptr<FolderTimes> times;
    // Folders whose thumbnails show, compared by their own times alone (with `times`): one whose time
    // moved is reported as changed under generation 0.
    std::vector<std::filesystem::path> thumbnails;
    // The pictures those thumbnails draw, with the stamps they were drawn from: one whose size or time
    // moved (written in place) reports its folder as changed under generation 0.
    std::vector<std::pair<std::filesystem::path, FileStamp>> pictures;
    // The folders a tab keeps between ticks (those no events watch), compared as `folders` are: shared
    // with the tab, so that a tick copies none of them.
    std::shared_ptr<const std::vector<ScanFolder>> kept;
};

// The body of one scan: for every folder whose fresh fingerprint (or stamps, where given) differs from
// the one given, sends that it is to be listed again; wakes the loop once when it sent anything, and clears `running` at
// its end. Tells whether it reported.
bool dir_watch_scan(const DirWatchScan& scan);

// Starts one scan on a detached "dir-watch" thread with SHOW_HIDDEN and LANGUAGE as they are now.
bool spawn_dir_watch(DirWatchScan scan);

// A "dir-watch" thread kept from one tick to the next: its owner hands it a scan at a time (SHOW_HIDDEN
// and LANGUAGE as they are when it is handed over). The thread starts with the first scan and ends once
// the owner drops it and the scan it runs (if any) has ended, so that a hung mount holds one thread per
// owner, never more.
struct DirWatchThread {
    DirWatchThread() = default;
    DirWatchThread(const DirWatchThread&) = delete;
    DirWatchThread& operator=(const DirWatchThread&) = delete;
    ~DirWatchThread();
    // Runs the scan on the thread, after the one it runs (if any); false (the scan dropped) when the
    // thread could not be started or a scan handed over before has not been taken up yet.
    bool run(DirWatchScan scan);
    // How many threads were started for it (one unless one could not start; for tests and benchmarks).
    std::uint64_t started() const { return starts; }

    struct Shared;
    std::shared_ptr<Shared> shared;
    std::uint64_t starts = 0;
};

// The system's change events watch at most this many folders for the panes (the user's limit of them
// is shared with every other program); the rest are compared on the ticks.
inline constexpr std::size_t MAX_WATCHED_FOLDERS = 4096;

// The watch of the folders shown by the system's change events, for folders whose file system
// reports every change (local ones): a long-lived "dir-events" thread waits for their events and,
// once a burst of them has settled, reads the rows of the items the events name (or gone) and reports
// them; where the events cannot say which items changed, it reports that the folder is to be listed
// again. An idle folder costs nothing.
struct FolderMonitor {
    // A folder a tab shows (its location, a folder opened below it, a column's), with the fingerprint
    // of the rows the tab has for it.
    struct Target {
        std::filesystem::path path;
        std::uint64_t generation = 0;
        std::uint64_t fingerprint = 0;
        bool show_hidden = false;
        bool operator==(const Target&) const = default;
    };

    // Starts the thread; none when the system offers no change events.
    static std::shared_ptr<FolderMonitor> start(Sender<FolderWatchMessage> sender, WakeFn wake);

    // Follows these targets (what the tabs show, the most wanted first) and the folders whose thumbnails
    // are shown (a change there is reported under generation 0), in place of what was followed. At most
    // `max_watched` folders are watched, the first ones. Answers, per target, whether events watch its
    // folder, so that no tick needs to scan it; false when it is to be scanned on ticks (a network or
    // FUSE file system, a folder that cannot be watched or no longer exists, one past the limit). A
    // target whose watch starts here is compared with its fingerprint once (as check does): the rows
    // were read before the watch, and what changed in between has no event. Cheap when nothing changed.
    std::vector<bool> follow(std::vector<Target> targets, std::vector<std::filesystem::path> thumbnails = {});
    // A target as the tabs have it now, for take_fingerprints.
    struct Fingerprinted {
        std::string_view path;
        std::uint64_t generation = 0;
        std::uint64_t fingerprint = 0;
        bool show_hidden = false;
    };
    // The targets followed now, in the same order, with their fingerprints as they are now (rows came
    // or went, no folder did): takes their fingerprints, as follow would, without looking at anything
    // else. False, changing nothing, when they are not the same folders of the same tabs, one of them is
    // not watched by events or a watch ended since: follow has to look at them then.
    bool take_fingerprints(std::span<const Fingerprinted> now);
    // Compares a target's folder with its fingerprint once, soon (a folder shown again whose rows may
    // have gone stale meanwhile), and with the stamps of its rows when given; reported as to be listed
    // again when they differ.
    void check(Target target, std::optional<std::uint64_t> stamps = std::nullopt);
    // Ends the thread (it is not joined).
    void stop();
    // The folders whose thumbnails show that no events watch (past the limit, or on a file system
    // whose changes escape them), in their order: the ticks compare them.
    std::vector<std::filesystem::path> unwatched_thumbnails();

    // How many fingerprint scans the events and checks have started (for tests and benchmarks).
    std::uint64_t scans() const { return scan_count.load(std::memory_order_relaxed); }
    // How many reads of the system's events the thread has begun: a change made before this was asked
    // is reported, if at all, by a turn numbered at most this (FolderWatchMessage::turn), and no turn
    // numbered above it holds it.
    std::uint64_t reads() const { return reads_begun.load(std::memory_order_acquire); }

    // The thread's side.
    void run();
    // Starts the watches follow handed over (folders of many entries); each started is compared with
    // its rows once.
    void start_watches();
    // The followed folders whose parents no watch follows (a tab's own folder, most often), as their
    // handles say where they are now: those that lie elsewhere (a folder above them was renamed, which
    // no event of theirs tells). Their handles are kept under the new paths; those gone are let go.
    struct MovedTop {
        std::string from;                         // the path it was reached by, as last reported
        std::optional<std::filesystem::path> to;  // now; none when removed, moved into a trash or out of sight
        std::vector<std::uint64_t> generations;   // the tabs it is held for
    };
    std::vector<MovedTop> moved_tops();

    std::mutex mutex;
    std::vector<Target> targets;
    std::vector<std::filesystem::path> thumbnails;
    std::vector<bool> watched;              // per target
    std::vector<std::pair<Target, std::optional<std::uint64_t>>> checks;  // asked for (with stamps), not yet made
    std::map<std::string, int> watches;     // folder path → watch id
    std::set<int> ended;                    // watches the thread saw end (dropped by the next follow)
    std::set<std::string> starting;         // folders counted as watched whose watch the thread starts
    std::vector<std::string> to_start;      // of those, the ones the thread has not taken yet
    std::set<std::string> refused;          // folders the thread could not watch, while they are wanted
    // A watched folder whose parent is not watched, held by its identity.
    struct Top {
        platform::FolderHandle handle;
        // The path the handle named when it was last looked at (another than the path it is reached by
        // when that goes through a link).
        std::string seen;
        // The path the last follow that wanted it followed, and the tabs that followed it there.
        std::string held_at;
        std::vector<std::uint64_t> generations;
    };
    // Those folders by the path they are reached by, as their last report said: the path followed
    // until they move.
    std::map<std::string, Top> tops;
    bool recount = false;                   // one of them failed since the last follow
    std::size_t max_watched = MAX_WATCHED_FOLDERS;
    bool stopping = false;
    // Per target (generation, folder): its fingerprint and the fresh one last reported for it (a check
    // reports a difference once, even while the tab has not listed the folder again yet).
    std::map<std::pair<std::uint64_t, std::string>, std::pair<std::uint64_t, std::uint64_t>> reported;
    platform::FolderEvents events;
    Sender<FolderWatchMessage> sender;
    WakeFn wake;
    std::atomic<std::uint64_t> scan_count{0};
    std::atomic<std::uint64_t> reads_begun{0};
};

}  // namespace folvin::files
