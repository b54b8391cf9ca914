// The menu thread with real files and real services: New Folder on disk, the folders it refuses, a
// thread that cannot start, Copy Path, the terminal started in the folder with argv only, Properties and
// the portal's application chooser on a private session bus (served by the test: neither a file
// manager nor a portal with its dialogs can run here), and the message when no properties service is
// there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "files/file_clipboard.h"
#include "files/listing.h"
#include "files/op_feedback.h"
#include "files/op_wait.h"
#include "files/undo.h"
#include "menus/menu_thread.h"
#include "menus/shell_results.h"
#include "platform/file_uri.h"
#include "settings/i18n.h"
#include "support/private_bus.h"
#include "support/private_x.h"
#include "support/temp_dir.h"

namespace folvin::menus {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;

// Waits until `pred` holds (a file appears, a service is called); false after 20 s.
template <class Pred>
bool wait_for(Pred pred) {
    // The steady clock is not moved by changes to the system time, so the limit stays 20 s. The
    // condition is tested before the limit, which lets one that already holds return at once
    // without a sleep. It is called again about every 10 ms, so it must not use up what it looks
    // at.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Paste is offered from the X clipboard, which other tests running at the same time on the shared
// display fill: these tests keep a display of their own.
test::PrivateDisplay g_x;

// Fixture for the menu tests. The display lives for the whole suite, while the language, result
// queues, undo records and file clipboard are process-wide and reset before each test.
class MenuThread : public ::testing::Test {
public:
    static void SetUpTestSuite() { g_x.start(); }
    static void TearDownTestSuite() { g_x.stop(); }

protected:
    // The two take_ calls for results and feedback are made to empty their queues, their return
    // values being dropped. Without that, a check such as results.size() == 1 could count entries
    // an earlier test left behind. Language 1 gives the English labels that the tests look up.
    void SetUp() override {
        settings::LANGUAGE = 1;
        take_shell_results();
        files::take_op_feedback();
        files::take_undo_records();
        files::clear_file_clipboard();
    }

    // Opens a menu for the target and waits for its root items.
    std::optional<MenuChannels> open(MenuTarget target, test::WakeCounter& wake, std::vector<NativeMenuItem>& items) {
        // The same wake function serves the root items and the command's result. A test that sends
        // one command therefore waits for two wakes, not one.
        auto ch = spawn_native_menu_thread(std::move(target), wake.fn());
        if (!ch) return std::nullopt;
        // A timeout, a closed channel or a first reply of another kind gives nullopt, just like a
        // failed spawn, and leaves the caller's items as they were.
        auto reply = ch->replies.recv_for(std::chrono::seconds(20));
        if (!reply || !std::holds_alternative<RootReply>(*reply)) return std::nullopt;
        items = std::get<RootReply>(*reply).items;
        // The channels pass to the caller, who holds the menu open through them. Resetting the
        // returned optional is how the tests close the menu.
        return std::move(*ch);
    }
    // Finds the first item whose label matches exactly, so the label must be in the language that
    // was set when the menu was built. Items inside submenus are not searched.
    static std::optional<std::uint32_t> id_of(const std::vector<NativeMenuItem>& items, std::string_view label) {
        for (const auto& i : items)
            if (i.label == label) return i.command_id;
        return std::nullopt;
    }
};

TEST_F(MenuThread, NewFolderIsCreatedUnderTheNextFreeNameAndReported) {
    TempDir d;
    // With the plain name and number 2 taken, the next free name is "untitled folder 3".
    d.mkdir("untitled folder");
    d.mkdir("untitled folder 2");
    test::WakeCounter wake;
    std::vector<NativeMenuItem> items;
    auto ch = open(BackgroundTarget{d.path}, wake, items);
    ASSERT_TRUE(ch);
    ASSERT_EQ(items.size(), 4u) << "nothing on the clipboard: no Paste";
    EXPECT_EQ(id_of(items, "New Folder"), 0u);
    ASSERT_TRUE(ch->requests.send(InvokeCommand{0}));
    ch.reset();  // the menu closes right after; the thread still carries the command out
    ASSERT_TRUE(wait_for([&] { return fs::is_directory(d.path / "untitled folder 3"); }));
    // The folder shows up on disk before its result is reported, so seeing it is not enough. The
    // second wake has to arrive before the queues are emptied below.
    ASSERT_TRUE(wake.wait_for(2));  // the root items, then the result
    auto results = take_shell_results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(std::get<ShellFolderCreated>(results[0]).path, d.path / "untitled folder 3");
    auto fb = files::take_op_feedback();
    ASSERT_EQ(fb.size(), 1u);
    // One folder made and no failure.
    EXPECT_EQ(fb[0], (files::OpFeedback{1, 0, files::OpFeedbackKind::folder_created}));
    // The same in Chinese uses the Chinese name.
    settings::LANGUAGE = 0;
    // The command goes by its id, 0, because the English label would not be found in this menu. No
    // Chinese-named folder exists yet, so the name is expected without a number.
    auto zh = open(BackgroundTarget{d.path}, wake, items);
    ASSERT_TRUE(zh);
    zh->requests.send(InvokeCommand{0});
    zh.reset();
    EXPECT_TRUE(wait_for([&] { return fs::is_directory(d.path / "未命名文件夹"); }));
}

TEST_F(MenuThread, OpenLeavesFoldersToTheProgramToShow) {
    TempDir d;
    const fs::path a = d.mkdir("a"), b = d.mkdir("b");
    test::WakeCounter wake;
    // The command is run directly, with no menu and no thread to wait for, so its result can be
    // taken as soon as the call returns.
    run_own_command(OwnCommand{ShellMenuCommand::open, {}}, SelectionTarget{{a, b}}, wake.fn());
    auto results = take_shell_results();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<ShellOpenFolders>(results[0]));
    // Both folders arrive in one result and in the order they were selected.
    EXPECT_EQ(std::get<ShellOpenFolders>(results[0]).folders, (std::vector<fs::path>{a, b}));
    EXPECT_TRUE(wake.wait_for(1));
}

TEST_F(MenuThread, RefusesAnEmptyRelativeOrMissingFolderAndAThreadThatCannotStart) {
    TempDir d;
    const fs::path file = d.write("f.txt", "x");
    // One case for each way a background folder can be wrong: empty, relative, a regular file, and
    // an absolute path that does not exist.
    for (const fs::path& bad : {fs::path(), fs::path("relative"), file, d.path / "gone"})
        EXPECT_EQ(spawn_native_menu_thread(BackgroundTarget{bad}, {}).error(), SpawnError::bad_target) << bad;
    EXPECT_EQ(spawn_native_menu_thread(SelectionTarget{}, {}).error(), SpawnError::bad_target);
    // The third argument stands in for starting a thread and returns false without running the
    // function it is given. The folder itself is valid, so the error can only come from the start.
    auto refused = spawn_native_menu_thread(BackgroundTarget{d.path}, {},
                                            [](std::string, std::function<void()>) { return false; });
    EXPECT_EQ(refused.error(), SpawnError::thread_failed);
    // The loop below would also pass over an empty folder, so the file is checked by itself first.
    // Together they show that the refused calls neither removed nor added anything.
    EXPECT_TRUE(fs::exists(file));
    for (auto& e : fs::directory_iterator(d.path)) EXPECT_EQ(e.path().filename(), "f.txt");
}

// The menu's Paste of a cut is the paste every route shares: once pasted, the cut is offered no more
// (the next menu has no Paste), and after the move is undone nothing moves it again.
TEST_F(MenuThread, PasteOfACutIsOfferedOnceAndNotAfterTheMoveIsUndone) {
    TempDir d;
    const fs::path file = d.write("src/f.txt", "f");
    const fs::path dst = d.mkdir("dst");
    // The 1 marks the files as cut, so pasting moves them.
    files::write_files_to_clipboard({file}, 1);
    test::WakeCounter wake;
    std::vector<NativeMenuItem> items;
    auto ch = open(BackgroundTarget{dst}, wake, items);
    ASSERT_TRUE(ch);
    const auto paste = id_of(items, "Paste");
    ASSERT_TRUE(paste) << "files on the clipboard: Paste is offered";
    ch->requests.send(InvokeCommand{*paste});
    ch.reset();
    ASSERT_TRUE(wait_for([&] { return fs::exists(dst / "f.txt"); }));
    // The moved file can be seen before the paste has finished its bookkeeping. Undo needs the
    // record of that move, so it must wait for the second wake.
    ASSERT_TRUE(wake.wait_for(2));  // the root items, then the paste
    ASSERT_TRUE(files::undo_last_file_op(wake.fn()));
    ASSERT_TRUE(wait_for([&] { return fs::exists(file); }));
    // The third wake belongs to the undo. Opening the next menu earlier could build its items
    // while the undo is still at work.
    ASSERT_TRUE(wake.wait_for(3));
    auto again = open(BackgroundTarget{dst}, wake, items);
    ASSERT_TRUE(again);
    EXPECT_FALSE(id_of(items, "Paste")) << "the cut was pasted: no Paste";
    // The same four items as over an empty clipboard in the New Folder test.
    EXPECT_EQ(items.size(), 4u);
    // The file is back in its source folder and stays there after another menu has been opened
    // over the destination.
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(dst / "f.txt"));
}

