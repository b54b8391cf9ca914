// What Delete takes in the real window is the file the person picked, whatever another program did to
// the names since: two names exchanged in one call (renameat2 with RENAME_EXCHANGE, as `mv --exchange`
// does) take the pick along with the file, and Delete sends the picked file to the trash under its new
// name; a name another file took while the window could not see it (the program stopped) is left alone,
// and a failure toast says so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>

#include "gui/details_rows.h"
#include "gui/gui_harness.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using rows::row_centre;
using rows::row_ink;

// Where the rows show nothing but their fill: the focus's mark shows there.
constexpr std::int32_t kFillX = 820;

const std::uint8_t* fill_of(const RgbaImage& img, std::uint32_t row) {
    return img.at(kFillX, static_cast<std::uint32_t>(row_centre(row)));
}

// The program on a folder of two files, alpha.txt (the file a person picks) and zeta.txt, their rows
// shown.
struct TwoFiles {
    App app;
    TempDir folder;
    explicit TwoFiles(const std::string& name) : app(name) {
        folder.write("alpha.txt", "the picked file");
        folder.write("zeta.txt", "the other");
    }
    bool start() {
        if (!app.launch({folder.path.string()}) || !app.wait_for_window()) return false;
        return app
            .screenshot_showing("start", [](const RgbaImage& img) { return row_ink(img, 0) > 20 && row_ink(img, 1) > 20; })
            .has_value();
    }
    std::string bytes(const std::string& name) const { return read_file(folder.path / name); }
};

bool exchange(const fs::path& a, const fs::path& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

TEST(GuiPickedItems, AnExchangeOfTwoNamesTakesThePickAlongAndDeleteTakesThePickedFile) {
    TwoFiles t("picked-exchange");
    if (!t.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(t.start()) << t.app.stderr_text();
    // A click on alpha.txt gives it the focus (the pointer then leaves the rows: no hover mark).
    t.app.click(200, row_centre(0));
    t.app.move_pointer(450, 600);
    ASSERT_TRUE(t.app.screenshot_showing("focused", [](const RgbaImage& img) {
        return differs(fill_of(img, 0), fill_of(img, 1), 4);
    })) << "alpha.txt shows the focus";
    // Its mark as it stays (the hover's fades away once the pointer has left).
    auto picked = t.app.settled("picked");
    ASSERT_TRUE(picked && differs(fill_of(*picked, 0), fill_of(*picked, 1), 4));
    std::array<std::uint8_t, 4> marked{}, plain{};
    std::copy_n(fill_of(*picked, 0), 4, marked.begin());
    std::copy_n(fill_of(*picked, 1), 4, plain.begin());
    // Another program exchanges the two names in one call.
    ASSERT_TRUE(exchange(t.folder.path / "alpha.txt", t.folder.path / "zeta.txt")) << "no RENAME_EXCHANGE here";
    // The window takes it: the focus goes along with the picked file to the name zeta.txt.
    EXPECT_TRUE(t.app.screenshot_showing("exchanged", [&](const RgbaImage& img) {
        return !differs(fill_of(img, 1), marked.data(), 4) && !differs(fill_of(img, 0), plain.data(), 4);
    })) << "the focus stayed on the name alpha.txt";
    t.app.key("Delete");
    ASSERT_TRUE(wait_for([&] { return !fs::exists(t.folder.path / "zeta.txt"); })) << "the picked file was not deleted";
    EXPECT_EQ(t.bytes("alpha.txt"), "the other") << "the other file stays";
}

TEST(GuiPickedItems, ANameAnotherFileTookUnseenIsLeftAloneAndThePersonIsTold) {
    TwoFiles t("picked-replaced-unseen");
    if (!t.app.ready()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(t.start()) << t.app.stderr_text();
    // A Ctrl+click selects alpha.txt.
    t.app.click_holding("Control_L", 200, row_centre(0));
    t.app.move_pointer(450, 600);
    ASSERT_TRUE(t.app.screenshot_showing("picked", [](const RgbaImage& img) {
        return differs(fill_of(img, 0), fill_of(img, 1), 4);
    })) << "alpha.txt shows the selection";
    // While the window can see nothing, another program saves a new alpha.txt over the picked one (a new
    // file renamed over the name), and the person presses Delete.
    t.app.signal(SIGSTOP);
    {
        std::ofstream(t.folder.path / ".alpha.txt.new") << "another program's file";
        fs::rename(t.folder.path / ".alpha.txt.new", t.folder.path / "alpha.txt");
    }
    t.app.key("Delete");
    t.app.signal(SIGCONT);
    const auto told = t.app.screenshot_showing("told", [](const RgbaImage& img) { return failure_toast_ink(img) > 20; });
    EXPECT_TRUE(told) << "a failure toast says that the item changed";
    EXPECT_EQ(t.bytes("alpha.txt"), "another program's file") << "the other file stays";
    EXPECT_EQ(t.bytes("zeta.txt"), "the other");
    // Told, the person deletes what alpha.txt is now with Delete again.
    t.app.key("Delete");
    EXPECT_TRUE(wait_for([&] { return !fs::exists(t.folder.path / "alpha.txt"); }));
    EXPECT_TRUE(fs::exists(t.folder.path / "zeta.txt"));
}

}  // namespace
}  // namespace folvin::test::gui
