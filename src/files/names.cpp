#include "files/names.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/utf8.h"
#include "settings/i18n.h"

namespace folvin::files {

namespace fs = std::filesystem;

bool is_valid_file_name(std::string_view text) { return !platform::file_name_problem(text).has_value(); }

std::string name_problem_text(const platform::NameProblem& problem) {
    using platform::NameProblemKind;
    using settings::tr;
    // The character as the user would see it; a control character by its code.
    std::string shown;
    if (problem.character < 0x20 || problem.character == 0x7f)
        shown = fmt::format("U+{:04X}", static_cast<std::uint32_t>(problem.character));
    else
        base::append_utf8(shown, problem.character);
    switch (problem.kind) {
        case NameProblemKind::empty: return std::string(tr("名称不能为空", "A name cannot be empty"));
        case NameProblemKind::dot_name:
            return std::string(tr("“.”和“..”不能用作名称", "\u201c.\u201d and \u201c..\u201d cannot be names"));
        case NameProblemKind::character:
            return fmt::format(fmt::runtime(tr("名称不能包含“{}”", "A name cannot contain \u201c{}\u201d")), shown);
        case NameProblemKind::too_long:
            return fmt::format(fmt::runtime(tr("名称超过 {} 字节", "The name is longer than {} bytes")), problem.limit);
        case NameProblemKind::trailing_character:
            return fmt::format(fmt::runtime(tr("名称不能以“{}”结尾", "A name cannot end with \u201c{}\u201d")), shown);
        case NameProblemKind::device_name:
            return std::string(tr("这是系统保留的设备名", "This is a name reserved for a device"));
    }
    return {};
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
