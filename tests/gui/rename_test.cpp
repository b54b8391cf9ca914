// Renaming with F2 in the real window: Ctrl+Z undoes the rename itself (not an older operation), a name
// that is taken keeps the box open and a toast says why, names Linux takes are taken, the focused row
// comes into view before its box opens, a field left as it was keeps the name, the icon grid, the
// column view and the gallery show the box over the item being renamed, and a file another program
// renames under the open box keeps the box and what was typed in it.
#include <gtest/gtest.h>

#include <csignal>

#include "gui/details_rows.h"
#include "gui/gui_harness.h"
#include "gui/view_popup.h"
#include "panes/tab.h"
#include "panes/views/column_view.h"
#include "panes/views/gallery.h"
#include "panes/views/icon_grid.h"
#include "settings/settings_values.h"
#include "ui/layout_metrics.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using rows::kFirstRowTop;
using rows::kRowHeight;
using rows::row_ink;
using rows::rows_with_text;

struct Renaming {
    App app;
    TempDir folder;
    explicit Renaming(const std::string& name) : app(name) {}
    bool start(std::uint32_t rows) {
        if (!app.launch({folder.path.string()}) || !app.wait_for_window()) return false;
        auto shot = app.screenshot_until("start", [&](const RgbaImage& img) { return rows_with_text(img) >= rows; });
        return shot && rows_with_text(*shot) >= rows;
    }
    // A key whose effect shows before the next one is sent.
    bool key(const std::string& keysyms, const std::string& label) {
        return app.input_then_wait(label, [&] { app.chord(keysyms); });
    }
    // The bottom of the window, where toasts stand.
    std::size_t toast_ink(const RgbaImage& img) { return ink_pixels(img, 200, 560, 700, 620); }
};

