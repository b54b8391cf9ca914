// Folder expansion in the real window: a press on a folder row's arrow lists the folder's children
// under it, one level in, and a second press folds them away again; Expand All keeps its flat list
// when a file is made; and a folder opened by its arrow, by Right or by Expand All follows what another
// program makes and removes in it, its Files count with it, also once it is closed and opened again,
// with the new size of a file written over meanwhile; folder rows on screen follow their folders' own
// times (counts, arrow, Date Modified); Right or the arrow's place opens a folder counted empty; and
// Expand All walks past any number of empty folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>

#include "gui/details_rows.h"
#include "gui/filter_box.h"
#include "panes/bottom_bar.h"
#include "panes/column_widths.h"
#include "panes/details_geometry.h"
#include "settings/view_settings.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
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

// The Expand All button of the bottom bar, pressed.
void press_expand_all(App& app) {
    const panes::BottomBarLayout bar = panes::BottomBarLayout::make(kPaneW, 640 - 2 * kPaneY, 1, 0, 0, 0);
    app.click(static_cast<std::int32_t>(kPaneX + bar.tree.x + bar.tree.w / 2),
              static_cast<std::int32_t>(kPaneY + bar.tree.y + bar.tree.h / 2));
}

// Pixels of the name band (x 40 … 300) of row `ra` in one screenshot that differ from row `rb` in another.
std::size_t name_band_difference(const RgbaImage& a, std::uint32_t ra, const RgbaImage& b, std::uint32_t rb) {
    std::size_t n = 0;
    for (std::uint32_t y = 3; y < kRowHeight - 3; ++y)
        for (std::uint32_t x = 40; x < 300; ++x)
            if (differs(a.at(x, row_top(ra) + y), b.at(x, row_top(rb) + y))) ++n;
    return n;
}

// Expand All lists every folder's items in one flat list; a file made in the folder by another program
// comes into it at its place, and the list stays expanded, with the new file among the rest.
TEST(GuiExpand, ExpandAllStaysExpandedWhenTheFolderChanges) {
    App app("expand-all-watch");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    for (int d = 0; d < 10; ++d)
        for (int f = 0; f < 20; ++f)
            folder.write("d" + std::to_string(d) + "/f" + std::to_string(100 + f) + "-" + std::to_string(d) + ".txt", "x");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_showing("folders", [](const RgbaImage& img) { return rows_with_text(img, 24) == 10; }));
    press_expand_all(app);
    ASSERT_TRUE(app.screenshot_showing("expanded", [](const RgbaImage& img) { return rows_with_text(img, 24) == 24; }))
        << app.stderr_text();
    auto expanded = app.settled("expanded-settled");
    ASSERT_TRUE(expanded);
    ASSERT_EQ(rows_with_text(*expanded, 24), 24u) << "the pane is full of the folders' items";
    // The first file row (after the ten folders) becomes the new file's, which sorts before the others
    // (each has a name of its own): the rows from there on move down by one, the folders above stay.
    const auto moved_down = [&](const RgbaImage& img) {
        if (name_band_difference(img, 10, *expanded, 10) < 20) return false;
        for (std::uint32_t r = 10; r < 22; ++r)
            if (name_band_difference(img, r + 1, *expanded, r) > 0) return false;
        return true;
    };
    folder.write("a-new.txt", "n");
    auto after = app.screenshot_until("after", moved_down, std::chrono::seconds(5));
    ASSERT_TRUE(after);
    EXPECT_TRUE(moved_down(*after)) << "the new file's row is not at its place";
    for (std::uint32_t r = 0; r < 10; ++r) EXPECT_EQ(name_band_difference(*after, r, *expanded, r), 0u) << "folder row " << r;
    EXPECT_EQ(rows_with_text(*after, 24), 24u) << "still every folder's items, not the top level alone";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// Expand All walks the whole tree however many of the folders listed at once are empty: behind forty
// empty folders, zzz and zzz/inner are listed too, and the filter finds zzz/inner/aab.txt.
TEST(GuiExpand, ExpandAllGoesOnPastEmptyFolders) {
    App app("expand-all-empty");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    for (int i = 0; i < 40; ++i) fs::create_directory(folder.path / ((i < 10 ? "m0" : "m") + std::to_string(i)));
    folder.write("zzz/aaa.txt", "a");
    folder.write("zzz/inner/aab.txt", "b");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_showing("folders", [](const RgbaImage& img) { return rows_with_text(img, 24) == 24; }));
    press_expand_all(app);
    app.move_pointer(450, 400);
    focus_filter(app, "filter-focused");
    app.type("aab");
    auto found = app.screenshot_until("found", [](const RgbaImage& img) { return rows_with_text(img, 4) == 1; },
                                      std::chrono::seconds(15));
    ASSERT_TRUE(found);
    EXPECT_EQ(rows_with_text(*found, 4), 1u) << "zzz/inner/aab.txt is not listed: the walk stopped";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// The ways a folder's items come under it: its arrow, Right on its focused row, and Expand All.
