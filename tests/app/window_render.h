#pragma once
// The whole window's frame collected from a UI state and rendered offscreen on lavapipe, for the render
// tests of the overlays and views: a UI state with the sidebar closed, the frame's per-frame steps
// (tab strips, fitted columns, shaped rows), the drawing, and the check against a kept reference image
// under tests/data/app/.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/frame/frame_collect.h"
#include "app/frame/frame_render.h"
#include "app/ui_state.h"
#include "palette/palette_support.h"
#include "support/offscreen_frame.h"
#include "ui/layout_metrics.h"

namespace folvin::app::test_support {

class WindowRender : public ::testing::Test {
protected:
    palette::test_support::SavedSettings saved;
    render::FontSystem fonts;
    ui::TextShaper shaper{fonts};
    std::unique_ptr<UiState> ui;
    std::uint32_t width, height;
    std::string png_prefix;  // names the images written under FOLVIN_WRITE_PNG

    WindowRender(std::uint32_t w, std::uint32_t h, std::string prefix)
        : width(w), height(h), png_prefix(std::move(prefix)) {
        palette::test_support::use_default_settings();
    }

    // One leaf holding the tab; the sidebar closed.
    void make_ui(panes::Tab tab) {
        ui = UiState::make(shaper, panes::PaneTree::make(std::move(tab), width), width - 24, [] {});
        ui->sidebar.open = 0;
        ui->sidebar.expanded = false;
    }

    panes::PaneLayout layout() const {
        return panes::pane_layout(ui->panes.root,
                                  ui::pane_area_rect(ui->sidebar.open, ui->sidebar.width, width, height));
    }

    // The frame of the window after the frame's per-frame steps.
    render::Frame collect_window_frame() {
        const panes::PaneLayout l = layout();
        layout_tab_strips(*ui, l.leaves, width);
        fit_details_columns(*ui, l.leaves);
        ensure_rows_shaped(*ui, l.leaves, shaper);
        return collect_frame(*ui, l, width, height);
    }

    std::optional<test::RgbaImage> render_window(const std::string& name) {
        render::Frame frame = collect_window_frame();
        return test::draw_frame_to_image(fonts, frame, width, height, settings::current_theme_colors()[18],
                                         png_prefix + name);
    }

    void compare_reference(const test::RgbaImage& img, const std::string& name) {
        test::expect_matches_reference(img, std::filesystem::path(FOLVIN_TEST_DATA) / "app" / (name + ".png"));
    }
};

}  // namespace folvin::app::test_support
