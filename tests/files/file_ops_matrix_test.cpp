// Every file operation, and the undo of each, on real trees: after each case the trees must be
// byte for byte what the operation promises: nothing lost, nothing overwritten.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/file_clipboard.h"
#include "files/file_ops.h"
#include "files/names.h"
#include "files/op_feedback.h"
#include "files/trash.h"
#include "files/undo.h"
#include "platform/folders.h"
#include "support/private_x.h"
#include "support/temp_dir.h"
#include "files/op_wait.h"
#include "files/scratch_mount.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;
using files::OpFeedback;
using files::OpFeedbackKind;

// ---- A tree as data: "label/rel" -> what is there ----

struct Node {
    // S_ISDIR and S_ISLNK decide between 'd' and 'l'; whatever else lstat reports is recorded as
    // 'f'.
    char type;  // 'f' file, 'd' folder, 'l' link
    std::string data;  // file bytes or link target
    bool operator==(const Node&) const = default;
};
using World = std::map<std::string, Node>;

// Walks depth first and adds one entry per path under prefix, so a file at dir/sub/b becomes
// prefix/sub/b. The root itself is not added; callers do that. A folder that can't be opened adds
// nothing and raises no error.
void scan(const fs::path& dir, const std::string& prefix, World& w) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        std::string key = prefix + "/" + p.filename().native();
        struct stat st;
        // lstat rather than stat, so a link to a folder is stored as a link with its target text
        // and the walk never goes through it.
        if (::lstat(p.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            w[key] = {'l', fs::read_symlink(p).native()};
        } else if (S_ISDIR(st.st_mode)) {
            w[key] = {'d', {}};
            scan(p, key, w);
        } else {
            w[key] = {'f', read_file(p)};
        }
    }
}

// Rebuilds the map with the subtree's keys rewritten. With from "S/tree" and to "D/tree", the key
// "S/tree/sub/b.bin" keeps its tail "/sub/b.bin" and becomes "D/tree/sub/b.bin". The added "/" in
// the prefix test keeps a sibling such as "S/tree2" out of it. A from that is not in the map
// changes nothing.
void move_tree(World& w, const std::string& from, const std::string& to) {
    World out;
    for (auto& [k, v] : w) {
        if (k == from) out[to] = v;
        else if (k.starts_with(from + "/")) out[to + k.substr(from.size())] = v;
        else out[k] = v;
    }
    w = std::move(out);
}

void copy_tree(World& w, const std::string& from, const std::string& to) {
    World add;
    for (auto& [k, v] : w) {
        if (k == from) add[to] = v;
        else if (k.starts_with(from + "/")) add[to + k.substr(from.size())] = v;
    }
    // insert leaves keys that already exist untouched, so a predicted copy can't hide an entry
    // that was at the destination before.
    w.insert(add.begin(), add.end());
}

// ---- Two scratch file systems: one to cross to, one that can be made read-only ----

using Mount = ScratchMount;

Mount make_tmpfs(const std::string& name) { return mount_scratch_tmpfs(name); }

// A remount replaces the flags of the mounted file system and keeps its contents. Passing no
// MS_RDONLY therefore makes it writable again. Returns false when the kernel refuses.
bool set_read_only(const Mount& m, bool ro) {
    unsigned long flags = MS_REMOUNT | (ro ? MS_RDONLY : 0);
    return ::mount("tmpfs", m.top.c_str(), "tmpfs", flags, "size=16m,mode=0755") == 0;
}

// Mounted once for the suite and shared by its cases, so what a case leaves there is still present
// for the next one.
Mount g_cross, g_ro;

// ---- Cases ----

enum class Op { copy, move, paste, rename, del };
enum class Kind { file, empty_dir, tree, symlink, long_name, non_utf8 };
// When a condition strikes depends on Case::undo: without undo it is set up before the operation,
// with undo between the operation and its undo. The exception is cross_fs, which is a matter of
// where the folders lie from the start.
enum class Cond { plain, collision, vanished, read_only, cross_fs };

