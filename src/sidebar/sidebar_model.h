#pragma once
// The sidebar's record and its sections: layouts, recents, bookmarks, the tag tree, storage and
// places, with the search box above them. Rows are plain records rebuilt from their sources (the
// tag store, the layout store, the bookmark setting, the mounts, the user's folders); no row points
// into a store. Everything here lives on the UI thread.
//
// Index: section kinds and rows; the popups, fields and drags the other sidebar files drive; the
// record; the operations on the section list.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "files/channel.h"
#include "files/file_types.h"
#include "files/listing_job.h"
#include "files/search.h"
#include "files/tags.h"
#include "platform/mounts.h"
#include "render/text.h"
#include "settings/session.h"
#include "ui/text_field.h"
#include "ui/text_shaper.h"
#include "ui/toasts.h"

namespace folvin::sidebar {

// ---- Sections and rows ----

enum class SectionKind : std::uint8_t { layouts = 0, recents = 1, bookmarks = 2, tags = 3, storage = 4, places = 5 };
inline constexpr std::size_t SECTION_COUNT = 6;

std::uint8_t section_bit(SectionKind kind);   // its number in config.ini
std::uint8_t section_mask(SectionKind kind);  // 1 << section_bit
std::string_view section_title(SectionKind kind);  // in the current language
float section_item_height(SectionKind kind);       // 32; 48 for Storage

struct SidebarItem {
    std::filesystem::path path;  // folder; tag-view location on Tags rows; empty on Layouts rows
    render::TextLabel label;
    std::optional<render::TextLabel> detail;  // Storage: "used / total"
    std::optional<render::TextLabel> detail_compact;  // Storage: "used / total unit" when both share it
    std::optional<render::TextLabel> count;   // Tags: paths carrying the tag or a descendant
    float usage = 0;                          // Storage: used ÷ total
    std::optional<files::TagColor> tag_color;  // Tags: the tag's colour; Layouts: no colour
    std::optional<files::IconKey> icon;
    std::uint8_t expand_state = 2;  // 0 expanded, 1 collapsed, 2 no children
    std::uint8_t depth = 0;
    // The label holds its text only and the row has no icon yet: both are made when the row first
    // comes near the view (prepare_rows_in_view), so that thousands of bookmarks cost nothing at start.
    bool unshaped = false;
};

struct SidebarSection {
    render::TextLabel title;
    std::vector<SidebarItem> items;
    float open = 1;  // collapse animation 0..1
    float item_height = 32;
    bool collapsed = false;
    SectionKind kind = SectionKind::layouts;
};

// ---- Hit codes (what lies under a point) ----

enum HitCode : std::int8_t {
    HIT_NONE = -1,
    HIT_TOGGLE = 0,
    HIT_HEADER = 1,
    HIT_ROW = 2,
    HIT_REMOVE = 3,
    HIT_RESIZE = 4,
    HIT_EMPTY = 5,
    HIT_SEARCH_BOX = 6,
    HIT_RESULT = 7,
    HIT_ADD = 8,
    HIT_EXPAND = 9,
    HIT_DOT = 10,
    HIT_MENU = 11,
    HIT_RENAME_FIELD = 12,
    HIT_SWATCH = 13,
    HIT_SV_SQUARE = 14,
    HIT_HUE_BAR = 15,
    HIT_HEX_FIELD = 16,
    HIT_EDITOR = 17,
    HIT_POPUP_ROW = 18,
    HIT_POPUP_OUTSIDE = 19,
};

struct SidebarHit {
    std::int8_t code = HIT_NONE;
    std::uint8_t payload = 0;  // swatch index (13)
    std::size_t section = 0;
    std::size_t row = 0;  // row, result index (7) or popup row (18)

