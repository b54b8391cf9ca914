/*
 * Turns an RGBA picture held in memory into the bytes of a JPEG, PNG, GIF, WebP, BMP or ICO file
 * for the decoding tests. The first four go through their libraries, while BMP, ICO and the bare
 * PNG header are laid down byte by byte with the little- and big-endian helpers. Pixels are four
 * bytes each, top row first, with no padding between rows; the makers reorder, pad or flip them as
 * their format asks. The BMP makers and the DIB icon share one header builder, and both icon
 * makers share one container. Each maker returns its own buffer and keeps no state between calls.
 */
#include "preview/image_makers.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

#include <gif_lib.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <zlib.h>
#include <webp/encode.h>

namespace folvin::test {

Picture Picture::make(std::uint32_t w, std::uint32_t h,
                      const std::function<std::array<std::uint8_t, 4>(std::uint32_t, std::uint32_t)>& f) {
    // Widened before multiplying: in 32 bits, 32768 × 32768 × 4 would wrap to 0.
    Picture p{w, h, Bytes(std::size_t(w) * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto c = f(x, y);
            // Pixel (15, 20) of a picture 40 wide lands at byte (20 × 40 + 15) × 4 = 3260.
            std::memcpy(&p.rgba[(std::size_t(y) * w + x) * 4], c.data(), 4);
        }
    return p;
}

Picture Picture::solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> c) {
    return make(w, h, [c](std::uint32_t, std::uint32_t) { return c; });
}

namespace {

// Low byte first, as BMP and ICO store numbers: 2835 (0x0B13) becomes 13 0B. Bits above the
// sixteenth are dropped.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
// High byte first, as PNG stores numbers: 13 becomes 00 00 00 0D.
void put32be(Bytes& b, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back((v >> (8 * i)) & 0xFF);
}

// The payload of an APP1 marker: the Exif signature, then a big-endian TIFF header ("MM", 42)
// whose offset 8, counted from "MM", leads to a directory with a single entry.
Bytes exif_orientation_block(int orientation) {
    Bytes b = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8};
    b.push_back(0);
    b.push_back(1);  // one entry
    // Tag 0x0112 (orientation), type 3 (16-bit), count 1. A 16-bit value sits at the front of the
    // four-byte value field, so orientation 6 is 00 06 00 00.
    const std::uint8_t entry[12] = {0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, static_cast<std::uint8_t>(orientation), 0, 0};
    b.insert(b.end(), entry, entry + 12);
    // Offset 0 for the next directory: there is none.
    b.insert(b.end(), {0, 0, 0, 0});
    return b;
}

}  // namespace

