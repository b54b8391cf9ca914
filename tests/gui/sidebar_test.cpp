// The sidebar in the real window, driven by real pointer and key events: a place opens in the pane,
// a search result opens its folder in a new tab, a new tag takes a dragged file (its dot shows and
// tags.ini holds it after quitting), and a saved layout brings its panes back after a switch.
//
// Each test starts with the sidebar shown and the section it uses first (sidebar_order in
// config.ini), so that its rows stand at fixed places: at scale 1 the panel starts 6 px in, its list
// below the band (30), the search box and a gap (46); a section header is 24 px tall, its rows 32.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "gui/gui_harness.h"
#include "support/fake_icon_theme.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int32_t kListTop = 6 + 30 + 46;       // the first section's header (window y)
constexpr std::int32_t kFirstRow = kListTop + 24;    // its first row
constexpr std::int32_t kRow = 32;
constexpr std::int32_t kAddX = 209;                  // the add button of the Tags and Layouts headers
constexpr std::int32_t kSearchBoxY = 6 + 30 + 10 + 14;
// Pane rows: the pane starts right of the 220-px sidebar and its 6-px gap.
constexpr std::uint32_t kPaneX = 6 + 220 + 6;
constexpr std::uint32_t kPaneFirstRowTop = 6 + 30 + 28 + 4 + 22;
constexpr std::uint32_t kPaneRow = 22;

std::size_t pane_row_ink(const RgbaImage& img, std::uint32_t row) {
    const std::uint32_t top = kPaneFirstRowTop + row * kPaneRow;
    return ink_pixels(img, kPaneX + 40, top + 3, kPaneX + 300, top + kPaneRow - 3);
}

std::int32_t row_centre(std::int32_t row) { return kFirstRow + row * kRow + kRow / 2; }

// config.ini with the terms accepted, the sidebar shown and `first` as its first section.
void prepare_config(const App& app, const std::string& first) {
    std::string order = first;
    for (const char* s : {"places", "tags", "layouts", "recents", "bookmarks", "storage"})
        if (first != s) order += std::string(",") + s;
    fs::create_directories(app.settings_dir());
    std::ofstream(app.settings_dir() / "config.ini", std::ios::binary)
        << "agreement_accepted = 1\nsidebar_expanded = true\nsidebar_order = " << order << "\n";
}

void quit(App& app) {
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0) << app.stderr_text();
}

