// Texts and controls fitting the room the window gives them: the view popup as wide as its longest
// view name, column headers that stay told apart in a small window, and the like.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <csignal>
#include <cstdint>
#include <map>
#include <optional>

#include "gui/details_rows.h"
#include "gui/gui_harness.h"
#include "gui/saved_layouts.h"
#include "gui/view_popup.h"
#include "panes/bottom_bar.h"
#include "panes/column_widths.h"
#include "panes/details_geometry.h"
#include "settings/view_settings.h"

namespace folvin::test::gui {
namespace {

using namespace std::chrono_literals;

// Whether a pixel is within `tolerance` of a colour in every channel.
bool near(const RgbaImage& img, std::uint32_t x, std::uint32_t y, const std::uint8_t* colour, int tolerance = 24) {
    return !differs(img.at(x, y), colour, tolerance);
}

TEST(GuiFitting, TheViewPopupIsWideEnoughForEveryViewName) {
    App app("fit-view-popup");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;  // empty: nothing but the popup draws in the rows' area
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.settled("before"));

    const panes::BottomBarLayout l = panes::BottomBarLayout::make(rows::kPaneW, kPaneH, 1, 0, 0, 0);
    const auto bx = static_cast<std::int32_t>(rows::kPaneX + l.view_x + l.view_w / 2);
    const auto by = static_cast<std::int32_t>(rows::kPaneY + l.row_y + l.row_h / 2);
    app.click(bx, by);
    // The popup's right edge stands over the view button's; its first row is "Extra Large Icons".
    const auto right = static_cast<std::uint32_t>(rows::kPaneX + l.view_x + l.view_w);
    const auto top = static_cast<std::uint32_t>(rows::kPaneY + l.view_popup_rect().y);
    const std::uint32_t row_top = top + 5, row_bottom = top + 5 + 30;
    auto shot = app.screenshot_until("open", [&](const RgbaImage& img) {
        return ink_pixels(img, right - 120, row_top + 4, right - 8, row_bottom - 4) > 30;
    });
    ASSERT_TRUE(shot);
    shot = app.settled("open-settled");
    ASSERT_TRUE(shot);

