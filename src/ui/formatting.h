#pragma once
// Display texts of sizes, counts, exact numbers and dates. Pure formatters, the same in both
// interface languages.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "files/entry.h"

namespace folvin::ui {

// A time of the system clock (its epoch is 1970-01-01 00:00:00 UTC).
using StoredTime = std::chrono::system_clock::time_point;
// The time form rows carry: 100-ns ticks since 1601-01-01 UTC.
using files::FileTime;

// A civil date and time to the minute (the second is handled separately by the formatters).
struct CivilDateTime {
    int32_t year = 1970;
    uint32_t month = 1;  // 1..12
    uint32_t day = 1;    // 1..31
    uint32_t hour = 0;   // 0..23
    uint32_t minute = 0; // 0..59
    bool operator==(const CivilDateTime&) const = default;
};

// "0 B" .. "1023 B", then one decimal with KB, MB, GB or TB (1024-based, unit chosen before
// rounding, ties to even).
std::string format_size(uint64_t bytes);

// Below 1000 the number; otherwise one decimal followed by k, m, b or t (the first quotient below
// 999.95 wins; t for everything larger).
std::string format_count(uint64_t count);

// Decimal digits with "," between groups of three: 1234567 → "1,234,567".
std::string group_digits(uint64_t n);

// Proleptic Gregorian civil date of Unix seconds (floor division: negative values work).
CivilDateTime civil_from_unix(int64_t unix_seconds);

// Whole Unix seconds of a stored time (fractions dropped); none before 1970-01-01 00:00:00 UTC.
std::optional<int64_t> unix_seconds(StoredTime t);
// The same for a row's file time; a zero file time (1601) has none.
std::optional<int64_t> unix_seconds(FileTime t);

// The local offset from UTC (seconds to add to UTC) in effect at the given instant, by the
// system's time-zone rules (TZ, /etc/localtime); none when the system cannot tell.
std::optional<int64_t> tz_offset_seconds(std::time_t at);

// "YYYY-MM-DD HH:MM:SS" in local time; "-" before the Unix epoch. Each time is shown with the
// offset in effect at that time (a winter date viewed in summer keeps its winter offset).
std::string format_datetime(StoredTime t);
std::string format_datetime(FileTime t);

// As format_datetime without the seconds (dropped, not rounded); "-" when absent or before 1970.
std::string format_datetime_minutes(std::optional<StoredTime> t);
std::string format_datetime_minutes(std::optional<FileTime> t);
std::string format_datetime_minutes(std::nullopt_t);

// Both of the above from Unix seconds and an explicit offset, for callers that know the offset.
std::string format_local_seconds(int64_t unix_seconds, int64_t offset_seconds, bool with_seconds);

}  // namespace folvin::ui
