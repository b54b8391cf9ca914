// What a paste onto a USB stick says and leaves out, on real FUSE mounts (FAT through fusefat, exFAT
// through exfat-fuse): a folder holding what the stick cannot hold (a symbolic link, a name with ":")
// arrives without it and the paste names what was left out; a move of such a folder leaves that at the
// source, says that it moved in part and can be undone; a copy from one stick to the other loses no
// mode or owner (neither stick keeps any); and a full FAT stick, which fusefat answers with "Operation
// not permitted", is said to be full. After each, nothing of the program's own is left on the stick and
// the file system checker finds nothing to mend.
#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "files/file_ops.h"
#include "files/op_feedback.h"
#include "files/op_wait.h"
#include "files/stick_checks.h"
#include "files/undo.h"
#include "support/fuse_stick.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

// The one feedback record the operation left.
files::OpFeedback only_feedback() {
    auto told = files::take_op_feedback();
    EXPECT_EQ(told.size(), 1u);
    return told.empty() ? files::OpFeedback{} : told.front();
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

class StickPaste : public OnEachStick {
protected:
    StickPaste() : OnEachStick("paste") {}
};

// A folder holding a symbolic link, cut and pasted onto the stick: its files move, the link stays at
// the source with the folder that holds it, and the paste says that the item moved in part (neither
// done whole nor failed) with the undo record its toast offers (before: "Paste failed: Directory not
// empty", counted as failed). That undo puts the folder back whole where it was.
TEST_P(StickPaste, AMoveOfAFolderHoldingALinkMovesInPartAndIsUndone) {
    TempDir d;
    d.write("LinkDir/f.txt", "eff");
    d.write("LinkDir/sub/g.txt", "gee");
    ASSERT_EQ(::symlink("f.txt", (d.path / "LinkDir/ln").c_str()), 0);

    files::paste_files_task(in, {d.path / "LinkDir"}, true, {});
    const files::OpFeedback f = only_feedback();
    EXPECT_EQ(f.done, 0u);
    EXPECT_EQ(f.failed, 0u) << f.why.reason.message();
    EXPECT_EQ(f.partial, 1u);
    EXPECT_EQ(f.links_skipped, 1u);
    EXPECT_FALSE(f.partial_reason) << "nothing more than the link stayed: " << f.partial_reason.message();
    EXPECT_FALSE(f.why.reason) << f.why.reason.message();
    EXPECT_NE(f.undo_serial, 0u) << "the toast has no undo to offer";
    EXPECT_EQ(files_below(in / "LinkDir"), (std::map<std::string, std::string>{{"f.txt", "eff"}, {"sub/g.txt", "gee"}}));
    EXPECT_TRUE(fs::is_symlink(d.path / "LinkDir/ln")) << "the link is not lost";
    EXPECT_EQ(names_in(d.path / "LinkDir"), std::vector<std::string>{"ln"}) << "what moved is in one place";

    WakeCounter wake;
    ASSERT_NE(files::undo_file_op(f.undo_serial, wake.fn()), 0u);
    ASSERT_TRUE(wake.wait_for(1));
    const files::OpFeedback back = only_feedback();
    EXPECT_EQ(back.kind, files::OpFeedbackKind::undone);
    EXPECT_EQ(back.done, 1u);
    EXPECT_EQ(back.failed, 0u) << back.why.reason.message();
    EXPECT_EQ(files_below(d.path / "LinkDir"),
              (std::map<std::string, std::string>{{"f.txt", "eff"}, {"ln", "eff"}, {"sub/g.txt", "gee"}}));
    EXPECT_TRUE(fs::is_symlink(d.path / "LinkDir/ln"));
    EXPECT_FALSE(fs::exists(in / "LinkDir"));
    EXPECT_EQ(own_leftovers(stick.top), std::vector<std::string>{});
    EXPECT_TRUE(checker_finds_it_clean(stick));
}

// A folder holding names the stick does not take (":" and "?", one in a subfolder), copied and moved
// there: the rest arrives, and the paste names what was left out and why (before: the whole folder was
// refused with "Operation not permitted" on FAT, "No such file or directory" on exFAT). The move leaves
// those entries at the source and moved in part.
TEST_P(StickPaste, AFolderHoldingNamesTheStickRefusesArrivesWithoutThem) {
    TempDir d;
    d.write("Notes/ok.txt", "ok");
    d.write("Notes/bad:name.txt", "colon");
    d.write("Notes/sub/fine.txt", "fine");
    d.write("Notes/sub/why?.txt", "question");
    const auto source = files_below(d.path / "Notes");
    const std::map<std::string, std::string> arrived{{"ok.txt", "ok"}, {"sub/fine.txt", "fine"}};
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        const fs::path into = in / (move ? "moved" : "copied");
        fs::create_directories(into);
        files::paste_files_task(into, {d.path / "Notes"}, move, {});
        const files::OpFeedback f = only_feedback();
        EXPECT_EQ(f.failed, 0u) << f.why.reason.message();
        EXPECT_EQ(f.done, move ? 0u : 1u);
        EXPECT_EQ(f.partial, move ? 1u : 0u);
        EXPECT_EQ(sorted(f.names_left_out.names), (std::vector<std::string>{"bad:name.txt", "why?.txt"}));
        EXPECT_EQ(f.names_left_out.first.file_system, stick_name(GetParam()));
        EXPECT_TRUE(f.names_left_out.first.character == U':' || f.names_left_out.first.character == U'?');
        EXPECT_EQ(files_below(into / "Notes"), arrived);
        if (move) {
            EXPECT_EQ(files_below(d.path / "Notes"),
                      (std::map<std::string, std::string>{{"bad:name.txt", "colon"}, {"sub/why?.txt", "question"}}))
                << "what the stick could not take stays, and only that";
        } else {
            EXPECT_EQ(files_below(d.path / "Notes"), source) << "a copy leaves its source";
        }
    }
    EXPECT_EQ(own_leftovers(stick.top), std::vector<std::string>{});
    EXPECT_TRUE(checker_finds_it_clean(stick));
}

