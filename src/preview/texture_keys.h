#pragma once
// The 64-bit keys under which previews live: textures on the GPU (full image, thumbnail, PDF page,
// PDF thumbnail, large system icon) and text previews. Every key comes from the path's own key by
// XOR with an 8-byte tag, so the kinds of one path never share a key. Keys are never stored on disk.
//
// A path's key names what a view shows for the path; the file's size and modification time mixed in
// (stamped_key) name one version of it: results and failures are kept under that one, so a file
// changed on disk is decoded again and one that failed is tried again once it changes.
#include <cstdint>
#include <filesystem>

#include "files/entry.h"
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
std::uint64_t pdf_page_key(const std::filesystem::path& path, std::uint32_t page);
// The 256-px rendering of a PDF's first page.
std::uint64_t pdf_thumb_key(const std::filesystem::path& path);
// The large system icon of a file type, folder or drive.
std::uint64_t large_icon_key(const files::IconKey& icon);

// What a file's previews are made from (files::FileStamp).
using files::FileStamp;
using files::file_stamp;

// The key of one version of a path's preview of any kind above: SipHash-1-3 with zero keys over the
// path's key, the size and the time. The empty stamp leaves the path's key as it is.
std::uint64_t stamped_key(std::uint64_t path_key, const FileStamp& stamp);

// The same derivations from a path's key already computed.
constexpr std::uint64_t thumb_key_of(std::uint64_t path_key) { return path_key ^ kThumbTag; }
constexpr std::uint64_t pdf_page_key_of(std::uint64_t path_key, std::uint32_t page) {
    return path_key ^ kPdfPageTag ^ (static_cast<std::uint64_t>(page) * kPageFactor);
}
constexpr std::uint64_t pdf_thumb_key_of(std::uint64_t path_key) { return path_key ^ kPdfThumbTag; }

}  // namespace folvin::preview
