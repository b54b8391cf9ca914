// Batch rename in the real window over more than a flat list: after Select All over opened folders
// (Expand All, or each folder opened with its arrow) the bar counts every selected item, Apply renames
// the files inside the folders as well as the top-level one, and Ctrl+Z gives every name back; folders
// renamed while opened stay opened, their items selected, also after Ctrl+Z; in the column view the
// column shows the new names while the bar is open, and a press on an item edits its new name by hand,
// as in the details list; a folder opened inside a renamed opened folder and renamed too stays opened.
// While the bar is open, a file another program renames keeps its row and its new name, and a file
// another program makes is not ticked; in a narrow pane the bar shows its fields. Many files on the FAT
// stick are renamed while the window answers, and their rows show the new names at the end.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gui/details_rows.h"
#include "gui/gui_harness.h"
#include "gui/view_popup.h"
#include "panes/bottom_bar.h"
#include "panes/column_widths.h"
#include "panes/details_geometry.h"
#include "panes/tab.h"
#include "panes/views/column_view.h"
#include "menus/batch_rename.h"
#include "gui/saved_layouts.h"
#include "gui/toast_watch.h"
#include "settings/session.h"
#include "settings/theme.h"
#include "settings/view_settings.h"
#include "support/fuse_stick.h"
#include "ui/layout_metrics.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using namespace rows;

// The batch-rename bar of the lone pane (window pixels): 30 px tall, right above the bottom bar.
std::uint32_t bar_top() { return static_cast<std::uint32_t>(kPaneY + kPaneH - ui::bar_height() - 30); }
std::size_t bar_changes(const RgbaImage& a, const RgbaImage& b) {
    return changed_pixels(a, b, kPaneX, bar_top(), kPaneX + kPaneW, bar_top() + 30);
}

// A place for the pointer away from the rows and the bar, the same in every run.
constexpr std::int32_t kRestX = 600, kRestY = 400;

// Ctrl+A, the bar opened with Ctrl+F2, and "txt" → the replacement typed: the screenshot with the bar
// open before typing, and the one after.
struct Typed {
    std::optional<RgbaImage> opened, typed;
};
Typed select_all_and_type(App& app, const std::string& replacement = "TXT") {
    Typed t;
    app.input_then_wait("all", [&] { app.chord("Control_L+a"); });
    app.input_then_wait("bar", [&] { app.chord("Control_L+F2"); });
    app.move_pointer(kRestX, kRestY);
    t.opened = app.settled("opened");
    app.type("txt");
    app.key("Tab");
    app.type(replacement);
    app.move_pointer(kRestX, kRestY);
    t.typed = app.settled("typed");
    return t;
}

// The bar as it reads for nine selected items of which seven will be renamed ("9 items · 7 to rename ·
// no conflicts"), the fields holding "txt" and "TXT": two empty folders and seven files in a flat list.
std::optional<RgbaImage> nine_items_seven_to_rename() {
    App app("batch-rename-reference");
    if (!app.ready()) return std::nullopt;
    TempDir folder;
    folder.mkdir("s1");
    folder.mkdir("s2");
    for (const char* n : {"a1.txt", "a2.txt", "a3.txt", "b1.txt", "b2.txt", "b3.txt", "top.txt"}) folder.write(n, n);
    if (!app.launch({folder.path.string()}) || !app.wait_for_window()) return std::nullopt;
    if (!app.screenshot_until("listed", [](const RgbaImage& img) { return rows_with_text(img, 12) == 9; })) return std::nullopt;
    auto typed = select_all_and_type(app).typed;
    app.signal(SIGTERM);
    app.wait_for_exit();
    return typed;
}

// Window x of the arrow of a row at depth 0: the start of the Name cell.
std::int32_t expander_x() {
    const panes::FittedColumns fit = panes::fit_column_widths(static_cast<float>(kPaneW));
    const panes::HeaderLayout header = panes::header_layout(settings::DEFAULT_COLUMN_ORDER, fit.name, fit.widths);
    return static_cast<std::int32_t>(kPaneX + header.name.x + 6);
}

