// The memory of decodes in flight, measured as the process's peak resident size while the real
// decode path (the preview record's requests, the program's decode pool, every decoder) works
// through pictures made for it in a temporary folder:
// - eight interlaced 11000 × 12000 PNGs and eight progressive 16000 × 8000 JPEGs asked as
//   thumbnails at once, as an icon grid showing them asks;
// - one of the PNGs asked at full preview size, as the detail panel asks;
// - twelve copies of a 247-byte BMP whose header claims 10 × 6,291,462 pixels.
// Each figure is printed beside its floor, the peak of one decode of the same picture alone, and the
// goal: at most 1 GiB for the whole process.
#include <cstdio>
#include <cstring>

#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_stats.h"
#include "jpeg_files.h"
#include "preview/decode_pool.h"
#include "preview/preview_cache.h"
#include "preview/texture_keys.h"

namespace {

namespace fs = std::filesystem;
using namespace folvin;
using bench::Clock;
using bench::ms_since;

// A slow colour wave with a little fine texture: compresses like a photo, never like a flat colour.
void pattern_row(std::uint32_t y, std::uint32_t w, std::uint32_t channels, std::vector<std::uint8_t>& row) {
    row.resize(static_cast<std::size_t>(w) * channels);
    for (std::uint32_t x = 0; x < w; ++x) {
        std::uint8_t* p = row.data() + static_cast<std::size_t>(x) * channels;
        const std::uint32_t n = (x * 2654435761u) ^ (y * 40503u);
        p[0] = static_cast<std::uint8_t>((x / 37 + y / 53) + (n >> 29));
        p[1] = static_cast<std::uint8_t>((x / 71) ^ (y / 29));
        p[2] = static_cast<std::uint8_t>(x * 255 / w);
        if (channels == 4) p[3] = 255;
    }
}

bool write_interlaced_png(const fs::path& path, std::uint32_t w, std::uint32_t h) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    std::vector<std::uint8_t> row;
    for (int p = 0; p < passes; ++p)
        for (std::uint32_t y = 0; y < h; ++y) {
            pattern_row(y, w, 3, row);
            png_write_row(png, row.data());
        }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

bool write_progressive_jpeg(const fs::path& path, std::uint32_t w, std::uint32_t h) {
    return bench::write_jpeg(path, w, h, 85, true, [w](std::uint32_t y, std::vector<std::uint8_t>& row) { pattern_row(y, w, 3, row); });
}

// 247 bytes: a 24-bit BMP whose header claims 10 × 6,291,462 pixels, with 193 bytes of them.
bool write_lying_bmp(const fs::path& path) {
    std::vector<std::uint8_t> b(247, 0x40);
    auto le32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    auto le16 = [&](std::size_t at, std::uint32_t v) {
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    b[0] = 'B';
    b[1] = 'M';
    le32(2, 247);
    le32(6, 0);
    le32(10, 54);
    le32(14, 40);
    le32(18, 10);
    le32(22, 6'291'462);
    le16(26, 1);
    le16(28, 24);
    le32(30, 0);
    le32(34, 0);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return true;
}

// The peak resident size so far, and a fresh start of it (Linux's clear_refs).
double peak_mib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}
double resident_mib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Run {
    double peak = 0;     // MiB, the whole process
    double ms = 0;
    std::size_t loaded = 0, failed = 0;
};

// Asks for every path at `size` in one frame and takes the results until none is pending; the
// uploads copy nothing (no GPU here).
Run decode_all(const std::vector<fs::path>& paths, std::uint32_t size) {
    preview::PreviewState state =
        preview::PreviewState::make({}, std::make_shared<preview::DecodePool>(preview::default_decode_workers()));
    preview::UploadFn upload = [](std::uint64_t, std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) {
        return preview::UploadAnswer{};
    };
    preview::FrameRequests requests;
    for (const fs::path& p : paths)
        requests.images.push_back({p, size == preview::kThumbSize ? preview::thumb_key(p) : preview::preview_key(p), size});
    reset_peak();
    const auto t0 = Clock::now();
    preview::start_decodes(state, requests);
    while (!state.cache.pending.empty() || !state.parked.empty()) {
        preview::drain_preview_channels(state);
        preview::ingest_decoded_images(state, upload);
        // The same frame asks again, as the grid showing them does: nothing queued is dropped.
        preview::start_decodes(state, requests);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Run r;
    r.ms = ms_since(t0);
    r.peak = peak_mib();
    r.loaded = state.cache.sizes.size();
    r.failed = state.cache.failed.size();
    return r;
}

std::vector<fs::path> links(const fs::path& dir, const fs::path& original, const std::string& stem, int n) {
    std::vector<fs::path> out;
    for (int i = 0; i < n; ++i) {
        const fs::path p = dir / (stem + std::to_string(i) + original.extension().string());
        fs::create_hard_link(original, p);
        out.push_back(p);
    }
    return out;
}

void report(const char* what, const Run& floor, const Run& all) {
    std::printf("%s\n", what);
    std::printf("  one alone (the floor): peak %7.1f MiB, %7.0f ms wall, %zu loaded, %zu failed\n", floor.peak, floor.ms,
                floor.loaded, floor.failed);
    std::printf("  all at once:           peak %7.1f MiB, %7.0f ms wall, %zu loaded, %zu failed; ratio of the peaks %.2f "
                "(goal: peak <= 1024 MiB)\n",
                all.peak, all.ms, all.loaded, all.failed, all.peak / floor.peak);
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("folvin-decode-memory-" + std::to_string(::getpid()));
    fs::create_directories(dir / "made");
    std::printf("machine: %s; %zu decode workers, resident at start %.1f MiB\n", bench::machine_load().c_str(),
                preview::default_decode_workers(), resident_mib());
    auto t = Clock::now();
    const fs::path png = dir / "made" / "big.png", jpeg = dir / "made" / "big.jpg", bmp = dir / "made" / "lying.bmp";
    if (!write_interlaced_png(png, 11000, 12000) || !write_progressive_jpeg(jpeg, 16000, 8000) || !write_lying_bmp(bmp)) {
        std::fprintf(stderr, "could not write the pictures in %s\n", dir.c_str());
        return 1;
    }
    std::printf("pictures made in %.1f s wall: interlaced PNG 11000 x 12000 (%.1f MB), progressive JPEG 16000 x 8000 "
                "(%.1f MB), BMP claiming 10 x 6291462 (%ju bytes)\n",
                ms_since(t) / 1000, static_cast<double>(fs::file_size(png)) / 1e6,
                static_cast<double>(fs::file_size(jpeg)) / 1e6, static_cast<std::uintmax_t>(fs::file_size(bmp)));
    const auto pngs = links(dir, png, "png", 9), jpegs = links(dir, jpeg, "jpeg", 9), bmps = links(dir, bmp, "bmp", 13);
    auto first = [](const std::vector<fs::path>& v) { return std::vector<fs::path>{v.front()}; };
    auto rest = [](const std::vector<fs::path>& v, std::size_t n) {
        return std::vector<fs::path>(v.begin() + 1, v.begin() + 1 + static_cast<std::ptrdiff_t>(n));
    };

    report("eight interlaced 11000 x 12000 PNGs as thumbnails (an icon grid):", decode_all(first(pngs), preview::kThumbSize),
           decode_all(rest(pngs, 8), preview::kThumbSize));
    report("eight progressive 16000 x 8000 JPEGs as thumbnails (an icon grid):",
           decode_all(first(jpegs), preview::kThumbSize), decode_all(rest(jpegs, 8), preview::kThumbSize));
    std::vector<fs::path> mixed = rest(pngs, 8);
    const std::vector<fs::path> more = rest(jpegs, 8);
    mixed.insert(mixed.end(), more.begin(), more.end());
    report("all sixteen at once as thumbnails (floor: one JPEG alone):", decode_all(first(jpegs), preview::kThumbSize),
           decode_all(mixed, preview::kThumbSize));
    report("one interlaced PNG at full preview size (the detail panel; floor: its thumbnail):",
           decode_all(first(pngs), preview::kThumbSize), decode_all(first(pngs), preview::kFullSize));
    report("twelve copies of the 247-byte BMP as thumbnails:", decode_all(first(bmps), preview::kThumbSize),
           decode_all(rest(bmps, 12), preview::kThumbSize));
    fs::remove_all(dir);
    return 0;
}
