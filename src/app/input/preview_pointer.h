#pragma once
// The pointer and the keyboard on previews: which preview lies under the pointer, the toolbar and
// hover-lift marks, presses on the toolbar, on a PDF's mode buttons and page counter and on the side
// detail panel, the pan and panel-resize gestures, the wheel's zoom, PDF paging and text scrolling,
// and the PDF password box and page-number field with their keys.
#include <cstdint>
#include <optional>
#include <string>

#include "app/ui_state.h"
#include "platform/text_clipboard.h"
#include "platform/window.h"
#include "preview/pdf_draw.h"
#include "ui/rect.h"
#include "ui/text_shaper.h"

namespace folvin::app {

inline constexpr std::uint8_t kGesturePreviewPan = 6;  // target: leaf id; pan and scroll at the press
inline constexpr std::uint8_t kGestureSidePanel = 12;  // target: leaf id; offset: grab from the edge

// What lies under the pointer: kind 0 the preview rect of a PDF, 1 the shown image of an image
// preview, 2 nothing.
struct PreviewHit {
    std::uint32_t leaf = 0;
    std::uint8_t kind = 2;
};
PreviewHit preview_hit_at_cursor(const UiState& ui, std::uint32_t w, std::uint32_t h);

// The toolbar-open and image-hovered marks of every leaf's active tab; true when one changed.
bool update_preview_hover(UiState& ui, std::uint32_t w, std::uint32_t h);

// The multi-page PDF preview under the pointer.
struct PdfPointerTarget {
    std::filesystem::path path;
    ui::Rect rect;  // leaf-relative
    std::uint32_t leaf = 0;
    float px = 0, py = 0;  // leaf-relative
    std::uint32_t page_count = 0;
    std::uint8_t mode = 0;
};
std::optional<PdfPointerTarget> pdf_preview_at_cursor(const UiState& ui, std::uint32_t w, std::uint32_t h);

// A press on a multi-page PDF's mode buttons or page counter (before the tab strip); none when the
// press lies elsewhere.
std::optional<bool> pdf_controls_press(UiState& ui, std::uint32_t w, std::uint32_t h, const ui::TextShaper& shaper);

// A press on a loaded preview of the leaf's tab: 1 handled (a toolbar button, or a pan started), 2
// not. (lx, ly) leaf-relative, (x, y) in the window.
int preview_press(UiState& ui, panes::PaneLeaf& leaf, const panes::LeafRect& rect, float lx, float ly, float x, float y);

// The side detail panel's steps of a content press: its resize edge, its preview, and any other
// press inside it (swallowed); none when the press lies outside the panel.
std::optional<bool> side_panel_press(UiState& ui, panes::PaneLeaf& leaf, const panes::LeafRect& rect, float lx,
                                     float ly, float x, float y);

// The pan of a zoomed preview, and the side panel's size, following the pointer; true when stored.
bool move_preview_pan(UiState& ui, std::uint32_t w, std::uint32_t h);
bool move_side_panel_edge(UiState& ui, std::uint32_t w, std::uint32_t h);

// The wheel over previews. Each answers whether it applied.
bool zoom_preview_at_cursor(UiState& ui, std::int32_t direction, std::uint32_t w, std::uint32_t h);
// Pages a multi-page PDF by `steps` (signed, up goes back) or scrolls its continuous view by py.
bool page_pdf_at(UiState& ui, const PdfPointerTarget& target, std::int32_t steps, float py, bool continuous);
// Scrolls the text preview of the leaf at rect by delta (positive toward the start) when (px, py),
// leaf-relative, lies on it and it can scroll.
bool scroll_text_preview(UiState& ui, const panes::LeafRect& rect, float px, float py, float delta);

// The cursor the previews want at the pointer; none leaves the choice to the rest.
std::optional<platform::CursorShape> preview_cursor(const UiState& ui, std::uint32_t w, std::uint32_t h);

// The password box is drawn only in a preview area wider and taller than this.
inline constexpr float kPasswordBoxMinSide = 80.0f;
// The password box over a preview rect, drawn and hit alike: wide enough for the hint its empty field
// shows.
preview::PdfPasswordBox pdf_password_box_of(const UiState& ui, const ui::Rect& preview);

// Every frame, in a window of that size: the password box follows the focused leaf's preview, and the
// page field closes when its preview is gone. Neither is kept where it cannot be drawn (a preview
// area too small, or none, as a pane too narrow for its detail panel has), so neither takes keys
// unseen. True when either changed.
bool update_pdf_password_prompt(UiState& ui, const ui::TextShaper& shaper, std::uint32_t w, std::uint32_t h);
bool check_pdf_page_input(UiState& ui, std::uint32_t w, std::uint32_t h);

// Another text field has the keyboard: the palette, a filter, the sidebar search, a rename box, the
// batch-rename dialog.
bool other_text_input_active(const UiState& ui);

// Keys for the password box (focused) and the page field; none when the key is not theirs.
struct PreviewKeyResult {
    bool changed = false;
    bool refresh_ime = false;
};
std::optional<PreviewKeyResult> pdf_field_key(UiState& ui, std::uint32_t w, std::uint32_t h,
                                              const ui::TextShaper& shaper, const platform::WindowEvent& ev,
                                              const platform::TextClipboard& clipboard);
// The Activate command while the password box is shown but not focused: it takes the keyboard
// (from every other field). Window sizes are logical pixels.
bool activate_pdf_password(UiState& ui, const ui::TextShaper& shaper, std::uint32_t w, std::uint32_t h);
// A press on the password box gives it the keyboard; none when the press lies elsewhere.
std::optional<bool> pdf_password_press(UiState& ui, std::uint32_t w, std::uint32_t h, const ui::TextShaper& shaper);

// Opens the page-number field on the leaf with the current page + 1, all of it selected.
void open_pdf_page_input(UiState& ui, std::uint32_t leaf, std::uint32_t page_count, std::uint32_t current,
                         const ui::TextShaper& shaper);
void close_pdf_page_input(UiState& ui);

}  // namespace folvin::app
