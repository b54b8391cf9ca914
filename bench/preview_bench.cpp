// Previews against their floors, side by side in one run. The pictures and documents are made here
// with ImageMagick (a 6000 × 4000 photo-like JPEG) and the tests' PDF writer (1,000 pages).
//
// 1. 256-px thumbnails of the 24-megapixel JPEG: one file at a time (20 files decoded one after the
//    other, median per file) against `vipsthumbnail` (libvips-tools) on the same 20 files in one
//    process with one worker; and a folder of 200 at once on all cores through the program's decode
//    pool against `vipsthumbnail` run on all cores (one process per core). Goal: ratio ≤ 1.2.
// 2. The full preview (2048 px) of the same JPEG: decoded and uploaded as a texture (on the Vulkan
//    device when there is one), median of 5. Goal ≤ 150 ms.
// 3. A 1,000-page PDF: the page count and the first page, then page 500, each against one page of
//    a one-page document (the cost of one page's render). Goal: both about one page.
// 4. Resident memory before and after 500 thumbnails and 20 full previews went through the cache and
//    were let go. Goal: back within a few MiB.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_stats.h"
#include "preview/decode_pool.h"
#include "preview/image_decode.h"
#include "preview/pdf_decode.h"
#include "preview/preview_cache.h"
#include "preview/texture_keys.h"
#include "render/device.h"
#include "render/frame_submit.h"
#include "support/pdf_makers.h"

