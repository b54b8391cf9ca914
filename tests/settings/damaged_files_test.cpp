// Settings files that cannot be read whole are never written over: a bad line costs only itself,
// and a file that gives nothing is moved aside as "<name>.bad" before a new one is saved. Saves
// keep the mode of the file they replace, write through a symbolic link, leave no temporary file
// behind when they fail, and make the settings folder private.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "settings/layouts.h"
#include "settings/session.h"
#include "settings/settings_values.h"
#include "session_test_helpers.h"
#include "settings_fixture.h"
#include "support/child_task.h"
#include "support/log_capture.h"
#include "support/normal_user.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

using namespace folvin::settings;
namespace fs = std::filesystem;

using DamagedFiles = SettingsTest;

std::string two_tabs_session(std::string_view schema_line) {
    return "# folvin session\n" + std::string(schema_line) +
           "\nfocused 0\nL 1 2\nT list name asc mixed /srv/one\nT list size desc mixed /srv/two\n";
}

mode_t mode_of(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode : 0;
}

void write_bytes(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// One bad byte costs its own line only: the session keeps both tabs. The damaged file is kept as
// session.ini.bad when the next session is saved, and the log says so once.
TEST_F(DamagedFiles, OneBadByteCostsOnlyItsLine) {
    for (const std::string& schema : {std::string("schema 1\xff"), std::string("schema\0 1", 9), std::string("schema 1")}) {
        SCOPED_TRACE(schema);
        const bool bad = schema != "schema 1";
        fs::remove_all(folder());
        const std::string text = two_tabs_session(schema);
        write_bytes(folder() / "session.ini", text);
        LogCapture log;
        ASSERT_TRUE(log.installed) << "no log capture: another log sink was installed first";
        auto node = load_session_ini();
        ASSERT_TRUE(node) << "the tabs are kept";
        const LeafSpec* leaf = node->root.leaf();
        ASSERT_TRUE(leaf);
        ASSERT_EQ(leaf->tabs.size(), 2u);
        EXPECT_EQ(leaf->tabs[1].location, Location{fs::path("/srv/two")});
        EXPECT_EQ(leaf->active, 1u);
        EXPECT_EQ(settings_file_damaged(SESSION_FILE), bad);
        (void)load_session_ini();
        EXPECT_EQ(log.count("session.ini: 1 line is not UTF-8 text"), bad ? 1u : 0u) << log.text();

        save_session_ini(*node);
        EXPECT_EQ(load_session_ini(), node);
        EXPECT_EQ(fs::exists(folder() / "session.ini.bad"), bad);
        if (bad) {
            EXPECT_EQ(read_file(folder() / "session.ini.bad"), text) << "the damaged file is kept as it was";
        }
        EXPECT_FALSE(settings_file_damaged(SESSION_FILE)) << "the new file is whole";
        EXPECT_FALSE(fs::exists(folder() / "session.ini.tmp"));
    }
}

// A session.ini that gives nothing at all is never replaced by the next save: it is moved aside
// first, whatever it is.
TEST_F(DamagedFiles, UnreadableSessionIsMovedAsideBeforeANewOneIsSaved) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::function<void(const fs::path&)> check_aside;
    };
    const std::string random_bytes("\x8f\xfe\x00\x13\xc3\x28\x9d\xff\xfe\xc0\xaf\n\xed\xa0\x80", 15);
    const Case cases[] = {
        {"random bytes", [&](const fs::path& p) { write_bytes(p, random_bytes); },
         [&](const fs::path& b) { EXPECT_EQ(read_file(b), random_bytes); }},
        {"no workspace", [](const fs::path& p) { write_bytes(p, "schema 1\nfocused 0\nL 0 2\nT list name asc mixed /x\n"); },
         [](const fs::path& b) { EXPECT_TRUE(fs::is_regular_file(b)); }},
        {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         [](const fs::path& b) { EXPECT_TRUE(S_ISFIFO(mode_of(b))); }},
        {"a link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         [](const fs::path& b) { EXPECT_EQ(fs::read_symlink(b), "/dev/zero"); }},
        {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); },
         [](const fs::path& b) { EXPECT_TRUE(fs::is_directory(b / "inside")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder());
        fs::create_directories(folder());
        c.make(folder() / "session.ini");
        LogCapture log;
        ASSERT_TRUE(log.installed) << "no log capture: another log sink was installed first";
        EXPECT_FALSE(load_session_ini());
        EXPECT_TRUE(settings_file_damaged(SESSION_FILE));
        (void)load_session_ini();
        EXPECT_GE(log.count("session.ini:"), 1u) << log.text();
        EXPECT_LE(log.count("session.ini:"), 2u) << "one line per reason, once a run: " << log.text();
        save_session_ini(layout_at("/srv/new"));
        c.check_aside(folder() / "session.ini.bad");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder() / "session.ini")));
        EXPECT_EQ(load_session_ini(), layout_at("/srv/new"));
        EXPECT_TRUE(log.mentions("session.ini.bad")) << log.text();
    }
}

