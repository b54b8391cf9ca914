#pragma once
// A Tab: one location shown in a pane, its listing (plus the rows of folders expanded below it),
// the visible order of those rows after filtering and sorting, selection and keyboard focus,
// history, breadcrumb trail, the column chain and every per-tab view setting, and the load
// generation and shared flags that tie background jobs to it.
//
// A Tab lives on the UI thread only. Background jobs hold clones of its two shared flags and a
// copy of its generation; their results are applied on the UI thread.
//
// Shaping operations take a ui::TextShaper ("text"): the font system in the program, a table of
// fixed glyphs in tests.
#include <array>
#include <atomic>
#include <chrono>
#include <compare>
#include <cstdint>
#include <deque>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "files/entry.h"
#include "files/file_types.h"
#include "files/folder_stats.h"
#include "files/listing.h"
#include "files/listing_job.h"
#include "files/picked_items.h"
#include "files/row_metadata.h"
#include "files/sorting.h"
#include "files/virtual_locations.h"
#include "panes/path_keys.h"
#include "render/text.h"
#include "settings/keymap.h"
#include "settings/view_settings.h"
#include "ui/layout_metrics.h"
#include "ui/text_field.h"
#include "ui/text_shaper.h"

namespace folvin::files {
struct ScanFolder;
struct DirWatchThread;
}  // namespace folvin::files

