#pragma once
// The start that follows a process killed part way through a file operation: its recovery as the
// program runs it (thread "file-recover"'s body), and what it tells.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "files/recovery.h"

namespace folvin::test {

// Runs the start's recovery and gives the operations it tells of (none when it tells nothing).
inline std::vector<files::RecoveredOperation> recover_as_the_next_start() {
    (void)files::take_recovery_reports();
    files::startup_recovery_task({});
    auto reports = files::take_recovery_reports();
    if (reports.empty()) return {};
    return std::move(reports.front().operations);
}

// Whether it told of one deletion of one item, finished.
inline ::testing::AssertionResult one_deletion_finished(const std::vector<files::RecoveredOperation>& told) {
    if (told.size() != 1) return ::testing::AssertionFailure() << told.size() << " operations told";
    const files::RecoveredOperation& r = told.front();
    if (r.op != files::JournaledOp::deletion || !r.finished || r.items != 1 || r.failed != 0)
        return ::testing::AssertionFailure() << "told: operation " << static_cast<int>(r.op) << ", finished "
                                             << r.finished << ", " << r.items << " items, " << r.failed << " failed";
    return ::testing::AssertionSuccess();
}

// Whether it told of one rename of `items` items, finished with none failed (recover_interrupted_operations'
// answer, or the start's).
inline ::testing::AssertionResult one_rename_finished(const std::vector<files::RecoveredOperation>& told,
                                                      std::uint64_t items = 1) {
    if (told.size() != 1) return ::testing::AssertionFailure() << told.size() << " operations told";
    const files::RecoveredOperation& r = told.front();
    if (r.op != files::JournaledOp::rename || !r.renamed || !r.finished || r.items != items || r.failed != 0)
        return ::testing::AssertionFailure() << "told: operation " << static_cast<int>(r.op) << ", renamed " << r.renamed
                                             << ", finished " << r.finished << ", " << r.items << " items, " << r.failed
                                             << " failed";
    return ::testing::AssertionSuccess();
}

}  // namespace folvin::test
