// Deleted folders on a USB stick at exit, on a real FAT stick mounted through fusefat, whose rename of a
// folder drops what the folder holds: the exit sequence hands such a folder to the desktop trash of the
// stick entry by entry, every file whole there and the record naming where it was (before, the desktop
// trash renamed it and got it empty, its files' clusters lost), or keeps it whole in the kept folder
// where that trash cannot be made; the same for the trash folder of a process that was killed, and for
// an exit killed while it hands a folder over. The stick's file system is clean afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/lifecycle/shutdown.h"
#include "files/file_ops.h"
#include "files/op_feedback.h"
#include "files/trash.h"
#include "files/undo.h"
#include "support/child_task.h"
#include "support/fuse_stick.h"
#include "support/next_start.h"
#include "support/normal_user.h"
#include "support/syscall_kill.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

const std::string kUid = std::to_string(::getuid());

// A folder of a few photos (each of many clusters) and, made last, a subfolder, as the user made them.
void make_photos(const fs::path& f) {
    fs::create_directories(f);
    for (int i = 1; i <= 3; ++i) std::ofstream(f / ("p" + std::to_string(i) + ".jpg")) << std::string(20000 + i, 'a' + i);
    fs::create_directories(f / "sub");
    std::ofstream(f / "sub/deep.txt") << "deep";
}

// The files below a folder, each as its size and a digest of its bytes (the photos are too big to show).
std::map<std::string, std::string> files_whole_below(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& [name, bytes] : files_below(dir))
        out[name] = std::to_string(bytes.size()) + " bytes, " + std::to_string(std::hash<std::string>{}(bytes));
    return out;
}

// What a desktop trash record says: its Path (unescaped) and whether it is whole.
struct TrashRecord {
    bool whole = false;
    std::string path;
};

