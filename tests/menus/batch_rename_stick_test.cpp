// Batch rename on a USB stick as the desktop mounts one without the kernel's drivers (FAT through
// fusefat, exFAT through exfat-fuse), on real FUSE mounts: a change of case only (c1 → C1) is the file
// making room for itself there, not a conflict with another file (each spelling of a name has an inode
// number of its own there), it is applied, and a distinct file whose name differs only in case still
// holds its name; so too for an ordinary user, the stick mounted for them. A batch rename of files there
// is applied on a worker (fusefat takes tens of milliseconds a file), and told at its end with its Undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "files/op_feedback.h"
#include "files/undo.h"
#include "menus/batch_rename.h"
#include "settings/i18n.h"
#include "support/fuse_stick.h"
#include "support/normal_user.h"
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
        files::take_noted_renames();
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

// Counts the wakes of a worker, for a test to wait for the one that ends it.
struct Wakes {
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;
    files::WakeFn fn() {
        return [this] {
            std::lock_guard lock(mutex);
            ++count;
            cv.notify_all();
        };
    }
    bool wait_for(int n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(120), [&] { return count >= n; });
    }
};

// A batch rename of files there goes to a worker, which renames them all, tells it in one feedback with
// its Undo and notes the renames for the rows; the Undo gives every name back.
TEST_P(BatchRenameOnAStick, FilesThereAreRenamedOnAWorkerAndToldWithUndo) {
    std::vector<std::string> names, renamed;
    for (int i = 1; i <= 12; ++i) {
        names.push_back("p" + std::to_string(i) + ".jpg");
        renamed.push_back("p" + std::to_string(i) + ".jpeg");
        std::ofstream(in / names.back()) << i;
    }
    std::sort(names.begin(), names.end());
    std::sort(renamed.begin(), renamed.end());
    auto dlg = dialog(names, "jpg$", "jpeg");
    ASSERT_TRUE(batch_rename_can_apply(dlg));
    EXPECT_TRUE(batch_rename_runs_on_worker(batch_rename_plan(dlg)));
    Wakes wakes;
    ASSERT_TRUE(spawn_batch_rename(dlg, kShaper, wakes.fn())) << "renamed on the UI thread";
    ASSERT_TRUE(wakes.wait_for(1));
    EXPECT_EQ(names_in(in), renamed);
    EXPECT_EQ(test::read_file(in / "p7.jpeg"), "7");
    const auto feedback = files::take_op_feedback();
    ASSERT_EQ(feedback.size(), 1u);
    EXPECT_EQ(feedback[0].kind, files::OpFeedbackKind::renamed);
    EXPECT_EQ(feedback[0].done, 12u);
    EXPECT_EQ(feedback[0].failed, 0u);
    EXPECT_NE(feedback[0].undo_serial, 0u) << "the toast offers Undo";
    EXPECT_EQ(files::take_noted_renames().size(), 12u) << "the rows follow the renames";
    ASSERT_NE(files::undo_file_op(feedback[0].undo_serial, wakes.fn()), 0u);
    ASSERT_TRUE(wakes.wait_for(2));
    EXPECT_EQ(names_in(in), names);
}

// As an ordinary user: a change of case of five files is no conflict there, and is applied.
int case_change_as_user_steps(const fs::path& in) {
    const std::vector<std::string> names{"c1", "c2", "c3", "c4", "c5"};
    std::vector<std::pair<std::string, fs::path>> targets;
    for (const auto& n : names) {
        std::ofstream(in / n) << n;
        targets.emplace_back(n, in / n);
    }
    auto dlg = make_batch_rename_dialog(targets, std::nullopt, 1, 1, kShaper);
    if (!dlg) return 1;
    dlg->pattern_field.insert("c(\\d)", kShaper);
    dlg->replacement_field.insert("C$1", kShaper);
    update_batch_rename_preview(*dlg, kShaper);
    if (dlg->conflicts != 0) return 2;
    if (dlg->to_rename != 5) return 3;
    const auto out = run_batch_rename(*dlg, kShaper);
    if (!out || out->done.size() != 5) return 4;
    if (names_in(in) != std::vector<std::string>{"C1", "C2", "C3", "C4", "C5"}) return 5;
    return 0;
}

