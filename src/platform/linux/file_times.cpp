/*
 * Tells how finely the file system under a path keeps file times, judged by its name rules, and
 * gives the current time on the coarse system clock.
 */
#include "platform/file_times.h"

#include <sys/stat.h>
#include <time.h>

#include "platform/file_names.h"

namespace folvin::platform {

std::chrono::nanoseconds time_resolution(const std::filesystem::path& path) {
    std::filesystem::path p = path;
    struct stat st;
    // A path not there yet takes its nearest existing ancestor's answer: for a missing /mnt/a/b,
    // /mnt/a is tried next.
    while (::lstat(p.c_str(), &st) != 0) {
        if (!p.has_relative_path() || p.parent_path() == p) return std::chrono::nanoseconds(1);
        p = p.parent_path();
    }
    if (S_ISLNK(st.st_mode) && p.has_relative_path()) p = p.parent_path();  // a link's own file system
    const NameRules rules = name_rules_at(p);
    if (rules.file_system == "FAT") return std::chrono::seconds(2);
    if (rules.file_system == "exFAT") return std::chrono::seconds(1);
    return std::chrono::nanoseconds(1);
}

std::chrono::nanoseconds file_clock_now() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return time_since_epoch(t);
}

}  // namespace folvin::platform
