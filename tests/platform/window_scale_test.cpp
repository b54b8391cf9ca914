// The desktop scale factor: Xft.dpi first, then GDK_SCALE, else 1.
#include <gtest/gtest.h>

#include "platform/window.h"

namespace folvin::test {
namespace {

TEST(WindowScale, XftDpiThenGdkScaleThenOne) {
    using platform::scale_factor_from;
    // 144 / 96 = 1.5; the leading tab is skipped, and a usable Xft.dpi leaves GDK_SCALE's 3
    // unused.
    EXPECT_DOUBLE_EQ(scale_factor_from("\t144", "3"), 1.5);
    EXPECT_DOUBLE_EQ(scale_factor_from("96", std::nullopt), 1.0);
    EXPECT_DOUBLE_EQ(scale_factor_from(std::nullopt, "2"), 2.0);
    EXPECT_DOUBLE_EQ(scale_factor_from("garbage", "2"), 2.0);
    // Negative, zero, NaN and infinite values all count as unusable, so these two cases fall
    // through both settings to 1.
    EXPECT_DOUBLE_EQ(scale_factor_from("-96", "0"), 1.0);
    EXPECT_DOUBLE_EQ(scale_factor_from("nan", "inf"), 1.0);
    EXPECT_DOUBLE_EQ(scale_factor_from(std::nullopt, std::nullopt), 1.0);
}

}  // namespace
}  // namespace folvin::test
