/*
 * Supplies the window's title, its icon and the open and closed hand cursors, and converts wheel
 * input into whole steps. The icon is computed from rounded rectangles and kept after the first
 * use. The hands start as character drawings, become cursor files at compile time, and at run time
 * are decoded to RGBA, scaled to the wanted size and handed to the platform. standard_window_look
 * bundles the icon and cursor work as hooks for the caller to run. wheel_steps stands apart and
 * keeps its state in an accumulator owned by the caller.
 */
#include "app/frame/window_look.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "app/app.h"
#include "platform/window_images.h"

namespace folvin::app {

platform::WindowAttributes window_attributes() {
    platform::WindowAttributes a;
    a.title = "folvin";
    return a;
}

// ---- Window icon ----

namespace {

// The colour is computed for every pixel and stored without multiplying by alpha; only the tile's
// coverage sets alpha. The folder's coordinates are fixed pixel numbers while the tile follows
// kWindowIconSide, so another side length means new folder numbers.
std::array<std::uint8_t, kWindowIconSide * kWindowIconSide * 4> draw_window_icon() {
    std::array<std::uint8_t, kWindowIconSide * kWindowIconSide * 4> px{};
    constexpr double n = kWindowIconSide;
    auto coverage_rounded = [](double x, double y, double x0, double y0, double x1, double y1, double r) {
        // Clamping the point into the box shrunk by r gives the nearest point of that inner box;
        // the distance to it minus r is the signed distance to the rounded edge. std::clamp needs
        // low <= high, so each side must be at least 2r long.
        double cx = std::clamp(x, x0 + r, x1 - r);
        double cy = std::clamp(y, y0 + r, y1 - r);
        double d = std::hypot(x - cx, y - cy) - r;
        // Pixel centres outside the box get a distance of at least 0.5 and so coverage 0. With
        // whole-number edges the nearest centre inside has distance -0.5 and coverage 1, so only
        // the corners are blended: a distance of 0.2 there gives 0.3.
        if (x < x0 || x > x1 || y < y0 || y > y1) d = std::max(d, 0.5);
        return std::clamp(0.5 - d, 0.0, 1.0);
    };
    for (std::size_t y = 0; y < kWindowIconSide; ++y) {
        for (std::size_t x = 0; x < kWindowIconSide; ++x) {
            double fx = x + 0.5, fy = y + 0.5;
            // Tile: rounded square with a vertical blue gradient.
            double tile = coverage_rounded(fx, fy, 2, 2, n - 2, n - 2, 12);
            double t = fy / n;
            double r = 0x2b + (0x1d - 0x2b) * t, g = 0x7c + (0x5b - 0x7c) * t, b = 0xf0 + (0xc8 - 0xf0) * t;
            // Folder: back with tab, then the front flap, in white and a soft white.
            double back = std::max(coverage_rounded(fx, fy, 13, 18, 30, 28, 3), coverage_rounded(fx, fy, 13, 22, 51, 46, 4));
            double front = coverage_rounded(fx, fy, 13, 28, 51, 48, 4);
            // The back part is 80% white, the flap fully white. Taking the larger of the two keeps
            // the overlap from being blended twice: under the back part alone a channel of 43
            // becomes 43 + 212 * 0.8 = 212.6, stored as 213.
            double mix_back = back * 0.80, mix_front = front;
            r = r + (255 - r) * std::max(mix_back, mix_front);
            g = g + (255 - g) * std::max(mix_back, mix_front);
            b = b + (255 - b) * std::max(mix_back, mix_front);
            std::size_t i = (y * kWindowIconSide + x) * 4;
            px[i] = static_cast<std::uint8_t>(std::lround(std::clamp(r, 0.0, 255.0)));
            px[i + 1] = static_cast<std::uint8_t>(std::lround(std::clamp(g, 0.0, 255.0)));
            px[i + 2] = static_cast<std::uint8_t>(std::lround(std::clamp(b, 0.0, 255.0)));
            px[i + 3] = static_cast<std::uint8_t>(std::lround(tile * 255.0));
        }
    }
    return px;
}

}  // namespace

const std::array<std::uint8_t, kWindowIconSide * kWindowIconSide * 4>& window_icon_rgba() {
    // Drawn on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const auto icon = draw_window_icon();
    return icon;
}

// ---- Embedded cursor files ----

namespace {

// '#' black outline, '.' white fill, ' ' transparent.
constexpr std::array<std::string_view, 32> kOpenHandArt = {
    "                                ",
    "                                ",
    "                                ",
    "             #   #              ",
    "            #.# #.#             ",
    "            #.# #.#  #          ",
    "         #  #.# #.# #.#         ",
    "        #.# #.# #.# #.#         ",
    "        #.# #.# #.# #.#         ",
    "        #.# #.# #.# #.#         ",
    "        #.# #.# #.# #.#         ",
    "   ##   #.# #.# #.# #.#         ",
    "  #..#  #.# #.# #.# #.#         ",
    "   #..# #.# #.# #.# #.#         ",
    "   #..# #..#...#...#..#         ",
    "    #..#..............#         ",
    "     #................#         ",
    "     #.................#        ",
    "      #................#        ",
    "       #...............#        ",
    "       #...............#        ",
    "        #..............#        ",
    "        #..............#        ",
    "        #..............#        ",
    "         #............#         ",
    "         ##...........#         ",
    "           #.........#          ",
    "          #...........#         ",
    "           ###########          ",
    "                                ",
    "                                ",
    "                                ",
};

// Uses the same characters as the open hand. Each row needs 32 of them, since the builder reads
// all 32 columns, and whatever is neither '.' nor a space comes out as opaque black.
constexpr std::array<std::string_view, 32> kClosedHandArt = {
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "             #   #              ",
    "         #  #.# #.#  #          ",
    "        #.# #.# #.# #.#         ",
    "        #.# #.# #.# #.#         ",
    "     ###..# #.# #.# #.#         ",
    "     #.....#...#...#..#         ",
    "     #................#         ",
    "      #...............#         ",
    "       #...............#        ",
    "       #...............#        ",
    "        #..............#        ",
    "        #..............#        ",
    "        #..............#        ",
    "        #..............#        ",
    "        #..............#        ",
    "         #............#         ",
    "         ##...........#         ",
    "           #.........#          ",
    "          #...........#         ",
    "           ###########          ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
};

// Both writers store the low byte first, as the cursor format requires: 304 becomes 48, 1, 0, 0.
constexpr void put_u16(std::array<std::uint8_t, kCursorFileSize>& f, std::size_t at, std::uint16_t v) {
    f[at] = static_cast<std::uint8_t>(v & 0xff);
    f[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
constexpr void put_u32(std::array<std::uint8_t, kCursorFileSize>& f, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) f[at + k] = static_cast<std::uint8_t>((v >> (8 * k)) & 0xff);
}

// Builds the cursor file of a 32 × 32 drawing in the one-bit cursor layout.
constexpr std::array<std::uint8_t, kCursorFileSize> cursor_file_from_art(const std::array<std::string_view, 32>& art) {
    // Starts all zero, so header fields not written below stay 0 and the bitmaps only need bits
    // set.
    std::array<std::uint8_t, kCursorFileSize> f{};
    put_u16(f, 0, 0);        // reserved
    put_u16(f, 2, 2);        // cursor
    put_u16(f, 4, 1);        // one image
    f[6] = 32;               // width
    f[7] = 32;               // height
    f[8] = 0;                // colour count
    f[9] = 0;                // reserved
    put_u16(f, 10, 15);      // hotspot x
    put_u16(f, 12, 15);      // hotspot y
    // 304 = 40 header bytes + 8 palette bytes + 128 colour bytes + 128 mask bytes. The offset 22
    // is the 6-byte file header plus one 16-byte directory entry.
    put_u32(f, 14, 304);     // image size
    put_u32(f, 18, 22);      // image offset
    // Bitmap information header.
    put_u32(f, 22, 40);
    put_u32(f, 26, 32);
    put_u32(f, 30, 64);      // colour and mask bitmaps together
    put_u16(f, 34, 1);       // planes
    put_u16(f, 36, 1);       // bits per pixel
    // Palette: entry 0 black, entry 1 white (blue, green, red, reserved).
    f[62] = 0, f[63] = 0, f[64] = 0, f[65] = 0;
    f[66] = 255, f[67] = 255, f[68] = 255, f[69] = 0;
    // The palette starts at 22 + 40 = 62, the colour bits at 70 and the mask at 70 + 32 * 4 = 198,
    // ending at byte 326. A row of 32 one-bit pixels takes 4 bytes.
    constexpr std::size_t colour = 70, mask = 198, stride = 4;
    for (std::size_t y = 0; y < 32; ++y) {
        std::size_t row = 31 - y;  // bottom row first
        for (std::size_t x = 0; x < 32; ++x) {
            char c = art[y][x];
            // The leftmost pixel is the highest bit of its byte: x = 10 is byte 1, bit 0x20.
            auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
            // A fill pixel selects palette entry 1, white. A blank sets only the mask bit, which
            // makes it transparent. The outline sets neither and is therefore black and opaque.
            if (c == '.') f[colour + row * stride + x / 8] |= bit;
            if (c == ' ') f[mask + row * stride + x / 8] |= bit;
        }
    }
    return f;
}

// Built at compile time as constants, so the spans handed out by the two accessors below remain
// valid throughout the program.
constexpr auto kOpenHandFile = cursor_file_from_art(kOpenHandArt);
constexpr auto kClosedHandFile = cursor_file_from_art(kClosedHandArt);

// Neither reader checks bounds; decode_cursor_file tests the size before each group of reads.
std::uint16_t get_u16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t get_u32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0)); }

}  // namespace

