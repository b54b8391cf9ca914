#include "render/icons.h"

#include <algorithm>
#include <cmath>

#include "platform/thread_name.h"
#include "platform/wake.h"

namespace folvin::render {

// ---- Stand-in glyphs ----

namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

// Paints the shape `inside` (a predicate on a point in a 16 × 16 design square) over the image,
// with 4 × 4 samples per pixel for smooth edges; straight alpha, "over".
template <class Inside>
void paint(IconImage& img, Rgb color, Inside inside) {
    // One scale serves both axes, so the image must be square. At width 32 a pixel spans 0.5
    // design units, and its first sample lies at 0.0625.
    const double unit = 16.0 / img.width;
    for (std::uint32_t y = 0; y < img.height; ++y) {
        for (std::uint32_t x = 0; x < img.width; ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    hits += inside((x + (sx + 0.5) / 4.0) * unit, (y + (sy + 0.5) / 4.0) * unit) ? 1 : 0;
                }
            }
            // Untouched pixels keep their value. This also keeps oa above zero, which mix divides
            // by.
            if (hits == 0) continue;
            const double a = hits / 16.0;
            std::uint8_t* p = &img.rgba[(std::size_t(y) * img.width + x) * 4];
            const double da = p[3] / 255.0;
            // Half coverage (8 hits) over an opaque pixel gives 0.5 + 1 × 0.5 = 1 and an even
            // blend. Over a transparent pixel it gives 0.5 with the pure colour, so edges get no
            // dark fringe.
            const double oa = a + da * (1 - a);
            auto mix = [&](std::uint8_t under, std::uint8_t over) {
                return std::uint8_t(std::lround((over * a + under * da * (1 - a)) / oa));
            };
            p[0] = mix(p[0], color.r);
            p[1] = mix(p[1], color.g);
            p[2] = mix(p[2], color.b);
            p[3] = std::uint8_t(std::lround(oa * 255));
        }
    }
}

bool in_rounded(double x, double y, double x0, double y0, double x1, double y1, double r) {
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    // The nearest point of the rectangle shrunk by r is the centre for the corner test; along
    // straight edges the distance is at most r anyway. Both sides must be at least 2r long, or
    // clamp gets reversed bounds.
    const double cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

}  // namespace

IconImage fallback_icon_image(IconGlyph glyph, std::uint32_t size) {
    IconImage img;
    size = std::max<std::uint32_t>(size, 1);
    img.width = img.height = size;
    img.rgba.assign(std::size_t(size) * size * 4, 0);
    if (glyph == IconGlyph::folder) {
        const Rgb back{0x4a, 0x7f, 0xc9}, front{0x7a, 0xab, 0xec};
        // The tab reaches down to 6 while the body starts at 4, so the two overlap without a seam.
        // The front is painted later and covers the lower part.
        paint(img, back, [](double x, double y) {
            return in_rounded(x, y, 1, 2.5, 7.5, 6, 1) || in_rounded(x, y, 1, 4, 15, 14, 1.2);
        });
        paint(img, front, [](double x, double y) { return in_rounded(x, y, 1, 6.5, 15, 14, 1.2); });
    } else {
        // A page whose top-right corner is folded down: outline, paper, then the fold.
        constexpr double l = 2.5, r = 13.5, t = 1, b = 15, c = 4;
        const Rgb line{0x80, 0x86, 0x90}, paper{0xf4, 0xf5, 0xf7};
        paint(img, line, [=](double x, double y) {
            return x >= l && x <= r && y >= t && y <= b && x - (r - c) <= y - t;
        });
        paint(img, paper, [=](double x, double y) {
            // Shifting the 45° edge down by 1.414 moves it 1 unit at right angles, so the outline
            // is as wide there as on the straight sides.
            return x >= l + 1 && x <= r - 1 && y >= t + 1 && y <= b - 1 && x - (r - c) <= y - t - 1.414;
        });
        paint(img, line, [=](double x, double y) { return x >= r - c && y <= t + c && x - (r - c) <= y - t; });
    }
    return img;
}

IconThemeSource user_icon_theme_source() {
    // Deferred in a lambda so that the theme lookup runs where the source is called, on the loader
    // thread, not where the loader is built.
    return [] { return platform::load_icon_theme(platform::user_icon_theme_name(), platform::icon_base_dirs()); };
}

