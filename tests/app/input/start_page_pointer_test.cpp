// The start page under the pointer: its rows light up as the pointer rests on them, and a press on a
// row runs what the row names, in a pane that holds only the start page and in a start-page tab beside
// other tabs.
#include <gtest/gtest.h>

#include "app/input/pointer_hover.h"
#include "app/input/pointer_press.h"
#include "panes/pane_hit.h"
#include "panes/start_page.h"
#include "settings/keymap.h"
#include "support/temp_dir.h"
#include "ui/fake_labels.h"
#include "ui/layout_metrics.h"

namespace folvin::app {
namespace {

constexpr std::uint32_t W = 900, H = 640;
using settings::Command;

struct StartPageFixture {
    test::FakeShaper fake;
    ui::TextShaper text = fake.table();
    test::TempDir dir;
    std::unique_ptr<UiState> ui;

    explicit StartPageFixture(bool beside_a_folder = false) {
        panes::Tab first = panes::Tab::make(text, files::welcome_location(), {});
        if (beside_a_folder) first = panes::Tab::open(text, dir.path);
        ui = UiState::make(text, panes::PaneTree::make(std::move(first), W), W - 24, [] {});
        ui->sidebar.open = 0;
        ui->sidebar.expanded = false;
        if (beside_a_folder) {
            panes::PaneLeaf& l = leaf();
            l.tabs.push_back(panes::Tab::make(text, files::welcome_location(), {}));
            l.active = 1;
        }
        leaf().tab_strip_height = ui::tab_strip_height();
        leaf().bottom_bar_reveal = panes::is_lone_welcome(leaf().tabs) ? 0.0f : 1.0f;
    }
    panes::PaneLeaf& leaf() { return ui->panes.focused_leaf(); }
    ui::Rect area() const { return ui::pane_area_rect(ui->sidebar.open, ui->sidebar.width, W, H); }
    panes::LeafRect rect() { return *panes::pane_layout(ui->panes.root, area()).find(leaf().id); }
    panes::StartPageLayout layout() {
        auto l = panes::leaf_start_page_layout(leaf(), rect(), panes::leaf_metrics(leaf()));
        EXPECT_TRUE(l);
        return l.value_or(panes::StartPageLayout{});
    }
    // The row of the start page that carries a kind; none when the key map leaves it out.
    std::optional<std::size_t> row_of(std::uint8_t kind) {
        const auto& rows = leaf().active_tab().start_page->rows;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].kind == kind) return i;
        return std::nullopt;
    }
    // On the row's chip, halfway down the row.
    std::pair<float, float> row_point(std::size_t row) {
        const panes::StartPageLayout l = layout();
        return {l.centre_x + 16, l.top + static_cast<float>(row) * l.pitch + l.row_height / 2};
    }
    bool move(float x, float y) {
        ui->cursor_x = x;
        ui->cursor_y = y;
        return update_hover(*ui, W, H);
    }
    bool press(float x, float y) {
        move(x, y);
        PressEnv env;
        env.text = &text;
        env.width = W;
        env.height = H;
        return handle_pane_click(*ui, env);
    }
};

// The key map with every start-page command bound, so each row is there.
struct BoundKeys {
    settings::Keymap saved = settings::KEYMAP.read();
    BoundKeys() {
        auto map = saved;
        map.set(Command::TogglePalette, settings::KeyChord::make(settings::KeyCode::KeyP, true, true));
        map.set(Command::NewTab, settings::KeyChord::make(settings::KeyCode::KeyT, true));
        map.set(Command::FocusSidebarSearch, settings::KeyChord::make(settings::KeyCode::KeyK, true));
        settings::KEYMAP.write(map);
    }
    ~BoundKeys() { settings::KEYMAP.write(saved); }
};

