/*
 * Backs the compact parts of a listing row: shared name and path bytes, interned type texts,
 * timestamps and birth tags. Row texts live in counted blocks, which come either from the heap or
 * from an arena that cuts them out of a larger mapped region. Ownership is two-layered: texts and
 * writer handles hold a block, while arena-cut blocks and the arena hold the region, so memory
 * goes back when the last holder lets go. A writer fills a block through its handle before handing
 * out texts, since these only record an offset and a length.
 */
#include "files/entry.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <stdexcept>
#include <mutex>
#include <ostream>
#include <unordered_set>

#include "base/unicode.h"
#include "platform/memory.h"

namespace folvin::files {

// Fractions under 100 ns are cut off: 0 s and 250 ns give 116444736000000000 + 2 ticks. The early
// return keeps the sum below from going negative and wrapping as unsigned.
FileTime filetime_from_unix(std::int64_t seconds, std::uint32_t nanoseconds) {
    if (seconds < -FILETIME_UNIX_EPOCH_SECONDS) return 0;
    std::uint64_t s = static_cast<std::uint64_t>(seconds + FILETIME_UNIX_EPOCH_SECONDS);
    return s * 10'000'000ull + nanoseconds / 100;
}

std::int64_t unix_seconds_from_filetime(FileTime ticks) {
    return static_cast<std::int64_t>(ticks / 10'000'000ull) - FILETIME_UNIX_EPOCH_SECONDS;
}

// A region of an arena, at the start of its own mapping; held by the arena while it cuts blocks
// from it, and by each of those blocks.
struct RowTextRegion {
    static constexpr std::size_t BYTES = 4 * platform::LARGE_PAGE_BYTES;

    std::atomic<std::size_t> holders;

    // Blocks start right after this header, which shares the mapping with them.
    char* begin() noexcept { return reinterpret_cast<char*>(this + 1); }
    char* end() noexcept { return reinterpret_cast<char*>(this) + BYTES; }

    // The count starts at one, the arena's own hold; null when no memory could be mapped.
    static RowTextRegion* make() {
        void* memory = platform::map_scratch_block(BYTES);
        return memory ? new (memory) RowTextRegion{1} : nullptr;
    }
    void drop() noexcept {
        // Acquire-release ordering makes the other holders' last uses of the memory happen before
        // it is unmapped.
        if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            this->~RowTextRegion();
            platform::free_scratch_block(this, BYTES);
        }
    }
};

struct RowText::Block {
    std::atomic<std::size_t> holders;
    RowTextRegion* region;  // the arena region it was cut from, if any

    char* bytes() noexcept { return reinterpret_cast<char*>(this + 1); }

    static void check_size(std::size_t bytes) {
        // Texts store their offset and size in 32 bits, so a larger block could not be addressed.
        if (bytes > UINT32_MAX) throw std::length_error("a block of row texts over 4 GiB");
    }
    static Block* make(std::size_t bytes) {
        check_size(bytes);
        void* memory = ::operator new(sizeof(Block) + std::max<std::size_t>(bytes, 1));
        return new (memory) Block{1, nullptr};
    }
    void drop() noexcept {
        if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            // Read before the destructor ends the block's life. A block cut from a region is not
            // freed by itself: it only gives up its hold on the region.
            RowTextRegion* const from = region;
            this->~Block();
            if (from) {
                from->drop();
            } else {
                ::operator delete(this);
            }
        }
    }
};

// The new block starts with the handle's hold, the text adds a second, and the handle's destructor
// leaves the text as sole owner. Empty text allocates nothing.
RowText::RowText(std::string_view text) {
    if (text.empty()) return;
    RowTextBlock block(text.size() + 1);
    std::memcpy(block.data(), text.data(), text.size());
    block.data()[text.size()] = '\0';
    *this = block.text(block.data(), text.size());
}

const char* RowText::c_str() const noexcept { return block_ ? block_->bytes() + offset_ : ""; }

void RowText::retain() const noexcept {
    // Relaxed is enough, because the caller already has a hold that keeps the block alive.
    if (block_) block_->holders.fetch_add(1, std::memory_order_relaxed);
}

void RowText::release() noexcept {
    if (block_) std::exchange(block_, nullptr)->drop();
}

RowTextBlock::RowTextBlock(std::size_t bytes) : block_(RowText::Block::make(bytes)) {}

RowTextBlock::~RowTextBlock() {
    if (block_) block_->drop();
}

char* RowTextBlock::data() noexcept { return block_->bytes(); }

RowText RowTextBlock::text(const char* at, std::size_t size) const noexcept {
    return RowText(block_, static_cast<std::uint32_t>(at - block_->bytes()), static_cast<std::uint32_t>(size));
}

