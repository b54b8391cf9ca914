#pragma once
// What a file is previewed as, decided from its path alone (never from its content): an image, a
// text file or a PDF document. Anything else has no preview.
#include <filesystem>

namespace folvin::files {
struct FileEntry;
}

namespace folvin::preview {

// png, jpg, jpeg, gif, bmp, webp, ico (ASCII case ignored).
bool is_image_file(const std::filesystem::path& path);
// The extension "pdf", ASCII case ignored.
bool is_pdf_file(const std::filesystem::path& path);
// Not an image, and a listed text extension or a listed whole file name (ASCII case ignored). A name
// or extension that is not valid UTF-8 is never text.
bool is_text_file(const std::filesystem::path& path);

// Whether a row's content may be read for a preview or thumbnail: neither a folder nor a device, a
// socket or a FIFO (whose reader would wait for a writer). Such rows show their icon.
bool is_readable_row(const files::FileEntry& e);

}  // namespace folvin::preview
