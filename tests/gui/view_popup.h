#pragma once
// Switching the lone pane's view in the real window (900 × 640, the pane 888 × 628 from (6, 6)) the
// way a person does: the view button in the bottom bar, then a row of its popup.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "gui/details_rows.h"
#include "gui/gui_harness.h"
#include "panes/bottom_bar.h"

namespace folvin::test::gui {

inline constexpr float kPaneH = 640 - 2 * rows::kPaneY;

// Opens the view popup with the view button and presses its row (0 extra large … 3 small icons,
// 4 details, 5 columns, 6 gallery). Returns once the button names the new view: until then the
// pane may still show the old one, and a key pressed meanwhile would act on it.
inline void pick_view(App& app, std::size_t row) {
    const panes::BottomBarLayout l = panes::BottomBarLayout::make(rows::kPaneW, kPaneH, 1, 0, 0, 0);
    const auto bx = static_cast<std::int32_t>(rows::kPaneX + l.view_x + l.view_w / 2);
    const auto by = static_cast<std::int32_t>(rows::kPaneY + l.row_y + l.row_h / 2);
    const auto x0 = static_cast<std::uint32_t>(rows::kPaneX + l.view_x), y0 = static_cast<std::uint32_t>(rows::kPaneY + l.row_y);
    const auto x1 = x0 + static_cast<std::uint32_t>(l.view_w), y1 = y0 + static_cast<std::uint32_t>(l.row_h);
    const std::optional<RgbaImage> button = app.screenshot("view-button");
    ASSERT_TRUE(button);
    ASSERT_TRUE(app.input_then_wait("popup", [&] { app.click(bx, by); }));
    const ui::Rect p = l.view_popup_rect();
    const float y = p.y + 5 + panes::kViewPopupRowPitch * (static_cast<float>(row) + 0.5f);
    app.click(static_cast<std::int32_t>(rows::kPaneX + p.x + p.w / 2), static_cast<std::int32_t>(rows::kPaneY + y));
    const auto renamed = [&](const RgbaImage& img) { return changed_pixels(img, *button, x0, y0, x1, y1) > 20; };
    ASSERT_TRUE(app.screenshot_showing("view-picked", renamed, std::chrono::seconds(30)))
        << "the view button still names the view it named before";
}

}  // namespace folvin::test::gui
