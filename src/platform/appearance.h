#pragma once
// The desktop's light or dark preference.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace folvin::platform {

enum class ColorScheme : std::uint8_t { no_preference = 0, dark = 1, light = 2 };

// Asks the desktop settings portal (org.freedesktop.appearance color-scheme) on the session bus;
// none when there is no session bus or nothing answers within `timeout_ms`.
std::optional<ColorScheme> read_color_scheme(int timeout_ms = 250);

// True when the desktop prefers a light theme; false (dark) when it prefers dark, has no
// preference or does not answer.
bool system_prefers_light(int timeout_ms = 250);

// Follows the portal's color-scheme changes on a thread of its own. `on_change` runs on that
// thread with each new value (store it and wake the UI thread; do not touch UI state there).
// Stops when dropped. Inactive (and never calls back) when there is no session bus.
struct ColorSchemeWatch {
    struct State;
    std::unique_ptr<State> state;

    ColorSchemeWatch();
    ColorSchemeWatch(ColorSchemeWatch&&) noexcept;
    ColorSchemeWatch& operator=(ColorSchemeWatch&&) noexcept;
    ~ColorSchemeWatch();
    bool active() const;
};

// Starts watching; returns once the watch is listening (or has given up).
ColorSchemeWatch watch_color_scheme(std::function<void(ColorScheme)> on_change);

}  // namespace folvin::platform
