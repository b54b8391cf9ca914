// What the frame's preview step asks decoders for: only rows whose content may be read (no device,
// socket or FIFO, however it is named), in the icon grid and in the side detail panel.
#include <gtest/gtest.h>

#include "app/frame/preview_step.h"
#include "app/ui_fixture.h"
#include "preview/texture_keys.h"
#include "ui/layout_metrics.h"

namespace folvin::app {
namespace {

std::vector<panes::LeafRect> leaves_of(UiState& ui) {
    return panes::pane_layout(ui.panes.root, ui::pane_area_rect(ui.sidebar.open, ui.sidebar.width, 900, 640)).leaves;
}

files::FileEntry special(const std::string& name) {
    files::FileEntry e = test::entry("/data", name, false, 0);
    e.special = true;
    return e;
}

TEST(PreviewRequests, RowsThatAreNoRegularFilesAskForNothing) {
    const files::FileEntry a = special("a.png"), b = test::entry("/data", "b.png", false, 10), c = special("c.txt"),
                           d = test::entry("/data", "d.txt", false, 10);
    test::UiFixture f({a, b, c, d});
    // Requests are kept under the version of the file the row has (its size and time).
    const auto version = [](std::uint64_t key, const files::FileEntry& e) {
        return preview::stamped_key(key, preview::file_stamp(e));
    };
    panes::Tab& tab = f.tab();
    tab.view_mode = panes::ViewMode::icon_grid;
    tab.zoom_level = 2;
    tab.zoom_shown = 2;
    tab.detail_hidden = false;
    const preview::PreviewCache& cache = f.ui->preview.cache;
    // The grid's thumbnails, and the panel's preview of a FIFO named like a picture.
    tab.focus = "/data/a.png";
    preview_requests_step(*f.ui, leaves_of(*f.ui), 0.016f);
    EXPECT_TRUE(cache.pending.contains(version(preview::thumb_key("/data/b.png"), b)));
    EXPECT_FALSE(cache.pending.contains(version(preview::thumb_key("/data/a.png"), a)));
    EXPECT_FALSE(cache.pending.contains(version(preview::preview_key("/data/a.png"), a)));
    // The panel's text preview of a FIFO named like a text file; a text file's is asked for.
    tab.focus = "/data/c.txt";
    preview_requests_step(*f.ui, leaves_of(*f.ui), 0.016f);
    EXPECT_TRUE(f.ui->preview.text.pending.empty());
    tab.focus = "/data/d.txt";
    preview_requests_step(*f.ui, leaves_of(*f.ui), 0.016f);
    EXPECT_TRUE(f.ui->preview.text.pending.contains(version(preview::preview_key("/data/d.txt"), d)));
}

}  // namespace
}  // namespace folvin::app
