// The icon theme: index.theme parsing, directory sizes, the inherits chain with hicolor last, the
// lookup order over themes, names, directories and base folders, the theme name sources, and icon
// files decoded as RGBA.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/icon_theme.h"
#include "support/fake_icon_theme.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;
using platform::IconThemeDir;

// Sets an environment variable for one test and restores it afterwards.
struct EnvVar {
    // Kept as a string of its own, since the destructor needs it after the constructor's argument
    // may be gone.
    std::string name;
    // None when the variable was not set, which the destructor tells apart from set but empty.
    std::optional<std::string> old;
    EnvVar(const char* n, const std::string& value) : name(n) {
        // Copied before setenv runs, because setenv may change or free the text that getenv points
        // to.
        if (const char* v = std::getenv(n)) old = v;
        ::setenv(n, value.c_str(), 1);
    }
    ~EnvVar() {
        // A variable that was unset before is removed again: setting it to "" would still make
        // getenv return a value.
        if (old) ::setenv(name.c_str(), old->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
};

TEST(IconThemeIndex, ParsesDirectoriesWithTheirSizesAndDefaults) {
    // The result keeps the listed order, with ScaledDirectories after Directories: three
    // directories with a section, then 16x16@2/apps as number 3. The space after the comma in
    // Inherits does not become part of the name "Other". 22x22/misc gives nothing but its size, so
    // its type and threshold show the defaults.
    const auto index = platform::parse_index_theme(
        "[Icon Theme]\nName=Fancy\nInherits=Middle, Other\n"
        "Directories=16x16/apps,scalable/apps,22x22/misc,missing/section\nScaledDirectories=16x16@2/apps\n"
        "# comment\n[16x16/apps]\nSize=16\nType=Fixed\n"
        "[scalable/apps]\nSize=48\nType=Scalable\nMinSize=8\nMaxSize=512\n"
        "[22x22/misc]\nSize=22\n"
        "[16x16@2/apps]\nSize=16\nScale=2\nType=Fixed\n");
    EXPECT_EQ(index.inherits, (std::vector<std::string>{"Middle", "Other"}));
    ASSERT_EQ(index.dirs.size(), 4u) << "a listed directory without a section is left out";
    EXPECT_EQ(index.dirs[0].subdir, "16x16/apps");
    EXPECT_EQ(index.dirs[0].type, IconThemeDir::Type::fixed);
    EXPECT_EQ(index.dirs[1].type, IconThemeDir::Type::scalable);
    EXPECT_EQ(index.dirs[1].min_size, 8);
    EXPECT_EQ(index.dirs[1].max_size, 512);
    EXPECT_EQ(index.dirs[2].type, IconThemeDir::Type::threshold) << "Threshold is the default type";
    EXPECT_EQ(index.dirs[2].threshold, 2);
    EXPECT_EQ(index.dirs[3].scale, 2);
}

TEST(IconThemeIndex, DirectoriesMatchAndMeasureSizesByType) {
    // The numbers are size, least size, greatest size, threshold and scale, in that order.
    IconThemeDir fixed{"a", IconThemeDir::Type::fixed, 16, 16, 16, 2, 1};
    IconThemeDir scalable{"b", IconThemeDir::Type::scalable, 48, 8, 64, 2, 1};
    IconThemeDir threshold{"c", IconThemeDir::Type::threshold, 22, 22, 22, 2, 1};
    IconThemeDir doubled{"d", IconThemeDir::Type::fixed, 16, 16, 16, 2, 2};
    struct Case {
        const IconThemeDir* dir;
        int size;
        bool matches;
        // Distance runs to the nearest edge of the range a directory serves: 100 is 36 past the
        // scalable maximum of 64, and 4 is 4 below its minimum of 8. The threshold directory
        // serves 22 - 2 to 22 + 2, so 25 is 1 away from 24 and 16 is 4 away from 20. The doubled
        // directory measures as 16 × 2 = 32, so size 32 has distance 0 and still does not match,
        // its scale being 2.
        int distance;
    } cases[] = {
        {&fixed, 16, true, 0},      {&fixed, 18, false, 2},     {&fixed, 10, false, 6},
        {&scalable, 8, true, 0},    {&scalable, 64, true, 0},   {&scalable, 100, false, 36},
        {&scalable, 4, false, 4},   {&threshold, 20, true, 0},  {&threshold, 24, true, 0},
        {&threshold, 25, false, 1}, {&threshold, 16, false, 4}, {&doubled, 32, false, 0},
        {&doubled, 16, false, 16},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.dir->matches(c.size), c.matches) << c.dir->subdir << " at " << c.size;
        EXPECT_EQ(c.dir->distance(c.size), c.distance) << c.dir->subdir << " at " << c.size;
    }
}

// Three base folders: the user's (~/.icons style) and two shared ones. Themes:
//   Fancy (in share1; more of its files in the user folder) inherits Middle;
//   Middle (in share2) inherits Fancy again (a loop) and Absent (not installed);
//   hicolor (in share2).
struct FakeThemes {
    TempDir dir;
    platform::IconBaseDirs base;

