#pragma once
// The saved workspace of one window (split tree, tabs, per-tab view settings) and its text form,
// the session body, shared by session.ini and every layout of layouts.ini.
//
// Sections: the model (Location, TabSpec, LeafSpec, SplitSpec, PaneSpec, LayoutNode), the line
// reader used by every settings reader here, the body writer and reader, and session.ini.
//
// The panes convert their live tree to and from LayoutNode; nothing here knows about panes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/utf8.h"
#include "settings/view_settings.h"

namespace folvin::settings {

// ---- Model ----

// The virtual locations a tab can show besides a folder.
struct ThisPcLocation {
    bool operator==(const ThisPcLocation&) const = default;
};
struct StartPageLocation {
    bool operator==(const StartPageLocation&) const = default;
};
struct TagLocation {
    std::uint32_t tag_id = 0;
    bool operator==(const TagLocation&) const = default;
};
// A tab's location: This PC, the start page, a tag listing or a folder path (never empty).
using Location = std::variant<ThisPcLocation, StartPageLocation, TagLocation, std::filesystem::path>;

// One tab's saved settings. The icon size class only means something for the icon grid and the
// filmstrip side only for the gallery: the text form keeps each only for that view.
struct TabSpec {
    Location location = ThisPcLocation{};
    ViewMode view = ViewMode::details;
    std::uint8_t icon_size_class = 0;  // 0..3
    GallerySide filmstrip_side = GallerySide::bottom;
    SortKey sort_key = SortKey::name;
    SortOrder sort_order = SortOrder::ascending;
    Grouping grouping = Grouping::mixed;
    // Gallery information panel.
    bool info_hidden = false;
    GallerySide info_side = GallerySide::right;
    float info_size = 220.0f;
    // Gallery filmstrip.
    float filmstrip_size = 64.0f;
    bool filmstrip_floating = false;
    // Side detail panel of the details list and the icon grid.
    bool detail_off = true;
    GallerySide detail_side = GallerySide::right;
    float detail_size = 280.0f;

    bool operator==(const TabSpec&) const = default;
};

inline constexpr float DEFAULT_INFO_SIZE = 220.0f;
inline constexpr float DEFAULT_FILMSTRIP_SIZE = 64.0f;
inline constexpr float DEFAULT_DETAIL_SIZE = 280.0f;

// Column sizing of a leaf: present together or not at all.
struct ColumnWidthsSpec {
    float reference = 0.0f;  // the leaf width the columns were sized for; 0 = never sized
    float name = 0.0f;       // the Name column
    std::array<float, COLUMN_COUNT> columns{};  // in ColumnKind order

    bool operator==(const ColumnWidthsSpec&) const = default;
};

struct LeafSpec {
    std::vector<TabSpec> tabs;  // at least one in a valid tree
    std::size_t active = 0;
    std::array<ColumnKind, COLUMN_COUNT> column_order = DEFAULT_COLUMN_ORDER;
    std::optional<ColumnWidthsSpec> widths;

    bool operator==(const LeafSpec&) const = default;
};

// side_by_side ("H"): the first child on the left; stacked ("V"): the first child on top.
enum class SplitOrientation : std::uint8_t { side_by_side = 0, stacked = 1 };

// An owned, deep-copied value; lets the split tree be a plain value type. Only a moved-from
// box is empty; copying and comparing one is still safe.
template <class T>
struct Boxed {
    std::unique_ptr<T> ptr;

    Boxed() : ptr(std::make_unique<T>()) {}
    Boxed(T v) : ptr(std::make_unique<T>(std::move(v))) {}  // NOLINT: implicit on purpose
    Boxed(const Boxed& o) : ptr(o.ptr ? std::make_unique<T>(*o.ptr) : nullptr) {}
    Boxed(Boxed&& o) noexcept = default;
    Boxed& operator=(const Boxed& o) {
        if (this != &o) ptr = o.ptr ? std::make_unique<T>(*o.ptr) : nullptr;
        return *this;
    }
    Boxed& operator=(Boxed&& o) noexcept = default;
    ~Boxed() = default;

    T& operator*() { return *ptr; }
    const T& operator*() const { return *ptr; }
    T* operator->() { return ptr.get(); }
    const T* operator->() const { return ptr.get(); }
    bool operator==(const Boxed& o) const { return ptr && o.ptr ? *ptr == *o.ptr : ptr == o.ptr; }
};

struct PaneSpec;

struct SplitSpec {
    SplitOrientation orientation = SplitOrientation::side_by_side;
    float ratio = 0.5f;  // the first child's share
    Boxed<PaneSpec> first;
    Boxed<PaneSpec> second;

