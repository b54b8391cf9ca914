// The desktop's X resources (kept apart: Xlib's macros clash with names of the window code).
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <string_view>

#include "platform/linux/sdl_events.h"

namespace folvin::platform {

std::optional<std::string> x11_xft_dpi(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return std::nullopt;
    const char* resources = XResourceManagerString(info.info.x11.display);
    if (!resources) return std::nullopt;
    std::string_view all(resources);
    while (!all.empty()) {
        const std::size_t nl = all.find('\n');
        const std::string_view line = all.substr(0, nl);
        all = nl == std::string_view::npos ? std::string_view{} : all.substr(nl + 1);
        constexpr std::string_view key = "Xft.dpi:";
        if (line.starts_with(key)) return std::string(line.substr(key.size()));
    }
    return std::nullopt;
}

}  // namespace folvin::platform
