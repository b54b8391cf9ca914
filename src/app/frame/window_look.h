#pragma once
// The window's look and feel: its creation attributes, icon image, the two hand cursors built
// from embedded cursor files, and the conversion of wheel and touch-pad deltas into whole scroll steps.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_loop.h"

namespace folvin::app {

// The windowing layer's default attributes with the title "folvin". (The title of the active layout is
// settings::layout_window_title.)
platform::WindowAttributes window_attributes();

// The program's 64 × 64 logo, rows top to bottom, RGBA.
inline constexpr std::size_t kWindowIconSide = 64;
const std::array<std::uint8_t, kWindowIconSide * kWindowIconSide * 4>& window_icon_rgba();

// The two embedded cursor files (32 × 32, 1 bit per pixel with mask, hotspot 15, 15), 326 bytes each.
inline constexpr std::size_t kCursorFileSize = 326;
std::span<const std::uint8_t, kCursorFileSize> open_hand_cursor_file();
std::span<const std::uint8_t, kCursorFileSize> closed_hand_cursor_file();

struct CursorImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom
    std::uint32_t hot_x = 0;
    std::uint32_t hot_y = 0;
};

// Reads a cursor file (1-bit colour and mask bitmaps); none when it is not one.
std::optional<CursorImage> decode_cursor_file(std::span<const std::uint8_t> bytes);

// Scales a decoded cursor to size × size: unchanged at its own size, pixel blocks at whole multiples,
// bilinear on premultiplied colour otherwise; the hotspot follows.
CursorImage scale_cursor_image(const CursorImage& image, std::uint32_t size);

// The cursor image for one hand at that size: decode and scale; none when the file is unusable.
std::optional<CursorImage> hand_cursor_image(std::span<const std::uint8_t> file, std::uint32_t size);

// Size of the hand cursors: round(max(scale, 0.5) × base) clamped to 32 … 256, where base is the user's
// cursor size when it lies in 32 … 256, else 32.
std::uint32_t hand_cursor_size(std::optional<double> scale_factor, std::optional<std::uint32_t> base_size);

// Remainder of a stepped scroll target between touch-pad pixel events.
struct WheelAccumulator {
    float remainder = 0.0f;
    bool started = false;

    void reset() {
        remainder = 0.0f;
        started = false;
    }
};

// Steps of the five stepped scroll targets, in pixels.
inline constexpr std::array<float, 5> kWheelTargetSteps = {100.0f, 56.0f, 90.0f, 56.0f, 60.0f};

// Whole steps one wheel event moves a stepped target. `line_step` is the sign of the vertical delta.
std::int32_t wheel_steps(bool pixel_delta, float delta, std::int32_t line_step, bool gesture_active,
                         WheelAccumulator& acc, float step);

}  // namespace folvin::app
