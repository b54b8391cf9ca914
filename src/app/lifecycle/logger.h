#pragma once
// The process's log sink: warnings and errors on the error stream as "[LEVEL] message".
#include <cstdio>
#include <string>

#include "platform/log.h"

namespace folvin::app {

// Warnings of the PDF page library are its own chatter and are not shown; its errors are.
inline constexpr std::string_view kPdfLogTargetPrefix = "poppler";

struct AppLogger {
    static bool enabled(const platform::LogMetadata& metadata);
    static void log(const platform::LogRecord& record);
    static void flush() {}
};

// "[WARN] message\n".
std::string format_log_line(const platform::LogRecord& record);

// Installs AppLogger unless a sink is installed already, and sets the maximum level to warning.
void install_app_logger();

}  // namespace folvin::app