// The order of the libjpeg calls matters: input colour space, defaults, changes to the defaults,
// start, markers, rows, finish. An error in libjpeg ends the process, which is what the handler
// from jpeg_std_error does.
Bytes make_jpeg(const Picture& p, const JpegOptions& o) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // jpeg_mem_dest allocates the buffer itself when given a null pointer and a size of 0, and the
    // caller has to free it.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = p.width;
    c.image_height = p.height;
    c.input_components = o.cmyk ? 4 : 3;
    c.in_color_space = o.cmyk ? JCS_CMYK : JCS_RGB;
    // Reads in_color_space, so that must be set already, and overwrites the compression settings,
    // so every change to them comes after.
    jpeg_set_defaults(&c);
    // The default for CMYK input is to store it as CMYK; this stores YCCK instead. It has to
    // precede the progressive script, which depends on the stored colour space.
    if (o.cmyk) jpeg_set_colorspace(&c, JCS_YCCK);
    jpeg_set_quality(&c, o.quality, TRUE);
    if (o.progressive) jpeg_simple_progression(&c);
    if (o.cmyk) c.write_Adobe_marker = TRUE;
    jpeg_start_compress(&c, TRUE);
    // Markers are accepted only between the start of compression and the first row. Orientation 0
    // writes no Exif block at all.
    if (o.orientation) {
        const Bytes exif = exif_orientation_block(o.orientation);
        jpeg_write_marker(&c, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    }
    if (!o.icc.empty()) jpeg_write_icc_profile(&c, o.icc.data(), static_cast<unsigned>(o.icc.size()));
    std::vector<std::uint8_t> row(std::size_t(p.width) * c.input_components);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (c.next_scanline < c.image_height) {
        const std::uint32_t y = c.next_scanline;
        for (std::uint32_t x = 0; x < p.width; ++x) {
            // Alpha is never read here, so a fully transparent black pixel is stored as plain
            // black.
            const std::uint8_t* px = p.at(x, y);
            if (o.cmyk) {
                // Adobe's inverted CMYK of an RGB colour (no black ink): 255 − ink.
                row[x * 4 + 0] = px[0];
                row[x * 4 + 1] = px[1];
                row[x * 4 + 2] = px[2];
                row[x * 4 + 3] = 255;
            } else {
                row[x * 3 + 0] = px[0];
                row[x * 3 + 1] = px[1];
                row[x * 3 + 2] = px[2];
            }
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    // Flushes the last data and sets out and size to their final values, so the copy must come
    // after it.
    jpeg_finish_compress(&c);
    Bytes bytes(out, out + size);
    std::free(out);
    jpeg_destroy_compress(&c);
    return bytes;
}

namespace {

// Appends to the buffer given to png_set_write_fn; libpng delivers the file in many small pieces.
void png_write_bytes(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
// With a null flush function libpng would use its default, which treats the io pointer as a FILE*;
// here that pointer is a Bytes.
void png_flush_nothing(png_structp) {}

}  // namespace

Bytes make_png(const Picture& p, const PngOptions& o) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, where setjmp then returns non-zero.
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png write");
    png_set_write_fn(png, &out, png_write_bytes, png_flush_nothing);
    // PNG is lossless at every level, so the lowest one saves time without changing a pixel.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, p.width, p.height, 8, PNG_COLOR_TYPE_RGBA,
                 o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Must be set before png_write_info, which writes the profile ahead of the pixel data.
    if (!o.icc.empty())
        png_set_iCCP(png, info, "test", 0, o.icc.data(), static_cast<png_uint_32>(o.icc.size()));
    png_write_info(png, info);
    // 7 for Adam7, otherwise 1. Every pass is handed all the full rows, and libpng picks out the
    // pixels that belong to it.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (std::uint32_t y = 0; y < p.height; ++y)
            png_write_row(png, const_cast<png_bytep>(p.at(0, y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A signature and one valid IHDR chunk, 33 bytes in all, with no pixel data behind them, so huge
// sizes can be claimed at no cost.
Bytes png_header_only(std::uint32_t w, std::uint32_t h) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The length counts the data alone (4 + 4 + 5), not the chunk's type or checksum.
    put32be(b, 13);
    Bytes chunk = {'I', 'H', 'D', 'R'};
    put32be(chunk, w);
    put32be(chunk, h);
    // 8 bits per channel, colour type 6 (RGBA), standard compression and filter, not interlaced.
    chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
    b.insert(b.end(), chunk.begin(), chunk.end());
    // The checksum covers type and data but not the length, which is why the chunk is built apart.
    put32be(b, static_cast<std::uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size()))));
    return b;
}

namespace {

int gif_write(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    // giflib takes any count other than n as a failed write.
    return n;
}

}  // namespace

// Writes two frames: the picture, then one filled with index 1. The picture may have at most 255
// opaque colours, as index 0 is taken; any alpha other than 0 counts as opaque.
Bytes make_gif(const Picture& p) {
    // The palette: index 0 transparent, then each colour as met.
    std::map<std::array<std::uint8_t, 3>, int> colours;
    std::vector<GifColorType> list(1, GifColorType{0, 0, 0});
    std::vector<GifPixelType> index(std::size_t(p.width) * p.height);
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint8_t* c = p.at(x, y);
            if (c[3] == 0) {
                index[std::size_t(y) * p.width + x] = 0;
                continue;
            }
            const std::array<std::uint8_t, 3> k{c[0], c[1], c[2]};
            // The list's size is the next free index, and emplace keeps the old one for a colour
            // already met: the first opaque colour gets 1, the next new one 2.
            auto [it, fresh] = colours.emplace(k, static_cast<int>(list.size()));
            if (fresh) list.push_back(GifColorType{c[0], c[1], c[2]});
            index[std::size_t(y) * p.width + x] = static_cast<GifPixelType>(it->second);
        }
    // giflib accepts only a power of two as the number of colours, so the palette is padded to
    // 256.
    list.resize(256, GifColorType{0, 0, 0});
    Bytes out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, gif_write, &err);
    ColorMapObject* map = GifMakeMapObject(256, list.data());
    // Graphics control extensions belong to GIF89a, and the version has to be chosen before the
    // screen descriptor writes the header.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, static_cast<int>(p.width), static_cast<int>(p.height), 8, 0, map);
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = 0;
    gcb.DelayTime = 10;
    GifByteType ext[4];
    const std::size_t n = EGifGCBToExtension(&gcb, ext);
    for (int frame = 0; frame < 2; ++frame) {
        // The extension applies only to the image that follows it, so each frame needs its own.
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
        EGifPutImageDesc(gif, 0, 0, static_cast<int>(p.width), static_cast<int>(p.height), false, nullptr);
        for (std::uint32_t y = 0; y < p.height; ++y) {
            // The second frame is opaque and of one colour, so a reader that took it for the
            // picture would lose the transparent corner.
            std::vector<GifPixelType> line(p.width, 1);
            if (frame == 0) std::memcpy(line.data(), &index[std::size_t(y) * p.width], p.width);
            EGifPutLine(gif, line.data(), static_cast<int>(p.width));
        }
    }
    GifFreeMapObject(map);
    // Closing writes the trailer, so out is complete only after this.
    EGifCloseFile(gif, &err);
    return out;
}

