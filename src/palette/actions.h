#pragma once
// What the palette's rows and keys do: running a row's action, Enter, the list steps with
// wrap-around, the wheel, typed text, accepting the terms, the notices page, the per-frame upkeep
// of the animations and the palette's toggle command.
#include <cstdint>
#include <filesystem>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "palette/palette.h"

namespace folvin::palette {

// What the palette's handlers need of the window: the shaper, the logical window size, the current
// instant (seconds on the caller's clock) and, for the font picker, the installed family names.
struct PaletteEnv {
    const TextShaper& shaper;
    float width = 0;
    float height = 0;
    double now = 0;
    std::function<std::vector<std::string>()> font_families;
};

void run_palette_action(Palette& p, const PaletteAction& action, const PaletteEnv& env, PaletteRequests& out);
// Enter: the open choice list's highlighted option, else the selected row's action.
void palette_activate(Palette& p, const PaletteEnv& env, PaletteRequests& out);
void accept_agreement(Palette& p);

// (index + step) modulo count, non-negative; the index unchanged for a count of 0.
std::uint32_t wrap_step(std::uint32_t index, std::int32_t step, std::uint32_t count);
// The scroll offset that keeps a selection in view.
std::uint32_t keep_visible(std::uint32_t selection, std::uint32_t top, std::uint32_t visible);

void step_palette_selection(Palette& p, std::int32_t step, float width, float height);
void step_choice_selection(Palette& p, std::int32_t step);
void step_keybind_selection(Palette& p, std::int32_t step, float width, float height);
void step_appearance_selection(Palette& p, std::int32_t step, float width, float height);
void step_theme_token(Palette& p, std::int32_t step, const TextShaper& shaper);
void step_base_theme(Palette& p, std::int32_t step);
// The wheel (and the document page's keys) on the active list; true when the offset moved.
bool scroll_palette_list(Palette& p, std::int32_t rows, float width, float height);
// Typed text for the query field; true when the text changed.
bool palette_insert_text(Palette& p, std::string_view text, const TextShaper& shaper);
// Backspace in the query field; true when the text changed.
bool palette_delete_backward(Palette& p, const TextShaper& shaper);
bool palette_drag_active(const Palette& p);

// Path mode on a location (hit code 9 of a pane's navigation bar): lists it with the folder view's
// rules (hidden entries only with SHOW_HIDDEN); a folder that cannot be listed gives no rows. A
// toggle: closes the palette when it is open in path mode.
void open_path_mode_at(Palette& p, const TextShaper& shaper, const std::filesystem::path& location);

// The TogglePalette command: opens a closed palette, closes an open one unless the first-run terms
// page waits for acceptance.
void toggle_palette(Palette& p, const TextShaper& shaper);
// At start-up before the terms were accepted: the palette opens on the terms page that cannot be
// dismissed until they are accepted.
void open_first_run(Palette& p, const TextShaper& shaper);

// Per frame: the open easing, the switch knobs, the page animations, the document layout and the
// font picker's shown labels; the sub-pages and path mode are dropped once the palette has faded
// out. True while anything still moves.
bool palette_frame_step(Palette& p, const PaletteEnv& env, float dt);

// ---- The third-party notices page ----

// The notices page's HTML: the libraries folvin links and their licences.
std::string third_party_notices_html();
// A folder only this user can enter: "$XDG_RUNTIME_DIR/folvin", else "folvin-<uid>" (mode 0700,
// owned by us, not a link) under the temporary folder.
std::expected<std::filesystem::path, int> private_runtime_folder();
// Writes "folvin-third-party-notices.html" into the private folder through a temporary file renamed
// over it; gives its path.
std::expected<std::filesystem::path, int> write_third_party_notices();

// Removes every tagged path that no longer exists; gives how many.
std::size_t clean_stale_tag_references();

}  // namespace folvin::palette
