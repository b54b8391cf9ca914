#include "palette/theme_editor.h"

#include <algorithm>
#include <cmath>

#include "palette/geometry.h"
#include "settings/i18n.h"
#include "settings/theme.h"
#include "ui/fatal.h"

namespace folvin::palette {

using settings::tr;

namespace {

constexpr std::pair<std::string_view, std::string_view> kTokenNames[kThemeRows] = {
    {"窗口底", "Window"},        {"标签栏底", "Tab Bar"},         {"内容底", "Content"},
    {"弹层底", "Float Panel"},   {"分隔线", "Border"},            {"强调色", "Accent"},
    {"选中底", "Selected"},      {"选中高亮", "Selected (Hot)"},  {"主文字", "Text"},
    {"次文字", "Text · Secondary"}, {"弱文字", "Text · Dim"},     {"目录名", "Folder Name"},
    {"危险 / 错误", "Danger"},
};

void set_hsv(ThemeEditor& e, settings::Rgba c) {
    const settings::Hsv hsv = settings::rgba_to_hsv(c);
    e.hue = hsv.h;
    e.saturation = hsv.s;
    e.value = hsv.v;
}

}  // namespace

settings::Rgba ThemeEditor::colour() const {
    return settings::with_alpha(settings::hsv_to_rgba(hue, saturation, value), 0xFF);
}

settings::Rgba theme_token_colour(std::uint32_t row) {
    if (row >= kThemeRows) ui::fatal("theme token row out of range");
    return settings::custom_theme_settings().tokens[row];
}

void relabel_theme_editor(ThemeEditor& e, const TextShaper& shaper) {
    e.title = shaper(tr("自定义主题", "Custom Theme"));
    e.back = shaper(tr("‹ 返回", "‹ Back"));
    e.apply = shaper(tr("应用", "Apply"));
    e.cancel = shaper(tr("取消", "Cancel"));
    e.reset = shaper(tr("重置为主题", "Reset to Theme"));
    e.light_base = shaper(tr("浅色底", "Light Base"));
    for (std::size_t i = 0; i < kThemeRows; ++i) e.names[i] = shaper(tr(kTokenNames[i].first, kTokenNames[i].second));
}

namespace {

void rebuild_colour_texts(ThemeEditor& e, const TextShaper& shaper) {
    const settings::ThemeSettings t = settings::custom_theme_settings();
    for (std::size_t i = 0; i < kThemeRows; ++i) e.colour_texts[i] = shaper(settings::format_hex_color(t.tokens[i]));
}

}  // namespace

void open_theme_editor(Palette& p, const TextShaper& shaper) {
    ThemeEditor e;
    relabel_theme_editor(e, shaper);
    rebuild_colour_texts(e, shaper);
    p.theme_editor = std::move(e);
    p.base_theme_picker_open = false;
    p.base_theme_highlight = 0;
    select_token(p, 0, shaper);
}

bool close_theme_editor(Palette& p, const TextShaper& shaper) {
    p.base_theme_picker_open = false;
    if (!p.theme_editor) return false;
    p.theme_editor.reset();
    p.query.clear(shaper);
    p.refilter();
    return true;
}

void select_token(Palette& p, std::uint32_t row, const TextShaper& shaper) {
    if (!p.theme_editor || row >= kThemeRows) return;
    ThemeEditor& e = *p.theme_editor;
    e.selected = row;
    e.start_colour = theme_token_colour(row);
    set_hsv(e, e.start_colour);
    sync_query(p, shaper);
}

bool scroll_theme_editor(Palette& p, std::int32_t rows, float width, float height) {
    if (!p.theme_editor) return false;
    ThemeEditor& e = *p.theme_editor;
    const ThemeEditorLayout l = theme_editor_layout(p, palette_panel_rect(p, width, height));
    const float from = std::clamp(e.scroll_y, 0.0f, l.range_y);
    const float to = std::clamp(from + static_cast<float>(rows) * l.row_h, 0.0f, l.range_y);
    if (std::fabs(to - e.scroll_y) < 0.01f) return false;
    e.scroll_y = to;
    return true;
}

void reveal_selected_token(Palette& p, float width, float height) {
    if (!p.theme_editor) return;
    ThemeEditor& e = *p.theme_editor;
    const ThemeEditorLayout l = theme_editor_layout(p, palette_panel_rect(p, width, height));
    const float top = static_cast<float>(e.selected) * l.row_h;
    const float sy = std::clamp(e.scroll_y, 0.0f, l.range_y);
    const float lowest = std::min(top + l.row_h - l.viewport.h, top);  // the row's bottom at the viewport's
    e.scroll_y = std::clamp(std::clamp(sy, lowest, top), 0.0f, l.range_y);
}

void begin_colour_drag(Palette& p, std::uint8_t target, float x, float y, float width, float height,
                       const TextShaper& shaper) {
    if (!p.theme_editor) return;
    p.theme_editor->colour_drag = target;
    drag_colour(p, x, y, width, height, shaper);
}

bool drag_colour(Palette& p, float x, float y, float width, float height, const TextShaper& shaper) {
    if (!p.theme_editor) return false;
    ThemeEditor& e = *p.theme_editor;
    const ThemeEditorLayout l = theme_editor_layout(p, palette_panel_rect(p, width, height));
    const float h = e.hue, s = e.saturation, v = e.value;
    if (e.colour_drag == 1) {
        e.hue = std::clamp((y - l.hue.y) / l.hue.h, 0.0f, 1.0f) * 360.0f;
    } else if (e.colour_drag == 0) {
        e.saturation = std::clamp((x - l.square.x) / l.square.w, 0.0f, 1.0f);
        e.value = std::clamp(1.0f - (y - l.square.y) / l.square.h, 0.0f, 1.0f);
    } else {
        return false;
    }
    if (h == e.hue && s == e.saturation && v == e.value) return false;
    write_colour(p, shaper);
    sync_query(p, shaper);
    return true;
}

void end_colour_drag(Palette& p) {
    if (p.theme_editor) p.theme_editor->colour_drag = 2;
}

void write_colour(Palette& p, const TextShaper& shaper) {
    if (!p.theme_editor) return;
    ThemeEditor& e = *p.theme_editor;
    const settings::Rgba c = e.colour();
    settings::THEME_SETTINGS.with_write([&](settings::ThemeSettings& t) { t.tokens[e.selected] = c; });
    settings::CUSTOM_THEME_SET = true;
    settings::rebuild_custom_theme_colors();
    settings::CONFIG_DIRTY = true;
    e.colour_texts[e.selected] = shaper(settings::format_hex_color(c));
}

void sync_query(Palette& p, const TextShaper& shaper) {
    if (!p.theme_editor) return;
    p.query.clear(shaper);
    p.query.insert(settings::format_hex_color(p.theme_editor->colour()), shaper);
    p.refilter();
}

void theme_editor_query_edited(Palette& p, const TextShaper& shaper) {
    if (!p.theme_editor) return;
    const auto c = settings::parse_hex_color(p.query.text);
    if (!c) return;
    set_hsv(*p.theme_editor, *c);
    write_colour(p, shaper);
}

void accept_colour(Palette& p) {
    if (!p.theme_editor) return;
    p.theme_editor->start_colour = p.theme_editor->colour();
    settings::CONFIG_DIRTY = true;
}

void cancel_colour(Palette& p, const TextShaper& shaper) {
    if (!p.theme_editor) return;
    set_hsv(*p.theme_editor, p.theme_editor->start_colour);
    write_colour(p, shaper);
    sync_query(p, shaper);
}

void toggle_light_base() {
    settings::THEME_SETTINGS.with_write([](settings::ThemeSettings& t) { t.is_light = !t.is_light; });
    settings::CUSTOM_THEME_SET = true;
    settings::rebuild_custom_theme_colors();
    settings::CONFIG_DIRTY = true;
}

void toggle_base_theme_picker(Palette& p) {
    if (p.base_theme_picker_open) {
        p.base_theme_picker_open = false;
        return;
    }
    const auto active = settings::preset_from_index(settings::THEME_INDEX.load());
    p.base_theme_picker_open = true;
    p.base_theme_highlight = active == settings::ThemePreset::custom ? 0 : static_cast<std::uint32_t>(active);
}

void apply_base_theme(Palette& p, std::uint32_t preset, const TextShaper& shaper) {
    const auto which = static_cast<settings::ThemePreset>(std::min<std::uint32_t>(preset, 6));
    settings::set_custom_theme_settings(settings::preset_theme_settings(which));
    settings::CONFIG_DIRTY = true;
    if (p.theme_editor) {
        rebuild_colour_texts(*p.theme_editor, shaper);
        select_token(p, p.theme_editor->selected, shaper);
    }
}

void begin_scroll_drag(Palette& p, std::uint8_t axis, float x, float y, float width, float height) {
    if (!p.theme_editor) return;
    const ThemeEditorLayout l = theme_editor_layout(p, palette_panel_rect(p, width, height));
    ThemeEditor& e = *p.theme_editor;
    if (axis == 0 && l.vbar) {
        const bool on_thumb = y >= l.vthumb_y && y <= l.vthumb_y + l.vthumb_h;
        e.scroll_grab = on_thumb ? y - l.vthumb_y : l.vthumb_h / 2;
    } else if (axis == 1 && l.hbar) {
        const bool on_thumb = x >= l.hthumb_x && x <= l.hthumb_x + l.hthumb_w;
        e.scroll_grab = on_thumb ? x - l.hthumb_x : l.hthumb_w / 2;
    } else {
        return;
    }
    e.scroll_axis = axis;
    drag_scroll(p, x, y, width, height);
}

bool drag_scroll(Palette& p, float x, float y, float width, float height) {
    if (!p.theme_editor) return false;
    ThemeEditor& e = *p.theme_editor;
    const ThemeEditorLayout l = theme_editor_layout(p, palette_panel_rect(p, width, height));
    float* offset = nullptr;
    float t = 0;
    float range = 0;
    if (e.scroll_axis == 0 && l.vbar) {
        t = std::clamp((y - e.scroll_grab - l.vtrack.y) / std::max(l.vtrack.h - l.vthumb_h, 1.0f), 0.0f, 1.0f);
        range = l.range_y;
        offset = &e.scroll_y;
    } else if (e.scroll_axis == 1 && l.hbar) {
        t = std::clamp((x - e.scroll_grab - l.htrack.x) / std::max(l.htrack.w - l.hthumb_w, 1.0f), 0.0f, 1.0f);
        range = l.range_x;
        offset = &e.scroll_x;
    } else {
        return false;
    }
    const float v = range * t;
    if (std::fabs(v - *offset) < 0.01f) return false;
    *offset = v;
    return true;
}

}  // namespace folvin::palette
