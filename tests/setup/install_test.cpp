// Installing into a folder and removing it again, on real files in a private home.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/folders.h"
#include "platform/wake.h"
#include "setup/install.h"
#include "setup/install_paths.h"
#include "setup/install_record.h"
#include "setup/isolated_home.h"

namespace folvin::setup {
namespace {

namespace fs = std::filesystem;
using test::IsolatedHome;
using test::read_file;

constexpr std::array<bool, 4> kNone{}, kAll{true, true, true, true};

// A stand-in for the running program.
fs::path make_program(const fs::path& dir, std::string_view text = "#!/bin/sh\necho folvin\n") {
    fs::create_directories(dir);
    const fs::path p = dir / "folvin-build";
    std::ofstream(p, std::ios::binary) << text;
    ::chmod(p.c_str(), 0755);
    return p;
}

TEST(InstallPaths, DefaultFolderAndTypedFolders) {
    IsolatedHome h;
    EXPECT_EQ(default_install_dir(), h.data / "folvin");
    EXPECT_EQ(installed_executable("/x/folvin"), fs::path("/x/folvin/folvin"));
    ASSERT_TRUE(exe_dir());
    EXPECT_TRUE(fs::is_directory(*exe_dir()));
    const fs::path cwd = fs::current_path();
    struct Case {
        std::string text;
        std::optional<fs::path> folder;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"  /opt/folvin  ", fs::path("/opt/folvin")},
        {"/opt/folvin/", fs::path("/opt/folvin")},
        {"/opt/./x/../folvin", fs::path("/opt/folvin")},
        {"~", h.home},
        {"~/apps/folvin", h.home / "apps" / "folvin"},
        {"~user/x", cwd / "~user" / "x"},
        {"apps", cwd / "apps"},
        {"/", fs::path("/")},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve_install_folder(c.text), c.folder) << "'" << c.text << "'";
}

TEST(InstallPaths, TheInstalledVersionIsTheTrimmedVersionFile) {
    test::TempDir dir;
    struct Case {
        std::optional<std::string> file;
        std::optional<std::string> version;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"0.5.2\n", "0.5.2"},
        {"  0.5.2 \r\n", "0.5.2"},
        {"   \n", std::nullopt},
        {"", std::nullopt},
        {"0.5\xff", std::nullopt},
    };
    for (const Case& c : cases) {
        fs::remove(dir.path / "version.txt");
        if (c.file) dir.write("version.txt", *c.file);
        EXPECT_EQ(read_installed_version(dir.path), c.version);
    }
}