TEST(GuiSidebar, ClickingAPlaceTakesThePaneThere) {
    App app("sidebar-place");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    const fs::path documents = app.home / "Documents";
    fs::create_directories(documents);
    for (int i = 0; i < 4; ++i) std::ofstream(documents / ("doc-" + std::to_string(i) + ".txt")) << "x";
    TempDir empty;
    prepare_config(app, "places");
    ASSERT_TRUE(app.launch({empty.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    // The places: Home, then Documents (the other user folders do not exist).
    auto side = [](const RgbaImage& img) { return ink_pixels(img, 20, row_centre(1) - 8, 200, row_centre(1) + 8); };
    auto before = app.screenshot_until("shown", [&](const RgbaImage& img) { return side(img) > 20; });
    ASSERT_TRUE(before);
    ASSERT_GT(side(*before), 20u) << "no Documents row in the sidebar";
    EXPECT_EQ(pane_row_ink(*before, 0), 0u);  // the empty folder

    app.click(80, row_centre(1));
    auto after = app.screenshot_until("went", [](const RgbaImage& img) { return pane_row_ink(img, 3) > 20; });
    ASSERT_TRUE(after);
    for (std::uint32_t r = 0; r < 4; ++r) EXPECT_GT(pane_row_ink(*after, r), 20u) << "row " << r;
    quit(app);
    const std::string session = read_file(app.settings_dir() / "session.ini");
    EXPECT_NE(session.find(documents.string()), std::string::npos) << session;
}

// Recents stands first: a click on Home adds a Recents row and Back another, so the rows move down under
// the resting pointer twice. The hover mark is on the row under the pointer after Back, not on Home.
TEST(GuiSidebar, AfterBackTheHoverMarkIsOnTheRowUnderThePointer) {
    App app("sidebar-hover-back");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    for (const char* n : {"one.txt", "two.txt", "three.txt"}) folder.write(n, "x");
    prepare_config(app, "recents");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("open", [](const RgbaImage& img) { return pane_row_ink(img, 2) > 20; }));
    // Recents is empty: its header, then Places' header and Home, its first row (a 6-px gap between
    // sections). The mark is drawn across the row, right of its name too.
    constexpr std::int32_t kHomeY = kListTop + 24 + 6 + 24 + kRow / 2;
    constexpr std::uint32_t kMarkX = 210;
    const auto fill = [](const RgbaImage& img, std::int32_t y) {
        const std::uint8_t* p = img.at(kMarkX, static_cast<std::uint32_t>(y));
        return std::array<std::uint8_t, 3>{p[0], p[1], p[2]};
    };
    app.move_pointer(80, kHomeY);
    auto hovered =
        app.screenshot_until("hovered", [&](const RgbaImage& img) { return fill(img, kHomeY) != fill(img, kHomeY + kRow); });
    ASSERT_TRUE(hovered);
    const auto mark = fill(*hovered, kHomeY);
    ASSERT_NE(mark, fill(*hovered, kHomeY + kRow)) << "no mark on Home under the pointer";
    app.click(80, kHomeY);
    ASSERT_TRUE(app.screenshot_until("home", [](const RgbaImage& img) { return pane_row_ink(img, 2) == 0; }));
    app.chord("Alt_L+Left");
    // The mark stands only on the row under the pointer (the second Recents row now), nowhere below it.
    const auto marked_rows = [&](const RgbaImage& img) {
        std::vector<std::int32_t> ys;
        for (std::int32_t y = kListTop; y < kListTop + 12 * kRow; y += 4)
            if (fill(img, y) == mark) ys.push_back(y);
        return ys;
    };
    const auto under_pointer_only = [&](const RgbaImage& img) {
        const auto ys = marked_rows(img);
        return pane_row_ink(img, 2) > 20 && fill(img, kHomeY) == mark &&
               std::ranges::all_of(ys, [&](std::int32_t y) { return std::abs(y - kHomeY) < kRow / 2; });
    };
    auto back = app.screenshot_until("back", under_pointer_only);
    ASSERT_TRUE(back);
    EXPECT_TRUE(under_pointer_only(*back)) << "marked at y " << ::testing::PrintToString(marked_rows(*back))
                                           << ", pointer at " << kHomeY;
    quit(app);
}

TEST(GuiSidebar, ASearchResultOpensItsFolderInANewTab) {
    App app("sidebar-search");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.mkdir("deep");
    folder.write("deep/alpha-report.txt", "x");
    folder.write("beta.txt", "x");
    prepare_config(app, "places");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("open", [](const RgbaImage& img) { return pane_row_ink(img, 1) > 20; }));

    // The pointer rests on the box first, so that the change awaited is the press's focus and not the
    // box's hover look.
    app.move_pointer(80, kSearchBoxY);
    ASSERT_TRUE(app.settled("over-box"));
    ASSERT_TRUE(app.input_then_wait("box-focused", [&] { app.click(80, kSearchBoxY); }));
    app.type("alpha");
    // The one result stands in the first row of the list once the search has run. While it runs, the
    // list shows "Searching…" about there, so the wait is for the result row's hover fill, which only a
    // result has: the pointer rests on the row and nudges a pixel each look, as hover follows moves.
    const std::int32_t result_y = kListTop + 16;
    auto row_lit = [&](const RgbaImage& img) {
        return differs(img.at(195, kListTop + 10), img.at(195, kListTop + 60)) &&
               !differs(img.at(195, kListTop + 10), img.at(195, kListTop + 24));
    };
    int nudge = 0;
    auto results = app.screenshot_until("results", [&](const RgbaImage& img) {
        const bool lit = row_lit(img) && ink_pixels(img, 20, result_y - 10, 200, result_y + 10) > 20 &&
                         ink_pixels(img, 20, result_y + 22, 200, result_y + 42) == 0;
        if (!lit) app.move_pointer(80 + (++nudge % 2), result_y);
        return lit;
    });
    ASSERT_TRUE(results);
    ASSERT_TRUE(row_lit(*results)) << "no result row under the pointer";
    app.click(80, result_y);
    // Two tabs now: the new tab's title shows in the strip beside the first.
    auto tabs = app.screenshot_until("opened", [](const RgbaImage& img) { return pane_row_ink(img, 1) == 0; });
    ASSERT_TRUE(tabs);
    ASSERT_EQ(pane_row_ink(*tabs, 1), 0u) << "the new tab's folder lists one file";
    EXPECT_GT(pane_row_ink(*tabs, 0), 20u);  // the folder "deep" lists its one file
    quit(app);
    const std::string session = read_file(app.settings_dir() / "session.ini");
    EXPECT_NE(session.find((folder.path / "deep").string()), std::string::npos) << session;
    EXPECT_NE(session.find(folder.path.string() + "\n"), std::string::npos) << session;  // the first tab stays
}

// Pixels of the rect whose channels spread by more than 60 (coloured, not a grey of text or panel).
std::size_t coloured_pixels(const RgbaImage& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
    std::size_t n = 0;
    for (std::uint32_t y = y0; y < y1 && y < img.height; ++y)
        for (std::uint32_t x = x0; x < x1 && x < img.width; ++x) {
            const std::uint8_t* p = img.at(x, y);
            if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 60) ++n;
        }
    return n;
}