namespace {

using namespace folvin;
namespace fs = std::filesystem;
using bench::Clock;
using bench::median;
using bench::ms_since;

int run(const std::string& cmd) {
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double resident_mib() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Runs decodes of the keys on the state's pool and waits until every result came back.
void settle(preview::PreviewState& state, const preview::UploadFn& upload) {
    while (!state.cache.pending.empty() || !state.parked.empty()) {
        preview::drain_preview_channels(state);
        preview::ingest_decoded_images(state, upload);
        if (!state.cache.pending.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

}  // namespace

int main() {
    const unsigned cores = std::thread::hardware_concurrency();
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("machine: %u cores, load average %.1f %.1f %.1f\n", cores, load[0], load[1], load[2]);
    const fs::path dir = fs::temp_directory_path() / ("folvin-preview-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "photos");
    fs::create_directories(dir / "out");
    const fs::path photo = dir / "photo.jpg";
    auto t0 = Clock::now();
    if (run("convert -size 1500x1000 plasma:fractal -seed 7 -resize 6000x4000! -attenuate 0.4 +noise Gaussian "
            "-quality 90 '" + photo.string() + "'") != 0) {
        std::fprintf(stderr, "ImageMagick's convert is needed to make the photo\n");
        return 1;
    }
    std::printf("photo: 6000 x 4000, %.1f MB, made in %.1f s\n", static_cast<double>(fs::file_size(photo)) / 1e6,
                ms_since(t0) / 1000);
    std::vector<fs::path> photos;
    for (int i = 0; i < 200; ++i) {
        const fs::path p = dir / "photos" / ("p" + std::to_string(1000 + i) + ".jpg");
        fs::create_hard_link(photo, p);
        photos.push_back(p);
    }
    // Warm the page cache for both.
    (void)preview::decode_image_file(photo, 256);
    run("vipsthumbnail -s 256 '" + photo.string() + "' -o '" + (dir / "out" / "warm.jpg").string() + "' > /dev/null 2>&1");

    // 1a. One at a time.
    const std::vector<fs::path> twenty(photos.begin(), photos.begin() + 20);
    std::vector<double> ours;
    for (const fs::path& p : twenty) {
        const auto t = Clock::now();
        const preview::DecodeOutcome img = preview::decode_image_file(p, 256);
        ours.push_back(ms_since(t));
        if (!img || img->width != 256 || img->height != 171) std::fprintf(stderr, "unexpected thumbnail\n");
    }
    std::string list;
    for (const fs::path& p : twenty) list += " '" + p.string() + "'";
    std::vector<double> vips_runs;
    for (int r = 0; r < 3; ++r) {
        const auto t = Clock::now();
        run("VIPS_CONCURRENCY=1 vipsthumbnail -s 256" + list + " -o '" + (dir / "out").string() + "/%s.jpg' > /dev/null 2>&1");
        vips_runs.push_back(ms_since(t) / 20.0);
    }
    const double one_ours = median(ours), one_vips = median(vips_runs);
    std::printf("256-px thumbnail of a 24-megapixel JPEG, one at a time:\n");
    std::printf("  vipsthumbnail (one process, one worker, 20 files): %7.1f ms per file (the floor)\n", one_vips);
    std::printf("  decode_image_file:                                %7.1f ms per file\n", one_ours);
    std::printf("  ratio: %.2f (goal <= 1.2)\n", one_ours / one_vips);

    // 1b. A folder of 200 on all cores: the decode pool against one vipsthumbnail per core.
    preview::UploadFn nothing = [](std::uint64_t, std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) {
        return preview::UploadAnswer{};
    };
    std::vector<double> pool_runs, vips_all;
    for (int r = 0; r < 3; ++r) {
        preview::PreviewState state = preview::PreviewState::make({}, std::make_shared<preview::DecodePool>(cores));
        preview::FrameRequests requests;
        for (const fs::path& p : photos) preview::request_thumbnail(requests, p);
        const auto t = Clock::now();
        preview::start_decodes(state, requests);
        settle(state, nothing);
        pool_runs.push_back(ms_since(t));
        if (state.cache.sizes.size() != photos.size()) std::fprintf(stderr, "missing thumbnails\n");

        const auto tv = Clock::now();
        run("ls '" + (dir / "photos").string() + "'/*.jpg | xargs -P " + std::to_string(cores) + " -n " +
            std::to_string((photos.size() + cores - 1) / cores) + " env VIPS_CONCURRENCY=1 vipsthumbnail -s 256 -o '" +
            (dir / "out").string() + "/%s.jpg' > /dev/null 2>&1");
        vips_all.push_back(ms_since(tv));
    }
    const double all_ours = median(pool_runs), all_vips = median(vips_all);
    std::printf("200 thumbnails at once on %u cores:\n", cores);
    std::printf("  vipsthumbnail, one process per core: %7.1f ms (the floor)\n", all_vips);
    std::printf("  the decode pool (%u workers):         %7.1f ms\n", cores, all_ours);
    std::printf("  ratio: %.2f (goal <= 1.2)\n", all_ours / all_vips);

    // 2. The full preview: decoded and uploaded.
    std::optional<render::GpuContext> gpu;
    render::FrameRenderer renderer;
    std::optional<std::size_t> device_index;
    if (auto instance = render::gpu::Instance::create({})) {
        gpu.emplace(render::GpuContext{*instance, {}});
        device_index = render::create_gpu_device(*gpu, nullptr);
        if (device_index) {
            auto& d = gpu->devices[*device_index];
            render::build_renderers(renderer, d.device, d.queue, render::gpu::TextureFormat::Rgba8Unorm);
        }
    }
    std::vector<double> decode_ms, upload_ms;
    for (int r = 0; r < 5; ++r) {
        auto t = Clock::now();
        preview::DecodeOutcome img = preview::decode_image_file(photo, 2048);
        decode_ms.push_back(ms_since(t));
        if (!img || img->width != 2048 || img->height != 1365) std::fprintf(stderr, "unexpected preview size\n");
        t = Clock::now();
        if (device_index && renderer.preview) {
            auto& d = gpu->devices[*device_index];
            renderer.preview->upload(d.device, d.queue, 1000 + static_cast<std::uint64_t>(r), img->width, img->height,
                                     img->rgba);
        } else {
            std::vector<std::uint8_t> copy(img->rgba);  // the staging copy the upload makes
        }
        upload_ms.push_back(ms_since(t));
    }
    const double dec = median(decode_ms), up = median(upload_ms);
    std::printf("full preview (2048 px) of the 24-megapixel JPEG:\n");
    std::printf("  decoded %.1f ms + uploaded %.1f ms%s = %.1f ms (goal <= 150)\n", dec, up,
                device_index ? "" : " (copy only, no device)", dec + up);

    // 3. A 1,000-page PDF.
    const fs::path big = dir / "thousand.pdf", one = dir / "one.pdf";
    std::ofstream(big, std::ios::binary) << test::make_pdf_pages(1000);
    std::ofstream(one, std::ios::binary) << test::make_pdf_pages(1);
    (void)preview::render_pdf_file(one, std::nullopt, 2048, 0);
    const double single = bench::median_ms(5, [&] { (void)preview::render_pdf_file(one, std::nullopt, 2048, 0); });
    preview::PdfRender first;
    const double first_ms = bench::median_ms(5, [&] { first = preview::render_pdf_file(big, std::nullopt, 2048, 0); });
    const double page500 = bench::median_ms(5, [&] { (void)preview::render_pdf_file(big, std::nullopt, 2048, 499); });
    std::printf("a 1,000-page PDF (%.1f MB):\n", static_cast<double>(fs::file_size(big)) / 1e6);
    std::printf("  one page of a one-page document: %7.1f ms (the floor)\n", single);
    std::printf("  page count %u and page 1:         %7.1f ms, ratio %.2f\n", first.page_count.value_or(0), first_ms,
                first_ms / single);
    std::printf("  page 500:                        %7.1f ms, ratio %.2f (goal: about 1)\n", page500, page500 / single);

    // 4. Resident memory through 500 thumbnails and 20 full previews.
    malloc_trim(0);
    const double before = resident_mib();
    {
        preview::PreviewState state = preview::PreviewState::make({}, std::make_shared<preview::DecodePool>(cores));
        for (int round = 0; round < 3; ++round) {
            preview::FrameRequests thumbs;
            for (const fs::path& p : photos) thumbs.images.push_back({p, preview::thumb_key(p) + static_cast<std::uint64_t>(round), 256});
            preview::start_decodes(state, thumbs);
            settle(state, nothing);
        }
        preview::FrameRequests full;
        for (int i = 0; i < 20; ++i) full.images.push_back({photos[static_cast<std::size_t>(i)], preview::preview_key(photos[static_cast<std::size_t>(i)]), 2048});
        preview::start_decodes(state, full);
        settle(state, nothing);
        std::printf("memory: %zu textures went through the cache\n", state.cache.sizes.size());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double after = resident_mib();
    std::printf("  resident before %.1f MiB, after %.1f MiB: %+.1f MiB (goal: a few MiB)\n", before, after, after - before);

    fs::remove_all(dir);
    return 0;
}
