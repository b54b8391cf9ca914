/*
 * Builds the text of the details list ahead of time and then paints it, header first and rows
 * after. The ensure functions shape missing labels into tab.entry_labels, one slot per entry, and
 * the drawing code reads those slots without shaping anything itself. A draw call lays the columns
 * out twice, with the dragged column for the header and without it for the rows, then paints row
 * fills, row contents and lastly the grip bar. Paths are compared in key form throughout, so the
 * selection, expanded and children lookups depend on row_key agreeing with path_key.
 */
#include "panes/details_list.h"

#include <algorithm>
#include <cmath>

#include "files/file_clipboard.h"
#include "files/tags.h"
#include "panes/path_keys.h"
#include "settings/settings_values.h"
#include "ui/draw_primitives.h"
#include "ui/formatting.h"

namespace folvin::panes {

namespace {

using ui::PackedColor;

// Read at call time, so labels shaped before a language change keep their old text until they are
// built again.
bool english() { return settings::LANGUAGE.load(std::memory_order_relaxed) == 1; }

// Listing paths are normally already in key form; only odd spellings pay for normalising.
bool needs_normalising(std::string_view b) {
    // The size test keeps the root "/" from counting as a path with a trailing slash.
    if (b.size() > 1 && b.back() == '/') return true;
    if (b.find("//") != std::string_view::npos || b.find("/./") != std::string_view::npos) return true;
    return b.size() > 2 && b.ends_with("/.");
}

// The bytes of a row's path as the path sets key them.
std::string_view row_key(std::string_view bytes, std::string& scratch) {
    // The result borrows either from bytes or from scratch, so it lasts until scratch is written
    // again or the entry's path goes away. "/a/b" comes back as it is, while "/a//b" is rewritten
    // into scratch.
    if (!needs_normalising(bytes)) return bytes;
    scratch = path_key(bytes);
    return scratch;
}

// Scales the alpha the colour already has and leaves red, green and blue alone, so a translucent
// theme colour stays proportionally translucent.
render::Color faded(PackedColor c, float alpha) {
    render::Color f = ui::unpack_rgba(c);
    f[3] *= alpha;
    return f;
}

// A 1 × height line centred on x.
void draw_separator(ui::FrameLayer& layer, PackedColor c, float top, float height, float x) {
    ui::push_rect(layer, x - 0.5f, top, 1, height, c, 0);
}

// A label ending 2 px before x.
void draw_label_right(ui::FrameLayer& layer, const render::TextLabel& label, float baseline, const render::Color& c,
                      uint16_t font_px, float x) {
    render::draw_label(layer.glyphs, label, x - 2.0f - render::measure_label(label), baseline, c, font_px);
}

}  // namespace

std::array<std::string_view, 10> column_header_texts() {
    if (english()) {
        // Slot i and slot i + 5 head the same column: "Folders" in slot 2 turns into "Free Space"
        // in slot 7 for a drive list. Reordering one half without the other puts headings over the
        // wrong cells. The views point at string literals, so they stay valid for the whole run.
        return {"Date Modified", "Type", "Folders", "Files", "Size", "Type", "File System", "Free Space", "Size",
                "% Used"};
    }
    return {"修改日期", "类型", "文件夹数目", "文件数目", "大小", "类型", "文件系统", "可用空间", "大小", "已用比例"};
}

namespace {

std::array<render::TextLabel, 10> shape_headers(const ui::TextShaper& text, const std::array<std::string_view, 10>& texts) {
    std::array<render::TextLabel, 10> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = text(texts[i]);
    return out;
}

}  // namespace

std::array<render::TextLabel, 10> build_column_header_labels(const ui::TextShaper& text) {
    return shape_headers(text, column_header_texts());
}

std::array<std::string_view, 10> column_header_short_texts() {
    // The order must match column_header_texts slot for slot, since the header drawing looks up
    // both forms of a heading with the same index.
    if (english()) return {"Date", "Type", "Folders", "Files", "Size", "Type", "File System", "Free", "Size", "% Used"};
    return {"日期", "类型", "文件夹", "文件", "大小", "类型", "文件系统", "可用", "大小", "已用"};
}

std::array<render::TextLabel, 10> build_column_header_short_labels(const ui::TextShaper& text) {
    return shape_headers(text, column_header_short_texts());
}

const render::TextLabel& column_header_label(const std::array<render::TextLabel, 10>& labels, ColumnKind kind,
                                             bool drive_list) {
    // Returns a reference into labels, so the array must outlive its use. With drive_list set,
    // index 4 becomes 4 + 5 = 9, the "% Used" heading.
    return labels[column_index(kind) + (drive_list ? 5 : 0)];
}

std::string parent_suffix_text(const std::filesystem::path& location, std::string_view entry_path) {
    // Both paths go through path_key first, so the prefix test and the cut by length below work on
    // the same spelling.
    const std::string key = path_key(entry_path);
    const std::size_t slash = key.rfind('/');
    if (slash == std::string::npos) return {};
    // The parent of "/a" is the root itself; cutting at slash 0 would leave an empty string
    // instead.
    const std::string parent = slash == 0 ? std::string("/") : key.substr(0, slash);
    const std::string loc = path_key(location);
    // The test is strict, so an entry lying directly in the location gets no suffix. An empty
    // location, as in the drive list, gives none either.
    if (loc.empty() || !key_is_strict_ancestor(loc, parent)) return {};
    // The cut also drops the slash after the location, which the root already includes. For
    // location "/home" and entry "/home/a/b/c.txt" the parent is "/home/a/b" and skip is 6,
    // leaving "a/b"; for location "/" skip is 1.
    const std::size_t skip = loc == "/" ? 1 : loc.size() + 1;
    return " \u25b8 " + parent.substr(skip);
}

std::array<std::string, 3> folder_stats_cells(const files::FolderStats* stats, bool counted) {
    // Zero counts mean something only once the count is complete. Unfinished stats with 0 folders
    // and 0 files still read as waiting, while finished ones show real zeros.
    const bool arrived = stats && (stats->complete || stats->folders > 0 || stats->files > 0);
    if (!arrived) return counted ? std::array<std::string, 3>{"\u2026", "\u2026", "\u2026"} : std::array<std::string, 3>{};
    // Tested before the counts are formatted, so a folder that could not be read shows blank cells
    // even if some items had been counted.
    if (stats->unreadable) return {};
    return {ui::format_count(stats->folders), ui::format_count(stats->files), ui::format_size(stats->bytes)};
}

EntryLabels build_row_labels(const ui::TextShaper& text, const files::FileEntry& e, std::string_view parent_suffix,
                             bool counted) {
    // Cells 2 to 6 line up with the five columns: the drawing code fetches cell column_index(kind)
    // + 2. Cells 0 and 1 are the name and its suffix.
    EntryLabels l;
    l.cells[0] = text(e.name);
    l.cells[1] = text(parent_suffix);
    if (e.drive) {
        // A total of 0 is taken as unknown, and both free space and total then show a dash rather
        // than a size of zero.
        const bool known = e.drive->total > 0;
        l.cells[2] = text(e.type_text);
        l.cells[3] = text(e.drive->fs_name);
        l.cells[4] = text(known ? ui::format_size(e.drive->free) : std::string("\u2014"));
        l.cells[5] = text(known ? ui::format_size(e.drive->total) : std::string("\u2014"));
        // The last drive column is painted as a usage bar from the entry's numbers, so its label
        // stays empty.
        l.cells[6] = text("");
        return l;
    }
    l.cells[2] = text(ui::format_datetime_minutes(e.modified));
    l.cells[3] = text(e.type_text);
    if (!e.is_dir) {
        l.cells[4] = text("");
        l.cells[5] = text("");
        l.cells[6] = text(ui::format_size(e.size));
        return l;
    }
    // A link to a folder is never counted: its count cells stay empty.
    if (e.folder_link) {
        for (std::size_t i = 4; i < 7; ++i) l.cells[i] = text("");
        return l;
    }
    // Missing stats are passed as null, which folder_stats_cells turns into "…" or into blanks
    // depending on counted.
    const std::array<std::string, 3> cells = folder_stats_cells(e.stats ? &*e.stats : nullptr, counted);
    for (std::size_t i = 0; i < 3; ++i) l.cells[4 + i] = text(cells[i]);
    return l;
}

namespace {

bool ensure_entry_label(Tab& tab, const ui::TextShaper& text, uint32_t e) {
    // Row lists may hold an index beyond the entries; such an index builds nothing. entry_labels
    // must have a slot for each entry, as it is indexed without a check of its own.
    if (e >= tab.entries.size()) return false;
    auto& slot = tab.entry_labels[e];
    // A filled slot is kept as it is. When an entry's name, size or stats change, its slot has to
    // be emptied before new text can appear.
    if (slot) return false;
    const files::FileEntry& entry = tab.entries[e];
    // The suffix also serves as the depth test below. In expanded mode at "/home", the folder
    // "/home/a" has no suffix and is counted, while "/home/a/b" carries " ▸ a" and is not.
    const std::string suffix = parent_suffix_text(tab.location, files::path_bytes(entry));
    // Expanded mode counts the location's own folders only.
    const bool counted = !(tab.expanded_mode && !suffix.empty());
    if (entry.metadata_pending) {
        // Listed names first and not read yet: the row shows what its item has now. The row itself
        // gets it from the job reading them all (a sort on the pool may be reading it meanwhile).
        files::FileEntry shown = entry;
        // The metadata is settled into the copy, so the shared entry is not written here.
        files::settle_row_metadata(shown, files::read_row_metadata(entry));
        slot = std::make_unique<EntryLabels>(build_row_labels(text, shown, suffix, counted));
    } else {
        slot = std::make_unique<EntryLabels>(build_row_labels(text, entry, suffix, counted));
    }
    return true;
}

}  // namespace

std::size_t ensure_row_labels(Tab& tab, const ui::TextShaper& text, std::size_t first, std::size_t last) {
    std::size_t built = 0;
    // A last beyond the rows is cut back, and a first at or past it builds nothing, so a range
    // worked out before the rows shrank does no harm.
    last = std::min(last, tab.rows.size());
    for (std::size_t i = first; i < last; ++i) built += ensure_entry_label(tab, text, tab.rows[i].entry) ? 1 : 0;
    return built;
}

std::size_t ensure_entry_labels(Tab& tab, const ui::TextShaper& text, std::span<const uint32_t> entries) {
    std::size_t built = 0;
    for (uint32_t e : entries) built += ensure_entry_label(tab, text, e) ? 1 : 0;
    return built;
}

bool row_can_expand(const Tab& tab, std::size_t row) {
    // The bounds test has to come before rows[row] is read in the next statement.
    if (!tab.filter_query.empty() || tab.expanded_mode || row >= tab.rows.size()) return false;
    const files::FileEntry& e = tab.entries[tab.rows[row].entry];
    return e.is_dir && !e.drive;
}

bool row_has_expander(const Tab& tab, std::size_t row) {
    if (!row_can_expand(tab, row)) return false;
    const files::FileEntry& e = tab.entries[tab.rows[row].entry];
    // Finished statistics with items in them outweigh an empty earlier listing in the test below.
    const bool counted_items = e.stats && e.stats->complete && (e.stats->folders > 0 || e.stats->files > 0);
    thread_local std::string scratch;  // keeps its room: the hover pass asks this on every move
    const auto it = tab.children.find(row_key(files::path_bytes(e), scratch));
    // A folder listed as empty loses its arrow even while its statistics are missing or
    // unfinished; the two returns after this would otherwise keep it.
    if (it != tab.children.end() && it->second.empty() && !counted_items) return false;
    if (!e.stats) return true;
    if (e.stats->folders > 0 || e.stats->files > 0) return true;
    // Nothing counted so far: the arrow stays while the count is running and goes once the
    // finished count is zero.
    return !e.stats->complete;
}

bool row_shown_expanded(const Tab& tab, const files::FileEntry& e) {
    if (!tab.filter_query.empty() || !e.is_dir || e.drive) return false;
    if (tab.expanded_mode) return true;
    std::string scratch;
    // The expanded set is looked up by key form, so an oddly spelled path must be normalised first
    // or its folder would look collapsed.
    return tab.expanded.contains(row_key(files::path_bytes(e), scratch));
}

void draw_check_box_at(ui::FrameLayer& layer, float x, float y, bool checked, const render::TextLabel& check,
                       float row_height, uint16_t font_px, const settings::ThemeColors& theme) {
    if (checked) {
        ui::push_rect(layer, x, y, 14, 14, theme[29], 3);
        // Works back from the box to the top of its row, then down to the text baseline. With a
        // row height of 28 and y = 107 the row top is 100 and the baseline 119.6.
        const float baseline = y - (row_height - 14.0f) / 2.0f + 0.7f * row_height;
        render::draw_label(layer.glyphs, check, x + (14.0f - render::measure_label(check)) / 2.0f, baseline,
                           {1, 1, 1, 1}, font_px);
        return;
    }
    // The border comes from two nested rectangles: the inner one is inset by 1 px on each side and
    // leaves a 1-px frame of the outer one.
    ui::push_rect(layer, x, y, 14, 14, theme[9], 3);
    ui::push_rect(layer, x + 1, y + 1, 12, 12, theme[19], 2.5f);
}

void draw_check_box(ui::FrameLayer& layer, float x, float row_top, bool checked, const render::TextLabel& check,
                    float row_height, uint16_t font_px, const settings::ThemeColors& theme) {
    draw_check_box_at(layer, x, row_top + (row_height - 14.0f) / 2.0f, checked, check, row_height, font_px, theme);
}

void push_usage_bar(ui::FrameLayer& layer, float x, float y, float width, float fraction,
                    const settings::ThemeColors& theme) {
    ui::push_rect(layer, x, y, width, 3, theme[8], 1.5f);
    // std::clamp passes NaN through, as comparisons with it are false, so NaN is replaced by 0
    // first.
    const float f = std::clamp(std::isnan(fraction) ? 0.0f : fraction, 0.0f, 1.0f);
    // A used part of half a pixel or less is left out. At width 100, a fraction of 0.95 fills 95
    // px in entry 31, and 0.004 gives 0.4 px and draws the bare track.
    if (f * width > 0.5f) ui::push_rect(layer, x, y, f * width, 3, f >= 0.9f ? theme[31] : theme[29], 1.5f);
}

void push_tag_dots(ui::FrameLayer& layer, const files::TagDots& dots, float x, float y_centre, PackedColor ring) {
    // The count may exceed the colours held, so it is limited before indexing.
    const std::size_t n = std::min<std::size_t>(dots.count, dots.colors.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = dots.colors[i].to_rgba();
        // A dot without a colour is skipped but keeps its place, because the position comes from
        // i.
        if (!c) continue;
        // The first centre lies 6 px in, so its ring starts exactly at x. Centres are 5.5 px apart
        // and rings 12 px wide, so neighbouring rings overlap.
        const float cx = x + 5.5f * static_cast<float>(i) + 6.0f;
        ui::push_rect(layer, cx - 6.0f, y_centre - 6.0f, 12, 12, ring, 6);
        ui::push_rect(layer, cx - 4.5f, y_centre - 4.5f, 9, 9, *c, 4.5f);
    }
}

float tag_dots_width(std::size_t n) { return n == 0 ? 0.0f : static_cast<float>(n - 1) * 5.5f + 9.0f + 7.0f; }

std::string decimal_digits(uint64_t count) { return std::to_string(count); }

namespace {

// The values draw_details_list works out once and shares between the header and the grip bar. cx
// and hy are the header's left and top in the same coordinates as the leaf, while the cells of a
// are relative to cx.
struct HeaderDraw {
    float cx, hy, w;
    HeaderLayout a;  // as drawn, with a dragged column
    uint8_t sort_code;
    bool ascending;
    bool drive_list;
    std::optional<ColumnKind> dragged;
};

// What a header cell shows in `room`: its text whole, else its short form whole, else the short form
// cut with the ellipsis; `reads` is the text as drawn (the glyphs draw_label_clipped keeps, then "…").
struct HeaderText {
    const render::TextLabel* label = nullptr;
    std::string reads;
    bool cut = false;
};

// The returned label points at one of the arguments, so these must outlive the result. Without a
// short form the full text is the one that gets cut.
HeaderText fit_header_text(const render::TextLabel& full, const render::TextLabel* short_form,
                           const render::TextLabel& ellipsis, float room) {
    if (render::measure_label(full) <= room) return {&full, full.text, false};
    if (short_form && render::measure_label(*short_form) <= room) return {short_form, short_form->text, false};
    const render::TextLabel& l = short_form ? *short_form : full;
    // Room for the ellipsis is set aside before any glyph is kept. With nothing left over, the
    // result counts as cut with an empty reading, so two such headers are alike and neither is
    // drawn.
    const float limit = room - render::measure_label(ellipsis);
    if (!(limit > 0)) return {&l, {}, true};
    std::size_t end = 0;
    // With room 50 and an ellipsis of 10 the limit is 40: of glyphs 14 px wide at 0, 14 and 28,
    // the third would end at 42 and is dropped. The maximum keeps the byte offset from moving back
    // when cluster ends are not in ascending order.
    for (const render::LabelGlyph& g : l.glyphs) {
        if (g.x + g.advance > limit) break;
        end = std::max<std::size_t>(end, g.cluster_end);
    }
    return {&l, l.text.substr(0, end) + ellipsis.text, true};
}

void draw_header(ui::FrameBuilder& builder, const DetailsDraw& d, const HeaderDraw& h, const ui::PaneMetrics& m,
                 const settings::ThemeColors& theme) {
    ui::FrameLayer& layer = builder.layer(0);
    const float rh = m.row_height;
    const LeafLabels& lab = *d.labels;
    ui::push_rect(layer, h.cx + 4, h.hy, h.w - 8, rh, theme[48], 4);
    ui::push_rect(layer, h.cx + 4, h.hy + rh - 1, h.w - 8, 1, theme[49], 0);

    const PaneHover* hov = d.hover;
    // The hover fill is held back for the column being dragged, whose heading is not painted here
    // either. It is pushed ahead of the separators and texts so that they come after it.
    if (hov && hov->header_leaf == d.leaf->id && hov->header_code != kNoColumn &&
        !(h.dragged && column_code(*h.dragged) == hov->header_code)) {
        std::optional<HeaderCell> cell;
        if (hov->header_code == kNameColumn) {
            cell = h.a.name;
        } else if (const auto k = column_kind_from_code(hov->header_code)) {
            cell = h.a.cell_of(*k);
        }
        if (cell) ui::push_rect(layer, cell->x + h.cx, h.hy + 1, cell->width, rh - 2, theme[50], 4);
    }

    draw_separator(layer, theme[51], h.hy + 3, rh - 6, h.cx + h.a.name.right() + 6);
    for (const HeaderCell& c : h.a.cells()) draw_separator(layer, theme[51], h.hy + 3, rh - 6, h.cx + c.right() + 6);

    const render::Color text = ui::unpack_rgba(theme[52]);
    const float baseline = h.hy + 0.75f * rh;
    const render::TextLabel* arrow = h.ascending ? lab.arrow_up : lab.arrow_down;
    // Paints the arrow and returns the width it takes from the heading, so it has to run before
    // the text is fitted. It returns 0 for other columns and when there is no arrow label.
    auto sort_arrow = [&](const HeaderCell& c) {
        if (c.code != h.sort_code || !arrow) return 0.0f;
        draw_label_right(layer, *arrow, baseline, text, d.font_px, h.cx + c.right());
        return 14.0f;
    };

    // Every visible row selected; a selection smaller than the rows answers at once.
    const Tab& tab = *d.tab;
    // The size comparison is the cheap way out and no proof: the selection may hold paths that are
    // not among the rows, so the full check still decides.
    const bool all_selected = tab.selection.size() >= tab.rows.size() && tab.all_visible_selected();
    if (lab.check) draw_check_box(layer, h.cx + h.a.name.x + 21, h.hy, all_selected, *lab.check, rh, d.font_px, theme);
    const float name_cut = sort_arrow(h.a.name);
    if (lab.name_header && lab.ellipsis) {
        // The offsets 21 for the box and 42 for the text match those of a row at depth 0, so the
        // header lines up with the names beneath it.
        render::draw_label_clipped(layer.glyphs, *lab.name_header, *lab.ellipsis, h.cx + h.a.name.x + 42,
                                   std::max(h.a.name.width - 42 - name_cut, 0.0f), baseline, text, d.font_px);
    }
    struct Shown {
        const HeaderCell* cell;
        float room;
        HeaderText text;
    };
    // All headings are fitted first and drawn in a second pass, since whether one may be shown
    // depends on how the others read.
    std::vector<Shown> shown;
    for (const HeaderCell& c : h.a.cells()) {
        if (h.dragged && column_code(*h.dragged) == c.code) continue;  // drawn floating by the collector
        const float cut = sort_arrow(c);
        if (!lab.column_headers || !lab.ellipsis) continue;
        const auto kind = static_cast<ColumnKind>(c.code);
        const render::TextLabel& label = column_header_label(*lab.column_headers, kind, h.drive_list);
        const render::TextLabel* short_form =
            lab.column_headers_short ? &column_header_label(*lab.column_headers_short, kind, h.drive_list) : nullptr;
        // The text starts 4 px into the cell and ends before the arrow: a sorted column 80 px wide
        // leaves 80 - 4 - 14 = 62.
        const float room = c.width - 4 - cut;
        shown.push_back({&c, room, fit_header_text(label, short_form, *lab.ellipsis, room)});
    }
    // A cut header that would read like another header gives way: two cells both reading "文件…" tell
    // nothing apart.
    for (const Shown& s : shown) {
        // A heading shown whole is never dropped. When two cut ones read the same both go, and
        // when a cut one matches a whole one the cut one goes.
        const bool alike = s.text.cut && std::any_of(shown.begin(), shown.end(), [&](const Shown& o) {
                               return &o != &s && o.text.reads == s.text.reads;
                           });
        if (alike) continue;
        render::draw_label_clipped(layer.glyphs, *s.text.label, *lab.ellipsis, s.cell->x + h.cx + 4, s.room, baseline,
                                   text, d.font_px);
    }
}

void draw_grip_bar(ui::FrameLayer& layer, const DetailsDraw& d, const HeaderDraw& h, const ui::PaneMetrics& m,
                   const settings::ThemeColors& theme) {
    const PaneHover* hov = d.hover;
    if (!hov) return;
    uint8_t code = kNoColumn;
    PackedColor colour = theme[53];
    // A resize under way on this leaf takes precedence over a hovered grip, so the bar stays with
    // the dragged border wherever the cursor is.
    if (hov->column_resize && hov->column_resize->first == d.leaf->id) {
        code = hov->column_resize->second;
        colour = theme[54];
    } else if (hov->grip_leaf == d.leaf->id) {
        code = hov->grip_code;
    }
    std::optional<HeaderCell> cell;
    if (code == kNameColumn) {
        cell = h.a.name;
    } else if (const auto k = column_kind_from_code(code)) {
        cell = h.a.cell_of(*k);
    }
    // The bar is 2 px wide and centred on the same x as the column's separator, 6 px past the
    // cell's right edge. A code that matches no cell draws nothing.
    if (cell) ui::push_rect(layer, h.cx + cell->right() + 6 - 1, h.hy + 2, 2, m.row_height - 4, colour, 0);
}

}  // namespace

const render::TextLabel& shown_name(const LeafServices* services, uint32_t leaf_id, std::string_view path,
                                    const render::TextLabel& own, ui::PackedColor& colour,
                                    const settings::ThemeColors& theme) {
    // colour is both input and output: it is overwritten just for a proposal reported as invalid
    // and keeps the caller's value otherwise. The result refers to own or to the service's label,
    // so neither may go away before the name is drawn.
    if (!services || !services->rename_proposal) return own;
    bool valid = true;
    const render::TextLabel* proposal = services->rename_proposal(leaf_id, path, valid);
    if (!proposal) return own;
    if (!valid) colour = theme[22];
    return *proposal;
}

bool shown_ticked(const LeafServices* services, uint32_t leaf_id, std::string_view path, bool selected) {
    // An unselected entry is never ticked, whatever the dialog holds. No answer from the service
    // means no dialog is open there, and the selection stands.
    if (!selected || !services || !services->batch_rename_holds) return selected;
    return services->batch_rename_holds(leaf_id, path).value_or(true);
}

void draw_details_list(ui::FrameBuilder& builder, const DetailsDraw& d, const ui::PaneMetrics& m,
                       const settings::ThemeColors& theme) {
    const Tab& tab = *d.tab;
    const PaneLeaf& leaf = *d.leaf;
    const LeafLabels& lab = *d.labels;
    const float cx = d.leaf_x + d.content.x_off;
    const float cy = d.leaf_y + d.content.y_off;
    const float w = d.content.w, h = d.content.h, reserve = d.content.bottom_reserve;
    const float rh = m.row_height;
    const float rows_top = m.rows_top();

    HeaderDraw hd;
    hd.cx = cx;
    hd.hy = cy + header_top(m);
    hd.w = w;
    // Sort keys other than name are numbered one above the column codes, so subtracting 1 gives
    // the code that the header cells are compared with.
    hd.sort_code = tab.sort_key == SortKey::name ? kNameColumn : static_cast<uint8_t>(static_cast<uint8_t>(tab.sort_key) - 1);
    hd.ascending = tab.ascending;
    hd.drive_list = tab.location.empty();
    float drag_x = 0;
    if (d.hover && d.hover->header_drag && d.hover->header_drag->first == leaf.id) {
        hd.dragged = d.hover->header_drag->second;
        // Turned from window coordinates into an offset from the content's left edge, which is
        // what the layout works in.
        drag_x = d.hover->cursor_x - cx;
    }
    const std::map<ColumnKind, float>* slide = leaf.column_slide ? &leaf.column_slide->shown : nullptr;
    hd.a = header_layout_dragging(w, leaf.column_order, leaf.name_column_width, leaf.column_widths, slide, hd.dragged,
                                  drag_x);
    // The rows use a layout without the dragged column, so their cells stay in place while the
    // heading follows the cursor.
    const HeaderLayout b =
        header_layout_dragging(w, leaf.column_order, leaf.name_column_width, leaf.column_widths, slide, std::nullopt, 0);
    draw_header(builder, d, hd, m, theme);

    // Rows.
    const float area_top = cy + rows_top;
    const float area_bottom = cy + h - reserve;
    // Keeps half-scrolled rows from painting over the header or the bottom reserve. The height is
    // held at 0 when the leaf is too small for any row, and the clip must be popped before
    // anything outside the row area is drawn.
    builder.push_clip(0, cx, area_top, w, std::max(h - reserve - rows_top, 0.0f));
    ui::FrameLayer& layer = builder.layer(0);
    const auto [first, last] = list_visible_range(tab.list_scroll, h, reserve, tab.rows.size(), rows_top);
    const bool zebra = settings::ZEBRA_STRIPES.load(std::memory_order_relaxed);
    // Normalised once for the whole pass. Without a focus the string is empty, so the loop also
    // tests tab.focus itself.
    const std::string focus_key = tab.focus ? path_key(*tab.focus) : std::string();
    std::string scratch;
    // With a row height of 28 and a scroll of 100, row 10 starts 280 - 100 = 180 px below
    // area_top. The result may lie above the area for a partly scrolled row.
    auto row_top = [&](std::size_t i) { return area_top + static_cast<float>(i) * rh - tab.list_scroll; };
    auto hovered_row = [&](std::size_t i) { return tab.hovered_row && *tab.hovered_row == i; };

    // Fills go down in a pass of their own, so no row's background is pushed after a neighbour's
    // contents.
    for (std::size_t i = first; i < last; ++i) {
        const std::string_view key = row_key(tab.entry_path_bytes(tab.rows[i].entry), scratch);
        const bool focused = tab.focus && key == focus_key;
        const bool hovered = hovered_row(i);
        const bool selected = tab.selection.contains(key);
        // Striping goes by the row's index in the list and not by its place on screen, so stripes
        // move with the rows while scrolling.
        const auto entry = row_fill_entry(focused, hovered, selected, zebra && (i % 2) == 1);
        if (!entry) continue;
        const float top = std::max(row_top(i), area_top);
        const float bottom = std::min(row_top(i) + rh, area_bottom);
        // Hovered and focused rows get rounded corners; the other fills are square, so adjoining
        // rows join without notches.
        if (bottom > top) ui::push_rect(layer, cx + 4, top, w - 8, bottom - top, theme[*entry], hovered || focused ? 4.0f : 0.0f);
    }

    // Asked once per draw; when no cut is pending, the path lookup for each row is skipped.
    const bool cut_pending = files::file_clipboard_mode() == 1;
    const bool drive_list = tab.location.empty();
    const LeafServices* svc = d.services;
    const float nx = cx + b.name.x;
    for (std::size_t i = first; i < last; ++i) {
        const VisibleRow& row = tab.rows[i];
        const files::FileEntry& e = tab.entries[row.entry];
        const std::string_view bytes = files::path_bytes(e);
        // key may point into scratch, so scratch must not be reused before the last lookup with
        // key in this iteration. The expander helpers called below use buffers of their own.
        const std::string_view key = row_key(bytes, scratch);
        const float top = row_top(i);
        const float depth_x = 16.0f * static_cast<float>(row.depth);
        const float alpha = cut_pending && files::is_cut_path(std::filesystem::path(bytes)) ? 0.4f : 1.0f;
        const PackedColor name_colour = e.is_dir ? theme[5] : theme[6];
        const render::Color secondary = faded(theme[7], alpha);
        const bool selected = tab.selection.contains(key);

        if (row_has_expander(tab, i)) {
            const render::TextLabel* mark = tab.expanded.contains(key) ? lab.tri_down : lab.tri_right;
            if (mark) {
                render::draw_label(layer.glyphs, *mark, nx + depth_x, top + 0.7f * rh, ui::unpack_rgba(theme[7]),
                                   d.font_px);
            }
        }
        const bool ticked = shown_ticked(svc, leaf.id, bytes, selected);
        // The box takes the icon's place: while it is shown, no icon slot is requested further
        // down.
        const bool check_shown = ticked || (hovered_row(i) && tab.hovered_part);
        if (check_shown && lab.check) {
            draw_check_box(layer, nx + depth_x + 16 + 5, top, ticked, *lab.check, rh, d.font_px, theme);
        }

        float badge_w = 0;
        // A folder whose contents are already shown gets no badge; for the others it tells how
        // many selected items lie hidden inside.
        if (e.is_dir && !row_shown_expanded(tab, e)) {
            const std::size_t n = tab.selected_descendant_count(std::filesystem::path(bytes));
            if (n > 0 && lab.check && lab.digits && lab.slash) {
                const std::string digits = decimal_digits(n);
                const float check_w = render::measure_label(*lab.check);
                // Made up of 4 px of padding at each end and 1 px between mark and digits. A check
                // of 10 and digits of 12 give 10 + 1 + 12 + 8 = 31.
                badge_w = check_w + 1 + render::measure_digits(digits, *lab.digits, *lab.slash) + 8;
                const float bx = nx + b.name.width - 2 - badge_w;
                ui::push_rect(layer, bx, top + (rh - 14) / 2, badge_w, 14, theme[29], 5.6f);
                const float baseline = top + 0.7f * rh;
                render::draw_label(layer.glyphs, *lab.check, bx + 4, baseline, {1, 1, 1, 1}, d.font_px);
                render::draw_digits(layer.glyphs, digits, bx + 4 + check_w + 1, baseline, {1, 1, 1, 1}, d.font_px,
                                    *lab.digits, *lab.slash);
            }
        }

        const files::TagDots dots = files::tag_dots_for_path(std::filesystem::path(bytes));
        const float dots_w = tag_dots_width(dots.count);

        // A copy, because shown_name may recolour it for a proposal that cannot be applied.
        PackedColor name_fill = name_colour;
        const render::TextLabel* name = &shown_name(svc, leaf.id, bytes, tab.name_label(row.entry), name_fill, theme);
        // Takes off the indent and expander, 26 px before the text, the badge with its gap, and
        // the dots. A 300-px column at depth 1 with one dot and no badge leaves 300 - 32 - 26 - 16
        // = 226.
        const float max_w =
            std::max(b.name.width - (depth_x + 16) - 26 - (badge_w > 0 ? badge_w + 6 : 0.0f) - dots_w, 0.0f);
        // args holds a pointer to this, so it has to live until draw_item_label has run.
        render::MatchSet matches;
        const auto positions = tab.match_positions(row);
        const bool has_matches = !positions.empty();
        if (has_matches) {
            matches.positions.assign(positions.begin(), positions.end());
            matches.highlight = ui::unpack_rgba(theme[29]);
        }
        render::ItemLabelArgs args;
        args.x = nx + depth_x + 16;
        args.y = top;
        args.row_height = rh;
        args.alpha = alpha;
        if (!check_shown && svc && svc->icon_slot) {
            args.icon_slot = svc->icon_slot(files::IconKey::for_path(std::filesystem::path(bytes), e.is_dir));
        }
        args.icon_tint = ui::unpack_rgba(theme[21]);
        args.name = name;
        args.color = ui::unpack_rgba(name_fill);
        args.matches = has_matches ? &matches : nullptr;
        const render::TextLabel& suffix = tab.cell_label(row.entry, 1);
        args.trailing = tab.expanded_mode ? &suffix : nullptr;
        args.trailing_color = ui::unpack_rgba(theme[7]);
        args.max_width = max_w;
        args.ellipsis = lab.ellipsis;
        args.size = d.font_px;
        render::draw_item_label(layer.glyphs, layer.icons, args);

        if (dots.count > 0) {
            // The dots follow the text as drawn, suffix included. A name too long for its space
            // counts as max_w, which already left room for the dots.
            const float text_w =
                render::measure_label(*name) + (args.trailing ? render::measure_label(*args.trailing) : 0.0f);
            push_tag_dots(layer, dots, nx + depth_x + 16 + 26 + std::min(text_w, max_w) + 7, top + rh / 2, theme[19]);
        }

        const float baseline = top + 0.75f * rh;
        for (const HeaderCell& c : b.cells()) {
            const auto kind = static_cast<ColumnKind>(c.code);
            const float x = c.x + cx;
            if (drive_list && kind == ColumnKind::size) {
                const float bw = std::max(c.width - 12, 0.0f);
                if (e.drive && bw > 0.5f) {
                    const auto& dr = *e.drive;
                    // free is limited to total because the unsigned difference would wrap if free
                    // were larger. A total of 500 with 400 free gives 0.2, and a total of 0 draws
                    // an empty track instead of dividing by zero.
                    const float f = dr.total == 0 ? 0.0f
                                                  : static_cast<float>(static_cast<double>(dr.total - std::min(dr.free, dr.total)) /
                                                                       static_cast<double>(dr.total));
                    push_usage_bar(layer, x + 6, top + (rh - 3) / 2, bw, f, theme);
                }
                continue;
            }
            const render::TextLabel& label = tab.cell_label(row.entry, column_index(kind) + 2);
            // Numbers are set flush right in a folder listing; in a drive list the same column
            // kinds hold text such as the file system and are set from the left.
            const bool numeric = !drive_list && (kind == ColumnKind::folders || kind == ColumnKind::files ||
                                                 kind == ColumnKind::size);
            const float lw = render::measure_label(label);
            // A number wider than its column falls back to the left-hand, clipped form, since
            // setting it flush right would run it into the column before.
            if (!numeric || lw > c.width) {
                if (lab.ellipsis) {
                    render::draw_label_clipped(layer.glyphs, label, *lab.ellipsis, x + 4, c.width - 4, baseline,
                                               secondary, d.font_px);
                }
            } else {
                render::draw_label(layer.glyphs, label, x + c.width - lw, baseline, secondary, d.font_px);
            }
            if (numeric && d.hover && d.hover->stat_leaf == leaf.id && d.hover->stat_row == i &&
                d.hover->stat_code == c.code) {
                // The underline of a hovered count is as wide as the number but no wider than the
                // column.
                const float uw = std::min(lw, c.width);
                if (uw > 0.5f) ui::push_rect(layer, x + c.width - uw, baseline + 2, uw, 1, theme[6], 0);
            }
        }
    }
    // Popped before the grip bar, which belongs to the header above the clipped row area and would
    // be cut away otherwise.
    builder.pop_clip(0);

    draw_grip_bar(builder.layer(0), d, hd, m, theme);
}

}  // namespace folvin::panes
