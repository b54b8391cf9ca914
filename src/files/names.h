#pragma once
// Rules for names the program writes: which typed names are acceptable, and numbered
// variants ("name (2).ext") for destinations that must not replace an existing item.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_names.h"

namespace folvin::files {

// Whether text typed by the user may become a file or folder name: what this system's file system
// takes (platform::file_name_problem).
bool is_valid_file_name(std::string_view text);

// Why a typed name is refused, in words of the interface language, naming the refused character (and
// the file system whose rules refuse it, for those stricter than this system's own).
std::string name_problem_text(const platform::NameProblem& problem);

// Why the file system that holds `folder` does not take `name` there (this system's rules, and its own:
// FAT and exFAT refuse " * : < > ? \ | and more, fusefat also what is not ASCII); none when it does.
// Asked before any item is renamed, copied or moved to that name, so that nothing is touched for a name
// that cannot be: fusefat removes a renamed entry before it refuses the new name.
std::optional<platform::NameProblem> target_name_problem(const std::filesystem::path& folder, std::string_view name);

// The same, only where the file system's own rules refuse a name this system's rules allow.
std::optional<platform::NameProblem> refused_there(const std::filesystem::path& folder, std::string_view name);
// The same for a file system of `rules` (platform::name_rules_at, asked once for many names).
std::optional<platform::NameProblem> refused_by(const platform::NameRules& rules, std::string_view name);

// The error of an operation refused because the file system there does not take the name; its message
// says so in words of the interface language.
std::error_code name_not_allowed_error();

// The names a file system refused in one operation, and why the first of them was refused.
struct RefusedNames {
    std::vector<std::string> names;  // as the user would see them (UTF-8)
    platform::NameProblem first;
    void add(std::string_view name, const platform::NameProblem& why);
    bool empty() const { return names.empty(); }
    bool operator==(const RefusedNames&) const = default;
};

// "“a:b.txt” is not allowed on FAT: a name there cannot contain “:”" (the first names, then how many
// more), in words of the interface language.
std::string refused_names_text(const RefusedNames& refused);

// Writes to the log (in English) which names a file system refused and the character it refused.
void log_refused_names(const RefusedNames& refused);

// Whether two names are one name on a file system of `rules` (the same bytes, or on one that folds case,
// the same but for case).
bool same_name_there(const platform::NameRules& rules, std::string_view a, std::string_view b);

// The name with " (n)" inserted before its extension: "report (2).pdf", "README (2)", ".bashrc (2)".
// Works on the raw bytes of the name, so names that are not UTF-8 keep their exact bytes.
std::string numbered_name(std::string_view name, std::uint32_t n);

// The highest number tried for a numbered name.
inline constexpr std::uint32_t max_name_number = 9999;

// Candidate k of a destination name: 0 gives the name itself, k >= 1 gives numbered_name(name, k + 1).
std::string candidate_name(std::string_view name, std::uint32_t k);
inline constexpr std::uint32_t candidate_count = max_name_number;  // k = 0 .. 9998

// folder/name when nothing exists there (a dangling symbolic link counts as existing), else the
// first free folder/"name (n)" for n = 2..9999. None when every one of them is taken.
std::optional<std::filesystem::path> unique_target_path(const std::filesystem::path& folder,
                                                        const std::filesystem::path& name);

// Whether anything (including a dangling symbolic link) is at the path.
bool path_occupied(const std::filesystem::path& p);

}  // namespace folvin::files