    static SidebarHit none() { return {}; }
    // Equal codes, and equal payloads for the codes that carry them.
    bool operator==(const SidebarHit& o) const;
};

// ---- Popups, fields and the colour editor ----

struct PopupRow {
    std::uint8_t action = 0;
    render::TextLabel label;
};

struct TagPopup {
    std::vector<PopupRow> rows;
    std::size_t row = 0;  // Tags row
    std::uint32_t tag_id = 0;
};

struct LayoutPopup {
    std::optional<std::size_t> row;  // none: the header's add button
    std::vector<PopupRow> rows;
};

struct SidebarRenameField {
    ui::TextField field;
    render::TextLabel placeholder;
    std::size_t row = 0;
    std::uint32_t tag_id = 0;  // tag rename only
};

struct TagColorEditor {
    ui::TextField hex;  // six hex digits, no "#"
    render::TextLabel placeholder;  // "rrggbb"
    render::TextLabel prefix;       // "#"
    std::size_t row = 0;
    std::uint32_t tag_id = 0;
    files::TagColor color;
    float hue = 0, saturation = 1, value = 1;
    bool hex_focused = false;
};

enum class ColourDrag : std::uint8_t { none = 0, square = 1, hue = 2 };

struct DeletedTagUndo {
    files::Tag tag;
    std::vector<std::pair<std::filesystem::path, std::size_t>> paths;  // (path, position in its list)
    std::vector<std::uint32_t> children;  // moved to the deleted tag's parent
};

// ---- Drags and animation records ----

struct SectionDrag {
    std::vector<SectionKind> order;  // at the press
    std::size_t index = 0;           // display index of the pressed section
    float press_x = 0, press_y = 0, x = 0, y = 0;
    float grab = 0;  // pointer y − header top (window)
    bool moved = false;
    SectionKind kind = SectionKind::layouts;
};

enum class DropZone : std::uint8_t { into = 0, before = 1, after = 2 };
struct TagDropTarget {
    std::size_t row = 0;
    DropZone zone = DropZone::into;
    bool operator==(const TagDropTarget&) const = default;
};

struct TagDrag {
    std::size_t row = 0;
    std::uint32_t tag_id = 0;
    float press_x = 0, press_y = 0, x = 0, y = 0;
    bool moved = false;
    std::optional<TagDropTarget> target;
};

struct TagSpring {
    std::uint32_t tag_id = 0;
    float seconds = 0;
};

struct LastTagClick {
    std::size_t row = 0;
    double time = 0;  // seconds
};

struct SlideEntry {
    SectionKind kind = SectionKind::layouts;
    float top = 0;  // header top in list coordinates
};
struct SlideSnapshot {
    std::vector<SlideEntry> shown;
    std::vector<SlideEntry> target;
};

// ---- The search box and its results ----

struct SidebarSearch {
    ui::TextField field;
    bool focused = false;
    std::optional<double> edited_at;  // seconds of the last edit; the search starts 200 ms later
    std::vector<files::SearchHit> hits;  // shown, at most 500
    std::vector<render::TextLabel> labels;
    std::vector<files::IconKey> icons;
    float results_scroll = 0;
    bool searching = false;
    // What the drain parked: every hit of the current generation so far, and its flags.
    std::vector<files::SearchHit> pending;
    bool pending_changed = false;
    bool ended = false;
    std::uint64_t generation = 0;
    files::CancelFlag cancel = files::make_cancel_flag();
    bool active = false;  // a search was started and has not been reset
};

// ---- Fixed labels ----

struct SidebarLabels {
    render::TextLabel no_bookmarks, search_placeholder, no_matches, searching;
    render::TextLabel chevron_down, chevron_right, plus, close, menu, ellipsis, hash;
    render::TextLabel layout_placeholder, tag_placeholder, hex_placeholder;

    static SidebarLabels build(const ui::TextShaper& shaper);
};

// ---- The record ----

// The path keys (settings::path_compare_key) of the Bookmarks rows, so that asking whether a path is
// bookmarked (every frame, for the navigation bar) does not compare it with each row. It is brought
// up to date whenever the rows it was built from changed behind its back.
struct BookmarkIndex {
    std::unordered_set<std::string> keys;
    const void* rows = nullptr;  // the rows' storage and count when the keys were taken
    std::size_t count = 0;
};

struct Sidebar {
    std::vector<SidebarSection> sections;  // display order
    bool expanded = false;
    float open = 0;  // show/hide animation
    float width = 220;
    float scroll = 0;
    SidebarHit hover;
    SidebarSearch search;
    SidebarLabels labels;

    std::optional<std::size_t> layouts_selected_row, layouts_unnamed_row, layouts_current_row;
    std::optional<TagPopup> tag_popup;
    std::optional<LayoutPopup> layout_popup;
    std::optional<SidebarRenameField> layout_rename;
    std::optional<SidebarRenameField> tag_rename;
    std::optional<TagColorEditor> colour_editor;
    ColourDrag colour_drag = ColourDrag::none;
    std::optional<DeletedTagUndo> deleted_tag_undo;