// Each damaged file that is set aside pushes the older ones along; the newest three stay.
TEST_F(DamagedFiles, TheNewestThreeSetAsideCopiesStay) {
    for (int i = 0; i < 5; ++i) {
        write_bytes(folder() / "layouts.ini", "layout broken " + std::to_string(i) + "\n\xff\n");
        load_layouts_ini();
        ASSERT_TRUE(settings_file_damaged(LAYOUTS_FILE)) << i;
        LAYOUTS_DIRTY = true;
        save_layouts_if_dirty();
    }
    EXPECT_TRUE(read_file(folder() / "layouts.ini.bad").starts_with("layout broken 4"));
    EXPECT_TRUE(read_file(folder() / "layouts.ini.bad.1").starts_with("layout broken 3"));
    EXPECT_TRUE(read_file(folder() / "layouts.ini.bad.2").starts_with("layout broken 2"));
    EXPECT_FALSE(fs::exists(folder() / "layouts.ini.bad.3"));
    EXPECT_TRUE(parse_layouts_ini(read_file(folder() / "layouts.ini")).layouts.empty());
}

// A layout that cannot be read would be lost with the next save: the file is kept aside, and the
// layouts that could be read are saved again.
TEST_F(DamagedFiles, ALayoutThatCannotBeReadKeepsTheFile) {
    LayoutStore store;
    store.insert_named("Good", layout_at("/srv/good"));
    const std::string text = format_layouts_ini(store) + "layout Broken\nfocused 0\nL 0 3\n";
    write_bytes(folder() / "layouts.ini", text);
    load_layouts_ini();
    EXPECT_TRUE(settings_file_damaged(LAYOUTS_FILE));
    EXPECT_EQ(layout_count(), 1u);
    LAYOUTS_DIRTY = true;
    save_layouts_if_dirty();
    EXPECT_EQ(read_file(folder() / "layouts.ini.bad"), text);
    EXPECT_EQ(parse_layouts_ini(read_file(folder() / "layouts.ini")).layouts.size(), 1u);
}

// config.ini: one line that is not text is skipped, the rest applies, and the file is kept aside.
TEST_F(DamagedFiles, ConfigKeepsItsGoodLines) {
    write_bytes(folder() / "config.ini", "show_hidden = true\nbookmark = /srv/\xc3\x28\nzebra_stripes = true\n");
    const ParsedConfig c = read_config();
    EXPECT_EQ(c.show_hidden, true);
    EXPECT_EQ(c.zebra_stripes, true);
    EXPECT_TRUE(c.bookmarks.empty());
    EXPECT_TRUE(settings_file_damaged(CONFIG_FILE_NAME));
}

// The replacement keeps the mode of the file it replaces (a read-only file stays read-only).
TEST_F(DamagedFiles, SaveKeepsTheMode) {
    save_config_file("kept.ini", "one\n");
    ASSERT_EQ(::chmod((folder() / "kept.ini").c_str(), 0444), 0);
    save_config_file("kept.ini", "two\n");
    EXPECT_EQ(read_config_file("kept.ini"), "two\n");
    EXPECT_EQ(mode_of(folder() / "kept.ini") & 07777, 0444u);
    ASSERT_EQ(::chmod((folder() / "kept.ini").c_str(), 0640), 0);
    save_config_file("kept.ini", "three\n");
    EXPECT_EQ(mode_of(folder() / "kept.ini") & 07777, 0640u);
}

// A settings file that is a link into a dotfiles folder stays a link: the file it leads to takes
// the new text. So does a link to a file that is not there yet.
TEST_F(DamagedFiles, SaveWritesThroughALink) {
    const fs::path dotfiles = root->mkdir("dotfiles");
    fs::create_directories(folder());
    write_bytes(dotfiles / "session.ini", format_session_ini(layout_at("/srv/old")));
    fs::create_symlink("../dotfiles/session.ini", folder() / "session.ini");
    fs::create_symlink(dotfiles / "layouts.ini", folder() / "layouts.ini");
    save_session_ini(layout_at("/srv/new"));
    LAYOUTS_DIRTY = true;
    save_layouts_if_dirty();
    EXPECT_TRUE(fs::is_symlink(folder() / "session.ini"));
    EXPECT_TRUE(fs::is_symlink(folder() / "layouts.ini"));
    EXPECT_EQ(parse_session_ini(read_file(dotfiles / "session.ini")), layout_at("/srv/new"));
    EXPECT_TRUE(fs::is_regular_file(dotfiles / "layouts.ini"));
    EXPECT_EQ(load_session_ini(), layout_at("/srv/new"));
    for (const auto& e : fs::directory_iterator(dotfiles)) EXPECT_FALSE(e.path().native().ends_with(".tmp")) << e.path();
}