const char* op_name(Op o) {
    switch (o) {
        case Op::copy: return "copy";
        case Op::move: return "move";
        case Op::paste: return "paste";
        case Op::rename: return "rename";
        case Op::del: return "delete";
    }
    return "?";
}
const char* kind_name(Kind k) {
    switch (k) {
        case Kind::file: return "file";
        case Kind::empty_dir: return "empty_dir";
        case Kind::tree: return "tree";
        case Kind::symlink: return "symlink";
        case Kind::long_name: return "name255";
        case Kind::non_utf8: return "non_utf8";
    }
    return "?";
}
const char* cond_name(Cond c) {
    switch (c) {
        case Cond::plain: return "plain";
        case Cond::collision: return "collision";
        case Cond::vanished: return "vanished";
        case Cond::read_only: return "read_only";
        case Cond::cross_fs: return "cross_fs";
    }
    return "?";
}

struct Case {
    Op op;
    Kind kind;
    Cond cond;
    bool undo;
};

// Gives names such as "copy_undo_tree_collision". GoogleTest needs parameter names that are unique
// and made of letters, digits and underscores, so the strings above must stay within that set.
std::string case_name(const Case& c) {
    return std::string(op_name(c.op)) + (c.undo ? "_undo" : "") + "_" + kind_name(c.kind) + "_" + cond_name(c.cond);
}

// GoogleTest finds this by argument lookup and prints the case name in failures instead of the raw
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << case_name(c); }

std::string item_name(Kind k) {
    switch (k) {
        case Kind::file: return "item.txt";
        case Kind::empty_dir: return "empty";
        case Kind::tree: return "tree";
        case Kind::symlink: return "link";
        // 251 + 4 = 255 bytes, the longest name Linux file systems commonly accept, so there is no
        // room left to add a number.
        case Kind::long_name: return std::string(251, 'n') + ".txt";
        case Kind::non_utf8: return "bad\xff\xfe name.txt";
    }
    return {};
}

// Changes only the first byte, so the length and any non-UTF-8 bytes stay the same: "item.txt"
// becomes "mtem.txt", and a 255-byte name still fits. A leading 'm' turns into 'q', so the result
// always differs from n, which must not be empty.
std::string renamed(const std::string& n) {
    std::string r = n;
    r[0] = static_cast<char>(r[0] == 'm' ? 'q' : 'm');
    return r;
}

void make_item(Kind k, const fs::path& dir) {
    fs::create_directories(dir);
    fs::path p = dir / item_name(k);
    auto write = [](const fs::path& f, std::string_view bytes) {
        int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << f;
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    };
    switch (k) {
        case Kind::file:
        case Kind::long_name:
        // The length is given because the data holds a NUL: 11 bytes up to the newline, then three
        // more, 14 in all. Without it the string would end at the NUL.
        case Kind::non_utf8: write(p, std::string("item bytes\n\0\x01\xff", 14)); break;
        case Kind::empty_dir: fs::create_directory(p); break;
        case Kind::tree:
            fs::create_directories(p / "sub" / "deeper");
            fs::create_directories(p / "empty-inside");
            write(p / "a.txt", "alpha");
            write(p / "sub" / "b.bin", std::string("\0\1\2\3beta", 8));
            write(p / "sub" / "deeper" / "c", "gamma gamma");
            // Relative to sub, this points at a.txt inside the same tree, so the target text stays
            // right wherever the whole tree goes.
            fs::create_symlink("../a.txt", p / "sub" / "to-a");
            break;
        // From ws/src, two levels up is the case's temp folder, where linked-dir lies.
        case Kind::symlink: fs::create_symlink("../../linked-dir", p); break;
    }
}

