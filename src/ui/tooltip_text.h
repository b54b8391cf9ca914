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

// The 64-bit FNV-1a steps over the bytes, from a given starting value (FNV's own offset basis is
// 0xcbf29ce484222325).
uint64_t fnv1a_64(std::string_view bytes, uint64_t start);

inline constexpr uint64_t TOOLTIP_HASH_START = 0xb17f000000000000ull;

// FNV-1a over the text's bytes, starting from TOOLTIP_HASH_START.
uint64_t tooltip_text_hash(std::string_view text);

}  // namespace folvin::ui
