#pragma once
// Starting the user's terminal in a folder (Linux: $TERMINAL, else x-terminal-emulator, else the first
// of a short list of terminals found on PATH, xterm last). The program gets only its own name as argument and the
// folder as its working directory: nothing goes through a shell, so no folder name can turn into a
// command.
#include <expected>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/service_error.h"

namespace folvin::platform {

// The terminals tried after $TERMINAL and x-terminal-emulator, in order.
const std::vector<std::string>& fallback_terminals();

// The program that would be started: a full path; none when no terminal is found.
std::optional<std::string> find_terminal();

// Starts it detached in the folder (which must be an existing absolute folder); not waited for.
std::expected<void, ServiceError> open_terminal_in(const std::filesystem::path& folder);

}  // namespace folvin::platform
