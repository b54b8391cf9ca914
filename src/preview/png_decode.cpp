// PNG through libpng: every colour type and depth expanded to 8-bit RGBA, an iCCP profile converted
// to sRGB, rows shrunk as they arrive. An interlaced picture much larger than asked is read only as
// far as its first passes, which hold every 8th, 4th or 2nd pixel each way: the coarsest of those
// grids still twice the asked size is collected and shrunk, and the rest of the file is never
// decoded. Otherwise an interlaced picture is collected whole first.
#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>

#include "preview/color_profile.h"
#include "preview/image_formats.h"
#include "preview/preview_cache.h"
#include "preview/resample.h"

namespace folvin::preview {

namespace {

struct PngContext {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ByteSource* src = nullptr;
    std::uint32_t target = 0;
    const MemoryGate* gate = nullptr;
    DecodeFailure failure = DecodeFailure::corrupt;
    std::optional<RowShrinker> shrinker;
    std::optional<ColorConverter> converter;
    std::vector<std::uint8_t> row;
    std::vector<std::uint8_t> whole;  // an interlaced picture (or the grid of its first passes)

    ~PngContext() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep out, png_size_t n) {
    auto* c = static_cast<PngContext*>(png_get_io_ptr(png));
    if (c->src->read(out, n) != n) png_error(png, "truncated");
}

void prepare(PngContext& c) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profile_len = 0;
    if (png_get_iCCP(c.png, c.info, &name, &compression, &profile, &profile_len) && profile)
        c.converter = ColorConverter::to_srgb({profile, profile_len}, PixelLayout::rgba);
}

void push_row(PngContext& c, const std::uint8_t* row, std::uint32_t w) {
    if (c.converter) {
        c.converter->convert(row, c.row.data(), w);
        c.shrinker->push(c.row.data());
    } else {
        c.shrinker->push(row);
    }
}

// The step of the coarsest Adam7 grid (8, 4 or 2: the pixels of passes 1, 1–3 or 1–5) that is still
// at least twice the asked size each way; 1 when the whole picture is needed.
std::uint32_t grid_step(std::uint32_t w, std::uint32_t h, PixelSize want) {
    for (std::uint32_t step : {8u, 4u, 2u})
        if ((w + step - 1) / step >= 2 * want.width && (h + step - 1) / step >= 2 * want.height) return step;
    return 1;
}

// The passes (0-based, exclusive end) whose pixels make the grid of a step.
int passes_of_grid(std::uint32_t step) { return step == 8 ? 1 : step == 4 ? 3 : 5; }

// Reads the passes of an interlaced picture that make its grid of `step` into c.whole (gw × gh
// pixels), each pixel at its place divided by the step. Each pass row goes through c.row, which is
// free until the grid's rows are pushed.
void read_grid(PngContext& c, std::uint32_t w, std::uint32_t h, std::uint32_t step, std::uint32_t gw) {
    std::vector<std::uint8_t>& pass_row = c.row;
    for (int p = 0; p < passes_of_grid(step); ++p) {
        const std::uint32_t cols = PNG_PASS_COLS(w, p), rows = PNG_PASS_ROWS(h, p);
        if (cols == 0 || rows == 0) continue;  // libpng skips an empty pass
        const std::uint32_t x0 = PNG_PASS_START_COL(p) / step, dx = (1u << PNG_PASS_COL_SHIFT(p)) / step;
        const std::uint32_t y0 = PNG_PASS_START_ROW(p) / step, dy = (1u << PNG_PASS_ROW_SHIFT(p)) / step;
        for (std::uint32_t r = 0; r < rows; ++r) {
            png_read_row(c.png, pass_row.data(), nullptr);
            std::uint8_t* out = c.whole.data() + (static_cast<std::size_t>(y0 + r * dy) * gw + x0) * 4;
            const std::uint8_t* in = pass_row.data();
            for (std::uint32_t i = 0; i < cols; ++i, in += 4, out += std::size_t{dx} * 4) std::memcpy(out, in, 4);
        }
    }
}

bool run_png(PngContext& c) {
    if (setjmp(png_jmpbuf(c.png))) return false;
    png_set_read_fn(c.png, &c, read_bytes);
    png_read_info(c.png, c.info);
    const png_uint_32 w = png_get_image_width(c.png, c.info);
    const png_uint_32 h = png_get_image_height(c.png, c.info);
    if (auto bad = check_dimensions(w, h)) {
        c.failure = *bad;
        return false;
    }
    const int type = png_get_color_type(c.png, c.info);
    const int depth = png_get_bit_depth(c.png, c.info);
    if (depth == 16) png_set_strip_16(c.png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(c.png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(c.png);
    if (png_get_valid(c.png, c.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(c.png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(c.png);
    png_set_filler(c.png, 0xFF, PNG_FILLER_AFTER);
    const bool interlaced = png_get_interlace_type(c.png, c.info) == PNG_INTERLACE_ADAM7;
    const PixelSize want = fitted_size(w, h, c.target);
    // An interlaced picture read by its passes hands over each pass's pixels as they are stored.
    const std::uint32_t step = interlaced ? grid_step(w, h, want) : 1;
    if (interlaced && step == 1) (void)png_set_interlace_handling(c.png);
    png_read_update_info(c.png, c.info);
    if (png_get_rowbytes(c.png, c.info) != static_cast<png_size_t>(w) * 4) return false;
    prepare(c);
    // What is collected and shrunk: the whole picture, or the grid of its first passes.
    const std::uint32_t gw = (w + step - 1) / step, gh = (h + step - 1) / step;
    // libpng's rows (at most 8 bytes a pixel before its changes), ours, and an interlaced picture (or
    // its grid) whole.
    std::uint64_t memory = std::uint64_t{w} * 8 * 2 + shrink_memory(gw, gh, want.width, want.height);
    if (interlaced) memory += std::uint64_t{gw} * gh * 4;
    if (!admit(*c.gate, memory)) {
        c.failure = DecodeFailure::cancelled;
        return false;
    }
    c.shrinker.emplace(gw, gh, want.width, want.height);
    c.row.resize(static_cast<std::size_t>(w) * 4);
    if (interlaced) {
        c.whole.resize(static_cast<std::size_t>(gw) * gh * 4);
        if (step > 1) {
            read_grid(c, w, h, step, gw);
        } else {
            for (int p = 0; p < PNG_INTERLACE_ADAM7_PASSES; ++p)
                for (png_uint_32 y = 0; y < h; ++y)
                    png_read_row(c.png, c.whole.data() + static_cast<std::size_t>(y) * w * 4, nullptr);
        }
        for (png_uint_32 y = 0; y < gh; ++y) push_row(c, c.whole.data() + static_cast<std::size_t>(y) * gw * 4, gw);
        // The later passes are never read: the picture ends here.
        if (step > 1) return true;
    } else {
        std::vector<std::uint8_t>& line = c.whole;
        line.resize(static_cast<std::size_t>(w) * 4);
        for (png_uint_32 y = 0; y < h; ++y) {
            png_read_row(c.png, line.data(), nullptr);
            push_row(c, line.data(), w);
        }
    }
    png_read_end(c.png, nullptr);
    return true;
}

}  // namespace

DecodeOutcome decode_png(ByteSource& src, std::uint32_t target, const MemoryGate& gate) {
    // The size from IHDR, before libpng reads on to the first picture data.
    std::uint8_t head[24];
    if (!src.read_exact_at(0, head, sizeof head) || std::memcmp(head + 12, "IHDR", 4) != 0)
        return std::unexpected(DecodeFailure::corrupt);
    auto be32 = [&](int at) {
        return (static_cast<std::uint32_t>(head[at]) << 24) | (static_cast<std::uint32_t>(head[at + 1]) << 16) |
               (static_cast<std::uint32_t>(head[at + 2]) << 8) | head[at + 3];
    };
    if (auto bad = check_dimensions(be32(16), be32(20))) return std::unexpected(*bad);
    PngContext c;
    c.src = &src;
    c.target = target;
    c.gate = &gate;
    c.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (!c.png) return std::unexpected(DecodeFailure::corrupt);
    c.info = png_create_info_struct(c.png);
    if (!c.info) return std::unexpected(DecodeFailure::corrupt);
    // Damaged checksums of ancillary chunks are no reason to refuse a picture.
    png_set_crc_action(c.png, PNG_CRC_DEFAULT, PNG_CRC_WARN_DISCARD);
    if (!run_png(c)) return std::unexpected(c.failure);
    if (!c.shrinker || !c.shrinker->complete()) return std::unexpected(DecodeFailure::corrupt);
    return c.shrinker->take();
}

}  // namespace folvin::preview
