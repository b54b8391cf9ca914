// Navigation of a Tab over real folders: history steps, going up to This PC, the breadcrumb trail,
// the missing-location notice, reloads that keep expanded folders and statistics, new tabs and
// the start page.
#include <gtest/gtest.h>

#include "panes/pane_tree.h"
#include "panes/tab.h"
#include "settings/keymap.h"
#include "settings/settings_values.h"
#include "model_support.h"

namespace folvin::panes {
namespace {

namespace fs = std::filesystem;
using test::row_names;

// Every test runs on its own real folder tree: B lies inside A and holds file.txt, while C and D
// are empty siblings of A. The trail tests rely on that nesting, since B and A share one branch
// and C starts another. Tests may create, delete or link folders here freely, because what they
// check is read back from the disk.
struct Navigation : test::ModelFixtureBase, ::testing::Test {
    test::TempDir dir;
    test::JobChannels jobs;
    fs::path a, b, c, d;
    void SetUp() override {
        a = dir.mkdir("A");
        b = dir.mkdir("A/B");
        c = dir.mkdir("C");
        d = dir.mkdir("D");
        dir.write("A/B/file.txt", "x");
    }
};

// The history is a list with an index into it. After A, B and C, two steps back bring the index
// from 2 to 0, and going to D from there cuts off B and C before appending D, which leaves {A, D}
// with the index at 1.
TEST_F(Navigation, GoToDropsTheForwardSteps) {
    Tab t = Tab::open(text, a);
    t.go_to(text, b);
    t.go_to(text, c);
    ASSERT_TRUE(t.go_back(text));
    ASSERT_TRUE(t.go_back(text));
    // At index 0 there is nothing further back: the call returns false and the index stays where
    // it is.
    EXPECT_FALSE(t.go_back(text));
    EXPECT_EQ(t.history_index, 0u);
    t.go_to(text, d);
    EXPECT_EQ(t.history, (std::vector<fs::path>{a, d}));
    EXPECT_EQ(t.history_index, 1u);
    EXPECT_FALSE(t.go_forward(text));
    ASSERT_TRUE(t.go_back(text));
    EXPECT_EQ(t.location, a);
    ASSERT_TRUE(t.go_forward(text));
    EXPECT_EQ(t.location, d);
}

// The target is compared with the current location by what it names, not by its spelling, so a
// trailing slash or "//." still means A. The call then returns false, adds no history step and
// leaves the generation alone; a real navigation would raise it.
TEST_F(Navigation, GoToTheSameLocationChangesNothing) {
    Tab t = Tab::open(text, a);
    const auto generation = t.generation;
    EXPECT_FALSE(t.go_to(text, fs::path(a.native() + "/")));
    EXPECT_FALSE(t.go_to(text, fs::path(a.native() + "//.")));
    EXPECT_EQ(t.history.size(), 1u);
    EXPECT_EQ(t.generation, generation);
}

TEST_F(Navigation, NavigationResetsTheTabAndCancelsItsJobs) {
    Tab t = Tab::open(text, a);
    // This copy has to be taken before go_to, because navigation sets the old flag and then gives
    // the tab a fresh one. Whoever still holds the old flag sees the cancellation, while work for
    // the new location starts with an unset flag.
    const auto old_cancel = t.cancel_flag;
    const auto generation = t.generation;
    // Filter, selection, focus and scroll are all given values first, so that the checks below can
    // tell a reset from a state that was empty all along.
    t.filter_field.insert("B", text);
    t.apply_filter_text(text);
    t.toggle_select(text, b);
    t.focus = b;
    t.list_scroll = 40;
    t.go_to(text, b);
    EXPECT_TRUE(old_cancel->load());
    EXPECT_FALSE(t.cancel_flag->load());
    EXPECT_GT(t.generation, generation);
    EXPECT_TRUE(t.filter_query.empty());
    EXPECT_TRUE(t.filter_field.text.empty());
    EXPECT_TRUE(t.selection.empty());
    EXPECT_FALSE(t.focus);
    EXPECT_EQ(t.list_scroll, 0.0f);
    // The name holds no "B", so this row also shows that the old filter text no longer acts on the
    // new listing.
    EXPECT_EQ(row_names(t), std::vector<std::string>{"file.txt"});
    EXPECT_EQ(t.title, "B");
    EXPECT_EQ(t.columns, std::vector<fs::path>{b});
}

// The empty path stands for This PC and is the top of every chain: "/" goes up to it, and from
// there go_up returns false and records nothing, so the history holds just "/" and the empty path.
// The start page and a tag are not folders and have no parent on disk, yet they go up to This PC
// too.
TEST_F(Navigation, GoUpEndsAtThisPc) {
    Tab t = Tab::open(text, b);
    ASSERT_TRUE(t.go_up(text));
    EXPECT_EQ(t.location, a);
    Tab root = Tab::open(text, "/");
    ASSERT_TRUE(root.go_up(text));
    EXPECT_TRUE(root.location.empty());
    EXPECT_EQ(root.title, "This PC");
    EXPECT_FALSE(root.go_up(text));
    EXPECT_EQ(root.history.size(), 2u);
    Tab w = Tab::open(text, welcome_location());
    ASSERT_TRUE(w.go_up(text));
    EXPECT_TRUE(w.location.empty());
    Tab tag = Tab::open(text, tag_location(3));
    ASSERT_TRUE(tag.go_up(text));
    EXPECT_TRUE(tag.location.empty());
}

// The trail follows the deepest path visited as long as the new location is an ancestor of it.
// Going up from B to A and on to the temporary folder leaves the trail at B, so the way back down
// stays visible; C is not on that path, and the trail is built anew for it.
TEST_F(Navigation, TrailKeepsDeeperSegmentsUntilAnotherBranch) {
    Tab t = Tab::open(text, b);
    const auto deep = path_segments(b);
    t.go_up(text);
    t.go_up(text);
    EXPECT_EQ(t.location, dir.path);
    EXPECT_EQ(t.trail_path, b);
    EXPECT_EQ(t.trail_segments, deep);
    EXPECT_EQ(t.trail_labels.back().text, "B");
    t.go_to(text, fs::path());  // This PC is an ancestor of every path
    EXPECT_EQ(t.trail_segments, deep);
    t.go_to(text, c);
    EXPECT_EQ(t.trail_path, c);
    EXPECT_EQ(t.trail_segments.back(), c);
}

TEST_F(Navigation, SegmentsAndTitles) {
    // The first segment is the empty path for This PC, followed by the root and one segment for
    // each folder, each a full path. The trailing slash adds no segment of its own.
    EXPECT_EQ(path_segments("/x/y/"), (std::vector<fs::path>{"", "/", "/x", "/x/y"}));
    EXPECT_EQ(path_segments(""), std::vector<fs::path>{""});
    EXPECT_EQ(path_segments(welcome_location()), (std::vector<fs::path>{"", welcome_location()}));
    EXPECT_EQ(location_title(""), "This PC");
    EXPECT_EQ(location_title(welcome_location()), "Start Page");
    EXPECT_EQ(location_title("/x/y/"), "y");
    // A file name may hold bytes that are not valid UTF-8. The title replaces such a byte with
    // U+FFFD, which is EF BF BD in UTF-8. The escapes end at "z" only because it is no hex digit;
    // a letter from a to f there would become part of the escape.
    EXPECT_EQ(location_title("/x/b\xFFz"), "b\xEF\xBF\xBDz");
    const auto labels = build_trail_labels(text, {"", "/", "/x"});
    EXPECT_EQ(labels[0].text, "This PC");
    EXPECT_EQ(labels[1].text, "/");
    EXPECT_EQ(labels[2].text, "x");
}

// Going to a missing folder still counts as navigation: the history records it, but the tab shows
// a notice in place of rows. The index points at the first segment that does not exist, here
// "gone" rather than "deeper", since A above it is still there.
TEST_F(Navigation, MissingLocationShowsTheNoticeAndMarksTheTrail) {
    Tab t = Tab::open(text, a);
    const fs::path gone = dir.path / "A" / "gone" / "deeper";
    t.go_to(text, gone);
    EXPECT_TRUE(t.missing);
    ASSERT_TRUE(t.missing_notice);
    EXPECT_EQ(t.missing_notice->text, "This location no longer exists or is inaccessible");
    EXPECT_TRUE(t.rows.empty());
    // An index equal to the number of segments means that none is missing, so this must hold
    // before the index is used on the next line.
    ASSERT_LT(t.first_missing_segment, t.trail_segments.size());
    EXPECT_EQ(t.trail_segments[t.first_missing_segment], dir.path / "A" / "gone");
    EXPECT_EQ(t.history.back(), gone);
    // Back at A the notice goes; the trail still reaches down to the missing folders.
    t.go_back(text);
    EXPECT_FALSE(t.missing);
    EXPECT_FALSE(t.missing_notice);
    EXPECT_EQ(t.trail_path, gone);
    EXPECT_EQ(t.trail_segments[t.first_missing_segment], dir.path / "A" / "gone");
    t.go_to(text, c);
    EXPECT_EQ(t.first_missing_segment, t.trail_segments.size());
}

// A reload reads the disk again but carries the expanded folders over by their path keys. New
// files turn up inside levels that are still open, and a key whose folder has vanished is dropped,
// while its parent stays expanded even with nothing left in it.
TEST_F(Navigation, ReloadKeepsExpandedLevelsAndDropsVanishedOnes) {
    Tab t = Tab::open(text, dir.path);
    test::expand_loaded(t, a);
    test::expand_loaded(t, b);
    t.rebuild_view();
    dir.write("A/B/new.txt", "y");
    t.reload(text);
    EXPECT_TRUE(t.expanded.contains(path_key(a)));
    EXPECT_TRUE(t.expanded.contains(path_key(b)));
    // Each leading dot is one level of depth: B is one below the tab's location, its files are two
    // below.
    EXPECT_EQ(test::tree_names(t), (std::vector<std::string>{"A", ".B", "..file.txt", "..new.txt", "C", "D"}));
    fs::remove_all(b);
    t.reload(text);
    EXPECT_TRUE(t.expanded.contains(path_key(a)));
    EXPECT_FALSE(t.expanded.contains(path_key(b)));
    EXPECT_EQ(test::tree_names(t), (std::vector<std::string>{"A", "C", "D"}));
}

// Unlike navigation, a reload leaves the generation and the cancel flag as they are, so work
// already under way for this location is not cancelled.
TEST_F(Navigation, ReloadKeepsGenerationStatisticsAndHistory) {
    Tab t = Tab::open(text, dir.path);
    t.go_to(text, a);
    t.go_back(text);
    const auto generation = t.generation;
    const auto flag = t.cancel_flag;
    // C has statistics, A and D do not.
    for (auto& e : t.entries)
        if (e.name == "C") e.stats = files::FolderStats{1, 2, 3, true};
    // The result lists the folders that still lack statistics, as indices into the entries after
    // the reload. C keeps the numbers set above and is left out, so A and D remain.
    const auto need = t.reload(text);
    EXPECT_EQ(t.generation, generation);
    EXPECT_EQ(t.cancel_flag, flag);
    EXPECT_EQ(t.history.size(), 2u);
    std::vector<std::string> names;
    for (auto i : need) names.push_back(t.entries[i].name.str());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "D"}));
    for (const auto& e : t.entries) {
        if (e.name == "C") {
            EXPECT_EQ(e.stats, (files::FolderStats{1, 2, 3, true}));
        }
    }
}

