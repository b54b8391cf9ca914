#pragma once
// Tests of operations on a USB stick (support/fuse_stick.h): a fixture over both kinds of stick, and
// what is looked at after an operation there: nothing of the program's own is left on it, and the file
// system checker finds nothing to mend.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "files/op_feedback.h"
#include "files/undo.h"
#include "support/fuse_stick.h"

namespace folvin::test {

// Whatever of the program's own (a staged copy, a temporary name, a placeholder, a staging folder) is
// below `dir`.
inline std::vector<std::string> own_leftovers(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string n = it->path().filename();
        if (n.starts_with(".~folvin-") || n.starts_with("~folvin-") || n.starts_with("folvin Staging"))
            out.push_back(it->path());
    }
    return out;
}

// A test on each kind of stick: the stick mounted (the test is skipped where the machine cannot), with
// an empty folder `in` on it, and no feedback or undo record left from before.
class OnEachStick : public ::testing::TestWithParam<StickKind> {
protected:
    explicit OnEachStick(std::string name) : name(std::move(name)) {}
    void SetUp() override {
        mount_fuse_stick(stick, GetParam(), name + "-" + stick_label(GetParam()));
        if (!stick.ok) GTEST_SKIP() << stick.why;
        in = stick.top / "in";
        std::filesystem::create_directories(in);
        (void)files::take_op_feedback();
        (void)files::take_undo_records();
    }
    std::string name;  // of the stick's mount
    FuseStick stick;
    std::filesystem::path in;
};

}  // namespace folvin::test