Bytes make_webp(const Picture& p) {
    std::uint8_t* out = nullptr;
    // On failure this returns 0 and leaves out null, which makes the result empty.
    const std::size_t n = WebPEncodeLosslessRGBA(p.rgba.data(), static_cast<int>(p.width), static_cast<int>(p.height),
                                                 static_cast<int>(p.width * 4), &out);
    Bytes b(out, out + n);
    WebPFree(out);
    return b;
}

namespace {

// Puts the 14-byte file header before a DIB. The pixel offset is given from the start of the DIB:
// 40 becomes 54 in the file.
Bytes bmp_file(Bytes dib, std::uint32_t pixel_offset_in_dib) {
    Bytes b = {'B', 'M'};
    put32(b, static_cast<std::uint32_t>(14 + dib.size()));
    put32(b, 0);
    put32(b, 14 + pixel_offset_in_dib);
    b.insert(b.end(), dib.begin(), dib.end());
    return b;
}

// Always writes 40 bytes, whatever size says; a caller that announces a longer header appends the
// rest. In a finished BMP file the width is at byte 18 and the height at byte 22, where the tests
// overwrite them.
Bytes info_header(std::uint32_t size, std::int32_t w, std::int32_t h, std::uint16_t bpp, std::uint32_t compression,
                  std::uint32_t colours) {
    Bytes b;
    put32(b, size);
    put32(b, static_cast<std::uint32_t>(w));
    // A negative height means top-down rows; the cast keeps its two's complement, so -4 is stored
    // as FC FF FF FF.
    put32(b, static_cast<std::uint32_t>(h));
    put16(b, 1);
    put16(b, bpp);
    put32(b, compression);
    put32(b, 0);
    put32(b, 2835);
    put32(b, 2835);
    put32(b, colours);
    put32(b, 0);
    return b;
}

}  // namespace

Bytes make_bmp24(const Picture& p, bool top_down) {
    Bytes dib = info_header(40, static_cast<std::int32_t>(p.width),
                            top_down ? -static_cast<std::int32_t>(p.height) : static_cast<std::int32_t>(p.height), 24, 0, 0);
    // Rows are padded to a multiple of four bytes: 10 pixels take 30 bytes and are stored in 32.
    const std::uint32_t stride = (p.width * 3 + 3) / 4 * 4;
    for (std::uint32_t r = 0; r < p.height; ++r) {
        // BMP rows run from the bottom up unless the height is negative.
        const std::uint32_t y = top_down ? r : p.height - 1 - r;
        Bytes row(stride, 0);
        for (std::uint32_t x = 0; x < p.width; ++x) {
            row[x * 3 + 0] = p.at(x, y)[2];
            row[x * 3 + 1] = p.at(x, y)[1];
            row[x * 3 + 2] = p.at(x, y)[0];
        }
        dib.insert(dib.end(), row.begin(), row.end());
    }
    return bmp_file(dib, 40);
}

