// Folder statistics in the real window: the Folders, Files and Size cells of a folder row fill in after
// Alt+Left, Ctrl+T, the "Show Hidden Items" switch and Ctrl+Tab to a tab restored behind another, a
// folder row counts again once a file inside it is deleted and once a folder counted empty opens with its
// first file, and folders sorted by size stay in their order after New Folder, a paste and an undo.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>

#include "gui/details_rows.h"
#include "gui/gui_harness.h"
#include "panes/column_widths.h"
#include "panes/details_geometry.h"
#include "settings/session.h"
#include "settings/view_settings.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using rows::kFirstRowTop;
using rows::kPaneW;
using rows::kPaneX;
using rows::kRowHeight;
using rows::row_centre;
using rows::row_ink;
using rows::row_top;
using rows::rows_with_text;

// A cell of a row in the lone pane of the default window.
std::size_t cell_ink(const RgbaImage& img, std::uint32_t row, settings::ColumnKind kind) {
    const panes::FittedColumns fit = panes::fit_column_widths(static_cast<float>(kPaneW));
    const auto cell = panes::header_layout(settings::DEFAULT_COLUMN_ORDER, fit.name, fit.widths).cell_of(kind);
    if (!cell) return 0;
    const auto x0 = static_cast<std::uint32_t>(kPaneX + cell->x), x1 = static_cast<std::uint32_t>(kPaneX + cell->right());
    return ink_pixels(img, x0, row_top(row) + 3, x1, row_top(row) + kRowHeight - 3);
}

// The size cell of a folder row shows a size ("5.9 KB"), not the "…" of a count still to come.
bool counted(const RgbaImage& img, std::uint32_t row) { return cell_ink(img, row, settings::ColumnKind::size) > 40; }

// A folder "box" of three 2,000-byte files, and a file after it.
void fill(TempDir& dir) {
    for (const char* n : {"box/one.txt", "box/two.txt", "box/three.txt"}) dir.write(n, std::string(2000, 'x'));
    dir.write("zz.txt", "z");
}

struct Counting {
    App app;
    TempDir folder;
    explicit Counting(const std::string& name) : app(name) { fill(folder); }
    bool start(const std::vector<std::string>& args) {
        if (!app.launch(args) || !app.wait_for_window()) return false;
        return shows_counts("start");
    }
    bool shows_counts(const std::string& label) {
        auto shot = app.screenshot_until(label, [](const RgbaImage& img) { return counted(img, 0); });
        return shot && counted(*shot, 0);
    }
    bool key(const std::string& keysyms, const std::string& label) {
        return app.input_then_wait(label, [&] { app.chord(keysyms); });
    }
};