void RowTextBlock::hold(std::size_t count) const noexcept {
    block_->holders.fetch_add(count, std::memory_order_relaxed);
}

RowText RowTextBlock::held_text(const char* at, std::size_t size) const noexcept {
    // The Held tag picks the constructor that does not count up, as hold() has already counted
    // this text.
    return RowText(block_, static_cast<std::uint32_t>(at - block_->bytes()), static_cast<std::uint32_t>(size),
                   RowText::Held{});
}

RowTextArena::~RowTextArena() {
    if (region_) region_->drop();
}

RowTextBlock RowTextArena::block(std::size_t bytes) {
    RowText::Block::check_size(bytes);
    // Header plus bytes, rounded up to the block's alignment so that the next header is aligned
    // too: with a 16-byte header and 8-byte alignment, 21 bytes need 37, rounded to 40.
    const std::size_t need = (sizeof(RowText::Block) + std::max<std::size_t>(bytes, 1) + alignof(RowText::Block) - 1) &
                             ~(alignof(RowText::Block) - 1);
    // The limit also guarantees that a fresh region has room for the block after its header.
    if (need > RowTextRegion::BYTES / 4) return RowTextBlock(bytes);
    if (!region_ || static_cast<std::size_t>(end_ - next_) < need) {
        RowTextRegion* fresh = RowTextRegion::make();
        if (!fresh) return RowTextBlock(bytes);  // no mapping: the heap's memory
        // Dropped only once the new region exists, so a failed mapping leaves the current one in
        // use for smaller blocks. Blocks already cut keep the old region mapped.
        if (region_) region_->drop();
        region_ = fresh;
        next_ = fresh->begin();
        end_ = fresh->end();
    }
    // This hold belongs to the block and is given back by Block::drop.
    region_->holders.fetch_add(1, std::memory_order_relaxed);
    auto* block = new (next_) RowText::Block{1, region_};
    next_ += need;
    return RowTextBlock(block);
}

std::string name_key(std::string_view name) { return base::to_lower(name); }

std::string_view folder_type_text(bool english) { return english ? "Folder" : "文件夹"; }

TypeText folder_type(bool english) {
    // Built once per language, so later calls copy a pointer without taking the table's lock.
    static const TypeText en(folder_type_text(true));
    static const TypeText zh(folder_type_text(false));
    return english ? en : zh;
}

namespace {

struct TextHash {
    using is_transparent = void;
    // Together with std::equal_to<>, this lets find take a string_view without building a string.
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Every type text ever used, each once. Nodes never move, so rows keep pointers into the set;
// texts are never removed (there are as many as kinds of items seen, like the type-name cache).
struct TypeTextTable {
    std::mutex mutex;
    std::unordered_set<std::string, TextHash, std::equal_to<>> texts;
};

TypeTextTable& type_text_table() {
    static TypeTextTable* table = new TypeTextTable;  // outlives every row, even in static destructors
    return *table;
}

}  // namespace

TypeText::TypeText(std::string_view text) : text_(&empty_text()) {
    // Empty text stays on the same static string as a default-made TypeText, so the two compare
    // equal by pointer.
    if (text.empty()) return;
    TypeTextTable& table = type_text_table();
    std::lock_guard lock(table.mutex);
    auto it = table.texts.find(text);
    if (it == table.texts.end()) it = table.texts.emplace(text).first;
    text_ = &*it;
}

std::ostream& operator<<(std::ostream& out, const TypeText& text) { return out << text.str(); }

std::ostream& operator<<(std::ostream& out, const RowText& text) { return out << text.view(); }

// Mixes both parts of the time and keeps the low 32 bits, so equal times give equal tags, but
// different times may occasionally share one.
std::uint32_t birth_tag(std::int64_t seconds, std::uint32_t nanoseconds) {
    std::uint64_t h = static_cast<std::uint64_t>(seconds) * 0x9e3779b97f4a7c15ull ^ (nanoseconds + 0x632be59bd9b4e019ull);
    h ^= h >> 31;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 29;
    const auto tag = static_cast<std::uint32_t>(h);
    // Moves the two reserved values out of the way: 0 becomes 2 and 1 becomes 3.
    return tag <= ItemId::BIRTH_UNKNOWN ? tag + 2 : tag;
}

FileTime RowTime::value() const {
    if (!has_value()) throw std::bad_optional_access();
    return ticks_;
}

std::ostream& operator<<(std::ostream& out, const RowTime& time) {
    if (!time) return out << "(no time)";
    return out << *time;
}

static_assert(sizeof(FileEntry) <= 88, "a row grew: check the bytes-per-row budget of the listing");

}  // namespace folvin::files