namespace folvin::panes {

using settings::GallerySide;
using settings::Grouping;
using settings::SortKey;
using settings::ViewMode;
using SharedFlag = std::shared_ptr<std::atomic<bool>>;

struct ViewJob;
struct ListingComparison;
struct Tab;
struct PathMoves;

// The process-wide load generation counter: starts at 1, every new Tab and every navigation takes
// its next value, so 0 is never a generation.
inline std::atomic<std::uint64_t> LISTING_GENERATION{1};
std::uint64_t next_listing_generation();

// ---- Virtual locations ----

using files::is_welcome_location;
using files::parse_tag_location;
using files::tag_location;
using files::welcome_location;
inline bool is_tag_location(const std::filesystem::path& location) { return parse_tag_location(location).has_value(); }
// A folder row that is not a drive row of This PC: what expands and is listed.
inline bool is_plain_folder(const files::FileEntry& e) { return e.is_dir && !e.drive; }
// A plain folder that is counted for folder statistics: not a link to a folder (walks never follow one).
inline bool gets_folder_stats(const files::FileEntry& e) { return is_plain_folder(e) && !e.folder_link; }

// A non-empty location that is neither the start page nor a tag view.
bool is_real_folder_location(const std::filesystem::path& location);

// ---- Records ----

// One row of the visible order. The matched byte offsets of a filtered row live in the Tab's
// `row_matches` pool (see Tab::match_positions), so a row is a few words.
struct VisibleRow {
    std::uint32_t entry = 0;        // index into `entries`
    std::uint32_t depth = 0;        // tree depth; 0 for filtered rows and in expanded mode
    std::uint32_t score = 0;        // fuzzy score of a filtered row
    std::uint32_t match_begin = 0;  // first position in `row_matches`
    std::uint32_t match_count = 0;  // byte offsets into the name, ascending (repeats kept)
};

// The seven cached cell labels of one entry: name, parent suffix, then date, type, folders, files,
// size (drive rows: type, file system, free space, total size, empty).
struct EntryLabels {
    std::array<render::TextLabel, 7> cells;
};

// What the flat views are computed from (the filtered rows, or the location's own rows with no
// folder opened): views of a tab's buffers and copies of its settings, so that a pool job can
// compute them while the UI thread goes on.
struct FlatViewInputs {
    std::span<const files::FileEntry> entries;
    files::NameKeyView names;
    std::span<const std::uint32_t> top;  // the location's children
    std::string query;
    SortKey sort_key = SortKey::name;
    bool ascending = true;
    Grouping grouping = Grouping::folders_first;
    bool show_folders = true, show_files = true;
    bool top_in_order = false;  // `top` is in listing order (folders first, then name key)
};

struct FlatView {
    std::vector<VisibleRow> rows;
    std::vector<std::uint32_t> matches;
    std::uint64_t folder_count = 0, file_count = 0;
};

// The list view as last drawn (the frame sets it): the content's width, which sets how many items a
// line of the icon grid holds, and the height its rows show in.
struct ShownView {
    float width = 0, height = 0;
};

// Files whose place on screen is kept while rows come, go or move under them (Tab::hold_view).
struct ViewAnchor {
    // Where a held file puts the list: the file itself where it was on screen, or (standing in for the
    // top row when that went) the row after it, or the file itself, at the top row's place.
    enum class Place : std::uint8_t { itself, before_top, at_top };
    struct Held {
        files::RowText path;  // the row's own path text: the same text is the same row
        std::size_t row = 0;  // its row when held
        Place place = Place::itself;
    };
    std::vector<Held> files;  // the one kept first, then the others in the order they stand in for it
    std::size_t top_row = 0;  // the top row when they were held
    float scroll = 0;         // the list's scroll when they were held
    float pitch = 0;          // a line's height then
    std::size_t per_line = 1; // items on a line then
};

// A child listing the caller is to start: the folder and the job's cancel flag (registered in the
// Tab's `pending_listings`).
struct ListingRequest {
    std::filesystem::path folder;
    SharedFlag cancel;
};

// Changes of a listed folder's items that the watch reported (their rows read again, the names gone)
// while a listing of the folder again was under way: that listing may have read the folder before
// them, so they are taken after it. (Renames are followed as they come.)
struct HeldChanges {
    std::vector<files::FileEntry> rows;
    std::vector<std::string> gone;
};

// What a comparison of a folder's rows with a fresh listing of it reads of the tab: the entries and
// their name keys, the folder's list of them, and whether the sizes and times of rows listed names
// first are still being read.
struct ComparedRows {
    std::span<const files::FileEntry> entries;
    files::NameKeyView names;
    std::span<const std::uint32_t> list;
    bool metadata_reading = false;
};

// Changes of a folder's items are taken at most this many rows at a time (each slice moves the rows
// after its first new one once, which in a big folder is most of them).
inline constexpr std::size_t CHANGE_SLICE_ROWS = 512;

// What toggling a folder's expansion did.
enum class ExpandOutcome : std::uint8_t {
    collapsed = 0,
    expanded = 1,       // the children are loaded or a listing already runs
    needs_listing = 2,  // the caller starts the listing in `request`
};
struct ExpandResult {
    ExpandOutcome outcome = ExpandOutcome::collapsed;
    std::optional<ListingRequest> request;
};

// Entry indices [begin, end).
// The listing a chunk of child rows was taken from (moved out of its entries): its companions worked
// out on the pool (name keys, icons, fingerprint, the paths still to be read) come with the rows.
struct PreparedRows {
    files::ChildListing* listing = nullptr;
    std::size_t from = 0;  // where the rows begin in it
};

// Room for a big listing's rows in a tab, made on the pool once the listing is read (the tab's sizes as
// they were when it was asked, and some to spare), taken at the listing's first chunk when it is enough.
struct RowRoom {
    std::vector<files::FileEntry> entries;
    // The folder's children; for a listing with blank rows ahead, already its rows' entries as they are
    // when it is taken whole (the blank rows' count on), and `added` the same.
    std::vector<std::uint32_t> list;
    std::vector<std::uint32_t> added;
    std::vector<std::uint32_t> key_ends;
    std::vector<VisibleRow> rows;
    std::vector<files::RowText> metadata_paths;  // none when no row waits for its size and time
    std::vector<std::uint32_t> order;            // expanded mode's
};

// Room for a tab's rows made on the pool once the room kept ahead of them runs low (the watch brought
// many new rows), taken when the rows next need it.
struct PooledRoom {
    std::atomic<bool> ready{false};
    std::string folder;  // the folder (a key) whose children list `room.list` is for
    RowRoom room;
};

// Listings of at least this many rows get their room made on the pool.
inline constexpr std::size_t ROOM_ON_POOL_ROWS = 4096;

// The room maker of a listing asked by `tab` (none for a listing again, whose rows replace others').
files::RoomMaker row_room_maker(const Tab& tab);

// What is known of new entries from where they came (the chunks of folder listings).
struct NewRowsFrom {
    // The entries of each folder are in its listing's order (folders first, then name key, then index).
    bool listing_order = false;
    // All are items of this folder (a key), when not empty.
    std::string_view folder;
};

struct EntryRange {
    std::uint32_t begin = 0, end = 0;
    bool empty() const { return begin == end; }
    std::size_t size() const { return end - begin; }
};

// Expanded mode stops queueing folders once the Tab holds more than this many entries, and keeps
// at most this many listings running at once.
inline constexpr std::size_t EXPANDED_MODE_ENTRY_LIMIT = 49'999;
inline constexpr std::size_t EXPANDED_MODE_MAX_PENDING = 32;

// The per-tab view settings as one value (restoring a saved tab, copying a tab's view).
struct TabViewSpec {
    std::int32_t zoom_level = 0;
    float strip_thumb_size = 64;
    float info_width = 220;
    float detail_size = 280;
    SortKey sort_key = SortKey::name;
    ViewMode view_mode = ViewMode::details;
    GallerySide strip_side = GallerySide::bottom;
    GallerySide info_side = GallerySide::right;
    GallerySide detail_side = GallerySide::right;
    Grouping grouping = Grouping::folders_first;
    bool ascending = true;
    bool strip_floating = false;
    bool info_hidden = false;
    bool detail_hidden = true;
};

// One row of the start page: a name, a right-hand text and what it runs (a command, or 255 for
// the install row).
struct StartPageRow {
    render::TextLabel name;
    render::TextLabel right;
    std::uint8_t kind = 255;
};
inline constexpr std::uint8_t START_ROW_INSTALL = 255;

struct StartPageRows {
    std::vector<StartPageRow> rows;
    std::uint64_t generation = 0;  // WELCOME_GENERATION when built
    bool english = true;
};

// The start page's rows in their area (window coordinates): the first row's top, the row pitch and
// height and the centre line; then the area the rows are drawn in.
struct StartPageLayout {
    float top = 0, pitch = 0, row_height = 0, centre_x = 0;
    float area_top = 0, area_height = 0;
};

// The hovered element of the gallery's corner buttons: kind 255 none, 0 the filmstrip button, 1 a
// square of its side picker, 2 the information button, 3 a square of its side picker; the side
// counts for kinds 1 and 3 only.
struct GalleryOverlayHover {
    std::uint8_t kind = 255;
    GallerySide side = GallerySide::bottom;
    bool operator==(const GalleryOverlayHover& o) const {
        return kind == o.kind && ((kind != 1 && kind != 3) || side == o.side);
    }
};

// A column-view item: its column and its entry index.
struct ColumnRowHit {
    std::size_t column = 0;
    std::uint32_t entry = 0;
    bool operator==(const ColumnRowHit&) const = default;
};

// The rotation state of a tab's hovered folder thumbnail.
struct FolderThumbRotation {
    std::uint64_t offset = 0;    // index of the image shown first
    std::uint64_t previous = 0;  // the offset before the last step
    float transition = 0;        // 1 right after a step, falling to 0 over 0.16 s
    bool operator==(const FolderThumbRotation&) const = default;
};

// A saved tab of a restored leaf: its location and view settings (the workspace file's record).
struct SavedTabSpec {
    std::filesystem::path location;
    std::uint8_t icon_size_class = 0;
    TabViewSpec view;
};

// Rows a tab writes the size and time of per turn of the event loop.
inline constexpr std::size_t METADATA_SLICE = 64 * 1024;

// Rows sorted by folder statistics are sorted again as the statistics arrive at most this often.
inline constexpr std::chrono::milliseconds RESORT_SPACING{250};

// How a tab whose rows are sorted by `key` lists its location: names first unless they are sorted by
// size or time, so that the rows show before every item's metadata is read.
files::ListingOptions listing_options_for(SortKey key);
// Whether the entry's path has the path key `key`.
bool entry_has_key(const files::FileEntry& e, std::string_view key);
// Whether rows sorted by `key` are ordered by their size or time.
bool reads_metadata(SortKey key);
// Whether rows sorted by `key` are ordered by a folder statistics column (folders, files, size).
inline bool reads_numbers(SortKey key) { return key == SortKey::folders || key == SortKey::files || key == SortKey::size; }

// How far a change moves the counts (folder statistics) of the folder it happened in, and so of every
// folder above it: by the items that came and went, and by what files written to in place grew.
struct CountsMoved {
    std::int64_t folders = 0, files = 0, bytes = 0;
    bool none() const { return folders == 0 && files == 0 && bytes == 0; }
};

// What a change of a listed folder's items did to a tab.
struct FolderChanges {
    bool applied = false;                     // the folder is listed here and something changed
    std::vector<std::uint32_t> added;         // entries of new rows
    std::vector<std::filesystem::path> gone_folders, new_folders;  // plain folders that went or came
    bool names = false;                       // rows came or went (not only changed in place)
    bool shows = false;                       // a shown row, the focused one or the order changed
    // The counts of the folder and of the folders above it move by `counts`: each file that came or
    // went by itself and its size, each folder that went by itself and its count, each folder that came
    // by itself (its own count, when it finds items, has those folders counted again), and the files
    // written to in place by what they grew. Where an item went whose size or count was not in yet, the
    // move is not known (`counts_known` false): the folder is counted again.
    CountsMoved counts;
    bool counts_known = true;
    // Plain folders whose own time changed in place (items came or went in them): their counts are stale.
    std::vector<std::filesystem::path> moved_folders;
};

// The column view's columns are this wide.
inline constexpr float kColumnWidth = 220.0f;

// The column view's preview column's width: clamp(stored, 180, max(view width − 220, 180)).
float preview_column_width(float stored, float view_width);

struct Tab {
    // ---- Owned fields, in release order ----
    SharedFlag cancel_flag;       // set when the Tab is dropped or navigates away
    SharedFlag stats_wake_flag;   // folder-size workers wake only when they swap it true → false
    std::filesystem::path location;
    std::string title;
    render::TextLabel title_label;
    std::filesystem::path trail_path;
    std::vector<std::filesystem::path> trail_segments;
    std::vector<render::TextLabel> trail_labels;
    std::vector<files::FileEntry> entries;
    files::NameKeys sort_keys;  // Unicode lower case of each name
    // Cached cell labels per entry index; built lazily for rows in view, absent otherwise.
    std::unordered_map<std::uint32_t, std::unique_ptr<EntryLabels>> entry_labels;
    render::TextLabel empty_label;
    PathMap<std::vector<std::uint32_t>> children;  // folder → entry indices of its listed children
    PathSet listed;                                // folders whose listing is complete
    PathMap<SharedFlag> pending_listings;          // folders being listed, with their job's flag
    PathSet expanded;                              // folders shown opened in the tree
    std::deque<std::filesystem::path> expansion_queue;
    std::vector<std::uint32_t> tree_order;  // every entry, sorted, for expanded mode
    PathSet selection;
    std::optional<std::filesystem::path> anchor;
    // Which item each pick (a selected path, the focus, the anchor) is, where its path's row does not show
    // it: a rename followed before the rows of its folder took it, or another item now at the path (the
    // item picked found nowhere among the rows). Until the row shows it again, or the person, told that
    // the item changed, takes what is there now.
    PathMap<files::ItemId> picked_as;
    PathMap<float> preview_zoom_memory;
    PathMap<std::uint32_t> preview_rotation_memory;
    std::optional<std::filesystem::path> preview_shown_path, text_shown_path, pdf_shown_path;
    std::vector<std::filesystem::path> columns;
    std::vector<std::optional<std::filesystem::path>> column_selected;
    std::vector<float> column_scroll;
    std::optional<std::filesystem::path> focus;
    render::TextLabel folder_count_label, file_count_label;
    std::vector<VisibleRow> rows;
    std::vector<std::uint32_t> row_matches;  // match positions of the filtered rows
    std::vector<std::filesystem::path> history;
    ui::TextField filter_field;
    std::string filter_query;
    std::unordered_set<files::IconKey, files::IconKeyHash> icon_keys;
    render::TextLabel filter_hint_label;
    std::optional<render::TextLabel> missing_notice;
    std::optional<StartPageRows> start_page;
    SharedFlag watch_running;  // set while a folder-watch scan of this Tab runs
    std::shared_ptr<std::atomic<std::int64_t>> watch_scan_ns;  // how long its last scan took
    std::optional<std::chrono::steady_clock::time_point> watch_scan_started;
    // The times of the folders the ticks' scans found unchanged (a folder whose time stays is not read).
    std::shared_ptr<files::FolderTimes> watch_times;
    // The followed folders no change events watch, with their rows' fingerprints: set when what the tab
    // follows changes, and handed to every tick's scan as they are; and the thread those scans run on.
    std::shared_ptr<const std::vector<files::ScanFolder>> ticked_folders;
    std::array<std::uint64_t, 4> ticked_for{};  // the listing epoch, fingerprint, view and hidden setting they were taken at
    std::shared_ptr<files::DirWatchThread> watch_thread;
    // Rebuilds of the rows or of the selection running on the pool; the last one counts, earlier
    // ones are cancelled and only awaited (they still read the rows' buffers).
    std::vector<std::shared_ptr<ViewJob>> view_jobs;
    // Big folders listed again, compared with their rows on the pool under the same rule.
    std::vector<std::shared_ptr<ListingComparison>> comparisons;
    // A rows job was cancelled before its rows were taken: the rows may not be in the order asked for,
    // and new rows are not merged into them (they are built again).
    bool rows_outdated = false;
    // Room for the rows being made on the pool (keep_room_ahead).
    std::shared_ptr<PooledRoom> pooled_room;
    // Folder statistics that arrived while a job read the rows' numbers: stored when it ends.
    struct DeferredStat {
        std::uint32_t index = 0;
        files::FolderStats stats;
    };
    std::vector<DeferredStat> deferred_stats;
    // Folder entries whose statistics are still to be asked; asked a slice at a time after the frame.
    std::vector<std::uint32_t> stats_queue;
    // The size and time of rows listed names first, being read on the pool (none when no row waits).
    std::shared_ptr<files::RowMetadataJob> metadata_job;
    // The paths of rows of folders listed in place (by their arrows, by Expand All) whose sizes and
    // times are still to be read, by entry (an empty text for the rest): gathered as the rows come in,
    // handed to a job once their listing is in.
    std::vector<files::RowText> child_metadata_paths;