TEST_F(MenuThread, CopyPathPutsOneLinePerFileAndDropsTheFileClipboard) {
    TempDir d;
    // The space in "b c.txt" shows that paths are copied as plain text, with no quoting or percent
    // escapes.
    std::vector<fs::path> files_ = {d.write("a.txt", "a"), d.write("b c.txt", "b"), d.write("c.txt", "c")};
    // A file is put on the file clipboard first, so that the last check can tell a dropped record
    // from one that was never there.
    files::write_files_to_clipboard({files_[0]}, 0);
    files::take_op_feedback();
    test::WakeCounter wake;
    std::vector<NativeMenuItem> items;
    auto ch = open(SelectionTarget{files_}, wake, items);
    ASSERT_TRUE(ch);
    const auto id = id_of(items, "Copy Path");
    ASSERT_TRUE(id);
    ch->requests.send(InvokeCommand{*id});
    // Copying a path leaves nothing on disk to poll for, so the second wake is the sign that the
    // result is queued.
    ASSERT_TRUE(wake.wait_for(2));
    auto results = take_shell_results();
    ASSERT_EQ(results.size(), 1u);
    // Line breaks stand between the paths only: three paths give two breaks and none at the end.
    EXPECT_EQ(std::get<ShellClipboardText>(results[0]).text,
              files_[0].string() + "\n" + files_[1].string() + "\n" + files_[2].string());
    EXPECT_FALSE(files::FILE_CLIPBOARD.read().has_value());
}

