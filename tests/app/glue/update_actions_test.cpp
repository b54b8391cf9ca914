// The update toasts' buttons: Download opens the address once (https, or the download page), Update
// Now starts the self-update with the stored digest and shows its progress toast.
#include <gtest/gtest.h>

#include "app/glue/result_slots.h"
#include "app/glue/update_actions.h"
#include "app/ui_fixture.h"
#include "setup/update_check.h"

namespace folvin::test {
namespace {

// Each test sets or clears the offer held by setup, runs a toast action against it, and checks
// what reached this recorder. The lambdas from hooks() capture this and append to the two vectors,
// so a Recorded must outlive the hooks it hands out, and no address is really opened.
struct Recorded {
    std::vector<std::string> opened;
    std::vector<setup::UpdateInfo> updates;
    app::UpdateActionHooks hooks() {
        return {[this](const std::string& url) { opened.push_back(url); },
                [this](const setup::UpdateInfo& offer) {
                    updates.push_back(offer);
                    return true;
                }};
    }
};

TEST(UpdateActions, DownloadOpensTheAddressOnceAndOnlyOverHttps) {
    UiFixture f;
    Recorded r;
    setup::set_available_update({"https://dl/folvin", "ab"});
    EXPECT_TRUE(app::run_update_toast_action(*f.ui, app::kActionDownload, f.shaper, r.hooks()));
    // The second press still returns true although it opens nothing: the result tells that the
    // action is an update action, not that an address was opened.
    EXPECT_TRUE(app::run_update_toast_action(*f.ui, app::kActionDownload, f.shaper, r.hooks()));
    EXPECT_EQ(r.opened, std::vector<std::string>{"https://dl/folvin"});
    for (const char* url : {"http://dl/folvin", "file:///etc/passwd", "javascript:alert(1)"}) {
        setup::set_available_update({url, ""});
        app::run_update_toast_action(*f.ui, app::kActionDownload, f.shaper, r.hooks());
    }
    // The one entry is still the https address from the first press; none of the three other
    // schemes added to it.
    EXPECT_EQ(r.opened.size(), 1u);
    EXPECT_FALSE(app::run_update_toast_action(*f.ui, app::kActionUndo, f.shaper, r.hooks()));
}

TEST(UpdateActions, UpdateNowStartsTheSelfUpdateAndShowsItsProgress) {
    UiFixture f;
    Recorded r;
    (void)setup::take_available_update();
    // The offer lives outside the fixture, so one left by an earlier test is taken first; without
    // an offer, neither an update nor a toast may appear.
    app::run_update_toast_action(*f.ui, app::kActionUpdateNow, f.shaper, r.hooks());
    EXPECT_TRUE(r.updates.empty());
    EXPECT_TRUE(f.ui->toasts.empty());
    setup::set_available_update({"https://dl/folvin", "ab", "0.9.0"});
    app::run_update_toast_action(*f.ui, app::kActionUpdateNow, f.shaper, r.hooks());
    ASSERT_EQ(r.updates.size(), 1u);
    EXPECT_EQ(r.updates[0], (setup::UpdateInfo{"https://dl/folvin", "ab", "0.9.0"}));
    ASSERT_EQ(f.ui->toasts.size(), 1u);
    EXPECT_TRUE(f.ui->toasts[0].progress);
    // Read, not taken: the information stays for a Download later.
    EXPECT_TRUE(setup::peek_available_update());
}

}  // namespace
}  // namespace folvin::test
