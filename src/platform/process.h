#pragma once
// Starting another program.
#include <filesystem>

namespace folvin::platform {

// Starts the program without arguments, detached from this one (never through a shell). False when it
// could not be started.
bool start_program(const std::filesystem::path& program);

}  // namespace folvin::platform
