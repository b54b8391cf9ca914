/*
 * Turns rows of pixels into 8-bit RGBA, either through an lcms2 transform built from a profile or
 * by plain arithmetic. The transform is built once and then run for each batch of pixels. Copies
 * of a converter share it, and the last one deletes it.
 */
#include "preview/color_profile.h"

#include <cstring>

#include <lcms2.h>

namespace folvin::preview {

std::optional<ColorConverter> ColorConverter::to_srgb(std::span<const std::uint8_t> profile, PixelLayout layout) {
    // The upper bound keeps the cast to lcms2's 32-bit size lossless.
    if (profile.empty() || profile.size() > 0x7FFFFFFF) return std::nullopt;
    cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    if (!in) return std::nullopt;
    const cmsColorSpaceSignature space = cmsGetColorSpace(in);
    cmsUInt32Number in_format = 0;
    // Without its one-pixel cache a transform changes no state while converting, so threads may
    // share it.
    cmsUInt32Number flags = cmsFLAGS_NOCACHE;
    switch (layout) {
        case PixelLayout::rgba:
            // A mismatch leaves in_format at 0, which is rejected below before lcms2 could read
            // pixels with the wrong channel count.
            if (space != cmsSigRgbData) break;
            in_format = TYPE_RGBA_8;
            flags |= cmsFLAGS_COPY_ALPHA;
            break;
        case PixelLayout::gray:
            if (space == cmsSigGrayData) in_format = TYPE_GRAY_8;
            break;
        case PixelLayout::cmyk:
            if (space == cmsSigCmykData) in_format = TYPE_CMYK_8;
            break;
        case PixelLayout::cmyk_inverted:
            if (space == cmsSigCmykData) in_format = TYPE_CMYK_8_REV;
            break;
    }
    if (in_format == 0) {
        cmsCloseProfile(in);
        return std::nullopt;
    }
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = srgb ? cmsCreateTransform(in, in_format, srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL, flags) : nullptr;
    // The transform doesn't need the profiles once created, so both are closed here, whether or
    // not creation succeeded.
    cmsCloseProfile(in);
    if (srgb) cmsCloseProfile(srgb);
    if (!t) return std::nullopt;
    ColorConverter c;
    c.transform = std::shared_ptr<void>(t, [](void* p) { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(p)); });
    c.layout = layout;
    return c;
}

void ColorConverter::convert(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) const {
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform.get()), in, out, n);
    // lcms2 leaves the alpha byte unwritten unless told to copy it, and only the rgba layout sets
    // that flag.
    if (layout != PixelLayout::rgba)
        for (std::uint32_t i = 0; i < n; ++i) out[i * 4 + 3] = 255;
}

void plain_to_rgba(PixelLayout layout, const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) {
    switch (layout) {
        case PixelLayout::rgba:
            if (in != out) std::memmove(out, in, static_cast<std::size_t>(n) * 4);
            return;
        case PixelLayout::gray:
            // Backwards, so that converting in place works.
            for (std::uint32_t i = n; i-- > 0;) {
                const std::uint8_t g = in[i];
                out[i * 4 + 0] = out[i * 4 + 1] = out[i * 4 + 2] = g;
                out[i * 4 + 3] = 255;
            }
            return;
        case PixelLayout::cmyk:
        case PixelLayout::cmyk_inverted:
            for (std::uint32_t i = 0; i < n; ++i) {
                // All four bytes are read before any is written, so converting in place works.
                unsigned c = in[i * 4], m = in[i * 4 + 1], y = in[i * 4 + 2], k = in[i * 4 + 3];
                if (layout == PixelLayout::cmyk) {
                    c = 255 - c;
                    m = 255 - m;
                    y = 255 - y;
                    k = 255 - k;
                }
                // By now 255 means no ink in either layout, so black scales each channel down: c =
                // 200 and k = 128 give 25600 / 255 = 100.
                out[i * 4 + 0] = static_cast<std::uint8_t>(c * k / 255);
                out[i * 4 + 1] = static_cast<std::uint8_t>(m * k / 255);
                out[i * 4 + 2] = static_cast<std::uint8_t>(y * k / 255);
                out[i * 4 + 3] = 255;
            }
            return;
    }
}

}  // namespace folvin::preview
