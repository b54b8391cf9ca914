/*
 * Pins how the command line becomes app::Options, and how the values inside it are read further:
 * open scenarios, decimal numbers, the stress interval. Input that does not fit is never reported
 * as an error here; it falls back to a default, to zero or to an unset value, and the tables fix
 * which. The last test covers the other startup choice, the language taken from the locale
 * variables.
 */
#include <gtest/gtest.h>

#include "app/lifecycle/entry.h"
#include "app/lifecycle/options.h"
#include "platform/locale.h"

using namespace folvin;

namespace {
// The list dies when the call returns, so the Options handed back must not point into it.
app::Options parse(std::vector<std::string> args) { return app::parse_options(args); }
}  // namespace

TEST(Options, DefaultsWithoutArguments) {
    auto o = parse({"/usr/bin/folvin"});
    EXPECT_FALSE(o.bench_startup);
    EXPECT_EQ(o.bench_frames, 0u);
    EXPECT_EQ(o.scenario, "idle");
    EXPECT_FALSE(o.trace_on());
    EXPECT_EQ(o.bench_out, std::nullopt);
    EXPECT_FALSE(o.profile_fns);
    EXPECT_EQ(o.stress_toggle_ms, std::nullopt);
    EXPECT_FALSE(o.uninstall);
    EXPECT_EQ(o.start_path, std::nullopt);
    // The reserve has a floor of 64: 0 and 5 frames both give 64, while 500 frames give 500.
    EXPECT_EQ(o.frame_sample_reserve(), 64u);
    EXPECT_TRUE(app::wants_console_attach(std::vector<std::string>{"/usr/bin/folvin"}));
}

// The console check takes the raw arguments, not the parsed options. That is why abc, which parses
// to 0 frames and leaves the frame bench off, still keeps the console away.
TEST(Options, BenchFramesWithLettersIsZeroButStillSuppressesTheConsole) {
    std::vector<std::string> args{"folvin", "--bench-frames=abc"};
    auto o = app::parse_options(args);
    EXPECT_EQ(o.bench_frames, 0u);
    EXPECT_FALSE(o.frame_bench_on());
    EXPECT_FALSE(app::wants_console_attach(args));
    EXPECT_FALSE(app::wants_console_attach(std::vector<std::string>{"folvin", "--bench-startup"}));
}

TEST(Options, BenchStartupWithFramesRunsTheFrameBenchOnly) {
    auto o = parse({"folvin", "--bench-startup", "--bench-frames=5"});
    EXPECT_TRUE(o.trace_on());
    EXPECT_TRUE(o.frame_bench_on());
    EXPECT_EQ(o.bench_frames, 5u);
    EXPECT_FALSE(o.startup_report_wanted());
    EXPECT_EQ(o.frame_sample_reserve(), 64u);

    auto only = parse({"folvin", "--bench-startup"});
    EXPECT_TRUE(only.startup_report_wanted());
    EXPECT_EQ(parse({"folvin", "--bench-frames=500"}).frame_sample_reserve(), 500u);
}

// An empty value counts as a match: it beats both the later --scenario=second and the default
// idle.
TEST(Options, ValuesTakeTheFirstMatchAndMayBeEmpty) {
    auto o = parse({"folvin", "--scenario=", "--scenario=second", "--bench-out=/tmp/a.json", "--bench-out=/tmp/b"});
    EXPECT_EQ(o.scenario, "");
    EXPECT_EQ(o.bench_out, std::filesystem::path("/tmp/a.json"));
    EXPECT_EQ(parse({"folvin", "--scenario=scroll", "--scenario=x"}).scenario, "scroll");
}

TEST(Options, OpenScenariosNameTheFolderAndTheRoute) {
    struct Case {
        std::string scenario;
        std::optional<std::string> folder;
        bool back;
    };
    // Only the equals sign after the prefix separates, so the folder x=y keeps its own. The prefix
    // must match exactly, case included, and a prefix with no folder after it is no open scenario.
    for (const Case& c : std::vector<Case>{{"open=/tmp/big", "/tmp/big", false},
                                           {"back=/tmp/big dir/x=y", "/tmp/big dir/x=y", true},
                                           {"open=", std::nullopt, false},
                                           {"back=", std::nullopt, false},
                                           {"scroll", std::nullopt, false},
                                           {"idle", std::nullopt, false},
                                           {"opened=/tmp/big", std::nullopt, false},
                                           {"Open=/tmp/big", std::nullopt, false}}) {
        SCOPED_TRACE(c.scenario);
        const auto s = app::parse_open_scenario(c.scenario);
        ASSERT_EQ(s.has_value(), c.folder.has_value());
        if (!s) continue;
        EXPECT_EQ(s->folder, std::filesystem::path(*c.folder));
        EXPECT_EQ(s->back, c.back);
    }
    // From the command line, through the scenario option.
    auto o = parse({"folvin", "--bench-startup", "--scenario=open=/tmp/big", "/tmp/small"});
    EXPECT_TRUE(o.startup_report_wanted());
    EXPECT_EQ(app::parse_open_scenario(o.scenario)->folder, std::filesystem::path("/tmp/big"));
    EXPECT_EQ(o.start_path, std::filesystem::path("/tmp/small"));
}

