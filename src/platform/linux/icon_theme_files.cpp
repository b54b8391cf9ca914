// Icon files as RGBA pixels: PNG through libpng, SVG through librsvg (rendered with cairo; both opened
// by the first SVG icon, not linked).
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <expected>
#include <string>

#include "platform/icon_theme.h"
#include "platform/loaded_libraries.h"
#include "platform/log.h"

namespace folvin::platform {

namespace fs = std::filesystem;

namespace {

std::optional<IconPixels> load_png(const fs::path& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
    // The header alone gives the size, so the limit is applied before any pixel memory is
    // allocated.
    if (image.width == 0 || image.height == 0 || image.width > kIconFileMaxSide || image.height > kIconFileMaxSide) {
        png_image_free(&image);
        return std::nullopt;
    }
    // Makes libpng convert whatever the file holds, such as palette, grey or 16-bit pixels, to
    // 8-bit RGBA. The format has to be set before PNG_IMAGE_SIZE, which computes the buffer size
    // from it. The row stride of 0 below means tightly packed rows.
    image.format = PNG_FORMAT_RGBA;
    IconPixels out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

// The functions of librsvg and cairo an SVG icon needs.
struct Svg {
    decltype(&::rsvg_handle_new_from_file) handle_new_from_file = nullptr;
    decltype(&::rsvg_handle_render_document) handle_render_document = nullptr;
    decltype(&::cairo_image_surface_create) image_surface_create = nullptr;
    decltype(&::cairo_surface_status) surface_status = nullptr;
    decltype(&::cairo_create) create = nullptr;
    decltype(&::cairo_destroy) destroy = nullptr;
    decltype(&::cairo_surface_flush) surface_flush = nullptr;
    decltype(&::cairo_image_surface_get_data) image_surface_get_data = nullptr;
    decltype(&::cairo_image_surface_get_stride) image_surface_get_stride = nullptr;
    decltype(&::cairo_surface_destroy) surface_destroy = nullptr;
};

// All or nothing: load_svg calls these pointers without checking them, so a single failed bind
// refuses the whole set.
std::expected<Svg, std::string> open_svg() {
    auto rsvg = open_library(kRsvgLibraryFile);
    if (!rsvg) return std::unexpected(rsvg.error());
    auto cairo = open_library(kCairoLibraryFile);
    if (!cairo) return std::unexpected(cairo.error());
    Svg s;
    if (!rsvg->bind(s.handle_new_from_file, "rsvg_handle_new_from_file") ||
        !rsvg->bind(s.handle_render_document, "rsvg_handle_render_document") ||
        !cairo->bind(s.image_surface_create, "cairo_image_surface_create") ||
        !cairo->bind(s.surface_status, "cairo_surface_status") || !cairo->bind(s.create, "cairo_create") ||
        !cairo->bind(s.destroy, "cairo_destroy") || !cairo->bind(s.surface_flush, "cairo_surface_flush") ||
        !cairo->bind(s.image_surface_get_data, "cairo_image_surface_get_data") ||
        !cairo->bind(s.image_surface_get_stride, "cairo_image_surface_get_stride") ||
        !cairo->bind(s.surface_destroy, "cairo_surface_destroy"))
        return std::unexpected(std::string(kRsvgLibraryFile) + ": a function is missing");
    return s;
}

// Opened once, by the first SVG icon; without the libraries every SVG icon fails as an unreadable file
// does (the row keeps its built-in icon), and the log says why once.
const Svg* svg_library() {
    // A failed attempt is kept as well, so the libraries are not tried again for later icons. The
    // returned pointer leads into this static and stays good for later calls.
    static const std::expected<Svg, std::string> s = [] {
        auto opened = open_svg();
        if (!opened) log_message(LogLevel::warn, "icons", "SVG icons unavailable: " + opened.error());
        return opened;
    }();
    return s ? &*s : nullptr;
}

// The result is always size by size pixels, unlike a PNG's. The handle, the surface and any error
// are released at the end on both the drawn and the failed path.
std::optional<IconPixels> load_svg(const fs::path& file, std::uint32_t size) {
    if (size == 0 || size > kIconFileMaxSide) return std::nullopt;
    const Svg* svg = svg_library();
    if (!svg) return std::nullopt;
    GError* error = nullptr;
    RsvgHandle* handle = svg->handle_new_from_file(file.c_str(), &error);
    if (!handle) {
        if (error) g_error_free(error);
        return std::nullopt;
    }
    const int side = static_cast<int>(size);
    cairo_surface_t* surface = svg->image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    std::optional<IconPixels> out;
    // Cairo reports a failed creation through the status of the surface and not by a null pointer,
    // so the surface is destroyed below in either case.
    if (svg->surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_t* cr = svg->create(surface);
        const RsvgRectangle viewport{0.0, 0.0, double(side), double(side)};
        const bool drawn = svg->handle_render_document(handle, cr, &viewport, &error);
        svg->destroy(cr);
        // Cairo may still hold back drawing; the flush has to come before the pixels are read
        // directly.
        svg->surface_flush(surface);
        if (drawn) {
            // Cairo's ARGB32: native-endian 32-bit words, premultiplied alpha.
            const unsigned char* data = svg->image_surface_get_data(surface);
            const int stride = svg->image_surface_get_stride(surface);
            IconPixels px;
            px.width = size;
            px.height = size;
            px.rgba.resize(std::size_t(size) * size * 4);
            for (int y = 0; y < side; ++y) {
                // Rows are stepped by the stride, which cairo chooses and which may be larger than
                // 4 bytes per pixel times the width.
                const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
                for (int x = 0; x < side; ++x) {
                    const std::uint32_t v = row[x];
                    const std::uint32_t a = v >> 24;
                    std::uint8_t* o = &px.rgba[(std::size_t(y) * size + x) * 4];
                    // Undoes the premultiplication, rounding to nearest: a stored 64 at alpha 128
                    // becomes (64 * 255 + 64) / 128 = 128. Alpha 0 has no colour to recover and
                    // would divide by zero; the cap holds rounding or a colour above its alpha to
                    // 255.
                    auto straight = [a](std::uint32_t c) -> std::uint8_t {
                        return a == 0 ? 0 : std::uint8_t(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
                    };
                    o[0] = straight((v >> 16) & 0xff);
                    o[1] = straight((v >> 8) & 0xff);
                    o[2] = straight(v & 0xff);
                    o[3] = std::uint8_t(a);
                }
            }
            out = std::move(px);
        }
    }
    if (error) g_error_free(error);
    svg->surface_destroy(surface);
    g_object_unref(handle);
    return out;
}

}  // namespace

// Averages the source area under each output pixel. Images that already fit are returned as they
// are, never enlarged, and so are a size of 0 and a buffer that does not agree with its width and
// height.
IconPixels shrink_icon_pixels(const IconPixels& image, std::uint32_t size) {
    const std::uint32_t w = image.width, h = image.height;
    if (size == 0 || (w <= size && h <= size) || image.rgba.size() != std::size_t(w) * h * 4) return image;
    // The longer side becomes size and the other keeps the proportion: 200 by 100 at 48 gives 48
    // by 24. Very thin images keep at least one pixel: 1000 by 5 would round to 0 rows.
    const std::uint32_t ow = w >= h ? size : std::max<std::uint32_t>(1, std::uint32_t(std::lround(double(w) * size / h)));
    const std::uint32_t oh = h >= w ? size : std::max<std::uint32_t>(1, std::uint32_t(std::lround(double(h) * size / w)));
    const double fx = double(w) / ow, fy = double(h) / oh;
    IconPixels out;
    out.width = ow;
    out.height = oh;
    out.rgba.resize(std::size_t(ow) * oh * 4);
    for (std::uint32_t oy = 0; oy < oh; ++oy) {
        const double y0 = oy * fy, y1 = (oy + 1) * fy;
        for (std::uint32_t ox = 0; ox < ow; ++ox) {
            const double x0 = ox * fx, x1 = (ox + 1) * fx;
            double sum[4] = {0, 0, 0, 0}, area = 0;
            // Source pixels on the edge count by the part that is covered. Shrinking 3 columns to
            // 2 gives fx 1.5, so the first output column takes all of column 0 and half of column
            // 1. The test against h, like the one against w below, stops a rounded-up end from
            // reading past the image.
            for (auto sy = std::uint32_t(y0); sy < h && sy < y1; ++sy) {
                const double wy = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
                for (auto sx = std::uint32_t(x0); sx < w && sx < x1; ++sx) {
                    const double wgt = wy * (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0));
                    const std::uint8_t* p = &image.rgba[(std::size_t(sy) * w + sx) * 4];
                    // Colours are weighted by alpha so that the hidden colour of transparent
                    // pixels does not darken the edges. An opaque red and a transparent black
                    // pixel in equal parts give full red at alpha 128, not a dark red.
                    const double a = p[3] * wgt;
                    sum[0] += p[0] * a;
                    sum[1] += p[1] * a;
                    sum[2] += p[2] * a;
                    sum[3] += a;
                    area += wgt;
                }
            }
            std::uint8_t* o = &out.rgba[(std::size_t(oy) * ow + ox) * 4];
            const double alpha = area > 0 ? sum[3] / area : 0;
            // A fully transparent area has no weight to divide the colours by.
            if (sum[3] <= 0) {
                o[0] = o[1] = o[2] = o[3] = 0;
                continue;
            }
            for (int c = 0; c < 3; ++c) o[c] = std::uint8_t(std::clamp(std::lround(sum[c] / sum[3]), 0L, 255L));
            o[3] = std::uint8_t(std::clamp(std::lround(alpha), 0L, 255L));
        }
    }
    return out;
}

// Anything not ending in exactly ".svg" is read as PNG. The size is exact for SVG but only an
// upper limit for PNG, whose result may be smaller or not square, so callers must use the width
// and height returned.
std::optional<IconPixels> load_icon_file(const fs::path& file, std::uint32_t size) {
    if (file.extension() == ".svg") return load_svg(file, size);
    auto png = load_png(file);
    if (!png) return std::nullopt;
    return shrink_icon_pixels(*png, size);
}

}  // namespace folvin::platform
