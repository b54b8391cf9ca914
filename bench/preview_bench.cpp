// Previews against their floors, side by side in one run. The pictures and documents are made here
// with ImageMagick (a 6000 × 4000 photo-like JPEG) and the tests' PDF writer (1,000 pages).
//
// 1. 256-px thumbnails of the 24-megapixel JPEG: one file at a time (20 files decoded one after the
//    other, median per file) against `vipsthumbnail` (libvips-tools) on the same 20 files in one
//    process with one worker; and a folder of 200 at once on all cores through the program's decode
//    pool against `vipsthumbnail` run on all cores (one process per core). Goal: ratio ≤ 1.2.
// 2. The full preview (2048 px) of the same JPEG: decoded and uploaded as a texture (on the Vulkan
//    device when there is one), in runs alternating with the floor: libjpeg-turbo's own fastest
//    decode of the same file to at least the asked size (the same scaled decode, straight to RGBA,
//    no resampling, no colour management). Wall and CPU time of each. Goal ≤ 150 ms.
// 3. A 1,000-page PDF: the page count and the first page, then page 500, each against one page of
//    a one-page document (the cost of one page's render). Goal: both about one page.
// 4. Resident memory before and after 500 thumbnails and 20 full previews went through the cache and
//    were let go. Goal: back within a few MiB.
//
// Arguments pick items by name (thumbs, full, pdf, memory); none runs them all.
#include <malloc.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csetjmp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "bench_stats.h"
#include "preview/decode_pool.h"
#include "preview/image_decode.h"
#include "preview/image_formats.h"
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

double process_cpu_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// libjpeg-turbo's fastest decode of the file to at least the size asked: the scaled decode at
// `eighths`/8 straight to RGBA into one reused band of rows, nothing else. Gives the output size.
struct FloorError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void floor_error_exit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<FloorError*>(cinfo->err)->jump, 1); }

preview::PixelSize floor_decode(const fs::path& path, unsigned eighths) {
    jpeg_decompress_struct ci{};
    FloorError err{};
    ci.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = floor_error_exit;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    static std::vector<std::uint8_t> band;
    preview::PixelSize size;
    if (setjmp(err.jump) == 0) {
        jpeg_create_decompress(&ci);
        jpeg_stdio_src(&ci, f);
        jpeg_read_header(&ci, TRUE);
        ci.scale_num = eighths;
        ci.scale_denom = 8;
        ci.out_color_space = JCS_EXT_RGBA;
        jpeg_start_decompress(&ci);
        const std::size_t stride = static_cast<std::size_t>(ci.output_width) * 4;
        constexpr unsigned kRows = 16;
        band.resize(stride * kRows);
        JSAMPROW rows[kRows];
        for (unsigned k = 0; k < kRows; ++k) rows[k] = band.data() + stride * k;
        while (ci.output_scanline < ci.output_height) jpeg_read_scanlines(&ci, rows, kRows);
        jpeg_finish_decompress(&ci);
        size = {ci.output_width, ci.output_height};
    }
    jpeg_destroy_decompress(&ci);
    std::fclose(f);
    return size;
}

struct Photos {
    fs::path dir, photo;
    std::vector<fs::path> all;  // 200 names of the photo
};

void thumbnails(const Photos& ph, unsigned cores) {
    const fs::path& dir = ph.dir;
    const std::vector<fs::path>& photos = ph.all;
    // Warm the page cache for both.
    (void)preview::decode_image_file(ph.photo, 256);
    run("vipsthumbnail -s 256 '" + ph.photo.string() + "' -o '" + (dir / "out" / "warm.jpg").string() + "' > /dev/null 2>&1");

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
    std::printf("256-px thumbnail of a 24-megapixel JPEG, one at a time (%s):\n", bench::machine_load().c_str());
    std::printf("  vipsthumbnail (one process, one worker, 20 files): %7.1f ms wall per file (the floor)\n", one_vips);
    std::printf("  decode_image_file:                                %7.1f ms wall per file\n", one_ours);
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
    std::printf("200 thumbnails at once on %u cores (%s):\n", cores, bench::machine_load().c_str());
    std::printf("  vipsthumbnail, one process per core: %7.1f ms wall (the floor)\n", all_vips);
    std::printf("  the decode pool (%u workers):         %7.1f ms wall\n", cores, all_ours);
    std::printf("  ratio: %.2f (goal <= 1.2)\n", all_ours / all_vips);
}

