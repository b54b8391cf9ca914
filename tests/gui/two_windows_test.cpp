// Two programs side by side on one screen, as a person runs two windows: a cut made in one window
// and pasted in the other is pasted once, in either window, even after its move was undone; and a
// paste that is refused (a folder into its own subfolder) keeps the cut on the clipboard, for the
// other window to paste it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <csignal>
#include <fstream>

#include "gui/details_rows.h"
#include "gui/gui_harness.h"
#include "gui/saved_layouts.h"
#include "gui/toast_watch.h"
#include "settings/session.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;

using rows::row_centre;
using rows::row_top;

// Each window 790 × 640, the first at the screen's left edge, the second beside it.
constexpr std::uint32_t kWidth = 790, kHeight = 640;
constexpr std::int32_t kSecondX = 800;

// A window's two panes at an even split: the left one x 6 … 392, the right one from 398.
constexpr std::int32_t kLeftX = 100, kRightX = 500;

// Context-menu geometry (logical pixels = window pixels at scale 1): rows start 34 px below the anchor.
constexpr std::int32_t kMenuRowsTop = 34;
constexpr std::int32_t kRow = 26, kSeparator = 9;

struct TwoWindows {
    App first;
    App second;
    explicit TwoWindows(const std::string& name) : first(name + "-first"), second(name + "-second", first) {}

    bool ready() const { return first.ready() && second.ready(); }

    // Starts a program showing its saved workspace and puts its window at x.
    static bool start(App& app, const settings::LayoutNode& layout, std::int32_t x) {
        fs::create_directories(app.settings_dir());
        std::ofstream(app.settings_dir() / "session.ini", std::ios::binary) << settings::format_session_ini(layout);
        if (!app.launch({}) || !app.wait_for_window()) return false;
        Display* d = static_cast<Display*>(app.display);
        XMoveResizeWindow(d, app.window, x, 0, kWidth, kHeight);
        XSync(d, False);
        if (!app.wait_for_size(kWidth, kHeight)) return false;
        const auto listed = app.screenshot_until("listed", [](const RgbaImage& img) { return rows::row_ink(img, 0) > 20; });
        return listed && rows::row_ink(*listed, 0) > 20;
    }
    bool start(const settings::LayoutNode& first_layout, const settings::LayoutNode& second_layout) {
        if (!start(first, first_layout, 0) || !start(second, second_layout, kSecondX)) return false;
        // Keys go to the window under the pointer, as a desktop's window manager gives the focus to
        // the window clicked (there is none on this screen, and a program may have taken the focus).
        Display* d = static_cast<Display*>(first.display);
        XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
        XSync(d, False);
        return true;
    }

    void end() {
        for (App* app : {&first, &second}) {
            app->signal(SIGTERM);
            EXPECT_EQ(app->wait_for_exit(), 0) << app->name;
        }
    }
};

// Whether a folder's context menu, opened at (ax, ay) after everything before it was handled, offers
// Paste: New Folder, Open in File Manager and Open in Terminal, and with Paste a fourth row below.
std::optional<bool> menu_offers_paste(App& app, std::int32_t ax, std::int32_t ay) {
    app.click(ax, ay, 3);
    const std::int32_t third_row = ay + kMenuRowsTop + 2 * kRow + kSeparator + kRow / 2;
    const std::int32_t fourth_row = ay + kMenuRowsTop + 3 * kRow + 2 * kSeparator + kRow / 2;
    const auto row_ink_at = [&](const RgbaImage& img, std::int32_t y) {
        return ink_pixels(img, ax + 20, y - 8, ax + 150, y + 8);
    };
    (void)app.screenshot_until("menu", [&](const RgbaImage& img) {
        return ink_pixels(img, ax + 8, ay + 6, ax + 120, ay + 26) > 15 && row_ink_at(img, third_row) > 15;
    });
    const auto menu = app.settled("menu-settled");
    if (!menu || row_ink_at(*menu, third_row) <= 15) return std::nullopt;
    app.key("Escape");
    return row_ink_at(*menu, fourth_row) > 15;
}

// The brightest green of a row's name: a cut item's name is drawn faded.
std::uint8_t name_brightness(const RgbaImage& img, std::uint32_t row) {
    std::uint8_t most = 0;
    for (std::uint32_t y = row_top(row) + 3; y < row_top(row) + rows::kRowHeight - 3; ++y)
        for (std::uint32_t x = 40; x < 200; ++x) most = std::max(most, img.at(x, y)[1]);
    return most;
}

// Cut in the first window, paste in the second, undo there, then paste once more in `again`: the cut
// was pasted once, so that paste moves nothing, and that window's folder menu offers no Paste any
// more. The first window (where the cut was made) pastes into its right pane, the second into dst.
enum class Again { in_second, in_first };

