// Starting other programs: with the arguments given (a restart passes its own on), never through a
// shell; waiting for a helper program with a time limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace folvin::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Writes an executable script that stores its arguments, one per line, in args.txt beside itself.
// It fills args.tmp first and then renames it, so whoever finds args.txt finds it complete. The
// space in the script's name checks that the program path is not split.
fs::path recorder(const test::TempDir& dir) {
    const fs::path p = dir.path / "record args";
    std::ofstream(p) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.tmp\"\nmv \"$(dirname \"$0\")/args.tmp\" "
                        "\"$(dirname \"$0\")/args.txt\"\n";
    ::chmod(p.c_str(), 0755);
    return p;
}

TEST(Process, AProgramStartsWithExactlyTheArgumentsGiven) {
    test::TempDir dir;
    const fs::path program = recorder(dir);
    const std::vector<std::string> args = {"/a folder/with space", "--trace-startup", "$HOME", "; rm -rf x", ""};
    ASSERT_TRUE(start_program(program, args));
    const fs::path out = dir.path / "args.txt";
    // The script may still be running when start_program returns, so this polls for up to 500 × 20
    // ms, about 10 seconds.
    for (int i = 0; i < 500 && !fs::exists(out); ++i) ::usleep(20'000);
    // "$HOME" and "; rm -rf x" arrive as plain text, and the empty last argument shows up as the
    // final empty line.
    EXPECT_EQ(test::read_file(out), "/a folder/with space\n--trace-startup\n$HOME\n; rm -rf x\n\n");
    EXPECT_FALSE(start_program(dir.path / "missing"));
}

TEST(Process, RunProgramWaitsReportsItsStatusAndEndsOneThatRunsTooLong) {
    EXPECT_EQ(run_program("sh", {"-c", "exit 3"}), 3);
    EXPECT_EQ(run_program("true", {}), 0);
    EXPECT_EQ(run_program("folvin-no-such-program", {}), std::nullopt);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run_program("sleep", {"30"}, 200ms), std::nullopt);
    // The 200 ms limit must cut the 30 second sleep short; 10 seconds leaves room for a slow
    // machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

}  // namespace
}  // namespace folvin::platform