TEST(Options, NumbersAreUnsignedDecimalsOrOff) {
    struct Case {
        std::string text;
        std::optional<std::uint64_t> value;
    };
    // 18446744073709551615 is the largest 64-bit value; one more must give no value and not wrap
    // round to 0. Signs, blanks, units and hex are refused as a whole, so 12ms does not become 12.
    const Case cases[] = {
        {"0", 0},
        {"250", 250},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"12ms", std::nullopt},
        {" 5", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::parse_u64_decimal(c.text), c.value) << c.text;
        EXPECT_EQ(parse({"folvin", "--stress-toggle-ms=" + c.text}).stress_toggle_ms, c.value) << c.text;
    }
}

TEST(Options, StressIntervalSplitsIntoSecondsAndNanoseconds) {
    auto o = parse({"folvin", "--stress-toggle-ms=1250"});
    ASSERT_TRUE(o.stress_toggle_interval());
    EXPECT_EQ(*o.stress_toggle_interval(), std::chrono::milliseconds(1250));
    // Zero is an interval that is set; only a missing or unreadable option leaves it unset.
    EXPECT_EQ(parse({"folvin", "--stress-toggle-ms=0"}).stress_toggle_interval(), std::chrono::nanoseconds(0));
    EXPECT_EQ(parse({"folvin"}).stress_toggle_interval(), std::nullopt);
}

// An unknown option does not swallow the argument after it, and of two paths the first is taken.
// The last row lacks even the program's own path, so skipping that entry must cope with an empty
// list.
TEST(Options, StartPathRules) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::filesystem::path> start;
    };
    const Case cases[] = {
        // A single hyphen is a path; two hyphens never, even for unknown options.
        {{"folvin", "-weird"}, "-weird"},
        {{"folvin", "--unknown", "/home/u/docs"}, "/home/u/docs"},
        {{"folvin", "--not-a-path"}, std::nullopt},
        // The program's own path never counts.
        {{"/opt/folvin/folvin"}, std::nullopt},
        {{"folvin", "a", "b"}, "a"},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(app::parse_options(c.args).start_path, c.start);
}

TEST(Options, FlagsAreExactArguments) {
    auto o = parse({"folvin", "--trace-startup", "--profile-fns", "--uninstall"});
    EXPECT_TRUE(o.trace_startup);
    EXPECT_TRUE(o.trace_on());
    EXPECT_TRUE(o.profile_fns);
    EXPECT_TRUE(o.uninstall);
    // A flag with something appended is ignored, not taken as the flag: a prefix match would let
    // --uninstall-now start an uninstall.
    auto near = parse({"folvin", "--trace-startup=1", "--profile-fns2", "--uninstall-now"});
    EXPECT_FALSE(near.trace_startup);
    EXPECT_FALSE(near.profile_fns);
    EXPECT_FALSE(near.uninstall);
}

TEST(StartupLanguage, FromTheLocaleVariables) {
    // LC_ALL, LC_MESSAGES and LANG as main reads them, and the language they pick (0 Chinese, 1 English).
    struct Case {
        std::string lc_all, lc_messages, lang;
        std::uint8_t language;
    };
    const Case cases[] = {
        {"", "", "zh_CN.UTF-8", 0},
        {"", "", "ZH_TW.UTF-8", 0},   // the test is made after lower-casing
        {"", "", "zu_ZA.UTF-8", 1},   // zu is not zh
        {"", "", "en_US.UTF-8", 1},
        {"", "zh_HK.UTF-8", "en_US.UTF-8", 0},
        {"C", "zh_CN.UTF-8", "zh_CN.UTF-8", 1},  // LC_ALL=C: no locale, English
        {"", "", "", 1},
        {"", "", "z", 1},
    };
    // LC_ALL goes before LC_MESSAGES and that before LANG: zh_HK in LC_MESSAGES wins over an
    // English LANG, while C in LC_ALL overrides two Chinese settings. The lone z checks a name
    // shorter than the two letters looked for.
    for (const Case& c : cases)
        EXPECT_EQ(app::startup_language(platform::locale_name_from(c.lc_all, c.lc_messages, c.lang)), c.language)
            << c.lc_all << "|" << c.lc_messages << "|" << c.lang;
}