TEST_F(Navigation, VanishedTabsGetTheNotice) {
    PaneTree tree = PaneTree::make(Tab::open(text, c), 800);
    tree.open_in_new_tab(text, d, jobs.links());
    fs::remove_all(c);
    tree.reload_vanished_tabs(text);
    EXPECT_TRUE(tree.focused_leaf().tabs[0].missing);
    EXPECT_FALSE(tree.focused_leaf().tabs[1].missing);
}

// A folder reached through a link exists: going up from it keeps its breadcrumb segment whole, and a
// tab showing it is no vanished tab (a reload would drop its selection after every file operation).
TEST_F(Navigation, AFolderReachedThroughALinkExists) {
    fs::create_directory_symlink(a, dir.path / "link");
    const fs::path link = dir.path / "link";
    Tab t = Tab::open(text, link / "B");
    EXPECT_FALSE(t.missing);
    EXPECT_EQ(t.first_missing_segment, t.trail_segments.size());
    ASSERT_TRUE(t.go_up(text));
    // Going up follows the path as it is spelled: the parent of link/B is the link, not A,
    // although both lead to the same folder on disk.
    EXPECT_EQ(t.location, link);
    EXPECT_FALSE(t.missing);
    EXPECT_EQ(t.first_missing_segment, t.trail_segments.size()) << "no segment is struck through";

    PaneTree tree = PaneTree::make(Tab::open(text, link), 800);
    tree.focused_tab().toggle_select(text, link / "B");
    tree.reload_vanished_tabs(text);
    EXPECT_FALSE(tree.focused_tab().missing);
    EXPECT_FALSE(tree.focused_tab().selection.empty()) << "not reloaded as vanished";
}

