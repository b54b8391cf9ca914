#pragma once
// How a fuzz target reports a broken property: the reason on the error stream, then an abort,
// which libFuzzer records as a crash with the input that caused it.
#include <cstdio>
#include <cstdlib>

namespace folvin::fuzz {

[[noreturn]] inline void fail(const char* what) {
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace folvin::fuzz
