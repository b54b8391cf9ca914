/*
 * Connects kinds 0 to 8 with a settings row, its option labels, its stored setting and the write
 * that changes it. open_choice puts a kind and its current option into the Palette;
 * apply_setting_choice later writes the picked option to the shared settings, reshapes the row's
 * value label and closes the list. Work to be carried out elsewhere, such as an adapter switch, is
 * left in PaletteRequests. The table and the switches share one numbering, so they have to change
 * together.
 */
#include "palette/choices.h"

#include <algorithm>

#include "palette/labels.h"
#include "palette/theme_editor.h"
#include "render/adapter.h"
#include "settings/i18n.h"
#include "settings/theme.h"

namespace folvin::palette {

namespace {

// The position in this table is the ChoiceKind, in the same order as the cases below: position 1
// is Graphics, the one 320 wide. A row inserted in the middle would shift the kinds after it.
constexpr ChoiceSpec kSpecs[] = {
    {SettingKey::language, 144, false},     {SettingKey::graphics, 320, true},    {SettingKey::theme, 144, false},
    {SettingKey::view_scope, 168, false},   {SettingKey::tab_width, 168, false},  {SettingKey::tab_overflow, 168, false},
    {SettingKey::new_tab_view, 168, false}, {SettingKey::drag, 144, false},       {SettingKey::ctrl_drag, 144, false},
};

// Values 0 and 1 keep their number and higher ones become 2, so a stored value can't give an index
// past the third option. drag_of_index is the way back.
std::uint32_t drag_index(settings::DragAction a) {
    const auto v = static_cast<std::uint8_t>(a);
    return v <= 1 ? v : 2;
}

settings::DragAction drag_of_index(std::uint32_t i) {
    return i == 0 ? settings::DragAction::copy : i == 1 ? settings::DragAction::move : settings::DragAction::confirm;
}

}  // namespace

// The clamp keeps the lookup inside the table: a kind above 8 gets the entry of kind 8.
ChoiceSpec choice_spec(ChoiceKind kind) { return kSpecs[std::min<std::size_t>(kind, 8)]; }

SettingKey choice_row_key(ChoiceKind kind) { return choice_spec(kind).key; }

std::span<const TextLabel> choice_labels(const Palette& p, ChoiceKind kind) {
    switch (kind) {
        case 0: return p.language_options;
        case 1: return p.graphics_options;
        case 2: return p.theme_options;
        case 3: return p.view_scope_options;
        case 4: return p.tab_width_options;
        case 5: return p.tab_overflow_options;
        case 6: return p.view_kind_options;
        case 7:
        case 8: return p.drag_action_options;
        default: return {};
    }
}

std::size_t choice_option_count(const Palette& p, ChoiceKind kind) {
    // Labels and adapters are two separate lists, so the shorter one decides: 3 labels and 2
    // adapters give 2 options.
    if (kind == 1) return std::min(p.graphics_options.size(), render::gpu_adapter_list().size());
    return choice_labels(p, kind).size();
}

std::optional<std::uint32_t> choice_current(const Palette& p, ChoiceKind kind) {
    (void)p;
    switch (kind) {
        case 0: return settings::LANGUAGE.load() == 1 ? 1u : 0u;
        case 1: {
            const auto current = render::current_adapter_name();
            // No adapter name, or a name the list doesn't hold, means no current option: the popup
            // then opens on option 0 with no row marked as current.
            if (!current) return std::nullopt;
            const auto list = render::gpu_adapter_list();
            for (std::uint32_t i = 0; i < list.size(); ++i) {
                if (list[i].name == *current) return i;
            }
            return std::nullopt;
        }
        case 2: return static_cast<std::uint32_t>(settings::preset_from_index(settings::THEME_INDEX.load()));
        case 3: return std::min<std::uint32_t>(settings::VIEW_SCOPE.load(), 2);
        case 4: return settings::TAB_WIDTH_MODE.load() != 0 ? 1u : 0u;
        case 5: return settings::TAB_OVERFLOW.load() != 0 ? 1u : 0u;
        case 6: return std::min<std::uint32_t>(settings::NEW_TAB_VIEW.load(), 4);
        case 7: return drag_index(settings::DRAG_ACTION_PLAIN.load());
        case 8: return drag_index(settings::DRAG_ACTION_CTRL.load());
        default: return std::nullopt;
    }
}

void open_choice(Palette& p, ChoiceKind kind) {
    p.choice_kind = kind;
    p.choice_highlight = choice_current(p, kind).value_or(0);
}

void apply_setting_choice(Palette& p, ChoiceKind kind, std::uint32_t option, const TextShaper& shaper,
                          PaletteRequests& out) {
    switch (kind) {
        case 0: {
            const std::uint8_t lang = option != 0 ? 1 : 0;
            // Picking the language already in use writes nothing, which spares the relabelling and
            // the relabel_language request.
            if (lang != settings::LANGUAGE.load()) {
                settings::LANGUAGE = lang;
                settings::LANGUAGE_SET = true;
                settings::CONFIG_DIRTY = true;
                relabel(p, shaper);
                out.relabel_language = true;
            }
            break;
        }
        case 1: {
            const auto list = render::gpu_adapter_list();
            std::optional<std::string> name;
            if (option < list.size()) name = list[option].name;
            p.graphics_value_label = shaper(name ? *name : current_gpu_label());
            out.adapter_switch = name;
            settings::CONFIG_DIRTY = true;
            break;
        }
        case 2: {
            const std::uint8_t index = option > 7 ? 0 : static_cast<std::uint8_t>(option);
            // The exchange stores the new preset and returns the one it replaces, which is needed
            // below to seed the custom theme.
            const auto old = settings::preset_from_index(settings::THEME_INDEX.exchange(index));
            settings::THEME_SET = true;
            settings::CONFIG_DIRTY = true;
            refresh_theme_label(p, shaper);
            if (index == static_cast<std::uint8_t>(settings::ThemePreset::custom)) {
                // The custom theme starts as a copy of the preset just left, but only while no
                // custom theme has been set. Going from preset 2 to custom for the first time
                // copies preset 2; once CUSTOM_THEME_SET is true the stored colours stay as they
                // are.
                if (!settings::CUSTOM_THEME_SET.load() && old != settings::ThemePreset::custom) {
                    settings::set_custom_theme_settings(settings::preset_theme_settings(old));
                }
                open_theme_editor(p, shaper);
            }
            break;
        }
        case 3:
            settings::VIEW_SCOPE = static_cast<std::uint8_t>(std::min<std::uint32_t>(option, 2));
            p.view_scope_value_label = shaper(view_scope_label());
            settings::CONFIG_DIRTY = true;
            break;
        case 4:
            settings::TAB_WIDTH_MODE = option != 0 ? 1 : 0;
            p.tab_width_value_label = shaper(tab_width_mode_label());
            settings::CONFIG_DIRTY = true;
            break;
        case 5:
            settings::TAB_OVERFLOW = option != 0 ? 1 : 0;
            p.tab_overflow_value_label = shaper(tab_overflow_label());
            settings::CONFIG_DIRTY = true;
            break;
        case 6:
            settings::NEW_TAB_VIEW = static_cast<std::uint8_t>(std::min<std::uint32_t>(option, 4));
            p.new_tab_view_value_label = shaper(new_tab_view_label());
            // The items are built after the setting is written, and refilter follows because the
            // filtered rows were worked out from the list just replaced.
            p.items = build_palette_items(shaper);
            p.refilter();
            settings::CONFIG_DIRTY = true;
            break;
        case 7:
            settings::DRAG_ACTION_PLAIN = drag_of_index(option);
            p.drag_value_label = shaper(drag_action_plain_label());
            settings::CONFIG_DIRTY = true;
            break;
        case 8:
            settings::DRAG_ACTION_CTRL = drag_of_index(option);
            p.ctrl_drag_value_label = shaper(drag_action_ctrl_label());
            settings::CONFIG_DIRTY = true;
            break;
        default: break;
    }
    // Reached for an unknown kind too, so the list closes whether or not a setting was written.
    p.choice_kind = kNoChoice;
    p.choice_highlight = 0;
}

}  // namespace folvin::palette
