#pragma once
// Named threads. Names stay whole in the program; only the OS copy is shortened (Linux keeps 15 bytes).
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace folvin::platform {

inline constexpr std::size_t kOsThreadNameMax = 15;

// The name as the OS keeps it: at most 15 bytes, cut on a UTF-8 character boundary.
std::string os_thread_name(std::string_view name);

// Names the calling thread for debuggers and process listings.
void set_current_thread_name(std::string_view name);

// Starts a thread that names itself and runs body, for the caller to join; none when the thread
// cannot be started.
std::optional<std::thread> start_named_thread(std::string name, std::function<void()> body);

// Starts a detached thread that names itself and runs body; false when the thread cannot be started.
bool spawn_named_thread(std::string name, std::function<void()> body);

}  // namespace folvin::platform
