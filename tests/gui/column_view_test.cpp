// The column view in the real window, as a person uses it with the keyboard: select all and Delete in
// the second column take only that column's items, Right in a fresh column view opens its first
// folder, and Left in a deep chain of columns keeps the focused column in sight. The later columns
// follow the disk: a file another program makes shows in its column, a file rewritten in place shows
// its new size and preview in the preview column (also when written over while its column was closed),
// and a paste in the other pane shows in the chain, also in a column opened again.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "gui/details_rows.h"
#include "gui/gui_harness.h"
#include "gui/saved_layouts.h"
#include "gui/view_popup.h"
#include "panes/detail_panel.h"
#include "panes/pane_tree.h"
#include "panes/tab.h"
#include "panes/views/column_view.h"
#include "settings/session.h"
#include "settings/theme.h"
#include "support/png_io.h"
#include "ui/layout_metrics.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using rows::kPaneW;
using rows::kPaneX;
using rows::kPaneY;

// The column view of the lone pane: where its rows stand and what a screenshot shows of them.
struct Columns {
    float top = kPaneY + panes::rows_top_offset(settings::ViewMode::column_view, ui::PaneMetrics::default_metrics());
    float rh = ui::row_height();

    std::int32_t x(int column) const {
        return static_cast<std::int32_t>(kPaneX + panes::kColumnWidth * static_cast<float>(column) + 80);
    }
    std::int32_t y(int row) const { return static_cast<std::int32_t>(top + rh * (static_cast<float>(row) + 0.5f)); }
    // Ink of the name of row r of the column drawn at the k-th column place from the pane's left.
    std::size_t ink(const RgbaImage& img, int k, int r) const {
        const auto x0 = static_cast<std::uint32_t>(kPaneX + panes::kColumnWidth * static_cast<float>(k));
        const auto y0 = static_cast<std::uint32_t>(top + rh * static_cast<float>(r));
        return ink_pixels(img, x0 + 20, y0 + 3, x0 + 200, y0 + static_cast<std::uint32_t>(rh) - 3);
    }
};

// Pixels of the box [x0, x1) × [y0, y1) within `tolerance` of the colour in every channel.
std::size_t pixels_of(const RgbaImage& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                      std::array<std::uint8_t, 3> rgb, int tolerance) {
    const std::uint8_t want[4] = {rgb[0], rgb[1], rgb[2], 255};
    std::size_t n = 0;
    for (std::uint32_t y = y0; y < y1 && y < img.height; ++y)
        for (std::uint32_t x = x0; x < x1 && x < img.width; ++x)
            if (!differs(img.at(x, y), want, tolerance)) ++n;
    return n;
}

// The fill of the focused selection.
std::array<std::uint8_t, 3> focused_selection_rgb() {
    const ui::PackedColor sel = settings::current_theme_colors()[2];
    return {std::uint8_t(sel & 0xff), std::uint8_t((sel >> 8) & 0xff), std::uint8_t((sel >> 16) & 0xff)};
}

bool start_in_columns(App& app, const fs::path& folder) {
    if (!app.launch({folder.string()}) || !app.wait_for_window()) return false;
    if (!app.screenshot_until("details", [](const RgbaImage& img) { return rows::rows_with_text(img) >= 1; }))
        return false;
    pick_view(app, 5);
    return true;
}