// ---- The loader thread ----

namespace {

// Holds its own reference to the shared block, so the block outlives an IconLoader destroyed
// during a job. The lock is released for theme building, name lookup and decoding, so requests are
// not held up by them.
void run_loader(const std::shared_ptr<IconLoader::Shared>& shared) {
    IconThemeSource source;
    {
        std::lock_guard lock(shared->mutex);
        source = shared->theme_source;
    }
    const platform::IconTheme theme = source ? source() : platform::IconTheme{};
    for (;;) {
        IconLoadJob job;
        {
            std::unique_lock lock(shared->mutex);
            shared->changed.wait(lock, [&] { return shared->stop || !shared->jobs.empty(); });
            if (shared->stop) return;
            job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
            // Set under the same lock as the pop; otherwise wait_idle could see an empty queue
            // while this job is still unanswered.
            shared->busy = true;
        }
        IconLoadResult result{job.ticket, std::nullopt};
        const std::vector<std::string> names = job.names ? job.names() : std::vector<std::string>{};
        if (auto file = theme.find(names, int(job.size))) result.image = platform::load_icon_file(*file, job.size);
        bool first = false;
        std::function<void()> wake;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->stop) return;
            // Only the step from empty to non-empty wakes the owner, because take_results empties
            // the whole list. Three results finished before a take cause one wake.
            first = shared->results.empty();
            shared->results.push_back(std::move(result));
            shared->busy = false;
            wake = shared->wake;
        }
        // The loader and wait_idle callers share this condition variable, so waking just one
        // waiter could pick the wrong one.
        shared->changed.notify_all();
        if (first) {
            if (wake) wake();
            else platform::wake();
        }
    }
}

}  // namespace

IconLoader::IconLoader(IconThemeSource source, std::function<void()> wake) : shared(std::make_shared<Shared>()) {
    shared->theme_source = std::move(source);
    shared->wake = std::move(wake);
}

IconLoader::~IconLoader() {
    // A moved-from loader has no shared block and nothing to stop.
    if (!shared) return;
    {
        std::lock_guard lock(shared->mutex);
        shared->stop = true;
    }
    shared->changed.notify_all();
}

bool IconLoader::start() {
    if (started) return true;
    if (!shared) return false;
    started = platform::spawn_named_thread("icon-load", [s = shared] { run_loader(s); });
    return started;
}

void IconLoader::request(IconLoadJob job) {
    // When the thread cannot be started the job is dropped without a result, and the next request
    // tries to start it again.
    if (!shared || !start()) return;
    {
        std::lock_guard lock(shared->mutex);
        shared->jobs.push_back(std::move(job));
    }
    shared->changed.notify_all();
}

std::vector<IconLoadResult> IconLoader::take_results() {
    std::vector<IconLoadResult> out;
    if (!shared) return out;
    std::lock_guard lock(shared->mutex);
    out.swap(shared->results);
    return out;
}

bool IconLoader::has_results() const {
    if (!shared) return false;
    std::lock_guard lock(shared->mutex);
    return !shared->results.empty();
}

bool IconLoader::wait_idle(std::chrono::milliseconds timeout) const {
    if (!shared) return true;
    std::unique_lock lock(shared->mutex);
    // Idle means answered, not collected: results may still be waiting for take_results.
    return shared->changed.wait_for(lock, timeout, [&] { return shared->jobs.empty() && !shared->busy; });
}

// ---- Placing ----

std::pair<IconPlacement, std::uint32_t> place_icon(IconAtlas& atlas, gpu::Queue& queue, const IconImage& image) {
    const std::uint32_t side = atlas.packer.size;
    // These checks come before packing because prepare_icons empties the atlas and retries on
    // atlas_full, which would be useless for an image that can never fit.
    if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t(image.width) * image.height * 4 ||
        image.width >= side || image.height >= side) {
        return {IconPlacement::unusable, 0};
    }
    const auto slot = atlas.add(queue, image.width, image.height, image.rgba);
    if (!slot) return {IconPlacement::atlas_full, 0};
    return {IconPlacement::placed, *slot};
}

}  // namespace folvin::render
