#pragma once
// Icon keys (the shared icon of a kind of item), the table of drive-root texts they refer to,
// and file type names by extension with a process-wide cache.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dir_reader.h"

namespace folvin::files {

// The extension of a file name by the usual path rules: the part after the last '.'; none for a
// name without a dot or whose only dot is its first character (".gitignore"); empty for a name
// ending in '.'.
std::optional<std::string_view> file_extension(std::string_view file_name);

// The last component of a path text (after the last '/').
std::string_view file_name_of(std::string_view path_text);

// The path text of a folder's child: folder, one '/', name (raw bytes kept).
std::string child_path_text(std::string_view folder, std::string_view name);

// The name a path is shown with: its last component, or the whole path when it has none (the
// root); bad bytes as U+FFFD.
std::string path_display_name(std::string_view path_text);

inline constexpr std::size_t ICON_EXT_BYTES = 16;
inline constexpr std::size_t ICON_PATH_LIMIT = 65535;

// Names one shared icon: every plain folder shares one, every file of one extension shares one,
// and each drive root (mount point) has its own.
struct IconKey {
    enum class Kind : std::uint8_t { folder = 0, extension = 1, drive = 2 };
    Kind kind = Kind::folder;
    std::uint8_t ext_len = 0;  // 0 … 16
    std::uint16_t drive_id = 0;
    std::array<char, ICON_EXT_BYTES> ext{};  // ASCII-lower-cased, zero-padded

    static IconKey plain_folder() { return IconKey{}; }
    // The first 16 bytes of the extension with ASCII letters lower-cased.
    static IconKey for_extension(std::string_view extension);
    static IconKey for_drive(std::uint16_t id);
    // A folder: a drive root gets its own key (the plain-folder key when the table is full), any
    // other folder the plain-folder key. A file: the key of its extension, empty when it has none
    // or the extension is not valid UTF-8.
    static IconKey for_path(const std::filesystem::path& path, bool is_folder);

    std::string_view extension() const { return {ext.data(), ext_len}; }
    bool operator==(const IconKey& o) const;
};

struct IconKeyHash {
    std::size_t operator()(const IconKey& k) const noexcept;
};

// Interned texts by id, handed out from 0 in order of first use, at most ICON_PATH_LIMIT.
struct IconPathTable {
    std::mutex mutex;
    std::vector<std::string> texts;
    std::unordered_map<std::string, std::uint16_t> ids;
    std::size_t limit = ICON_PATH_LIMIT;

    // The text's id, interning it when new; none when the table is full and the text is new.
    std::optional<std::uint16_t> intern(std::string_view text);
    std::optional<std::string> text_of(std::uint16_t id);
};

IconPathTable& icon_path_table();
std::optional<std::uint16_t> intern_icon_path(std::string_view text);

// What to ask the icon theme for a key: icon names, most specific first (the Linux form of the
// shell's icon source). Files: the content type's icons by the name "file.<ext>"; folders:
// the folder icons; drive roots: a drive, removable-media or network icon by the mount's kind.
std::vector<std::string> icon_names_for_key(const IconKey& key);

// Type names of files by extension (ASCII-lower-cased key, no length limit). Each extension is
// asked once per run; a missing answer is remembered too, and then the fallback text is built in
// the language of each call.
struct TypeNameCache {
    std::mutex mutex;
    std::unordered_map<std::string, std::optional<std::string>> names;
    // Asked on a miss, outside the lock, with the name "file.<ext>" ("file" for no extension).
    std::optional<std::string> (*query)(std::string_view file_name) = nullptr;
    std::size_t queries = 0;  // how many times the query ran (for tests)

    std::string type_name(std::string_view extension_key, bool english);
};

TypeNameCache& type_name_cache();

// The cache key of a file name: its extension with ASCII letters lower-cased; empty when the
// name has none or it is not valid UTF-8.
std::string type_key_of(std::string_view file_name);

// The fallback type text: "PDF File" / "PDF 文件", or "File" / "文件" for the empty key.
std::string fallback_type_text(std::string_view extension_key, bool english);

// The type text shown for a file (folders and drives are named by their callers).
std::string file_type_name(std::string_view path_text, bool english);

// The type text of an item that is neither a file, a folder nor a link, by its kind alone (its name
// says nothing of it): the system's description of "inode/fifo", "inode/socket", "inode/chardevice"
// or "inode/blockdevice", else "Pipe" / "管道", "Socket" / "套接字", "Character Device" / "字符设备",
// "Block Device" / "块设备"; the plain file text for a kind not known.
std::string special_type_name(platform::SpecialKind kind, bool english);

}  // namespace folvin::files
