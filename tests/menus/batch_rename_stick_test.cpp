// Batch rename on a USB stick as the desktop mounts one without the kernel's drivers (FAT through
// fusefat, exFAT through exfat-fuse), on real FUSE mounts: a change of case only (c1 → C1) is the file
// making room for itself there, not a conflict with another file (each spelling of a name has an inode
// number of its own there), it is applied, and a distinct file whose name differs only in case still
// holds its name.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "files/op_feedback.h"
#include "files/undo.h"
#include "menus/batch_rename.h"
#include "settings/i18n.h"
#include "support/fuse_stick.h"
#include "support/temp_dir.h"
#include "ui/fake_labels.h"

namespace folvin::menus {
namespace {

namespace fs = std::filesystem;
using test::names_in;

const ui::TextShaper kShaper([](std::string_view s) { return test::fake_label(s); });

class BatchRenameOnAStick : public ::testing::TestWithParam<test::StickKind> {
protected:
    void SetUp() override {
        test::mount_fuse_stick(stick, GetParam(), std::string("batch-") + test::stick_name(GetParam()));
        if (!stick.ok) GTEST_SKIP() << stick.why;
        in = stick.top / "in";
        fs::create_directories(in);
        settings::LANGUAGE = 1;
        files::take_undo_records();
        files::take_op_feedback();
    }
    BatchRenameDialog dialog(const std::vector<std::string>& names, std::string_view pattern, std::string_view replacement) {
        std::vector<std::pair<std::string, fs::path>> targets;
        for (const auto& n : names) targets.emplace_back(n, in / n);
        auto dlg = make_batch_rename_dialog(targets, std::nullopt, 1, 1, kShaper);
        EXPECT_TRUE(dlg);
        dlg->pattern_field.insert(pattern, kShaper);
        dlg->replacement_field.insert(replacement, kShaper);
        update_batch_rename_preview(*dlg, kShaper);
        return std::move(*dlg);
    }
    test::FuseStick stick;
    fs::path in;
};

TEST_P(BatchRenameOnAStick, AChangeOfCaseOnlyIsNoConflict) {
    for (const char* n : {"c1", "c2", "c3"}) std::ofstream(in / n) << n;
    auto dlg = dialog({"c1", "c2", "c3"}, "c(\\d+)", "C$1");
    EXPECT_EQ(dlg.conflicts, 0u);
    EXPECT_EQ(dlg.to_rename, 3u);
    ASSERT_TRUE(batch_rename_can_apply(dlg));
    auto out = run_batch_rename(dlg, kShaper);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->failed, 0u) << out->first_error.message();
    EXPECT_EQ(names_in(in), (std::vector<std::string>{"C1", "C2", "C3"}));
    EXPECT_EQ(test::read_file(in / "C2"), "c2");
}

TEST_P(BatchRenameOnAStick, AnotherFileDifferingOnlyInCaseStillHoldsItsName) {
    for (const char* n : {"a", "B"}) std::ofstream(in / n) << n;
    auto dlg = dialog({"a"}, "a", "b");
    EXPECT_EQ(dlg.conflicts, 1u) << "\"b\" is B's name there";
    EXPECT_FALSE(batch_rename_can_apply(dlg));
    EXPECT_EQ(names_in(in), (std::vector<std::string>{"B", "a"}));
}

INSTANTIATE_TEST_SUITE_P(Sticks, BatchRenameOnAStick, ::testing::Values(test::StickKind::fat, test::StickKind::exfat),
                         test::StickCaseName{});

}  // namespace
}  // namespace folvin::menus
