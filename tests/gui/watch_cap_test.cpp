// The folder watch past the system's limit of watched folders, in the real window: with Expand All over
// more folders than the change events watch, files another program writes in place (their folders'
// times and names stay as they were) show their new sizes within a few seconds, in the folders the
// events watch and in those past the limit alike.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "gui/details_rows.h"
#include "gui/filter_box.h"
#include "panes/bottom_bar.h"
#include "settings/view_settings.h"

namespace folvin::test::gui {
namespace {

using namespace std::chrono_literals;
using rows::CellBox;
using rows::rows_with_text;
using rows::size_cell;
namespace fs = std::filesystem;

// More folders than the events watch (4,096). Expand All lists them in name order and the events take
// the first ones: the folders from kLate on, listed last, are past the limit.
constexpr int kFolders = 6063, kLate = 5000;
// The rows checked on screen: files of those late folders alone.
constexpr std::uint32_t kRows = 20;

// The file of folder d: "zlate_NNNN.txt" in the late folders, else "other.txt".
std::string file_of(int d) {
    char name[40];
    if (d >= kLate)
        std::snprintf(name, sizeof name, "d%04d/zlate_%04d.txt", d, d);
    else
        std::snprintf(name, sizeof name, "d%04d/other.txt", d);
    return name;
}

TEST(GuiWatchCap, FilesWrittenInPlacePastTheWatchLimitShowTheirNewSizes) {
    App app("watch-cap");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    for (int d = 0; d < kFolders; ++d) folder.write(file_of(d), "");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_showing("start", [](const RgbaImage& img) { return rows_with_text(img, 24) > 20; }));
    const panes::BottomBarLayout bar = panes::BottomBarLayout::make(rows::kPaneW, 640 - 2 * rows::kPaneY, 1, 0, 0, 0);
    ASSERT_TRUE(app.input_then_wait("expand-all", [&] {
        app.click(static_cast<std::int32_t>(rows::kPaneX + bar.tree.x + bar.tree.w / 2),
                  static_cast<std::int32_t>(rows::kPaneY + bar.tree.y + bar.tree.h / 2));
    }));
    // The late folders' files: the rows on screen are files of folders Expand All listed past the limit.
    app.move_pointer(450, 600);  // off the rows: no hover mark
    focus_filter(app, "filter");
    app.type("zlate");
    // Rows of files (no count in their Files cell), each showing its size, once the late folders are in.
    const auto files_shown = [&](const RgbaImage& img) {
        if (rows_with_text(img, kRows) != kRows) return false;
        for (std::uint32_t r = 0; r < kRows; ++r) {
            const CellBox files = rows::cell_box(r, settings::ColumnKind::files), size = size_cell(r);
            if (ink_pixels(img, files.x0, files.y0, files.x1, files.y1) > 0 ||
                ink_pixels(img, size.x0, size.y0, size.x1, size.y1) <= 10)
                return false;
        }
        return true;
    };
    auto before = app.screenshot_showing("filtered", files_shown, 180s);
    ASSERT_TRUE(before);
    // Written in place as `head -c 3000 /dev/zero 1<> zlate_NNNN.txt` writes: 0 B becomes 2.9 KB.
    const std::string zeros(3000, '\0');
    for (int d = kLate; d < kFolders; ++d) ASSERT_TRUE(write_into(folder.path / file_of(d), zeros, WriteAt::start));
    const auto unchanged = [&](const RgbaImage& img) {
        std::uint32_t n = 0;
        for (std::uint32_t r = 0; r < kRows; ++r) {
            const CellBox c = size_cell(r);
            if (changed_pixels(img, *before, c.x0, c.y0, c.x1, c.y1) <= 20) ++n;
        }
        return n;
    };
    auto after = app.screenshot_until("written", [&](const RgbaImage& img) { return files_shown(img) && unchanged(img) == 0; }, 8s);
    ASSERT_TRUE(after);
    ASSERT_TRUE(files_shown(*after)) << "the files' rows";
    EXPECT_EQ(unchanged(*after), 0u) << "rows whose Size cell still shows the old size";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace folvin::test::gui
