/*
 * Writes the message by explicit length, as views lack terminators, flushes and aborts.
 */
#include "ui/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace folvin::ui {

void fatal(std::string_view message) {
    std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace folvin::ui