// Empties the folder but keeps the folder itself; one that doesn't exist is left alone, as the
// error goes into ec.
void clear_dir_contents(const fs::path& d) {
    std::error_code ec;
    for (auto& e : fs::directory_iterator(d, ec)) fs::remove_all(e.path(), ec);
}

// Must match the place where the program puts deleted items on a file system other than the one of
// the main trash; the path depends on the user and on this process.
fs::path trash_on(const Mount& m) {
    return m.top / (".folvin-trash-" + std::to_string(::getuid())) / ("folvin Trash " + std::to_string(::getpid()));
}

class FileOpsMatrix : public ::testing::TestWithParam<Case> {
public:
    static inline std::optional<test::NoDisplay> no_display;
    static void SetUpTestSuite() {
        g_cross = make_tmpfs("mnt-cross");
        g_ro = make_tmpfs("mnt-ro");
        // Pastes here go through the program's own clipboard record: the desktop clipboard is
        // shared with whatever else runs on the display at the same time.
        no_display.emplace();
    }
    static void TearDownTestSuite() {
        no_display.reset();
        for (Mount* m : {&g_cross, &g_ro})
            if (m->ok) {
                // Undoes a read-only state that a case stopped early by a failed ASSERT may have
                // left behind.
                set_read_only(*m, false);
                ::umount2(m->top.c_str(), MNT_DETACH);
            }
    }
};

// Takes the waiting reports and keeps the last one of the wanted kind. If none came, the counts
// stay 0 and 0, which can't equal an expected result, since those have exactly one item done or
// one failed.
OpFeedback last_of(OpFeedbackKind kind) {
    OpFeedback last{0, 0, kind};
    for (auto& f : files::take_op_feedback())
        if (f.kind == kind) last = f;
    return last;
}

// The counts of a result, without why its items failed; a result with failures must say why.
OpFeedback counts_of(OpFeedback f) {
    if (f.failed != 0) {
        EXPECT_TRUE(f.why.reason) << "a failure without its reason";
    }
    // Expected values are built without a reason, so it has to be cleared before the two are
    // compared with ==.
    f.why = {};
    return f;
}

