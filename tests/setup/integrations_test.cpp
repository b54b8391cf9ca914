// The four system integrations on real files in a private home: each is off at first, on after "on"
// (twice changes nothing), off after "off", and the home's files are then byte for byte what they were;
// files of others are never replaced, and every desktop entry written passes desktop-file-validate.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "platform/desktop_shortcut.h"
#include "platform/process.h"
#include "platform/user_path.h"
#include "setup/install.h"
#include "setup/install_record.h"
#include "setup/integrations.h"
#include "setup/isolated_home.h"

namespace folvin::setup {
namespace {

namespace fs = std::filesystem;
using test::IsolatedHome;

// An installed copy in the home's data folder: the program and its version.
fs::path make_installation(const IsolatedHome& h) {
    const fs::path folder = h.data / "folvin";
    fs::create_directories(folder);
    std::ofstream(folder / "folvin") << "#!/bin/sh\n";
    ::chmod((folder / "folvin").c_str(), 0755);
    std::ofstream(folder / "version.txt") << current_version() << "\n";
    return folder;
}

bool validates(const fs::path& file) { return platform::run_program("desktop-file-validate", {file.native()}) == 0; }

bool have_validator() { return platform::run_program("desktop-file-validate", {"--help"}).has_value(); }

bool entry_names_folder(const std::string& entry, const fs::path& folder) {
    return entry.find("\nX-Folvin-Install-Folder=" + folder.native() + "\n") != std::string::npos;
}

// What a fixed command prints (it sees the test's private HOME and XDG folders).
std::string command_output(const char* command) {
    std::string out;
    if (FILE* f = ::popen(command, "r")) {
        char buf[512];
        while (const std::size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

struct KindCase {
    IntegrationKind kind;
    const char* name;
};

class Integration : public ::testing::TestWithParam<KindCase> {};

TEST_P(Integration, OnOffAndStateAreReversibleAndIdempotent) {
    IsolatedHome h;
    // Files of others that must come through untouched.
    std::ofstream(h.config / "mimeapps.list") << "# mine\n[Default Applications]\ninode/directory=org.gnome.Nautilus."
                                                 "desktop;\ntext/plain=gedit.desktop;\n\n[Added Associations]\n"
                                                 "image/png=eog.desktop;\n";
    fs::create_directories(h.data / "applications");
    std::ofstream(h.data / "applications" / "other.desktop")
        << "[Desktop Entry]\nType=Application\nName=Other\nExec=other %f\nMimeType=text/plain;\n";
    (void)platform::run_program("update-desktop-database", {"-q", (h.data / "applications").native()});
    const fs::path folder = make_installation(h);
    const auto before = h.files();
    const IntegrationKind kind = GetParam().kind;
    const auto target = integration_target(folder);

    EXPECT_FALSE(integration_state(kind, target));
    ASSERT_TRUE(switch_integration(kind, true, folder));
    EXPECT_TRUE(integration_state(kind, target));
    const auto on = h.files();
    EXPECT_NE(on, before);
    // Again: nothing changes.
    ASSERT_TRUE(switch_integration(kind, true, folder));
    auto again = h.files();
    // The record notes the state; compare the rest.
    EXPECT_EQ(again, on);
    for (const auto& [rel, text] : on) {
        if (rel.ends_with(".desktop") && have_validator()) {
            EXPECT_TRUE(validates(h.home / rel)) << rel << "\n" << text;
        }
    }
    const auto record = read_install_record(folder);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->integrations[static_cast<std::size_t>(kind)]);

    ASSERT_TRUE(switch_integration(kind, false, folder));
    EXPECT_FALSE(integration_state(kind, target));
    ASSERT_TRUE(switch_integration(kind, false, folder));
    auto after = h.files();
    after.erase((folder / "install-record.json").lexically_relative(h.home).native());
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Integration,
                         ::testing::Values(KindCase{IntegrationKind::desktop_shortcut, "desktop_shortcut"},
                                           KindCase{IntegrationKind::open_with, "open_with"},
                                           KindCase{IntegrationKind::path, "path"},
                                           KindCase{IntegrationKind::folder_handler, "folder_handler"}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Integration, WhatEachOneWrites) {
    IsolatedHome h;
    const fs::path folder = make_installation(h);
    for (std::uint64_t k = 0; k < 4; ++k) {
        const IntegrationResult r = apply_integration(k, true, folder);
        EXPECT_TRUE(r.ok && r.state) << k;
    }
    // The shortcut: an executable launcher on the desktop.
    struct stat st {};
    ASSERT_EQ(::stat((h.desktop / "folvin.desktop").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    // "Open with": the folder type in the menu entry and in the user's MIME cache.
    EXPECT_NE(test::read_file(h.data / "applications" / "folvin.desktop").find("MimeType=inode/directory;"),
              std::string::npos);
    if (platform::run_program("update-desktop-database", {"--help"})) {
        EXPECT_NE(test::read_file(h.data / "applications" / "mimeinfo.cache").find("inode/directory=folvin.desktop;"),
                  std::string::npos);
    }
    // PATH: a link in ~/.local/bin to the installed program.
    EXPECT_EQ(fs::read_symlink(h.home / ".local" / "bin" / "folvin"), folder / "folvin");
    // The folder handler: the first default for folders is a hidden entry of this installation's own,
    // and GIO (which file managers and xdg-open ask) takes it as the default.
    const std::string mimeapps = test::read_file(h.config / "mimeapps.list");
    const std::size_t at = mimeapps.find("inode/directory=folvin-");
    ASSERT_NE(at, std::string::npos) << mimeapps;
    const std::size_t id_at = at + std::string_view("inode/directory=").size();
    const std::string id = mimeapps.substr(id_at, mimeapps.find(';', id_at) - id_at);
    const std::string handler = test::read_file(h.data / "applications" / id);
    EXPECT_NE(handler.find("\nNoDisplay=true\n"), std::string::npos) << handler;
    EXPECT_TRUE(entry_names_folder(handler, folder)) << handler;
    if (have_validator()) {
        EXPECT_TRUE(validates(h.data / "applications" / id));
    }
    if (platform::run_program("gio", {"help"})) {
        EXPECT_NE(command_output("gio mime inode/directory 2>&1").find(id), std::string::npos);
    }
    // Everything goes with the installation; the home holds no file of ours afterwards.
    EXPECT_FALSE(remove_installation(folder).failed);
    for (const auto& [rel, text] : h.files()) ADD_FAILURE() << "left behind: " << rel;
}

TEST(Integration, FilesOfOthersAreNeverReplaced) {
    IsolatedHome h;
    const fs::path folder = make_installation(h);
    const std::string shortcut = "[Desktop Entry]\nType=Application\nName=folvin\nExec=/usr/bin/folvin\n";
    std::ofstream(h.desktop / "folvin.desktop") << shortcut;
    fs::create_directories(h.home / ".local" / "bin");
    std::ofstream(h.home / ".local" / "bin" / "folvin") << "another program";
    fs::create_directories(h.data / "applications");
    std::ofstream(h.data / "applications" / "folvin.desktop") << shortcut;
    const auto before = h.files();
    EXPECT_FALSE(switch_integration(IntegrationKind::desktop_shortcut, true, folder));
    EXPECT_FALSE(switch_integration(IntegrationKind::path, true, folder));
    EXPECT_FALSE(switch_integration(IntegrationKind::open_with, true, folder));
    // Switching off leaves them too: they are not ours.
    EXPECT_TRUE(switch_integration(IntegrationKind::desktop_shortcut, false, folder));
    EXPECT_TRUE(switch_integration(IntegrationKind::path, false, folder));
    EXPECT_TRUE(switch_integration(IntegrationKind::open_with, false, folder));
    (void)remove_installation(folder);
    auto after = h.files();
    for (auto& [rel, text] : before)
        if (!rel.starts_with(".local/share/folvin")) {
            EXPECT_EQ(after[rel], text) << rel;
        }
}

TEST(Integration, AFolderOnPathAlreadyCountsAndNothingIsWritten) {
    IsolatedHome h;
    const fs::path folder = make_installation(h);
    struct Case {
        std::string path;
        bool on;
    };
    const Case cases[] = {
        {folder.native(), true},
        {"/usr/bin:" + folder.native() + "/:/bin", true},
        {"/usr/bin:  " + folder.native() + "//  :", true},
        {"/usr/bin::/bin", false},
        {(folder.parent_path() / "FOLVIN").native(), false},  // Linux names are case-sensitive
        {"", false},
    };
    for (const Case& c : cases) {
        h.set("PATH", c.path);
        EXPECT_EQ(integration_state(IntegrationKind::path, integration_target(folder)), c.on) << c.path;
        EXPECT_TRUE(switch_integration(IntegrationKind::path, true, folder));
        if (c.on) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(h.home / ".local" / "bin" / "folvin"))) << c.path;
        }
        EXPECT_TRUE(switch_integration(IntegrationKind::path, false, folder));
    }
    EXPECT_TRUE(platform::path_text_contains("/a:/b/", "/b"));
    EXPECT_FALSE(platform::path_text_contains("/a:/b", ""));
    EXPECT_TRUE(platform::path_text_contains("/", "/"));
}

TEST(Integration, NoDesktopFolderMeansNoShortcut) {
    IsolatedHome h;
    const fs::path folder = make_installation(h);
    fs::remove(h.desktop);
    EXPECT_FALSE(platform::desktop_folder());
    EXPECT_FALSE(switch_integration(IntegrationKind::desktop_shortcut, true, folder));
    EXPECT_FALSE(fs::exists(h.desktop));
    // Switching it off has nothing to remove, and that is no failure.
    EXPECT_TRUE(switch_integration(IntegrationKind::desktop_shortcut, false, folder));
    // xdg-user-dirs' setting wins over ~/Desktop.
    fs::create_directories(h.home / "Schreibtisch");
    std::ofstream(h.config / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
    EXPECT_EQ(platform::desktop_folder(), h.home / "Schreibtisch");
    EXPECT_TRUE(switch_integration(IntegrationKind::desktop_shortcut, true, folder));
    EXPECT_TRUE(fs::exists(h.home / "Schreibtisch" / "folvin.desktop"));
}

TEST(Integration, AFolderADesktopEntryCannotNameGetsNoIntegration) {
    IsolatedHome h;
    const fs::path folder = h.data / "fol\nvin";
    fs::create_directories(folder);
    std::ofstream(folder / "folvin") << "x";
    std::ofstream(folder / "version.txt") << "1\n";
    const auto before = h.files();
    EXPECT_FALSE(switch_integration(IntegrationKind::desktop_shortcut, true, folder));
    EXPECT_FALSE(switch_integration(IntegrationKind::open_with, true, folder));
    EXPECT_EQ(h.files(), before);
}

}  // namespace
}  // namespace folvin::setup