void full_preview(const Photos& ph, unsigned cores) {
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
    const unsigned eighths = preview::jpeg_scale_eighths(6000, 4000, 2048);
    // The program's path: a decode on the pool's worker, its result through the channel, the upload
    // on this (the UI) thread. The pool also sets the allocator up as the program runs it.
    preview::PreviewState state = preview::PreviewState::make({}, std::make_shared<preview::DecodePool>(cores));
    Clock::time_point started, upload_started;
    double upload_wall = 0, upload_cpu_ms = 0, settled_cpu = 0;
    preview::UploadFn upload = [&](std::uint64_t key, std::uint32_t w, std::uint32_t h,
                                   std::span<const std::uint8_t> rgba) {
        upload_started = Clock::now();
        const double c = process_cpu_ms();
        if (w != 2048 || h != 1365) std::fprintf(stderr, "unexpected preview size\n");
        if (device_index && renderer.preview) {
            auto& d = gpu->devices[*device_index];
            renderer.preview->upload(d.device, d.queue, key, w, h, rgba);
        } else {
            std::vector<std::uint8_t> copy(rgba.begin(), rgba.end());  // the staging copy the upload makes
        }
        upload_wall = ms_since(upload_started);
        upload_cpu_ms = process_cpu_ms() - c;
        return preview::UploadAnswer{};
    };
    auto show = [&](std::uint64_t key) {
        state.cache.pending.insert(key);
        preview::spawn_image_preview_decode(state, key, ph.photo, 2048);
        settle(state, upload);
        settled_cpu = process_cpu_ms();
        // The frame that follows an upload hands the staging copy to the device, whose threads copy
        // it into the texture (lavapipe's work, aside); wait for that, so that it does not run
        // during the next measurements.
        if (device_index) {
            auto& d = gpu->devices[*device_index];
            d.queue.flush();
            d.device.wait_idle();
        }
    };
    // Warm the page cache, the pool's worker and the allocator.
    (void)floor_decode(ph.photo, eighths);
    show(999);
    constexpr int kPairs = 9;
    std::vector<double> decode_ms, upload_ms, total_ms, total_cpu, upload_cpu, floor_cpu;
    bench::PairedRatios wall, cpu;
    cpu.measure = "CPU time of all threads";
    preview::PixelSize floor_size;
    for (int r = 0; r < kPairs; ++r) {
        auto t = Clock::now();
        double c = process_cpu_ms();
        floor_size = floor_decode(ph.photo, eighths);
        const double f_ms = ms_since(t), f_cpu = process_cpu_ms() - c;
        floor_cpu.push_back(f_cpu);

        started = Clock::now();
        c = process_cpu_ms();
        show(1000 + static_cast<std::uint64_t>(r));
        const double all_cpu = settled_cpu - c;
        const double d_ms = std::chrono::duration<double, std::milli>(upload_started - started).count();
        decode_ms.push_back(d_ms);
        upload_ms.push_back(upload_wall);
        upload_cpu.push_back(upload_cpu_ms);
        total_ms.push_back(d_ms + upload_wall);
        // The CPU of every thread of the process between the request and the upload's end (the
        // device's copy, after it, is not counted).
        total_cpu.push_back(all_cpu);
        wall.add(f_ms, d_ms + upload_wall);
        cpu.add(f_cpu, all_cpu);
    }
    std::printf("full preview (2048 px) of the 24-megapixel JPEG (%s):\n", bench::machine_load().c_str());
    std::printf("  floor: libjpeg-turbo's scaled decode at %u/8 (%u x %u, straight to RGBA, no resampling, no colour "
                "management)\n", eighths, floor_size.width, floor_size.height);
    std::printf("  request to texture, wall: decoded %.1f ms + uploaded %.1f ms%s = %.1f ms (goal <= 150)\n",
                median(decode_ms), median(upload_ms), device_index ? "" : " (copy only, no device)", median(total_ms));
    std::printf("  CPU of all threads: %.1f ms (upload %.1f ms); the floor %.1f ms\n", median(total_cpu),
                median(upload_cpu), median(floor_cpu));
    wall.print("  wall time against the floor", "decode + upload");
    cpu.print("  CPU time against the floor", "decode + upload");
}

