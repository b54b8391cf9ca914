#include "files/listing.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
#include <tbb/task_group.h>

#include "files/file_types.h"
#include "files/tags.h"
#include "files/virtual_locations.h"
#include "platform/memory.h"
#include "settings/settings_values.h"
#include "base/utf8.h"

namespace folvin::files {

namespace {

std::mutex tagged_mutex;
TaggedPathsFn tagged_source;

// A few recent type texts of one worker's share of records, so that the shared cache's lock is
// taken once per extension and share rather than once per record.
struct LocalTypeNames {
    struct Slot {
        std::string key;
        TypeText text;
    };
    std::vector<Slot> slots;
    std::size_t next = 0;
    bool english = true;

    TypeText get(std::string_view file_name) {
        std::string key = type_key_of(file_name);
        for (auto& s : slots) {
            if (s.key == key) return s.text;
        }
        TypeText text(type_name_cache().type_name(key, english));
        if (slots.size() < 16) {
            slots.push_back({std::move(key), text});
        } else {
            slots[next++ % slots.size()] = Slot{std::move(key), text};
        }
        return text;
    }
};

// What the conversion learns of one record; it becomes a row once the listing order is known.
struct Probe {
    std::string name;  // display name
    std::string path;
    TypeText type_text;
    std::uint64_t size = 0;
    FileTime modified = 0;
    bool has_time = false;
    bool is_dir = false;
    bool vanished = false;  // removed between the folder read and the metadata query
};

void probe_record(Probe& p, std::string_view folder, std::string_view name, platform::RecordType type,
                  const platform::RecordStat* stat, LocalTypeNames& types) {
    p.name = base::lossy_utf8(name);
    p.path = child_path_text(folder, name);
    // A link is never a folder row, whatever it points to.
    p.is_dir = stat ? stat->is_dir : type == platform::RecordType::folder;
    p.type_text = p.is_dir ? folder_type(types.english) : types.get(name);
    p.size = stat && !p.is_dir ? stat->size : 0;
    p.has_time = stat != nullptr;
    p.modified = stat ? filetime_from_unix(stat->mtime_sec, stat->mtime_nsec) : 0;
}

FileEntry row_from_probe(Probe&& p) {
    return FileEntry{std::move(p.name),
                     std::move(p.path),
                     p.type_text,
                     std::nullopt,
                     p.is_dir ? std::optional<FolderStats>(FolderStats{}) : std::nullopt,
                     p.size,
                     p.has_time ? std::optional<FileTime>(p.modified) : std::nullopt,
                     p.is_dir};
}

// The records of one folder: names packed into one buffer, NUL-terminated for the metadata calls.
struct RecordList {
    std::string names;
    struct Record {
        std::uint32_t offset;
        std::uint32_t length;
        platform::RecordType type;
    };
    std::vector<Record> records;

    std::string_view name(const Record& r) const { return {names.data() + r.offset, r.length}; }
    const char* c_name(const Record& r) const { return names.data() + r.offset; }
};

// The listing order of one row: group byte, name key, position. The key's first eight bytes are
// kept big-endian in `head`, so most comparisons never read the key itself.
struct ListingKey {
    std::uint64_t head;
    std::string_view key;
    std::uint32_t position;
    std::uint8_t group;
};

ListingKey make_key(std::string_view key, std::uint32_t position, bool is_dir) {
    std::uint64_t head = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        head = (head << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    }
    return ListingKey{head, key, position, static_cast<std::uint8_t>(is_dir ? 0 : 1)};
}

bool key_less(const ListingKey& a, const ListingKey& b) {
    if (a.group != b.group) return a.group < b.group;
    // Names and keys hold no NUL byte, so zero padding orders a shorter key first, as bytes do.
    if (a.head != b.head) return a.head < b.head;
    if (int c = a.key.compare(b.key); c != 0) return c < 0;
    return a.position < b.position;
}

void sort_keys(std::vector<ListingKey>& keys) {
    if (keys.size() <= 20) {
        for (std::size_t i = 1; i < keys.size(); ++i) {
            ListingKey k = keys[i];
            std::size_t j = i;
            for (; j > 0 && key_less(k, keys[j - 1]); --j) keys[j] = keys[j - 1];
            keys[j] = k;
        }
    } else if (keys.size() < 4096) {
        std::sort(keys.begin(), keys.end(), key_less);
    } else {
        tbb::parallel_sort(keys.begin(), keys.end(), key_less);
    }
}

bool needs_lowering(std::string_view s) {
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || (u >= 'A' && u <= 'Z')) return true;
    }
    return false;
}

}  // namespace

