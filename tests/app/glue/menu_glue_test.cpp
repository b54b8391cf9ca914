// What a right press in a pane opens the context menu on, in every view (the details list across
// opened folders, the column view's items and columns, the gallery's large item), and what the
// program does with the menu thread's results: folders "Open" was given shown in the pane, a folder
// made in a column of the column view selected there with its name open for editing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/glue/menu_glue.h"
#include "app/pointer_fixture.h"
#include "files/listing.h"
#include "files/tags.h"
#include "menus/shell_results.h"
#include "panes/bottom_bar.h"
#include "panes/tab_jobs.h"
#include "panes/views/gallery.h"
#include "platform/text_clipboard.h"

namespace folvin::app {
namespace {

namespace fs = std::filesystem;
using namespace pointer_support;

// A menu thread that is never started: the channels stand, and nothing runs.
bool no_thread(std::string, std::function<void()>) { return true; }

struct MenuGlue : PointerFixture, ::testing::Test {
    // A right press at a window point; the menu's target paths (empty when no menu opened).
    std::vector<fs::path> right_press(float x, float y) {
        move(x, y);
        ui->context_menu.close();
        open_pane_context_menu(*ui, text, W, H, no_thread);
        return ui->context_menu.is_open ? ui->context_menu.targets : std::vector<fs::path>{};
    }
    float top() const {
        return ui::tab_strip_height() + ui::PaneMetrics::make(ui::tab_strip_height()).nav_height +
               4 * settings::SPACING.load();
    }
    std::pair<float, float> column_row(std::size_t column, std::size_t row) {
        const panes::LeafRect r = rect(leaf().id);
        return {r.x + 220.0f * static_cast<float>(column) + 80 - tab().columns_scroll_x(r.w),
                r.y + top() + (static_cast<float>(row) + 0.5f) * ui::row_height()};
    }
    void open_alpha_column() {
        tab().view_mode = panes::ViewMode::column_view;
        tab().reset_columns();
        const auto [x, y] = column_row(0, 0);
        click(x, y, 1.0);
        const fs::path alpha = dir.path / "alpha";
        if (tab().pending_listings.contains(panes::path_key(alpha)))
            tab().ingest_children_chunk(alpha, *files::list_location(alpha), true);
        ASSERT_EQ(tab().column_entries(1).size(), 1u);
    }
};

TEST_F(MenuGlue, ASelectedItemsMenuActsOnTheWholeSelectionAcrossOpenedFolders) {
    const fs::path alpha = dir.path / "alpha";
    tab().toggle_expanded(text, alpha);
    tab().ingest_children_chunk(alpha, *files::list_location(alpha), true);
    tab().refresh(text);
    tab().toggle_select(text, alpha / "inner.txt");
    tab().toggle_select(text, dir.path / "a_small.txt");
    // On a_small.txt: both selected files, the clicked one first.
    auto [x, y] = row_point(row_of("a_small.txt"));
    EXPECT_EQ(right_press(x, y), (std::vector<fs::path>{dir.path / "a_small.txt", alpha / "inner.txt"}));
    EXPECT_TRUE(ui->context_menu.selection);
    EXPECT_EQ(ui->menu_primary_path, dir.path / "a_small.txt");
    // On inner.txt, in the opened folder: the same two, inner.txt first.
    std::tie(x, y) = row_point(row_of("inner.txt"));
    EXPECT_EQ(right_press(x, y), (std::vector<fs::path>{alpha / "inner.txt", dir.path / "a_small.txt"}));
    // A selected folder carries its loaded child: only the folder goes, as with the keys, and it comes
    // first when its child is the one clicked.
    tab().toggle_select(text, alpha);
    ASSERT_TRUE(tab().is_selected(alpha / "inner.txt"));
    EXPECT_EQ(right_press(x, y), (std::vector<fs::path>{alpha, dir.path / "a_small.txt"}));
    // An item outside the selection: that item alone.
    std::tie(x, y) = row_point(row_of("c_mid.txt"));
    EXPECT_EQ(right_press(x, y), (std::vector<fs::path>{dir.path / "c_mid.txt"}));
}

// The Tags submenu goes to every selected item: a ticked folder and its ticked children each, where
// the commands take the top-most paths only.
TEST_F(MenuGlue, TheTagsOfASelectedItemsMenuGoToEverySelectedItem) {
    const fs::path alpha = dir.path / "alpha";
    tab().toggle_expanded(text, alpha);
    tab().ingest_children_chunk(alpha, *files::list_location(alpha), true);
    tab().refresh(text);
    tab().toggle_select(text, alpha);  // with its loaded child
    tab().toggle_select(text, dir.path / "a_small.txt");
    ASSERT_TRUE(tab().is_selected(alpha / "inner.txt"));
    auto [x, y] = row_point(row_of("inner.txt"));
    EXPECT_EQ(right_press(x, y), (std::vector<fs::path>{alpha, dir.path / "a_small.txt"}));
    EXPECT_EQ(ui->context_menu.tag_targets, (std::vector<fs::path>{dir.path / "a_small.txt", alpha, alpha / "inner.txt"}));
    const std::uint32_t tag = files::with_tag_store_read([](const files::TagStore& s) { return s.tags.front().id; });
    run_context_menu_action(*ui, menus::menu_action::ToggleTag{tag}, text, area());
    files::with_tag_store_read([&](const files::TagStore& s) {
        EXPECT_TRUE(s.has_tag(alpha, tag));
        EXPECT_TRUE(s.has_tag(alpha / "inner.txt", tag)) << "the ticked child is tagged itself";
        EXPECT_TRUE(s.has_tag(dir.path / "a_small.txt", tag));
        EXPECT_FALSE(s.has_tag(dir.path / "c_mid.txt", tag));
        return 0;
    });
    run_context_menu_action(*ui, menus::menu_action::ToggleTag{tag}, text, area());  // taken off again
    // Over an item that is not selected, the tags go to it alone.
    std::tie(x, y) = row_point(row_of("c_mid.txt"));
    right_press(x, y);
    EXPECT_EQ(ui->context_menu.tag_targets, std::vector<fs::path>{dir.path / "c_mid.txt"});
}

TEST_F(MenuGlue, TheColumnViewsItemsAndColumnsGiveTheirOwnMenus) {
    open_alpha_column();
    // An item of the second column: its own menu.
    auto [x, y] = column_row(1, 0);
    EXPECT_EQ(right_press(x, y), (std::vector<fs::path>{dir.path / "alpha/inner.txt"}));
    EXPECT_TRUE(ui->context_menu.selection);
    // Below the second column's item: that column's folder.
    std::tie(x, y) = column_row(1, 6);
    EXPECT_EQ(right_press(x, y), (std::vector<fs::path>{dir.path / "alpha"}));
    EXPECT_FALSE(ui->context_menu.selection);
    // Below the first column's items: the tab's folder.
    std::tie(x, y) = column_row(0, 8);
    EXPECT_EQ(right_press(x, y), (std::vector<fs::path>{dir.path}));
}

TEST_F(MenuGlue, TheGallerysLargeItemGivesItsMenu) {
    tab().view_mode = panes::ViewMode::gallery;
    const std::size_t small = row_of("a_small.txt");
    tab().gallery_target = tab().gallery_shown = static_cast<float>(small);
    const panes::LeafRect r = rect(leaf().id);
    const float bar = panes::bottom_bar_height(leaf().bottom_bar_reveal, leaf().rename_band);
    const panes::GalleryLayout l = panes::gallery_layout(tab(), 0, 0, r.w, r.h, bar);
    const ui::Rect fit = panes::gallery_image_rect(l.image);
    EXPECT_EQ(right_press(r.x + fit.x + fit.w / 2, r.y + fit.y + fit.h / 2),
              (std::vector<fs::path>{dir.path / "a_small.txt"}));
    EXPECT_TRUE(ui->context_menu.selection);
}

TEST_F(MenuGlue, FoldersTheMenuOpensShowInThePane) {
    const platform::TextClipboard clip;
    menus::take_shell_results();
    // One folder: the pane's tab goes there.
    menus::push_shell_result(menus::ShellOpenFolders{{dir.path / "alpha"}});
    EXPECT_TRUE(drain_context_menu(*ui, text, clip, area()));
    EXPECT_EQ(tab().location, dir.path / "alpha");
    EXPECT_EQ(leaf().tabs.size(), 1u);
    // Two: each in a new tab of the pane, the last one shown.
    menus::push_shell_result(menus::ShellOpenFolders{{dir.path / "alpha", dir.path / "beta"}});
    drain_context_menu(*ui, text, clip, area());
    ASSERT_EQ(leaf().tabs.size(), 3u);
    EXPECT_EQ(leaf().tabs[1].location, dir.path / "alpha");
    EXPECT_EQ(leaf().tabs[2].location, dir.path / "beta");
    EXPECT_EQ(leaf().active, 2u);
}

TEST_F(MenuGlue, AFolderMadeInAColumnIsSelectedThereAndOpenForItsName) {
    open_alpha_column();
    const fs::path made = dir.mkdir("alpha/untitled folder");
    const platform::TextClipboard clip;
    menus::take_shell_results();
    menus::push_shell_result(menus::ShellFolderCreated{made});
    drain_context_menu(*ui, text, clip, area());
    ASSERT_GE(tab().columns.size(), 2u);
    EXPECT_EQ(tab().column_selected[1], made);
    EXPECT_EQ(tab().focus, made);
    ASSERT_TRUE(ui->rename_editor);
    EXPECT_EQ(ui->rename_editor->target, made);
}

}  // namespace
}  // namespace folvin::app
