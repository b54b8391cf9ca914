#pragma once
// The 64-bit keys under which previews live: textures on the GPU (full image, thumbnail, PDF page,
// PDF thumbnail, large system icon) and text previews. Every key comes from the path's own key by
// XOR with an 8-byte tag, so the kinds of one path never share a key. Keys are never stored on disk.
#include <cstdint>
#include <filesystem>

#include "files/file_types.h"

namespace folvin::preview {

inline constexpr std::uint64_t kThumbTag = 0x7468756D625F3235ull;     // "thumb_25"
inline constexpr std::uint64_t kPdfPageTag = 0x5044465F70675F00ull;   // "PDF_pg_\0"
inline constexpr std::uint64_t kPdfThumbTag = 0x5044465F74686D62ull;  // "PDF_thmb"
inline constexpr std::uint64_t kLargeIconTag = 0x6C6172675F69636Eull; // "larg_icn"
inline constexpr std::uint64_t kPageFactor = 0x9E3779B97F4A7C15ull;

// SipHash-1-3 with zero keys over the path's bytes: full image, text preview, PDF page count and
// password state of a document.
std::uint64_t preview_key(const std::filesystem::path& path);
// The 256-px image thumbnail.
std::uint64_t thumb_key(const std::filesystem::path& path);
// The 2048-px rendering of one PDF page.
std::uint64_t pdf_page_key(const std::filesystem::path& path, std::uint16_t page);
// The 256-px rendering of a PDF's first page.
std::uint64_t pdf_thumb_key(const std::filesystem::path& path);
// The large system icon of a file type, folder or drive.
std::uint64_t large_icon_key(const files::IconKey& icon);

// The same derivations from a path's key already computed.
constexpr std::uint64_t thumb_key_of(std::uint64_t path_key) { return path_key ^ kThumbTag; }
constexpr std::uint64_t pdf_page_key_of(std::uint64_t path_key, std::uint16_t page) {
    return path_key ^ kPdfPageTag ^ (static_cast<std::uint64_t>(page) * kPageFactor);
}
constexpr std::uint64_t pdf_thumb_key_of(std::uint64_t path_key) { return path_key ^ kPdfThumbTag; }

}  // namespace folvin::preview
