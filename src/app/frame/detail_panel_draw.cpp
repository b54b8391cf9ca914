/*
 * Draws the detail panel for one entry of a tab, the preview inside it, and the two input boxes
 * laid over an open PDF: password and page number. ensure_panel_labels shapes the focused row's
 * texts beforehand, because the drawing functions take the UI state as const.
 * draw_side_detail_panel then picks the focused entry and hands it to draw_detail_panel, which
 * tries a preview, then a folder thumbnail, then an icon, and puts name and facts below. The
 * preview textures and texts come from caches in the UI state, so a preview not cached yet falls
 * through to the next choice.
 */
#include "app/frame/detail_panel_draw.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/frame/frame_render.h"
#include "app/input/preview_pointer.h"
#include "app/ui_state.h"
#include "panes/detail_panel.h"
#include "panes/leaf_emit.h"
#include "preview/file_kinds.h"
#include "preview/pdf_draw.h"
#include "preview/preview_draw.h"
#include "preview/texture_keys.h"
#include "settings/settings_values.h"
#include "settings/theme.h"
#include "ui/draw_primitives.h"

namespace folvin::app {

namespace {

// preview_rotation counts quarter turns, so multiplying by this gives radians: 2 becomes pi, half
// a turn.
constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;

// The font size as a whole number that fits 16 bits: 13.5 becomes 14, and a setting below 1 still
// gives 1. Text in the panel and in both PDF boxes goes through it.
std::uint16_t glyph_px() {
    return static_cast<std::uint16_t>(std::clamp(std::round(settings::FONT_SIZE.load()), 1.0f, 255.0f));
}

// The unit for the panel's vertical spacing, in unrounded pixels: font size 14 with spacing 1
// gives 22.
float row_height() { return settings::FONT_SIZE.load() + 8.0f * settings::SPACING.load(); }

// Gathers a tab's PDF view state for one draw call. The digits and the slash are borrowed pointers
// into ui.labels, so the result must not outlive ui. A stored view mode above 2 is drawn as mode
// 2, which keeps the cast within the modes used here.
preview::PdfDraw pdf_draw_of(const UiState& ui, const panes::Tab& tab) {
    preview::PdfDraw d;
    d.view.mode = static_cast<preview::PdfViewMode>(std::min<std::uint8_t>(tab.pdf_view_mode, 2));
    d.view.page = tab.pdf_page;
    d.view.scroll = tab.pdf_scroll;
    d.view.zoom = tab.preview_zoom;
    d.pan_x = tab.preview_pan[0];
    d.pan_y = tab.preview_pan[1];
    d.rotation = tab.preview_rotation;
    d.digits = &ui.labels.digits;
    d.slash = &ui.labels.slash;
    d.glyph_size = glyph_px();
    return d;
}

}  // namespace

// Tries the sources from richest to plainest and stops at the first the caches can supply: PDF
// pages, full image, thumbnail, text. False means nothing was drawn, and draw_detail_panel relies
// on that to fall back to a thumbnail or an icon.
bool draw_preview_in_rect(ui::FrameBuilder& builder, const UiState& ui, const panes::Tab& tab,
                          const std::filesystem::path& path, const ui::Rect& rect, bool hover_lift,
                          const ui::Rect* toolbar_rect) {
    // The toolbar can be laid out in a rectangle other than the preview's; without one it uses the
    // preview's own.
    const ui::Rect& bar = toolbar_rect ? *toolbar_rect : rect;
    const settings::ThemeColors& theme = settings::current_theme_colors();
    const preview::PreviewCache& cache = ui.preview.cache;
    const float angle = tab.preview_rotation * kHalfPi;
    // A PDF counts as one only once its page count is cached. Until then it goes on to the image,
    // thumbnail and text lookups below.
    if (preview::is_pdf_file(path) && preview::pdf_page_count(cache, path)) {
        preview::draw_pdf_preview(builder, rect, pdf_draw_of(ui, tab), path, cache, theme);
        preview::draw_preview_toolbar(builder.layer(0), bar, tab.preview_zoom, tab.toolbar_shown, theme);
        return true;
    }
    // The hover lift enlarges by up to 4 % on top of the user's zoom: a lift of 1 at zoom 2 gives
    // 2.08. PDFs are drawn above with the plain zoom.
    const float zoom = (1.0f + (hover_lift ? 0.04f * tab.hover_lift : 0.0f)) * tab.preview_zoom;
    // Looked up before the full image because the cross-fade needs both textures at once.
    const std::optional<preview::TextureRef> thumb = preview::thumb_texture(cache, path);
    if (const std::optional<preview::TextureRef> full = preview::image_texture(cache, path)) {
        const preview::PreviewFit fit = preview::fit_preview_image(rect, static_cast<float>(full->width),
                                                                   static_cast<float>(full->height), zoom, angle);
        // Both textures share the fit computed from the full image, so the picture keeps its place
        // while it fades. The key 0 only fills the argument when there is no thumbnail; the flag
        // before it tells the two cases apart.
        preview::draw_preview_crossfade(builder, rect, fit, tab.preview_pan[0], tab.preview_pan[1], thumb.has_value(),
                                        thumb ? thumb->key : 0, full->key, tab.preview_fade);
        preview::draw_preview_toolbar(builder.layer(0), bar, tab.preview_zoom, tab.toolbar_shown, theme);
        return true;
    }
    // With only a thumbnail, zoom, pan and rotation still apply, but no toolbar is drawn.
    if (thumb) {
        const preview::PreviewFit fit = preview::fit_preview_image(rect, static_cast<float>(thumb->width),
                                                                   static_cast<float>(thumb->height), zoom, angle);
        preview::draw_preview_image(builder, rect, fit, tab.preview_pan[0], tab.preview_pan[1], thumb->key, 1.0f);
        return true;
    }
    if (const preview::TextPreview* text = preview::text_preview_entry(ui.preview.text, path)) {
        preview::draw_text_preview(builder, rect, *text, ui.labels.digits, glyph_px(), theme, tab.text_scroll);
        return true;
    }
    return false;
}

// Centres a square of the given side in rect: a side of 240 in a width of 300 starts 30 from the
// left. A side larger than rect sticks out equally on both sides.
void draw_panel_folder_thumb(ui::FrameBuilder& builder, const UiState& ui, const FolderThumbView& folder,
                             const ui::Rect& rect, float side, const panes::LeafServices& services) {
    panes::FolderThumbDraw f;
    f.images = folder.images;
    f.rotation = folder.rotation;
    f.hover = folder.mode == 1;
    f.services = &services;
    // Kept in a named local because f stores only its address, which has to stay valid through the
    // draw call.
    const panes::LeafLabels labels = ui.leaf_labels();
    f.labels = &labels;
    f.font_px = glyph_px();
    panes::draw_folder_thumb(builder, rect.x + (rect.w - side) / 2.0f, rect.y + (rect.h - side) / 2.0f, side, f,
                             settings::current_theme_colors());
}

// entry indexes tab.entries, not the visible rows. The parts are stacked from the top, each placed
// from the bottom of the preview rectangle, so they keep their places whichever kind of preview
// was drawn.
void draw_detail_panel(ui::FrameBuilder& builder, const UiState& ui, const panes::Tab& tab, std::size_t entry,
                       const ui::Rect& panel, bool edge_line, const FolderThumbView& folder,
                       const panes::LeafServices& services) {
    // Must stay ahead of push_clip: a return after it would leave the clip on the builder's stack.
    if (entry >= tab.entries.size()) return;
    const settings::ThemeColors& theme = settings::current_theme_colors();
    const files::FileEntry& e = tab.entries[entry];
    const std::filesystem::path path(files::path_bytes(e));
    const float rh = row_height();
    const std::uint16_t px = glyph_px();
    builder.push_clip(0, panel.x, panel.y, panel.w, panel.h);
    ui::FrameLayer& layer = builder.layer(0);
    if (edge_line) ui::push_rect(layer, panel.x, panel.y, 1, panel.h, theme[49], 0);

    // 2. The preview, or the folder's thumbnail, or the icon.
    const ui::Rect rect = panes::panel_preview_rect(panel.x, panel.y, panel.h, panel.w);
    // Folders skip the preview lookups altogether. Files get the hover lift here.
    bool drawn = !e.is_dir && draw_preview_in_rect(builder, ui, tab, path, rect, true);
    if (!drawn && folder.mode <= 1) {
        // With a shorter side of 200 the thumbnail is 164 wide, or 192 when hovered. The lower
        // bound of 48 can exceed a very small rectangle; the panel's clip then cuts the overhang
        // at the panel's edges.
        const float side =
            std::clamp(std::min(rect.w, rect.h) * (folder.mode == 1 ? 0.96f : 0.82f), 48.0f, 240.0f);
        draw_panel_folder_thumb(builder, ui, folder, rect, side, services);
        drawn = true;
    }
    if (!drawn && services.icon_slot) {
        // Without a slot for this key the space stays empty, and the name and rows still follow.
        if (const std::optional<std::uint32_t> slot = services.icon_slot(files::IconKey::for_path(path, e.is_dir))) {
            const float side = std::clamp(std::min(rect.w, rect.h) * 0.5f, 48.0f, 96.0f);
            render::IconItem icon;
            const auto c = ui::unpack_rgba(theme[21]);
            std::copy(c.begin(), c.end(), icon.color);
            icon.slot = *slot;
            icon.x = rect.x + (rect.w - side) / 2.0f;
            icon.y = rect.y + (rect.h - side) / 2.0f;
            icon.w = icon.h = side;
            builder.layer(0).push_icon(icon);
        }
    }

    // 3. The name.
    ui::FrameLayer& text_layer = builder.layer(0);
    const float bottom = rect.y + rect.h;
    // Leaves 16 on each side; a panel narrower than 32 gets no text room rather than a negative
    // width.
    const float room = std::max(panel.w - 32.0f, 0.0f);
    const render::TextLabel& name = tab.name_label(static_cast<std::uint32_t>(entry));
    const float baseline = bottom + 14.0f + 0.72f * rh;
    const float width = render::measure_label(name);
    // A name that fits is centred: 200 wide in a panel of 300, it starts at 50. A longer one
    // starts at the left margin and is cut with the ellipsis.
    if (width <= room) {
        render::draw_label(text_layer.glyphs, name, panel.x + (panel.w - width) / 2.0f, baseline,
                           ui::unpack_rgba(theme[6]), px);
    } else {
        render::draw_label_clipped(text_layer.glyphs, name, ui.labels.ellipsis, panel.x + 16.0f, room, baseline,
                                   ui::unpack_rgba(theme[6]), px);
    }

    // 4-5. The divider and up to three rows: Type, Size, Date Modified.
    float o = bottom + 14.0f + rh + 12.0f;
    ui::push_rect(text_layer, panel.x + 16.0f, o - 6.0f, room, 1, theme[51], 0);
    const std::pair<panes::ColumnKind, const render::TextLabel*> rows[3] = {
        {panes::ColumnKind::type, &tab.type_label(static_cast<std::uint32_t>(entry))},
        {panes::ColumnKind::size, &tab.size_label(static_cast<std::uint32_t>(entry))},
        {panes::ColumnKind::modified, &tab.date_label(static_cast<std::uint32_t>(entry))},
    };
    for (const auto& [kind, value] : rows) {
        // A row needs two row heights, caption and value together. The first that doesn't fit ends
        // the loop, so rows drop off from the last: Date Modified, then Size, then Type.
        if (panel.y + panel.h < o + 2.0f * rh) break;
        const render::TextLabel& caption = panes::column_header_label(ui.column_headers, kind, false);
        render::draw_label_clipped(text_layer.glyphs, caption, ui.labels.ellipsis, panel.x + 16.0f, room,
                                   o + 0.72f * rh, ui::unpack_rgba(theme[7]), px);
        render::draw_label_clipped(text_layer.glyphs, *value, ui.labels.ellipsis, panel.x + 16.0f, room,
                                   o + 0.72f * rh + 0.85f * rh, ui::unpack_rgba(theme[41]), px);
        // Moves past caption, value and gap: with a row height of 22 that is 18.7 + 22 + 12 =
        // 52.7.
        o += 0.85f * rh + rh + 12.0f;
    }
    builder.pop_clip(0);
}

// Needs a leaf with an active tab. With no focused entry nothing is drawn, not even a background.
void draw_side_detail_panel(ui::FrameBuilder& builder, const UiState& ui, const panes::PaneLeaf& leaf,
                            const ui::Rect& panel, const panes::LeafServices& services) {
    const panes::Tab& tab = leaf.active_tab();
    const std::optional<std::size_t> entry = tab.focused_entry_index();
    if (!entry) return;
    FolderThumbView folder;
    const files::FileEntry& e = tab.entries[*entry];
    if (panes::is_plain_folder(e)) {
        folder.mode = tab.folder_thumb_hovered ? 1 : 0;
        folder.images = panes::folder_thumb_lookup(ui.folder_thumbs, files::path_bytes(e));
        // The tab's cross-fade state is passed on only under the pointer; otherwise folder keeps
        // its default rotation.
        if (tab.folder_thumb_hovered) folder.rotation = tab.folder_thumb;
    }
    draw_detail_panel(builder, ui, tab, *entry, panel, false, folder, services);
}

// The two boxes are independent: the password box follows pane focus, the page box follows the
// leaf id stored in its input. If both apply, the page box is drawn later and lies on top.
// view_layout works in the leaf's own coordinates, so rect's origin is added to each result.
void draw_pdf_boxes(ui::FrameBuilder& builder, const UiState& ui, const panes::PaneLeaf& leaf,
                    const panes::LeafRect& rect, bool focused) {
    if (leaf.tabs.empty()) return;
    const panes::Tab& tab = leaf.active_tab();
    const settings::ThemeColors& theme = settings::current_theme_colors();
    const std::uint16_t px = glyph_px();
    const float fs = settings::FONT_SIZE.load();
    const float bar = panes::bottom_bar_height(leaf.bottom_bar_reveal, leaf.rename_band);
    // The password box, in the focused leaf only.
    if (focused && ui.preview.password_prompt) {
        const preview::PdfPasswordPrompt& prompt = *ui.preview.password_prompt;
        std::optional<ui::Rect> r = tab.view_layout(rect.w, rect.h, bar);
        if (r && r->w > kPasswordBoxMinSide && r->h > kPasswordBoxMinSide) {
            const ui::Rect p{rect.x + r->x, rect.y + r->y, r->w, r->h};
            const preview::PdfPasswordBox box = pdf_password_box_of(ui, p);
            const float bx = box.box.x, by = box.box.y, bw = box.box.w, fy = box.field.y;
            builder.push_clip(0, p.x, p.y, p.w, p.h);
            ui::FrameLayer& layer = builder.layer(0);
            ui::push_rect(layer, bx, by, bw, box.box.h, theme[19], 10);
            ui::push_rect(layer, box.field.x, fy, box.field.w, box.field.h, theme[18], 6);
            // The prompt, wrapped into the lines that fit above the field, each centred on the box; only
            // the last of them can end with the ellipsis.
            const render::TextLabel& label = ui.labels.pdf_prompts[prompt.wrong_attempt ? 1 : 0];
            const float room = box.field.w, pitch = fs + 6.0f;
            // Counts baselines from by + 28 down to 6 above the field. With by 100, field top 190
            // and pitch 20, 56 / 20 rounds down to 2, plus the first line makes 3, at 128, 148 and
            // 168. The floor at 0 keeps a negative value out of the unsigned cast and leaves at
            // least one line.
            const auto fit = static_cast<std::size_t>(std::max(std::floor((fy - 6.0f - (by + 28.0f)) / pitch), 0.0f)) + 1;
            const std::vector<render::TextLabel> lines = ui::wrap_label(label, room, fit);
            for (std::size_t i = 0; i < lines.size(); ++i) {
                // Capped at the room so that an overlong line starts at the left end of the
                // centred text area instead of further left.
                const float lw = std::min(render::measure_label(lines[i]), room);
                render::draw_label_clipped(layer.glyphs, lines[i], ui.labels.ellipsis, bx + bw / 2.0f - lw / 2.0f, room,
                                           by + 28.0f + pitch * static_cast<float>(i),
                                           ui::unpack_rgba(prompt.wrong_attempt ? theme[22] : theme[41]), px);
            }
            ui::TextField::DrawArgs a;
            a.x = box.text_x;
            a.cy = fy + 15.0f;
            a.w = box.text_w;
            a.text_color = theme[41];
            a.placeholder_color = theme[7];
            a.selection_color = theme[2];
            a.placeholder = &ui.labels.pdf_prompts[2];
            a.ellipsis = &ui.labels.ellipsis;
            a.size = px;
            a.show_caret = prompt.focused;
            prompt.field.draw(layer, layer.glyphs, a);
            builder.pop_clip(0);
        }
    }
    // The page-number box of this leaf.
    if (ui.preview.page_input && ui.preview.page_input->leaf == leaf.id) {
        const preview::PdfPageInput& input = *ui.preview.page_input;
        if (std::optional<ui::Rect> r = tab.view_layout(rect.w, rect.h, bar)) {
            const ui::Rect p{rect.x + r->x, rect.y + r->y, r->w, r->h};
            const std::string counter = "/" + std::to_string(input.page_count);
            const float cw = render::measure_digits(counter, ui.labels.digits, ui.labels.slash);
            float widest = 0;
            // Digits may differ in width, so the field is sized for the widest; the code below
            // uses at least 7 per digit.
            for (const render::TextLabel& d : ui.labels.digits) widest = std::max(widest, render::measure_label(d));
            // Room for five digits, or for as many as the page count has.
            const float cells = static_cast<float>(std::max<std::size_t>(counter.size() - 1, 5));
            // The slash is not counted in cells. With digits 8 wide and five cells this gives 54,
            // but never more than 40 % of the view's width.
            const float fw = std::min(std::max(widest, 7.0f) * cells + 14.0f, 0.4f * p.w);
            const float bw = std::min(fw + 6.0f + cw + 20.0f, p.w - 8.0f);
            const float bh = 1.7f * fs;
            const ui::Rect box = preview::pdf_page_box_rect(p, bw, bh);
            const float bx = box.x, by = box.y;
            builder.push_clip(0, p.x, p.y, p.w, p.h);
            ui::FrameLayer& layer = builder.layer(0);
            ui::push_rect(layer, bx, by, bw, bh, settings::rgba(0, 0, 0, 255), 0.3f * bh);
            ui::push_rect(layer, bx + 6.0f, by + 4.0f, fw, bh - 8.0f, settings::rgba(255, 255, 255, 31), 4);
            ui::TextField::DrawArgs a;
            // The text is inset by 4 on both sides of the field, which starts at bx + 6; hence the
            // width of fw - 8.
            a.x = bx + 10.0f;
            a.cy = by + bh / 2.0f;
            a.w = fw - 8.0f;
            a.text_color = settings::rgba(255, 255, 255, 255);
            a.placeholder_color = settings::rgba(255, 255, 255, 128);
            a.selection_color = theme[29];
            a.placeholder = &ui.labels.ellipsis;
            a.ellipsis = &ui.labels.ellipsis;
            a.size = px;
            a.show_caret = true;
            input.field.draw(layer, layer.glyphs, a);
            render::draw_digits(layer.glyphs, counter, bx + 10.0f + fw + 6.0f, by + bh / 2.0f + 5.0f, {1, 1, 1, 1}, px,
                                ui.labels.digits, ui.labels.slash);
            builder.pop_clip(0);
        }
    }
}

// Run before the panel is drawn, with the same leaves. Tabs with a hidden panel or no focus are
// skipped, as they have no panel text to shape.
void ensure_panel_labels(UiState& ui, const std::vector<panes::LeafRect>& leaves, const ui::TextShaper& shaper) {
    for (const panes::LeafRect& r : leaves) {
        std::optional<LeafView> v = leaf_view(ui, r);
        if (!v || v->tab->detail_hidden || !v->tab->focus) continue;
        // Labels are shaped by visible row, so the focus is first turned into a row index; the
        // range i to i + 1 covers just that row. A focus that is not among the visible rows shapes
        // nothing.
        if (std::optional<std::size_t> i = v->tab->visible_index_of(*v->tab->focus))
            panes::ensure_row_labels(*v->tab, shaper, *i, *i + 1);
    }
}

}  // namespace folvin::app
