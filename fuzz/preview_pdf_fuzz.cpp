// Fuzzes PDF opening and page rendering through poppler with and without a password: any bytes must
// render or fail cleanly, a raster never exceeds the pixel limit and fills its size exactly.
// fuzz-deps: preview
// fuzz-max-len: 65536
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "preview/pdf_decode.h"
#include "preview/preview_cache.h"

#include "fuzz_fail.h"

using namespace folvin::preview;
using folvin::fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = folvin::fuzz::split_selector(data, size);
    if (!input) return 0;
    const std::uint8_t sel = input->selector;
    const std::span<const std::uint8_t> rest = input->rest;
    std::optional<std::string> password;
    if (sel & 1) password = std::string();
    if (sel & 2) password = std::string("secret");
    const PdfRender r = render_pdf_bytes(rest, password, (sel & 4) ? 256 : 64, static_cast<std::uint32_t>(sel >> 5));
    if (r.pixels) {
        if (r.needs_password) fail("pixels and a password notice at once");
        if (static_cast<std::uint64_t>(r.width) * r.height > kMaxPixels) fail("a raster over the pixel limit");
        if (r.pixels->size() != static_cast<std::size_t>(r.width) * r.height * 4) fail("pixels do not fill the raster");
        if (!r.page_count) fail("a rendered page without the page count");
    }
    return 0;
}