    // ---- Plain fields ----
    std::uint64_t generation = 0;
    // The fingerprint of the location's own rows as listed, which the folder watch compares a fresh
    // scan with; UNREADABLE_FINGERPRINT while the location cannot be listed.
    std::uint64_t watch_fingerprint = 0;
    // Entries [0, ordered_rows) are the location's listing in listing order (folders first, then
    // name key, then enumeration order), the first ordered_folders of them its folders: shown by
    // name ascending with folders first, they need no sorting.
    std::size_t ordered_rows = 0, ordered_folders = 0;
    std::size_t history_index = 0;
    std::uint64_t folder_count = 0, file_count = 0;
    bool missing = false;
    // Folder statistics were asked for the rows of the current listing (set by load_leaf_dir_stats and
    // a leaf's reload, cleared by every listing): a tab without them gets them once it is shown.
    bool stats_requested = false;
    bool expanded_mode = false;
    bool truncated = false;
    ViewMode view_mode = ViewMode::details;
    std::uint32_t zoom_level = 0;
    float zoom_shown = 0;
    SortKey sort_key = SortKey::name;
    bool ascending = true;
    Grouping grouping = Grouping::folders_first;
    bool show_folders = true, show_files = true;
    float list_scroll = 0;
    ShownView shown_view;
    // The files the list keeps in place on screen until its rows are final (hold_view, keep_view).
    std::optional<ViewAnchor> view_anchor;
    // Rows sorted by a folder statistics column are sorted again as the statistics arrive, at most
    // every RESORT_SPACING: one is due, and when the last was.
    bool resort_due = false;
    std::optional<std::chrono::steady_clock::time_point> resorted_at;
    float content_top = 0;
    std::size_t first_missing_segment = 0;
    float trail_scroll = 0;
    bool detail_hidden = true;
    GallerySide detail_side = GallerySide::right;
    float detail_size = 280;
    float gallery_shown = 0, gallery_target = 0;
    GallerySide strip_side = GallerySide::bottom;
    float strip_thumb_size = 64;
    bool strip_floating = false;
    bool info_hidden = false;
    GallerySide info_side = GallerySide::right;
    float info_width = 220;
    float preview_zoom = 1;
    float preview_rotation = 0;
    float preview_pan[2] = {0, 0};
    std::uint32_t pdf_page = 0;
    std::uint8_t pdf_view_mode = 0;  // 0 single page, 1 continuous scroll, 2 two-page spread

