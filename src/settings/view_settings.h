#pragma once
// Per-tab view settings shared by the settings files, the file model and the panes: view mode,
// sort column, direction, grouping, panel sides and details columns, with the words the
// session and layout files use for them.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace folvin::settings {

// How a tab shows its folder.
enum class ViewMode : std::uint8_t { details = 0, icon_grid = 1, gallery = 2, column_view = 3 };

// The column a listing is sorted by. On This PC rows the same six values sort by name, type,
// file system, free space, total size and percentage used.
enum class SortKey : std::uint8_t { name = 0, modified = 1, type = 2, folders = 3, files = 4, size = 5 };

// Sort direction; true is ascending.
enum class SortOrder : bool { descending = false, ascending = true };

// How folders and files are grouped in a listing.
enum class Grouping : std::uint8_t { mixed = 0, folders_first = 1, files_first = 2 };

// A side of a pane: where the filmstrip, the gallery information panel or the side detail panel sits.
enum class GallerySide : std::uint8_t { bottom = 0, top = 1, left = 2, right = 3 };

// A movable details-list column (Name is not one of them). In the drive list of This PC the same
// five values are type, file system, free space, size and percent used.
enum class ColumnKind : std::uint8_t { modified = 0, type = 1, folders = 2, files = 3, size = 4 };

inline constexpr std::size_t COLUMN_COUNT = 5;
inline constexpr std::array<ColumnKind, COLUMN_COUNT> DEFAULT_COLUMN_ORDER = {
    ColumnKind::modified, ColumnKind::type, ColumnKind::folders, ColumnKind::files, ColumnKind::size};

// Icon zoom levels run 0..14 and fall into four size classes (small, medium, large, extra large).
inline constexpr int MAX_ICON_ZOOM = 14;

// Level 0 → class 0, 1..5 → 1, 6..10 → 2, 11..14 → 3 (levels outside 0..14 are clamped first).
constexpr std::uint8_t icon_size_class(int zoom_level) {
    if (zoom_level <= 0) return 0;
    if (zoom_level <= 5) return 1;
    if (zoom_level <= 10) return 2;
    return 3;
}

// The first zoom level of a size class: 0, 1, 6 or 11 (classes above 3 count as 3).
constexpr int first_zoom_of_size_class(std::uint8_t size_class) {
    switch (size_class) {
        case 0: return 0;
        case 1: return 1;
        case 2: return 6;
        default: return 11;
    }
}

// The icon size in pixels of each zoom level 0..14 (the icon grid's zoom table).
inline constexpr std::array<float, MAX_ICON_ZOOM + 1> ICON_ZOOM_SIZES = {16,  32,  38,  45,  53,  62,  72, 85,
                                                                        100, 118, 139, 152, 178, 208, 232};

// ---- Words of the session and layout files ----

constexpr std::string_view sort_key_word(SortKey k) {
    switch (k) {
        case SortKey::name: return "name";
        case SortKey::modified: return "modified";
        case SortKey::type: return "type";
        case SortKey::folders: return "folders";
        case SortKey::files: return "files";
        case SortKey::size: return "size";
    }
    return "name";
}

constexpr std::optional<SortKey> parse_sort_key(std::string_view w) {
    if (w == "name") return SortKey::name;
    if (w == "modified") return SortKey::modified;
    if (w == "type") return SortKey::type;
    if (w == "folders") return SortKey::folders;
    if (w == "files") return SortKey::files;
    if (w == "size") return SortKey::size;
    return std::nullopt;
}

constexpr std::string_view sort_order_word(SortOrder o) { return o == SortOrder::ascending ? "asc" : "desc"; }

constexpr std::optional<SortOrder> parse_sort_order(std::string_view w) {
    if (w == "asc") return SortOrder::ascending;
    if (w == "desc") return SortOrder::descending;
    return std::nullopt;
}

constexpr std::string_view grouping_word(Grouping g) {
    switch (g) {
        case Grouping::mixed: return "mixed";
        case Grouping::folders_first: return "foldersfirst";
        case Grouping::files_first: return "filesfirst";
    }
    return "mixed";
}

constexpr std::optional<Grouping> parse_grouping(std::string_view w) {
    if (w == "mixed") return Grouping::mixed;
    if (w == "foldersfirst") return Grouping::folders_first;
    if (w == "filesfirst") return Grouping::files_first;
    return std::nullopt;
}

// "b", "t", "l", "r".
constexpr std::string_view side_word(GallerySide s) {
    switch (s) {
        case GallerySide::bottom: return "b";
        case GallerySide::top: return "t";
        case GallerySide::left: return "l";
        case GallerySide::right: return "r";
    }
    return "r";
}

constexpr std::optional<GallerySide> parse_side(std::string_view w) {
    if (w == "b") return GallerySide::bottom;
    if (w == "t") return GallerySide::top;
    if (w == "l") return GallerySide::left;
    if (w == "r") return GallerySide::right;
    return std::nullopt;
}

// "date", "type", "folders", "files", "size".
constexpr std::string_view column_key_word(ColumnKind c) {
    switch (c) {
        case ColumnKind::modified: return "date";
        case ColumnKind::type: return "type";
        case ColumnKind::folders: return "folders";
        case ColumnKind::files: return "files";
        case ColumnKind::size: return "size";
    }
    return "date";
}

constexpr std::optional<ColumnKind> parse_column_key(std::string_view w) {
    if (w == "date") return ColumnKind::modified;
    if (w == "type") return ColumnKind::type;
    if (w == "folders") return ColumnKind::folders;
    if (w == "files") return ColumnKind::files;
    if (w == "size") return ColumnKind::size;
    return std::nullopt;
}

}  // namespace folvin::settings
