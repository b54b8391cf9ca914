// What a paste onto a USB stick says, on real FUSE mounts (FAT through fusefat, exFAT through
// exfat-fuse): a copy from one stick to the other loses no mode or owner (neither stick keeps any). After
// each, the file system checker finds nothing to mend.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "files/file_ops.h"
#include "files/op_feedback.h"
#include "support/fuse_stick.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

// Unmounts the stick and runs the file system checker over its image without letting it mend anything:
// whether it found the file system clean.
bool checker_finds_it_clean(FuseStick& stick) {
    stick.unmount_now();
    const fs::path checker = find_program(stick.kind == StickKind::fat ? "fsck.vfat" : "fsck.exfat");
    if (checker.empty()) return true;  // nothing to check with
    return run_quietly({checker.string(), "-n", stick.image.string()});
}

// The one feedback record the operation left.
files::OpFeedback only_feedback() {
    auto told = files::take_op_feedback();
    EXPECT_EQ(told.size(), 1u);
    return told.empty() ? files::OpFeedback{} : told.front();
}

// Files and a folder copied from one stick to the other: neither keeps modes or owners, so nothing was
// there to keep, and the paste says nothing of them (before: "permissions and owners could not be kept
// there" from the exFAT stick to the FAT one, whose chown fails).
TEST(StickToStick, ACopyFromOneStickToTheOtherSaysNothingOfModes) {
    FuseStick fat, exfat;
    mount_fuse_stick(fat, StickKind::fat, "between-fat");
    if (!fat.ok) GTEST_SKIP() << fat.why;
    mount_fuse_stick(exfat, StickKind::exfat, "between-exfat");
    if (!exfat.ok) GTEST_SKIP() << exfat.why;
    (void)files::take_op_feedback();
    for (FuseStick* from : {&exfat, &fat}) {
        FuseStick* to = from == &fat ? &exfat : &fat;
        SCOPED_TRACE(std::string(stick_name(from->kind)) + " to " + stick_name(to->kind));
        const fs::path src = from->top / "out", dst = to->top / "in";
        fs::create_directories(src / "Dir");
        fs::create_directories(dst);
        std::ofstream(src / "doc.txt") << "doc";
        std::ofstream(src / "Dir/inner.txt") << "inner";
        files::paste_files_task(dst, {src / "doc.txt", src / "Dir"}, false, {});
        const files::OpFeedback f = only_feedback();
        EXPECT_EQ(f.done, 2u);
        EXPECT_EQ(f.failed, 0u) << f.why.reason.message();
        EXPECT_FALSE(f.modes_not_kept) << "the paste says that permissions and owners could not be kept";
        EXPECT_EQ(read_file(dst / "doc.txt"), "doc");
        EXPECT_EQ(read_file(dst / "Dir/inner.txt"), "inner");
    }
    EXPECT_TRUE(checker_finds_it_clean(fat));
    EXPECT_TRUE(checker_finds_it_clean(exfat));
}

}  // namespace
}  // namespace folvin::test