enum class Opening { arrow, right_key, expand_all };

// Ink of a cell of a row in the lone pane.
std::size_t cell_ink(const RgbaImage& img, std::uint32_t row, settings::ColumnKind kind, const RgbaImage* other = nullptr) {
    const panes::FittedColumns fit = panes::fit_column_widths(static_cast<float>(kPaneW));
    const auto cell = panes::header_layout(settings::DEFAULT_COLUMN_ORDER, fit.name, fit.widths).cell_of(kind);
    if (!cell) return 0;
    const auto x0 = static_cast<std::uint32_t>(kPaneX + cell->x), x1 = static_cast<std::uint32_t>(kPaneX + cell->right());
    if (other) return changed_pixels(img, *other, x0, row_top(row) + 3, x1, row_top(row) + kRowHeight - 3);
    return ink_pixels(img, x0, row_top(row) + 3, x1, row_top(row) + kRowHeight - 3);
}

// folder01 … folder03 and a file: folder03 (row 2) holds a.txt and b.txt. Opened the given way, folder03
// shows a file another program makes in it within two seconds, with its Files count; closed and
// opened again after more changes, it shows the items it holds now.
void follow_an_opened_folder(Opening how, const std::string& name) {
    App app("expand-follow-" + name);
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("folder01/x1.txt", "1");
    folder.write("folder02/x2.txt", "2");
    folder.write("folder03/a.txt", "a");
    folder.write("folder03/b.txt", "bb");
    folder.write("zz.txt", "z");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_showing("start", [](const RgbaImage& img) { return rows_with_text(img) == 4; }));
    // Rows once folder03 is open: its items under it, or every folder's items after the folders.
    const std::uint32_t others = how == Opening::expand_all ? 6 : 4;
    const auto open_or_close = [&](bool opening, const std::string& label) {
        switch (how) {
            case Opening::arrow: app.click(expander_x(), row_centre(2)); break;
            case Opening::right_key:
                // Right opens the focused folder, Left closes it.
                if (opening) {
                    ASSERT_TRUE(app.input_then_wait(label + "-focus", [&] { app.click(150, row_centre(2)); }));
                    app.key("Right");
                } else {
                    app.key("Left");
                }
                break;
            case Opening::expand_all: press_expand_all(app); break;
        }
        app.move_pointer(450, 560);  // off the rows: no hover mark
    };
    open_or_close(true, "open");
    ASSERT_TRUE(app.screenshot_showing("open", [&](const RgbaImage& img) {
        return rows_with_text(img, 12) == others + 2 && cell_ink(img, 2, settings::ColumnKind::files) > 5;
    })) << "folder03 did not open";
    auto open = app.settled("open-settled");
    ASSERT_TRUE(open);

    // Another program makes a file in folder03: it is listed, and folder03's Files count goes from 2 to 3.
    folder.write("folder03/new.txt", "new");
    auto made = app.screenshot_until("made", [&](const RgbaImage& img) {
        return rows_with_text(img, 12) == others + 3 && cell_ink(img, 2, settings::ColumnKind::files, &*open) > 5;
    }, std::chrono::seconds(2));
    ASSERT_TRUE(made);
    EXPECT_EQ(rows_with_text(*made, 12), others + 3) << "the new file is not listed";
    EXPECT_GT(cell_ink(*made, 2, settings::ColumnKind::files, &*open), 5u) << "folder03's Files count stayed";

    // Closed, then changed: a.txt goes, two files come. Opened again, it lists b.txt, c1.txt, c2.txt
    // and new.txt.
    open_or_close(false, "close");
    ASSERT_TRUE(app.screenshot_showing("closed", [&](const RgbaImage& img) { return rows_with_text(img, 12) == 4; }));
    ASSERT_TRUE(app.settled("closed-settled"));
    ASSERT_TRUE(fs::remove(folder.path / "folder03/a.txt"));
    folder.write("folder03/c1.txt", "c");
    folder.write("folder03/c2.txt", "c");
    open_or_close(true, "reopen");
    auto again = app.screenshot_until("reopened", [&](const RgbaImage& img) {
        return rows_with_text(img, 12) == others + 4;
    }, std::chrono::seconds(3));
    ASSERT_TRUE(again);
    EXPECT_EQ(rows_with_text(*again, 12), others + 4) << "folder03 shows the items it held before";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiExpand, AFolderOpenedByItsArrowFollowsItsItems) { follow_an_opened_folder(Opening::arrow, "arrow"); }
