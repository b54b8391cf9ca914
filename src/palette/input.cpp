/*
 * Turns pointer positions and keys into palette changes. A point becomes a PaletteHit, whose kind
 * is a bare number, with an index and a sub value; palette_press and palette_cursor switch on that
 * number, so its meaning must agree between them and the hit functions. A press may start a drag,
 * whose state stays in Palette or its open page: palette_pointer_move follows it and
 * palette_release ends it. Keys pass through layers, from shortcut capture and the toggle shortcut
 * to an open popup, the open page and at last the main list. Work for the caller is left in
 * PaletteRequests.
 */
#include "palette/input.h"

#include <algorithm>
#include <cmath>

#include "palette/appearance.h"
#include "palette/choices.h"
#include "palette/documents.h"
#include "palette/geometry.h"
#include "palette/labels.h"
#include "palette/theme_editor.h"
#include "settings/keymap.h"
#include "settings/settings_values.h"
#include "settings/view_settings.h"
#include "ui/layout_metrics.h"

namespace folvin::palette {

using platform::KeyCode;

namespace {

constexpr float kHeader = 52;
constexpr float kListTop = 60;
// Longest gap between two presses on one path row that still counts as a double press, in the unit
// of env.now.
constexpr double kDoublePress = 0.35;

bool in_row_span(const Rect& panel, float x) { return x >= panel.x + 8 && x <= panel.x + panel.w - 8; }

// The list row under y (rows of height rh from panel top + 60); none above the list.
std::optional<std::uint32_t> row_at(const Rect& panel, float y, float rh) {
    // The result has no upper limit, so callers compare it with the rows they show. Points above
    // the list leave first because a negative float has no defined conversion to an unsigned
    // number.
    const float top = panel.y + kListTop;
    if (y < top) return std::nullopt;
    return static_cast<std::uint32_t>(std::floor((y - top) / rh));
}

bool on_close_button(const Rect& panel, float x, float y) {
    return x >= panel.x + panel.w - 44 && x <= panel.x + panel.w && y >= panel.y && y <= panel.y + kHeader;
}

// The reverse of ui_scale_from_slider, used to find the knob: scale 1.0 lies at 0.5 / 2.5 = 0.2 of
// the track.
float ui_scale_fraction(float scale) { return std::clamp((scale - 0.5f) / 2.5f, 0.0f, 1.0f); }

float metric_fraction(std::uint8_t kind, float v) {
    // Ranges of font size, spacing and roundness, in the order metric_setting reads them; kind
    // indexes both tables unchecked and must be 0 to 2. A font size of 13 lies at 0.3.
    static constexpr float lo[3] = {10, 0.75f, 0}, hi[3] = {20, 1.5f, 1};
    return std::clamp((v - lo[kind]) / (hi[kind] - lo[kind]), 0.0f, 1.0f);
}

float metric_setting(std::uint8_t kind) {
    return kind == 0 ? settings::FONT_SIZE.load() : kind == 1 ? settings::SPACING.load() : settings::ROUNDNESS.load();
}

PaletteHit appearance_hit(const Palette& p, const Rect& panel, float x, float y, float W, float H) {
    const AppearancePage& a = *p.appearance_page;
    if (!panel.contains(x, y)) return PaletteHit::of(4);
    // During a drag the whole panel answers with the dragged metric, so crossing another row gives
    // no other hit.
    if (a.drag_kind != kNoMetric) return PaletteHit::of(17, 0, a.drag_kind);
    if (y <= panel.y + kHeader) {
        if (on_close_button(panel, x, y)) return PaletteHit::of(0);
        if (a.picker) {
            const Span q = palette_query_span(p, W, H);
            return PaletteHit::of(x >= q.x && x <= q.x + q.w ? 2 : 3);
        }
        return PaletteHit::of(appearance_back_button_rect(p, panel).contains(x, y) ? 20 : 3);
    }
    if (a.picker) {
        const FontPicker& f = *a.picker;
        const auto r = row_at(panel, y, 28);
        const std::uint32_t visible = font_picker_visible_rows(p, W, H);
        // Three limits apply: the side margins, the rows that fit and the end of the filtered
        // fonts, since a short list leaves empty room below. The index counts from the start of
        // the list: screen row 3 with scroll 5 is 8.
        if (r && in_row_span(panel, x) && *r < visible && std::size_t(*r) + f.scroll < f.filtered.size()) {
            return PaletteHit::of(21, *r + f.scroll);
        }
        return PaletteHit::of(3);
    }
    const auto r = row_at(panel, y, 40);
    if (r && *r < 5 && in_row_span(panel, x)) {
        if (*r >= 1 && *r <= 3) {
            const auto kind = static_cast<std::uint8_t>(*r - 1);
            const Rect track = appearance_slider_rect(panel, kind, *p.appearance_page);
            const float cy = track.y + 2;
            const float kx = track.x + metric_fraction(kind, metric_setting(kind)) * track.w;
            // The knob reaches past the ends of the track: at the lowest value a press 8 left of
            // the track still hits it, though the track test below would not.
            if (std::fabs(x - kx) <= 10.5f && std::fabs(y - cy) <= 10.5f) return PaletteHit::of(17, 0, kind);
            if (x >= track.x && x <= track.x + track.w && std::fabs(y - cy) <= 10) return PaletteHit::of(17, 0, kind);
        }
        if (*r == 4 && animations_switch_rect(panel).contains(x, y)) return PaletteHit::of(18);
        return PaletteHit::of(16, *r);
    }
    if (appearance_reset_button_rect(p, panel).contains(x, y)) return PaletteHit::of(19);
    return PaletteHit::of(3);
}

PaletteHit keybind_hit(const Palette& p, const Rect& panel, float x, float y, float W, float H) {
    const KeybindPage& k = *p.keybind_page;
    if (!panel.contains(x, y)) return PaletteHit::of(4);
    if (y <= panel.y + kHeader) {
        if (on_close_button(panel, x, y)) return PaletteHit::of(0);
        if (keybind_back_button_rect(p, panel).contains(x, y)) return PaletteHit::of(24);
        if (keybind_reset_button_rect(p, panel).contains(x, y)) return PaletteHit::of(23);
        return PaletteHit::of(3);
    }
    const auto r = row_at(panel, y, 34);
    if (r && in_row_span(panel, x) && *r < keybind_visible_rows(p, W, H) && std::size_t(*r) + k.scroll < k.rows.size()) {
        return PaletteHit::of(22, *r + k.scroll);
    }
    return PaletteHit::of(3);
}

PaletteHit document_hit(const Palette& p, const Rect& panel, float x, float y) {
    const DocumentPage& d = *p.document_page;
    // A first run can't be dismissed by pressing outside: kind 3 does nothing here, where 4 would
    // close the palette. The close button further down is left out in the same case.
    if (!panel.contains(x, y)) return PaletteHit::of(d.first_run ? 3 : 4);
    if (y <= panel.y + kHeader) {
        if (const auto back = document_back_button_rect(p, panel); back && back->contains(x, y)) return PaletteHit::of(46);
        if (!d.first_run && on_close_button(panel, x, y)) return PaletteHit::of(0);
        return PaletteHit::of(3);
    }
    if (const auto a = document_accept_button_rect(p, panel); a && a->contains(x, y)) return PaletteHit::of(47);
    if (const auto q = document_quit_button_rect(p, panel); q && q->contains(x, y)) return PaletteHit::of(48);
    return PaletteHit::of(3);
}

PaletteHit install_hit(const Palette& p, const Rect& panel, float x, float y, float W, float H) {
    const InstallPage& ip = *p.install_page;
    if (!panel.contains(x, y)) return PaletteHit::of(4);
    if (const std::uint8_t h = palette_header_hit(p, x, y, W, H); h != 255) return PaletteHit::of(h);
    if (install_back_button_rect(p, panel).contains(x, y)) return PaletteHit::of(45);
    // While working_flag is set the install, uninstall and option controls answer as plain panel;
    // the back button above stays live.
    if (!ip.working_flag) {
        if (install_button_rect(p, panel).contains(x, y)) return PaletteHit::of(43);
        if (const auto u = uninstall_button_rect(p, panel); u && u->contains(x, y)) return PaletteHit::of(44);
        for (std::uint32_t k = 0; k < 4; ++k) {
            if (install_option_switch_rect(panel, k).contains(x, y)) return PaletteHit::of(42, k);
        }
    }
    return PaletteHit::of(3);
}

PaletteHit theme_editor_hit(const Palette& p, const Rect& panel, float x, float y, float W, float H) {
    // The open popup takes the whole window: a press beside it, even outside the panel, closes the
    // popup and not the palette.
    if (p.base_theme_picker_open) {
        const Rect popup = base_theme_popup_rect(p, W, H);
        if (const auto i = choice_popup_hit(x, y, popup, 7)) return PaletteHit::of(37, *i);
        return PaletteHit::of(38);
    }
    if (!panel.contains(x, y)) return PaletteHit::of(4);
    if (const std::uint8_t h = palette_header_hit(p, x, y, W, H); h != 255) return PaletteHit::of(h);
    const ThemeEditorLayout l = theme_editor_layout(p, panel);
    if (l.back.contains(x, y)) return PaletteHit::of(41);
    // The tracks lie inside the viewport, so they have to be tested before the content under them.
    if (l.vbar && l.vtrack.contains(x, y)) return PaletteHit::of(39);
    if (l.hbar && l.htrack.contains(x, y)) return PaletteHit::of(40);
    // Content rectangles move with the scroll and can reach outside the viewport; this test keeps
    // the hidden parts from being hit.
    if (l.viewport.contains(x, y)) {
        if (l.square.contains(x, y)) return PaletteHit::of(31);
        if (l.hue.contains(x, y)) return PaletteHit::of(32);
        if (l.apply.contains(x, y)) return PaletteHit::of(33);
        if (l.cancel.contains(x, y)) return PaletteHit::of(34);
        if (l.light_base.contains(x, y)) return PaletteHit::of(35);
        if (l.reset.contains(x, y)) return PaletteHit::of(36);
        if (x >= l.origin_x && x <= l.origin_x + l.list_w && y >= l.origin_y) {
            // y is at or past origin_y here, so the quotient isn't negative; the row limit then
            // drops the space below the last token.
            const auto row = static_cast<std::uint32_t>(std::floor((y - l.origin_y) / l.row_h));
            if (row < kThemeRows) return PaletteHit::of(30, row);
        }
    }
    return PaletteHit::of(3);
}

PaletteHit list_hit(const Palette& p, const Rect& panel, float x, float y, float W, float H) {
    if (p.choice_kind != kNoChoice) {
        const Rect popup = choice_popup_rect(p, p.choice_kind, panel, H);
        if (const auto i = choice_popup_hit(x, y, popup, choice_option_count(p, p.choice_kind))) {
            return PaletteHit::of(5, *i, p.choice_kind);
        }
        return PaletteHit::of(6);
    }
    if (!panel.contains(x, y)) return PaletteHit::of(4);
    if (p.ui_scale_drag) return PaletteHit::of(9);
    if (p.icon_size_drag) return PaletteHit::of(14);
    if (const std::uint8_t h = palette_header_hit(p, x, y, W, H); h != 255) return PaletteHit::of(h);
    // Has to equal row_height_of in geometry.cpp, or hits drift further from the rows the lower
    // they are.
    const float rh = p.path_mode ? 28.0f : 40.0f;
    const auto r = row_at(panel, y, rh);
    if (!r || !in_row_span(panel, x) || *r >= p.visible_row_count(W, H)) return PaletteHit::of(3);
    const std::uint32_t pos = p.scroll + *r;
    if (p.path_mode) return PaletteHit::of(1, pos);
    const PaletteItem* item = p.filtered_item(pos);
    if (!item) return PaletteHit::of(1, pos);
    switch (item->key) {
        case SettingKey::ui_scale:
            if (const auto s = ui_scale_slider_rect(p, W, H)) {
                // The pointer is already known to be in this row, so the minus and plus buttons
                // need a test in x alone and take the row's full height.
                if (x >= s->minus_x && x <= s->minus_x + s->button_w) return PaletteHit::of(7);
                if (x >= s->plus_x && x <= s->plus_x + s->button_w) return PaletteHit::of(8);
                const float kx = s->track_x + ui_scale_fraction(settings::UI_SCALE.load()) * s->track_w;
                if (std::fabs(x - kx) <= 10.5f && std::fabs(y - s->cy) <= 10.5f) return PaletteHit::of(10);
                if (x >= s->track_x && x <= s->track_x + s->track_w && std::fabs(y - s->cy) <= 10) return PaletteHit::of(9);
            }
            break;
        case SettingKey::icon_size: {
            const IconSizeSlider s = icon_size_slider_rect(p, W, H);
            // The 7 on either side lets the knob be hit beyond the track when it stands at an end.
            // Level 7 of 14 puts the knob at the middle.
            if (std::fabs(y - s.cy) <= 10 && x >= s.track_x - 7 && x <= s.track_x + s.track_w + 7) {
                const float level = std::min<float>(settings::NEW_TAB_ICON_LEVEL.load(), 14.0f);
                const float kx = s.track_x + std::min(level / 14.0f, 1.0f) * s.track_w;
                return PaletteHit::of(std::fabs(x - kx) <= 10.5f ? 15 : 14);
            }
            break;
        }
        case SettingKey::show_hidden:
        case SettingKey::zebra:
        case SettingKey::auto_update:
            if (const auto sw = palette_switch_rect(p, W, H, item->key); sw && sw->contains(x, y)) {
                return PaletteHit::of(item->key == SettingKey::show_hidden ? 11 : item->key == SettingKey::zebra ? 12 : 13);
            }
            break;
        default: break;
    }
    return PaletteHit::of(1, pos);
}

void start_ui_scale_drag(Palette& p, const PaletteEnv& env, float x) {
    const auto s = ui_scale_slider_rect(p, env.width, env.height);
    if (!s) return;
    // The scale is read before it changes: the track is stored multiplied by it, which gives the
    // drag a fixed frame. At scale 1.25 a track at 200 is kept as 250; once the drag has set
    // another scale the logical layout shifts, but the stored track doesn't.
    const float scale = settings::UI_SCALE.load();
    UiScaleDrag d{0, s->track_x * scale, s->track_w * scale};
    d.value = ui_scale_from_slider(d.track_x, d.track_w, x * scale);
    set_ui_scale_label(p, d.value, env.shaper);
    p.ui_scale_drag = d;
    ui::set_ui_scale(p.ui_scale_value_label, d.value, env.shaper);
}

void appearance_drag_to(Palette& p, const PaletteEnv& env, std::uint8_t kind, float x, PaletteRequests& out) {
    // The raw value goes into the drag state while the snapped one is applied to the setting. If
    // no value can be found, neither the drag nor the setting changes.
    const auto v = appearance_slider_value(p, kind, x, env.width, env.height);
    if (!v || !p.appearance_page) return;
    p.appearance_page->drag_kind = kind;
    p.appearance_page->drag_value = *v;
    const auto [k, snapped] = snap_appearance_value(kind, *v);
    if (k != kNoMetric) apply_appearance_metric(p, snapped, k, env.shaper, out);
}

void choose_font(Palette& p, const PaletteEnv& env, bool use_row, std::uint32_t row, PaletteRequests& out) {
    // With use_row the row comes from a press; the keyboard passes false and row 0. The query and
    // filter are reset only after a font was taken.
    if (auto choice = take_font_choice(p, use_row, row)) {
        apply_font_family(p, std::move(*choice), env.shaper, out);
        p.query.clear(env.shaper);
        p.refilter();
    }
}

void open_picker(Palette& p, const PaletteEnv& env) {
    open_font_picker(p, env.font_families ? env.font_families() : std::vector<std::string>{}, env.shaper);
}

}  // namespace

std::uint8_t palette_header_hit(const Palette& p, float x, float y, float width, float height) {
    const Rect panel = palette_panel_rect(p, width, height);
    // The left, right and top edges of the panel aren't tested, so callers make sure first that it
    // contains the point. 255 stands for below the header and tells them to try their own
    // controls.
    if (y > panel.y + kHeader) return 255;
    if (on_close_button(panel, x, y)) return 0;
    const Span q = palette_query_span(p, width, height);
    if (x >= q.x && x <= q.x + q.w) return 2;
    return 3;
}

PaletteHit palette_hit_test(const Palette& p, float x, float y, float W, float H) {
    if (!p.is_open) return {};
    // Holding the scrollbar thumb wins over everything else in an open palette, so the pointer may
    // leave the track or the panel during the drag.
    if (p.scrollbar_drag == 1) return PaletteHit::of(49);
    // A choice popup can cover the scrollbar, so the bar is skipped while one is open.
    if (p.choice_kind == kNoChoice) {
        if (const auto sb = palette_scrollbar_rect(p, W, H)) {
            const Rect track{sb->track_x, sb->track_y, sb->track_w, sb->track_h};
            if (track.contains(x, y)) return PaletteHit::of(y >= sb->thumb_y && y <= sb->thumb_y + sb->thumb_h ? 49 : 50);
        }
    }
    const Rect panel = palette_panel_rect(p, W, H);
    if (p.appearance_page) return appearance_hit(p, panel, x, y, W, H);
    if (p.keybind_page) return keybind_hit(p, panel, x, y, W, H);
    if (p.document_page) return document_hit(p, panel, x, y);
    if (p.install_page) return install_hit(p, panel, x, y, W, H);
    if (p.theme_editor) return theme_editor_hit(p, panel, x, y, W, H);
    return list_hit(p, panel, x, y, W, H);
}

bool palette_update_hover(Palette& p, float x, float y, float width, float height) {
    const PaletteHit h = palette_hit_test(p, x, y, width, height);
    const bool changed = !h.eq(p.hover) || h.index != p.hover.index || h.sub != p.hover.sub;
    p.hover = h;
    return changed;
}

PaletteCursor palette_cursor(const PaletteHit& h) {
    switch (h.kind) {
        case 2: return PaletteCursor::text;
        // Kinds not listed get the hand, so a new inert kind has to be added here.
        case 3: case 4: case 6: case 13: case 38: case 39: case 40: case 255: return PaletteCursor::arrow;
        default: return PaletteCursor::hand;
    }
}

void palette_press(Palette& p, const PaletteEnv& env, float x, float y, bool shift, PaletteRequests& out) {
    const float W = env.width, H = env.height;
    const TextShaper& shaper = env.shaper;
    const PaletteHit hit = palette_hit_test(p, x, y, W, H);
    switch (hit.kind) {
        case 0:
        case 4: p.close(); break;
        case 1:
            if (!p.path_mode) {
                p.selection = hit.index;
                run_palette_action(p, p.selected_action(), env, out);
            } else {
                p.selection = hit.index;
                // A path row needs two presses: at 10.0 and 10.3 the second runs the action, at
                // 10.0 and 10.5 it starts a new pair. The last test rejects a clock that went
                // backwards, whose negative gap would pass the limit.
                if (p.path_click && p.path_click->row == hit.index && env.now - p.path_click->at <= kDoublePress &&
                    env.now >= p.path_click->at) {
                    // Forgotten before running, so a third quick press counts as a first one.
                    p.path_click.reset();
                    run_palette_action(p, p.selected_action(), env, out);
                } else {
                    p.path_click = PathClick{env.now, hit.index};
                }
            }
            break;
        case 2: p.query.click_at(x - palette_query_span(p, W, H).x); break;
        case 3:
            if (p.keybind_page) p.keybind_page->capture = false;
            break;
        case 5: apply_setting_choice(p, hit.sub, hit.index, shaper, out); break;
        case 6:
            p.choice_kind = kNoChoice;
            p.choice_highlight = 0;
            break;
        case 7:
        case 8: {
            // Kind 7 steps down and 8 up; Shift makes the step 0.01 instead of 0.05.
            const float step = (shift ? 0.01f : 0.05f) * (hit.kind == 7 ? -1.0f : 1.0f);
            ui::set_ui_scale(p.ui_scale_value_label, settings::clamp_ui_scale(settings::UI_SCALE.load() + step), shaper);
            break;
        }
        case 9:
        case 10: start_ui_scale_drag(p, env, x); break;
        // This switch is left to the caller as a request, whereas the next two flip their setting
        // here and set CONFIG_DIRTY.
        case 11: out.toggle_show_hidden = true; break;
        case 12:
            settings::ZEBRA_STRIPES = !settings::ZEBRA_STRIPES.load();
            settings::CONFIG_DIRTY = true;
            break;
        case 13:
            settings::AUTO_CHECK_UPDATE = !settings::AUTO_CHECK_UPDATE.load();
            settings::CONFIG_DIRTY = true;
            break;
        case 14:
        case 15:
            if (const auto level = icon_size_from_slider(p, x, W, H)) {
                p.icon_size_drag = *level;
                refresh_icon_size_label(p, shaper);
            }
            break;
        case 16:
            p.appearance_page->focused = std::min<std::uint32_t>(hit.index, 4);
            if (hit.index == 0) open_picker(p, env);
            break;
        case 17: appearance_drag_to(p, env, hit.sub, x, out); break;
        case 18: toggle_animations(); break;
        case 19: reset_appearance(p, shaper, out); break;
        case 20: close_appearance_page(p, shaper); break;
        case 21: choose_font(p, env, true, hit.index, out); break;
        case 22:
            // Capture makes palette_key hand the next key to keybind_capture_key before it looks
            // at anything else.
            p.keybind_page->selection = hit.index;
            p.keybind_page->capture = true;
            break;
        case 23: reset_all_keybinds(p, shaper); break;
        case 24: close_keybind_page(p); break;
        case 30: select_token(p, hit.index, shaper); break;
        // 0 and 1 tell the square from the hue strip here, and the vertical from the horizontal
        // track in begin_scroll_drag; 2 marks no drag in both states.
        case 31: begin_colour_drag(p, 0, x, y, W, H, shaper); break;
        case 32: begin_colour_drag(p, 1, x, y, W, H, shaper); break;
        case 33: accept_colour(p); break;
        case 34: cancel_colour(p, shaper); break;
        case 35: toggle_light_base(); break;
        case 36: toggle_base_theme_picker(p); break;
        case 37:
            apply_base_theme(p, hit.index, shaper);
            p.base_theme_picker_open = false;
            break;
        case 38: p.base_theme_picker_open = false; break;
        case 39: begin_scroll_drag(p, 0, x, y, W, H); break;
        case 40: begin_scroll_drag(p, 1, x, y, W, H); break;
        case 41: close_theme_editor(p, shaper); break;
        case 42: flip_install_option(p, hit.index, out, shaper); break;
        case 43: start_install(p, out); break;
        case 44: start_uninstall(p, out); break;
        case 45: close_install_page(p, shaper); break;
        case 46: close_document_page(p); break;
        case 47:
            // Scrolled to the end since the last frame counts as read.
            update_document_page(p, shaper, W, H);
            if (p.document_page && p.document_page->first_run && p.document_page->read_to_end) accept_agreement(p);
            break;
        case 48: out.quit = true; break;
        case 49:
            if (const auto sb = palette_scrollbar_rect(p, W, H)) {
                p.scrollbar_drag = 1;
                // Remembering where the thumb was grabbed keeps it from jumping: pressed at 110
                // with the thumb at 100, the grab is 10 for the whole drag.
                p.scrollbar_grab = y - sb->thumb_y;
            }
            break;
        case 50:
            if (const auto sb = palette_scrollbar_rect(p, W, H)) {
                const auto st = p.list_scroll_state(W, H);
                // A page is one row less than is visible, so 10 rows in view scroll by 9 and one
                // row stays as a landmark. st holds a value because palette_scrollbar_rect has
                // just returned one.
                const std::int32_t page = static_cast<std::int32_t>(st->visible) - 1;
                scroll_palette_list(p, y < sb->thumb_y ? -page : page, W, H);
            }
            break;
        default: break;
    }
    // The action may have closed or opened a page, so the hover is worked out again from the new
    // state.
    p.hover = palette_hit_test(p, x, y, W, H);
    out.redraw = true;
}

// At most one drag is followed, the first found in this order; the hover stands still meanwhile
// and is updated only when none is active. A false result from the scale, scrollbar and icon drags
// means the move changed nothing.
bool palette_pointer_move(Palette& p, const PaletteEnv& env, float x, float y, PaletteRequests& out) {
    const float W = env.width, H = env.height;
    if (p.ui_scale_drag) {
        UiScaleDrag& d = *p.ui_scale_drag;
        // Multiplying by the scale in force now puts x in the frame stored at the start. A pointer
        // at 375 in that frame reads 300 at scale 1.25 and 250 at 1.5, so a still pointer keeps
        // giving the same value.
        const float v = ui_scale_from_slider(d.track_x, d.track_w, x * settings::UI_SCALE.load());
        if (std::fabs(v - d.value) > 0.0001f) {
            d.value = v;
            set_ui_scale_label(p, v, env.shaper);
            ui::set_ui_scale(p.ui_scale_value_label, v, env.shaper);
            return true;
        }
        return false;
    }
    if (p.scrollbar_drag == 1) {
        const auto sb = palette_scrollbar_rect(p, W, H);
        const auto st = p.list_scroll_state(W, H);
        if (!sb || !st) return false;
        // The reverse of the thumb position in palette_scrollbar_rect: a thumb of 100 in a track
        // of 300 can travel 200, so 50 down gives 0.25, and with 10 of 30 rows in view that is
        // offset 5. The divisor is at least 1, which avoids a division by zero.
        const float t = std::clamp((y - p.scrollbar_grab - sb->track_y) / std::max(sb->track_h - sb->thumb_h, 1.0f), 0.0f, 1.0f);
        const float range = static_cast<float>(st->total > st->visible ? st->total - st->visible : 0);
        const auto offset = static_cast<std::uint32_t>(std::lround(t * range));
        if (offset == st->offset) return false;
        p.set_list_scroll(offset);
        return true;
    }
    if (p.icon_size_drag) {
        const auto level = icon_size_from_slider(p, x, W, H);
        if (!level || *level == *p.icon_size_drag) return false;
        p.icon_size_drag = *level;
        refresh_icon_size_label(p, env.shaper);
        return true;
    }
    if (p.appearance_page && p.appearance_page->drag_kind != kNoMetric) {
        appearance_drag_to(p, env, p.appearance_page->drag_kind, x, out);
        return true;
    }
    if (p.theme_editor && p.theme_editor->colour_drag != 2) return drag_colour(p, x, y, W, H, env.shaper);
    if (p.theme_editor && p.theme_editor->scroll_axis != 2) return drag_scroll(p, x, y, W, H);
    return palette_update_hover(p, x, y, W, H);
}

void palette_release(Palette& p, const PaletteEnv& env, PaletteRequests& out) {
    if (p.ui_scale_drag) {
        // The value is copied first, since reset destroys the drag. The label then shows the scale
        // as set_ui_scale left it.
        const float v = settings::clamp_ui_scale(p.ui_scale_drag->value);
        p.ui_scale_drag.reset();
        ui::set_ui_scale(p.ui_scale_value_label, v, env.shaper);
        set_ui_scale_label(p, settings::UI_SCALE.load(), env.shaper);
    }
    p.scrollbar_drag = 0;
    if (p.icon_size_drag) end_icon_size_drag(p, env.shaper);
    if (p.appearance_page) p.appearance_page->drag_kind = kNoMetric;
    if (p.theme_editor) {
        end_colour_drag(p);
        p.theme_editor->scroll_axis = 2;
    }
    out.redraw = true;
}

bool palette_wheel(Palette& p, const PaletteEnv& env, std::int32_t rows) {
    if (!p.is_open) return false;
    if (p.theme_editor) return scroll_theme_editor(p, rows, env.width, env.height);
    return scroll_palette_list(p, rows, env.width, env.height);
}

namespace {

bool is_enter(KeyCode k) { return k == KeyCode::Enter || k == KeyCode::NumpadEnter; }
// 0 doubles as "not an up or down key", which the tests of dir in palette_key rely on.
int vertical(KeyCode k) { return k == KeyCode::ArrowUp ? -1 : k == KeyCode::ArrowDown ? 1 : 0; }

// Caret keys and deletion in the query field.
bool edit_query(Palette& p, const PaletteEnv& env, KeyCode key, KeyMods mods) {
    ui::TextField& q = p.query;
    switch (key) {
        case KeyCode::Backspace: palette_delete_backward(p, env.shaper); return true;
        case KeyCode::Delete:
            // The selection returns to the first row and the list is told of a change only if
            // something was deleted; the key counts as used either way.
            if (q.delete_forward(env.shaper)) {
                p.selection = 0;
                p.on_query_changed(env.shaper);
            }
            return true;
        case KeyCode::ArrowLeft:
            q.move_caret(mods.ctrl ? ui::CaretMove::word_left : ui::CaretMove::left, mods.shift);
            return true;
        case KeyCode::ArrowRight:
            q.move_caret(mods.ctrl ? ui::CaretMove::word_right : ui::CaretMove::right, mods.shift);
            return true;
        case KeyCode::Home: q.move_caret(ui::CaretMove::home, mods.shift); return true;
        case KeyCode::End: q.move_caret(ui::CaretMove::end, mods.shift); return true;
        case KeyCode::KeyA:
            if (mods.ctrl) {
                q.select_all();
                return true;
            }
            return false;
        default: return false;
    }
}

}  // namespace

bool palette_key(Palette& p, const PaletteEnv& env, KeyCode key, KeyMods mods, PaletteRequests& out) {
    const float W = env.width, H = env.height;
    const TextShaper& shaper = env.shaper;
    // Set before the key is looked at, so even an unused key asks for a redraw.
    out.redraw = true;
    // Capture comes before the toggle shortcut and the Escape handling, so these keys, too, reach
    // keybind_capture_key.
    if (keybind_capture_armed(p)) return keybind_capture_key(p, key, mods, shaper);
    const settings::KeyChord chord = settings::chord_from_key(mods.ctrl, mods.shift, mods.alt, mods.super, key);
    // Tested before is_open, because this shortcut has to work on a closed palette as well.
    if (settings::command_for_chord(chord) == settings::Command::TogglePalette) {
        toggle_palette(p, shaper);
        return true;
    }
    if (!p.is_open) return false;
    const int dir = vertical(key);

    // An open choice popup gets Enter, the vertical arrows and Escape before the list does; Escape
    // closes just the popup.
    if (p.choice_kind != kNoChoice) {
        if (is_enter(key)) palette_activate(p, env, out);
        else if (dir) step_choice_selection(p, dir);
        else if (key == KeyCode::Escape) p.choice_kind = kNoChoice, p.choice_highlight = 0;
        else return edit_query(p, env, key, mods);
        return true;
    }
    if (p.appearance_page) {
        AppearancePage& a = *p.appearance_page;
        // With the picker open Escape goes back to the page; a second Escape closes the page.
        if (a.picker) {
            if (dir) step_appearance_selection(p, dir, W, H);
            else if (is_enter(key)) choose_font(p, env, false, 0, out);
            else if (key == KeyCode::Escape) {
                a.picker.reset();
                p.query.clear(shaper);
                p.refilter();
            } else return edit_query(p, env, key, mods);
            return true;
        }
        if (dir) step_appearance_selection(p, dir, W, H);
        else if ((key == KeyCode::ArrowLeft || key == KeyCode::ArrowRight) && a.focused >= 1 && a.focused <= 3) {
            // Focus 1 to 3 are the slider rows and metrics count from 0, hence the minus 1: focus
            // 2 steps the spacing. kNoMetric means there is nothing to apply.
            const auto [k, v] = step_appearance_value(static_cast<std::uint8_t>(a.focused - 1), key == KeyCode::ArrowLeft ? -1 : 1);
            if (k != kNoMetric) apply_appearance_metric(p, v, k, shaper, out);
        } else if (is_enter(key) && a.focused == 0) open_picker(p, env);
        else if (is_enter(key) && a.focused == 4) toggle_animations();
        else if (key == KeyCode::Escape) close_appearance_page(p, shaper);
        else return false;
        return true;
    }
    if (p.keybind_page) {
        if (dir) step_keybind_selection(p, dir, W, H);
        else if (is_enter(key)) p.keybind_page->capture = true;
        else if (key == KeyCode::Escape) close_keybind_page(p);
        else return false;
        return true;
    }
    if (p.theme_editor) {
        // The base theme popup is handled first, as in theme_editor_hit, so Enter picks a theme
        // instead of accepting the colour.
        if (p.base_theme_picker_open) {
            if (dir) step_base_theme(p, dir);
            else if (is_enter(key)) {
                apply_base_theme(p, p.base_theme_highlight, shaper);
                p.base_theme_picker_open = false;
            } else if (key == KeyCode::Escape) p.base_theme_picker_open = false;
            else return edit_query(p, env, key, mods);
            return true;
        }
        if (dir) {
            step_theme_token(p, dir, shaper);
            // The arrow keys can select a token that is scrolled out of view, so the scroll has to
            // follow.
            reveal_selected_token(p, W, H);
        } else if (is_enter(key)) accept_colour(p);
        else if (key == KeyCode::Escape) close_theme_editor(p, shaper);
        else return edit_query(p, env, key, mods);
        return true;
    }
    if (p.install_page) {
        if (is_enter(key)) start_install(p, out);
        else if (key == KeyCode::Escape) close_install_page(p, shaper);
        else return edit_query(p, env, key, mods);
        return true;
    }
    if (p.document_page) {
        DocumentPage& d = *p.document_page;
        // Arrows scroll the text by 1 and the page keys by 12, whatever the number of lines in
        // view.
        if (dir) scroll_palette_list(p, dir, W, H);
        else if (key == KeyCode::PageDown) scroll_palette_list(p, 12, W, H);
        else if (key == KeyCode::PageUp) scroll_palette_list(p, -12, W, H);
        else if (is_enter(key)) {
            // Keys that scrolled to the end since the last frame count: the flag is brought up to date here.
            update_document_page(p, shaper, W, H);
            // Without first_run, or before the end was reached, Enter is used up with no effect.
            if (d.first_run && d.read_to_end) accept_agreement(p);
        } else if (key == KeyCode::Escape) close_document_page(p);
        else return false;
        return true;
    }
    if (dir) step_palette_selection(p, dir, W, H);
    else if (is_enter(key)) palette_activate(p, env, out);
    else if (key == KeyCode::Escape) p.close();
    else if ((key == KeyCode::ArrowLeft || key == KeyCode::ArrowRight) && !p.path_mode && p.filtered_item(p.selection) &&
             p.filtered_item(p.selection)->key == SettingKey::ui_scale) {
        // With the scale's row selected, Left and Right change the scale in the fine step that
        // Shift gives with the buttons; on other rows they move the query caret.
        const float step = key == KeyCode::ArrowLeft ? -0.01f : 0.01f;
        ui::set_ui_scale(p.ui_scale_value_label, settings::clamp_ui_scale(settings::UI_SCALE.load() + step), shaper);
    } else return edit_query(p, env, key, mods);
    return true;
}

}  // namespace folvin::palette
