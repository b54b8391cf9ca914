// The PDF module: poppler-cpp behind the plain functions of pdf_module.h. Built as its own shared
// module; nothing else of the program is linked into it.
#include "preview/module/pdf_module.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <string.h>

#include <new>
#include <utility>
#include <string>

namespace {

void (*g_sink)(const char*, size_t) = nullptr;

// The sink gets a pointer and a length that hold only during the call, so one that keeps the text
// has to copy it. With no sink set the message is dropped.
void on_message(const std::string& message, void*) {
    if (g_sink) g_sink(message.data(), message.size());
}

void set_message_sink(void (*sink)(const char*, size_t)) {
    g_sink = sink;
    poppler::set_debug_error_function(on_message, nullptr);
}

void* open_document(const char* bytes, int size, const char* password, size_t password_size, int* locked) {
    *locked = 0;
    std::string secret(password, password_size);
    // The one password is given as both the owner's and the user's. Poppler reads the bytes in
    // place, so the caller must keep them alive until free_document.
    poppler::document* doc = poppler::document::load_from_raw_data(bytes, size, secret, secret);
    // Unlike a plain memset just before destruction, explicit_bzero is not optimised away, so this
    // copy of the password is really cleared.
    explicit_bzero(secret.data(), secret.size());
    if (!doc) return nullptr;
    if (doc->is_locked()) {
        *locked = 1;
        // A locked document is freed here: the caller gets null with *locked = 1 and has nothing
        // to hand back.
        delete doc;
        return nullptr;
    }
    return doc;
}

int page_count(void* document) { return static_cast<poppler::document*>(document)->pages(); }

void* open_page(void* document, int index) { return static_cast<poppler::document*>(document)->create_page(index); }

int page_size(void* page, double* width, double* height) {
    auto* p = static_cast<poppler::page*>(page);
    const poppler::rectf box = p->page_rect(poppler::crop_box);
    double w = box.width(), h = box.height();
    const poppler::page::orientation_enum o = p->orientation();
    // The box is measured before the page is turned: a 612 × 792 page turned a quarter reports 792
    // × 612. An upside-down page keeps its sides.
    if (o == poppler::page::landscape || o == poppler::page::seascape) std::swap(w, h);
    *width = w;
    *height = h;
    return 1;
}

void* render_page(void* page, double dpi, int width, int height, const unsigned char** data, int* out_width,
                  int* out_height, int* stride) {
    poppler::page_renderer renderer;
    renderer.set_paper_color(0xFFFFFFFF);
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    auto* img = new (std::nothrow)
        poppler::image(renderer.render_page(static_cast<poppler::page*>(page), dpi, dpi, 0, 0, width, height));
    if (!img) return nullptr;
    // Callers read *data as four bytes a pixel, so a failed render or any other format becomes
    // null.
    if (!img->is_valid() || img->format() != poppler::image::format_argb32) {
        delete img;
        return nullptr;
    }
    *data = reinterpret_cast<const unsigned char*>(img->const_data());
    *out_width = img->width();
    *out_height = img->height();
    *stride = img->bytes_per_row();
    return img;
}

void free_image(void* image) { delete static_cast<poppler::image*>(image); }
void free_page(void* page) { delete static_cast<poppler::page*>(page); }
void free_document(void* document) { delete static_cast<poppler::document*>(document); }

// The entries are positional and must follow the struct's order. The three free functions share
// one signature, so swapping them would compile and then delete through the wrong type.
constexpr FolvinPdfModule kModule = {
    kFolvinPdfModuleVersion, set_message_sink, open_document, page_count, open_page, page_size,
    render_page,             free_image,       free_page,     free_document,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const FolvinPdfModule* folvin_pdf_module() { return &kModule; }
