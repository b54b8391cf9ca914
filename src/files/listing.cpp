#include "files/listing.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <tuple>
#include <type_traits>
#include <array>
#include <bit>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <tbb/concurrent_queue.h>
#include <tbb/concurrent_vector.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
#include <tbb/task_group.h>

#include "files/file_types.h"
#include "files/folder_watch.h"
#include "files/sorting.h"
#include "files/tags.h"
#include "files/virtual_locations.h"
#include "files/worker_pool.h"
#include "files/write_room.h"
#include "platform/memory.h"
#include "settings/settings_values.h"
#include "base/utf8.h"

namespace folvin::files {

namespace {

std::mutex tagged_mutex;
TaggedPathsFn tagged_source;

// Scratch memory of one listing: blocks of large pages cut into pieces for the threads, each
// handed out by bumping a pointer, all released together when the listing ends. The listing's
// intermediate records never touch the allocator's heap, and a million of them cost a few dozen
// page faults rather than tens of thousands; the threads share the blocks, so the large pages
// first written (each one zeroed whole) are about as many as the bytes used need.
struct Scratch {
    static constexpr std::size_t BLOCK = 8 * platform::LARGE_PAGE_BYTES;
    static constexpr std::size_t PIECE = 256 * 1024;
    struct Block {
        char* at = nullptr;
        std::size_t bytes = 0;
    };
    struct Cursor {
        char* next = nullptr;
        char* end = nullptr;
    };
    std::mutex mutex;
    std::vector<Block> blocks;
    Cursor shared;  // the rest of the current block (under the mutex)
    tbb::enumerable_thread_specific<Cursor> cursors;

    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() {
        for (const Block& b : blocks) {
            if (b.bytes) {
                platform::free_scratch_block(b.at, b.bytes);
            } else {
                std::free(b.at);
            }
        }
    }

    Block new_block(std::size_t bytes) {
        Block b{static_cast<char*>(platform::map_scratch_block(bytes)), bytes};
        if (!b.at) b = {static_cast<char*>(std::malloc(bytes)), 0};  // no mapping: the heap's memory
        if (!b.at) throw std::bad_alloc();
        std::lock_guard lock(mutex);
        blocks.push_back(b);
        return b;
    }

    // `bytes` (a multiple of 64) cut from the shared block; a block of their own when they are many.
    char* cut(std::size_t bytes) {
        if (bytes > BLOCK / 4) return new_block(bytes).at;
        {
            std::lock_guard lock(mutex);
            if (shared.next && static_cast<std::size_t>(shared.end - shared.next) >= bytes) {
                return std::exchange(shared.next, shared.next + bytes);
            }
        }
        Block b = new_block(BLOCK);
        std::lock_guard lock(mutex);
        shared = {b.at + bytes, b.at + BLOCK};
        return b.at;
    }

    // `count` values of T (trivially destructible), uninitialised, from this thread's piece.
    template <class T>
    T* take(std::size_t count) {
        static_assert(std::is_trivially_destructible_v<T>);
        const std::size_t bytes = std::max<std::size_t>(count * sizeof(T), 1);
        if (bytes > PIECE / 4) return reinterpret_cast<T*>(cut((bytes + 63) & ~std::size_t(63)));
        Cursor& c = cursors.local();
        auto aligned = [&] {
            const auto p = reinterpret_cast<std::uintptr_t>(c.next);
            return reinterpret_cast<char*>((p + alignof(T) - 1) & ~(std::uintptr_t(alignof(T)) - 1));
        };
        if (!c.next || aligned() + bytes > c.end) {
            char* piece = cut(PIECE);
            c = {piece, piece + PIECE};
        }
        char* p = aligned();
        c.next = p + bytes;
        return reinterpret_cast<T*>(p);
    }
};

// Texts of one chunk's records, bumped from a piece of the listing's scratch memory.
struct TextArea {
    Scratch& scratch;
    char* at = nullptr;
    char* end = nullptr;

    char* take(std::size_t n) {
        if (static_cast<std::size_t>(end - at) < n) {
            const std::size_t piece = std::max<std::size_t>(n, 16 * 1024);
            at = scratch.take<char>(piece);
            end = at + piece;
        }
        char* p = at;
        at += n;
        return p;
    }
    const char* copy(std::string_view text) {
        if (text.empty()) return "";
        char* p = take(text.size());
        std::memcpy(p, text.data(), text.size());
        return p;
    }
};

// The bits of a record's extension number: a listing tells at most 2^27 extensions apart.
constexpr int EXTENSION_BITS = 26;
constexpr std::uint32_t EXTENSION_LIMIT = std::uint32_t(1) << EXTENSION_BITS;

// What the conversion learns of one record; it becomes a row once the listing order is known.
// The raw name is the end of the row's path, written by the conversion into a block of paths; a
// key or display form that differs from it lives in the listing's scratch memory.
struct Record {
    // The display name: the raw name in its path, or, when that is not valid UTF-8 (shown with
    // U+FFFD), a repaired copy right after the raw name's place and length (a pointer and two
    // bytes).
    const char* shown;
    const char* key;  // the name key; `shown` itself when lower-casing leaves the name alone
    std::uint64_t size;
    FileTime modified;
    // Which item it is (FileEntry::inode and birth).
    std::uint64_t inode;
    std::uint32_t birth;
    std::uint16_t shown_len, key_len;
    // The listing's number of the extension (files only; a special record's kind, as its type comes
    // from that alone), and what is known of the record.
    // A link (`link`) is a folder when it leads to one.
    std::uint32_t ext : EXTENSION_BITS, is_dir : 1, has_time : 1, raw_differs : 1, link : 1, pending : 1, special : 1;

