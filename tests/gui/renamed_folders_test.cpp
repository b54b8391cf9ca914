// Folders renamed while the panes show what is inside them, in the real window: a folder opened in the
// tree that another program renames keeps the folder opened inside it and the files selected there;
// the column chain through it stays whole; and a pane whose folder lies inside a folder that is renamed
// (by another program, or by F2 in the other pane) follows it to its new path; a folder renamed back and
// forth stays opened and picked; and a pane whose folder lies in a folder renamed above anything shown
// follows it, with every tab and history step in that folder.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <fstream>

#include "gui/details_rows.h"
#include "gui/gui_harness.h"
#include "gui/saved_layouts.h"
#include "gui/view_popup.h"
#include "panes/column_widths.h"
#include "panes/details_geometry.h"
#include "panes/tab.h"
#include "panes/views/column_view.h"
#include "settings/session.h"
#include "settings/view_settings.h"
#include "ui/layout_metrics.h"

namespace folvin::test::gui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace rows;

// folder03 holds sub1 (a.txt … d.txt) and other.txt; zz.txt beside it.
void make_tree(const TempDir& folder) {
    for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt"}) folder.write(std::string("folder03/sub1/") + n, n);
    folder.write("folder03/other.txt", "o");
    folder.write("zz.txt", "z");
}

// Window x of the arrow of a row at depth 0: the start of the Name cell.
std::int32_t expander_x() {
    const panes::FittedColumns fit = panes::fit_column_widths(static_cast<float>(kPaneW));
    const panes::HeaderLayout header = panes::header_layout(settings::DEFAULT_COLUMN_ORDER, fit.name, fit.widths);
    return static_cast<std::int32_t>(kPaneX + header.name.x + 6);
}

std::array<std::uint8_t, 3> fill(const RgbaImage& img, std::uint32_t row) {
    const std::uint8_t* p = img.at(700, row_top(row) + 2);
    return {p[0], p[1], p[2]};
}

// Pixels of row r's name that differ between two screenshots.
std::size_t name_changes(const RgbaImage& a, const RgbaImage& b, std::uint32_t r) {
    return changed_pixels(a, b, 40, row_top(r) + 3, 300, row_top(r) + kRowHeight - 3);
}

