// Batch rename in the real window over more than a flat list: after Select All over opened folders
// (Expand All, or each folder opened with its arrow) the bar counts every selected item, Apply renames
// the files inside the folders as well as the top-level one, and Ctrl+Z gives every name back; in the
// column view the column shows the new names while the bar is open, and a press on an item edits its
// new name by hand, as in the details list.
#include <gtest/gtest.h>

#include <csignal>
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
#include "settings/view_settings.h"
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

}  // namespace
}  // namespace folvin::test::gui