    std::string_view shown_name() const { return {shown, shown_len}; }
    std::string_view key_text() const { return {key, key_len}; }
    bool key_is_name() const { return key == shown; }
    std::string_view raw_name() const {
        if (!raw_differs) return shown_name();
        const char* raw;
        std::uint16_t len;
        std::memcpy(&raw, shown - 2 - sizeof raw, sizeof raw);
        std::memcpy(&len, shown - 2, 2);
        return {raw, len};
    }
    // The row's path: the raw name with the folder and a slash (`prefix` bytes) before it.
    std::string_view path(std::size_t prefix) const {
        const std::string_view raw = raw_name();
        return {raw.data() - prefix, prefix + raw.size()};
    }
};
static_assert(sizeof(Record) <= 56);

// The listing order of one row: group byte, name key, position. The key's first sixteen bytes
// are kept big-endian in `head`, so most comparisons never read the key itself (names of one
// folder often share a long beginning: "IMG_2024…").
struct ListingKey {
    std::uint64_t head[2];
    const char* key;
    std::uint32_t position;
    std::uint16_t key_len;
    std::uint8_t group;
    std::uint8_t own_key;  // the key differs from the name, so the tab stores it

    std::string_view key_text() const { return {key, key_len}; }
};
static_assert(sizeof(ListingKey) <= 32);

ListingKey make_key(std::string_view key, std::uint32_t position, bool is_dir, bool own_key = false) {
    ListingKey k{{0, 0}, key.data(), position, static_cast<std::uint16_t>(key.size()),
                 static_cast<std::uint8_t>(is_dir ? 0 : 1), static_cast<std::uint8_t>(own_key ? 1 : 0)};
    // The first sixteen bytes, zero-padded, read as two big-endian numbers.
    unsigned char bytes[16] = {};
    if (!key.empty()) std::memcpy(bytes, key.data(), std::min<std::size_t>(key.size(), 16));
    for (std::size_t half = 0; half < 2; ++half) {
        std::uint64_t v;
        std::memcpy(&v, bytes + 8 * half, 8);
        k.head[half] = std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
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
        if (int c = a.key_text().compare(b.key_text()); c != 0) return c < 0;
        return a.position < b.position;
    }
};
constexpr KeyLess key_less;

// Sorts `count` keys into the listing order, with room for as many in `spare`: a radix sort by the
// group and the eight bytes of the heads that follow the bytes every key shares (one pass a byte,
// skipped where all keys agree), then the keys that still tie are sorted by the whole order. A
// block's or a part's keys sort this way in about two thirds of the time of comparing them.
void sort_keys_in(ListingKey* keys, std::size_t count, ListingKey* spare) {
    if (count < 64) {
        std::sort(keys, keys + count, key_less);
        return;
    }
    // The heads are big-endian: the first byte where two keys differ is the first set byte of the
    // difference.
    std::uint64_t differ0 = 0, differ1 = 0;
    for (std::size_t i = 1; i < count; ++i) {
        differ0 |= keys[i].head[0] ^ keys[0].head[0];
        differ1 |= keys[i].head[1] ^ keys[0].head[1];
    }
    const int shared = differ0 ? __builtin_clzll(differ0) / 8 : differ1 ? 8 + __builtin_clzll(differ1) / 8 : 16;
    if (shared == 16) {
        std::sort(keys, keys + count, key_less);
        return;
    }
    // The eight head bytes after the shared ones, as a number.
    auto window = [shared](const ListingKey& k) -> std::uint64_t {
        if (shared == 0) return k.head[0];
        if (shared < 8) return (k.head[0] << (8 * shared)) | (k.head[1] >> (64 - 8 * shared));
        return k.head[1] << (8 * (shared - 8));
    };
    ListingKey* from = keys;
    ListingKey* to = spare;
    for (int pass = 0; pass < 9; ++pass) {
        // Bytes of the window from the last, then the group.
        auto digit = [&](const ListingKey& k) -> unsigned {
            return pass < 8 ? static_cast<unsigned>(window(k) >> (8 * pass)) & 0xff : k.group;
        };
        std::array<std::uint32_t, 257> at{};
        const unsigned first = digit(from[0]);
        bool alike = true;
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned d = digit(from[i]);
            ++at[d + 1];
            alike = alike && d == first;
        }
        if (alike) continue;
        for (std::size_t d = 1; d < at.size(); ++d) at[d] += at[d - 1];
        for (std::size_t i = 0; i < count; ++i) to[at[digit(from[i])]++] = from[i];
        std::swap(from, to);
    }
    if (from != keys) std::copy(from, from + count, keys);
    for (std::size_t i = 0; i < count;) {
        std::size_t j = i + 1;
        while (j < count && keys[j].group == keys[i].group && window(keys[j]) == window(keys[i])) ++j;
        if (j - i > 1) std::sort(keys + i, keys + j, key_less);
        i = j;
    }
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

// The listing order as parts of the output: the keys of part j go to output places first[j],
// first[j] + 1, …, first[j + 1] - 1, and come from runs[r][bounds[j * runs + r] …
// bounds[(j + 1) * runs + r]) of every sorted run r. The name keys that differ from their names are
// laid out part after part: part j's begin at key_bytes[j].
struct MergePlan {
    // Matrices of a number per part and run are kept part-major (as the parts read them), in the
    // listing's scratch memory, each part's row padded to whole cache lines: the runs are walked
    // sixteen to a task, so no two threads write one line.
    static constexpr std::size_t LINE = 64 / sizeof(std::uint32_t);
    struct Matrix {
        std::size_t stride = 0;  // the runs, rounded up to whole lines
        std::uint32_t* cells = nullptr;

        Matrix() = default;
        Matrix(std::size_t rows, std::size_t runs, Scratch& scratch) : stride((runs + LINE - 1) / LINE * LINE) {
            std::uint32_t* store = scratch.take<std::uint32_t>(rows * stride + LINE);
            const auto address = reinterpret_cast<std::uintptr_t>(store);
            cells = store + ((address + 63) / 64 * 64 - address) / sizeof(std::uint32_t);
        }
        std::uint32_t* row(std::size_t j) { return cells + j * stride; }
        const std::uint32_t* row(std::size_t j) const { return cells + j * stride; }
    };

    std::size_t parts = 0;
    std::size_t runs = 0;
    Matrix bounds;                       // parts + 1 rows
    std::vector<std::size_t> first;      // parts + 1
    std::vector<std::size_t> key_bytes;  // parts + 1

