// PNG through libpng: every colour type and depth expanded to 8-bit RGBA, an iCCP profile converted
// to sRGB, rows shrunk as they arrive (interlaced pictures are collected whole first).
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
    std::vector<std::uint8_t> whole;  // interlaced pictures only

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
    const int passes = png_set_interlace_handling(c.png);
    png_read_update_info(c.png, c.info);
    if (png_get_rowbytes(c.png, c.info) != static_cast<png_size_t>(w) * 4) return false;
    prepare(c);
    const PixelSize want = fitted_size(w, h, c.target);
    // libpng's rows (at most 8 bytes a pixel before its changes), ours, and an interlaced picture whole.
    std::uint64_t memory = std::uint64_t{w} * 8 * 2 + shrink_memory(w, h, want.width, want.height);
    if (passes > 1) memory += std::uint64_t{w} * h * 4;
    if (!admit(*c.gate, memory)) {
        c.failure = DecodeFailure::cancelled;
        return false;
    }
    c.shrinker.emplace(w, h, want.width, want.height);
    c.row.resize(static_cast<std::size_t>(w) * 4);
    if (passes > 1) {
        c.whole.resize(static_cast<std::size_t>(w) * h * 4);
        for (int p = 0; p < passes; ++p)
            for (png_uint_32 y = 0; y < h; ++y) png_read_row(c.png, c.whole.data() + static_cast<std::size_t>(y) * w * 4, nullptr);
        for (png_uint_32 y = 0; y < h; ++y) push_row(c, c.whole.data() + static_cast<std::size_t>(y) * w * 4, w);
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
