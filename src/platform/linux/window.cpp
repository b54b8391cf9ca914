/*
 * Implements the application window on SDL 2 over X11 and turns SDL's events into the program's
 * own window events. Window::create starts the video subsystem, registers two private event types,
 * opens the window and sizes it by the desktop's scale factor. Redraw requests and colour scheme
 * changes are posted as those private events, so they pass through the same queue as input and
 * come out of translate_sdl_window_event. A few process-wide variables link the posting side, the
 * hit test and the translator. Window::Impl owns the SDL objects and releases them in a fixed
 * order.
 */
#include "platform/window.h"

#include <SDL.h>
#include <SDL_vulkan.h>

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/appearance.h"
#include "platform/keys.h"
#include "platform/linux/sdl_events.h"

namespace folvin::platform {

namespace {

// Reads text that is wholly one finite number above zero, apart from blanks around it. "144 "
// gives 144, while "96dpi", "0" and "-1" give nothing, so the caller can try its next source.
std::optional<double> positive_number(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::string_view s = *text;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars also accepts "inf" and "nan", hence the check for a finite value.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v) || v <= 0) return std::nullopt;
    return v;
}

// True from the moment a redraw event is posted until it is translated, so that repeated requests
// do not fill the queue.
std::atomic<bool> g_redraw_pending{false};
// The hit test's latest answer: SDL reports a press it gave to the window system only as "a hit test
// that was not normal", so this tells a press on the caption from one on a resize edge.
std::atomic<WindowHit> g_last_hit{WindowHit::normal};
// Zero means not registered yet, or that registration failed. Posting and translating both test
// for it.
std::atomic<Uint32> g_redraw_event_type{0};
std::atomic<Uint32> g_theme_event_type{0};

// The modifiers as of the last key event translated. SDL reads its modifier state when the events are
// pumped, so a pointer or wheel event translated after a whole batch (a Ctrl press, a wheel notch, the
// Ctrl release, pumped together while a frame was drawn) would see the state after the release; the
// key events carry the state of their own moment, so the events between them take theirs. Unknown
// (SDL's present state is used) until a key event arrives and again after a focus change, which
// resets the keyboard. Only the UI thread translates events.
std::optional<SDL_Keymod> g_event_mods;

SDL_Keymod pointer_mods() { return g_event_mods.value_or(SDL_GetModState()); }

// Each KMOD mask covers the left and the right key, so either one sets the flag.
std::uint8_t mods_from(SDL_Keymod m) {
    std::uint8_t out = 0;
    if (m & KMOD_SHIFT) out |= kModShift;
    if (m & KMOD_CTRL) out |= kModCtrl;
    if (m & KMOD_ALT) out |= kModAlt;
    if (m & KMOD_GUI) out |= kModSuper;
    return out;
}

SDL_HitTestResult sdl_hit(WindowHit h) {
    switch (h) {
        case WindowHit::normal: return SDL_HITTEST_NORMAL;
        case WindowHit::draggable: return SDL_HITTEST_DRAGGABLE;
        case WindowHit::resize_top: return SDL_HITTEST_RESIZE_TOP;
        case WindowHit::resize_bottom: return SDL_HITTEST_RESIZE_BOTTOM;
        case WindowHit::resize_right: return SDL_HITTEST_RESIZE_RIGHT;
        case WindowHit::resize_left: return SDL_HITTEST_RESIZE_LEFT;
        case WindowHit::resize_top_right: return SDL_HITTEST_RESIZE_TOPRIGHT;
        case WindowHit::resize_top_left: return SDL_HITTEST_RESIZE_TOPLEFT;
        case WindowHit::resize_bottom_right: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
        case WindowHit::resize_bottom_left: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    }
    // Reached only for a value outside the enum. Having no default case lets the compiler warn
    // when a new hit kind is not mapped.
    return SDL_HITTEST_NORMAL;
}