TEST(GuiBatchRename, SelectAllOverOpenedFoldersRenamesEveryFileInsideAndUndoGivesThemBack) {
    const std::vector<std::string> inside = {"s1/a1", "s1/a2", "s1/a3", "s2/b1", "s2/b2", "s2/b3", "top"};
    const auto reference = nine_items_seven_to_rename();
    if (!reference) GTEST_SKIP() << "no Xvfb";
    for (const bool expand_all : {true, false}) {
        SCOPED_TRACE(expand_all ? "Expand All" : "each folder opened with its arrow");
        App app(expand_all ? "batch-rename-expand-all" : "batch-rename-arrows");
        ASSERT_TRUE(app.ready());
        TempDir folder;
        for (const auto& n : inside) folder.write(n + ".txt", n);
        ASSERT_TRUE(app.launch({folder.path.string()}));
        ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
        ASSERT_TRUE(app.screenshot_until("listed", [](const RgbaImage& img) { return rows_with_text(img, 12) == 3; }));
        if (expand_all) {
            const panes::BottomBarLayout bar = panes::BottomBarLayout::make(kPaneW, kPaneH, 1, 0, 0, 0);
            app.click(static_cast<std::int32_t>(kPaneX + bar.tree.x + bar.tree.w / 2),
                      static_cast<std::int32_t>(kPaneY + bar.tree.y + bar.tree.h / 2));
        } else {
            // s1 opened: s1, its three files, s2, top.txt; then s2 at row 4.
            app.click(expander_x(), row_centre(0));
            ASSERT_TRUE(app.screenshot_until("s1-open", [](const RgbaImage& img) { return rows_with_text(img, 12) == 6; }));
            app.click(expander_x(), row_centre(4));
        }
        ASSERT_TRUE(app.screenshot_until("opened-folders", [](const RgbaImage& img) { return rows_with_text(img, 12) == 9; }))
            << app.stderr_text();

        const Typed t = select_all_and_type(app);
        ASSERT_TRUE(t.opened && t.typed);
        // The bar counts all nine items, seven of them to rename.
        EXPECT_LT(bar_changes(*t.typed, *reference), 10u) << "the bar does not read 9 items · 7 to rename";
        // Every file's row shows its new name; the folders' rows keep theirs.
        std::uint32_t renamed_rows = 0;
        for (std::uint32_t r = 0; r < 9; ++r)
            if (changed_pixels(*t.typed, *t.opened, 40, row_top(r) + 3, 300, row_top(r) + kRowHeight - 3) > 10) ++renamed_rows;
        EXPECT_EQ(renamed_rows, 7u) << "rows showing a new name";

        // Every file under the extension (its content kept), none under the other.
        const auto all_under = [&](const std::string& ext, const std::string& other) {
            return wait_for([&] {
                for (const auto& n : inside)
                    if (read_file(folder.path / (n + ext)) != n || fs::exists(folder.path / (n + other))) return false;
                return true;
            });
        };
        app.key("Return");
        EXPECT_TRUE(all_under(".TXT", ".txt")) << "Apply renames the six files inside the folders and top.txt";
        app.chord("Control_L+z");
        EXPECT_TRUE(all_under(".txt", ".TXT")) << "one Ctrl+Z gives every name back";
        app.signal(SIGTERM);
        EXPECT_EQ(app.wait_for_exit(), 0);
    }
}

