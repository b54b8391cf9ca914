#include "files/folder_watch.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>

#include "files/listing.h"
#include "files/virtual_locations.h"
#include "platform/dir_reader.h"
#include "platform/thread_name.h"
#include "settings/settings_values.h"
#include "base/utf8.h"

namespace folvin::files {

namespace {

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
}

}  // namespace

SipHash13::SipHash13(std::uint64_t k0, std::uint64_t k1)
    : v0(k0 ^ 0x736f6d6570736575ull),
      v1(k1 ^ 0x646f72616e646f6dull),
      v2(k0 ^ 0x6c7967656e657261ull),
      v3(k1 ^ 0x7465646279746573ull) {}

void SipHash13::update(const void* data, std::size_t len) {
    auto* p = static_cast<const unsigned char*>(data);
    total += len;
    while (len > 0) {
        if (tail_len == 0 && len >= 8) {
            std::uint64_t m;
            std::memcpy(&m, p, 8);
            if constexpr (std::endian::native == std::endian::big) m = std::byteswap(m);
            v3 ^= m;
            sip_round(v0, v1, v2, v3);
            v0 ^= m;
            p += 8;
            len -= 8;
            continue;
        }
        tail |= static_cast<std::uint64_t>(*p++) << (8 * tail_len);
        --len;
        if (++tail_len == 8) {
            v3 ^= tail;
            sip_round(v0, v1, v2, v3);
            v0 ^= tail;
            tail = 0;
            tail_len = 0;
        }
    }
}

std::uint64_t SipHash13::finish() const {
    std::uint64_t a = v0, b = v1, c = v2, d = v3;
    std::uint64_t m = tail | (total << 56);
    d ^= m;
    sip_round(a, b, c, d);
    a ^= m;
    c ^= 0xff;
    for (int i = 0; i < 3; ++i) sip_round(a, b, c, d);
    return a ^ b ^ c ^ d;
}

std::uint64_t hash_entry_key(std::string_view name, bool is_dir) {
    SipHash13 h;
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
    if (is_virtual_location(location)) return 0;
    auto reader = platform::open_dir(location);
    if (!reader) return UNREADABLE_FINGERPRINT;
    Fingerprint f;
    std::string scratch;
    while (auto rec = reader->next()) {
        if (!show_hidden && is_hidden_name(rec->name)) continue;
        bool is_dir = rec->type == platform::RecordType::folder;
        platform::RecordType type = rec->type;
        if (rec->type == platform::RecordType::unknown) {
            scratch.assign(rec->name);
            auto st = platform::stat_record(reader->fd, scratch.c_str());
            if (!st) {
                if (st.error() == std::errc::no_such_file_or_directory) continue;
            } else {
                is_dir = st->is_dir;
                if (st->is_symlink) type = platform::RecordType::symlink;
            }
        }
        // Classified as the listing does: a link to a folder is a folder.
        if (type == platform::RecordType::symlink) {
            scratch.assign(rec->name);
            is_dir = link_is_folder(reader->fd, scratch.c_str(), type, nullptr);
        }
        if (base::is_ascii(rec->name)) {
            f.add(rec->name, is_dir);
        } else {
            f.add(base::lossy_utf8(rec->name), is_dir);
        }
    }
    return f.value();
}

std::vector<FileEntry> read_item_rows(const std::filesystem::path& folder, const std::set<std::string>& names,
                                      bool show_hidden, bool english) {
    std::vector<FileEntry> rows;
    if (names.empty() || is_virtual_location(folder)) return rows;
    auto reader = platform::open_dir(folder, 4096);
    if (!reader) return rows;
    for (const std::string& name : names) {
        if (!show_hidden && is_hidden_name(name)) continue;
        auto st = platform::stat_record(reader->fd, name.c_str());
        if (!st) continue;
        const platform::RecordType type = st->is_symlink ? platform::RecordType::symlink
                                          : st->is_dir   ? platform::RecordType::folder
                                                         : platform::RecordType::file;
        const bool folder_link = link_is_folder(reader->fd, name.c_str(), type, &*st);
        rows.push_back(entry_from_record(folder.native(), name, type, &*st, english, folder_link));
    }
    return rows;
}