int case_change_as_nobody(const std::vector<std::string>& args) {
    if (!test::become_nobody_with_data_folder(args.at(1))) return test::kCannotBecomeNobody;
    return case_change_as_user_steps(args.at(0));
}
const test::RegisterChildTask case_change_task("batch-case-change-as-nobody", case_change_as_nobody);

TEST(BatchRenameForAUser, AChangeOfCaseOnlyIsNoConflictForAnOrdinaryUser) {
    for (const test::StickKind kind : {test::StickKind::fat, test::StickKind::exfat}) {
        test::FuseStick stick;
        test::mount_fuse_stick(stick, kind, "batch-for-nobody-" + test::stick_label(kind), {},
                               test::StickUser{test::kNobody, test::kNobodyGroup});
        if (!stick.ok) GTEST_SKIP() << stick.why;
        test::TempDir data;
        test::hand_to_nobody(data.path);
        const auto status = test::run_child_task("batch-case-change-as-nobody", {stick.top.string(), data.path.string()});
        ASSERT_TRUE(status);
        if (*status == test::kCannotBecomeNobody) GTEST_SKIP() << "cannot become the user nobody";
        EXPECT_EQ(*status, 0) << test::stick_name(kind) << ": the step that failed (see case_change_as_user_steps)";
    }
}

INSTANTIATE_TEST_SUITE_P(Sticks, BatchRenameOnAStick, ::testing::Values(test::StickKind::fat, test::StickKind::exfat),
                         test::StickCaseName{});

// Where a plan is applied: on the UI thread only while it fits between two frames on a local disk.
TEST(BatchRenameRouting, APlanGoesToAWorkerWhenItWouldKeepTheWindowFromItsNextFrame) {
    test::TempDir local;
    const auto plan_of = [](const fs::path& folder, std::size_t n) {
        std::vector<files::RenamePair> plan;
        for (std::size_t i = 0; i < n; ++i)
            plan.push_back({folder / ("f" + std::to_string(i)), folder / ("g" + std::to_string(i))});
        return plan;
    };
    EXPECT_FALSE(batch_rename_runs_on_worker(plan_of(local.path, 3)));
    EXPECT_FALSE(batch_rename_runs_on_worker(plan_of(local.path, kRenamesInAFrame)));
    EXPECT_TRUE(batch_rename_runs_on_worker(plan_of(local.path, kRenamesInAFrame + 1)));
    for (const test::StickKind kind : {test::StickKind::fat, test::StickKind::exfat}) {
        test::FuseStick stick;
        test::mount_fuse_stick(stick, kind, "batch-routing-" + test::stick_label(kind));
        if (!stick.ok) GTEST_SKIP() << stick.why;
        EXPECT_TRUE(batch_rename_runs_on_worker(plan_of(stick.top, 1))) << test::stick_name(kind);
        // A plan with one item there among local ones.
        auto mixed = plan_of(local.path, 3);
        mixed.push_back({stick.top / "s", stick.top / "t"});
        EXPECT_TRUE(batch_rename_runs_on_worker(mixed)) << test::stick_name(kind);
    }
}

// A small plan on a local disk stays on the UI thread: nothing is started, and run_batch_rename applies it.
TEST(BatchRenameRouting, ASmallPlanOnALocalDiskIsAppliedAtOnce) {
    test::TempDir local;
    local.write("a.txt", "a");
    local.write("b.txt", "b");
    auto dlg = make_batch_rename_dialog({{"a.txt", local.path / "a.txt"}, {"b.txt", local.path / "b.txt"}},
                                        std::nullopt, 1, 1, kShaper);
    ASSERT_TRUE(dlg);
    dlg->pattern_field.insert("txt", kShaper);
    dlg->replacement_field.insert("md", kShaper);
    bool woken = false;
    EXPECT_FALSE(spawn_batch_rename(*dlg, kShaper, [&] { woken = true; }));
    EXPECT_FALSE(woken);
    EXPECT_EQ(names_in(local.path), (std::vector<std::string>{"a.txt", "b.txt"}));
    auto out = run_batch_rename(*dlg, kShaper);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->done.size(), 2u);
    EXPECT_EQ(names_in(local.path), (std::vector<std::string>{"a.md", "b.md"}));
    files::take_op_feedback();
    files::take_undo_records();
}

}  // namespace
}  // namespace folvin::menus
