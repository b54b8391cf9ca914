// The file clipboard against a real X server (the suite runs under xvfb-run) and a second client
// (xclip), plus the file-URI rules.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <thread>

#include "files/file_clipboard.h"
#include "support/child_task.h"
#include "support/private_x.h"
#include "files/op_feedback.h"
#include "files/op_wait.h"
#include "files/undo.h"
#include "support/temp_dir.h"
#include "platform/file_clipboard.h"
#include "platform/file_uri.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(FileUri, ParseTable) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"file:///a/b", "/a/b"},
        {"file:///a%20b/%E4%B8%AD", "/a b/中"},
        {"FILE:///x", "/x"},
        {"file://localhost/x", "/x"},
        {"file://elsewhere.example/x", std::nullopt},
        {"http://host/x", std::nullopt},
        {"file:relative", std::nullopt},
        {"file://", std::nullopt},
        {"file:///a%00b", std::nullopt},
        {"file:///a%zz", std::nullopt},
        {"file:///a%2", std::nullopt},
        {"file:///a?query", std::nullopt},
        {"file:///a%ff%fe", std::string("/a\xff\xfe")},
    };
    for (const auto& [uri, path] : cases) {
        auto got = platform::file_uri_to_path(uri);
        if (path) {
            ASSERT_TRUE(got) << uri;
            EXPECT_EQ(got->native(), *path) << uri;
        } else {
            EXPECT_FALSE(got) << uri;
        }
    }
}

TEST(FileUri, RoundTripOfAwkwardNames) {
    for (std::string p : {std::string("/plain"), std::string("/with space/and%percent"),
                          std::string("/raw/\xff\x01\x7f"), std::string("/zh/文件#?.txt")}) {
        std::string uri = platform::path_to_file_uri(p);
        EXPECT_EQ(uri.find_first_of(" #?%\x7f\xff", 7) == std::string::npos || uri.find('%') != std::string::npos, true);
        auto back = platform::file_uri_to_path(uri);
        ASSERT_TRUE(back) << uri;
        EXPECT_EQ(back->native(), p);
    }
}

TEST(FileUri, Lists) {
    EXPECT_EQ(platform::format_gnome_copied_files({"/a", "/b c"}, true), "cut\nfile:///a\nfile:///b%20c");
    auto g = platform::parse_gnome_copied_files("copy\r\nfile:///a\r\nfile:///b\n");
    ASSERT_TRUE(g);
    EXPECT_FALSE(g->cut);
    EXPECT_EQ(g->paths, (std::vector<fs::path>{"/a", "/b"}));
    EXPECT_FALSE(platform::parse_gnome_copied_files("move\nfile:///a"));
    EXPECT_FALSE(platform::parse_gnome_copied_files("copy\nhttp://x/a"));
    auto u = platform::parse_uri_list("# comment\r\nfile:///x\r\n\r\nfile:///y\r\n");
    ASSERT_TRUE(u);
    EXPECT_EQ(*u, (std::vector<fs::path>{"/x", "/y"}));
    EXPECT_FALSE(platform::parse_uri_list("# only a comment\n"));
    // Text offers files when its first entry is a file URI, whatever the rest; then it is a list to use whole.
    EXPECT_TRUE(platform::offers_file_uris("# comment\n\nFILE:///a%00/../b\nnot a uri"));
    EXPECT_TRUE(platform::offers_file_uris("  file:///a#fragment\r\n"));
    EXPECT_FALSE(platform::offers_file_uris("https://example.com/a\nfile:///b"));
    EXPECT_FALSE(platform::offers_file_uris("see file:///b"));
    EXPECT_FALSE(platform::offers_file_uris("# only a comment\n"));
}

std::string run(const std::string& cmd) {
    std::string out;
    FILE* f = ::popen(cmd.c_str(), "r");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    ::pclose(f);
    return out;
}

// Another client takes the clipboard with the given data and target (xclip serves it in the
// background until someone else takes the clipboard).
void other_client_sets(const std::string& target, const std::string& data) {
    FILE* f = ::popen(("xclip -selection clipboard -t " + target + " -i").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    ASSERT_EQ(::pclose(f), 0);
}

// xclip takes the clipboard from its background child, a moment after it returns: wait (bounded,
// by polling the server) until the clipboard shows what is expected.
template <class Pred>
bool eventually(Pred pred) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::yield();
    }
    return false;
}

