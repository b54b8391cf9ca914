#include "platform/loaded_libraries.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace folvin::platform {

std::size_t keep_loaded_libraries(std::string_view name_part) {
    std::vector<std::string> paths;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* out = static_cast<std::vector<std::string>*>(data);
            if (info->dlpi_name && *info->dlpi_name) out->emplace_back(info->dlpi_name);
            return 0;
        },
        &paths);
    std::size_t kept = 0;
    for (const std::string& path : paths) {
        const std::string_view file = std::string_view(path).substr(path.rfind('/') + 1);
        if (file.find(name_part) == std::string_view::npos) continue;
        // RTLD_NOLOAD: only a library already loaded; RTLD_NODELETE: never unloaded from now on. The
        // reference taken here is never given back.
        if (dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) ++kept;
    }
    return kept;
}

void* OpenedLibrary::symbol(const char* name) const { return handle ? dlsym(handle, name) : nullptr; }

namespace {

std::expected<OpenedLibrary, std::string> open_path(const char* path, const char* name) {
    // RTLD_LOCAL: the library's symbols (and its dependencies') stay out of the global scope that every
    // later lookup of the process walks. RTLD_NODELETE: it stays until the process ends, whatever
    // references its threads or callbacks hold.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* why = dlerror();
        return std::unexpected(std::string(name) + ": " + (why ? why : "cannot be opened"));
    }
    return OpenedLibrary{handle};
}

}  // namespace

std::expected<OpenedLibrary, std::string> open_library(const char* file) { return open_path(file, file); }

std::expected<OpenedLibrary, std::string> open_library_image(const char* name, std::span<const unsigned char> image) {
    if (image.empty()) return std::unexpected(std::string(name) + ": not built into the program");
    // An anonymous in-memory file: nothing is written to a disk or left behind.
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) return std::unexpected(std::string(name) + ": memfd_create: " + std::strerror(errno));
    std::size_t done = 0;
    while (done < image.size()) {
        const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string why = n < 0 ? std::strerror(errno) : "short write";
            ::close(fd);
            return std::unexpected(std::string(name) + ": " + why);
        }
        done += static_cast<std::size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    auto opened = open_path(path.c_str(), name);
    // The loader keeps its own mapping; the descriptor is no longer needed.
    ::close(fd);
    return opened;
}

std::span<const char* const> on_demand_library_files() {
    static constexpr const char* kFiles[] = {kCurlLibraryFile, kRsvgLibraryFile, kCairoLibraryFile};
    return kFiles;
}

}  // namespace folvin::platform
