/*
 * Walks the first TIFF directory of an APP1 payload for the orientation tag, answering 1 whenever
 * the data is absent, malformed or out of range.
 */
#include "preview/exif.h"

#include <cstring>

namespace folvin::preview {

int exif_orientation(std::span<const std::uint8_t> app1) {
    static constexpr std::uint8_t kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    // Six header bytes plus the eight-byte TIFF header make the fixed reads below stay in bounds.
    if (app1.size() < 6 + 8 || std::memcmp(app1.data(), kHeader, 6) != 0) return 1;
    const std::span<const std::uint8_t> tiff = app1.subspan(6);
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        little = false;
    else
        return 1;
    // Neither reader checks bounds, so callers must do so first. Bytes 00 06 read as 6 big-endian
    // but 1536 little-endian.
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return little ? (tiff[at] | (tiff[at + 1] << 8)) : ((tiff[at] << 8) | tiff[at + 1]);
    };
    auto u32 = [&](std::size_t at) -> std::uint64_t {
        return little ? (static_cast<std::uint64_t>(u16(at)) | (static_cast<std::uint64_t>(u16(at + 2)) << 16))
                      : ((static_cast<std::uint64_t>(u16(at)) << 16) | static_cast<std::uint64_t>(u16(at + 2)));
    };
    if (u16(2) != 42) return 1;
    const std::uint64_t ifd = u32(4);
    if (ifd > tiff.size() || tiff.size() - ifd < 2) return 1;
    const std::uint32_t count = u16(static_cast<std::size_t>(ifd));
    for (std::uint32_t i = 0; i < count; ++i) {
        // Entries are 12 bytes each after the two-byte count: with ifd = 8, entry 1 starts at 22.
        const std::uint64_t entry = ifd + 2 + static_cast<std::uint64_t>(i) * 12;
        if (entry + 12 > tiff.size()) return 1;
        const auto at = static_cast<std::size_t>(entry);
        if (u16(at) != 0x0112) continue;
        // SHORT, one value, stored in the entry itself.
        if (u16(at + 2) != 3) return 1;
        // A SHORT fills the first two bytes of the four-byte value field in either byte order.
        const std::uint32_t v = u16(at + 8);
        return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
    }
    return 1;
}

}  // namespace folvin::preview