std::optional<files::ClipboardPaste> read_until(const std::optional<files::ClipboardPaste>& want) {
    std::optional<files::ClipboardPaste> got;
    eventually([&] { return (got = files::read_files_from_clipboard()) == want; });
    return got;
}

test::PrivateDisplay g_x;

class X11Clipboard : public ::testing::Test {
public:
    static void SetUpTestSuite() { g_x.start(); }
    static void TearDownTestSuite() { g_x.stop(); }

protected:
    void SetUp() override {
        if (g_x.display.empty()) GTEST_SKIP() << "no X display (the suite runs under xvfb-run)";
        if (std::system("command -v xclip >/dev/null 2>&1") != 0) GTEST_SKIP() << "xclip is not installed";
        files::clear_file_clipboard();
        files::take_op_feedback();
    }
};

TEST_F(X11Clipboard, CopyIsReadableByOtherPrograms) {
    std::vector<fs::path> paths{"/tmp/one file.txt", fs::path(std::string("/tmp/raw\xff")), "/tmp/中文"};
    files::write_files_to_clipboard(paths, 0);
    EXPECT_TRUE(platform::owns_file_clipboard());
    auto fb = files::take_op_feedback();
    ASSERT_EQ(fb.size(), 1u);
    EXPECT_EQ(fb[0], (files::OpFeedback{3, 0, files::OpFeedbackKind::copied}));

    std::string targets = run("xclip -selection clipboard -o -t TARGETS");
    EXPECT_NE(targets.find("x-special/gnome-copied-files"), std::string::npos) << targets;
    EXPECT_NE(targets.find("text/uri-list"), std::string::npos) << targets;
    EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;

    EXPECT_EQ(run("xclip -selection clipboard -o -t x-special/gnome-copied-files"),
              "copy\nfile:///tmp/one%20file.txt\nfile:///tmp/raw%FF\nfile:///tmp/%E4%B8%AD%E6%96%87");
    EXPECT_EQ(run("xclip -selection clipboard -o -t text/uri-list"),
              "file:///tmp/one%20file.txt\r\nfile:///tmp/raw%FF\r\nfile:///tmp/%E4%B8%AD%E6%96%87\r\n");

    files::write_files_to_clipboard({"/tmp/cut-me"}, 1);
    EXPECT_EQ(run("xclip -selection clipboard -o -t x-special/gnome-copied-files"), "cut\nfile:///tmp/cut-me");
    EXPECT_TRUE(files::is_cut_path("/tmp/cut-me"));
    EXPECT_EQ(files::file_clipboard_mode(), 1);
}

// Another program that holds the clipboard and answers slowly, each request `delay` after it came,
// offering `gnome` as the file list; it serves until `stop`, counting its answers.
struct SlowOwner {
    Display* dpy = nullptr;
    Window win = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> answers{0};
    std::thread serving;

    SlowOwner(const std::string& display, std::chrono::milliseconds delay, std::string gnome) {
        dpy = XOpenDisplay(display.c_str());
        if (!dpy) return;
        win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
        const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
        const Atom targets = XInternAtom(dpy, "TARGETS", False);
        const Atom gnome_atom = XInternAtom(dpy, "x-special/gnome-copied-files", False);
        XSetSelectionOwner(dpy, clipboard, win, CurrentTime);
        XSync(dpy, False);
        serving = std::thread([this, delay, gnome = std::move(gnome), targets, gnome_atom] {
            while (!stop) {
                if (!XPending(dpy)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    continue;
                }
                XEvent ev;
                XNextEvent(dpy, &ev);
                if (ev.type != SelectionRequest) continue;
                std::this_thread::sleep_for(delay);
                const XSelectionRequestEvent& req = ev.xselectionrequest;
                XEvent reply{};
                reply.xselection = {SelectionNotify, 0, True, dpy, req.requestor, req.selection, req.target, None,
                                    req.time};
                if (req.target == targets) {
                    const Atom offered[] = {targets, gnome_atom};
                    XChangeProperty(dpy, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(offered), 2);
                    reply.xselection.property = req.property;
                } else if (req.target == gnome_atom) {
                    XChangeProperty(dpy, req.requestor, req.property, gnome_atom, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(gnome.data()), static_cast<int>(gnome.size()));
                    reply.xselection.property = req.property;
                }
                XSendEvent(dpy, req.requestor, False, 0, &reply);
                XSync(dpy, False);
                ++answers;
            }
        });
    }
    ~SlowOwner() {
        stop = true;
        if (serving.joinable()) serving.join();
        if (dpy) {
            XDestroyWindow(dpy, win);
            XCloseDisplay(dpy);
        }
    }
};

