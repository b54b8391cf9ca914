/*
 * Hands log records to one sink that stays installed once set. A message passes the level
 * threshold first, then needs a sink with a log callback, then the sink's own optional filter.
 */
#include "platform/log.h"

#include <atomic>
#include <mutex>

namespace folvin::platform {

namespace {

std::atomic<std::uint8_t> g_max_level{0};
std::atomic<const LogSink*> g_sink{nullptr};
std::mutex g_install_mutex;
LogSink g_sink_storage;

}  // namespace

std::string_view log_level_name(LogLevel level) {
    switch (level) {
        case LogLevel::error: return "ERROR";
        case LogLevel::warn: return "WARN";
        case LogLevel::info: return "INFO";
        case LogLevel::debug: return "DEBUG";
        case LogLevel::trace: return "TRACE";
    }
    return "ERROR";
}

bool set_log_sink(const LogSink& sink) {
    std::lock_guard lock(g_install_mutex);
    if (g_sink.load(std::memory_order_acquire)) return false;
    g_sink_storage = sink;
    // The release store pairs with the acquire load in log_message: a thread that sees the pointer
    // also sees the filled storage. Later calls return false before writing, so the storage does
    // not change while it is read.
    g_sink.store(&g_sink_storage, std::memory_order_release);
    return true;
}

void set_max_log_level(LogLevel level) {
    g_max_level.store(static_cast<std::uint8_t>(level), std::memory_order_relaxed);
}

bool log_level_passes(LogLevel level) {
    return static_cast<std::uint8_t>(level) <= g_max_level.load(std::memory_order_relaxed);
}

void log_message(LogLevel level, std::string_view target, std::string_view message) {
    if (!log_level_passes(level)) return;
    const LogSink* sink = g_sink.load(std::memory_order_acquire);
    if (!sink || !sink->log) return;
    LogRecord record{LogMetadata{level, target}, message};
    if (sink->enabled && !sink->enabled(record.metadata)) return;
    sink->log(record);
}

}  // namespace folvin::platform