std::span<const std::uint8_t, kCursorFileSize> open_hand_cursor_file() { return kOpenHandFile; }
std::span<const std::uint8_t, kCursorFileSize> closed_hand_cursor_file() { return kClosedHandFile; }

// Reads the first image of a cursor file and accepts only the layout that cursor_file_from_art
// writes: a 40-byte bitmap header, one bit per pixel, a two-colour palette, colour rows and then
// mask rows. Anything else, or a file too short for its own sizes, gives nullopt.
std::optional<CursorImage> decode_cursor_file(std::span<const std::uint8_t> b) {
    if (b.size() < 22) return std::nullopt;
    if (get_u16(b, 0) != 0 || get_u16(b, 2) != 2 || get_u16(b, 4) == 0) return std::nullopt;
    std::uint32_t w = b[6], h = b[7];
    // The format writes a side of 256 as 0; such images are not accepted here.
    if (w == 0 || h == 0) return std::nullopt;
    std::uint32_t hot_x = get_u16(b, 10), hot_y = get_u16(b, 12);
    std::size_t off = get_u32(b, 18);
    // The offset is compared first so that the unsigned subtraction cannot wrap around.
    if (off > b.size() || b.size() - off < 40) return std::nullopt;
    if (get_u32(b, off) != 40 || get_u16(b, off + 14) != 1) return std::nullopt;
    std::size_t palette = off + 40;
    if (b.size() - palette < 8) return std::nullopt;
    // The file stores blue, green, red; the palette is turned to red, green, blue here to match
    // the RGBA output.
    std::uint8_t pal[2][3] = {{b[palette + 2], b[palette + 1], b[palette]},
                              {b[palette + 6], b[palette + 5], b[palette + 4]}};
    // Rows are padded to whole groups of 4 bytes: width 32 gives 4 bytes, width 33 gives 8.
    std::size_t stride = (w + 31) / 32 * 4;
    std::size_t colour = palette + 8;
    std::size_t mask = colour + h * stride;
    // This one check covers all bitmap reads in the loop below, as the mask is the last block. For
    // the built-in hands it compares 198 + 128 = 326 with the file size.
    if (mask + h * stride > b.size()) return std::nullopt;

    CursorImage img;
    img.width = w;
    img.height = h;
    img.hot_x = hot_x;
    img.hot_y = hot_y;
    img.rgba.assign(static_cast<std::size_t>(w) * h * 4, 0);
    for (std::uint32_t y = 0; y < h; ++y) {
        // Rows are stored from the bottom up, so the picture's top row is the last one in the
        // file.
        std::size_t row = h - 1 - y;
        for (std::uint32_t x = 0; x < w; ++x) {
            auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
            bool transparent = b[mask + row * stride + x / 8] & bit;
            // A set mask bit wins whatever the colour bit says, and the pixel keeps the zeros from
            // assign.
            if (transparent) continue;
            int idx = (b[colour + row * stride + x / 8] & bit) ? 1 : 0;
            std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
            img.rgba[i] = pal[idx][0];
            img.rgba[i + 1] = pal[idx][1];
            img.rgba[i + 2] = pal[idx][2];
            img.rgba[i + 3] = 255;
        }
    }
    return img;
}