// An owner that answers only after the reader gave up still finds the reader's window: its late
// answer must not fail (an owner like xclip exits on that failure, and the clipboard is lost).
std::atomic<int> g_late_owner_errors{0};
int count_late_owner_error(Display*, XErrorEvent*) {
    ++g_late_owner_errors;
    return 0;
}

TEST_F(X11Clipboard, AnOwnerThatAnswersLateStillFindsTheReadersWindow) {
    auto* previous = XSetErrorHandler(count_late_owner_error);
    {
        SlowOwner owner(g_x.display, std::chrono::milliseconds(300), "copy\nfile:///srv/late");
        ASSERT_NE(owner.dpy, nullptr);
        // This process's own owner (from an earlier copy) learns that it lost the clipboard.
        ASSERT_TRUE(eventually([] { return !platform::owns_file_clipboard(); }));
        g_late_owner_errors = 0;
        const auto read = platform::read_files_from_clipboard(std::chrono::milliseconds(50));
        EXPECT_FALSE(read.has_value()) << "the owner gave no answer in time: what it holds is unknown";
        EXPECT_TRUE(eventually([&] { return owner.answers.load() >= 1; })) << "the owner answered late";
    }
    EXPECT_EQ(g_late_owner_errors.load(), 0) << "the late answer failed: the reader's window was gone";
    XSetErrorHandler(previous);
}

TEST_F(X11Clipboard, PasteListsWrittenByOtherPrograms) {
    other_client_sets("x-special/gnome-copied-files", "copy\nfile:///srv/a%20b\nfile:///srv/c");
    EXPECT_EQ(read_until(files::ClipboardPaste{{"/srv/a b", "/srv/c"}, false}),
              (files::ClipboardPaste{{"/srv/a b", "/srv/c"}, false}));
    EXPECT_FALSE(platform::owns_file_clipboard());

    other_client_sets("x-special/gnome-copied-files", "cut\nfile:///srv/moved");
    EXPECT_EQ(read_until(files::ClipboardPaste{{"/srv/moved"}, true}), (files::ClipboardPaste{{"/srv/moved"}, true}));

    other_client_sets("text/uri-list", "file:///srv/u1\r\nfile:///srv/u2\r\n");
    EXPECT_EQ(read_until(files::ClipboardPaste{{"/srv/u1", "/srv/u2"}, false}),
              (files::ClipboardPaste{{"/srv/u1", "/srv/u2"}, false}));

    // Remote and other addresses are refused; plain text is not a file list.
    other_client_sets("x-special/gnome-copied-files", "copy\nsftp://host/etc/passwd");
    EXPECT_EQ(read_until(std::nullopt), std::nullopt);
    other_client_sets("text/uri-list", "file:///srv/again\r\n");
    EXPECT_TRUE(read_until(files::ClipboardPaste{{"/srv/again"}, false}));
    other_client_sets("UTF8_STRING", "/etc/passwd");
    EXPECT_EQ(read_until(std::nullopt), std::nullopt);

    // Text made only of local file URIs is a file list too (a copy); anything else in it is not.
    other_client_sets("UTF8_STRING", "file:///srv/t1\nfile:///srv/t%202\n");
    EXPECT_EQ(read_until(files::ClipboardPaste{{"/srv/t1", "/srv/t 2"}, false}),
              (files::ClipboardPaste{{"/srv/t1", "/srv/t 2"}, false}));
    other_client_sets("UTF8_STRING", "file:///srv/t1\nsee /etc/passwd\n");
    EXPECT_EQ(read_until(std::nullopt), std::nullopt);
}

