// Installing into a folder and removing it again, on real files in a private home.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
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

// The four switches are, by index: the desktop shortcut, the "open with" entry, the command on the
// path, and the default handler for folders.
constexpr std::array<bool, 4> kNone{}, kAll{true, true, true, true};

// A stand-in for the running program.
fs::path make_program(const fs::path& dir, std::string_view text = "#!/bin/sh\necho folvin\n") {
    fs::create_directories(dir);
    // The name differs from the installed "folvin", so the tests also show that the copy is
    // renamed.
    const fs::path p = dir / "folvin-build";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before its mode is changed or anything copies it.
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
    // Blank text gives no folder, and surrounding spaces and a trailing slash are dropped.
    // "/opt/./x/../folvin" loses the dot, and "x/.." cancels out. Only "~" alone or before a slash
    // means the home: "~user/x" is an ordinary relative name and, like "apps", is taken from the
    // current folder.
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
    // An absent file, one with nothing but white space, and one holding a byte that is not valid
    // UTF-8 all mean that no version is installed.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"0.5.2\n", "0.5.2"},
        {"  0.5.2 \r\n", "0.5.2"},
        {"   \n", std::nullopt},
        {"", std::nullopt},
        {"0.5\xff", std::nullopt},
    };
    for (const Case& c : cases) {
        // Clears what the previous case wrote, so that a case without a file really sees none.
        // Removing a file that does not exist is not an error.
        fs::remove(dir.path / "version.txt");
        if (c.file) dir.write("version.txt", *c.file);
        EXPECT_EQ(read_installed_version(dir.path), c.version);
    }
}

TEST(Install, CopiesTheProgramWritesItsVersionRecordAndMenuEntryThenRemovesOnlyItsOwn) {
    IsolatedHome h;
    // The program is made after this snapshot, and the last check still expects the two lists to
    // be equal, so files() must leave the build folder out.
    const auto before = h.files();
    const fs::path program = make_program(h.root.path / "build");
    const fs::path folder = h.data / "folvin";
    // The request holds the folder, the wanted switches and whether to copy even when the version
    // is the same.
    EXPECT_EQ(run_install({folder, kNone, false}, program).code, 0);
    EXPECT_EQ(read_file(folder / "folvin"), read_file(program));
    struct stat st {};
    ASSERT_EQ(::stat((folder / "folvin").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(read_file(folder / "version.txt"), current_version() + "\n");
    const auto record = read_install_record(folder);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->version, current_version());
    // The menu entry is not one of the four switches: it is made even when none of them is wanted.
    EXPECT_TRUE(record->menu_entry);
    EXPECT_TRUE(fs::exists(h.data / "applications" / "folvin.desktop"));
    const InstallStatus s = query_install_status(folder);
    EXPECT_EQ(s.installed_version, current_version());
    EXPECT_EQ(s.integrations, kNone);

    // A file of the user's in the folder stays, and so does the folder.
    std::ofstream(folder / "notes.txt") << "mine";
    // A folder that has to stay because of the user's file does not count as a failed removal.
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
    // The status is compared as well as the record below, so what is found on the system and what
    // was written down must agree.
    EXPECT_EQ(query_install_status(folder).integrations, kAll);
    const auto record = read_install_record(folder);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->integrations, kAll);
    EXPECT_FALSE(remove_installation(folder).failed);
    EXPECT_EQ(query_install_status(folder).integrations, kNone);
    // Nothing was in the home before the installation, so an empty list also covers the menu entry
    // and the files behind the switches.
    EXPECT_TRUE(h.files().empty());
}

TEST(Install, AHomeWithoutADesktopFolderInstallsAndUninstallsWithNothingReportedFailed) {
    IsolatedHome h;
    fs::remove(h.desktop);
    const fs::path program = make_program(h.root.path / "build");
    const fs::path folder = h.data / "folvin";
    // Taken after the desktop folder is removed, so the final comparison starts from a home
    // without one.
    const auto before = h.files();
    std::array<bool, 4> path_only{};
    // The index comes from the enum, so this test does not depend on the order of the switches.
    path_only[static_cast<std::size_t>(IntegrationKind::path)] = true;
    EXPECT_EQ(run_install({folder, path_only, false}, program).code, 0);
    EXPECT_FALSE(remove_installation(folder).failed);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(h.files(), before);
}

