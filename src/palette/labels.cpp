/*
 * Turns the current settings into the short texts the palette shows, and shapes them into labels.
 * The text functions read the settings on each call and pick a string in the current language;
 * build_value_labels passes the results through the shaper and stores them in the palette. Nothing
 * here watches the settings, so code that changes one must refresh the label concerned. relabel
 * redoes the whole set, along with whichever sub-page is present.
 */
#include "palette/labels.h"

#include <algorithm>
#include <cmath>

#include "palette/appearance.h"
#include "palette/documents.h"
#include "palette/keybind.h"
#include "palette/theme_editor.h"
#include "settings/i18n.h"
#include "settings/theme.h"
#include "settings/view_settings.h"

namespace folvin::palette {

using settings::tr;

std::string_view view_scope_label() {
    switch (settings::VIEW_SCOPE.load()) {
        case 0: return tr("当前标签页", "Current Tab");
        case 1: return tr("本组标签页", "Group Tabs");
        default: return tr("所有分组", "All Groups");
    }
}

std::string_view tab_width_mode_label() {
    return settings::TAB_WIDTH_MODE.load() == 1 ? tr("完整名称", "Full Name") : tr("缩窄", "Shrink");
}

std::string_view tab_overflow_label() {
    return settings::TAB_OVERFLOW.load() == 1 ? tr("横向滚动", "Scroll") : tr("多行换行", "Wrap Rows");
}

// The numbers match the positions in view_kind_options, which build_value_labels fills by calling
// this with 0 to 4. Values above 4 also read Columns.
std::string_view view_kind_label(std::uint8_t kind) {
    switch (kind) {
        case 0: return tr("跟随当前", "Match Current");
        case 1: return tr("详细列表", "Details");
        case 2: return tr("图标", "Icons");
        case 3: return tr("画廊", "Gallery");
        default: return tr("分栏", "Columns");
    }
}

std::string_view new_tab_view_label() { return view_kind_label(settings::NEW_TAB_VIEW.load()); }

namespace {

// Passes 0 and 1 through and folds every higher value into confirm, so an unexpected stored number
// still yields a known action.
settings::DragAction drag_option(settings::DragAction a) {
    const auto v = static_cast<std::uint8_t>(a);
    return v <= 1 ? a : settings::DragAction::confirm;
}

}  // namespace

std::string_view drag_action_plain_label() {
    return settings::drag_action_label(drag_option(settings::DRAG_ACTION_PLAIN.load()));
}
std::string_view drag_action_ctrl_label() {
    return settings::drag_action_label(drag_option(settings::DRAG_ACTION_CTRL.load()));
}

std::string current_gpu_label() {
    if (auto name = render::current_adapter_name()) return *name;
    return "\u2014";
}

std::string_view current_theme_name() {
    return settings::theme_preset_name(settings::preset_from_index(settings::THEME_INDEX.load()));
}

std::string icon_size_label(std::uint8_t level) {
    // The clamp comes first because l indexes ICON_ZOOM_SIZES and decides the size class, which in
    // turn picks one of the four names.
    const int l = std::min<int>(level, settings::MAX_ICON_ZOOM);
    const std::uint8_t cls = settings::icon_size_class(l);
    static constexpr std::string_view zh[] = {"小图标", "中图标", "大图标", "超大图标"};
    static constexpr std::string_view en[] = {"Small Icons", "Medium Icons", "Large Icons", "Extra Large Icons"};
    const float base = settings::ICON_ZOOM_SIZES[static_cast<std::size_t>(settings::first_zoom_of_size_class(cls))];
    // The percentage is relative to the class, not to the smallest icon: if the class's first
    // level were 40 and this one 50, it would give 50 / 40 * 100 = 125. The first level itself
    // reads 100%.
    const long pct = std::lround(settings::ICON_ZOOM_SIZES[static_cast<std::size_t>(l)] / base * 100.0f);
    return std::string(tr(zh[cls], en[cls])) + " " + std::to_string(pct) + "%";
}

std::string ui_scale_label_text(float scale) {
    const float r = std::round(scale * 100.0f);
    // A scale of 1.254 gives 125. NaN fails r > 0 and infinity fails isfinite, so both read 0% and
    // neither reaches the cast, which is undefined for them.
    const auto v = r > 0 && std::isfinite(r) ? static_cast<unsigned long>(r) : 0ul;
    return std::to_string(v) + "%";
}

// Returns one text per adapter in the order given, so a position in the choice list is also a
// position in the adapter list.
std::vector<std::string> gpu_adapter_texts(const std::vector<render::GpuAdapterEntry>& adapters) {
    std::vector<std::string> out;
    out.reserve(adapters.size());
    for (const auto& a : adapters) {
        std::string_view prefix;
        switch (a.device_type) {
            case 1: prefix = tr("集显", "iGPU"); break;
            case 2: prefix = tr("独显", "dGPU"); break;
            case 3: prefix = tr("虚拟", "vGPU"); break;
            default: break;
        }
        out.push_back(prefix.empty() ? a.name : std::string(prefix) + "  \u00b7  " + a.name);
    }
    return out;
}

void set_ui_scale_label(Palette& p, float scale, const TextShaper& shaper) {
    p.ui_scale_value_label = shaper(ui_scale_label_text(scale));
}

void refresh_icon_size_label(Palette& p, const TextShaper& shaper) {
    // During a drag the dragged level wins over the stored setting, so the text follows the
    // slider.
    const std::uint8_t level =
        p.icon_size_drag ? *p.icon_size_drag
                         : std::min<std::uint8_t>(settings::NEW_TAB_ICON_LEVEL.load(), settings::MAX_ICON_ZOOM);
    p.icon_size_value_label = shaper(icon_size_label(level));
}

void refresh_theme_label(Palette& p, const TextShaper& shaper) {
    p.theme_value_label = shaper(current_theme_name());
    p.choice_kind = kNoChoice;
    p.choice_highlight = 0;
}

void build_value_labels(Palette& p, const TextShaper& shaper) {
    p.placeholder_label = shaper(tr("搜索…", "Search…"));
    p.language_value_label = shaper(settings::current_language_name());
    p.graphics_value_label = shaper(current_gpu_label());
    p.graphics_options.clear();
    for (const std::string& t : gpu_adapter_texts(render::gpu_adapter_list())) p.graphics_options.push_back(shaper(t));
    p.theme_value_label = shaper(current_theme_name());
    for (std::size_t i = 0; i < p.theme_options.size(); ++i) {
        p.theme_options[i] = shaper(settings::theme_preset_name(static_cast<settings::ThemePreset>(i)));
    }
    p.view_scope_value_label = shaper(view_scope_label());
    // Option order follows the stored numbers: scope 1 is Group Tabs in view_scope_label and sits
    // at index 1 here. Reordering one side alone would show names that don't match the setting.
    p.view_scope_options = {shaper(tr("当前标签页", "Current Tab")), shaper(tr("本组标签页", "Group Tabs")),
                            shaper(tr("所有分组", "All Groups"))};
    p.tab_width_value_label = shaper(tab_width_mode_label());
    p.tab_width_options = {shaper(tr("缩窄", "Shrink")), shaper(tr("完整名称", "Full Name"))};
    p.tab_overflow_value_label = shaper(tab_overflow_label());
    p.tab_overflow_options = {shaper(tr("多行换行", "Wrap Rows")), shaper(tr("横向滚动", "Scroll"))};
    p.new_tab_view_value_label = shaper(new_tab_view_label());
    for (std::uint8_t i = 0; i < 5; ++i) p.view_kind_options[i] = shaper(view_kind_label(i));
    refresh_icon_size_label(p, shaper);
    p.drag_value_label = shaper(drag_action_plain_label());
    p.ctrl_drag_value_label = shaper(drag_action_ctrl_label());
    for (std::uint8_t i = 0; i < 3; ++i) {
        p.drag_action_options[i] = shaper(settings::drag_action_label(static_cast<settings::DragAction>(i)));
    }
    set_ui_scale_label(p, p.ui_scale_drag ? p.ui_scale_drag->value : settings::UI_SCALE.load(), shaper);
}

void relabel(Palette& p, const TextShaper& shaper) {
    build_value_labels(p, shaper);
    // The items are replaced before refilter, so that the filter runs over the new rows and not
    // the old ones.
    p.items = build_palette_items(shaper);
    p.refilter();
    // Relabelling in place keeps a page's state: the keybind page, for one, keeps its selection,
    // scroll and capture.
    if (p.appearance_page) relabel_appearance_page(*p.appearance_page, shaper);
    if (p.keybind_page) relabel_keybind_page(*p.keybind_page, shaper);
    if (p.theme_editor) relabel_theme_editor(*p.theme_editor, shaper);
    if (p.install_page) relabel_install_page(*p.install_page, shaper);
    if (p.document_page) relabel_document_page(*p.document_page, shaper);
}

}  // namespace folvin::palette
