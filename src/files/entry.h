#pragma once
// FileEntry, one row of a listing, with its drive information and folder statistics, the name
// key every listing is ordered by, and the timestamp form rows carry.
#include <cstdint>
#include <utility>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace folvin::files {

// 100-ns intervals since 1601-01-01 UTC (the Windows FILETIME count), the time form of rows.
using FileTime = std::uint64_t;

inline constexpr std::int64_t FILETIME_UNIX_EPOCH_SECONDS = 11'644'473'600;

// A Unix time as FILETIME ticks; times before 1601 give 0.
FileTime filetime_from_unix(std::int64_t seconds, std::uint32_t nanoseconds);
// FILETIME ticks as Unix seconds (rounded down).
std::int64_t unix_seconds_from_filetime(FileTime ticks);

// Capacity of a This PC row.
struct DriveInfo {
    std::string fs_name;      // "ext4", "nfs4" …; empty when unknown
    std::uint64_t free = 0;   // bytes available to the user; 0 when unknown
    std::uint64_t total = 0;  // bytes of the volume; 0 when unknown
    bool operator==(const DriveInfo&) const = default;
};

// Counts of a folder, filled in later by the folder-statistics job.
struct FolderStats {
    std::uint64_t folders = 0;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    bool complete = false;
    bool unreadable = false;  // the folder could not be opened: nothing in it was counted
    // In a row: the count asked for it last, whose reports alone it takes (a count begun earlier may end
    // later); in a report: the count it comes from. 0: none.
    std::uint64_t count = 0;
    // The same figures, whichever count they came from.
    bool operator==(const FolderStats& o) const {
        return folders == o.folders && files == o.files && bytes == o.bytes && complete == o.complete &&
               unreadable == o.unreadable;
    }
};

// A type text shared by every row of its kind: each distinct text is kept once for the life of
// the process and rows hold a pointer to it. Reads like a constant string; assigning a text looks
// it up in the process-wide table (under a lock), so code that assigns many rows keeps the
// TypeText it got and copies that.
struct TypeText {
    // Inline, so that making many rows at once (a big listing's) costs a store rather than a call.
    TypeText() noexcept : text_(&empty_text()) {}
    explicit TypeText(std::string_view text);

    TypeText& operator=(std::string_view text) { return *this = TypeText(text); }
    TypeText& operator=(const std::string& text) { return *this = TypeText(text); }
    TypeText& operator=(const char* text) { return *this = TypeText(std::string_view(text)); }

    const std::string& str() const { return *text_; }
    operator const std::string&() const { return *text_; }
    operator std::string_view() const { return *text_; }
    bool empty() const { return text_->empty(); }
    std::size_t size() const { return text_->size(); }
    const char* data() const { return text_->data(); }

    // Equal texts are the same entry of the table, so rows compare by pointer.
    friend bool operator==(const TypeText& a, const TypeText& b) { return a.text_ == b.text_; }
    friend bool operator==(const TypeText& a, std::string_view b) { return *a.text_ == b; }

   private:
    static const std::string& empty_text() noexcept {
        static const std::string empty;
        return empty;
    }
    const std::string* text_;
};

std::ostream& operator<<(std::ostream& out, const TypeText& text);