SDL_SystemCursor sdl_cursor(CursorShape s) {
    switch (s) {
        case CursorShape::arrow: return SDL_SYSTEM_CURSOR_ARROW;
        case CursorShape::hand: return SDL_SYSTEM_CURSOR_HAND;
        case CursorShape::text: return SDL_SYSTEM_CURSOR_IBEAM;
        case CursorShape::resize_ns: return SDL_SYSTEM_CURSOR_SIZENS;
        case CursorShape::resize_ew: return SDL_SYSTEM_CURSOR_SIZEWE;
        case CursorShape::resize_nwse: return SDL_SYSTEM_CURSOR_SIZENWSE;
        case CursorShape::resize_nesw: return SDL_SYSTEM_CURSOR_SIZENESW;
        case CursorShape::move: return SDL_SYSTEM_CURSOR_SIZEALL;
        // SDL 2 has no open or closed hand for dragging, so the pointing hand and the four-way
        // arrows stand in.
        case CursorShape::grab: return SDL_SYSTEM_CURSOR_HAND;
        case CursorShape::grabbing: return SDL_SYSTEM_CURSOR_SIZEALL;
        case CursorShape::wait: return SDL_SYSTEM_CURSOR_WAIT;
        case CursorShape::not_allowed: return SDL_SYSTEM_CURSOR_NO;
    }
    return SDL_SYSTEM_CURSOR_ARROW;
}

PhysicalSize drawable_size(SDL_Window* w) {
    int x = 0, y = 0;
    // The size is in pixels, as a Vulkan swapchain needs it. A negative value is raised to zero
    // before the cast, which would otherwise turn it into a huge number.
    SDL_Vulkan_GetDrawableSize(w, &x, &y);
    return {static_cast<std::uint32_t>(std::max(x, 0)), static_cast<std::uint32_t>(std::max(y, 0))};
}

}  // namespace

// The usual 96 dpi means a scale of 1, so an Xft.dpi of 144 gives 1.5. GDK_SCALE counts only when
// the dpi is absent or unusable, and 1.0 is the last resort.
double scale_factor_from(std::optional<std::string_view> xft_dpi, std::optional<std::string_view> gdk_scale) {
    if (auto dpi = positive_number(xft_dpi)) return *dpi / 96.0;
    if (auto s = positive_number(gdk_scale)) return *s;
    return 1.0;
}

struct Window::Impl {
    SDL_Window* window = nullptr;
    // Set once in create and not clamped, unlike the factor used there to size the window.
    double scale = 1.0;
    // Kept here because SDL holds only a plain function pointer and a pointer to this Impl.
    std::function<WindowHit(double, double)> hit;
    // System cursors indexed by CursorShape and created on first use, so the size must cover all
    // shapes.
    std::array<SDL_Cursor*, 12> cursors{};
    // The custom cursor last set, owned here and replaced by set_custom_cursor.
    SDL_Cursor* custom = nullptr;
    std::optional<ColorSchemeWatch> scheme_watch;
    // Set only after the subsystem has started, so that each successful start is matched by one
    // quit.
    bool video_started = false;

