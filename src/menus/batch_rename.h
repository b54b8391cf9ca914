#pragma once
// Batch rename: the selected files of the focused pane get new names from a regular expression and a
// replacement, shown in the details list while the user types, with hand-typed names for single rows,
// and are renamed together as one undoable step.
//
// A new name is applied only when its destination is free or is held by a file of the same rename
// that moves away (a swap or a chain); rows that keep their names (unchanged, invalid, in conflict)
// keep holding them. Names are compared exactly, as the file system does, and the file holding a name
// is found by its identity, so a case-only rename of a file itself is allowed and a distinct file whose
// name differs only in case is never taken for it.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "files/file_ops.h"
#include "panes/moved_paths.h"
#include "render/text.h"
#include "ui/text_field.h"
#include "ui/text_shaper.h"

namespace re2 {
class RE2;
}

namespace folvin::menus {

// ---- The pattern ----

// The pattern in the engine's spelling: a named group written (?<name>…) becomes (?P<name>…); nothing
// inside a character class or after a backslash is touched.
std::string rewrite_named_groups(std::string_view pattern);

// A compiled pattern (Unicode-aware, case-sensitive unless it sets the i flag, no look-around and no
// backreferences); empty when it does not compile.
struct BatchPattern {
    std::shared_ptr<const re2::RE2> re;
    static BatchPattern compile(std::string_view pattern);
    bool ok() const { return re != nullptr; }
};

// Every non-overlapping match, left to right, replaced: $1 or ${1} by number, $name or ${name} by name
// (unbraced, the longest run of letters, digits and underscores), a group that did not take part or
// does not exist inserts nothing, $$ inserts one $, and any other $ stays as it is. An empty match
// never directly follows the previous match.
std::string replace_all(const BatchPattern& pattern, std::string_view text, std::string_view replacement);

// ---- Rows and the dialog ----

// `unsupported`: the old name is not UTF-8, so neither the pattern nor a typed name can stand for it
// ("can't be renamed here"); the row keeps its name.
enum class RenameStatusKind : std::uint8_t { unchanged = 0, will_rename = 1, invalid = 2, conflict = 3, unsupported = 4 };

struct RenameStatus {
    RenameStatusKind kind = RenameStatusKind::unchanged;
    std::string new_name;  // for will_rename
    bool operator==(const RenameStatus&) const = default;
};

struct FileIdentity {
    std::uint64_t dev = 0, ino = 0;
    bool operator==(const FileIdentity&) const = default;
};
struct FileIdentityHash {
    std::size_t operator()(const FileIdentity& f) const noexcept {
        return static_cast<std::size_t>(f.ino * 0x9E3779B97F4A7C15ull ^ f.dev);
    }
};

struct BatchRenameRow {
    render::TextLabel label;  // the proposal, shaped; empty until the row changes
    std::filesystem::path path;
    std::string old_name;
    std::optional<std::string> manual_name;
    RenameStatus status;
    bool changed = false;
    bool valid = true;
    std::optional<FileIdentity> identity;  // of the file when the rows were built
    bool renamable = true;                 // the old name is UTF-8
};

struct BatchRenameDialog {
    ui::TextField pattern_field;
    ui::TextField replacement_field;
    render::TextLabel status_label;
    render::TextLabel cancel_label, apply_label;
    render::TextLabel pattern_hint, replacement_hint;
    std::optional<ui::InlineRename> row_editor;
    std::vector<BatchRenameRow> rows;
    std::optional<std::filesystem::path> fallback_path;
    std::unordered_map<std::string, std::size_t> row_index;  // path bytes → row
    std::uint64_t generation = 0;
    std::uint64_t total = 0, conflicts = 0, to_rename = 0;
    std::uint64_t unsupported = 0;  // rows whose names are not UTF-8
    std::uint32_t leaf = 0;
    // What the rows follow: the tab's listings (the count of their changes) and the target paths they
    // were last built for. A change of the listings keeps the rows; a change of the targets rebuilds them.
    std::uint64_t listing = 0;
    std::vector<std::string> followed;  // path bytes, sorted
    // The rows' items as they were picked (the glue takes them from the pane as the renames are applied):
    // the renames of items whose paths other items hold by then are left out.
    std::vector<files::PickedItem> picked;
    bool focus_replacement = false;
    bool bad_pattern = false;

