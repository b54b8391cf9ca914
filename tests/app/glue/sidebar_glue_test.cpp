// The window's side of the sidebar: each request carried out on the UI state (navigation with
// Recents, new tabs with a focused file, the window rebuilt from a layout, title, toasts with the
// undo action, the width drag, the filter focus), the search from its debounce through the drain
// and the flush to an opened result, and the bookmark button.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/glue/drain.h"
#include "app/glue/flush.h"
#include "app/glue/sidebar_glue.h"
#include "app/ui_fixture.h"
#include "app/glue/workspace.h"
#include "files/tags.h"
#include "settings/settings_values.h"
#include "sidebar/sidebar_search.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

// Throws when the kind has no section, so a test ends with an error instead of dereferencing an
// empty index. The reference points into ui.sidebar.sections, so the tests call this again after
// the step they check and don't keep an earlier one.
const sidebar::SidebarSection& section(const app::UiState& ui, sidebar::SectionKind kind) {
    auto i = sidebar::find_section(ui.sidebar, kind);
    if (!i) throw std::runtime_error("no section");
    return ui.sidebar.sections[*i];
}

// Hands the request over as a batch of one with a fixed 900 by 640 window, and passes on the
// result of carrying it out.
bool carry(UiFixture& f, sidebar::SidebarRequest r) {
    return app::carry_out_sidebar_requests(*f.ui, {std::move(r)}, f.shaper, app::SidebarWindow{900, 640});
}

// Each folder holds exactly one file, which is what makes the counts below exact: one listed row
// in "one", one hit for "alpha". Tests declare the tree ahead of the UiFixture, so it is destroyed
// after the UI that points at its paths.
struct Tree {
    TempDir dir;
    Tree() {
        dir.mkdir("one");
        dir.mkdir("two");
        dir.write("one/alpha-report.txt", "x");
        dir.write("two/beta.txt", "x");
    }
};

TEST(SidebarGlue, GoToNavigatesTheFocusedTabAsAHistoryStepAndRecordsIt) {
    Tree t;
    UiFixture f({}, t.dir.path.string());
    // Taken before the request, so the check is for one added step, however many the fixture
    // starts with.
    const std::size_t steps = f.tab().history.size();
    EXPECT_TRUE(carry(f, sidebar::GoToRequest{t.dir.path / "one"}));
    EXPECT_EQ(f.tab().location, t.dir.path / "one");
    EXPECT_EQ(f.tab().history.size(), steps + 1);
    // Asserted before items[0] is read; the folder just visited stands at the front.
    ASSERT_FALSE(section(*f.ui, sidebar::SectionKind::recents).items.empty());
    EXPECT_EQ(section(*f.ui, sidebar::SectionKind::recents).items[0].path, t.dir.path / "one");
    // The folder's rows are listed.
    ASSERT_EQ(f.tab().entries.size(), 1u);
    EXPECT_EQ(f.tab().entries[0].name, "alpha-report.txt");
}

TEST(SidebarGlue, ANewTabOpensAtTheFolderWithTheFileFocused) {
    Tree t;
    UiFixture f({}, t.dir.path.string());
    carry(f, sidebar::OpenInNewTabRequest{t.dir.path / "two", t.dir.path / "two" / "beta.txt"});
    // Read after the request, when the new tab is already the active one; from here on f.tab()
    // means the second tab, not the first.
    const panes::PaneLeaf& leaf = f.ui->panes.focused_leaf();
    ASSERT_EQ(leaf.tabs.size(), 2u);
    EXPECT_EQ(leaf.active, 1u);
    EXPECT_EQ(f.tab().location, t.dir.path / "two");
    ASSERT_TRUE(f.tab().focus);
    EXPECT_EQ(*f.tab().focus, t.dir.path / "two" / "beta.txt");
    // The first tab stays where it was.
    EXPECT_EQ(leaf.tabs[0].location, t.dir.path);
}

TEST(SidebarGlue, RebuildingTheWindowBringsTheLayoutsPanesBack) {
    Tree t;
    UiFixture f({}, (t.dir.path / "one").string());
    // A snapshot by value, so the navigation that follows can't change it. Going to "two" first
    // makes the rebuild prove something: without it the tab would be at "one" anyway.
    const settings::LayoutNode saved = app::capture_workspace(f.ui->panes);
    carry(f, sidebar::GoToRequest{t.dir.path / "two"});
    ASSERT_EQ(f.tab().location, t.dir.path / "two");
    carry(f, sidebar::RebuildWindowRequest{saved});
    EXPECT_EQ(f.tab().location, t.dir.path / "one");
    EXPECT_EQ(app::capture_workspace(f.ui->panes), saved);
}

