#pragma once
// The tooltip texts of the toolbar buttons, and the content hash of a tooltip text.
#include <cstdint>
#include <string_view>

namespace folvin::ui {

// Toolbar button ids 0..17 (back, forward, up, recent locations, bookmark, new tab, close tab, the
// bottom bar's tree-mode, folders, files and grouping toggles, the gallery's filmstrip and info
// buttons, the preview's zoom in/out and rotate left/right, the PDF view mode). The state byte is
// the hovered button's state: its lowest bit for ids 7, 8, 9, 11, 12; 0, 1 or 2+ for ids 10 and 17.
std::string_view tooltip_text(uint8_t id, uint8_t state);

// FNV-1a over the text's bytes, starting from 0xb17f000000000000.
uint64_t tooltip_text_hash(std::string_view text);

}  // namespace folvin::ui
