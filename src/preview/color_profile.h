#pragma once
// Embedded ICC profiles (JPEG APP2, PNG iCCP, WebP ICCP) converted to sRGB with lcms2, row by row.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace folvin::preview {

// What the rows hold before the conversion.
enum class PixelLayout : std::uint8_t {
    rgba = 0,           // RGBA, 8 bits each; alpha is kept
    gray = 1,           // one 8-bit grey byte per pixel
    cmyk = 2,           // CMYK, 8 bits each
    cmyk_inverted = 3,  // CMYK as Adobe's JPEGs store it (0 is full ink)
};

struct ColorConverter {
    std::shared_ptr<void> transform;
    PixelLayout layout = PixelLayout::rgba;

    // None when the profile cannot be read or its colour space does not fit the layout.
    static std::optional<ColorConverter> to_srgb(std::span<const std::uint8_t> profile, PixelLayout layout);

    // Converts n pixels into RGBA (in place is allowed for the rgba layout). Alpha: kept for rgba,
    // opaque otherwise.
    void convert(const std::uint8_t* in, std::uint8_t* rgba_out, std::uint32_t n) const;
};

// Without a profile: CMYK (inverted or not) or grey to opaque RGBA.
void plain_to_rgba(PixelLayout layout, const std::uint8_t* in, std::uint8_t* rgba_out, std::uint32_t n);

}  // namespace folvin::preview