// A search result whose type no pane shows still gets its theme icon, the letters the query matched
// stand out in the accent colour, and resting on the result brings up its tooltip with the full path.
TEST(GuiSidebar, ASearchResultShowsItsIconMatchedLettersAndTooltip) {
    App app("sidebar-result-look");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir theme;
    const fs::path share = make_solid_colour_theme(theme, app.config);
    TempDir folder;
    folder.mkdir("deep");
    folder.write("deep/qzxv-report.txt", "x");  // the pane lists only the folder: no text icon is wanted there
    prepare_config(app, "places");
    const char* system = std::getenv("XDG_DATA_DIRS");
    const std::string dirs = share.string() + ":" + (system && *system ? system : "/usr/local/share:/usr/share");
    ASSERT_TRUE(app.launch({folder.path.string()}, {{"XDG_DATA_DIRS", dirs}}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("open", [](const RgbaImage& img) { return pane_row_ink(img, 0) > 20; }));

    app.move_pointer(80, kSearchBoxY);
    ASSERT_TRUE(app.settled("over-box"));
    ASSERT_TRUE(app.input_then_wait("box-focused", [&] { app.click(80, kSearchBoxY); }));
    app.type("qzxv");
    app.move_pointer(450, 500);  // away from the results: no hover fill on the row
    // The one result's row: y from the list's top, 32 px; its icon 16 px from the panel's left.
    const std::uint32_t top = kListTop, bottom = kListTop + 32;
    auto icon_red = [&](const RgbaImage& img) { return pixels_near(img, 12, top, 44, bottom, {230, 20, 20}); };
    auto result = app.screenshot_until("result", [&](const RgbaImage& img) { return icon_red(img) >= 150; });
    ASSERT_TRUE(result) << "the result shows no theme icon";
    EXPECT_GE(icon_red(*result), 150u);
    // "qzxv" are the first four letters of the name, right of the icon: drawn in the accent colour.
    EXPECT_GT(coloured_pixels(*result, 44, top + 4, 90, bottom - 4), 15u) << "no matched letters in the accent colour";
    EXPECT_LT(coloured_pixels(*result, 44, bottom + 4, 200, bottom + 40), 5u);

    // Resting on the result: the tooltip opens under the row, over the empty list below it.
    auto still = app.settled("still");
    ASSERT_TRUE(still);
    app.move_pointer(80, static_cast<std::int32_t>(top + 16));
    auto tip = app.screenshot_until("tooltip", [&](const RgbaImage& img) {
        return changed_pixels(*still, img, 20, bottom + 8, 210, bottom + 90) > 400;
    });
    ASSERT_TRUE(tip) << "no tooltip under the result";
    EXPECT_GT(changed_pixels(*still, *tip, 20, bottom + 8, 210, bottom + 90), 400u);
    quit(app);
}

TEST(GuiSidebar, ANewTagTakesADraggedFileAndIsSavedInTagsIni) {
    App app("sidebar-tag");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("notes.txt", "x");
    folder.write("other.txt", "x");
    prepare_config(app, "tags");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("open", [](const RgbaImage& img) { return pane_row_ink(img, 1) > 20; }));

    // The header's add button makes a tag after the seven default colour tags and opens its name field.
    constexpr std::int32_t kNewTag = 7;
    app.move_pointer(kAddX, kListTop + 12);
    ASSERT_TRUE(app.settled("over-add"));
    ASSERT_TRUE(app.input_then_wait("name-field", [&] { app.click(kAddX, kListTop + 12); }));
    app.type("Work");
    app.key("Return");
    auto tag_row = [&](const RgbaImage& img) {
        return ink_pixels(img, 60, row_centre(kNewTag) - 8, 190, row_centre(kNewTag) + 8);
    };
    ASSERT_TRUE(app.screenshot_until("tag", [&](const RgbaImage& img) { return tag_row(img) > 20; }));
    // The file's row without a dot: the band right of its name.
    auto dot_band = [](const RgbaImage& img) {
        const std::uint32_t top = kPaneFirstRowTop;
        return ink_pixels(img, kPaneX + 100, top + 3, kPaneX + 180, top + kPaneRow - 3);
    };
    auto plain = app.screenshot("plain");
    ASSERT_TRUE(plain);
    const std::size_t before = dot_band(*plain);

    // Drag the first file (notes.txt) onto the tag's row.
    app.drag(static_cast<std::int32_t>(kPaneX) + 60, static_cast<std::int32_t>(kPaneFirstRowTop + kPaneRow / 2), 80,
             row_centre(kNewTag));
    auto dotted = app.screenshot_until("dotted", [&](const RgbaImage& img) { return dot_band(img) > before + 8; });
    ASSERT_TRUE(dotted);
    EXPECT_GT(dot_band(*dotted), before + 8) << "no tag dot in the file's row";
    quit(app);
    const std::string tags = read_file(app.settings_dir() / "tags.ini");
    EXPECT_NE(tags.find("Work"), std::string::npos) << tags;
    EXPECT_NE(tags.find((folder.path / "notes.txt").string()), std::string::npos) << tags;
    EXPECT_EQ(tags.find((folder.path / "other.txt").string()), std::string::npos) << tags;
}

