#pragma once
// The contents of a detail panel (the side detail panel of the details list and icon grid, the
// column view's preview column): the entry's preview (PDF pages, the image with its toolbar, the
// text, a folder's thumbnails, or the system icon), its name, and its Type, Size and Date Modified.
// Also the PDF password box and page-number field drawn over a leaf.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "panes/details_list.h"
#include "panes/tab.h"
#include "ui/frame_builder.h"
#include "ui/rect.h"

namespace folvin::app {

struct UiState;

// What the panel needs of a folder: its images, the rotation step of its thumbnails, and a mode:
// 0 plain folder, 1 plain folder with the pointer on its thumbnail, 2 not a plain folder.
struct FolderThumbView {
    std::span<const std::filesystem::path> images;
    panes::FolderThumbRotation rotation;
    std::uint8_t mode = 2;
};

// The preview of `path` in a rect, as the panels and the gallery draw it (the first case that
// applies: PDF pages with the toolbar, the full image fading in over its thumbnail with the
// toolbar, the thumbnail alone, the text). False when none applies (the caller draws its fallback).
// The toolbar stands in `toolbar_rect` when one is given (the gallery's main area), else in `rect`.
bool draw_preview_in_rect(ui::FrameBuilder& builder, const UiState& ui, const panes::Tab& tab,
                          const std::filesystem::path& path, const ui::Rect& rect, bool hover_lift,
                          const ui::Rect* toolbar_rect = nullptr);

// The whole panel for the entry at `entry` of the tab.
void draw_detail_panel(ui::FrameBuilder& builder, const UiState& ui, const panes::Tab& tab, std::size_t entry,
                       const ui::Rect& panel, bool edge_line, const FolderThumbView& folder,
                       const panes::LeafServices& services);

// A folder's thumbnail in the panel, centred in the preview rect at that side.
void draw_panel_folder_thumb(ui::FrameBuilder& builder, const UiState& ui, const FolderThumbView& folder,
                             const ui::Rect& rect, float side, const panes::LeafServices& services);

// The side detail panel of a leaf's active tab (LeafServices::draw_detail_panel).
void draw_side_detail_panel(ui::FrameBuilder& builder, const UiState& ui, const panes::PaneLeaf& leaf,
                            const ui::Rect& panel, const panes::LeafServices& services);

// The PDF password box and page-number field of a leaf (LeafServices::draw_pdf_boxes).
void draw_pdf_boxes(ui::FrameBuilder& builder, const UiState& ui, const panes::PaneLeaf& leaf,
                    const panes::LeafRect& rect, bool focused);

// Builds the labels of each side panel's entry (it may lie outside the rows in view).
void ensure_panel_labels(UiState& ui, const std::vector<panes::LeafRect>& leaves, const ui::TextShaper& shaper);

}  // namespace folvin::app
