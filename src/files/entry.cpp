#include "files/entry.h"

#include "base/unicode.h"

namespace folvin::files {

FileTime filetime_from_unix(std::int64_t seconds, std::uint32_t nanoseconds) {
    if (seconds < -FILETIME_UNIX_EPOCH_SECONDS) return 0;
    std::uint64_t s = static_cast<std::uint64_t>(seconds + FILETIME_UNIX_EPOCH_SECONDS);
    return s * 10'000'000ull + nanoseconds / 100;
}

std::int64_t unix_seconds_from_filetime(FileTime ticks) {
    return static_cast<std::int64_t>(ticks / 10'000'000ull) - FILETIME_UNIX_EPOCH_SECONDS;
}

std::string name_key(std::string_view name) { return base::to_lower(name); }

std::string_view folder_type_text(bool english) { return english ? "Folder" : "文件夹"; }

}  // namespace folvin::files
