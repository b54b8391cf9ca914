// The palette's rows, filtering, the action of the selection, path mode and the open/close cycle.
#include <gtest/gtest.h>

#include "files/listing.h"
#include "palette/choices.h"
#include "palette/geometry.h"
#include "palette/input.h"
#include "palette/theme_editor.h"
#include "palette_support.h"
#include "support/temp_dir.h"

namespace folvin::palette {
namespace {

using test_support::PaletteTest;
namespace fs = std::filesystem;

// The rows in display order without the icon size row. The place in this list is the row number,
// so View Scope is row 7.
const std::vector<std::string> kEnglishRows = {
    "Language", "UI Scale", "Show Hidden Items", "Zebra Striping", "Graphics", "Theme", "Appearance", "View Scope",
    "Tab Width", "Tab Overflow", "New Tab View", "Drag", "Ctrl + drag", "Keyboard Shortcuts", "Install / Integrate",
    "Clean Up Stale Tag References", "Auto-check for Updates (daily)", "Check for Updates", "Third-Party Licenses",
    "Terms & Privacy Policy"};

TEST_F(PaletteTest, RowsInOrderTwentyOrTwentyOneWithIconSize) {
    EXPECT_EQ(shown_texts(), kEnglishRows);
    // The extra row goes in at 11, right after New Tab View, and what follows moves down by one:
    // the terms row goes from 19 to 20. Rows and their texts are fixed in make, which is why each
    // change of a setting is followed by a rebuild.
    settings::NEW_TAB_VIEW = 2;
    p = Palette::make(shaper);
    ASSERT_EQ(p.items.size(), 21u);
    EXPECT_EQ(p.items[11].text, "New Tab Icon Size");
    EXPECT_EQ(p.items[11].key, SettingKey::icon_size);
    EXPECT_EQ(p.items[10].text, "New Tab View");
    settings::LANGUAGE = 0;
    p = Palette::make(shaper);
    EXPECT_EQ(p.items[3].text, "斑马纹（隔行交错色）");
    EXPECT_EQ(p.items[20].text, "用户协议与隐私政策");
}

TEST_F(PaletteTest, ActionOfEveryKey) {
    // The two slider rows, UI scale and icon size, have 0: pressing Enter on them has no action of
    // its own to run. The others are written as numbers, so a renumbering shows up here.
    const std::pair<SettingKey, std::uint8_t> table[] = {
        {SettingKey::language, 1},   {SettingKey::ui_scale, 0},      {SettingKey::show_hidden, 20},
        {SettingKey::zebra, 21},     {SettingKey::graphics, 2},      {SettingKey::theme, 3},
        {SettingKey::view_scope, 4}, {SettingKey::tab_width, 5},     {SettingKey::tab_overflow, 6},
        {SettingKey::new_tab_view, 7}, {SettingKey::icon_size, 0},   {SettingKey::drag, 8},
        {SettingKey::ctrl_drag, 9},  {SettingKey::appearance, 10},   {SettingKey::keybinds, 11},
        {SettingKey::auto_update, 22}, {SettingKey::check_updates, 13}, {SettingKey::stale_tags, 14},
        {SettingKey::install, 15},   {SettingKey::terms, 16},        {SettingKey::licenses, 17}};
    for (const auto& [key, action] : table) EXPECT_EQ(action_of_key(key), action) << int(key);
}

TEST_F(PaletteTest, TypingZebraLeavesOnlyThatRowAndErasingRestoresAll) {
    p.open(shaper);
    type("zebra");
    ASSERT_EQ(p.filtered.size(), 1u);
    // The position counts within the filtered rows, not within `items`, where this row has index
    // 3.
    EXPECT_EQ(p.filtered_item(0)->key, SettingKey::zebra);
    EXPECT_EQ(p.selected_action().code, PaletteAction::toggle_zebra);
    // One erase for each letter of "zebra". The filter follows the query, so the empty query
    // brings back the full list in its first order.
    for (int i = 0; i < 5; ++i) palette_delete_backward(p, shaper);
    EXPECT_EQ(shown_texts(), kEnglishRows);
}

TEST_F(PaletteTest, QueryHidingTheOpenChoiceRowClosesTheList) {
    p.open(shaper);
    open_choice(p, 0);
    type("lang");
    // 0 is a real list number, so an open list cannot be told from a closed one by testing for
    // zero. kNoChoice marks the closed state.
    EXPECT_EQ(p.choice_kind, 0) << "the Language row is still shown";
    // The query is now "langzz", which no longer matches the Language row. A list without its row
    // has to close, and its highlight goes back to the first option.
    type("zz");
    EXPECT_EQ(p.choice_kind, kNoChoice);
    EXPECT_EQ(p.choice_highlight, 0u);
}

TEST_F(PaletteTest, OutOfRangeGivesNoItemAndNoAction) {
    p.open(shaper);
    EXPECT_EQ(p.filtered_item(99), nullptr);
    // The selection is set past the end directly, which the keys would not do, to show that the
    // lookup checks its range.
    p.selection = 99;
    EXPECT_EQ(p.selected_action().code, PaletteAction::none);
    type("qqqqq");
    EXPECT_TRUE(p.filtered.empty());
    EXPECT_EQ(p.scroll, 0u);
}

TEST_F(PaletteTest, ClosingKeepsPagesUntilFadedThenReopensOnTheMainList) {
    p.open(shaper);
    PaletteRequests out;
    run_palette_action(p, PaletteAction{PaletteAction::keybind_page, {}}, env(), out);
    ASSERT_TRUE(p.keybind_page);
    // Fully open, so the fade that follows starts from a known point.
    p.open_factor = 1;
    p.close();
    // Closing starts the fade and leaves the page in place. After 0.05 s some opacity remains, and
    // the page is still needed for drawing.
    palette_frame_step(p, env(), 0.05f);
    EXPECT_TRUE(p.keybind_page) << "drawn while fading";
    EXPECT_GT(p.open_factor, 0.0f);
    for (int i = 0; i < 20; ++i) palette_frame_step(p, env(), 0.05f);
    // Another 20 steps make one second. The factor ends at exactly 0, and at that point the page
    // is dropped.
    EXPECT_EQ(p.open_factor, 0.0f);
    EXPECT_FALSE(p.keybind_page);
    p.open(shaper);
    EXPECT_TRUE(p.main_list_active());
}

TEST_F(PaletteTest, NoListScrollbarOnTheThemeEditorOrInstallPage) {
    p.open(shaper);
    EXPECT_TRUE(p.list_scroll_state(W, H));
    p.theme_editor.emplace();
    EXPECT_FALSE(p.list_scroll_state(W, H));
    // One page at a time, so that the second check depends on the install page alone.
    p.theme_editor.reset();
    p.install_page.emplace();
    EXPECT_FALSE(p.list_scroll_state(W, H));
}

// Works on a real folder, "Work", with two subfolders and one file, and opens the palette in path
// mode with its listing. The listing is taken once in SetUp, so files added later are not among
// the completions until the palette is opened on the folder again.
class PathModeTest : public PaletteTest {
protected:
    test::TempDir dir;
    fs::path root;

