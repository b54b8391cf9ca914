/*
 * Picks a decoder for an image, runs it and turns what can go wrong into one DecodeFailure. Files
 * and memory blocks are both wrapped in a ByteSource and meet in decode_source, which reads the
 * leading bytes, lets the sniffer name the format and calls that format's decoder. A file is then
 * checked for changes made during the decode, which can overrule even a good picture. The size and
 * memory helpers between these steps are shared with the decoders, which call them after reading a
 * header and before their large allocations.
 */
#include "preview/image_decode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/regular_file.h"
#include "preview/byte_source.h"
#include "preview/image_formats.h"
#include "preview/preview_cache.h"

namespace folvin::preview {

namespace {

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

DecodeOutcome decode_source(ByteSource& src, std::uint32_t target, std::string_view extension, const MemoryGate& gate) {
    std::uint8_t head[16] = {};
    const std::size_t n = src.read_at(0, head, sizeof head);
    // With no first byte there is nothing to sniff: a failed read counts as unreadable, an empty
    // source as corrupt.
    if (n == 0) return std::unexpected(src.failed ? DecodeFailure::unreadable : DecodeFailure::corrupt);
    try {
        // Passes just the n bytes read. With the zero padding included, a 3-byte file 00 00 01
        // would look like an ICO.
        switch (sniff_image_format({head, n}, extension)) {
            case ImageFormat::png: return decode_png(src, target, gate);
            case ImageFormat::jpeg: return decode_jpeg(src, target, gate);
            case ImageFormat::gif: return decode_gif(src, target, gate);
            case ImageFormat::webp: return decode_webp(src, target, gate);
            case ImageFormat::bmp: return decode_bmp(src, target, gate);
            case ImageFormat::ico: return decode_ico(src, target, gate);
            case ImageFormat::unknown: break;
        }
    } catch (const std::bad_alloc&) {
        // A picture within the pixel limit can still find no memory; the caller gets a failure
        // value instead of an exception.
        return std::unexpected(DecodeFailure::too_large);
    } catch (const std::length_error&) {
        return std::unexpected(DecodeFailure::too_large);
    }
    return std::unexpected(DecodeFailure::unknown_format);
}

}  // namespace

// An empty gate, the default argument of the public functions, admits everything.
bool admit(const MemoryGate& gate, std::uint64_t bytes) { return !gate || gate(bytes); }

// For 4000 × 3000 shrunk to 400 × 300 this gives 480000 + 56000 + 8400 + 38400 + 48000 = 630800
// bytes, against 48000000 for the full RGBA picture.
std::uint64_t shrink_memory(std::uint64_t src_w, std::uint64_t src_h, std::uint64_t dst_w, std::uint64_t dst_h) {
    // The result, the weights (about two a source sample when shrinking) and taps, a few summed rows
    // of float pixels, and the source rows a decoder converts into.
    return dst_w * dst_h * 4 + (src_w + src_h) * 8 + (dst_w + dst_h) * 12 + dst_w * 16 * 6 + src_w * 4 * 3;
}

std::optional<DecodeFailure> check_dimensions(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) return DecodeFailure::zero_size;
    // The sides are compared first so that the product is formed only from bounded values: 2^32 ×
    // 2^32 would wrap to 0 in 64 bits and pass.
    if (width > kMaxPixels || height > kMaxPixels || width * height > kMaxPixels) return DecodeFailure::too_large;
    return std::nullopt;
}

ImageFormat sniff_image_format(std::span<const std::uint8_t> b, std::string_view extension) {
    auto starts = [&](std::initializer_list<std::uint8_t> sig) {
        // Data shorter than a signature does not match it, so an empty span falls through to the
        // extension.
        return b.size() >= sig.size() && std::equal(sig.begin(), sig.end(), b.begin());
    };
    if (starts({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return ImageFormat::png;
    if (starts({0xFF, 0xD8, 0xFF})) return ImageFormat::jpeg;
    if (starts({'G', 'I', 'F', '8'})) return ImageFormat::gif;
    // RIFF is a container that other formats such as WAV use too, so the type at bytes 8 to 11
    // must match as well; bytes 4 to 7 hold a length.
    if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0)
        return ImageFormat::webp;
    if (starts({'B', 'M'})) return ImageFormat::bmp;
    if (starts({0, 0, 1, 0}) || starts({0, 0, 2, 0})) return ImageFormat::ico;
    // Reached only when no signature matched, so a PNG named "a.jpg" is still decoded as PNG.
    const std::string ext = lower_ascii(extension);
    if (ext == "png") return ImageFormat::png;
    if (ext == "jpg" || ext == "jpeg") return ImageFormat::jpeg;
    if (ext == "gif") return ImageFormat::gif;
    if (ext == "webp") return ImageFormat::webp;
    if (ext == "bmp") return ImageFormat::bmp;
    if (ext == "ico") return ImageFormat::ico;
    return ImageFormat::unknown;
}

PixelSize fitted_size(std::uint32_t w, std::uint32_t h, std::uint32_t target) {
    const std::uint32_t longest = std::max(w, h);
    if (longest <= target || longest == 0) return {w, h};
    // 4000 × 3000 at 256 has the factor 0.064 and gives 256 × 192. For 10000 × 10 the short side
    // rounds from 0.256 to 0, and the lower bound in side() makes it 1.
    const double factor = static_cast<double>(target) / static_cast<double>(longest);
    const auto side = [&](std::uint32_t v) {
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(static_cast<double>(v) * factor)));
    };
    return {side(w), side(h)};
}

DecodeOutcome decode_image_file(const std::filesystem::path& path, std::uint32_t target,
                                const std::function<void()>& between, const MemoryGate& gate) {
    // Must stay in scope to the end: the source reads through its descriptor, and the check after
    // the decode compares with the version it holds.
    const auto file = platform::open_regular_file(path);
    if (!file) return std::unexpected(DecodeFailure::unreadable);
    ByteSource src = ByteSource::of_file(file->fd, file->version.size);
    std::string ext = path.extension().string();
    // extension() keeps the dot, while the sniffer compares without it.
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    DecodeOutcome out = decode_source(src, target, ext, gate);
    if (between) between();
    // A file replaced, grown, cut or rewritten while it was read gives no picture: what was read may
    // mix two versions. A file deleted meanwhile stays readable through the open descriptor; its
    // name no longer leads to it, which the path check tells.
    if (!out && out.error() == DecodeFailure::cancelled) return out;
    // Comes before the other failures are passed on, since a corrupt or unreadable result may
    // merely stem from the change.
    if (!file->unchanged_at(path)) return std::unexpected(DecodeFailure::changed);
    // A decoder may report a failed read as corrupt data; the source's flag corrects that. A
    // finished picture is kept.
    if (src.failed && !out) return std::unexpected(DecodeFailure::unreadable);
    return out;
}

// Memory has no version to compare, so the decoder's outcome is returned as it is.
DecodeOutcome decode_image_bytes(std::span<const std::uint8_t> bytes, std::uint32_t target, std::string_view extension,
                                 const MemoryGate& gate) {
    ByteSource src = ByteSource::of_memory(bytes);
    return decode_source(src, target, extension, gate);
}

}  // namespace folvin::preview
