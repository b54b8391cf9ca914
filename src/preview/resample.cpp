#include "preview/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/memory.h"

namespace folvin::preview {

namespace {

// A pixel's four channels as floats, added and scaled together (each channel as its own float).
using Pixel = float __attribute__((vector_size(16)));
using PixelInt = std::int32_t __attribute__((vector_size(16)));

Pixel load(const float* p) {
    Pixel v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void store(float* p, Pixel v) { std::memcpy(p, &v, sizeof v); }
Pixel pixel_of(const std::uint8_t* p) {
    return Pixel{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]), static_cast<float>(p[3])};
}

// The triangle filter's taps of each output sample along one axis of n source samples shrunk to m.
void make_taps(std::uint32_t n, std::uint32_t m, std::vector<RowShrinker::Taps>& taps, std::vector<float>& weights) {
    taps.resize(m);
    const double scale = static_cast<double>(n) / static_cast<double>(m);
    const double support = std::max(scale, 1.0);
    for (std::uint32_t i = 0; i < m; ++i) {
        const double centre = (static_cast<double>(i) + 0.5) * scale;
        const auto lo = static_cast<std::int64_t>(std::floor(centre - support));
        const auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
        const std::int64_t first = std::max<std::int64_t>(lo, 0);
        const std::int64_t last = std::min<std::int64_t>(hi, n);  // exclusive
        RowShrinker::Taps& t = taps[i];
        t.weights = static_cast<std::uint32_t>(weights.size());
        double total = 0;
        std::int64_t used_first = -1, used_last = -1;
        std::vector<float> w;
        for (std::int64_t j = first; j < last; ++j) {
            const double d = std::abs(static_cast<double>(j) + 0.5 - centre) / support;
            const double k = 1.0 - d;
            if (k <= 0) {
                if (used_first >= 0) break;
                continue;
            }
            if (used_first < 0) used_first = j;
            used_last = j;
            w.push_back(static_cast<float>(k));
            total += k;
        }
        if (used_first < 0) {
            // Cannot happen for m ≤ n; keep the nearest sample all the same.
            used_first = used_last = std::clamp<std::int64_t>(static_cast<std::int64_t>(centre), 0, n - 1);
            w.assign(1, 1.0f);
            total = 1;
        }
        for (float& x : w) x = static_cast<float>(x / total);
        t.first = static_cast<std::uint32_t>(used_first);
        t.count = static_cast<std::uint32_t>(w.size());
        weights.insert(weights.end(), w.begin(), w.end());
    }
}

// The zeroed pixels of a width × height RGBA picture. A full preview's pixels are a block of fresh
// pages: mapping them in one call costs a fraction of a page fault on each (about 30 ms for 11 MB on
// a virtual machine).
std::vector<std::uint8_t> new_picture(std::uint32_t width, std::uint32_t height) {
    constexpr std::size_t kPrefaultBytes = std::size_t{1} << 20;
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
    std::vector<std::uint8_t> pixels;
    pixels.reserve(bytes);
    if (bytes >= kPrefaultBytes) platform::populate_for_writing(pixels.data(), bytes);
    pixels.resize(bytes);
    return pixels;
}

}  // namespace

RowShrinker::RowShrinker(std::uint32_t sw, std::uint32_t sh, std::uint32_t dw, std::uint32_t dh, bool all_opaque,
                         int turn)
    : src_w(std::max(sw, 1u)),
      src_h(std::max(sh, 1u)),
      dst_w(std::clamp(dw, 1u, src_w)),
      dst_h(std::clamp(dh, 1u, src_h)),
      opaque(all_opaque),
      orientation(turn >= 2 && turn <= 8 ? turn : 1) {
    if (orientation != 1) turned_row.resize(static_cast<std::size_t>(dst_w) * 4);
    identity = dst_w == src_w && dst_h == src_h;
    if (identity) return;
    make_taps(src_w, dst_w, columns, column_weights);
    make_taps(src_h, dst_h, rows, row_weights);
    line.resize(static_cast<std::size_t>(dst_w) * 4);
    // The most output rows one source row adds to, plus one.
    std::uint32_t open = 1;
    for (std::uint32_t y = 0; y < dst_h; ++y) {
        std::uint32_t k = 0;
        for (std::uint32_t z = y; z < dst_h && rows[z].first <= rows[y].first + rows[y].count - 1; ++z) ++k;
        open = std::max(open, k + 1);
    }
    sums.assign(open, std::vector<float>(static_cast<std::size_t>(dst_w) * 4, 0.0f));
}

