// A big folder opened in place in the real window: its rows come under its row in their order while the
// window keeps answering the keyboard.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include "gui/details_rows.h"
#include "gui/filter_box.h"
#include "panes/column_widths.h"
#include "panes/details_geometry.h"
#include "settings/view_settings.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using namespace rows;
using namespace std::chrono_literals;

// Makes `n` empty files f-1000000.txt … in `dir`.
void make_files(const fs::path& dir, int n) {
    fs::create_directories(dir);
    const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < n; ++i) {
        const std::string name = "f-" + std::to_string(1000000 + i) + ".txt";
        const int fd = ::openat(d, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    ::close(d);
}

panes::HeaderLayout header() {
    const panes::FittedColumns fit = panes::fit_column_widths(static_cast<float>(kPaneW));
    return panes::header_layout(settings::DEFAULT_COLUMN_ORDER, fit.name, fit.widths);
}

// The rows under box, sorted by name from the last: zzzz.txt, zzz.txt, zz.txt, z.txt, each name shorter
// than the one above. They are the last the folder's listing brings, so they show there only once the
// whole listing has come and been put in order.
bool shows_z_files_first(const RgbaImage& img) {
    for (std::uint32_t r = 1; r < 4; ++r)
        if (row_ink(img, r) <= row_ink(img, r + 1) + 8) return false;
    return row_ink(img, 4) > 20 && row_ink(img, 5) > row_ink(img, 4);
}

// How many times the program built its rows anew (the span "rebuild_view" of the function profiler's
// table, which --profile-fns prints on the error output at exit); none when the table has no such row.
std::optional<std::uint64_t> rows_rebuilt(const std::string& err) {
    const auto table = err.find("==== fn-profiler ====");
    if (table == std::string::npos) return std::nullopt;
    const auto row = err.find("\nrebuild_view ", table);
    if (row == std::string::npos) return 0;
    return std::strtoull(err.c_str() + err.find_first_not_of(' ', row + 13), nullptr, 10);
}

// The folder's rows come in slices; they go into the tree where they belong, each slice by itself: the
// rows are not built again for each (a sort of the whole tree each time, which makes the opening of a
// big folder take many times as long on the window's thread).
TEST(GuiOpenInPlace, ABigFolderOpenedByItsArrowListsInOrderWhileTheWindowAnswersKeys) {
    App app("open-in-place");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    make_files(folder.path / "box", 120'000);
    for (const char* name : {"z.txt", "zz.txt", "zzz.txt", "zzzz.txt"}) folder.write(std::string("box/") + name, "z");
    folder.write("a-first.txt", "a");
    ASSERT_TRUE(app.launch({"--profile-fns", folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_showing("start", [](const RgbaImage& img) { return rows_with_text(img, 4) == 2; }));
    // Sorted by name from the last: a press on the Name header, which sorts by name already, turns it.
    const panes::HeaderLayout h = header();
    const auto header_y = static_cast<std::int32_t>(kFirstRowTop - kRowHeight / 2);
    ASSERT_TRUE(app.input_then_wait("descending", [&] {
        app.click(static_cast<std::int32_t>(kPaneX + h.name.x + h.name.width / 2), header_y);
    }));
    auto before = app.settled("before");
    ASSERT_TRUE(before);

    // The arrow of box (row 0, a folder first), then at once Ctrl+F: the filter field takes the keyboard
    // while the folder's rows come.
    app.click(static_cast<std::int32_t>(kPaneX + h.name.x + 6), row_centre(0));
    auto opening = app.screenshot_showing("opening", [](const RgbaImage& img) { return rows_with_text(img, 6) >= 3; },
                                          60s);
    ASSERT_TRUE(opening) << "box's rows come under it";
    app.chord("Control_L+f");
    EXPECT_TRUE(app.screenshot_showing(
        "filter-focused", [&](const RgbaImage& img) { return filter_frame_change(img, *opening) > 100; }, 60s))
        << "the key was answered";
    app.key("Escape");

    // Once the whole folder is in, its last names stand first under it, in order.
    auto listed = app.screenshot_showing("listed", shows_z_files_first, 120s);
    ASSERT_TRUE(listed) << app.stderr_text();
    EXPECT_GT(row_ink(*listed, 0), 20u) << "box's own row stays on top";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
    // The rows are built at the start, for the sort turned and as the folder opens (four times), never
    // again as the listing's rows come in, flush after flush (eleven times on a loaded machine of eight
    // cores; once per chunk of 256 rows, 470 times, before the rows were taken in slices).
    const auto rebuilt = rows_rebuilt(app.stderr_text());
    ASSERT_TRUE(rebuilt) << "no profile table: " << app.stderr_text();
    EXPECT_LE(*rebuilt, 6u) << "the rows were built again as the folder's rows came";
}

}  // namespace
}  // namespace folvin::test::gui