TEST(GuiFolderStats, TheyFillInAfterAltLeft) {
    Counting c("stats-back");
    if (!c.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(c.start({c.folder.path.string()})) << c.app.stderr_text();
    ASSERT_TRUE(c.key("Down", "focus"));
    c.app.key("Return");
    ASSERT_TRUE(c.app.screenshot_until("inside", [](const RgbaImage& img) { return rows_with_text(img) == 3; }));
    c.app.chord("Alt_L+Left");
    ASSERT_TRUE(c.app.screenshot_until("back", [](const RgbaImage& img) { return rows_with_text(img) == 2; }));
    EXPECT_TRUE(c.shows_counts("back-counted")) << "Folders, Files and Size still show \u2026";
}

TEST(GuiFolderStats, TheyFillInAfterCtrlT) {
    Counting c("stats-new-tab");
    if (!c.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(c.start({c.folder.path.string()})) << c.app.stderr_text();
    auto one = c.app.screenshot("one-tab");
    ASSERT_TRUE(one);
    const std::size_t strip = ink_pixels(*one, 60, 8, 700, 34);
    c.app.chord("Control_L+t");
    ASSERT_TRUE(c.app.screenshot_until("two-tabs", [&](const RgbaImage& img) {
        return ink_pixels(img, 60, 8, 700, 34) > strip + 40;
    }));
    EXPECT_TRUE(c.shows_counts("new-tab-counted"));
}

TEST(GuiFolderStats, TheyFillInAfterTheShowHiddenSwitch) {
    Counting c("stats-hidden");
    c.folder.write(".hidden-file", "h");
    if (!c.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(c.start({c.folder.path.string()})) << c.app.stderr_text();
    const std::uint32_t rows = 2;
    c.app.chord("Control_L+Shift_L+p");
    c.app.settled("palette");
    c.app.type("hidden");
    c.app.key("Return");
    c.app.key("Escape");
    // The hidden file shows: the switch took; the folder row is listed anew and counted again.
    ASSERT_TRUE(c.app.screenshot_until("shown", [&](const RgbaImage& img) { return rows_with_text(img) == rows + 1; }));
    EXPECT_TRUE(c.shows_counts("hidden-counted"));
}

TEST(GuiFolderStats, ATabRestoredBehindAnotherCountsWhenItComesForward) {
    Counting c("stats-restored");
    if (!c.app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir first;
    first.write("only.txt", "x");
    settings::LeafSpec leaf;
    settings::TabSpec a, b;
    a.location = first.path;
    b.location = c.folder.path;
    leaf.tabs = {a, b};
    leaf.active = 0;
    settings::LayoutNode node;
    node.root = settings::PaneSpec::make_leaf(std::move(leaf));
    fs::create_directories(c.app.settings_dir());
    std::ofstream(c.app.settings_dir() / "config.ini", std::ios::binary) << "agreement_accepted = 1\n";
    std::ofstream(c.app.settings_dir() / "session.ini", std::ios::binary) << settings::format_session_ini(node);
    ASSERT_TRUE(c.app.launch({}));
    ASSERT_TRUE(c.app.wait_for_window()) << c.app.stderr_text();
    ASSERT_TRUE(c.app.screenshot_until("first-tab", [](const RgbaImage& img) { return rows_with_text(img) == 1; }));
    c.app.chord("Control_L+Tab");
    ASSERT_TRUE(c.app.screenshot_until("second-tab", [](const RgbaImage& img) { return rows_with_text(img) == 2; }));
    EXPECT_TRUE(c.shows_counts("second-counted"));
}

TEST(GuiFolderStats, AFolderCountsAgainWhenAFileInsideItIsDeleted) {
    Counting c("stats-recount");
    if (!c.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(c.start({c.folder.path.string()})) << c.app.stderr_text();
    // The folder opened in place; its first child (one.txt, by name) takes the focus.
    ASSERT_TRUE(c.key("Down", "focus"));
    c.app.key("Right");
    ASSERT_TRUE(c.app.screenshot_until("expanded", [](const RgbaImage& img) { return rows_with_text(img) == 5; }));
    ASSERT_TRUE(c.key("Down", "child"));
    auto before = c.app.settled("three-files");
    ASSERT_TRUE(before && counted(*before, 0));
    // The count cells of the folder's row: Folders to Size.
    const panes::FittedColumns fit = panes::fit_column_widths(static_cast<float>(kPaneW));
    const panes::HeaderLayout header = panes::header_layout(settings::DEFAULT_COLUMN_ORDER, fit.name, fit.widths);
    const auto x0 = static_cast<std::uint32_t>(kPaneX + header.cell_of(settings::ColumnKind::folders)->x);
    const auto x1 = static_cast<std::uint32_t>(kPaneX + header.cell_of(settings::ColumnKind::size)->right());
    const auto cells_changed = [&](const RgbaImage& img) {
        return changed_pixels(img, *before, x0, row_top(0) + 3, x1, row_top(0) + kRowHeight - 3);
    };
    c.app.key("Delete");
    ASSERT_TRUE(wait_for([&] { return !fs::exists(c.folder.path / "box" / "one.txt"); }));
    // "5.9 KB" becomes "3.9 KB" and 3 files 2.
    auto after = c.app.screenshot_until("recounted", [&](const RgbaImage& img) {
        return rows_with_text(img) == 4 && counted(img, 0) && cells_changed(img) > 10;
    });
    ASSERT_TRUE(after);
    EXPECT_GT(cells_changed(*after), 10u) << "the folder still shows the counts from before";
}

// Sorted by size from the biggest, the folders w (30 KB), wwww (20 KB) and wwwwwwwwwww (10 KB) stand in
// that order, each name wider than the one above; sorted by name from the last (as they would be were
// their sizes not read) the other way round. After them, empty folders, then the files.
bool folders_in_size_order(const RgbaImage& img) {
    return row_ink(img, 0) > 20 && row_ink(img, 0) + 20 < row_ink(img, 1) && row_ink(img, 1) + 20 < row_ink(img, 2);
}

TEST(GuiFolderStats, FoldersSortedBySizeKeepTheirOrderAfterNewFolderAPasteAndAnUndo) {
    App app("stats-size-order");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("w/big.bin", std::string(30000, 'b'));
    folder.write("wwww/middle.bin", std::string(20000, 'm'));
    folder.write("wwwwwwwwwww/small.bin", std::string(10000, 's'));
    folder.write("z.txt", "z");
    const auto names = [&] {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(folder.path)) out.insert(e.path().filename().string());
        return out;
    };
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_showing("listed", [](const RgbaImage& img) { return rows_with_text(img) == 4; }));
    // Size, pressed twice: sorted by size, then from the biggest.
    const panes::FittedColumns fit = panes::fit_column_widths(static_cast<float>(kPaneW));
    const auto size = panes::header_layout(settings::DEFAULT_COLUMN_ORDER, fit.name, fit.widths).cell_of(settings::ColumnKind::size);
    ASSERT_TRUE(size);
    const auto header_x = static_cast<std::int32_t>(kPaneX + size->x + size->width / 2);
    const auto header_y = static_cast<std::int32_t>(kFirstRowTop - kRowHeight / 2);
    ASSERT_TRUE(app.input_then_wait("ascending", [&] { app.click(header_x, header_y); }));
    app.click(header_x, header_y);
    ASSERT_TRUE(app.screenshot_showing("by-size", folders_in_size_order)) << "the folders never stood in size order";

    // New Folder from the menu of the empty space, its name kept.
    const std::int32_t ax = 300, ay = 380;
    app.click(ax, ay, 3);
    ASSERT_TRUE(app.screenshot_showing("menu", [&](const RgbaImage& img) { return ink_pixels(img, ax + 20, ay + 34, ax + 120, ay + 60) > 15; }));
    app.click(ax + 40, ay + 34 + 13);  // New Folder, the first row
    ASSERT_TRUE(wait_for([&] { return fs::is_directory(folder.path / "untitled folder"); })) << app.stderr_text();
    app.key("Escape");
    EXPECT_TRUE(app.screenshot_showing("new-folder", [](const RgbaImage& img) {
        return rows_with_text(img) == 5 && folders_in_size_order(img);
    })) << "after New Folder the folders stand in name order";

    // z.txt (the last row) copied and pasted beside itself.
    ASSERT_TRUE(app.input_then_wait("file-focused", [&] { app.click(120, row_centre(4)); }));
    app.chord("Control_L+c");
    app.chord("Control_L+v");
    ASSERT_TRUE(wait_for([&] { return names().size() == 6; })) << app.stderr_text();
    EXPECT_TRUE(app.screenshot_showing("pasted", [](const RgbaImage& img) {
        return rows_with_text(img) == 6 && folders_in_size_order(img);
    })) << "after the paste the folders stand in name order";

    app.chord("Control_L+z");
    ASSERT_TRUE(wait_for([&] { return names().size() == 5; })) << app.stderr_text();
    EXPECT_TRUE(app.screenshot_showing("undone", [](const RgbaImage& img) {
        return rows_with_text(img) == 5 && folders_in_size_order(img);
    })) << "after the undo the folders stand in name order";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// A folder counted empty gets its first file from another program and is opened at once by a press where
// its arrow would be: its listing shows the file, and its row shows the file in its count and its arrow.
TEST(GuiFolderStats, AFolderCountedEmptyOpenedAtOnceWithItsFirstFileShowsItInItsCount) {
    App app("stats-first-file");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    fs::create_directory(folder.path / "box");
    folder.write("zz.txt", "z");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    // Counted: its Folders, Files and Size cells read 0, 0 and 0 B.
    ASSERT_TRUE(app.screenshot_showing("counted", [](const RgbaImage& img) {
        return rows_with_text(img) == 2 && cell_ink(img, 0, settings::ColumnKind::files) > 5 &&
               cell_ink(img, 0, settings::ColumnKind::size) > 10;
    }));
    const auto before = app.settled("before");
    ASSERT_TRUE(before);
    const panes::FittedColumns fit = panes::fit_column_widths(static_cast<float>(kPaneW));
    const panes::HeaderLayout header = panes::header_layout(settings::DEFAULT_COLUMN_ORDER, fit.name, fit.widths);
    const auto arrow_x = static_cast<std::uint32_t>(kPaneX + header.name.x);
    const auto arrow_ink = [&](const RgbaImage& img) {
        return ink_pixels(img, arrow_x, row_top(0) + 3, arrow_x + 14, row_top(0) + kRowHeight - 3);
    };
    const auto x0 = static_cast<std::uint32_t>(kPaneX + header.cell_of(settings::ColumnKind::folders)->x);
    const auto x1 = static_cast<std::uint32_t>(kPaneX + header.cell_of(settings::ColumnKind::size)->right());
    const auto cells_changed = [&](const RgbaImage& img) {
        return changed_pixels(img, *before, x0, row_top(0) + 3, x1, row_top(0) + kRowHeight - 3);
    };

    folder.write("box/first.txt", "123");
    app.click(static_cast<std::int32_t>(arrow_x + 6), row_centre(0));
    ASSERT_TRUE(app.screenshot_showing("opened", [](const RgbaImage& img) { return rows_with_text(img) == 3; }))
        << "box's file shows under it";
    // "1" file of "3 B", and the arrow, pointing down.
    const auto after = app.screenshot_until("recounted", [&](const RgbaImage& img) {
        return cells_changed(img) > 10 && arrow_ink(img) > arrow_ink(*before) + 10 &&
               cell_ink(img, 0, settings::ColumnKind::size) > 10;
    });
    ASSERT_TRUE(after);
    EXPECT_GT(cells_changed(*after), 10u) << "the row still shows 0 \u00b7 0 \u00b7 0 B";
    EXPECT_GT(arrow_ink(*after), arrow_ink(*before) + 10) << "the row shows no arrow";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace folvin::test::gui
