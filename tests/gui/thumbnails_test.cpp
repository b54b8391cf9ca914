// Thumbnails in the real window's icon grid: files that are no regular files, named like pictures,
// never keep a picture beside them from its thumbnail.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include <sys/stat.h>

#include "gui/details_rows.h"
#include "gui/gui_harness.h"
#include "gui/view_popup.h"
#include "panes/views/icon_grid.h"
#include "settings/session.h"
#include "support/png_io.h"
#include "ui/layout_metrics.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using rows::kPaneW;
using rows::kPaneX;
using rows::kPaneY;
using settings::ViewMode;

using Rgb = std::array<std::uint8_t, 3>;
constexpr Rgb kRed{230, 30, 40};
constexpr std::uint8_t kLargeIcons = 2;

// The window on the folder in the icon grid at the large icon size.
bool launch_grid(App& app, const fs::path& folder) {
    settings::TabSpec tab;
    tab.location = folder;
    tab.view = ViewMode::icon_grid;
    tab.icon_size_class = kLargeIcons;
    settings::LeafSpec leaf;
    leaf.tabs = {tab};
    fs::create_directories(app.settings_dir());
    std::ofstream(app.settings_dir() / "session.ini", std::ios::binary)
        << settings::format_session_ini(settings::LayoutNode{settings::PaneSpec::make_leaf(leaf), 0});
    return app.launch({}) && app.wait_for_window();
}

// Pixels near a colour in the icon box of grid item `index` at the large size.
std::size_t icon_pixels_near(const RgbaImage& img, std::size_t index, Rgb rgb) {
    const float zoom = settings::first_zoom_of_size_class(kLargeIcons);
    const panes::IconGridMetrics m = panes::icon_grid_metrics(zoom);
    const std::size_t columns = panes::grid_columns(kPaneW, m.cell_width);
    const float top = panes::rows_top_offset(ViewMode::icon_grid, ui::PaneMetrics::default_metrics());
    const auto cell = panes::icon_grid_cell_origin(index, columns, m.cell_width, m.cell_height, kPaneX, kPaneY, 0, top);
    const auto box = panes::icon_box_origin(cell, m);
    return pixels_near(img, static_cast<std::uint32_t>(box.x), static_cast<std::uint32_t>(box.y),
                       static_cast<std::uint32_t>(box.x + m.icon), static_cast<std::uint32_t>(box.y + m.icon), rgb);
}

TEST(GuiThumbnails, FifosNamedLikePicturesLeaveThePictureBesideThemItsThumbnail) {
    App app("thumbs-fifos");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    // More FIFOs than the program has decode workers, listed before the picture.
    for (int i = 1; i <= 12; ++i) {
        const fs::path p = folder.path / ("a" + std::to_string(10 + i) + ".png");
        ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    }
    ASSERT_TRUE(write_png(folder.path / "z.png", solid_image(160, 120, kRed)));
    ASSERT_TRUE(launch_grid(app, folder.path)) << app.stderr_text();
    const auto shot = app.screenshot_until("picture", [](const RgbaImage& img) { return icon_pixels_near(img, 12, kRed) > 400; });
    ASSERT_TRUE(shot);
    EXPECT_GT(icon_pixels_near(*shot, 12, kRed), 400u) << "the picture never got its thumbnail";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace folvin::test::gui
