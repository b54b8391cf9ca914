// The context menu and batch rename in the real window, as a person uses them: right-click a file and
// copy its path, then paste it into the filter; right-click a folder's empty space for a new folder,
// named in place; batch-rename three files with a regular expression and undo it, and keep a hand-typed
// name while the folder changes on disk; and This PC's empty space, which offers no Paste (nor any
// other folder command); a cut pasted once is not pasted again after its undo.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>

#include "gui/details_rows.h"
#include "gui/filter_box.h"
#include "gui/gui_harness.h"
#include "gui/saved_layouts.h"
#include "gui/toast_watch.h"
#include "gui/view_popup.h"
#include "panes/bottom_bar.h"
#include "panes/column_widths.h"
#include "panes/details_geometry.h"
#include "panes/tab.h"
#include "panes/views/column_view.h"
#include "panes/views/gallery.h"
#include "settings/session.h"
#include "settings/view_settings.h"
#include "ui/layout_metrics.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;

using rows::row_centre;

std::uint32_t shown_rows(const RgbaImage& img, std::uint32_t upto) { return rows::rows_with_text(img, upto); }

// Menu geometry (logical pixels = window pixels at scale 1): rows start 34 px below the anchor.
constexpr std::int32_t kMenuRowsTop = 34;
constexpr std::int32_t kRow = 26, kSeparator = 9;

struct Session {
    App app;
    TempDir folder;
    explicit Session(const std::string& name) : app(name) {}
    bool start(const fs::path& where) {
        if (!app.ready()) return false;
        if (!app.launch({where.string()})) return false;
        if (!app.wait_for_window()) return false;
        return app.screenshot_until("start", [](const RgbaImage& img) { return shown_rows(img, 1) == 1; }).has_value();
    }
    bool start() { return start(folder.path); }
    // The menu panel at (x, y): its frame shows at its left edge, below the search row.
    bool menu_shows(const RgbaImage& img, std::int32_t x, std::int32_t y) {
        return ink_pixels(img, x + 20, y + kMenuRowsTop, x + 120, y + kMenuRowsTop + kRow) > 15 &&
               ink_pixels(img, x + 8, y + 6, x + 120, y + 26) > 15;
    }
    std::optional<RgbaImage> right_click_menu(std::int32_t x, std::int32_t y, const std::string& label) {
        app.click(x, y, 3);
        return app.screenshot_until(label, [&](const RgbaImage& img) { return menu_shows(img, x, y); });
    }
    bool rows_become(std::uint32_t n, const std::string& label, std::uint32_t upto = 6) {
        auto shot = app.screenshot_until(label, [&](const RgbaImage& img) { return shown_rows(img, upto) == n; });
        return shot && shown_rows(*shot, upto) == n;
    }
    // shot1.txt, shot2.txt and shot3.txt shown, all selected, and the batch-rename bar open on them.
    bool batch_rename_three_shots() {
        for (const char* n : {"shot1.txt", "shot2.txt", "shot3.txt"}) folder.write(n, n);
        if (!start() || !rows_become(3, "three")) return false;
        app.input_then_wait("all", [&] { app.chord("Control_L+a"); });
        return app.input_then_wait("bar", [&] { app.chord("Control_L+F2"); });
    }
};

std::optional<std::string> x_clipboard(const std::string& display) {
    if (std::system("command -v xclip >/dev/null 2>&1") != 0) return std::nullopt;
    const std::string cmd = "xclip -o -selection clipboard -display " + display + " 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
    return out;
}

