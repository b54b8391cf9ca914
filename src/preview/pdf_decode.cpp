#include "preview/pdf_decode.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include <unistd.h>

#include "platform/loaded_libraries.h"
#include "platform/log.h"
#include "platform/regular_file.h"
#include "preview/module/pdf_module.h"
#include "preview/preview_cache.h"

// The PDF module's shared object, built into the program by the build (see src/preview/CMakeLists.txt).
extern "C" const unsigned char folvin_pdf_image_start[];
extern "C" const unsigned char folvin_pdf_image_end[];

namespace folvin::preview {

namespace {

// PDF files are read whole; poppler takes at most an int's worth of bytes.
constexpr std::uint64_t kMaxPdfBytes = 1ull << 30;

// The library's messages go to the log as its warnings (never to the terminal).
void on_poppler_message(const char* text, std::size_t size) {
    platform::log_message(platform::LogLevel::warn, "poppler", std::string_view(text, size));
}

// The module, opened by the first page rendered; without it (it cannot be opened, or poppler is not
// installed) every document fails as an unreadable file does, and the log says why once.
const FolvinPdfModule* pdf_module() {
    static const FolvinPdfModule* const module = []() -> const FolvinPdfModule* {
        const std::span<const unsigned char> image(folvin_pdf_image_start, folvin_pdf_image_end);
        auto lib = platform::open_library_image("folvin-pdf", image);
        const FolvinPdfModule* (*entry)() = nullptr;
        if (lib && lib->bind(entry, "folvin_pdf_module") && entry()->version == kFolvinPdfModuleVersion) {
            const FolvinPdfModule* m = entry();
            m->set_message_sink(on_poppler_message);
            return m;
        }
        platform::log_message(platform::LogLevel::warn, "preview",
                              "PDF pages unavailable: " + (lib ? std::string("the module does not match") : lib.error()));
        return nullptr;
    }();
    return module;
}

// Each object the module gives, handed back to its free function once done with.
template <void (*FolvinPdfModule::*Free)(void*)>
struct ModuleObject {
    const FolvinPdfModule* module;
    void* object;
    ModuleObject(const FolvinPdfModule* m, void* o) : module(m), object(o) {}
    ModuleObject(const ModuleObject&) = delete;
    ModuleObject& operator=(const ModuleObject&) = delete;
    ~ModuleObject() {
        if (object) (module->*Free)(object);
    }
};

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
                           std::uint32_t target, std::uint32_t page) {
    PdfRender out;
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return out;
    const FolvinPdfModule* m = pdf_module();
    if (!m) return out;
    std::string secret = password.value_or(std::string());
    // The typed password may be the owner's or the user's: both are tried.
    int locked = 0;
    ModuleObject<&FolvinPdfModule::free_document> doc(
        m, m->open_document(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), secret.data(),
                            secret.size(), &locked));
    wipe_secret(secret);
    if (locked) {
        out.needs_password = true;
        return out;
    }
    if (!doc.object) return out;
    const int pages = m->page_count(doc.object);
    if (pages <= 0) return out;
    const auto count = static_cast<std::uint32_t>(pages);
    if (page >= count) return out;
    ModuleObject<&FolvinPdfModule::free_page> p(m, m->open_page(doc.object, static_cast<int>(page)));
    if (!p.object) return out;
    double w = 0, h = 0;
    if (!m->page_size(p.object, &w, &h)) return out;
    const std::optional<PdfRasterSize> size = pdf_raster_size(w, h, target);
    // A hostile page size would otherwise ask for gigabytes of raster.
    if (!size || !pdf_raster_fits(*size)) return out;
    const double scale = std::clamp(static_cast<double>(target) / std::max(w, h), 0.02, 8.0);
    const unsigned char* data = nullptr;
    int width = 0, height = 0, stride = 0;
    ModuleObject<&FolvinPdfModule::free_image> img(
        m, m->render_page(p.object, 72.0 * scale, static_cast<int>(size->width), static_cast<int>(size->height), &data,
                          &width, &height, &stride));
    if (!img.object || width <= 0 || height <= 0) return out;
    const auto iw = static_cast<std::uint32_t>(width), ih = static_cast<std::uint32_t>(height);
    if (static_cast<std::uint64_t>(iw) * ih > kMaxPixels) return out;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(iw) * ih * 4);
    for (std::uint32_t y = 0; y < ih; ++y) {
        const auto* in = data + static_cast<std::ptrdiff_t>(y) * stride;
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
                          std::uint32_t target, std::uint32_t page) {
    const auto file = platform::open_regular_file(path);
    if (!file || file->version.size == 0 || file->version.size > kMaxPdfBytes) return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file->version.size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(file->fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        done += static_cast<std::size_t>(n);
    }
    if (!file->unchanged()) return {};
    return render_pdf_bytes(bytes, password, target, page);
}

}  // namespace folvin::preview
