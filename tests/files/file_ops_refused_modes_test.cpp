// Copies, moves and deletions onto a file system that keeps no modes or owners (a FAT image mounted
// through FUSE answers chmod and chown with ENOSYS or EPERM), stood in for by a preloaded library
// (support/refused_attributes.h) in a child task: such refusals leave the data copied whole and are
// said once in the operation's toast; any other error (EIO) fails the item and leaves no copy.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "app/glue/result_slots.h"
#include "files/file_ops.h"
#include "files/op_feedback.h"
#include "files/op_journal.h"
#include "files/scratch_mount.h"
#include "settings/settings_values.h"
#include "support/child_task.h"
#include "support/refused_attributes.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;
using files::OpFeedback;
using files::OpFeedbackKind;

// ---- The child task: one operation, its feedback written to a file ----

// Arguments: "copy", "move" or "delete"; the result file; the destination folder (ignored by a
// deletion); the sources.
int operation_task(const std::vector<std::string>& args) {
    if (args.size() < 4) return 2;
    const std::string& op = args[0];
    std::vector<fs::path> sources(args.begin() + 3, args.end());
    if (op == "delete") {
        files::PENDING_FILE_OPS.store(1);
        files::delete_files_task(sources, {});
    } else {
        files::paste_files_task(args[2], sources, op == "move", {});
    }
    std::ofstream out(args[1]);
    for (const OpFeedback& f : files::take_op_feedback())
        out << static_cast<std::uint32_t>(f.kind) << ' ' << f.done << ' ' << f.failed << ' ' << f.skipped << ' '
            << f.undo_serial << ' ' << f.into_itself << ' ' << f.modes_not_kept << ' ' << f.why.reason.value() << '\n';
    return out ? 0 : 3;
}
const RegisterChildTask operation_child("operation-on-refusing-file-system", operation_task);

std::vector<OpFeedback> read_feedback(const fs::path& file) {
    std::vector<OpFeedback> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::uint32_t kind = 0;
        int reason = 0;
        OpFeedback f;
        words >> kind >> f.done >> f.failed >> f.skipped >> f.undo_serial >> f.into_itself >> f.modes_not_kept >> reason;
        f.kind = static_cast<OpFeedbackKind>(kind);
        if (reason != 0) f.why.reason = std::error_code(reason, std::generic_category());
        out.push_back(f);
    }
    return out;
}

struct ChildRun {
    pid_t pid = -1;
    std::optional<int> status;
    std::vector<OpFeedback> feedback;
};

ChildRun run_refusing(const RefusedAttributes& refused, const std::string& op, const fs::path& destination,
                 const std::vector<fs::path>& sources) {
    TempDir results;
    const fs::path result_file = results.path / "feedback";
    std::vector<std::string> args{op, result_file.string(), destination.string()};
    for (const auto& s : sources) args.push_back(s.string());
    ChildRun r;
    r.pid = spawn_child_task("operation-on-refusing-file-system", args, refusing_environment(refused));
    int status = 0;
    if (r.pid > 0 && ::waitpid(r.pid, &status, 0) == r.pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.feedback = read_feedback(result_file);
    return r;
}

// ---- The trees ----

// A folder with a file, a read-only subfolder and a link, and a file beside it, each with a mode of
// its own.
void make_sources(const fs::path& dir) {
    fs::create_directories(dir / "tree/ro");
    std::ofstream(dir / "tree/a.txt") << "alpha";
    std::ofstream(dir / "tree/ro/b.txt") << "beta";
    fs::create_symlink("a.txt", dir / "tree/link");
    std::ofstream(dir / "single.txt") << "single";
    ::chmod((dir / "tree/a.txt").c_str(), 0640);
    ::chmod((dir / "single.txt").c_str(), 0604);
    ::chmod((dir / "tree/ro").c_str(), 0555);
    ::chmod((dir / "tree").c_str(), 0750);
}

// What make_sources made, found whole at `dir` (the data, the link, and with `modes` the modes).
void expect_whole(const fs::path& dir, bool modes, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(read_file(dir / "tree/a.txt"), "alpha");
    EXPECT_EQ(read_file(dir / "tree/ro/b.txt"), "beta");
    EXPECT_EQ(read_file(dir / "single.txt"), "single");
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(dir / "tree/link", ec), fs::path("a.txt"));
    if (!modes) return;
    for (auto [rel, mode] : {std::pair{"tree/a.txt", 0640u}, {"single.txt", 0604u}, {"tree/ro", 0555u}, {"tree", 0750u}}) {
        struct stat st;
        ASSERT_EQ(::lstat((dir / rel).c_str(), &st), 0) << rel;
        EXPECT_EQ(st.st_mode & 07777, mode) << rel;
    }
}