// folder03 and folder03/sub1 opened by their arrows, a.txt … c.txt selected; another program renames
// folder03: sub1 stays open under folder09 with the same three files selected.
TEST(GuiRenamedFolders, AFolderRenamedByAnotherProgramKeepsWhatWasOpenedAndSelectedInside) {
    App app("renamed-tree");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    make_tree(folder);
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    const auto plain = app.screenshot_showing("listed", [](const RgbaImage& img) { return rows_with_text(img) == 2; });
    ASSERT_TRUE(plain);
    app.click(expander_x(), row_centre(0));
    ASSERT_TRUE(app.screenshot_showing("folder03", [](const RgbaImage& img) { return rows_with_text(img) == 4; }));
    app.click(expander_x() + 16, row_centre(1));
    ASSERT_TRUE(app.screenshot_showing("sub1", [](const RgbaImage& img) { return rows_with_text(img, 12) == 8; }));
    for (std::uint32_t r : {2u, 3u, 4u}) app.click_holding("Control_L", 200, row_centre(r));
    app.move_pointer(450, 600);  // off the rows: no hover mark
    const auto unmarked = fill(*plain, 1);
    const auto picked = app.screenshot_showing("picked", [&](const RgbaImage& img) {
        return fill(img, 2) != unmarked && fill(img, 3) != unmarked && fill(img, 4) != unmarked;
    });
    ASSERT_TRUE(picked);
    const auto before = app.settled("before");
    ASSERT_TRUE(before);

    fs::rename(folder.path / "folder03", folder.path / "folder09");
    const auto after = app.screenshot_until("after", [&](const RgbaImage& img) {
        return name_changes(img, *before, 0) > 10 && rows_with_text(img, 12) == 8 && fill(img, 2) == fill(*before, 2) &&
               fill(img, 3) == fill(*before, 3) && fill(img, 4) == fill(*before, 4);
    }, 20s);
    ASSERT_TRUE(after);
    EXPECT_GT(name_changes(*after, *before, 0), 10u) << "folder03's row does not show its new name";
    EXPECT_EQ(rows_with_text(*after, 12), 8u) << "sub1 closed";
    for (std::uint32_t r = 1; r < 8; ++r) {
        EXPECT_EQ(fill(*after, r), fill(*before, r)) << "row " << r << " is marked otherwise";
        EXPECT_LT(name_changes(*after, *before, r), 10u) << "row " << r << " shows another item";
    }
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// The column view of the lone pane: where its rows stand and what a screenshot shows of them.
struct Columns {
    float top = kPaneY + panes::rows_top_offset(settings::ViewMode::column_view, ui::PaneMetrics::default_metrics());
    float rh = ui::row_height();
    std::int32_t x(int column) const {
        return static_cast<std::int32_t>(kPaneX + panes::kColumnWidth * static_cast<float>(column) + 80);
    }
    std::int32_t y(int row) const { return static_cast<std::int32_t>(top + rh * (static_cast<float>(row) + 0.5f)); }
    ui::Rect name(int k, int r) const {
        return {kPaneX + panes::kColumnWidth * static_cast<float>(k) + 20, top + rh * static_cast<float>(r) + 3, 180, rh - 6};
    }
    std::size_t ink(const RgbaImage& img, int k, int r) const {
        const ui::Rect n = name(k, r);
        return ink_pixels(img, static_cast<std::uint32_t>(n.x), static_cast<std::uint32_t>(n.y),
                          static_cast<std::uint32_t>(n.x + n.w), static_cast<std::uint32_t>(n.y + n.h));
    }
    std::size_t changes(const RgbaImage& a, const RgbaImage& b, int k, int r) const {
        const ui::Rect n = name(k, r);
        return changed_pixels(a, b, static_cast<std::uint32_t>(n.x), static_cast<std::uint32_t>(n.y),
                              static_cast<std::uint32_t>(n.x + n.w), static_cast<std::uint32_t>(n.y + n.h));
    }
};

// folder03 → sub1 → b.txt chosen in the column view; another program renames folder03: the chain stays
// whole, sub1's column with its four files and b.txt chosen.
TEST(GuiRenamedFolders, TheColumnChainThroughARenamedFolderStaysWhole) {
    App app("renamed-columns");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    make_tree(folder);
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_showing("listed", [](const RgbaImage& img) { return rows_with_text(img) == 2; }));
    pick_view(app, 5);
    const Columns c;
    ASSERT_TRUE(app.screenshot_showing("columns", [&](const RgbaImage& img) { return c.ink(img, 0, 1) > 20; }));
    app.click(c.x(0), c.y(0));
    ASSERT_TRUE(app.screenshot_showing("folder03", [&](const RgbaImage& img) { return c.ink(img, 1, 1) > 20; }));
    app.click(c.x(1), c.y(0));
    ASSERT_TRUE(app.screenshot_showing("sub1", [&](const RgbaImage& img) { return c.ink(img, 2, 3) > 20; }));
    app.click(c.x(2), c.y(1));
    app.move_pointer(450, 600);
    const auto before = app.settled("before");
    ASSERT_TRUE(before);

    fs::rename(folder.path / "folder03", folder.path / "folder09");
    const auto after = app.screenshot_until("after", [&](const RgbaImage& img) {
        return c.changes(img, *before, 0, 0) > 10 && c.ink(img, 2, 3) > 20 && c.changes(img, *before, 1, 0) < 10 &&
               c.changes(img, *before, 1, 1) < 10 && c.changes(img, *before, 2, 1) < 10;
    }, 20s);
    ASSERT_TRUE(after);
    EXPECT_GT(c.changes(*after, *before, 0, 0), 10u) << "folder03's item does not show its new name";
    for (int r = 0; r < 2; ++r) EXPECT_LT(c.changes(*after, *before, 1, r), 10u) << "the second column, row " << r;
    for (int r = 0; r < 4; ++r) EXPECT_LT(c.changes(*after, *before, 2, r), 10u) << "the third column, row " << r;
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// Two panes: the left one on the folder, the right one inside folder03 (on folder03/sub1). Another
// program renames folder03: the right pane follows (its trail shows the new name, its four files stay
// listed); then F2 in the left pane renames the folder again, and the right pane follows again.
TEST(GuiRenamedFolders, APaneInsideARenamedFolderFollowsIt) {
    App app("renamed-location");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    make_tree(folder);
    fs::create_directories(app.settings_dir());
    std::ofstream(app.settings_dir() / "session.ini", std::ios::binary)
        << settings::format_session_ini(two_panes(folder.path, folder.path / "folder03" / "sub1"));
    ASSERT_TRUE(app.launch({}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    // The right pane from x 453: its rows, and its trail in the navigation bar.
    const auto right_rows = right_pane_rows;
    const auto trail_changes = [](const RgbaImage& a, const RgbaImage& b) {
        return changed_pixels(a, b, 460, kPaneY + 30 + 3, 890, kPaneY + 30 + 25);
    };
    const auto start = app.screenshot_showing("start", [&](const RgbaImage& img) {
        return right_rows(img) == 4 && row_ink(img, 1, 40, 300) > 20;
    });
    ASSERT_TRUE(start) << app.stderr_text();
    app.move_pointer(450, 600);
    const auto before = app.settled("before");
    ASSERT_TRUE(before);

    fs::rename(folder.path / "folder03", folder.path / "folder09");
    const auto moved = app.screenshot_until("moved", [&](const RgbaImage& img) {
        return trail_changes(img, *before) > 10 && right_rows(img) == 4;
    }, 20s);
    ASSERT_TRUE(moved);
    EXPECT_GT(trail_changes(*moved, *before), 10u) << "the trail does not show the new name";
    EXPECT_EQ(right_rows(*moved), 4u) << "the right pane lost its files";
    const auto settled = app.settled("moved-settled");
    ASSERT_TRUE(settled);
    EXPECT_EQ(right_rows(*settled), 4u);

    // F2 on folder09 (the left pane's first row), a new name typed.
    ASSERT_TRUE(app.input_then_wait("focus", [&] { app.click(200, row_centre(0)); }));
    ASSERT_TRUE(app.input_then_wait("box", [&] { app.key("F2"); }));
    app.chord("Control_L+a");
    app.type("folder10");
    app.key("Return");
    ASSERT_TRUE(wait_for([&] { return fs::is_directory(folder.path / "folder10/sub1"); })) << app.stderr_text();
    const auto again = app.screenshot_until("renamed-here", [&](const RgbaImage& img) {
        return trail_changes(img, *settled) > 10 && right_rows(img) == 4;
    }, 20s);
    ASSERT_TRUE(again);
    EXPECT_GT(trail_changes(*again, *settled), 10u) << "the trail does not show the name given here";
    EXPECT_EQ(right_rows(*again), 4u) << "the right pane lost its files";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// proj opened by its arrow and picked; another program renames it proj → proj2 → proj → proj2, each
// once the window shows the last: it stays opened (its two files under it) and picked every time.
TEST(GuiRenamedFolders, AFolderRenamedBackAndForthStaysOpenWithTheFocusOnIt) {
    App app("renamed-back-and-forth");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("proj/a.txt", "a");
    folder.write("proj/b.txt", "b");
    folder.write("zz.txt", "z");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    const auto plain = app.screenshot_showing("listed", [](const RgbaImage& img) { return rows_with_text(img) == 2; });
    ASSERT_TRUE(plain);
    const auto unmarked = fill(*plain, 1);
    app.click(expander_x(), row_centre(0));
    ASSERT_TRUE(app.screenshot_showing("opened", [](const RgbaImage& img) { return rows_with_text(img) == 4; }));
    app.click(200, row_centre(0));
    app.move_pointer(450, 600);  // off the rows: no hover mark
    const auto before = app.screenshot_showing("picked", [&](const RgbaImage& img) {
        return rows_with_text(img) == 4 && fill(img, 0) != unmarked;
    });
    ASSERT_TRUE(before);
    const std::pair<const char*, const char*> steps[] = {{"proj", "proj2"}, {"proj2", "proj"}, {"proj", "proj2"}};
    for (const auto& [from, to] : steps) {
        SCOPED_TRACE(to);
        const bool renamed = std::string(to) == "proj2";
        fs::rename(folder.path / from, folder.path / to);
        const auto shot = app.screenshot_until(std::string("to-") + to, [&](const RgbaImage& img) {
            return (name_changes(img, *before, 0) > 10) == renamed && rows_with_text(img) == 4 && fill(img, 0) != unmarked &&
                   fill(img, 1) == unmarked;
        }, 20s);
        ASSERT_TRUE(shot);
        EXPECT_EQ(name_changes(*shot, *before, 0) > 10, renamed) << "the folder's row does not show its name";
        EXPECT_EQ(rows_with_text(*shot), 4u) << "the folder closed";
        EXPECT_NE(fill(*shot, 0), unmarked) << "the folder is not picked";
        for (std::uint32_t r = 1; r < 4; ++r) EXPECT_EQ(fill(*shot, r), unmarked) << "row " << r << " is picked";
    }
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// Three tabs under locr6/p4, nothing showing locr6: on the left q2 shown and q3 behind it, on the
// right one that went from p4 into q2. Another program renames p4 to p5: both panes follow, the tab
// behind, brought forward, lists q3 at its new path, and Back on the right goes to p5, not to p4.
TEST(GuiRenamedFolders, EveryTabAndHistoryStepUnderAFolderRenamedAboveThemFollowsIt) {
    App app("renamed-above-tabs");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("locr6/p4/q2/a.txt", "a");
    folder.write("locr6/p4/q3/b.txt", "b");
    folder.write("locr6/p4/q3/c.txt", "c");
    const fs::path p4 = folder.path / "locr6/p4";
    settings::LeafSpec left;
    for (const char* q : {"q2", "q3"}) {
        settings::TabSpec t;
        t.location = p4 / q;
        left.tabs.push_back(t);
    }
    settings::LayoutNode layout;
    layout.root = settings::PaneSpec::make_split(settings::SplitOrientation::side_by_side, 0.5f,
                                                 settings::PaneSpec::make_leaf(std::move(left)), one_tab_leaf(p4));
    fs::create_directories(app.settings_dir());
    std::ofstream(app.settings_dir() / "session.ini", std::ios::binary) << settings::format_session_ini(layout);
    ASSERT_TRUE(app.launch({}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    // The rows of each pane, and their trails in the navigation bar (the right pane from x 453).
    const auto left_rows = left_pane_rows;
    const auto right_rows = right_pane_rows;
    const auto trail_changes = [](const RgbaImage& a, const RgbaImage& b, std::uint32_t x0, std::uint32_t x1) {
        return changed_pixels(a, b, x0, kPaneY + 30 + 3, x1, kPaneY + 30 + 25);
    };
    ASSERT_TRUE(app.screenshot_showing("start", [&](const RgbaImage& img) { return left_rows(img) == 1 && right_rows(img) == 2; }));
    // The right pane goes from p4 into q2.
    app.click(600, row_centre(0));
    app.key("Return");
    ASSERT_TRUE(app.screenshot_showing("into-q2", [&](const RgbaImage& img) { return right_rows(img) == 1; }));
    app.move_pointer(450, 600);
    const auto before = app.settled("before");
    ASSERT_TRUE(before);

    fs::rename(p4, folder.path / "locr6/p5");
    const auto moved = app.screenshot_until("moved", [&](const RgbaImage& img) {
        return trail_changes(img, *before, 10, 440) > 10 && trail_changes(img, *before, 460, 890) > 10 &&
               left_rows(img) == 1 && right_rows(img) == 1;
    }, 20s);
    ASSERT_TRUE(moved);
    EXPECT_GT(trail_changes(*moved, *before, 10, 440), 10u) << "the left pane's trail does not show the new name";
    EXPECT_GT(trail_changes(*moved, *before, 460, 890), 10u) << "the right pane's trail does not show the new name";

    // Back on the right: p5, with its two folders.
    ASSERT_TRUE(app.input_then_wait("right-focused", [&] { app.click(600, row_centre(0)); }));
    app.chord("Alt_L+Left");
    const auto back = app.screenshot_until("back", [&](const RgbaImage& img) { return right_rows(img) == 2; }, 10s);
    ASSERT_TRUE(back);
    EXPECT_EQ(right_rows(*back), 2u) << "Back does not go to the renamed folder";
    // The tab behind q2 on the left: q3 at its new path, with its two files.
    ASSERT_TRUE(app.input_then_wait("left-focused", [&] { app.click(200, row_centre(0)); }));
    app.chord("Control_L+Tab");
    const auto behind = app.screenshot_until("behind", [&](const RgbaImage& img) { return left_rows(img) == 2; }, 10s);
    ASSERT_TRUE(behind);
    EXPECT_EQ(left_rows(*behind), 2u) << "the tab behind does not list its folder at its new path";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// A tab on locr/p4/q2, nothing showing locr or p4; another program renames locr/p4 to locr/p5: the
// path bar follows, and a file made there afterwards shows.
TEST(GuiRenamedFolders, APaneWhoseFolderIsRenamedAboveFollowsIt) {
    App app("renamed-above");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("locr/p4/q2/in.txt", "1");
    ASSERT_TRUE(app.launch({(folder.path / "locr/p4/q2").string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    const auto trail_changes = [](const RgbaImage& a, const RgbaImage& b) {
        return changed_pixels(a, b, kPaneX + 10, kPaneY + 30 + 3, kPaneX + kPaneW - 10, kPaneY + 30 + 25);
    };
    ASSERT_TRUE(app.screenshot_showing("start", [](const RgbaImage& img) { return rows_with_text(img) == 1; }));
    app.move_pointer(450, 600);
    const auto before = app.settled("before");
    ASSERT_TRUE(before);

    fs::rename(folder.path / "locr/p4", folder.path / "locr/p5");
    const auto moved = app.screenshot_until("moved", [&](const RgbaImage& img) {
        return trail_changes(img, *before) > 10 && rows_with_text(img) == 1;
    }, 20s);
    ASSERT_TRUE(moved);
    EXPECT_GT(trail_changes(*moved, *before), 10u) << "the path bar does not show the new name";
    EXPECT_EQ(rows_with_text(*moved), 1u) << "the tab lost its file";
    folder.write("locr/p5/q2/up_after.txt", "2");
    const auto made = app.screenshot_until("made", [](const RgbaImage& img) { return rows_with_text(img) == 2; }, 20s);
    ASSERT_TRUE(made);
    EXPECT_EQ(rows_with_text(*made), 2u) << "the file made afterwards does not show";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace folvin::test::gui
