// The Windows name rules, for the Windows side of file_name_problem. Plain code over the name's bytes
// (UTF-8), built and tested on every system so that it is ready when that side comes.
#include <array>
#include <string>

#include "base/utf8.h"
#include "platform/file_names.h"

namespace folvin::platform {

namespace {

bool reserved_device(std::string_view base) {
    if (base.size() != 3 && base.size() != 4) return false;
    std::string upper(base);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    static constexpr std::array<std::string_view, 4> three{"CON", "PRN", "AUX", "NUL"};
    for (auto r : three)
        if (upper == r) return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
           upper[3] <= '9';
}

}  // namespace

std::optional<NameProblem> windows_file_name_problem(std::string_view name) {
    if (name.empty()) return NameProblem{NameProblemKind::empty};
    if (name == "." || name == "..") return NameProblem{NameProblemKind::dot_name};
    for (const unsigned char c : name) {
        if (c < 0x20) return NameProblem{NameProblemKind::character, c};
        switch (c) {
            case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
                return NameProblem{NameProblemKind::character, c};
            default: break;
        }
    }
    if (name.back() == ' ' || name.back() == '.')
        return NameProblem{NameProblemKind::trailing_character, static_cast<char32_t>(name.back())};
    if (reserved_device(name.substr(0, name.find('.')))) return NameProblem{NameProblemKind::device_name};
    // 255 UTF-16 units: characters beyond the basic plane take two.
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < name.size();) units += base::decode_utf8(name, pos) > 0xFFFF ? 2 : 1;
    if (units > 255) return NameProblem{NameProblemKind::too_long, 0, 255};
    return std::nullopt;
}

}  // namespace folvin::platform
