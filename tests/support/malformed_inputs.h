#pragma once
// The inputs a parser's fuzzer ever kept (tests/data/malformed/<parser>/), replayed by the
// ordinary test suite so that a compiler without libFuzzer checks them too.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace folvin::test {

// Calls `check` with the bytes of every kept input of the parser, under a trace that names the
// file. Expects the folder to exist and to hold at least one input.
template <class Check>
void for_each_malformed_input(std::string_view parser, Check check) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(FOLVIN_TEST_DATA) / "malformed" / parser;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++count;
        check(read_file(entry.path()));
    }
    EXPECT_GT(count, 0u) << dir;
}

}  // namespace folvin::test