    std::size_t size(std::size_t j) const { return first[j + 1] - first[j]; }

    // Part j's keys from every run, in listing order, in `out` (room for twice size(j) keys).
    void gather(const std::vector<std::span<const ListingKey>>& from, std::size_t j, ListingKey* out) const {
        const std::uint32_t* lo = bounds.row(j);
        const std::uint32_t* hi = bounds.row(j + 1);
        ListingKey* end = out;
        for (std::size_t r = 0; r < runs; ++r) end = std::copy(from[r].begin() + lo[r], from[r].begin() + hi[r], end);
        sort_keys_in(out, static_cast<std::size_t>(end - out), end);
    }
};

// Plans the merge of sorted runs of keys (a sample sort that knows its input is in sorted runs): the
// output is cut into parts at splitter keys sampled from the runs, and each run finds where the
// parts begin in it, and the bytes of its own name keys in each, by one walk. The parts cover every
// output place below the runs' total exactly once.
MergePlan plan_merge(const std::vector<std::span<const ListingKey>>& runs, std::size_t total, Scratch& scratch) {
    MergePlan plan;
    plan.first = plan.key_bytes = {0};
    if (total == 0) return plan;
    // About sixteen samples a part: enough for parts of even size, few enough to sort at once.
    constexpr std::size_t PART = 2048, STRIDE = PART / 16;
    std::vector<ListingKey> splitters;
    std::size_t parts = std::clamp<std::size_t>(total / PART, 1, 4096);
    if (parts > 1) {
        ListingKey* const sample = scratch.take<ListingKey>(total / STRIDE + runs.size());
        std::size_t samples = 0;
        // Each run is sorted, so samples at the same places in every run would fall at about the same
        // places of the output, in clusters, and leave parts between them many times too big: each
        // run starts its samples at its own offset, spreading them evenly.
        for (std::size_t r = 0; r < runs.size(); ++r) {
            for (std::size_t i = r * STRIDE / runs.size(); i < runs[r].size(); i += STRIDE) sample[samples++] = runs[r][i];
        }
        std::sort(sample, sample + samples, key_less);
        if (samples < parts) parts = 1;
        for (std::size_t j = 1; j < parts; ++j) splitters.push_back(sample[j * samples / parts]);
    }
    const std::size_t k = runs.size();
    plan.parts = parts;
    plan.runs = k;
    plan.bounds = MergePlan::Matrix(parts + 1, k, scratch);
    MergePlan::Matrix own_bytes(parts, k, scratch);  // of run r's keys in part j
    tbb::parallel_for(std::size_t(0), (k + MergePlan::LINE - 1) / MergePlan::LINE, [&](std::size_t line) {
        for (std::size_t r = line * MergePlan::LINE; r < std::min(k, (line + 1) * MergePlan::LINE); ++r) {
            std::span<const ListingKey> run = runs[r];
            std::size_t at = 0;
            for (std::size_t j = 0; j < parts; ++j) {
                plan.bounds.row(j)[r] = static_cast<std::uint32_t>(at);
                std::uint32_t bytes = 0;
                for (; at < run.size() && (j + 1 == parts || key_less(run[at], splitters[j])); ++at)
                    bytes += run[at].own_key ? run[at].key_len : 0;
                own_bytes.row(j)[r] = bytes;
            }
            plan.bounds.row(parts)[r] = static_cast<std::uint32_t>(run.size());
        }
    });
    // Each part's size and key bytes, then where each begins.
    plan.first.assign(parts + 1, 0);
    plan.key_bytes.assign(parts + 1, 0);
    tbb::parallel_for(std::size_t(0), parts, [&](std::size_t j) {
        const std::uint32_t* lo = plan.bounds.row(j);
        const std::uint32_t* hi = plan.bounds.row(j + 1);
        const std::uint32_t* bytes = own_bytes.row(j);
        std::size_t count = 0, total_bytes = 0;
        for (std::size_t r = 0; r < k; ++r) {
            count += hi[r] - lo[r];
            total_bytes += bytes[r];
        }
        plan.first[j + 1] = count;
        plan.key_bytes[j + 1] = total_bytes;
    });
    for (std::size_t j = 0; j < parts; ++j) {
        plan.first[j + 1] += plan.first[j];
        plan.key_bytes[j + 1] += plan.key_bytes[j];
    }
    return plan;
}

// Extensions and their numbers, by open addressing on the key's hash. Any thread finds a number
// without a lock, so the threads that convert share one table rather than each learning every
// extension; numbers are added under a lock of the owner's (ExtensionTable's shards). A full table
// is copied into one twice its size, which then replaces it for the readers; the old one stays
// readable until the listing ends. The keys are the listing's kept copies, and the tables live in
// its scratch memory: tables of the heap's, grown on many threads, would be mapped and unmapped one
// by one, and each unmapping stops every thread of the process.
struct KnownExtensions {
    struct Slot {
        std::size_t hash;
        std::string_view key;
        std::uint32_t id;
        std::atomic<bool> used;  // set once the rest is written
    };
    struct Table {
        std::size_t capacity;  // a power of two, at most half full
        Slot* slots;
    };
    Scratch* scratch = nullptr;
    std::atomic<const Table*> table{nullptr};
    std::size_t count = 0;  // changed under the owner's lock only

    // FNV-1a: extensions are a few bytes, and this runs once a row.
    static std::size_t hash_of(std::string_view key) {
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (const char c : key) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
        return static_cast<std::size_t>(h ^ (h >> 32));
    }

