#pragma once
// Shared libraries of the process: keeping a loaded one resident until the process ends, and opening
// one only when its first user needs it.
//
// Graphics drivers are loaded and unloaded by the Vulkan loader. A driver's allocations that live as
// long as the process are reported by the leak checker of sanitizer builds once the driver is unloaded,
// and then without a name (its code is gone), so they cannot be told apart from real leaks. Keeping the
// driver resident lets the report name it.
//
// Libraries that only a reader rarely used needs (HTTPS, SVG icons, PDF pages) are not linked: each
// pulls dozens of others, and every library loaded at start slows the start and every later symbol
// lookup (the graphics driver's among them). They are opened on first use by the worker that needs them,
// with their symbols kept out of the program's global scope, and stay until the process ends.
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace folvin::platform {

// Marks every loaded library whose file name contains `name_part` as never to be unloaded (it stays
// until the process ends); loads nothing new. The number of libraries marked.
std::size_t keep_loaded_libraries(std::string_view name_part);

// An opened library; never closed.
struct OpenedLibrary {
    void* handle = nullptr;

    // The address of `name` in the library; null when it has no such symbol.
    void* symbol(const char* name) const;
    // Sets `fn` to the function `name`; false when the library has none.
    template <class F>
    bool bind(F*& fn, const char* name) const {
        fn = reinterpret_cast<F*>(symbol(name));
        return fn != nullptr;
    }
};

// Opens a system library by its file name (a soname such as "libcurl.so.4", found as the dynamic linker
// finds it), or says why not.
std::expected<OpenedLibrary, std::string> open_library(const char* file);

// Opens a library from its bytes (a module built into the program, so the program stays one file that
// can be copied or replaced whole); `name` names it in messages.
std::expected<OpenedLibrary, std::string> open_library_image(const char* name, std::span<const unsigned char> image);

// The file names of the system libraries the program opens with open_library.
std::span<const char* const> on_demand_library_files();

// The same names, one each, for their users.
inline constexpr const char* kCurlLibraryFile = "libcurl.so.4";
inline constexpr const char* kRsvgLibraryFile = "librsvg-2.so.2";
inline constexpr const char* kCairoLibraryFile = "libcairo.so.2";

}  // namespace folvin::platform
