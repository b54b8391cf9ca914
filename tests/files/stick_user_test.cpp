// A USB stick as an ordinary user meets it: mounted for them through FUSE (allow_other, every item theirs,
// as a desktop's mounter does), the user nobody renames and pastes there as root does. exfat-fuse mounts
// as "fuseblk", and its device is root's to read: nobody met this system's own rules there, so that F2
// alpha.txt → Alpha.txt said "already exists" and a folder holding "bad:name.txt" failed with "No such
// file or directory" instead of naming the name the stick refuses.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <string>
#include <vector>

#include "files/file_ops.h"
#include "files/op_feedback.h"
#include "files/undo.h"
#include "settings/i18n.h"
#include "support/fuse_stick.h"
#include "support/normal_user.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

// F2 alpha.txt → Alpha.txt, then a paste of each of `pasted` into `in`: what came of each, as text.
std::string user_steps(const fs::path& in, const std::vector<fs::path>& pasted) {
    settings::LANGUAGE.store(1);
    std::ofstream(in / "alpha.txt") << "alpha";
    std::string said;
    const auto renamed = files::rename_in_place(in / "alpha.txt", "Alpha.txt");
    said += renamed ? "F2 " + renamed->filename().string()
                    : "F2 refused: " + files::rename_failure_text(renamed.error(), in / "alpha.txt", "Alpha.txt");
    (void)files::take_op_feedback();
    for (const fs::path& item : pasted) {
        files::paste_files_task(in, {item}, false, {});
        for (const files::OpFeedback& f : files::take_op_feedback()) {
            said += fmt::format("\npaste of {}: {} done, {} failed, reason \"{}\"", item.filename().string(), f.done,
                                f.failed, f.why.reason.message());
            if (!f.why.refused.names.empty()) said += ", refused: " + files::refused_names_text(f.why.refused);
        }
    }
    said += "\nthere:";
    for (const auto& [name, content] : files_below(in)) said += " " + name + "=" + content;
    return said;
}

int user_steps_as_nobody(const std::vector<std::string>& args) {
    if (!become_nobody_with_data_folder(args.at(1))) return kCannotBecomeNobody;
    std::ofstream(args.at(2)) << user_steps(args.at(0), {args.begin() + 3, args.end()});
    return 0;
}
const RegisterChildTask user_steps_task("stick-steps-as-nobody", user_steps_as_nobody);

class StickForAUser : public ::testing::TestWithParam<StickKind> {};

// The same steps as root and as nobody on a stick mounted for nobody come out alike: the change of case
// is taken, and a name the stick refuses is named, alone or in a folder.
TEST_P(StickForAUser, AnOrdinaryUserRenamesAndPastesThereAsRootDoes) {
    FuseStick stick;
    mount_fuse_stick(stick, GetParam(), "steps-for-nobody-" + stick_label(GetParam()), {},
                     StickUser{kNobody, kNobodyGroup});
    if (!stick.ok) GTEST_SKIP() << stick.why;
    TempDir src, data, results;
    const std::vector<fs::path> pasted{src.write("meeting 10:30.txt", "meeting"), src.mkdir("Notes")};
    src.write("Notes/good.txt", "good");
    src.write("Notes/bad:name.txt", "bad");
    hand_to_nobody(src.path);
    hand_to_nobody(data.path);
    hand_to_nobody(results.path);
    const fs::path as_root = stick.top / "root", as_user = stick.top / "user";
    fs::create_directories(as_root);
    fs::create_directories(as_user);

    const std::string root_said = user_steps(as_root, pasted);
    EXPECT_TRUE(root_said.starts_with("F2 Alpha.txt\n")) << root_said;
    EXPECT_NE(root_said.find(", refused: \u201cmeeting 10:30.txt\u201d is not allowed on "), std::string::npos)
        << root_said;
    const fs::path said_file = results.path / "said";
    std::vector<std::string> args{as_user.string(), data.path.string(), said_file.string()};
    for (const fs::path& p : pasted) args.push_back(p.string());
    const auto status = run_child_task("stick-steps-as-nobody", args);
    ASSERT_TRUE(status);
    if (*status == kCannotBecomeNobody) GTEST_SKIP() << "cannot become the user nobody";
    ASSERT_EQ(*status, 0);
    EXPECT_EQ(read_file(said_file), root_said) << "nobody met the stick otherwise than root";
}

INSTANTIATE_TEST_SUITE_P(Sticks, StickForAUser, ::testing::Values(StickKind::fat, StickKind::exfat), StickCaseName{});

}  // namespace
}  // namespace folvin::test