// An optional value kept out of line, for a part that few rows have: a row pays one pointer.
// Reads like std::optional (has_value, *, ->, reset, assignment of a value or nullopt); copies
// copy the value.
template <class T>
struct HeapOptional {
    HeapOptional() = default;
    HeapOptional(std::nullopt_t) {}
    HeapOptional(const T& v) : value_(std::make_unique<T>(v)) {}
    HeapOptional(T&& v) : value_(std::make_unique<T>(std::move(v))) {}
    HeapOptional(const std::optional<T>& v) : value_(v ? std::make_unique<T>(*v) : nullptr) {}
    HeapOptional(const HeapOptional& o) : value_(o.value_ ? std::make_unique<T>(*o.value_) : nullptr) {}
    HeapOptional(HeapOptional&&) noexcept = default;
    HeapOptional& operator=(const HeapOptional& o) {
        if (this != &o) value_ = o.value_ ? std::make_unique<T>(*o.value_) : nullptr;
        return *this;
    }
    HeapOptional& operator=(HeapOptional&&) noexcept = default;
    HeapOptional& operator=(std::nullopt_t) {
        value_.reset();
        return *this;
    }
    // Assigning a value over a present one reuses its block.
    HeapOptional& operator=(const T& v) {
        if (value_) {
            *value_ = v;
        } else {
            value_ = std::make_unique<T>(v);
        }
        return *this;
    }
    HeapOptional& operator=(T&& v) {
        if (value_) {
            *value_ = std::move(v);
        } else {
            value_ = std::make_unique<T>(std::move(v));
        }
        return *this;
    }
    HeapOptional& operator=(const std::optional<T>& v) { return *this = HeapOptional(v); }

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *value_; }
    T& operator*() { return *value_; }
    const T* operator->() const { return value_.get(); }
    T* operator->() { return value_.get(); }
    void reset() { value_.reset(); }

    friend bool operator==(const HeapOptional& a, const HeapOptional& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    friend bool operator==(const HeapOptional& a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(const HeapOptional& a, const T& b) { return a.has_value() && *a == b; }

   private:
    std::unique_ptr<T> value_;
};

// A row's path or name: bytes followed by a NUL, in a block that may be shared by many rows (a
// listing writes the paths of a few thousand rows into one block, and each name is the end of its
// path there), which stays as long as any text refers to it; copies share it. Reads like a constant
// std::string_view. Sixteen bytes: the block, and the text's place and length in it.
struct RowTextBlock;

struct RowText {
    RowText() noexcept = default;
    RowText(std::string_view text);
    RowText(const std::string& text) : RowText(std::string_view(text)) {}
    RowText(const char* text) : RowText(std::string_view(text)) {}
    RowText(const std::filesystem::path& path) : RowText(std::string_view(path.native())) {}
    RowText(const RowText& other) noexcept : block_(other.block_), offset_(other.offset_), size_(other.size_) {
        retain();
    }
    RowText(RowText&& other) noexcept
        : block_(std::exchange(other.block_, nullptr)), offset_(other.offset_), size_(other.size_) {
        other.offset_ = other.size_ = 0;
    }
    RowText& operator=(const RowText& other) noexcept {
        RowText copy(other);
        swap(copy);
        return *this;
    }
    RowText& operator=(RowText&& other) noexcept {
        RowText taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~RowText() { release(); }

    std::string_view view() const noexcept { return {c_str(), size_}; }
    operator std::string_view() const noexcept { return view(); }
    operator std::filesystem::path() const { return std::filesystem::path(view()); }
    std::string str() const { return std::string(view()); }
    const char* c_str() const noexcept;
    const char* data() const noexcept { return c_str(); }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    bool starts_with(std::string_view prefix) const noexcept { return view().starts_with(prefix); }
    std::string_view substr(std::size_t from, std::size_t count = std::string_view::npos) const {
        return view().substr(from, count);
    }
    void swap(RowText& other) noexcept {
        std::swap(block_, other.block_);
        std::swap(offset_, other.offset_);
        std::swap(size_, other.size_);
    }

    friend bool operator==(const RowText& a, const RowText& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const RowText& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const RowText& a, const std::string& b) noexcept { return a.view() == b; }
    friend bool operator==(const RowText& a, const char* b) noexcept { return a.view() == b; }
    friend bool operator==(const RowText& a, const std::filesystem::path& b) noexcept {
        return a.view() == b.native();
    }
    friend auto operator<=>(const RowText& a, const RowText& b) noexcept { return a.view() <=> b.view(); }

    // The shared bytes: a count of the texts that use them, then the bytes.
    struct Block;

   private:
    friend struct RowTextBlock;
    RowText(Block* block, std::uint32_t offset, std::uint32_t size) noexcept
        : block_(block), offset_(offset), size_(size) {
        retain();
    }
    struct Held {};
    RowText(Block* block, std::uint32_t offset, std::uint32_t size, Held) noexcept
        : block_(block), offset_(offset), size_(size) {}
    void retain() const noexcept;
    void release() noexcept;

    Block* block_ = nullptr;
    std::uint32_t offset_ = 0;
    std::uint32_t size_ = 0;
};
static_assert(sizeof(RowText) == 16);

// A new block of bytes for row texts, as its writer holds it: the bytes are written through data(),
// then text() hands out texts inside it, each keeping the block. The writer's own hold ends with
// this handle. A block holds at most 4 GiB.
struct RowTextBlock {
    explicit RowTextBlock(std::size_t bytes);
    ~RowTextBlock();
    RowTextBlock(const RowTextBlock&) = delete;
    RowTextBlock& operator=(const RowTextBlock&) = delete;
    RowTextBlock(RowTextBlock&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    RowTextBlock& operator=(RowTextBlock&&) = delete;

    char* data() noexcept;
    // The `size` bytes at `at` (inside the block, followed by a NUL there) as a row's text.
    RowText text(const char* at, std::size_t size) const noexcept;
    // Takes `count` holds on the block in one step, for as many texts made later by held_text, each
    // of which keeps one of them (threads that make texts of one block then never share its count).
    // Every hold taken must go to a text.
    void hold(std::size_t count) const noexcept;
    RowText held_text(const char* at, std::size_t size) const noexcept;

   private:
    friend struct RowTextArena;
    explicit RowTextBlock(RowText::Block* block) noexcept : block_(block) {}
    RowText::Block* block_;
};

// Blocks of row texts cut one after another from regions of large-page memory, for one writer that
// makes many blocks at once (the paths of a big listing): their memory costs a page fault per large
// page rather than per small one, and no allocator lock. A region goes back to the system once the
// arena has left it and every block cut from it is gone; the blocks themselves go anywhere.
struct RowTextRegion;

struct RowTextArena {
    RowTextArena() = default;
    ~RowTextArena();
    RowTextArena(const RowTextArena&) = delete;
    RowTextArena& operator=(const RowTextArena&) = delete;

    // A new block of `bytes`; a big one (over a quarter of a region) is a block of its own.
    RowTextBlock block(std::size_t bytes);

   private:
    RowTextRegion* region_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
};

std::ostream& operator<<(std::ostream& out, const RowText& text);

inline std::string operator+(const std::string& a, const RowText& b) { return std::string(a).append(b.view()); }
inline std::string operator+(const char* a, const RowText& b) { return std::string(a).append(b.view()); }
inline std::string operator+(const RowText& a, const char* b) { return std::string(a.view()).append(b); }

// A row's modification time, when it was read: an optional FileTime in the bytes of one (rows are
// made and read by the million, and std::optional's flag would cost each of them eight bytes). The last
// tick of the range stands for none; a time given as that tick (past the year 60,000) is kept one tick
// earlier. Reads like std::optional<FileTime>.
struct RowTime {
    constexpr RowTime() noexcept = default;
    constexpr RowTime(std::nullopt_t) noexcept {}
    constexpr RowTime(FileTime ticks) noexcept : ticks_(ticks == NONE ? NONE - 1 : ticks) {}
    constexpr RowTime(const std::optional<FileTime>& t) noexcept : RowTime(t ? RowTime(*t) : RowTime()) {}

    constexpr bool has_value() const noexcept { return ticks_ != NONE; }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    constexpr FileTime operator*() const noexcept { return ticks_; }
    FileTime value() const;
    constexpr FileTime value_or(FileTime other) const noexcept { return has_value() ? ticks_ : other; }
    constexpr void reset() noexcept { ticks_ = NONE; }
    constexpr operator std::optional<FileTime>() const noexcept {
        return has_value() ? std::optional<FileTime>(ticks_) : std::nullopt;
    }

    friend constexpr bool operator==(const RowTime&, const RowTime&) = default;
    friend constexpr bool operator==(const RowTime& a, FileTime b) noexcept { return a.has_value() && a.ticks_ == b; }
    friend constexpr bool operator==(const RowTime& a, const std::optional<FileTime>& b) noexcept {
        return a == RowTime(b);
    }

   private:
    static constexpr FileTime NONE = ~FileTime(0);
    FileTime ticks_ = NONE;
};
static_assert(sizeof(RowTime) == sizeof(FileTime));

std::ostream& operator<<(std::ostream& out, const RowTime& time);

// Which item a row is: its inode number, and a tag of its birth (the time the file system made the item,
// where it keeps one): a number freed by a removal is soon given to a new item, which is born later. The
// number where the file system keeps them; none on the file systems that keep no item's number from one
// look to the next (FAT and exFAT, and every FUSE mount, whose numbers are handed out per lookup: there a
// number would tell nothing), and for a mount point shown in its parent (its item is another file
// system's). The items of a row's folder all lie on the folder's device: a number tells an item there.
struct ItemId {
    // The birth tag of an item read from a folder whose birth is not known (the file system keeps
    // none, or only the folder's record was read); 0: nothing was read of the item.
    static constexpr std::uint32_t BIRTH_UNKNOWN = 1;

    std::uint64_t inode = 0;
    std::uint32_t birth = 0;

    bool known() const { return inode != 0; }
    // Read from its folder (by number, or where numbers tell nothing by what the row shows of it).
    bool listed() const { return inode != 0 || birth != 0; }
    // The same item: the same number, born at the same time where both tags tell it.
    friend bool operator==(const ItemId& a, const ItemId& b) {
        return a.inode == b.inode &&
               (a.birth == b.birth || a.birth <= BIRTH_UNKNOWN || b.birth <= BIRTH_UNKNOWN);
    }
};

// The birth tag of a birth time (never 0 or BIRTH_UNKNOWN).
std::uint32_t birth_tag(std::int64_t seconds, std::uint32_t nanoseconds);

// One row of a listing. The path and name bytes are shared with the listing's other rows, the
// type text is shared per kind, and drive information and folder counts are kept out of line, so
// a row costs its size (88 bytes) plus its share of a block of paths (and a folder its counts'
// block).
struct FileEntry {
    RowText name;                     // display name, valid UTF-8 (bad bytes shown as U+FFFD)
    RowText path;                     // the item's full path, raw bytes as the file system gave them
    TypeText type_text;               // "Folder" / "文件夹" or the type name of the file
    HeapOptional<DriveInfo> drive;    // This PC rows only
    HeapOptional<FolderStats> stats;  // folders: present (zeros, not complete); files: absent
    std::uint64_t size = 0;
    RowTime modified;
    // Which item the row is, as listed (ItemId): what a pick remembers of the item.
    std::uint64_t inode = 0;
    std::uint32_t birth = 0;
    bool is_dir : 1 = false;
    // A symbolic link to a folder: listed, opened and expanded as a folder, but never walked (it gets
    // no folder statistics, and copies and deletions take the link itself).
    bool folder_link : 1 = false;
    // A symbolic link to anything else (a file, a special file, nothing): listed as a file, never counted
    // by folder statistics (which neither count nor follow links).
    bool file_link : 1 = false;
    // Listed names first: the size and time are still being read (the row shows them once they are
    // in, and until then has neither).
    bool metadata_pending : 1 = false;
    // Neither a file, a folder nor a link: a device, a socket or a FIFO. It is never read for a
    // preview (a FIFO's reader waits for a writer).
    bool special : 1 = false;
};

// The row's path as the file system's bytes.
inline std::string_view path_bytes(const FileEntry& e) { return e.path; }

inline ItemId item_id(const FileEntry& e) { return ItemId{e.inode, e.birth}; }

// What a file's previews and thumbnails are made from: its size and modification time as last read.
// A row whose metadata is not read yet (names listed first) has the empty stamp; a picture written anew
// is another version.
struct FileStamp {
    std::uint64_t size = 0;
    FileTime modified = 0;  // 100-ns ticks; 0 when unknown
    bool operator==(const FileStamp&) const = default;
};
inline FileStamp file_stamp(const FileEntry& e) { return FileStamp{e.size, e.modified.value_or(0)}; }

// The sort key of a name: full Unicode lower-casing, compared as UTF-8 bytes (code-point order).
std::string name_key(std::string_view name);

// The text a folder row shows as its type.
std::string_view folder_type_text(bool english);
// The same, as the shared type text of folder rows.
TypeText folder_type(bool english);

}  // namespace folvin::files