    // The order matters: the scheme watch stops first because its callback posts events for this
    // window, and the video subsystem goes last because the cursors and the window belong to it.
    ~Impl() {
        scheme_watch.reset();  // its thread posts no more events
        for (SDL_Cursor* c : cursors)
            if (c) SDL_FreeCursor(c);
        if (custom) SDL_FreeCursor(custom);
        if (window) {
            SDL_DestroyWindow(window);
            note_window_destroyed();
        }
        if (video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

Window::Window() : impl(std::make_unique<Impl>()) {}
Window::~Window() = default;

// Once `w` exists, every early return destroys it, and Impl's destructor then undoes whatever was
// already started. Only a failed subsystem start returns before that.
std::expected<std::shared_ptr<Window>, std::string> Window::create(const WindowAttributes& attributes) {
    // The first press on a window that has no focus yet still acts, as on the desktops people know.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Keeps SDL from asking the window manager to switch compositing off for this window.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The driver is picked when the subsystem starts, so this hint has to come before
    // SDL_InitSubSystem.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        const char* display = std::getenv("DISPLAY");
        return std::unexpected(std::string("no display reachable (DISPLAY=") + (display ? display : "") +
                               "): " + SDL_GetError());
    }
    auto w = std::make_shared<Window>();
    w->impl->video_started = true;
    // The types belong to the process, not to one window, so a second window reuses them. The two
    // numbers are consecutive: redraw first, theme second. If SDL has none left, both stay zero
    // and nothing is posted.
    if (Uint32 t = g_redraw_event_type.load(); t == 0) {
        Uint32 type = SDL_RegisterEvents(2);
        if (type != static_cast<Uint32>(-1)) {
            g_redraw_event_type.store(type);
            g_theme_event_type.store(type + 1);
        }
    }
    // Sizes in the attributes are unscaled. Without one the window is 900 by 640 before scaling.
    const double lw = attributes.inner_size ? attributes.inner_size->width : 900.0;
    const double lh = attributes.inner_size ? attributes.inner_size->height : 640.0;
    Uint32 flags = SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE;
    if (!attributes.visible) flags |= SDL_WINDOW_HIDDEN;
    if (!attributes.decorations) flags |= SDL_WINDOW_BORDERLESS;
    SDL_Window* sw = SDL_CreateWindow(attributes.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      static_cast<int>(std::lround(lw)), static_cast<int>(std::lround(lh)), flags);
    if (!sw) return std::unexpected(std::string("create window: ") + SDL_GetError());
    w->impl->window = sw;
    note_window_created();
    follow_display_connection(sw);

    // The desktop's scale factor: Xft.dpi of the display's resources, else GDK_SCALE.
    std::optional<std::string> dpi = x11_xft_dpi(sw);
    const char* gdk = std::getenv("GDK_SCALE");
    w->impl->scale = scale_factor_from(dpi ? std::optional<std::string_view>(*dpi) : std::nullopt,
                                       gdk ? std::optional<std::string_view>(gdk) : std::nullopt);
    // The window is created unscaled and resized here, because the display's resources are read
    // through it. At 1.5 the default 900 by 640 becomes 1350 by 960. The clamp limits only the
    // initial and minimum sizes: at a factor of 4 they are tripled, while scale_factor() still
    // reports 4.
    const double s = std::clamp(w->impl->scale, 0.5, 3.0);
    if (s != 1.0) {
        SDL_SetWindowSize(sw, static_cast<int>(std::lround(lw * s)), static_cast<int>(std::lround(lh * s)));
        // The first centring was worked out for the unscaled size.
        SDL_SetWindowPosition(sw, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    if (attributes.min_inner_size)
        SDL_SetWindowMinimumSize(sw, static_cast<int>(std::lround(attributes.min_inner_size->width * s)),
                                 static_cast<int>(std::lround(attributes.min_inner_size->height * s)));
    // SDL 2 can switch text input on by itself when video starts. It stays off here until
    // set_text_input asks for it.
    SDL_StopTextInput();
    return w;
}

std::uint32_t Window::id() const { return SDL_GetWindowID(impl->window); }
void* Window::native_handle() const { return impl->window; }
double Window::scale_factor() const { return impl->scale; }
// In pixels, and read anew on each call, so it follows resizes.
PhysicalSize Window::inner_size() const { return drawable_size(impl->window); }

std::pair<std::int32_t, std::int32_t> Window::position() const {
    int x = 0, y = 0;
    SDL_GetWindowPosition(impl->window, &x, &y);
    return {x, y};
}

void Window::set_position(std::int32_t x, std::int32_t y) { SDL_SetWindowPosition(impl->window, x, y); }

// The copy supplies the closing zero byte that a string_view may lack.
void Window::set_title(std::string_view title) { SDL_SetWindowTitle(impl->window, std::string(title).c_str()); }

void Window::set_visible(bool visible) {
    if (visible)
        SDL_ShowWindow(impl->window);
    else
        SDL_HideWindow(impl->window);
}

bool Window::visible() const { return (SDL_GetWindowFlags(impl->window) & SDL_WINDOW_SHOWN) != 0; }
// SDL marks the window maximized as soon as it asks for it; the window manager's answer is the
// window's _NET_WM_STATE, which nothing changes when no window manager runs.
bool Window::maximized() const {
    return (SDL_GetWindowFlags(impl->window) & SDL_WINDOW_MAXIMIZED) != 0 && x11_window_maximized(impl->window);
}
bool Window::fullscreen() const { return (SDL_GetWindowFlags(impl->window) & SDL_WINDOW_FULLSCREEN) != 0; }
bool Window::minimised() const { return (SDL_GetWindowFlags(impl->window) & SDL_WINDOW_MINIMIZED) != 0; }
void Window::minimize() { SDL_MinimizeWindow(impl->window); }

// Goes by maximized(), which needs the window manager's confirmation as well as SDL's flag, so a
// request that was never carried out still leads to another attempt to maximize.
void Window::toggle_maximize() {
    if (maximized()) {
        SDL_RestoreWindow(impl->window);
        return;
    }
    // A request that was never carried out leaves SDL's mark, which would make SDL ignore the next
    // one: it is taken back first.
    if ((SDL_GetWindowFlags(impl->window) & SDL_WINDOW_MAXIMIZED) != 0) SDL_RestoreWindow(impl->window);
    SDL_MaximizeWindow(impl->window);
}

void Window::set_icon_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    // Four bytes per pixel, so a 32 by 32 icon needs 4096. The product is computed as size_t, so
    // it does not wrap at 32 bits. Too short a buffer leaves the icon unchanged.
    if (rgba.size() < std::size_t{width} * height * 4) return;
    // The surface borrows the caller's pixels without copying or changing them, which is why the
    // const can be cast away. SDL_SetWindowIcon makes its own copy, so nothing refers to the span
    // after return.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(rgba.data()), static_cast<int>(width),
                                                        static_cast<int>(height), 32, static_cast<int>(width * 4),
                                                        SDL_PIXELFORMAT_RGBA32);
    if (!s) return;
    SDL_SetWindowIcon(impl->window, s);
    SDL_FreeSurface(s);
}

// Posts at most one redraw event at a time. The window id travels in the event, so the translator
// can tell which window to draw.
void Window::request_redraw() {
    const Uint32 type = g_redraw_event_type.load();
    // exchange sets the flag and returns its old value in one step, so of several callers at once
    // only one posts.
    if (type == 0 || g_redraw_pending.exchange(true)) return;
    SDL_Event ev{};
    ev.type = type;
    ev.user.windowID = id();
    // SDL returns 1 only when the event was queued. Otherwise the flag must be cleared, or every
    // later request would be dropped while waiting for an event that never comes.
    if (SDL_PushEvent(&ev) != 1) g_redraw_pending.store(false);
}

// SDL calls back with the raw Impl pointer. That pointer stays good for as long as the window
// lives, because Impl itself destroys the window.
void Window::set_hit_test(std::function<WindowHit(double, double)> hit) {
    impl->hit = std::move(hit);
    auto cb = [](SDL_Window*, const SDL_Point* p, void* data) -> SDL_HitTestResult {
        auto* self = static_cast<Impl*>(data);
        const WindowHit h = self->hit ? self->hit(p->x, p->y) : WindowHit::normal;
        // Remembered for SDL_WINDOWEVENT_HIT_TEST, which does not say which part was pressed.
        g_last_hit.store(h);
        return sdl_hit(h);
    };
    // The unary plus turns the captureless lambda into a plain function pointer, so both arms of
    // the conditional have a common type. An empty function removes the hit test.
    SDL_SetWindowHitTest(impl->window, impl->hit ? +cb : nullptr, impl.get());
}

void Window::set_cursor(CursorShape shape) {
    auto i = static_cast<std::size_t>(shape);
    if (i >= impl->cursors.size()) return;
    // A cursor that could not be created stays null and is tried again on the next call, while the
    // present cursor remains.
    if (!impl->cursors[i]) impl->cursors[i] = SDL_CreateSystemCursor(sdl_cursor(shape));
    if (impl->cursors[i]) SDL_SetCursor(impl->cursors[i]);
}

bool Window::set_custom_cursor(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                               std::uint32_t hot_x, std::uint32_t hot_y) {
    if (rgba.size() < std::size_t{width} * height * 4) return false;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(rgba.data()), static_cast<int>(width),
                                                        static_cast<int>(height), 32, static_cast<int>(width * 4),
                                                        SDL_PIXELFORMAT_RGBA32);
    if (!s) return false;
    SDL_Cursor* c = SDL_CreateColorCursor(s, static_cast<int>(hot_x), static_cast<int>(hot_y));
    SDL_FreeSurface(s);
    if (!c) return false;
    SDL_SetCursor(c);
    // The old cursor is freed only after the new one is set, because freeing the active cursor
    // makes SDL switch to its default. On failure above, the old cursor stays in use.
    if (impl->custom) SDL_FreeCursor(impl->custom);
    impl->custom = c;
    return true;
}

// Calling it again does nothing, so a window has one watch at most.
void Window::follow_color_scheme() {
    if (impl->scheme_watch) return;
    // The callback captures the id by value and not the window, since it runs outside the UI
    // thread. It only posts an event, and SDL's queue accepts those from other threads.
    const Uint32 id = this->id();
    impl->scheme_watch = watch_color_scheme([id](ColorScheme scheme) {
        const Uint32 type = g_theme_event_type.load();
        if (type == 0) return;
        SDL_Event ev{};
        ev.type = type;
        ev.user.windowID = id;
        // The translator reads this back: 1 is light and 0 is anything else.
        ev.user.code = scheme == ColorScheme::light ? 1 : 0;
        SDL_PushEvent(&ev);
    });
}

void Window::set_text_input(bool on) {
    if (on)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

// Tells the input method where the text being edited is, so it can place its candidate list there.
void Window::set_text_input_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    SDL_Rect r{x, y, w, h};
    SDL_SetTextInputRect(&r);
}

// Merges a key press with the text it produced. Typing "a" queues a key event and then a text
// event; the text is moved into the key event, so it does not arrive a second time as text_input.
// Call it right after translating the key, before another event is taken from the queue.
void attach_key_text(WindowEvent& key) {
    if (key.kind != WindowEventKind::key || !key.pressed) return;
    SDL_Event next;
    // Looks only at the front of the queue without removing anything. Text that comes after some
    // other event is left to arrive by itself.
    if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) return;
    if (next.type != SDL_TEXTINPUT || next.text.windowID != key.window_id) return;
    // The event just seen is at the front, so it is also the first text event, and this call
    // removes that same one.
    if (SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) != 1) return;
    key.text = next.text.text;
}