TEST(GuiBatchRename, TheColumnViewShowsTheNewNamesAndAnItemTakesAHandTypedName) {
    App app("batch-rename-columns");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) folder.write(n, n);
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("listed", [](const RgbaImage& img) { return rows_with_text(img) == 3; }));
    pick_view(app, 5);
    ASSERT_TRUE(app.settled("columns"));
    // The first column's rows (window pixels): its names from x 6 + 32 on.
    const float top = kPaneY + panes::rows_top_offset(settings::ViewMode::column_view, ui::PaneMetrics::default_metrics());
    const float rh = ui::row_height();
    const auto row_y = [&](int r) { return static_cast<std::uint32_t>(top + rh * static_cast<float>(r)); };
    const auto name_changes = [&](const RgbaImage& a, const RgbaImage& b, int r) {
        return changed_pixels(a, b, kPaneX + 30, row_y(r) + 3, kPaneX + 200, row_y(r) + static_cast<std::uint32_t>(rh) - 3);
    };
    ASSERT_TRUE(app.input_then_wait("focus", [&] { app.key("Down"); }));

    const Typed t = select_all_and_type(app, "md");
    ASSERT_TRUE(t.opened && t.typed);
    for (int r = 0; r < 3; ++r) EXPECT_GT(name_changes(*t.typed, *t.opened, r), 10u) << "row " << r << " shows its new name";

    // A press on b.txt's name opens its editor over the item, with the proposal; a name typed there is
    // kept for the row.
    const auto bx = static_cast<std::int32_t>(kPaneX + 100), by = static_cast<std::int32_t>(row_y(1) + rh / 2);
    ASSERT_TRUE(app.input_then_wait("editor", [&] { app.click(bx, by); }));
    app.move_pointer(kRestX, kRestY);
    const auto editor = app.settled("editor-open");
    ASSERT_TRUE(editor);
    EXPECT_GT(name_changes(*editor, *t.typed, 1), 30u) << "the editor's box over the item";
    EXPECT_LT(name_changes(*editor, *t.typed, 0) + name_changes(*editor, *t.typed, 2), 10u)
        << "the other rows stay as they were: the press selected nothing";
    app.type("mine.md");
    app.key("Return");  // keeps the hand-typed name
    ASSERT_TRUE(app.screenshot_until("hand-name", [&](const RgbaImage& img) {
        return name_changes(img, *editor, 1) > 10;
    }));
    app.key("Return");  // applies
    EXPECT_TRUE(wait_for([&] {
        return fs::exists(folder.path / "a.md") && fs::exists(folder.path / "mine.md") && fs::exists(folder.path / "c.md");
    })) << app.stderr_text();
    EXPECT_EQ(read_file(folder.path / "mine.md"), "b.txt");
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) EXPECT_FALSE(fs::exists(folder.path / n)) << n;
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// The fill of a row at x 700 (no hover there, the pointer at rest).
std::array<std::uint8_t, 3> row_fill(const RgbaImage& img, std::uint32_t row) {
    const std::uint8_t* p = img.at(700, row_top(row) + 2);
    return {p[0], p[1], p[2]};
}

