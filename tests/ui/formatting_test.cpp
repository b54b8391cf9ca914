/*
 * Checks number, size and date formatting against fixed tables of inputs and expected texts. Tests
 * of local time choose their zone through ScopedTz, which changes TZ for the whole process until
 * the test's scope ends, so nothing else may rely on TZ meanwhile. Dates go in as StoredTime or as
 * FileTime, and both must print alike.
 */
#include "ui/formatting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace folvin::ui {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Units step by 1024 and the choice looks at the unrounded number, so 1048575 stays in KB although
// it prints as 1024.0. TB is the last unit: the maximum is just under 2^64 / 2^40 = 16777216 of
// them.
TEST(FormatSize, Table) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1280, "1.2 KB"},  // 1.25 exactly: tie to even
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},  // unit chosen before rounding
        {1048576, "1.0 MB"},
        {uint64_t{5} << 30, "5.0 GB"},
        {uint64_t{1} << 40, "1.0 TB"},
        {kMax, "16777216.0 TB"},
    };
    for (auto [n, want] : cases) EXPECT_EQ(format_size(n), want) << n;
}

// Unlike sizes, counts move up a unit when rounding would print 1000.0: 999949 is 999.9k, but
// 999950 becomes 1.0m. The suffix t is the last, so the maximum keeps a long number before it.
TEST(FormatCount, Table) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1.0k"},
        {1499, "1.5k"},
        {999949, "999.9k"},
        {999950, "1.0m"},
        {999949999, "999.9m"},
        {1000000000, "1.0b"},
        {1000000000000ull, "1.0t"},
        {kMax, "18446744.1t"},
    };
    for (auto [n, want] : cases) EXPECT_EQ(format_count(n), want) << n;
}

// Groups of three are counted from the right, so the first may be shorter; the maximum has 20
// digits and needs six commas.
TEST(GroupDigits, Table) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"},       {999, "999"},         {1000, "1,000"},
        {12345, "12,345"}, {1234567, "1,234,567"}, {kMax, "18,446,744,073,709,551,615"},
    };
    for (auto [n, want] : cases) EXPECT_EQ(group_digits(n), want) << n;
}

