#pragma once
// How finely a file system keeps the modification times of its files, so that a time read back from
// it is compared with the time it was given at that resolution: FAT keeps two seconds (through the
// kernel's driver and through fusefat alike), exFAT whole seconds through FUSE (exfat-fuse; the
// kernel's driver keeps ten milliseconds, within that), the usual Linux file systems one nanosecond.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>

namespace folvin::platform {

// The resolution of the file system that holds `path` (the path itself, or the nearest folder above
// it that exists), told as the name rules tell FAT and exFAT (file_names.h). One nanosecond for any
// other.
std::chrono::nanoseconds time_resolution(const std::filesystem::path& path);

// The clock file systems stamp a change with (the kernel's coarse clock: a change made after a reading
// of it is never stamped earlier), as nanoseconds since the epoch.
std::chrono::nanoseconds file_clock_now();

// A time as nanoseconds since the epoch.
inline std::chrono::nanoseconds time_since_epoch(std::int64_t sec, std::int64_t nsec) {
    return std::chrono::seconds(sec) + std::chrono::nanoseconds(nsec);
}
inline std::chrono::nanoseconds time_since_epoch(const timespec& t) { return time_since_epoch(t.tv_sec, t.tv_nsec); }

// Whether two times are the same to the nanosecond.
inline bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Whether two times are one at that resolution: closer together than one step of it (a file system
// may cut a time down to its step or round it to the nearest one).
inline bool same_time_at(std::chrono::nanoseconds a, std::chrono::nanoseconds b, std::chrono::nanoseconds resolution) {
    const auto apart = a > b ? a - b : b - a;
    return resolution <= std::chrono::nanoseconds(1) ? apart.count() == 0 : apart < resolution;
}

// Whether times one at that resolution tell that a file was not written since the time was taken:
// only where it is the nanosecond. A coarser step holds a file written again within it, and fusefat
// keeps a file's time whatever is written into it: there the bytes tell.
inline bool times_tell_writes(std::chrono::nanoseconds resolution) { return resolution <= std::chrono::nanoseconds(1); }

}  // namespace folvin::platform