void RowShrinker::make_result() {
    if (out.empty()) out = new_picture(dst_w, dst_h);
}

void RowShrinker::push(const std::uint8_t* src) {
    if (next_source_row >= src_h) return;
    make_result();
    const std::uint32_t j = next_source_row++;
    if (identity) {
        if (orientation != 1)
            copy_row_turned(src, j, dst_w, dst_h, orientation, out.data());
        else
            std::memcpy(out.data() + static_cast<std::size_t>(j) * dst_w * 4, src, static_cast<std::size_t>(dst_w) * 4);
        return;
    }
    // Across: premultiplied sums of the taps (plain sums for opaque pixels), a pixel's four channels
    // at once, each summed in tap order.
    if (opaque) {
        for (std::uint32_t x = 0; x < dst_w; ++x) {
            const Taps& t = columns[x];
            const float* w = column_weights.data() + t.weights;
            const std::uint8_t* p = src + static_cast<std::size_t>(t.first) * 4;
            Pixel sum{};
            for (std::uint32_t k = 0; k < t.count; ++k, p += 4) sum += w[k] * pixel_of(p);
            sum[3] = 255.0f;
            store(line.data() + static_cast<std::size_t>(x) * 4, sum);
        }
    }
    for (std::uint32_t x = 0; x < dst_w && !opaque; ++x) {
        const Taps& t = columns[x];
        const float* w = column_weights.data() + t.weights;
        const std::uint8_t* p = src + static_cast<std::size_t>(t.first) * 4;
        Pixel sum{};
        for (std::uint32_t k = 0; k < t.count; ++k, p += 4) {
            const float wa = w[k] * static_cast<float>(p[3]) * (1.0f / 255.0f);
            sum += Pixel{wa, wa, wa, w[k]} * pixel_of(p);
        }
        store(line.data() + static_cast<std::size_t>(x) * 4, sum);
    }
    // Down: add the row to every open output row whose taps hold it, and finish the rows it ends.
    for (std::uint32_t y = first_open_row; y < dst_h; ++y) {
        const Taps& t = rows[y];
        if (t.first > j) break;
        if (j >= t.first + t.count) continue;
        const float w = row_weights[t.weights + (j - t.first)];
        float* sum = sums[y % sums.size()].data();
        const float* from = line.data();
        for (std::size_t i = 0, n = line.size(); i < n; i += 4) store(sum + i, load(sum + i) + w * load(from + i));
        if (j + 1 == t.first + t.count) {
            finish_row(y);
            if (y == first_open_row) ++first_open_row;
        }
    }
    while (first_open_row < dst_h && rows[first_open_row].first + rows[first_open_row].count <= j + 1) ++first_open_row;
}