TEST(Install, CopiesTheProgramWritesItsVersionRecordAndMenuEntryThenRemovesOnlyItsOwn) {
    IsolatedHome h;
    const auto before = h.files();
    const fs::path program = make_program(h.root.path / "build");
    const fs::path folder = h.data / "folvin";
    EXPECT_EQ(run_install({folder, kNone, false}, program).code, 0);
    EXPECT_EQ(read_file(folder / "folvin"), read_file(program));
    struct stat st {};
    ASSERT_EQ(::stat((folder / "folvin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(read_file(folder / "version.txt"), current_version() + "\n");
    const auto record = read_install_record(folder);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->version, current_version());
    EXPECT_TRUE(record->menu_entry);
    EXPECT_TRUE(fs::exists(h.data / "applications" / "folvin.desktop"));
    const InstallStatus s = query_install_status(folder);
    EXPECT_EQ(s.installed_version, current_version());
    EXPECT_EQ(s.integrations, kNone);

    // A file of the user's in the folder stays, and so does the folder.
    std::ofstream(folder / "notes.txt") << "mine";
    EXPECT_FALSE(remove_installation(folder).failed);
    EXPECT_FALSE(fs::exists(folder / "folvin"));
    EXPECT_FALSE(fs::exists(folder / "version.txt"));
    EXPECT_FALSE(fs::exists(folder / "install-record.json"));
    EXPECT_EQ(read_file(folder / "notes.txt"), "mine");
    fs::remove(folder / "notes.txt");
    // Without it the folder goes too, and the home is as it was.
    ASSERT_EQ(run_install({folder, kNone, false}, program).code, 0);
    EXPECT_FALSE(remove_installation(folder).failed);
    EXPECT_FALSE(fs::exists(folder));
    auto after = h.files();
    EXPECT_EQ(after, before);
}

TEST(Install, WantedIntegrationsAreSwitchedAndAllGoAtRemoval) {
    IsolatedHome h;
    const fs::path program = make_program(h.root.path / "build");
    const fs::path folder = h.data / "folvin";
    EXPECT_EQ(run_install({folder, kAll, false}, program).code, 0);
    EXPECT_EQ(query_install_status(folder).integrations, kAll);
    const auto record = read_install_record(folder);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->integrations, kAll);
    EXPECT_FALSE(remove_installation(folder).failed);
    EXPECT_EQ(query_install_status(folder).integrations, kNone);
    EXPECT_TRUE(h.files().empty());
}

TEST(Install, AHomeWithoutADesktopFolderInstallsAndUninstallsWithNothingReportedFailed) {
    IsolatedHome h;
    fs::remove(h.desktop);
    const fs::path program = make_program(h.root.path / "build");
    const fs::path folder = h.data / "folvin";
    const auto before = h.files();
    std::array<bool, 4> path_only{};
    path_only[static_cast<std::size_t>(IntegrationKind::path)] = true;
    EXPECT_EQ(run_install({folder, path_only, false}, program).code, 0);
    EXPECT_FALSE(remove_installation(folder).failed);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(h.files(), before);
}

TEST(Install, TheSameVersionIsNotCopiedAgainUnlessForcedButIntegrationsFollowTheWish) {
    IsolatedHome h;
    const fs::path program = make_program(h.root.path / "build");
    const fs::path folder = h.data / "folvin";
    ASSERT_EQ(run_install({folder, kNone, false}, program).code, 0);
    std::ofstream(folder / "folvin") << "changed";
    EXPECT_EQ(run_install({folder, {false, false, true, false}, false}, program).code, 0);
    EXPECT_EQ(read_file(folder / "folvin"), "changed");
    EXPECT_EQ(query_install_status(folder).integrations, (std::array<bool, 4>{false, false, true, false}));
    EXPECT_EQ(run_install({folder, kNone, true}, program).code, 0);
    EXPECT_EQ(read_file(folder / "folvin"), read_file(program));
    EXPECT_EQ(query_install_status(folder).integrations, kNone);
    // An older version is replaced.
    std::ofstream(folder / "version.txt") << "0.0.1\n";
    std::ofstream(folder / "folvin") << "old";
    EXPECT_EQ(run_install({folder, kNone, false}, program).code, 0);
    EXPECT_EQ(read_file(folder / "folvin"), read_file(program));
}

TEST(Install, FromTheInstallFolderItselfNothingIsCopied) {
    IsolatedHome h;
    const fs::path folder = h.data / "folvin";
    const fs::path program = make_program(h.root.path / "build");
    ASSERT_EQ(run_install({folder, kNone, false}, program).code, 0);
    std::ofstream(folder / "version.txt") << "0.0.1\n";
    const auto inode = [](const fs::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_ino;
    };
    const auto was = inode(folder / "folvin");
    EXPECT_EQ(run_install({folder, kNone, false}, folder / "folvin").code, 0);
    EXPECT_EQ(inode(folder / "folvin"), was);
    EXPECT_EQ(read_installed_version(folder), current_version());
}

TEST(Install, AProgramOfThatNameThatNoInstallationPutThereIsNeverReplaced) {
    IsolatedHome h;
    const fs::path program = make_program(h.root.path / "build");
    test::TempDir other;
    other.write("folvin", "someone else's");
    EXPECT_EQ(run_install({other.path, kNone, false}, program).code, 2);
    EXPECT_EQ(read_file(other.path / "folvin"), "someone else's");
    EXPECT_FALSE(fs::exists(other.path / "version.txt"));
    // Nor is anything removed from a folder without an installed version.
    EXPECT_FALSE(remove_installation(other.path).failed);
    EXPECT_EQ(read_file(other.path / "folvin"), "someone else's");
}

constexpr std::array<bool, 4> kHandlerOnly{false, false, false, true};
constexpr std::string_view kUsersFolderLine = "[Default Applications]\ninode/directory=pcmanfm.desktop;thunar.desktop;\n";

TEST(Uninstall, AFolderWithoutAnInstallationChangesNothing) {
    IsolatedHome h;
    const fs::path program = make_program(h.root.path / "build");
    const fs::path folder = h.data / "folvin";
    const fs::path mimeapps = h.config / "mimeapps.list";
    std::ofstream(mimeapps) << kUsersFolderLine;
    ASSERT_EQ(run_install({folder, kAll, false}, program).code, 0);
    // The program's own folder (a build) and a folder holding nothing.
    test::TempDir empty;
    for (const fs::path& other : {program.parent_path(), empty.path}) {
        const auto before = h.files();
        const Removal r = remove_installation(other);
        EXPECT_FALSE(r.found) << other;
        EXPECT_FALSE(r.failed) << other;
        EXPECT_EQ(h.files(), before) << other;
        EXPECT_TRUE(fs::exists(program));
        EXPECT_EQ(query_install_status(folder).integrations, kAll);
    }
    EXPECT_FALSE(remove_installation(folder).failed);
    EXPECT_EQ(read_file(mimeapps), kUsersFolderLine);
}

TEST(Uninstall, AnInterruptedInstallationIsRemovedWholeWithItsTemporaryFiles) {
    struct Case {
        const char* name;
        std::vector<std::string> gone;     // files of the installation missing when it stopped
        std::vector<std::string> written;  // temporary files it left
    };
    const Case cases[] = {
        {"stopped while copying", {"folvin", "version.txt"}, {".folvin.install.tmp"}},
        {"stopped before the version", {"version.txt"}, {}},
        {"stopped while writing the version", {"version.txt"}, {"version.txt.tmp"}},
        {"stopped while rewriting the record", {}, {"install-record.json.tmp"}},
        {"updated, not started since", {}, {"folvin.old", "folvin.update"}},
    };
    for (const Case& c : cases) {
        IsolatedHome h;
        const auto before = h.files();
        const fs::path program = make_program(h.root.path / "build");
        const fs::path folder = h.data / "folvin";
        ASSERT_EQ(run_install({folder, kAll, false}, program).code, 0) << c.name;
        for (const auto& name : c.gone) fs::remove(folder / name);
        for (const auto& name : c.written) std::ofstream(folder / name) << "partial";
        EXPECT_FALSE(remove_installation(folder).failed) << c.name;
        EXPECT_FALSE(fs::exists(folder)) << c.name;
        EXPECT_EQ(h.files(), before) << c.name;
    }
}

TEST(Uninstall, AnEarlierVersionsFolderHandlerGoesOnlyWithItsInstallationAndKeepsTheUsersOrder) {
    IsolatedHome h;
    const fs::path program = make_program(h.root.path / "build");
    const fs::path folder = h.data / "folvin";
    ASSERT_EQ(run_install({folder, kNone, false}, program).code, 0);
    // Earlier versions made the menu entry the default for folders, and kept no line when there was one.
    const fs::path mimeapps = h.config / "mimeapps.list";
    const std::string legacy = "[Default Applications]\ninode/directory=folvin.desktop;pcmanfm.desktop;thunar.desktop;\n";
    std::ofstream(mimeapps) << legacy;
    EXPECT_TRUE(query_install_status(folder).integrations[3]);
    EXPECT_FALSE(remove_installation(program.parent_path()).failed);
    EXPECT_EQ(read_file(mimeapps), legacy);
    EXPECT_FALSE(remove_installation(folder).failed);
    EXPECT_EQ(read_file(mimeapps), kUsersFolderLine);
}

TEST(Uninstall, TwoInstallationsKeepEachOthersFolderHandler) {
    for (const bool newer_goes_first : {true, false}) {
        IsolatedHome h;
        const fs::path program = make_program(h.root.path / "build");
        const fs::path a = h.data / "folvin", b = h.home / "apps" / "folvin";
        const fs::path mimeapps = h.config / "mimeapps.list";
        std::ofstream(mimeapps) << kUsersFolderLine;
        ASSERT_EQ(run_install({a, kHandlerOnly, false}, program).code, 0);
        const std::string with_a = read_file(mimeapps);
        ASSERT_EQ(run_install({b, kHandlerOnly, false}, program).code, 0);
        EXPECT_TRUE(query_install_status(b).integrations[3]);
        EXPECT_NE(read_file(mimeapps), with_a);
        if (newer_goes_first) {
            EXPECT_FALSE(remove_installation(b).failed);
            EXPECT_EQ(read_file(mimeapps), with_a);
            EXPECT_TRUE(query_install_status(a).integrations[3]);
            EXPECT_FALSE(remove_installation(a).failed);
        } else {
            EXPECT_FALSE(remove_installation(a).failed);
            EXPECT_TRUE(query_install_status(b).integrations[3]);
            EXPECT_FALSE(remove_installation(b).failed);
        }
        EXPECT_EQ(read_file(mimeapps), kUsersFolderLine) << newer_goes_first;
        const auto left = h.files();
        EXPECT_EQ(left.size(), 1u) << newer_goes_first;
    }
}

TEST(Install, AFolderADesktopEntryCannotNameIsRefusedBeforeAnythingIsWritten) {
    IsolatedHome h;
    const fs::path program = make_program(h.root.path / "build");
    for (const char* name : {"fol\nvin", "fol\tvin", "fol\x1bvin", "fol\xffvin", "100%"}) {
        const fs::path folder = h.data / name;
        EXPECT_EQ(run_install({folder, kAll, false}, program).code, 4) << name;
        EXPECT_FALSE(fs::exists(folder)) << name;
    }
    EXPECT_TRUE(h.files().empty());
}

TEST(Install, AMissingProgramFails) {
    IsolatedHome h;
    EXPECT_EQ(run_install({h.data / "folvin", kNone, false}, h.root.path / "nothing").code, 2);
    EXPECT_FALSE(fs::exists(h.data / "folvin"));
}

TEST(Install, TheThreadsPostTheirOutcomesAndWake) {
    IsolatedHome h;
    static std::atomic<int> wakes{0};
    platform::install_waker([] { ++wakes; });
    const int woken = wakes.load();
    SETUP_RESULT_SLOT.take();
    const fs::path folder = h.data / "folvin";
    // The program is the test binary itself (the running program's file).
    spawn_install({folder, kNone, false});
    const auto wait_outcome = [] {
        for (int i = 0; i < 1500; ++i) {
            auto v = SETUP_RESULT_SLOT.take();
            if (!v.empty()) return v;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::vector<SetupOutcome>{};
    };
    auto installed = wait_outcome();
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_FALSE(installed[0].uninstall);
    EXPECT_EQ(installed[0].code, 0);
    EXPECT_GT(wakes.load(), woken);
    EXPECT_EQ(read_installed_version(folder), current_version());
    spawn_uninstall(folder);
    auto removed = wait_outcome();
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_TRUE(removed[0].uninstall);
    EXPECT_EQ(removed[0].code, 0);
    EXPECT_FALSE(fs::exists(folder));
    // Nothing there to remove any more: said so, not "done".
    spawn_uninstall(folder);
    auto nothing = wait_outcome();
    ASSERT_EQ(nothing.size(), 1u);
    EXPECT_EQ(nothing[0], (SetupOutcome{true, 5}));
}

}  // namespace
}  // namespace folvin::setup