    bool operator==(const SplitSpec&) const = default;
};

// One node of the split tree.
struct PaneSpec {
    std::variant<LeafSpec, SplitSpec> node;

    bool is_leaf() const { return std::holds_alternative<LeafSpec>(node); }
    const LeafSpec* leaf() const { return std::get_if<LeafSpec>(&node); }
    LeafSpec* leaf() { return std::get_if<LeafSpec>(&node); }
    const SplitSpec* split() const { return std::get_if<SplitSpec>(&node); }
    SplitSpec* split() { return std::get_if<SplitSpec>(&node); }

    static PaneSpec make_leaf(LeafSpec leaf) { return PaneSpec{std::move(leaf)}; }
    static PaneSpec make_split(SplitOrientation orientation, float ratio, PaneSpec first, PaneSpec second) {
        return PaneSpec{SplitSpec{orientation, ratio, std::move(first), std::move(second)}};
    }

    bool operator==(const PaneSpec&) const = default;
};

// A saved window: the split tree and the focused leaf's position among the leaves in
// depth-first, first-child-first order (from 0).
struct LayoutNode {
    PaneSpec root;
    std::size_t focused = 0;

    bool operator==(const LayoutNode&) const = default;
};

// Number of leaves of a tree.
std::size_t leaf_count(const PaneSpec& pane);

// Limits of the reader, so that a damaged or hostile file cannot exhaust the stack or make the
// start-up restore thousands of panes. A tree past a limit is invalid; tabs of a leaf past
// MAX_TABS_PER_LEAF are read and dropped.
inline constexpr std::size_t MAX_SPLIT_DEPTH = 128;
inline constexpr std::size_t MAX_LEAVES = 1024;
inline constexpr std::size_t MAX_TABS_PER_LEAF = 1024;

// ---- Lines of a settings file ----
// (base::trim_text, base::split_whitespace and base::meaningful_lines are base/utf8.h.)

// Digits with an optional leading "+" (no spaces, no overflow), as the settings readers take a
// count or an index.
std::optional<std::size_t> parse_index_text(std::string_view s);

// ---- Body format ----

// "H" / "V".
std::optional<SplitOrientation> parse_split_orientation(std::string_view word);
// "pin" and "auto" give true (shown), "off" false.
std::optional<bool> parse_panel_mode(std::string_view word);

// The text of a location in the body: "@ThisPC", "@Welcome", "@Tag:<id>" or the path as UTF-8
// (bytes that are not UTF-8 become U+FFFD).
std::string location_text(const Location& location);
// The reverse: missing, empty or "@ThisPC" is This PC; "@Welcome" the start page; "@Tag:" and
// an unsigned 32-bit number a tag listing; anything else a path of that text.
Location parse_location(std::string_view text);
// False for a location whose text would not read back as the same kind of location: a line
// break in it, white space at its end, or a folder path that reads as a virtual location.
// Such a tab is never written.
bool is_writable_location(const Location& location);

// Appends the focused line and the tree lines of a layout. Tabs whose location is not writable
// are left out (the leaf's active index follows its tab); a leaf left without any tab is written
// with one start-page tab that keeps the first tab's view settings, so the tree keeps its shape
// and the focused index its meaning.
void write_pane_tree(std::string& out, const LayoutNode& layout);

// Reads one tree from the lines, consuming exactly its lines; none when it is invalid.
std::optional<PaneSpec> parse_pane_tree(base::MeaningfulLines& lines);

// An optional "focused " line followed by a tree.
std::optional<LayoutNode> parse_layout_body(base::MeaningfulLines& lines);

// Parses one T line (without G or D lines); none when the line is not a valid tab record.
std::optional<TabSpec> parse_tab_line(std::string_view line);

// ---- session.ini ----

inline constexpr std::string_view SESSION_FILE = "session.ini";

// The whole session.ini text: two comment lines, the schema line and the body.
std::string format_session_ini(const LayoutNode& layout);
// The workspace of a session.ini text; none when its tree is invalid.
std::optional<LayoutNode> parse_session_ini(std::string_view text);
// Reads session.ini from the settings folder; none when it is absent, unreadable or invalid
// (the caller then opens the start path or the start page in a single tab).
std::optional<LayoutNode> load_session_ini();
// Writes session.ini atomically into the settings folder; silent on failure.
void save_session_ini(const LayoutNode& layout);

}  // namespace folvin::settings
