// The keyboard as a person uses it in the real window: the filter, tabs, moving the focus and opening
// folders, going up and back, renaming, deleting into the trash folder and undoing, the wheel, and a
// paste into a tag listing, which says why it pastes nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "files/virtual_locations.h"
#include "gui/details_rows.h"
#include "gui/filter_box.h"
#include "gui/gui_harness.h"
#include "gui/saved_layouts.h"
#include "settings/session.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using rows::kFirstRowTop;
using rows::kRowHeight;
using rows::row_ink;

// How many of the first rows show a name.
std::uint32_t shown_rows(const RgbaImage& img, std::uint32_t upto) {
    std::uint32_t n = 0;
    for (std::uint32_t r = 0; r < upto; ++r)
        if (row_ink(img, r) > 20) ++n;
    return n;
}

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Started {
    App app;
    TempDir folder;
    explicit Started(const std::string& name) : app(name) {}
    bool start() {
        if (!app.ready()) return false;
        if (!app.launch({folder.path.string()})) return false;
        if (!app.wait_for_window()) return false;
        // The first frame is up once the rows show.
        return app.screenshot_until("start", [](const RgbaImage& img) { return shown_rows(img, 1) == 1; }).has_value();
    }
    // Presses a key and waits until the window shows its effect.
    void key_then_wait(const std::string& keysyms, const std::string& label) {
        app.input_then_wait(label, [&] { app.chord(keysyms); });
    }
    bool rows_become(std::uint32_t n, const std::string& label, std::uint32_t upto = 6) {
        auto shot = app.screenshot_until(label, [&](const RgbaImage& img) { return shown_rows(img, upto) == n; });
        return shot && shown_rows(*shot, upto) == n;
    }
};