TEST(Install, WithoutADesktopFolderTheShortcutIsReportedNotMadeAndWhy) {
    struct Case {
        std::array<bool, 4> wanted;
        SetupOutcome outcome;
    };
    // An outcome holds whether it was an uninstall, the code and the reason. Asking for the
    // shortcut gives code 1 with the reason, alone or together with the path switch; asking for
    // the path switch alone gives 0, as the missing folder then does not matter.
    const Case cases[] = {
        {{true, false, false, false}, {false, 1, SetupReason::no_desktop_folder}},
        {{true, false, true, false}, {false, 1, SetupReason::no_desktop_folder}},
        {{false, false, true, false}, {false, 0, SetupReason::none}},
    };
    for (const Case& c : cases) {
        IsolatedHome h;
        fs::remove(h.desktop);
        const fs::path program = make_program(h.root.path / "build");
        const fs::path folder = h.data / "folvin";
        EXPECT_EQ(run_install({folder, c.wanted, false}, program), c.outcome);
        // Code 1 still leaves the program installed: only a switch failed, not the copy.
        EXPECT_EQ(read_installed_version(folder), current_version());
        // The path switch follows the wish even when the shortcut beside it could not be made.
        EXPECT_EQ(query_install_status(folder).integrations[2], c.wanted[2]);
        // The switch on the page says the same.
        const IntegrationResult r = apply_integration(0, true, folder);
        // Both must be false: the call did not succeed, and the shortcut is not reported as on.
        EXPECT_FALSE(r.ok || r.state);
        EXPECT_EQ(r.reason, SetupReason::no_desktop_folder);
        // The desktop folder must not be created just to hold the shortcut.
        EXPECT_FALSE(fs::exists(h.desktop));
    }
    // A failure for another reason beside it leaves the reason out.
    IsolatedHome h;
    fs::remove(h.desktop);
    const fs::path program = make_program(h.root.path / "build");
    fs::create_directories(h.home / ".local" / "bin");
    // A foreign file where the command would go makes the path switch fail too. The two failures
    // have different causes, so the outcome keeps code 1 but names no reason.
    std::ofstream(h.home / ".local" / "bin" / "folvin") << "another program";
    EXPECT_EQ(run_install({h.data / "folvin", {true, false, true, false}, false}, program),
              (SetupOutcome{false, 1, SetupReason::none}));
}

TEST(Install, NoIntegrationIsSwitchedOnForAProgramThatIsGone) {
    IsolatedHome h;
    const fs::path program = make_program(h.root.path / "build");
    const fs::path folder = h.data / "folvin";
    ASSERT_EQ(run_install({folder, kNone, false}, program).code, 0);
    // Deletes the program together with its version and record, while the menu entry outside this
    // folder stays behind.
    fs::remove_all(folder);
    for (std::uint64_t k = 0; k < 4; ++k) {
        const IntegrationResult r = apply_integration(k, true, folder);
        EXPECT_FALSE(r.ok || r.state) << k;
    }
    // symlink_status looks at the link itself. A plain exists() follows it and would say false for
    // a link to the deleted program, hiding the very thing this looks for.
    EXPECT_FALSE(fs::exists(fs::symlink_status(h.home / ".local" / "bin" / "folvin")));
    EXPECT_FALSE(fs::exists(h.desktop / "folvin.desktop"));
    // MimeType is the key by which a desktop entry declares the file types it opens, so its
    // absence shows that "open with" stayed off.
    EXPECT_EQ(read_file(h.data / "applications" / "folvin.desktop").find("MimeType"), std::string::npos);
    EXPECT_FALSE(fs::exists(h.config / "mimeapps.list"));
}

