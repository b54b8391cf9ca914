#pragma once
// PDF pages rendered to RGBA through poppler-cpp: a page at a target size (its long side), the
// document's page count, and the outcome of its password.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace folvin::preview {

struct PdfRender {
    std::optional<std::vector<std::uint8_t>> pixels;  // RGBA, rows top to bottom
    std::uint32_t width = 0, height = 0;
    std::optional<std::uint32_t> page_count;
    bool needs_password = false;
};

// The size of a page's raster at a target: scale = target / the long side in points, clamped to
// [0.02, 8]; each side floor(points × scale), at most 65,535.
struct PdfRasterSize {
    std::uint32_t width = 0, height = 0;
};
std::optional<PdfRasterSize> pdf_raster_size(double width_points, double height_points, std::uint32_t target);
// A raster with no zero side and at most kMaxPixels pixels.
bool pdf_raster_fits(PdfRasterSize size);

// Renders page `page` of the document in `bytes`. A document that the password (or the empty one)
// does not open answers needs_password; any other failure no pixels. The password is used and
// forgotten: it is never logged.
PdfRender render_pdf_bytes(std::span<const std::uint8_t> bytes, const std::optional<std::string>& password,
                           std::uint32_t target, std::uint32_t page);

// The same for a file, read whole first; a file that changes while it is read fails.
PdfRender render_pdf_file(const std::filesystem::path& path, const std::optional<std::string>& password,
                          std::uint32_t target, std::uint32_t page);

}  // namespace folvin::preview
