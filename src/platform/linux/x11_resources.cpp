// The desktop's X resources (kept apart: Xlib's macros clash with names of the window code).
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <string_view>

#include "platform/linux/sdl_events.h"
#include "platform/linux/small_texts.h"

namespace folvin::platform {

std::optional<std::string> x11_xft_dpi(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return std::nullopt;
    const char* resources = XResourceManagerString(info.info.x11.display);
    if (!resources) return std::nullopt;
    const auto value = x_resource_value(resources, "Xft.dpi");
    if (!value) return std::nullopt;
    return std::string(*value);
}

}  // namespace folvin::platform
