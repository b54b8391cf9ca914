#pragma once
// Images the window shows outside its drawn content: its icon (title bar, task bar, window
// switcher) and colour cursors made from RGBA pixels, plus the user's cursor size.
//
// The window is passed as the SDL_Window* the window layer holds (as `void*`, like the surface
// factory of render/gpu), so no SDL header reaches the callers. Everything here runs on the UI
// thread, after SDL's video subsystem has started.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace folvin::platform {

// Straight-alpha RGBA pixels, rows top to bottom, tightly packed (width × height × 4 bytes).
struct RgbaView {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> pixels;

    bool valid() const {
        return width > 0 && height > 0 && width <= 4096 && height <= 4096 &&
               pixels.size() == std::size_t(width) * height * 4;
    }
};

// Gives the window its icon (SDL_SetWindowIcon). False when the image is malformed or the
// windowing layer cannot make an icon of it; the window then keeps the system's default icon.
bool set_window_icon(void* sdl_window, RgbaView image);

// A colour cursor of the windowing layer (SDL_CreateColorCursor). Copies share one cursor, which
// is freed when the last copy is dropped; drop every copy before SDL's video subsystem ends.
struct ColorCursor {
    std::shared_ptr<void> handle;  // SDL_Cursor*

    explicit operator bool() const { return handle != nullptr; }
};

// A cursor from an RGBA image with its hotspot (clamped into the image). None when the image is
// malformed or the windowing layer refuses (no video subsystem, no cursor support).
std::optional<ColorCursor> make_color_cursor(RgbaView image, std::uint32_t hot_x, std::uint32_t hot_y);

// Shows the cursor over the program's windows (SDL_SetCursor) until another one is set.
void show_color_cursor(const ColorCursor& cursor);

// The user's cursor size in pixels: XCURSOR_SIZE, else the X resource Xcursor.size of the
// display; none when neither gives a positive number (callers then use their default).
std::optional<std::uint32_t> user_cursor_size();

// Xcursor.size from the text of an X resource database (the RESOURCE_MANAGER property).
std::optional<std::uint32_t> xresources_cursor_size(std::string_view resources);

}  // namespace folvin::platform
