// BMP and ICO, read by a small decoder of this program (the image libraries it uses read neither).
// BMP: the Windows and OS/2 info headers, 1, 4 and 8 bits through a palette (RLE8 and RLE4 too),
// 16 and 32 bits with or without bit fields, 24 bits; top-down and bottom-up. ICO: the largest
// entry, as PNG or as a DIB with its transparency mask. Every offset, count and size is checked
// against the file before it is used.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "preview/image_formats.h"
#include "preview/preview_cache.h"
#include "preview/resample.h"

namespace folvin::preview {

namespace {

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;
constexpr std::uint64_t kMaxIcoBytes = 64ull << 20;
// The most pixels one two-byte RLE code draws.
constexpr std::uint64_t kMaxRlePixelsPerPair = 255;

std::uint32_t le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// One channel of a bit-field pixel, scaled to 8 bits; a zero mask gives `none`.
struct Field {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    static Field of(std::uint32_t mask) {
        Field f;
        f.mask = mask;
        if (mask == 0) return f;
        f.shift = std::countr_zero(mask);
        f.bits = std::min(std::popcount(mask >> f.shift), 8);
        return f;
    }
    std::uint8_t get(std::uint32_t v, std::uint8_t none) const {
        if (mask == 0) return none;
        std::uint32_t x = (v & mask) >> shift;
        const int all = std::popcount(mask >> shift);
        if (all > 8) x >>= (all - 8);
        if (bits >= 8) return static_cast<std::uint8_t>(x);
        // Spread the few bits over the byte (5 bits: x << 3 | x >> 2).
        std::uint32_t out = 0;
        int have = 0;
        while (have < 8) {
            const int sh = 8 - have - bits;
            out |= sh >= 0 ? (x << sh) : (x >> -sh);
            have += bits;
        }
        return static_cast<std::uint8_t>(out);
    }
};

struct DibHeader {
    std::uint32_t header_size = 0;
    std::int64_t width = 0, height = 0;  // height > 0: bottom-up
    std::uint32_t bpp = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t colors_used = 0;
    std::array<std::uint32_t, 4> masks{};  // r, g, b, a
    bool has_masks = false;
    bool core = false;  // 12-byte header: 3-byte palette entries
};

std::optional<DibHeader> read_dib_header(ByteSource& src, std::uint64_t at, std::uint64_t& after) {
    std::uint8_t b[124];
    if (!src.read_exact_at(at, b, 4)) return std::nullopt;
    DibHeader h;
    h.header_size = le32(b);
    if (h.header_size == 12) {
        if (!src.read_exact_at(at, b, 12)) return std::nullopt;
        h.core = true;
        h.width = le16(b + 4);
        h.height = static_cast<std::int16_t>(le16(b + 6));
        if (le16(b + 8) != 1) return std::nullopt;
        h.bpp = le16(b + 10);
        after = at + 12;
        return h;
    }
    if (h.header_size < 16 || h.header_size > 124) return std::nullopt;
    if (!src.read_exact_at(at, b, h.header_size)) return std::nullopt;
    h.width = static_cast<std::int32_t>(le32(b + 4));
    h.height = static_cast<std::int32_t>(le32(b + 8));
    h.bpp = le16(b + 14);
    if (h.header_size >= 20) h.compression = le32(b + 16);
    if (h.header_size >= 36) h.colors_used = le32(b + 32);
    // OS/2 2.x headers use 3 and 4 for Huffman and RLE24, which are not read.
    if (h.header_size != 40 && h.header_size < 52 && h.compression > kRle4) return std::nullopt;
    after = at + h.header_size;
    if (h.compression == kBitfields || h.compression == kAlphaBitfields) {
        const std::size_t n = h.compression == kAlphaBitfields ? 4 : 3;
        if (h.header_size >= 52) {
            for (std::size_t i = 0; i < 3; ++i) h.masks[i] = le32(b + 40 + 4 * i);
            if (h.header_size >= 56) h.masks[3] = le32(b + 52);
        } else {
            // The masks follow a 40-byte header.
            std::uint8_t m[16];
            if (!src.read_exact_at(after, m, 4 * n)) return std::nullopt;
            for (std::size_t i = 0; i < n; ++i) h.masks[i] = le32(m + 4 * i);
            after += 4 * n;
        }
        h.has_masks = true;
    } else if (h.header_size >= 56 && h.compression == kRgb) {
        // V4/V5 headers may carry an alpha mask for plain 32-bit pixels as well.
        h.masks[3] = le32(b + 52);
    }
    return h;
}

// Reads the palette (at most 256 entries) at `at`.
bool read_palette(ByteSource& src, const DibHeader& h, std::uint64_t at, std::vector<std::array<std::uint8_t, 4>>& out) {
    if (h.bpp > 8) return true;
    std::uint64_t n = h.colors_used ? h.colors_used : (1ull << h.bpp);
    if (n > 256) n = 256;
    const std::size_t entry = h.core ? 3 : 4;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(n) * entry);
    // A short palette keeps the entries it has; indices past it show black.
    const std::size_t got = src.read_at(at, raw.data(), raw.size()) / entry;
    if (got == 0) return false;
    out.resize(got);
    for (std::size_t i = 0; i < got; ++i) out[i] = {raw[i * entry + 2], raw[i * entry + 1], raw[i * entry], 255};
    return true;
}

std::uint64_t palette_bytes(const DibHeader& h) {
    if (h.bpp > 8) return 0;
    std::uint64_t n = h.colors_used ? h.colors_used : (1ull << h.bpp);
    return std::min<std::uint64_t>(n, 256) * (h.core ? 3 : 4);
}

// RLE8 or RLE4 data decoded row by row in the order the rows are stored, each finished row pushed
// through the palette to the shrinker (pixels never drawn are transparent). Only one row is held,
// whatever the picture's size. False when the data hold nothing at all.
bool decode_rle_rows(ByteSource& src, std::uint64_t at, bool four, std::uint32_t w, std::uint32_t ht,
                     const std::vector<std::array<std::uint8_t, 4>>& palette, RowShrinker& shrink) {
    std::vector<std::uint16_t> index(w, 0xFFFF);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * 4);
    std::uint32_t x = 0, y = 0;
    auto emit = [&] {
        if (y >= ht) return;
        for (std::uint32_t i = 0; i < w; ++i) {
            std::uint8_t* o = rgba.data() + 4 * static_cast<std::size_t>(i);
            if (index[i] == 0xFFFF) {
                std::memset(o, 0, 4);
            } else if (index[i] >= palette.size()) {
                o[0] = o[1] = o[2] = 0;
                o[3] = 255;
            } else {
                std::memcpy(o, palette[index[i]].data(), 4);
            }
        }
        shrink.push(rgba.data());
        std::fill(index.begin(), index.end(), std::uint16_t{0xFFFF});
        ++y;
    };
    std::uint8_t buf[4096];
    std::size_t have = 0, used = 0;
    std::uint64_t pos = at;
    bool any = false;
    auto next = [&](std::uint8_t& v) -> bool {
        if (used == have) {
            have = src.read_at(pos, buf, sizeof buf);
            pos += have;
            used = 0;
            if (have == 0) return false;
        }
        v = buf[used++];
        any = true;
        return true;
    };
    auto put = [&](std::uint16_t i) {
        if (x < w) index[x] = i;
        ++x;
    };
    for (;;) {
        std::uint8_t count = 0, value = 0;
        if (!next(count) || !next(value)) break;  // a cut stream keeps the rows it drew
        if (count > 0) {
            for (std::uint32_t i = 0; i < count; ++i) put(four ? ((i & 1) ? (value & 0x0F) : (value >> 4)) : value);
            continue;
        }
        if (value == 0) {  // end of line
            emit();
            x = 0;
            if (y >= ht) break;
            continue;
        }
        if (value == 1) break;  // end of bitmap
        if (value == 2) {       // move right and down
            std::uint8_t dx = 0, dy = 0;
            if (!next(dx) || !next(dy)) break;
            x += dx;
            if (dy > 0) {
                // The rest of this row, then rows left empty.
                emit();
                const std::uint32_t skip = std::min<std::uint32_t>(dy - 1u, ht - std::min(y, ht));
                shrink.push_empty(skip);
                y += skip;
            }
            if (y >= ht) break;
            continue;
        }
        // `value` pixels stored as they are, padded to a 16-bit boundary.
        const std::uint32_t n = value;
        const std::uint32_t bytes = four ? (n + 1) / 2 : n;
        std::uint8_t v = 0;
        bool cut = false;
        for (std::uint32_t i = 0; i < bytes && !cut; ++i) {
            if (!next(v)) {
                cut = true;
                break;
            }
            if (four) {
                put(v >> 4);
                if (2 * i + 1 < n) put(v & 0x0F);
            } else {
                put(v);
            }
        }
        if (cut || ((bytes & 1) && !next(v))) break;
    }
    // Rows the data never reached are transparent.
    if (y < ht) shrink.push_empty(ht - y);
    return any;
}

