#include "files/folder_watch.h"

#include <algorithm>
#include <chrono>

#include "base/siphash.h"
#include "files/listing.h"
#include "files/virtual_locations.h"
#include "platform/dir_reader.h"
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

ItemRows read_item_rows(const std::filesystem::path& folder, const std::set<std::string>& names, bool show_hidden,
                        bool english) {
    ItemRows out;
    if (names.empty() || is_virtual_location(folder)) return out;
    auto reader = platform::open_dir(folder, 4096);
    if (!reader) {
        out.unreadable = true;
        return out;
    }
    for (const std::string& name : names) {
        if (!show_hidden && is_hidden_name(name)) continue;
        auto st = platform::stat_record(reader->fd, name.c_str());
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
        const bool folder_link = link_is_folder(reader->fd, name.c_str(), type, &*st);
        out.rows.push_back(entry_from_record(folder.native(), name, type, &*st, english, folder_link));
    }
    return out;
}

bool dir_watch_scan(const DirWatchScan& scan) {
    const auto start = std::chrono::steady_clock::now();
    bool reported = false;
    for (const auto& [path, fingerprint] : scan.folders) {
        if (scan_fingerprint(path, scan.show_hidden) == fingerprint) continue;
        FolderWatchMessage m;
        m.path = path;
        m.generation = scan.generation;
        m.relist = true;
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

bool spawn_dir_watch(const Sender<FolderWatchMessage>& sender,
                     std::vector<std::pair<std::filesystem::path, std::uint64_t>> folders, const WakeFn& wake,
                     std::uint64_t generation, std::shared_ptr<std::atomic<bool>> running,
                     std::shared_ptr<std::atomic<std::int64_t>> duration_ns) {
    DirWatchScan scan{sender,         std::move(folders), wake, generation, settings::SHOW_HIDDEN.load(std::memory_order_relaxed),
                      std::move(running), std::move(duration_ns)};
    return platform::spawn_named_thread("dir-watch", [scan = std::move(scan)] { dir_watch_scan(scan); });
}

// ---- The monitor ----

namespace {

// A burst of changes (a copy into the folder, an unpacked archive) is reported once: after this long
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
    // New watches for the first folders wanted, up to the limit: those kept count first, so that a
    // folder watched already is never dropped for another.
    std::size_t budget = max_watched > watches.size() ? max_watched - watches.size() : 0;
    std::set<std::string_view> started;
    for (const std::string& path : order) {
        if (budget == 0) break;
        if (watches.contains(path)) continue;
        const std::filesystem::path folder(path);
        if (is_virtual_location(folder) || platform::changes_escape_events(folder)) continue;
        if (auto id = events.watch(folder)) {
            watches.emplace(path, *id);
            started.insert(path);
            --budget;
        }
    }
    watched.assign(next.size(), false);
    for (std::size_t i = 0; i < next.size(); ++i) watched[i] = watches.contains(next[i].path.native());
    // A tab's rows of a folder whose watch starts now were read before it (a folder is followed once it
    // is listed): what changed between that read and the watch has no event, so the folder is compared
    // with its rows once, now that the watch is in place.
    for (const Target& t : next)
        if (started.contains(t.path.native())) checks.push_back(t);
    if (!started.empty()) events.interrupt();
    // A target listed again (another fingerprint) or gone may be reported anew.
    std::erase_if(reported, [&](const auto& r) {
        return std::none_of(next.begin(), next.end(), [&](const Target& t) {
            return t.generation == r.first.first && t.path.native() == r.first.second && t.fingerprint == r.second.first;
        });
    });
    targets = std::move(next);
    thumbnails = std::move(thumbs);
    return watched;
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
            // most: their events wait in the queue meanwhile (each write is not read as it comes), and
            // are read at its end, with any change of names that came with them.
            const auto first = std::chrono::steady_clock::now();
            for (;;) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                    SETTLE_MOST - (std::chrono::steady_clock::now() - first));
                if (left <= std::chrono::milliseconds(0)) break;
                const bool names = lost || std::any_of(changes.begin(), changes.end(), [](const auto& c) {
                                       return c.second.names || c.second.many;
                                   });
                Seen more = Seen::nothing;
                if (names) {
                    more = events.wait(std::min<std::chrono::milliseconds>(SETTLE_QUIET, left), changes);
                    if (more == Seen::nothing) break;
                } else if (events.sleep(left) == Seen::nothing) {
                    more = events.wait(std::chrono::milliseconds(0), changes);
                    lost = lost || more == Seen::lost;
                    break;
                }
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
            // The watches that saw changes (all when events were lost), with the targets and the
            // thumbnails' folders they watch: a turn costs what changed, not what is followed.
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
        // Reports of what this turn found, sent once it is done.
        std::vector<FolderWatchMessage> out;
        std::set<std::pair<std::uint64_t, std::string>> relisting;  // (generation, folder) told to list again
        const auto relist = [&](const Target& t) {
            if (!relisting.insert({t.generation, t.path.native()}).second) return;
            FolderWatchMessage m;
            m.path = t.path;
            m.generation = t.generation;
            m.relist = true;
            out.push_back(std::move(m));
        };
        // A folder whose own mode changed may have become readable (items made while it was not could
        // not be read) or unreadable: it is compared with its rows.
        for (const Target& t : now)
            if (const auto f = folders.find(t.path.native()); f != folders.end() && f->second.compare && !f->second.relist)
                asked.push_back(t);
        // Checks: a fingerprint scan per folder and hidden setting.
        std::map<std::pair<std::string, bool>, std::uint64_t> scanned;
        for (const Target& a : asked) {
            const auto key = std::make_pair(a.path.native(), a.show_hidden);
            auto it = scanned.find(key);
            if (it == scanned.end()) {
                scan_count.fetch_add(1, std::memory_order_relaxed);
                it = scanned.emplace(key, scan_fingerprint(a.path, a.show_hidden)).first;
            }
            const std::uint64_t fresh = it->second;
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
            if (fresh == t.fingerprint || told) continue;
            reported[{t.generation, t.path.native()}] = {t.fingerprint, fresh};
            relist(t);
        }
        // Items the events named, read once per folder and hidden setting.
        const bool english = settings::LANGUAGE.load(std::memory_order_relaxed) == 1;
        std::map<std::pair<std::string, bool>, ItemRows> read;
        for (const Target& t : now) {
            const auto f = folders.find(t.path.native());
            if (f == folders.end()) continue;
            if (f->second.relist) {
                relist(t);
                continue;
            }
            if (f->second.items.empty() || relisting.contains({t.generation, t.path.native()})) continue;
            const auto key = std::make_pair(t.path.native(), t.show_hidden);
            auto it = read.find(key);
            if (it == read.end())
                it = read.emplace(key, read_item_rows(t.path, f->second.items, t.show_hidden, english)).first;
            // Items that could not be read (the folder is unreadable now): the folder is compared with
            // its rows on the next turn, and again whenever its mode changes.
            if (it->second.unreadable) {
                std::lock_guard lock(mutex);
                checks.push_back(t);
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
        for (auto& m : out) sender.send(std::move(m));
        if (wake) wake();
    }
}

}  // namespace folvin::files