    FakeThemes() {
        // The order is the search order: the same relative file in "user" wins over the one in
        // "share1". The user folder has no index.theme for Fancy, so its files are found through
        // the directory list that share1's index gives.
        base.theme_dirs = {dir.path / "user", dir.path / "share1", dir.path / "share2"};
        // "pixmaps" is no theme folder, so loose.png can be found as an unthemed icon and in no
        // other way.
        base.unthemed_dirs = {dir.path / "share1", dir.path / "pixmaps"};
        // 32x32/apps stands before 16x16/apps, and 48x48/mimetypes before 16x16/mimetypes, so
        // taking the first listed directory that holds the icon would give the wrong file for size
        // 16.
        dir.write("share1/Fancy/index.theme",
                  "[Icon Theme]\nName=Fancy\nInherits=Middle\n"
                  "Directories=32x32/apps,16x16/apps,48x48/mimetypes,scalable/places,16x16/mimetypes\n"
                  "[32x32/apps]\nSize=32\nType=Fixed\n[16x16/apps]\nSize=16\nType=Fixed\n"
                  "[48x48/mimetypes]\nSize=48\nType=Fixed\n"
                  "[scalable/places]\nSize=48\nType=Scalable\nMinSize=24\nMaxSize=256\n"
                  "[16x16/mimetypes]\nSize=16\nType=Fixed\n");
        // Naming Fancy again closes the loop: following the parents without remembering the themes
        // already taken would not end.
        dir.write("share2/Middle/index.theme",
                  "[Icon Theme]\nName=Middle\nInherits=Fancy,Absent\nDirectories=16x16/mimetypes\n"
                  "[16x16/mimetypes]\nSize=16\nType=Fixed\n");
        // Neither Fancy nor Middle inherits hicolor, so its place at the end of their chains comes
        // from the loader.
        dir.write("share2/hicolor/index.theme",
                  "[Icon Theme]\nName=Hicolor\nDirectories=16x16/apps\n[16x16/apps]\nSize=16\nType=Fixed\n");
        // The lookup tests compare paths and never read the pixels; the differing colours just
        // keep the files apart.
        write_solid_png(dir, "share1/Fancy/32x32/apps/app.png", 32, 32, 255, 0, 0);
        write_solid_png(dir, "share1/Fancy/16x16/apps/app.png", 16, 16, 0, 255, 0);
        write_solid_png(dir, "share1/Fancy/48x48/mimetypes/application-pdf.png", 48, 48, 0, 0, 255);
        write_solid_png(dir, "share2/Middle/16x16/mimetypes/application-pdf.png", 16, 16, 1, 2, 3);
        write_solid_png(dir, "share2/Middle/16x16/mimetypes/text-x-generic.png", 16, 16, 4, 5, 6);
        write_solid_svg(dir, "share1/Fancy/scalable/places/folder.svg", "#ff00ff");
        // Three files share the name "both": PNG and SVG side by side here, and a PNG in the user
        // folder below, which is the one expected.
        write_solid_png(dir, "share1/Fancy/16x16/mimetypes/both.png", 16, 16, 7, 7, 7);
        write_solid_svg(dir, "share1/Fancy/16x16/mimetypes/both.svg", "#070707");
        write_solid_png(dir, "user/Fancy/16x16/mimetypes/both.png", 16, 16, 8, 8, 8);
        write_solid_png(dir, "user/Fancy/16x16/mimetypes/user-only.png", 16, 16, 9, 9, 9);
        write_solid_png(dir, "share2/hicolor/16x16/apps/only-hicolor.png", 16, 16, 10, 10, 10);
        write_solid_png(dir, "pixmaps/loose.png", 16, 16, 11, 11, 11);
        // It lies in a directory that hicolor lists, but under a .txt name: looking for "notes"
        // must not find it.
        write_solid_png(dir, "share2/hicolor/16x16/apps/notes.txt", 1, 1, 0, 0, 0);
    }

