/*
 * Snapshots global settings when a fixture is constructed, puts known values in their place, and
 * writes the snapshot back when the fixture is destroyed. In between, a test types into the
 * palette and reads back the texts of its filtered rows. The settings are shared by the whole
 * process, so setting the defaults without holding a snapshot would leak them into later tests.
 */
#pragma once
// Shared set-up of the palette tests: the process-wide settings they touch, saved and restored
// around each test, and a palette built over fixed-width fake labels.
#include <gtest/gtest.h>

#include "palette/actions.h"
#include "palette/palette.h"
#include "settings/keymap.h"
#include "settings/settings_values.h"
#include "settings/theme.h"
#include "ui/fake_labels.h"

namespace folvin::palette::test_support {

// The member initialisers take the snapshot, so an object must exist before the first setting is
// changed. A setting newly touched by a test needs both a field here and a line in the destructor.
struct SavedSettings {
    std::uint8_t language = settings::LANGUAGE.load();
    float ui_scale = settings::UI_SCALE.load();
    float font_size = settings::FONT_SIZE.load();
    float spacing = settings::SPACING.load();
    float roundness = settings::ROUNDNESS.load();
    bool animations = settings::ANIMATIONS.load();
    std::optional<std::string> family = settings::FONT_FAMILY.read();
    std::uint8_t theme = settings::THEME_INDEX.load();
    bool custom_set = settings::CUSTOM_THEME_SET.load();
    settings::ThemeSettings custom = settings::custom_theme_settings();
    bool hidden = settings::SHOW_HIDDEN.load();
    bool zebra = settings::ZEBRA_STRIPES.load();
    std::uint8_t view_scope = settings::VIEW_SCOPE.load();
    std::uint8_t tab_width = settings::TAB_WIDTH_MODE.load();
    std::uint8_t tab_overflow = settings::TAB_OVERFLOW.load();
    std::uint8_t new_tab_view = settings::NEW_TAB_VIEW.load();
    std::uint8_t icon_level = settings::NEW_TAB_ICON_LEVEL.load();
    settings::DragAction drag = settings::DRAG_ACTION_PLAIN.load();
    settings::DragAction ctrl_drag = settings::DRAG_ACTION_CTRL.load();
    std::uint32_t agreement = settings::AGREEMENT_ACCEPTED.load();
    bool auto_update = settings::AUTO_CHECK_UPDATE.load();
    settings::Keymap keymap = settings::KEYMAP.read();

    // Runs even when a fatal assertion leaves the test body early.
    ~SavedSettings() {
        settings::LANGUAGE = language;
        settings::UI_SCALE = ui_scale;
        settings::FONT_SIZE = font_size;
        settings::SPACING = spacing;
        settings::ROUNDNESS = roundness;
        settings::ANIMATIONS = animations;
        settings::FONT_FAMILY.write(family);
        settings::THEME_INDEX = theme;
        settings::THEME_SETTINGS.write(custom);
        // Takes no argument and works from global state, so the saved theme settings have to be
        // written first.
        settings::rebuild_custom_theme_colors();
        settings::CUSTOM_THEME_SET = custom_set;
        settings::SHOW_HIDDEN = hidden;
        settings::ZEBRA_STRIPES = zebra;
        settings::VIEW_SCOPE = view_scope;
        settings::TAB_WIDTH_MODE = tab_width;
        settings::TAB_OVERFLOW = tab_overflow;
        settings::NEW_TAB_VIEW = new_tab_view;
        settings::NEW_TAB_ICON_LEVEL = icon_level;
        settings::DRAG_ACTION_PLAIN = drag;
        settings::DRAG_ACTION_CTRL = ctrl_drag;
        settings::AGREEMENT_ACCEPTED = agreement;
        settings::AUTO_CHECK_UPDATE = auto_update;
        settings::KEYMAP.write(keymap);
    }
};

// English and the defaults of the values the rows show (zebra stripes and hidden items off).
inline void use_default_settings() {
    // Settings not assigned here, such as ROUNDNESS or ANIMATIONS, keep their current value; a
    // test that depends on one sets it itself.
    settings::LANGUAGE = 1;
    settings::UI_SCALE = 1.0f;
    settings::FONT_SIZE = 14;
    settings::SPACING = 1;
    settings::NEW_TAB_VIEW = 0;
    settings::THEME_INDEX = 5;
    settings::SHOW_HIDDEN = false;
    settings::ZEBRA_STRIPES = false;
    settings::KEYMAP.write(settings::Keymap::defaults());
}

// English, defaults for the values the rows show, a fresh palette over fake labels (8 px a character).
class PaletteTest : public ::testing::Test {
protected:
    // Declared first, so it is built before SetUp changes anything and destroyed after the other
    // members.
    SavedSettings saved;
    test::FakeShaper fake;
    // Initialised from fake, which therefore has to stay declared above it.
    ui::TextShaper shaper = fake.table();
    Palette p;
    float W = 1000, H = 700;

    void SetUp() override {
        use_default_settings();
        // Made after the defaults are in place, so construction runs under them.
        p = Palette::make(shaper);
    }
    PaletteEnv env(double now = 0) const { return PaletteEnv{shaper, W, H, now, {}}; }
    void type(std::string_view s) { palette_insert_text(p, s, shaper); }
    // Follows the order of the filtered list, and is empty when nothing matches.
    std::vector<std::string> shown_texts() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < p.filtered.size(); ++i) out.push_back(p.filtered_item(i)->text);
        return out;
    }
};

}  // namespace folvin::palette::test_support