TEST(GuiColumnView, SelectAllAndDeleteInTheSecondColumnLeaveTheFirstColumnsItems) {
    App app("columns-select-all-delete");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.mkdir("sub");
    folder.write("sub/x1.txt", "1");
    folder.write("sub/x2.txt", "2");
    folder.write("keep_a.txt", "a");
    folder.write("keep_b.txt", "b");
    ASSERT_TRUE(start_in_columns(app, folder.path)) << app.stderr_text();
    const Columns c;
    ASSERT_TRUE(app.screenshot_until("one-column", [&](const RgbaImage& img) {
        return c.ink(img, 0, 2) > 20 && c.ink(img, 1, 0) == 0;
    }));
    // sub opens its column; a press on x1.txt there puts the focus in the second column.
    app.click(c.x(0), c.y(0));
    ASSERT_TRUE(app.screenshot_until("two-columns", [&](const RgbaImage& img) { return c.ink(img, 1, 1) > 20; }));
    app.click(c.x(1), c.y(0));
    ASSERT_TRUE(app.settled("focused"));
    app.chord("Control_L+a");
    ASSERT_TRUE(app.settled("all"));
    app.key("Delete");
    ASSERT_TRUE(wait_for([&] { return !fs::exists(folder.path / "sub/x1.txt") && !fs::exists(folder.path / "sub/x2.txt"); }))
        << app.stderr_text();
    // Once the pane shows the emptied column, the first column's items are all still there.
    ASSERT_TRUE(app.screenshot_until("deleted", [&](const RgbaImage& img) { return c.ink(img, 1, 0) == 0; }));
    EXPECT_TRUE(fs::is_directory(folder.path / "sub"));
    EXPECT_TRUE(fs::exists(folder.path / "keep_a.txt"));
    EXPECT_TRUE(fs::exists(folder.path / "keep_b.txt"));
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// A fresh column view has nothing chosen: Right takes the first item, and the folder there opens as
// the next column; a second Right goes into it.
TEST(GuiColumnView, RightInAFreshColumnViewOpensTheFirstFolder) {
    App app("columns-fresh-right");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.mkdir("a-folder");
    folder.write("a-folder/inside.txt", "1");
    folder.write("b.txt", "b");
    ASSERT_TRUE(start_in_columns(app, folder.path)) << app.stderr_text();
    const Columns c;
    ASSERT_TRUE(app.screenshot_until("one-column", [&](const RgbaImage& img) {
        return c.ink(img, 0, 1) > 20 && c.ink(img, 1, 0) == 0;
    }));
    ASSERT_TRUE(app.settled("fresh"));
    app.key("Right");
    auto shot = app.screenshot_until("opened", [&](const RgbaImage& img) { return c.ink(img, 1, 0) > 20; });
    ASSERT_TRUE(shot);
    EXPECT_GT(c.ink(*shot, 1, 0), 20u) << "Right did not open the first folder";
    // The second Right puts the focus on inside.txt: its row takes the focused selection colour.
    const std::array<std::uint8_t, 3> rgb = focused_selection_rgb();
    const auto inside_fill = [&](const RgbaImage& img) {
        const auto x0 = static_cast<std::uint32_t>(kPaneX + panes::kColumnWidth);
        const auto y0 = static_cast<std::uint32_t>(c.top);
        return pixels_of(img, x0 + 120, y0 + 4, x0 + 190, y0 + static_cast<std::uint32_t>(c.rh) - 4, rgb, 6);
    };
    ASSERT_TRUE(app.settled("first-right"));
    app.key("Right");
    shot = app.screenshot_until("inside", [&](const RgbaImage& img) { return inside_fill(img) > 200; });
    ASSERT_TRUE(shot);
    EXPECT_GT(inside_fill(*shot), 200u) << "the second Right did not go into the folder";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiColumnView, LeftInADeepChainKeepsTheFocusedColumnInSight) {
    App app("columns-deep-left");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    std::string deep;
    for (int i = 1; i <= 14; ++i) deep += (i > 1 ? "/d" : "d") + std::to_string(i);
    folder.mkdir(deep);
    folder.write(deep + "/leaf.txt", "x");
    ASSERT_TRUE(start_in_columns(app, folder.path)) << app.stderr_text();
    const Columns c;
    ASSERT_TRUE(app.screenshot_until("one-column", [&](const RgbaImage& img) { return c.ink(img, 0, 0) > 20; }));
    // Down takes d1 and opens its column; each Right goes into the next column's folder and opens
    // its column: fifteen columns, the last (leaf.txt's) at the right edge of the view. A column
    // opened scrolls the row to its end, so that once the row is wider than the view the newest
    // column always stands at its right edge. Each key waits until the column it opened shows its
    // folder's one item there, another name than before (a key pressed sooner would find nothing to go
    // into, the listing still on its way).
    const float area = kPaneW;
    std::optional<RgbaImage> before_key;
    const auto newest_shows_its_item = [&](const RgbaImage& img, int columns) {
        const float row_scroll = std::max(static_cast<float>(columns) * panes::kColumnWidth - area, 0.0f);
        const auto x0 = static_cast<std::uint32_t>(kPaneX + panes::kColumnWidth * static_cast<float>(columns - 1) - row_scroll);
        const auto y0 = static_cast<std::uint32_t>(c.top);
        const auto y1 = y0 + static_cast<std::uint32_t>(c.rh) - 3;
        return ink_pixels(img, x0 + 20, y0 + 3, x0 + 160, y1) > 20 &&
               (!before_key || changed_pixels(img, *before_key, x0 + 20, y0 + 3, x0 + 216, y1) > 20);
    };
    for (int step = 0; step < 14; ++step) {
        app.key(step == 0 ? "Down" : "Right");
        const auto shown = app.screenshot_showing(
            "step-" + std::to_string(step), [&](const RgbaImage& img) { return newest_shows_its_item(img, step + 2); },
            std::chrono::seconds(30));
        ASSERT_TRUE(shown) << "the column opened by key " << step << " did not show its item";
        before_key = shown;
    }
    const float scroll = 15 * panes::kColumnWidth - area;  // the row scrolled to its end
    const int last_place = 14;
    const auto place_x = [&](int k) { return panes::kColumnWidth * static_cast<float>(k) - scroll; };
    // leaf.txt, a file: ink without the folder arrow at the row's right end.
    const auto shows_leaf = [&](const RgbaImage& img) {
        const auto x0 = static_cast<std::uint32_t>(kPaneX + place_x(last_place));
        const auto y0 = static_cast<std::uint32_t>(c.top);
        const auto arrow = ink_pixels(img, x0 + 196, y0 + 3, x0 + 216, y0 + static_cast<std::uint32_t>(c.rh) - 3);
        return ink_pixels(img, x0 + 20, y0 + 3, x0 + 160, y0 + static_cast<std::uint32_t>(c.rh) - 3) > 20 && arrow < 3;
    };
    ASSERT_TRUE(app.screenshot_showing("chain", shows_leaf, std::chrono::seconds(30)))
        << "the chain of fifteen columns did not open";
    // Left: the focus goes to d13 in column 12, which the view shows already; it stays where it is,
    // and column 12's item carries the focused selection colour.
    const std::array<std::uint8_t, 3> rgb = focused_selection_rgb();
    const auto focused_fill = [&](const RgbaImage& img) {
        const auto x0 = static_cast<std::uint32_t>(kPaneX + place_x(12));
        const auto y0 = static_cast<std::uint32_t>(c.top);
        return pixels_of(img, x0 + 80, y0 + 4, x0 + 190, y0 + static_cast<std::uint32_t>(c.rh) - 4, rgb, 6);
    };
    const auto before = app.settled("before-left");
    ASSERT_TRUE(before);
    const std::size_t dim = focused_fill(*before);
    app.key("Left");
    auto shot = app.screenshot_until(
        "left", [&](const RgbaImage& img) { return focused_fill(img) > dim + 200; }, std::chrono::seconds(30));
    ASSERT_TRUE(shot);
    EXPECT_GT(focused_fill(*shot), dim + 200) << "column 12 is out of sight, or not the focused one";
    EXPECT_TRUE(shows_leaf(*shot)) << "the row of columns moved";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// The column view on a folder whose first item is the folder "sub" (two items) and whose second is a
// file, sub's column opened beside the first by a press.
bool open_sub_column(App& app, const fs::path& folder, const Columns& c) {
    if (!start_in_columns(app, folder)) return false;
    if (!app.screenshot_showing("one-column", [&](const RgbaImage& img) { return c.ink(img, 0, 1) > 20; })) return false;
    app.click(c.x(0), c.y(0));
    return app.screenshot_showing("two-columns", [&](const RgbaImage& img) { return c.ink(img, 1, 1) > 20; }).has_value();
}

// Files made by another program in the folders of the second and third columns show in those
// columns within two seconds, each where its name sorts.
TEST(GuiColumnView, AFileMadeInALaterColumnsFolderShowsInItsColumn) {
    App app("columns-made");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("sub/deeper/inner.txt", "i");
    folder.write("sub/one.txt", "1");
    folder.write("top.txt", "t");
    const Columns c;
    ASSERT_TRUE(open_sub_column(app, folder.path, c)) << app.stderr_text();
    // deeper (the first item of sub's column) opens the third column: inner.txt.
    app.click(c.x(1), c.y(0));
    ASSERT_TRUE(app.screenshot_showing("three-columns", [&](const RgbaImage& img) {
        return c.ink(img, 2, 0) > 20 && c.ink(img, 2, 1) == 0 && c.ink(img, 1, 2) == 0;
    })) << "the third column did not open";
    ASSERT_TRUE(app.settled("settled"));

    folder.write("sub/deeper/made.txt", "m");
    auto shot = app.screenshot_until("third", [&](const RgbaImage& img) { return c.ink(img, 2, 1) > 20; },
                                     std::chrono::seconds(2));
    ASSERT_TRUE(shot);
    EXPECT_GT(c.ink(*shot, 2, 1), 20u) << "the file made in the third column's folder is not listed";
    folder.write("sub/zz-made.txt", "z");
    shot = app.screenshot_until("second", [&](const RgbaImage& img) { return c.ink(img, 1, 2) > 20; },
                                std::chrono::seconds(2));
    ASSERT_TRUE(shot);
    EXPECT_GT(c.ink(*shot, 1, 2), 20u) << "the file made in the second column's folder is not listed";
    EXPECT_GT(c.ink(*shot, 2, 1), 20u) << "the third column keeps its new file";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// Pixels of a box (window pixels) within 40 of a colour in every channel; that are not its background;
// that differ between two screenshots.
std::size_t colour_in(const RgbaImage& img, const ui::Rect& r, std::array<std::uint8_t, 3> rgb) {
    return pixels_of(img, static_cast<std::uint32_t>(r.x), static_cast<std::uint32_t>(r.y),
                     static_cast<std::uint32_t>(r.x + r.w), static_cast<std::uint32_t>(r.y + r.h), rgb, 40);
}
std::size_t ink_in(const RgbaImage& img, const ui::Rect& r) {
    return ink_pixels(img, static_cast<std::uint32_t>(r.x), static_cast<std::uint32_t>(r.y),
                      static_cast<std::uint32_t>(r.x + r.w), static_cast<std::uint32_t>(r.y + r.h));
}
std::size_t changed_in(const RgbaImage& a, const RgbaImage& b, const ui::Rect& r) {
    return changed_pixels(a, b, static_cast<std::uint32_t>(r.x), static_cast<std::uint32_t>(r.y),
                          static_cast<std::uint32_t>(r.x + r.w), static_cast<std::uint32_t>(r.y + r.h));
}

// The preview column right of the first two: the preview on top, the name, Type, Size and Date Modified
// under it; below its first lines the preview of a one-line text is empty.
struct PreviewColumn {
    ui::Rect panel, preview, lower_lines, details;
    explicit PreviewColumn(const Columns& c)
        : panel{kPaneX + 2 * panes::kColumnWidth, c.top, kPaneW - 2 * panes::kColumnWidth,
                kPaneY + kPaneH - panes::bottom_bar_height(1, 0) - c.top},
          preview(panes::panel_preview_rect(panel.x, panel.y, panel.h, panel.w)),
          lower_lines{preview.x, preview.y + 60, preview.w, preview.h - 60},
          details{panel.x, preview.y + preview.h, panel.w, panel.y + panel.h - preview.y - preview.h} {}
    // A text previewed, and the lines under the preview.
    bool shows_text(const RgbaImage& img) const {
        return ink_in(img, {preview.x, preview.y, preview.w, 40}) > 40 && ink_in(img, details) > 200;
    }
};

// Another program writes forty lines over a file.
void write_forty_lines(const fs::path& file) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (int i = 1; i <= 40; ++i) out << "rewritten line number " << i << "\n";
}

// A file of the second column that another program writes over in place: the preview column shows
// its new size and its new text, or its new picture.
TEST(GuiColumnView, AFileOfTheSecondColumnRewrittenInPlaceShowsItsNewSizeAndPreview) {
    App app("columns-rewritten");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    const fs::path text = folder.write("sub/one.txt", "hello\n");
    const fs::path picture = folder.path / "sub/pic.png";
    constexpr std::array<std::uint8_t, 3> kBlue{30, 40, 230}, kGreen{30, 200, 60};
    ASSERT_TRUE(write_png(picture, solid_image(160, 120, kBlue)));
    folder.write("top.txt", "t");
    const Columns c;
    ASSERT_TRUE(open_sub_column(app, folder.path, c)) << app.stderr_text();
    const PreviewColumn p(c);
    const ui::Rect &preview = p.preview, &lower_lines = p.lower_lines, &details = p.details;

    // one.txt: one line of text.
    app.click(c.x(1), c.y(0));
    ASSERT_TRUE(app.screenshot_showing("text", [&](const RgbaImage& img) { return p.shows_text(img); }))
        << "no preview column";
    auto before = app.settled("text-settled");
    ASSERT_TRUE(before);
    ASSERT_LT(ink_in(*before, lower_lines), 10u);
    write_forty_lines(text);
    auto after = app.screenshot_until("text-rewritten", [&](const RgbaImage& img) {
        return ink_in(img, lower_lines) > 300 && changed_in(img, *before, details) > 20;
    });
    ASSERT_TRUE(after);
    EXPECT_GT(ink_in(*after, lower_lines), 300u) << "the new text never showed";
    EXPECT_GT(changed_in(*after, *before, details), 20u) << "the Size line never changed";

    // pic.png: blue, then written over with a green picture of another size.
    app.click(c.x(1), c.y(1));
    ASSERT_TRUE(app.screenshot_showing("picture", [&](const RgbaImage& img) { return colour_in(img, preview, kBlue) > 5000; }))
        << "no picture in the preview column";
    before = app.settled("picture-settled");
    ASSERT_TRUE(before);
    ASSERT_TRUE(write_png(picture, solid_image(200, 150, kGreen)));
    after = app.screenshot_until("picture-rewritten", [&](const RgbaImage& img) {
        return colour_in(img, preview, kGreen) > 5000 && colour_in(img, preview, kBlue) == 0 &&
               changed_in(img, *before, details) > 20;
    });
    ASSERT_TRUE(after);
    EXPECT_GT(colour_in(*after, preview, kGreen), 5000u) << "the new picture never showed";
    EXPECT_EQ(colour_in(*after, preview, kBlue), 0u) << "the old picture is still shown";
    EXPECT_GT(changed_in(*after, *before, details), 20u) << "the Size line never changed";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// A column closed and opened again after another program wrote over a file of it: the file's preview
// shows its new text and its new size, not those it had before.
TEST(GuiColumnView, AColumnOpenedAgainShowsTheNewPreviewOfAFileWrittenWhileItWasClosed) {
    App app("columns-reopen-rewritten");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    const fs::path text = folder.write("sub/one.txt", "hello\n");
    folder.write("sub/two.txt", "2");
    folder.write("top.txt", "t");
    const Columns c;
    ASSERT_TRUE(open_sub_column(app, folder.path, c)) << app.stderr_text();
    const PreviewColumn p(c);
    const ui::Rect &lower_lines = p.lower_lines, &details = p.details;
    app.click(c.x(1), c.y(0));
    ASSERT_TRUE(app.screenshot_showing("text", [&](const RgbaImage& img) { return p.shows_text(img); }))
        << "no preview column";
    const auto before = app.settled("text-settled");
    ASSERT_TRUE(before);
    ASSERT_LT(ink_in(*before, lower_lines), 10u);
    // top.txt chosen in the first column: sub's column closes.
    app.click(c.x(0), c.y(1));
    ASSERT_TRUE(app.screenshot_showing("closed", [&](const RgbaImage& img) { return c.ink(img, 1, 0) == 0; }))
        << "sub's column did not close";
    ASSERT_TRUE(app.settled("closed-settled"));
    write_forty_lines(text);
    app.click(c.x(0), c.y(0));
    ASSERT_TRUE(app.screenshot_showing("reopened", [&](const RgbaImage& img) { return c.ink(img, 1, 0) > 20; }));
    app.click(c.x(1), c.y(0));
    auto after = app.screenshot_until("text-rewritten", [&](const RgbaImage& img) {
        return ink_in(img, lower_lines) > 300 && changed_in(img, *before, details) > 20;
    });
    ASSERT_TRUE(after);
    EXPECT_GT(ink_in(*after, lower_lines), 300u) << "the preview column shows the old text";
    EXPECT_GT(changed_in(*after, *before, details), 20u) << "the Size line shows the old size";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// Two panes: the left one in the column view with sub's column open, the right one on sub. A copy
// pasted in the right pane shows in the left pane's column; with the column closed, another paste shows
// once the column is opened again.
TEST(GuiColumnView, APasteInTheOtherPaneShowsInTheColumnChain) {
    App app("columns-paste");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.mkdir("other");
    const fs::path sub = folder.mkdir("sub");
    folder.write("sub/one.txt", "1");
    folder.write("top.txt", "t");
    settings::TabSpec columns;
    columns.location = folder.path;
    columns.view = settings::ViewMode::column_view;
    settings::LeafSpec left;
    left.tabs = {columns};
    settings::LayoutNode layout;
    layout.root = settings::PaneSpec::make_split(settings::SplitOrientation::side_by_side, 0.5f,
                                                 settings::PaneSpec::make_leaf(left), one_tab_leaf(sub));
    fs::create_directories(app.settings_dir());
    std::ofstream(app.settings_dir() / "session.ini", std::ios::binary) << settings::format_session_ini(layout);
    ASSERT_TRUE(app.launch({}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    const Columns c;
    // The right pane from x 453: its details rows.
    constexpr std::int32_t kRightX = 600;
    const auto right_rows = [](const RgbaImage& img) {
        std::uint32_t n = 0;
        while (n < 10 && rows::row_ink(img, n, 470, 700) > 20) ++n;
        return n;
    };
    ASSERT_TRUE(app.screenshot_showing("start", [&](const RgbaImage& img) { return c.ink(img, 0, 2) > 20 && right_rows(img) == 1; }));
    const auto files_in_sub = [&] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(sub)) ++n;
        return n;
    };
    // sub (the second row of the first column) opens its column: one.txt alone.
    app.click(c.x(0), c.y(1));
    ASSERT_TRUE(app.screenshot_showing("sub-column", [&](const RgbaImage& img) {
        return c.ink(img, 1, 0) > 20 && c.ink(img, 1, 1) == 0;
    }));
    // one.txt copied and pasted in the right pane: a numbered copy beside it.
    ASSERT_TRUE(app.input_then_wait("right-focus", [&] { app.click(kRightX, rows::row_centre(0)); }));
    app.chord("Control_L+c");
    app.chord("Control_L+v");
    ASSERT_TRUE(wait_for([&] { return files_in_sub() == 2; })) << app.stderr_text();
    auto shot = app.screenshot_until("pasted", [&](const RgbaImage& img) { return c.ink(img, 1, 1) > 20; });
    ASSERT_TRUE(shot);
    EXPECT_GT(c.ink(*shot, 1, 1), 20u) << "the pasted copy is not in the column";

    // other (empty) in the first column: sub's column closes. Another paste, then sub again.
    app.click(c.x(0), c.y(0));
    ASSERT_TRUE(app.screenshot_showing("closed", [&](const RgbaImage& img) { return c.ink(img, 1, 0) == 0; }));
    ASSERT_TRUE(app.input_then_wait("right-again", [&] { app.click(kRightX, rows::row_centre(8)); }));
    app.chord("Control_L+v");
    ASSERT_TRUE(wait_for([&] { return files_in_sub() == 3; })) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_showing("right-three", [&](const RgbaImage& img) { return right_rows(img) == 3; }));
    app.click(c.x(0), c.y(1));
    shot = app.screenshot_until("reopened", [&](const RgbaImage& img) {
        return c.ink(img, 1, 2) > 20 && c.ink(img, 1, 3) == 0;
    }, std::chrono::seconds(3));
    ASSERT_TRUE(shot);
    EXPECT_GT(c.ink(*shot, 1, 2), 20u) << "the column opened again lacks the second copy";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace folvin::test::gui