TEST(GuiRename, CtrlZAfterARenameGivesTheOldNameBack) {
    Renaming r("rename-undo");
    r.folder.write("a.txt", "first");
    r.folder.write("b.txt", "second");
    if (!r.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(r.start(2)) << r.app.stderr_text();
    // a.txt goes to the trash first: an older operation on the undo stack.
    ASSERT_TRUE(r.key("Down", "focus-a"));
    r.app.key("Delete");
    ASSERT_TRUE(wait_for([&] { return !fs::exists(r.folder.path / "a.txt"); }));
    // The focus goes to b.txt, which took a.txt's place. Each key waits for its own mark (not for any
    // change: the deletion's toast is still fading in). The focused row is drawn highlighted across its
    // right part, away from the name, unlike the empty rows below it.
    const auto focus_on_b = [](const RgbaImage& img) {
        return rows_with_text(img) == 1 && differs(img.at(700, rows::row_top(0) + 4), img.at(700, rows::row_top(3) + 4));
    };
    const auto band = [](const RgbaImage& a, const RgbaImage& b, std::uint32_t x0, std::uint32_t x1) {
        return changed_pixels(a, b, x0, rows::row_top(0) + 2, x1, rows::row_top(0) + kRowHeight - 2);
    };
    const auto focused = r.app.screenshot_until("focus-b", focus_on_b);
    ASSERT_TRUE(focused && focus_on_b(*focused)) << "b.txt is focused";
    // The box frames the name: the text field takes what is typed only once it shows.
    r.app.key("F2");
    const auto box =
        r.app.screenshot_until("box", [&](const RgbaImage& img) { return band(img, *focused, 40, 300) > 100; });
    ASSERT_TRUE(box && band(*box, *focused, 40, 300) > 100) << "the rename box shows";
    r.app.type("c.txt");
    r.app.key("Return");
    ASSERT_TRUE(wait_for([&] { return fs::exists(r.folder.path / "c.txt"); })) << r.app.stderr_text();
    r.app.chord("Control_L+z");
    ASSERT_TRUE(wait_for([&] { return fs::exists(r.folder.path / "b.txt"); })) << "the rename was undone";
    EXPECT_FALSE(fs::exists(r.folder.path / "c.txt"));
    EXPECT_EQ(read_file(r.folder.path / "b.txt"), "second");
    EXPECT_FALSE(fs::exists(r.folder.path / "a.txt")) << "the deletion before it stays done";
}

TEST(GuiRename, ATakenNameKeepsTheBoxOpenAndSaysWhyThenALinuxNameIsTaken) {
    Renaming r("rename-refused");
    r.folder.write("b.txt", "bee");
    r.folder.write("c.txt", "sea");
    if (!r.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(r.start(2)) << r.app.stderr_text();
    ASSERT_TRUE(r.key("Down", "focus"));
    ASSERT_TRUE(r.key("F2", "box"));
    r.app.type("c.txt");
    auto typed = r.app.screenshot("typed");
    ASSERT_TRUE(typed);
    const std::size_t quiet = r.toast_ink(*typed);
    r.app.key("Return");
    auto refused = r.app.screenshot_until("refused", [&](const RgbaImage& img) { return r.toast_ink(img) > quiet + 200; });
    ASSERT_TRUE(refused);
    EXPECT_GT(r.toast_ink(*refused), quiet + 200) << "a toast says why";
    EXPECT_EQ(read_file(r.folder.path / "b.txt"), "bee");
    EXPECT_EQ(read_file(r.folder.path / "c.txt"), "sea");
    // The box is still open and takes the keys: a name with a colon, which Linux takes.
    r.app.chord("Control_L+a");
    r.app.type("12:30 notes.txt");
    r.app.key("Return");
    ASSERT_TRUE(wait_for([&] { return fs::exists(r.folder.path / "12:30 notes.txt"); })) << r.app.stderr_text();
    EXPECT_EQ(read_file(r.folder.path / "12:30 notes.txt"), "bee");
    EXPECT_FALSE(fs::exists(r.folder.path / "b.txt"));
}

TEST(GuiRename, F2BringsTheFocusedRowBackIntoViewFirst) {
    Renaming r("rename-scrolled");
    for (int i = 0; i < 120; ++i) r.folder.write("f" + std::to_string(1000 + i) + ".txt", "x");
    if (!r.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(r.start(6)) << r.app.stderr_text();
    ASSERT_TRUE(r.key("Down", "focus"));
    auto top = r.app.settled("top");
    ASSERT_TRUE(top);
    // The wheel takes the focused first row far out of view.
    r.app.move_pointer(300, 300);
    for (int i = 0; i < 5; ++i) r.app.click(300, 300, 5);
    auto scrolled = r.app.screenshot_until("scrolled", [&](const RgbaImage& img) {
        return changed_pixels(img, *top, 60, kFirstRowTop + kRowHeight, 300, kFirstRowTop + 5 * kRowHeight) > 200;
    });
    ASSERT_TRUE(scrolled);
    r.app.key("F2");
    // The list is back at its top: the rows under the first look as they did there.
    auto back = r.app.screenshot_until("box", [&](const RgbaImage& img) {
        return changed_pixels(img, *top, 60, kFirstRowTop + kRowHeight, 300, kFirstRowTop + 5 * kRowHeight) < 20;
    });
    ASSERT_TRUE(back);
    EXPECT_LT(changed_pixels(*back, *top, 60, kFirstRowTop + kRowHeight, 300, kFirstRowTop + 5 * kRowHeight), 20u);
    r.app.type("first.txt");
    r.app.key("Return");
    EXPECT_TRUE(wait_for([&] { return fs::exists(r.folder.path / "first.txt"); }));
    EXPECT_FALSE(fs::exists(r.folder.path / "f1000.txt"));
}

TEST(GuiRename, AFieldLeftAsItWasKeepsNamesTheFieldCannotShow) {
    Renaming r("rename-unchanged");
    const std::string tab_name = "a\ttab.txt", bad_name = std::string("b\xff\xfe.txt");
    r.folder.write(tab_name, "tab");
    r.folder.write(bad_name, "bad");
    if (!r.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(r.start(2)) << r.app.stderr_text();
    ASSERT_TRUE(r.key("Down", "focus-1"));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(r.key("F2", "box-" + std::to_string(i)));
        ASSERT_TRUE(r.key("Return", "closed-" + std::to_string(i)));
        r.app.key("Down");
    }
    // A key whose mark shows last: the Returns before it were handled.
    ASSERT_TRUE(r.key("Up", "up"));
    EXPECT_EQ(read_file(r.folder.path / tab_name), "tab");
    EXPECT_EQ(read_file(r.folder.path / bad_name), "bad");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(r.folder.path)) ++entries;
    EXPECT_EQ(entries, 2u);
}

TEST(GuiRename, TheBoxClosesWhenItsRowGoesAway) {
    Renaming r("rename-vanished");
    r.folder.write("doomed.txt", "d");
    r.folder.write("other1.txt", "o");
    r.folder.write("other2.txt", "o");
    if (!r.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(r.start(3)) << r.app.stderr_text();
    ASSERT_TRUE(r.key("Down", "focus"));
    ASSERT_TRUE(r.key("F2", "box"));
    // Another program removes the file; the folder watch lists the folder again.
    fs::remove(r.folder.path / "doomed.txt");
    ASSERT_TRUE(r.app.screenshot_until("gone", [](const RgbaImage& img) { return rows_with_text(img) == 2; },
                                       std::chrono::seconds(15)));
    // With the box gone, Ctrl+A is the list's again: every row is selected.
    auto before = r.app.screenshot("before-select");
    ASSERT_TRUE(before);
    r.app.chord("Control_L+a");
    auto selected = r.app.screenshot_until("selected", [&](const RgbaImage& img) {
        return changed_pixels(img, *before, 700, kFirstRowTop, 880, kFirstRowTop + 2 * kRowHeight) > 200;
    });
    ASSERT_TRUE(selected);
    EXPECT_GT(changed_pixels(*selected, *before, 700, kFirstRowTop, 880, kFirstRowTop + 2 * kRowHeight), 200u);
}

// Another program renames the file while its box is open: the box goes along to the row of the new
// name with the text typed in it, and Enter renames the file under its new name to that text.
TEST(GuiRename, TheBoxFollowsItsFileRenamedByAnotherProgram) {
    Renaming r("rename-renamed-outside");
    r.folder.write("a.txt", "first");
    r.folder.write("b.txt", "second");
    r.folder.write("c.txt", "third");
    if (!r.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(r.start(3)) << r.app.stderr_text();
    r.app.move_pointer(450, 560);  // off the rows: no hover mark
    ASSERT_TRUE(r.key("Down", "focus"));
    ASSERT_TRUE(r.key("F2", "box"));
    r.app.chord("Control_L+a");
    r.app.type("typed.txt");
    auto typed = r.app.settled("typed");
    ASSERT_TRUE(typed);
    // A row's band, x 8 … 880, in one screenshot against another row's in another.
    const auto band_difference = [](const RgbaImage& a, std::uint32_t ra, const RgbaImage& b, std::uint32_t rb) {
        std::size_t n = 0;
        for (std::uint32_t y = 0; y < kRowHeight; ++y)
            for (std::uint32_t x = 8; x < 880; ++x)
                if (differs(a.at(x, rows::row_top(ra) + y), b.at(x, rows::row_top(rb) + y))) ++n;
        return n;
    };
    // Under load a settled screenshot may come before the last letters are drawn: the box's row is the
    // reference once it stays the same for 300 ms.
    for (int i = 0; i < 20; ++i) {
        ::usleep(300'000);
        auto again = r.app.screenshot("typed");
        ASSERT_TRUE(again);
        const bool same = band_difference(*again, 0, *typed, 0) == 0;
        typed = std::move(again);
        if (same) break;
    }
    // a.txt becomes d.txt, the last row: the box with "typed.txt" stands there, row 0 shows b.txt.
    fs::rename(r.folder.path / "a.txt", r.folder.path / "d.txt");
    const auto box_moved = [&](const RgbaImage& img) {
        return band_difference(img, 2, *typed, 0) < 30 && band_difference(img, 0, *typed, 0) > 100;
    };
    auto moved = r.app.screenshot_until("moved", box_moved);
    ASSERT_TRUE(moved && box_moved(*moved)) << "the box did not go along with its file";
    r.app.key("Return");
    ASSERT_TRUE(wait_for([&] { return fs::exists(r.folder.path / "typed.txt"); })) << r.app.stderr_text();
    EXPECT_EQ(read_file(r.folder.path / "typed.txt"), "first");
    EXPECT_FALSE(fs::exists(r.folder.path / "d.txt"));
    EXPECT_EQ(read_file(r.folder.path / "b.txt"), "second");
    EXPECT_EQ(read_file(r.folder.path / "c.txt"), "third");
    r.app.signal(SIGTERM);
    EXPECT_EQ(r.app.wait_for_exit(), 0);
}

// Where the box stands over the lone pane's first item in a view (window pixels): under the icon of
// a large-icon tile, over the name in the first column, over the gallery's image area.
ui::Rect first_item_box(settings::ViewMode view) {
    const ui::PaneMetrics m = ui::PaneMetrics::default_metrics();
    const float top = panes::rows_top_offset(view, m);
    switch (view) {
        case settings::ViewMode::icon_grid: {
            const panes::IconGridMetrics g = panes::icon_grid_metrics(settings::first_zoom_of_size_class(2));
            const auto cell = panes::icon_grid_cell_origin(0, panes::grid_columns(rows::kPaneW, g.cell_width),
                                                           g.cell_width, g.cell_height, rows::kPaneX, rows::kPaneY, 0, top);
            return {cell.x + 4, cell.y + 12 + g.icon + 6, g.cell_width - 8, 18};
        }
        case settings::ViewMode::column_view: return {rows::kPaneX + 32.0f, rows::kPaneY + top, 182, ui::row_height()};
        case settings::ViewMode::gallery: {
            panes::Tab tab;
            tab.view_mode = view;
            tab.content_top = top;
            const panes::GalleryLayout g =
                panes::gallery_layout(tab, rows::kPaneX, rows::kPaneY, rows::kPaneW, kPaneH, panes::bottom_bar_height(1, 0));
            return {g.image.x + 16, g.image.y + 16, g.image.w - 32, 22};
        }
        case settings::ViewMode::details: break;
    }
    return {};
}

// F2 outside the details list: the box shows over the item it renames, and what is typed renames it.
TEST(GuiRename, TheBoxShowsOverTheItemInTheOtherViews) {
    struct Case {
        const char* name;
        std::size_t popup_row;  // of the view popup
        settings::ViewMode view;
        const char* focus_key;  // none in the gallery: it shows the first item
    };
    for (const Case& c : {Case{"grid", 1, settings::ViewMode::icon_grid, "Right"},
                          Case{"columns", 5, settings::ViewMode::column_view, "Down"},
                          Case{"gallery", 6, settings::ViewMode::gallery, nullptr}}) {
        SCOPED_TRACE(c.name);
        Renaming r(std::string("rename-view-") + c.name);
        r.folder.write("a.txt", "first");
        if (!r.app.ready()) GTEST_SKIP() << "no Xvfb";
        ASSERT_TRUE(r.start(1)) << r.app.stderr_text();
        pick_view(r.app, c.popup_row);
        ASSERT_TRUE(r.app.settled("view"));
        if (c.focus_key) {
            ASSERT_TRUE(r.key(c.focus_key, "focus"));
        }
        auto before = r.app.settled("before");
        ASSERT_TRUE(before);
        const ui::Rect b = first_item_box(c.view);
        const auto box_changed = [&](const RgbaImage& img) {
            return changed_pixels(img, *before, static_cast<std::uint32_t>(b.x), static_cast<std::uint32_t>(b.y),
                                  static_cast<std::uint32_t>(b.x + b.w), static_cast<std::uint32_t>(b.y + b.h));
        };
        r.app.key("F2");
        auto box = r.app.screenshot_until("box", [&](const RgbaImage& img) { return box_changed(img) > 100; });
        ASSERT_TRUE(box && box_changed(*box) > 100) << "no box over the item";
        r.app.type("b.txt");
        r.app.key("Return");
        ASSERT_TRUE(wait_for([&] { return fs::exists(r.folder.path / "b.txt"); })) << r.app.stderr_text();
        EXPECT_EQ(read_file(r.folder.path / "b.txt"), "first");
        EXPECT_FALSE(fs::exists(r.folder.path / "a.txt"));
        r.app.signal(SIGTERM);
        EXPECT_EQ(r.app.wait_for_exit(), 0);
    }
}

}  // namespace
}  // namespace folvin::test::gui