void RowShrinker::finish_row(std::uint32_t y) {
    std::vector<float>& sum = sums[y % sums.size()];
    std::uint8_t* o = orientation != 1 ? turned_row.data() : out.data() + static_cast<std::size_t>(y) * dst_w * 4;
    if (opaque) {
        for (std::size_t i = 0; i < sum.size(); i += 4) {
            Pixel v = load(sum.data() + i) + 0.5f;
            v = v < 0.0f ? 0.0f : v;
            v = v > 255.0f ? 255.0f : v;
            const auto q = __builtin_convertvector(v, PixelInt);
            o[i] = static_cast<std::uint8_t>(q[0]);
            o[i + 1] = static_cast<std::uint8_t>(q[1]);
            o[i + 2] = static_cast<std::uint8_t>(q[2]);
            o[i + 3] = 255;
        }
    } else {
        for (std::uint32_t x = 0; x < dst_w; ++x) {
            const float* s = sum.data() + static_cast<std::size_t>(x) * 4;
            const float a = s[3];
            if (a <= 0.0f) {
                o[x * 4 + 0] = o[x * 4 + 1] = o[x * 4 + 2] = o[x * 4 + 3] = 0;
                continue;
            }
            const float k = 255.0f / a;
            o[x * 4 + 0] = static_cast<std::uint8_t>(std::clamp(s[0] * k + 0.5f, 0.0f, 255.0f));
            o[x * 4 + 1] = static_cast<std::uint8_t>(std::clamp(s[1] * k + 0.5f, 0.0f, 255.0f));
            o[x * 4 + 2] = static_cast<std::uint8_t>(std::clamp(s[2] * k + 0.5f, 0.0f, 255.0f));
            o[x * 4 + 3] = static_cast<std::uint8_t>(std::clamp(a + 0.5f, 0.0f, 255.0f));
        }
    }
    std::fill(sum.begin(), sum.end(), 0.0f);
    if (orientation != 1) copy_row_turned(turned_row.data(), y, dst_w, dst_h, orientation, out.data());
}

void RowShrinker::push_empty(std::uint32_t n) {
    const std::uint32_t end = static_cast<std::uint32_t>(std::min<std::uint64_t>(src_h, std::uint64_t{next_source_row} + n));
    if (end <= next_source_row) return;
    make_result();
    next_source_row = end;
    if (identity) return;  // the result starts out transparent
    // The empty rows add nothing; the output rows whose taps end among them are finished.
    while (first_open_row < dst_h && rows[first_open_row].first + rows[first_open_row].count <= end) {
        finish_row(first_open_row);
        ++first_open_row;
    }
}

DecodedImage RowShrinker::take() {
    make_result();
    DecodedImage img;
    const bool swapped = orientation >= 5;
    img.width = swapped ? dst_h : dst_w;
    img.height = swapped ? dst_w : dst_h;
    img.rgba = std::move(out);
    return img;
}

void copy_row_turned(const std::uint8_t* row, std::uint32_t y, std::uint32_t w, std::uint32_t h, int orientation,
                     std::uint8_t* out) {
    // Pixel x of the row lands at start + x × step, in pixels of the turned picture (nw wide).
    const auto W = static_cast<std::ptrdiff_t>(w), H = static_cast<std::ptrdiff_t>(h), Y = static_cast<std::ptrdiff_t>(y);
    const std::ptrdiff_t nw = orientation >= 5 ? H : W;
    std::ptrdiff_t start = Y * nw, step = 1;
    switch (orientation) {
        case 2: start = Y * nw + W - 1; step = -1; break;            // mirrored across
        case 3: start = (H - 1 - Y) * nw + W - 1; step = -1; break;  // half turn
        case 4: start = (H - 1 - Y) * nw; step = 1; break;           // mirrored down
        case 5: start = Y; step = nw; break;                          // transposed
        case 6: start = H - 1 - Y; step = nw; break;                  // quarter turn clockwise
        case 7: start = (W - 1) * nw + H - 1 - Y; step = -nw; break;  // transverse
        case 8: start = (W - 1) * nw + Y; step = -nw; break;          // quarter turn anticlockwise
        default: break;
    }
    std::uint8_t* dst = out + start * 4;
    for (std::uint32_t x = 0; x < w; ++x, dst += step * 4) std::memcpy(dst, row + static_cast<std::size_t>(x) * 4, 4);
}

}  // namespace folvin::preview
