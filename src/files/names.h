#pragma once
// Rules for names the program writes: which typed names are acceptable, and numbered
// variants ("name (2).ext") for destinations that must not replace an existing item.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_names.h"

namespace folvin::files {

// Whether text typed by the user may become a file or folder name: what this system's file system
// takes (platform::file_name_problem).
bool is_valid_file_name(std::string_view text);

// Why a typed name is refused, in words of the interface language, naming the refused character.
std::string name_problem_text(const platform::NameProblem& problem);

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