// A failed save leaves no temporary file: neither when the write fails nor when the rename does.
TEST_F(DamagedFiles, FailedSavesLeaveNoTemporaryFile) {
    ASSERT_TRUE(save_file_atomically(folder(), "w.ini", "old\n"));
    WriteFn full = [](int, const void*, std::size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    EXPECT_FALSE(save_file_atomically(folder(), "w.ini", "new\n", full));
    EXPECT_FALSE(fs::exists(folder() / "w.ini.tmp"));
    EXPECT_EQ(read_file(folder() / "w.ini"), "old\n");
    ASSERT_TRUE(write_temp_file(folder(), "r.ini", "new\n"));
    fs::create_directories(folder() / "r.ini" / "x");
    EXPECT_FALSE(replace_with_temp(folder(), "r.ini"));
    EXPECT_FALSE(fs::exists(folder() / "r.ini.tmp"));
}

// Under a umask that lets everybody in, the settings folder and the folders made above it are
// still the user's alone.
TEST_F(DamagedFiles, SettingsFolderIsPrivateWhateverTheUmask) {
    const fs::path home = root->path / "fresh" / "config";
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    const mode_t old = ::umask(0);
    save_config_file("config.ini", "schema = 1\n");
    ::umask(old);
    EXPECT_EQ(mode_of(home / "folvin") & 07777, 0700u);
    EXPECT_EQ(mode_of(home) & 07777, 0700u);
    EXPECT_EQ(read_config_file("config.ini"), "schema = 1\n");
}

// A file its owner cannot read (mode 000) is kept aside too; as a normal user, since root reads it.
// The steps give their own exit status, so that the failing one is named.
int unreadable_session_steps(const fs::path& home) {
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    if (load_session_ini()) return 11;
    if (!settings_file_damaged(SESSION_FILE)) return 12;
    save_session_ini(layout_at("/srv/new"));
    struct stat st;
    if (::lstat((home / "folvin" / "session.ini.bad").c_str(), &st) != 0 || (st.st_mode & 07777) != 0) return 13;
    if (load_session_ini() != layout_at("/srv/new")) return 14;
    return 0;
}

int unreadable_as_nobody(const std::vector<std::string>& args) {
    if (!become_nobody()) return kCannotBecomeNobody;
    return unreadable_session_steps(args.at(0));
}
const RegisterChildTask unreadable_task("settings-unreadable-as-nobody", unreadable_as_nobody);

TEST_F(DamagedFiles, FileItsOwnerCannotReadIsKeptAside) {
    const fs::path home = root->path / "nobody-config";
    write_bytes(home / "folvin" / "session.ini", format_session_ini(layout_at("/srv/old")));
    ASSERT_EQ(::chmod((home / "folvin" / "session.ini").c_str(), 0), 0);
    if (::geteuid() != 0) {
        EXPECT_EQ(unreadable_session_steps(home), 0);
        return;
    }
    hand_to_nobody(home);
    const auto status = run_child_task("settings-unreadable-as-nobody", {home.string()});
    ASSERT_TRUE(status);
    if (*status == kCannotBecomeNobody) GTEST_SKIP() << "the suite runs as root and cannot become the user nobody";
    EXPECT_EQ(*status, 0) << "the step that failed (see unreadable_session_steps)";
}

// The active layout never takes a window that opened on the start page because the saved
// workspace could not be read; choosing a layout ends that.
TEST_F(DamagedFiles, ADetachedWindowIsNeverStoredIntoTheActiveLayout) {
    LayoutStore store;
    store.insert_named("Work", layout_at("/srv/work"));
    store.insert_named("Other", layout_at("/srv/other"));
    store.set_active(0);
    store.window_detached = true;
    EXPECT_FALSE(store.replace_at(0, layout_at("/start-page-stand-in")));
    EXPECT_EQ(store.layouts[0].node, layout_at("/srv/work"));
    EXPECT_TRUE(store.replace_at(1, layout_at("/srv/other-2"))) << "only the active layout is guarded";
    store.set_active(1);
    EXPECT_FALSE(store.window_detached);
    EXPECT_TRUE(store.replace_at(1, layout_at("/srv/other-3")));
}

}  // namespace
}  // namespace folvin::test
