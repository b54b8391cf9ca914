// WebP through libwebp: the first frame of an animation, an ICCP profile converted to sRGB. A
// picture more than twice the asked size is first scaled by libwebp to twice that size, so no
// more than (2T)² pixels are ever held; the triangle filter makes the last step.
#include <cstring>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

#include "preview/color_profile.h"
#include "preview/image_formats.h"
#include "preview/preview_cache.h"
#include "preview/resample.h"

namespace folvin::preview {

namespace {

// WebP files are read whole; none this program shows is near this size.
constexpr std::uint64_t kMaxWebpBytes = 256ull << 20;

struct Demux {
    WebPDemuxer* d = nullptr;
    ~Demux() {
        if (d) WebPDemuxDelete(d);
    }
};

struct Output {
    WebPDecoderConfig config;
    bool used = false;
    ~Output() {
        if (used) WebPFreeDecBuffer(&config.output);
    }
};

}  // namespace

DecodeOutcome decode_webp(ByteSource& src, std::uint32_t target, const MemoryGate& gate) {
    // The file is read whole, then decoded into a buffer of libwebp's.
    if (!admit(gate, std::min(src.size, kMaxWebpBytes))) return std::unexpected(DecodeFailure::cancelled);
    std::optional<std::vector<std::uint8_t>> bytes = src.read_all(kMaxWebpBytes);
    if (!bytes) return std::unexpected(src.failed ? DecodeFailure::unreadable : DecodeFailure::too_large);
    WebPData data{bytes->data(), bytes->size()};
    Demux demux{WebPDemux(&data)};
    if (!demux.d) return std::unexpected(DecodeFailure::corrupt);
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux.d, 1, &frame)) return std::unexpected(DecodeFailure::corrupt);
    const WebPData fragment = frame.fragment;
    WebPDemuxReleaseIterator(&frame);

    Output out;
    if (!WebPInitDecoderConfig(&out.config)) return std::unexpected(DecodeFailure::corrupt);
    if (WebPGetFeatures(fragment.bytes, fragment.size, &out.config.input) != VP8_STATUS_OK)
        return std::unexpected(DecodeFailure::corrupt);
    const std::uint64_t w = static_cast<std::uint64_t>(out.config.input.width);
    const std::uint64_t h = static_cast<std::uint64_t>(out.config.input.height);
    if (auto bad = check_dimensions(w, h)) return std::unexpected(*bad);
    const PixelSize want = fitted_size(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), target);
    std::uint32_t dw = static_cast<std::uint32_t>(w), dh = static_cast<std::uint32_t>(h);
    if (w > 2ull * want.width && h > 2ull * want.height) {
        dw = 2 * want.width;
        dh = 2 * want.height;
        out.config.options.use_scaling = 1;
        out.config.options.scaled_width = static_cast<int>(dw);
        out.config.options.scaled_height = static_cast<int>(dh);
    }
    if (!admit(gate, std::uint64_t{dw} * dh * 4 + shrink_memory(dw, dh, want.width, want.height)))
        return std::unexpected(DecodeFailure::cancelled);
    out.config.output.colorspace = MODE_RGBA;
    out.used = true;
    if (WebPDecode(fragment.bytes, fragment.size, &out.config) != VP8_STATUS_OK)
        return std::unexpected(DecodeFailure::corrupt);
    const WebPRGBABuffer& rgba = out.config.output.u.RGBA;
    if (out.config.output.width != static_cast<int>(dw) || out.config.output.height != static_cast<int>(dh))
        return std::unexpected(DecodeFailure::corrupt);

    std::optional<ColorConverter> converter;
    WebPChunkIterator icc;
    if (WebPDemuxGetChunk(demux.d, "ICCP", 1, &icc)) {
        converter = ColorConverter::to_srgb({icc.chunk.bytes, icc.chunk.size}, PixelLayout::rgba);
        WebPDemuxReleaseChunkIterator(&icc);
    }
    RowShrinker shrink(dw, dh, want.width, want.height);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(dw) * 4);
    for (std::uint32_t y = 0; y < dh; ++y) {
        const std::uint8_t* line = rgba.rgba + static_cast<std::size_t>(y) * static_cast<std::size_t>(rgba.stride);
        if (converter) {
            converter->convert(line, row.data(), dw);
            shrink.push(row.data());
        } else {
            shrink.push(line);
        }
    }
    return shrink.take();
}

}  // namespace folvin::preview
