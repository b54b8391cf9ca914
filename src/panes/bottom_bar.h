#pragma once
// The bar along a pane's lower edge: the filter box, the tree-mode toggle, the detail-panel button,
// the folders and files toggles with their counts, the grouping button and the view button with its
// seven-row popup. Its geometry is computed afresh from the leaf by every user (drawing, hover, press);
// nothing of it is stored.
//
// Coordinates are relative to the leaf's top-left corner.
#include <array>
#include <cstdint>
#include <optional>

#include "panes/pane_tree.h"
#include "settings/theme.h"
#include "ui/frame_builder.h"
#include "ui/rect.h"
#include "ui/ui_labels.h"

namespace folvin::panes {

// What lies under a point of the bar.
enum class BottomBarHit : std::uint8_t {
    filter = 0,
    tree = 1,
    folders = 2,
    files = 3,
    grouping = 4,
    view = 5,
    detail = 6,
    elsewhere = 7,
    none = 255,
};

// The popup is at least this wide, and wider where a view name in the current language needs it.
inline constexpr float kViewPopupWidth = 132.0f;
inline constexpr float kViewPopupHeight = 220.0f;
inline constexpr float kViewPopupRowPitch = 30.0f;
inline constexpr std::size_t kViewPopupRows = 7;

struct BottomBarLayout {
    ui::Rect bar;
    ui::Rect filter;
    float text_x = 30, text_w = 0, text_centre = 0;
    ui::Rect tree;
    float row_y = 0, row_h = 22;
    float folders_x = 0, folders_w = 0;
    float files_x = 0, files_w = 0;
    float grouping_x = 0, grouping_w = 22;
    float view_x = 0, view_w = 0;
    float detail_x = 0, detail_w = 0;
    bool wide = false;
    bool narrow = false;
    // In a pane too narrow for the whole row, elements give way from the left (the detail button, the
    // two toggles, the grouping button, then the tree toggle and the filter box) so that none covers
    // another; an element given way has width 0 and is neither drawn nor hit.
    bool detail_room = true;
    float popup_w = kViewPopupWidth;  // the view popup's width

    // width, height: the leaf's; reveal: how far the bar has slid up (0..1); folders and files: the
    // widths of the two count labels; detail_reveal: the detail-panel button's reveal (0..1).
    static BottomBarLayout make(float width, float height, float reveal, float folders, float files,
                                float detail_reveal);

    BottomBarHit hit_test(float x, float y) const;
    ui::Rect view_popup_rect() const;
    // The popup row 0..6 under the point; none off the rows or outside the popup.
    std::optional<std::size_t> view_popup_row_at(float x, float y) const;
    // The detail-panel side picker's four squares above the detail button, nearest first: bottom, top,
    // left, right (their resting places).
    std::array<ui::Rect, 4> side_picker_squares() const;
    // The side (a GallerySide value) of the square under the point while the picker is open past half,
    // else 255.
    std::uint8_t side_picker_hit(float open, float x, float y) const;
    // The detail button or, while the picker is out at all, the column of its squares holds the point.
    bool over_detail_button(float open, float x, float y) const;
};

// The view popup's width for the view names: room for the glyph, the widest name and a margin.
float view_popup_width(const ui::UiLabels& labels);

// The layout of a leaf's bar for its active tab; the labels give the view popup its width.
BottomBarLayout bottom_bar_layout(const PaneLeaf& leaf, float width, float height, const ui::UiLabels& labels);

// What the bar draws besides the leaf.
struct BottomBarDraw {
    float leaf_x = 0, leaf_y = 0, leaf_w = 0, leaf_h = 0;
    BottomBarHit hovered = BottomBarHit::none;  // the hovered element when it belongs to this leaf
    const ui::UiLabels* labels = nullptr;
    std::uint16_t font_px = 14;
};

// The bar's body on layer 0 (background, filter box, tree toggle, the two toggles, the grouping
// button) and its view button, detail-panel button and open view popup on layer 1. Nothing while the
// bar is hidden (reveal 0.01 or less).
void draw_bottom_bar(ui::FrameBuilder& b, const PaneLeaf& leaf, const BottomBarDraw& d,
                     const settings::ThemeColors& theme);

}  // namespace folvin::panes
