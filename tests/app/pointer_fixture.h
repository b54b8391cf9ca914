#pragma once
// The pointer tests' model: one pane on a real temporary folder, with the pointer moved, pressed and
// released through the same functions the window's routes call.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/input/pointer_gesture.h"
#include "app/input/pointer_hover.h"
#include "app/input/pointer_press.h"
#include "app/ui_state.h"
#include "panes/details_geometry.h"
#include "support/temp_dir.h"
#include "ui/fake_labels.h"
#include "ui/layout_metrics.h"

namespace folvin::app::pointer_support {

inline constexpr std::uint32_t W = 900, H = 640;

// One leaf on a real folder: sub folders "alpha", "beta" and files of three sizes.
struct PointerFixture {
    test::FakeShaper fake;
    ui::TextShaper text = fake.table();
    test::TempDir dir;
    std::unique_ptr<UiState> ui;
    std::vector<std::string> opened;

    PointerFixture() {
        dir.mkdir("alpha");
        dir.mkdir("beta");
        dir.write("alpha/inner.txt", "x");
        dir.write("a_small.txt", "1");
        dir.write("b_big.txt", std::string(5000, 'x'));
        dir.write("c_mid.txt", std::string(300, 'x'));
        panes::Tab tab = panes::Tab::open(text, dir.path);
        ui = UiState::make(text, panes::PaneTree::make(std::move(tab), W), W - 24, [] {});
        ui->sidebar.open = 0;
        ui->sidebar.expanded = false;
        settle();
    }
    // What the frame does before hit tests may run: strip heights and fitted columns.
    void settle() {
        const auto layout = panes::pane_layout(ui->panes.root, area());
        for (const auto& r : layout.leaves) {
            panes::PaneLeaf* leaf = ui->panes.root.find_leaf(r.id);
            leaf->tab_strip_height = ui::tab_strip_height();
            leaf->refit_columns(r.w);
        }
    }
    ui::Rect area() const { return ui::pane_area_rect(ui->sidebar.open, ui->sidebar.width, W, H); }
    panes::Tab& tab() { return ui->panes.focused_tab(); }
    panes::PaneLeaf& leaf() { return ui->panes.focused_leaf(); }
    panes::LeafRect rect(std::uint32_t id) { return *panes::pane_layout(ui->panes.root, area()).find(id); }

    // The window point in the middle of a visible row's Name cell, right of the check box.
    std::pair<float, float> row_point(std::size_t row, std::uint32_t leaf_id = 0) {
        if (leaf_id == 0) leaf_id = ui->panes.focused_leaf_id;
        const panes::LeafRect r = rect(leaf_id);
        const ui::PaneMetrics m = ui::PaneMetrics::make(ui::tab_strip_height());
        const float y = r.y + m.rows_top() + (static_cast<float>(row) + 0.5f) * ui::row_height() - tab().list_scroll;
        return {r.x + 120.0f, y};
    }
    // The window y of the middle of the details header, and the header's cells (x from the pane's left).
    float header_y() {
        const ui::PaneMetrics m = ui::PaneMetrics::make(ui::tab_strip_height());
        return rect(ui->panes.focused_leaf_id).y + panes::header_top(m) + ui::row_height() / 2;
    }
    panes::HeaderLayout header() {
        return panes::header_layout(leaf().column_order, leaf().name_column_width, leaf().column_widths);
    }
    std::size_t row_of(const std::string& name) {
        for (std::size_t i = 0; i < tab().rows.size(); ++i)
            if (tab().entries[tab().rows[i].entry].name == name) return i;
        ADD_FAILURE() << name;
        return 0;
    }
    bool move(float x, float y) {
        ui->cursor_x = x;
        ui->cursor_y = y;
        bool changed = false;
        if (ui->gesture.active()) changed |= move_gesture(*ui, text, W, H);
        changed |= update_hover(*ui, W, H);
        return changed;
    }
    bool press(float x, float y, double now, bool shift = false, bool ctrl = false) {
        move(x, y);
        PressEnv env;
        env.text = &text;
        env.width = W;
        env.height = H;
        env.shift = shift;
        env.ctrl = ctrl;
        env.now = now;
        env.open_file = [this](std::string_view p) { opened.emplace_back(p); };
        return handle_pane_click(*ui, env);
    }
    bool click(float x, float y, double now, bool shift = false, bool ctrl = false) {
        const bool changed = press(x, y, now, shift, ctrl);
        return finish_gesture(*ui, text, W, H) || changed;
    }
    // Splits the focused leaf side by side with a second leaf on the same folder.
    std::uint32_t split() {
        const std::uint32_t id = ui->panes.take_id();
        panes::PaneLeaf second = panes::PaneLeaf::make(id, panes::Tab::open(text, dir.path), 400);
        EXPECT_TRUE(ui->panes.root.split_leaf(ui->panes.focused_leaf_id, panes::SplitOrientation::Horizontal, true,
                                              std::move(second), ui->panes.next_node_id));
        settle();
        return id;
    }
};

}  // namespace folvin::app::pointer_support
