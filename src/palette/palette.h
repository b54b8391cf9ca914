#pragma once
// The command palette: the settings surface and small command launcher in the middle of the window,
// and the path mode of a pane's navigation bar (type a path, pick an entry of the folder).
//
// Sections: row keys and actions, the hit record, the rows, the Palette record, then its model
// operations (opening, closing, query edits, filtering, the selection's action, rows in view and
// the active list's scroll). Geometry is geometry.h, pointer and keys input.h, labels labels.h,
// actions and choice lists actions.h, drawing draw.h. Everything runs on the UI thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/entry.h"
#include "files/file_types.h"
#include "palette/pages.h"
#include "render/text.h"
#include "ui/text_field.h"
#include "ui/text_shaper.h"
#include "ui/toasts.h"

namespace folvin::palette {

using ui::TextShaper;

// Names a settings row; the numbers are fixed (the action table is indexed by them).
enum class SettingKey : std::uint8_t {
    language = 0,
    ui_scale = 1,
    show_hidden = 2,
    zebra = 3,
    graphics = 4,
    theme = 5,
    view_scope = 6,
    tab_width = 7,
    tab_overflow = 8,
    new_tab_view = 9,
    icon_size = 10,
    drag = 11,
    ctrl_drag = 12,
    appearance = 13,
    keybinds = 14,
    auto_update = 16,
    check_updates = 17,
    stale_tags = 18,
    install = 19,
    terms = 20,
    licenses = 21,
};

// What activating a row does. Codes 1..9 open the choice lists 0..8; 18 and 19 carry a path.
struct PaletteAction {
    enum Code : std::uint8_t {
        none = 0,
        appearance_page = 10,
        keybind_page = 11,
        check_updates = 13,
        stale_tags = 14,
        install_page = 15,
        terms_page = 16,
        notices = 17,
        go_to_folder = 18,
        close_on_file = 19,
        toggle_hidden = 20,
        toggle_zebra = 21,
        toggle_auto_update = 22,
    };
    std::uint8_t code = none;
    std::filesystem::path path;

    bool operator==(const PaletteAction&) const = default;
};

// The action of a row key (0 for a key without a row).
std::uint8_t action_of_key(SettingKey key);

// The kind of a row, which decides its drawing and hit test.
enum class RowKind : std::uint8_t { choice, slider, toggle, page, command };
RowKind row_kind(SettingKey key);

// The open choice list: 0 Language … 8 Ctrl + drag; none = 255.
using ChoiceKind = std::uint8_t;
inline constexpr ChoiceKind kNoChoice = 255;

// What lies under the pointer; kind 255 is none. The sub-kind is used by kinds 5 (the choice kind)
// and 17 (the appearance metric), the index by the kinds that name a row or an option.
struct PaletteHit {
    std::uint8_t kind = 255;
    std::uint8_t sub = 0;
    std::uint32_t index = 0;

    static PaletteHit of(std::uint8_t kind, std::uint32_t index = 0, std::uint8_t sub = 0) { return {kind, sub, index}; }
    bool none() const { return kind == 255; }
    // Both none, or the same kind with the payload that kind carries.
    bool eq(const PaletteHit& o) const;
};

struct PaletteItem {
    TextLabel label;
    std::string text;  // the filter's haystack
    SettingKey key = SettingKey::language;

    static PaletteItem make(const TextShaper& shaper, SettingKey key, std::string_view text);
};

struct PathCompletion {
    TextLabel label;
    std::filesystem::path path;
    std::string name;
    files::IconKey icon;
    bool is_folder = false;
};

struct UiScaleDrag {
    float value = 1;
    float track_x = 0;  // physical pixels
    float track_w = 0;
};

struct PathClick {
    double at = 0;  // seconds, on the caller's clock
    std::uint32_t row = 0;
};

struct Palette {
    ui::TextField query;
    TextLabel placeholder_label;
    TextLabel language_value_label;
    TextLabel chevron_label;
    std::array<TextLabel, 2> language_options;
    TextLabel graphics_value_label;
    std::vector<TextLabel> graphics_options;
    TextLabel theme_value_label;
    std::array<TextLabel, 8> theme_options;
    TextLabel view_scope_value_label;
    std::array<TextLabel, 3> view_scope_options;
    TextLabel tab_width_value_label;
    std::array<TextLabel, 2> tab_width_options;
    TextLabel tab_overflow_value_label;
    std::array<TextLabel, 2> tab_overflow_options;
    TextLabel new_tab_view_value_label;
    std::array<TextLabel, 5> view_kind_options;
    TextLabel icon_size_value_label;
    TextLabel drag_value_label, ctrl_drag_value_label;
    std::array<TextLabel, 3> drag_action_options;
    TextLabel ui_scale_value_label;
    std::optional<AppearancePage> appearance_page;
    std::optional<KeybindPage> keybind_page;
    std::optional<ThemeEditor> theme_editor;
    std::optional<InstallPage> install_page;
    std::optional<DocumentPage> document_page;
    std::filesystem::path path_folder;  // the folder listed for path mode
    std::vector<PathCompletion> completions;
    std::vector<std::uint32_t> completion_order;
    std::vector<PaletteItem> items;
    std::vector<std::uint32_t> filtered;