TEST(Install, TheSameVersionIsNotCopiedAgainUnlessForcedButIntegrationsFollowTheWish) {
    IsolatedHome h;
    const fs::path program = make_program(h.root.path / "build");
    const fs::path folder = h.data / "folvin";
    ASSERT_EQ(run_install({folder, kNone, false}, program).code, 0);
    // The changed text is a marker: it survives if nothing is copied and is gone after a copy,
    // although the version file stays the same.
    std::ofstream(folder / "folvin") << "changed";
    EXPECT_EQ(run_install({folder, {false, false, true, false}, false}, program).code, 0);
    EXPECT_EQ(read_file(folder / "folvin"), "changed");
    EXPECT_EQ(query_install_status(folder).integrations, (std::array<bool, 4>{false, false, true, false}));
    // With force set the copy happens at the same version, and the path switch from the step above
    // is turned off because it is no longer wanted.
    EXPECT_EQ(run_install({folder, kNone, true}, program).code, 0);
    EXPECT_EQ(read_file(folder / "folvin"), read_file(program));
    EXPECT_EQ(query_install_status(folder).integrations, kNone);
    // An older version is replaced.
    std::ofstream(folder / "version.txt") << "0.0.1\n";
    // This marker shows that a differing version alone brings about the copy, since force is off.
    std::ofstream(folder / "folvin") << "old";
    EXPECT_EQ(run_install({folder, kNone, false}, program).code, 0);
    EXPECT_EQ(read_file(folder / "folvin"), read_file(program));
}

TEST(Install, FromTheInstallFolderItselfNothingIsCopied) {
    IsolatedHome h;
    const fs::path folder = h.data / "folvin";
    const fs::path program = make_program(h.root.path / "build");
    ASSERT_EQ(run_install({folder, kNone, false}, program).code, 0);
    // An older version would normally call for a copy, so what prevents it here is that source and
    // destination are the same file.
    std::ofstream(folder / "version.txt") << "0.0.1\n";
    // The inode shows a replacement that the contents cannot: a copy written to a new file and
    // renamed over the old one has the same bytes but another inode.
    const auto inode = [](const fs::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_ino;
    };
    const auto was = inode(folder / "folvin");
    EXPECT_EQ(run_install({folder, kNone, false}, folder / "folvin").code, 0);
    EXPECT_EQ(inode(folder / "folvin"), was);
    // Although nothing is copied, the version file is brought up to date.
    EXPECT_EQ(read_installed_version(folder), current_version());
}

TEST(Install, AProgramOfThatNameThatNoInstallationPutThereIsNeverReplaced) {
    IsolatedHome h;
    const fs::path program = make_program(h.root.path / "build");
    test::TempDir other;
    other.write("folvin", "someone else's");
    // The folder holds a "folvin" but no version file or record, so the file is taken as foreign
    // and the installation fails with code 2.
    EXPECT_EQ(run_install({other.path, kNone, false}, program).code, 2);
    EXPECT_EQ(read_file(other.path / "folvin"), "someone else's");
    EXPECT_FALSE(fs::exists(other.path / "version.txt"));
    // Nor is anything removed from a folder without an installed version.
    EXPECT_FALSE(remove_installation(other.path).failed);
    EXPECT_EQ(read_file(other.path / "folvin"), "someone else's");
}

constexpr std::array<bool, 4> kHandlerOnly{false, false, false, true};
// Two handlers in the user's own order. Tests compare the whole file with this text, so a changed
// order or a lost separator shows up as a failure.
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
    // The installation in the other folder has all its switches on, so a removal that cleaned up
    // by name instead of by folder would be noticed here.
    for (const fs::path& other : {program.parent_path(), empty.path}) {
        const auto before = h.files();
        const Removal r = remove_installation(other);
        // A folder without an installation is reported as not found, which is kept apart from a
        // failure.
        EXPECT_FALSE(r.found) << other;
        EXPECT_FALSE(r.failed) << other;
        EXPECT_EQ(h.files(), before) << other;
        EXPECT_TRUE(fs::exists(program));
        EXPECT_EQ(query_install_status(folder).integrations, kAll);
    }
    EXPECT_FALSE(remove_installation(folder).failed);
    // Once the real installation is removed, the user's line is back exactly as it was.
    EXPECT_EQ(read_file(mimeapps), kUsersFolderLine);
}

