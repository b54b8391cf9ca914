#include "platform/loaded_libraries.h"

#include <dlfcn.h>
#include <link.h>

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

}  // namespace folvin::platform
