// The folder watch in the real window: a file made in the shown folder by another program shows as a
// row within 3 seconds, and one removed from it goes within the same time; files made one after
// another show within 2 seconds each; a file written to in place shows its new size; both panes on
// one folder follow it; a tab brought forward shows what changed while it was behind; and a change
// keeps the selection; a big folder listed again after a burst keeps the files made and removed while
// it was listed; a new folder another program fills under Expand All lists every file; and a tab whose
// folder was gone for seconds lists it again when it comes back, as does one whose folder went into a
// trash and came back; and a swap another program makes twice keeps the selection on the picked file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <fstream>
#include <thread>

#include "gui/details_rows.h"
#include "gui/filter_box.h"
#include "panes/bottom_bar.h"
#include "gui/saved_layouts.h"
#include "panes/column_widths.h"
#include "panes/details_geometry.h"
#include "settings/session.h"
#include "settings/view_settings.h"

namespace folvin::test::gui {
namespace {

using namespace std::chrono_literals;
using rows::CellBox;
using rows::rows_with_text;
using rows::size_cell;
namespace fs = std::filesystem;

TEST(GuiWatch, AFileMadeOrRemovedFromOutsideShowsWithinThreeSeconds) {
    App app("watch");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("first.txt", "1");
    folder.write("second.txt", "2");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("two", [](const RgbaImage& img) { return rows_with_text(img) == 2; }));

    const std::string made = (folder.path / "made-outside.txt").string();
    const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    ASSERT_EQ(::close(fd), 0);
    auto three = app.screenshot_until("made", [](const RgbaImage& img) { return rows_with_text(img) == 3; }, 3s);
    ASSERT_TRUE(three);
    EXPECT_EQ(rows_with_text(*three), 3u) << "the new file's row";

