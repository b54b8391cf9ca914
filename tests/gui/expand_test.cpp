// Folder expansion in the real window: a press on a folder row's arrow lists the folder's children
// under it, one level in, and a second press folds them away again.
#include <gtest/gtest.h>

#include <csignal>

#include "gui/details_rows.h"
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

}  // namespace
}  // namespace folvin::test::gui