// Returns nothing for event types the program does not use. The private types are compared ahead
// of the switch because their numbers are known only at run time and cannot be case labels.
std::optional<WindowEvent> translate_sdl_window_event(const SDL_Event& e) {
    WindowEvent w;
    const Uint32 redraw = g_redraw_event_type.load();
    if (redraw != 0 && e.type == redraw) {
        // Cleared before the caller draws, so a request made during drawing posts a new event and
        // is not lost.
        g_redraw_pending.store(false);
        w.window_id = e.user.windowID;
        w.kind = WindowEventKind::redraw_requested;
        return w;
    }
    const Uint32 theme = g_theme_event_type.load();
    if (theme != 0 && e.type == theme) {
        w.window_id = e.user.windowID;
        w.kind = WindowEventKind::theme_changed;
        w.light = e.user.code == 1;
        return w;
    }
    auto at_mouse = [&](std::int32_t x, std::int32_t y) {
        w.x = x;
        w.y = y;
    };
    switch (e.type) {
        case SDL_WINDOWEVENT: {
            w.window_id = e.window.windowID;
            // Null when the window has been destroyed since the event was queued.
            SDL_Window* sw = SDL_GetWindowFromID(e.window.windowID);
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE: w.kind = WindowEventKind::close_requested; break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED: {
                    w.kind = WindowEventKind::resized;
                    // The size is read now and not taken from the event, so a resize handled late
                    // reports the current size. For a minimised or vanished window, width and
                    // height keep their initial values.
                    if (sw && !(SDL_GetWindowFlags(sw) & SDL_WINDOW_MINIMIZED)) {
                        PhysicalSize s = drawable_size(sw);
                        w.width = s.width;
                        w.height = s.height;
                    }
                    break;
                }
                // Reported as a resize without a size, the same as the case above gives for a
                // minimised window.
                case SDL_WINDOWEVENT_MINIMIZED: w.kind = WindowEventKind::resized; break;
                // An exposure comes from the window system and not from request_redraw, so the
                // pending flag is left alone.
                case SDL_WINDOWEVENT_EXPOSED: w.kind = WindowEventKind::redraw_requested; break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    g_event_mods.reset();
                    w.kind = WindowEventKind::focus_gained;
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    g_event_mods.reset();
                    w.kind = WindowEventKind::focus_lost;
                    break;
                case SDL_WINDOWEVENT_LEAVE: w.kind = WindowEventKind::pointer_left; break;
                case SDL_WINDOWEVENT_HIT_TEST:
                    // The press itself never arrives: the window system got it to move or resize.
                    w.kind = g_last_hit.load() == WindowHit::draggable ? WindowEventKind::caption_pressed
                                                                       : WindowEventKind::other;
                    break;
                default: w.kind = WindowEventKind::other; break;
            }
            return w;
        }
        case SDL_MOUSEMOTION:
            w.window_id = e.motion.windowID;
            w.kind = WindowEventKind::pointer_moved;
            at_mouse(e.motion.x, e.motion.y);
            w.mods = mods_from(pointer_mods());
            return w;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            w.window_id = e.button.windowID;
            w.kind = WindowEventKind::mouse_button;
            w.pressed = e.type == SDL_MOUSEBUTTONDOWN;
            switch (e.button.button) {
                case SDL_BUTTON_LEFT: w.button = kButtonLeft; break;
                case SDL_BUTTON_MIDDLE: w.button = kButtonMiddle; break;
                case SDL_BUTTON_RIGHT: w.button = kButtonRight; break;
                case SDL_BUTTON_X1: w.button = kButtonBack; break;
                case SDL_BUTTON_X2: w.button = kButtonForward; break;
                // Further buttons are still reported, with 0 as their number.
                default: w.button = 0; break;
            }
            at_mouse(e.button.x, e.button.y);
            w.mods = mods_from(pointer_mods());
            return w;
        case SDL_MOUSEWHEEL: {
            w.window_id = e.wheel.windowID;
            w.kind = WindowEventKind::wheel;
            // With reversed scrolling SDL delivers the values negated, so they are turned back: a
            // flipped preciseY of -2 becomes 2. The precise values keep the fractions of smooth
            // scrolling.
            const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            w.wheel_x = e.wheel.preciseX * flip;
            w.wheel_y = e.wheel.preciseY * flip;
            at_mouse(e.wheel.mouseX, e.wheel.mouseY);
            w.mods = mods_from(pointer_mods());
            return w;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            w.window_id = e.key.windowID;
            w.kind = WindowEventKind::key;
            w.pressed = e.type == SDL_KEYDOWN;
            w.repeat = e.key.repeat != 0;
            w.key = static_cast<std::uint8_t>(key_code_from_scancode(e.key.keysym.scancode));
            // Stored on press and on release alike, so a pointer event translated after a Ctrl
            // release no longer carries Ctrl.
            g_event_mods = static_cast<SDL_Keymod>(e.key.keysym.mod);
            w.mods = mods_from(static_cast<SDL_Keymod>(e.key.keysym.mod));
            return w;
        case SDL_TEXTINPUT:
            w.window_id = e.text.windowID;
            w.kind = WindowEventKind::text_input;
            w.text = e.text.text;
            return w;
        case SDL_TEXTEDITING:
            w.window_id = e.edit.windowID;
            w.kind = WindowEventKind::text_editing;
            w.text = e.edit.text;
            // The cursor position within the text still being composed, as SDL reports it.
            w.cursor = e.edit.start;
            return w;
        default: return std::nullopt;
    }
}

}  // namespace folvin::platform