TEST_F(X11Clipboard, OwnCutWinsForTheSameSet) {
    files::write_files_to_clipboard({"/srv/x", "/srv/y"}, 1);
    ASSERT_TRUE(platform::owns_file_clipboard());
    other_client_sets("x-special/gnome-copied-files", "copy\nfile:///srv/y\nfile:///srv/x");
    ASSERT_TRUE(eventually([] { return !platform::owns_file_clipboard(); }));
    auto got = files::read_files_from_clipboard();
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->cut);
    EXPECT_EQ(got->paths, (std::vector<fs::path>{"/srv/y", "/srv/x"}));
    other_client_sets("x-special/gnome-copied-files", "copy\nfile:///srv/y");
    EXPECT_EQ(read_until(files::ClipboardPaste{{"/srv/y"}, false}), (files::ClipboardPaste{{"/srv/y"}, false}));
}

TEST_F(X11Clipboard, LargeListsTravelWhole) {
    std::vector<fs::path> paths;
    for (int i = 0; i < 4000; ++i) paths.emplace_back("/data/some/long/folder/name/file number " + std::to_string(i));
    files::write_files_to_clipboard(paths, 0);
    auto got = files::read_files_from_clipboard();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->paths, paths);
    std::string viaxclip = run("xclip -selection clipboard -o -t text/uri-list");
    EXPECT_EQ(viaxclip, platform::format_uri_list(paths));
}

