// How the file system of a USB stick is told, for root and for an ordinary user alike. exfat-fuse mounts
// a stick as "fuseblk", which says nothing of what it holds, and the device itself is root's to read: an
// ordinary user (the stick mounted for them, allow_other, as a desktop's mounter does) met this system's
// own rules there, so that a change of case was "already exists" and a name with ":" failed with "No such
// file or directory". What the device holds is told from what any user can read: the udev database's
// record of it, or the arguments of the program that serves it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_names.h"
#include "platform/file_times.h"
#include "platform/mounts.h"
#include "support/fuse_stick.h"
#include "support/normal_user.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(DeviceFileSystem, TheUdevRecordNamesIt) {
    struct Case {
        std::string record;
        std::optional<std::string> type;
    };
    for (const Case& c : std::vector<Case>{
             {"S:disk/by-uuid/1234-ABCD\nE:ID_FS_UUID=1234-ABCD\nE:ID_FS_TYPE=exfat\nE:ID_FS_USAGE=filesystem\n", "exfat"},
             {"E:ID_FS_TYPE=vfat", "vfat"},
             {"E:ID_FS_TYPE=\nE:ID_FS_USAGE=filesystem\n", std::nullopt},
             {"E:ID_FS_TYPE_OLD=exfat\n", std::nullopt},
             {"S:disk/by-id/usb-stick\n", std::nullopt},
             {"", std::nullopt}})
        EXPECT_EQ(platform::udev_record_file_system(c.record), c.type) << c.record;
}

TEST(DeviceFileSystem, TheProgramServingTheDeviceNamesIt) {
    struct Case {
        std::string arguments;  // NUL-separated, as /proc/<pid>/cmdline
        std::string device;
        std::optional<std::string> type;
    };
    for (const Case& c : std::vector<Case>{
             {"mount.exfat-fuse\0-o\0rw,nosuid,uid=1000\0/dev/sdb1\0/media/u/STICK\0"s, "/dev/sdb1", "exfat"},
             {"/sbin/mount.exfat\0/dev/sdb1\0/media/u/STICK\0"s, "/dev/sdb1", "exfat"},
             {"ntfs-3g\0/dev/sdc1\0/media/u/DISK\0-o\0rw\0"s, "/dev/sdc1", "ntfs"},
             {"mount.exfat-fuse\0/dev/sdb2\0/media/u/OTHER\0"s, "/dev/sdb1", std::nullopt},
             {"mount.exfat-fuse\0/dev/sdb10\0/media/u/OTHER\0"s, "/dev/sdb1", std::nullopt},
             {"cat\0/dev/sdb1\0"s, "/dev/sdb1", std::nullopt},
             {"/dev/sdb1\0mount.exfat-fuse\0"s, "/dev/sdb1", std::nullopt},
             {""s, "/dev/sdb1", std::nullopt},
             {"mount.exfat-fuse\0\0"s, "", std::nullopt}})
        EXPECT_EQ(platform::fuse_program_file_system(c.arguments, c.device), c.type) << c.arguments;
}

// What the user meets on the stick: its name rules and the resolution of its times, as the user running
// the task (nobody) learns them. A step that fails gives its number.
int stick_rules_steps(const fs::path& in, const std::string& kind) {
    const bool fat = kind == "fat";
    const platform::NameRules want{true, fat, true, fat ? "FAT" : "exFAT"};
    if (platform::name_rules_at(in) != want) return 1;
    if (platform::time_resolution(in / "any.txt") != (fat ? std::chrono::seconds(2) : std::chrono::seconds(1))) return 2;
    const auto problem = platform::file_name_problem("bad:name.txt", platform::name_rules_at(in));
    if (!problem || problem->character != U':' || problem->file_system != want.file_system) return 3;
    return 0;
}

int stick_rules_as_nobody(const std::vector<std::string>& args) {
    if (!become_nobody()) return kCannotBecomeNobody;
    return stick_rules_steps(args.at(0), args.at(1));
}
const RegisterChildTask stick_rules_task("stick-rules-as-nobody", stick_rules_as_nobody);

class StickRulesForAUser : public ::testing::TestWithParam<StickKind> {};

// The stick mounted for the user nobody: nobody learns its rules as root does.
TEST_P(StickRulesForAUser, AnOrdinaryUserLearnsTheStickAsRootDoes) {
    FuseStick stick;
    mount_fuse_stick(stick, GetParam(), "rules-for-nobody-" + stick_label(GetParam()), {},
                     StickUser{kNobody, kNobodyGroup});
    if (!stick.ok) GTEST_SKIP() << stick.why;
    const fs::path in = stick.top / "in";
    fs::create_directories(in);
    EXPECT_EQ(stick_rules_steps(in, stick_label(GetParam())), 0) << "as root";
    const auto status = run_child_task("stick-rules-as-nobody", {in.string(), stick_label(GetParam())});
    ASSERT_TRUE(status);
    if (*status == kCannotBecomeNobody) GTEST_SKIP() << "cannot become the user nobody";
    EXPECT_EQ(*status, 0) << "the step that failed for nobody (see stick_rules_steps)";
}

INSTANTIATE_TEST_SUITE_P(Sticks, StickRulesForAUser, ::testing::Values(StickKind::fat, StickKind::exfat),
                         StickCaseName{});

}  // namespace
}  // namespace folvin::test