// Gives a size by size image with the ratio taken from the source's width; the built-in hands are
// square. An unchanged width or an empty source returns a plain copy.
CursorImage scale_cursor_image(const CursorImage& src, std::uint32_t size) {
    const std::uint32_t w = src.width;
    if (size == w || w == 0 || src.height == 0) return src;
    auto at = [&](std::uint32_t x, std::uint32_t y) -> const std::uint8_t* {
        x = std::min(x, src.width - 1);
        y = std::min(y, src.height - 1);
        return &src.rgba[(static_cast<std::size_t>(y) * src.width + x) * 4];
    };
    CursorImage out;
    out.width = size;
    out.height = size;
    out.rgba.assign(static_cast<std::size_t>(size) * size * 4, 0);
    // Whole multiples repeat pixels, which keeps the one-bit outline sharp. From 32 to 64 each
    // pixel becomes a 2 by 2 block and the hotspot moves from 15 to 30.
    if (size % w == 0) {
        std::uint32_t f = size / w;
        for (std::uint32_t y = 0; y < size; ++y)
            for (std::uint32_t x = 0; x < size; ++x) {
                const std::uint8_t* p = at(x / f, y / f);
                std::copy(p, p + 4, &out.rgba[(static_cast<std::size_t>(y) * size + x) * 4]);
            }
        out.hot_x = src.hot_x * f;
        out.hot_y = src.hot_y * f;
        return out;
    }
    // Premultiplied source.
    auto pre = [&](std::uint32_t x, std::uint32_t y, int c) {
        // Colours are weighted by alpha before mixing, so that the black stored in transparent
        // pixels does not darken the edge of the white fill.
        const std::uint8_t* p = at(x, y);
        double a = p[3];
        return c == 3 ? a : p[c] * (a / 255.0);
    };
    const double ratio = static_cast<double>(w) / size;
    const double last = static_cast<double>(w - 1);
    for (std::uint32_t y = 0; y < size; ++y) {
        // Maps pixel centres, not corners. From 32 to 48 the ratio is 2/3: row 0 falls at -0.17
        // and is clamped to 0, row 1 falls at 0.5 and mixes source rows 0 and 1 equally.
        double sy = std::clamp((y + 0.5) * ratio - 0.5, 0.0, last);
        auto y0 = static_cast<std::uint32_t>(std::floor(sy));
        std::uint32_t y1 = std::min(y0 + 1, w - 1);
        double fy = sy - y0;
        for (std::uint32_t x = 0; x < size; ++x) {
            double sx = std::clamp((x + 0.5) * ratio - 0.5, 0.0, last);
            auto x0 = static_cast<std::uint32_t>(std::floor(sx));
            std::uint32_t x1 = std::min(x0 + 1, w - 1);
            double fx = sx - x0;
            double v[4];
            for (int c = 0; c < 4; ++c) {
                double top = pre(x0, y0, c) * (1 - fx) + pre(x1, y0, c) * fx;
                double bottom = pre(x0, y1, c) * (1 - fx) + pre(x1, y1, c) * fx;
                v[c] = top * (1 - fy) + bottom * fy;
            }
            std::size_t i = (static_cast<std::size_t>(y) * size + x) * 4;
            // Skipping nearly transparent pixels also keeps the division below away from zero.
            if (v[3] < 1.0) continue;  // stays (0, 0, 0, 0)
            // Undoes the alpha weighting: white mixed half with transparent has 127.5 in both
            // colour and alpha, and comes out as colour 255 with alpha 128.
            for (int c = 0; c < 3; ++c) out.rgba[i + c] = to_byte(v[c] * 255.0 / v[3]);
            out.rgba[i + 3] = to_byte(v[3]);
        }
    }
    auto scale_hot = [&](std::uint32_t h) {
        // The hotspot follows the same ratio: 15 at size 48 gives 22.5, rounded to 23.
        double s = std::round(static_cast<double>(h) * size / w);
        return static_cast<std::uint32_t>(std::clamp(s, 0.0, 65535.0));
    };
    out.hot_x = scale_hot(src.hot_x);
    out.hot_y = scale_hot(src.hot_y);
    return out;
}