TEST(GuiMenus, RightClickAFileCopyPathThenPasteItIntoTheFilter) {
    Session s("menus-copy-path");
    const fs::path file = s.folder.write("alpha.txt", "a");
    s.folder.write("beta.txt", "b");
    if (!s.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(s.start()) << s.app.stderr_text();
    ASSERT_TRUE(s.rows_become(2, "two"));
    const std::int32_t ax = 120, ay = row_centre(0);
    ASSERT_TRUE(s.right_click_menu(ax, ay, "menu")) << "the menu opens at the pointer";
    // Open, Open With, separator, Copy, Cut, Copy Path.
    const std::int32_t copy_path = ay + kMenuRowsTop + 2 * kRow + kSeparator + 2 * kRow + kRow / 2;
    s.app.click(ax + 40, copy_path);
    ASSERT_TRUE(s.app.screenshot_until("closed", [&](const RgbaImage& img) { return !s.menu_shows(img, ax, ay); }));
    if (auto clip = x_clipboard(s.app.x->display)) {
        EXPECT_TRUE(wait_for([&] { return x_clipboard(s.app.x->display) == file.string(); }))
            << "the clipboard holds " << *clip;
    }
    // Into the filter: only the pasted path's text is there, so no name matches it.
    const auto before = s.app.screenshot("before-paste");
    ASSERT_TRUE(before);
    focus_filter(s.app, "filter-focus");
    s.app.chord("Control_L+v");
    const auto pasted = s.app.screenshot_until("pasted", [&](const RgbaImage& img) {
        return ink_pixels(img, 20, 608, 340, 632) > ink_pixels(*before, 20, 608, 340, 632) + 150;
    });
    ASSERT_TRUE(pasted);
    EXPECT_GT(ink_pixels(*pasted, 20, 608, 340, 632), ink_pixels(*before, 20, 608, 340, 632) + 150)
        << "the path's text fills the filter box";
}

TEST(GuiMenus, RightClickEmptySpaceNewFolderThenNameIt) {
    Session s("menus-new-folder");
    s.folder.write("a.txt", "a");
    if (!s.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(s.start()) << s.app.stderr_text();
    const std::int32_t ax = 300, ay = 380;
    ASSERT_TRUE(s.right_click_menu(ax, ay, "menu"));
    s.app.click(ax + 40, ay + kMenuRowsTop + kRow / 2);  // New Folder, the first row
    ASSERT_TRUE(wait_for([&] { return fs::is_directory(s.folder.path / "untitled folder"); }))
        << s.app.stderr_text();
    ASSERT_TRUE(s.rows_become(2, "created"));
    // Its name is open for editing: typing replaces it, Enter renames on disk.
    s.app.type("Projects");
    s.app.key("Return");
    EXPECT_TRUE(wait_for([&] { return fs::is_directory(s.folder.path / "Projects"); })) << s.app.stderr_text();
    EXPECT_FALSE(fs::exists(s.folder.path / "untitled folder"));
}

TEST(GuiMenus, BatchRenameThreeFilesWithARegexThenUndo) {
    Session s("menus-batch-rename");
    if (!s.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(s.batch_rename_three_shots()) << s.app.stderr_text();
    s.app.type("shot(?<n>[0-9])[.]txt");
    s.app.key("Tab");
    s.app.type("photo-${n}.md");
    s.app.screenshot("typed");
    s.app.key("Return");
    const std::vector<std::string> renamed = {"photo-1.md", "photo-2.md", "photo-3.md"};
    const std::vector<std::string> original = {"shot1.txt", "shot2.txt", "shot3.txt"};
    auto all_there = [&](const std::vector<std::string>& names) {
        for (const auto& n : names)
            if (!fs::exists(s.folder.path / n)) return false;
        return true;
    };
    ASSERT_TRUE(wait_for([&] { return all_there(renamed); })) << s.app.stderr_text();
    for (const auto& n : original) EXPECT_FALSE(fs::exists(s.folder.path / n)) << n;
    s.app.screenshot("renamed");
    s.app.chord("Control_L+z");
    ASSERT_TRUE(wait_for([&] { return all_there(original); })) << s.app.stderr_text();
    for (const auto& n : renamed) EXPECT_FALSE(fs::exists(s.folder.path / n)) << n;
    std::ifstream in(s.folder.path / "shot2.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "shot2.txt");
}

// Menu rows below the anchor of a selection menu: Open, Open With, a separator, Copy, Cut, Copy Path,
// a separator, Delete.
constexpr std::int32_t kOpenRow = kMenuRowsTop + kRow / 2;
constexpr std::int32_t kCopyRow = kMenuRowsTop + 2 * kRow + kSeparator + kRow / 2;
constexpr std::int32_t kDeleteRow = kMenuRowsTop + 5 * kRow + 2 * kSeparator + kRow / 2;

TEST(GuiMenus, CopyFromTheMenuOfASelectionAcrossAnOpenedFolderTakesItAll) {
    Session s("menus-copy-selection");
    s.folder.write("box/in.txt", "i");
    s.folder.mkdir("dest");
    s.folder.write("top.txt", "t");
    if (!s.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(s.start()) << s.app.stderr_text();
    ASSERT_TRUE(s.rows_become(3, "three"));
    // box opened in place: box, in.txt, dest, top.txt.
    const panes::FittedColumns fit = panes::fit_column_widths(static_cast<float>(rows::kPaneW));
    const panes::HeaderLayout header = panes::header_layout(settings::DEFAULT_COLUMN_ORDER, fit.name, fit.widths);
    s.app.click(static_cast<std::int32_t>(rows::kPaneX + header.name.x + 6), row_centre(0));
    ASSERT_TRUE(s.rows_become(4, "opened"));
    // in.txt and top.txt selected, then Copy from top.txt's menu.
    s.app.click_holding("Control_L", 200, row_centre(1));
    s.app.click_holding("Control_L", 200, row_centre(3));
    ASSERT_TRUE(s.app.settled("selected"));
    const std::int32_t ax = 200, ay = row_centre(3);
    ASSERT_TRUE(s.right_click_menu(ax, ay, "menu"));
    s.app.click(ax + 40, ay + kCopyRow);
    ASSERT_TRUE(s.app.screenshot_until("closed", [&](const RgbaImage& img) { return !s.menu_shows(img, ax, ay); }));
    // Into dest, and paste: both files arrive.
    s.app.click(200, row_centre(2));
    s.app.click(200, row_centre(2));
    ASSERT_TRUE(s.rows_become(0, "in-dest"));
    s.app.chord("Control_L+v");
    EXPECT_TRUE(wait_for([&] { return fs::exists(s.folder.path / "dest/in.txt") && fs::exists(s.folder.path / "dest/top.txt"); }))
        << "in.txt: " << fs::exists(s.folder.path / "dest/in.txt") << ", top.txt: " << fs::exists(s.folder.path / "dest/top.txt");
}

TEST(GuiMenus, OpenOnAFolderShowsItInThePane) {
    Session s("menus-open-folder");
    s.folder.write("inside/deep.txt", "d");
    s.folder.write("other.txt", "o");
    s.folder.write("third.txt", "3");
    if (!s.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(s.start()) << s.app.stderr_text();
    ASSERT_TRUE(s.rows_become(3, "three"));
    const std::int32_t ax = 200, ay = row_centre(0);
    ASSERT_TRUE(s.right_click_menu(ax, ay, "menu"));
    s.app.click(ax + 40, ay + kOpenRow);
    EXPECT_TRUE(s.rows_become(1, "inside")) << "the pane did not go into the folder";
    EXPECT_EQ(s.app.wait_for_exit(std::chrono::milliseconds(300)), std::nullopt) << "the program ended";
}

TEST(GuiMenus, AnItemOfTheColumnViewAndTheGallerysLargeItemGiveTheirOwnMenus) {
    Session s("menus-views");
    s.folder.write("sub/x1.txt", "1");
    s.folder.write("note.txt", "n");
    if (!s.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(s.start()) << s.app.stderr_text();
    ASSERT_TRUE(s.rows_become(2, "two"));
    // The column view: sub opens its column; Delete from x1.txt's own menu there.
    pick_view(s.app, 5);
    const float top = rows::kPaneY + panes::rows_top_offset(settings::ViewMode::column_view, ui::PaneMetrics::default_metrics());
    const auto row_y = static_cast<std::int32_t>(top + ui::row_height() / 2);
    const auto col_x = [](int k) { return static_cast<std::int32_t>(rows::kPaneX + panes::kColumnWidth * static_cast<float>(k) + 80); };
    ASSERT_TRUE(s.app.settled("columns"));
    s.app.click(col_x(0), row_y);
    ASSERT_TRUE(s.app.screenshot_until("second-column", [&](const RgbaImage& img) {
        return ink_pixels(img, static_cast<std::uint32_t>(col_x(1) - 60), static_cast<std::uint32_t>(top + 3),
                          static_cast<std::uint32_t>(col_x(1) + 100), static_cast<std::uint32_t>(top + ui::row_height() - 3)) > 20;
    }));
    ASSERT_TRUE(s.right_click_menu(col_x(1), row_y, "column-menu"));
    s.app.click(col_x(1) + 40, row_y + kDeleteRow);
    EXPECT_TRUE(wait_for([&] { return !fs::exists(s.folder.path / "sub/x1.txt"); })) << "x1.txt's menu had no Delete";
    EXPECT_TRUE(fs::exists(s.folder.path / "note.txt"));
    // The gallery: Delete from the menu of the item shown large.
    pick_view(s.app, 6);
    panes::Tab tab;
    tab.view_mode = settings::ViewMode::gallery;
    tab.content_top = panes::rows_top_offset(settings::ViewMode::gallery, ui::PaneMetrics::default_metrics());
    const panes::GalleryLayout g = panes::gallery_layout(tab, rows::kPaneX, rows::kPaneY, rows::kPaneW, kPaneH,
                                                         panes::bottom_bar_height(1, 0));
    const ui::Rect fit = panes::gallery_image_rect(g.image);
    const auto gx = static_cast<std::int32_t>(fit.x + fit.w / 2), gy = static_cast<std::int32_t>(fit.y + 40);
    ASSERT_TRUE(s.app.settled("gallery"));
    // The gallery shows sub first; a step to note.txt.
    s.app.key("Right");
    ASSERT_TRUE(s.app.settled("note"));
    ASSERT_TRUE(s.right_click_menu(gx, gy, "gallery-menu"));
    s.app.click(gx + 40, gy + kDeleteRow);
    EXPECT_TRUE(wait_for([&] { return !fs::exists(s.folder.path / "note.txt"); })) << "the large item's menu had no Delete";
    EXPECT_TRUE(fs::is_directory(s.folder.path / "sub"));
}

// A change on disk in the folder while the bar is open (the folder is listed again): the rows of the
// files still there stay, hand-typed name included, and Apply renames them.
TEST(GuiMenus, BatchRenameKeepsItsRowsAndHandNamesWhenTheFolderChangesOnDisk) {
    Session s("menus-batch-rename-reload");
    if (!s.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(s.batch_rename_three_shots()) << s.app.stderr_text();
    // shot2.txt's new name typed by hand into its row.
    ASSERT_TRUE(s.app.input_then_wait("row-editor", [&] { s.app.click(200, row_centre(1)); }));
    s.app.type("mine.txt");
    // Committed: the status line counts one to rename.
    const auto typed = s.app.settled("typed");
    ASSERT_TRUE(typed);
    s.app.key("Return");
    ASSERT_TRUE(s.app.screenshot_until("hand-name", [&](const RgbaImage& img) {
        return changed_pixels(img, *typed, 400, 580, 760, 602) > 10;
    }));
    // Another program adds a file; the folder is listed again with it (it sorts first).
    s.folder.write("new.txt", "n");
    ASSERT_TRUE(s.rows_become(4, "relisted"));
    s.app.key("Return");
    EXPECT_TRUE(wait_for([&] { return fs::exists(s.folder.path / "mine.txt"); })) << "the hand-typed name was applied";
    EXPECT_FALSE(fs::exists(s.folder.path / "shot2.txt"));
    for (const char* n : {"shot1.txt", "shot3.txt", "new.txt"}) EXPECT_TRUE(fs::exists(s.folder.path / n)) << n;
}

TEST(GuiMenus, ThisPcEmptySpaceOffersNoPaste) {
    Session s("menus-this-pc");
    s.folder.write("a.txt", "a");
    if (!s.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(s.start()) << s.app.stderr_text();
    // Files on the clipboard: a folder's empty space offers Paste (its menu is taller by the Paste row
    // and a separator).
    s.app.click(200, row_centre(0));
    s.app.chord("Control_L+c");
    const std::int32_t ax = 300, ay = 300;
    auto menu = s.right_click_menu(ax, ay, "folder-menu");
    ASSERT_TRUE(menu);
    const std::int32_t fifth_row = ay + kMenuRowsTop + 3 * kRow + 2 * kSeparator + kRow / 2;
    EXPECT_TRUE(s.app.screenshot_until("paste-shown", [&](const RgbaImage& img) {
        return ink_pixels(img, ax + 20, fifth_row - 8, ax + 150, fifth_row + 8) > 15;
    })) << "Paste, New Folder, Open in File Manager, Open in Terminal";
    s.app.key("Escape");
    const auto closed =
        s.app.screenshot_until("closed", [&](const RgbaImage& img) { return !s.menu_shows(img, ax, ay); });
    ASSERT_TRUE(closed);
    // This PC: the breadcrumb's first segment. Its header names the drives' columns ("File System"
    // where the folder had "Date Modified" and "Type").
    s.app.click(188, 50);
    const auto pc = s.app.screenshot_until("this-pc", [&](const RgbaImage& img) {
        return changed_pixels(img, *closed, 300, 70, 600, 90) > 40;
    });
    ASSERT_TRUE(pc);
    ASSERT_GT(changed_pixels(*pc, *closed, 300, 70, 600, 90), 40u);
    const auto before = s.app.screenshot("before-right-click");
    ASSERT_TRUE(before);
    s.app.click(ax, 450, 3);
    // The window menu's button opens the window menu only when no context menu is open (a press while
    // one is open only closes it): once it shows, the right press was handled, and it opened nothing.
    s.app.click(26, 21);
    const auto after = s.app.screenshot_until("window-menu", [&](const RgbaImage& img) {
        return changed_pixels(img, *before, 10, 34, 200, 90) > 100;
    });
    ASSERT_TRUE(after);
    EXPECT_GT(changed_pixels(*after, *before, 10, 34, 200, 90), 100u) << "the window menu opened";
    // Above the toasts' band (y 578 on), where the copy's toast may fade out meanwhile.
    EXPECT_LT(changed_pixels(*after, *before, ax, 450, ax + 200, 570), 20u) << "no context menu at the pointer";
}

// Cut a file, paste it into the other pane, undo the move, paste again: the cut was pasted once, so
// the second Ctrl+V moves nothing and the folder's menu offers no Paste.
TEST(GuiMenus, ACutIsPastedOnceNotAgainAfterItsUndo) {
    App app("menus-cut-once");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir d;
    const fs::path file = d.write("src/moved.txt", "m");
    const fs::path dst = d.mkdir("dst");
    fs::create_directories(app.settings_dir());
    std::ofstream(app.settings_dir() / "session.ini", std::ios::binary)
        << settings::format_session_ini(two_panes(file.parent_path(), dst));
    ASSERT_TRUE(app.launch({}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    // Two panes side by side: the left one x 6 … 447, the right one from 453.
    constexpr std::int32_t kLeftX = 100, kRightX = 600;
    ASSERT_TRUE(app.screenshot_until("listed", [](const RgbaImage& img) { return rows::row_ink(img, 0) > 20; }));
    ASSERT_TRUE(app.input_then_wait("focused", [&] { app.click(kLeftX, row_centre(0)); }));
    app.chord("Control_L+x");
    app.click(kRightX, row_centre(8));
    const auto before_paste = app.settled("before-paste");
    ASSERT_TRUE(before_paste);
    app.chord("Control_L+v");
    ASSERT_TRUE(wait_for([&] { return fs::exists(dst / "moved.txt"); })) << app.stderr_text();
    // The paste is over (its toast says so, and its undo is there) before Ctrl+Z asks for the undo.
    ASSERT_TRUE(app.screenshot_showing(
        "pasted", [&](const RgbaImage& img) { return toasts::toast_width(*before_paste, img) > 0; }));
    app.chord("Control_L+z");
    ASSERT_TRUE(wait_for([&] { return fs::exists(file) && !fs::exists(dst / "moved.txt"); })) << "the move was undone";

    app.chord("Control_L+v");
    // The folder's menu, built after that Ctrl+V was handled: New Folder, Open in File Manager and
    // Open in Terminal, no Paste (with it, a fourth row would stand below them).
    const std::int32_t ax = 520, ay = 300;
    app.click(ax, ay, 3);
    const std::int32_t last_row = ay + kMenuRowsTop + 2 * kRow + kSeparator + kRow / 2;
    const std::int32_t row_below = ay + kMenuRowsTop + 3 * kRow + 2 * kSeparator + kRow / 2;
    const auto row_ink_at = [&](const RgbaImage& img, std::int32_t y) {
        return ink_pixels(img, ax + 20, y - 8, ax + 150, y + 8);
    };
    ASSERT_TRUE(app.screenshot_until("menu", [&](const RgbaImage& img) {
        return ink_pixels(img, ax + 8, ay + 6, ax + 120, ay + 26) > 15 && row_ink_at(img, last_row) > 15;
    }));
    const auto menu = app.settled("menu-settled");
    ASSERT_TRUE(menu);
    EXPECT_GT(row_ink_at(*menu, last_row), 15u) << "the menu shows its three rows";
    EXPECT_LE(row_ink_at(*menu, row_below), 15u) << "no Paste row: the menu is no taller";
    EXPECT_TRUE(fs::exists(file)) << "the file stays where the undo put it";
    EXPECT_FALSE(fs::exists(dst / "moved.txt"));
    EXPECT_EQ(read_file(file), "m");
    app.key("Escape");
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace folvin::test::gui
