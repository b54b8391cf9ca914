#include "files/listing.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
#include <tbb/task_group.h>

#include "files/file_types.h"
#include "files/sorting.h"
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
    bool folder_link = false;
    bool vanished = false;  // removed between the folder read and the metadata query
};

void probe_record(Probe& p, std::string_view folder, std::string_view name, platform::RecordType type,
                  const platform::RecordStat* stat, bool folder_link, LocalTypeNames& types) {
    p.name = base::lossy_utf8(name);
    p.path = child_path_text(folder, name);
    // A link to a folder lists as a folder; a link to anything else as a file.
    p.folder_link = folder_link;
    p.is_dir = folder_link || (stat ? stat->is_dir : type == platform::RecordType::folder);
    p.type_text = p.is_dir ? folder_type(types.english) : types.get(name);
    p.size = stat && !p.is_dir ? stat->size : 0;
    p.has_time = stat != nullptr;
    p.modified = stat ? filetime_from_unix(stat->mtime_sec, stat->mtime_nsec) : 0;
}

// Moves what the conversion learnt of a record into a row.
void fill_row(FileEntry& e, Probe&& p) {
    e.name = std::move(p.name);
    e.path = std::move(p.path);
    e.type_text = p.type_text;
    e.drive.reset();
    // Statistics wait for the folders that are counted; a link to a folder is never walked.
    if (p.is_dir && !p.folder_link) {
        e.stats = FolderStats{};
    } else {
        e.stats.reset();
    }
    e.folder_link = p.folder_link;
    e.size = p.size;
    if (p.has_time) {
        e.modified = p.modified;
    } else {
        e.modified.reset();
    }
    e.is_dir = p.is_dir;
}

// The listing order of one row: group byte, name key, position. The key's first sixteen bytes
// are kept big-endian in `head`, so most comparisons never read the key itself (names of one
// folder often share a long beginning: "IMG_2024…").
struct ListingKey {
    std::uint64_t head[2];
    std::string_view key;
    std::uint32_t position;
    std::uint8_t group;
};