// An owner that stops answering (a hung program) keeps the paste on the UI thread no longer than
// the read limit; the paste then falls back to the program's own record.
TEST_F(X11Clipboard, OwnerThatDoesNotAnswerCostsNoMoreThanTheLimit) {
    EXPECT_LE(platform::CLIPBOARD_READ_LIMIT, std::chrono::milliseconds(50));
    int in[2];
    ASSERT_EQ(::pipe(in), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::close(in[0]);
        ::close(in[1]);
        ::execlp("xclip", "xclip", "-selection", "clipboard", "-t", "x-special/gnome-copied-files", "-i", "-quiet",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    const std::string data = "copy\nfile:///srv/hung";
    ASSERT_EQ(::write(in[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::close(in[1]);
    const files::ClipboardPaste theirs{{"/srv/hung"}, false};
    const bool served = read_until(theirs) == theirs;
    ::kill(pid, SIGSTOP);  // still the owner, never answers again
    files::FILE_CLIPBOARD.write(files::FileClipboard{{"/srv/mine"}, 0});

    const auto start = std::chrono::steady_clock::now();
    const auto got = files::read_files_from_clipboard();
    const auto waited = std::chrono::steady_clock::now() - start;

    ::kill(pid, SIGKILL);
    ::kill(pid, SIGCONT);
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(served) << "xclip never served the clipboard";
    EXPECT_EQ(got, (files::ClipboardPaste{{"/srv/mine"}, false}));
    // The limit plus room for a loaded machine; far below the half second it used to take.
    EXPECT_LT(waited, std::chrono::milliseconds(250));
}

// While the program owns the clipboard its own list comes back without a trip through the server.
TEST_F(X11Clipboard, OwnListIsReadWithoutAskingTheServer) {
    files::write_files_to_clipboard({"/srv/own one", "/srv/own two"}, 1);
    ASSERT_TRUE(platform::owns_file_clipboard());
    auto got = platform::read_files_from_clipboard(std::chrono::milliseconds(0));
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->paths, (std::vector<fs::path>{"/srv/own one", "/srv/own two"}));
    EXPECT_TRUE((*got)->cut);
}

// Who made a cut: this program, or another one (a file manager) that serves it from the clipboard.
enum class CutBy { this_program, another_program };

// Puts the paths on the clipboard as a cut made by `who`, and waits until this program reads it.
void cut_on_clipboard(CutBy who, const std::vector<fs::path>& paths) {
    if (who == CutBy::this_program) {
        files::write_files_to_clipboard(paths, 1);
    } else {
        other_client_sets("x-special/gnome-copied-files", platform::format_gnome_copied_files(paths, true));
        ASSERT_EQ(read_until(files::ClipboardPaste{paths, true}), (files::ClipboardPaste{paths, true}));
    }
}

// A cut is pasted once, whoever made it: the pasting program takes the clipboard with nothing to
// offer, so that neither it nor another program finds the files there after the paste, and a paste
// after the move was undone does not move them again. A copy stays.
TEST_F(X11Clipboard, ACutIsPastedOnceACopyAgainAndAgain) {
    for (CutBy who : {CutBy::this_program, CutBy::another_program}) {
        SCOPED_TRACE(who == CutBy::this_program ? "cut by this program" : "cut by another program");
        TempDir d;
        const fs::path file = d.write("src/moved.txt", "m");
        const fs::path kept = d.write("src/copied.txt", "c");
        d.mkdir("dst");
        files::take_undo_records();
        test::WakeCounter wake;

        cut_on_clipboard(who, {file});
        ASSERT_TRUE(files::paste_files_from_clipboard(d.path / "dst", wake.fn()));
        ASSERT_TRUE(wake.wait_for(1));
        ASSERT_TRUE(fs::exists(d.path / "dst" / "moved.txt"));
        EXPECT_TRUE(platform::owns_file_clipboard()) << "the pasting program holds the emptied clipboard";
        EXPECT_EQ(files::read_files_from_clipboard(), std::nullopt);
        EXPECT_EQ(files::file_clipboard_mode(), 0);
        EXPECT_EQ(run("xclip -selection clipboard -o -t x-special/gnome-copied-files 2>/dev/null"), "")
            << "other programs find no cut either";
        const std::string targets = run("xclip -selection clipboard -o -t TARGETS 2>/dev/null");
        EXPECT_EQ(targets.find("x-special/gnome-copied-files"), std::string::npos) << targets;
        EXPECT_EQ(targets.find("text/uri-list"), std::string::npos) << targets;

        // The move is undone; a second paste finds nothing and moves nothing.
        ASSERT_TRUE(files::undo_last_file_op(wake.fn()));
        ASSERT_TRUE(wake.wait_for(2));
        ASSERT_TRUE(fs::exists(file));
        EXPECT_FALSE(files::paste_files_from_clipboard(d.path / "dst", wake.fn()));
        EXPECT_TRUE(fs::exists(file));
        EXPECT_FALSE(fs::exists(d.path / "dst" / "moved.txt"));

        // A copy is pasted as often as the user likes.
        files::write_files_to_clipboard({kept}, 0);
        ASSERT_TRUE(files::paste_files_from_clipboard(d.path / "dst", wake.fn()));
        ASSERT_TRUE(wake.wait_for(3));
        ASSERT_TRUE(files::paste_files_from_clipboard(d.path / "dst", wake.fn()));
        ASSERT_TRUE(wake.wait_for(4));
        EXPECT_TRUE(platform::owns_file_clipboard());
        EXPECT_EQ(files::read_files_from_clipboard(), (files::ClipboardPaste{{kept}, false}));
        EXPECT_EQ(std::distance(fs::directory_iterator(d.path / "dst"), fs::directory_iterator{}), 2)
            << "two copies";
        EXPECT_EQ(read_file(kept), "c");
        files::take_undo_records();
    }
}

// A paste of a cut that moves nothing (a folder into its own subfolder) keeps the cut, whoever made
// it: it is on the clipboard as before, for this program and others, and a later paste moves it.
TEST_F(X11Clipboard, ARefusedPasteKeepsTheCut) {
    for (CutBy who : {CutBy::this_program, CutBy::another_program}) {
        SCOPED_TRACE(who == CutBy::this_program ? "cut by this program" : "cut by another program");
        TempDir d;
        const fs::path box = d.mkdir("box");
        d.write("box/note.txt", "n");
        const fs::path inner = d.mkdir("box/inner");
        const fs::path dst = d.mkdir("dst");
        files::take_undo_records();
        files::take_op_feedback();
        test::WakeCounter wake;

        cut_on_clipboard(who, {box});
        files::take_op_feedback();
        ASSERT_TRUE(files::paste_files_from_clipboard(inner, wake.fn()));
        ASSERT_TRUE(wake.wait_for(1));
        const auto said = files::take_op_feedback();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].failed, 1u);
        EXPECT_EQ(said[0].into_itself, 1u) << "refused: a folder cannot go into itself";
        EXPECT_TRUE(fs::exists(box / "note.txt"));

        EXPECT_EQ(files::read_files_from_clipboard(), (files::ClipboardPaste{{box}, true}));
        EXPECT_TRUE(files::is_cut_path(box));
        EXPECT_EQ(run("xclip -selection clipboard -o -t x-special/gnome-copied-files 2>/dev/null"),
                  platform::format_gnome_copied_files({box}, true))
            << "other programs find the cut too";

        ASSERT_TRUE(files::paste_files_from_clipboard(dst, wake.fn()));
        ASSERT_TRUE(wake.wait_for(2));
        EXPECT_EQ(read_file(dst / "box" / "note.txt"), "n");
        EXPECT_FALSE(fs::exists(box));
        EXPECT_EQ(files::read_files_from_clipboard(), std::nullopt) << "that paste used the cut up";
        files::take_undo_records();
    }
}

// Another program's cut whose addresses escape a slash (or NUL) names no file: the list is refused
// as a whole, and a paste moves nothing, least of all the file that the decoded slashes would reach.
TEST_F(X11Clipboard, APasteMovesNothingThatAnEscapedSlashWouldReach) {
    TempDir d;
    const fs::path kept = d.write("keep/k.txt", "k");
    const fs::path inner = d.write("src/sub/c.txt", "c");
    const fs::path fine = d.write("src/fine.txt", "f");
    const fs::path dst = d.mkdir("dst");
    const std::string src = platform::path_to_file_uri(d.path / "src");
    const std::string lists[] = {
        "cut\n" + src + "/sub%2F..%2F..%2Fkeep%2Fk.txt",
        "cut\n" + src + "/sub%2Fc.txt",
        "cut\n" + src + "/fine.txt\n" + src + "/sub%2Fc.txt",
        "cut\n" + src + "/fine.txt%00/../sub/c.txt",
    };
    test::WakeCounter wake;
    for (const std::string& list : lists) {
        SCOPED_TRACE(list);
        files::clear_file_clipboard();
        other_client_sets("x-special/gnome-copied-files", list);
        ASSERT_TRUE(eventually([&] {
            return run("xclip -selection clipboard -o -t x-special/gnome-copied-files 2>/dev/null") == list;
        }));
        const bool pasted = files::paste_files_from_clipboard(dst, wake.fn());
        if (pasted) (void)wake.wait_for(1);
        EXPECT_FALSE(pasted) << "nothing to paste";
        EXPECT_EQ(read_file(kept), "k");
        EXPECT_EQ(read_file(inner), "c");
        EXPECT_EQ(read_file(fine), "f");
        EXPECT_TRUE(fs::is_empty(dst));
        EXPECT_FALSE(fs::exists(d.path / "dst" / "k.txt"));
        files::take_undo_records();
    }
}

// Another program's file list that cannot be used (an escaped slash, a NUL before a ".." segment, a
// fragment, another host, a remote address), under any of the three targets: Ctrl+V pastes nothing and
// says that the clipboard's file list could not be used (before, it said nothing at all, and nothing
// still for such a list offered as plain text). Plain text on the clipboard that offers no file URI (a
// web address among them) is no file list, and a paste of it says nothing.
TEST_F(X11Clipboard, AFileListThatCannotBeUsedIsSaidSo) {
    TempDir d;
    const fs::path fine = d.write("src/fine.txt", "f");
    const fs::path dst = d.mkdir("dst");
    const std::string src = platform::path_to_file_uri(d.path / "src");
    struct Offer {
        std::string target, list;
        bool told;
    };
    const std::vector<Offer> offers{
        {"x-special/gnome-copied-files", "copy\n" + src + "/fine.txt\n" + src + "/sub%2Fc.txt", true},
        {"x-special/gnome-copied-files", "copy\n" + src + "/fine.txt%00", true},
        {"x-special/gnome-copied-files", "copy\nfile://elsewhere.example/srv/fine.txt", true},
        {"text/uri-list", "sftp://host/etc/passwd\r\n", true},
        {"x-special/gnome-copied-files", "copy\n" + src + "/fine.txt%00/../sub/c.txt", true},
        {"text/uri-list", src + "/fine.txt#fragment\r\n", true},
        {"UTF8_STRING", src + "/fine.txt%00/../sub/c.txt", true},
        {"UTF8_STRING", src + "/fine.txt#fragment", true},
        {"UTF8_STRING", src + "/fine.txt\n" + src + "/sub%2Fc.txt", true},
        {"UTF8_STRING", "see /etc/passwd", false},
        {"UTF8_STRING", "https://example.com/page#fragment", false},
    };
    test::WakeCounter wake;
    for (const Offer& o : offers) {
        SCOPED_TRACE(o.list);
        files::clear_file_clipboard();
        (void)files::take_op_feedback();
        other_client_sets(o.target, o.list);
        ASSERT_TRUE(eventually([&] {
            return run("xclip -selection clipboard -o -t " + o.target + " 2>/dev/null") == o.list;
        }));
        EXPECT_FALSE(files::paste_files_from_clipboard(dst, wake.fn())) << "nothing to paste";
        const auto said = files::take_op_feedback();
        if (o.told) {
            ASSERT_EQ(said.size(), 1u);
            EXPECT_EQ(said[0].kind, files::OpFeedbackKind::clipboard_list_unusable);
            EXPECT_EQ(said[0].done, 0u);
        } else {
            EXPECT_TRUE(said.empty());
        }
        EXPECT_TRUE(fs::is_empty(dst));
        EXPECT_EQ(read_file(fine), "f");
    }
}

// A cut this program put on the clipboard is over once another program holds the clipboard without
// a file list (a file manager empties it after pasting the cut): the record no longer stands in for
// it, and the item is no longer marked. A copy's record still stands in.
TEST_F(X11Clipboard, ACutIsOverOnceAnotherProgramHoldsTheClipboardWithoutFiles) {
    files::write_files_to_clipboard({"/srv/was-cut"}, 1);
    other_client_sets("UTF8_STRING", "no files here");
    ASSERT_TRUE(eventually([] { return !platform::owns_file_clipboard(); }));
    EXPECT_EQ(files::read_files_from_clipboard(), std::nullopt);
    EXPECT_FALSE(files::is_cut_path("/srv/was-cut"));
    EXPECT_EQ(files::file_clipboard_mode(), 0);

    files::write_files_to_clipboard({"/srv/was-copied"}, 0);
    other_client_sets("UTF8_STRING", "no files here either");
    ASSERT_TRUE(eventually([] { return !platform::owns_file_clipboard(); }));
    EXPECT_EQ(files::read_files_from_clipboard(), (files::ClipboardPaste{{"/srv/was-copied"}, false}));
}

// Another window of the program, in a process of its own, pasting the cut `args[1..]` into a folder
// where it is refused, step by step as the parent asks (files in the folder `args[0]`): it takes the
// clipboard empty for the paste ("emptied"), then, once told ("hand-back"), gives the cut back
// ("handed"), and serves the clipboard until told to end ("end").
int refused_paste_elsewhere(const std::vector<std::string>& args) {
    const fs::path dir = args.at(0);
    const std::vector<fs::path> paths(args.begin() + 1, args.end());
    const auto told = [&](const char* name) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(dir / name)) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    };
    if (!platform::empty_clipboard_for_pasted_cut(paths)) return 2;
    std::ofstream(dir / "emptied") << "";
    if (!told("hand-back")) return 3;
    if (!platform::restore_unpasted_cut(paths)) return 4;
    std::ofstream(dir / "handed") << "";
    return told("end") ? 0 : 5;
}
const RegisterChildTask refused_paste_elsewhere_task("refused-paste-elsewhere", refused_paste_elsewhere);