    // ---- Presentation values of the views and the frame ----
    float preview_fade = 0;
    float text_scroll = 0;
    float pdf_scroll = 0;
    float column_hscroll_request = 0;  // FLT_MAX asks to reveal the last column
    float column_hscroll_target = 0;
    bool column_hscroll_manual = false;
    float column_hscroll_shown = 0;
    std::size_t column_hscroll_count = 0;
    // The column the count labels were last shaped for (its folder and how many items it listed);
    // none while they count the rows.
    std::optional<std::pair<std::string, std::size_t>> counted_column;
    float column_preview_width = 250, column_preview_width_target = 250;
    std::optional<std::uint32_t> hovered_row;  // hovered row or item index
    bool hovered_part = false;                 // the pointer is on the item's own part
    float hover_clock = 0;
    GalleryOverlayHover overlay_hover;      // hovered element of the gallery's corner buttons
    std::uint8_t detail_picker_hover = 255; // hovered square of the detail-button side picker
    bool detail_button_hovered = false;
    bool folder_thumb_hovered = false;
    bool info_button_hovered = false;       // pointer on the information button or its side picker
    bool toolbar_open = false;
    bool preview_hovered = false;
    float toolbar_shown = 0;  // eased toward toolbar_open
    float hover_lift = 0;     // eased toward preview_hovered
    float detail_button_reveal = 1;
    float detail_picker_open = 0;           // the detail button's side picker: 0 closed, 1 open
    float detail_panel_shown = 0;           // eased toward the side detail panel being shown
    float strip_fade = 0;                   // the floating filmstrip: 1 fully in, 0 out of sight
    bool strip_shown = false;               // the floating filmstrip is asked in (pointer over its band)
    bool strip_button_hovered = false;      // pointer on the filmstrip button or its side picker
    float strip_picker_fade = 0, info_picker_fade = 0;
    float info_scroll_x = 0, info_scroll_y = 0;
    std::optional<ColumnRowHit> column_hover;  // the column-view item under the pointer
    FolderThumbRotation folder_thumb;          // the hovered folder thumbnail's images
    bool column_preview_manual = false;        // the preview column's width was dragged
    float column_preview_manual_width = 250;
    std::size_t column_preview_count = 0;      // the column count its automatic width is for

    // ---- What the folder watch follows ----

    // The fingerprint of the rows of every listed folder (the location's too), kept as rows come and
    // go: the watch compares fresh scans with it.
    PathMap<files::Fingerprint> listing_prints;
    // Folders being listed again because they changed, with their job's flag.
    PathMap<SharedFlag> pending_relists;
    // Per folder being listed again, the changes of its items reported meanwhile, in the order they
    // came (hold_changes).
    PathMap<std::vector<HeldChanges>> held_changes;
    // Per folder, changes of its items not yet taken, in the order they came: a big change (a burst of
    // new items, a big folder listed again) is taken CHANGE_SLICE_ROWS rows at a time, a slice a flush,
    // and the folder's changes that come meanwhile wait behind it.
    PathMap<std::deque<HeldChanges>> untaken_changes;
    // The folders the watch followed for this tab when it last looked (none while the tab is not
    // shown), and those listed since: their rows are current. A folder followed anew that was not
    // listed since is compared with its rows at once (a tab shown again, a folder opened again).
    PathSet followed;
    PathSet just_listed;
    // Folder rows whose count under way began before a change it may not have seen: counted once more
    // when it ends, rather than begun again at every change.
    PathSet counts_behind;
    // New folders the counts above them took as one folder each, their items not known yet: once their
    // own first count finds items, the folders above them are counted again.
    PathSet counted_alone;
    // The followed folders the system's change events watch: the ticks compare the others.
    PathSet event_watched;
    // Renames this program is making on a worker (a batch rename of items on a stick), as PathMoves keys
    // them: a row that goes under an old name of theirs (a watch without change events finds the old
    // name gone before the worker ends) leaves what the user had on it, moved to the new name.
    std::vector<std::pair<std::string, std::string>> renames_under_way;
    // Bumped by every change of which folders the tab lists or shows, and of their rows' names.
    std::uint64_t listing_epoch = 0;
    // The location's children list is in listing order (every other folder's always is).
    bool location_in_listing_order = false;

    // Bumped by every change of `selection` and of the visible rows; keys the cached answer of
    // all_visible_selected.
    std::uint64_t selection_epoch = 0;
    struct AllSelectedCache {
        std::uint64_t epoch = UINT64_MAX;
        std::size_t selected = 0, rows = 0, entries = 0;
        bool value = false;
    };
    mutable AllSelectedCache all_selected_cache;
    // The selected loaded descendants of every folder, counted in one pass per change of the selection or
    // of the loaded rows: every folder row asks for its count every frame.
    struct DescendantCounts {
        std::uint64_t epoch = UINT64_MAX;
        std::size_t selected = 0, entries = 0;
        PathMap<std::size_t> below;
    };
    mutable DescendantCounts descendant_counts;

    // ---- Creation and dropping ----

    // Builds a Tab from a listing already made.
    static Tab make(const ui::TextShaper& text, std::filesystem::path location, std::vector<files::FileEntry> entries);
    static Tab from_listing(const ui::TextShaper& text, std::filesystem::path location, files::Listing listing);
    // Lists the location and builds the Tab; the missing notice is on exactly when the listing failed.
    static Tab open(const ui::TextShaper& text, std::filesystem::path location);
    // The same from the location's listing made ahead (list_location_full's answer).
    static Tab open_listed(const ui::TextShaper& text, std::filesystem::path location,
                           std::expected<files::Listing, std::error_code> listed);

    Tab() = default;
    Tab(Tab&&) noexcept = default;
    Tab& operator=(Tab&& other) noexcept;
    Tab(const Tab&) = delete;
    Tab& operator=(const Tab&) = delete;
    // Sets the cancel flag and the flag of every pending listing, then releases the fields.
    ~Tab();
    void cancel_jobs();

    // ---- Visible rows ----