ListingKey make_key(std::string_view key, std::uint32_t position, bool is_dir) {
    ListingKey k{{0, 0}, key, position, static_cast<std::uint8_t>(is_dir ? 0 : 1)};
    for (std::size_t i = 0; i < 16; ++i) {
        k.head[i / 8] = (k.head[i / 8] << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    }
    return k;
}

// The listing order of keys, as a function object so that the sorts inline it.
struct KeyLess {
    bool operator()(const ListingKey& a, const ListingKey& b) const {
        if (a.group != b.group) return a.group < b.group;
        // Names and keys hold no NUL byte, so zero padding orders a shorter key first, as bytes do.
        if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
        if (int c = a.key.compare(b.key); c != 0) return c < 0;
        return a.position < b.position;
    }
};
constexpr KeyLess key_less;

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

// A piece of a merged order: the positions of the keys at output places first, first + 1, ….
struct MergedPart {
    std::size_t first = 0;
    std::vector<std::uint32_t> positions;
};

// Merges sorted runs of keys in parallel (a sample sort that knows its input is in sorted runs):
// the output is cut into parts at splitter keys sampled from the runs, each run finds where the
// parts begin in it by one walk, and each part gathers its pieces of every run and sorts them.
// The parts cover every output place below the runs' total exactly once.
std::vector<MergedPart> merge_runs(const std::vector<std::span<const ListingKey>>& runs, std::size_t total) {
    if (total == 0) return {};
    constexpr std::size_t STRIDE = 32;
    std::vector<ListingKey> splitters;
    std::size_t parts = std::clamp<std::size_t>(total / 4096, 1, 1024);
    if (parts > 1) {
        std::vector<ListingKey> sample;
        sample.reserve(total / STRIDE + runs.size());
        for (auto run : runs) {
            for (std::size_t i = STRIDE / 2; i < run.size(); i += STRIDE) sample.push_back(run[i]);
        }
        std::sort(sample.begin(), sample.end(), key_less);
        if (sample.size() < parts) parts = 1;
        for (std::size_t j = 1; j < parts; ++j) splitters.push_back(sample[j * sample.size() / parts]);
    }
    // bounds[j * k + r]: where part j begins in run r (part-major, as the parts read them).
    const std::size_t k = runs.size();
    std::vector<std::uint32_t> bounds((parts + 1) * k);
    tbb::parallel_for(std::size_t(0), k, [&](std::size_t r) {
        std::span<const ListingKey> run = runs[r];
        std::size_t at = 0;
        bounds[r] = 0;
        for (std::size_t j = 1; j < parts; ++j) {
            while (at < run.size() && key_less(run[at], splitters[j - 1])) ++at;
            bounds[j * k + r] = static_cast<std::uint32_t>(at);
        }
        bounds[parts * k + r] = static_cast<std::uint32_t>(run.size());
    });
    std::vector<MergedPart> merged(parts);
    // One gathering buffer per thread, kept for all its parts: a part's keys are too many for the
    // allocator's heap, and a fresh mapping per part would fault its pages in every time.
    tbb::enumerable_thread_specific<std::vector<ListingKey>> gathered;
    tbb::parallel_for(std::size_t(0), parts, [&](std::size_t j) {
        const std::uint32_t* lo = &bounds[j * k];
        const std::uint32_t* hi = &bounds[(j + 1) * k];
        std::size_t first = 0, count = 0;
        for (std::size_t r = 0; r < k; ++r) {
            first += lo[r];
            count += hi[r] - lo[r];
        }
        std::vector<ListingKey>& keys = gathered.local();
        keys.clear();
        keys.reserve(count);
        for (std::size_t r = 0; r < k; ++r) keys.insert(keys.end(), runs[r].begin() + lo[r], runs[r].begin() + hi[r]);
        std::sort(keys.begin(), keys.end(), key_less);
        merged[j].first = first;
        merged[j].positions.resize(count);
        for (std::size_t i = 0; i < count; ++i) merged[j].positions[i] = keys[i].position;
    });
    return merged;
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

bool link_is_folder(int dir_fd, const char* name, platform::RecordType type, const platform::RecordStat* stat) {
    const bool link = stat ? stat->is_symlink : type == platform::RecordType::symlink;
    if (!link) return false;
    auto target = platform::stat_record_target(dir_fd, name);
    return target && target->is_dir;
}

FileEntry entry_from_record(std::string_view folder, std::string_view name, platform::RecordType type,
                            const platform::RecordStat* stat, bool english, bool folder_link) {
    LocalTypeNames types;
    types.english = english;
    Probe p;
    probe_record(p, folder, name, type, stat, folder_link, types);
    FileEntry e;
    fill_row(e, std::move(p));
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
        if (may_need_lowering(name)) {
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
    auto reader = platform::open_dir(folder, 0);
    if (!reader) return std::unexpected(reader.error());
    const int dir_fd = reader->fd;
    const std::string_view folder_text = folder.native();

    // This thread only reads blocks of records; each block is taken apart and converted on the
    // pool while the folder is still being read, so the metadata queries and the conversion
    // overlap the reading. A block's task leaves the probes and the sorted keys of its records,
    // and hands the block's buffer back for the next read.
    constexpr std::size_t BLOCK_BYTES = 32 * 1024;
    constexpr std::size_t SLOTS = platform::max_records_in_block(BLOCK_BYTES);  // positions per block
    using Block = std::unique_ptr<char[]>;
    struct Chunk {
        Block block;
        std::size_t length = 0;
        std::vector<Probe> probes;
        std::string lowered;  // the name keys that differ from the names, packed
        std::vector<ListingKey> keys;
    };
    std::mutex spare_mutex;
    std::vector<Block> spare_blocks;
    auto convert_chunk = [&, dir_fd, folder_text, english = options.english, show_hidden = options.show_hidden](
                             Chunk& c, std::uint32_t first) {
        const std::span<const char> block(c.block.get(), c.length);
        std::size_t count = 0;
        for (std::size_t pos = 0; platform::next_record_in(block, pos);) ++count;
        c.probes.reserve(count);
        struct Span {
            std::uint32_t offset = 0, length = 0;  // length 0: the key is the name itself
        };
        std::vector<Span> lowered_at;
        lowered_at.reserve(count);
        LocalTypeNames types;
        types.english = english;
        for (std::size_t pos = 0; auto rec = platform::next_record_in(block, pos);) {
            if (!show_hidden && is_hidden_name(rec->name)) continue;
            auto st = platform::stat_record(dir_fd, rec->name.data());
            // Removed between the folder read and the metadata query.
            if (!st && st.error() == std::errc::no_such_file_or_directory) continue;
            Probe& p = c.probes.emplace_back();
            const bool folder_link = link_is_folder(dir_fd, rec->name.data(), rec->type, st ? &*st : nullptr);
            probe_record(p, folder_text, rec->name, rec->type, st ? &*st : nullptr, folder_link, types);
            Span& low = lowered_at.emplace_back();
            if (may_need_lowering(p.name)) {
                std::string key = name_key(p.name);
                low = {static_cast<std::uint32_t>(c.lowered.size()), static_cast<std::uint32_t>(key.size())};
                c.lowered += key;
            }
        }
        {
            // The names are copied out: the buffer can take the next read.
            std::lock_guard lock(spare_mutex);
            spare_blocks.push_back(std::move(c.block));
        }
        c.keys.reserve(c.probes.size());
        for (std::size_t i = 0; i < c.probes.size(); ++i) {
            const Span low = lowered_at[i];
            std::string_view key = low.length ? std::string_view(c.lowered).substr(low.offset, low.length)
                                              : std::string_view(c.probes[i].name);
            c.keys.push_back(make_key(key, first + static_cast<std::uint32_t>(i), c.probes[i].is_dir));
        }
        std::sort(c.keys.begin(), c.keys.end(), key_less);
    };
    std::deque<Chunk> chunks;
    tbb::task_group converting;
    for (;;) {
        Chunk& c = chunks.emplace_back();
        {
            std::lock_guard lock(spare_mutex);
            if (!spare_blocks.empty()) {
                c.block = std::move(spare_blocks.back());
                spare_blocks.pop_back();
            }
        }
        if (!c.block) c.block = std::make_unique_for_overwrite<char[]>(BLOCK_BYTES);
        c.length = platform::read_record_block(*reader, std::span<char>(c.block.get(), BLOCK_BYTES));
        if (c.length == 0) {
            chunks.pop_back();
            break;
        }
        const auto first = static_cast<std::uint32_t>((chunks.size() - 1) * SLOTS);
        converting.run([&c, first, &convert_chunk] { convert_chunk(c, first); });
    }
    converting.wait();

    // The listing order (folders first, name key, enumeration position): the chunks' sorted keys
    // merged.
    std::size_t total = 0;
    std::vector<std::span<const ListingKey>> runs;
    for (const Chunk& c : chunks) {
        if (!c.keys.empty()) runs.emplace_back(c.keys);
        total += c.keys.size();
    }
    std::vector<FileEntry> entries;
    std::vector<MergedPart> order;
    tbb::task_group preparing;
    preparing.run([&] {
        entries.reserve(total);
        auto* block = reinterpret_cast<char*>(entries.data());
        const std::size_t bytes = total * sizeof(FileEntry);
        constexpr std::size_t SLICE = 1 << 20;
        tbb::parallel_for(std::size_t(0), (bytes + SLICE - 1) / SLICE, [&](std::size_t k) {
            platform::populate_for_writing(block + k * SLICE, std::min(SLICE, bytes - k * SLICE));
        });
        entries.resize(total);
    });
    preparing.run([&] { order = merge_runs(runs, total); });
    preparing.wait();

    // Each row moved into its place from what the conversion learnt.
    tbb::parallel_for(std::size_t(0), order.size(), [&](std::size_t j) {
        const std::size_t first = order[j].first;
        std::span<const std::uint32_t> positions = order[j].positions;
        auto probe = [&](std::uint32_t pos) -> Probe& { return chunks[pos / SLOTS].probes[pos % SLOTS]; };
        // The probes are read in listing order, all over memory: ask for them a few rows ahead.
        constexpr std::size_t AHEAD = 8;
        for (std::size_t m = 0; m < positions.size(); ++m) {
            if (m + AHEAD < positions.size()) {
                __builtin_prefetch(&probe(positions[m + AHEAD]));
                __builtin_prefetch(&entries[first + m + AHEAD], 1);
            }
            fill_row(entries[first + m], std::move(probe(positions[m])));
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