void cut_pasted_undone_and_pasted_again(const std::string& name, Again again) {
    TwoWindows w(name);
    if (!w.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir d;
    const fs::path file = d.write("src/moved.txt", "m");
    const fs::path dst = d.mkdir("dst");
    d.write("dst/already.txt", "a");
    const fs::path elsewhere = d.mkdir("elsewhere");
    // The first window: src on the left, elsewhere on the right; the second window: dst.
    settings::LayoutNode second_layout;
    second_layout.root = one_tab_leaf(dst);
    ASSERT_TRUE(w.start(two_panes(file.parent_path(), elsewhere), second_layout))
        << w.first.stderr_text() << w.second.stderr_text();

    ASSERT_TRUE(w.first.input_then_wait("focused", [&] { w.first.click(kLeftX, row_centre(0)); }));
    const auto plain = w.first.settled("plain");
    ASSERT_TRUE(w.first.input_then_wait("cut", [&] { w.first.chord("Control_L+x"); })) << "the cut item is dimmed";
    const auto dimmed = w.first.settled("dimmed");
    ASSERT_TRUE(plain && dimmed);
    const int half = (name_brightness(*plain, 0) + name_brightness(*dimmed, 0)) / 2;
    ASSERT_LT(name_brightness(*dimmed, 0), half);
    w.second.click(kLeftX, row_centre(8));
    const auto before_paste = w.second.settled("before-paste");
    ASSERT_TRUE(before_paste);
    w.second.chord("Control_L+v");
    ASSERT_TRUE(wait_for([&] { return fs::exists(dst / "moved.txt"); })) << w.second.stderr_text();
    // The paste is over (its toast says so, and its undo is there) before Ctrl+Z asks for the undo.
    ASSERT_TRUE(w.second.screenshot_showing(
        "pasted", [&](const RgbaImage& img) { return toasts::toast_width(*before_paste, img) > 0; }));
    w.second.chord("Control_L+z");
    ASSERT_TRUE(wait_for([&] { return fs::exists(file) && !fs::exists(dst / "moved.txt"); })) << "the move was undone";
    // The cut is over: the first window shows the file back in its folder, no longer faded.
    const auto back = w.first.screenshot_until("back", [&](const RgbaImage& img) {
        return rows::row_ink(img, 0) > 20 && name_brightness(img, 0) > half;
    });
    ASSERT_TRUE(back);
    EXPECT_GT(name_brightness(*back, 0), half) << "the pasted cut no longer looks cut where it was made";

    App& app = again == Again::in_second ? w.second : w.first;
    const std::int32_t x = again == Again::in_second ? kLeftX : kRightX;
    app.click(x, row_centre(8));
    app.chord("Control_L+v");
    // The menu is built after that Ctrl+V was handled.
    const auto offers = menu_offers_paste(app, again == Again::in_second ? 300 : kRightX, 300);
    ASSERT_TRUE(offers) << "the folder menu showed";
    EXPECT_FALSE(*offers) << "no Paste row";
    EXPECT_TRUE(fs::exists(file)) << "the paste moved nothing";
    EXPECT_FALSE(fs::exists(dst / "moved.txt"));
    EXPECT_FALSE(fs::exists(elsewhere / "moved.txt"));
    EXPECT_EQ(read_file(file), "m");
    w.end();
}

TEST(GuiTwoWindows, ACutPastedInAnotherWindowIsNotPastedThereAgainAfterItsUndo) {
    cut_pasted_undone_and_pasted_again("two-windows-again-in-second", Again::in_second);
}

TEST(GuiTwoWindows, ACutPastedInAnotherWindowIsNotPastedWhereItWasMadeAfterItsUndo) {
    cut_pasted_undone_and_pasted_again("two-windows-again-in-first", Again::in_first);
}

// A folder cut and pasted into its own subfolder is refused: nothing moves, and the cut stays on the
// clipboard, where the other window finds it and moves the folder with its paste.
TEST(GuiTwoWindows, ARefusedPasteKeepsTheCut) {
    TwoWindows w("two-windows-refused");
    if (!w.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir d;
    const fs::path inner = d.mkdir("box/inner");
    d.write("box/note.txt", "n");
    const fs::path dst = d.mkdir("dst");
    // The first window: the folder holding box on the left, box/inner on the right; the second: dst.
    d.write("dst/already.txt", "a");
    settings::LayoutNode second_layout;
    second_layout.root = one_tab_leaf(dst);
    ASSERT_TRUE(w.start(two_panes(d.path, inner), second_layout)) << w.first.stderr_text() << w.second.stderr_text();

    // box is the left pane's first row (box, dst).
    ASSERT_TRUE(w.first.input_then_wait("focused", [&] { w.first.click(kLeftX, row_centre(0)); }));
    ASSERT_TRUE(w.first.input_then_wait("cut", [&] { w.first.chord("Control_L+x"); }));
    w.first.click(kRightX, row_centre(8));
    w.first.chord("Control_L+v");
    const auto refused =
        w.first.screenshot_until("refused", [](const RgbaImage& img) { return failure_toast_ink(img) > 30; });
    ASSERT_TRUE(refused && failure_toast_ink(*refused) > 30) << "the paste is refused";
    EXPECT_TRUE(fs::exists(d.path / "box" / "note.txt"));
    EXPECT_FALSE(fs::exists(inner / "box"));

    // The cut is still there: the second window's paste moves box into dst.
    w.second.click(kLeftX, row_centre(8));
    w.second.chord("Control_L+v");
    EXPECT_TRUE(wait_for([&] { return fs::exists(dst / "box" / "note.txt"); })) << "the cut was kept";
    EXPECT_TRUE(wait_for([&] { return !fs::exists(d.path / "box"); }));
    EXPECT_EQ(read_file(dst / "box" / "note.txt"), "n");
    w.end();
}

// The cutting window's faded mark follows the clipboard: other files put there by another program
// end the cut (the mark goes); a paste of the cut refused in the other window hands it back (the
// mark stays, or comes back once the other window's paste had taken it away).
TEST(GuiTwoWindows, TheCutMarkFollowsTheClipboard) {
    TwoWindows w("two-windows-cut-mark");
    if (!w.ready()) GTEST_SKIP() << "no Xvfb";
    if (std::system("command -v xclip >/dev/null 2>&1") != 0) GTEST_SKIP() << "xclip is not installed";
    TempDir d;
    d.write("box/note.txt", "n");
    const fs::path inner = d.mkdir("box/inner");
    d.write("box/inner/i.txt", "i");
    const fs::path elsewhere = d.mkdir("elsewhere");
    d.write("elsewhere/e.txt", "e");
    // The first window: the folder holding box on the left; the second: box/inner, where box cannot go.
    settings::LayoutNode second_layout;
    second_layout.root = one_tab_leaf(inner);
    ASSERT_TRUE(w.start(two_panes(d.path, elsewhere), second_layout)) << w.first.stderr_text() << w.second.stderr_text();

    ASSERT_TRUE(w.first.input_then_wait("focused", [&] { w.first.click(kLeftX, row_centre(0)); }));
    const auto plain = w.first.settled("plain");
    ASSERT_TRUE(w.first.input_then_wait("cut", [&] { w.first.chord("Control_L+x"); }));
    const auto dimmed = w.first.settled("dimmed");
    ASSERT_TRUE(plain && dimmed);
    const int half = (name_brightness(*plain, 0) + name_brightness(*dimmed, 0)) / 2;
    ASSERT_LT(name_brightness(*dimmed, 0), half);
    const auto faded = [&](const RgbaImage& img) { return name_brightness(img, 0) < half; };
    const auto unfaded = [&](const RgbaImage& img) { return rows::row_ink(img, 0) > 20 && name_brightness(img, 0) > half; };

    // Another program puts other files on the clipboard: the cut is over.
    const std::string put = "printf 'copy\\nfile:///srv/other' | DISPLAY=" + w.first.x->display +
                            " xclip -selection clipboard -t x-special/gnome-copied-files -i";
    ASSERT_EQ(std::system(put.c_str()), 0);
    EXPECT_TRUE(w.first.screenshot_showing("other-files", unfaded, std::chrono::seconds(20)))
        << "the cut item still looks cut once other files are on the clipboard";

    // Cut again; the second window's paste into box/inner is refused and hands the cut back.
    ASSERT_TRUE(w.first.input_then_wait("cut-again", [&] { w.first.chord("Control_L+x"); }));
    ASSERT_TRUE(w.first.screenshot_showing("dimmed-again", faded));
    w.second.click(kLeftX, row_centre(8));
    w.second.chord("Control_L+v");
    ASSERT_TRUE(w.second.screenshot_showing("refused", [](const RgbaImage& img) { return failure_toast_ink(img) > 30; }))
        << "the paste is refused";
    EXPECT_TRUE(fs::exists(d.path / "box" / "note.txt"));
    // The cut stands: once the first window has followed the clipboard through the paste and the cut
    // handed back, its item looks cut (a few screenshots in a row, not one taken before it followed).
    int in_a_row = 0;
    const auto held = w.first.screenshot_until(
        "handed-back", [&](const RgbaImage& img) { return (in_a_row = faded(img) ? in_a_row + 1 : 0) >= 10; },
        std::chrono::seconds(20));
    EXPECT_GE(in_a_row, 10) << "the cut item no longer looks cut though the cut was handed back";
    (void)held;
    w.end();
}

}  // namespace
}  // namespace folvin::test::gui