    void rebuild_view();
    void refresh(const ui::TextShaper& text);
    // As refresh, but a big tab's filtered or sorted rows are computed on the pool and replace the
    // rows when ready (apply_view_jobs); a newer request cancels the older.
    void refresh_soon(const ui::TextShaper& text);
    // Takes the result of the last finished job (rows or selection) and relabels; true when the
    // tab changed.
    bool apply_view_jobs(const ui::TextShaper& text);
    // Waits for a pending select-all and takes its result (what acts on the selection needs it).
    void finish_select_all(const ui::TextShaper& text);
    // Waits for rows still being filtered or sorted and takes them.
    void finish_rows(const ui::TextShaper& text);
    // Cancels the jobs and waits until none reads the rows' buffers any more: the entries, their
    // name keys and the children lists change only after this. Rows asked for and not taken leave
    // their query in force (`filter_query`), for the rebuild that follows.
    void settle_view_jobs();
    // Starts the rows of `query` (the tab's sort and kinds) on the pool for a big tab; otherwise
    // sets the query and refreshes at once.
    void request_rows(const ui::TextShaper& text, std::string query);
    // Starts select-all on the pool for a big flat tab; false when it is to be done at once.
    bool select_all_async();
    // Starts the rows of `query` on the pool when the tab is big and its view flat; false otherwise.
    bool start_rows_job(const std::string& query);
    bool view_job_reads_numbers() const;
    // Whether a job of the rows or of the selection, or a comparison, still reads the entries (rows
    // waiting for their size and time read nothing yet).
    bool view_jobs_running() const;
    // Whether rows wait to be sorted until the rows' size and time are in.
    bool view_jobs_waiting() const;
    // Waits until the jobs that do not wait for the rows' size and time read nothing any more.
    void await_reading_view_jobs() const;
    // Queues the rows that waited for the size and time (nothing when none wait).
    void start_rows_after_metadata();
    // How this tab lists its location (listing_options_for its sort).
    files::ListingOptions listing_options() const;
    // Keeps the rows a names-first listing left pending (`paths` as the listing's pending_paths) for
    // the job that reads their size and time once the next frame is out (begin_row_metadata); any
    // earlier such job is cancelled.
    void hold_row_metadata(std::vector<files::RowText> paths);
    // Starts the held job on the pool; nothing when none is held or it runs already.
    void begin_row_metadata();
    // Writes the finished job's size and time into the rows once no job reads them, a slice of rows
    // per call (the loop is woken for the next); true when it wrote any. After the last slice, rows
    // waiting for these values are queued to be sorted.
    bool take_row_metadata();
    // Before the rows are sorted by size or time: writes every value in (the finished job's, or
    // read now when it has not finished), so that no sort sees a row without them.
    void await_row_metadata();
    // Writes a finished job's values into rows [first, last) it read for (none without a job); the
    // others are read now (`at_once`) or counted as missed (read again by a new job).
    void apply_row_metadata(files::RowMetadataJob* job, std::size_t first, std::size_t last, bool at_once);
    void store_deferred_stats();
    void relabel_counts(const ui::TextShaper& text);
    void relabel_filter_hint(const ui::TextShaper& text);
    // The folders and files the bottom bar counts: those among the rows, and in the column view
    // those of the focused column's folder.
    std::pair<std::uint64_t, std::uint64_t> shown_counts() const;
    // Every frame: re-shapes the counts when the column view's focused column, or what it lists,
    // changed since they were shaped (and once more when the view leaves the column view). True
    // when it did.
    bool sync_column_counts(const ui::TextShaper& text);
    // What the counts of the column view are of now: the focused column's folder and how many items it
    // lists; none outside the column view.
    std::optional<std::pair<std::string, std::size_t>> counted_column_now() const;
    void toggle_sort(SortKey key);
    void apply_filter_text(const ui::TextShaper& text);
    void apply_view_settings(const TabViewSpec& spec);
    TabViewSpec view_spec() const;
    void reset_entry_labels();
    void collect_tree_rows(const std::filesystem::path& folder, std::uint32_t depth, std::vector<VisibleRow>& out) const;
    // The inputs of the flat view with this filter query (views of the tab's buffers).
    FlatViewInputs flat_view_inputs(std::string query) const;
    void filter_tree_rows();
    // The gallery position at the focused row (the gallery builds on it).
    void sync_gallery_to_focus();

    // ---- The list kept on the same files ----

    // Before rows come, go or move: remembers the rows the details list or the icon grid shows, the
    // focused one first when `focus_first` and it shows, so that keep_view puts the first of them still
    // listed back where it was on screen. Rows that come or go above the top row thus move the scroll
    // with them. Nothing is held at the top of the list without a shown focus (the list's start stays in
    // view), nor when an anchor is held already.
    void hold_view(bool focus_first);
    // Once the rows are final (no rows job to land): scrolls the list so that the first held file still
    // listed is where it was on screen, and lets the anchor go. A scroll made since it was held wins.
    void keep_view();

    // ---- Column chain of the column view ----

    // Selects `path` in column k and drops every column to its right (their pending listings are
    // cancelled); a folder opens a new column. Answers the listing the caller is to start when the
    // new column's folder is neither listed nor being listed. Nothing for a column beyond the chain.
    std::optional<ListingRequest> open_column(std::size_t k, const std::filesystem::path& path, bool is_folder);
    // Entering the column view: the chain is kept while it starts at the location with a selection;
    // otherwise it becomes the location alone, and a focused row of the location is carried into it.
    void reset_columns();
    // The chain back to the location alone, nothing selected (a navigation).
    void clear_columns();
    // The first column whose selected item is the focus.
    std::optional<std::size_t> column_of_focus() const;
    // The column the keys and the commands act on: the one holding the focus, else the first.
    std::size_t focused_column() const;
    // The folder the tab's commands act on (select all, paste, new folder, the counts): the location,
    // and in the column view the folder of the focused column, the one a person is looking at.
    std::filesystem::path command_folder() const;
    // Whether the view shows an item of that path: a visible row, or in the column view an item of a
    // column.
    bool shows_path(const std::filesystem::path& path) const;
    // The entry indices of column k's folder in listing order; empty beyond the chain or while the
    // folder is not listed.
    std::span<const std::uint32_t> column_entries(std::size_t k) const;
    // The first column that lists a path, and the path's row in it.
    struct ColumnRow {
        std::size_t column = 0;
        std::size_t row = 0;
    };
    std::optional<ColumnRow> column_row_of(const std::filesystem::path& path) const;
    // The entry the preview column shows: the last column's selected item when it is a file.
    std::optional<std::uint32_t> column_preview_entry() const;
    // After a reload in the column view: the chain's folders that still exist are listed again and
    // keep their selections, the focus returns to the deepest selection; the rest of the chain goes.
    void relist_columns();

    // ---- Column view geometry (widths of the leaf's content) ----

    float columns_area_width(float view_width) const;
    float columns_scroll_max(float view_width) const;
    float columns_scroll_x(float view_width) const;
    float column_scroll_y(std::size_t column, float view_height) const;
    std::optional<float> column_preview_x(float view_width) const;
    bool preview_splitter_hit_test(float x, float y, float width, float height, float bottom_inset,
                                   float top_offset) const;
    bool column_checkbox_hit_test(float x, float width, std::size_t column) const;

    // ---- Gallery position and preview state ----

    // Moves the gallery's asked position by whole items (from the rounded position), within the rows.
    void gallery_step(std::int32_t delta);
    // Sets the gallery's asked position (not rounded), within the rows; scrubbing the filmstrip.
    void set_gallery_position(float position);
    // The path the view previews: the focused entry in the details list and icon grid while the
    // side detail panel shows, the drawn item of the gallery, the preview entry of the column view.
    std::optional<std::filesystem::path> preview_target() const;
    // The entry of that path.
    const files::FileEntry* preview_target_entry() const;
    // The column view's preview entry: the focused entry of the last column when it is a file.
    std::optional<std::filesystem::path> column_preview_path() const;
    void zoom_in_preview();
    void zoom_out_preview();
    void remember_preview_zoom();
    // A new preview target: its remembered zoom and rotation, the pan reset.
    void restore_preview_view();
    // The quarter turns remembered for the preview target (0 without one).
    std::uint32_t target_rotation() const;
    // Turns the preview target by quarter turns (negative to the left); its remembered rotation stays
    // in 0..3.
    void rotate_preview(std::int32_t quarter_turns);
    // Sets the PDF page, clamped to the document; answers the page set.
    std::uint32_t set_pdf_page(std::int32_t page, std::uint32_t count);
    // Where the view draws its preview in a leaf of that content size (leaf-relative); none when
    // the view has no room for one. preview_layout is the same but the gallery's whole main area.
    std::optional<ui::Rect> view_layout(float width, float height, float bottom_bar) const;
    std::optional<ui::Rect> preview_layout(float width, float height, float bottom_bar) const;