TEST(Uninstall, AnInterruptedInstallationIsRemovedWholeWithItsTemporaryFiles) {
    struct Case {
        const char* name;
        std::vector<std::string> gone;     // files of the installation missing when it stopped
        std::vector<std::string> written;  // temporary files it left
    };
    // Each state is made from a complete installation by deleting some files and adding others.
    // The record is never among the deleted ones, so it is what still marks the folder when the
    // program and the version file are both gone. The last case is a finished update whose old and
    // downloaded files are still there.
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
        // All switches were on, so this also shows that their files outside the folder are found
        // without the version file.
        EXPECT_EQ(h.files(), before) << c.name;
    }
}

// A process id no process has: a child that has ended and been waited for.
long ended_process() {
    const pid_t pid = ::fork();
    // _exit ends the child at once, without running the exit handlers or flushing the buffers it
    // inherited from the test binary.
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child has been waited for, so it is not even a zombie, and a check for a live process
    // with this number finds none.
    return pid;
}

TEST(Uninstall, WhatRewritesCutShortLeftBesideTheFilesOfTheIntegrationsGoes) {
    IsolatedHome h;
    const fs::path program = make_program(h.root.path / "build");
    const fs::path folder = h.data / "folvin";
    const fs::path applications = h.data / "applications";
    std::ofstream(h.config / "mimeapps.list") << kUsersFolderLine;
    const auto before = h.files();
    ASSERT_EQ(run_install({folder, kAll, false}, program).code, 0);
    // The folder handler's own entry, named after the folder.
    std::string handler;
    // The hyphen tells the handler apart from the menu entry "folvin.desktop", which lies in the
    // same folder.
    for (const auto& e : fs::directory_iterator(applications))
        if (e.path().filename().native().starts_with("folvin-")) handler = e.path().filename().native();
    ASSERT_FALSE(handler.empty());
    const std::string ended = std::to_string(ended_process());
    // What an installation killed while it rewrote each file leaves: the new contents under the
    // temporary name ".<name>.folvin-<pid>.tmp".
    const fs::path left[] = {
        applications / (".folvin.desktop.folvin-" + ended + ".tmp"),
        applications / ("." + handler + ".folvin-" + ended + ".tmp"),
        h.desktop / (".folvin.desktop.folvin-" + ended + ".tmp"),
        h.config / (".mimeapps.list.folvin-" + ended + ".tmp"),
    };
    for (const fs::path& p : left) std::ofstream(p) << "[Desktop Entry]\n";
    // Names that are not such leftovers stay: a running process's (pid 1), another file's, the user's.
    const fs::path kept[] = {
        applications / ".folvin.desktop.folvin-1.tmp",
        applications / (".other.desktop.folvin-" + ended + ".tmp"),
        applications / (".folvin.desktop.folvin-" + ended + "x.tmp"),
        h.desktop / ".folvin.desktop.tmp",
    };
    // These differ from real leftovers in one point each: the process is alive, the file is not
    // one of ours, a letter follows the number, or the number is absent.
    for (const fs::path& p : kept) std::ofstream(p) << "kept";
    const Removal r = remove_installation(folder);
    EXPECT_TRUE(r.found);
    EXPECT_FALSE(r.failed);
    for (const fs::path& p : left) EXPECT_FALSE(fs::exists(p)) << p;
    for (const fs::path& p : kept) {
        EXPECT_EQ(read_file(p), "kept") << p;
        // The test made these files, so it deletes them itself before the home is compared with
        // its first state.
        fs::remove(p);
    }
    EXPECT_EQ(h.files(), before);
}

// The absolute path is the one the script in the next test calls, so a tool installed elsewhere
// counts as absent.
bool have_mime_cache_tool() { return fs::exists("/usr/bin/update-desktop-database"); }

constexpr std::array<bool, 4> kOpenWithOnly{false, true, false, false};

