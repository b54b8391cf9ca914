// The mouse on the real window: a press focuses a row, a double-click enters a folder, the back button
// and the mouse's back button return, a header press sorts, the divider between two panes drags, and
// the pointer over that divider shows the resize cursor.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <fstream>
#include <thread>

#include "gui/details_rows.h"
#include "gui/gui_harness.h"
#include "panes/column_widths.h"
#include "panes/details_geometry.h"
#include "panes/nav_bar.h"
#include "settings/session.h"
#include "settings/view_settings.h"
#include "ui/layout_metrics.h"

// X11 last: its macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using rows::kFirstRowTop;
using rows::kPaneW;
using rows::kPaneX;
using rows::kPaneY;
using rows::kRowHeight;

std::int32_t row_y(std::uint32_t row) { return rows::row_centre(row); }

// The name band up to x 280 (the pointer tests' rows are short names).
std::size_t row_ink(const RgbaImage& img, std::uint32_t row, std::uint32_t x0 = 40, std::uint32_t x1 = 280) {
    return rows::row_ink(img, row, x0, x1);
}

// The colour of a row's background right of its text.
std::array<std::uint8_t, 4> row_fill(const RgbaImage& img, std::uint32_t row) {
    const std::uint8_t* p = img.at(700, kFirstRowTop + row * kRowHeight + 2);
    return {p[0], p[1], p[2], p[3]};
}

// The rows that carry text.
std::uint32_t rows_with_text(const RgbaImage& img) {
    std::uint32_t n = 0;
    while (n < 20 && row_ink(img, n) > 20) ++n;
    return n;
}

// Window point of a navigation-bar button of a pane at (x, y) with the given width.
std::pair<std::int32_t, std::int32_t> nav_button(panes::NavSlot slot, float pane_x, float pane_y, float pane_w) {
    const ui::PaneMetrics m = ui::PaneMetrics::make(ui::tab_strip_height());
    const ui::Rect r = panes::nav_bar_layout(pane_w, m).button(slot).rect;
    return {static_cast<std::int32_t>(pane_x + r.x + r.w / 2), static_cast<std::int32_t>(pane_y + r.y + r.h / 2)};
}

void make_tree(const TempDir& dir) {
    dir.write("inside/one.txt", "1");
    dir.write("inside/two.txt", "2");
    dir.write("a-long-long-long-name.txt", std::string(5000, 'x'));
    dir.write("b.txt", "1");
    dir.write("c-mid-name.txt", std::string(300, 'x'));
}

