/*
 * Builds and drives the page that edits font family, font size, spacing, roundness and animations,
 * along with the font picker and the icon size slider. A slider position becomes a raw value, is
 * snapped, and is stored by apply_appearance_metric; keys take step_appearance_value instead.
 * Settings hold the truth and the page holds shaped labels, so each change to a metric or the
 * family is followed by a label refresh. Changes that affect text size or family also relabel the
 * palette and request a relabel of the whole UI. The picker keeps names, labels and a filtered
 * index list that refer to one another by position.
 */
#include "palette/appearance.h"

#include <algorithm>
#include <cmath>

#include "files/fuzzy.h"
#include "palette/geometry.h"
#include "palette/labels.h"
#include "settings/i18n.h"
#include "settings/settings_values.h"
#include "settings/view_settings.h"

namespace folvin::palette {

using settings::tr;

namespace {

struct MetricRange {
    float min, max, snap, key_step, same_within;
};
// Indexed by metric kind: 0 font size, 1 spacing, 2 roundness, the same order as metric_setting.
// same_within is half of snap. Roundness is the one whose key step, 0.05, is coarser than its
// slider's 0.01.
constexpr MetricRange kRanges[3] = {{10, 20, 1, 1, 0.5f}, {0.75f, 1.5f, 0.05f, 0.05f, 0.025f}, {0, 1, 0.01f, 0.05f, 0.005f}};

float metric_setting(std::uint8_t kind) {
    switch (kind) {
        case 0: return settings::FONT_SIZE.load();
        case 1: return settings::SPACING.load();
        default: return settings::ROUNDNESS.load();
    }
}

std::string percent_text(float v) { return std::to_string(std::lround(v * 100.0f)) + "%"; }

// With spacing 1 and font size 14 this gives 22. Callers take it before and after a change and
// pass on the ratio.
float row_height_of_settings() { return 8.0f * settings::SPACING.load() + settings::FONT_SIZE.load(); }

}  // namespace

const std::string& FontPicker::entry_text(std::size_t entry) const {
    return families[entry] ? *families[entry] : default_text;
}

AppearancePage build_appearance_page(const TextShaper& shaper) {
    AppearancePage a;
    a.title = shaper(tr("外观", "Appearance"));
    a.back = shaper(tr("‹ 返回", "‹ Back"));
    a.reset = shaper(tr("恢复默认", "Reset to Defaults"));
    a.rows = {shaper(tr("字体", "Font")), shaper(tr("字体大小", "Font Size")), shaper(tr("间隔宽度", "Spacing")),
              shaper(tr("圆角", "Corner Roundness")), shaper(tr("动画", "Animations"))};
    a.picker_hint = shaper(tr("输入以过滤字体…", "Type to filter fonts…"));
    a.animations_knob = settings::ANIMATIONS.load() ? 1.0f : 0.0f;
    const auto family = settings::configured_font_family();
    a.values = {shaper(family ? *family : std::string(tr("系统默认", "System Default"))),
                shaper(std::to_string(std::lround(settings::FONT_SIZE.load())) + " px"),
                shaper(percent_text(settings::SPACING.load())), shaper(percent_text(settings::ROUNDNESS.load()))};
    // Room is reserved for the longest text each metric can show, so the layout holds still while
    // a slider moves. The loop after it starts at 1, leaving the family name at index 0 out of the
    // width.
    for (const std::string& widest : {std::string("20 px"), percent_text(1.5f), percent_text(1.0f)})
        a.value_room = std::max(a.value_room, shaper(widest).width);
    for (std::size_t i = 1; i < 4; ++i) a.value_room = std::max(a.value_room, a.values[i].width);
    return a;
}

void relabel_appearance_page(AppearancePage& page, const TextShaper& shaper) {
    // A whole page is built but only its texts are taken over. animations_knob is not among them,
    // so a knob in mid-slide goes on from where it is.
    AppearancePage fresh = build_appearance_page(shaper);
    page.title = std::move(fresh.title);
    page.back = std::move(fresh.back);
    page.reset = std::move(fresh.reset);
    page.rows = std::move(fresh.rows);
    page.values = std::move(fresh.values);
    page.value_room = fresh.value_room;
    page.picker_hint = std::move(fresh.picker_hint);
    if (page.picker) {
        // The picker's rows are shaped again as they are shown.
        page.picker->default_text = std::string(tr("系统默认", "System Default"));
        for (auto& l : page.picker->labels) l.reset();
    }
}

void refresh_appearance_labels(Palette& p, const TextShaper& shaper) {
    if (!p.appearance_page) return;
    const AppearancePage fresh = build_appearance_page(shaper);
    p.appearance_page->values = fresh.values;
}

bool close_appearance_page(Palette& p, const TextShaper& shaper) {
    if (!p.appearance_page) return false;
    p.appearance_page.reset();
    p.query.clear(shaper);
    p.refilter();
    return true;
}

std::optional<float> appearance_slider_value(const Palette& p, std::uint8_t kind, float x, float width, float height) {
    if (!p.appearance_page || p.appearance_page->picker || kind > 2) return std::nullopt;
    const Rect track = appearance_slider_rect(palette_panel_rect(p, width, height), kind, *p.appearance_page);
    const MetricRange& r = kRanges[kind];
    // A track without width gives the minimum instead of dividing by zero. Halfway along the font
    // size track, t is 0.5 and the result 15.
    const float t = track.w > 0 ? std::clamp((x - track.x) / track.w, 0.0f, 1.0f) : 0.0f;
    return r.min + (r.max - r.min) * t;
}

std::pair<std::uint8_t, float> snap_appearance_value(std::uint8_t kind, float value) {
    if (kind > 2) return {kNoMetric, value};
    const MetricRange& r = kRanges[kind];
    // Spacing 1.03 is 20.6 steps of 0.05, rounds to 21 and gives 1.05. If the setting is already
    // 1.05, kNoMetric tells the caller there is nothing to store.
    const float snapped = std::clamp(std::round(value / r.snap) * r.snap, r.min, r.max);
    if (std::fabs(snapped - metric_setting(kind)) < r.same_within) return {kNoMetric, snapped};
    return {kind, snapped};
}

std::pair<std::uint8_t, float> step_appearance_value(std::uint8_t kind, int steps) {
    if (kind > 2) return {kNoMetric, 0};
    const MetricRange& r = kRanges[kind];
    const float current = metric_setting(kind);
    // At the end of a range the clamp returns the current value, such as font size 20 stepped up,
    // and that is reported as no move.
    const float v = std::clamp(current + static_cast<float>(steps) * r.key_step, r.min, r.max);
    if (std::fabs(v - current) < 0.000001f) return {kNoMetric, v};
    return {kind, v};
}

void apply_appearance_metric(Palette& p, float value, std::uint8_t kind, const TextShaper& shaper,
                             PaletteRequests& out) {
    // Taken before anything is stored, since the ratio needs the old height: going from size 14 to
    // 16 at spacing 1 gives 24 / 22, about 1.09.
    const float old_row = row_height_of_settings();
    bool relabel_ui = false;
    if (kind == 0) {
        const float v = std::clamp(std::round(value), 10.0f, 20.0f);
        // exchange stores and compares in one go; an unchanged size returns before any relabelling
        // or saving.
        if (settings::FONT_SIZE.exchange(v) == v) return;
        relabel_ui = true;
    } else if (kind == 1) {
        if (!settings::set_spacing(value)) return;
        relabel_ui = true;
    } else if (kind == 2) {
        // Roundness does not affect text, so it skips the relabelling but still marks the
        // configuration and refreshes the labels.
        if (!settings::set_roundness(value)) return;
    } else {
        return;
    }
    if (relabel_ui) {
        relabel(p, shaper);
        out.relabel_all = row_height_of_settings() / old_row;
    }
    settings::CONFIG_DIRTY = true;
    refresh_appearance_labels(p, shaper);
}

void reset_appearance(Palette& p, const TextShaper& shaper, PaletteRequests& out) {
    const float old_row = row_height_of_settings();
    const float old_size = settings::FONT_SIZE.exchange(14.0f);
    const float old_spacing = settings::SPACING.exchange(1.0f);
    const bool family_changed = settings::set_font_family(std::nullopt);
    settings::ROUNDNESS = 1.0f;
    settings::ANIMATIONS = true;
    if (old_size != 14.0f || old_spacing != 1.0f || family_changed) {
        // The or keeps a request already set in the same batch when the family itself did not
        // change here.
        out.resolve_font_family = out.resolve_font_family || family_changed;
        relabel(p, shaper);
        out.relabel_all = row_height_of_settings() / old_row;
    }
    settings::CONFIG_DIRTY = true;
    refresh_appearance_labels(p, shaper);
}

void toggle_animations() {
    settings::ANIMATIONS = !settings::ANIMATIONS.load();
    settings::CONFIG_DIRTY = true;
}

void open_font_picker(Palette& p, std::vector<std::string> families, const TextShaper& shaper) {
    if (!p.appearance_page) return;
    // unique removes only neighbouring duplicates, so the names have to be sorted first.
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    FontPicker f;
    f.default_text = std::string(tr("系统默认", "System Default"));
    f.families.reserve(families.size() + 1);
    // Entry 0 has no name and stands for the system default. labels runs parallel to families,
    // while filtered holds indices into both.
    f.families.emplace_back(std::nullopt);
    for (std::string& name : families) f.families.emplace_back(std::move(name));
    f.labels.resize(f.families.size());
    f.filtered.resize(f.families.size());
    for (std::uint32_t i = 0; i < f.filtered.size(); ++i) f.filtered[i] = i;
    const auto configured = settings::configured_font_family();
    for (std::uint32_t i = 0; i < f.families.size(); ++i) {
        // With no family configured, the empty optional equals entry 0. The list is unfiltered
        // here, so an index into families is also a position in filtered, which is what selection
        // means.
        if (f.families[i] == configured) {
            f.selection = i;
            break;
        }
    }
    p.appearance_page->picker = std::move(f);
    p.query.clear(shaper);
    p.refilter();
}

void filter_font_picker(FontPicker& f, std::string_view query) {
    f.selection = 0;
    f.scroll = 0;
    f.filtered.clear();
    if (query.empty()) {
        f.filtered.resize(f.families.size());
        for (std::uint32_t i = 0; i < f.filtered.size(); ++i) f.filtered[i] = i;
        return;
    }
    std::vector<std::string_view> texts;
    texts.reserve(f.families.size());
    // The default entry takes part under its displayed text, so it can be found by typing. Matches
    // keep the order fuzzy_rank gives them.
    for (std::size_t i = 0; i < f.families.size(); ++i) texts.push_back(f.entry_text(i));
    for (const auto& [i, score] : files::fuzzy_rank(std::span<const std::string_view>(texts), query)) {
        f.filtered.push_back(static_cast<std::uint32_t>(i));
    }
}

void ensure_font_picker_labels(FontPicker& f, std::uint32_t visible_rows, const TextShaper& shaper) {
    // A scroll offset past the end makes the loop empty. Labels are stored by family index, so a
    // row shaped once is reused when another query shows it at a different position.
    const std::size_t end = std::min<std::size_t>(f.filtered.size(), std::size_t(f.scroll) + visible_rows);
    for (std::size_t pos = f.scroll; pos < end; ++pos) {
        const std::uint32_t e = f.filtered[pos];
        if (e < f.labels.size() && !f.labels[e]) f.labels[e] = shaper(f.entry_text(e));
    }
}

std::optional<std::optional<std::string>> take_font_choice(Palette& p, bool use_row, std::uint32_t row) {
    if (!p.appearance_page || !p.appearance_page->picker) return std::nullopt;
    FontPicker& f = *p.appearance_page->picker;
    const std::uint32_t pos = use_row ? row : f.selection;
    if (pos >= f.filtered.size() || f.filtered[pos] >= f.families.size()) return std::nullopt;
    // Copied out before the picker that owns the list is destroyed. The result has two levels: an
    // empty outer optional means no valid row, an empty inner one means the system default was
    // chosen.
    std::optional<std::string> family = f.families[f.filtered[pos]];
    p.appearance_page->picker.reset();
    return family;
}

void apply_font_family(Palette& p, std::optional<std::string> family, const TextShaper& shaper,
                       PaletteRequests& out) {
    if (settings::set_font_family(std::move(family))) {
        out.resolve_font_family = true;
        relabel(p, shaper);
        // Row height depends only on size and spacing, so a new family leaves the ratio at 1 while
        // the texts still need shaping again.
        out.relabel_all = 1.0f;
        settings::CONFIG_DIRTY = true;
    }
    refresh_appearance_labels(p, shaper);
}

std::optional<std::uint8_t> icon_size_from_slider(const Palette& p, float x, float width, float height) {
    const IconSizeSlider s = icon_size_slider_rect(p, width, height);
    // Written as a negation so that a NaN width is refused along with zero and negative ones.
    if (!(s.track_w > 0)) return std::nullopt;
    const float t = std::clamp((x - s.track_x) / s.track_w, 0.0f, 1.0f);
    // The track covers the 15 levels 0 to 14; the middle, t = 0.5, gives 7.
    return static_cast<std::uint8_t>(std::clamp<long>(std::lround(t * 14.0f), 0, 14));
}

void end_icon_size_drag(Palette& p, const TextShaper& shaper) {
    if (!p.icon_size_drag) return;
    // The dragged level reaches the setting only on release, limited to MAX_ICON_ZOOM, so a drag
    // causes one save rather than one per movement.
    settings::NEW_TAB_ICON_LEVEL = std::min<std::uint8_t>(*p.icon_size_drag, settings::MAX_ICON_ZOOM);
    p.icon_size_drag.reset();
    refresh_icon_size_label(p, shaper);
    settings::CONFIG_DIRTY = true;
}

}  // namespace folvin::palette