TEST_F(Navigation, NewTabsAndTheStartPage) {
    PaneTree tree = PaneTree::make(Tab::open(text, welcome_location()), 800);
    tree.new_tab_here(text, jobs.links());
    auto& leaf = tree.focused_leaf();
    ASSERT_EQ(leaf.tabs.size(), 1u);  // the lone start page is replaced
    EXPECT_TRUE(leaf.tabs[0].location.empty());
    tree.open_in_new_tab(text, a, jobs.links());
    EXPECT_EQ(leaf.tabs.size(), 2u);
    EXPECT_EQ(leaf.active, 1u);
    tree.reset_leaf_to_welcome(leaf.id, text);
    EXPECT_TRUE(is_lone_welcome(leaf.tabs));
    // A new tab normally opens where the current one is. The start page is the exception and leads
    // to This PC, the empty path.
    EXPECT_EQ(location_for_new_tab(welcome_location()), fs::path());
    EXPECT_EQ(location_for_new_tab(a), a);
}

TEST_F(Navigation, StartPageShowsBoundHintsThenInstall) {
    using settings::Command;
    // The keymap is shared by the whole program, so the test edits a copy and writes the saved one
    // back as soon as the rows are built. NewTab is unbound to show that a command without a key
    // gets no row; the expected rows for the other commands follow whatever the saved map binds.
    const auto saved = settings::KEYMAP.read();
    auto map = saved;
    map.set(Command::NewTab, settings::KeyChord::unbound());
    settings::KEYMAP.write(map);
    const StartPageRows rows = build_start_page_rows(text);
    settings::KEYMAP.write(saved);
    std::vector<std::uint8_t> kinds;
    for (const auto& r : rows.rows) kinds.push_back(r.kind);
    std::vector<std::uint8_t> expect;
    if (!saved.chord(Command::TogglePalette).is_unbound()) expect.push_back(static_cast<std::uint8_t>(Command::TogglePalette));
    if (!saved.chord(Command::FocusSidebarSearch).is_unbound())
        expect.push_back(static_cast<std::uint8_t>(Command::FocusSidebarSearch));
    expect.push_back(START_ROW_INSTALL);
    EXPECT_EQ(kinds, expect);
    EXPECT_EQ(rows.rows.back().name.text, "Install / Integrate");
    EXPECT_EQ(rows.rows.back().right.text, "\u25B8");
    // Rows span from the centre less 12, the name and 8, to the centre plus 12, the right text, 16 and 8.
    StartPageLayout layout{100, 40, 30, 400};
    const std::size_t last = rows.rows.size() - 1;
    // Rows start at 100 and repeat every 40, but only the first 30 of each react. With last at 2,
    // the row begins at 180, so 185 hits it, while the final check at 210 falls into the gap
    // below.
    const float y = 100 + 40.0f * static_cast<float>(last) + 5;
    const float left = 400 - 12 - rows.rows[last].name.width - 8;
    EXPECT_EQ(start_page_hit_test(layout, left, y, rows), last);
    EXPECT_EQ(start_page_hit_test(layout, left - 0.5f, y, rows), std::nullopt);
    // The right edge is at 400 + 12 + 8 + 16 + 8 = 444, where the first 8 is the width of the
    // arrow text. The left edge itself still hits, so the checks stay just inside on the right and
    // step half a pixel outside on the left.
    EXPECT_EQ(start_page_hit_test(layout, 400 + 12 + 8 + 16 + 8 - 0.01f, y, rows), last);
    EXPECT_EQ(start_page_hit_test(layout, 400, 100 + 40.0f * static_cast<float>(last) + 30, rows), std::nullopt);
}

}  // namespace
}  // namespace folvin::panes

