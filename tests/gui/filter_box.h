#pragma once
// The lone pane's filter box in the real window (900 × 640): the keyboard given to it with Ctrl+F.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "gui/gui_harness.h"

namespace folvin::test::gui {

// Pixels that differ between two screenshots in the band along the top edge of the bottom bar's filter
// box (above its text, which counts the rows as they come): the box's frame shows there once the filter
// holds the keyboard. pane_x: where the pane starts (right of the sidebar when it is shown).
inline std::size_t filter_frame_change(const RgbaImage& a, const RgbaImage& b, std::uint32_t pane_x = 6) {
    return changed_pixels(a, b, pane_x + 94, 606, pane_x + 334, 611);
}

// Ctrl+F, then waits until the box shows its frame. Any other change of the window does not do: keys
// typed before the program has turned text input on for the box are read as keys, not as text.
inline void focus_filter(App& app, const std::string& label, std::uint32_t pane_x = 6) {
    const std::optional<RgbaImage> before = app.screenshot(label + "-before");
    ASSERT_TRUE(before);
    app.chord("Control_L+f");
    const auto framed = [&](const RgbaImage& img) { return filter_frame_change(img, *before, pane_x) > 100; };
    ASSERT_TRUE(app.screenshot_showing(label, framed, std::chrono::seconds(30))) << "the filter box did not take the keyboard";
}

}  // namespace folvin::test::gui
