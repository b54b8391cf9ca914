/*
 * Pins which log records are let through and how a printed line is laid out, by calling the two
 * functions directly, so no output stream has to be captured.
 */
#include <gtest/gtest.h>

#include "app/lifecycle/logger.h"

using namespace folvin;
using platform::LogLevel;

TEST(AppLogger, PrintsWarningsAndErrorsButNotThePdfLibrarysWarnings) {
    struct Case {
        LogLevel level;
        std::string target;
        bool shown;
    };
    // Only at warn does the target change the outcome in this table: poppler and poppler::render
    // are held back while pdf passes, and an error from poppler still gets through.
    const Case cases[] = {
        {LogLevel::error, "folvin::files", true},
        {LogLevel::warn, "folvin::files", true},
        {LogLevel::info, "folvin::files", false},
        {LogLevel::debug, "folvin::files", false},
        {LogLevel::trace, "folvin::files", false},
        {LogLevel::warn, "poppler", false},
        {LogLevel::warn, "poppler::render", false},
        {LogLevel::error, "poppler", true},
        {LogLevel::info, "poppler", false},
        {LogLevel::warn, "pdf", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::AppLogger::enabled({c.level, c.target}), c.shown) << c.target << " " << int(c.level);
}

TEST(AppLogger, LineIsLevelInBracketsThenTheMessage) {
    EXPECT_EQ(app::format_log_line({{LogLevel::warn, "x"}, "disk full"}), "[WARN] disk full\n");
    EXPECT_EQ(app::format_log_line({{LogLevel::error, "x"}, "bad"}), "[ERROR] bad\n");
}
