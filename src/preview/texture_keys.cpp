/*
 * Derives the 64-bit preview keys by hashing with SipHash-1-3. The path overloads hash the path
 * once and pass the result to the XOR derivations in the header, so a caller already holding the
 * path's key gets the same value there. stamped_key hashes a finished key again together with the
 * file's stamp.
 */
#include "preview/texture_keys.h"

#include "base/siphash.h"

namespace folvin::preview {

std::uint64_t preview_key(const std::filesystem::path& path) {
    base::SipHash13 h;
    // The bytes are hashed as the path stores them, with no normalisation: "a/b" and "a//b" get
    // different keys.
    const std::string& bytes = path.native();
    h.update(bytes.data(), bytes.size());
    return h.finish();
}

std::uint64_t thumb_key(const std::filesystem::path& path) { return thumb_key_of(preview_key(path)); }

std::uint64_t pdf_page_key(const std::filesystem::path& path, std::uint32_t page) {
    return pdf_page_key_of(preview_key(path), page);
}

std::uint64_t pdf_thumb_key(const std::filesystem::path& path) { return pdf_thumb_key_of(preview_key(path)); }

std::uint64_t stamped_key(std::uint64_t path_key, const FileStamp& stamp) {
    if (stamp == FileStamp{}) return path_key;
    base::SipHash13 h;
    h.update(&path_key, sizeof path_key);
    h.update(&stamp.size, sizeof stamp.size);
    h.update(&stamp.modified, sizeof stamp.modified);
    return h.finish();
}

std::uint64_t large_icon_key(const files::IconKey& icon) {
    base::SipHash13 h;
    const auto kind = static_cast<std::uint8_t>(icon.kind);
    h.update(&kind, 1);
    // The length goes in ahead of the extension, and just ext_len bytes of it are hashed, so
    // leftover bytes behind it cannot change the key.
    h.update(&icon.ext_len, 1);
    h.update(&icon.drive_id, sizeof icon.drive_id);
    h.update(icon.ext.data(), icon.ext_len);
    return h.finish() ^ kLargeIconTag;
}

}  // namespace folvin::preview
