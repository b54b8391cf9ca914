#pragma once
// Watching the toasts of file operations in the real window (900 × 640, two panes side by side at the
// default size without the sidebar): where the newest toast stands, when one came and went, and the
// toast an undo brings.
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "gui/details_rows.h"
#include "gui/gui_harness.h"
#include "gui/saved_layouts.h"
#include "settings/session.h"

namespace folvin::test::gui::toasts {

// A point in each of the two panes.
inline constexpr std::int32_t kLeftX = 100, kRightX = 600;

// The newest toast's left and right edge in the toasts' band at the bottom of the 900 × 640 window,
// found by what changed there since `before` (a toast is as wide as its text); none without one.
inline std::optional<std::pair<std::uint32_t, std::uint32_t>> toast_edges(const RgbaImage& before, const RgbaImage& now) {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t x = 0; x < now.width && x < before.width; ++x) {
        if (changed_pixels(before, now, x, 590, x + 1, 600) < 5) continue;
        if (!edges) edges.emplace(x, x);
        edges->second = x;
    }
    return edges;
}

// The newest toast's width; 0 without one.
inline std::uint32_t toast_width(const RgbaImage& before, const RgbaImage& now) {
    const auto edges = toast_edges(before, now);
    return edges ? edges->second - edges->first + 1 : 0;
}

// Where to press the newest toast's action button ("Undo"), which ends the toast on its right; none
// without a toast.
inline std::optional<std::pair<std::int32_t, std::int32_t>> toast_action_point(const RgbaImage& before,
                                                                             const RgbaImage& now) {
    const auto edges = toast_edges(before, now);
    if (!edges) return std::nullopt;
    return std::pair{static_cast<std::int32_t>(edges->second) - 20, 595};
}

// Pixels in the danger colour over the bands of the three newest toasts, across the whole width: a
// failure toast's stripe and text bar (a long toast's stripe stands near the window's left edge, outside
// the band failure_toast_ink looks at).
inline std::size_t danger_ink(const RgbaImage& img) {
    std::size_t n = 0;
    for (std::uint32_t y = 490; y < 612 && y < img.height; ++y)
        for (std::uint32_t x = 0; x < img.width; ++x) {
            const std::uint8_t* p = img.at(x, y);
            if (p[0] > 170 && p[1] < 130 && p[2] < 140) ++n;
        }
    return n;
}

// Columns of the newest toast's band, across the whole width, that carry a stripe of the colour (a run
// of 16 pixels down): the stripe along a toast's left edge says its kind, light for what is only told
// (kInfoStripe), the accent for a success (kSuccessStripe), the danger colour for a failure.
inline constexpr std::array<int, 3> kInfoStripe{216, 216, 216}, kSuccessStripe{107, 157, 210};
inline std::size_t stripe_columns(const RgbaImage& img, std::array<int, 3> rgb) {
    std::size_t n = 0;
    for (std::uint32_t x = 0; x < img.width; ++x) {
        std::uint32_t run = 0;
        for (std::uint32_t y = 578; y < 612 && y < img.height && run < 16; ++y) {
            const std::uint8_t* p = img.at(x, y);
            const bool near = std::abs(p[0] - rgb[0]) < 8 && std::abs(p[1] - rgb[1]) < 8 && std::abs(p[2] - rgb[2]) < 8;
            run = near ? run + 1 : 0;
        }
        if (run >= 16) ++n;
    }
    return n;
}

// Starts the program on two panes (extra environment variables may be given) and gives the window once
// the left one is listed, before any toast.
inline std::optional<RgbaImage> start_two_panes(App& app, const std::filesystem::path& left,
                                                const std::filesystem::path& right,
                                                const std::map<std::string, std::string>& env = {}) {
    std::filesystem::create_directories(app.settings_dir());
    std::ofstream(app.settings_dir() / "session.ini", std::ios::binary)
        << settings::format_session_ini(two_panes(left, right));
    if (!app.launch({}, env) || !app.wait_for_window()) return std::nullopt;
    if (!app.screenshot_until("listed", [](const RgbaImage& img) { return rows::row_ink(img, 0) > 20; }))
        return std::nullopt;
    // The pointer away from the divider between the panes, which it lights up.
    app.move_pointer(kRightX, rows::row_centre(8));
    return app.settled("base");
}

// Picks the left pane's first row, takes it with `chord` ("Control_L+c" or "Control_L+x") and pastes it
// into the right pane with Ctrl+V; whether the pick showed.
inline bool paste_first_row_across(App& app, const std::string& chord) {
    if (!app.input_then_wait("selected", [&] { app.click(kLeftX, rows::row_centre(0)); })) return false;
    app.chord(chord);
    app.click(kRightX, rows::row_centre(8));
    app.chord("Control_L+v");
    return true;
}

// Waits until the toast of an operation shows and then goes.
inline bool toast_came_and_went(App& app, const RgbaImage& base) {
    using namespace std::chrono_literals;
    if (!app.screenshot_showing("said", [&](const RgbaImage& img) { return toast_width(base, img) > 0; }, 20s))
        return false;
    auto quiet = app.screenshot_until("quiet", [&](const RgbaImage& img) { return toast_width(base, img) == 0; }, 20s);
    return quiet && toast_width(base, *quiet) == 0;
}

// Ctrl+Z and the toast it brings, once it has faded in.
inline std::optional<RgbaImage> undo_toast(App& app, const RgbaImage& base) {
    using namespace std::chrono_literals;
    app.chord("Control_L+z");
    if (!app.screenshot_until("undo", [&](const RgbaImage& img) { return toast_width(base, img) > 0; }, 20s))
        return std::nullopt;
    return app.settled("told");
}

}  // namespace folvin::test::gui::toasts
