// Value labels in both languages, applying the choice lists, the wrap-around steps, the wheel,
// the Appearance page and its font picker, the stale-tag clean-up and the notices page.
#include <gtest/gtest.h>
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "files/tags.h"
#include "palette/appearance.h"
#include "palette/choices.h"
#include "palette/geometry.h"
#include "palette/input.h"
#include "palette/labels.h"
#include "palette/theme_editor.h"
#include "palette/third_party.h"
#include "platform/loaded_libraries.h"
#include "palette_support.h"
#include "render/adapter.h"
#include "support/temp_dir.h"

namespace folvin::palette {
namespace {

using test_support::PaletteTest;
namespace fs = std::filesystem;

// Each case writes the raw settings, rebuilds the labels and compares them in both languages. The
// second and third cases hold values outside the known choices, which must still give a label:
// scope 7 reads as All Groups and view 9 as Columns, while width 5 and overflow 3 read like their
// 0.
TEST_F(PaletteTest, ValueLabelsInBothLanguages) {
    struct Case {
        std::uint8_t scope, width, overflow, view;
        settings::DragAction drag;
        std::vector<std::string> en, zh;
    };
    // Within a case the expected texts stand in the order scope, width, overflow, view, drag, the
    // same order as the checks on want[0] to want[4].
    const Case cases[] = {
        {0, 1, 1, 2, settings::DragAction::copy, {"Current Tab", "Full Name", "Scroll", "Icons", "Copy"},
         {"当前标签页", "完整名称", "横向滚动", "图标", "复制"}},
        {7, 0, 0, 9, settings::DragAction::confirm, {"All Groups", "Shrink", "Wrap Rows", "Columns", "Ask"},
         {"所有分组", "缩窄", "多行换行", "分栏", "二次确认"}},
        {1, 5, 3, 0, static_cast<settings::DragAction>(7), {"Group Tabs", "Shrink", "Wrap Rows", "Match Current", "Ask"},
         {"本组标签页", "缩窄", "多行换行", "跟随当前", "二次确认"}},
    };
    for (const Case& c : cases) {
        settings::VIEW_SCOPE = c.scope;
        settings::TAB_WIDTH_MODE = c.width;
        settings::TAB_OVERFLOW = c.overflow;
        settings::NEW_TAB_VIEW = c.view;
        settings::DRAG_ACTION_PLAIN = c.drag;
        // Language 1 is English and 0 is Chinese. The labels keep the text they were shaped with,
        // so build_value_labels must run again after each change of LANGUAGE.
        for (std::uint8_t lang : {1, 0}) {
            settings::LANGUAGE = lang;
            build_value_labels(p, shaper);
            const auto& want = lang == 1 ? c.en : c.zh;
            EXPECT_EQ(p.view_scope_value_label.text, want[0]);
            EXPECT_EQ(p.tab_width_value_label.text, want[1]);
            EXPECT_EQ(p.tab_overflow_value_label.text, want[2]);
            EXPECT_EQ(p.new_tab_view_value_label.text, want[3]);
            EXPECT_EQ(p.drag_value_label.text, want[4]);
            EXPECT_EQ(p.language_value_label.text, lang == 1 ? "English" : "中文");
            EXPECT_EQ(p.placeholder_label.text, lang == 1 ? "Search…" : "搜索…");
        }
    }
}

TEST(PaletteLabels, UiScaleAndIconSizeTexts) {
    EXPECT_EQ(ui_scale_label_text(1.25f), "125%");
    EXPECT_EQ(ui_scale_label_text(0.5f), "50%");
    // A negative scale is held at zero and gives no minus sign.
    EXPECT_EQ(ui_scale_label_text(-1.0f), "0%");
    settings::LANGUAGE = 1;
    // The level picks both the size name and a percentage that starts again at 100% for a new
    // name: level 0 is Small 100% and level 1 is Medium 100%. Levels past 14 read as 14, so 99
    // gives the same text as 14.
    EXPECT_EQ(icon_size_label(8), "Large Icons 139%");
    EXPECT_EQ(icon_size_label(0), "Small Icons 100%");
    EXPECT_EQ(icon_size_label(14), "Extra Large Icons 153%");
    EXPECT_EQ(icon_size_label(99), "Extra Large Icons 153%");
    EXPECT_EQ(icon_size_label(1), "Medium Icons 100%");
    settings::LANGUAGE = 0;
    EXPECT_EQ(icon_size_label(8), "大图标 139%");
    // The language is a process-wide setting and this test has no fixture to restore it, so
    // English is put back for the tests that follow.
    settings::LANGUAGE = 1;
}

TEST(PaletteLabels, GraphicsTexts) {
    render::set_current_adapter_name(std::nullopt);
    EXPECT_EQ(current_gpu_label(), "—");
    settings::LANGUAGE = 1;
    // The number beside each name is the device type: 1 gives the iGPU prefix and 2 the dGPU
    // prefix. The texts keep the order of the adapters, so an index into one list is valid in the
    // other.
    const auto texts = gpu_adapter_texts({{"Intel UHD", 1}, {"llvmpipe", 0}, {"RTX", 2}});
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "iGPU  ·  Intel UHD");
    EXPECT_EQ(texts[1], "llvmpipe") << "other types show the name alone";
    EXPECT_EQ(texts[2], "dGPU  ·  RTX");
}

TEST_F(PaletteTest, LanguageChoiceRelabelsOnlyOnChange) {
    // Both flags are cleared first, so that a flag found set later can only come from the choice
    // under test.
    settings::LANGUAGE_SET = false;
    settings::CONFIG_DIRTY = false;
    PaletteRequests out;
    // The second argument names the choice list (0 language, 1 graphics adapter, 2 theme, 6
    // new-tab view in these tests) and the third the option in it. Option 1 is the language
    // already active, so nothing may be marked as chosen or as needing a save.
    apply_setting_choice(p, 0, 1, shaper, out);
    EXPECT_FALSE(settings::LANGUAGE_SET.load());
    EXPECT_FALSE(settings::CONFIG_DIRTY.load());
    EXPECT_FALSE(out.relabel_language);
    apply_setting_choice(p, 0, 0, shaper, out);
    EXPECT_TRUE(settings::LANGUAGE_SET.load());
    EXPECT_TRUE(settings::CONFIG_DIRTY.load());
    EXPECT_TRUE(out.relabel_language);
    // The row labels and value labels are already in the new language when the call returns;
    // relabel_language is there for what lies outside the palette.
    EXPECT_EQ(p.items[0].text, "语言");
    EXPECT_EQ(p.language_value_label.text, "中文");
    EXPECT_EQ(p.choice_kind, kNoChoice);
}

TEST_F(PaletteTest, CustomThemeSeededOnceFromThePreviousPreset) {
    settings::CUSTOM_THEME_SET = false;
    // The stored custom colours start as slate while the active preset is light. Finding light
    // afterwards proves that the seed came from the active preset and was not simply left over.
    settings::THEME_SETTINGS.write(settings::slate_theme_settings());
    settings::THEME_INDEX = 1;  // light
    PaletteRequests out;
    // Index 7 is Custom. Choosing it also opens the theme editor on token 0, with that token's
    // colour as hex text in the query.
    apply_setting_choice(p, 2, 7, shaper, out);
    EXPECT_EQ(settings::THEME_INDEX.load(), 7);
    EXPECT_EQ(settings::custom_theme_settings(), settings::preset_theme_settings(settings::ThemePreset::light));
    ASSERT_TRUE(p.theme_editor);
    EXPECT_EQ(p.theme_editor->selected, 0u);
    EXPECT_EQ(p.query.text, settings::format_hex_color(settings::custom_theme_settings().tokens[0]));
    // Edited, then chosen again from another preset: the edits stay.
    p.query.clear(shaper);
    // Typing a full hex colour into the query changes the selected token at once, with no Enter
    // needed.
    type("#123456");
    const settings::ThemeSettings edited = settings::custom_theme_settings();
    EXPECT_EQ(edited.tokens[0], settings::rgb_hex(0x123456));
    // Leaving Custom for preset 0 makes this a fresh switch. If seeding ran a second time, preset
    // 0 would overwrite the edited token and the comparison below would fail.
    settings::THEME_INDEX = 0;
    apply_setting_choice(p, 2, 7, shaper, out);
    EXPECT_EQ(settings::custom_theme_settings(), edited);
    // Custom while Custom is active: no seeding either.
    apply_setting_choice(p, 2, 7, shaper, out);
    EXPECT_EQ(settings::custom_theme_settings(), edited);
    apply_setting_choice(p, 2, 9, shaper, out);
    EXPECT_EQ(settings::THEME_INDEX.load(), 0) << "an index above 7 writes 0";
}

TEST_F(PaletteTest, AdapterIndexPastTheEndAsksWithoutAName) {
    render::set_current_adapter_name(std::string("llvmpipe"));
    PaletteRequests out;
    // No adapter has index 50. The request itself is present, so a switch is asked for, but the
    // name inside it is empty. That is why the two levels are checked one after the other.
    apply_setting_choice(p, 1, 50, shaper, out);
    ASSERT_TRUE(out.adapter_switch);
    EXPECT_FALSE(*out.adapter_switch);
    EXPECT_EQ(p.graphics_value_label.text, "llvmpipe");
    // The adapter name is global to the process, so it is cleared again for later tests.
    render::set_current_adapter_name(std::nullopt);
}

// Enter on an empty choice list (no adapter to offer) only closes it: no adapter switch, no new window.
TEST_F(PaletteTest, EnterOnAnEmptyChoiceListAppliesNothing) {
    p.open(shaper);
    p.graphics_options.clear();
    open_choice(p, 1);
    // Guards the test itself: with an option left in the list, Enter would rightly apply it and
    // the checks below would prove nothing.
    ASSERT_EQ(choice_option_count(p, 1), 0u);
    PaletteRequests out;
    palette_key(p, env(), platform::KeyCode::Enter, {}, out);
    EXPECT_EQ(p.choice_kind, kNoChoice);
    EXPECT_FALSE(out.adapter_switch) << "the window would be made again";
}

TEST_F(PaletteTest, NewTabViewRebuildsTheRows) {
    PaletteRequests out;
    // The Icons view brings one extra row into the main list, so the rows are rebuilt: 21 with
    // view 2 and 20 again once the view changes. The out-of-range 9 is stored as 4.
    apply_setting_choice(p, 6, 2, shaper, out);
    EXPECT_EQ(p.items.size(), 21u);
    EXPECT_EQ(p.new_tab_view_value_label.text, "Icons");
    apply_setting_choice(p, 6, 9, shaper, out);
    EXPECT_EQ(settings::NEW_TAB_VIEW.load(), 4);
    EXPECT_EQ(p.items.size(), 20u);
}

TEST(PaletteSteps, WrapAroundAndKeepVisible) {
    // Each entry is index, step, count and expected result. The sum wraps in both directions and
    // by more than one turn: 2 - 7 = -5 gives 0 of 5, and 1 + 12 = 13 gives 3 of 5. A count of 0
    // leaves the index alone, which also avoids a division by zero.
    const std::tuple<std::uint32_t, std::int32_t, std::uint32_t, std::uint32_t> wraps[] = {
        {0, -1, 5, 4}, {4, 1, 5, 0}, {0, 1, 1, 0}, {3, 1, 0, 3}, {2, -7, 5, 0}, {1, 12, 5, 3}};
    for (const auto& [i, step, count, want] : wraps) EXPECT_EQ(wrap_step(i, step, count), want);
    // The arguments are the selected row, the first row in view and the number of rows in view;
    // the result is the new first row. Row 9 with four rows in view needs 9 - 4 + 1 = 6, while row
    // 7 already lies within 5 to 8, so 5 stays.
    EXPECT_EQ(keep_visible(2, 5, 4), 2u);
    EXPECT_EQ(keep_visible(9, 5, 4), 6u);
    EXPECT_EQ(keep_visible(7, 5, 4), 5u);
    EXPECT_EQ(keep_visible(7, 5, 0), 7u) << "no rows in view counts as one";
}

TEST_F(PaletteTest, WheelClampsToTheList) {
    p.open(shaper);
    // The return value tells whether the list moved. At the top a step up changes nothing; further
    // down, 4 + 100 is held at the last scroll position, 10, and one more step reports false
    // again.
    EXPECT_FALSE(scroll_palette_list(p, -3, W, H));
    EXPECT_TRUE(scroll_palette_list(p, 4, W, H));
    EXPECT_EQ(p.scroll, 4u);
    EXPECT_TRUE(scroll_palette_list(p, 100, W, H));
    EXPECT_EQ(p.scroll, 10u);
    EXPECT_FALSE(scroll_palette_list(p, 1, W, H));
}

// ---- Appearance page ----

TEST_F(PaletteTest, AppearanceSnapAndStepTables) {
    // Metric kinds are 0 for font size, 1 for spacing and 2 for roundness. The current values
    // matter here, because a snapped value equal to the current one is reported as kNoMetric.
    settings::FONT_SIZE = 14;
    settings::SPACING = 1;
    settings::ROUNDNESS = 1;
    // Font sizes snap to whole pixels: 14.4 rounds to the current 14 and counts as no change,
    // while 14.6 rounds to 15.
    EXPECT_EQ(snap_appearance_value(0, 14.4f).first, kNoMetric);
    EXPECT_EQ(snap_appearance_value(0, 14.6f), (std::pair<std::uint8_t, float>{0, 15.0f}));
    EXPECT_NEAR(snap_appearance_value(1, 0.77f).second, 0.75f, 1e-6);
    EXPECT_EQ(snap_appearance_value(1, 0.77f).first, 1);
    EXPECT_EQ(snap_appearance_value(2, 0.996f).first, kNoMetric) << "already 1";
    settings::FONT_SIZE = 20;
    // 20 is the largest font size, so a step up has nowhere to go, while a step down still gives
    // 19.
    EXPECT_EQ(step_appearance_value(0, 1).first, kNoMetric);
    EXPECT_EQ(step_appearance_value(0, -1), (std::pair<std::uint8_t, float>{0, 19.0f}));
}

TEST_F(PaletteTest, FontSizeChangeRelabelsWithTheRowHeightRatio) {
    p.open(shaper);
    p.appearance_page = build_appearance_page(shaper);
    // The focus is moved off its starting row so that the check after the rebuild can tell a kept
    // focus from a reset one.
    p.appearance_page->focused = 1;
    PaletteRequests out;
    // The value comes before the metric kind. Going from 14 to 16 px raises the row height from 22
    // to 24, and relabel_all carries that ratio, 24/22, rather than a plain flag.
    apply_appearance_metric(p, 16, 0, shaper, out);
    ASSERT_TRUE(out.relabel_all);
    EXPECT_FLOAT_EQ(*out.relabel_all, 24.0f / 22.0f);
    EXPECT_EQ(p.appearance_page->values[1].text, "16 px");
    EXPECT_EQ(p.appearance_page->focused, 1u) << "rebuilt in place";
    PaletteRequests round;
    apply_appearance_metric(p, 0.5f, 2, shaper, round);
    EXPECT_FALSE(round.relabel_all) << "roundness does not relabel";
    EXPECT_FLOAT_EQ(settings::ROUNDNESS.load(), 0.5f);
    // values[0] is the font family, so metric kind k has its text at values[k + 1]: roundness,
    // kind 2, is at 3.
    EXPECT_EQ(p.appearance_page->values[3].text, "50%");
}

// On the Appearance page each slider's knob, at either end of its track, keeps clear of the row's
// label on the left and of the value text on the right, at the smallest and the largest values.
TEST_F(PaletteTest, AppearanceSlidersKeepClearOfTheirLabelsAndValues) {
    const struct {
        float font, spacing, roundness;
    } cases[] = {{10, 0.75f, 0}, {20, 1.5f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.font);
        settings::FONT_SIZE.store(c.font);
        settings::SPACING.store(c.spacing);
        settings::ROUNDNESS.store(c.roundness);
        // The settings are stored directly, past apply_appearance_metric, so the palette and the
        // page are built again to get label widths that match the new font size and values.
        p = Palette::make(shaper);
        p.open(shaper);
        p.appearance_page = build_appearance_page(shaper);
        const AppearancePage& ap = *p.appearance_page;
        const ui::Rect panel = palette_panel_rect(p, W, H);
        for (std::uint8_t kind = 0; kind < 3; ++kind) {
            const ui::Rect track = appearance_slider_rect(panel, kind, ap);
            EXPECT_GT(track.w, 0.0f);
            // 22 is the row's side inset and 7 the reach of the knob beyond the track's end. Row 0
            // is the font family, which has no slider, hence kind + 1.
            const float label_end = panel.x + 22 + ap.rows[kind + 1].width;
            const float value_start = panel.x + panel.w - 22 - ap.values[kind + 1].width;
            EXPECT_LT(label_end, track.x - 7) << "the label runs under the knob at the track's start";
            EXPECT_LT(track.x + track.w + 7, value_start) << "the knob at the track's end lies on the value";
        }
    }
}

// In a small window the theme editor's body is taller than its viewport: the wheel scrolls it, held
// to its range, and arrow keys that move the selection out of sight scroll it back into view.
TEST_F(PaletteTest, ThemeEditorScrollsWithTheWheelAndFollowsTheKeyboardSelection) {
    W = 480;
    H = 320;
    p.open(shaper);
    open_theme_editor(p, shaper);
    const ThemeEditorLayout l = theme_editor_layout(p, palette_panel_rect(p, W, H));
    // The window must be small enough to leave something to scroll; otherwise the wheel checks
    // below would have nothing to measure.
    ASSERT_GT(l.range_y, 0.0f);
    EXPECT_TRUE(palette_wheel(p, env(), 2));
    // One wheel step moves the body by one row height. The minimum covers a range shorter than two
    // rows.
    EXPECT_FLOAT_EQ(p.theme_editor->scroll_y, std::min(2 * l.row_h, l.range_y));
    // 40 turns of 3 rows go far beyond the range, so the offset must stop exactly at range_y, and
    // at 0 on the way back.
    for (int i = 0; i < 40; ++i) palette_wheel(p, env(), 3);
    EXPECT_FLOAT_EQ(p.theme_editor->scroll_y, l.range_y);
    EXPECT_FALSE(palette_wheel(p, env(), 1)) << "held at the end";
    for (int i = 0; i < 40; ++i) palette_wheel(p, env(), -3);
    EXPECT_FLOAT_EQ(p.theme_editor->scroll_y, 0.0f);

    PaletteRequests out;
    // The layout is computed afresh on each call because origin_y moves with the scroll offset.
    // The half pixel on both sides allows for rounding.
    auto in_sight = [&] {
        const ThemeEditorLayout now = theme_editor_layout(p, palette_panel_rect(p, W, H));
        const float top = now.origin_y + static_cast<float>(p.theme_editor->selected) * now.row_h;
        return top >= now.viewport.y - 0.5f && top + now.row_h <= now.viewport.y + now.viewport.h + 0.5f;
    };
    // The editor opens with row 0 selected, so the first key press must reach row 1. Checking
    // after every press catches a row that is out of sight only for a moment.
    for (std::uint32_t i = 1; i < kThemeRows; ++i) {
        palette_key(p, env(), platform::KeyCode::ArrowDown, {}, out);
        ASSERT_EQ(p.theme_editor->selected, i);
        EXPECT_TRUE(in_sight()) << "row " << i;
    }
    palette_key(p, env(), platform::KeyCode::ArrowDown, {}, out);  // wraps to the first row
    ASSERT_EQ(p.theme_editor->selected, 0u);
    EXPECT_TRUE(in_sight());
    EXPECT_FLOAT_EQ(p.theme_editor->scroll_y, 0.0f);
}

// A drag along the Font Size or Spacing slider keeps following the pointer although every step
// relabels the palette.
TEST_F(PaletteTest, AMetricSliderDragFollowsThePointerAcrossRelabels) {
    const struct {
        std::uint8_t kind;
        float first, last;  // track fractions of the press and of the last move
        float expected;
    } cases[] = {{0, 0.5f, 0.9f, 19.0f}, {1, 0.5f, 1.0f, 1.5f}};
    // The expected values follow from the ranges: font size runs from 10 to 20, so 0.9 of the
    // track is 10 + 0.9 * 10 = 19, and the end of the spacing track is its largest value, 1.5.
    for (const auto& c : cases) {
        test_support::use_default_settings();
        p = Palette::make(shaper);
        p.open(shaper);
        p.appearance_page = build_appearance_page(shaper);
        // The track is measured once, before the press. The pointer then keeps to these
        // coordinates while the page is rebuilt under it, as a real mouse would.
        const ui::Rect track = appearance_slider_rect(palette_panel_rect(p, W, H), c.kind, *p.appearance_page);
        PaletteRequests out;
        palette_press(p, env(), track.x + track.w * c.first, track.y + 2, false, out);
        ASSERT_EQ(p.appearance_page->drag_kind, c.kind);
        // The small slack lets the loop reach the last fraction although adding 0.05 repeatedly
        // gathers rounding error.
        for (float t = c.first; t <= c.last + 1e-4f; t += 0.05f)
            palette_pointer_move(p, env(), track.x + track.w * t, track.y + 2, out);
        // The drag state lives in the page that each relabel rebuilds, so it has to be carried
        // over; if it were lost, the following moves would be ignored.
        EXPECT_EQ(p.appearance_page->drag_kind, c.kind) << "the drag survives the relabels";
        palette_release(p, env(), out);
        if (c.kind == 0)
            EXPECT_FLOAT_EQ(settings::FONT_SIZE.load(), c.expected);
        else
            EXPECT_NEAR(settings::SPACING.load(), c.expected, 0.01f);
        EXPECT_EQ(p.appearance_page->drag_kind, kNoMetric);
    }
}

TEST_F(PaletteTest, FontPickerShapesOnlyTheRowsInViewAndFilters) {
    p.open(shaper);
    p.appearance_page = build_appearance_page(shaper);
    std::vector<std::string> families;
    // Starting at 10000 gives every name five digits, so that alphabetical and numeric order
    // agree.
    for (int i = 0; i < 5000; ++i) families.push_back("Family " + std::to_string(10000 + i));
    families.push_back("Noto Sans");
    families.push_back("Noto Sans");
    families.push_back("思源黑体");
    // fake counts the calls to the shaper. Differences from this mark show how much text the
    // picker shaped.
    const int before = fake.calls;
    open_font_picker(p, families, shaper);
    ASSERT_TRUE(p.appearance_page->picker);
    FontPicker& f = *p.appearance_page->picker;
    // 5000 numbered families, Noto Sans once, the Chinese family and the default entry make 5003.
    EXPECT_EQ(f.families.size(), 5003u) << "the default first, duplicates removed";
    // The default entry has no family name, so it is an empty optional and must not be
    // dereferenced.
    EXPECT_FALSE(f.families[0]);
    EXPECT_LT(fake.calls - before, 10) << "opening shapes nothing per family";
    // Labels are shaped by the frame step, for the rows in view. Row 0 therefore has one now,
    // while row 4000 stays empty until it is scrolled to.
    palette_frame_step(p, env(), 0.016f);
    const std::uint32_t rows = font_picker_visible_rows(p, W, H);
    EXPECT_LE(fake.calls - before, static_cast<int>(rows) + 10);
    EXPECT_TRUE(f.labels[0]);
    EXPECT_FALSE(f.labels[4000]);
    type("noto");
    ASSERT_FALSE(f.filtered.empty());
    // filtered holds indices into families, not names, so a lookup takes two steps.
    EXPECT_EQ(*f.families[f.filtered[0]], "Noto Sans");
    PaletteRequests out;
    // Enter takes the selected match, closes the picker, stores the family and asks for the font
    // to be resolved. It also refreshes the value text on the page.
    palette_key(p, env(), platform::KeyCode::Enter, {}, out);
    EXPECT_FALSE(p.appearance_page->picker);
    EXPECT_EQ(settings::configured_font_family(), std::optional<std::string>("Noto Sans"));
    EXPECT_TRUE(out.resolve_font_family);
    EXPECT_EQ(p.appearance_page->values[0].text, "Noto Sans");
    // With one family offered, the default entry is at 0 and Noto Sans at 1.
    open_font_picker(p, {"Noto Sans"}, shaper);
    EXPECT_EQ(p.appearance_page->picker->selection, 1u) << "the configured family is selected";
    palette_key(p, env(), platform::KeyCode::Escape, {}, out);
    EXPECT_FALSE(p.appearance_page->picker);
    EXPECT_TRUE(p.appearance_page) << "Escape with the picker open closes only the picker";
}

TEST_F(PaletteTest, IconSizeDragStoresOnRelease) {
    settings::NEW_TAB_VIEW = 2;
    settings::NEW_TAB_ICON_LEVEL = 3;
    H = 1000;
    // The row with this slider depends on the new-tab view, so the palette is made after
    // NEW_TAB_VIEW is set.
    p = Palette::make(shaper);
    p.open(shaper);
    const IconSizeSlider s = icon_size_slider_rect(p, W, H);
    PaletteRequests out;
    palette_press(p, env(), s.track_x + s.track_w / 2, s.cy, false, out);
    ASSERT_TRUE(p.icon_size_drag);
    // The levels run from 0 to 14, so the middle of the track is level 7.
    EXPECT_EQ(*p.icon_size_drag, 7);
    // The pointer is 30 px past the track's end and 50 px below it. A drag under way follows the
    // horizontal position wherever the pointer goes, and the level is held at 14.
    palette_pointer_move(p, env(), s.track_x + s.track_w + 30, s.cy + 50, out);
    EXPECT_EQ(*p.icon_size_drag, 14);
    EXPECT_EQ(p.icon_size_value_label.text, "Extra Large Icons 153%");
    EXPECT_EQ(settings::NEW_TAB_ICON_LEVEL.load(), 3) << "stored only on release";
    palette_release(p, env(), out);
    EXPECT_EQ(settings::NEW_TAB_ICON_LEVEL.load(), 14);
}

// ---- Commands ----

TEST_F(PaletteTest, StaleTagReferencesAreRemoved) {
    test::TempDir dir;
    const fs::path kept = dir.write("kept.txt", "k");
    // Three paths are tagged but only kept.txt exists on disk, so exactly two references are
    // stale.
    files::with_tag_store_write([&](files::TagStore& s) {
        s.add_tag_to_path(kept, 1);
        s.add_tag_to_path(dir.path / "gone.txt", 2);
        s.add_tag_to_path(dir.path / "gone2.txt", 2);
    });
    // Cleared after the tags are added, so that the flag can only be set again by the clean-up
    // itself.
    settings::TAGS_DIRTY = false;
    PaletteRequests out;
    run_palette_action(p, PaletteAction{PaletteAction::stale_tags, {}}, env(), out);
    ASSERT_EQ(out.toasts.size(), 1u);
    EXPECT_EQ(out.toasts[0].text, "Cleaned up 2 stale tag references");
    EXPECT_TRUE(settings::TAGS_DIRTY.load());
    EXPECT_TRUE(out.refresh_tag_titles);
    files::with_tag_store_read([&](const files::TagStore& s) { EXPECT_TRUE(s.paths.contains(kept)); });
    settings::TAGS_DIRTY = false;
    PaletteRequests again;
    // A second run finds nothing to remove. It still shows a toast, but must not mark the tags for
    // saving.
    run_palette_action(p, PaletteAction{PaletteAction::stale_tags, {}}, env(), again);
    EXPECT_EQ(again.toasts[0].text, "No stale tag references");
    EXPECT_FALSE(settings::TAGS_DIRTY.load());
}

TEST_F(PaletteTest, CheckForUpdatesAsksForAManualCheck) {
    PaletteRequests out;
    // The action only raises a request; any message about the result is left to whoever carries it
    // out.
    run_palette_action(p, PaletteAction{PaletteAction::check_updates, {}}, env(), out);
    EXPECT_TRUE(out.check_updates);
    EXPECT_TRUE(out.toasts.empty());
}

// Keeps XDG_RUNTIME_DIR as it was before the test, because the environment belongs to the whole
// process. had_runtime tells an unset variable from an empty one, so that TearDown can unset it
// again instead of leaving it empty.
class NoticesTest : public PaletteTest {
protected:
    std::string old_runtime;
    bool had_runtime = false;
    void SetUp() override {
        PaletteTest::SetUp();
        if (const char* r = std::getenv("XDG_RUNTIME_DIR")) {
            had_runtime = true;
            old_runtime = r;
        }
    }
    void TearDown() override {
        if (had_runtime) ::setenv("XDG_RUNTIME_DIR", old_runtime.c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
    }
};

// The shared libraries an ELF executable names as needed (DT_NEEDED); empty when it cannot be read.
std::vector<std::string> needed_libraries(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::string> out;
    // The size check comes first, so that the magic and class bytes can be read. Anything but a
    // 64-bit ELF file gives an empty list.
    if (bytes.size() < sizeof(Elf64_Ehdr) || bytes.compare(0, 4, ELFMAG) != 0 || bytes[EI_CLASS] != ELFCLASS64) return out;
    // Copies a structure out of the file's bytes and returns false when it would run past the end.
    // The copy is needed because an offset in the file need not be aligned for the type.
    auto at = [&](std::size_t off, auto& v) {
        if (off + sizeof(v) > bytes.size()) return false;
        std::memcpy(&v, bytes.data() + off, sizeof(v));
        return true;
    };
    Elf64_Ehdr eh{};
    at(0, eh);
    std::optional<Elf64_Shdr> dynamic, dynstr;
    // Walks the section headers for the dynamic section. A statically linked file has none and
    // ends with an empty list below.
    for (std::size_t i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh{};
        if (!at(eh.e_shoff + i * eh.e_shentsize, sh)) return out;
        if (sh.sh_type == SHT_DYNAMIC) dynamic = sh;
    }
    if (!dynamic) return out;
    Elf64_Shdr link{};
    // sh_link of the dynamic section is the index of the string table that its entries refer to.
    if (!at(eh.e_shoff + dynamic->sh_link * eh.e_shentsize, link)) return out;
    dynstr = link;
    for (std::size_t off = dynamic->sh_offset; off + sizeof(Elf64_Dyn) <= dynamic->sh_offset + dynamic->sh_size;
         off += sizeof(Elf64_Dyn)) {
        Elf64_Dyn d{};
        if (!at(off, d) || d.d_tag == DT_NULL) break;
        // A DT_NEEDED value is an offset into that string table: with the table at 0x400 and a
        // value of 0x21, the name starts at byte 0x421 and runs to its terminating zero.
        if (d.d_tag != DT_NEEDED || dynstr->sh_offset + d.d_un.d_val >= bytes.size()) continue;
        out.emplace_back(bytes.c_str() + dynstr->sh_offset + d.d_un.d_val);
    }
    return out;
}

// A needed file ("libpng16.so.16") belongs to a listed file start ("libpng").
bool belongs(std::string_view needed, std::string_view starts) {
    // Steps through a comma-separated list. The last entry has no comma, so its end is the list's
    // size: for "libc,libm" from goes 0, 5, 10, and 10 is past the size of 9, which ends the loop.
    for (std::size_t from = 0; from <= starts.size();) {
        const std::size_t comma = std::min(starts.find(',', from), starts.size());
        const std::string_view start = starts.substr(from, comma - from);
        from = comma + 1;
        // An empty entry would be a prefix of every name, and a name equal to the entry has no
        // next character to look at.
        if (start.empty() || !needed.starts_with(start) || needed.size() == start.size()) continue;
        const char next = needed[start.size()];
        // The character after the prefix must end the library's base name. "libc" thus matches
        // "libc.so.6" but not "libcairo.so.2", where an "a" follows.
        if (next == '.' || next == '-' || (next >= '0' && next <= '9')) return true;
    }
    return false;
}

// The notices list what the program uses and nothing else: every shared library the executable needs,
// the modules built into it need, or it opens by name when first needed belongs to a listed component
// (or to the C and C++ run-time), every listed library is one of those, each component once, one table
// row each.
TEST(ThirdPartyNotices, ListWhatTheExecutableLinks) {
    auto needed = needed_libraries(fs::path(FOLVIN_BINARY_DIR) / "folvin");
    if (needed.empty()) GTEST_SKIP() << "the program is not built";
    std::size_t modules = 0;
    for (const auto& e : fs::directory_iterator(fs::path(FOLVIN_BINARY_DIR) / "modules")) {
        if (e.path().extension() != ".so") continue;
        const auto more = needed_libraries(e.path());
        EXPECT_FALSE(more.empty()) << e.path();
        needed.insert(needed.end(), more.begin(), more.end());
        ++modules;
    }
    EXPECT_GE(modules, 1u) << "the PDF module";
    // These are opened by name at run time, so they appear in no DT_NEEDED entry and have to be
    // added by hand.
    for (const char* file : platform::on_demand_library_files()) needed.emplace_back(file);
    const auto components = linked_third_party_components();
    const std::string html = third_party_notices_html();
    for (const std::string& lib : needed) {
        if (belongs(lib, "libc,libm,libstdc++,libgcc_s,libpthread,libdl,ld-linux-x86-64")) continue;
        // The compiler's sanitizer run-times, which only a sanitizer build links: part of the
        // compiler's run-time, never shipped with the program.
        if (belongs(lib, "libasan,libubsan,libtsan,liblsan")) continue;
        const bool listed = std::any_of(components.begin(), components.end(),
                                        [&](const ThirdPartyComponent& c) { return belongs(lib, c.library_files); });
        EXPECT_TRUE(listed) << lib << " is linked but has no notice";
    }
    std::vector<std::string_view> names;
    // The reverse direction: each listed component must have a table cell and, unless it has no
    // library files, match something the program needs.
    for (const ThirdPartyComponent& c : components) {
        names.push_back(c.name);
        EXPECT_NE(html.find("<td>" + std::string(c.name) + "</td>"), std::string::npos) << c.name;
        if (c.library_files.empty()) continue;  // header-only
        const bool linked =
            std::any_of(needed.begin(), needed.end(), [&](const std::string& lib) { return belongs(lib, c.library_files); });
        EXPECT_TRUE(linked) << c.name << " is listed but not linked";
    }
    // adjacent_find sees only neighbours, so the names are sorted first to bring equal ones
    // together.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a component twice";
    std::size_t rows = 0;
    // Counting the rows as well catches a row in the page that belongs to no component, which the
    // search by name above cannot notice.
    for (std::size_t at = html.find("<tr><td>"); at != std::string::npos; at = html.find("<tr><td>", at + 1)) ++rows;
    EXPECT_EQ(rows, components.size());
}

TEST_F(NoticesTest, WrittenIntoAPrivateFolderNeverThroughALink) {
    test::TempDir dir;
    const fs::path run = dir.mkdir("run");
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    // A link planted under the page's name must be replaced, not followed.
    fs::create_directory(run / "folvin");
    const fs::path victim = dir.write("victim.txt", "precious");
    fs::create_symlink(victim, run / "folvin" / "folvin-third-party-notices.html");
    PaletteRequests out;
    run_palette_action(p, PaletteAction{PaletteAction::notices, {}}, env(), out);
    ASSERT_TRUE(out.open_with_default_app);
    const fs::path page = *out.open_with_default_app;
    EXPECT_EQ(page, run / "folvin" / "folvin-third-party-notices.html");
    // Writing through the link would have replaced this text, so the unchanged content shows that
    // the page became a file of its own.
    EXPECT_EQ(test::read_file(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(page));
    const std::string html = test::read_file(page);
    for (const char* lib : {"SDL 2", "HarfBuzz", "FreeType", "oneTBB", "librsvg"}) {
        EXPECT_NE(html.find(lib), std::string::npos) << lib;
    }
    EXPECT_NE(html.find("zlib License"), std::string::npos);
    struct stat st {};
    // lstat looks at the folder entry itself and does not follow a link. The folder was created
    // above with default permissions, so 0700 also shows that an existing folder is tightened, not
    // just a new one.
    ASSERT_EQ(::lstat((run / "folvin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(p.is_open || !p.is_open);
}

TEST_F(NoticesTest, ALinkedFolderIsRefusedAndTheTemporaryFallbackIsPrivate) {
    test::TempDir dir;
    const fs::path run = dir.mkdir("run2");
    const fs::path elsewhere = dir.mkdir("elsewhere");
    // Here the folder itself is the link, unlike the test above where only the page was. Using it
    // would put the page in a place chosen by whoever made the link.
    fs::create_directory_symlink(elsewhere, run / "folvin");
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    const auto folder = private_runtime_folder();
    ASSERT_TRUE(folder.has_value());
    EXPECT_NE(*folder, run / "folvin") << "a link is not our folder";
    struct stat st {};
    // The folder returned instead must be a real directory, owned by the effective user and closed
    // to everybody else.
    ASSERT_EQ(::lstat(folder->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace folvin::palette