TEST(GuiExpand, AFolderOpenedByRightFollowsItsItems) { follow_an_opened_folder(Opening::right_key, "right"); }
TEST(GuiExpand, TheFoldersOfExpandAllFollowTheirItems) { follow_an_opened_folder(Opening::expand_all, "all"); }

// A folder opened by its arrow and closed again, whose file another program then writes over with more
// bytes (its name stays): opened again, the file's row shows its new size.
TEST(GuiExpand, AFolderOpenedAgainShowsTheNewSizeOfAFileWrittenWhileItWasClosed) {
    App app("expand-reopen-rewritten");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    const fs::path alpha = folder.write("box/alpha.txt", "1");
    folder.write("zz.txt", "z");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_showing("start", [](const RgbaImage& img) { return rows_with_text(img) == 2; }));
    app.click(expander_x(), row_centre(0));
    app.move_pointer(450, 560);  // off the rows: no hover mark
    ASSERT_TRUE(app.screenshot_showing("open", [](const RgbaImage& img) {
        return rows_with_text(img) == 3 && cell_ink(img, 1, settings::ColumnKind::size) > 5;
    }));
    const auto open = app.settled("open-settled");
    ASSERT_TRUE(open);
    app.click(expander_x(), row_centre(0));
    app.move_pointer(450, 560);
    ASSERT_TRUE(app.screenshot_showing("closed", [](const RgbaImage& img) { return rows_with_text(img) == 2; }));
    ASSERT_TRUE(app.settled("closed-settled"));
    {
        std::ofstream out(alpha, std::ios::binary | std::ios::trunc);
        out << std::string(5 * 1024 * 1024, 'x');
    }
    app.click(expander_x(), row_centre(0));
    app.move_pointer(450, 560);
    auto again = app.screenshot_until("reopened", [&](const RgbaImage& img) {
        return rows_with_text(img) == 3 && cell_ink(img, 1, settings::ColumnKind::size, &*open) > 5;
    }, std::chrono::seconds(5));
    ASSERT_TRUE(again);
    EXPECT_EQ(rows_with_text(*again), 3u);
    EXPECT_GT(cell_ink(*again, 1, settings::ColumnKind::size, &*open), 5u) << "alpha.txt still shows its old size";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// Sets a path's modification time to 2001 (links not followed).
