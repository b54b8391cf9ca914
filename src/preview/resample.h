#pragma once
// Shrinking a picture with a triangle (bilinear) filter as its rows arrive, top to bottom: only the
// few output rows the filter still adds to are kept as sums, so the source picture is never held
// whole. Colours are averaged premultiplied by their alpha, so transparent pixels add no fringe.
#include <cstdint>
#include <vector>

#include "preview/image_decode.h"

namespace folvin::preview {

struct RowShrinker {
    // One output sample's taps: the first source index and the weights of the following ones.
    struct Taps {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        std::uint32_t weights = 0;  // offset into the weight list
    };

    std::uint32_t src_w = 0, src_h = 0, dst_w = 0, dst_h = 0;
    bool identity = false;
    bool opaque = false;  // every source pixel is opaque: no alpha weighting
    std::vector<Taps> columns, rows;
    std::vector<float> column_weights, row_weights;
    std::vector<float> line;                 // the current source row, shrunk across, premultiplied
    std::vector<std::vector<float>> sums;    // output rows still being summed, by y % sums.size()
    // dst_w × dst_h × 4, turned by the orientation; made by the first row pushed, so that a decoder
    // pushing rows from another thread also touches the new memory there.
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> turned_row;    // an output row before it is turned
    std::uint32_t next_source_row = 0;
    std::uint32_t first_open_row = 0;        // output rows below it are finished

    int orientation = 1;                     // the result is turned by it as its rows are finished

    // dst_w ≤ src_w and dst_h ≤ src_h, all at least 1. `opaque` promises that every source pixel's
    // alpha is 255 (a JPEG), which spares the alpha weighting. The result is turned or mirrored by
    // the EXIF `orientation` (row by row as they are finished, without a second pass over it).
    RowShrinker(std::uint32_t src_w, std::uint32_t src_h, std::uint32_t dst_w, std::uint32_t dst_h,
                bool opaque = false, int orientation = 1);

    // The next source row: src_w straight-alpha RGBA pixels.
    void push(const std::uint8_t* rgba);
    // The next n source rows fully transparent, at the cost of the output rows they finish (a tall
    // picture whose data ended early costs no more than its result).
    void push_empty(std::uint32_t n);
    // Every source row has been pushed.
    bool complete() const { return next_source_row >= src_h; }
    // The result once complete (dst_h × dst_w when the orientation swaps the sides).
    DecodedImage take();

private:
    void make_result();
    // Writes output row y from its sums and clears them.
    void finish_row(std::uint32_t y);
};

// Copies row y of a w × h picture to where an EXIF orientation (2 to 8) puts it in the turned or
// mirrored picture `out`.
void copy_row_turned(const std::uint8_t* row, std::uint32_t y, std::uint32_t w, std::uint32_t h, int orientation,
                     std::uint8_t* out);

}  // namespace folvin::preview