    // ---- Row queries ----

    std::span<const std::uint32_t> match_positions(const VisibleRow& row) const;
    std::string_view entry_path_bytes(std::uint32_t entry) const { return files::path_bytes(entries[entry]); }
    std::optional<std::filesystem::path> row_path(std::size_t i) const;
    std::optional<std::size_t> visible_index_of(const std::filesystem::path& path) const;
    std::optional<std::size_t> focused_entry_index() const;
    bool is_focused_path(const std::filesystem::path& path) const;
    std::size_t row_count(float width) const;

    const render::TextLabel& cell_label(std::uint32_t entry, std::size_t cell) const;
    const render::TextLabel& name_label(std::uint32_t e) const { return cell_label(e, 0); }
    const render::TextLabel& date_label(std::uint32_t e) const { return cell_label(e, 2); }
    const render::TextLabel& type_label(std::uint32_t e) const { return cell_label(e, 3); }
    const render::TextLabel& folders_label(std::uint32_t e) const { return cell_label(e, 4); }
    const render::TextLabel& files_label(std::uint32_t e) const { return cell_label(e, 5); }
    const render::TextLabel& size_label(std::uint32_t e) const { return cell_label(e, 6); }

    // ---- Child listings (the least the folder expansion needs) ----

    // Appends listed rows as children of `folder`; the final chunk marks the folder listed (an empty
    // final chunk records a folder with no children) and ends its pending listing. Children of a
    // selected folder are selected as they arrive. Ignored once the folder is listed. Answers the
    // indices of the new entries.
    // `prepared`: the listing the rows were taken from, whose companions worked out on the pool come
    // with them.
    EntryRange ingest_children_chunk(const std::filesystem::path& folder, std::vector<files::FileEntry> rows, bool final,
                                     PreparedRows prepared = {});
    // The same, the rows moved from where they are (a slice of the listing's own).
    EntryRange ingest_children_rows(const std::filesystem::path& folder, std::span<files::FileEntry> rows, bool final,
                                    PreparedRows prepared = {});
    // A big listing of `folder` taken whole at its first chunk, when it came with blank rows ahead for as
    // many entries as the tab has (and nothing else of the folder came, and no selection carries into it):
    // the tab's entries move into those rows and the listing's vectors become the tab's, rather than its
    // rows moving over a slice at a time. The range of the rows taken; none when it cannot be.
    std::optional<EntryRange> take_listing_whole(const std::filesystem::path& folder, files::ChildListing& listing);
    // The tab's rows stand in the order of a listing (by name from the first, folders first): a listing's
    // rows go among them as they come, with no comparisons.
    bool sorted_as_listed() const;
    // Room for a listing of `count` rows coming in (`pending`: some wait for their sizes and times), made
    // at its first chunk: growing the rows as the chunks come would move them all at once, and memory
    // first written by this thread maps a page at a time.
    // `room`: made on the pool for it; what of it is big enough is taken (the tab's own arrays go into it).
    void make_room_for_rows(const std::filesystem::path& folder, std::size_t count, bool pending,
                            RowRoom* room = nullptr);
    // Room for `count` new items of the folder of `folder_key` among the rows, the entries, their keys
    // and the folder's children: taken from the room kept ahead (nothing moves), else from room made on
    // the pool, else grown here with room kept ahead again; and when what is left ahead runs low, the
    // next room is made on the pool.
    void keep_room_ahead(const std::string& folder_key, std::size_t count);
    // A listed folder's rows whose sizes and times are still to be read (child_metadata_paths) get them
    // read on the pool: by a job of their own, or, while the tab's job runs, by one after it.
    void hold_child_metadata(const std::filesystem::path& folder);
    // Some of the folder's rows have come in, not yet the last: the rest of that listing is on its way,
    // and no other listing of the folder may add rows beside it.
    bool listing_under_way(const std::filesystem::path& folder) const;
    // The folder of `key` needs no new listing: it is listed, one is pending, or its rows are coming in.
    bool listing_known(const std::string& key) const;
    // A listing of the folder of `key`, pending from now on; none when one is known (listing_known).
    std::optional<ListingRequest> request_listing(const std::string& key);

    // ---- Folders followed by the watch, and their changes taken in place ----

