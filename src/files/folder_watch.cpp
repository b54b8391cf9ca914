#include "files/folder_watch.h"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <tuple>

#include "base/siphash.h"
#include "files/file_types.h"
#include "files/listing.h"
#include "files/trash.h"
#include "files/virtual_locations.h"
#include "platform/dir_reader.h"
#include "platform/folder_events.h"
#include "platform/folders.h"
#include "platform/thread_name.h"
#include "settings/settings_values.h"
#include "base/utf8.h"

namespace folvin::files {

std::uint64_t hash_entry_key(std::string_view name, bool is_dir) {
    base::SipHash13 h;
    h.update(name.data(), name.size());
    const unsigned char end[2] = {0xFF, static_cast<unsigned char>(is_dir ? 1 : 0)};
    h.update(end, 2);
    return h.finish();
}

std::uint64_t listing_fingerprint(std::span<const FileEntry> entries) {
    Fingerprint f;
    for (const auto& e : entries) f.add(e.name, e.is_dir);
    return f.value();
}

std::uint64_t scan_fingerprint(const std::filesystem::path& location, bool show_hidden) {
    return scan_prints(location, show_hidden, false).names;
}

namespace {

// The finalizer of splitmix64: spreads every input bit over the whole word.
std::uint64_t mix64(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

std::uint64_t item_stamp(std::string_view name, bool is_dir, std::uint64_t size, std::optional<FileTime> modified) {
    // Both sides of a comparison run in this process: the library's string hash serves (it is fast on
    // the short names of a big folder, whose rows the UI thread sums).
    std::uint64_t h = std::hash<std::string_view>{}(name);
    h = mix64(h ^ mix64(size ^ (is_dir ? FINGERPRINT_COUNT_FACTOR : 0)));
    return mix64(h + (modified ? *modified : ~0ull));
}

ScanPrints scan_prints(const std::filesystem::path& location, bool show_hidden, bool stamps) {
    if (is_virtual_location(location)) return {};
    auto reader = platform::open_dir(location);
    if (!reader) return {UNREADABLE_FINGERPRINT, 0};
    Fingerprint f;
    std::uint64_t stamp_sum = 0;
    std::string scratch;
    while (auto rec = reader->next()) {
        if (!show_hidden && is_hidden_name(rec->name)) continue;
        bool is_dir = rec->type == platform::RecordType::folder;
        platform::RecordType type = rec->type;
        std::optional<platform::RecordStat> st;
        if (stamps || rec->type == platform::RecordType::unknown) {
            scratch.assign(rec->name);
            auto read = platform::stat_record(reader->fd, scratch.c_str());
            if (!read) {
                if (read.error() == std::errc::no_such_file_or_directory) continue;
            } else {
                st = *read;
                is_dir = st->is_dir;
                if (st->is_symlink) type = platform::RecordType::symlink;
            }
        }
        // Classified as the listing does: a link to a folder is a folder.
        if (type == platform::RecordType::symlink) {
            scratch.assign(rec->name);
            is_dir = link_is_folder(reader->fd, scratch.c_str(), type, st ? &*st : nullptr);
        }
        std::string lossy;
        const std::string_view name = base::is_ascii(rec->name) ? rec->name : std::string_view(lossy = base::lossy_utf8(rec->name));
        f.add(name, is_dir);
        if (stamps) {
            // As the row shows it: a folder without a size, an item whose metadata cannot be read
            // without a time.
            const std::uint64_t size = st && !is_dir ? st->size : 0;
            std::optional<FileTime> modified;
            if (st) modified = filetime_from_unix(st->mtime_sec, st->mtime_nsec);
            stamp_sum += item_stamp(name, is_dir, size, modified);
        }
    }
    return {f.value(), stamp_sum};
}

ItemRows read_item_rows(const std::filesystem::path& folder, const std::set<std::string>& names, bool show_hidden,
                        bool english) {
    ItemRows out;
    if (names.empty() || is_virtual_location(folder)) return out;
    // A few items (a file being written) are read by their paths, without a handle of the folder to
    // open and close; more through the folder's handle.
    constexpr std::size_t BY_PATH = 4;
    std::optional<platform::DirReader> reader;
    int dir_fd = AT_FDCWD;
    if (names.size() > BY_PATH) {
        auto opened = platform::open_dir(folder, 4096);
        if (!opened) {
            out.unreadable = true;
            return out;
        }
        reader = std::move(*opened);
        dir_fd = reader->fd;
    }
    std::string path;
    // What tells the rows' items apart, looked at with the first row.
    std::optional<FolderIdentities> identities;
    for (const std::string& name : names) {
        if (!show_hidden && is_hidden_name(name)) continue;
        const char* at = name.c_str();
        if (!reader) {
            path = folder.native();
            if (path.empty() || path.back() != '/') path.push_back('/');
            path += name;
            at = path.c_str();
        }
        auto st = platform::stat_record(dir_fd, at);
        if (!st) {
            if (st.error() == std::errc::no_such_file_or_directory || st.error() == std::errc::not_a_directory)
                out.gone.push_back(name);
            else
                out.unreadable = true;
            continue;
        }
        const platform::RecordType type = st->is_symlink ? platform::RecordType::symlink
                                          : st->is_dir   ? platform::RecordType::folder
                                                         : platform::RecordType::file;
        const bool folder_link = link_is_folder(dir_fd, at, type, &*st);
        if (!identities) identities = reader ? FolderIdentities::of(dir_fd) : FolderIdentities::at(folder);
        out.rows.push_back(entry_from_record(folder.native(), name, type, &*st, english, folder_link, *identities));
    }
    return out;
}

namespace {

// The system clock now, as a row's time.
FileTime filetime_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    return filetime_from_unix(seconds.count(),
                              static_cast<std::uint32_t>(std::chrono::nanoseconds(since - seconds).count()));
}

constexpr FileTime SETTLED_TICKS = static_cast<FileTime>(FOLDER_TIME_SETTLED.count()) * 10'000'000;

}  // namespace

bool dir_watch_scan(const DirWatchScan& scan) {
    const auto start = std::chrono::steady_clock::now();
    // Taken before any folder's time is read: a time older than this by the margin is settled.
    const FileTime clock = filetime_now();
    const auto settled = [&](FileTime t) { return t + SETTLED_TICKS < clock; };
    bool reported = false;
    const auto scan_folder = [&](const ScanFolder& folder) {
        // The folder's own time, before it is read: while it stays, its names do.
        std::optional<FileTime> time;
        if (scan.times && !folder.stamps) {
            if (const auto st = platform::stat_path(folder.path)) {
                time = filetime_from_unix(st->mtime_sec, st->mtime_nsec);
                const auto seen = scan.times->find(folder.path.native());
                if (seen != scan.times->end() && seen->second.settled && seen->second.modified == *time &&
                    seen->second.fingerprint == folder.fingerprint) {
                    seen->second.compared = clock;
                    return;
                }
            }
        }
        const ScanPrints fresh = scan_prints(folder.path, scan.show_hidden, folder.stamps.has_value());
        const bool same = fresh.names == folder.fingerprint && (!folder.stamps || fresh.stamps == *folder.stamps);
        if (scan.times && !folder.stamps) {
            // A folder on a file system whose folders' times need not move with their names (FAT has
            // none for its top, a network one may show a cached time) is read on every tick.
            if (same && time)
                (*scan.times)[folder.path.native()] = FolderTime{
                    *time, folder.fingerprint, settled(*time) && !platform::changes_escape_events(folder.path), clock};
            else
                scan.times->erase(folder.path.native());
        }
        if (same) return;
        FolderWatchMessage m;
        m.path = folder.path;
        m.generation = scan.generation;
        m.relist = true;
        scan.sender.send(std::move(m));
        reported = true;
    };
    for (const ScanFolder& folder : scan.folders) scan_folder(folder);
    if (scan.kept)
        for (const ScanFolder& folder : *scan.kept) scan_folder(folder);
    // Folders whose thumbnails show: their own times alone. One seen for the first time is reported when
    // its time is too recent to tell whether it moved after the thumbnail's scan.
    for (const std::filesystem::path& folder : scan.thumbnails) {
        if (!scan.times) break;
        const auto st = platform::stat_path(folder);
        if (!st) continue;
        const FileTime time = filetime_from_unix(st->mtime_sec, st->mtime_nsec);
        const auto seen = scan.times->find(folder.native());
        const bool moved = seen == scan.times->end() ? !settled(time) : seen->second.modified != time;
        (*scan.times)[folder.native()] = FolderTime{time, 0, settled(time), clock};
        if (!moved) continue;
        FolderWatchMessage m;
        m.path = folder;
        m.relist = true;
        scan.sender.send(std::move(m));
        reported = true;
    }
    // The pictures those thumbnails draw: a picture written in place keeps its folder's time, so each is
    // compared by its own size and time; its folder is reported once.
    std::set<std::filesystem::path> rewritten;
    for (const auto& [picture, stamp] : scan.pictures) {
        const auto st = platform::stat_path(picture);
        if (!st) continue;
        const FileStamp now{st->size, filetime_from_unix(st->mtime_sec, st->mtime_nsec)};
        if (now == stamp || !rewritten.insert(picture.parent_path()).second) continue;
        FolderWatchMessage m;
        m.path = picture.parent_path();
        m.relist = true;
        scan.sender.send(std::move(m));
        reported = true;
    }
    // What the scan compared is all the times keep (a scan of every folder of its kind): each it compared
    // bears its clock.
    const bool any_folder = !scan.folders.empty() || (scan.kept && !scan.kept->empty());
    if (scan.times && (any_folder || !scan.thumbnails.empty()))
        std::erase_if(*scan.times, [&](const auto& t) { return t.second.compared != clock; });
    // Rows on screen, the moved ones by parent. A file's row: read as its listing reads it (the files
    // of one folder together), reported when it shows another size or time.
    std::map<std::filesystem::path, FolderWatchMessage> moved;
    std::map<std::filesystem::path, std::map<std::string, const ScanRow*>> files_by_folder;
    for (const ScanRow& row : scan.rows)
        if (row.size) files_by_folder[row.path.parent_path()].emplace(row.path.filename().native(), &row);
    for (const auto& [folder, shown] : files_by_folder) {
        std::set<std::string> names;
        for (const auto& [name, row] : shown) names.insert(name);
        // Gone ones are left to the folder's own time.
        ItemRows fresh = read_item_rows(folder, names, scan.show_hidden, scan.english);
        for (FileEntry& e : fresh.rows) {
            const auto it = shown.find(std::string(file_name_of(path_bytes(e))));
            if (it == shown.end() || (it->second->size == std::optional<std::uint64_t>(e.size) && it->second->modified == e.modified))
                continue;
            FolderWatchMessage& m = moved[folder];
            m.path = folder;
            m.generation = scan.generation;
            m.rows.push_back(std::move(e));
        }
    }
    // Folder rows: their folders' own times, one query each.
    for (const ScanRow& row : scan.rows) {
        if (row.size) continue;
        const auto st = platform::lstat_path(row.path);
        // Gone, or no longer a folder: its parent's watch or scan tells.
        if (!st || !st->is_dir) continue;
        if (row.modified == filetime_from_unix(st->mtime_sec, st->mtime_nsec)) continue;
        const std::filesystem::path parent = row.path.parent_path();
        FolderWatchMessage& m = moved[parent];
        m.path = parent;
        m.generation = scan.generation;
        m.rows.push_back(entry_from_record(parent.native(), row.path.filename().native(), platform::RecordType::folder,
                                           &*st, scan.english, false, FolderIdentities::at(parent)));
    }
    for (auto& [parent, m] : moved) {
        scan.sender.send(std::move(m));
        reported = true;
    }
    if (scan.duration_ns) {
        const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
        scan.duration_ns->store(took.count(), std::memory_order_relaxed);
    }
    if (scan.running) scan.running->store(false, std::memory_order_release);
    if (reported && scan.wake) scan.wake();
    return reported;
}

bool spawn_dir_watch(DirWatchScan scan) {
    scan.show_hidden = settings::SHOW_HIDDEN.load(std::memory_order_relaxed);
    scan.english = settings::LANGUAGE.load(std::memory_order_relaxed) == 1;
    return platform::spawn_named_thread("dir-watch", [scan = std::move(scan)] { dir_watch_scan(scan); });
}

// ---- The thread kept between ticks ----

struct DirWatchThread::Shared {
    std::mutex mutex;
    std::condition_variable wanted;
    std::optional<DirWatchScan> next;
    bool busy = false;      // a scan is handed over and not taken up yet
    bool dropped = false;   // the owner is gone: the thread ends
};

DirWatchThread::~DirWatchThread() {
    if (!shared) return;
    {
        std::lock_guard lock(shared->mutex);
        shared->dropped = true;
        shared->next.reset();
    }
    shared->wanted.notify_all();
}

bool DirWatchThread::run(DirWatchScan scan) {
    scan.show_hidden = settings::SHOW_HIDDEN.load(std::memory_order_relaxed);
    scan.english = settings::LANGUAGE.load(std::memory_order_relaxed) == 1;
    if (shared) {
        {
            std::lock_guard lock(shared->mutex);
            if (shared->busy) return false;
            shared->busy = true;
            shared->next = std::move(scan);
        }
        shared->wanted.notify_one();
        return true;
    }
    auto fresh = std::make_shared<Shared>();
    fresh->busy = true;
    fresh->next = std::move(scan);
    const bool started = platform::spawn_named_thread("dir-watch", [fresh] {
        std::unique_lock lock(fresh->mutex);
        for (;;) {
            fresh->wanted.wait(lock, [&] { return fresh->dropped || fresh->next.has_value(); });
            if (fresh->dropped) return;
            const DirWatchScan job = std::move(*fresh->next);
            fresh->next.reset();
            // Free for the next one before the scan clears its running flag (its owner may hand over
            // the next scan as soon as that flag reads clear).
            fresh->busy = false;
            lock.unlock();
            dir_watch_scan(job);
            lock.lock();
        }
    });
    if (!started) return false;
    ++starts;
    shared = std::move(fresh);
    return true;
}

// ---- The monitor ----

namespace {

// A burst of changes (a copy into the folder, an unpacked archive) is reported once: after this long
// without events, or this long after the first at most.
constexpr std::chrono::milliseconds SETTLE_QUIET{60};
constexpr std::chrono::milliseconds SETTLE_MOST{300};
// Items that go on being written to after a report (a log, a download) are reported this long after the
// last report at the soonest: their rows follow twice a second, and each report costs the thread one
// wake-up.
constexpr std::chrono::milliseconds SETTLE_WRITTEN{500};

// A folder whose own size (the room its entries take) passes this holds tens of thousands of entries.
// Starting a watch on it makes the system walk every entry it holds in memory (tens of milliseconds at
// 300,000), so its watch is started on the events thread, never on the caller's.
constexpr std::uint64_t MANY_ENTRIES_BYTES = std::uint64_t(1) << 20;

bool holds_many_entries(const std::filesystem::path& folder) {
    const auto st = platform::stat_path(folder);
    return st && st->size > MANY_ENTRIES_BYTES;
}

// How often the folders followed by their identity are looked at while no event comes: a rename above
// them tells them nothing.
constexpr std::chrono::milliseconds TOPS_LOOKED_AT{2000};

// True when `path` lies at or below `folder` (both as the system gives them, without a trailing '/').
bool lies_in(std::string_view path, std::string_view folder) {
    if (!path.starts_with(folder)) return false;
    return path.size() == folder.size() || path[folder.size()] == '/' || folder == "/";
}

// A folder moved into a trash was thrown away, not renamed: into a trash, staging or kept folder of this
// program (this window's, or another window's, whose deletions this one sees only as moves), or into
// the desktop's trash.
bool in_a_trash(const std::filesystem::path& path) {
    if (const auto data = platform::local_data_dir(); data && lies_in(path.native(), (*data / "Trash").native()))
        return true;
    for (const auto& part : path)
        if (part.native().starts_with(".Trash") || is_trash_folder_name(part.native())) return true;
    return false;
}

// The path a followed folder is reached by now: `followed` was the path followed, `seen` the folder's
// own path then (another when `followed` goes through a link), `now` its own path now. A folder moved
// below the link keeps being reached through it.
std::filesystem::path reached_by(const std::string& followed, const std::string& seen, const std::filesystem::path& now) {
    if (followed == seen) return now;
    // The part the two paths share at their ends lies below the link.
    const std::filesystem::path f(followed), s(seen);
    std::vector<std::filesystem::path> fp(f.begin(), f.end()), sp(s.begin(), s.end());
    std::size_t shared = 0;
    while (shared < fp.size() && shared < sp.size() && fp[fp.size() - 1 - shared] == sp[sp.size() - 1 - shared]) ++shared;
    std::filesystem::path link_side, real_side;
    for (std::size_t i = 0; i + shared < fp.size(); ++i) link_side /= fp[i];
    for (std::size_t i = 0; i + shared < sp.size(); ++i) real_side /= sp[i];
    if (!lies_in(now.native(), real_side.native()) || real_side.native() == "/") return now;
    return link_side / now.lexically_relative(real_side);
}

// A followed folder's move from `from` to `to`, as the folder that really moved: the one above it where
// the two paths part (a folder renamed above it), as far up as the old paths hold nothing now (a folder
// moved out of a folder that stays is that folder's item). Every path in it moved with it.
std::pair<std::filesystem::path, std::filesystem::path> moved_folder(std::filesystem::path from, std::filesystem::path to) {
    while (from.filename() == to.filename()) {
        std::filesystem::path above_from = from.parent_path(), above_to = to.parent_path();
        if (above_from == above_to || above_from == from || above_to == to || platform::lstat_path(above_from)) break;
        from = std::move(above_from);
        to = std::move(above_to);
    }
    return {std::move(from), std::move(to)};
}

}  // namespace

std::shared_ptr<FolderMonitor> FolderMonitor::start(Sender<FolderWatchMessage> sender, WakeFn wake) {
    auto events = platform::FolderEvents::create();
    if (!events) return nullptr;
    auto m = std::make_shared<FolderMonitor>();
    m->events = std::move(*events);
    m->sender = std::move(sender);
    m->wake = std::move(wake);
    if (!platform::spawn_named_thread("dir-events", [m] { m->run(); })) return nullptr;
    return m;
}

std::vector<bool> FolderMonitor::follow(std::vector<Target> next, std::vector<std::filesystem::path> thumbs) {
    std::lock_guard lock(mutex);
    if (next == targets && thumbs == thumbnails && ended.empty() && !recount) return watched;
    recount = false;
    // The folders wanted, the tabs' first in their order, then the thumbnails'.
    std::vector<std::string> order;
    std::set<std::string> wanted;
    order.reserve(next.size() + thumbs.size());
    for (const Target& t : next)
        if (wanted.insert(t.path.native()).second) order.push_back(t.path.native());
    for (const auto& p : thumbs)
        if (wanted.insert(p.native()).second) order.push_back(p.native());
    // Watches no longer wanted, or ended, go (an id two paths share stays while one is wanted).
    std::set<int> kept;
    for (const auto& [path, id] : watches)
        if (wanted.contains(path) && !ended.contains(id)) kept.insert(id);
    for (auto it = watches.begin(); it != watches.end();) {
        if (kept.contains(it->second) && wanted.contains(it->first)) {
            ++it;
            continue;
        }
        if (!kept.contains(it->second)) events.unwatch(it->second);
        it = watches.erase(it);
    }
    ended.clear();
    std::erase_if(starting, [&](const std::string& p) { return !wanted.contains(p); });
    // A folder the thread could not watch is left to the ticks while it is wanted, and tried again
    // once it is followed anew.
    std::erase_if(refused, [&](const std::string& p) { return !wanted.contains(p); });
    std::erase_if(to_start, [&](const std::string& p) { return !starting.contains(p); });
    // New watches for the first folders wanted, up to the limit: those kept count first, so that a
    // folder watched already is never dropped for another. A folder of many entries is counted as
    // watched and handed to the thread, which starts its watch and then compares it with its rows.
    const std::size_t taken = watches.size() + starting.size();
    std::size_t budget = max_watched > taken ? max_watched - taken : 0;
    std::set<std::string_view> started;
    for (const std::string& path : order) {
        if (budget == 0) break;
        if (watches.contains(path) || starting.contains(path) || refused.contains(path)) continue;
        const std::filesystem::path folder(path);
        if (is_virtual_location(folder) || platform::changes_escape_events(folder)) continue;
        if (holds_many_entries(folder)) {
            starting.insert(path);
            to_start.push_back(path);
            --budget;
            continue;
        }
        if (auto id = events.watch(folder)) {
            watches.emplace(path, *id);
            started.insert(path);
            --budget;
        }
    }
    watched.assign(next.size(), false);
    for (std::size_t i = 0; i < next.size(); ++i)
        watched[i] = watches.contains(next[i].path.native()) || starting.contains(next[i].path.native());
    // A tab's rows of a folder whose watch starts now were read before it (a folder is followed once it
    // is listed): what changed between that read and the watch has no event, so the folder is compared
    // with its rows once, now that the watch is in place.
    for (const Target& t : next)
        if (started.contains(t.path.native())) checks.emplace_back(t, std::nullopt);
    if (!started.empty() || !to_start.empty()) events.interrupt();
    // A target listed again (another fingerprint) or gone may be reported anew.
    std::erase_if(reported, [&](const auto& r) {
        return std::none_of(next.begin(), next.end(), [&](const Target& t) {
            return t.generation == r.first.first && t.path.native() == r.first.second && t.fingerprint == r.second.first;
        });
    });
    // The folders watched whose parents are not: a rename above them reaches no watch. They are held
    // by their identity (those held already are kept), so that a rename above them is seen.
    std::set<std::string_view> watching;
    for (const auto& [path, id] : watches) watching.insert(path);
    for (const auto& path : starting) watching.insert(path);
    std::map<std::string, Top> held;
    for (const std::string_view path : watching) {
        const std::filesystem::path p(path);
        if (p.has_parent_path() && p.parent_path() != p && watching.contains(p.parent_path().native())) continue;
        std::string key(path);
        if (auto it = tops.find(key); it != tops.end()) {
            held.insert(tops.extract(it));
            continue;
        }
        auto handle = platform::FolderHandle::open(p);
        if (!handle) continue;
        const auto where = handle->where();
        if (!where) continue;
        held.emplace(std::move(key), Top{std::move(*handle), where->native(), {}, {}});
    }
    std::map<std::string_view, std::vector<std::uint64_t>> tabs_at;
    for (const auto& [path, top] : held) tabs_at[path];
    for (const Target& t : next)
        if (const auto at = tabs_at.find(t.path.native()); at != tabs_at.end()) at->second.push_back(t.generation);
    for (auto& [path, top] : held) {
        top.held_at = path;
        top.generations = std::move(tabs_at[path]);
    }
    // A held folder that moved since a follow last wanted it stays held while a tab it was held for is
    // followed: the tab has not taken its report yet, or took it once the folder had moved on (where no
    // watch starts now). It is let go when it is gone, or when its tabs went.
    std::set<std::uint64_t> generations;
    for (const Target& t : next) generations.insert(t.generation);
    for (auto& [path, top] : tops) {
        const bool followed = std::any_of(top.generations.begin(), top.generations.end(),
                                          [&](std::uint64_t g) { return generations.contains(g); });
        if (path != top.held_at && followed) held.emplace(path, std::move(top));
    }
    tops = std::move(held);
    targets = std::move(next);
    thumbnails = std::move(thumbs);
    return watched;
}

std::vector<FolderMonitor::MovedTop> FolderMonitor::moved_tops() {
    std::lock_guard lock(mutex);
    std::vector<MovedTop> out;
    for (auto it = tops.begin(); it != tops.end();) {
        Top& top = it->second;
        std::optional<std::filesystem::path> now = top.handle.where();
        if (now && now->native() == top.seen) {
            ++it;
            continue;
        }
        if (now && in_a_trash(*now)) now.reset();
        if (!now) {
            out.push_back({it->first, std::nullopt, std::move(top.generations)});
            it = tops.erase(it);
            continue;
        }
        std::filesystem::path to = reached_by(it->first, top.seen, *now);
        out.push_back({it->first, to, top.generations});
        // Held under the path it is reached by now: its next report starts there, where its tabs will be.
        auto node = tops.extract(it++);
        node.key() = to.native();
        node.mapped().seen = now->native();
        tops.insert(std::move(node));
    }
    return out;
}

bool FolderMonitor::take_fingerprints(std::span<const Fingerprinted> now) {
    std::lock_guard lock(mutex);
    if (!ended.empty() || now.size() != targets.size() || std::find(watched.begin(), watched.end(), false) != watched.end())
        return false;
    for (std::size_t i = 0; i < now.size(); ++i) {
        const Target& t = targets[i];
        if (t.generation != now[i].generation || t.show_hidden != now[i].show_hidden || t.path.native() != now[i].path)
            return false;
    }
    for (std::size_t i = 0; i < now.size(); ++i) {
        Target& t = targets[i];
        if (t.fingerprint == now[i].fingerprint) continue;
        t.fingerprint = now[i].fingerprint;
        // Listed again (another fingerprint): it may be reported anew.
        if (const auto r = reported.find({t.generation, t.path.native()}); r != reported.end() && r->second.first != t.fingerprint)
            reported.erase(r);
    }
    return true;
}

void FolderMonitor::check(Target target, std::optional<std::uint64_t> stamps) {
    {
        std::lock_guard lock(mutex);
        checks.emplace_back(std::move(target), stamps);
    }
    events.interrupt();
}

std::vector<std::filesystem::path> FolderMonitor::unwatched_thumbnails() {
    std::lock_guard lock(mutex);
    std::vector<std::filesystem::path> out;
    for (const auto& p : thumbnails)
        if (!watches.contains(p.native()) && !starting.contains(p.native())) out.push_back(p);
    return out;
}

void FolderMonitor::stop() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    events.interrupt();
}

void FolderMonitor::start_watches() {
    std::vector<std::string> paths;
    {
        std::lock_guard lock(mutex);
        paths = std::exchange(to_start, {});
    }
    std::vector<FolderWatchMessage> out;
    for (const std::string& path : paths) {
        // The system's walk of the folder's entries happens here, with no lock held.
        const std::optional<int> id = events.watch(path);
        std::lock_guard lock(mutex);
        if (!starting.erase(path)) {
            // No longer wanted (a path that shares the watch keeps it).
            const bool shared = std::any_of(watches.begin(), watches.end(), [&](const auto& w) { return id && w.second == *id; });
            if (id && !shared) events.unwatch(*id);
            continue;
        }
        if (!id) {
            // Counted as watched, yet it is not: the next follow leaves it to the ticks, and its tabs
            // list it again now (that also brings the follow).
            refused.insert(path);
            recount = true;
            for (const Target& t : targets) {
                if (t.path.native() != path) continue;
                FolderWatchMessage m;
                m.path = t.path;
                m.generation = t.generation;
                m.relist = true;
                out.push_back(std::move(m));
            }
            continue;
        }
        watches.emplace(path, *id);
        // Its rows were read before the watch: compared with them once, now that it is in place.
        for (const Target& t : targets)
            if (t.path.native() == path) checks.emplace_back(t, std::nullopt);
    }
    for (FolderWatchMessage& m : out) sender.send(std::move(m));
    if (!out.empty() && wake) wake();
}

void FolderMonitor::run() {
    using Seen = platform::FolderEvents::Seen;
    const auto names_among = [](const std::map<int, platform::FolderEvents::Changes>& changes) {
        return std::any_of(changes.begin(), changes.end(), [](const auto& c) { return c.second.names || c.second.many; });
    };
    // The last turn took items written to and nothing else: they may well be written again (a log, a
    // download). Their next events are left in the queue for SETTLE_WRITTEN and taken then, in one
    // wake-up per turn, instead of a wake-up at the first of them and another at the gathering's end.
    // Names changed meanwhile come at that end too (within about half a second).
    bool written = false;
    for (;;) {
        std::map<int, platform::FolderEvents::Changes> changes;
        // This turn's number: the reads begun before it. Every read is counted as it begins, so that a
        // change made before reads() was asked is in a turn numbered at most that.
        const std::uint64_t turn = reads_begun.load(std::memory_order_acquire);
        const auto read_events = [&](std::optional<std::chrono::milliseconds> timeout) {
            reads_begun.fetch_add(1, std::memory_order_acq_rel);
            Seen seen = events.wait(timeout, changes);
            // An interrupt cuts the wait short before the queue is read: it is read now, so that every
            // read begun takes what was queued before it.
            if (seen == Seen::interrupted)
                if (const Seen queued = events.wait(std::chrono::milliseconds(0), changes); queued != Seen::nothing) seen = queued;
            return seen;
        };
        bool held_tops = false;
        {
            std::lock_guard lock(mutex);
            held_tops = !tops.empty();
        }
        Seen seen = Seen::nothing;
        bool gathered = false;  // the events were left to gather for the longest time already
        if (std::exchange(written, false)) {
            const bool interrupted = events.sleep(SETTLE_WRITTEN) == Seen::interrupted;
            seen = read_events(std::chrono::milliseconds(0));
            // The writes ended: back to waiting for the next event.
            if (seen == Seen::nothing && !interrupted) continue;
            gathered = true;
        } else {
            // Folders held by their identity are looked at now and then: nothing else tells that a
            // folder above them was renamed.
            seen = read_events(held_tops ? std::optional(TOPS_LOOKED_AT) : std::nullopt);
        }
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
        }
        bool lost = seen == Seen::lost;
        if ((seen == Seen::changes || lost) && !(gathered && !lost && !names_among(changes))) {
            // Let the burst settle. Items written to without a change of names (a log being written)
            // are gathered for the longest time, so that their rows are read a few times a second at
            // most: their events wait in the queue meanwhile (each write is not read as it comes), and
            // are read at its end, with any change of names that came with them.
            const auto first = std::chrono::steady_clock::now();
            for (;;) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                    SETTLE_MOST - (std::chrono::steady_clock::now() - first));
                if (left <= std::chrono::milliseconds(0)) break;
                const bool names = lost || names_among(changes);
                Seen more = Seen::nothing;
                if (names) {
                    more = read_events(std::min<std::chrono::milliseconds>(SETTLE_QUIET, left));
                    if (more == Seen::nothing) break;
                } else if (events.sleep(left) == Seen::nothing) {
                    more = read_events(std::chrono::milliseconds(0));
                    lost = lost || more == Seen::lost;
                    break;
                }
                lost = lost || more == Seen::lost;
                std::lock_guard lock(mutex);
                if (stopping) return;
            }
        }
        written = !changes.empty() && !lost && !names_among(changes);
        start_watches();
        std::vector<Target> now;
        std::vector<std::pair<Target, std::optional<std::uint64_t>>> asked;
        std::vector<std::filesystem::path> thumbs;
        std::map<int, std::vector<std::string>> paths_of;  // watch id → the paths it watches
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
            // The watches that saw changes (all when events were lost), with the targets and the
            // thumbnails' folders they watch: a turn costs what changed, not what is followed (a turn
            // that only looks at the folders held by their identity walks no watch).
            if (lost || !changes.empty())
                for (const auto& [path, id] : watches)
                    if (lost || changes.contains(id)) paths_of[id].push_back(path);
            if (!paths_of.empty()) {
                std::set<std::string_view> changed;
                for (const auto& [id, paths] : paths_of) changed.insert(paths.begin(), paths.end());
                for (const Target& t : targets)
                    if (changed.contains(t.path.native())) now.push_back(t);
                for (const auto& p : thumbnails)
                    if (changed.contains(p.native())) thumbs.push_back(p);
            }
            asked = std::exchange(checks, {});
            // A watch whose folder went or moved away: a folder in its place now (made again at once, as
            // a checkout or a build does) is watched at once, before it is listed again below, since no
            // follow may come to watch it (its rows may stay as they were). A path with nothing there
            // keeps the ended watch for the next follow to drop.
            for (const auto& [id, c] : changes) {
                if (!c.ended) continue;
                bool all = true, same = false;
                for (auto& [path, watch] : watches) {
                    if (watch != id) continue;
                    if (const auto fresh = events.watch(path)) {
                        watch = *fresh;
                        same = same || *fresh == id;  // the very folder is back (moved away and back)
                    } else {
                        all = false;
                    }
                }
                if (!all)
                    ended.insert(id);
                else if (!same)
                    events.unwatch(id);
            }
        }
        // Folders held by their identity that lie elsewhere now: those moved are followed there, by
        // the tabs they are held for, as the folder that really moved (what they and the folders below
        // them reported at their old paths is not read there); those gone are listed again (and found
        // missing), with every folder followed in them.
        std::vector<FolderWatchMessage> out;
        std::vector<Target> gone;
        if (auto moved = moved_tops(); !moved.empty()) {
            std::vector<std::string> away, gone_tops;
            for (MovedTop& top : moved) {
                if (!top.to) {
                    for (const std::uint64_t g : top.generations) gone.push_back(Target{top.from, g, 0, false});
                    gone_tops.push_back(std::move(top.from));
                    continue;
                }
                auto [from, to] = moved_folder(top.from, *top.to);
                for (const std::uint64_t g : top.generations) {
                    FolderWatchMessage m;
                    m.path = from;
                    m.generation = g;
                    m.moved_to = to;
                    out.push_back(std::move(m));
                }
                away.push_back(from.native());
            }
            const auto moved_away = [&](const std::filesystem::path& p) {
                return std::any_of(away.begin(), away.end(), [&](const std::string& a) { return lies_in(p.native(), a); });
            };
            std::erase_if(now, [&](const Target& t) { return moved_away(t.path); });
            std::erase_if(asked, [&](const auto& a) { return moved_away(a.first.path); });
            std::erase_if(thumbs, [&](const auto& p) { return moved_away(p); });
            std::lock_guard lock(mutex);
            for (const Target& t : targets)
                if (std::any_of(gone_tops.begin(), gone_tops.end(), [&](const std::string& g) { return lies_in(t.path.native(), g); }))
                    gone.push_back(t);
        }
        // What happened per folder path: the items named by the events, renames among them, and
        // whether the folder is to be listed again whatever they say (too many items, the folder
        // itself went, events lost).
        struct Folder {
            bool relist = false;
            bool compare = false;  // its own attributes changed: compared with its rows
            std::set<std::string> items;
            std::vector<std::pair<std::string, std::string>> renamed;
        };
        std::map<std::string, Folder> folders;
        if (lost) {
            for (const auto& [id, paths] : paths_of)
                for (const auto& p : paths) folders[p].relist = true;
        }
        for (auto& [id, c] : changes) {
            const auto it = paths_of.find(id);
            if (it == paths_of.end()) continue;
            for (const auto& p : it->second) {
                Folder& f = folders[p];
                // A change of names that names no item is the folder's own (removed, moved away).
                f.relist = f.relist || c.many || c.ended || (c.names && c.items.empty());
                f.compare = f.compare || c.attributes;
                f.items.insert(c.items.begin(), c.items.end());
                f.renamed.insert(f.renamed.end(), c.renamed.begin(), c.renamed.end());
            }
        }
        // Reports of what this turn found (`out`), sent once it is done.
        std::set<std::pair<std::uint64_t, std::string>> relisting;  // (generation, folder) told to list again
        // The renames the events named come with the report all the same: a listing cannot tell them.
        using Renamed = std::vector<std::pair<std::string, std::string>>;
        const auto relist = [&](const Target& t, const Renamed& renamed = {}) {
            if (relisting.insert({t.generation, t.path.native()}).second) {
                FolderWatchMessage m;
                m.path = t.path;
                m.generation = t.generation;
                m.relist = true;
                out.push_back(std::move(m));
            }
            if (renamed.empty()) return;
            for (FolderWatchMessage& m : out)
                if (m.relist && m.generation == t.generation && m.path == t.path) m.renamed = renamed;
        };
        for (const Target& t : gone) relist(t);
        // A folder whose own mode changed may have become readable (items made while it was not could
        // not be read) or unreadable: it is compared with its rows.
        for (const Target& t : now)
            if (const auto f = folders.find(t.path.native()); f != folders.end() && f->second.compare && !f->second.relist)
                asked.emplace_back(t, std::nullopt);
        // Checks: one fingerprint scan per folder and hidden setting, with the items' stamps when any
        // check of it asks for them (the names' fingerprint comes either way).
        std::set<std::pair<std::string, bool>> with_stamps;
        for (const auto& [a, stamps] : asked)
            if (stamps) with_stamps.emplace(a.path.native(), a.show_hidden);
        std::map<std::pair<std::string, bool>, ScanPrints> scanned;
        for (const auto& [a, stamps] : asked) {
            auto key = std::make_pair(a.path.native(), a.show_hidden);
            auto it = scanned.find(key);
            if (it == scanned.end()) {
                scan_count.fetch_add(1, std::memory_order_relaxed);
                const bool read_stamps = with_stamps.contains(key);
                it = scanned.emplace(std::move(key), scan_prints(a.path, a.show_hidden, read_stamps)).first;
            }
            const std::uint64_t fresh = it->second.names;
            // Items written to or touched while the rows were not followed: the same names, other stamps.
            const bool rewritten = stamps && it->second.stamps != *stamps;
            std::lock_guard lock(mutex);
            // Compared with the rows the tab has now: rows that came or went since the check was asked
            // changed the target's fingerprint, not what is to be compared.
            const auto now_t = std::find_if(targets.begin(), targets.end(), [&](const Target& t) {
                return t.generation == a.generation && t.show_hidden == a.show_hidden && t.path == a.path;
            });
            if (stopping || now_t == targets.end()) continue;
            const Target& t = *now_t;
            const auto r = reported.find({t.generation, t.path.native()});
            const bool told = r != reported.end() && r->second == std::make_pair(t.fingerprint, fresh);
            if ((fresh == t.fingerprint || told) && !rewritten) continue;
            if (fresh != t.fingerprint) reported[{t.generation, t.path.native()}] = {t.fingerprint, fresh};
            relist(t);
        }
        // Items the events named, read once per folder and hidden setting.
        const bool english = settings::LANGUAGE.load(std::memory_order_relaxed) == 1;
        std::map<std::pair<std::string, bool>, ItemRows> read;
        for (const Target& t : now) {
            const auto f = folders.find(t.path.native());
            if (f == folders.end()) continue;
            if (f->second.relist) {
                relist(t, f->second.renamed);
                continue;
            }
            // Listed again after a check as well: its rows come after the listing, and its renames with
            // them.
            if (f->second.items.empty()) continue;
            const auto key = std::make_pair(t.path.native(), t.show_hidden);
            auto it = read.find(key);
            if (it == read.end())
                it = read.emplace(key, read_item_rows(t.path, f->second.items, t.show_hidden, english)).first;
            // Items that could not be read (the folder is unreadable now): the folder is compared with
            // its rows on the next turn, and again whenever its mode changes.
            if (it->second.unreadable) {
                std::lock_guard lock(mutex);
                checks.emplace_back(t, std::nullopt);
                events.interrupt();
            }
            if (it->second.rows.empty() && it->second.gone.empty()) continue;
            FolderWatchMessage m;
            m.path = t.path;
            m.generation = t.generation;
            m.rows = it->second.rows;
            m.gone = it->second.gone;
            m.renamed = f->second.renamed;
            out.push_back(std::move(m));
        }
        // Folders whose thumbnails are shown: anything that changed there.
        for (const auto& p : thumbs) {
            const auto f = folders.find(p.native());
            if (f == folders.end()) continue;
            FolderWatchMessage m;
            m.path = p;
            m.relist = true;
            out.push_back(std::move(m));
        }
        if (out.empty()) continue;
        for (auto& m : out) {
            m.turn = turn;
            sender.send(std::move(m));
        }
        if (wake) wake();
    }
}

}  // namespace folvin::files