// Staging copies left anywhere below `dir`.
std::vector<std::string> staging_copies_left(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path().filename().native().starts_with(".~folvin-copy-")) out.push_back(it->path());
    }
    return out;
}

struct Toast {
    std::string en, zh;
};
Toast toast_of(const OpFeedback& f) {
    const std::uint8_t before = settings::LANGUAGE.load();
    Toast t;
    settings::LANGUAGE.store(1);
    t.en = app::op_feedback_toast(f).text;
    settings::LANGUAGE.store(0);
    t.zh = app::op_feedback_toast(f).text;
    settings::LANGUAGE.store(before);
    return t;
}

// ---- The cases ----

struct RefusalCase {
    const char* name;
    int error;
    bool modes, owners;
    bool kept_as_data;  // the refusal only costs the modes or owners; otherwise the items fail
};

std::ostream& operator<<(std::ostream& os, const RefusalCase& c) { return os << c.name; }

class RefusedModes : public ::testing::TestWithParam<RefusalCase> {};

// Copies and moves of a folder and a file to another file system that refuses modes or owners, with
// the staging folder at the top of that file system and, where none can be made there, under hidden
// names in the target folder (the journal follows both).
TEST_P(RefusedModes, CopiesAndMovesToAnotherFileSystem) {
    const RefusalCase& c = GetParam();
    if (!fs::exists(refused_attributes_shim())) GTEST_SKIP() << "the preloaded library was not built";
    ScratchMount with_staging = mount_scratch_tmpfs(std::string("mnt-refusing-") + c.name);
    if (!with_staging.ok) GTEST_SKIP() << with_staging.why;
    ScratchMount without_staging = mount_scratch_tmpfs(std::string("mnt-refusing-hidden-") + c.name);
    ASSERT_TRUE(without_staging.ok) << without_staging.why;
    // No folder of the program's own can be made at the top of this one: copies are staged under
    // hidden names in the target folder.
    { std::ofstream(without_staging.top / (".folvin-trash-" + std::to_string(::getuid()))) << "blocks it"; }

    for (const ScratchMount* m : {&with_staging, &without_staging}) {
        for (const bool move : {false, true}) {
            const std::string what = std::string(move ? "move" : "copy") + " into " + m->top.filename().string();
            SCOPED_TRACE(what);
            TempDir src;
            make_sources(src.path);
            const fs::path dst = m->top / (move ? "moved" : "copied");
            fs::create_directories(dst);
            const ChildRun run = run_refusing({m->top, c.error, c.modes, c.owners}, move ? "move" : "copy", dst,
                                         {src.path / "tree", src.path / "single.txt"});
            ASSERT_EQ(run.status, std::optional<int>(0));
            ASSERT_EQ(run.feedback.size(), 1u) << "one result for the operation";
            const OpFeedback& f = run.feedback[0];
            const Toast toast = toast_of(f);
            if (c.kept_as_data) {
                EXPECT_EQ(f, (OpFeedback{2, 0, OpFeedbackKind::pasted, 0, 0, 0, true}));
                EXPECT_EQ(toast.en, "Pasted 2 items (permissions and owners could not be kept there)");
                EXPECT_EQ(toast.zh, "已粘贴 2 项（目标位置无法保留权限和所有者）");
                expect_whole(dst, !c.modes, "the copies");
                EXPECT_EQ(names_in(dst), (std::vector<std::string>{"single.txt", "tree"}));
                if (move) {
                    EXPECT_EQ(names_in(src.path), std::vector<std::string>{}) << "the moved sources are gone";
                } else {
                    expect_whole(src.path, true, "the sources");
                }
            } else {
                OpFeedback want{0, 2, OpFeedbackKind::pasted};
                want.why.reason = std::error_code(c.error, std::generic_category());
                EXPECT_EQ(f, want);
                EXPECT_EQ(toast.en, "Paste failed: " + want.why.reason.message());
                EXPECT_EQ(toast.zh, "粘贴失败：" + want.why.reason.message());
                EXPECT_EQ(names_in(dst), std::vector<std::string>{}) << "no partial copy is left";
                expect_whole(src.path, true, "the sources, untouched");
            }
            EXPECT_EQ(staging_copies_left(m->top), std::vector<std::string>{});
            // Nothing of the program's own stays on that volume (no staging folder either).
            std::vector<std::string> expected{"copied"};
            if (move) expected.push_back("moved");
            if (m == &without_staging) expected.insert(expected.begin(), ".folvin-trash-" + std::to_string(::getuid()));
            EXPECT_EQ(names_in(m->top), expected);
            EXPECT_EQ(names_in(files::journal_dir()), std::vector<std::string>{}) << "the journal is closed";
        }
    }
    unmount(without_staging.top);
    unmount(with_staging.top);
}

