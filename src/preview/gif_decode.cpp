// GIF through giflib: the first frame only, placed on the logical screen (transparent around it).
#include <algorithm>
#include <cstring>
#include <vector>

#include <gif_lib.h>

#include "preview/image_formats.h"
#include "preview/preview_cache.h"
#include "preview/resample.h"

namespace folvin::preview {

namespace {

// giflib's read callback. UserData is the pointer handed to DGifOpen, here the ByteSource. A count
// below zero must not reach the cast, which would turn it into a huge size.
int read_bytes(GifFileType* gif, GifByteType* out, int n) {
    auto* src = static_cast<ByteSource*>(gif->UserData);
    if (n <= 0) return 0;
    return static_cast<int>(src->read(out, static_cast<std::size_t>(n)));
}

// Closes the giflib handle on each way out of the decoder, including an exception from a vector
// that finds no memory. It must not be copied, or the handle would be closed twice.
struct GifCloser {
    GifFileType* gif = nullptr;
    ~GifCloser() {
        if (gif) {
            int err = 0;
            DGifCloseFile(gif, &err);
        }
    }
};

}  // namespace

// Walks the GIF's records until the first image, decodes that one and returns from inside the
// loop, so later frames are never read. The transparent index comes from the control extension met
// on the way.
DecodeOutcome decode_gif(ByteSource& src, std::uint32_t target, const MemoryGate& gate) {
    int err = 0;
    GifCloser closer{DGifOpen(&src, read_bytes, &err)};
    GifFileType* gif = closer.gif;
    if (!gif) return std::unexpected(DecodeFailure::corrupt);
    // Colour indices run from 0 to 255, so -1 matches no pixel and the frame stays opaque.
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return std::unexpected(DecodeFailure::corrupt);
        if (type == TERMINATE_RECORD_TYPE) return std::unexpected(DecodeFailure::corrupt);  // no frame
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return std::unexpected(DecodeFailure::corrupt);
            // giflib gives an extension block with its length in byte 0 and the data from byte 1;
            // the control block needs 4 data bytes.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
            }
            // The remaining sub-blocks must be read up to the terminator, where ext becomes null,
            // before the next record can be asked for.
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return std::unexpected(DecodeFailure::corrupt);
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) return std::unexpected(DecodeFailure::corrupt);
        const GifImageDesc& d = gif->Image;
        // The casts to unsigned types below rely on these signs: a negative offset would become a
        // huge one.
        if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0) return std::unexpected(DecodeFailure::corrupt);
        // The screen holds the frame; a screen of no size, or one too small, grows to it.
        const std::uint64_t sw = std::max<std::uint64_t>(gif->SWidth, static_cast<std::uint64_t>(d.Left) + d.Width);
        // A screen 100 high with a frame 50 high at top 80 gives max(100, 130) = 130. So top + fh
        // never exceeds the height used.
        const std::uint64_t sh = std::max<std::uint64_t>(gif->SHeight, static_cast<std::uint64_t>(d.Top) + d.Height);
        // The frame lies within this screen, so the limit also bounds the index buffer.
        if (auto bad = check_dimensions(sw, sh)) return std::unexpected(*bad);
        // The frame's own palette wins over the global one; both may be missing.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        const auto fw = static_cast<std::uint32_t>(d.Width), fh = static_cast<std::uint32_t>(d.Height);
        const PixelSize want = fitted_size(static_cast<std::uint32_t>(sw), static_cast<std::uint32_t>(sh), target);
        // The frame's colour indices are held whole (an interlaced frame comes in four passes).
        if (!admit(gate, std::uint64_t{fw} * fh + shrink_memory(sw, sh, want.width, want.height)))
            return std::unexpected(DecodeFailure::cancelled);
        std::vector<GifPixelType> index(static_cast<std::size_t>(fw) * fh);
        auto line = [&](std::uint32_t y) { return index.data() + static_cast<std::size_t>(y) * fw; };
        if (d.Interlace) {
            // For 10 rows the passes fill rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and
            // 9, so each row is written once.
            static constexpr std::uint32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int p = 0; p < 4; ++p)
                for (std::uint32_t y = start[p]; y < fh; y += step[p])
                    if (DGifGetLine(gif, line(y), d.Width) == GIF_ERROR) return std::unexpected(DecodeFailure::corrupt);
        } else {
            for (std::uint32_t y = 0; y < fh; ++y)
                if (DGifGetLine(gif, line(y), d.Width) == GIF_ERROR) return std::unexpected(DecodeFailure::corrupt);
        }
        const auto W = static_cast<std::uint32_t>(sw), H = static_cast<std::uint32_t>(sh);
        RowShrinker shrink(W, H, want.width, want.height);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(W) * 4);
        const auto left = static_cast<std::uint32_t>(d.Left), top = static_cast<std::uint32_t>(d.Top);
        // Rows above and below the frame are transparent.
        shrink.push_empty(top);
        for (std::uint32_t y = top; y < top + fh; ++y) {
            // Skipped pixels are left unwritten, so without this clearing the row above would show
            // through them.
            std::fill(row.begin(), row.end(), 0);
            const GifPixelType* in = line(y - top);
            for (std::uint32_t x = 0; x < fw; ++x) {
                const int i = in[x];
                if (i == transparent) continue;
                std::uint8_t* o = row.data() + static_cast<std::size_t>(left + x) * 4;
                // Without a palette, or with an index past its end, the pixel keeps zero colours
                // and comes out opaque black.
                if (map && i < map->ColorCount) {
                    o[0] = map->Colors[i].Red;
                    o[1] = map->Colors[i].Green;
                    o[2] = map->Colors[i].Blue;
                }
                o[3] = 255;
            }
            shrink.push(row.data());
        }
        // Brings the rows handed over to exactly H: a frame 50 high at top 20 on a screen of 100
        // leaves 30. It cannot wrap, as H is at least top + fh.
        shrink.push_empty(H - top - fh);
        return shrink.take();
    }
}

}  // namespace folvin::preview
