// The start-up's toast for an operation it finished that did not end as a whole move: the items moved
// only in part, and those put back without every permission and owner, are told.
#include <gtest/gtest.h>

#include "app/glue/result_slots.h"
#include "settings/settings_values.h"

namespace folvin::test {
namespace {

struct Language {
    std::uint8_t value;
    explicit Language(std::uint8_t v) : value(settings::LANGUAGE.load()) { settings::LANGUAGE.store(v); }
    ~Language() { settings::LANGUAGE.store(value); }
};

TEST(RecoveryToasts, ItemsMovedInPartAndModesNotRestoredAreTold) {
    using files::JournaledOp;
    files::RecoveredOperation part{JournaledOp::paste, true, true, 2, 0};
    part.partial = 1;
    files::RecoveredOperation undo{JournaledOp::undo, true, true, 3, 0};
    undo.modes_not_restored = true;
    files::RecoveryReport report;
    report.operations = {part, undo};
    {
        Language l(1);
        const auto toasts = app::recovery_toasts(report);
        ASSERT_EQ(toasts.size(), 2u);
        EXPECT_EQ(toasts[0].text,
                  "Finished a move that was interrupted: 2 items moved, 1 only in part (what changed since stayed "
                  "where it was)");
        EXPECT_EQ(toasts[0].kind, ui::ToastKind::failure);
        EXPECT_EQ(toasts[1].text,
                  "Finished an undo that was interrupted: 3 items (permissions and owners could not be restored)");
        EXPECT_EQ(toasts[1].kind, ui::ToastKind::failure);
    }
    {
        Language l(0);
        const auto toasts = app::recovery_toasts(report);
        EXPECT_EQ(toasts[0].text, "已完成上次中断的移动：2 项，1 项只移动了一部分（此后改动过的内容留在原处）");
        EXPECT_EQ(toasts[1].text, "已完成上次中断的撤销：3 项（未能恢复权限和所有者）");
    }
}

}  // namespace
}  // namespace folvin::test
