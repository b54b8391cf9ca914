// The command palette as a person uses it: its chord, typing a query and Enter, the language choice,
// a new chord from the key-binding page, path mode of the navigation bar, and the terms page of the
// first start.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>

#include "gui/details_rows.h"
#include "gui/gui_harness.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// At scale 1 the window is 900 × 640. Details rows start 90 px down and are 22 px tall. The palette's
// panel is 556 wide and centred (x 172 … 728) from y 54; its list starts below a 52-px header.
using rows::kFirstRowTop;
using rows::kRowHeight;
using rows::row_ink;
constexpr std::uint32_t kPanelLeft = 172, kPanelRight = 728, kPanelTop = 54;

// The most common colour of a band, as 0xRRGGBB.
std::uint32_t band_colour(const RgbaImage& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
    std::map<std::uint32_t, std::size_t> counts;
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * img.width + x) * 4;
            ++counts[(std::uint32_t(img.pixels[i]) << 16) | (std::uint32_t(img.pixels[i + 1]) << 8) | img.pixels[i + 2]];
        }
    std::uint32_t best = 0;
    std::size_t most = 0;
    for (const auto& [c, n] : counts)
        if (n > most) most = n, best = c;
    return best;
}

// The row backgrounds of the first rows, read in the empty part of the Folders and Files columns
// (right of the palette's panel).
std::vector<std::uint32_t> row_backgrounds(const RgbaImage& img, std::uint32_t rows) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t r = 0; r < rows; ++r) {
        const std::uint32_t top = kFirstRowTop + r * kRowHeight;
        out.push_back(band_colour(img, 740, top + 2, 840, top + kRowHeight - 2));
    }
    return out;
}

