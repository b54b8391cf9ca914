#include "files/folder_watch.h"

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

bool FolderMonitor::follow(const std::optional<Target>& next) {
    std::lock_guard lock(mutex);
    const bool lost = watched && events.watched.load() < 0;  // the folder went since
    if (next == target && !lost) return watched;
    const bool new_folder = !next || !target || next->path != target->path;
    if (!next || next->fingerprint != target->fingerprint) reported.reset();
    target = next;
    if (!target) {
        events.unwatch();
        watched = false;
    } else if (new_folder || lost || !watched) {
        watched = !platform::changes_escape_events(target->path) && events.watch(target->path);
        if (!watched) events.unwatch();
    }
    return watched;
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
        Seen seen = events.wait(std::nullopt);
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
        }
        if (seen != Seen::changes && seen != Seen::lost) continue;
        // Let the burst settle.
        const auto first = std::chrono::steady_clock::now();
        for (;;) {
            const auto left = SETTLE_MOST - (std::chrono::steady_clock::now() - first);
            if (left <= std::chrono::milliseconds(0)) break;
            const Seen more = events.wait(std::min(SETTLE_QUIET, std::chrono::duration_cast<std::chrono::milliseconds>(left)));
            if (more == Seen::nothing) break;
            std::lock_guard lock(mutex);
            if (stopping) return;
        }
        std::optional<Target> now;
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
            now = target;
        }
        if (!now) continue;
        scan_count.fetch_add(1, std::memory_order_relaxed);
        const std::uint64_t fresh = scan_fingerprint(now->path, now->show_hidden);
        bool report = false;
        {
            std::lock_guard lock(mutex);
            // Another folder is watched now, or this one's rows were listed again meanwhile.
            if (stopping) return;
            if (target != now) continue;
            report = fresh != now->fingerprint && reported != fresh;
            if (report) reported = fresh;
        }
        if (report) {
            sender.send(FolderWatchMessage{now->path, now->generation});
            if (wake) wake();
        }
    }
}

}  // namespace folvin::files