bool dir_watch_scan(const DirWatchScan& scan) {
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t fresh = scan_fingerprint(scan.path, scan.show_hidden);
    const bool changed = fresh != scan.fingerprint;
    if (changed) scan.sender.send(FolderWatchMessage{scan.path, scan.generation});
    if (scan.duration_ns) {
        const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
        scan.duration_ns->store(took.count(), std::memory_order_relaxed);
    }
    if (scan.running) scan.running->store(false, std::memory_order_release);
    if (changed && scan.wake) scan.wake();
    return changed;
}

bool spawn_dir_watch(const Sender<FolderWatchMessage>& sender, std::filesystem::path path, const WakeFn& wake,
                     std::uint64_t fingerprint, std::uint64_t generation,
                     std::shared_ptr<std::atomic<bool>> running,
                     std::shared_ptr<std::atomic<std::int64_t>> duration_ns) {
    DirWatchScan scan{sender, std::move(path), wake, fingerprint, generation,
                      settings::SHOW_HIDDEN.load(std::memory_order_relaxed), std::move(running), std::move(duration_ns)};
    return platform::spawn_named_thread("dir-watch", [scan = std::move(scan)] { dir_watch_scan(scan); });
}

// ---- The monitor ----

namespace {

// A burst of changes (a copy into the folder, an unpacked archive) is scanned once: after this long
// without events, or this long after the first at most.
constexpr std::chrono::milliseconds SETTLE_QUIET{60};
constexpr std::chrono::milliseconds SETTLE_MOST{300};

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
    if (next == targets && thumbs == thumbnails && ended.empty()) return watched;
    // The folders to watch: a tab's only where its file system reports every change.
    std::map<std::string, bool> wanted;  // path → a tab's folder
    for (const Target& t : next) wanted[t.path.native()] = true;
    for (const auto& p : thumbs) wanted.try_emplace(p.native(), false);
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
    for (const auto& [path, is_tab] : wanted) {
        if (watches.contains(path)) continue;
        const std::filesystem::path folder(path);
        if (is_virtual_location(folder) || platform::changes_escape_events(folder)) continue;
        if (auto id = events.watch(folder)) watches.emplace(path, *id);
    }
    watched.assign(next.size(), false);
    for (std::size_t i = 0; i < next.size(); ++i) watched[i] = watches.contains(next[i].path.native());
    // A target listed again (another fingerprint) or gone may be reported anew.
    std::erase_if(reported, [&](const auto& r) {
        return std::none_of(next.begin(), next.end(), [&](const Target& t) {
            return t.generation == r.first && t.fingerprint == r.second.first;
        });
    });
    targets = std::move(next);
    thumbnails = std::move(thumbs);
    return watched;
}

void FolderMonitor::check(Target target) {
    {
        std::lock_guard lock(mutex);
        checks.push_back(std::move(target));
    }
    events.interrupt();
}

void FolderMonitor::stop() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    events.interrupt();
}

