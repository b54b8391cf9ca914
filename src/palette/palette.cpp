#include "palette/palette.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "files/fuzzy.h"
#include "palette/appearance.h"
#include "palette/choices.h"
#include "palette/documents.h"
#include "palette/geometry.h"
#include "palette/keybind.h"
#include "palette/labels.h"
#include "palette/theme_editor.h"
#include "settings/i18n.h"
#include "settings/settings_values.h"

namespace folvin::palette {

using settings::tr;

namespace {

struct RowSpec {
    SettingKey key;
    std::string_view zh, en;
};

constexpr std::array<RowSpec, 21> kRows = {{
    {SettingKey::language, "语言", "Language"},
    {SettingKey::ui_scale, "缩放", "UI Scale"},
    {SettingKey::show_hidden, "显示隐藏项", "Show Hidden Items"},
    {SettingKey::zebra, "斑马纹（隔行交错色）", "Zebra Striping"},
    {SettingKey::graphics, "显卡", "Graphics"},
    {SettingKey::theme, "主题", "Theme"},
    {SettingKey::appearance, "外观", "Appearance"},
    {SettingKey::view_scope, "视图作用范围", "View Scope"},
    {SettingKey::tab_width, "标签宽度", "Tab Width"},
    {SettingKey::tab_overflow, "标签溢出", "Tab Overflow"},
    {SettingKey::new_tab_view, "新建标签页视图", "New Tab View"},
    {SettingKey::icon_size, "新建图标大小", "New Tab Icon Size"},
    {SettingKey::drag, "普通拖动", "Drag"},
    {SettingKey::ctrl_drag, "Ctrl + 拖动", "Ctrl + drag"},
    {SettingKey::keybinds, "快捷键", "Keyboard Shortcuts"},
    {SettingKey::install, "安装 / 集成到系统", "Install / Integrate"},
    {SettingKey::stale_tags, "清理失效标签引用", "Clean Up Stale Tag References"},
    {SettingKey::auto_update, "自动检查更新（每天一次）", "Auto-check for Updates (daily)"},
    {SettingKey::check_updates, "检查更新", "Check for Updates"},
    {SettingKey::licenses, "第三方开源许可", "Third-Party Licenses"},
    {SettingKey::terms, "用户协议与隐私政策", "Terms & Privacy Policy"},
}};

// Indexed by the key's number.
constexpr std::array<std::uint8_t, 22> kActionOfKey = {1, 0, 20, 21, 2, 3, 4, 5, 6, 7, 0,
                                                       8, 9, 10, 11, 0, 22, 13, 14, 15, 16, 17};

bool holds_separator(std::string_view s) {
    return s.find('/') != std::string_view::npos || s.find('\\') != std::string_view::npos;
}

// Positions of the haystacks matching the query, best first; every position in order for an
// empty query.
template <class Texts>
std::vector<std::uint32_t> rank(const Texts& texts, std::string_view query) {
    std::vector<std::uint32_t> out;
    if (query.empty()) {
        out.resize(texts.size());
        for (std::uint32_t i = 0; i < out.size(); ++i) out[i] = i;
        return out;
    }
    std::vector<std::string_view> views(texts.begin(), texts.end());
    for (const auto& [i, score] : files::fuzzy_rank(std::span<const std::string_view>(views), query)) {
        out.push_back(static_cast<std::uint32_t>(i));
    }
    return out;
}

}  // namespace

std::uint8_t action_of_key(SettingKey key) {
    const auto k = static_cast<std::size_t>(key);
    return k < kActionOfKey.size() ? kActionOfKey[k] : 0;
}

RowKind row_kind(SettingKey key) {
    switch (key) {
        case SettingKey::ui_scale:
        case SettingKey::icon_size: return RowKind::slider;
        case SettingKey::show_hidden:
        case SettingKey::zebra:
        case SettingKey::auto_update: return RowKind::toggle;
        case SettingKey::appearance:
        case SettingKey::keybinds:
        case SettingKey::install:
        case SettingKey::terms: return RowKind::page;
        case SettingKey::stale_tags:
        case SettingKey::check_updates:
        case SettingKey::licenses: return RowKind::command;
        default: return RowKind::choice;
    }
}

bool PaletteHit::eq(const PaletteHit& o) const {
    if (none() || o.none()) return none() && o.none();
    if (kind != o.kind) return false;
    switch (kind) {
        case 5: return sub == o.sub && index == o.index;
        case 17: return sub == o.sub;
        case 1:
        case 16:
        case 21:
        case 22:
        case 30:
        case 37:
        case 42: return index == o.index;
        default: return true;
    }
}

PaletteItem PaletteItem::make(const TextShaper& shaper, SettingKey key, std::string_view text) {
    return PaletteItem{shaper(text), std::string(text), key};
}

std::vector<PaletteItem> build_palette_items(const TextShaper& shaper) {
    std::vector<PaletteItem> items;
    const bool icons = settings::NEW_TAB_VIEW.load() == 2;
    for (const RowSpec& r : kRows) {
        if (r.key == SettingKey::icon_size && !icons) continue;
        items.push_back(PaletteItem::make(shaper, r.key, tr(r.zh, r.en)));
    }
    return items;
}

Palette Palette::make(const TextShaper& shaper) {
    Palette p;
    p.query = ui::TextField::make(shaper);
    p.chevron_label = shaper("\u25be");
    p.language_options = {shaper(settings::LANGUAGE_NAME_ZH), shaper(settings::LANGUAGE_NAME_EN)};
    build_value_labels(p, shaper);
    p.items = build_palette_items(shaper);
    p.refilter();
    p.switch_knobs = {settings::SHOW_HIDDEN.load() ? 1.0f : 0.0f, settings::ZEBRA_STRIPES.load() ? 1.0f : 0.0f,
                      settings::AUTO_CHECK_UPDATE.load() ? 1.0f : 0.0f};
    return p;
}

void Palette::open(const TextShaper& shaper) {
    is_open = true;
    path_mode = false;
    completions.clear();
    completion_order.clear();
    path_click.reset();
    scroll = 0;
    selection = 0;
    appearance_page.reset();
    keybind_page.reset();
    theme_editor.reset();
    install_page.reset();
    document_page.reset();
    base_theme_picker_open = false;
    base_theme_highlight = 0;
    query.clear(shaper);
    refilter();
}

void Palette::open_path_mode(const TextShaper& shaper, const std::filesystem::path& location,
                             const std::vector<files::FileEntry>& entries) {
    if (is_open && path_mode) {
        close();
        return;
    }
    is_open = true;
    path_mode = true;
    path_folder = location;
    completions.clear();
    completions.reserve(entries.size());
    for (const files::FileEntry& e : entries) {
        completions.push_back(
            PathCompletion{shaper(e.name), e.path.view(), e.name.str(), files::IconKey::for_path(e.path.view(), e.is_dir), e.is_dir});
    }
    query.clear(shaper);
    query.insert(location.string(), shaper);
    refilter();
    completion_order.resize(completions.size());
    for (std::uint32_t i = 0; i < completion_order.size(); ++i) completion_order[i] = i;
    scroll = 0;
    selection = 0;
    path_click.reset();
}

void Palette::close() {
    is_open = false;
    choice_kind = kNoChoice;
    choice_highlight = 0;
    ui_scale_drag.reset();
    scrollbar_drag = 0;
    if (appearance_page) appearance_page->drag_kind = kNoMetric;
}

void Palette::on_query_changed(const TextShaper& shaper) {
    if (appearance_page && appearance_page->picker) {
        filter_font_picker(*appearance_page->picker, query.text);
    } else if (theme_editor) {
        theme_editor_query_edited(*this, shaper);
    } else if (path_mode) {
        scroll = 0;
        completion_order.clear();
        if (!query.text.empty() && !holds_separator(query.text)) {
            std::vector<std::string_view> names;
            names.reserve(completions.size());
            for (const auto& c : completions) names.push_back(c.name);
            completion_order = rank(names, query.text);
        } else {
            completion_order.resize(completions.size());
            for (std::uint32_t i = 0; i < completion_order.size(); ++i) completion_order[i] = i;
        }
    } else if (main_list_active()) {
        scroll = 0;
    }
    refilter();
}

void Palette::refilter() {
    std::vector<std::string_view> texts;
    texts.reserve(items.size());
    for (const auto& it : items) texts.push_back(it.text);
    filtered = rank(texts, query.text);
    if (!path_mode) {
        const std::uint32_t last = filtered.empty() ? 0 : static_cast<std::uint32_t>(filtered.size() - 1);
        scroll = std::min(scroll, last);
    }
    if (choice_kind != kNoChoice && !find_key_row(choice_row_key(choice_kind))) {
        choice_kind = kNoChoice;
        choice_highlight = 0;
    }
}

const PaletteItem* Palette::filtered_item(std::size_t position) const {
    if (position >= filtered.size()) return nullptr;
    const std::uint32_t i = filtered[position];
    return i < items.size() ? &items[i] : nullptr;
}

std::optional<std::uint32_t> Palette::find_key_row(SettingKey key) const {
    for (std::uint32_t p = 0; p < filtered.size(); ++p) {
        if (const PaletteItem* it = filtered_item(p); it && it->key == key) return p;
    }
    return std::nullopt;
}

std::uint32_t Palette::visible_row_count(float width, float height) const {
    const Rect panel = palette_panel_rect(*this, width, height);
    const float list_h = panel.h - 52 - 16;
    if (!(list_h > 0)) return 0;
    const float row_h = path_mode ? 28.0f : 40.0f;
    const auto fit = static_cast<std::uint32_t>(std::floor(list_h / row_h));
    const std::size_t len = path_mode ? completion_order.size() : filtered.size();
    return static_cast<std::uint32_t>(std::min<std::size_t>(fit, len));
}

std::optional<std::uint32_t> Palette::visible_row(std::uint32_t position, float width, float height) const {
    const std::uint32_t n = visible_row_count(width, height);
    if (position >= scroll && position < scroll + n) return position - scroll;
    return std::nullopt;
}

PaletteAction Palette::selected_action() const {
    if (!path_mode) {
        const PaletteItem* it = filtered_item(selection);
        return it ? PaletteAction{action_of_key(it->key), {}} : PaletteAction{};
    }
    if (holds_separator(query.text)) {
        // A relative path is taken from the listed folder, never from the program's working folder.
        std::filesystem::path typed(query.text);
        if (typed.is_relative() && !path_folder.empty()) typed = path_folder / typed;
        return PaletteAction{PaletteAction::go_to_folder, typed};
    }
    if (selection >= completion_order.size()) return {};
    const std::uint32_t i = completion_order[selection];
    if (i >= completions.size()) return {};
    const PathCompletion& c = completions[i];
    return PaletteAction{c.is_folder ? PaletteAction::go_to_folder : PaletteAction::close_on_file, c.path};
}

bool Palette::any_page() const {
    return appearance_page || keybind_page || theme_editor || install_page || document_page;
}

bool Palette::main_list_active() const { return !path_mode && !any_page(); }

std::optional<Palette::ScrollState> Palette::list_scroll_state(float width, float height) const {
    if (keybind_page) {
        return ScrollState{static_cast<std::uint32_t>(keybind_page->rows.size()), keybind_visible_rows(*this, width, height),
                           keybind_page->scroll};
    }
    if (document_page) {
        return ScrollState{static_cast<std::uint32_t>(document_page->lines.size()),
                           document_visible_rows(*this, width, height), document_page->scroll};
    }
    if (!appearance_page) {
        if (theme_editor || install_page) return std::nullopt;
        const std::size_t len = path_mode ? completion_order.size() : filtered.size();
        return ScrollState{static_cast<std::uint32_t>(len), visible_row_count(width, height), scroll};
    }
    if (appearance_page->picker) {
        const FontPicker& f = *appearance_page->picker;
        return ScrollState{static_cast<std::uint32_t>(f.filtered.size()),
                           std::min<std::uint32_t>(font_picker_visible_rows(*this, width, height),
                                                   static_cast<std::uint32_t>(f.filtered.size())),
                           f.scroll};
    }
    return std::nullopt;
}

void Palette::set_list_scroll(std::uint32_t offset) {
    if (appearance_page && appearance_page->picker) {
        appearance_page->picker->scroll = offset;
    } else if (keybind_page) {
        keybind_page->scroll = offset;
    } else if (document_page) {
        document_page->scroll = offset;
    } else {
        scroll = offset;
    }
}

bool Palette::first_run_pending() const { return document_page && document_page->first_run; }

}  // namespace folvin::palette
