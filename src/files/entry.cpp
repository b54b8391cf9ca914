#include "files/entry.h"

#include <cstring>
#include <mutex>
#include <ostream>
#include <unordered_set>

#include "base/unicode.h"

namespace folvin::files {

FileTime filetime_from_unix(std::int64_t seconds, std::uint32_t nanoseconds) {
    if (seconds < -FILETIME_UNIX_EPOCH_SECONDS) return 0;
    std::uint64_t s = static_cast<std::uint64_t>(seconds + FILETIME_UNIX_EPOCH_SECONDS);
    return s * 10'000'000ull + nanoseconds / 100;
}

std::int64_t unix_seconds_from_filetime(FileTime ticks) {
    return static_cast<std::int64_t>(ticks / 10'000'000ull) - FILETIME_UNIX_EPOCH_SECONDS;
}

RowText::RowText(std::string_view text) {
    if (text.empty()) return;
    auto block = std::make_shared_for_overwrite<char[]>(text.size() + 1);
    std::memcpy(block.get(), text.data(), text.size());
    block[text.size()] = '\0';
    *this = RowText(std::move(block), text.size());
}

std::string name_key(std::string_view name) { return base::to_lower(name); }

std::string_view folder_type_text(bool english) { return english ? "Folder" : "文件夹"; }

TypeText folder_type(bool english) {
    static const TypeText en(folder_type_text(true));
    static const TypeText zh(folder_type_text(false));
    return english ? en : zh;
}

namespace {

struct TextHash {
    using is_transparent = void;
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

const std::string& empty_type_text() {
    static const std::string empty;
    return empty;
}

}  // namespace

TypeText::TypeText() noexcept : text_(&empty_type_text()) {}

TypeText::TypeText(std::string_view text) : text_(&empty_type_text()) {
    if (text.empty()) return;
    TypeTextTable& table = type_text_table();
    std::lock_guard lock(table.mutex);
    auto it = table.texts.find(text);
    if (it == table.texts.end()) it = table.texts.emplace(text).first;
    text_ = &*it;
}

std::ostream& operator<<(std::ostream& out, const TypeText& text) { return out << text.str(); }

std::ostream& operator<<(std::ostream& out, const RowText& text) { return out << text.view(); }

static_assert(sizeof(FileEntry) <= 120, "a row grew: check the bytes-per-row budget of the listing");

}  // namespace folvin::files
