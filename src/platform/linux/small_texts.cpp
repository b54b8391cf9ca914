/*
 * Loads whole files into memory and looks up single values in X resource text.
 */
#include "platform/linux/small_texts.h"

#include <fstream>
#include <sstream>

#include "base/utf8.h"

namespace folvin::platform {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return std::move(ss).str();
}

// The first matching line wins, and the result is a view into resources, so that text must outlive
// it. For "Xft.dpi:\t96" the value is "\t96".
std::optional<std::string_view> x_resource_value(std::string_view resources, std::string_view name) {
    while (!resources.empty()) {
        const auto nl = resources.find('\n');
        const std::string_view line = resources.substr(0, nl);
        // A last line without a newline uses up the rest, which ends the loop.
        resources.remove_prefix(nl == std::string_view::npos ? resources.size() : nl + 1);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (base::trim_text(line.substr(0, colon), base::is_ascii_space) == name) return line.substr(colon + 1);
    }
    return std::nullopt;
}

}  // namespace folvin::platform
