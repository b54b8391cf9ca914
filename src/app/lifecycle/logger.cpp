/*
 * Filters log records by level and target and writes the accepted ones to stderr through callbacks
 * handed to the platform's log sink.
 */
#include "app/lifecycle/logger.h"

#include <fmt/format.h>

namespace folvin::app {

bool AppLogger::enabled(const platform::LogMetadata& metadata) {
    switch (metadata.level) {
        case platform::LogLevel::error: return true;
        // Matching is by prefix, so longer targets that begin with it are silenced too.
        case platform::LogLevel::warn: return !metadata.target.starts_with(kPdfLogTargetPrefix);
        default: return false;
    }
}

std::string format_log_line(const platform::LogRecord& record) {
    return fmt::format("[{}] {}\n", platform::log_level_name(record.metadata.level), record.message);
}

void AppLogger::log(const platform::LogRecord& record) {
    // Checked here as well, so a record handed over without asking enabled first is still
    // filtered.
    if (!enabled(record.metadata)) return;
    std::string line = format_log_line(record);
    // One write per record keeps lines of different threads whole.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void install_app_logger() {
    platform::set_log_sink(platform::LogSink{&AppLogger::enabled, &AppLogger::log, &AppLogger::flush});
    platform::set_max_log_level(platform::LogLevel::warn);
}

}  // namespace folvin::app
