#pragma once
// How a fuzz target reports a broken property: the reason on the error stream, then an abort,
// which libFuzzer records as a crash with the input that caused it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>

namespace folvin::fuzz {

// An input whose first byte picks a variant of the test and whose rest is the data.
struct SelectedInput {
    std::uint8_t selector = 0;
    std::span<const std::uint8_t> rest;
};
inline std::optional<SelectedInput> split_selector(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return std::nullopt;
    return SelectedInput{data[0], std::span<const std::uint8_t>(data + 1, size - 1)};
}

[[noreturn]] inline void fail(const char* what) {
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace folvin::fuzz
