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
#include "settings/settings_values.h"
#include "base/utf8.h"

namespace folvin::files {

namespace {

std::mutex tagged_mutex;
TaggedPathsFn tagged_source;

// A few recent type names of one conversion chunk, so that the shared cache's lock is taken once
// per extension and chunk rather than once per record.
struct LocalTypeNames {
    struct Slot {
        std::string key;
        std::string text;
    };
    std::vector<Slot> slots;
    std::size_t next = 0;
    bool english = true;

    const std::string& get(std::string_view file_name) {
        std::string key = type_key_of(file_name);
        for (auto& s : slots) {
            if (s.key == key) return s.text;
        }
        std::string text = type_name_cache().type_name(key, english);
        if (slots.size() < 16) {
            slots.push_back({std::move(key), std::move(text)});
            return slots.back().text;
        }
        Slot& s = slots[next++ % slots.size()];
        s.key = std::move(key);
        s.text = std::move(text);
        return s.text;
    }
};

void fill_entry(FileEntry& e, std::string_view folder, std::string_view name, platform::RecordType type,
                const platform::RecordStat* stat, LocalTypeNames& types, std::string display_name) {
    e.path = std::filesystem::path(child_path_text(folder, name));
    e.name = std::move(display_name);
    // A link is never a folder row, whatever it points to.
    e.is_dir = stat ? stat->is_dir : type == platform::RecordType::folder;
    if (e.is_dir) {
        e.type_text = std::string(folder_type_text(types.english));
        e.stats = FolderStats{};
        e.size = 0;
    } else {
        e.type_text = types.get(name);
        e.stats.reset();
        e.size = stat ? stat->size : 0;
    }
    e.drive.reset();
    if (stat) {
        e.modified = filetime_from_unix(stat->mtime_sec, stat->mtime_nsec);
    } else {
        e.modified.reset();
    }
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

struct ListingKey {
    std::string_view key;
    std::uint32_t position;
    std::uint8_t group;
};

bool key_less(const ListingKey& a, const ListingKey& b) {
    if (a.group != b.group) return a.group < b.group;
    if (int c = a.key.compare(b.key); c != 0) return c < 0;
    return a.position < b.position;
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
    FileEntry e;
    fill_entry(e, folder, name, type, stat, types, base::lossy_utf8(name));
    return e;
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
        keys[i] = ListingKey{key, static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(entries[i].is_dir ? 0 : 1)};
    };
    if (n <= 20) {
        for (std::size_t i = 0; i < n; ++i) build(i);
        for (std::size_t i = 1; i < n; ++i) {
            ListingKey k = keys[i];
            std::size_t j = i;
            for (; j > 0 && key_less(k, keys[j - 1]); --j) keys[j] = keys[j - 1];
            keys[j] = k;
        }
    } else {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1024), [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t i = r.begin(); i != r.end(); ++i) build(i);
        });
        if (n < 4096) {
            std::sort(keys.begin(), keys.end(), key_less);
        } else {
            tbb::parallel_sort(keys.begin(), keys.end(), key_less);
        }
    }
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

    // What pass 1 learns of a record: metadata, display name and name key.
    struct Probe {
        std::optional<platform::RecordStat> stat;
        std::string name;       // display name
        std::string lowered;    // the name key when it differs from the name
        bool is_dir = false;
        bool vanished = false;  // removed between the folder read and the metadata query
    };
    // Records are read in chunks; each full chunk is probed on the pool while the folder is
    // still being read, so the metadata queries overlap the reading.
    constexpr std::size_t CHUNK = 1024;
    struct Chunk {
        RecordList list;
        std::vector<Probe> probes;
    };
    std::deque<Chunk> chunks;
    tbb::task_group probing;
    auto probe_chunk = [dir_fd](Chunk& c) {
        c.probes.resize(c.list.records.size());
        for (std::size_t i = 0; i < c.list.records.size(); ++i) {
            const auto& rec = c.list.records[i];
            Probe& p = c.probes[i];
            auto st = platform::stat_record(dir_fd, c.list.c_name(rec));
            if (st) {
                p.stat = *st;
            } else if (st.error() == std::errc::no_such_file_or_directory) {
                p.vanished = true;
            }
            p.name = base::lossy_utf8(c.list.name(rec));
            if (needs_lowering(p.name)) p.lowered = name_key(p.name);
            p.is_dir = p.stat ? p.stat->is_dir : rec.type == platform::RecordType::folder;
        }
    };
    std::size_t total = 0;
    while (auto rec = reader->next()) {
        if (!options.show_hidden && is_hidden_name(rec->name)) continue;
        if (chunks.empty() || chunks.back().list.records.size() == CHUNK) {
            if (!chunks.empty()) probing.run([&c = chunks.back(), &probe_chunk] { probe_chunk(c); });
            chunks.emplace_back();
            chunks.back().list.records.reserve(CHUNK);
            chunks.back().list.names.reserve(CHUNK * 24);
        }
        RecordList& list = chunks.back().list;
        list.records.push_back({static_cast<std::uint32_t>(list.names.size()),
                                static_cast<std::uint32_t>(rec->name.size()), rec->type});
        list.names.append(rec->name);
        list.names.push_back('\0');
        ++total;
    }
    if (!chunks.empty()) probing.run([&c = chunks.back(), &probe_chunk] { probe_chunk(c); });
    probing.wait();

    // Pass 2: the listing order (folders first, name key, enumeration position).
    std::vector<ListingKey> keys;
    keys.reserve(total);
    for (std::size_t ci = 0; ci < chunks.size(); ++ci) {
        const Chunk& c = chunks[ci];
        for (std::size_t i = 0; i < c.probes.size(); ++i) {
            const Probe& p = c.probes[i];
            if (p.vanished) continue;
            // A name needing lower-casing is never empty, so an empty key means "the name itself".
            keys.push_back(ListingKey{p.lowered.empty() ? std::string_view(p.name) : std::string_view(p.lowered),
                                      static_cast<std::uint32_t>(ci * CHUNK + i),
                                      static_cast<std::uint8_t>(p.is_dir ? 0 : 1)});
        }
    }
    if (keys.size() <= 20) {
        std::sort(keys.begin(), keys.end(), key_less);
    } else {
        tbb::parallel_sort(keys.begin(), keys.end(), key_less);
    }
    // Pass 3, in parallel: the rows, built straight into their ordered slots.
    std::vector<FileEntry> entries(keys.size());
    std::string_view folder_text = folder.native();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, keys.size(), 256), [&](const tbb::blocked_range<std::size_t>& r) {
        LocalTypeNames types;
        types.english = options.english;
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
            const std::uint32_t pos = keys[i].position;
            Chunk& c = chunks[pos / CHUNK];
            const auto& rec = c.list.records[pos % CHUNK];
            Probe& p = c.probes[pos % CHUNK];
            fill_entry(entries[i], folder_text, c.list.name(rec), rec.type, p.stat ? &*p.stat : nullptr, types,
                       std::move(p.name));
        }
    });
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
