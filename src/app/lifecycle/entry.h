#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace folvin::app {

// The interface language picked from the user's locale name (a language tag such as "zh-CN"): Chinese (0)
// when it begins with "zh" in any case, else English (1); English without a locale.
std::uint8_t startup_language(const std::optional<std::string>& locale_name);

// The whole program: command line, start-up, the event loop, reports. Returns the process exit code.
int run_main(int argc, char** argv);

}  // namespace folvin::app
