/*
 * Points XDG_CONFIG_HOME at a fresh temporary folder and resets the process-wide settings before
 * each test, then resets them again afterwards, so that tests neither see each other's values nor
 * write to the user's own folder.
 */
#pragma once
// A fixture that gives each test default settings and its own settings folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "settings/config.h"
#include "support/temp_dir.h"

namespace folvin::test {

struct SettingsTest : ::testing::Test {
    std::unique_ptr<TempDir> root = std::make_unique<TempDir>();
    std::string saved_config_home;

    void SetUp() override {
        if (const char* v = std::getenv("XDG_CONFIG_HOME")) saved_config_home = v;
        ::setenv("XDG_CONFIG_HOME", root->path.c_str(), 1);
        settings::restore_default_settings();
    }
    void TearDown() override {
        ::setenv("XDG_CONFIG_HOME", saved_config_home.c_str(), 1);
        settings::restore_default_settings();
    }
    // The path alone; nothing here creates the folder.
    std::filesystem::path folder() const { return root->path / "folvin"; }
};

}  // namespace folvin::test