// A cut of ours looks cut exactly while the desktop clipboard holds it: another window that pastes it
// takes it away (its items stop looking cut here), and when that paste is refused and the cut handed
// back, they look cut again, and the cut is pasted from here as from there. Other files put on the
// clipboard by another program end the cut as well.
TEST_F(X11Clipboard, ACutLooksCutExactlyWhileTheClipboardHoldsIt) {
    TempDir d;
    const fs::path box = d.mkdir("box");
    const fs::path talk = d.mkdir("talk");
    auto wakes = std::make_shared<std::atomic<int>>(0);
    files::follow_clipboard_taken([wakes] { wakes->fetch_add(1); });

    files::write_files_to_clipboard({box}, 1);
    ASSERT_TRUE(files::is_cut_path(box));
    const pid_t other = spawn_child_task("refused-paste-elsewhere", {talk.string(), box.string()});
    ASSERT_GT(other, 0);
    ASSERT_TRUE(eventually([&] { return fs::exists(talk / "emptied"); })) << "the other window took the clipboard";
    EXPECT_TRUE(eventually([&] { return !files::is_cut_path(box); })) << "taken for a paste: no longer cut here";
    EXPECT_TRUE(eventually([&] { return wakes->load() >= 1; })) << "the window is woken to draw it";
    const int woken = wakes->load();
    std::ofstream(talk / "hand-back") << "";
    ASSERT_TRUE(eventually([&] { return fs::exists(talk / "handed"); }));
    EXPECT_TRUE(eventually([&] { return files::is_cut_path(box); })) << "handed back: cut again";
    // The record is taken back before the window is woken to draw it.
    EXPECT_TRUE(eventually([&] { return wakes->load() > woken; })) << "the window is woken to draw it again";
    EXPECT_EQ(files::file_clipboard_mode(), 1);
    EXPECT_EQ(files::read_files_from_clipboard(), (files::ClipboardPaste{{box}, true}));
    std::ofstream(talk / "end") << "";
    int status = -1;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // Other files put there by another program: the cut is over.
    files::write_files_to_clipboard({box}, 1);
    ASSERT_TRUE(files::is_cut_path(box));
    other_client_sets("x-special/gnome-copied-files", "copy\nfile:///srv/other");
    EXPECT_TRUE(eventually([&] { return !files::is_cut_path(box); })) << "other files on the clipboard";
    EXPECT_EQ(files::file_clipboard_mode(), 0);
    platform::on_file_clipboard_taken({});
}

