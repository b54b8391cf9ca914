// The Type column in the real window names what an item is: a pipe named like a text file is not
// shown with the text file's type.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include "gui/details_rows.h"
#include "panes/column_widths.h"
#include "panes/details_geometry.h"
#include "settings/view_settings.h"

namespace folvin::test::gui {
namespace {

using namespace rows;

// Pixels of the Type cells of rows a and b that differ, the rows' bands laid over each other.
std::size_t type_cells_differ(const RgbaImage& img, std::uint32_t a, std::uint32_t b) {
    const panes::FittedColumns fit = panes::fit_column_widths(static_cast<float>(kPaneW));
    const panes::HeaderLayout header = panes::header_layout(settings::DEFAULT_COLUMN_ORDER, fit.name, fit.widths);
    const auto cell = header.cell_of(settings::ColumnKind::type);
    if (!cell) return 0;
    const auto x0 = static_cast<std::uint32_t>(kPaneX + cell->x), x1 = static_cast<std::uint32_t>(kPaneX + cell->right());
    std::size_t n = 0;
    for (std::uint32_t dy = 3; dy < kRowHeight - 3; ++dy)
        for (std::uint32_t x = x0; x < x1 && x < img.width; ++x)
            if (differs(img.at(x, row_top(a) + dy), img.at(x, row_top(b) + dy))) ++n;
    return n;
}

TEST(GuiItemTypes, APipeIsNotShownWithTheTypeOfItsName) {
    App app("item-types");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("a.txt", "");
    folder.write("b.txt", "");
    ASSERT_EQ(::mkfifo((folder.path / "c.txt").c_str(), 0600), 0);
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    app.move_pointer(450, 600);  // below the rows: none of them is hovered
    ASSERT_TRUE(app.screenshot_until("listed", [](const RgbaImage& img) { return rows_with_text(img) >= 3; }));
    auto shot = app.settled("settled");
    ASSERT_TRUE(shot);
    ASSERT_EQ(rows_with_text(*shot), 3u);
    // Two text files show one type; the pipe shows another.
    EXPECT_EQ(type_cells_differ(*shot, 0, 1), 0u) << "the two text files' types differ";
    EXPECT_GT(type_cells_differ(*shot, 1, 2), 20u) << "the pipe is shown with the type of its name";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace folvin::test::gui
