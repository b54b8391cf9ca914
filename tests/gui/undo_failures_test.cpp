// Undos that cannot put everything back, in the real window: the toast is no "Undone" (a success in the
// accent colour at a toast's least width, 120 px) but a failure that says how many failed and why, and
// where what stayed is.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "files/scratch_mount.h"
#include "gui/details_rows.h"
#include "gui/toast_watch.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rows::row_centre;
using namespace toasts;

// A cut pasted, the pasted file removed by another program, then Ctrl+Z: nothing can go back, and
// the toast says that the undo failed and why ("Undo failed: No such file or directory").
TEST(GuiUndoFailures, UndoOfAPasteWhoseFileAnotherProgramRemovedSaysItFailedAndWhy) {
    App app("undo-gone");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir d;
    d.write("src/a.txt", "alpha");
    d.mkdir("dst");
    auto base = start_two_panes(app, d.path / "src", d.path / "dst");
    ASSERT_TRUE(base) << app.stderr_text();

    ASSERT_TRUE(app.input_then_wait("selected", [&] { app.click(kLeftX, row_centre(0)); }));
    app.chord("Control_L+x");
    app.click(kRightX, row_centre(8));
    app.chord("Control_L+v");
    ASSERT_TRUE(wait_for([&] { return fs::exists(d.path / "dst/a.txt"); })) << app.stderr_text();
    ASSERT_TRUE(toast_came_and_went(app, *base));
    fs::remove(d.path / "dst/a.txt");

    auto told = undo_toast(app, *base);
    ASSERT_TRUE(told);
    EXPECT_GT(failure_toast_ink(*told), 20u) << "the undo is reported as done";
    EXPECT_GT(toast_width(*base, *told), 200u) << "the toast does not say why";
    EXPECT_FALSE(fs::exists(d.path / "src/a.txt"));
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// A file deleted, its folder then read-only (a read-only bind mount, which binds root too), then
// Ctrl+Z: the file stays in the trash folder, and the toast says why and names that folder (a toast
// far wider than one without the place).
TEST(GuiUndoFailures, UndoOfADeletionThatCannotGoBackSaysWhereTheFileStays) {
    std::string why;
    if (!enter_private_mounts(why)) GTEST_SKIP() << why;
    App app("undo-stays");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir d;
    d.write("locked/a.txt", "alpha");
    d.mkdir("other");
    auto base = start_two_panes(app, d.path / "locked", d.path / "other");
    ASSERT_TRUE(base) << app.stderr_text();

    ASSERT_TRUE(app.input_then_wait("selected", [&] { app.click(kLeftX, row_centre(0)); }));
    app.key("Delete");
    ASSERT_TRUE(wait_for([&] { return !fs::exists(d.path / "locked/a.txt"); })) << app.stderr_text();
    ASSERT_TRUE(toast_came_and_went(app, *base));
    ASSERT_TRUE(bind_read_only(d.path / "locked")) << "no read-only bind mount here";

    auto told = undo_toast(app, *base);
    ASSERT_TRUE(told);
    EXPECT_GT(failure_toast_ink(*told), 20u) << "the undo is reported as done";
    EXPECT_GT(toast_width(*base, *told), 500u) << "the toast does not say where the file is";
    const fs::path trash = app.data / "folvin" / ("folvin Trash " + std::to_string(app.pid));
    EXPECT_EQ(read_file(trash / "a.txt"), "alpha");
    EXPECT_FALSE(fs::exists(d.path / "locked/a.txt"));
    unmount(d.path / "locked");
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace folvin::test::gui
