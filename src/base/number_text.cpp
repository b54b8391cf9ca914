/*
 * Reads signed integers and floats from whole strings with std::from_chars, which takes a leading
 * "-" but no "+". Both parsers therefore run drop_plus first and then require the conversion to
 * stop exactly at the end of the text.
 */
#include "base/number_text.h"

#include <limits>

namespace folvin::base {

namespace {

// Drops one leading "+"; false when a second sign follows it.
bool drop_plus(std::string_view& s) {
    if (s.empty() || s.front() != '+') return true;
    s.remove_prefix(1);
    // A lone "+" passes here as an empty text; the callers reject it.
    return s.empty() || (s.front() != '-' && s.front() != '+');
}

}  // namespace

std::optional<std::int64_t> parse_i64(std::string_view s) {
    if (!drop_plus(s) || s.empty()) return std::nullopt;
    std::int64_t v{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<float> parse_float(std::string_view s) {
    if (!drop_plus(s) || s.empty()) return std::nullopt;
    float v{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Tested before the range error, so "1e99x" is refused for its trailing "x" instead of being
    // read as an infinity.
    if (p != s.data() + s.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        const bool negative = s.front() == '-';
        const auto e = s.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && s.find('-', e) != std::string_view::npos;
        return tiny ? (negative ? -0.0f : 0.0f)
                    : (negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity());
    }
    if (ec != std::errc{}) return std::nullopt;
    return v;
}

}  // namespace folvin::base
