#pragma once
// Numbers as the settings files write them: plain decimals, an optional leading "+", nothing else
// around them.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

namespace folvin::base {

// Digits with an optional leading "+", the whole text; none on overflow.
template <class T>
std::optional<T> parse_unsigned(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
    T v{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// The value of one hexadecimal digit (either case); -1 for any other character.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A signed decimal with one sign at most ("+-5" is no number); none on overflow.
std::optional<std::int64_t> parse_i64(std::string_view s);

// A decimal float (also "inf" and "nan"), one sign at most; values beyond the float range read as
// infinities with their sign, values too small for it as zero.
std::optional<float> parse_float(std::string_view s);

}  // namespace folvin::base