TEST(Uninstall, TheMimeCacheOfAnInstallationKilledRightAfterItWasMadeGoes) {
    // Without the tool no cache would be made, and the test would have nothing to check.
    if (!have_mime_cache_tool()) GTEST_SKIP() << "no update-desktop-database";
    IsolatedHome h;
    const fs::path program = make_program(h.root.path / "build");
    const fs::path folder = h.data / "folvin";
    const auto before = h.files();
    // The installation runs in a child whose update-desktop-database writes the cache and then kills
    // the child: it ends right after the cache was made.
    const fs::path tools = h.root.path / "tools";
    fs::create_directories(tools);
    // The script runs the real tool by its full path, as a lookup by name would find the script
    // again. $PPID is the process that started the shell, so this relies on the installation
    // starting the tool directly.
    std::ofstream(tools / "update-desktop-database") << "#!/bin/sh\n/usr/bin/update-desktop-database \"$@\"\nkill -9 $PPID\n";
    ::chmod((tools / "update-desktop-database").c_str(), 0755);
    // The kill has to hit a separate process, or it would end the test binary. The changed PATH
    // stays in the child too.
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("PATH", (tools.native() + ":/usr/bin:/bin").c_str(), 1);
        (void)run_install({folder, kOpenWithOnly, false}, program);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // If the script were not run, the child would end normally with 0. Checking for SIGKILL keeps
    // the test from passing without the interruption it is about.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the installation was not cut short";
    ASSERT_TRUE(fs::exists(h.data / "applications" / "mimeinfo.cache"));
    const Removal r = remove_installation(folder);
    EXPECT_TRUE(r.found);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(h.files(), before);
}

TEST(Uninstall, TheMimeCacheGoesWithTheLastInstallationThatNeedsItAndAUsersCacheStays) {
    if (!have_mime_cache_tool()) GTEST_SKIP() << "no update-desktop-database";
    struct Case {
        bool newer_goes_first;
        bool users_cache;  // the user had a cache (listing nothing) before
    };
    // Both orders of removal, each with and without a cache of the user's. The outcome must not
    // depend on which installation made the cache.
    for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
        IsolatedHome h;
        const fs::path program = make_program(h.root.path / "build");
        // The second folder lies outside the data folder, but both installations share the one
        // applications folder and its cache.
        const fs::path a = h.data / "folvin", b = h.home / "apps" / "folvin";
        const fs::path cache = h.data / "applications" / "mimeinfo.cache";
        if (c.users_cache) {
            fs::create_directories(cache.parent_path());
            std::ofstream(cache) << "[MIME Cache]\n";
        }
        const auto before = h.files();
        ASSERT_EQ(run_install({a, kOpenWithOnly, false}, program).code, 0);
        ASSERT_EQ(run_install({b, kOpenWithOnly, false}, program).code, 0);
        ASSERT_TRUE(fs::exists(cache));
        EXPECT_FALSE(remove_installation(c.newer_goes_first ? b : a).failed);
        EXPECT_FALSE(remove_installation(c.newer_goes_first ? a : b).failed);
        // Without a cache at the start the file must be gone after the second removal; with one it
        // must still be there.
        EXPECT_EQ(h.files(), before) << c.newer_goes_first << c.users_cache;
    }
}