TEST(GuiSidebar, ASavedLayoutBringsItsPanesBackAfterASwitch) {
    App app("sidebar-layout");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    for (int i = 0; i < 4; ++i) folder.write("file-" + std::to_string(i) + ".txt", "x");
    prepare_config(app, "layouts");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    ASSERT_TRUE(app.screenshot_until("open", [](const RgbaImage& img) { return pane_row_ink(img, 3) > 20; }));

    // The add button's popup: "Save Current Window as Layout", then "New Blank Layout".
    const std::int32_t popup_row0 = kListTop + 24 - 2 + 5 + 13;
    app.click(kAddX, kListTop + 12);
    ::usleep(150'000);
    app.click(80, popup_row0);
    ::usleep(150'000);
    app.key("Return");
    ::usleep(150'000);
    app.click(kAddX, kListTop + 12);
    ::usleep(150'000);
    app.click(80, popup_row0 + 26);
    ::usleep(150'000);
    app.key("Return");
    // The blank layout shows the start page: no folder rows.
    auto blank = app.screenshot_until("blank", [](const RgbaImage& img) { return pane_row_ink(img, 3) == 0; });
    ASSERT_TRUE(blank);
    ASSERT_EQ(pane_row_ink(*blank, 3), 0u);

    // The first layout's row switches back to the saved panes.
    app.click(80, row_centre(0));
    auto back = app.screenshot_until("back", [](const RgbaImage& img) { return pane_row_ink(img, 3) > 20; });
    ASSERT_TRUE(back);
    for (std::uint32_t r = 0; r < 4; ++r) EXPECT_GT(pane_row_ink(*back, r), 20u) << "row " << r;
    quit(app);
    const std::string session = read_file(app.settings_dir() / "session.ini");
    EXPECT_NE(session.find(folder.path.string()), std::string::npos) << session;
    const std::string layouts = read_file(app.settings_dir() / "layouts.ini");
    EXPECT_NE(layouts.find(folder.path.string()), std::string::npos) << layouts;
}

// The sidebar's lower sections (Tags, Storage, Places) where a collapsed sidebar leaves the pane's
// empty space.
std::size_t sidebar_sections_ink(const RgbaImage& img) { return ink_pixels(img, 14, 200, 180, 600); }

// Alt+F, or the start page's "Focus Sidebar Search" row, with the sidebar collapsed (the default):
// the sidebar opens with its search box focused, so what is typed is seen, and stays open next time.
struct FocusRoute {
    const char* name;
    bool start_page;
};

class GuiSidebarFocus : public ::testing::TestWithParam<FocusRoute> {};

TEST_P(GuiSidebarFocus, ShowsTheCollapsedSidebarAndItsSearch) {
    const FocusRoute route = GetParam();
    App app(std::string("sidebar-focus-") + route.name);
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    folder.write("a.txt", "x");
    folder.write("alpha-report.txt", "x");
    fs::create_directories(app.settings_dir());
    std::ofstream(app.settings_dir() / "config.ini", std::ios::binary) << "agreement_accepted = 1\n";
    std::vector<std::string> args;
    if (!route.start_page) args.push_back(folder.path.string());
    ASSERT_TRUE(app.launch(args));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    // The pane's content first: the file rows, or the start page's rows around the pane's middle.
    auto content = [&](const RgbaImage& img) {
        return route.start_page ? ink_pixels(img, 250, 200, 440, 400) > 200 : ink_pixels(img, 40, 90, 200, 130) > 40;
    };
    ASSERT_TRUE(app.screenshot_until("content", content));
    auto before = app.settled("collapsed");
    ASSERT_TRUE(before && content(*before));
    ASSERT_EQ(sidebar_sections_ink(*before), 0u) << "the sidebar starts collapsed";

    if (route.start_page) {
        // The start page's third row, "Focus Sidebar Search": the third band of text left of the centre.
        // Lines of ink less than 10 px apart belong to one band (a row's ascenders and descenders).
        std::vector<std::uint32_t> bands;
        std::uint32_t last_ink = 0;
        for (std::uint32_t y = 100; y < 600; ++y) {
            if (ink_pixels(*before, 250, y, 440, y + 1) == 0) continue;
            if (bands.empty() || y > last_ink + 10) bands.push_back(y);
            last_ink = y;
        }
        ASSERT_GE(bands.size(), 3u);
        app.click(390, static_cast<std::int32_t>(bands[2] + 6));
    } else {
        app.chord("Alt_L+f");
    }
    auto shown = app.screenshot_until("shown", [](const RgbaImage& img) { return sidebar_sections_ink(img) > 100; });
    ASSERT_TRUE(shown);
    ASSERT_GT(sidebar_sections_ink(*shown), 100u) << "the sidebar stays collapsed";
    ASSERT_TRUE(app.settled("opened"));

    // Typed text goes to the box: the sections give way to the search's list.
    app.type("alpha");
    auto searching = app.screenshot_until("typed", [](const RgbaImage& img) { return sidebar_sections_ink(img) == 0; });
    ASSERT_TRUE(searching);
    EXPECT_EQ(sidebar_sections_ink(*searching), 0u) << "the typed query went elsewhere";
    EXPECT_GT(ink_pixels(*searching, 20, kSearchBoxY - 8, 200, kSearchBoxY + 8), 20u) << "the query in the box";
    quit(app);
    const std::string config = read_file(app.settings_dir() / "config.ini");
    EXPECT_NE(config.find("sidebar_expanded = true"), std::string::npos) << config;
}

INSTANTIATE_TEST_SUITE_P(Routes, GuiSidebarFocus,
                         ::testing::Values(FocusRoute{"alt-f", false}, FocusRoute{"start-page", true}),
                         [](const auto& info) { return std::string(info.param.start_page ? "StartPageRow" : "AltF"); });

}  // namespace
}  // namespace folvin::test::gui
