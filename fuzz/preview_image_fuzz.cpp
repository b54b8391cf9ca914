// Fuzzes the image decoders: header sniffing, PNG, JPEG (with EXIF and ICC), GIF, WebP, BMP and ICO
// (the program's own decoder), and the DIB reader directly. Any bytes must decode or fail cleanly;
// a picture is never larger than asked, and its pixels fill it exactly.
// fuzz-deps: preview
// fuzz-max-len: 65536
#include <cstddef>
#include <cstdint>
#include <span>

#include "preview/byte_source.h"
#include "preview/exif.h"
#include "preview/image_decode.h"
#include "preview/image_formats.h"

#include "fuzz_fail.h"

using namespace folvin::preview;
using folvin::fuzz::fail;

namespace {

void check(const DecodeOutcome& out, std::uint32_t target) {
    if (!out) return;
    if (out->width == 0 || out->height == 0) fail("a decoded picture with a zero side");
    if (out->width > target || out->height > target) fail("a decoded picture larger than asked");
    if (out->rgba.size() != static_cast<std::size_t>(out->width) * out->height * 4) fail("pixels do not fill the picture");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = folvin::fuzz::split_selector(data, size);
    if (!input) return 0;
    const std::uint8_t sel = input->selector;
    const std::span<const std::uint8_t> rest = input->rest;
    static constexpr const char* kExtensions[8] = {"png", "jpg", "gif", "webp", "bmp", "ico", "", "txt"};
    const std::uint32_t target = (sel & 8) ? 2048 : 64;
    check(decode_image_bytes(rest, target, kExtensions[sel & 7]), target);
    if (sel & 16) {
        ByteSource src = ByteSource::of_memory(rest);
        check(decode_dib(src, 0, 0, (sel & 32) != 0, target, {}), target);
    }
    const int o = exif_orientation(rest);
    if (o < 1 || o > 8) fail("an orientation outside 1..8");
    return 0;
}