void set_tagged_paths_source(TaggedPathsFn fn) {
    std::lock_guard lock(tagged_mutex);
    tagged_source = std::move(fn);
}

ListingOptions ListingOptions::from_settings() {
    ListingOptions o;
    o.show_hidden = settings::SHOW_HIDDEN.load(std::memory_order_relaxed);
    o.english = settings::LANGUAGE.load(std::memory_order_relaxed) == 1;
    {
        std::lock_guard lock(tagged_mutex);
        o.tagged_paths = tagged_source;
    }
    if (!o.tagged_paths) {
        o.tagged_paths = [](std::uint32_t id) {
            return with_tag_store_read([&](const TagStore& store) { return store.tagged_paths(id); });
        };
    }
    return o;
}

FileEntry entry_from_record(std::string_view folder, std::string_view name, platform::RecordType type,
                            const platform::RecordStat* stat, bool english) {
    LocalTypeNames types;
    types.english = english;
    Probe p;
    probe_record(p, folder, name, type, stat, types);
    return row_from_probe(std::move(p));
}

void order_listing(std::vector<FileEntry>& entries) {
    const std::size_t n = entries.size();
    if (n < 2) return;
    std::vector<ListingKey> keys(n);
    std::vector<std::string> lowered(n);  // sized once: views into it stay valid
    auto build = [&](std::size_t i) {
        const std::string& name = entries[i].name;
        std::string_view key = name;
        if (needs_lowering(name)) {
            lowered[i] = name_key(name);
            key = lowered[i];
        }
        keys[i] = make_key(key, static_cast<std::uint32_t>(i), entries[i].is_dir);
    };
    if (n <= 20) {
        for (std::size_t i = 0; i < n; ++i) build(i);
    } else {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1024), [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t i = r.begin(); i != r.end(); ++i) build(i);
        });
    }
    sort_keys(keys);
    // Follow the permutation's cycles, swapping whole records: slot i receives entry keys[i].
    std::vector<std::uint32_t> source(n);
    for (std::size_t i = 0; i < n; ++i) source[i] = keys[i].position;
    for (std::size_t i = 0; i < n; ++i) {
        if (source[i] == i) continue;
        std::size_t j = i;
        while (source[j] != i) {
            std::size_t k = source[j];
            std::swap(entries[j], entries[k]);
            source[j] = static_cast<std::uint32_t>(j);
            j = k;
        }
        source[j] = static_cast<std::uint32_t>(j);
    }
}