// A cut of ours that another program takes over and offers as it is (a clipboard manager), answering
// slowly: the cut stays a cut, here and for a paste, while nobody has said anything else. A read that
// gave up on the slow owner knows nothing of what it holds.
TEST_F(X11Clipboard, ACutTakenOverByASlowOwnerStaysACut) {
    files::follow_clipboard_taken({});
    files::write_files_to_clipboard({"/srv/kept-cut"}, 1);
    ASSERT_TRUE(eventually([] { return platform::owns_file_clipboard(); }));
    SlowOwner owner(g_x.display, std::chrono::milliseconds(300), "cut\nfile:///srv/kept-cut");
    ASSERT_NE(owner.dpy, nullptr);
    ASSERT_TRUE(eventually([] { return !platform::owns_file_clipboard(); }));
    // What the program's own watch of the clipboard asks (its list and the list itself) is answered.
    ASSERT_TRUE(eventually([&] { return owner.answers.load() >= 2; })) << "the watch gave up on the slow owner";
    EXPECT_TRUE(files::is_cut_path("/srv/kept-cut")) << "the cut was given up on a slow answer";
    EXPECT_EQ(files::file_clipboard_mode(), 1);
    // A read on the window's own thread gives up within its limit, and the cut stands in.
    EXPECT_FALSE(platform::read_files_from_clipboard(std::chrono::milliseconds(50)).has_value());
    EXPECT_EQ(files::read_files_from_clipboard(), (files::ClipboardPaste{{"/srv/kept-cut"}, true}));
    EXPECT_TRUE(files::is_cut_path("/srv/kept-cut"));
    platform::on_file_clipboard_taken({});
}