TEST(GuiKeyboard, CtrlFThenTypingFiltersTheRows) {
    Started s("keyboard-filter");
    for (const char* n : {"apple.txt", "banana.txt", "cherry.txt", "date.txt"}) s.folder.write(n, "x");
    if (!s.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(s.start()) << s.app.stderr_text();
    ASSERT_TRUE(s.rows_become(4, "all"));
    focus_filter(s.app, "focused");
    s.app.type("ban");
    EXPECT_TRUE(s.rows_become(1, "filtered")) << "only banana.txt is left";
    s.app.key("Escape");
    EXPECT_TRUE(s.rows_become(4, "cleared"));
}

// Alt+F gives the keyboard to the sidebar's search box, Ctrl+F takes it for the filter: typing filters
// the rows, Escape clears the filter, and with no field left holding the keyboard Ctrl+Q quits.
TEST(GuiKeyboard, CtrlFTakesTheKeyboardFromTheSidebarSearch) {
    Started s("keyboard-filter-after-search");
    for (const char* n : {"apple.txt", "banana.txt", "cherry.txt", "date.txt"}) s.folder.write(n, "x");
    if (!s.app.ready()) GTEST_SKIP() << "no Xvfb";
    fs::create_directories(s.app.settings_dir());
    std::ofstream(s.app.settings_dir() / "config.ini", std::ios::binary)
        << "agreement_accepted = 1\nsidebar_expanded = true\n";
    ASSERT_TRUE(s.app.launch({s.folder.path.string()}));
    ASSERT_TRUE(s.app.wait_for_window()) << s.app.stderr_text();
    // With the sidebar shown the pane's rows start right of it.
    constexpr std::uint32_t kSideX = 6 + 220 + 6;
    const auto rows_shown = [](const RgbaImage& img) {
        std::uint32_t n = 0;
        for (std::uint32_t r = 0; r < 6; ++r)
            if (rows::row_ink(img, r, kSideX + 40, kSideX + 300) > 20) ++n;
        return n;
    };
    const auto rows_become = [&](std::uint32_t n, const std::string& label) {
        auto shot = s.app.screenshot_until(label, [&](const RgbaImage& img) { return rows_shown(img) == n; });
        return shot && rows_shown(*shot) == n;
    };
    ASSERT_TRUE(rows_become(4, "all"));
    s.key_then_wait("Alt_L+f", "search-focused");
    focus_filter(s.app, "filter-focused", kSideX);
    s.app.type("ban");
    EXPECT_TRUE(rows_become(1, "filtered")) << "the typing went to the filter";
    s.app.key("Escape");
    ASSERT_TRUE(rows_become(4, "cleared"));
    s.app.chord("Control_L+q");
    EXPECT_EQ(s.app.wait_for_exit(std::chrono::seconds(10)), 0) << "Ctrl+Q was taken by a field";
}

// Focus Filter bound to the plain F key: F focuses the filter, and then every F typed is text.
TEST(GuiKeyboard, ALetterBoundToACommandTypesIntoTheFilter) {
    Started s("keyboard-plain-binding");
    for (const char* n : {"fig.txt", "big.txt", "rig.txt"}) s.folder.write(n, "x");
    if (!s.app.ready()) GTEST_SKIP() << "no Xvfb";
    fs::create_directories(s.app.settings_dir());
    std::ofstream(s.app.settings_dir() / "config.ini", std::ios::binary)
        << "agreement_accepted = 1\nkeybind.FocusFilter = KeyF\n";
    ASSERT_TRUE(s.start()) << s.app.stderr_text();
    ASSERT_TRUE(s.rows_become(3, "all"));
    s.key_then_wait("f", "focused");
    s.app.type("fig");
    // "ig" would leave all three.
    EXPECT_TRUE(s.rows_become(1, "filtered")) << "the first F of the typing was taken as the command";
}

// A folder big enough that its filter runs on the pool: Escape empties the field and every row shows
// again (the list does not stay on the rows of the query that was cleared).
TEST(GuiKeyboard, EscapeInTheFilterOfAHundredThousandRowsShowsEveryRowAgain) {
    Started s("keyboard-filter-big");
    if (!s.app.ready()) GTEST_SKIP() << "no Xvfb";
    for (int i = 0; i < 100'000; ++i) {
        const std::string name = (s.folder.path / ("f" + std::to_string(100'000 + i) + ".txt")).string();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    s.folder.write("zebra-quokka.txt", "z");
    ASSERT_TRUE(s.start()) << s.app.stderr_text();
    ASSERT_TRUE(s.rows_become(6, "all"));
    focus_filter(s.app, "focused");
    s.app.type("zebraq");
    ASSERT_TRUE(s.rows_become(1, "filtered")) << "only zebra-quokka.txt is left";
    s.app.key("Escape");
    EXPECT_TRUE(s.rows_become(6, "cleared")) << "the rows of the whole folder";
}

TEST(GuiKeyboard, CtrlTOpensATab) {
    Started s("keyboard-tab");
    s.folder.write("one.txt", "x");
    if (!s.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(s.start()) << s.app.stderr_text();
    auto before = s.app.screenshot("one-tab");
    ASSERT_TRUE(before);
    // The strip's ink grows by the second tab's title.
    const std::size_t ink1 = ink_pixels(*before, 60, 8, 700, 34);
    s.app.chord("Control_L+t");
    auto after = s.app.screenshot_until("two-tabs", [&](const RgbaImage& img) {
        return ink_pixels(img, 60, 8, 700, 34) > ink1 + 40;
    });
    ASSERT_TRUE(after);
    EXPECT_GT(ink_pixels(*after, 60, 8, 700, 34), ink1 + 40);
}

TEST(GuiKeyboard, ArrowsAndEnterOpenAFolderAltUpAndAltLeftGoUpAndBack) {
    Started s("keyboard-nav");
    s.folder.write("aaa/inside.txt", "x");
    s.folder.write("b.txt", "x");
    s.folder.write("c.txt", "x");
    if (!s.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(s.start()) << s.app.stderr_text();
    ASSERT_TRUE(s.rows_become(3, "root"));
    s.app.key("Down");  // the focus lands on the first row, the folder
    s.app.key("Return");
    ASSERT_TRUE(s.rows_become(1, "inside")) << "Enter opened the folder";
    s.app.chord("Alt_L+Up");
    ASSERT_TRUE(s.rows_become(3, "up"));
    s.app.chord("Alt_L+Left");
    EXPECT_TRUE(s.rows_become(1, "back"));
}

TEST(GuiKeyboard, F2RenamesAFileOnDisk) {
    Started s("keyboard-rename");
    s.folder.write("old.txt", "the bytes");
    if (!s.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(s.start()) << s.app.stderr_text();
    // Each key's effect shows before the next: the focus ring, then the box (so that the change seen
    // after F2 is the box and not a late focus ring).
    s.key_then_wait("Down", "focus");
    s.key_then_wait("F2", "box");
    s.app.type("new.txt");  // replaces the whole name, which the box selects
    s.app.screenshot("typed");
    s.app.key("Return");
    ASSERT_TRUE(wait_for([&] { return fs::exists(s.folder.path / "new.txt"); })) << s.app.stderr_text();
    EXPECT_FALSE(fs::exists(s.folder.path / "old.txt"));
    EXPECT_EQ(bytes_of(s.folder.path / "new.txt"), "the bytes");
}

TEST(GuiKeyboard, DeleteSendsAFileToTheTrashAndCtrlZBringsItBack) {
    Started s("keyboard-delete");
    std::string content;
    for (int i = 0; i < 5000; ++i) content.push_back(static_cast<char>(i * 7 % 256));
    s.folder.write("precious.bin", content);
    if (!s.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(s.start()) << s.app.stderr_text();
    s.app.key("Down");
    s.app.key("Delete");
    ASSERT_TRUE(wait_for([&] { return !fs::exists(s.folder.path / "precious.bin"); }));
    ASSERT_TRUE(s.rows_become(0, "deleted"));
    s.app.chord("Control_L+z");
    ASSERT_TRUE(wait_for([&] { return fs::exists(s.folder.path / "precious.bin"); })) << s.app.stderr_text();
    EXPECT_TRUE(wait_for([&] { return bytes_of(s.folder.path / "precious.bin") == content; }));
}

// After Delete the row that took the deleted one's place has the focus, so Delete again deletes it.
TEST(GuiKeyboard, DeleteAgainDeletesTheRowThatTookTheDeletedOnesPlace) {
    Started s("keyboard-delete-next");
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) s.folder.write(n, "x");
    if (!s.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(s.start()) << s.app.stderr_text();
    ASSERT_TRUE(s.rows_become(3, "all"));
    s.key_then_wait("Down", "focus-a");
    s.app.key("Delete");
    ASSERT_TRUE(wait_for([&] { return !fs::exists(s.folder.path / "a.txt"); }));
    ASSERT_TRUE(s.rows_become(2, "a-deleted"));
    s.app.key("Delete");
    EXPECT_TRUE(wait_for([&] { return !fs::exists(s.folder.path / "b.txt"); })) << "b.txt had no focus";
    EXPECT_TRUE(fs::exists(s.folder.path / "c.txt"));
}

// Columns of the bottom band where toasts stand that carry a toast's stripe of the colour: the stripe
// along a toast's left edge says its kind (an offer to undo has a light one, "Undone" the accent's).
std::size_t toast_stripes(const RgbaImage& img, std::array<int, 3> rgb) {
    std::size_t n = 0;
    for (std::uint32_t x = 200; x < img.width; ++x) {
        std::uint32_t run = 0;
        for (std::uint32_t y = 400; y < 612 && y < img.height; ++y) {
            const std::uint8_t* p = img.at(x, y);
            const bool near = std::abs(p[0] - rgb[0]) < 8 && std::abs(p[1] - rgb[1]) < 8 && std::abs(p[2] - rgb[2]) < 8;
            run = near ? run + 1 : 0;
            if (run >= 16) break;
        }
        if (run >= 16) ++n;
    }
    return n;
}

// Ctrl+Z takes away the toast that offers to undo the deletion it undid: when "Undone" shows, no
// "Deleted 1 item · Undo" stands beside it (it would stay up for its whole time, longer than "Undone").
TEST(GuiKeyboard, CtrlZTakesAwayTheDeletionsUndoToast) {
    Started s("keyboard-undo-toast");
    s.folder.write("a.txt", "x");
    s.folder.write("b.txt", "x");
    if (!s.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(s.start()) << s.app.stderr_text();
    constexpr std::array<int, 3> kOffer{216, 216, 216}, kUndone{107, 157, 210};
    s.app.key("Down");
    s.app.key("Delete");
    ASSERT_TRUE(wait_for([&] { return !fs::exists(s.folder.path / "a.txt"); }));
    auto offered = s.app.screenshot_until("offered", [&](const RgbaImage& img) { return toast_stripes(img, kOffer) > 0; });
    ASSERT_TRUE(offered && toast_stripes(*offered, kOffer) > 0) << "no toast offers the undo";
    s.app.chord("Control_L+z");
    ASSERT_TRUE(wait_for([&] { return fs::exists(s.folder.path / "a.txt"); })) << s.app.stderr_text();
    auto undone = s.app.screenshot_until("undone", [&](const RgbaImage& img) { return toast_stripes(img, kUndone) > 0; });
    ASSERT_TRUE(undone && toast_stripes(*undone, kUndone) > 0) << "no \"Undone\" toast";
    EXPECT_EQ(toast_stripes(*undone, kOffer), 0u) << "the toast offering the undo is still up";
}

TEST(GuiKeyboard, TheWheelScrollsALongFolder) {
    Started s("keyboard-wheel");
    for (int i = 0; i < 200; ++i) s.folder.write("f" + std::to_string(1000 + i) + ".txt", "x");
    if (!s.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(s.start()) << s.app.stderr_text();
    auto top = s.app.screenshot("top");
    ASSERT_TRUE(top);
    s.app.move_pointer(300, 300);
    for (int i = 0; i < 3; ++i) s.app.click(300, 300, 5);  // button 5: the wheel turned toward the user
    auto moved = s.app.screenshot_until("scrolled", [&](const RgbaImage& img) {
        return changed_pixels(img, *top, 40, kFirstRowTop, 300, kFirstRowTop + kRowHeight) > 20;
    });
    ASSERT_TRUE(moved);
    EXPECT_EQ(shown_rows(*moved, 6), 6u) << "the list is still full";
}

// After a wheel notch the hover mark is on the row now under the resting pointer, not on the row that
// moved away from it.
TEST(GuiKeyboard, AfterTheWheelTheHoverMarkIsUnderThePointer) {
    Started s("wheel-hover");
    for (int i = 0; i < 200; ++i) s.folder.write("f" + std::to_string(1000 + i) + ".txt", "x");
    if (!s.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(s.start()) << s.app.stderr_text();
    const auto fill = [](const RgbaImage& img, std::uint32_t row) {
        const std::uint8_t* p = img.at(700, rows::row_top(row) + 2);
        return std::array<std::uint8_t, 3>{p[0], p[1], p[2]};
    };
    s.app.move_pointer(300, rows::row_centre(4));
    auto hovered = s.app.screenshot_until("hovered", [&](const RgbaImage& img) { return fill(img, 4) != fill(img, 2); });
    ASSERT_TRUE(hovered);
    const auto mark = fill(*hovered, 4);
    s.app.click(300, rows::row_centre(4), 5);  // one notch: three rows
    auto after = s.app.screenshot_until("scrolled", [&](const RgbaImage& img) {
        return changed_pixels(img, *hovered, 40, kFirstRowTop, 300, kFirstRowTop + kRowHeight) > 20 &&
               fill(img, 4) == mark && fill(img, 1) != mark;
    });
    ASSERT_TRUE(after);
    EXPECT_EQ(fill(*after, 4), mark) << "the row under the pointer is not marked";
    EXPECT_NE(fill(*after, 1), mark) << "the mark went up with the row that was under the pointer";
}

// Ctrl+V in a tag listing pastes nothing: a failure toast says that a tag listing is no folder, and
// the cut file stays where it is.
TEST(GuiKeyboard, CtrlVInATagListingPastesNothingAndSaysWhy) {
    App app("paste-tag-listing");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    const fs::path file = folder.write("cut-me.txt", "c");
    fs::create_directories(app.settings_dir());
    std::ofstream(app.settings_dir() / "session.ini", std::ios::binary)
        << settings::format_session_ini(two_panes(folder.path, files::tag_location(1)));
    ASSERT_TRUE(app.launch({}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("listed", [](const RgbaImage& img) { return row_ink(img, 0) > 20; }));
    ASSERT_TRUE(app.input_then_wait("focused", [&] { app.click(100, rows::row_centre(0)); }));
    app.chord("Control_L+x");
    app.click(600, rows::row_centre(8));  // the tag listing's pane
    app.chord("Control_L+v");
    const auto told = app.screenshot_until("told", [](const RgbaImage& img) { return failure_toast_ink(img) > 20; });
    ASSERT_TRUE(told);
    EXPECT_GT(failure_toast_ink(*told), 20u) << "a failure toast says why";
    EXPECT_EQ(bytes_of(file), "c") << "the file stays where it is";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace folvin::test::gui