std::expected<std::vector<FileEntry>, std::error_code> list_folder(const std::filesystem::path& folder,
                                                                   const ListingOptions& options) {
    auto reader = platform::open_dir(folder, 256 * 1024);
    if (!reader) return std::unexpected(reader.error());
    const int dir_fd = reader->fd;
    const std::string_view folder_text = folder.native();

    // Records are read in chunks; each full chunk is converted on the pool while the folder is
    // still being read, so the metadata queries and the conversion overlap the reading. A chunk's
    // task leaves the sort keys of its records behind, pointing into the chunk.
    constexpr std::size_t CHUNK = 1024;
    struct Chunk {
        RecordList list;
        std::vector<Probe> probes;
        std::string lowered;  // the name keys that differ from the names, packed
        std::vector<ListingKey> keys;
    };
    std::deque<Chunk> chunks;
    tbb::task_group converting;
    auto convert_chunk = [dir_fd, folder_text, english = options.english](Chunk& c, std::uint32_t first) {
        LocalTypeNames types;
        types.english = english;
        const std::size_t count = c.list.records.size();
        c.probes.resize(count);
        struct Span {
            std::uint32_t offset = 0, length = 0;
        };
        std::vector<Span> lowered_at(count);  // length 0: the key is the name itself
        for (std::size_t i = 0; i < count; ++i) {
            const auto& rec = c.list.records[i];
            Probe& p = c.probes[i];
            auto st = platform::stat_record(dir_fd, c.list.c_name(rec));
            if (!st && st.error() == std::errc::no_such_file_or_directory) {
                p.vanished = true;
                continue;
            }
            probe_record(p, folder_text, c.list.name(rec), rec.type, st ? &*st : nullptr, types);
            if (needs_lowering(p.name)) {
                std::string key = name_key(p.name);
                lowered_at[i] = {static_cast<std::uint32_t>(c.lowered.size()), static_cast<std::uint32_t>(key.size())};
                c.lowered += key;
            }
        }
        c.keys.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const Probe& p = c.probes[i];
            if (p.vanished) continue;
            const Span low = lowered_at[i];
            std::string_view key = low.length ? std::string_view(c.lowered).substr(low.offset, low.length)
                                              : std::string_view(p.name);
            c.keys.push_back(make_key(key, first + static_cast<std::uint32_t>(i), p.is_dir));
        }
    };
    auto start_chunk = [&] {
        Chunk& c = chunks.back();
        const auto first = static_cast<std::uint32_t>((chunks.size() - 1) * CHUNK);
        converting.run([&c, first, &convert_chunk] { convert_chunk(c, first); });
    };
    while (auto rec = reader->next()) {
        if (!options.show_hidden && is_hidden_name(rec->name)) continue;
        if (chunks.empty() || chunks.back().list.records.size() == CHUNK) {
            if (!chunks.empty()) start_chunk();
            chunks.emplace_back();
            chunks.back().list.records.reserve(CHUNK);
            chunks.back().list.names.reserve(CHUNK * 24);
        }
        RecordList& list = chunks.back().list;
        list.records.push_back({static_cast<std::uint32_t>(list.names.size()),
                                static_cast<std::uint32_t>(rec->name.size()), rec->type});
        list.names.append(rec->name);
        list.names.push_back('\0');
    }
    if (!chunks.empty()) start_chunk();
    converting.wait();

    // The listing order: folders first, name key, enumeration position.
    std::size_t total = 0;
    for (const Chunk& c : chunks) total += c.keys.size();
    std::vector<ListingKey> keys;
    keys.reserve(total);
    for (const Chunk& c : chunks) keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    sort_keys(keys);

    // The rows, each built once in its place from what the conversion learnt.
    std::vector<FileEntry> entries;
    entries.reserve(total);
    platform::prefer_huge_pages(entries.data(), total * sizeof(FileEntry));
    constexpr std::size_t AHEAD = 8;
    auto probe_at = [&](std::size_t i) -> Probe& {
        const std::uint32_t pos = keys[i].position;
        return chunks[pos / CHUNK].probes[pos % CHUNK];
    };
    for (std::size_t i = 0; i < total; ++i) {
        if (i + AHEAD < total) __builtin_prefetch(&probe_at(i + AHEAD));
        entries.push_back(row_from_probe(std::move(probe_at(i))));
    }
    return entries;
}

std::expected<std::vector<FileEntry>, std::error_code> list_location(const std::filesystem::path& location,
                                                                     const ListingOptions& options) {
    std::vector<FileEntry> rows;
    if (is_this_pc(location)) {
        rows = this_pc_rows(options.drives.mounts ? options.drives : system_drive_source(), options.english);
    } else if (is_welcome_location(location)) {
        return rows;
    } else if (auto tag = parse_tag_location(location)) {
        if (options.tagged_paths) rows = tag_listing_rows(options.tagged_paths(*tag), options.english);
    } else {
        return list_folder(location, options);
    }
    order_listing(rows);
    return rows;
}

std::expected<std::vector<FileEntry>, std::error_code> list_location(const std::filesystem::path& location) {
    return list_location(location, ListingOptions::from_settings());
}

}  // namespace folvin::files