// A folder moved off the stick while the system forgets what it had read of the stick's items (the
// memory is wanted elsewhere): the stick's FUSE program numbers each item anew when it is read in
// again, and the entries copied are still removed from the stick, every one. Before, an entry whose
// number had changed between its copy and its removal was taken for another item and left on the
// stick, while the move said it was done.
TEST_P(StickPaste, AMoveOffTheStickTakesEveryEntryWhateverNumberTheStickGivesIt) {
    std::ofstream forget("/proc/sys/vm/drop_caches");
    if (!forget) GTEST_SKIP() << "making the system forget the items it read needs root";
    for (int i = 0; i < 3; ++i) fs::create_directories(in / "Album" / ("sub" + std::to_string(i)));
    for (int i = 0; i < 120; ++i)
        std::ofstream(in / "Album" / ("sub" + std::to_string(i % 3)) / ("p" + std::to_string(i) + ".jpg")) << "picture " << i;
    std::map<std::string, std::string> album = files_below(in / "Album");
    ASSERT_EQ(album.size(), 120u);
    TempDir d;
    std::atomic<bool> done{false};
    std::thread forgetting([&] {
        while (!done) {
            forget << "2" << std::flush;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    files::paste_files_task(d.path, {in / "Album"}, true, {});
    done = true;
    forgetting.join();
    const files::OpFeedback f = only_feedback();
    EXPECT_EQ(f.done, 1u) << f.why.reason.message();
    EXPECT_EQ(f.partial, 0u);
    EXPECT_EQ(files_below(d.path / "Album"), album);
    EXPECT_FALSE(fs::exists(in / "Album")) << "left on the stick: " << files_below(in / "Album").size() << " files";
    EXPECT_EQ(own_leftovers(stick.top), std::vector<std::string>{});
    EXPECT_TRUE(checker_finds_it_clean(stick));
}

INSTANTIATE_TEST_SUITE_P(Sticks, StickPaste, ::testing::Values(StickKind::fat, StickKind::exfat), StickCaseName{});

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

// A FAT stick all but full: a file, and a folder of two files, bigger than the room left, pasted there.
// fusefat answers the write that finds no room with EPERM; the paste says that there is no space left
// (before: "Operation not permitted"), and nothing of either stays there. A small file still arrives.
TEST(FullFatStick, IsSaidToBeFull) {
    TempDir filler, d;
    // The image is filled before it is mounted (through mtools): fusefat writes slowly.
    filler.write("FILLER.BIN", std::string(std::size_t{63} << 20, 'f'));
    FuseStick stick;
    mount_fuse_stick(stick, StickKind::fat, "full", filler.path);
    if (!stick.ok) GTEST_SKIP() << stick.why;
    (void)files::take_op_feedback();
    struct statvfs sv;
    ASSERT_EQ(::statvfs(stick.top.c_str(), &sv), 0);
    const std::uint64_t room = sv.f_bavail * sv.f_frsize;
    ASSERT_GT(room, 0u);
    ASSERT_LT(room, std::uint64_t{4} << 20) << "the stick is not as full as the test wants";
    d.write("big.bin", std::string(room + (1 << 20), 'b'));
    d.write("Album/one.bin", std::string(room / 2 + 4096, '1'));
    d.write("Album/two.bin", std::string(room / 2 + 4096, '2'));
    d.write("small.txt", "small");
    for (const char* item : {"big.bin", "Album"}) {
        SCOPED_TRACE(item);
        files::paste_files_task(stick.top, {d.path / item}, false, {});
        const files::OpFeedback f = only_feedback();
        EXPECT_EQ(f.done, 0u);
        EXPECT_EQ(f.failed, 1u);
        EXPECT_EQ(f.why.reason, std::make_error_code(std::errc::no_space_on_device)) << f.why.reason.message();
        EXPECT_EQ(names_in(stick.top), std::vector<std::string>{"FILLER.BIN"});
    }
    files::paste_files_task(stick.top, {d.path / "small.txt"}, false, {});
    const files::OpFeedback f = only_feedback();
    EXPECT_EQ(f.done, 1u);
    EXPECT_EQ(read_file(stick.top / "small.txt"), "small");
    EXPECT_EQ(own_leftovers(stick.top), std::vector<std::string>{});
    EXPECT_TRUE(checker_finds_it_clean(stick));
}

}  // namespace
}  // namespace folvin::test