TEST(GuiPointer, PressFocusesDoubleClickEntersAndBothBackButtonsReturn) {
    App app("pointer-rows");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    make_tree(folder);
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    // The folder "inside", then three files.
    auto shot = app.screenshot_until("start", [](const RgbaImage& img) { return rows_with_text(img) == 4; });
    ASSERT_TRUE(shot);
    ASSERT_EQ(rows_with_text(*shot), 4u);
    const auto plain = row_fill(*shot, 0);

    // A press on the folder row marks it.
    app.click(150, row_y(0));
    shot = app.screenshot_until("focused", [&](const RgbaImage& img) { return row_fill(img, 0) != plain; });
    ASSERT_TRUE(shot);
    EXPECT_NE(row_fill(*shot, 0), plain) << "the pressed row is drawn marked";
    EXPECT_EQ(row_fill(*shot, 2), plain);

    // A double-click enters it: two rows.
    app.click(150, row_y(0));
    app.click(150, row_y(0));
    shot = app.screenshot_until("entered", [](const RgbaImage& img) { return rows_with_text(img) == 2; });
    ASSERT_TRUE(shot);
    EXPECT_EQ(rows_with_text(*shot), 2u);

    // The navigation bar's back button returns.
    const auto [bx, by] = nav_button(panes::NavSlot::back, kPaneX, kPaneY, kPaneW);
    app.click(bx, by);
    shot = app.screenshot_until("back-button", [](const RgbaImage& img) { return rows_with_text(img) == 4; });
    ASSERT_TRUE(shot);
    EXPECT_EQ(rows_with_text(*shot), 4u);

    // In again, and out with the mouse's back button (X button 8).
    app.click(150, row_y(0));
    app.click(150, row_y(0));
    ASSERT_TRUE(app.screenshot_until("entered-again", [](const RgbaImage& img) { return rows_with_text(img) == 2; }));
    app.click(400, 300, 8);
    shot = app.screenshot_until("side-button", [](const RgbaImage& img) { return rows_with_text(img) == 4; });
    ASSERT_TRUE(shot);
    EXPECT_EQ(rows_with_text(*shot), 4u);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiPointer, AHeaderPressSortsBySize) {
    App app("pointer-sort");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    make_tree(folder);
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    auto shot = app.screenshot_until("by-name", [](const RgbaImage& img) { return rows_with_text(img) == 4; });
    ASSERT_TRUE(shot);
    // By name the long name comes first among the files; by size the one-byte "b.txt".
    const std::size_t long_ink = row_ink(*shot, 1);
    ASSERT_GT(long_ink, row_ink(*shot, 2));

    const panes::FittedColumns fit = panes::fit_column_widths(static_cast<float>(kPaneW));
    const panes::HeaderLayout header =
        panes::header_layout(settings::DEFAULT_COLUMN_ORDER, fit.name, fit.widths);
    const auto size = header.cell_of(settings::ColumnKind::size);
    ASSERT_TRUE(size);
    const ui::PaneMetrics m = ui::PaneMetrics::make(ui::tab_strip_height());
    app.click(static_cast<std::int32_t>(kPaneX + size->x + size->width / 2),
              static_cast<std::int32_t>(kPaneY + panes::header_top(m) + m.row_height / 2));
    shot = app.screenshot_until("by-size", [&](const RgbaImage& img) { return row_ink(img, 1) < long_ink / 2; });
    ASSERT_TRUE(shot);
    EXPECT_LT(row_ink(*shot, 1), long_ink / 2) << "b.txt now comes first among the files";
    EXPECT_GT(row_ink(*shot, 3), long_ink / 2) << "the long, largest file comes last";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiPointer, ABigFolderShowsTheSizesOfItsRowsAndSortsBySizeOnceTheyAreIn) {
    App app("pointer-big-sort");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    // More items than a listing reads whole before it lists names first; by name the short "f00000"
    // comes first, by size the empty file with the long name.
    for (int i = 0; i < 8000; ++i) {
        std::string name = std::to_string(i);
        // Sparse: "117.7 MB" on screen, nothing on disk.
        const auto path = folder.write("f" + std::string(5 - std::min<std::size_t>(5, name.size()), '0') + name, "");
        std::filesystem::resize_file(path, 123456789);
    }
    folder.write("g-a-rather-long-name-that-weighs-nothing.txt", "");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    auto shot = app.screenshot_until("by-name", [](const RgbaImage& img) { return rows_with_text(img) >= 20; });
    ASSERT_TRUE(shot);
    const panes::FittedColumns fit = panes::fit_column_widths(static_cast<float>(kPaneW));
    const panes::HeaderLayout header =
        panes::header_layout(settings::DEFAULT_COLUMN_ORDER, fit.name, fit.widths);
    const auto size = header.cell_of(settings::ColumnKind::size);
    ASSERT_TRUE(size);
    const auto x0 = static_cast<std::uint32_t>(kPaneX + size->x), x1 = static_cast<std::uint32_t>(x0 + size->width);
    // Every row on screen shows its size, read or not by the time it is drawn: the same text on each
    // (a row drawn before its size was read would show "0 B").
    std::size_t least = SIZE_MAX, most = 0;
    for (std::uint32_t r = 0; r < 20; ++r) {
        least = std::min(least, rows::row_ink(*shot, r, x0, x1));
        most = std::max(most, rows::row_ink(*shot, r, x0, x1));
    }
    EXPECT_GT(least, most * 9 / 10) << "the rows on screen show one size";
    const std::size_t short_ink = row_ink(*shot, 0);

    const ui::PaneMetrics m = ui::PaneMetrics::make(ui::tab_strip_height());
    app.click(static_cast<std::int32_t>(kPaneX + size->x + size->width / 2),
              static_cast<std::int32_t>(kPaneY + panes::header_top(m) + m.row_height / 2));
    shot = app.screenshot_until("by-size", [&](const RgbaImage& img) { return row_ink(img, 0) > 2 * short_ink; });
    ASSERT_TRUE(shot);
    EXPECT_GT(row_ink(*shot, 0), 2 * short_ink) << "the empty file comes first";
    EXPECT_LT(row_ink(*shot, 1), short_ink * 3 / 2) << "then the big files";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// The cursor image the X server shows now.
struct CursorLook {
    unsigned short width = 0, height = 0, xhot = 0, yhot = 0;
    unsigned long serial = 0;
};
std::optional<CursorLook> cursor_look(void* display) {
    auto* d = static_cast<Display*>(display);
    XFixesCursorImage* img = XFixesGetCursorImage(d);
    if (!img) return std::nullopt;
    CursorLook look{img->width, img->height, img->xhot, img->yhot, img->cursor_serial};
    XFree(img);
    return look;
}

TEST(GuiPointer, TheDividerBetweenTwoPanesDragsAndShowsTheResizeCursor) {
    TempDir folder;
    make_tree(folder);
    App app("pointer-divider");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    {
        // A workspace of the folder, split into two panes side by side, as a saved session.
        App writer("pointer-divider-writer");
        ASSERT_TRUE(writer.ready());
        ASSERT_TRUE(writer.launch({folder.path.string()}, {{"XDG_CONFIG_HOME", app.config.string()}}));
        ASSERT_TRUE(writer.wait_for_window()) << writer.stderr_text();
        writer.signal(SIGTERM);
        ASSERT_EQ(writer.wait_for_exit(), 0);
    }
    const fs::path session = app.settings_dir() / "session.ini";
    auto layout = settings::parse_session_ini(read_file(session));
    ASSERT_TRUE(layout);
    settings::PaneSpec one = layout->root;
    layout->root = settings::PaneSpec::make_split(settings::SplitOrientation::side_by_side, 0.5f, one, one);
    std::ofstream(session, std::ios::binary | std::ios::trunc) << settings::format_session_ini(*layout);

    ASSERT_TRUE(app.launch({}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    // The divider: the pane area (888 wide) less its 6-px bar, halved.
    const std::int32_t divider_x = kPaneX + (kPaneW - 6) / 2 + 3;
    auto second_pane_rows = [&](const RgbaImage& img) {
        const std::uint32_t top = kFirstRowTop;
        return ink_pixels(img, static_cast<std::uint32_t>(divider_x + 40), top + 3,
                          static_cast<std::uint32_t>(divider_x + 200), top + kRowHeight - 3);
    };
    auto shot = app.screenshot_until("two-panes", [&](const RgbaImage& img) { return second_pane_rows(img) > 20; });
    ASSERT_TRUE(shot);

    // The cursor over a row, then over the divider.
    // Each look is waited for: on a loaded machine the program may take a while to answer a move.
    app.move_pointer(150, row_y(1));
    std::optional<CursorLook> over_row;
    wait_for([&] {
        over_row = cursor_look(app.display);
        return over_row && over_row->xhot < over_row->width / 4;
    });
    app.move_pointer(divider_x, 300);
    std::optional<CursorLook> over_divider;
    wait_for([&] {
        over_divider = cursor_look(app.display);
        return over_row && over_divider && over_divider->serial != over_row->serial;
    });
    ASSERT_TRUE(over_row && over_divider);
    EXPECT_NE(over_divider->serial, over_row->serial) << "the cursor changed over the divider";
    // The left-right arrow has its hot spot in its middle; the arrow pointer at its tip.
    EXPECT_GT(over_divider->xhot, over_divider->width / 4);
    EXPECT_LT(over_row->xhot, over_row->width / 4);

    // Dragging the divider 200 px to the left moves the second pane's rows with it.
    app.drag(divider_x, 300, divider_x - 200, 300);
    auto moved = [&](const RgbaImage& img) {
        const std::uint32_t top = kFirstRowTop;
        return ink_pixels(img, static_cast<std::uint32_t>(divider_x - 200 + 40), top + 3,
                          static_cast<std::uint32_t>(divider_x - 200 + 200), top + kRowHeight - 3) > 20 &&
               ink_pixels(img, static_cast<std::uint32_t>(divider_x - 140), 300, static_cast<std::uint32_t>(divider_x - 120),
                          400) == 0;
    };
    shot = app.screenshot_until("dragged", moved);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(moved(*shot));
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
    // The saved session keeps the new ratio (about 0.27).
    auto saved = settings::parse_session_ini(read_file(session));
    ASSERT_TRUE(saved && saved->root.split());
    EXPECT_NEAR(saved->root.split()->ratio, (441.0f - 200.0f) / 882.0f, 0.02f);
}

TEST(GuiPointer, ASlowSecondPressOnTheFocusedRowOpensItsRenameBox) {
    App app("pointer-slow-rename");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    make_tree(folder);
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("start", [](const RgbaImage& img) { return rows_with_text(img) == 4; }));
    // Focus b.txt (row 2), then, well past the double-click time, press it again.
    const auto plain = row_fill(app.screenshot("plain").value(), 2);
    app.click(150, row_y(2));
    auto focused = app.screenshot_until("focused", [&](const RgbaImage& img) { return row_fill(img, 2) != plain; });
    ASSERT_TRUE(focused);
    ASSERT_NE(row_fill(*focused, 2), plain) << "the pressed row is drawn focused";
    std::this_thread::sleep_for(600ms);
    app.click(150, row_y(2));
    auto changed_pixels = [&](const RgbaImage& img) {
        std::size_t n = 0;
        const std::uint32_t top = kFirstRowTop + 2 * kRowHeight;
        for (std::uint32_t y = top; y < top + kRowHeight; ++y)
            for (std::uint32_t x = 30; x < 280; ++x) n += differs(img.at(x, y), focused->at(x, y));
        return n;
    };
    auto shot = app.screenshot_until("rename-box", [&](const RgbaImage& img) { return changed_pixels(img) > 150; });
    ASSERT_TRUE(shot);
    EXPECT_GT(changed_pixels(*shot), 150u) << "the rename box covers the row's name";
    // The rows above and below are untouched.
    EXPECT_EQ(row_ink(*shot, 1), row_ink(*focused, 1));
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// Resting the pointer on a pane's view button opens its popup by itself; leaving both the button and
// the popup closes it again.
TEST(GuiPointer, RestingOnTheViewButtonOpensItsPopupAndLeavingClosesIt) {
    App app("view-hover");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("a.txt", "x");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    app.move_pointer(450, 300);
    auto before = app.screenshot_until("shown", [](const RgbaImage& img) { return ink_pixels(img, 30, 94, 300, 110) > 20; });
    ASSERT_TRUE(before);
    before = app.settled("before");
    ASSERT_TRUE(before);
    // The view button ends 8 px inside the one pane's right edge (x 886), in the bottom bar; the popup
    // stands above it, right-aligned with it.
    auto popup_changed = [&](const RgbaImage& img) { return changed_pixels(*before, img, 760, 420, 880, 596); };
    app.move_pointer(826, 619);
    auto open = app.screenshot_until("open", [&](const RgbaImage& img) { return popup_changed(img) > 800; });
    ASSERT_TRUE(open) << "no popup over the view button";
    EXPECT_GT(popup_changed(*open), 800u);
    app.move_pointer(300, 300);
    auto closed = app.screenshot_until("closed", [&](const RgbaImage& img) { return popup_changed(img) < 20; });
    ASSERT_TRUE(closed);
    EXPECT_LT(popup_changed(*closed), 20u) << "the popup stayed after the pointer left";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace folvin::test::gui