// Compression 3 means that channel masks describe the pixels. In the 108-byte header they follow
// the first 40 bytes, in the order red, green, blue, alpha.
Bytes make_bmp32_bitfields(const Picture& p) {
    Bytes dib = info_header(108, static_cast<std::int32_t>(p.width), static_cast<std::int32_t>(p.height), 32, 3, 0);
    put32(dib, 0x00FF0000);
    put32(dib, 0x0000FF00);
    put32(dib, 0x000000FF);
    put32(dib, 0xFF000000);
    // The remaining header fields are zero; the pixels must start exactly at 108.
    dib.resize(108, 0);
    for (std::uint32_t r = 0; r < p.height; ++r) {
        const std::uint32_t y = p.height - 1 - r;
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint8_t* c = p.at(x, y);
            // As a little-endian 32-bit number this puts red under 0x00FF0000 and alpha under
            // 0xFF000000. Four-byte pixels need no row padding.
            dib.insert(dib.end(), {c[2], c[1], c[0], c[3]});
        }
    }
    return bmp_file(dib, 108);
}

namespace {

// The picture's colours as a palette (at most 256), each mapped to its index.
struct Palette {
    // Inverse of list: list[index[k]] is k for every colour k.
    std::map<std::array<std::uint8_t, 3>, std::uint8_t> index;
    std::vector<std::array<std::uint8_t, 3>> list;

    explicit Palette(const Picture& p) {
        for (std::uint32_t y = 0; y < p.height; ++y)
            for (std::uint32_t x = 0; x < p.width; ++x)
                if (index.emplace(key(p, x, y), static_cast<std::uint8_t>(list.size())).second) list.push_back(key(p, x, y));
    }
    // Alpha is left out, so transparent black and opaque black share an entry.
    static std::array<std::uint8_t, 3> key(const Picture& p, std::uint32_t x, std::uint32_t y) {
        return {p.at(x, y)[0], p.at(x, y)[1], p.at(x, y)[2]};
    }
    // Throws if the colour was not in the picture the palette was built from.
    std::uint8_t of(const Picture& p, std::uint32_t x, std::uint32_t y) const { return index.at(key(p, x, y)); }
};

}  // namespace

Bytes make_bmp8(const Picture& p) {
    const Palette pal(p);
    const auto& list = pal.list;
    Bytes dib = info_header(40, static_cast<std::int32_t>(p.width), static_cast<std::int32_t>(p.height), 8, 0,
                            static_cast<std::uint32_t>(list.size()));
    for (const auto& c : list) dib.insert(dib.end(), {c[2], c[1], c[0], 0});
    // The pixels begin after the palette, four bytes per colour: with 3 colours at 40 + 12 = 52,
    // or 66 in the file.
    const auto offset = static_cast<std::uint32_t>(dib.size());
    const std::uint32_t stride = (p.width + 3) / 4 * 4;
    for (std::uint32_t r = 0; r < p.height; ++r) {
        const std::uint32_t y = p.height - 1 - r;
        Bytes row(stride, 0);
        for (std::uint32_t x = 0; x < p.width; ++x) row[x] = pal.of(p, x, y);
        dib.insert(dib.end(), row.begin(), row.end());
    }
    return bmp_file(dib, offset);
}

