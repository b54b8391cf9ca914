// Window icons and colour cursors through SDL; the cursor size from the environment and X resources.
#include "platform/window_images.h"
#include "platform/linux/small_texts.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

namespace folvin::platform {

namespace {

// An SDL surface holding a copy of the pixels; null when the image is malformed or SDL fails.
SDL_Surface* surface_of(RgbaView image) {
    // Checked first, because the copy below relies on the image's width, height and pixels
    // agreeing.
    if (!image.valid()) return nullptr;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, int(image.width), int(image.height), 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) return nullptr;
    const std::size_t row = std::size_t(image.width) * 4;
    auto* dst = static_cast<std::uint8_t*>(s->pixels);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        // Copied row by row because SDL may pad its rows: an image 3 pixels wide has 12 bytes per
        // row, but the surface's pitch can be larger.
        std::memcpy(dst + std::size_t(y) * s->pitch, image.pixels.data() + y * row, row);
    }
    return s;
}

// Accepts a whole number above zero that fits in 32 bits. "24" passes, while "24.5", "-24" and "0"
// give nothing.
std::optional<std::uint32_t> positive_number(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    std::uint32_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size() || v == 0) return std::nullopt;
    return v;
}

}  // namespace

bool set_window_icon(void* sdl_window, RgbaView image) {
    if (!sdl_window) return false;
    SDL_Surface* s = surface_of(image);
    if (!s) return false;
    SDL_SetWindowIcon(static_cast<SDL_Window*>(sdl_window), s);
    // SDL has made its own copy for the window by now, so the surface can go.
    SDL_FreeSurface(s);
    return true;
}

std::optional<ColorCursor> make_color_cursor(RgbaView image, std::uint32_t hot_x, std::uint32_t hot_y) {
    SDL_Surface* s = surface_of(image);
    if (!s) return std::nullopt;
    // The hot spot is held inside the image: with a width of 32, a hot_x of 40 becomes 31.
    const int hx = int(std::min(hot_x, image.width - 1));
    const int hy = int(std::min(hot_y, image.height - 1));
    SDL_Cursor* cursor = SDL_CreateColorCursor(s, hx, hy);
    SDL_FreeSurface(s);
    if (!cursor) return std::nullopt;
    // The deleter frees the SDL cursor when the last copy of the handle goes, so copies of a
    // ColorCursor can share it.
    return ColorCursor{std::shared_ptr<void>(cursor, [](void* c) { SDL_FreeCursor(static_cast<SDL_Cursor*>(c)); })};
}

void show_color_cursor(const ColorCursor& cursor) {
    // An empty handle leaves the present cursor as it is.
    if (cursor.handle) SDL_SetCursor(static_cast<SDL_Cursor*>(cursor.handle.get()));
}

std::optional<std::uint32_t> xresources_cursor_size(std::string_view resources) {
    const auto value = x_resource_value(resources, "Xcursor.size");
    if (!value) return std::nullopt;
    return positive_number(*value);
}

// XCURSOR_SIZE comes first. If it is unset or not a usable number, the X resources are asked over
// a short connection of their own, so no SDL window is needed.
std::optional<std::uint32_t> user_cursor_size() {
    if (const char* env = std::getenv("XCURSOR_SIZE"); env && *env) {
        if (auto v = positive_number(env)) return v;
    }
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return std::nullopt;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    std::optional<std::uint32_t> out;
    // The string belongs to the connection, so it is parsed before XCloseDisplay. Only the number
    // is kept.
    if (const char* resources = XResourceManagerString(display)) out = xresources_cursor_size(resources);
    XCloseDisplay(display);
    return out;
}

}  // namespace folvin::platform
