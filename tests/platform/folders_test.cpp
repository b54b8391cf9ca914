/*
 * Checks that the settings folder is "folvin" under XDG_CONFIG_HOME and that the home folder lies
 * directly in the test root, as the test environment sets them.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/folders.h"
#include "support/temp_dir.h"

using namespace folvin;

TEST(Folders, SettingsDirFollowsXdgConfigHome) {
    auto dir = platform::settings_dir();
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(*dir, std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "folvin");
}

TEST(Folders, TestsNeverSeeTheRealHome) {
    auto home = platform::home_dir();
    ASSERT_TRUE(home.has_value());
    EXPECT_EQ(home->parent_path(), test::test_root());
}
