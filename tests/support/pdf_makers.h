#pragma once
// PDF documents written at test time: pages of given sizes (and rotations), each filled with one
// colour, and encrypted copies made with qpdf.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace folvin::test {

struct PdfPage {
    double width = 595, height = 842;
    int rotate = 0;
    std::array<double, 3> colour{1, 0, 0};
};

std::string make_pdf(const std::vector<PdfPage>& pages);
// n pages of one size and colour (all pages share one content stream); the last one may be another.
std::string make_pdf_pages(std::size_t n, PdfPage page = {}, std::optional<PdfPage> last = std::nullopt);

// qpdf's 256-bit encryption of `in` into `out`; false when qpdf is missing or fails.
bool qpdf_encrypt(const std::filesystem::path& in, const std::filesystem::path& out, const std::string& user,
                  const std::string& owner);
bool have_qpdf();

}  // namespace folvin::test