void flip_rows(DecodedImage& img) {
    const std::size_t stride = static_cast<std::size_t>(img.width) * 4;
    for (std::uint32_t top = 0, bottom = img.height ? img.height - 1 : 0; top < bottom; ++top, --bottom)
        std::swap_ranges(img.rgba.begin() + static_cast<std::ptrdiff_t>(top * stride),
                         img.rgba.begin() + static_cast<std::ptrdiff_t>((top + 1) * stride),
                         img.rgba.begin() + static_cast<std::ptrdiff_t>(bottom * stride));
}

}  // namespace

DecodeOutcome decode_dib(ByteSource& src, std::uint64_t dib_offset, std::uint64_t pixel_offset, bool and_mask,
                         std::uint32_t target, const MemoryGate& gate) {
    std::uint64_t after = 0;
    std::optional<DibHeader> hdr = read_dib_header(src, dib_offset, after);
    if (!hdr) return std::unexpected(DecodeFailure::corrupt);
    const DibHeader& h = *hdr;
    if (h.height == INT32_MIN || h.width < 0) return std::unexpected(DecodeFailure::corrupt);
    const bool top_down = h.height < 0;
    std::uint64_t height = static_cast<std::uint64_t>(top_down ? -h.height : h.height);
    if (and_mask) height /= 2;
    const auto width = static_cast<std::uint64_t>(h.width);
    if (auto bad = check_dimensions(width, height)) return std::unexpected(*bad);
    const auto w = static_cast<std::uint32_t>(width), ht = static_cast<std::uint32_t>(height);
    const std::uint32_t bpp = h.bpp;
    const bool rle = h.compression == kRle8 || h.compression == kRle4;
    if (rle && !((h.compression == kRle8 && bpp == 8) || (h.compression == kRle4 && bpp == 4)))
        return std::unexpected(DecodeFailure::corrupt);
    if (!rle && h.compression != kRgb && !h.has_masks) return std::unexpected(DecodeFailure::unknown_format);
    if (h.has_masks && bpp != 16 && bpp != 32) return std::unexpected(DecodeFailure::corrupt);
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return std::unexpected(DecodeFailure::corrupt);

    std::vector<std::array<std::uint8_t, 4>> palette;
    if (bpp <= 8 && !read_palette(src, h, after, palette)) return std::unexpected(DecodeFailure::corrupt);
    if (pixel_offset == 0) pixel_offset = after + palette_bytes(h);

    const std::uint64_t stride = (width * bpp + 31) / 32 * 4;
    const std::uint64_t mask_stride = (width + 31) / 32 * 4;
    const std::uint64_t mask_offset = pixel_offset + stride * height;
    // Uncompressed rows the data cannot hold: a header that claims millions of rows in a small file
    // would cost a shrinker for all of them before the first missing row failed the decode. (A
    // missing transparency mask is allowed; it leaves the picture opaque.)
    if (!rle && (pixel_offset > src.size || stride * height > src.size - pixel_offset))
        return std::unexpected(DecodeFailure::corrupt);
    // Compressed rows draw at most 255 pixels for every two bytes of their data (a run, or the start
    // of a stretch stored as it is; moves and line ends draw nothing). A picture larger than its data
    // can draw is refused alike: a few hundred bytes claiming millions of pixels across would cost
    // rows of that width for pixels that are nearly all clear.
    if (rle && (pixel_offset > src.size || width * height > kMaxRlePixelsPerPair * ((src.size - pixel_offset) / 2)))
        return std::unexpected(DecodeFailure::corrupt);

    // Fields of 16- and 32-bit pixels.
    Field fr, fg, fb, fa;
    if (h.has_masks) {
        fr = Field::of(h.masks[0]);
        fg = Field::of(h.masks[1]);
        fb = Field::of(h.masks[2]);
        fa = Field::of(h.masks[3]);
    } else if (bpp == 16) {
        fr = Field::of(0x7C00);
        fg = Field::of(0x03E0);
        fb = Field::of(0x001F);
    } else if (bpp == 32) {
        fr = Field::of(0x00FF0000);
        fg = Field::of(0x0000FF00);
        fb = Field::of(0x000000FF);
        fa = Field::of(h.masks[3] ? h.masks[3] : 0xFF000000u);
    }

    std::vector<std::uint8_t> raw(rle ? 0 : static_cast<std::size_t>(stride));
    std::vector<std::uint8_t> mask_row(and_mask ? static_cast<std::size_t>(mask_stride) : 0);
    auto stored_row = [&](std::uint32_t y) -> std::uint64_t { return top_down ? y : (height - 1 - y); };

    // 32-bit pixels whose alpha is zero everywhere are opaque (many writers leave it empty).
    bool use_alpha = false;
    if (bpp == 32 && fa.mask != 0 && !rle) {
        for (std::uint32_t y = 0; y < ht && !use_alpha; ++y) {
            if (!src.read_exact_at(pixel_offset + stored_row(y) * stride, raw.data(), raw.size()))
                return std::unexpected(DecodeFailure::corrupt);
            for (std::uint32_t x = 0; x < w; ++x)
                if (fa.get(le32(raw.data() + 4 * x), 0) != 0) {
                    use_alpha = true;
                    break;
                }
        }
    }

    const PixelSize want = fitted_size(w, ht, target);
    if (!admit(gate, stride + mask_stride + shrink_memory(w, ht, want.width, want.height)))
        return std::unexpected(DecodeFailure::cancelled);
    RowShrinker shrink(w, ht, want.width, want.height);
    if (rle) {
        if (!decode_rle_rows(src, pixel_offset, h.compression == kRle4, w, ht, palette, shrink))
            return std::unexpected(DecodeFailure::corrupt);
        DecodedImage img = shrink.take();
        // The rows arrived as stored: bottom-up unless the height said otherwise.
        if (!top_down) flip_rows(img);
        return img;
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 4);
    for (std::uint32_t y = 0; y < ht; ++y) {
        const std::uint64_t sy = stored_row(y);
        if (!src.read_exact_at(pixel_offset + sy * stride, raw.data(), raw.size()))
            return std::unexpected(DecodeFailure::corrupt);
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* o = row.data() + 4 * static_cast<std::size_t>(x);
            if (bpp <= 8) {
                const std::uint64_t bit = static_cast<std::uint64_t>(x) * bpp;
                const std::uint8_t byte = raw[bit / 8];
                const unsigned i = (byte >> (8 - bpp - (bit % 8))) & ((1u << bpp) - 1);
                if (i < palette.size()) {
                    std::memcpy(o, palette[i].data(), 4);
                } else {
                    o[0] = o[1] = o[2] = 0;
                    o[3] = 255;
                }
            } else if (bpp == 24) {
                const std::uint8_t* p = raw.data() + 3 * static_cast<std::size_t>(x);
                o[0] = p[2];
                o[1] = p[1];
                o[2] = p[0];
                o[3] = 255;
            } else {
                const std::uint32_t v = bpp == 16 ? le16(raw.data() + 2 * static_cast<std::size_t>(x))
                                                  : le32(raw.data() + 4 * static_cast<std::size_t>(x));
                o[0] = fr.get(v, 0);
                o[1] = fg.get(v, 0);
                o[2] = fb.get(v, 0);
                o[3] = use_alpha || (bpp == 16 && fa.mask) ? fa.get(v, 255) : 255;
            }
        }
        if (and_mask && !use_alpha) {
            // The 1-bit mask: a set bit is transparent. A missing mask leaves the picture opaque.
            if (src.read_exact_at(mask_offset + sy * mask_stride, mask_row.data(), mask_row.size())) {
                for (std::uint32_t x = 0; x < w; ++x)
                    if ((mask_row[x / 8] >> (7 - x % 8)) & 1) row[4 * static_cast<std::size_t>(x) + 3] = 0;
            }
        }
        shrink.push(row.data());
    }
    return shrink.take();
}

