// Folder expansion in the real window: a press on a folder row's arrow lists the folder's children
// under it, one level in, and a second press folds them away again.
#include <gtest/gtest.h>

#include <csignal>

#include "gui/details_rows.h"
#include "panes/bottom_bar.h"
#include "panes/column_widths.h"
#include "panes/details_geometry.h"
#include "settings/view_settings.h"

namespace folvin::test::gui {
namespace {

using namespace rows;

// Window x of the arrow of a row at depth 0: the start of the Name cell.
std::int32_t expander_x() {
    const panes::FittedColumns fit = panes::fit_column_widths(static_cast<float>(kPaneW));
    const panes::HeaderLayout header = panes::header_layout(settings::DEFAULT_COLUMN_ORDER, fit.name, fit.widths);
    return static_cast<std::int32_t>(kPaneX + header.name.x + 6);
}

TEST(GuiExpand, TheArrowOfAFolderRowListsItsChildrenUnderItAndFoldsThemAway) {
    App app("expand");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("box/child-a.txt", "1");
    folder.write("box/child-bb.txt", "22");
    folder.write("box/child-ccc.txt", "333");
    folder.write("zz-last.txt", "x");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    // The folder "box", then the one file.
    auto folded = app.screenshot_until("folded", [](const RgbaImage& img) { return rows_with_text(img) == 2; });
    ASSERT_TRUE(folded);
    ASSERT_EQ(rows_with_text(*folded), 2u);
    const auto file_left = row_ink_left(*folded, 1);
    ASSERT_TRUE(file_left);

    app.click(expander_x(), row_centre(0));
    auto open = app.screenshot_until("expanded", [](const RgbaImage& img) { return rows_with_text(img) == 5; });
    ASSERT_TRUE(open) << app.stderr_text();
    ASSERT_EQ(rows_with_text(*open, 8), 5u) << "box, its three children, then zz-last.txt";
    // The children stand one level in (16 px) from where a top-level file row starts; the last file
    // moved down to row 4 and starts where it did.
    for (std::uint32_t r = 1; r <= 3; ++r) {
        const auto left = row_ink_left(*open, r);
        ASSERT_TRUE(left) << "row " << r;
        EXPECT_NEAR(static_cast<int>(*left), static_cast<int>(*file_left) + 16, 2) << "row " << r;
    }
    EXPECT_EQ(row_ink_left(*open, 4), file_left);
    // Three different names, the shortest first (sorted by name): child-a.txt is the narrowest.
    EXPECT_LT(row_ink(*open, 1) + 20, row_ink(*open, 3));
    EXPECT_NE(row_ink(*open, 2), row_ink(*open, 3));
    // The folder's own row keeps its name; only its arrow turned.
    EXPECT_EQ(row_ink(*open, 0, 60), row_ink(*folded, 0, 60));
    EXPECT_NE(row_ink(*open, 0, 8, 60), row_ink(*folded, 0, 8, 60));

    app.click(expander_x(), row_centre(0));
    auto again = app.screenshot_until("folded-again", [](const RgbaImage& img) { return rows_with_text(img) == 2; });
    ASSERT_TRUE(again);
    EXPECT_EQ(rows_with_text(*again), 2u);
    EXPECT_EQ(row_ink_left(*again, 1), file_left);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// Expand All lists every folder's items in one flat list; a file made in the folder by another program
// lists the folder again, and the list stays expanded, with the new file among the rest.
TEST(GuiExpand, ExpandAllStaysExpandedWhenTheFolderChanges) {
    App app("expand-all-watch");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    for (int d = 0; d < 10; ++d)
        for (int f = 0; f < 20; ++f)
            folder.write("d" + std::to_string(d) + "/f" + std::to_string(100 + f) + ".txt", "x");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("folders", [](const RgbaImage& img) { return rows_with_text(img, 24) == 10; }));
    // The Expand All button of the bottom bar.
    const panes::BottomBarLayout bar = panes::BottomBarLayout::make(kPaneW, 640 - 2 * kPaneY, 1, 0, 0, 0);
    app.click(static_cast<std::int32_t>(kPaneX + bar.tree.x + bar.tree.w / 2),
              static_cast<std::int32_t>(kPaneY + bar.tree.y + bar.tree.h / 2));
    auto expanded = app.screenshot_until("expanded", [](const RgbaImage& img) { return rows_with_text(img, 24) == 24; });
    ASSERT_TRUE(expanded) << app.stderr_text();
    ASSERT_EQ(rows_with_text(*expanded, 24), 24u) << "the pane is full of the folders' items";
    // The first file row (after the ten folders) becomes the new file's, which sorts before the others.
    folder.write("a-new.txt", "n");
    auto after = app.screenshot_until("after", [&](const RgbaImage& img) {
        return changed_pixels(img, *expanded, 40, row_top(10) + 3, 300, row_top(10) + kRowHeight - 3) > 20;
    }, std::chrono::seconds(5));
    ASSERT_TRUE(after);
    EXPECT_EQ(rows_with_text(*after, 24), 24u) << "still every folder's items, not the top level alone";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace folvin::test::gui