namespace folvin::panes {
namespace {

TEST_F(Navigation, ShowHiddenRelistsEveryTabAsANewLoad) {
    dir.write("C/.hidden", "");
    dir.write("C/seen", "");
    PaneTree tree = PaneTree::make(Tab::open(text, c), 800);
    tree.open_in_new_tab(text, d, jobs.links());
    // The reference is taken after the second tab is opened, since adding a tab may move the ones
    // already stored.
    Tab& first = tree.focused_leaf().tabs[0];
    test::expand_loaded(first, c);  // nothing below; the expansion state is dropped anyway
    const auto generation = first.generation;
    const auto old_flag = first.cancel_flag;
    const bool was = settings::SHOW_HIDDEN.load();
    // Starting from a known value makes the first toggle show hidden files whatever the setting
    // was before. The setting is global, hence the restore at the end.
    settings::SHOW_HIDDEN = false;
    tree.toggle_show_hidden(text, jobs.links());
    EXPECT_TRUE(settings::SHOW_HIDDEN.load());
    EXPECT_TRUE(settings::CONFIG_DIRTY.load());
    EXPECT_EQ(row_names(first), (std::vector<std::string>{".hidden", "seen"}));
    // The relisting counts as a new load: the generation rises, the old cancel flag is set and the
    // expanded folders are forgotten. The location stays the same, so the history gains no step.
    EXPECT_GT(first.generation, generation);
    EXPECT_TRUE(old_flag->load());
    EXPECT_TRUE(first.expanded.empty());
    EXPECT_EQ(first.history.size(), 1u);
    tree.toggle_show_hidden(text, jobs.links());
    EXPECT_EQ(row_names(first), std::vector<std::string>{"seen"});
    settings::SHOW_HIDDEN = was;
}

// Each saved entry gives one tab in the same order. One whose folder is gone is not dropped but
// comes back as missing, with no entries.
TEST_F(Navigation, SavedTabsComeBackWithTheirViewAndNotice) {
    SavedTabSpec good;
    good.location = a;
    good.icon_size_class = 2;
    good.view.view_mode = ViewMode::icon_grid;
    good.view.sort_key = SortKey::size;
    good.view.ascending = false;
    SavedTabSpec gone;
    gone.location = dir.path / "nowhere";
    const auto tabs = build_tabs_from_specs(text, {good, gone});
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_EQ(tabs[0].zoom_level, 6u);  // the first level of the saved size class
    // A view this build does not draw comes back as the details list.
    EXPECT_EQ(tabs[0].view_mode, ViewMode::icon_grid);
    EXPECT_FALSE(tabs[0].ascending);
    EXPECT_EQ(row_names(tabs[0]), std::vector<std::string>{"B"});
    EXPECT_FALSE(tabs[0].missing);
    EXPECT_TRUE(tabs[1].missing);
    EXPECT_TRUE(tabs[1].entries.empty());
}

}  // namespace
}  // namespace folvin::panes