void FolderMonitor::run() {
    using Seen = platform::FolderEvents::Seen;
    for (;;) {
        std::map<int, platform::FolderEvents::Changes> changes;
        Seen seen = events.wait(std::nullopt, changes);
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
        }
        bool lost = seen == Seen::lost;
        if (seen == Seen::changes || lost) {
            // Let the burst settle. Items written to without a change of names (a log being written)
            // are gathered for the longest time, so that their rows are read a few times a second at
            // most.
            const auto first = std::chrono::steady_clock::now();
            for (;;) {
                const auto left = SETTLE_MOST - (std::chrono::steady_clock::now() - first);
                if (left <= std::chrono::milliseconds(0)) break;
                const bool names = lost || std::any_of(changes.begin(), changes.end(), [](const auto& c) {
                                       return c.second.names || c.second.many;
                                   });
                const auto quiet = names ? SETTLE_QUIET : SETTLE_MOST;
                const Seen more =
                    events.wait(std::min(quiet, std::chrono::duration_cast<std::chrono::milliseconds>(left)), changes);
                if (more == Seen::nothing) break;
                lost = lost || more == Seen::lost;
                std::lock_guard lock(mutex);
                if (stopping) return;
            }
        }
        std::vector<Target> now, asked;
        std::vector<std::filesystem::path> thumbs;
        std::map<int, std::vector<std::string>> paths_of;  // watch id → the paths it watches
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
            now = targets;
            thumbs = thumbnails;
            asked = std::exchange(checks, {});
            for (const auto& [path, id] : watches) paths_of[id].push_back(path);
            for (const auto& [id, c] : changes)
                if (c.ended) ended.insert(id);
        }
        // What happened per folder path: its names changed (or anything may have), and the items
        // changed in place.
        struct Folder {
            bool names = false, many = false;
            std::set<std::string> items;
        };
        std::map<std::string, Folder> folders;
        if (lost) {
            for (const auto& [id, paths] : paths_of)
                for (const auto& p : paths) folders[p].names = folders[p].many = true;
        }
        for (auto& [id, c] : changes) {
            const auto it = paths_of.find(id);
            if (it == paths_of.end()) continue;
            for (const auto& p : it->second) {
                Folder& f = folders[p];
                f.names = f.names || c.names;
                f.many = f.many || c.many;
                f.items.insert(c.items.begin(), c.items.end());
            }
        }
        // Reports of what this turn found, sent once it is done.
        std::vector<FolderWatchMessage> out;
        // Fingerprints, one scan per folder and hidden setting.
        std::map<std::pair<std::string, bool>, std::uint64_t> scanned;
        auto fresh_of = [&](const Target& t) {
            const auto key = std::make_pair(t.path.native(), t.show_hidden);
            if (auto it = scanned.find(key); it != scanned.end()) return it->second;
            scan_count.fetch_add(1, std::memory_order_relaxed);
            return scanned[key] = scan_fingerprint(t.path, t.show_hidden);
        };
        std::set<std::uint64_t> reporting;  // generations whose names change is reported this turn
        auto compare = [&](const Target& t, bool always) {
            if (reporting.contains(t.generation)) return;
            const std::uint64_t fresh = fresh_of(t);
            std::lock_guard lock(mutex);
            if (stopping || std::find(targets.begin(), targets.end(), t) == targets.end()) return;
            // Another folder is watched now, or this one's rows were listed again meanwhile.
            const auto r = reported.find(t.generation);
            const bool told = r != reported.end() && r->second == std::make_pair(t.fingerprint, fresh);
            if (!always && (fresh == t.fingerprint || told)) return;
            reported[t.generation] = {t.fingerprint, fresh};
            reporting.insert(t.generation);
            out.push_back(FolderWatchMessage{t.path, t.generation, {}});
        };
        for (const Target& t : asked) compare(t, false);
        for (const Target& t : now) {
            const auto f = folders.find(t.path.native());
            if (f == folders.end()) continue;
            // Dropped events, or more items than are kept: the folder is listed again whatever its
            // names say.
            if (f->second.names || f->second.many) compare(t, f->second.many);
        }
        // Items changed in place, read once per folder and hidden setting, for the tabs not listing
        // their folder again anyway.
        const bool english = settings::LANGUAGE.load(std::memory_order_relaxed) == 1;
        std::map<std::pair<std::string, bool>, std::vector<FileEntry>> rows_of;
        for (const Target& t : now) {
            const auto f = folders.find(t.path.native());
            if (f == folders.end() || f->second.items.empty() || reporting.contains(t.generation)) continue;
            const auto key = std::make_pair(t.path.native(), t.show_hidden);
            auto it = rows_of.find(key);
            if (it == rows_of.end())
                it = rows_of.emplace(key, read_item_rows(t.path, f->second.items, t.show_hidden, english)).first;
            if (!it->second.empty()) out.push_back(FolderWatchMessage{t.path, t.generation, it->second});
        }
        // Folders whose thumbnails are shown: a change of their names.
        for (const auto& p : thumbs) {
            const auto f = folders.find(p.native());
            if (f != folders.end() && (f->second.names || f->second.many)) out.push_back(FolderWatchMessage{p, 0, {}});
        }
        if (out.empty()) continue;
        for (auto& m : out) sender.send(std::move(m));
        if (wake) wake();
    }
}

}  // namespace folvin::files
