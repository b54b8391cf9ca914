#pragma once
// Drawing of the details view of a leaf's active tab: the column header (sort arrow, select-all
// box, hover and separators, the resize grip bar) and the visible rows with their fills, tree
// indent, expander, check box, count badge, icon, name, tag dots and column cells; for This PC the
// drive facts with a usage bar. Also the seven cached labels of a row and the shared list
// routines (row fill, check box, usage bar).
//
// Drawing reads state only and never shapes text: row labels are built ahead for the rows in view
// (ensure_row_labels), and a row whose labels are not built yet draws empty for one frame.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/entry.h"
#include "files/file_types.h"
#include "files/tags.h"
#include "panes/details_geometry.h"
#include "panes/pane_tree.h"
#include "panes/tab.h"
#include "render/text.h"
#include "settings/theme.h"
#include "ui/frame_builder.h"
#include "ui/text_shaper.h"

namespace folvin::panes {

// The fixed labels a leaf draws with, owned by the UI state (shaped once, relabelled with the
// language): glyph marks, the "Name" header, the column headers, the digits.
struct LeafLabels {
    const render::TextLabel* plus = nullptr;         // "+"
    const render::TextLabel* close = nullptr;        // "×"
    const render::TextLabel* arrow_left = nullptr;   // "←"
    const render::TextLabel* arrow_right = nullptr;  // "→"
    const render::TextLabel* arrow_up = nullptr;     // "↑"
    const render::TextLabel* arrow_down = nullptr;   // "↓"
    const render::TextLabel* tri_down = nullptr;     // "▾"
    const render::TextLabel* tri_right = nullptr;    // "▸"
    const render::TextLabel* ellipsis = nullptr;     // "…"
    const render::TextLabel* check = nullptr;        // "✓"
    const render::TextLabel* name_header = nullptr;  // "Name" / "名称"
    const std::array<render::TextLabel, 10>* column_headers = nullptr;  // build_column_header_labels
    const std::array<render::TextLabel, 10>* digits = nullptr;
    const render::TextLabel* slash = nullptr;
    const std::array<render::TextLabel, 10>* column_headers_short = nullptr;  // build_column_header_short_labels
};

// The header texts in the current language: slots 0..4 the details columns by kind, 5..9 the
// drive columns of This PC.
std::array<std::string_view, 10> column_header_texts();
std::array<render::TextLabel, 10> build_column_header_labels(const ui::TextShaper& text);
// The shorter forms a header too narrow for its text shows, in the same slots ("Date", "文件夹"); a text
// with no shorter form is given as it stands.
std::array<std::string_view, 10> column_header_short_texts();
std::array<render::TextLabel, 10> build_column_header_short_labels(const ui::TextShaper& text);
// The header label of a column kind, from the details or the drive set.
const render::TextLabel& column_header_label(const std::array<render::TextLabel, 10>& labels, ColumnKind kind,
                                             bool drive_list);

// The parent suffix of a row: " ▸ " and the parent folder relative to the location, empty when the
// parent is the location itself or not below it.
std::string parent_suffix_text(const std::filesystem::path& location, std::string_view entry_path);

// What the Folders, Files and Size cells of a plain folder row say: its counts once they came in
// (progress or final), "…" while a count is asked for or under way, and nothing when the folder is not
// counted (`counted` false: a row below the first level in expanded mode) or could not be read.
std::array<std::string, 3> folder_stats_cells(const files::FolderStats* stats, bool counted = true);

// Shapes the seven labels of an entry: name, parent suffix, then date, type, folders, files, size
// (a drive: type, file system, free space, total size, empty). `counted`: as folder_stats_cells.
EntryLabels build_row_labels(const ui::TextShaper& text, const files::FileEntry& entry, std::string_view parent_suffix,
                             bool counted = true);

// Builds the labels of visible rows [first, last) that have none; tells how many were built.
std::size_t ensure_row_labels(Tab& tab, const ui::TextShaper& text, std::size_t first, std::size_t last);
// The same for entries given by index (the column view's rows).
std::size_t ensure_entry_labels(Tab& tab, const ui::TextShaper& text, std::span<const uint32_t> entries);

// The expander rule: no expander while a filter is set, in expanded mode, beyond the rows, for a
// file or drive row, or for a folder whose complete statistics count nothing, or that was listed
// empty unless counted since with items in it.
bool row_has_expander(const Tab& tab, std::size_t row);

// Whether a row's folder opens under it by its arrow's place or Right: a folder row (not a drive) while
// no filter is set and not in expanded mode, whatever its statistics or an earlier listing said (either
// may be stale: opening the folder lists it, or compares its rows with it).
bool row_can_expand(const Tab& tab, std::size_t row);

// A row is shown expanded: no filter, a plain folder, and expanded mode or its path expanded.
bool row_shown_expanded(const Tab& tab, const files::FileEntry& entry);

// The 14 × 14 check box with its top-left corner at (x, y); checked: entry 29 with a white "✓"
// whose baseline sits at 0.7 of the row the box is centred in; unchecked: entry 9 with an inner box
// in entry 19.
void draw_check_box_at(ui::FrameLayer& layer, float x, float y, bool checked, const render::TextLabel& check,
                       float row_height, uint16_t font_px, const settings::ThemeColors& theme);
// The check box centred in a row starting at row_top.
void draw_check_box(ui::FrameLayer& layer, float x, float row_top, bool checked, const render::TextLabel& check,
                    float row_height, uint16_t font_px, const settings::ThemeColors& theme);

// A 3-px usage bar: the track in entry 8, the used part (fraction clamped to 0..1) in entry 29, or
// 31 from 90 % on.
void push_usage_bar(ui::FrameLayer& layer, float x, float y, float width, float fraction,
                    const settings::ThemeColors& theme);

// Up to three overlapping tag dots 5.5 px apart from x: a 12-px ring with a 9-px tag-colour disc.
void push_tag_dots(ui::FrameLayer& layer, const files::TagDots& dots, float x, float y_centre, ui::PackedColor ring);
// Width a row reserves for n dots: (n − 1) × 5.5 + 9 + 7, 0 for none.
float tag_dots_width(std::size_t n);

// The decimal digits of a count, most significant first.
std::string decimal_digits(uint64_t count);

// The content rectangle of the view: offsets from the leaf's corner, its size (height from that
// top) and the bottom reserve (bottom bar, plus a detail panel at the bottom).
struct ContentRect {
    float x_off = 0, y_off = 0, w = 0, h = 0, bottom_reserve = 0;
};

// The UI's hover and gesture records as they concern the panes; each names its leaf.
struct PaneHover {
    uint32_t header_leaf = 0;
    uint8_t header_code = kNoColumn;  // 255 Name, a kind, 254 none
    uint32_t grip_leaf = 0;
    uint8_t grip_code = kNoColumn;
    uint32_t stat_leaf = 0;
    std::size_t stat_row = 0;
    uint8_t stat_code = kNameColumn;  // a statistics kind, 255 none
    std::optional<std::pair<uint32_t, ColumnKind>> header_drag;  // a started column-header drag
    std::optional<std::pair<uint32_t, uint8_t>> column_resize;   // a column-border resize
    float cursor_x = 0, cursor_y = 0;                            // window coordinates
};

// A decoded picture as the views draw it: its preview texture and its pixel size.
struct ViewImage {
    uint64_t texture = 0;
    uint32_t width = 0, height = 0;
};

// What lives in later parts of the program, reached through a table of functions; any may be
// empty.
struct LeafServices {
    // The 256-px thumbnail of a file (an image, else a PDF's first page) once it is loaded.
    std::function<std::optional<ViewImage>(const std::filesystem::path& path)> thumbnail;
    // The large system icon of a file type or drive once it is loaded.
    std::function<std::optional<ViewImage>(const files::IconKey&)> large_icon;
    // The images a folder shows on its cards; empty while it is scanned or when it holds none.
    std::function<std::span<const std::filesystem::path>(std::string_view folder)> folder_images;
    // The preview of the gallery's current item in its image rect (an image, a PDF page or a text);
    // false when there is nothing of the kind to draw, so the view draws the item's icon.
    std::function<bool(ui::FrameBuilder&, const PaneLeaf&, const Tab&, const Rect& fit, const Rect& area,
                       const Rect& docked_area)>
        draw_gallery_preview;
    // The icon atlas slot of a key; none while the icon is not loaded.
    std::function<std::optional<uint32_t>(const files::IconKey&)> icon_slot;
    // The sidebar's Bookmarks section holds the location.
    std::function<bool(const std::filesystem::path&)> is_bookmarked;
    // The batch-rename proposal for a path in this leaf: its label and whether it is valid.
    std::function<const render::TextLabel*(uint32_t leaf_id, std::string_view path, bool& valid)> rename_proposal;
    // While the batch-rename dialog is open over this leaf: whether the path is one of its rows (an item
    // it renames or shows as kept); none while no dialog is open there.
    std::function<std::optional<bool>(uint32_t leaf_id, std::string_view path)> batch_rename_holds;
    // The detail panel's content and the PDF boxes.
    std::function<void(ui::FrameBuilder&, const PaneLeaf&, const Rect& panel)> draw_detail_panel;
    // The column view's preview column in its rect (window coordinates).
    std::function<void(ui::FrameBuilder&, const PaneLeaf&, const Rect& panel)> draw_column_preview;
    std::function<void(ui::FrameBuilder&, const PaneLeaf&, const LeafRect&, bool focused)> draw_pdf_boxes;
};

// Whether a view draws a selected entry's check box ticked: always, but while the batch-rename dialog is
// open over the leaf only for the items it renames (an item made or renamed meanwhile may be selected
// without being one of them).
bool shown_ticked(const LeafServices* services, uint32_t leaf_id, std::string_view path, bool selected);

// The name a view draws for an entry of a leaf: the batch-rename proposal while the dialog holds one
// for the path (then in entry 22 when it cannot be applied), else the entry's own name in `colour`.
const render::TextLabel& shown_name(const LeafServices* services, uint32_t leaf_id, std::string_view path,
                                    const render::TextLabel& own, ui::PackedColor& colour,
                                    const settings::ThemeColors& theme);

struct DetailsDraw {
    const Tab* tab = nullptr;
    const PaneLeaf* leaf = nullptr;
    float leaf_x = 0, leaf_y = 0;
    ContentRect content;
    const PaneHover* hover = nullptr;
    const LeafServices* services = nullptr;
    const LeafLabels* labels = nullptr;
    uint16_t font_px = 14;
};

// Draws the header and the rows of the view onto layer 0.
void draw_details_list(ui::FrameBuilder& builder, const DetailsDraw& d, const ui::PaneMetrics& m,
                       const settings::ThemeColors& theme);

}  // namespace folvin::panes