TEST(SidebarGlue, TitleToastWidthDragFilterAndHoverRequests) {
    UiFixture f;
    carry(f, sidebar::WindowTitleRequest{"folvin · Work"});
    ASSERT_TRUE(f.ui->pending_title);
    EXPECT_EQ(*f.ui->pending_title, "folvin · Work");

    // The request carries an action id but no label for it; the label checked below is supplied
    // while the request is carried out. The second toast leaves the id out and so gets no action.
    carry(f, sidebar::ToastRequest{ui::ToastKind::info, "Deleted tag \"Work\"", sidebar::TOAST_UNDO_DELETED_TAG});
    carry(f, sidebar::ToastRequest{ui::ToastKind::failure, "plain"});
    ASSERT_EQ(f.ui->toasts.size(), 2u);
    EXPECT_EQ(f.ui->toasts[0].action_id, sidebar::TOAST_UNDO_DELETED_TAG);
    ASSERT_TRUE(f.ui->toasts[0].action_label);
    EXPECT_FALSE(f.ui->toasts[1].has_action());
    EXPECT_EQ(f.ui->toasts[1].label.text, "plain");

    carry(f, sidebar::WidthDragRequest{3.5f});
    EXPECT_EQ(f.ui->gesture.kind, app::kSidebarWidthGesture);
    EXPECT_FLOAT_EQ(f.ui->sidebar_width_grab, 3.5f);

    // The focus is set first, since otherwise the check after the request would pass with nothing
    // done.
    f.ui->panes.set_filter_focus(f.ui->panes.focused_leaf_id);
    carry(f, sidebar::UnfocusFilterRequest{});
    EXPECT_FALSE(f.ui->panes.filter_focus_leaf());

    // The hover follows the cursor once the width drag has ended (a gesture leaves nothing hovered):
    // over the shown sidebar's search box.
    f.ui->gesture = app::PointerGesture{};
    f.ui->sidebar.expanded = true;
    f.ui->sidebar.open = 1;
    f.ui->cursor_x = 60;
    // Built from sidebar_search_top(), so the point moves along with the search box if the layout
    // above it changes.
    f.ui->cursor_y = 6 + sidebar::sidebar_search_top() + 10;
    carry(f, sidebar::RefreshHoverRequest{});
    EXPECT_EQ(f.ui->sidebar.hover.code, sidebar::HIT_SEARCH_BOX);
}

TEST(SidebarGlue, TheSearchRunsFromTheDebounceThroughDrainAndFlushToAnOpenedResult) {
    Tree t;
    UiFixture f({}, t.dir.path.string());
    app::UiState& ui = *f.ui;
    ui.sidebar.search.focused = true;
    // 100.0 is the time of the edit in sidebar seconds, chosen by the test. Nothing here waits for
    // the debounce: the search is started by a direct call further down.
    ASSERT_TRUE(sidebar::search_insert_text(ui.sidebar, "alpha", f.shaper, 100.0));
    // The loop's deadline is 200 ms after the edit.
    ASSERT_TRUE(app::sidebar_search_edit_instant(ui));
    // The instant is that of the edit itself, 100.0 with no delay added. The next check turns it
    // back into seconds, with a microsecond of room for rounding.
    EXPECT_EQ(*app::sidebar_search_edit_instant(ui), app::instant_of_sidebar_seconds(100.0));
    EXPECT_NEAR(app::sidebar_seconds(app::instant_of_sidebar_seconds(100.0)), 100.0, 1e-6);

    ASSERT_TRUE(app::start_sidebar_file_search(ui));
    EXPECT_FALSE(app::sidebar_search_edit_instant(ui));  // the debounce is spent
    EXPECT_TRUE(ui.sidebar.search.searching);
    std::optional<app::Instant> last, deadline;
    // A search that never finishes fails the assertion after the loop once ten seconds are up,
    // instead of hanging the test run.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ui.sidebar.search.searching && std::chrono::steady_clock::now() < limit) {
        // Drain comes before flush in each pass, because the flush applies what the drain took off
        // the channel. Emptying last makes every flush run as if none had come before it.
        app::drain_channels(ui, f.shaper);
        last.reset();
        app::flush_ui(ui, app::FlushTiming{last, deadline, nullptr}, std::chrono::steady_clock::now(), f.shaper);
        std::this_thread::yield();
    }
    ASSERT_FALSE(ui.sidebar.search.searching);
    ASSERT_EQ(ui.sidebar.search.hits.size(), 1u);
    EXPECT_EQ(ui.sidebar.search.hits[0].path, t.dir.path / "one" / "alpha-report.txt");

    sidebar::SidebarResult r;
    // Opening a hit only fills r with requests; the tab moves when they are carried out. The hit
    // one/alpha-report.txt becomes location "one" with the file as the focus.
    sidebar::open_search_result(ui.sidebar, 0, r);
    app::carry_out_sidebar_requests(ui, std::move(r.requests), f.shaper, {900, 640});
    EXPECT_EQ(f.tab().location, t.dir.path / "one");
    ASSERT_TRUE(f.tab().focus);
    EXPECT_EQ(*f.tab().focus, t.dir.path / "one" / "alpha-report.txt");
}

