#pragma once
// Icons from the user's icon theme, by the freedesktop icon-theme rules: the theme's index.theme,
// its inherits chain with hicolor last, in each theme the directory whose size is closest to the
// one asked, then unthemed icons; icon files loaded as RGBA (PNG through libpng, SVG through
// librsvg).
//
// Building an IconTheme reads every index.theme of the chain and lists each theme directory once;
// it takes a few milliseconds on a full desktop theme, so the program builds it off the UI thread.
// A built IconTheme only reads memory and may be shared between threads for lookups.
//
// Contents:
//   the user's theme name ................ user_icon_theme_name and its sources
//   where themes live ..................... IconBaseDirs, icon_base_dirs
//   the theme index ....................... IconTheme, load_icon_theme, IconTheme::find
//   icon files as pixels .................. IconPixels, load_icon_file
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace folvin::platform {

// ---- The user's theme name ----

// The name of the user's icon theme, from the first source that gives one:
//   1. the desktop setting org.gnome.desktop.interface icon-theme (GSettings through GIO), when the
//      user has set it;
//   2. XSETTINGS Net/IconThemeName of the X display (what GTK programs of the session use);
//   3. gtk-icon-theme-name of $XDG_CONFIG_HOME/gtk-3.0/settings.ini, then gtk-4.0;
//   4. the desktop setting's default, else "Adwaita" when that theme is installed, else "hicolor".
// It may talk to the X server and read the settings database: call it off the UI thread.
std::string user_icon_theme_name();

// The string setting `name` of an XSETTINGS property blob (the _XSETTINGS_SETTINGS property of the
// settings manager); none when the blob is malformed or holds no such string setting.
std::optional<std::string> xsettings_string(std::span<const std::uint8_t> blob, std::string_view name);

// gtk-icon-theme-name from the text of a GTK settings.ini ([Settings] section); none when absent.
std::optional<std::string> gtk_settings_icon_theme(std::string_view ini_text);

// ---- Where themes live ----

struct IconBaseDirs {
    // Folders holding theme folders, in lookup order.
    std::vector<std::filesystem::path> theme_dirs;
    // Folders holding unthemed icons (name.png / name.svg), looked at after every theme.
    std::vector<std::filesystem::path> unthemed_dirs;
};

// From the environment: $HOME/.icons, $XDG_DATA_HOME/icons (default ~/.local/share/icons), each
// folder of $XDG_DATA_DIRS (default /usr/local/share:/usr/share) with /icons appended; unthemed:
// the same folders, then /usr/share/pixmaps.
IconBaseDirs icon_base_dirs();

// ---- The theme index ----

// One icon directory of a theme as its index.theme describes it.
struct IconThemeDir {
    enum class Type : std::uint8_t { fixed, scalable, threshold };
    std::string subdir;
    Type type = Type::threshold;
    int size = 0;
    int min_size = 0;
    int max_size = 0;
    int threshold = 2;
    int scale = 1;

    // Whether an icon of this directory serves `size` (pixels at scale 1) as it is.
    bool matches(int wanted) const;
    // How far its icons are from `size`; 0 when they match.
    int distance(int wanted) const;
};

enum class IconFileKind : std::uint8_t { png = 0, svg = 1 };

// An icon file found in a theme: which directory (index into the theme's dirs), which base folder
// (index into IconBaseDirs::theme_dirs) and which kind.
struct IconThemeHit {
    std::uint16_t dir = 0;
    std::uint16_t base = 0;
    IconFileKind kind = IconFileKind::png;
};

struct IconThemeEntry {
    std::string name;
    std::vector<IconThemeDir> dirs;
    // Icon name → the files of that name, in lookup order (directory, base folder, png before svg).
    std::unordered_map<std::string, std::vector<IconThemeHit>> icons;
};

struct IconTheme {
    IconBaseDirs base;
    // The asked theme, its inherited themes depth first in the order named, and hicolor last; themes
    // without an index.theme in any base folder are left out, and each theme appears once.
    std::vector<IconThemeEntry> chain;
    // Unthemed icon name → file.
    std::unordered_map<std::string, std::filesystem::path> unthemed;

    // The file to show for the first of `names` that any theme has, asking theme by theme along the
    // chain (every name in one theme before the next theme); within a theme the first directory
    // matching `size` exactly wins, else the one of least distance. Unthemed icons come last. None
    // when no name is found anywhere.
    std::optional<std::filesystem::path> find(std::span<const std::string> names, int size) const;
};

// Reads the chain of `theme_name` and lists its directories. Unreadable files and folders are
// skipped; the result may be empty (no icon is then found).
IconTheme load_icon_theme(std::string_view theme_name, const IconBaseDirs& dirs);

// The icon directories of an index.theme text (Directories and ScaledDirectories with their
// sections), and its Inherits list.
struct IconThemeIndexFile {
    std::vector<IconThemeDir> dirs;
    std::vector<std::string> inherits;
};
IconThemeIndexFile parse_index_theme(std::string_view text);

// ---- Icon files as pixels ----

// Straight-alpha RGBA pixels, rows top to bottom, tightly packed.
struct IconPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// Images larger than this on either side are refused before they are decoded.
inline constexpr std::uint32_t kIconFileMaxSide = 4096;

// Loads an icon file as RGBA at most `size` pixels on its longer side: SVG is rendered at `size`
// (aspect kept, centred), PNG is decoded and scaled down by area averaging when larger. None when
// the file cannot be read or decoded, or a PNG is larger than kIconFileMaxSide.
std::optional<IconPixels> load_icon_file(const std::filesystem::path& file, std::uint32_t size);

// Scales straight-alpha RGBA down so that its longer side is `size` (area average on premultiplied
// colour); returned unchanged when it already fits.
IconPixels shrink_icon_pixels(const IconPixels& image, std::uint32_t size);

}  // namespace folvin::platform