// The menu's Delete, Copy and Cut act on the items as they were picked, looked for on the menu's thread
// as the command runs: a file whose name another program exchanged with another's since is taken under
// its new name, and a name another file took is left alone and named in the report.
TEST_F(MenuThread, DeleteCopyAndCutActOnTheItemsPickedWhateverTheNamesHoldNow) {
    TempDir d;
    const fs::path alpha = d.write("alpha.txt", "picked"), zeta = d.write("zeta.txt", "other");
    const fs::path kept = d.write("kept.txt", "picked too");
    // The folder is listed before any name changes hands, so the rows describe the files as the
    // user picked them. Listing after the exchange would pick the wrong ones.
    const auto rows = files::list_location(d.path, files::ListingOptions{});
    ASSERT_TRUE(rows);
    const auto listed = [&](const fs::path& p) {
        for (const files::FileEntry& e : *rows)
            if (e.path == p) return files::picked_row(e);
        return files::PickedItem{};
    };
    // Paths and picked items run in parallel: entry 0 of both is alpha.txt, entry 1 of both is
    // kept.txt.
    const SelectionTarget target{{alpha, kept}, {listed(alpha), listed(kept)}};
    // The exchange swaps the two names in one step and loses neither file. Afterwards alpha.txt
    // holds "other" and zeta.txt holds "picked".
    ASSERT_EQ(::renameat2(AT_FDCWD, alpha.c_str(), AT_FDCWD, zeta.c_str(), RENAME_EXCHANGE), 0);
    // Writing straight to kept.txt would change the contents of the picked file. Making a second
    // file and renaming it over the name puts a different file there.
    d.write(".kept.new", "another file");
    fs::rename(d.path / ".kept.new", kept);
    // Delete comes last because it removes the picked file that Copy and Cut still have to find.
    for (const char* command : {"Copy", "Cut", "Delete"}) {
        SCOPED_TRACE(command);
        files::take_op_feedback();
        test::WakeCounter wake;
        std::vector<NativeMenuItem> items;
        auto ch = open(target, wake, items);
        ASSERT_TRUE(ch);
        ch->requests.send(InvokeCommand{*id_of(items, command)});
        // The queue is looked at under its lock without being emptied, since polling with
        // take_op_feedback would swallow the report that is read next.
        ASSERT_TRUE(wait_for([&] {
            std::lock_guard lock(files::OP_FEEDBACK.mutex);
            return !files::OP_FEEDBACK.items.empty();
        }));
        const std::vector<files::OpFeedback> told = files::take_op_feedback();
        ASSERT_EQ(told.size(), 1u);
        // The one done is the file picked as alpha.txt and found as zeta.txt. The one failed is
        // kept.txt, whose name now belongs to another file.
        EXPECT_EQ(told[0].done, 1u);
        EXPECT_EQ(told[0].failed, 1u);
        ASSERT_EQ(told[0].why.changed.size(), 1u);
        EXPECT_EQ(told[0].why.changed[0].path, kept);
        if (std::string_view(command) != "Delete") {
            const auto record = files::FILE_CLIPBOARD.read();
            ASSERT_TRUE(record);
            // The clipboard holds the file's present name, zeta.txt, rather than the alpha.txt it
            // was picked under.
            EXPECT_EQ(record->paths, std::vector<fs::path>{zeta});
        }
    }
    EXPECT_FALSE(fs::exists(zeta)) << "the picked file, under its new name";
    EXPECT_EQ(read_file(alpha), "other");
    EXPECT_EQ(read_file(kept), "another file");
}