TEST(SidebarGlue, AResultOfAnEarlierSearchNeverReachesTheList) {
    UiFixture f;
    app::UiState& ui = *f.ui;
    ui.sidebar.search.active = true;
    // Read before clear_search, so the message sent below carries the number of the abandoned
    // search. The test sends it itself, with no search running, so a single drain is enough to see
    // it dropped before it is parked.
    const std::uint64_t old = ui.sidebar.search.generation;
    sidebar::clear_search(ui.sidebar, f.shaper);  // Escape: the running search is left behind
    ui.search_chan.sender().send(files::SearchMessage{old, files::SearchHit{.path = "/late", .name = "late"}});
    app::drain_channels(ui, f.shaper);
    EXPECT_FALSE(ui.anything_parked());
    EXPECT_TRUE(ui.sidebar.search.hits.empty());
}

TEST(SidebarGlue, TheBookmarkButtonAddsAndRemovesTheFocusedFolder) {
    Tree t;
    UiFixture f({}, t.dir.path.string());
    // The flag is shared by the whole process and both toggles can set it, so its earlier value is
    // kept and put back at the end.
    const bool dirty = settings::CONFIG_DIRTY.load();
    ASSERT_TRUE(app::toggle_bookmark_of_focused(*f.ui, f.shaper));
    EXPECT_TRUE(sidebar::is_bookmarked(f.ui->sidebar, t.dir.path));
    EXPECT_TRUE(settings::CONFIG_DIRTY.load());
    ASSERT_TRUE(app::toggle_bookmark_of_focused(*f.ui, f.shaper));
    EXPECT_FALSE(sidebar::is_bookmarked(f.ui->sidebar, t.dir.path));
    settings::CONFIG_DIRTY.store(dirty);
}

TEST(SidebarGlue, ANavigationInTheFocusedLeafGoesToRecentsAtTheNextFrame) {
    Tree t;
    UiFixture f({}, t.dir.path.string());
    app::sidebar_frame_upkeep(*f.ui, f.shaper, 640);  // the first sighting is no visit
    // Moves the tab directly, without a sidebar request, so the visit is recorded only when the
    // next upkeep finds a folder other than the one it saw before.
    f.tab().go_to(f.shaper, t.dir.path / "two");
    EXPECT_TRUE(app::sidebar_frame_upkeep(*f.ui, f.shaper, 640));
    const auto& recents = section(*f.ui, sidebar::SectionKind::recents).items;
    ASSERT_FALSE(recents.empty());
    EXPECT_EQ(recents[0].path, t.dir.path / "two");
}

}  // namespace
}  // namespace folvin::test

namespace folvin::test {
namespace {

TEST(SidebarGlue, AFontChangeShapesTheRecentsAndBookmarksAgain) {
    Tree t;
    UiFixture f({}, t.dir.path.string());
    // Puts the same folder into both lists, so each has a label to shape again.
    app::record_visit(*f.ui, f.shaper);
    ASSERT_TRUE(app::toggle_bookmark_of_focused(*f.ui, f.shaper));
    const std::string name = t.dir.path.filename().string();
    // The fixture's shaper advances 8 per byte of the name and the wider one 11, so a name of 10
    // bytes goes from 80 to 110. A label left with its old shaping would still measure 80.
    EXPECT_FLOAT_EQ(section(*f.ui, sidebar::SectionKind::recents).items[0].label.width, 8.0f * float(name.size()));
    FakeShaper wider;
    wider.advance = 11.0f;
    f.ui->relabel_all(wider.table(), 1.0f);
    EXPECT_FLOAT_EQ(section(*f.ui, sidebar::SectionKind::recents).items[0].label.width, 11.0f * float(name.size()));
    EXPECT_FLOAT_EQ(section(*f.ui, sidebar::SectionKind::bookmarks).items[0].label.width, 11.0f * float(name.size()));
    // The second toggle takes the bookmark off again.
    app::toggle_bookmark_of_focused(*f.ui, f.shaper);
}

}  // namespace
}  // namespace folvin::test