    // The popup's panel colour just inside its right edge, above the row's text; the panel is one flat
    // colour up to its frame.
    const std::uint8_t* panel = shot->at(right - 4, row_top + 3);
    std::uint32_t left = right - 4;
    while (left > 20 && near(*shot, left - 1, row_top + 3, panel, 3)) --left;
    // The text of the row: every column right of the glyph (28 px in) with a pixel off the panel.
    std::optional<std::uint32_t> first, last;
    for (std::uint32_t x = left + 28; x < right; ++x)
        for (std::uint32_t y = row_top + 6; y < row_bottom - 6; ++y)
            if (!near(*shot, x, y, panel)) {
                if (!first) first = x;
                last = x;
                break;
            }
    ASSERT_TRUE(first && last);
    // Cut to the old 86 px with "…" it was at most 86 wide; whole, "Extra Large Icons" is wider than 100.
    EXPECT_GT(*last - *first, 100u) << "the name is cut";
    EXPECT_LT(*last, right - 8) << "the name runs to the popup's edge";
    EXPECT_LT(left, right - 132) << "the popup kept its narrow width";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiFitting, BackFromAFolderWithALongNameThePathBarShowsTheFolderItIsIn) {
    App app("fit-path-back");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    const std::string child(100, 'D');
    folder.mkdir(child);
    folder.write(child + "/a.txt", "x");
    folder.write(child + "/b.txt", "x");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    // The path field of the lone pane: x 158 … 888, its last 32 px the spot where a press starts typing.
    const std::uint32_t field_x = 158, field_end = 888, top = 40, bottom = 60;
    auto initial = app.screenshot_until("parent", [](const RgbaImage& img) { return rows::rows_with_text(img) == 1; });
    ASSERT_TRUE(initial);
    initial = app.settled("parent-settled");
    ASSERT_TRUE(initial);
    app.click(150, rows::row_centre(0));
    app.click(150, rows::row_centre(0));
    ASSERT_TRUE(app.screenshot_until("child", [](const RgbaImage& img) { return rows::rows_with_text(img) == 2; }));
    app.chord("Alt_L+Left");
    auto back = app.screenshot_until("back", [](const RgbaImage& img) { return rows::rows_with_text(img) == 1; });
    ASSERT_TRUE(back);
    back = app.settled("back-settled");
    ASSERT_TRUE(back);
    // The trail stands where it stood before going in: its start, up to the folder the tab is in, in place.
    EXPECT_LT(changed_pixels(*initial, *back, field_x, top, field_x + 160, bottom), 10u)
        << "the path bar scrolled away from the current folder";
    // The long name after it ends before the typing spot.
    EXPECT_EQ(ink_pixels(*back, field_end - 30, top, field_end - 2, bottom), 0u) << "the trail covers the typing spot";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiFitting, BesideTheDetailPanelTheColumnsAreFittedToTheListsWidth) {
    App app("fit-detail-columns");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("a.txt", "12345");
    // One pane whose tab shows the side detail panel, 280 px wide, at its right.
    settings::LayoutNode one;
    one.root = one_tab_leaf(folder.path);
    settings::TabSpec& t = one.root.leaf()->tabs.front();
    t.detail_off = false;
    t.detail_size = 280.0f;
    std::filesystem::create_directories(app.settings_dir());
    std::ofstream(app.settings_dir() / "session.ini", std::ios::binary) << settings::format_session_ini(one);
    ASSERT_TRUE(app.launch({}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    // The list keeps 888 − 280 = 608 px; its columns are those of a pane that wide, every one of them
    // left of the panel: Size, the last, ends at the panel's edge with the row's "5 B" at its right end.
    const float list_w = rows::kPaneW - 280.0f;
    const panes::FittedColumns fit = panes::shown_column_widths(panes::default_column_basis(), list_w);
    const panes::HeaderLayout h = panes::header_layout(settings::DEFAULT_COLUMN_ORDER, fit.name, fit.widths);
    const auto size = h.cell_of(settings::ColumnKind::size);
    ASSERT_TRUE(size) << "the Size column shown at this width";
    ASSERT_LE(size->right(), list_w + 0.5f);
    const auto x1 = static_cast<std::uint32_t>(rows::kPaneX + size->right()) - 4;
    const std::uint32_t header_top = rows::kPaneY + 30 + 28 + 4 + 3;
    const auto size_ink = [&](const RgbaImage& img) {
        return std::pair{ink_pixels(img, x1 - 40, header_top, x1, header_top + 16),
                         ink_pixels(img, x1 - 30, rows::row_top(0) + 3, x1, rows::row_top(0) + rows::kRowHeight - 3)};
    };
    auto shot = app.screenshot_until("list", [&](const RgbaImage& img) { return rows::rows_with_text(img) == 1; });
    ASSERT_TRUE(shot);
    shot = app.settled("list-settled");
    ASSERT_TRUE(shot);
    const auto [header, value] = size_ink(*shot);
    EXPECT_GT(header, 15u) << "no Size header left of the panel";
    EXPECT_GT(value, 10u) << "no size value left of the panel";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

const std::map<std::string, std::string> kChinese = {{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", "zh_CN"}};

TEST(GuiFitting, InASmallChineseWindowTheFoldersAndFilesHeadersReadApart) {
    App app("fit-headers-zh");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("a.txt", "x");
    folder.mkdir("b");
    ASSERT_TRUE(app.launch({folder.path.string()}, kChinese));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    app.resize(640, 480);
    ASSERT_TRUE(app.wait_for_size(640, 480));
    // The one pane is 628 wide; its columns are fitted to that width.
    const float pane_w = 640 - 12;
    const panes::FittedColumns fit = panes::shown_column_widths(panes::default_column_basis(), pane_w);
    const panes::HeaderLayout h = panes::header_layout(settings::DEFAULT_COLUMN_ORDER, fit.name, fit.widths);
    const auto folders = h.cell_of(settings::ColumnKind::folders), files = h.cell_of(settings::ColumnKind::files);
    ASSERT_TRUE(folders && files) << "both columns shown at this width";
    const std::uint32_t top = rows::kPaneY + 30 + 28 + 4 + 3, bottom = top + 22 - 6;
    const auto cell_ink = [&](const RgbaImage& img, const panes::HeaderCell& c) {
        const auto x = static_cast<std::uint32_t>(rows::kPaneX + c.x + 4);
        return ink_pixels(img, x, top, x + static_cast<std::uint32_t>(c.width) - 6, bottom);
    };
    auto shot = app.screenshot_until("headers", [&](const RgbaImage& img) {
        return img.width == 640 && cell_ink(img, *folders) > 20 && cell_ink(img, *files) > 20;
    });
    ASSERT_TRUE(shot && shot->width == 640);
    shot = app.settled("headers-settled");
    ASSERT_TRUE(shot);
    // The two cells' texts: cut alike ("文件…" twice) they are equally long; "文件夹" and "文件" are not.
    const auto extent = [&](const panes::HeaderCell& c) {
        const auto x0 = static_cast<std::uint32_t>(rows::kPaneX + c.x + 4);
        const auto x1 = x0 + static_cast<std::uint32_t>(c.width) - 6;
        std::optional<std::uint32_t> first, last;
        const std::uint8_t* bg = shot->at(x1 - 1, top);  // the header's background at the cell's right end
        for (std::uint32_t x = x0; x < x1; ++x)
            for (std::uint32_t y = top; y < bottom; ++y)
                if (differs(shot->at(x, y), bg, 40)) {
                    if (!first) first = x;
                    last = x;
                    break;
                }
        return first ? *last - *first + 1 : 0u;
    };
    const std::uint32_t wf = extent(*folders), ws = extent(*files);
    EXPECT_GT(std::max(wf, ws), std::min(wf, ws) + 6) << "the Folders and Files headers read the same: " << wf << " " << ws;
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace folvin::test::gui
