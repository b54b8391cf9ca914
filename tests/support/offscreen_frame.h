#pragma once
// A collected frame drawn offscreen on the test process's GPU device and read back, and the check
// of such an image against a kept reference PNG (FOLVIN_UPDATE_REFERENCE=1 rewrites the reference,
// FOLVIN_WRITE_PNG=<folder> keeps every image drawn).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "render/frame_data.h"
#include "render/frame_submit.h"
#include "render/text.h"
#include "support/png_io.h"
#include "ui/draw_primitives.h"

namespace folvin::test {

// Draws `frame` into a new w × h target cleared with `clear`; none when there is no GPU device.
// Fails the test on validation errors. `png_name` names the file written under FOLVIN_WRITE_PNG.
std::optional<RgbaImage> draw_frame_to_image(render::FontSystem& fonts, render::Frame& frame, std::uint32_t w,
                                             std::uint32_t h, ui::PackedColor clear, const std::string& png_name);

// The same with renderers the caller built (e.g. with icons already in their atlas) on `device`.
std::optional<RgbaImage> draw_frame_to_image(render::FrameRenderer& renderer, render::GpuDevice& device,
                                             render::FontSystem& fonts, render::Frame& frame, std::uint32_t w,
                                             std::uint32_t h, ui::PackedColor clear, const std::string& png_name);

// Expects `img` to match the reference PNG at `reference` (same size, mean channel difference below
// `mean_limit`, fewer than 1 % of the channel values more than 48 apart).
void expect_matches_reference(const RgbaImage& img, const std::filesystem::path& reference, double mean_limit = 2.0);

}  // namespace folvin::test
