#include "files/names.h"

#include <array>
#include <sys/stat.h>

namespace folvin::files {

namespace fs = std::filesystem;

bool is_valid_file_name(std::string_view text) {
    if (text.empty()) return false;
    if (text == "." || text == "..") return false;
    for (unsigned char c : text) {
        if (c < 0x20) return false;
        switch (c) {
            case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
                return false;
            default:
                break;
        }
    }
    if (text.back() == ' ' || text.back() == '.') return false;

    std::string_view base = text.substr(0, text.find('.'));
    if (base.size() == 3 || base.size() == 4) {
        std::string upper(base);
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        static constexpr std::array<std::string_view, 4> three{"CON", "PRN", "AUX", "NUL"};
        for (auto r : three)
            if (upper == r) return false;
        if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
            upper[3] <= '9')
            return false;
    }
    return true;
}

std::string numbered_name(std::string_view name, std::uint32_t n) {
    std::string number = " (" + std::to_string(n) + ")";
    auto dot = name.rfind('.');
    bool has_ext = dot != std::string_view::npos && dot != 0 && name != "..";
    if (!has_ext) return std::string(name) + number;
    return std::string(name.substr(0, dot)) + number + std::string(name.substr(dot));
}

std::string candidate_name(std::string_view name, std::uint32_t k) {
    if (k == 0) return std::string(name);
    return numbered_name(name, k + 1);
}

bool path_occupied(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

std::optional<fs::path> unique_target_path(const fs::path& folder, const fs::path& name) {
    const std::string& n = name.native();
    for (std::uint32_t k = 0; k < candidate_count; ++k) {
        fs::path p = folder / candidate_name(n, k);
        if (!path_occupied(p)) return p;
    }
    return std::nullopt;
}

}  // namespace folvin::files