    // The row of a path, if it has one.
    const BatchRenameRow* row_of(std::string_view path_bytes) const;
};

// One row per target (file name, path) in order, duplicates dropped; each row takes the manual name
// kept for its path.
std::pair<std::vector<BatchRenameRow>, std::unordered_map<std::string, std::size_t>> build_batch_rename_rows(
    const std::vector<std::pair<std::string, std::filesystem::path>>& targets,
    const std::unordered_map<std::string, std::string>& manual_names);

// A new dialog over the targets (none without a target): empty fields, the focus on the pattern, the
// labels in the current language, and the preview computed.
std::optional<BatchRenameDialog> make_batch_rename_dialog(
    const std::vector<std::pair<std::string, std::filesystem::path>>& targets,
    std::optional<std::filesystem::path> fallback, std::uint32_t leaf, std::uint64_t generation,
    const ui::TextShaper& shaper);

// A row's proposal: its manual name, else the pattern's replacement of its old name (when the pattern
// compiles), else its old name.
std::string batch_rename_new_name(const BatchRenameDialog& dialog, std::size_t row);
std::string batch_rename_new_name(const BatchRenameDialog& dialog, std::size_t row, const BatchPattern& pattern);

// Recomputes every row's proposal and status and the status line.
void update_batch_rename_preview(BatchRenameDialog& dialog, const ui::TextShaper& shaper);

// Keeps the rows in step with the pane, given its targets and the count of changes of its listings. When
// a folder of it was listed again or changed (a change on disk, a reload), the rows of the paths that still exist stay,
// hand-typed names and all, and the rows of the paths that are gone go, whatever the reload did to
// the selection; the targets of that moment are then the ones followed. Otherwise, when the targets
// differ from the ones followed, the rows are rebuilt for them, keeping the hand-typed names of the
// paths that stay. True when the rows changed.
bool sync_batch_rename_rows(BatchRenameDialog& dialog,
                            const std::vector<std::pair<std::string, std::filesystem::path>>& targets,
                            std::uint64_t listing, const ui::TextShaper& shaper);

// Items renamed on disk while the dialog is open (by another program, or folders above the rows): each
// row in or of a renamed item follows it to its new path, a renamed item's row under its new name with
// its hand-typed name, and the row editor with it; then the preview is computed again. True when a row
// moved.
bool follow_batch_rename_moves(BatchRenameDialog& dialog, const panes::PathMoves& moves, const ui::TextShaper& shaper);

// Closes the row editor and keeps its trimmed text as the row's manual name (none when it equals the old
// name); false without an editor.
bool commit_batch_rename_row(BatchRenameDialog& dialog, const ui::TextShaper& shaper);
// Opens the row editor on a row's path with its current proposal; false when the path has no row or
// its name is not UTF-8.
bool open_batch_rename_row_editor(BatchRenameDialog& dialog, const std::filesystem::path& path,
                                  const ui::TextShaper& shaper);

// Backspace in the row editor, else in the focused field (then the preview); true when anything changed.
bool batch_rename_backspace(BatchRenameDialog& dialog, const ui::TextShaper& shaper);
// Typed text for the row editor, else the focused field (then the preview).
bool batch_rename_insert(BatchRenameDialog& dialog, std::string_view text, const ui::TextShaper& shaper);

// The focused field: the row editor's, else the replacement or the pattern.
ui::TextField& batch_rename_focused_field(BatchRenameDialog& dialog);

// The renames apply would make: (source, destination) of every row that will be renamed, in row order.
std::vector<files::RenamePair> batch_rename_plan(const BatchRenameDialog& dialog);

// Applies the renames when the preview allows it (a good pattern, no conflict, something to rename):
// renames the planned pairs (never replacing anything), pushes one undo record of the done pairs and the
// renamed feedback. None when nothing was applied (the dialog then stays open).
std::optional<files::RenameOutcome> run_batch_rename(BatchRenameDialog& dialog, const ui::TextShaper& shaper);
// The most renames a plan may hold to be applied on the UI thread between two frames: a rename on a local
// disk takes some tens of microseconds (stats of its names and the rename), after the plan's journal is
// flushed.
inline constexpr std::size_t kRenamesInAFrame = 64;

// Whether applying the plan would keep the window from its next frame, so that a worker applies it: one
// of its items lies on a file system reached through a program or the network (a USB stick mounted
// through FUSE, where fusefat takes tens of milliseconds a file and moves a renamed folder entry by entry;
// a share that may hang), or it holds more than kRenamesInAFrame renames.
bool batch_rename_runs_on_worker(const std::vector<files::RenamePair>& plan);

// Applies the renames as run_batch_rename does, on the "file-rename" thread, when the plan is work for a
// worker (batch_rename_runs_on_worker); its end is told as run_batch_rename tells it, the toast with its
// Undo. Its plan is announced as it starts (files::announce_renames) and the renames done are noted for
// the UI (files::note_renames), so that the rows follow them. False, and nothing started, when the renames
// cannot be applied or are work for the UI thread.
bool spawn_batch_rename(BatchRenameDialog& dialog, const ui::TextShaper& shaper, files::WakeFn wake);

// ---- The bar above the pane's bottom bar ----

struct BatchRenameBarLayout {
    float y0 = 0;      // the bar's top, relative to the leaf
    float height = 30;
    float width = 0;
    float apply_x = 0, cancel_x = 0, buttons_y = 0;  // both 60 × 22
    float status_x = 0, status_baseline = 0;
    float status_w = 0;  // the most the status line may take; it is cut with the ellipsis beyond
    float field_w = 0, fields_y = 0, field_h = 24, centre_y = 0;
    float pattern_x = 8, pattern_text_x = 14, text_w = 0;
    float arrow_x = 0;  // the arrow's centre
    float replacement_x = 0, replacement_text_x = 0;
};

// W and H the leaf's size, reveal the bottom bar's, status_w the status label's width. In a pane too narrow
// for the fields beside the buttons the bar takes two lines: the fields, then the status line and the
// buttons.
BatchRenameBarLayout batch_rename_bar_layout(float leaf_w, float leaf_h, float reveal, float status_w);
// The bar's height in a leaf of that width: one line of 30, or two.
float batch_rename_bar_height(float leaf_w);

enum class BatchBarHit : std::uint8_t { none = 0, apply = 1, cancel = 2, pattern = 3, replacement = 4, bar = 5 };

// What a point (relative to the leaf) hits; none outside the bar.
BatchBarHit batch_rename_bar_hit(const BatchRenameBarLayout& layout, float lx, float ly);

// Whether Apply would do anything (a good pattern, no conflict, something to rename).
bool batch_rename_can_apply(const BatchRenameDialog& dialog);

struct BatchBarDraw {
    float leaf_x = 0, leaf_y = 0;
    const render::TextLabel* ellipsis = nullptr;
    const render::TextLabel* arrow_hint = nullptr;
    std::uint16_t font_px = 14;
    BatchBarHit hovered = BatchBarHit::none;
};

// Draws the bar onto the layer (the caller clips it to the leaf).
void draw_batch_rename_bar(ui::FrameLayer& layer, const BatchRenameDialog& dialog, const BatchRenameBarLayout& layout,
                           const settings::ThemeColors& theme, const BatchBarDraw& args);

}  // namespace folvin::menus
