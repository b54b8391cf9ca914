// The desktop's X resources and the window manager's state of the window (kept apart: Xlib's macros clash
// with names of the window code).
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string_view>

#include "platform/linux/sdl_events.h"
#include "platform/linux/small_texts.h"

namespace folvin::platform {

// Both queries ask SDL for the window's Xlib display and give none or false when there is no
// window or it is not an X11 one. The DPI text comes from the display's resource string and is
// copied, so it outlives that string. The maximized test reads the window's state property anew at
// each call.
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

bool x11_window_maximized(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return false;
    Display* d = info.info.x11.display;
    // With True, a name nobody has interned gives None instead of creating an atom.
    const Atom state = XInternAtom(d, "_NET_WM_STATE", True);
    const Atom vert = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", True);
    const Atom horz = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", True);
    if (state == None || vert == None || horz == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 64 atoms are read.
    if (XGetWindowProperty(d, info.info.x11.window, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                           &data) != Success)
        return false;
    bool v = false, h = false;
    // A property of another type still returns Success, so the type is checked here.
    if (data && type == XA_ATOM && format == 32) {
        // Xlib hands format 32 items over as C longs (8 bytes each on 64-bit Linux), which matches
        // Atom.
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            v = v || atoms[i] == vert;
            h = h || atoms[i] == horz;
        }
    }
    if (data) XFree(data);
    // A window maximized along one axis only gives false.
    return v && h;
}

}  // namespace folvin::platform
