#pragma once
// Stopping the program on a broken internal invariant.
#include <string_view>

namespace folvin::ui {

// Prints the message to standard error and aborts. For invariants that cannot break unless the
// code itself is wrong; expected failures are values, never this.
[[noreturn]] void fatal(std::string_view message);

}  // namespace folvin::ui