// Works by prediction: a scan taken before the operation is edited with move_tree or copy_tree to
// what should result, or left as it is when failure is expected, then compared with a new scan. An
// undo case repeats this from a fresh scan.
TEST_P(FileOpsMatrix, NothingLostNothingOverwritten) {
    const Case c = GetParam();
    const bool uses_ro = c.cond == Cond::read_only;
    const bool uses_cross = c.cond == Cond::cross_fs;
    if (uses_ro && !g_ro.ok) GTEST_SKIP() << g_ro.why;
    if (uses_cross && !g_cross.ok) GTEST_SKIP() << g_cross.why;
    if (uses_ro) {
        // The fixture has to be writable while the folders are built and the trash is emptied; it
        // is switched to read-only later.
        ASSERT_TRUE(set_read_only(g_ro, false));
    }

    // Fresh shared state.
    files::take_undo_records();
    files::take_op_feedback();
    files::clear_file_clipboard();
    ASSERT_TRUE(files::ensure_trash_dir());
    const fs::path T = files::trash_dir();
    clear_dir_contents(T);
    // An item left in a trash by an earlier case would take the name and turn a plain delete into
    // a colliding one.
    if (g_cross.ok) clear_dir_contents(trash_on(g_cross));
    if (g_ro.ok) clear_dir_contents(trash_on(g_ro));

    TempDir w;
    fs::create_directories(w.path / "linked-dir");
    // Scanned under the label L, so an operation that went through the link and touched the folder
    // behind it would show up.
    w.write("linked-dir/keep.txt", "must not be copied through the link");

    const bool transfer = c.op == Op::copy || c.op == Op::move || c.op == Op::paste;
    const bool is_move = c.op == Op::move || c.op == Op::paste;
    static int serial = 0;
    // A folder of its own for each case, because the two mounts outlive the cases.
    std::string tag = "case" + std::to_string(serial++);

    // Where the source and destination folders are.
    fs::path S = w.path / "ws" / "src";
    fs::path D = w.path / "ws" / "dst";
    // The read-only side is the one the tested step must write to. Rename and delete change the
    // source folder, and so does the undo of a move, which puts the item back. A transfer, and the
    // undo of a copy, change the destination.
    if (uses_ro && (!transfer || (c.undo && is_move))) S = g_ro.top / tag / "src";
    if (uses_ro && transfer && !(c.undo && is_move)) D = g_ro.top / tag / "dst";
    if (uses_cross && c.op == Op::del) S = g_cross.top / tag / "ws" / "src";
    if (uses_cross && transfer) D = g_cross.top / tag / "dst";
    if (uses_cross && c.op == Op::rename) D = g_cross.top / tag / "dst";  // rename target across
    // The link's target must resolve the same from either folder layout.
    fs::create_directories(S.parent_path());
    // On a mount, two levels above the source is not the temp folder, so a linked-dir link is
    // placed there for "../../linked-dir" to go through.
    if (S.parent_path().parent_path() != w.path) {
        std::error_code ec;
        fs::create_symlink(w.path / "linked-dir", S.parent_path().parent_path() / "linked-dir", ec);
    }
    make_item(c.kind, S);
    fs::create_directories(D);

    const std::string N = item_name(c.kind);
    const std::string R = renamed(N);
    const std::string N2 = files::numbered_name(N, 2);
    // When the numbered name is over 255 bytes it can't be created, so a collision is then
    // expected to fail with everything left in place.
    const bool numbered_fits = N2.size() <= 255;
    const fs::path U = trash_on(g_cross), RT = trash_on(g_ro);

    // Labels stand for the real folders, so keys compare equal wherever a case put them. D is
    // looked up first because a vanished case may have removed it.
    auto world = [&] {
        World wd;
        auto add = [&](const char* label, const fs::path& p) {
            wd[label] = {'d', {}};
            scan(p, label, wd);
        };
        add("S", S);
        if (fs::exists(D)) add("D", D);
        add("T", T);
        if (g_cross.ok && fs::exists(U)) add("U", U);
        if (g_ro.ok && fs::exists(RT)) add("R", RT);
        add("L", w.path / "linked-dir");
        return wd;
    };
    // The trash folder an item in a folder goes to.
    auto trash_label = [&](const fs::path& folder) -> std::string {
        // ok is tested first because an empty top would be a prefix of every path.
        if (g_cross.ok && folder.native().starts_with(g_cross.top.native())) return "U";
        if (g_ro.ok && folder.native().starts_with(g_ro.top.native())) return "R";
        return "T";
    };
    // O_EXCL makes this fail if the name is already taken, so the blocker can't itself replace an
    // item.
    auto occupy = [&](const fs::path& p) {
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << p;
        ASSERT_EQ(::write(fd, "occupant", 8), 8);
        ::close(fd);
    };

    // ---- Conditions that act before the operation ----
    if (!c.undo) {
        if (c.cond == Cond::collision) {
            if (transfer) occupy(D / N);
            if (c.op == Op::rename) occupy(S / R);
            if (c.op == Op::del) occupy(T / N);
        }
        if (c.cond == Cond::vanished) {
            // For a transfer it is the destination folder that vanishes, for a delete the item
            // itself. Rename is handled below by a target folder that was never created.
            if (transfer) fs::remove_all(D);
            if (c.op == Op::del) fs::remove_all(S / N);
        }
    }
    if (uses_ro && !c.undo) {
        ASSERT_TRUE(set_read_only(g_ro, true));
    }

    // Taken after the conditions, so an occupant is part of the expected tree and must survive
    // with its bytes.
    World expected = world();
    WakeCounter waker;
    int wakes = 0;

    // ---- The operation ----
    fs::path rename_target_dir = (c.cond == Cond::vanished && !c.undo) ? w.path / "gone"
                                 : uses_cross                             ? D
                                                                          : S;
    bool op_ok = false;
    std::string placed;  // key of the item after the operation
    OpFeedback got{}, want{};
    switch (c.op) {
        case Op::copy:
        case Op::move:
        case Op::paste: {
            // In an undo case the condition has not struck yet, so the operation itself has to
            // succeed.
            bool can = !c.undo ? (c.cond == Cond::plain || c.cond == Cond::cross_fs ||
                                  (c.cond == Cond::collision && numbered_fits))
                               : true;
            std::string name = (!c.undo && c.cond == Cond::collision) ? N2 : N;
            if (c.op == Op::paste) {
                files::write_files_to_clipboard({S / N}, 1);
                ASSERT_TRUE(files::paste_files_from_clipboard(D, waker.fn()));
                // wakes is a running total: the paste expects wake 1 and its undo wake 2, while
                // the other operations have their first wake at the undo.
                ASSERT_TRUE(waker.wait_for(++wakes));
                EXPECT_EQ(files::file_clipboard_mode(), can ? 0 : 1)
                    << (can ? "a pasted cut clears the record" : "a paste that moved nothing keeps the cut");
            } else {
                files::paste_files_task(D, {S / N}, is_move, {});
            }
            got = last_of(OpFeedbackKind::pasted);
            want = {can ? 1u : 0u, can ? 0u : 1u, OpFeedbackKind::pasted};
            if (can) {
                placed = "D/" + name;
                if (is_move) move_tree(expected, "S/" + N, placed);
                else copy_tree(expected, "S/" + N, placed);
            }
            op_ok = can;
            break;
        }
        case Op::rename: {
            // Rename never picks a numbered name, so a collision is a failure here. A target on
            // another file system fails too, even in undo cases, which then have nothing to undo.
            bool can = c.undo ? c.cond != Cond::cross_fs : c.cond == Cond::plain;
            auto out = files::rename_paths({{S / N, rename_target_dir / R}});
            // Recorded by the test itself, and only if something was renamed; otherwise the later
            // undo must find nothing to start.
            if (!out.done.empty()) files::push_undo_record({files::UndoKind::rename, {}, out.done});
            got = {out.done.size(), out.failed, OpFeedbackKind::renamed};
            got.why.reason = out.first_error;
            want = {can ? 1u : 0u, can ? 0u : 1u, OpFeedbackKind::renamed};
            if (can) {
                placed = "S/" + R;
                move_tree(expected, "S/" + N, placed);
            }
            op_ok = can;
            break;
        }
        case Op::del: {
            bool can = c.undo || c.cond == Cond::plain || c.cond == Cond::cross_fs ||
                       (c.cond == Cond::collision && numbered_fits);
            std::string name = (!c.undo && c.cond == Cond::collision) ? N2 : N;
            // The task is called directly, so the test raises the count that the task is expected
            // to bring back to zero.
            files::PENDING_FILE_OPS.fetch_add(1);
            files::delete_files_task({S / N}, {});
            EXPECT_EQ(files::PENDING_FILE_OPS.load(), 0u);
            got = last_of(OpFeedbackKind::deleted);
            // (The serial of the undo record it names is checked by the FileOps tests.)
            want = {can ? 1u : 0u, can ? 0u : 1u, OpFeedbackKind::deleted, 0, got.undo_serial};
            if (can) {
                placed = trash_label(S) + "/" + name;
                move_tree(expected, "S/" + N, placed);
            }
            op_ok = can;
            break;
        }
    }
    // The trash folders of other file systems appear on first use; compare what is in them.
    auto drop_empty_roots = [](World& a, const World& b) {
        // Adds only the root entry, as when "U/item.txt" is predicted but "U" didn't exist before.
        // Unexpected contents still make the comparison fail.
        for (const char* label : {"U", "R"})
            if (!a.contains(label) && b.contains(label)) a[label] = {'d', {}};
    };
    {
        World now = world();
        drop_empty_roots(expected, now);
        EXPECT_EQ(now, expected) << case_name(c) << ": after the operation";
        EXPECT_EQ(counts_of(got), want) << case_name(c);
    }

    if (c.undo) {
        // ---- Conditions that act before the undo ----
        fs::path placed_path = [&] {
            // "D/item.txt" splits into "D" and "item.txt". After a failed operation placed is
            // empty: npos + 1 wraps to 0, so substr doesn't throw, and the path goes unused
            // because its use depends on op_ok.
            auto slash = placed.find('/');
            std::string label = placed.substr(0, slash);
            fs::path base = label == "S" ? S : label == "D" ? D : label == "T" ? T : label == "U" ? U : RT;
            return base / placed.substr(slash + 1);
        }();
        bool undo_can = op_ok;
        if (op_ok && c.cond == Cond::collision) {
            // The undo of a copy sends the copy to the trash, so the name is taken there; the
            // other undos put the item back into the source folder.
            if (c.op == Op::copy) occupy(fs::path(trash_label(D) == "T" ? T : trash_label(D) == "U" ? U : RT) / N);
            else occupy(S / N);
            undo_can = c.op == Op::rename ? false : numbered_fits;
        }
        if (op_ok && c.cond == Cond::vanished) {
            fs::remove_all(placed_path);
            undo_can = false;
        }
        if (uses_ro) {
            ASSERT_TRUE(set_read_only(g_ro, true));
            undo_can = false;
        }
        // Scanned again, because the conditions above have changed the trees since the last
        // comparison.
        expected = world();
        if (op_ok && c.cond == Cond::vanished) {
            // Nothing else may change; the stack entry is spent.
        }
        bool started = files::undo_last_file_op(waker.fn());
        // An operation that failed must leave no undo record, so undo may start only if the
        // operation worked.
        EXPECT_EQ(started, op_ok) << case_name(c);
        if (started) {
            ASSERT_TRUE(waker.wait_for(++wakes));
            OpFeedback u = last_of(OpFeedbackKind::undone);
            EXPECT_EQ(counts_of(u), (OpFeedback{undo_can ? 1u : 0u, undo_can ? 0u : 1u, OpFeedbackKind::undone}))
                << case_name(c);
            if (undo_can) {
                bool collided = c.cond == Cond::collision;
                if (c.op == Op::copy) {
                    std::string to = trash_label(D) + "/" + (collided ? N2 : N);
                    move_tree(expected, placed, to);
                } else {
                    // Covers move, paste, rename and delete. A rename never gets here with a
                    // collision, since undo_can is false for it.
                    move_tree(expected, placed, "S/" + (collided ? N2 : N));
                }
            }
        }
        World now = world();
        drop_empty_roots(expected, now);
        EXPECT_EQ(now, expected) << case_name(c) << ": after the undo";
    }
    // Later cases empty this mount's trash even when they don't use it otherwise, which needs it
    // writable.
    if (uses_ro) set_read_only(g_ro, false);
    EXPECT_EQ(files::PENDING_FILE_OPS.load(), 0u);
}

// The full product: 2 × 5 operations × 6 kinds × 5 conditions = 300 cases.
std::vector<Case> all_cases() {
    std::vector<Case> out;
    for (bool undo : {false, true})
        for (Op o : {Op::copy, Op::move, Op::paste, Op::rename, Op::del})
            for (Kind k : {Kind::file, Kind::empty_dir, Kind::tree, Kind::symlink, Kind::long_name, Kind::non_utf8})
                for (Cond c : {Cond::plain, Cond::collision, Cond::vanished, Cond::read_only, Cond::cross_fs})
                    out.push_back({o, k, c, undo});
    return out;
}

INSTANTIATE_TEST_SUITE_P(All, FileOpsMatrix, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return case_name(i.param); });

}  // namespace
}  // namespace folvin::test
