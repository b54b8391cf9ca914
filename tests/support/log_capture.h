/*
 * Gathers log records into one process-wide string that a test can read back and search. Every
 * instance shares that string and its mutex, so building a new one empties what an earlier one
 * gathered.
 */
#pragma once
// Collects the log records of a test (when no other sink was installed first in this process).
#include <mutex>
#include <string>

#include "platform/log.h"

namespace folvin::test {

struct LogCapture {
    static inline std::mutex mutex;
    static inline std::string lines;
    bool installed = false;

    LogCapture() {
        // The static makes the attempt to set the sink happen once per process; later instances
        // reuse its answer, so `installed` is false in all of them if it failed.
        static const bool ok = platform::set_log_sink({.enabled = nullptr,
                                                       .log =
                                                           [](const platform::LogRecord& r) {
                                                               std::lock_guard l(mutex);
                                                               lines += std::string(r.message) + "\n";
                                                           },
                                                       .flush = nullptr});
        installed = ok;
        platform::set_max_log_level(platform::LogLevel::warn);
        std::lock_guard l(mutex);
        lines.clear();
    }
    std::string text() const {
        std::lock_guard l(mutex);
        return lines;
    }
    bool mentions(const std::string& s) const { return text().find(s) != std::string::npos; }
    // How many lines hold `s`.
    std::size_t count(const std::string& s) const {
        const std::string t = text();
        std::size_t n = 0;
        // Steps past each match, so overlaps count once ("aa" in "aaa" gives 1); `s` must not be
        // empty, or the position would not advance.
        for (std::size_t pos = 0; (pos = t.find(s, pos)) != std::string::npos; pos += s.size()) ++n;
        return n;
    }
};

}  // namespace folvin::test
