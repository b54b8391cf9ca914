#include "files/folder_watch.h"

#include <bit>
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
    const std::uint64_t fresh = scan_fingerprint(scan.path, scan.show_hidden);
    const bool changed = fresh != scan.fingerprint;
    if (changed) scan.sender.send(FolderWatchMessage{scan.path, scan.generation});
    if (scan.running) scan.running->store(false, std::memory_order_release);
    if (changed && scan.wake) scan.wake();
    return changed;
}

bool spawn_dir_watch(const Sender<FolderWatchMessage>& sender, std::filesystem::path path, const WakeFn& wake,
                     std::uint64_t fingerprint, std::uint64_t generation,
                     std::shared_ptr<std::atomic<bool>> running) {
    DirWatchScan scan{sender, std::move(path), wake, fingerprint, generation,
                      settings::SHOW_HIDDEN.load(std::memory_order_relaxed), std::move(running)};
    return platform::spawn_named_thread("dir-watch", [scan = std::move(scan)] { dir_watch_scan(scan); });
}

}  // namespace folvin::files
