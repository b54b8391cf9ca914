/*
 * Turns path texts into names, shared icon keys and type descriptions. An icon key starts as a
 * path, is reduced to a kind plus an extension or a drive id, and is later turned back into icon
 * names for the platform's theme. Drive ids mean something only through the process-wide path
 * table, so a key and its lookup must use the same table. Type names take a separate route,
 * through a lower-cased extension into a cache that asks the platform on a miss and builds a
 * fallback text when no answer comes. Table and cache each guard their contents with their own
 * mutex.
 */
#include "files/file_types.h"

#include <algorithm>

#include "files/drives.h"
#include "platform/content_types.h"
#include "platform/user_dirs.h"
#include "settings/settings_values.h"
#include "base/utf8.h"

namespace folvin::files {

std::optional<std::string_view> file_extension(std::string_view file_name) {
    std::size_t dot = file_name.rfind('.');
    // For "a.tar.gz" the last dot is at 5, giving "gz"; for "notes." the result is present but
    // empty, which differs from no extension. The view points into the caller's text.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return file_name.substr(dot + 1);
}

// Trailing slashes go first, so "/a/b/" gives "b". The size check keeps one character, so "/"
// survives the loop and then yields an empty name, which path_display_name relies on to show the
// whole path.
std::string_view file_name_of(std::string_view path_text) {
    while (path_text.size() > 1 && path_text.back() == '/') path_text.remove_suffix(1);
    std::size_t slash = path_text.rfind('/');
    return slash == std::string_view::npos ? path_text : path_text.substr(slash + 1);
}

std::string child_path_text(std::string_view folder, std::string_view name) {
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out.append(folder);
    // A folder already ending in '/' gets no second one: "/" and "etc" give "/etc". An empty
    // folder text also gets the slash.
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

std::string path_display_name(std::string_view path_text) {
    std::string_view last = file_name_of(path_text);
    bool has_last = !last.empty() && path_text.find_first_not_of('/') != std::string_view::npos;
    return base::lossy_utf8(has_last ? last : path_text);
}

namespace {

// Only ASCII letters change, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through intact.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

IconKey IconKey::for_extension(std::string_view extension) {
    IconKey k;
    k.kind = Kind::extension;
    std::size_t n = std::min(extension.size(), ICON_EXT_BYTES);
    // Bytes past n keep their zero initial value; operator== compares the whole array and depends
    // on that.
    for (std::size_t i = 0; i < n; ++i) k.ext[i] = ascii_lower(extension[i]);
    k.ext_len = static_cast<std::uint8_t>(n);
    return k;
}

IconKey IconKey::for_drive(std::uint16_t id) {
    IconKey k;
    k.kind = Kind::drive;
    k.drive_id = id;
    return k;
}

IconKey IconKey::for_path(const std::filesystem::path& path, bool is_folder) {
    if (is_folder) {
        if (is_drive_root(path)) {
            if (auto id = intern_icon_path(path.native())) return for_drive(*id);
        }
        return plain_folder();
    }
    auto ext = file_extension(file_name_of(path.native()));
    // The view points into the path's own text; for_extension copies the bytes, so the key doesn't
    // depend on the path's lifetime.
    if (!ext || !base::is_valid_utf8(*ext)) return for_extension({});
    return for_extension(*ext);
}

bool IconKey::operator==(const IconKey& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
        case Kind::folder: return true;
        case Kind::extension: return ext_len == o.ext_len && ext == o.ext;
        case Kind::drive: return drive_id == o.drive_id;
    }
    return false;
}

std::size_t IconKeyHash::operator()(const IconKey& k) const noexcept {
    std::size_t h = static_cast<std::size_t>(k.kind) * 0x9E3779B97F4A7C15ull;
    if (k.kind == IconKey::Kind::drive) return h ^ k.drive_id;
    if (k.kind == IconKey::Kind::extension) {
        // The cast keeps bytes above 0x7F from being sign-extended. Only the fields that
        // operator== compares for a kind are mixed in, so equal keys hash alike.
        for (std::size_t i = 0; i < k.ext_len; ++i) h = (h ^ static_cast<unsigned char>(k.ext[i])) * 0x100000001B3ull;
        h ^= k.ext_len;
    }
    return h;
}

std::optional<std::uint16_t> IconPathTable::intern(std::string_view text) {
    std::lock_guard lock(mutex);
    if (auto it = ids.find(std::string(text)); it != ids.end()) return it->second;
    // Checked after the lookup, so a full table still answers for texts it already holds. An id is
    // the text's index, and the default limit keeps the highest at 65534, within 16 bits.
    if (texts.size() >= limit) return std::nullopt;
    auto id = static_cast<std::uint16_t>(texts.size());
    texts.emplace_back(text);
    ids.emplace(std::string(text), id);
    return id;
}

std::optional<std::string> IconPathTable::text_of(std::uint16_t id) {
    std::lock_guard lock(mutex);
    if (id >= texts.size()) return std::nullopt;
    // Returns a copy, because a later intern may reallocate the vector once the lock is released.
    return texts[id];
}

IconPathTable& icon_path_table() {
    static IconPathTable table;
    return table;
}

std::optional<std::uint16_t> intern_icon_path(std::string_view text) { return icon_path_table().intern(text); }

std::vector<std::string> icon_names_for_key(const IconKey& key) {
    switch (key.kind) {
        case IconKey::Kind::folder: return platform::folder_icon_names();
        case IconKey::Kind::extension: {
            std::string name = key.ext_len ? "file." + std::string(key.extension()) : std::string("file");
            auto names = platform::content_type_icon_names(name);
            if (names.empty()) names = {"text-x-generic", "application-octet-stream"};
            return names;
        }
        case IconKey::Kind::drive: {
            // A path's own key: a drive root shows its drive, a folder the desktop knows its own
            // icon (home, documents, downloads, …), any other folder the plain folder.
            auto text = icon_path_table().text_of(key.drive_id);
            // An id that was never handed out gives no names at all.
            if (!text) return {};
            const std::filesystem::path path(*text);
            // Tested before the drive check, so a special folder that is also a mount point keeps
            // its special icon.
            if (auto special = platform::special_folder_icon_name(path)) return {std::string(*special), "folder"};
            if (is_drive_root(path)) return drive_icon_names(path);
            return platform::folder_icon_names();
        }
    }
    return {};
}

std::string fallback_type_text(std::string_view extension_key, bool english) {
    if (extension_key.empty()) return english ? "File" : "文件";
    std::string out;
    // The longest suffix, " 文件", takes 7 bytes in UTF-8, so the 8 spare bytes avoid a
    // reallocation.
    out.reserve(extension_key.size() + 8);
    for (char c : extension_key) out.push_back(ascii_upper(c));
    out += english ? " File" : " 文件";
    return out;
}

std::string TypeNameCache::type_name(std::string_view extension_key, bool english) {
    std::string key(extension_key);
    {
        // Held only for the lookup; the query runs unlocked so that a slow answer doesn't block
        // other callers. A stored empty optional is a remembered miss, and its fallback follows
        // this call's language, while a stored description is returned whatever the language.
        std::lock_guard lock(mutex);
        if (auto it = names.find(key); it != names.end()) {
            return it->second ? *it->second : fallback_type_text(key, english);
        }
    }
    std::optional<std::string> answer;
    if (query) answer = query(key.empty() ? std::string("file") : "file." + key);
    // An empty description counts as no answer, so the fallback is shown instead of a blank.
    if (answer && answer->empty()) answer.reset();
    {
        std::lock_guard lock(mutex);
        ++queries;
        // Two threads missing the same key can both ask; emplace keeps the first stored answer.
        names.emplace(key, answer);
    }
    return answer ? *answer : fallback_type_text(key, english);
}

TypeNameCache& type_name_cache() {
    static TypeNameCache cache{.query = &platform::content_type_description};
    return cache;
}

std::string type_key_of(std::string_view file_name) {
    auto ext = file_extension(file_name);
    if (!ext || !base::is_valid_utf8(*ext)) return {};
    // Kept at full length, unlike the icon key, which is cut to 16 bytes.
    std::string key(*ext);
    for (char& c : key) c = ascii_lower(c);
    return key;
}

std::string file_type_name(std::string_view path_text, bool english) {
    // "/a/Report.PDF" becomes "Report.PDF", then the key "pdf", asked as "file.pdf"; without an
    // answer the English text is "PDF File".
    return type_name_cache().type_name(type_key_of(file_name_of(path_text)), english);
}

std::string special_type_name(platform::SpecialKind kind, bool english) {
    struct Kind {
        const char* content_type;
        const char* english;
        const char* chinese;
    };
    const auto of = [](platform::SpecialKind k) -> std::optional<Kind> {
        switch (k) {
            case platform::SpecialKind::fifo: return Kind{"inode/fifo", "Pipe", "管道"};
            case platform::SpecialKind::socket: return Kind{"inode/socket", "Socket", "套接字"};
            case platform::SpecialKind::char_device: return Kind{"inode/chardevice", "Character Device", "字符设备"};
            case platform::SpecialKind::block_device: return Kind{"inode/blockdevice", "Block Device", "块设备"};
            case platform::SpecialKind::none: break;
        }
        return std::nullopt;
    };
    const std::optional<Kind> k = of(kind);
    if (!k) return fallback_type_text({}, english);
    // The platform's description wins whatever `english` says; the flag only chooses between the
    // built-in names.
    if (auto described = platform::named_content_type_description(k->content_type)) return std::move(*described);
    return english ? k->english : k->chinese;
}

}  // namespace folvin::files
