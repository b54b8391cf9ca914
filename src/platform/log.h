#pragma once
// The process's log facade: any thread logs records with a level and a target (the module or library
// that produced them); one process-wide sink decides what is printed. Without a sink nothing is printed.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace folvin::platform {

enum class LogLevel : std::uint8_t { error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view log_level_name(LogLevel level);

struct LogMetadata {
    LogLevel level = LogLevel::error;
    std::string_view target;
};

struct LogRecord {
    LogMetadata metadata;
    std::string_view message;
};

// A log sink as a table of functions.
struct LogSink {
    bool (*enabled)(const LogMetadata&) = nullptr;
    void (*log)(const LogRecord&) = nullptr;
    void (*flush)() = nullptr;
};

// Installs the sink when none is installed yet; false (and the earlier sink stays) otherwise.
bool set_log_sink(const LogSink& sink);

// Records above this level are dropped before they are formatted. Nothing passes until it is set.
void set_max_log_level(LogLevel level);
bool log_level_passes(LogLevel level);

void log_message(LogLevel level, std::string_view target, std::string_view message);

template <class... Args>
void log(LogLevel level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (!log_level_passes(level)) return;
    log_message(level, target, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace folvin::platform