    bool base_theme_picker_open = false;
    std::uint32_t base_theme_highlight = 0;
    std::optional<std::uint8_t> icon_size_drag;
    std::optional<UiScaleDrag> ui_scale_drag;
    std::uint32_t scrollbar_drag = 0;  // 0 idle, 1 dragging
    float scrollbar_grab = 0;
    std::optional<PathClick> path_click;
    ChoiceKind choice_kind = kNoChoice;
    std::uint32_t choice_highlight = 0;
    PaletteHit hover;
    std::uint32_t scroll = 0;
    std::uint32_t selection = 0;
    float open_factor = 0;
    std::array<float, 3> switch_knobs{};
    bool is_open = false;
    bool path_mode = false;

    // The palette as the UI state builds it: labels in the current language, all rows, an empty
    // query, no choice list, no sub-page, the switch knobs at their settings.
    static Palette make(const TextShaper& shaper);

    void open(const TextShaper& shaper);
    // Path mode on a location and its entries (the caller lists the focused tab's location with the
    // folder view's rules). When path mode is already open, closes the palette instead.
    void open_path_mode(const TextShaper& shaper, const std::filesystem::path& location,
                        const std::vector<files::FileEntry>& entries);
    void close();
    void on_query_changed(const TextShaper& shaper);
    void refilter();

    const PaletteItem* filtered_item(std::size_t position) const;
    // The first position in `filtered` whose item has the key.
    std::optional<std::uint32_t> find_key_row(SettingKey key) const;
    std::uint32_t visible_row_count(float width, float height) const;
    // The screen row of a list position when it is in view.
    std::optional<std::uint32_t> visible_row(std::uint32_t position, float width, float height) const;
    PaletteAction selected_action() const;
    bool main_list_active() const;
    bool any_page() const;

    struct ScrollState {
        std::uint32_t total = 0, visible = 0, offset = 0;
    };
    std::optional<ScrollState> list_scroll_state(float width, float height) const;
    void set_list_scroll(std::uint32_t offset);

    // The first-run terms page refuses to close.
    bool first_run_pending() const;
};

// The rows in order in the current language (New Tab Icon Size only while the new-tab view is Icons).
std::vector<PaletteItem> build_palette_items(const TextShaper& shaper);

// ---- What the palette asks of the rest of the program ----

// One "set-integration" request of the install page.
struct IntegrationSwitch {
    std::uint64_t kind = 0;  // 0 desktop shortcut, 1 "Open with", 2 PATH, 3 default folder handler
    bool on = false;
    std::filesystem::path folder;
    bool operator==(const IntegrationSwitch&) const = default;
};

struct ToastRequest {
    ui::ToastKind kind = ui::ToastKind::info;
    std::string text;
};

// Effects that reach beyond the palette, carried out by the caller after the palette's own work.
struct PaletteRequests {
    bool quit = false;
    // Switch the preferred graphics adapter (a name, or none for the automatic choice) and rebuild
    // the device and window after the current event.
    std::optional<std::optional<std::string>> adapter_switch;
    // Navigate the focused leaf's active tab there as a new history step, load its folder statistics
    // and record it in Recents (the palette has closed).
    std::optional<std::filesystem::path> go_to;
    bool toggle_show_hidden = false;
    // The language changed: every other fixed label of the window follows (the palette has relabelled
    // itself already).
    bool relabel_language = false;
    // The font family was changed: resolve it into the font system before relabelling.
    bool resolve_font_family = false;
    // Relabel the whole interface with this row-height ratio (the palette has relabelled itself).
    std::optional<float> relabel_all;
    bool refresh_tag_titles = false;
    std::optional<std::string> open_with_default_app;
    // The install page: start "install", "uninstall" or "set-integration"; the page is marked busy.
    std::optional<setup::InstallRequest> install;
    std::optional<std::filesystem::path> uninstall;
    std::vector<IntegrationSwitch> integration_switches;
    // "Check for Updates".
    bool check_updates = false;
    std::vector<ToastRequest> toasts;
    bool redraw = false;
};

}  // namespace folvin::palette