// s1 and s2 opened by their arrows, everything selected, the folders renamed by the pattern "s" → "t":
// t1 and t2 stay opened with all nine rows selected; Ctrl+Z gives the names back, the folders still
// opened and the rows selected.
TEST(GuiBatchRename, FoldersRenamedWhileOpenedStayOpenedWithTheirItemsSelected) {
    App app("batch-rename-opened-folders");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    for (const char* n : {"s1/a1", "s1/a2", "s1/a3", "s2/b1", "s2/b2", "s2/b3", "top"}) folder.write(std::string(n) + ".txt", n);
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    const auto plain = app.screenshot_showing("listed", [](const RgbaImage& img) { return rows_with_text(img, 12) == 3; });
    ASSERT_TRUE(plain);
    const auto unmarked = row_fill(*plain, 1);
    app.click(expander_x(), row_centre(0));
    ASSERT_TRUE(app.screenshot_showing("s1-open", [](const RgbaImage& img) { return rows_with_text(img, 12) == 6; }));
    app.click(expander_x(), row_centre(4));
    ASSERT_TRUE(app.screenshot_showing("s2-open", [](const RgbaImage& img) { return rows_with_text(img, 12) == 9; }));
    ASSERT_TRUE(select_all_and_type(app, "t").typed);
    const auto all_marked = [&](const RgbaImage& img) {
        if (rows_with_text(img, 12) != 9) return false;
        for (std::uint32_t r = 0; r < 9; ++r)
            if (row_fill(img, r) == unmarked) return false;
        return true;
    };
    // The pattern "txt" becomes "s": s1 and s2 become t1 and t2, the files keep their names.
    app.key("Tab");
    for (int i = 0; i < 3; ++i) app.key("BackSpace");
    app.type("s");
    app.move_pointer(kRestX, kRestY);
    ASSERT_TRUE(app.settled("pattern-s"));
    app.key("Return");
    ASSERT_TRUE(wait_for([&] { return fs::is_directory(folder.path / "t1") && fs::is_directory(folder.path / "t2"); }))
        << app.stderr_text();
    const auto applied = app.screenshot_until("applied", all_marked, std::chrono::seconds(5));
    ASSERT_TRUE(applied);
    EXPECT_EQ(rows_with_text(*applied, 12), 9u) << "the renamed folders closed";
    for (std::uint32_t r = 0; r < 9; ++r) EXPECT_NE(row_fill(*applied, r), unmarked) << "row " << r << " is no longer selected";
    const auto applied_settled = app.settled("applied-settled");
    ASSERT_TRUE(applied_settled);

    app.chord("Control_L+z");
    ASSERT_TRUE(wait_for([&] { return fs::is_directory(folder.path / "s1") && fs::is_directory(folder.path / "s2"); }))
        << app.stderr_text();
    const auto undone = app.screenshot_until("undone", [&](const RgbaImage& img) {
        return all_marked(img) && changed_pixels(img, *applied_settled, 40, row_top(0) + 3, 300, row_top(0) + kRowHeight - 3) > 10;
    }, std::chrono::seconds(5));
    ASSERT_TRUE(undone);
    EXPECT_EQ(rows_with_text(*undone, 12), 9u) << "the folders closed on Ctrl+Z";
    for (std::uint32_t r = 0; r < 9; ++r) EXPECT_NE(row_fill(*undone, r), unmarked) << "row " << r << " is no longer selected";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// Qs1 opened by its arrow, and Qd1 inside it, everything selected, "Q" → "R": Rs1 and Rs1/Rd1 stay opened
// with all six rows selected; Ctrl+Z gives the names back, both folders still opened and the rows
// selected.
TEST(GuiBatchRename, AFolderRenamedInsideARenamedFolderStaysOpenedWithItsItemsSelected) {
    App app("batch-rename-nested-folders");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    for (const char* n : {"Qs1/Qd1/d1", "Qs1/Qd1/d2", "Qs1/x1", "top"}) folder.write(std::string(n) + ".txt", n);
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    const auto plain = app.screenshot_showing("listed", [](const RgbaImage& img) { return rows_with_text(img, 12) == 2; });
    ASSERT_TRUE(plain);
    const auto unmarked = row_fill(*plain, 1);
    // Qs1 opened: Qs1, Qd1, x1.txt, top.txt; then Qd1 (row 1, one level in).
    app.click(expander_x(), row_centre(0));
    ASSERT_TRUE(app.screenshot_showing("Qs1-open", [](const RgbaImage& img) { return rows_with_text(img, 12) == 4; }));
    app.click(expander_x() + 16, row_centre(1));
    ASSERT_TRUE(app.screenshot_showing("Qd1-open", [](const RgbaImage& img) { return rows_with_text(img, 12) == 6; }));
    const auto all_marked = [&](const RgbaImage& img) {
        if (rows_with_text(img, 12) != 6) return false;
        for (std::uint32_t r = 0; r < 6; ++r)
            if (row_fill(img, r) == unmarked) return false;
        return true;
    };
    app.input_then_wait("all", [&] { app.chord("Control_L+a"); });
    app.input_then_wait("bar", [&] { app.chord("Control_L+F2"); });
    app.type("Q");
    app.key("Tab");
    app.type("R");
    app.move_pointer(kRestX, kRestY);
    ASSERT_TRUE(app.settled("typed"));
    app.key("Return");
    ASSERT_TRUE(wait_for([&] { return fs::is_directory(folder.path / "Rs1/Rd1"); })) << app.stderr_text();
    const auto applied = app.screenshot_until("applied", all_marked, std::chrono::seconds(5));
    ASSERT_TRUE(applied);
    EXPECT_EQ(rows_with_text(*applied, 12), 6u) << "a renamed folder closed";
    for (std::uint32_t r = 0; r < 6; ++r) EXPECT_NE(row_fill(*applied, r), unmarked) << "row " << r << " is no longer selected";
    const auto applied_settled = app.settled("applied-settled");
    ASSERT_TRUE(applied_settled);

    app.chord("Control_L+z");
    ASSERT_TRUE(wait_for([&] { return fs::is_directory(folder.path / "Qs1/Qd1"); })) << app.stderr_text();
    const auto undone = app.screenshot_until("undone", [&](const RgbaImage& img) {
        return all_marked(img) && changed_pixels(img, *applied_settled, 40, row_top(0) + 3, 300, row_top(0) + kRowHeight - 3) > 10;
    }, std::chrono::seconds(5));
    ASSERT_TRUE(undone);
    EXPECT_EQ(rows_with_text(*undone, 12), 6u) << "a folder closed on Ctrl+Z";
    for (std::uint32_t r = 0; r < 6; ++r) EXPECT_NE(row_fill(*undone, r), unmarked) << "row " << r << " is no longer selected";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// The bar open over a.txt, b.txt and c.txt ("txt" → "md"): another program renames b.txt to bb.txt; its
// row stays, showing bb.md, and Apply renames it with the others.
TEST(GuiBatchRename, AFileRenamedByAnotherProgramKeepsItsRowAndIsRenamed) {
    App app("batch-rename-renamed-outside");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) folder.write(n, n);
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_showing("listed", [](const RgbaImage& img) { return rows_with_text(img) == 3; }));
    const Typed t = select_all_and_type(app, "md");
    ASSERT_TRUE(t.typed);
    fs::rename(folder.path / "b.txt", folder.path / "bb.txt");
    // b.txt's row shows bb.md: its name band changes, the others' do not.
    const auto moved = app.screenshot_until("moved", [&](const RgbaImage& img) {
        return changed_pixels(img, *t.typed, 40, row_top(1) + 3, 300, row_top(1) + kRowHeight - 3) > 10;
    }, std::chrono::seconds(5));
    ASSERT_TRUE(moved);
    app.move_pointer(kRestX, kRestY);
    const auto shown = app.settled("shown");
    ASSERT_TRUE(shown);
    EXPECT_LT(bar_changes(*shown, *t.typed), 10u) << "the bar no longer reads 3 items · 3 to rename";
    app.key("Return");
    EXPECT_TRUE(wait_for([&] {
        return fs::exists(folder.path / "a.md") && fs::exists(folder.path / "bb.md") && fs::exists(folder.path / "c.md");
    })) << "bb.txt was left out";
    EXPECT_EQ(read_file(folder.path / "bb.md"), "b.txt");
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// Pixels of the box [x0, x1) × [y0, y1) within 40 of a theme colour.
std::size_t near_theme(const RgbaImage& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                       std::size_t entry) {
    const ui::PackedColor c = settings::current_theme_colors()[entry];
    return pixels_near(img, x0, y0, x1, y1,
                       {static_cast<std::uint8_t>(c & 0xff), static_cast<std::uint8_t>((c >> 8) & 0xff),
                        static_cast<std::uint8_t>((c >> 16) & 0xff)});
}

// s1 opened and everything selected, the bar open: another program makes s1/new.txt. It is listed under
// s1 (a selected folder's new item is selected), but the bar does not rename it: its check box is not
// ticked, while a1.txt's is.
TEST(GuiBatchRename, AFileMadeWhileTheBarIsOpenIsNotTicked) {
    App app("batch-rename-made");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("s1/a1.txt", "a");
    folder.write("top.txt", "t");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_showing("listed", [](const RgbaImage& img) { return rows_with_text(img) == 2; }));
    app.click(expander_x(), row_centre(0));
    ASSERT_TRUE(app.screenshot_showing("s1-open", [](const RgbaImage& img) { return rows_with_text(img) == 3; }));
    ASSERT_TRUE(select_all_and_type(app, "md").typed);
    folder.write("s1/new.txt", "n");
    // s1, a1.txt, new.txt, top.txt.
    const auto made = app.screenshot_until("made", [](const RgbaImage& img) { return rows_with_text(img) == 4; },
                                           std::chrono::seconds(5));
    ASSERT_TRUE(made);
    app.move_pointer(kRestX, kRestY);
    const auto shot = app.settled("made-settled");
    ASSERT_TRUE(shot);
    // The check box of a row one level in: after the arrow's 16 px and the level's 16 px, 5 px on.
    const auto box_x = static_cast<std::uint32_t>(expander_x() - 6 + 16 + 16 + 5);
    const auto ticked = [&](std::uint32_t row) {
        return near_theme(*shot, box_x, row_top(row) + 4, box_x + 14, row_top(row) + kRowHeight - 4, 29);
    };
    EXPECT_GT(ticked(1), 40u) << "a1.txt, one of the bar's rows, is ticked";
    EXPECT_LT(ticked(2), 10u) << "new.txt is ticked though the bar does not rename it";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// The smallest window (480 × 320) with two panes side by side: the bar of a pane keeps its pattern and
// replacement fields wide enough for what is typed into them, beside Cancel and Apply.
TEST(GuiBatchRename, TheBarOfANarrowPaneShowsItsFields) {
    App app("batch-rename-narrow");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir left, right;
    left.write("l.txt", "l");
    for (const char* n : {"a.txt", "b.txt"}) right.write(n, n);
    fs::create_directories(app.settings_dir());
    std::ofstream(app.settings_dir() / "session.ini", std::ios::binary)
        << settings::format_session_ini(two_panes(left.path, right.path));
    ASSERT_TRUE(app.launch({}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    app.resize(480, 320);
    ASSERT_TRUE(app.wait_for_size(480, 320));
    // The panes at 480 × 320: x 6 … 237 and 243 … 474, y 6 … 314.
    constexpr float kLeafX = 243, kLeafW = 231, kLeafY = 6, kLeafH = 308;
    ASSERT_TRUE(app.screenshot_showing("small", [&](const RgbaImage& img) {
        return img.width == 480 && ink_pixels(img, 280, row_top(1) + 3, 400, row_top(1) + kRowHeight - 3) > 20;
    })) << "the right pane's two files";
    ASSERT_TRUE(app.input_then_wait("focus", [&] { app.click(300, row_centre(0)); }));
    app.input_then_wait("all", [&] { app.chord("Control_L+a"); });
    app.input_then_wait("bar", [&] { app.chord("Control_L+F2"); });
    app.move_pointer(100, 150);
    const auto opened = app.settled("opened");
    ASSERT_TRUE(opened);
    app.type("abcdefghij");
    app.key("Tab");
    app.type("klmnopqrst");
    app.move_pointer(100, 150);
    const auto typed = app.settled("typed");
    ASSERT_TRUE(typed);
    const menus::BatchRenameBarLayout bar = menus::batch_rename_bar_layout(kLeafW, kLeafH, 1, 0);
    // Columns of each field's box where the typed text changed something.
    const auto changed_columns = [&](float field_x) {
        std::size_t n = 0;
        const auto y0 = static_cast<std::uint32_t>(kLeafY + bar.fields_y), y1 = y0 + static_cast<std::uint32_t>(bar.field_h);
        for (auto x = static_cast<std::uint32_t>(kLeafX + field_x); x < static_cast<std::uint32_t>(kLeafX + field_x + bar.field_w); ++x)
            if (changed_pixels(*typed, *opened, x, y0, x + 1, y1) > 0) ++n;
        return n;
    };
    EXPECT_GT(changed_columns(bar.pattern_x), 50u) << "the pattern field shows no more than a sliver of what was typed";
    EXPECT_GT(changed_columns(bar.replacement_x), 50u) << "the replacement field shows no more than a sliver of it";
    // Cancel and Apply are still there, inside the pane.
    const auto buttons_y = static_cast<std::uint32_t>(kLeafY + bar.buttons_y);
    EXPECT_GT(ink_pixels(*typed, static_cast<std::uint32_t>(kLeafX + bar.cancel_x), buttons_y,
                         static_cast<std::uint32_t>(kLeafX + bar.cancel_x + 60), buttons_y + 22), 20u);
    EXPECT_GT(ink_pixels(*typed, static_cast<std::uint32_t>(kLeafX + bar.apply_x), buttons_y,
                         static_cast<std::uint32_t>(kLeafX + bar.apply_x + 60), buttons_y + 22), 20u);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// A batch rename of 60 files on the FAT stick (fewer than a frame has room for on a local disk), where
// fusefat takes tens of milliseconds a file: the window answers a key while the files are renamed (before,
// it froze until the last one), the rows show the new names at the end, still selected, with a toast that
// tells no failure and offers Undo, and Ctrl+Z gives every name back, the files still selected.
TEST(GuiBatchRename, ManyFilesOnTheFatStickAreRenamedWhileTheWindowAnswers) {
    constexpr int kFiles = 60;
    static_assert(kFiles <= static_cast<int>(menus::kRenamesInAFrame), "the stick, not the count, sends it to a worker");
    const auto file_name = [](int i, const char* ext) { return fmt::format("photo {:03}.{}", i, ext); };
    // The stick's files are made on its image before it is mounted.
    TempDir made;
    for (int i = 0; i < kFiles; ++i) made.write("in/" + file_name(i, "jpg"), std::to_string(i));
    auto stick = std::make_unique<FuseStick>();
    mount_fuse_stick(*stick, StickKind::fat, "gui-batch-many", made.path);
    if (!stick->ok) GTEST_SKIP() << stick->why;
    App app("batch-rename-stick");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    const fs::path in = stick->top / "in";
    const auto renamed = [&] {
        int n = 0;
        for (const std::string& name : names_in(in)) n += name.ends_with(".jpeg");
        return n;
    };
    TempDir other;
    ASSERT_TRUE(toasts::start_two_panes(app, in, other.path)) << app.stderr_text();

    ASSERT_TRUE(app.input_then_wait("focused", [&] { app.click(toasts::kLeftX, row_centre(0)); }));
    ASSERT_TRUE(app.input_then_wait("all", [&] { app.chord("Control_L+a"); }));
    app.move_pointer(toasts::kRightX, row_centre(8));
    const auto before = app.settled("selected");
    ASSERT_TRUE(before);
    ASSERT_TRUE(app.input_then_wait("bar", [&] { app.chord("Control_L+F2"); }));
    app.type("jpg$");
    app.key("Tab");
    ASSERT_TRUE(app.input_then_wait("typed", [&] { app.type("jpeg"); }));
    app.key("Return");
    ASSERT_TRUE(wait_for([&] { return renamed() > 0; }, std::chrono::seconds(30))) << app.stderr_text();
    // A key while the files are renamed: the focus goes down a row (the first row lets go of its light).
    const auto focus_left_first_row = [&](const RgbaImage& img) {
        return changed_pixels(*before, img, kPaneX, row_top(0), kPaneX + 20, row_top(0) + kRowHeight) > 20;
    };
    app.key("Down");
    const auto answered = app.screenshot_showing("answers", focus_left_first_row);
    ASSERT_TRUE(answered) << "the window did not answer";
    EXPECT_LT(renamed(), kFiles) << "the window answered only once the renames had ended";

    // Every file under its new name and nothing else (a name is made before the file takes it).
    std::vector<std::string> new_names;
    for (int i = 0; i < kFiles; ++i) new_names.push_back(file_name(i, "jpeg"));
    ASSERT_TRUE(wait_for([&] { return names_in(in) == new_names; }, std::chrono::seconds(120))) << app.stderr_text();
    EXPECT_EQ(read_file(in / file_name(kFiles - 1, "jpeg")), std::to_string(kFiles - 1));
    // The toast at the end offers Undo: its action is written in the accent colour.
    const auto offers_undo = [&](const RgbaImage& img) {
        return toasts::toast_width(*before, img) > 0 && near_theme(img, 200, 580, 840, 610, 29) > 20;
    };
    const auto told = app.screenshot_showing("told", offers_undo, std::chrono::seconds(20));
    ASSERT_TRUE(told) << "no toast offering Undo at the end";
    // Every row shows its file's new name, one letter longer than the old (the rows below the two the
    // focus was on).
    const auto rows_longer = [&](const RgbaImage& img) {
        for (std::uint32_t r = 2; r < 8; ++r)
            if (row_ink(img, r) <= row_ink(*before, r)) return false;
        return true;
    };
    const auto shown = app.screenshot_showing("new-names", rows_longer, std::chrono::seconds(20));
    ASSERT_TRUE(shown) << "the rows do not show the new names";
    EXPECT_EQ(failure_toast_ink(*shown), 0u) << "the renames are told as failed";
    // The renamed files stay selected: the bottom bar's count reads as it did ("60 selected").
    const auto count_y = static_cast<std::uint32_t>(kPaneY + kPaneH - ui::bar_height());
    EXPECT_EQ(changed_pixels(*before, *shown, kPaneX, count_y, kPaneX + 150, count_y + ui::bar_height()), 0u)
        << "the selection did not follow the renamed files";

    // Every file back under its old name with its content. (fusefat itself leaves a stray entry sharing a
    // file's clusters once a folder's names grew and were renamed back, as mv there does too: the folder's
    // entries are not counted.)
    app.chord("Control_L+z");
    EXPECT_TRUE(wait_for([&] { return renamed() == 0; }, std::chrono::seconds(120))) << "Ctrl+Z gives every name back";
    for (int i = 0; i < kFiles; i += 7) EXPECT_EQ(read_file(in / file_name(i, "jpg")), std::to_string(i));
    // The rows show the old names again, and the files the undo renamed one by one while the watch found
    // their names gone are still selected.
    const auto rows_as_before = [&](const RgbaImage& img) {
        for (std::uint32_t r = 2; r < 8; ++r)
            if (row_ink(img, r) != row_ink(*before, r)) return false;
        return true;
    };
    const auto back = app.screenshot_showing("old-names", rows_as_before, std::chrono::seconds(20));
    ASSERT_TRUE(back) << "the rows do not show the old names";
    EXPECT_EQ(changed_pixels(*before, *back, kPaneX, count_y, kPaneX + 150, count_y + ui::bar_height()), 0u)
        << "the selection did not follow the files the undo renamed";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace folvin::test::gui
