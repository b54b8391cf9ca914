#include "preview/pdf_decode.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include "platform/log.h"
#include "preview/preview_cache.h"

namespace folvin::preview {

namespace {

// PDF files are read whole; poppler takes at most an int's worth of bytes.
constexpr std::uint64_t kMaxPdfBytes = 1ull << 30;

// The library's messages go to the log as its warnings (never to the terminal).
void on_poppler_message(const std::string& message, void*) {
    platform::log_message(platform::LogLevel::warn, "poppler", message);
}

void route_poppler_messages() {
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function(on_poppler_message, nullptr); });
}

}  // namespace

std::optional<PdfRasterSize> pdf_raster_size(double w, double h, std::uint32_t target) {
    if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0)) return std::nullopt;
    const double s = std::clamp(static_cast<double>(target) / std::max(w, h), 0.02, 8.0);
    const double rw = std::clamp(std::floor(w * s), 0.0, 65535.0);
    const double rh = std::clamp(std::floor(h * s), 0.0, 65535.0);
    return PdfRasterSize{static_cast<std::uint32_t>(rw), static_cast<std::uint32_t>(rh)};
}

bool pdf_raster_fits(PdfRasterSize size) {
    return size.width > 0 && size.height > 0 && static_cast<std::uint64_t>(size.width) * size.height <= kMaxPixels;
}

PdfRender render_pdf_bytes(std::span<const std::uint8_t> bytes, const std::optional<std::string>& password,
                           std::uint32_t target, std::uint16_t page) {
    route_poppler_messages();
    PdfRender out;
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return out;
    std::string secret = password.value_or(std::string());
    // The typed password may be the owner's or the user's: both are tried.
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(
        reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), secret, secret));
    wipe_secret(secret);
    if (!doc) return out;
    if (doc->is_locked()) {
        out.needs_password = true;
        return out;
    }
    const int pages = doc->pages();
    if (pages <= 0) return out;
    const auto count = static_cast<std::uint16_t>(std::min(pages, 65535));
    if (page >= count) return out;
    std::unique_ptr<poppler::page> p(doc->create_page(page));
    if (!p) return out;
    const poppler::rectf box = p->page_rect(poppler::crop_box);
    double w = box.width(), h = box.height();
    const poppler::page::orientation_enum o = p->orientation();
    if (o == poppler::page::landscape || o == poppler::page::seascape) std::swap(w, h);
    const std::optional<PdfRasterSize> size = pdf_raster_size(w, h, target);
    // A hostile page size would otherwise ask for gigabytes of raster.
    if (!size || !pdf_raster_fits(*size)) return out;
    const double scale = std::clamp(static_cast<double>(target) / std::max(w, h), 0.02, 8.0);
    poppler::page_renderer renderer;
    renderer.set_paper_color(0xFFFFFFFF);
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    const poppler::image img = renderer.render_page(p.get(), 72.0 * scale, 72.0 * scale, 0, 0,
                                                    static_cast<int>(size->width), static_cast<int>(size->height));
    if (!img.is_valid() || img.width() <= 0 || img.height() <= 0) return out;
    const auto iw = static_cast<std::uint32_t>(img.width()), ih = static_cast<std::uint32_t>(img.height());
    if (static_cast<std::uint64_t>(iw) * ih > kMaxPixels || img.format() != poppler::image::format_argb32) return out;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(iw) * ih * 4);
    const int stride = img.bytes_per_row();
    const char* data = img.const_data();
    for (std::uint32_t y = 0; y < ih; ++y) {
        const auto* in = reinterpret_cast<const std::uint8_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        std::uint8_t* o = rgba.data() + static_cast<std::size_t>(y) * iw * 4;
        for (std::uint32_t x = 0; x < iw; ++x) {
            // 0xAARRGGBB in memory order B, G, R, A; the page is opaque on its white paper.
            o[4 * x + 0] = in[4 * x + 2];
            o[4 * x + 1] = in[4 * x + 1];
            o[4 * x + 2] = in[4 * x + 0];
            o[4 * x + 3] = 255;
        }
    }
    out.pixels = std::move(rgba);
    out.width = iw;
    out.height = ih;
    out.page_count = count;
    return out;
}

PdfRender render_pdf_file(const std::filesystem::path& path, const std::optional<std::string>& password,
                          std::uint32_t target, std::uint16_t page) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat before{};
    if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode) || before.st_size <= 0 ||
        static_cast<std::uint64_t>(before.st_size) > kMaxPdfBytes)
        return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(before.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        done += static_cast<std::size_t>(n);
    }
    struct stat after{};
    if (::fstat(fd, &after) != 0 || after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
        after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
        return {};
    return render_pdf_bytes(bytes, password, target, page);
}

}  // namespace folvin::preview