    // The folders whose rows the view shows, as keys, the most wanted first: the location, the
    // column chain's (in the column view), the folders opened in the tree, and in expanded mode every
    // folder listed below the location. Only listed folders.
    std::vector<std::string> followed_folders() const;
    // The entry of a listed folder's item of that name; none when it has none.
    std::optional<std::uint32_t> child_of(std::string_view folder_key, std::string_view name) const;
    // Items of a listed folder changed on disk: `rows` are the items made or changed (read now), `gone`
    // the names no longer there. A row of the same name and kind takes the fresh size, time and type in
    // place; others come in as new rows, and gone items go with everything listed below them. The
    // selection, focus, expansion, filter and the column chain are kept where their paths still exist.
    // Nothing for a folder the tab has not listed. The rows are rebuilt (take_new_rows).
    FolderChanges apply_folder_changes(const ui::TextShaper& text, const std::filesystem::path& folder,
                                       std::vector<files::FileEntry> rows, std::span<const std::string> gone);
    // The rows after rows came or went (`new_entries` are the new ones): merged into expanded mode's
    // order where its sort allows, else built again (a big flat tab's on the pool).
    // `from`: what is known of where they came from.
    void take_new_rows(const ui::TextShaper& text, std::span<const std::uint32_t> new_entries, NewRowsFrom from = {});
    // Whether the rows are a tree of folders opened by their arrows that takes new rows in place: no
    // expanded mode or filter, both kinds shown, sorted by a value every row has from its listing on.
    bool tree_rows_mergeable() const;
    // Puts new entries into such a tree (each under its folder's row, among its folder's items at its
    // place, after those it equals), with the counts; those of a folder that does not show stay out.
    // False, changing nothing, when the rows are to be built again instead.
    bool merge_into_tree(std::span<const std::uint32_t> new_entries, NewRowsFrom from = {});
    // A listed folder listed again (it changed): its rows become these, as apply_folder_changes takes
    // them, items that are not among them gone.
    FolderChanges apply_relisting(const ui::TextShaper& text, const std::filesystem::path& folder,
                                  std::vector<files::FileEntry> rows);
    // A folder listed again whose differences from its rows are known (listing_differences): they are
    // taken as apply_relisting takes them.
    FolderChanges take_compared(const ui::TextShaper& text, const std::filesystem::path& folder, HeldChanges differences);
    // Whether the folder's rows are in listing order, so that a fresh listing is compared with them in
    // one walk of both.
    bool compares_in_one_walk(std::string_view folder_key) const;
    ComparedRows compared_rows(std::string_view folder_key) const;
    // A big folder listed again is compared with its rows on the pool (true, the listing taken); the
    // caller takes the comparison when it ends (take_comparisons). False for one compared at once.
    bool compare_on_pool(files::ChildListing& listing, const files::WakeFn& wake);
    // The comparisons that ended (UI thread); those a change of the tab's rows stopped start again.
    std::vector<std::shared_ptr<ListingComparison>> take_comparisons();
    // A listing of the folder again; the caller starts it (start_child_listings with relist). One
    // under way is replaced (it may have read the folder before the change that asks for this one), and
    // the changes held for the folder go: the new listing reads the folder after they were read. None
    // for a folder the tab does not list.
    std::optional<ListingRequest> request_relisting(const std::filesystem::path& folder);
    // Whether a listing of the folder again, sent with that request's flag, is the one the tab waits
    // for: not one replaced by a newer request, nor one a listing read since has made needless.
    bool awaits_relisting(const std::filesystem::path& folder, const SharedFlag& request) const;
    // Changes of a folder's items, reported while a listing of it again is under way, are held until
    // that listing is taken (then take_held_changes gives them, in order); false, holding nothing, when
    // none is under way: they are to be taken now.
    bool hold_changes(const std::filesystem::path& folder, HeldChanges& changes);
    std::vector<HeldChanges> take_held_changes(const std::filesystem::path& folder);
    // Takes changes of a folder's items into the rows: at once when they are few and none of the
    // folder's wait untaken; else they wait untaken, for take_untaken_slice to take a slice at a time
    // (the first with the names gone and the rows that come in their place).
    FolderChanges take_changes(const ui::TextShaper& text, const std::filesystem::path& folder, HeldChanges changes);
    // The next slice of a folder's untaken changes (nothing applied when none wait).
    FolderChanges take_untaken_slice(const ui::TextShaper& text, std::string_view folder_key);
    // Ends the listing of a folder again under way (its job's flag set), keeping the changes held for it.
    void cancel_relisting(std::string_view folder_key);
    // The same, and drops the changes held for it and those not yet taken.
    void end_relisting(std::string_view folder_key);
    // Takes entries out (ascending indices), with every index into the rows, the children lists, the
    // expanded-mode order and the labels moved along; the paths and lists of the entries themselves
    // are the caller's to drop. In expanded mode a few taken out may have the last entries moved into
    // their places (their rows keep the order a full sort gives); otherwise the entries keep their order.
    void remove_entries(std::span<const std::uint32_t> doomed);
    // The same, each entry after the first one taken out moved up.
    void remove_by_compacting(std::span<const std::uint32_t> doomed);

    // ---- Folder expansion and expanded mode ----

    // Opens or closes a folder in the tree. Collapsing cancels a listing still running; children
    // already listed, or still coming in, stay and reappear at once on the next expand.
    ExpandResult toggle_expanded(const ui::TextShaper& text, const std::filesystem::path& folder);
    bool row_has_expander(std::size_t row) const;
    // Queues a plain folder for expanded mode's listings (not when listed, pending or under way).
    void queue_expansion(std::size_t entry);
    // Starts queued listings while fewer than EXPANDED_MODE_MAX_PENDING run; past the entry limit
    // sets `truncated` and empties the queue.
    std::vector<ListingRequest> pump_expansion_queue();
    // Empties `pending_listings`, setting each job's flag.
    void cancel_pending_listings();
    // Flips expanded mode; when it is on, queues every entry and answers the listings to start.
    std::vector<ListingRequest> toggle_expanded_mode(const ui::TextShaper& text);
    // Queues every entry for expanded mode's listings and answers those to start now (the mode's
    // start, and its continuation after a reload).
    std::vector<ListingRequest> queue_every_folder();
    // The Tab's row order of two entries (its sort key, direction and grouping); in expanded mode, entries
    // that compare equal in different folders stand in their folders' order (the location's own first).
    std::strong_ordering compare_entries(std::uint32_t a, std::uint32_t b) const;
    // Puts expanded mode's rows that compare equal by the sort (sorted already) in their folders' order,
    // as compare_entries has them.
    void order_ties_by_folder(std::vector<VisibleRow>& rows) const;
    // " ▸ " and the entry's parent folder relative to the location; empty when the parent is the
    // location or not below it.
    std::string relative_entry_path(std::uint32_t entry) const;

    // ---- Folder statistics ----

    // One statistics job per plain folder among the indices, each a count of its own that the row waits
    // for from now on (the reports of a count asked before are not taken).
    void start_dir_stats(std::span<const std::uint32_t> indices, const files::Sender<files::DirStatsUpdate>& sender,
                         const files::WakeFn& wake);
    // Stores statistics into the folder entry of that path (the hint first, else the first entry
    // with the path) and re-shapes its three count cells when its labels are built. A count's report
    // goes only into the entry that waits for that count; figures of none (a cached count, sizes grown
    // in place) go in as the entry waits for its own. False when no folder entry has the path or it waits
    // for another count.
    bool apply_dir_stat(const ui::TextShaper& text, const std::filesystem::path& path,
                        std::optional<std::uint32_t> hint, const files::FolderStats& stats);
    // Stores statistics into a folder entry now, its size their bytes; rows sorted by the number that
    // changed are due to be sorted again.
    void store_dir_stat(std::uint32_t index, const files::FolderStats& stats);

    // ---- Navigation and history ----

    void navigate(const ui::TextShaper& text, const std::filesystem::path& path);
    bool go_to(const ui::TextShaper& text, const std::filesystem::path& path);
    bool go_back(const ui::TextShaper& text);
    bool go_forward(const ui::TextShaper& text);
    bool go_up(const ui::TextShaper& text);
    // Lists `location` into the Tab; true when the listing failed.
    bool load_entries();
    // Takes a listing's rows with their name keys, fingerprint, order and icon keys, the location's
    // children all of them.
    void take_listing(files::Listing listing);
    // Relists the location keeping expanded folders (in expanded mode every folder listed so far),
    // folder statistics, and the selection, anchor and focus where their paths still exist; answers
    // the indices of plain folders without statistics.
    std::vector<std::uint32_t> reload(const ui::TextShaper& text);
    void set_missing_notice(const ui::TextShaper& text, bool on);
    // Re-lists the location as a navigation to itself would (new generation, expansion dropped),
    // keeping history, filter and view settings, and the selection, anchor and focus where their
    // paths are still listed.
    void relist_in_place(const ui::TextShaper& text);
    // Items renamed on disk (by this program or another): every path the tab keeps at or below one of
    // them moves to the item's new path (the selection, focus and anchor, the folders opened in the tree,
    // the column chain, the location with its history and trail). A tab whose location moved lists it
    // again whole there; otherwise the opened folders that moved are listed at their new paths: answers
    // those listings, for the caller to start. The rows of the old paths are left to the change of the
    // folder that held the renamed items.
    std::vector<ListingRequest> follow_moves(const ui::TextShaper& text, const PathMoves& moves);

    // ---- Selection and focus ----