    // Loads afresh on each call, so one set of files can be asked for several themes.
    platform::IconTheme load(std::string_view name = "Fancy") const { return platform::load_icon_theme(name, base); }
    fs::path p(std::string_view relative) const { return dir.path / relative; }
};

// The names in the order the themes are searched.
std::vector<std::string> chain_names(const platform::IconTheme& t) {
    std::vector<std::string> out;
    for (const auto& e : t.chain) out.push_back(e.name);
    return out;
}

TEST(IconThemeLookup, ChainFollowsInheritsOnceEachWithHicolorLast) {
    FakeThemes f;
    // Fancy brings in Middle; Middle's parents add nothing, as Fancy is already there and Absent
    // is not installed; hicolor then closes the chain.
    EXPECT_EQ(chain_names(f.load()), (std::vector<std::string>{"Fancy", "Middle", "hicolor"}));
    EXPECT_EQ(chain_names(f.load("Middle")), (std::vector<std::string>{"Middle", "Fancy", "hicolor"}));
    // Asked for by name, hicolor is not added a second time.
    EXPECT_EQ(chain_names(f.load("hicolor")), (std::vector<std::string>{"hicolor"}));
    // A theme that is not installed leaves no entry of its own, but lookups still have hicolor to
    // fall back on.
    EXPECT_EQ(chain_names(f.load("NotInstalled")), (std::vector<std::string>{"hicolor"}));
}

TEST(IconThemeLookup, FindsByThemeThenNameThenDirectory) {
    FakeThemes f;
    const auto theme = f.load();
    struct Case {
        // Tried in this order within a theme; may be empty, which finds nothing.
        std::vector<std::string> names;
        int size;
        // Relative to the temporary folder; none when no icon is to be found.
        std::optional<std::string> file;
    } cases[] = {
        // An exact size later in the directory list beats an earlier one of another size.
        {{"app"}, 16, "share1/Fancy/16x16/apps/app.png"},
        {{"app"}, 32, "share1/Fancy/32x32/apps/app.png"},
        // Nothing exact: the least distance (26 is 6 from 32, 10 from 16).
        {{"app"}, 26, "share1/Fancy/32x32/apps/app.png"},
        // The asked theme's closest size wins over an exact size in an inherited theme.
        {{"application-pdf"}, 16, "share1/Fancy/48x48/mimetypes/application-pdf.png"},
        // Every name in one theme before the next theme: Middle's generic icon only when Fancy has neither.
        {{"no-such-icon", "text-x-generic"}, 16, "share2/Middle/16x16/mimetypes/text-x-generic.png"},
        {{"application-pdf", "text-x-generic"}, 16, "share1/Fancy/48x48/mimetypes/application-pdf.png"},
        // A scalable directory serves sizes in its range.
        {{"folder"}, 64, "share1/Fancy/scalable/places/folder.svg"},
        // The user's base folder comes first; within a folder PNG before SVG.
        {{"both"}, 16, "user/Fancy/16x16/mimetypes/both.png"},
        {{"user-only"}, 16, "user/Fancy/16x16/mimetypes/user-only.png"},
        // hicolor last, then unthemed icons.
        {{"only-hicolor"}, 16, "share2/hicolor/16x16/apps/only-hicolor.png"},
        {{"loose"}, 16, "pixmaps/loose.png"},
        {{"notes"}, 16, std::nullopt},
        {{"nothing", "at-all"}, 16, std::nullopt},
        {{}, 16, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = theme.find(c.names, c.size);
        // The test for an empty list is needed because front() on an empty vector is undefined.
        const std::string what = (c.names.empty() ? std::string("(none)") : c.names.front()) + " @" +
                                 std::to_string(c.size);
        if (!c.file) {
            // The message is built when the expectation fails, that is, when there is a path, so
            // reading through `found` is valid there.
            EXPECT_FALSE(found.has_value()) << what << " gave " << found->string();
            continue;
        }
        // An ASSERT, so that the test ends before the next line reads an empty optional.
        ASSERT_TRUE(found.has_value()) << what;
        EXPECT_EQ(*found, f.p(*c.file)) << what;
    }
}

TEST(IconThemeLookup, BaseFoldersComeFromTheEnvironment) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    // The relative entry and the second /opt/a/share must both drop out; the others keep their
    // order and get "icons" appended.
    EnvVar dirs("XDG_DATA_DIRS", "/opt/a/share:relative/ignored:/opt/b/share:/opt/a/share");
    const auto base = platform::icon_base_dirs();
    const fs::path data = std::getenv("XDG_DATA_HOME");
    // The two folders of the user come before the shared ones, which lets a user's icons override
    // installed ones.
    EXPECT_EQ(base.theme_dirs, (std::vector<fs::path>{fs::path(home) / ".icons", data / "icons", "/opt/a/share/icons",
                                                      "/opt/b/share/icons"}));
    ASSERT_FALSE(base.unthemed_dirs.empty());
    EXPECT_EQ(base.unthemed_dirs.back(), fs::path("/usr/share/pixmaps"));
}

TEST(IconThemeLookup, UserThemeFromEnvironmentFolders) {
    // The whole road with the environment: the data folders point at a fake theme.
    TempDir dir;
    dir.write("share/icons/Fancy/index.theme",
              "[Icon Theme]\nName=Fancy\nDirectories=16x16/apps\n[16x16/apps]\nSize=16\nType=Fixed\n");
    write_solid_png(dir, "share/icons/Fancy/16x16/apps/app.png", 16, 16, 1, 1, 1);
    dir.write("share/icons/hicolor/index.theme",
              "[Icon Theme]\nName=Hicolor\nDirectories=16x16/apps\n[16x16/apps]\nSize=16\nType=Fixed\n");
    write_solid_png(dir, "share/icons/hicolor/16x16/apps/other.png", 16, 16, 1, 1, 1);
    // Declared after `dir`, so it is destroyed first: the variable is restored before the folder
    // it names goes away.
    EnvVar dirs("XDG_DATA_DIRS", (dir.path / "share").string());
    const auto theme = platform::load_icon_theme("Fancy", platform::icon_base_dirs());
    EXPECT_EQ(chain_names(theme), (std::vector<std::string>{"Fancy", "hicolor"}));
    // "other" exists in hicolor alone, so finding it shows that the chain is searched past Fancy,
    // which inherits nothing by its own index.
    const std::vector<std::string> names{"other"};
    EXPECT_EQ(theme.find(names, 16), dir.path / "share/icons/hicolor/16x16/apps/other.png");
}

// ---- Theme name sources ----

std::vector<uint8_t> xsettings_blob(bool msb) {
    // Builds a settings block by hand: a 12-byte head (byte order, serial, count), then each
    // setting as type, name length, padded name, serial and value. The integer and the colour
    // stand before the string, so a reader must step over values of 4 and 8 bytes to reach it.
    std::vector<uint8_t> b;
    auto u16 = [&](uint32_t v) {
        if (msb) b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
        else b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
    };
    auto u32 = [&](uint32_t v) {
        // The value 7 becomes 0, 0, 0, 7 with the high byte first, and 7, 0, 0, 0 otherwise.
        for (int k = 0; k < 4; ++k) b.push_back(uint8_t(msb ? v >> (8 * (3 - k)) : v >> (8 * k)));
    };
    // Pads by the size of the whole block, not of the text. That is the same thing here because
    // each text starts at a multiple of 4: the 13 bytes of "Net/DoubleClk" get 3 zeros. The
    // lengths written before a text leave the padding out.
    auto text = [&](std::string_view s) {
        b.insert(b.end(), s.begin(), s.end());
        while (b.size() % 4) b.push_back(0);
    };
    // The first byte tells the reader which byte order the numbers after it use.
    b.insert(b.end(), {uint8_t(msb ? 1 : 0), 0, 0, 0});
    u32(7);  // serial
    // Must equal the number of settings appended below.
    u32(3);  // settings
    b.insert(b.end(), {0, 0});  // integer
    u16(13);
    text("Net/DoubleClk");
    u32(0);
    u32(400);
    b.insert(b.end(), {2, 0});  // colour
    u16(7);
    text("Gtk/Col");
    u32(0);
    for (int k = 0; k < 4; ++k) u16(0xffff);
    b.insert(b.end(), {1, 0});  // string
    u16(17);
    text("Net/IconThemeName");
    u32(0);
    // The length of "Papirus" without the zero byte that pads it to 8.
    u32(7);
    text("Papirus");
    return b;
}

TEST(IconThemeName, ReadsTheStringFromXsettingsInBothByteOrders) {
    for (bool msb : {false, true}) {
        const auto blob = xsettings_blob(msb);
        EXPECT_EQ(platform::xsettings_string(blob, "Net/IconThemeName"), "Papirus") << "msb " << msb;
        // This name is not in the block at all, while the next one is there with an integer value;
        // both give none.
        EXPECT_EQ(platform::xsettings_string(blob, "Net/ThemeName"), std::nullopt);
        EXPECT_EQ(platform::xsettings_string(blob, "Net/DoubleClk"), std::nullopt) << "not a string";
        // Every cut of the blob is refused or read without running past its end.
        for (size_t n = 0; n < blob.size(); ++n) {
            // The block has 104 bytes, so the cuts run from 0 to 103. The longest one lacks just
            // the final padding byte: the name "Papirus" is complete in it, and it is refused all
            // the same.
            EXPECT_EQ(platform::xsettings_string(std::span(blob.data(), n), "Net/IconThemeName"), std::nullopt) << n;
        }
    }
}

TEST(IconThemeName, ReadsGtkSettingsIni) {
    // Spaces around "=" belong to neither the key nor the value.
    EXPECT_EQ(platform::gtk_settings_icon_theme("[Settings]\ngtk-theme-name=Arc\ngtk-icon-theme-name = Papirus\n"),
              "Papirus");
    // The quotes are taken off, and the space inside the name stays.
    EXPECT_EQ(platform::gtk_settings_icon_theme("[Settings]\ngtk-icon-theme-name=\"Numix Circle\"\n"), "Numix Circle");
    // The key counts in the [Settings] section; the same line elsewhere is ignored.
    EXPECT_EQ(platform::gtk_settings_icon_theme("[Other]\ngtk-icon-theme-name=Papirus\n"), std::nullopt);
    // An empty value is the same as no setting, so a caller can go on to its next source.
    EXPECT_EQ(platform::gtk_settings_icon_theme("[Settings]\ngtk-icon-theme-name=\n"), std::nullopt);
}

TEST(IconThemeName, FallsBackToGtkSettingsIniOfTheUser) {
    // The test process has a private home and settings folder (no desktop setting of the user) and
    // its X server runs no settings manager, so settings.ini decides.
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    fs::create_directories(config / "gtk-3.0");
    {
        // The stream is a temporary, destroyed at the end of this statement, so the text is
        // written and the file closed before the theme name is asked for.
        std::ofstream(config / "gtk-3.0" / "settings.ini") << "[Settings]\ngtk-icon-theme-name=Papirus-Dark\n";
    }
    EXPECT_EQ(platform::user_icon_theme_name(), "Papirus-Dark");
    // Removed so that the next call has no such setting to read, and so that later tests in this
    // process do not meet it.
    fs::remove(config / "gtk-3.0" / "settings.ini");
    // Which name comes back is left open: it must not be empty, nor the one remembered from the
    // file now gone.
    const std::string fallback = platform::user_icon_theme_name();
    EXPECT_FALSE(fallback.empty());
    EXPECT_NE(fallback, "Papirus-Dark");
}

// ---- Icon files ----

TEST(IconFiles, DecodesPngAndShrinksLargerOnesToTheAskedSize) {
    TempDir dir;
    const auto small = write_solid_png(dir, "small.png", 16, 16, 200, 100, 50);
    auto img = platform::load_icon_file(small, 32);
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->width, 16u) << "smaller images are not enlarged";
    EXPECT_EQ(img->height, 16u);
    EXPECT_EQ(img->rgba[0], 200);
    EXPECT_EQ(img->rgba[1], 100);
    EXPECT_EQ(img->rgba[2], 50);
    EXPECT_EQ(img->rgba[3], 255);