// Every other row has the other colour.
bool stripes(const std::vector<std::uint32_t>& backgrounds) {
    if (backgrounds.size() < 3) return false;
    for (std::size_t i = 0; i + 1 < backgrounds.size(); ++i) {
        if (backgrounds[i] == backgrounds[i + 1]) return false;
        if (i + 2 < backgrounds.size() && backgrounds[i] != backgrounds[i + 2]) return false;
    }
    return true;
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Started {
    std::optional<RgbaImage> plain;  // the window before the palette opened
};

// Starts on a folder of ten files and waits for its rows.
Started start_on_folder(App& app, const TempDir& folder) {
    for (int i = 0; i < 10; ++i) folder.write("file-" + std::to_string(i) + ".txt", "x");
    Started s;
    if (!app.launch({folder.path.string()}) || !app.wait_for_window()) return s;
    s.plain = app.screenshot_until("plain", [](const RgbaImage& img) { return row_ink(img, 9) > 20; });
    return s;
}

// The palette's panel drawn over the window: the panel region differs from the plain window.
auto palette_shown(const RgbaImage& plain) {
    return [&plain](const RgbaImage& img) {
        return changed_pixels(plain, img, kPanelLeft + 20, kPanelTop + 60, kPanelRight - 20, kPanelTop + 200) > 2000;
    };
}

// Opens the palette with its default chord; the settled window with the palette shown, or none.
std::optional<RgbaImage> open_with_chord(App& app, const RgbaImage& plain) {
    app.chord("Control_L+Shift_L+p");
    if (!app.screenshot_until("opening", palette_shown(plain))) return std::nullopt;
    auto open = app.settled("open");
    if (!open || !palette_shown(plain)(*open)) return std::nullopt;
    return open;
}

// Zebra striping switched on from the palette: by typing its name and Enter, then Escape; or by a
// click on its switch, then a click outside the panel.
struct ZebraWay {
    const char* name;
    bool click;
};
class GuiPaletteZebra : public ::testing::TestWithParam<ZebraWay> {};

TEST_P(GuiPaletteZebra, StripesTheListAndIsSavedAtQuit) {
    App app(std::string("zebra-") + GetParam().name);
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    Started s = start_on_folder(app, folder);
    ASSERT_TRUE(s.plain) << app.stderr_text();
    ASSERT_FALSE(stripes(row_backgrounds(*s.plain, 8)));

    ASSERT_TRUE(open_with_chord(app, *s.plain)) << "the chord did not open the palette";
    if (GetParam().click) {
        // The fourth row (Zebra Striping) has its switch at the panel's right edge.
        app.click(kPanelRight - 38, kPanelTop + 52 + 8 + 3 * 40 + 20);
        app.click(100, 560);
    } else {
        app.type("zebra");
        app.key("Return");
        app.key("Escape");
    }
    auto striped = app.screenshot_until("striped", [&](const RgbaImage& img) {
        return stripes(row_backgrounds(img, 8)) && !palette_shown(*s.plain)(img);
    });
    ASSERT_TRUE(striped);
    EXPECT_TRUE(stripes(row_backgrounds(*striped, 8)));
    EXPECT_FALSE(palette_shown(*s.plain)(*striped));

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
    EXPECT_NE(read_text(app.settings_dir() / "config.ini").find("zebra_stripes = true"), std::string::npos)
        << read_text(app.settings_dir() / "config.ini");
}

INSTANTIATE_TEST_SUITE_P(Ways, GuiPaletteZebra, ::testing::Values(ZebraWay{"query", false}, ZebraWay{"click", true}),
                         [](const ::testing::TestParamInfo<ZebraWay>& i) { return std::string(i.param.name); });

TEST(GuiPalette, ChoosingChineseChangesThePalettesTexts) {
    App app("language");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    Started s = start_on_folder(app, folder);
    ASSERT_TRUE(s.plain) << app.stderr_text();
    auto english = open_with_chord(app, *s.plain);
    ASSERT_TRUE(english);

    // The Language row is first; Enter opens its choices on English, Up goes to 中文.
    app.key("Return");
    app.key("Up");
    app.key("Return");
    // The rows' titles below the header change their text.
    const auto region_changed = [&](const RgbaImage& img) {
        return changed_pixels(*english, img, kPanelLeft + 16, kPanelTop + 60, kPanelLeft + 300, kPanelTop + 300) > 300;
    };
    ASSERT_TRUE(app.screenshot_until("switching", region_changed));
    auto chinese = app.settled("chinese");
    ASSERT_TRUE(chinese);
    EXPECT_TRUE(region_changed(*chinese));

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
    EXPECT_NE(read_text(app.settings_dir() / "config.ini").find("language = zh"), std::string::npos);
}

TEST(GuiPalette, ANewChordFromTheKeyBindingPageOpensThePalette) {
    App app("rebind");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    Started s = start_on_folder(app, folder);
    ASSERT_TRUE(s.plain) << app.stderr_text();
    ASSERT_TRUE(open_with_chord(app, *s.plain));

    // The key-binding page; its first command is the palette's own toggle: Enter captures, F8 binds.
    app.type("keyboard");
    app.key("Return");
    app.key("Return");
    app.key("F8");
    app.key("Escape");
    app.key("Escape");
    auto closed = app.screenshot_until("closed", [&](const RgbaImage& img) { return !palette_shown(*s.plain)(img); });
    ASSERT_TRUE(closed && !palette_shown(*s.plain)(*closed)) << "the palette did not close";

    // The old chord no longer opens it; the new one does.
    app.chord("Control_L+Shift_L+p");
    auto still = app.screenshot_until("old-chord", palette_shown(*s.plain), 1500ms);
    EXPECT_FALSE(palette_shown(*s.plain)(*still));
    app.key("F8");
    auto reopened = app.screenshot_until("new-chord", palette_shown(*s.plain));
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(palette_shown(*s.plain)(*reopened));

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
    const std::string config = read_text(app.settings_dir() / "config.ini");
    const auto line = config.find("keybind.TogglePalette");
    ASSERT_NE(line, std::string::npos) << config;
    EXPECT_NE(config.substr(line, config.find('\n', line) - line).find("F8"), std::string::npos) << config;
}

// Keys that type text become chords while the key-binding page captures: a letter, a digit, Space,
// Shift and Alt with a letter. None of them reaches the palette's query, whose list still shows the
// page's row once the page closes.
TEST(GuiPalette, KeyCaptureTakesKeysThatTypeText) {
    App app("rebind-text-keys");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    Started s = start_on_folder(app, folder);
    ASSERT_TRUE(s.plain) << app.stderr_text();
    ASSERT_TRUE(open_with_chord(app, *s.plain));
    // The query "keyboard" leaves one row, the page's: ink in the first row and none below it.
    auto one_row = [](const RgbaImage& img) {
        return ink_pixels(img, kPanelLeft + 16, kPanelTop + 70, kPanelLeft + 300, kPanelTop + 92) > 20 &&
               ink_pixels(img, kPanelLeft + 8, kPanelTop + 106, kPanelRight - 8, kPanelTop + 440) == 0;
    };
    app.type("keyboard");
    auto list = app.screenshot_until("query", one_row);
    ASSERT_TRUE(list && one_row(*list));
    ASSERT_TRUE(app.input_then_wait("page", [&] { app.key("Return"); }));

    // The first command is the palette's own toggle; its chord is saved as soon as it changes.
    const struct {
        const char* keys;
        const char* saved;
    } cases[] = {{"k", "KeyK"}, {"7", "Digit7"}, {"space", "Space"}, {"Shift_L+j", "Shift+KeyJ"}, {"Alt_L+q", "Alt+KeyQ"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(app.input_then_wait(std::string("capture-") + c.saved, [&] { app.key("Return"); })) << c.saved;
        app.chord(c.keys);
        const std::string line = std::string("keybind.TogglePalette = ") + c.saved + "\n";
        EXPECT_TRUE(wait_for([&] { return read_text(app.settings_dir() / "config.ini").find(line) != std::string::npos; }))
            << c.keys << "\n" << read_text(app.settings_dir() / "config.ini");
        // The captured chord drawn in its row before the next capture is armed: from a picture of the
        // still-armed row, arming again would change nothing.
        ASSERT_TRUE(app.settled(std::string("captured-") + c.saved));
    }
    // Back on the palette's list: the query is still "keyboard", which matches its row.
    app.key("Escape");
    auto back = app.screenshot_until("back", one_row);
    ASSERT_TRUE(back);
    EXPECT_TRUE(one_row(*back)) << "the typed keys changed the query";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// The Font Size slider of the Appearance page dragged with the mouse: the size follows the pointer
// all the way (each step shapes the texts again) and is saved.
TEST(GuiPalette, TheFontSizeSliderFollowsADrag) {
    App app("font-size-drag");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    Started s = start_on_folder(app, folder);
    ASSERT_TRUE(s.plain) << app.stderr_text();
    ASSERT_TRUE(open_with_chord(app, *s.plain));
    app.type("appearance");
    ASSERT_TRUE(app.settled("query"));
    ASSERT_TRUE(app.input_then_wait("page", [&] { app.key("Return"); }));
    ASSERT_TRUE(app.settled("page"));
    // The slider's track: from 118 px inside the panel, 198 px shorter than it, on the second row
    // (header 52, 8 px, 40-px rows, the track in the row's middle); sizes 10 … 20 px, 14 to start.
    constexpr std::int32_t kTrackX = kPanelLeft + 118, kTrackW = (kPanelRight - kPanelLeft) - 198;
    constexpr std::int32_t kTrackY = kPanelTop + 52 + 8 + 40 + 20;
    const auto at = [&](float size) { return kTrackX + static_cast<std::int32_t>(kTrackW * (size - 10) / 10); };
    app.drag(at(14), kTrackY, at(19), kTrackY);
    EXPECT_TRUE(wait_for([&] {
        return read_text(app.settings_dir() / "config.ini").find("font_size = 19\n") != std::string::npos;
    })) << read_text(app.settings_dir() / "config.ini");
    ASSERT_TRUE(app.settled("dragged"));
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// A toast stands above the open palette and takes a press on it first: the press dismisses the toast
// and the palette stays open.
TEST(GuiPalette, AToastOverThePaletteTakesThePressFirst) {
    App app("toast-over-palette");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    Started s = start_on_folder(app, folder);
    ASSERT_TRUE(s.plain) << app.stderr_text();
    ASSERT_TRUE(open_with_chord(app, *s.plain));
    // "Check for Updates" answers with a toast, centred 28 px above the window's bottom (34 px tall).
    app.type("check for updates");
    auto query = app.settled("query");
    ASSERT_TRUE(query);
    constexpr std::uint32_t kToastTop = 640 - 28 - 34;
    auto toast_shown = [&](const RgbaImage& img) {
        return changed_pixels(*query, img, 300, kToastTop + 4, 600, kToastTop + 30) > 200;
    };
    app.key("Return");
    auto toast = app.screenshot_until("toast", toast_shown);
    ASSERT_TRUE(toast && toast_shown(*toast));
    app.click(450, static_cast<std::int32_t>(kToastTop + 17));
    auto gone = app.screenshot_until("dismissed", [&](const RgbaImage& img) { return !toast_shown(img); });
    ASSERT_TRUE(gone);
    EXPECT_TRUE(palette_shown(*s.plain)(*gone)) << "the press went to the palette, which closed";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiPalette, PathModeGoesToATypedFolder) {
    App app("path-mode");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir folder;
    TempDir target;
    for (int i = 0; i < 3; ++i) target.write("only-" + std::to_string(i) + ".txt", "x");
    Started s = start_on_folder(app, folder);
    ASSERT_TRUE(s.plain) << app.stderr_text();

    // The empty part of the navigation bar, right of the path's segments.
    app.click(700, 6 + 30 + 14);
    auto open = app.screenshot_until("path-mode", palette_shown(*s.plain));
    ASSERT_TRUE(open && palette_shown(*s.plain)(*open)) << "path mode did not open";
    // The field holds the current folder: select it all and type the other one.
    app.chord("Control_L+a");
    app.type(target.path.string());
    app.key("Return");
    // Three rows now, the fourth is empty.
    auto moved = app.screenshot_until("moved", [](const RgbaImage& img) {
        return row_ink(img, 2) > 20 && row_ink(img, 3) == 0 && row_ink(img, 5) == 0;
    });
    ASSERT_TRUE(moved);
    EXPECT_GT(row_ink(*moved, 2), 20u);
    EXPECT_EQ(row_ink(*moved, 3), 0u);

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(GuiPalette, TheFirstStartWaitsOnTheTermsUntilTheyAreReadAndAccepted) {
    App app("first-run");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    app.first_run = true;
    TempDir folder;
    for (int i = 0; i < 10; ++i) folder.write("file-" + std::to_string(i) + ".txt", "x");
    ASSERT_TRUE(app.launch({folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    // The page's panel covers the middle of the window, the backdrop dims the rest: the empty list
    // below the rows has one colour inside the panel and another right of it.
    const auto page_shown = [](const RgbaImage& img) {
        return band_colour(img, 250, 460, 650, 580) != band_colour(img, 745, 460, 880, 580);
    };
    auto page = app.screenshot_until("terms", page_shown);
    ASSERT_TRUE(page && page_shown(*page));

    // Escape and the palette's chord do not dismiss it, nor does Enter before the end was read.
    app.key("Escape");
    app.chord("Control_L+Shift_L+p");
    app.key("Return");
    auto kept = app.screenshot_until("kept", [&](const RgbaImage& img) { return !page_shown(img); }, 1500ms);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(page_shown(*kept));

    // Read to the end, then Enter accepts and the window is free.
    for (int i = 0; i < 40; ++i) app.key("Next");
    app.key("Return");
    auto window = app.screenshot_until("accepted", [&](const RgbaImage& img) { return !page_shown(img); });
    ASSERT_TRUE(window);
    EXPECT_FALSE(page_shown(*window));
    EXPECT_GT(row_ink(*window, 9), 20u);

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
    EXPECT_NE(read_text(app.settings_dir() / "config.ini").find("agreement_accepted = 1"), std::string::npos);
}

// A frame benchmark measures the program's own frames: even before the terms were accepted, no terms
// page opens over them.
TEST(GuiPalette, AFrameBenchmarkRunsWithoutTheTermsPage) {
    App app("bench-no-terms");
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    app.first_run = true;
    TempDir folder;
    for (int i = 0; i < 10; ++i) folder.write("file-" + std::to_string(i) + ".txt", "x");
    ASSERT_TRUE(app.launch({"--bench-frames=1000000", folder.path.string()}));
    ASSERT_TRUE(app.wait_for_window()) << app.stderr_text();
    auto rows = app.screenshot_until("rows", [](const RgbaImage& img) { return row_ink(img, 9) > 20; });
    ASSERT_TRUE(rows);
    const auto page_shown = [](const RgbaImage& img) {
        return band_colour(img, 250, 460, 650, 580) != band_colour(img, 745, 460, 880, 580);
    };
    // The page would open with the first frame; a second later the window still shows the list alone.
    auto later = app.screenshot_until("later", page_shown, 1000ms);
    ASSERT_TRUE(later);
    EXPECT_FALSE(page_shown(*later));
    EXPECT_GT(row_ink(*later, 9), 20u);
    app.signal(SIGTERM);
    app.wait_for_exit();
}

}  // namespace
}  // namespace folvin::test::gui
