// Linux name rules: the kernel refuses only "/" and NUL in a name, the names "." and "..", and names
// longer than NAME_MAX (255) bytes.
#include <climits>

#include "platform/file_names.h"

namespace folvin::platform {

std::optional<NameProblem> file_name_problem(std::string_view name) {
    if (name.empty()) return NameProblem{NameProblemKind::empty};
    if (name == "." || name == "..") return NameProblem{NameProblemKind::dot_name};
    for (const char c : name)
        if (c == '/' || c == '\0') return NameProblem{NameProblemKind::character, static_cast<char32_t>(c)};
    if (name.size() > NAME_MAX) return NameProblem{NameProblemKind::too_long, 0, NAME_MAX};
    return std::nullopt;
}

}  // namespace folvin::platform