    std::optional<std::uint32_t> find(std::string_view key, std::size_t hash) const {
        const Table* t = table.load(std::memory_order_acquire);
        if (!t) return std::nullopt;
        const std::size_t mask = t->capacity - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& s = t->slots[i];
            if (!s.used.load(std::memory_order_acquire)) return std::nullopt;
            if (s.hash == hash && s.key == key) return s.id;
        }
    }
    // Under the owner's lock.
    void add(std::string_view key, std::size_t hash, std::uint32_t id) {
        const Table* t = table.load(std::memory_order_relaxed);
        if (!t || 2 * (count + 1) > t->capacity) {
            const Table* bigger = make_table(t ? 2 * t->capacity : 32);
            if (t) {
                for (std::size_t i = 0; i < t->capacity; ++i) {
                    const Slot& s = t->slots[i];
                    if (s.used.load(std::memory_order_relaxed)) place(*bigger, s.hash, s.key, s.id);
                }
            }
            table.store(bigger, std::memory_order_release);
            t = bigger;
        }
        place(*t, hash, key, id);
        ++count;
    }

   private:
    const Table* make_table(std::size_t capacity) const {
        Slot* slots = scratch->take<Slot>(capacity);
        for (std::size_t i = 0; i < capacity; ++i) new (&slots[i]) Slot{0, {}, 0, false};
        return new (scratch->take<Table>(1)) Table{capacity, slots};
    }
    static void place(const Table& t, std::size_t hash, std::string_view key, std::uint32_t id) {
        const std::size_t mask = t.capacity - 1;
        std::size_t i = hash & mask;
        while (t.slots[i].used.load(std::memory_order_relaxed)) i = (i + 1) & mask;
        Slot& s = t.slots[i];
        s.hash = hash;
        s.key = key;
        s.id = id;
        s.used.store(true, std::memory_order_release);
    }
};

// The distinct extensions of one listing's files, numbered from 0 in order of first sight
// (across the threads that convert), each kept once in the listing's scratch memory with the
// type text it is shown with. Keys go to one of many shards by their hash, so that threads adding
// new ones at once rarely wait for each other.
struct ExtensionTable {
    struct Extension {
        std::string_view key;
        TypeText text;  // filled in by a lookup lane once the key was first seen
    };
    static constexpr std::size_t SHARDS = 64;
    struct alignas(64) Shard {
        std::mutex mutex;
        KnownExtensions ids;
    };
    std::array<Shard, SHARDS> shards;
    tbb::concurrent_vector<Extension> list;
    // New keys wait here for their type text. At most LOOKUP_LANES tasks look them up at once: the
    // lookups mostly wait for each other inside the system's type database (a second task would
    // mostly hold a thread of the pool that the records need).
    static constexpr int LOOKUP_LANES = 1;
    tbb::concurrent_queue<std::uint32_t> pending;
    std::atomic<int> lanes{0};

    explicit ExtensionTable(Scratch& scratch) {
        for (Shard& shard : shards) shard.ids.scratch = &scratch;
    }

    // Queues the lookup of a new key; true when the caller is to start a lane for it.
    bool queue_lookup(std::uint32_t id) {
        pending.push(id);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        return take_lane();
    }

    // A lane: looks up queued keys until none is left (and no other lane may be needed).
    void run_lookups(bool english) {
        for (;;) {
            for (std::uint32_t id = 0; pending.try_pop(id);) {
                Extension& e = list[id];
                e.text = TypeText(type_name_cache().type_name(e.key, english));
            }
            lanes.fetch_sub(1);
            std::atomic_thread_fence(std::memory_order_seq_cst);
            // A key queued after the last pop, while every lane was taken, started no lane of its own.
            if (pending.empty() || !take_lane()) return;
        }
    }

    // Takes one of the lanes when one is free.
    bool take_lane() {
        int n = lanes.load();
        while (n < LOOKUP_LANES) {
            if (lanes.compare_exchange_weak(n, n + 1)) return true;
        }
        return false;
    }