void pdf_pages(const fs::path& dir) {
    const fs::path big = dir / "thousand.pdf", one = dir / "one.pdf";
    std::ofstream(big, std::ios::binary) << test::make_pdf_pages(1000);
    std::ofstream(one, std::ios::binary) << test::make_pdf_pages(1);
    (void)preview::render_pdf_file(one, std::nullopt, 2048, 0);
    const double single = bench::median_ms(5, [&] { (void)preview::render_pdf_file(one, std::nullopt, 2048, 0); });
    preview::PdfRender first;
    const double first_ms = bench::median_ms(5, [&] { first = preview::render_pdf_file(big, std::nullopt, 2048, 0); });
    const double page500 = bench::median_ms(5, [&] { (void)preview::render_pdf_file(big, std::nullopt, 2048, 499); });
    std::printf("a 1,000-page PDF (%.1f MB; %s):\n", static_cast<double>(fs::file_size(big)) / 1e6,
                bench::machine_load().c_str());
    std::printf("  one page of a one-page document: %7.1f ms wall (the floor)\n", single);
    std::printf("  page count %u and page 1:         %7.1f ms wall, ratio %.2f\n", first.page_count.value_or(0), first_ms,
                first_ms / single);
    std::printf("  page 500:                        %7.1f ms wall, ratio %.2f (goal: about 1)\n", page500, page500 / single);
}

void memory(const Photos& ph, unsigned cores) {
    malloc_trim(0);
    const double before = resident_mib();
    {
        preview::PreviewState state = preview::PreviewState::make({}, std::make_shared<preview::DecodePool>(cores));
        preview::UploadFn nothing = [](std::uint64_t, std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) {
            return preview::UploadAnswer{};
        };
        for (int round = 0; round < 3; ++round) {
            preview::FrameRequests thumbs;
            for (const fs::path& p : ph.all)
                thumbs.images.push_back({p, preview::thumb_key(p) + static_cast<std::uint64_t>(round), 256});
            preview::start_decodes(state, thumbs);
            settle(state, nothing);
        }
        preview::FrameRequests full;
        for (std::size_t i = 0; i < 20; ++i) full.images.push_back({ph.all[i], preview::preview_key(ph.all[i]), 2048});
        preview::start_decodes(state, full);
        settle(state, nothing);
        std::printf("memory: %zu textures went through the cache\n", state.cache.sizes.size());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double after = resident_mib();
    std::printf("  resident before %.1f MiB, after %.1f MiB: %+.1f MiB (goal: a few MiB)\n", before, after, after - before);
}

}  // namespace

int main(int argc, char** argv) {
    auto wanted = [&](std::string_view item) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i)
            if (item == argv[i]) return true;
        return false;
    };
    const unsigned cores = std::thread::hardware_concurrency();
    std::printf("machine: %s\n", bench::machine_load().c_str());
    Photos ph;
    ph.dir = fs::temp_directory_path() / ("folvin-preview-bench-" + std::to_string(::getpid()));
    fs::create_directories(ph.dir / "photos");
    fs::create_directories(ph.dir / "out");
    ph.photo = ph.dir / "photo.jpg";
    if (wanted("thumbs") || wanted("full") || wanted("memory")) {
        const auto t0 = Clock::now();
        if (run("convert -size 1500x1000 plasma:fractal -seed 7 -resize 6000x4000! -attenuate 0.4 +noise Gaussian "
                "-quality 90 '" + ph.photo.string() + "'") != 0) {
            std::fprintf(stderr, "ImageMagick's convert is needed to make the photo\n");
            return 1;
        }
        std::printf("photo: 6000 x 4000, %.1f MB, made in %.1f s wall\n",
                    static_cast<double>(fs::file_size(ph.photo)) / 1e6, ms_since(t0) / 1000);
        for (int i = 0; i < 200; ++i) {
            const fs::path p = ph.dir / "photos" / ("p" + std::to_string(1000 + i) + ".jpg");
            fs::create_hard_link(ph.photo, p);
            ph.all.push_back(p);
        }
    }
    if (wanted("thumbs")) thumbnails(ph, cores);
    if (wanted("full")) full_preview(ph, cores);
    if (wanted("pdf")) pdf_pages(ph.dir);
    if (wanted("memory")) memory(ph, cores);
    fs::remove_all(ph.dir);
    return 0;
}
