#pragma once
// A test fixture that runs its tests at the default metrics (SPACING 1, FONT_SIZE 14) and puts the
// process-wide values back afterwards.
#include <gtest/gtest.h>

#include "settings/settings_values.h"

namespace folvin::panes::test_support {

struct DefaultMetrics : ::testing::Test {
    float spacing = settings::SPACING.load(), font = settings::FONT_SIZE.load();
    void SetUp() override {
        settings::SPACING = 1.0f;
        settings::FONT_SIZE = 14.0f;
    }
    void TearDown() override {
        settings::SPACING = spacing;
        settings::FONT_SIZE = font;
    }
};

}  // namespace folvin::panes::test_support
