// Two panes side by side in the default window: the columns give the names room, and after the window
// has been made narrow and wide again every column stands where it stood, and the session keeps the
// widths the panes want rather than what a narrow window left them.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "gui/details_rows.h"
#include "gui/gui_harness.h"
#include "panes/column_widths.h"
#include "settings/session.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using rows::kFirstRowTop;
using rows::kRowHeight;

constexpr std::uint32_t kWidth = 900, kHeight = 640;

std::size_t rows_region_changes(const RgbaImage& a, const RgbaImage& b) {
    return changed_pixels(a, b, 6, kFirstRowTop - kRowHeight, kWidth - 6, kFirstRowTop + 4 * kRowHeight);
}

TEST(GuiSplitColumns, WidthsComeBackAfterTheWindowWasNarrowAndTheSessionKeepsThem) {
    App app("split-columns");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir left, right;
    for (const char* n : {"Holiday Photos 2024", "Quarterly report.pdf", "meeting-notes.txt"}) {
        left.write(n, std::string(1500, 'l'));
        right.write(n, std::string(700, 'r'));
    }
    settings::LayoutNode node;
    const auto leaf = [](const fs::path& p) {
        settings::TabSpec t;
        t.location = p;
        settings::LeafSpec l;
        l.tabs = {t};
        return settings::PaneSpec::make_leaf(std::move(l));
    };
    node.root = settings::PaneSpec::make_split(settings::SplitOrientation::side_by_side, 0.5f, leaf(left.path),
                                               leaf(right.path));
    fs::create_directories(app.settings_dir());
    std::ofstream(app.settings_dir() / "config.ini", std::ios::binary) << "agreement_accepted = 1\n";
    std::ofstream(app.settings_dir() / "session.ini", std::ios::binary) << settings::format_session_ini(node);
    ASSERT_TRUE(app.launch({}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    const auto both_listed = [](const RgbaImage& img) {
        return ink_pixels(img, 40, kFirstRowTop + 2 * kRowHeight + 3, 200, kFirstRowTop + 3 * kRowHeight - 3) > 20 &&
               ink_pixels(img, 500, kFirstRowTop + 2 * kRowHeight + 3, 650, kFirstRowTop + 3 * kRowHeight - 3) > 20;
    };
    ASSERT_TRUE(app.screenshot_until("two-panes", both_listed));
    app.move_pointer(450, 620);
    auto before = app.settled("before");
    ASSERT_TRUE(before && both_listed(*before));
    // "Holiday Photos 2024" is the first row of each pane: its Name cell reaches well past where the
    // name ends (the header shows no other column there) and the name reads on to its end.
    const auto header_ink = [&](std::uint32_t x0, std::uint32_t x1) {
        return ink_pixels(*before, x0, kFirstRowTop - kRowHeight + 3, x1, kFirstRowTop - 3);
    };
    EXPECT_LT(header_ink(110, 250), 5u) << "the left pane's Name column is narrow";
    EXPECT_LT(header_ink(557, 697), 5u) << "the right pane's Name column is narrow";
    EXPECT_GT(rows::row_ink(*before, 0, 150, 200), 20u) << "the left pane's name is cut";
    EXPECT_GT(rows::row_ink(*before, 0, 597, 647), 20u) << "the right pane's name is cut";

    app.resize(560, kHeight);
    ASSERT_TRUE(app.wait_for_size(560, kHeight));
    app.settled("narrow");
    app.resize(kWidth, kHeight);
    ASSERT_TRUE(app.wait_for_size(kWidth, kHeight));
    app.move_pointer(450, 620);
    auto after = app.screenshot_until("after", [&](const RgbaImage& img) { return rows_region_changes(img, *before) < 20; });
    ASSERT_TRUE(after);
    EXPECT_LT(rows_region_changes(*after, *before), 20u) << "the columns drifted";

    app.signal(SIGTERM);
    ASSERT_EQ(app.wait_for_exit(), 0);
    std::ifstream in(app.settings_dir() / "session.ini", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const auto saved = settings::parse_session_ini(text);
    ASSERT_TRUE(saved && saved->root.split()) << text;
    const panes::ColumnBasis want = panes::default_column_basis();
    for (const auto* pane : {saved->root.split()->first.ptr.get(), saved->root.split()->second.ptr.get()}) {
        ASSERT_TRUE(pane && pane->leaf() && pane->leaf()->widths) << text;
        const settings::ColumnWidthsSpec& w = *pane->leaf()->widths;
        EXPECT_NEAR(w.name, want.name, 0.5f) << text;
        for (std::size_t k = 0; k < 5; ++k) EXPECT_NEAR(w.columns[k], want.widths.w[k], 0.5f) << text;
    }
}

}  // namespace
}  // namespace folvin::test::gui