TEST_F(MenuThread, TerminalStartsInTheFolderWithNoArguments) {
    TempDir bin, d;
    const fs::path log = bin.path / "log";
    const fs::path script = bin.write("x-terminal-emulator",
                                      "#!/bin/sh\n{ pwd; echo \"$#\"; } > '" + log.string() + "'\n");
    // Without the execute permission the script could not be started as a program.
    fs::permissions(script, fs::perms::owner_all);
    // A folder name that a shell would take for commands.
    const fs::path folder = d.path / "it's; touch pwned $(id)";
    fs::create_directories(folder);
    // The script's folder goes in front of the former PATH, so its name is found there before an
    // installed terminal. If PATH was unset, a plain default follows instead.
    test::EnvGuard path("PATH");
    ::setenv("PATH", (bin.path.string() + ":" + (path.old ? *path.old : "/usr/bin:/bin")).c_str(), 1);
    test::WakeCounter wake;
    std::vector<NativeMenuItem> items;
    auto ch = open(BackgroundTarget{folder}, wake, items);
    ASSERT_TRUE(ch);
    ch->requests.send(InvokeCommand{*id_of(items, "Open in Terminal")});
    // The shell creates the log empty before pwd and echo write to it, so the whole content is
    // awaited rather than the file's existence.
    ASSERT_TRUE(wait_for([&] { return read_file(log) == folder.string() + "\n0\n"; })) << read_file(log);
    // A shell that ran the name as commands would make "pwned" in its own working directory. That
    // may be the folder or the directory the test runs in, so both are looked at.
    EXPECT_FALSE(fs::exists(folder / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

// The arguments are an array of file URIs and a startup id, matching the "(as&s)" that the handler
// unpacks.
constexpr const char* kFileManagerXml = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

// The "h" argument is not a descriptor but an index into the descriptor list sent along with the
// message. The "o" result is the object path of the request.
constexpr const char* kPortalXml = R"(<node>
  <interface name="org.freedesktop.portal.OpenURI">
    <method name="OpenFile"><arg type="s" direction="in"/><arg type="h" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  </interface>
</node>)";

TEST_F(MenuThread, PropertiesGoToTheFileManagerOnTheBusElseSaySoInAMessage) {
    if (!test::have_dbus_daemon()) GTEST_SKIP() << "dbus-daemon is not installed";
    TempDir d;
    const fs::path file = d.write("report.pdf", "%PDF");
    test::EnvGuard address("DBUS_SESSION_BUS_ADDRESS");
    {
        // A bus without a file manager.
        TempDir busdir;
        // This bus ends with the block, so the second half starts on another bus with its own
        // directory and address.
        test::PrivateSessionBus bus(busdir.path);
        ASSERT_FALSE(bus.address.empty());
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
        test::WakeCounter wake;
        std::vector<NativeMenuItem> items;
        auto ch = open(SelectionTarget{{file}}, wake, items);
        ASSERT_TRUE(ch);
        ch->requests.send(InvokeCommand{*id_of(items, "Properties")});
        ASSERT_TRUE(wake.wait_for(2));
        auto results = take_shell_results();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(std::get<ShellNotice>(results[0]).text, "No properties service is available");
    }
    TempDir busdir;
    test::PrivateSessionBus bus(busdir.path);
    // The test only sleeps while it waits, so the handler runs on another thread. Both sides take
    // this mutex before touching the list.
    std::mutex m;
    std::vector<std::string> shown;
    ASSERT_TRUE(bus.serve("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", kFileManagerXml,
                          [&](const std::string& method, GVariant* params, GDBusMethodInvocation* inv) {
                              if (method == "ShowItemProperties") {
                                  GVariantIter* it = nullptr;
                                  const gchar* startup = nullptr;
                                  const gchar* uri = nullptr;
                                  // "as" hands out a new iterator that must be freed below, while
                                  // "&s" borrows the text from the parameters, to be copied but
                                  // not freed.
                                  g_variant_get(params, "(as&s)", &it, &startup);
                                  std::lock_guard lock(m);
                                  while (g_variant_iter_loop(it, "&s", &uri)) shown.emplace_back(uri);
                                  g_variant_iter_free(it);
                              }
                              // An empty reply ends the call, so the caller is not left waiting
                              // for its timeout.
                              g_dbus_method_invocation_return_value(inv, nullptr);
                          }));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
    test::WakeCounter wake;
    std::vector<NativeMenuItem> items;
    auto ch = open(SelectionTarget{{file, d.write("second.txt", "s")}}, wake, items);
    ASSERT_TRUE(ch);
    ch->requests.send(InvokeCommand{*id_of(items, "Properties")});
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard lock(m);
        return !shown.empty();
    }));
    std::lock_guard lock(m);
    EXPECT_EQ(shown, std::vector<std::string>{platform::path_to_file_uri(file)}) << "the first target only";
    // The call was answered, so the message of the first half must not appear.
    EXPECT_TRUE(take_shell_results().empty());
}