    ASSERT_EQ(::unlink((folder.path / "first.txt").c_str()), 0);
    auto after = app.screenshot_until("removed", [](const RgbaImage& img) { return rows_with_text(img) == 2; }, 3s);
    ASSERT_TRUE(after);
    EXPECT_EQ(rows_with_text(*after), 2u) << "the removed file's row is gone";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiWatch, FilesMadeInTheShownFolderShowWithinTwoSeconds) {
    App app("watch-fast");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("first.txt", "1");
    folder.write("second.txt", "2");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("two", [](const RgbaImage& img) { return rows_with_text(img) == 2; }));
    // Each new file shows as a row within two seconds of its making, however the folder watch's
    // two-second tick falls.
    for (std::size_t made = 1; made <= 3; ++made) {
        folder.write("made-" + std::to_string(made) + ".txt", "abc");
        auto shot = app.screenshot_until(
            "made-" + std::to_string(made), [&](const RgbaImage& img) { return rows_with_text(img) == 2 + made; }, 2s);
        ASSERT_TRUE(shot);
        ASSERT_EQ(rows_with_text(*shot), 2 + made) << "file " << made;
    }
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// A file another program appends to keeps its row and shows its new size, without another change in
// the folder.
TEST(GuiWatch, AFileWrittenToInPlaceShowsItsNewSize) {
    App app("watch-size");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("a-growing.log", "1");
    folder.write("b.txt", "2");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    const CellBox size = size_cell(0);
    auto before = app.screenshot_until("two", [&](const RgbaImage& img) {
        return rows_with_text(img) == 2 && ink_pixels(img, size.x0, size.y0, size.x1, size.y1) > 10;
    });
    ASSERT_TRUE(before);
    ASSERT_TRUE(write_into(folder.path / "a-growing.log", std::string(250'000, 'x'), WriteAt::end));
    auto after = app.screenshot_until("grown", [&](const RgbaImage& img) {
        return changed_pixels(img, *before, size.x0, size.y0, size.x1, size.y1) > 20;
    }, 3s);
    ASSERT_TRUE(after);
    EXPECT_GT(changed_pixels(*after, *before, size.x0, size.y0, size.x1, size.y1), 20u) << "the Size cell shows the new size";
    EXPECT_EQ(rows_with_text(*after), 2u);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// Two panes side by side on one folder: a file made there shows in both, whichever has the focus.
TEST(GuiWatch, BothPanesOnOneFolderShowAFileMadeThere) {
    App app("watch-two-panes");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("first.txt", "1");
    folder.write("second.txt", "2");
    fs::create_directories(app.settings_dir());
    std::ofstream(app.settings_dir() / "session.ini", std::ios::binary)
        << settings::format_session_ini(two_panes(folder.path, folder.path));
    ASSERT_TRUE(app.launch({}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    const std::int32_t right_x = rows::kPaneX + (rows::kPaneW - 6) / 2 + 6;
    const auto pane_rows = [&](const RgbaImage& img, std::int32_t pane_x) {
        std::uint32_t n = 0;
        const auto x = static_cast<std::uint32_t>(pane_x);
        while (n < 10 && rows::row_ink(img, n, x + 40, x + 200) > 20) ++n;
        return n;
    };
    ASSERT_TRUE(app.screenshot_until("two-each", [&](const RgbaImage& img) {
        return pane_rows(img, rows::kPaneX) == 2 && pane_rows(img, right_x) == 2;
    }));
    folder.write("made-outside.txt", "abc");
    auto shot = app.screenshot_until("three-each", [&](const RgbaImage& img) {
        return pane_rows(img, rows::kPaneX) == 3 && pane_rows(img, right_x) == 3;
    }, 3s);
    ASSERT_TRUE(shot);
    EXPECT_EQ(pane_rows(*shot, rows::kPaneX), 3u);
    EXPECT_EQ(pane_rows(*shot, right_x), 3u) << "the pane without the focus too";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// A tab behind another while a file is made in its folder shows it as soon as it comes forward.
TEST(GuiWatch, ATabBroughtForwardShowsWhatChangedWhileItWasBehind) {
    App app("watch-tab-behind");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("sub/inner.txt", "i");
    folder.write("x.txt", "x");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("two", [](const RgbaImage& img) { return rows_with_text(img) == 2; }));
    // A second tab, moved into "sub": the first tab's folder is not shown any more.
    ASSERT_TRUE(app.input_then_wait("new-tab", [&] { app.chord("Control_L+t"); }));
    ASSERT_TRUE(app.input_then_wait("focus", [&] { app.key("Down"); }));
    app.key("Return");
    ASSERT_TRUE(app.screenshot_until("sub", [](const RgbaImage& img) { return rows_with_text(img) == 1; }));
    folder.write("made-while-behind.txt", "m");
    folder.write("another.txt", "a");
    app.chord("Control_L+Shift_L+Tab");
    auto shot = app.screenshot_until("forward", [](const RgbaImage& img) { return rows_with_text(img) == 4; }, 3s);
    ASSERT_TRUE(shot);
    EXPECT_EQ(rows_with_text(*shot), 4u) << "the two files made while the tab was behind";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// A change in the folder lists it again and leaves the selected rows selected.
TEST(GuiWatch, AChangeInTheFolderKeepsTheSelection) {
    App app("watch-selection");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("a.txt", "1");
    folder.write("b.txt", "2");
    folder.write("c.txt", "3");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    const auto fill = [](const RgbaImage& img, std::uint32_t row) {
        const std::uint8_t* p = img.at(700, rows::row_top(row) + 2);
        return std::array<std::uint8_t, 3>{p[0], p[1], p[2]};
    };
    auto plain = app.screenshot_until("three", [](const RgbaImage& img) { return rows_with_text(img) == 3; });
    ASSERT_TRUE(plain);
    const auto unmarked = fill(*plain, 1);
    app.move_pointer(450, 600);  // off the rows: no hover mark
    app.chord("Control_L+a");
    auto selected = app.screenshot_until("selected", [&](const RgbaImage& img) { return fill(img, 1) != unmarked; });
    ASSERT_TRUE(selected);
    const auto marked = fill(*selected, 1);
    folder.write("d.txt", "4");
    auto after = app.screenshot_until("four", [](const RgbaImage& img) { return rows_with_text(img) == 4; }, 3s);
    ASSERT_TRUE(after);
    EXPECT_EQ(fill(*after, 1), marked) << "b.txt is still selected";
    EXPECT_EQ(fill(*after, 2), marked) << "c.txt is still selected";
    EXPECT_EQ(fill(*after, 3), unmarked) << "the new file is not";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// Makes an empty file as another program does, with bare system calls.
bool make_file(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    return fd >= 0 && ::close(fd) == 0;
}

// Filters the rows of the focused pane by that text.
void filter_rows(App& app, const std::string& text) {
    app.move_pointer(450, 600);  // off the rows: no hover mark
    focus_filter(app, "filter-" + text);
    app.type(text);
}

// A big folder gets a burst of 5,000 files at once (more than the change events name: it is listed
// again in the background), and right after it, 50 ms apart, eight of its files are removed and five
// made: whatever the listing read, the rows end as the folder is, the five made listed and the eight
// removed gone. Each of the five is looked for by its name: five rows of another mix (a removed one
// kept, a made one twice) do not pass.
TEST(GuiWatch, ABurstIntoABigFolderKeepsTheFilesMadeAndRemovedWhileItIsListedAgain) {
    App app("watch-burst");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    constexpr int kBig = 60'000, kBurst = 5'000;
    for (int i = 0; i < kBig; ++i) ASSERT_TRUE(make_file(folder.path / ("f" + std::to_string(1'000'000 + i))));
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(make_file(folder.path / ("zq-gone-" + std::to_string(i))));
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_showing("start", [](const RgbaImage& img) { return rows_with_text(img, 24) == 24; }, 30s));
    filter_rows(app, "zq");
    ASSERT_TRUE(app.screenshot_showing("gone-ones", [](const RgbaImage& img) { return rows_with_text(img, 14) == 8; }, 20s));
    for (int i = 0; i < kBurst; ++i) ASSERT_TRUE(make_file(folder.path / ("b" + std::to_string(1'000'000 + i))));
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(::unlink((folder.path / ("zq-gone-" + std::to_string(i))).c_str()), 0);
        if (i < 5) {
            ASSERT_TRUE(make_file(folder.path / ("zq-late-" + std::to_string(i))));
        }
        ::usleep(50'000);
    }
    auto after = app.screenshot_until("after", [](const RgbaImage& img) { return rows_with_text(img, 14) == 5; }, 20s);
    ASSERT_TRUE(after);
    EXPECT_EQ(rows_with_text(*after, 14), 5u) << "the rows are not the five files made late";
    // Five rows match "zq", and each file made late is one of them: they are those five.
    for (int i = 0; i < 5; ++i) {
        app.key("Escape");
        ASSERT_TRUE(app.screenshot_showing("cleared-" + std::to_string(i),
                                           [](const RgbaImage& img) { return rows_with_text(img, 14) > 5; }));
        const std::string name = "zq-late-" + std::to_string(i);
        filter_rows(app, name);
        auto one = app.screenshot_until(name, [](const RgbaImage& img) { return rows_with_text(img, 14) == 1; }, 20s);
        ASSERT_TRUE(one);
        EXPECT_EQ(rows_with_text(*one, 14), 1u) << name << " is not among the rows";
    }
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// Under Expand All another program makes a folder and fills it, 200 files one every 5 ms: every file
// ends up listed, also those made between the folder's listing and the start of its watch. The files
// are named in ten groups of twenty ("a-00" … "j-19"), and the filter shows one group at a time.
TEST(GuiWatch, ANewFolderFilledUnderExpandAllListsEveryFile) {
    App app("watch-fill");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("zz-first.txt", "1");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_showing("start", [](const RgbaImage& img) { return rows_with_text(img) == 1; }));
    const panes::BottomBarLayout bar = panes::BottomBarLayout::make(rows::kPaneW, 640 - 2 * rows::kPaneY, 1, 0, 0, 0);
    ASSERT_TRUE(app.input_then_wait("expand-all", [&] {
        app.click(static_cast<std::int32_t>(rows::kPaneX + bar.tree.x + bar.tree.w / 2),
                  static_cast<std::int32_t>(rows::kPaneY + bar.tree.y + bar.tree.h / 2));
    }));
    ASSERT_TRUE(app.settled("expanded"));
    const fs::path filled = folder.path / "zz";
    ASSERT_TRUE(fs::create_directory(filled));
    for (int i = 0; i < 200; ++i) {
        const std::string n = std::to_string(i % 20);
        ASSERT_TRUE(make_file(filled / (std::string(1, static_cast<char>('a' + i / 20)) + "-" + (n.size() < 2 ? "0" : "") + n)));
        ::usleep(5'000);
    }
    for (char group = 'a'; group <= 'j'; ++group) {
        const std::string text = std::string(1, group) + "-";
        filter_rows(app, text);
        auto shot = app.screenshot_until(text, [](const RgbaImage& img) { return rows_with_text(img, 24) == 20; }, 10s);
        ASSERT_TRUE(shot);
        EXPECT_EQ(rows_with_text(*shot, 24), 20u) << "files of group " << group << " are missing";
        app.key("Escape");
        ASSERT_TRUE(app.screenshot_showing("cleared-" + text, [](const RgbaImage& img) { return rows_with_text(img, 24) > 20; }));
    }
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// The tab's own folder removed by another program, then made again with two files after five seconds
// (past the ticks that found it gone): the tab shows them within a few seconds; and the same once more
// after a longer absence, the folder above it gone too.
TEST(GuiWatch, ATabWhoseFolderWasGoneForSecondsShowsItWhenItComesBack) {
    App app("watch-location-back");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    const fs::path location = folder.path / "up" / "loc";
    folder.write("up/loc/first.txt", "1");
    ASSERT_TRUE(app.launch({location.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_showing("start", [](const RgbaImage& img) { return rows_with_text(img) == 1; }));
    const struct {
        fs::path removed;
        std::chrono::seconds away;
        const char* name;
    } rounds[] = {{location, 5s, "the folder"}, {folder.path / "up", 9s, "the folder above"}};
    int made = 0;
    for (const auto& r : rounds) {
        SCOPED_TRACE(r.name);
        fs::remove_all(r.removed);
        ASSERT_TRUE(app.screenshot_until("gone", [](const RgbaImage& img) { return rows_with_text(img) == 0; }, 5s));
        std::this_thread::sleep_for(r.away);
        fs::create_directories(location);
        for (int i = 0; i < 2; ++i) folder.write("up/loc/back-" + std::to_string(made++) + ".txt", "b");
        auto back = app.screenshot_until("back", [](const RgbaImage& img) { return rows_with_text(img) == 2; }, 5s);
        ASSERT_TRUE(back);
        EXPECT_EQ(rows_with_text(*back), 2u) << "the tab does not list its folder made again";
    }
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// Two panes: the left one on locr8, the right one inside its folder p4 (on locr8/p4/q2). p4 deleted in
// the left pane, then the deletion undone: the right pane, which found its folder gone, lists it again
// once it is back, and a file made there then shows; the same when another program moves p4 into the
// desktop's trash and back.
TEST(GuiWatch, APaneInsideAFolderThrownAwayAndBroughtBackListsItAgain) {
    App app("watch-trash-back");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    const fs::path locr8 = folder.path / "locr8";
    folder.write("locr8/p4/q2/a.txt", "a");
    folder.write("locr8/p4/q2/b.txt", "b");
    folder.write("locr8/z.txt", "z");
    fs::create_directories(app.settings_dir());
    std::ofstream(app.settings_dir() / "session.ini", std::ios::binary)
        << settings::format_session_ini(two_panes(locr8, locr8 / "p4/q2"));
    ASSERT_TRUE(app.launch({}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    const auto left = rows::left_pane_rows;
    const auto right = rows::right_pane_rows;
    ASSERT_TRUE(app.screenshot_showing("start", [&](const RgbaImage& img) { return left(img) == 2 && right(img) == 2; }))
        << app.stderr_text();

    // In this window.
    ASSERT_TRUE(app.input_then_wait("picked", [&] { app.click(200, rows::row_centre(0)); }));
    app.key("Delete");
    ASSERT_TRUE(wait_for([&] { return !fs::exists(locr8 / "p4"); })) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_showing("deleted", [&](const RgbaImage& img) { return left(img) == 1 && right(img) == 0; }, 20s));
    app.chord("Control_L+z");
    ASSERT_TRUE(wait_for([&] { return fs::exists(locr8 / "p4/q2/a.txt"); })) << app.stderr_text();
    const auto undone = app.screenshot_until("undone", [&](const RgbaImage& img) { return left(img) == 2 && right(img) == 2; }, 20s);
    ASSERT_TRUE(undone);
    EXPECT_EQ(right(*undone), 2u) << "the right pane does not list its folder brought back";
    folder.write("locr8/p4/q2/c.txt", "c");
    const auto made = app.screenshot_until("made", [&](const RgbaImage& img) { return right(img) == 3; }, 20s);
    ASSERT_TRUE(made);
    EXPECT_EQ(right(*made), 3u) << "a file made there does not show";

    // By another program, through the desktop's trash.
    const fs::path trash = app.data / "Trash/files";
    fs::create_directories(trash);
    fs::rename(locr8 / "p4", trash / "p4");
    ASSERT_TRUE(app.screenshot_showing("thrown", [&](const RgbaImage& img) { return left(img) == 1 && right(img) == 0; }, 20s));
    fs::rename(trash / "p4", locr8 / "p4");
    const auto restored = app.screenshot_until("restored", [&](const RgbaImage& img) { return left(img) == 2 && right(img) == 3; }, 20s);
    ASSERT_TRUE(restored);
    EXPECT_EQ(right(*restored), 3u) << "the right pane does not list its folder brought back from the trash";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// alpha.txt picked; another program swaps alpha.txt and beta.txt (through a third name), and once the
// window shows it, swaps them again: the selection follows the picked file both times (a Delete then
// takes the file the person picked), the second swap being as real as the first.
TEST(GuiWatch, ASwapRepeatedByAnotherProgramKeepsTheSelectionOnThePickedFile) {
    App app("watch-swap-twice");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("alpha.txt", "A");
    folder.write("beta.txt", "BB");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    const auto fill = [](const RgbaImage& img, std::uint32_t row) {
        const std::uint8_t* p = img.at(700, rows::row_top(row) + 2);
        return std::array<std::uint8_t, 3>{p[0], p[1], p[2]};
    };
    auto plain = app.screenshot_showing("two", [](const RgbaImage& img) { return rows_with_text(img) == 2; });
    ASSERT_TRUE(plain);
    const auto unmarked = fill(*plain, 1);
    app.click(200, rows::row_centre(0));
    app.move_pointer(450, 600);  // off the rows: no hover mark
    const auto picked = app.screenshot_showing("picked", [&](const RgbaImage& img) {
        return fill(img, 0) != unmarked && fill(img, 1) == unmarked;
    });
    ASSERT_TRUE(picked);
    const auto swap = [&] {
        fs::rename(folder.path / "alpha.txt", folder.path / "swap.part");
        fs::rename(folder.path / "beta.txt", folder.path / "alpha.txt");
        fs::rename(folder.path / "swap.part", folder.path / "beta.txt");
    };
    // The picked file ("A") is beta.txt after the first swap, alpha.txt again after the second.
    const std::uint32_t rows_after[] = {1, 0};
    for (std::uint32_t row : rows_after) {
        SCOPED_TRACE(row == 1 ? "the first swap" : "the second swap");
        swap();
        const auto shot = app.screenshot_until("swapped-" + std::to_string(row), [&](const RgbaImage& img) {
            return rows_with_text(img) == 2 && fill(img, row) != unmarked && fill(img, 1 - row) == unmarked;
        }, 5s);
        ASSERT_TRUE(shot);
        EXPECT_NE(fill(*shot, row), unmarked) << "the picked file's row is not selected";
        EXPECT_EQ(fill(*shot, 1 - row), unmarked) << "the other file's row is selected";
    }
    EXPECT_EQ(read_file(folder.path / "alpha.txt"), "A");
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace folvin::test::gui
