#pragma once
// The PDF module's interface: plain C functions over poppler-cpp, in a shared module built into the
// program and opened on the first PDF page (poppler and the thirty libraries it pulls are not linked).
// Each call that returns an object gives it to the caller, who hands it back to the matching free.
#include <stddef.h>
#include <stdint.h>

extern "C" {

struct FolvinPdfModule {
    // This interface's version; a module of another version is not used.
    uint32_t version;
    // Where poppler's messages go (never to the terminal).
    void (*set_message_sink)(void (*sink)(const char* text, size_t size));
    // The document in `bytes` opened with the password (tried as the owner's and the user's); null when
    // it is not a document. *locked is set when the password does not open it.
    void* (*open_document)(const char* bytes, int size, const char* password, size_t password_size, int* locked);
    int (*page_count)(void* document);
    // Page `index`, null when there is none.
    void* (*open_page)(void* document, int index);
    // The page's crop box in points, sides swapped for a page turned a quarter; 0 when it has none.
    int (*page_size)(void* page, double* width, double* height);
    // The page rendered at `dpi` into `width` × `height` pixels on white, antialiased, as 0xAARRGGBB
    // words; null on failure. *data stays valid until the image is freed.
    void* (*render_page)(void* page, double dpi, int width, int height, const unsigned char** data, int* out_width,
                         int* out_height, int* stride);
    void (*free_image)(void* image);
    void (*free_page)(void* page);
    void (*free_document)(void* document);
};

inline constexpr uint32_t kFolvinPdfModuleVersion = 1;

// The module's one exported symbol.
const FolvinPdfModule* folvin_pdf_module();
}
