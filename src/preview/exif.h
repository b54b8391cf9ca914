#pragma once
// The orientation tag of a JPEG's EXIF block (APP1 "Exif\0\0" followed by a TIFF structure).
#include <cstdint>
#include <span>

namespace folvin::preview {

// The orientation (1 to 8) of IFD0, or 1 when the block holds none or is damaged. `app1` is the
// marker's payload, starting with "Exif\0\0".
int exif_orientation(std::span<const std::uint8_t> app1);

}  // namespace folvin::preview