// A cut marks its items for the views by path as the path library compares them (the same path
// written with a doubled slash is the same item), among a cut of many items.
TEST_F(X11Clipboard, ACutMarksEachOfItsItemsAndNothingElse) {
    std::vector<fs::path> cut;
    for (int i = 0; i < 5000; ++i) cut.push_back("/srv/photos/IMG_" + std::to_string(i) + ".jpg");
    cut.push_back("/srv/a folder");
    files::write_files_to_clipboard(cut, 1);
    const std::pair<fs::path, bool> cases[] = {
        {"/srv/photos/IMG_0.jpg", true},     {"/srv/photos/IMG_4999.jpg", true}, {"/srv//photos/IMG_17.jpg", true},
        {"/srv/a folder", true},             {"/srv/photos/IMG_5000.jpg", false}, {"/srv/photos", false},
        {"/srv/a folder/inside.txt", false}, {"/srv/a folder/", false},           {"srv/a folder", false},
    };
    for (const auto& [path, marked] : cases) EXPECT_EQ(files::is_cut_path(path), marked) << path;
    // A copy marks nothing.
    files::write_files_to_clipboard(cut, 0);
    EXPECT_FALSE(files::is_cut_path("/srv/photos/IMG_0.jpg"));
}

TEST(FileClipboardRecord, EmptyCopyDoesNothing) {
    files::clear_file_clipboard();
    files::take_op_feedback();
    files::write_files_to_clipboard({}, 0);
    EXPECT_TRUE(files::take_op_feedback().empty());
    EXPECT_EQ(files::file_clipboard_mode(), 0);
    EXPECT_FALSE(files::is_cut_path("/x"));
}

}  // namespace
}  // namespace folvin::test