// Times before 1970 must round down to the earlier day and minute: -1 is 23:59 of the day before,
// where division towards zero would give 1970-01-01 00:00. Seconds are not part of the result.
TEST(CivilFromUnix, Table) {
    struct Case {
        int64_t t;
        CivilDateTime want;
    };
    const Case cases[] = {
        {0, {1970, 1, 1, 0, 0}},
        {-1, {1969, 12, 31, 23, 59}},
        {951782400, {2000, 2, 29, 0, 0}},            // 2000 is a leap year
        {4107456000 + 86400, {2100, 3, 1, 0, 0}},    // the day after 2100-02-28 (no leap day)
        {1709629622, {2024, 3, 5, 9, 7}},
        {-62135596800, {1, 1, 1, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(civil_from_unix(c.t), c.want) << c.t;
}

// The offset is added to the instant before it is split into fields: 0 − 18000 seconds is 19:00 on
// the day before. The last argument chooses whether seconds are printed.
TEST(FormatLocalSeconds, OffsetAndSeconds) {
    EXPECT_EQ(format_local_seconds(0, -5 * 3600, true), "1969-12-31 19:00:00");
    EXPECT_EQ(format_local_seconds(1709629622, 0, true), "2024-03-05 09:07:02");
    EXPECT_EQ(format_local_seconds(1709629622 + 58, 0, false), "2024-03-05 09:08");  // dropped, not rounded
}

// Sets TZ for the lifetime of the object and restores it afterwards.
struct ScopedTz {
    // Empty means TZ was not set at all, which the destructor restores by unsetting it; an empty
    // TZ would be a different state.
    std::optional<std::string> old;
    explicit ScopedTz(const char* tz) {
        // The value is copied before setenv, which may invalidate the pointer getenv gave.
        if (const char* o = std::getenv("TZ")) old = o;
        setenv("TZ", tz, 1);
        // The C library keeps its own zone data, and tzset makes it read the changed variable.
        tzset();
    }
    ~ScopedTz() {
        if (old) {
            setenv("TZ", old->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
};

StoredTime at_unix(int64_t s) { return StoredTime{std::chrono::seconds{s}}; }

TEST(FormatDatetime, EachDateUsesTheOffsetInEffectAtThatDate) {
    // One offset used for both dates would get one of them wrong by an hour.
    ScopedTz tz("Europe/Berlin");
    // 2024-01-15 12:00:00 UTC is winter time (+1), 2024-07-15 12:00:00 UTC summer time (+2).
    EXPECT_EQ(format_datetime(at_unix(1705320000)), "2024-01-15 13:00:00");
    EXPECT_EQ(format_datetime(at_unix(1721044800)), "2024-07-15 14:00:00");
    EXPECT_EQ(format_datetime_minutes(at_unix(1705320000)), "2024-01-15 13:00");
    EXPECT_EQ(format_datetime_minutes(at_unix(1721044800)), "2024-07-15 14:00");
    EXPECT_EQ(tz_offset_seconds(1705320000), 3600);
    EXPECT_EQ(tz_offset_seconds(1721044800), 7200);
}

TEST(FormatDatetime, UtcAndEpochEdges) {
    ScopedTz tz("UTC");
    EXPECT_EQ(format_datetime(at_unix(0)), "1970-01-01 00:00:00");
    EXPECT_EQ(format_datetime(at_unix(-1)), "-");
    // Cutting this to whole seconds towards zero would give 0 and print the epoch, so the sign has
    // to be judged before the fraction is lost or the division must round down.
    EXPECT_EQ(format_datetime(StoredTime{} - std::chrono::milliseconds(1)), "-");
    EXPECT_EQ(format_datetime(at_unix(1709629622) + std::chrono::milliseconds(999)), "2024-03-05 09:07:02");
    EXPECT_EQ(format_datetime_minutes(std::nullopt), "-");
    EXPECT_EQ(format_datetime_minutes(at_unix(-100)), "-");
}

// In a POSIX zone string a positive number lies west of Greenwich, so EST5 is UTC − 5 h. The
// instant 0 is still printed, though its local date is in 1969: the dash depends on the instant,
// not on the local year.
TEST(FormatDatetime, FixedWesternOffset) {
    ScopedTz tz("EST5");
    EXPECT_EQ(format_datetime(at_unix(0)), "1969-12-31 19:00:00");
}

}  // namespace
}  // namespace folvin::ui

namespace folvin::ui {
namespace {

// Rows carry 100-ns ticks since 1601: the formatters take them directly.
TEST(FormatDatetime, FileTimesOfRows) {
    ScopedTz tz("UTC");
    // That is 11644473600 seconds between 1601 and 1970, times 10,000,000 ticks a second.
    constexpr FileTime kEpoch = 116444736000000000ull;  // 1970-01-01 00:00:00 UTC
    struct Case {
        FileTime t;
        const char* seconds;
        const char* minutes;
    };
    const Case cases[] = {
        {0, "-", "-"},                                   // a zero file time
        {kEpoch - 1, "-", "-"},                          // just before 1970
        {kEpoch, "1970-01-01 00:00:00", "1970-01-01 00:00"},
        {kEpoch + 9'999'999, "1970-01-01 00:00:00", "1970-01-01 00:00"},  // fractions dropped
        {files::filetime_from_unix(1709629622, 500'000'000), "2024-03-05 09:07:02", "2024-03-05 09:07"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_datetime(c.t), c.seconds) << c.t;
        EXPECT_EQ(format_datetime_minutes(std::optional<FileTime>{c.t}), c.minutes) << c.t;
    }
    EXPECT_EQ(format_datetime_minutes(std::optional<FileTime>{}), "-");
    // 20,000,000 ticks are 2 seconds. A zero file time gives no value instead of a large negative
    // number.
    EXPECT_EQ(unix_seconds(kEpoch + 20'000'000), 2);
    EXPECT_FALSE(unix_seconds(FileTime{0}).has_value());
}

TEST(FormatDatetime, FileTimesUseTheOffsetOfTheirOwnDate) {
    ScopedTz tz("Europe/Berlin");
    EXPECT_EQ(format_datetime(files::filetime_from_unix(1705320000, 0)), "2024-01-15 13:00:00");
    EXPECT_EQ(format_datetime_minutes(std::optional<FileTime>{files::filetime_from_unix(1721044800, 0)}),
              "2024-07-15 14:00");
}

}  // namespace
}  // namespace folvin::ui

namespace folvin::ui {
namespace {

// The C library treats a zone name it cannot find as UTC. The largest 64-bit time_t lies some 292
// billion years ahead, beyond the int year of a tm, so its conversion fails.
TEST(FormatDatetime, UnknownZoneShowsUtc) {
    ScopedTz tz("No/Such_Zone");
    EXPECT_EQ(format_datetime(at_unix(1709629622)), "2024-03-05 09:07:02");
    // An instant the system cannot express in local time has no offset.
    EXPECT_FALSE(tz_offset_seconds(std::numeric_limits<std::time_t>::max()).has_value());
}

}  // namespace
}  // namespace folvin::ui

namespace folvin::ui {
namespace {

// The ends of the signed range compute without overflow (the year itself does not fit and is not checked).
TEST(CivilFromUnix, EndsOfTheRange) {
    // The minimum is 55808 seconds past a whole number of days on the negative side. Rounded down,
    // the time of day is 86400 − 55808 = 30592 seconds, or 08:29:52.
    const CivilDateTime lo = civil_from_unix(std::numeric_limits<int64_t>::min());
    EXPECT_EQ(lo.month, 1u);
    EXPECT_EQ(lo.day, 27u);
    EXPECT_EQ(lo.hour, 8u);
    EXPECT_EQ(lo.minute, 29u);
    // The maximum leaves 55807 seconds after its whole days, which is 15:30:07.
    const CivilDateTime hi = civil_from_unix(std::numeric_limits<int64_t>::max());
    EXPECT_EQ(hi.hour, 15u);
    EXPECT_EQ(hi.minute, 30u);
}

}  // namespace
}  // namespace folvin::ui
