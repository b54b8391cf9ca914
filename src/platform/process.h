#pragma once
// Starting other programs, and the running program's own file.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace folvin::platform {

// Starts the program with the arguments (none by default), detached from this one (its own session,
// never through a shell). False when it could not be started.
bool start_program(const std::filesystem::path& program, const std::vector<std::string>& args = {});

// Runs a program found on PATH by name with the arguments (never through a shell, output discarded) and
// waits for it, at most `limit` (then it is killed). Its exit status; none when it could not be started
// (not installed), was killed or ran too long.
std::optional<int> run_program(const std::string& name, const std::vector<std::string>& args,
                               std::chrono::milliseconds limit = std::chrono::seconds(30));

// A path that opens the running program's own file, also after that file was renamed or deleted
// (Linux: /proc/self/exe).
std::filesystem::path running_program_file();

// The process's file-mode creation mask (umask), read without changing it; 022 when it cannot be read.
unsigned file_creation_mask();

}  // namespace folvin::platform
