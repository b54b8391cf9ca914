/*
 * Turns sizes, counts and timestamps into short display strings. A time is first reduced to whole
 * Unix seconds, then shifted by the local offset valid at that instant, and civil_from_unix splits
 * the result into date and clock fields. A missing time, or one before 1970, leaves this path
 * early and becomes "-".
 */
#include "ui/formatting.h"

#include <cstdio>
#include <fmt/format.h>

namespace folvin::ui {

namespace {

// One digit after the point, rounded to nearest with exact ties to the even digit (the exact
// binary value is rounded, as printf does).
std::string one_decimal(double v) {
    char buf[64];
    // snprintf returns the untruncated length, so the text must fit the buffer; the largest size,
    // just under 2^64 bytes, gives only "16777216.0".
    const int n = std::snprintf(buf, sizeof buf, "%.1f", v);
    return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

}  // namespace

std::string format_size(uint64_t n) {
    if (n < 1024) return fmt::format("{} B", n);
    const double v = static_cast<double>(n);
    // The unit is chosen on the exact integer, before any rounding: 1536 gives "1.5 KB".
    if (n < (uint64_t{1} << 20)) return one_decimal(v / 1024.0) + " KB";
    if (n < (uint64_t{1} << 30)) return one_decimal(v / 1048576.0) + " MB";
    if (n < (uint64_t{1} << 40)) return one_decimal(v / 1073741824.0) + " GB";
    return one_decimal(v / 1099511627776.0) + " TB";
}

std::string format_count(uint64_t n) {
    if (n < 1000) return fmt::format("{}", n);
    const double v = static_cast<double>(n);
    // The limit is 999.95 and not 1000 because one_decimal would round up to "1000.0k"; 999949
    // gives "999.9k" and 999950 moves on to "1.0m".
    if (v / 1e3 < 999.95) return one_decimal(v / 1e3) + "k";
    if (v / 1e6 < 999.95) return one_decimal(v / 1e6) + "m";
    if (v / 1e9 < 999.95) return one_decimal(v / 1e9) + "b";
    return one_decimal(v / 1e12) + "t";
}

std::string group_digits(uint64_t n) {
    const std::string digits = fmt::format("{}", n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const std::size_t left = digits.size() - i;  // digits from here to the end, this one included
        // A comma goes before a digit that has a multiple of three digits left, so 1234567 becomes
        // 1,234,567; the i > 0 test stops 123456 from starting with one.
        if (i > 0 && left % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

CivilDateTime civil_from_unix(int64_t t) {
    auto floor_div = [](int64_t a, int64_t b) {
        int64_t q = a / b;
        // Integer division truncates towards zero, so negative inexact quotients need one less: t
        // = −1 belongs to day −1, at 23:59.
        if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
        return q;
    };
    // Seconds of the day from the remainder, not from t − days × 86400, which overflows for the
    // earliest values of the range.
    const int64_t days = floor_div(t, 86400);
    int64_t s = t % 86400;
    if (s < 0) s += 86400;
    // From here years begin in March, which puts the leap day at the end. Day 0 gives era 4, yoe
    // 369, doy 306 and mp 10, hence 1970-01-01.
    const int64_t z = days + 719468;
    const int64_t era = floor_div(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next calendar year.
    const int64_t year = era * 400 + yoe + (month <= 2 ? 1 : 0);
    CivilDateTime c;
    c.year = static_cast<int32_t>(year);
    c.month = static_cast<uint32_t>(month);
    c.day = static_cast<uint32_t>(day);
    c.hour = static_cast<uint32_t>(s / 3600);
    c.minute = static_cast<uint32_t>((s % 3600) / 60);
    return c;
}

std::optional<int64_t> unix_seconds(StoredTime t) {
    const auto since = t.time_since_epoch();
    // Tested before the cast, which truncates towards zero and would turn half a second before
    // 1970 into 0.
    if (since < StoredTime::duration::zero()) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

std::optional<int64_t> unix_seconds(FileTime t) {
    const int64_t secs = files::unix_seconds_from_filetime(t);
    if (secs < 0) return std::nullopt;
    return secs;
}

// The offset is that of the given instant and not of now, so summer dates keep summer time when
// viewed in winter.
std::optional<int64_t> tz_offset_seconds(std::time_t at) {
    std::tm local{};
    if (localtime_r(&at, &local) == nullptr) return std::nullopt;
    return static_cast<int64_t>(local.tm_gmtoff);
}

std::string format_local_seconds(int64_t unix_secs, int64_t offset, bool with_seconds) {
    const int64_t local = unix_secs + offset;
    const CivilDateTime c = civil_from_unix(local);
    // civil_from_unix sets no seconds, so they are derived here with the same correction for
    // negatives: −1 gives 59.
    int64_t second = local % 60;
    if (second < 0) second += 60;
    if (with_seconds) {
        return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute,
                           second);
    }
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute);
}

namespace {

std::string format_unix(std::optional<int64_t> secs, bool with_seconds) {
    if (!secs) return "-";
    // If the local time cannot be determined, the time is shown in UTC.
    const int64_t offset = tz_offset_seconds(static_cast<std::time_t>(*secs)).value_or(0);
    return format_local_seconds(*secs, offset, with_seconds);
}

}  // namespace

std::string format_datetime(StoredTime t) { return format_unix(unix_seconds(t), true); }

std::string format_datetime(FileTime t) { return format_unix(unix_seconds(t), true); }

std::string format_datetime_minutes(std::optional<StoredTime> t) {
    if (!t) return "-";
    return format_unix(unix_seconds(*t), false);
}

std::string format_datetime_minutes(std::optional<FileTime> t) {
    if (!t) return "-";
    return format_unix(unix_seconds(*t), false);
}

// A bare std::nullopt would otherwise be ambiguous between the two optional overloads.
std::string format_datetime_minutes(std::nullopt_t) { return "-"; }

}  // namespace folvin::ui
