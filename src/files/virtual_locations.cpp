/*
 * Encodes the program's own places as path values, so that they travel wherever a folder path
 * does, and translates them to and from session text. The in-memory forms start with a control
 * byte, the session forms with "@"; parse_tag_location decides what counts as a tag in both
 * directions. Listing a tag is separate: it reads each path's metadata in parallel, then packs the
 * rows that succeeded.
 */
#include "files/virtual_locations.h"

#include <tbb/parallel_for.h>

#include "files/file_types.h"
#include "files/listing.h"
#include "platform/dir_reader.h"
#include "settings/settings_values.h"
#include "base/utf8.h"

namespace folvin::files {

namespace {
// The hex escape takes in every hex digit that follows it; it ends after 01 here only because "w"
// and "t" are not hex digits.
constexpr std::string_view WELCOME_FORM = "\x01welcome";
constexpr std::string_view TAG_PREFIX = "\x01tag:";
}  // namespace

std::filesystem::path welcome_location() { return std::filesystem::path(std::string(WELCOME_FORM)); }

bool is_welcome_location(const std::filesystem::path& location) { return location.native() == WELCOME_FORM; }

std::filesystem::path tag_location(std::uint32_t id) {
    return std::filesystem::path(std::string(TAG_PREFIX) + std::to_string(id));
}

std::optional<std::uint32_t> parse_tag_location(const std::filesystem::path& location) {
    std::string_view s = location.native();
    if (!s.starts_with(TAG_PREFIX) || !base::is_valid_utf8(s)) return std::nullopt;
    s.remove_prefix(TAG_PREFIX.size());
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so v is at most 32 bits wide before the next multiplication
        // and cannot overflow 64 bits. 4294967295 passes, 4294967296 does not.
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

// A default-constructed path therefore also means This PC.
bool is_this_pc(const std::filesystem::path& location) { return location.empty(); }

bool is_virtual_location(const std::filesystem::path& location) {
    return is_this_pc(location) || is_welcome_location(location) || parse_tag_location(location).has_value();
}

std::string location_to_session_text(const std::filesystem::path& location) {
    if (is_this_pc(location)) return "@ThisPC";
    if (is_welcome_location(location)) return "@Welcome";
    // Written from the parsed number, so a location spelled with "+7" or "007" is saved as
    // "@Tag:7".
    if (auto id = parse_tag_location(location)) return "@Tag:" + std::to_string(*id);
    return location.native();
}

std::filesystem::path location_from_session_text(std::string_view text) {
    if (text == "@ThisPC") return {};
    if (text == "@Welcome") return welcome_location();
    if (text.starts_with("@Tag:")) {
        auto loc = std::filesystem::path(std::string(TAG_PREFIX) + std::string(text.substr(5)));
        // A tag text that does not parse, such as "@Tag:x", falls through and is taken as an
        // ordinary path.
        if (parse_tag_location(loc)) return loc;
    }
    return std::filesystem::path(std::string(text));
}

std::vector<FileEntry> tag_listing_rows(const std::vector<std::filesystem::path>& paths, bool english) {
    // One slot per path: each iteration writes only its own, so no lock is needed and the order
    // survives. A slot left empty marks a dropped path.
    std::vector<std::optional<FileEntry>> slots(paths.size());
    tbb::parallel_for(std::size_t(0), paths.size(), [&](std::size_t i) {
        const auto& p = paths[i];
        auto st = platform::stat_path(p);
        if (!st) return;
        FileEntry e;
        e.name = path_display_name(p.native());
        e.path = p.native();
        e.is_dir = st->is_dir;
        e.special = st->is_special;
        // A tagged link to a folder is a folder row that is never walked, as in a folder's listing.
        const auto own = platform::lstat_path(p);
        // stat_path followed the link and lstat_path did not; both answers are needed to tell a
        // link to a folder from a folder.
        e.folder_link = e.is_dir && own && own->is_symlink;
        if (e.is_dir) {
            e.type_text = folder_type(english);
            if (!e.folder_link) e.stats = FolderStats{};
        } else {
            e.type_text = e.special ? special_type_name(st->special_kind, english) : file_type_name(p.native(), english);
        }
        e.size = e.is_dir ? 0 : st->size;
        e.modified = filetime_from_unix(st->mtime_sec, st->mtime_nsec);
        // The item is the tagged entry itself (a link, not what it leads to).
        if (own) {
            // When the second lookup fails, as when the entry goes between the two calls, the row
            // stays but gets no identity here.
            const ItemId item = FolderIdentities::at(p.parent_path()).item_of(&*own);
            e.inode = item.inode;
            e.birth = item.birth;
        }
        slots[i] = std::move(e);
    });
    // parallel_for has returned, so all slots are final; the gaps are closed on this thread.
    std::vector<FileEntry> rows;
    rows.reserve(paths.size());
    for (auto& s : slots) {
        if (s) rows.push_back(std::move(*s));
    }
    return rows;
}

}  // namespace folvin::files
