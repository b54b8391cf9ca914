/*
 * Finds, scrolls, sizes and draws what is on screen in a row of side-by-side folder columns. Hit
 * testing, rectangle selection and drawing place items by the same arithmetic: column index times
 * kColumnWidth less the sideways scroll, and row index times ui::row_height() less that column's
 * own scroll. A change to this geometry in one of them must be made in the others, or clicks land
 * on the wrong row. The hit tests take leaf-relative coordinates, while drawing adds the leaf's
 * origin and content offset. The preview width that drawing reads from the tab is the one
 * step_preview_column_width eases there.
 */
#include "panes/views/column_view.h"

#include <algorithm>
#include <cmath>

#include "files/tags.h"
#include "settings/settings_values.h"
#include "ui/draw_primitives.h"

namespace folvin::panes {

namespace {

float spacing() { return settings::SPACING.load(std::memory_order_relaxed); }

}  // namespace

// Undoes the drawing offsets to turn a point into indices. With columns 220 wide and the row of
// columns scrolled by 100, x = 150 becomes 250 and falls in column 1. With rows 24 high, a point
// 30 below the top in a column scrolled by 40 becomes 70 and falls in row 2.
std::optional<ColumnRowHit> column_row_hit_test(const Tab& tab, float x, float y, float width, float height,
                                                float bottom_inset, float top_offset) {
    const float visible = std::max(height - bottom_inset - top_offset, 0.0f);
    // The comparisons are negated so that a NaN coordinate is also turned away. A point at or past
    // the columns' area on the right is no column item.
    if (!(y >= top_offset && y <= top_offset + visible) || !(x < tab.columns_area_width(width))) return std::nullopt;
    const float xs = x + tab.columns_scroll_x(width);
    // Must come before the cast, since converting a negative float to an unsigned type is
    // undefined.
    if (xs < 0.0f) return std::nullopt;
    const auto column = static_cast<std::size_t>(std::floor(xs / kColumnWidth));
    if (column >= tab.columns.size()) return std::nullopt;
    const std::span<const std::uint32_t> list = tab.column_entries(column);
    if (list.empty()) return std::nullopt;
    const float ys = y - top_offset + tab.column_scroll_y(column, visible);
    if (ys < 0.0f) return std::nullopt;
    const auto row = static_cast<std::size_t>(std::floor(ys / ui::row_height()));
    if (row >= list.size()) return std::nullopt;
    // The hit carries the index into tab.entries, not the row number within the column.
    return ColumnRowHit{column, list[row]};
}

std::vector<ColumnRowHit> column_items_in_rect(const Tab& tab, const Rect& r, float width, float height,
                                               float bottom_inset, float top_offset) {
    std::vector<ColumnRowHit> out;
    const float visible = std::max(height - bottom_inset - top_offset, 0.0f);
    const float scroll_x = tab.columns_scroll_x(width);
    const float rh = ui::row_height();
    for (std::size_t k = 0; k < tab.columns.size(); ++k) {
        const float left = kColumnWidth * static_cast<float>(k) - scroll_x;
        // Edges that merely touch count as meeting, so a rectangle of zero width still picks a
        // column.
        if (r.x + r.w < left || r.x > left + kColumnWidth) continue;
        const std::span<const std::uint32_t> list = tab.column_entries(k);
        if (list.empty()) continue;
        const float s = tab.column_scroll_y(k, visible);
        // The rectangle is cut to the visible band before the scroll is added, so rows scrolled
        // out of view are not picked. A rectangle wholly above or below the band ends up with y1 <
        // y0.
        const float y0 = std::max(r.y, top_offset) - top_offset + s;
        const float y1 = std::min(r.y + r.h, top_offset + visible) - top_offset + s;
        if (y1 < y0) continue;
        // With rows 24 high, y0 = 30 and y1 = 50 give first = 1 and last = 3, so rows 1 and 2.
        // Below the last row, first reaches or passes last and the loop does not run.
        const auto first = static_cast<std::size_t>(std::max(std::floor(y0 / rh), 0.0f));
        const auto last = std::min(list.size(), static_cast<std::size_t>(std::floor(y1 / rh)) + 1);
        for (std::size_t i = first; i < last; ++i) out.push_back({k, list[i]});
    }
    return out;
}

bool step_preview_column_width(Tab& tab, float leaf_width, float dt) {
    if (!tab.column_preview_entry()) return false;
    const std::size_t n = tab.columns.size();
    // A dragged width holds for one column count. It has to be dropped before the target is
    // chosen, or the old width would be used for one more step.
    if (n != tab.column_preview_count) {
        tab.column_preview_manual = false;
        tab.column_preview_count = n;
    }
    float target = tab.column_preview_manual ? tab.column_preview_manual_width
                                             : leaf_width - kColumnWidth * static_cast<float>(n);
    // A leaf 1000 wide with 3 columns gives 1000 − 660 = 340; with 5 columns the remainder is −100
    // and the target becomes 180. The inner max keeps the upper bound from falling below 180 in a
    // narrow leaf, which std::clamp does not allow.
    target = std::clamp(target, 180.0f, std::max(leaf_width - kColumnWidth, 180.0f));
    tab.column_preview_width_target = target;
    float& shown = tab.column_preview_width;
    if (shown == target) return false;
    // Covers a share of the remaining distance that depends on elapsed time, about 63% in 0.12 s,
    // so the motion looks the same at different frame rates.
    shown += (target - shown) * (1.0f - std::exp(-dt / 0.12f));
    // Without the finiteness test a NaN width would stay NaN, as each step builds on the last.
    if (std::fabs(target - shown) < 0.5f || !std::isfinite(shown)) {
        shown = target;
        return false;
    }
    return true;
}

// Moves the scroll as little as possible and leaves it alone when the row is already whole. With
// rows 24 high and a view of 100, row 10 spans 240 to 264: a scroll of 0 becomes 164, and one of
// 300 becomes 240. Only k is range-checked here.
void scroll_column_to_row(Tab& tab, std::size_t k, std::size_t row, float view_height) {
    if (k >= tab.column_scroll.size()) return;
    const float rh = ui::row_height();
    const float top = rh * static_cast<float>(row);
    float& s = tab.column_scroll[k];
    if (s > top)
        s = top;
    else if (s + view_height < top + rh)
        s = std::max(top + rh - view_height, 0.0f);
}

namespace {

// The preview column as the view draws it while no detail-panel drawing is given: the panel, its
// left line, the file's thumbnail or icon, and its name.
void draw_plain_preview_column(ui::FrameBuilder& builder, const ViewDraw& d, const Rect& p, std::uint32_t entry,
                               const settings::ThemeColors& theme) {
    const Tab& tab = *d.tab;
    builder.push_clip(0, p.x, p.y, p.w, p.h);
    ui::FrameLayer& layer = builder.layer(0);
    ui::push_rect(layer, p.x, p.y, p.w, p.h, theme[19], 0);
    ui::push_rect(layer, p.x, p.y, 1, p.h, theme[49], 0);
    const files::FileEntry& e = tab.entries[entry];
    const float h = std::max(p.h - 32, 1.0f);
    // For a panel 500 high, h is 468 and the box 0.62 × 468, about 290. The upper bound leaves 96
    // px for the name, and its own floor of 96 keeps the clamp's bounds in order in a short panel.
    const Rect box{p.x + 16, p.y + 16, std::max(p.w - 32, 1.0f), std::clamp(0.62f * h, 96.0f, std::max(h - 96, 96.0f))};
    if (const auto thumb = entry_thumbnail(d.services, e)) {
        push_image_fit(builder, *thumb, box, std::min(box.w, box.h), 1);
    } else if (const auto slot = entry_icon_slot(d.services, e)) {
        const float side = std::clamp(0.5f * std::min(box.w, box.h), 48.0f, 96.0f);
        push_atlas_icon(builder.layer(0), *slot,
                        {box.x + (box.w - side) / 2, box.y + (box.h - side) / 2, side, side}, theme[21], 1);
    }
    const render::TextLabel& name = tab.name_label(entry);
    const float rh = ui::row_height();
    const float baseline = box.y + box.h + 14 + 0.72f * rh;
    const float lw = render::measure_label(name);
    // A name that fits is centred; a longer one starts at the left margin and is cut with the
    // ellipsis label, and is not drawn when that label is absent.
    if (lw <= p.w - 32)
        render::draw_label(builder.layer(0).glyphs, name, p.x + (p.w - lw) / 2, baseline, ui::unpack_rgba(theme[6]),
                           d.font_px);
    else if (d.labels && d.labels->ellipsis)
        render::draw_label_clipped(builder.layer(0).glyphs, name, *d.labels->ellipsis, p.x + 16, p.w - 32, baseline,
                                   ui::unpack_rgba(theme[6]), d.font_px);
    builder.pop_clip(0);
}

}  // namespace

void draw_column_view(ui::FrameBuilder& builder, const ViewDraw& d, const ui::PaneMetrics& m,
                      const settings::ThemeColors& theme) {
    const Tab& tab = *d.tab;
    const float lx = d.leaf_x + d.content.x_off, ly = d.leaf_y + d.content.y_off;
    const float top_offset = m.strip_height + m.nav_height + 4 * spacing();
    const float v = std::max(d.content.h - d.content.bottom_reserve - top_offset, 0.0f);
    if (!(v > 0.0f)) return;
    const float top = ly + top_offset;
    const float w = d.content.w;
    const float area_w = tab.columns_area_width(w);
    const float scroll_x = tab.columns_scroll_x(w);
    const float rh = ui::row_height();
    const bool cut = cut_pending();
    const auto focus_column = tab.column_of_focus();
    const LeafServices* svc = d.services;
    const LeafLabels* lab = d.labels;

    builder.push_clip(0, lx, top, area_w, v);
    for (std::size_t k = 0; k < tab.columns.size(); ++k) {
        const float c = lx + kColumnWidth * static_cast<float>(k) - scroll_x;
        // Columns wholly outside the area are skipped; their rows would be clipped away anyway.
        if (c + kColumnWidth < lx || c > lx + area_w) continue;
        const std::span<const std::uint32_t> list = tab.column_entries(k);
        if (!list.empty()) {
            const float s = tab.column_scroll_y(k, v);
            const auto first = static_cast<std::size_t>(std::max(std::floor(s / rh), 0.0f));
            // Takes one row more than needed, which the clip hides. A view of 100 scrolled by 10
            // with rows 24 high gives 5 + 1 = 6.
            const std::size_t end = std::min(list.size(), static_cast<std::size_t>(std::ceil((v + s) / rh)) + 1);
            // column_selected may be shorter than the columns, and an element may hold nothing;
            // both mean no selected item here.
            const std::string selected_key =
                k < tab.column_selected.size() && tab.column_selected[k] ? path_key(*tab.column_selected[k]) : std::string();
            // One pixel narrower than the column, so that long names stay off the dividing line.
            builder.push_clip(0, c, top, kColumnWidth - 1, v);
            ui::FrameLayer& layer = builder.layer(0);
            for (std::size_t row = first; row < end; ++row) {
                const std::uint32_t entry = list[row];
                const files::FileEntry& e = tab.entries[entry];
                const std::string key = path_key(files::path_bytes(e));
                const float y = top + rh * static_cast<float>(row) - s;
                const bool is_selected_item = !selected_key.empty() && key == selected_key;
                const bool in_selection = tab.selection.contains(key);
                const bool hovered = tab.column_hover && tab.column_hover->column == k && tab.column_hover->entry == entry;
                // The item that opens the next column wins over the tab's selection, and that over
                // hover, so one background is drawn per row. Outside the focused column its colour
                // is weakened to 45%.
                if (is_selected_item)
                    ui::push_rect(layer, c + 2, y, 215, rh,
                                  focus_column == k ? theme[2] : ui::scale_alpha(theme[2], 0.45f), 4);
                else if (in_selection)
                    ui::push_rect(layer, c + 2, y, 215, rh, theme[4], 4);
                else if (hovered)
                    ui::push_rect(layer, c + 2, y, 215, rh, theme[1], 4);
                const bool ticked = shown_ticked(svc, d.leaf->id, files::path_bytes(e), in_selection);
                const bool check = ticked || (hovered && tab.hovered_part);
                if (check && lab && lab->check)
                    draw_check_box(layer, c + 11, y, ticked, *lab->check, rh, d.font_px, theme);
                const float alpha = item_alpha(cut, tab, entry);
                const files::TagDots dots = files::tag_dots_for_path(std::filesystem::path(files::path_bytes(e)));
                // Folders get 14 px less than files, the most the triangle at the right may take.
                // With dots 20 wide, a folder's name may take 174 − 20 − 6 = 148.
                const float limit = std::max((e.is_dir ? 174.0f : 188.0f) - tag_dots_width(dots.count) - 6, 0.0f);
                ui::PackedColor fill = e.is_dir ? theme[5] : theme[6];
                const render::TextLabel& name =
                    shown_name(svc, d.leaf->id, files::path_bytes(e), tab.name_label(entry), fill, theme);
                render::ItemLabelArgs args;
                args.x = c + 6;
                args.y = y;
                args.row_height = rh;
                args.alpha = alpha;
                // The check box takes the icon's place, so the icon is left out while one is
                // shown.
                if (!check) args.icon_slot = entry_icon_slot(svc, e);
                args.icon_tint = ui::unpack_rgba(theme[21]);
                args.name = &name;
                args.color = ui::unpack_rgba(fill);
                args.max_width = limit;
                args.ellipsis = lab ? lab->ellipsis : nullptr;
                args.size = d.font_px;
                render::draw_item_label(layer.glyphs, layer.icons, args);
                // The dots follow the name as drawn: for a limit of 148, a name 100 wide puts them
                // at c + 139, and one 300 wide at c + 187.
                if (dots.count > 0)
                    push_tag_dots(layer, dots, c + 6 + 26 + std::min(render::measure_label(name), limit) + 7,
                                  y + rh / 2, theme[19]);
                if (e.is_dir && lab && lab->tri_right) {
                    const float mw = std::min(render::measure_label(*lab->tri_right), 14.0f);
                    render::draw_label(layer.glyphs, *lab->tri_right, c + kColumnWidth - 1 - 6 - mw, y + 0.72f * rh,
                                       ui::unpack_rgba(theme[7]), d.font_px);
                }
            }
            builder.pop_clip(0);
        }
        // Drawn after the column's own clip is popped, since that clip excludes this pixel, and
        // for empty columns too.
        ui::push_rect(builder.layer(0), c + kColumnWidth - 1, top, 1, v, theme[49], 0);
    }
    builder.pop_clip(0);

    // The columns' clip must be gone by now, because the preview is aligned to the right edge of
    // the content.
    const auto preview = tab.column_preview_entry();
    if (!preview) return;
    const float p = preview_column_width(tab.column_preview_width, w);
    const Rect panel{lx + w - p, top, p, v};
    if (svc && svc->draw_column_preview)
        svc->draw_column_preview(builder, *d.leaf, panel);
    else
        draw_plain_preview_column(builder, d, panel, *preview, theme);
}

}  // namespace folvin::panes