    void SetUp() override {
        PaletteTest::SetUp();
        root = dir.mkdir("Work");
        dir.mkdir("Work/alpha");
        dir.mkdir("Work/gamma");
        dir.write("Work/beta.txt", "b");
        auto entries = files::list_location(root);
        ASSERT_TRUE(entries.has_value());
        p.open_path_mode(shaper, root, *entries);
    }
    // `completion_order` holds indices into `completions`, best match first, so a shown row is
    // looked up in two steps. `pos` must be less than the number of shown rows.
    std::string name_at(std::size_t pos) const { return p.completions[p.completion_order[pos]].name; }
    // The middle of path row `row`.
    std::pair<float, float> row_point(std::uint32_t row) const {
        const Rect panel = palette_panel_rect(p, W, H);
        // Path rows are 28 px high, lower than the 40 px of the main list: the middle of row 1 is
        // 60 + 28 + 14 = 102 px down.
        return {panel.x + 100, panel.y + 60 + 28.0f * row + 14};
    }
};

TEST_F(PathModeTest, TypedPathListsEverythingAndGoesThere) {
    EXPECT_TRUE(p.path_mode);
    EXPECT_EQ(p.query.text, root.string());
    // The caret stands at the end, so the text typed below continues the path.
    EXPECT_EQ(p.query.caret, p.query.text.size());
    EXPECT_EQ(p.completion_order.size(), 3u);
    const PaletteAction a = p.selected_action();
    EXPECT_EQ(a.code, PaletteAction::go_to_folder);
    EXPECT_EQ(a.path, root);
    type("/alpha");
    EXPECT_EQ(p.completion_order.size(), 3u) << "a query holding a separator lists every entry";
    PaletteRequests out;
    // Activating does not navigate by itself: it leaves the folder in the requests for the caller
    // and closes the palette.
    palette_activate(p, env(), out);
    ASSERT_TRUE(out.go_to);
    EXPECT_EQ(*out.go_to, root / "alpha");
    EXPECT_FALSE(p.is_open);
}

TEST_F(PathModeTest, LettersFilterBestFirstAndEmptyListsInOrder) {
    p.query.clear(shaper);
    type("bet");
    ASSERT_EQ(p.completion_order.size(), 1u);
    EXPECT_EQ(name_at(0), "beta.txt");
    const PaletteAction a = p.selected_action();
    EXPECT_EQ(a.code, PaletteAction::close_on_file);
    EXPECT_EQ(a.path, root / "beta.txt");
    // Three erases empty the query again, and the rows return to listing order, indices 0, 1, 2.
    palette_delete_backward(p, shaper);
    palette_delete_backward(p, shaper);
    palette_delete_backward(p, shaper);
    ASSERT_EQ(p.completion_order.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(p.completion_order[i], i);
}

TEST_F(PathModeTest, DoublePressWithin350msRunsAndSlowerPressesOnlySelect) {
    p.query.clear(shaper);
    // The filter puts "alpha" in row 0, so the point pressed is known.
    type("alp");
    const auto [x, y] = row_point(0);
    PaletteRequests out;
    palette_press(p, env(10.0), x, y, false, out);
    palette_press(p, env(10.4), x, y, false, out);
    EXPECT_FALSE(out.go_to) << "400 ms apart: selected twice, nothing run";
    EXPECT_TRUE(p.is_open);
    // The second press failed as the end of a pair but counts as the start of a new one, so 10.6
    // is measured from 10.4 and not from 10.0.
    palette_press(p, env(10.6), x, y, false, out);
    ASSERT_TRUE(out.go_to) << "200 ms after the last press";
    EXPECT_EQ(*out.go_to, root / "alpha");
    EXPECT_FALSE(p.is_open);
}

TEST_F(PathModeTest, DoublePressOnAFileClosesWithoutNavigating) {
    p.query.clear(shaper);
    type("beta");
    const auto [x, y] = row_point(0);
    PaletteRequests out;
    palette_press(p, env(1.0), x, y, false, out);
    // 200 ms apart, so the row runs. For a file that means closing, with no folder to go to.
    palette_press(p, env(1.2), x, y, false, out);
    EXPECT_FALSE(p.is_open);
    EXPECT_FALSE(out.go_to);
}

TEST_F(PathModeTest, RowsHitOnlyKindOneAndTheToggleCloses) {
    const auto [x, y] = row_point(1);
    // 500 px into the row is still the row itself: path rows have no switch or slider regions on
    // the right.
    const PaletteHit h = palette_hit_test(p, x + 400, y, W, H);
    EXPECT_EQ(h.kind, 1);
    EXPECT_EQ(h.index, 1u);
    // Opening path mode while it is open closes the palette, whatever listing is passed.
    p.open_path_mode(shaper, root, {});
    EXPECT_FALSE(p.is_open);
}

TEST_F(PathModeTest, ARelativeTypedPathIsTakenFromTheListedFolder) {
    p.query.clear(shaper);
    type("alpha/");
    const PaletteAction a = p.selected_action();
    EXPECT_EQ(a.code, PaletteAction::go_to_folder);
    // The trailing separator is kept in the path, so the comparison below asks the file system
    // whether both name the same folder instead of comparing the text.
    EXPECT_EQ(a.path, root / "alpha/");
    PaletteRequests out;
    palette_activate(p, env(), out);
    ASSERT_TRUE(out.go_to);
    EXPECT_TRUE(fs::equivalent(*out.go_to, root / "alpha"));
}

TEST_F(PathModeTest, ListingTheLocationFollowsShowHidden) {
    dir.write("Work/.secret", "s");
    // SetUp left the palette open, and the next call would only have closed it.
    p.close();
    settings::SHOW_HIDDEN = false;
    open_path_mode_at(p, shaper, root);
    EXPECT_EQ(p.completions.size(), 3u);
    open_path_mode_at(p, shaper, root);
    EXPECT_FALSE(p.is_open) << "a toggle";
    settings::SHOW_HIDDEN = true;
    // The folder is listed anew at every opening, so the changed setting takes effect here and the
    // dot file becomes the fourth entry.
    open_path_mode_at(p, shaper, root);
    EXPECT_EQ(p.completions.size(), 4u);
    EXPECT_EQ(p.completions[0].is_folder, true) << "folders first, as the folder view lists";
}

TEST_F(PathModeTest, GoToAMissingFolderKeepsThePaletteOpen) {
    PaletteRequests out;
    // The action is run directly with a path that does not exist. The folder is checked before the
    // request is made, so the caller is not sent there.
    run_palette_action(p, PaletteAction{PaletteAction::go_to_folder, root / "nope"}, env(), out);
    EXPECT_TRUE(p.is_open);
    EXPECT_FALSE(out.go_to);
}

}  // namespace
}  // namespace folvin::palette