TEST_F(MenuThread, OpenWithAsksThePortalToChooseWithTheFileAsADescriptor) {
    if (!test::have_dbus_daemon()) GTEST_SKIP() << "dbus-daemon is not installed";
    TempDir d;
    const fs::path file = d.write("photo.png", "png");
    test::EnvGuard address("DBUS_SESSION_BUS_ADDRESS");
    TempDir busdir;
    test::PrivateSessionBus bus(busdir.path);
    std::mutex m;
    std::optional<std::string> opened;
    gboolean ask = FALSE;  // "b" writes a gboolean, four bytes
    ASSERT_TRUE(bus.serve("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", kPortalXml,
                          [&](const std::string& method, GVariant* params, GDBusMethodInvocation* inv) {
                              if (method != "OpenFile") {
                                  g_dbus_method_invocation_return_value(inv, nullptr);
                                  return;
                              }
                              gint32 handle = -1;
                              GVariant* options = nullptr;
                              // The null pointer skips the first string. "@a{sv}" returns a
                              // reference of its own, which is released after the lookup.
                              g_variant_get(params, "(&sh@a{sv})", nullptr, &handle, &options);
                              GDBusMessage* msg = g_dbus_method_invocation_get_message(inv);
                              GUnixFDList* fds = g_dbus_message_get_unix_fd_list(msg);
                              std::lock_guard lock(m);
                              if (fds) {
                                  // The list returns a duplicate, which the handler closes itself.
                                  // On failure it returns -1, the link cannot be read and `opened`
                                  // stays empty.
                                  const int fd = g_unix_fd_list_get(fds, handle, nullptr);
                                  char buf[4096] = {};
                                  const std::string link = "/proc/self/fd/" + std::to_string(fd);
                                  // The link of an open descriptor names the file behind it.
                                  // readlink adds no final zero, so the text is built from the
                                  // returned length.
                                  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
                                  if (n > 0) opened = std::string(buf, static_cast<std::size_t>(n));
                                  ::close(fd);
                              }
                              // If the option is missing or not a boolean, `ask` keeps its FALSE
                              // and the last check fails. It is written under the same lock as
                              // `opened`, so a test that sees the path also sees the final value.
                              g_variant_lookup(options, "ask", "b", &ask);
                              g_variant_unref(options);
                              g_dbus_method_invocation_return_value(
                                  inv, g_variant_new("(o)", "/org/freedesktop/portal/desktop/request/1_1/t"));
                          }));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
    test::WakeCounter wake;
    std::vector<NativeMenuItem> items;
    auto ch = open(SelectionTarget{{file}}, wake, items);
    ASSERT_TRUE(ch);
    const auto id = id_of(items, "Open With");
    ASSERT_TRUE(id) << "with a portal, Open With is a plain command";
    ch->requests.send(InvokeCommand{*id});
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard lock(m);
        return opened.has_value();
    }));
    std::lock_guard lock(m);
    EXPECT_EQ(*opened, file.string());
    EXPECT_TRUE(ask);
}

}  // namespace
}  // namespace folvin::menus