TEST(Uninstall, AnEarlierVersionsFolderHandlerGoesOnlyWithItsInstallationAndKeepsTheUsersOrder) {
    IsolatedHome h;
    const fs::path program = make_program(h.root.path / "build");
    const fs::path folder = h.data / "folvin";
    // Installed without the handler switch, so the handler line written below is the sole sign of
    // it.
    ASSERT_EQ(run_install({folder, kNone, false}, program).code, 0);
    // Earlier versions made the menu entry the default for folders, and kept no line when there was one.
    const fs::path mimeapps = h.config / "mimeapps.list";
    const std::string legacy = "[Default Applications]\ninode/directory=folvin.desktop;pcmanfm.desktop;thunar.desktop;\n";
    std::ofstream(mimeapps) << legacy;
    // The old form, with the plain menu entry first in the list, still counts as the handler being
    // on.
    EXPECT_TRUE(query_install_status(folder).integrations[3]);
    // The build folder has no installation, so removing it must leave the line alone even though
    // the line names the program.
    EXPECT_FALSE(remove_installation(program.parent_path()).failed);
    EXPECT_EQ(read_file(mimeapps), legacy);
    EXPECT_FALSE(remove_installation(folder).failed);
    // Just "folvin.desktop;" is taken out: the user's two handlers keep their order.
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
        // The text with only the first installation's handler, which must come back once the
        // second one is removed.
        const std::string with_a = read_file(mimeapps);
        ASSERT_EQ(run_install({b, kHandlerOnly, false}, program).code, 0);
        EXPECT_TRUE(query_install_status(b).integrations[3]);
        // The two handlers need different names: with a shared one the second installation would
        // leave the list unchanged, and removing either would switch off both.
        EXPECT_NE(read_file(mimeapps), with_a);
        if (newer_goes_first) {
            EXPECT_FALSE(remove_installation(b).failed);
            EXPECT_EQ(read_file(mimeapps), with_a);
            EXPECT_TRUE(query_install_status(a).integrations[3]);
            EXPECT_FALSE(remove_installation(a).failed);
        } else {
            EXPECT_FALSE(remove_installation(a).failed);
            // Removing the older installation first must not take the newer one's handler with it.
            EXPECT_TRUE(query_install_status(b).integrations[3]);
            EXPECT_FALSE(remove_installation(b).failed);
        }
        EXPECT_EQ(read_file(mimeapps), kUsersFolderLine) << newer_goes_first;
        const auto left = h.files();
        // The one file left is the mimeapps.list the test wrote itself.
        EXPECT_EQ(left.size(), 1u) << newer_goes_first;
    }
}

TEST(Install, AFolderADesktopEntryCannotNameIsRefusedBeforeAnythingIsWritten) {
    IsolatedHome h;
    const fs::path program = make_program(h.root.path / "build");
    // Control characters and a byte that is not UTF-8 cannot stand in a desktop entry's value, and
    // "%" starts a field code in its Exec line. The letter v is no hex digit, so it ends the
    // escapes before it.
    for (const char* name : {"fol\nvin", "fol\tvin", "fol\x1bvin", "fol\xffvin", "100%"}) {
        const fs::path folder = h.data / name;
        EXPECT_EQ(run_install({folder, kAll, false}, program).code, 4) << name;
        EXPECT_FALSE(fs::exists(folder)) << name;
    }
    // The refusal comes before the menu entry and the switches too, so nothing is left outside the
    // folder either.
    EXPECT_TRUE(h.files().empty());
}

TEST(Install, AMissingProgramFails) {
    IsolatedHome h;
    // Code 2 is also what a foreign program in the folder gives: in both cases the program could
    // not be put in place.
    EXPECT_EQ(run_install({h.data / "folvin", kNone, false}, h.root.path / "nothing").code, 2);
    EXPECT_FALSE(fs::exists(h.data / "folvin"));
}

TEST(Install, TheThreadsPostTheirOutcomesAndWake) {
    IsolatedHome h;
    // Being static, the counter can be reached by a lambda without captures, and it outlives the
    // test if a wake comes late.
    static std::atomic<int> wakes{0};
    platform::install_waker([] { ++wakes; });
    const int woken = wakes.load();
    // Drops outcomes left by earlier work in this process, so that the counts of one below hold.
    SETUP_RESULT_SLOT.take();
    const fs::path folder = h.data / "folvin";
    // The program is the test binary itself (the running program's file).
    spawn_install({folder, kNone, false});
    // Looks every 20 ms for up to 1500 rounds, about 30 seconds. On a timeout it returns an empty
    // list, which the size checks below turn into a failure instead of a hang.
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
    // Waiting here also keeps the steps apart: the next removal starts only when this one has
    // posted its outcome.
    auto removed = wait_outcome();
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_TRUE(removed[0].uninstall);
    EXPECT_EQ(removed[0].code, 0);
    EXPECT_FALSE(fs::exists(folder));
    // Nothing there to remove any more: said so, not "done".
    spawn_uninstall(folder);
    auto nothing = wait_outcome();
    ASSERT_EQ(nothing.size(), 1u);
    // Code 5 marks an uninstall that found nothing, while the first removal gave 0.
    EXPECT_EQ(nothing[0], (SetupOutcome{true, 5, SetupReason::none}));
}

}  // namespace
}  // namespace folvin::setup
