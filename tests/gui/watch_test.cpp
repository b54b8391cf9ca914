// The folder watch in the real window: a file made in the shown folder by another program shows as a
// row within 3 seconds, and one removed from it goes within the same time; files made one after
// another show within 2 seconds each.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "gui/details_rows.h"

namespace folvin::test::gui {
namespace {

using namespace std::chrono_literals;
using rows::rows_with_text;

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

}  // namespace
}  // namespace folvin::test::gui
