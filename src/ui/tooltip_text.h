#pragma once
// The tooltip texts of the toolbar buttons, and the content hash of a tooltip text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/entry.h"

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

// ---- The file-search result tooltip ----

struct SearchResultTip {
    std::string path_text;            // the path as UTF-8
    std::string type_name;            // the shell type name of the path
    uint64_t size = 0;
    bool is_dir = false;
    std::optional<files::FileTime> modified;
    std::optional<std::string> matched_tag;
};

// The lines: type name; "Date Modified  <time>" ("—" without a time); "Size  <size>" ("—" for a
// folder); the path; and "Matched tag  <name>" only with a matched tag.
std::vector<std::string> search_result_tooltip_lines(const SearchResultTip& tip);
// SipHash-1-3 with zero keys over the path text, size, folder flag, time and tag.
uint64_t search_result_tooltip_key(const SearchResultTip& tip);

// ---- The folder-statistics cell tooltip (column kinds 2 folders, 3 files, 4 size) ----

struct StatsCellTip {
    uint8_t column_kind = 4;
    uint64_t folders = 0, files = 0, bytes = 0;
    bool has_stats = false;                  // statistics were stored in the entry
    std::optional<int64_t> last_scan;        // Unix seconds of the last finished scan of the folder
};

// First "Last scan  <time>" or "Scanning…" without a scan time; then "Folders  <n>", "Files  <n>"
// or "Size  <n> bytes (<short size>)", the numbers with digit groups.
std::vector<std::string> stats_cell_tooltip_lines(const StatsCellTip& tip);
// SipHash-1-3 with zero keys over the column kind, the three counts, the state and the scan time.
uint64_t stats_cell_tooltip_key(const StatsCellTip& tip);

}  // namespace folvin::ui