    std::optional<SectionDrag> section_drag;
    std::optional<SlideSnapshot> slide;
    std::optional<SectionKind> fold_kind;
    float fold = 0;
    std::optional<TagDrag> tag_drag;
    std::optional<TagSpring> spring;
    std::optional<LastTagClick> last_tag_click;
    mutable BookmarkIndex bookmark_index;
    std::optional<std::size_t> file_drop_row;  // Tags row under an internal file drag

    std::uint64_t tags_generation_seen = 0;
    std::uint64_t layouts_counter_seen = 0;
};

// ---- Where storage rows come from (tests give their own) ----

struct StorageSource {
    std::function<std::vector<std::filesystem::path>()> roots;
    std::function<std::optional<std::pair<std::uint64_t, std::uint64_t>>(const std::filesystem::path&)>
        space;  // (free, total)
};
// The mounts that This PC lists, with their free space (network mounts give up after 300 ms).
StorageSource system_storage_source();

// ---- Operations ----

// Bookmark rows made from a list of paths before there is a sidebar (at start, on a thread of its
// own), with their path keys: labels not shaped, no icons yet (see prepare_rows_in_view).
struct BookmarkRows {
    std::vector<SidebarItem> items;
    std::unordered_set<std::string> keys;
};
// Leaves out empty paths and later duplicates; linear in the list.
BookmarkRows make_bookmark_rows(std::vector<std::filesystem::path> paths);

// The six sections at start from the settings (collapse set, order, bookmarks, width, shown),
// with storage rows from the source and tag and layout rows from their stores. The bookmark rows
// are `bookmarks` when given (made from settings::bookmark_paths()), else made here.
Sidebar build_sidebar(const ui::TextShaper& shaper, const StorageSource& storage,
                      std::optional<BookmarkRows> bookmarks = std::nullopt);

std::vector<SidebarItem> build_places_items(const ui::TextShaper& shaper);
std::vector<SidebarItem> build_storage_items(const ui::TextShaper& shaper, const StorageSource& storage);

// The last component of a path; the whole path when it has none ("/").
std::string path_display_name(const std::filesystem::path& path);
// The row's own icon key (the path interned); none when the table is full.
std::optional<files::IconKey> own_icon_key(const std::filesystem::path& path);

void push_recent(Sidebar& sb, const ui::TextShaper& shaper, const std::filesystem::path& path);
bool is_bookmarked(const Sidebar& sb, const std::filesystem::path& path);
bool add_bookmark(Sidebar& sb, const ui::TextShaper& shaper, const std::filesystem::path& path);
// Adds every path of a list as add_bookmark does, in time linear in the list (the start-up reads
// thousands of them); their labels are shaped, and their own icons made, when they come into view.
void add_bookmarks(Sidebar& sb, std::vector<std::filesystem::path> paths);
// The same with rows made beforehand: an empty section takes them whole.
void add_bookmark_rows(Sidebar& sb, BookmarkRows rows);
// Shapes the labels and makes the icons of the unshaped rows in and near the sidebar's view (the
// icon of a row of another section that shows the same place, else the row's own); tells whether
// any row changed.
bool prepare_rows_in_view(Sidebar& sb, const ui::TextShaper& shaper, float window_height);
void remove_bookmark(Sidebar& sb, const std::filesystem::path& path);
void save_bookmarks(const Sidebar& sb);
void toggle_section_collapsed(Sidebar& sb, std::size_t index);

void rebuild_layouts_section(Sidebar& sb, const ui::TextShaper& shaper);
// Rebuilds when the layout store's change counter moved; tells whether it did.
bool refresh_layouts_section(Sidebar& sb, const ui::TextShaper& shaper);
// The tag tree rows as the sidebar shows them, read under the tag store's read lock.
std::vector<SidebarItem> rebuild_sidebar_tag_rows(const ui::TextShaper& shaper, std::uint64_t* generation = nullptr);
// Rebuilds the Tags rows when the tag store's generation moved; tells whether it did.
bool refresh_tags_section(Sidebar& sb, const ui::TextShaper& shaper);
void rebuild_tags_section(Sidebar& sb, const ui::TextShaper& shaper);
void relabel_sidebar(Sidebar& sb, const ui::TextShaper& shaper);

std::optional<std::size_t> find_section(const Sidebar& sb, SectionKind kind);
std::optional<std::size_t> find_layouts_section(const Sidebar& sb);
std::optional<std::size_t> find_tags_section(const Sidebar& sb);
std::optional<std::uint32_t> tag_row_id(const Sidebar& sb, std::size_t row);

// Width of the setting: 220 when not positive, else clamped to 140 … 480.
float sidebar_width_from_setting(float setting);

}  // namespace folvin::sidebar