void make_old(const fs::path& p) {
    const timespec t[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// Ink of the place of a depth-0 row's arrow.
std::size_t arrow_ink(const RgbaImage& img, std::uint32_t row, const RgbaImage* other = nullptr) {
    const auto x0 = static_cast<std::uint32_t>(expander_x() - 6), x1 = static_cast<std::uint32_t>(expander_x() + 8);
    if (other) return changed_pixels(img, *other, x0, row_top(row) + 3, x1, row_top(row) + kRowHeight - 3);
    return ink_pixels(img, x0, row_top(row) + 3, x1, row_top(row) + kRowHeight - 3);
}

// Folder rows on screen follow their folders without a watch: a closed folder listed empty that another
// program puts a file in shows its new counts and its arrow, which opens it on the new file; an opened
// folder in which a file is renamed shows its new Date Modified.
TEST(GuiExpand, FolderRowsOnScreenFollowTheirFolders) {
    App app("expand-rows-follow");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("box/a.txt", "a");
    const fs::path empty = folder.mkdir("empty");
    folder.write("zz.txt", "z");
    make_old(folder.path / "box");
    make_old(empty);
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_showing("start", [](const RgbaImage& img) { return rows_with_text(img) == 3; }));
    // box opened: box, a.txt, empty, zz.txt; empty counted 0 · 0 · 0 B, without an arrow.
    app.click(expander_x(), row_centre(0));
    app.move_pointer(450, 560);  // off the rows: no hover mark
    ASSERT_TRUE(app.screenshot_showing("open", [](const RgbaImage& img) {
        return rows_with_text(img) == 4 && cell_ink(img, 2, settings::ColumnKind::files) > 5;
    }));
    const auto before = app.settled("open-settled");
    ASSERT_TRUE(before);
    ASSERT_LT(arrow_ink(*before, 2), 5u) << "a folder counted empty shows no arrow";
    ASSERT_GT(arrow_ink(*before, 0), 5u);

    fs::rename(folder.path / "box/a.txt", folder.path / "box/b.txt");
    folder.write("empty/new.txt", "n");
    const auto followed = [&](const RgbaImage& img) {
        return cell_ink(img, 0, settings::ColumnKind::modified, &*before) > 5 &&
               cell_ink(img, 2, settings::ColumnKind::files, &*before) > 5 && arrow_ink(img, 2) > 5;
    };
    auto after = app.screenshot_until("followed", followed, std::chrono::seconds(6));
    ASSERT_TRUE(after);
    EXPECT_GT(cell_ink(*after, 0, settings::ColumnKind::modified, &*before), 5u) << "box's Date Modified stayed";
    EXPECT_GT(cell_ink(*after, 2, settings::ColumnKind::files, &*before), 5u) << "empty's Files count stayed";
    EXPECT_GT(cell_ink(*after, 2, settings::ColumnKind::size, &*before), 5u) << "empty's Size stayed";
    EXPECT_GT(arrow_ink(*after, 2), 5u) << "empty shows no arrow";
    app.click(expander_x(), row_centre(2));
    app.move_pointer(450, 560);
    auto opened = app.screenshot_until("empty-opened", [](const RgbaImage& img) { return rows_with_text(img) == 5; });
    ASSERT_TRUE(opened);
    EXPECT_EQ(rows_with_text(*opened), 5u) << "the arrow did not open the folder on its new file";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// A folder whose counts say it holds nothing (it holds a link alone, which is never counted) opens under
// its row by Right, and by a press where its arrow would be.
TEST(GuiExpand, RightAndTheArrowPlaceOpenAFolderCountedEmpty) {
    App app("expand-counted-empty");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.mkdir("links");
    folder.write("zz.txt", "z");
    fs::create_symlink(folder.path / "zz.txt", folder.path / "links/ln");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_showing("start", [](const RgbaImage& img) {
        return rows_with_text(img) == 2 && cell_ink(img, 0, settings::ColumnKind::files) > 5;
    }));
    ASSERT_TRUE(app.settled("start-settled"));
    ASSERT_TRUE(app.input_then_wait("focus", [&] { app.click(150, row_centre(0)); }));
    app.key("Right");
    app.move_pointer(450, 560);
    auto right = app.screenshot_until("right", [](const RgbaImage& img) { return rows_with_text(img) == 3; });
    ASSERT_TRUE(right);
    EXPECT_EQ(rows_with_text(*right), 3u) << "Right did not open the folder";
    app.key("Left");
    ASSERT_TRUE(app.screenshot_showing("closed", [](const RgbaImage& img) { return rows_with_text(img) == 2; }));
    ASSERT_TRUE(app.settled("closed-settled"));
    app.click(expander_x(), row_centre(0));
    app.move_pointer(450, 560);
    auto arrow = app.screenshot_until("arrow", [](const RgbaImage& img) { return rows_with_text(img) == 3; });
    ASSERT_TRUE(arrow);
    EXPECT_EQ(rows_with_text(*arrow), 3u) << "a press at the arrow's place did not open the folder";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// A folder removed and made again in its place at once with the same items (as a checkout or a build
// does), the folder opened below the location or the location itself: its items are read again, and a
// file made in it afterwards is listed within two seconds, as before.
TEST(GuiExpand, AFolderMadeAgainInItsPlaceIsStillFollowed) {
    for (const bool location : {false, true}) {
        SCOPED_TRACE(location ? "the location" : "the opened folder");
        App app(std::string("expand-made-again-") + (location ? "location" : "opened"));
        if (!app.ready()) GTEST_SKIP() << "no Xvfb";
        TempDir folder;
        const auto fill = [&](const std::string& a) {
            folder.write("box/a.txt", a);
            folder.write("box/b.txt", "b");
            folder.write("zz.txt", "z");
        };
        fill("a");
        ASSERT_TRUE(app.launch({folder.path.string()}));
        ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
        ASSERT_TRUE(app.screenshot_showing("start", [](const RgbaImage& img) { return rows_with_text(img) == 2; }));
        app.click(expander_x(), row_centre(0));
        app.move_pointer(450, 560);  // off the rows: no hover mark
        ASSERT_TRUE(app.screenshot_showing("open", [](const RgbaImage& img) { return rows_with_text(img) == 4; }));
        const auto before = app.settled("open-settled");
        ASSERT_TRUE(before);
        // Removed and made again, a.txt four bytes long now: once its Size shows that, the folder was
        // read again.
        fs::remove_all(location ? folder.path : folder.path / "box");
        fill("aaaa");
        ASSERT_TRUE(app.screenshot_showing("made-again", [&](const RgbaImage& img) {
            return rows_with_text(img) == 4 && cell_ink(img, 1, settings::ColumnKind::size, &*before) > 5;
        })) << "a.txt was not read again";
        ASSERT_TRUE(app.settled("made-again-settled"));
        folder.write(location ? "made-after.txt" : "box/c.txt", "c");
        auto after = app.screenshot_until("made-after", [](const RgbaImage& img) { return rows_with_text(img) == 5; },
                                          std::chrono::seconds(2));
        ASSERT_TRUE(after);
        EXPECT_EQ(rows_with_text(*after), 5u) << "the file made afterwards is not listed";
        app.signal(SIGTERM);
        EXPECT_EQ(app.wait_for_exit(), 0);
    }
}

}  // namespace
}  // namespace folvin::test::gui