    const auto wide = write_solid_png(dir, "wide.png", 64, 32, 10, 20, 30);
    img = platform::load_icon_file(wide, 16);
    ASSERT_TRUE(img.has_value());
    // The longer side decides: 64 to 16 is a quarter, so 32 becomes 8.
    EXPECT_EQ(img->width, 16u);
    EXPECT_EQ(img->height, 8u) << "aspect kept";
    EXPECT_EQ(img->rgba.size(), 16u * 8 * 4);
    // Pixel 20 is in the second row (16 + 4), so this looks past the first row; + 1 is its green
    // byte and + 3 its alpha.
    EXPECT_EQ(img->rgba[4 * 20 + 1], 20);
    EXPECT_EQ(img->rgba[4 * 20 + 3], 255);
}

TEST(IconFiles, ShrinkAveragesPremultipliedColour) {
    // 2 × 1: opaque red beside a fully transparent green pixel, to 1 × 1: red at half alpha, no green.
    platform::IconPixels img{2, 1, {255, 0, 0, 255, 0, 255, 0, 0}};
    // Each colour is weighted by its alpha. Alpha is (255 + 0) / 2 = 127.5, rounded to 128; the
    // red weighted the same way comes back to 255 when divided by that alpha, and the green, of
    // weight 0, drops out. A plain average would give a murky half red, half green.
    const auto out = platform::shrink_icon_pixels(img, 1);
    ASSERT_EQ(out.width, 1u);
    ASSERT_EQ(out.height, 1u);
    EXPECT_EQ(out.rgba, (std::vector<uint8_t>{255, 0, 0, 128}));
}