std::optional<CursorImage> hand_cursor_image(std::span<const std::uint8_t> file, std::uint32_t size) {
    auto img = decode_cursor_file(file);
    if (!img) return std::nullopt;
    return scale_cursor_image(*img, size);
}

// Multiplies the user's cursor size by the window's scale and keeps the result within 32 to 256:
// 1.5 * 32 = 48, 0.5 * 32 = 16 is raised to 32, and 2 * 256 is cut to 256. A base size outside
// that range counts as 32, and a NaN scale as 0.5.
std::uint32_t hand_cursor_size(std::optional<double> scale_factor, std::optional<std::uint32_t> base_size) {
    double scale = 1.0;  // no window
    if (scale_factor) scale = std::isnan(*scale_factor) ? 0.5 : std::max(*scale_factor, 0.5);
    std::uint32_t base = (base_size && *base_size >= 32 && *base_size <= 256) ? *base_size : 32;
    double s = std::round(scale * base);
    // Limited before the cast, because converting a double outside the target's range is
    // undefined; an infinite scale thus ends at 256.
    double saturated = std::clamp(s, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
    return std::clamp(static_cast<std::uint32_t>(saturated), 32u, 256u);
}

WindowLookHooks standard_window_look() {
    WindowLookHooks look;
    look.set_window_icons = [](platform::Window& window) {
        const auto& icon = window_icon_rgba();
        platform::set_window_icon(window.native_handle(), {kWindowIconSide, kWindowIconSide, icon});
    };
    look.build_hand_cursors = [](App& app) {
        std::optional<double> scale;
        if (app.window) scale = app.window->scale_factor();
        const std::uint32_t size = hand_cursor_size(scale, platform::user_cursor_size());
        // Dropped before the rebuild, so a failure leaves no hand cursors instead of a pair made
        // for an earlier size.
        app.hand_cursors.reset();
        auto cursor = [size](std::span<const std::uint8_t> file) -> std::optional<platform::ColorCursor> {
            const std::optional<CursorImage> img = hand_cursor_image(file, size);
            if (!img) return std::nullopt;
            return platform::make_color_cursor({img->width, img->height, img->rgba}, img->hot_x, img->hot_y);
        };
        auto open = cursor(open_hand_cursor_file());
        auto closed = cursor(closed_hand_cursor_file());
        // Stored only as a pair, so code that finds hand_cursors set can use either hand.
        if (open && closed) app.hand_cursors = HandCursors{std::move(*open), std::move(*closed)};
    };
    return look;
}

// Line-based wheels pass line_step straight through. Pixel deltas are added up until they fill
// whole steps, and the rest is carried in acc to the next call.
std::int32_t wheel_steps(bool pixel_delta, float delta, std::int32_t line_step, bool gesture_active,
                         WheelAccumulator& acc, float step) {
    if (!pixel_delta) return line_step;
    // Pixel deltas outside a gesture yield no step and leave the accumulator untouched.
    if (!gesture_active) return 0;
    // The first delta of a gesture answers at once with line_step, and its own distance is not
    // counted. Nothing here clears started, so this happens again only after the caller resets the
    // accumulator.
    if (!acc.started) {
        acc.started = true;
        acc.remainder = 0.0f;
        return line_step;
    }
    bool differ = std::isnan(acc.remainder) || std::isnan(delta) ||
                  std::signbit(acc.remainder) != std::signbit(delta);
    // A change of direction drops the carried rest, so the reversal takes effect at once: with 30
    // carried, a delta of -10 sums to -10, not 20. A NaN rest is cleared the same way and cannot
    // stick.
    if (differ) acc.remainder = 0.0f;
    float sum = acc.remainder + delta;
    // Truncation goes toward zero, so both directions behave alike. With step 40, a rest of 30 and
    // a delta of 60, the sum 90 gives 2 steps and leaves 10.
    float q = std::trunc(sum / step);
    std::int32_t steps;
    // A float that is NaN or outside the int32 range must not be cast, so those cases are settled
    // first: NaN gives 0 and the others saturate.
    if (std::isnan(q))
        steps = 0;
    else if (q >= 2147483647.0f)
        steps = std::numeric_limits<std::int32_t>::max();
    else if (q <= -2147483648.0f)
        steps = std::numeric_limits<std::int32_t>::min();
    else
        steps = static_cast<std::int32_t>(q);
    acc.remainder = sum - static_cast<float>(steps) * step;
    return steps;
}

}  // namespace folvin::app
