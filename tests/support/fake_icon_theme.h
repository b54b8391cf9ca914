#pragma once
// Builds icon themes in a temporary folder for the icon tests: index.theme files and icon files
// (solid-colour PNGs and SVGs).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/png_io.h"
#include "support/temp_dir.h"

namespace folvin::test {

// A w × h PNG of one colour (alpha 255) at `relative` below the folder.
inline std::filesystem::path write_solid_png(const TempDir& dir, std::string_view relative, uint32_t w, uint32_t h,
                                             uint8_t r, uint8_t g, uint8_t b) {
    RgbaImage img;
    img.width = w;
    img.height = h;
    img.pixels.resize(size_t(w) * h * 4);
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        img.pixels[i] = r;
        img.pixels[i + 1] = g;
        img.pixels[i + 2] = b;
        img.pixels[i + 3] = 255;
    }
    const auto path = dir.path / relative;
    std::filesystem::create_directories(path.parent_path());
    write_png(path, img);
    return path;
}

// An SVG whose whole 16 × 16 view box is filled with `color` ("#rrggbb").
inline std::filesystem::path write_solid_svg(const TempDir& dir, std::string_view relative, std::string_view color) {
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
                      "<rect x=\"0\" y=\"0\" width=\"16\" height=\"16\" fill=\"";
    svg += color;
    svg += "\"/></svg>\n";
    return dir.write(relative, svg);
}

// A theme "FolvinTest" below dir/share: file icons (the names the content-type database gives plain
// text, and the generic ones) solid red (230, 20, 20), the folder icon solid green (20, 200, 40). Returns
// the share folder, to stand first in XDG_DATA_DIRS; gtk-3.0/settings.ini below `config` names the theme.
inline std::filesystem::path make_solid_colour_theme(const TempDir& dir, const std::filesystem::path& config) {
    dir.write("share/icons/FolvinTest/index.theme",
              "[Icon Theme]\nName=FolvinTest\nDirectories=16x16/mimetypes,16x16/places\n\n"
              "[16x16/mimetypes]\nSize=16\nType=Fixed\n\n[16x16/places]\nSize=16\nType=Fixed\n");
    for (const char* name : {"text-plain", "text-x-generic", "application-octet-stream", "application-x-generic"})
        write_solid_png(dir, std::string("share/icons/FolvinTest/16x16/mimetypes/") + name + ".png", 16, 16, 230, 20, 20);
    write_solid_png(dir, "share/icons/FolvinTest/16x16/places/folder.png", 16, 16, 20, 200, 40);
    dir.write("settings.ini", "[Settings]\ngtk-icon-theme-name=FolvinTest\n");
    std::filesystem::create_directories(config / "gtk-3.0");
    std::filesystem::copy_file(dir.path / "settings.ini", config / "gtk-3.0" / "settings.ini",
                               std::filesystem::copy_options::overwrite_existing);
    return dir.path / "share";
}

}  // namespace folvin::test