TEST(IconFiles, RendersSvgAtTheAskedSize) {
    TempDir dir;
    const auto svg = write_solid_svg(dir, "icon.svg", "#20c040");
    auto img = platform::load_icon_file(svg, 24);
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->width, 24u);
    EXPECT_EQ(img->height, 24u);
    // Row 12, column 12, at 4 bytes a pixel: well inside the picture, away from edges where
    // smoothing could mix the colour.
    const uint8_t* centre = &img->rgba[(12 * 24 + 12) * 4];
    EXPECT_EQ(centre[0], 0x20);
    EXPECT_EQ(centre[1], 0xc0);
    EXPECT_EQ(centre[2], 0x40);
    EXPECT_EQ(centre[3], 255);
}

TEST(IconFiles, RefusesBrokenAndHugeFiles) {
    TempDir dir;
    EXPECT_FALSE(platform::load_icon_file(dir.write("bad.png", "not a png"), 16).has_value());
    EXPECT_FALSE(platform::load_icon_file(dir.write("bad.svg", "<svg"), 16).has_value());
    EXPECT_FALSE(platform::load_icon_file(dir.path / "missing.png", 16).has_value());
    // One pixel too wide but a single pixel high: the limit holds for a side, however few pixels
    // the image has in all.
    const auto huge = write_solid_png(dir, "huge.png", platform::kIconFileMaxSide + 1, 1, 0, 0, 0);
    EXPECT_FALSE(platform::load_icon_file(huge, 16).has_value());
}

}  // namespace
}  // namespace folvin::test