    std::vector<std::filesystem::path> selected_paths() const;
    bool is_selected(const std::filesystem::path& path) const;
    // Whether an entry's path is selected, without building a key for listing paths.
    bool entry_selected(std::uint32_t entry) const;
    bool clear_selection(const ui::TextShaper& text);
    void toggle_select(const ui::TextShaper& text, const std::filesystem::path& path);
    void extend_selection(const ui::TextShaper& text, const std::filesystem::path& path, bool shift, bool ctrl);
    void select_all_visible(const ui::TextShaper& text);
    void set_selection(const ui::TextShaper& text, const std::vector<std::filesystem::path>& paths,
                       const std::vector<std::filesystem::path>& subtree_paths);
    void set_subtree_selected(const std::filesystem::path& path, bool on);
    void collect_descendants(const std::filesystem::path& path, std::vector<std::filesystem::path>& out) const;
    std::size_t selected_descendant_count(const std::filesystem::path& path) const;
    bool all_visible_selected() const;
    // The item picked at a path (selected, focused, or any row's): as its row shows it, but which item it
    // is as it was picked (picked_as); the path alone without a row.
    files::PickedItem picked_item(const std::filesystem::path& path) const;
    files::PickedItem picked_entry(std::uint32_t entry) const;
    // A path no row shows: the item picked there where picked_as remembers it, else the path alone.
    files::PickedItem picked_item_alone(const std::filesystem::path& path) const;
    // The same of many paths, in their order.
    std::vector<files::PickedItem> picked_items(const std::vector<std::filesystem::path>& paths) const;
    // The selection as a file operation takes it (top-most paths, no drive root), each as picked, in
    // the rows' order.
    std::vector<files::PickedItem> picked_selection() const;
    // An operation found other items at picked paths and left them alone (the person is told): the items
    // there now are those picked at those paths from now on.
    void repick(std::span<const files::ChangedItem> changed);
    // Picks whose paths' rows are about to show other items: what they were, to be looked for among the
    // rows that come (keep_lost_picks).
    struct LostPick {
        std::string key;
        files::ItemId item;
        bool selected = false, focused = false, anchored = false;
    };
    // The keys of the focus and the anchor (empty without).
    struct PickKeys {
        std::string focus, anchor;
    };
    PickKeys pick_keys() const;
    // The pick at a path (selected, focused or anchored) whose row shows `row_item`, if it is one, as it
    // was picked (known identities only).
    std::optional<LostPick> pick_at(const PickKeys& keys, std::string_view key, files::ItemId row_item) const;
    // Every pick of the rows as it was picked (known identities only), before the rows are listed again;
    // after it, those whose paths' rows show other items are looked for among all rows (keep_lost_picks).
    std::vector<LostPick> picks_as_picked() const;
    void keep_picks(std::vector<LostPick> before);
    // Each lost pick goes to the entry among `candidates` (its folder's) that shows its item (the
    // selection, focus and anchor move there); one not found stays at its path, its item remembered
    // (picked_as), while a row is there, and is dropped with the row's path otherwise.
    // With `candidates` empty and `everywhere`, every entry is looked at.
    void keep_lost_picks(std::vector<LostPick> lost, std::span<const std::uint32_t> candidates, bool everywhere = false);
    // The entry listed at a path (as a key); none when no listed folder of the tab holds it.
    std::optional<std::uint32_t> entry_at(std::string_view key) const;
    // Forgets what picked_as keeps of paths that are picked no more.
    void forget_unpicked();
    void move_focus_by(std::int32_t delta);
    void scroll_focus_into_view(float viewport_height);
    // Scrolls the details list so that the row of `path` lies wholly in view; false when no visible
    // row shows the path (filtered out, inside a closed folder, gone).
    bool scroll_path_into_view(const std::filesystem::path& path, float viewport_height);
};

// Holds the tab's view (Tab::hold_view) while it lives and keeps it (Tab::keep_view) when it ends: around
// what makes rows come, go or move.
struct ViewKept {
    Tab& tab;
    ViewKept(Tab& t, bool focus_first) : tab(t) { tab.hold_view(focus_first); }
    ~ViewKept() { tab.keep_view(); }
    ViewKept(const ViewKept&) = delete;
    ViewKept& operator=(const ViewKept&) = delete;
};

// Destroys a run of Tabs, each as its destructor does.
void drop_tab_slice(std::vector<Tab>& tabs);

// The Tabs of a restored leaf.
std::vector<Tab> build_tabs_from_specs(const ui::TextShaper& text, const std::vector<SavedTabSpec>& specs);

// The view of a Tab just opened by the user, from the setting new_tab_view.
void apply_new_tab_view(Tab& tab, const Tab& current);

// The ordering and filtering core of rebuild_view: (entry index, score) rows, with the match
// byte offsets appended to `matches`. Stops early, leaving a partial result, once `cancelled`
// answers true.
void order_entries(std::span<const files::FileEntry> entries, SortKey key, bool ascending, Grouping grouping,
                   const files::NameKeyView& names, std::string_view query, std::vector<VisibleRow>& out,
                   std::vector<std::uint32_t>& matches, const std::function<bool()>& cancelled = {});

// Whether new rows are merged into rows sorted by `key` (the values it sorts by are there when the rows
// come and do not change behind them), rather than the rows sorted again.
bool merges_new_rows(SortKey key);

// Merges `added` (sorted by `less`) into `order` (sorted by it too); on equal keys the earlier entry
// stays first.
void merge_sorted_indices(std::vector<std::uint32_t>& order, std::span<const std::uint32_t> added,
                          const std::function<bool(std::uint32_t, std::uint32_t)>& less);

// The flat view of the inputs; empty and incomplete once `cancelled` answers true.
FlatView compute_flat_view(const FlatViewInputs& in, const std::function<bool()>& cancelled = {});

// One easing step of the drawn preview rotation (quarter turns, kept in [0, 4)) toward a rotation of
// 0..3 turns, the nearer way round, by the easing factor; exactly the goal once within 0.001.
float ease_rotation(float shown, std::uint32_t goal, float factor);

// The "Filter …" placeholder of a filter box.
std::string filter_hint_text(std::uint64_t shown, std::size_t selected, bool truncated);

// ---- Row metrics shared by the views ----

float rows_top_offset(ViewMode mode, const ui::PaneMetrics& metrics);
float view_item_height(float zoom_shown, ViewMode mode);
// Columns of the icon grid at a width and shown zoom (the icon grid owns the exact table).
std::size_t icon_grid_columns(float width, float zoom_shown);
float icon_grid_cell_height(float zoom_shown);

// ---- Texts of locations ----

std::string location_title(const std::filesystem::path& path);
std::vector<std::filesystem::path> path_segments(const std::filesystem::path& path);
std::vector<render::TextLabel> build_trail_labels(const ui::TextShaper& text,
                                                  const std::vector<std::filesystem::path>& segments);
StartPageRows build_start_page_rows(const ui::TextShaper& text);
std::optional<std::size_t> start_page_hit_test(const StartPageLayout& layout, float x, float y,
                                               const StartPageRows& rows);
std::filesystem::path location_for_new_tab(const std::filesystem::path& path);

}  // namespace folvin::panes
