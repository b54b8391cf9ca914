/*
 * Checks where the program is installed, which folder counts as the installation, and what removal
 * may delete. The tests work on real files in the folder named by XDG_DATA_HOME and share its
 * "folvin" subfolder, so those that could leave it behind delete it at their end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "setup/install_paths.h"
#include "support/temp_dir.h"

using namespace folvin;
namespace fs = std::filesystem;

namespace {
// The variable has to be set before the tests run, since its value goes straight into a path.
fs::path data_home() { return fs::path(std::getenv("XDG_DATA_HOME")); }
}  // namespace

TEST(InstallPaths, DefaultFolderIsUnderTheLocalDataFolder) {
    EXPECT_EQ(setup::default_install_dir(), data_home() / "folvin");
    EXPECT_EQ(setup::installed_executable("/x/folvin"), fs::path("/x/folvin/folvin"));
    auto exe = setup::exe_dir();
    ASSERT_TRUE(exe);
    EXPECT_TRUE(fs::is_directory(*exe));
}

TEST(InstallPaths, OnlyTheInstallationFolderCounts) {
    fs::path install = data_home() / "folvin";
    fs::remove_all(install);
    EXPECT_FALSE(setup::is_installation_dir(install));  // does not exist
    fs::create_directories(install);
    EXPECT_TRUE(setup::is_installation_dir(install));
    // The same folder spelled with a "." still counts, so the comparison cannot be one of plain
    // text.
    EXPECT_TRUE(setup::is_installation_dir(data_home() / "." / "folvin"));
    test::TempDir other;
    EXPECT_FALSE(setup::is_installation_dir(other.path));
    // The folder of the running test binary is not an installation either.
    EXPECT_FALSE(setup::is_installation_dir(*setup::exe_dir()));
    // A link to the installation folder is not it.
    fs::create_directory_symlink(install, other.path / "link");
    EXPECT_FALSE(setup::is_installation_dir(other.path / "link"));
    fs::remove_all(install);
}

TEST(InstallPaths, RemovalDeletesTheExecutableThenTheEmptyFolder) {
    fs::path install = data_home() / "folvin";
    fs::create_directories(install);
    test::TempDir t;
    t.write("folvin", "binary");
    fs::copy_file(t.path / "folvin", install / "folvin");
    EXPECT_FALSE(setup::remove_installation(install));
    EXPECT_TRUE(setup::remove_program_files(install));
    EXPECT_FALSE(fs::exists(install));
}

TEST(InstallPaths, RemovalKeepsAFolderThatStillHoldsFilesAndNeverFollowsLinks) {
    fs::path install = data_home() / "folvin";
    fs::create_directories(install);
    test::TempDir outside;
    fs::path target = outside.write("real-program", "keep me");
    // The link takes the place of the executable, so a removal that followed it would delete the
    // file outside.
    fs::create_symlink(target, install / "folvin");
    std::ofstream(install / "user-notes.txt") << "mine";
    EXPECT_FALSE(setup::remove_program_files(install));
    EXPECT_FALSE(fs::exists(fs::symlink_status(install / "folvin")));  // the link itself is gone
    EXPECT_EQ(test::read_file(target), "keep me");                     // its target is untouched
    EXPECT_TRUE(fs::exists(install / "user-notes.txt"));
    fs::remove_all(install);
}

TEST(InstallPaths, NothingOutsideTheInstallationFolderIsTouched) {
    test::TempDir other;
    fs::path exe = other.write("folvin", "not ours to delete");
    // The file has the right name, but its folder is not the installation folder, so the call must
    // refuse and leave both.
    EXPECT_FALSE(setup::remove_program_files(other.path));
    EXPECT_TRUE(fs::exists(exe));
    EXPECT_TRUE(fs::exists(other.path));
}