// Uses only runs, as pairs of count and index. A row of 10 black, 10 red and 20 green pixels with
// indexes 0, 1 and 2 becomes 10 0, 10 1, 20 2, then the end-of-line code.
Bytes make_bmp_rle8(const Picture& p) {
    const Palette pal(p);
    const auto& list = pal.list;
    Bytes dib = info_header(40, static_cast<std::int32_t>(p.width), static_cast<std::int32_t>(p.height), 8, 1,
                            static_cast<std::uint32_t>(list.size()));
    for (const auto& c : list) dib.insert(dib.end(), {c[2], c[1], c[0], 0});
    const auto offset = static_cast<std::uint32_t>(dib.size());
    for (std::uint32_t r = 0; r < p.height; ++r) {
        const std::uint32_t y = p.height - 1 - r;
        std::uint32_t x = 0;
        while (x < p.width) {
            const std::uint8_t v = pal.of(p, x, y);
            // A run stays within its row and its count must fit a byte, so 300 equal pixels become
            // runs of 255 and 45. The count is at least 1, since 0 introduces a code.
            std::uint32_t n = 1;
            while (x + n < p.width && n < 255 && pal.of(p, x + n, y) == v) ++n;
            dib.push_back(static_cast<std::uint8_t>(n));
            dib.push_back(v);
            x += n;
        }
        dib.insert(dib.end(), {0, 0});
    }
    // Count 0 with value 1 ends the bitmap; count 0 with value 0 above ends a line.
    dib.insert(dib.end(), {0, 1});
    return bmp_file(dib, offset);
}

namespace {

// One icon directory of 6 bytes and one entry of 16, then the image, which is either a DIB without
// its file header or a whole PNG.
Bytes ico_file(const Picture& p, const Bytes& image) {
    Bytes b;
    put16(b, 0);
    put16(b, 1);
    put16(b, 1);
    // The side is a single byte in which 0 stands for 256.
    b.push_back(static_cast<std::uint8_t>(p.width >= 256 ? 0 : p.width));
    b.push_back(static_cast<std::uint8_t>(p.height >= 256 ? 0 : p.height));
    b.push_back(0);
    b.push_back(0);
    put16(b, 1);
    put16(b, 32);
    put32(b, static_cast<std::uint32_t>(image.size()));
    // The image starts right after the directory and its entry: 6 + 16 = 22.
    put32(b, 22);
    b.insert(b.end(), image.begin(), image.end());
    return b;
}

}  // namespace

// The header gives twice the picture's height because it counts the colour rows and the mask rows
// together.
Bytes make_ico_dib(const Picture& p) {
    // 32-bit colour with no alpha (all zero) so that the AND mask decides what is transparent.
    Bytes dib = info_header(40, static_cast<std::int32_t>(p.width), 2 * static_cast<std::int32_t>(p.height), 32, 0, 0);
    for (std::uint32_t r = 0; r < p.height; ++r) {
        const std::uint32_t y = p.height - 1 - r;
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint8_t* c = p.at(x, y);
            dib.insert(dib.end(), {c[2], c[1], c[0], 0});
        }
    }
    // One bit per pixel, padded to 32 bits: a row of 40 pixels takes 8 bytes.
    const std::uint32_t mask_stride = (p.width + 31) / 32 * 4;
    for (std::uint32_t r = 0; r < p.height; ++r) {
        const std::uint32_t y = p.height - 1 - r;
        Bytes row(mask_stride, 0);
        // A set bit means transparent, and the leftmost pixel is the highest bit: x = 2 sets 0x20
        // in byte 0.
        for (std::uint32_t x = 0; x < p.width; ++x)
            if (p.at(x, y)[3] == 0) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        dib.insert(dib.end(), row.begin(), row.end());
    }
    return ico_file(p, dib);
}

Bytes make_ico_png(const Picture& p) { return ico_file(p, make_png(p)); }

// sRGB's white point and primaries with a straight tone curve, so conversion to sRGB changes only
// the tones: 128 becomes about 188.
Bytes linear_rgb_profile() {
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE prof = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number n = 0;
    // A null buffer asks only for the size, which the second call then fills.
    cmsSaveProfileToMem(prof, nullptr, &n);
    Bytes b(n);
    cmsSaveProfileToMem(prof, b.data(), &n);
    cmsCloseProfile(prof);
    // All three channels point to this one curve, so it is freed once.
    cmsFreeToneCurve(linear);
    return b;
}

// Replaces a file already at the path. The stream closes on return, so the caller can read the
// file at once.
void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace folvin::test