DecodeOutcome decode_bmp(ByteSource& src, std::uint32_t target, const MemoryGate& gate) {
    std::uint8_t fh[14];
    if (!src.read_exact_at(0, fh, sizeof fh) || fh[0] != 'B' || fh[1] != 'M') return std::unexpected(DecodeFailure::corrupt);
    const std::uint32_t pixels = le32(fh + 10);
    if (pixels < 14 + 12) return std::unexpected(DecodeFailure::corrupt);
    return decode_dib(src, 14, pixels, false, target, gate);
}

DecodeOutcome decode_ico(ByteSource& file, std::uint32_t target, const MemoryGate& gate) {
    // The file is read whole; its entry then asks for its own decode.
    if (!admit(gate, std::min(file.size, kMaxIcoBytes))) return std::unexpected(DecodeFailure::cancelled);
    std::optional<std::vector<std::uint8_t>> bytes = file.read_all(kMaxIcoBytes);
    if (!bytes) return std::unexpected(file.failed ? DecodeFailure::unreadable : DecodeFailure::too_large);
    const std::vector<std::uint8_t>& b = *bytes;
    if (b.size() < 6 || le16(b.data()) != 0 || (le16(b.data() + 2) != 1 && le16(b.data() + 2) != 2))
        return std::unexpected(DecodeFailure::corrupt);
    const std::uint32_t count = le16(b.data() + 4);
    if (count == 0 || 6 + 16ull * count > b.size()) return std::unexpected(DecodeFailure::corrupt);
    // The largest entry, then the deepest.
    std::optional<std::uint32_t> best;
    std::uint64_t best_area = 0;
    std::uint32_t best_bpp = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = b.data() + 6 + 16 * i;
        const std::uint64_t ew = e[0] ? e[0] : 256, eh = e[1] ? e[1] : 256;
        const std::uint32_t bpp = le16(e + 6);
        const std::uint64_t size = le32(e + 8), offset = le32(e + 12);
        if (size == 0 || offset >= b.size() || size > b.size() - offset) continue;
        if (!best || ew * eh > best_area || (ew * eh == best_area && bpp > best_bpp)) {
            best = i;
            best_area = ew * eh;
            best_bpp = bpp;
        }
    }
    if (!best) return std::unexpected(DecodeFailure::corrupt);
    const std::uint8_t* e = b.data() + 6 + 16 * *best;
    const std::uint64_t size = le32(e + 8), offset = le32(e + 12);
    const std::span<const std::uint8_t> entry(b.data() + offset, static_cast<std::size_t>(size));
    static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ByteSource src = ByteSource::of_memory(entry);
    if (entry.size() >= 8 && std::memcmp(entry.data(), kPng, 8) == 0) return decode_png(src, target, gate);
    return decode_dib(src, 0, 0, true, target, gate);
}

}  // namespace folvin::preview