TEST(StartPagePointer, HoverMarksTheRowUnderThePointerOnly) {
    BoundKeys keys;
    for (bool beside : {false, true}) {
        SCOPED_TRACE(beside ? "beside a folder tab" : "alone");
        StartPageFixture f(beside);
        const std::size_t n = f.leaf().active_tab().start_page->rows.size();
        ASSERT_EQ(n, 4u);
        for (std::size_t i = 0; i < n; ++i) {
            const auto [x, y] = f.row_point(i);
            EXPECT_TRUE(f.move(x, y));
            EXPECT_EQ(f.leaf().hovered_start_row, i);
            EXPECT_FALSE(f.move(x + 1, y)) << "the same row again changes nothing";
        }
        // Between two rows, and on the centre line's gap side of nothing: no row.
        const panes::StartPageLayout l = f.layout();
        EXPECT_TRUE(f.move(l.centre_x, l.top + l.row_height + 2));
        EXPECT_EQ(f.leaf().hovered_start_row, std::nullopt);
        // Onto a row, then out of the pane into the window's margin: the mark goes.
        const auto [x, y] = f.row_point(0);
        f.move(x, y);
        EXPECT_TRUE(f.move(2, y));
        EXPECT_EQ(f.leaf().hovered_start_row, std::nullopt);
    }
}

struct PressCase {
    const char* what;
    std::uint8_t kind;
};

TEST(StartPagePointer, APressOnEachRowRunsWhatItNames) {
    BoundKeys keys;
    const PressCase cases[] = {
        {"palette", static_cast<std::uint8_t>(Command::TogglePalette)},
        {"new tab", static_cast<std::uint8_t>(Command::NewTab)},
        {"sidebar search", static_cast<std::uint8_t>(Command::FocusSidebarSearch)},
        {"install", panes::START_ROW_INSTALL},
    };
    for (bool beside : {false, true}) {
        for (const PressCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (beside ? ", beside a folder tab" : ", alone"));
            StartPageFixture f(beside);
            const std::size_t tabs_before = f.leaf().tabs.size();
            const auto row = f.row_of(c.kind);
            ASSERT_TRUE(row);
            const auto [x, y] = f.row_point(*row);
            EXPECT_TRUE(f.press(x, y));
            const bool palette = c.kind == static_cast<std::uint8_t>(Command::TogglePalette);
            const bool install = c.kind == panes::START_ROW_INSTALL;
            const bool new_tab = c.kind == static_cast<std::uint8_t>(Command::NewTab);
            EXPECT_EQ(f.ui->palette.is_open, palette || install);
            EXPECT_EQ(f.ui->palette.install_page.has_value(), install);
            EXPECT_EQ(f.ui->sidebar.search.focused, c.kind == static_cast<std::uint8_t>(Command::FocusSidebarSearch));
            if (new_tab) {
                // A lone start page gives way to the new tab; beside other tabs the new one is added.
                EXPECT_EQ(f.leaf().tabs.size(), beside ? tabs_before + 1 : 1u);
                EXPECT_EQ(f.leaf().active, f.leaf().tabs.size() - 1);
                EXPECT_TRUE(f.leaf().active_tab().location.empty()) << "the start page opens This PC";
            } else {
                EXPECT_EQ(f.leaf().tabs.size(), tabs_before);
            }
        }
    }
}

TEST(StartPagePointer, APressOffTheRowsDoesNothing) {
    BoundKeys keys;
    for (bool beside : {false, true}) {
        SCOPED_TRACE(beside ? "beside a folder tab" : "alone");
        StartPageFixture f(beside);
        const panes::StartPageLayout l = f.layout();
        // Left of the first row's name (with its 8-px margin), and below the last row.
        const float name_w = f.leaf().active_tab().start_page->rows[0].name.width;
        f.press(l.centre_x - 12 - name_w - 9, l.top + 5);
        f.press(l.centre_x, l.top + 4 * l.pitch + l.row_height + 4);
        EXPECT_FALSE(f.ui->palette.is_open);
        EXPECT_FALSE(f.ui->sidebar.search.focused);
        EXPECT_EQ(f.leaf().tabs.size(), beside ? 2u : 1u);
        EXPECT_TRUE(panes::is_welcome_location(f.leaf().active_tab().location));
    }
}

}  // namespace
}  // namespace folvin::app