    // The number of `key` (of KnownExtensions::hash_of `hash`), and whether this call added it. A
    // new key is copied into `texts`.
    std::pair<std::uint32_t, bool> id_of(std::string_view key, std::size_t hash, TextArea& texts) {
        // The shard by the hash's high bits: its low bits place the key within the shard.
        Shard& shard = shards[(hash >> 40) % SHARDS];
        if (auto id = shard.ids.find(key, hash)) return {*id, false};
        std::lock_guard lock(shard.mutex);
        if (auto id = shard.ids.find(key, hash)) return {*id, false};
        const std::string_view kept(texts.copy(key), key.size());
        const auto id = static_cast<std::size_t>(list.push_back(Extension{kept, TypeText()}) - list.begin());
        if (id >= EXTENSION_LIMIT) throw std::length_error("too many distinct extensions");
        shard.ids.add(kept, hash, static_cast<std::uint32_t>(id));
        return {static_cast<std::uint32_t>(id), true};
    }
};

// The type-name cache key of a file name (type_key_of) written into `out`; its length.
std::size_t extension_key_into(std::string_view name, char* out, std::size_t capacity) {
    auto ext = file_extension(name);
    if (!ext || ext->size() > capacity || !base::is_valid_utf8(*ext)) return 0;
    for (std::size_t i = 0; i < ext->size(); ++i) {
        const char c = (*ext)[i];
        out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    return ext->size();
}

// What the tab keeps beside the rows (name keys in row order, the fingerprint of the (name,
// folder flag) pairs, folder count, distinct icon keys), computed from finished rows for the
// listings that are not read from a folder.
void add_extras(Listing& out) {
    out.name_keys = build_name_keys(out.entries);
    for (const auto& e : out.entries) out.print.add(e.name, e.is_dir);
    out.fingerprint = out.print.value();
    out.folders = static_cast<std::uint64_t>(
        std::count_if(out.entries.begin(), out.entries.end(), [](const FileEntry& e) { return e.is_dir; }));
    std::unordered_set<IconKey, IconKeyHash> keys;
    for (const auto& e : out.entries) keys.insert(IconKey::for_path(std::filesystem::path(e.path.view()), e.is_dir));
    out.icon_keys.assign(keys.begin(), keys.end());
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

namespace {

// What comes before each name in a path of the folder: the folder, and a slash unless it ends in one.
std::size_t path_prefix(std::string_view folder) {
    return folder.size() + (folder.empty() || folder.back() != '/' ? 1 : 0);
}

// Writes the path of `name` at `at` in a block of paths (path_prefix + the name + a NUL); the name's
// place there.
std::string_view write_path(char* at, std::string_view folder, std::string_view name) {
    char* p = at;
    std::memcpy(p, folder.data(), folder.size());
    p += folder.size();
    if (folder.empty() || folder.back() != '/') *p++ = '/';
    std::memcpy(p, name.data(), name.size());
    p[name.size()] = '\0';
    return {p, name.size()};
}

// The holds a record's texts take on the block its path was written in: the path, the name unless
// the raw name is shown repaired, and the path again while its size and time are pending.
std::size_t texts_in_block(const Record& r) { return (r.raw_differs ? 1 : 2) + (r.pending ? 1 : 0); }

// The row's path and name as texts of the block its path was written in, which holds them already
// (texts_in_block): the name is the path's last part, unless the raw name is shown repaired.
std::pair<RowText, RowText> path_and_name_in(const RowTextBlock& block, std::size_t prefix, const Record& r) {
    const std::string_view path = r.path(prefix);
    RowText path_text = block.held_text(path.data(), path.size());
    if (r.raw_differs) return {std::move(path_text), RowText(r.shown_name())};
    return {std::move(path_text), block.held_text(r.shown, r.shown_len)};
}

// Writes a row from what the conversion learnt of its record; its path and name are made already.
void fill_row(FileEntry& e, const Record& r, std::pair<RowText, RowText> path_and_name, const TypeText& type_text) {
    e.path = std::move(path_and_name.first);
    e.name = std::move(path_and_name.second);
    e.type_text = type_text;
    e.drive.reset();
    // Statistics wait for the folders that are counted; a link to a folder is never walked.
    if (r.is_dir && !r.link) {
        e.stats = FolderStats{};
    } else {
        e.stats.reset();
    }
    e.folder_link = r.link && r.is_dir;
    e.file_link = r.link && !r.is_dir;
    e.size = r.size;
    if (r.has_time) {
        e.modified = r.modified;
    } else {
        e.modified.reset();
    }
    e.inode = r.inode;
    e.birth = r.birth;
    e.is_dir = r.is_dir;
    e.metadata_pending = r.pending;
    e.special = r.special;
}

// Learns what a row needs of one record: display name, folder flag (a link to a folder lists as a
// folder, a link to anything else as a file), size and time. `name` is the raw name where it stays
// (in the row's path); texts that differ from it go to `texts`.
Record probe_record(std::string_view name, platform::RecordType type, const platform::RecordStat* stat, bool folder_link,
                    TextArea& texts, const FolderIdentities& identities, std::uint64_t listed_inode = 0) {
    Record r{};
    if (base::is_valid_utf8(name)) {
        r.shown = name.data();
        r.shown_len = static_cast<std::uint16_t>(name.size());
    } else {
        const char* raw = name.data();
        std::memcpy(texts.take(sizeof raw), &raw, sizeof raw);
        const auto len = static_cast<std::uint16_t>(name.size());
        std::memcpy(texts.take(2), &len, 2);
        const std::string shown = base::lossy_utf8(name);
        r.shown = texts.copy(shown);
        r.shown_len = static_cast<std::uint16_t>(shown.size());
        r.raw_differs = true;
    }
    r.key = r.shown;
    r.key_len = r.shown_len;
    const std::string_view shown = r.shown_name();
    bool ascii = true, upper = false;
    for (char c : shown) {
        const auto u = static_cast<unsigned char>(c);
        ascii = ascii && u < 0x80;
        upper = upper || (u >= 'A' && u <= 'Z');
    }
    if (ascii) {
        // Lower-casing an ASCII name only maps A-Z, byte for byte.
        if (upper) {
            char* key = texts.take(shown.size());
            for (std::size_t i = 0; i < shown.size(); ++i) {
                const char c = shown[i];
                key[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
            }
            r.key = key;
        }
    } else {
        const std::string key = name_key(shown);
        if (key != shown) {
            r.key = texts.copy(key);
            r.key_len = static_cast<std::uint16_t>(key.size());
        }
    }
    r.link = folder_link || (stat ? stat->is_symlink : type == platform::RecordType::symlink);
    r.is_dir = folder_link || (stat ? stat->is_dir : type == platform::RecordType::folder);
    r.special = stat ? stat->is_special : type == platform::RecordType::other;
    if (r.special) r.ext = static_cast<std::uint32_t>(stat ? stat->special_kind : platform::SpecialKind::none);
    r.size = stat && !r.is_dir ? stat->size : 0;
    r.has_time = stat != nullptr;
    r.modified = stat ? filetime_from_unix(stat->mtime_sec, stat->mtime_nsec) : 0;
    const ItemId item = identities.item_of(stat, listed_inode);
    r.inode = item.inode;
    r.birth = item.birth;
    return r;
}

// The type text of a special record, by the kind it keeps in place of an extension number.
TypeText special_type(const Record& r, bool english) {
    return TypeText(special_type_name(static_cast<platform::SpecialKind>(r.ext), english));
}

}  // namespace

FolderIdentities FolderIdentities::of(int dir_fd) {
    const auto st = platform::stat_handle(dir_fd);
    if (!st) return {};
    return FolderIdentities{platform::item_numbers(dir_fd), st->device};
}

FolderIdentities FolderIdentities::at(const std::filesystem::path& path) {
    auto folder = platform::open_dir(path, 0);
    return folder ? of(folder->fd) : FolderIdentities{};
}

ItemId FolderIdentities::item_of(const platform::RecordStat* stat, std::uint64_t listed) const {
    if (device == 0) return {};
    ItemId id{0, ItemId::BIRTH_UNKNOWN};
    if (numbers == platform::ItemNumbers::none) return id;
    if (stat) {
        if (stat->device != device) return id;
        id.inode = stat->inode;
        if (stat->has_birth) id.birth = birth_tag(stat->birth_sec, stat->birth_nsec);
    } else if (numbers == platform::ItemNumbers::in_records) {
        id.inode = listed;
    }
    return id;
}

bool link_is_folder(int dir_fd, const char* name, platform::RecordType type, const platform::RecordStat* stat) {
    const bool link = stat ? stat->is_symlink : type == platform::RecordType::symlink;
    if (!link) return false;
    auto target = platform::stat_record_target(dir_fd, name);
    return target && target->is_dir;
}

FileEntry entry_from_record(std::string_view folder, std::string_view name, platform::RecordType type,
                            const platform::RecordStat* stat, bool english, bool folder_link,
                            const FolderIdentities& identities) {
    Scratch scratch;
    TextArea texts{scratch};
    const std::size_t prefix = path_prefix(folder);
    RowTextBlock block(prefix + name.size() + 1);
    const Record r = probe_record(write_path(block.data(), folder, name), type, stat, folder_link, texts, identities);
    const TypeText type_text = r.is_dir    ? folder_type(english)
                               : r.special ? special_type(r, english)
                                           : TypeText(type_name_cache().type_name(type_key_of(name), english));
    FileEntry e;
    block.hold(texts_in_block(r));
    fill_row(e, r, path_and_name_in(block, prefix, r), type_text);
    return e;
}

void order_listing(std::vector<FileEntry>& entries) {
    const std::size_t n = entries.size();
    if (n < 2) return;
    std::vector<ListingKey> keys(n);
    std::vector<std::string> lowered(n);  // sized once: views into it stay valid
    auto build = [&](std::size_t i) {
        const std::string_view name = entries[i].name;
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

namespace {

// Sizes an empty vector to `count` values, its memory mapped first on all cores, with room kept ahead
// for the rows the watch may bring.
template <class T, class Allocator>
void size_for_writing(std::vector<T, Allocator>& out, std::size_t count) {
    reserve_for_writing(out, count, room_ahead(count));
    out.resize(count);
}

}  // namespace

std::expected<Listing, std::error_code> list_folder_full(const std::filesystem::path& folder,
                                                         const ListingOptions& options) {
    auto reader = platform::open_dir(folder, 0);
    if (!reader) return std::unexpected(reader.error());
    // The first listing of a process starts the pool's threads (some milliseconds); until the pool
    // takes work, this thread reads ahead and the blocks read wait for it.
    start_pool();
    const int dir_fd = reader->fd;
    // The rows' items are told by their numbers on the folder's device, where its file system keeps them.
    const FolderIdentities identities = FolderIdentities::of(dir_fd);
    const std::string_view folder_text = folder.native();
    const std::size_t prefix = path_prefix(folder_text);
    Scratch scratch;

    // This thread only reads blocks of records; each block is converted on the pool while the
    // folder is still being read, so the metadata queries and the conversion overlap the reading.
    // A block's names are copied out, and its buffer takes the next read. (Blocks of a few hundred
    // records: the threads finish their last ones at about the same time.)
    constexpr std::size_t BLOCK_BYTES = 16 * 1024;
    constexpr std::size_t SLOTS = platform::max_records_in_block(BLOCK_BYTES);  // positions per block
    // A folder of a few thousand items (its first blocks) lists as it always did: with every item's
    // metadata, and its paths on the heap; only past these blocks do names come first and paths
    // come from an arena.
    constexpr std::size_t FIRST_BLOCKS = 8;
    using Block = char*;  // in the scratch memory
    std::mutex spare_mutex;
    std::vector<Block> spare_blocks;
    struct Chunk {
        Block block = nullptr;
        std::size_t length = 0;
        std::uint32_t first = 0;  // the listing position of the block's first record
        std::size_t records = 0;  // records in the block, before the hidden and vanished are left out
        std::size_t name_bytes = 0;
        // The paths of the block's rows, in reading order; the rows' texts refer to it.
        std::optional<RowTextBlock> paths;
        Record* rows = nullptr;
        std::size_t count = 0;
        ListingKey* keys = nullptr;  // sorted
        Fingerprint fingerprint;
        std::size_t folders = 0;
        std::size_t key_bytes = 0;  // of the name keys that differ from their names
        std::size_t pending = 0;    // records whose size and time are still to be read
        std::size_t texts = 0;      // row texts that will refer to `paths`
    };
    std::deque<Chunk> chunks;
    // The folders here that are drive roots (mount points shown in their parent, which get icons of
    // their own), found on the pool while the records are converted: the first look at the mounts
    // of a process reads them all.
    std::vector<std::string> roots;
    bool roots_asked = false;
    // Each distinct extension's type name is looked up once, on the pool, as soon as the first block
    // that shows it is converted, so the lookups overlap the reading rather than follow it.
    // (Declared after what its tasks use: leaving early waits for them before those go.)
    ExtensionTable extension_table(scratch);
    tbb::task_group converting;
    auto extension_id = [&, english = options.english](std::string_view key, TextArea& texts) {
        const auto [id, fresh] = extension_table.id_of(key, KnownExtensions::hash_of(key), texts);
        if (fresh && extension_table.queue_lookup(id)) {
            converting.run([&extension_table, english] { extension_table.run_lookups(english); });
        }
        return id;
    };
    auto convert_chunk = [&, dir_fd, show_hidden = options.show_hidden, names_first = options.names_first](
                             Chunk& c) {
        const std::span<const char> block(c.block, c.length);
        const bool names_only = names_first && c.first >= FIRST_BLOCKS * SLOTS;
        c.rows = scratch.take<Record>(c.records);
        char* path_out = c.paths->data();
        TextArea texts{scratch};
        for (std::size_t pos = 0; auto rec = platform::next_record_in(block, pos);) {
            if (!show_hidden && is_hidden_name(rec->name)) continue;
            // Names first, a plain file or folder is known from its record alone; a link (file or
            // folder?), a record of unknown type and a special one (which kind?) are asked now.
            const bool pending = names_only && (rec->type == platform::RecordType::file ||
                                                rec->type == platform::RecordType::folder);
            std::optional<platform::RecordStat> st;
            bool folder_link = false;
            if (!pending) {
                auto asked = platform::stat_record(dir_fd, rec->name.data());
                // Removed between the folder read and the metadata query.
                if (!asked && asked.error() == std::errc::no_such_file_or_directory) continue;
                if (asked) st = *asked;
                folder_link = link_is_folder(dir_fd, rec->name.data(), rec->type, st ? &*st : nullptr);
            }
            const std::string_view kept = write_path(path_out, folder_text, rec->name);
            path_out += prefix + kept.size() + 1;
            Record& r = c.rows[c.count++];
            r = probe_record(kept, rec->type, st ? &*st : nullptr, folder_link, texts, identities, rec->inode);
            r.pending = pending;
            c.fingerprint.add(r.shown_name(), r.is_dir);
            c.folders += r.is_dir;
            c.key_bytes += r.key_is_name() ? 0 : r.key_len;
            c.pending += pending;
            c.texts += texts_in_block(r);
        }
        // The files' extension numbers, in a pass of their own: between two metadata queries the
        // kernel's work pushes this thread's table of extensions out of the caches.
        for (std::size_t i = 0; i < c.count; ++i) {
            Record& r = c.rows[i];
            if (r.is_dir || r.special) continue;
            char ext[256];
            r.ext = extension_id(std::string_view(ext, extension_key_into(r.raw_name(), ext, sizeof ext)), texts) &
                    (EXTENSION_LIMIT - 1);
        }
        {
            std::lock_guard lock(spare_mutex);
            spare_blocks.push_back(c.block);
        }
        c.keys = scratch.take<ListingKey>(2 * c.count);
        for (std::size_t i = 0; i < c.count; ++i)
            c.keys[i] = make_key(c.rows[i].key_text(), c.first + static_cast<std::uint32_t>(i), c.rows[i].is_dir,
                                 !c.rows[i].key_is_name());
        sort_keys_in(c.keys, c.count, c.keys + c.count);
    };
    RowTextArena path_arena;
    std::size_t records = 0;
    std::vector<Chunk*> waiting;  // read, not yet handed to the pool
    auto convert_waiting = [&] {
        if (!roots_asked) {
            roots_asked = true;
            converting.run([&roots, &folder] { roots = drive_roots_in(folder); });
        }
        for (Chunk* c : waiting) converting.run([c, &convert_chunk] { convert_chunk(*c); });
        waiting.clear();
    };
    for (;;) {
        Block block = nullptr;
        {
            std::lock_guard lock(spare_mutex);
            if (!spare_blocks.empty()) {
                block = spare_blocks.back();
                spare_blocks.pop_back();
            }
        }
        if (!block) block = scratch.take<char>(BLOCK_BYTES);
        const std::size_t length = platform::read_record_block(*reader, std::span<char>(block, BLOCK_BYTES));
        if (length == 0) break;
        Chunk& c = chunks.emplace_back();
        c.length = length;
        // Room for the paths: the folder, a slash, the name and a NUL for each record.
        for (std::size_t pos = 0; auto rec = platform::next_record_in(std::span<const char>(block, length), pos);) {
            ++c.records;
            c.name_bytes += rec->name.size();
        }
        c.block = block;
        const std::size_t path_bytes = c.records * (prefix + 1) + c.name_bytes;
        c.paths.emplace(chunks.size() > FIRST_BLOCKS ? path_arena.block(path_bytes) : RowTextBlock(path_bytes));
        records += c.records;
        c.first = static_cast<std::uint32_t>((chunks.size() - 1) * SLOTS);
        waiting.push_back(&c);
        if (pool_started()) convert_waiting();
    }
    convert_waiting();
    // While the last blocks are converted, the memory of the rows and of where their name keys end
    // is mapped on all cores and this thread makes room for every record read (the hidden and the
    // vanished are dropped from the end afterwards).
    Listing out;
    out.lead = records >= options.lead_from ? options.lead : 0;
    const std::size_t lead = out.lead;
    size_for_writing(out.entries, lead + records);
    size_for_writing(out.name_keys.ends, records);
    converting.wait();
    const TypeText folder_kind = folder_type(options.english);

    // The listing order (folders first, name key, enumeration position): the chunks' sorted keys
    // merged.
    std::size_t total = 0, total_key_bytes = 0, folders = 0, pending = 0;
    std::vector<std::span<const ListingKey>> runs;
    Fingerprint fingerprint;
    for (const Chunk& c : chunks) {
        if (c.count) runs.emplace_back(c.keys, c.count);
        total += c.count;
        total_key_bytes += c.key_bytes;
        folders += c.folders;
        pending += c.pending;
        fingerprint.count += c.fingerprint.count;
        fingerprint.sum += c.fingerprint.sum;
    }
    if (total_key_bytes > UINT32_MAX) throw std::length_error("name keys exceed 4 GiB");
    // While the order is planned, the name keys' memory is made ready and the type texts are laid
    // out by extension number. (Declared after what its tasks use: leaving early waits for them
    // before those go.)
    std::vector<TypeText> type_texts;
    tbb::task_group preparing;
    preparing.run([&] {
        size_for_writing(out.name_keys.bytes, total_key_bytes);
        if (pending > 0) size_for_writing(out.pending_paths, lead + total);
    });
    preparing.run([&] {
        type_texts.reserve(extension_table.list.size());
        for (const ExtensionTable::Extension& e : extension_table.list) type_texts.push_back(e.text);
    });
    const MergePlan plan = plan_merge(runs, total, scratch);
    preparing.wait();

    // Each part of the order gathers and sorts its keys, and writes its rows in their places with
    // their name keys; the keys that differ from their names are laid out back to back in row order.
    auto record_at = [&](std::uint32_t pos) -> const Record& { return chunks[pos / SLOTS].rows[pos % SLOTS]; };
    // The parts hold the same records as the chunks, so this never changes the size.
    out.name_keys.bytes.resize(plan.key_bytes.back());
    std::vector<std::atomic<std::uint8_t>> root_rows(roots.size());
    // Each block of paths takes the holds of its rows' texts now, in one step, rather than one by
    // one while the rows are written on every core at once. (Only a failed allocation below could
    // leave some of them unused, and the block in memory.)
    for (const Chunk& c : chunks) {
        if (c.texts) c.paths->hold(c.texts);
    }
    // One gathering buffer per thread, kept for all its parts.
    struct Gathered {
        ListingKey* keys = nullptr;
        std::size_t capacity = 0;
    };
    tbb::enumerable_thread_specific<Gathered> gathered;
    // The distinct icon keys: one per extension of the files (found while the rows are written),
    // the plain folder, and each drive root among the rows; sorted and made unique in one vector (a
    // set's nodes, one per extension, would each be new memory).
    auto icon_order = [](const IconKey& a, const IconKey& b) {
        return std::tie(a.kind, a.ext_len, a.drive_id, a.ext) < std::tie(b.kind, b.ext_len, b.drive_id, b.ext);
    };
    std::vector<IconKey>& icons = out.icon_keys;
    tbb::task_group icon_work;  // after what its task uses, like `preparing`
    icon_work.run([&] {
        icons.reserve(extension_table.list.size() + roots.size() + 1);
        for (const ExtensionTable::Extension& e : extension_table.list) icons.push_back(IconKey::for_extension(e.key));
        std::sort(icons.begin(), icons.end(), icon_order);
    });
    tbb::parallel_for(std::size_t(0), plan.parts, [&](std::size_t j) {
        const std::size_t first = plan.first[j], count = plan.size(j);
        Gathered& g = gathered.local();
        if (g.capacity < 2 * count) g = {scratch.take<ListingKey>(count * 4), count * 4};
        const ListingKey* keys = g.keys;
        plan.gather(runs, j, g.keys);
        std::size_t key_end = plan.key_bytes[j];
        char* key_out = out.name_keys.bytes.data();
        // The records are read in listing order, all over memory: ask for them a few rows ahead, and
        // for the name keys they point to (copied below) once the records are in.
        constexpr std::size_t AHEAD = 8;
        for (std::size_t m = 0; m < count; ++m) {
            if (m + 2 * AHEAD < count) __builtin_prefetch(&record_at(keys[m + 2 * AHEAD].position));
            if (m + AHEAD < count) {
                const Record& ahead = record_at(keys[m + AHEAD].position);
                if (!ahead.key_is_name()) __builtin_prefetch(ahead.key);
                __builtin_prefetch(&out.entries[lead + first + m + AHEAD], 1);
            }
            const std::uint32_t pos = keys[m].position;
            const Record& r = record_at(pos);
            FileEntry& e = out.entries[lead + first + m];
            const RowTextBlock& paths = *chunks[pos / SLOTS].paths;
            fill_row(e, r, path_and_name_in(paths, prefix, r),
                     r.is_dir ? folder_kind : r.special ? special_type(r, options.english) : type_texts[r.ext]);
            if (r.pending) out.pending_paths[lead + first + m] = paths.held_text(e.path.data(), e.path.size());
            if (r.is_dir && !roots.empty()) {
                for (std::size_t k = 0; k < roots.size(); ++k)
                    if (roots[k] == r.raw_name()) root_rows[k].store(1, std::memory_order_relaxed);
            }
            if (!r.key_is_name()) {
                std::memcpy(key_out + key_end, r.key, r.key_len);
                key_end += r.key_len;
            }
            out.name_keys.ends[first + m] = static_cast<std::uint32_t>(key_end);
        }
    });
    out.entries.resize(lead + total);
    out.name_keys.ends.resize(total);
    out.folders = folders;
    out.print = fingerprint;
    out.fingerprint = fingerprint.value();

    icon_work.wait();
    const auto by_extension = static_cast<std::ptrdiff_t>(icons.size());
    std::size_t root_count = 0;
    for (std::size_t k = 0; k < roots.size(); ++k) {
        if (!root_rows[k].load(std::memory_order_relaxed)) continue;
        ++root_count;
        icons.push_back(IconKey::for_path(std::filesystem::path(child_path_text(folder_text, roots[k])), true));
    }
    if (folders > root_count) icons.push_back(IconKey::plain_folder());
    std::sort(icons.begin() + by_extension, icons.end(), icon_order);
    std::inplace_merge(icons.begin(), icons.begin() + by_extension, icons.end(), icon_order);
    icons.erase(std::unique(icons.begin(), icons.end()), icons.end());
    return out;
}

std::expected<std::vector<FileEntry>, std::error_code> list_folder(const std::filesystem::path& folder,
                                                                   const ListingOptions& options) {
    auto listing = list_folder_full(folder, options);
    if (!listing) return std::unexpected(listing.error());
    return std::move(listing->entries);
}

std::expected<Listing, std::error_code> list_location_full(const std::filesystem::path& location,
                                                           const ListingOptions& options) {
    Listing out;
    if (is_this_pc(location)) {
        out.entries = this_pc_rows(options.drives.mounts ? options.drives : system_drive_source(), options.english);
    } else if (is_welcome_location(location)) {
        return out;
    } else if (auto tag = parse_tag_location(location)) {
        if (options.tagged_paths) out.entries = tag_listing_rows(options.tagged_paths(*tag), options.english);
    } else {
        return list_folder_full(location, options);
    }
    order_listing(out.entries);
    add_extras(out);
    return out;
}

Listing listing_of_rows(std::vector<FileEntry> rows) {
    Listing out;
    out.entries = std::move(rows);
    add_extras(out);
    out.in_listing_order = false;
    return out;
}

std::expected<std::vector<FileEntry>, std::error_code> list_location(const std::filesystem::path& location,
                                                                     const ListingOptions& options) {
    auto listing = list_location_full(location, options);
    if (!listing) return std::unexpected(listing.error());
    return std::move(listing->entries);
}

std::expected<Listing, std::error_code> list_location_full(const std::filesystem::path& location) {
    return list_location_full(location, ListingOptions::from_settings());
}

std::expected<std::vector<FileEntry>, std::error_code> list_location(const std::filesystem::path& location) {
    return list_location(location, ListingOptions::from_settings());
}

}  // namespace folvin::files