// A deletion from another file system copies into the trash folder; one on a file system that refuses
// modes or owners keeps the data there and says so, with its undo offered.
TEST_P(RefusedModes, DeletionIntoATrashFolderThatRefusesThem) {
    const RefusalCase& c = GetParam();
    if (!fs::exists(refused_attributes_shim())) GTEST_SKIP() << "the preloaded library was not built";
    ScratchMount m = mount_scratch_tmpfs(std::string("mnt-deleting-") + c.name);
    if (!m.ok) GTEST_SKIP() << m.why;
    // No trash folder can be made on that volume: the deletion copies into the main one.
    { std::ofstream(m.top / (".folvin-trash-" + std::to_string(::getuid()))) << "blocks the per-volume trash"; }
    const fs::path w = m.top / "w";
    make_sources(w);
    const fs::path main_trash_folder = files::trash_dir().parent_path();
    fs::create_directories(main_trash_folder);
    const ChildRun run = run_refusing({main_trash_folder, c.error, c.modes, c.owners}, "delete", {}, {w});
    ASSERT_EQ(run.status, std::optional<int>(0));
    ASSERT_EQ(run.feedback.size(), 1u);
    const OpFeedback& f = run.feedback[0];
    const fs::path in_trash = main_trash_folder / ("folvin Trash " + std::to_string(run.pid)) / "w";
    if (c.kept_as_data) {
        EXPECT_EQ(f, (OpFeedback{1, 0, OpFeedbackKind::deleted, 0, f.undo_serial, 0, true}));
        EXPECT_NE(f.undo_serial, 0u);
        const Toast toast = toast_of(f);
        EXPECT_EQ(toast.en, "Deleted 1 item (permissions and owners could not be kept there)");
        EXPECT_EQ(toast.zh, "已删除 1 项（目标位置无法保留权限和所有者）");
        expect_whole(in_trash, !c.modes, "in the trash");
        EXPECT_FALSE(fs::exists(w));
    } else {
        OpFeedback want{0, 1, OpFeedbackKind::deleted};
        want.why.reason = std::error_code(c.error, std::generic_category());
        EXPECT_EQ(f, want);
        EXPECT_EQ(toast_of(f).en, "Delete failed: " + want.why.reason.message());
        EXPECT_FALSE(fs::exists(fs::symlink_status(in_trash))) << "no partial copy is left";
        expect_whole(w, true, "the item, untouched");
    }
    EXPECT_EQ(staging_copies_left(main_trash_folder), std::vector<std::string>{});
    EXPECT_EQ(names_in(files::journal_dir()), std::vector<std::string>{}) << "the journal is closed";
    unmount(m.top);
}

INSTANTIATE_TEST_SUITE_P(Errors, RefusedModes,
                         ::testing::Values(RefusalCase{"ENOSYS", ENOSYS, true, true, true},
                                           RefusalCase{"EPERM", EPERM, true, true, true},
                                           RefusalCase{"EOPNOTSUPP", EOPNOTSUPP, true, true, true},
                                           RefusalCase{"OwnersOnlyENOSYS", ENOSYS, false, true, true},
                                           RefusalCase{"ModesEIO", EIO, true, false, false},
                                           RefusalCase{"OwnersEIO", EIO, false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace folvin::test
