// Names on a USB stick in the real window, on real FUSE mounts (a FAT image through fusefat, an exFAT
// image through exfat-fuse on a loop device): F2 and batch rename to names the stick cannot hold (":" and
// "?") keep every file and say, in a failure toast, which name and which character the stick refuses
// (before, fusefat lost each file and the toast said "Operation not permitted"); F2 to the same name in
// another case takes it (before: "already exists"); a folder holding such a name, pasted there, arrives
// without it and the paste names what was left out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gui/details_rows.h"
#include "gui/toast_watch.h"
#include "support/fuse_stick.h"
#include "support/temp_dir.h"

namespace folvin::test::gui {
namespace {

namespace fs = std::filesystem;
using rows::row_centre;
using namespace toasts;

class GuiStickNames : public ::testing::TestWithParam<StickKind> {
protected:
    // Mounts the stick (skipping where the machine cannot) and gives its folder for the test's files.
    fs::path mount(const std::string& name) {
        stick = std::make_unique<FuseStick>();
        mount_fuse_stick(*stick, GetParam(), name + "-" + stick_label(GetParam()));
        if (!stick->ok) return {};
        const fs::path in = stick->top / "in";
        fs::create_directories(in);
        return in;
    }
    // A failure toast, once it shows: the newest toast stands in the band failure_toast_ink looks at,
    // older ones above it, so the danger colour is looked for over the bands of the three newest, across the
    // whole width (danger_ink).
    std::optional<RgbaImage> failure_toast(App& app) {
        return app.screenshot_showing("refused", [](const RgbaImage& img) { return danger_ink(img) > 0; },
                                      std::chrono::seconds(20));
    }
    std::unique_ptr<FuseStick> stick;
};

// F2 victim.txt → vic:tim.txt: the file stays whole under its name, a failure toast says why, and the
// reason names the name, the stick's file system and the character.
TEST_P(GuiStickNames, F2ToANameWithAColonKeepsTheFileAndSaysWhy) {
    const fs::path in = mount("gui-names-f2");
    if (in.empty()) GTEST_SKIP() << stick->why;
    App app("stick-names-f2-" + stick_label(GetParam()));
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    std::ofstream(in / "victim.txt") << "precious";
    TempDir other;
    auto base = start_two_panes(app, in, other.path);
    ASSERT_TRUE(base) << app.stderr_text();

    ASSERT_TRUE(app.input_then_wait("selected", [&] { app.click(kLeftX, row_centre(0)); }));
    ASSERT_TRUE(app.input_then_wait("box", [&] { app.key("F2"); }));
    app.type("vic:tim.txt");
    app.key("Return");
    ASSERT_TRUE(failure_toast(app)) << app.stderr_text();
    const std::string said = std::string("1 name is not allowed on ") + stick_name(GetParam()) +
                             ", the first \u201cvic:tim.txt\u201d (it holds \u201c:\u201d)";
    EXPECT_TRUE(wait_for([&] { return app.stderr_text().find(said) != std::string::npos; })) << app.stderr_text();
    EXPECT_EQ(read_file(in / "victim.txt"), "precious");
    EXPECT_EQ(names_in(in), std::vector<std::string>{"victim.txt"});
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// A batch rename b(\d+) → q?$1 over 20 files: every file stays, and the refusal names the names the
// stick refused and the character: a failure toast tells it, with the words the library tests check and
// the log repeats.
TEST_P(GuiStickNames, BatchRenameToNamesWithAQuestionMarkKeepsEveryFile) {
    const fs::path in = mount("gui-names-batch");
    if (in.empty()) GTEST_SKIP() << stick->why;
    App app("stick-names-batch-" + stick_label(GetParam()));
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    std::vector<std::string> before;
    for (int i = 1; i <= 20; ++i) {
        const std::string name = "b" + std::to_string(i);
        std::ofstream(in / name) << name;
        before.push_back(name);
    }
    std::sort(before.begin(), before.end());
    TempDir other;
    auto base = start_two_panes(app, in, other.path);
    ASSERT_TRUE(base) << app.stderr_text();

    ASSERT_TRUE(app.input_then_wait("selected", [&] { app.click(kLeftX, row_centre(0)); }));
    ASSERT_TRUE(app.input_then_wait("all", [&] { app.chord("Control_L+a"); }));
    ASSERT_TRUE(app.input_then_wait("bar", [&] { app.chord("Control_L+F2"); }));
    app.type("b(\\d+)");
    app.key("Tab");
    app.type("q?$1");
    app.key("Return");
    EXPECT_TRUE(failure_toast(app)) << "the refusal is told in a failure toast";
    const std::string said = std::string("20 names are not allowed on ") + stick_name(GetParam()) +
                             ", the first \u201cq?1\u201d (it holds \u201c?\u201d)";
    EXPECT_TRUE(wait_for([&] { return app.stderr_text().find(said) != std::string::npos; })) << app.stderr_text();
    EXPECT_EQ(names_in(in), before);
    for (int i = 1; i <= 20; ++i) EXPECT_EQ(read_file(in / ("b" + std::to_string(i))), "b" + std::to_string(i));
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// F2 a.txt → A.txt: the file takes the new spelling with its content, and no failure is told.
TEST_P(GuiStickNames, F2ChangesOnlyTheCase) {
    const fs::path in = mount("gui-names-case");
    if (in.empty()) GTEST_SKIP() << stick->why;
    App app("stick-names-case-" + stick_label(GetParam()));
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    std::ofstream(in / "a.txt") << "alpha";
    TempDir other;
    auto base = start_two_panes(app, in, other.path);
    ASSERT_TRUE(base) << app.stderr_text();

    ASSERT_TRUE(app.input_then_wait("selected", [&] { app.click(kLeftX, row_centre(0)); }));
    ASSERT_TRUE(app.input_then_wait("box", [&] { app.key("F2"); }));
    app.type("A.txt");
    app.key("Return");
    ASSERT_TRUE(wait_for([&] { return names_in(in) == std::vector<std::string>{"A.txt"}; })) << app.stderr_text();
    EXPECT_EQ(read_file(in / "A.txt"), "alpha");
    auto after = app.settled("renamed");
    ASSERT_TRUE(after);
    EXPECT_EQ(failure_toast_ink(*after), 0u) << "the rename is told as failed";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

// A folder holding "bad:name.txt" copied onto the stick with Ctrl+C and Ctrl+V: the rest arrives, the
// toast tells no failure, and what was left out is named (before: the whole folder was refused, "Paste
// failed: Operation not permitted" on FAT, "No such file or directory" on exFAT).
TEST_P(GuiStickNames, APastedFolderHoldingANameTheStickRefusesArrivesWithoutIt) {
    const fs::path in = mount("gui-names-paste");
    if (in.empty()) GTEST_SKIP() << stick->why;
    App app("stick-names-paste-" + stick_label(GetParam()));
    if (!app.ready()) GTEST_SKIP() << "no Xvfb";
    TempDir d;
    d.write("src/Notes/ok.txt", "ok");
    d.write("src/Notes/bad:name.txt", "colon");
    auto base = start_two_panes(app, d.path / "src", in);
    ASSERT_TRUE(base) << app.stderr_text();

    ASSERT_TRUE(paste_first_row_across(app, "Control_L+c"));
    ASSERT_TRUE(wait_for([&] { return read_file(in / "Notes/ok.txt") == "ok"; }, std::chrono::seconds(20)))
        << app.stderr_text();
    auto told = app.screenshot_showing(
        "told", [&](const RgbaImage& img) { return stripe_columns(img, kSuccessStripe) > 0 || danger_ink(img) > 0; },
        std::chrono::seconds(20));
    ASSERT_TRUE(told);
    EXPECT_EQ(danger_ink(*told), 0u) << "the paste is told as a failure";
    EXPECT_EQ(names_in(in / "Notes"), std::vector<std::string>{"ok.txt"});
    const std::string said = (d.path / "src/Notes/bad:name.txt").string() + " was not copied: it is under a name that " +
                             stick_name(GetParam()) + " does not take";
    EXPECT_TRUE(wait_for([&] { return app.stderr_text().find(said) != std::string::npos; })) << app.stderr_text();
    EXPECT_EQ(read_file(d.path / "src/Notes/bad:name.txt"), "colon") << "a copy leaves its source";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait_for_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sticks, GuiStickNames, ::testing::Values(StickKind::fat, StickKind::exfat),
                         StickCaseName{});

}  // namespace
}  // namespace folvin::test::gui