TrashRecord read_record(const fs::path& info) {
    const std::string text = read_file(info);
    static const std::regex form("\\[Trash Info\\]\nPath=([^\n]+)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
    std::smatch m;
    if (!std::regex_match(text, m, form)) return {};
    std::string path;
    const std::string escaped = m[1];
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '%' && i + 2 < escaped.size()) {
            path += static_cast<char>(std::stoi(escaped.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += escaped[i];
        }
    }
    return {true, path};
}

// The names below a folder, hidden ones included, relative to it.
std::vector<std::string> names_below(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        out.push_back(it->path().lexically_relative(dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

struct StickExit : ::testing::Test {
    std::unique_ptr<FuseStick> stick = std::make_unique<FuseStick>();
    fs::path in;
    fs::path desktop_trash;

    void mount(const std::string& name) {
        mount_fuse_stick(*stick, StickKind::fat, name);
        if (!stick->ok) return;
        in = stick->top / "in";
        fs::create_directories(in);
        desktop_trash = stick->top / (".Trash-" + kUid);
        (void)files::take_op_feedback();
        (void)files::take_undo_records();
        files::PENDING_FILE_OPS.store(0);
    }

    // Deletes through the program's deletion task (into the stick's own trash folder).
    static void delete_paths(const std::vector<fs::path>& paths) {
        files::PENDING_FILE_OPS.fetch_add(1);
        files::delete_files_task(paths, {});
        (void)files::take_op_feedback();
    }
};

// A folder deleted on the FAT stick, then the exit: it is in the stick's desktop trash with every file
// whole, and its record names the place it was deleted from; nothing is left at that place or of the
// program's own on the stick.
TEST_F(StickExit, ADeletedFolderReachesTheDesktopTrashWhole) {
    mount("exit-trash-whole");
    if (!stick->ok) GTEST_SKIP() << stick->why;
    make_photos(in / "Photos");
    const auto before = files_whole_below(in / "Photos");
    delete_paths({in / "Photos"});
    ASSERT_FALSE(fs::exists(in / "Photos"));

    const app::TrashExitResult r = app::finish_deletions();
    EXPECT_EQ(r.recycled, 1u);
    EXPECT_EQ(r.failed, 0u);
    EXPECT_FALSE(r.trash_kept);
    EXPECT_EQ(files_whole_below(desktop_trash / "files/Photos"), before) << "the desktop trash got the folder without its files";
    const TrashRecord record = read_record(desktop_trash / "info/Photos.trashinfo");
    EXPECT_TRUE(record.whole) << read_file(desktop_trash / "info/Photos.trashinfo");
    EXPECT_EQ(record.path, "in/Photos") << "the record names the place it was deleted from";
    EXPECT_FALSE(fs::exists(in / "Photos")) << "a deleted folder does not come back";
    EXPECT_EQ(names_below(stick->top), (std::vector<std::string>{".Trash-" + kUid, ".Trash-" + kUid + "/files",
                                                                  ".Trash-" + kUid + "/files/Photos",
                                                                  ".Trash-" + kUid + "/files/Photos/p1.jpg",
                                                                  ".Trash-" + kUid + "/files/Photos/p2.jpg",
                                                                  ".Trash-" + kUid + "/files/Photos/p3.jpg",
                                                                  ".Trash-" + kUid + "/files/Photos/sub",
                                                                  ".Trash-" + kUid + "/files/Photos/sub/deep.txt",
                                                                  ".Trash-" + kUid + "/info",
                                                                  ".Trash-" + kUid + "/info/Photos.trashinfo", "in"}));
    EXPECT_TRUE(checker_finds_it_clean(*stick));
}

// Where the stick's desktop trash cannot be made (a file holds its name), the folder is kept whole in
// the kept folder beside its trash folder, listed for the next start.
TEST_F(StickExit, AFolderTheDesktopTrashCannotTakeIsKeptWhole) {
    mount("exit-trash-kept");
    if (!stick->ok) GTEST_SKIP() << stick->why;
    std::ofstream(desktop_trash) << "not a folder";
    make_photos(in / "Photos");
    const auto before = files_whole_below(in / "Photos");
    delete_paths({in / "Photos"});

    const app::TrashExitResult r = app::finish_deletions();
    EXPECT_EQ(r.recycled, 0u);
    EXPECT_EQ(r.failed, 1u);
    EXPECT_TRUE(r.trash_kept);
    const fs::path kept = stick->top / (".folvin-trash-" + kUid) / ("folvin Kept " + std::to_string(::getpid()));
    ASSERT_EQ(r.kept, (std::vector<fs::path>{kept / "Photos"}));
    EXPECT_EQ(files_whole_below(kept / "Photos"), before);
    EXPECT_FALSE(fs::exists(in / "Photos"));
    const std::string list = read_file(files::journal_dir() / ("kept-" + std::to_string(::getpid()) + ".list"));
    EXPECT_NE(list.find("folvin%20Kept%20" + std::to_string(::getpid())), std::string::npos) << list;
    EXPECT_TRUE(checker_finds_it_clean(*stick));
}

// The other process of the tests below: deletes the folder on the stick, then ends without its exit
// sequence (as a killed process does), or runs it.
int delete_on_stick(const std::vector<std::string>& args) {
    files::PENDING_FILE_OPS.store(1);
    files::delete_files_task({fs::path(args.at(0))}, {});
    if (args.size() > 1 && args[1] == "exit") app::finish_deletions();
    return 0;
}
const RegisterChildTask delete_on_stick_task("delete-on-stick", delete_on_stick);

// A process that deleted a folder on the stick ended without its exit sequence; the next exit that
// deleted something there hands its trash folder over: the folder reaches the desktop trash whole.
TEST_F(StickExit, TheTrashFolderOfAnEndedProcessReachesTheDesktopTrashWhole) {
    mount("exit-trash-abandoned");
    if (!stick->ok) GTEST_SKIP() << stick->why;
    make_photos(in / "Photos");
    const auto before = files_whole_below(in / "Photos");
    ASSERT_EQ(run_child_task("delete-on-stick", {(in / "Photos").string()}), 0);
    ASSERT_FALSE(fs::exists(in / "Photos"));
    std::ofstream(in / "note.txt") << "note";
    delete_paths({in / "note.txt"});

    const app::TrashExitResult r = app::finish_deletions();
    EXPECT_GE(r.abandoned, 1u);
    EXPECT_EQ(r.recycled, 2u);
    EXPECT_EQ(r.failed, 0u);
    EXPECT_EQ(files_whole_below(desktop_trash / "files/Photos"), before);
    const TrashRecord record = read_record(desktop_trash / "info/Photos.trashinfo");
    EXPECT_TRUE(record.whole) << read_file(desktop_trash / "info/Photos.trashinfo");
    EXPECT_TRUE(record.path.ends_with("/Photos")) << record.path;
    EXPECT_EQ(read_file(desktop_trash / "files/note.txt"), "note");
    EXPECT_FALSE(fs::exists(stick->top / (".folvin-trash-" + kUid))) << "the ended process's trash folder is left";
    EXPECT_TRUE(checker_finds_it_clean(*stick));
}

// An exit killed half way through handing a folder to the desktop trash entry by entry: the next start
// finishes the move into the place its record names, says that it finished a deletion, and leaves
// nothing of the program's own on the stick.
TEST_F(StickExit, AnExitKilledWhileItHandsAFolderOverIsFinishedByTheNextStart) {
    if (auto why = syscall_kill_unavailable()) GTEST_SKIP() << *why;
    mount("exit-trash-killed");
    if (!stick->ok) GTEST_SKIP() << stick->why;
    make_photos(in / "Photos");
    const auto before = files_whole_below(in / "Photos");
    // Killed as the subfolder is made there, once the photos have moved.
    const pid_t child = spawn_child_task_killed_at("delete-on-stick", {(in / "Photos").string(), "exit"},
                                                   SyscallKill{"mkdir", 1, desktop_trash / "files/Photos/sub"});
    ASSERT_TRUE(ended_killed(child));
    ASSERT_TRUE(read_record(desktop_trash / "info/Photos.trashinfo").whole) << "the record comes first";
    ASSERT_NE(files_whole_below(desktop_trash / "files/Photos"), before) << "killed before the move was over";

    EXPECT_TRUE(one_deletion_finished(recover_as_the_next_start()));
    EXPECT_EQ(files_whole_below(desktop_trash / "files/Photos"), before);
    EXPECT_EQ(read_record(desktop_trash / "info/Photos.trashinfo").path, "in/Photos");
    EXPECT_FALSE(fs::exists(in / "Photos"));
    EXPECT_FALSE(fs::exists(stick->top / (".folvin-trash-" + kUid))) << "the killed process's emptied folders are left";
    EXPECT_TRUE(checker_finds_it_clean(*stick));
}

// An exit killed once the record of the folder's place in the desktop trash is made, before anything
// moves there: the next start leaves the folder whole where it was (in the killed process's trash
// folder), takes back the record, so that the desktop trash lists no item it does not hold (before, the
// record stayed), and tells nothing (the deletion holds; before, it said that it undid it); its exit
// hands the folder over.
TEST_F(StickExit, AnExitKilledBeforeAFolderMovesLeavesNoRecordInTheDesktopTrash) {
    if (auto why = syscall_kill_unavailable()) GTEST_SKIP() << *why;
    mount("exit-trash-record");
    if (!stick->ok) GTEST_SKIP() << stick->why;
    make_photos(in / "Photos");
    const auto before = files_whole_below(in / "Photos");
    const pid_t child = spawn_child_task_killed_at("delete-on-stick", {(in / "Photos").string(), "exit"},
                                                   SyscallKill{"mkdir", 1, desktop_trash / "files/Photos"});
    ASSERT_TRUE(ended_killed(child));
    ASSERT_TRUE(read_record(desktop_trash / "info/Photos.trashinfo").whole) << "the record comes first";

    EXPECT_TRUE(recover_as_the_next_start().empty()) << "the deletion holds";
    EXPECT_FALSE(fs::exists(desktop_trash / "info/Photos.trashinfo")) << "a record of an item the trash does not hold";
    EXPECT_FALSE(fs::exists(desktop_trash / "files/Photos"));
    EXPECT_FALSE(fs::exists(in / "Photos")) << "a deleted folder does not come back";
    std::vector<std::string> kept;
    for (const auto& [name, whole] : files_whole_below(stick->top / (".folvin-trash-" + kUid)))
        kept.push_back(name.substr(name.find("Photos/") + 7) + ": " + whole);
    std::vector<std::string> want;
    for (const auto& [name, whole] : before) want.push_back(name + ": " + whole);
    EXPECT_EQ(kept, want) << "whole in the killed process's trash folder";

    const app::TrashExitResult r = app::finish_deletions();
    EXPECT_EQ(r.recycled, 1u);
    EXPECT_EQ(files_whole_below(desktop_trash / "files/Photos"), before);
    EXPECT_TRUE(read_record(desktop_trash / "info/Photos.trashinfo").whole);
    EXPECT_TRUE(checker_finds_it_clean(*stick));
}

}  // namespace
}  // namespace folvin::test
