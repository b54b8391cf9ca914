/*
 * Turns the release of an in-window file drag into a paste, either at once or after a choice in a
 * popup. The release handler resolves the folder under the pointer, takes the gesture and dragged
 * paths out of the UI state, then starts the paste or parks the drop in `pending_drop` and opens
 * the popup. The popup's press handler takes that parked drop and starts the paste or forgets it.
 * `touched_folders` is filled at the release, before either route, and cleared again when the
 * popup is left without a choice.
 */
#include "app/input/file_drop.h"

#include <algorithm>
#include <utility>

#include "app/input/pointer_gesture.h"
#include "app/input/pointer_hover.h"
#include "files/file_ops.h"
#include "panes/pane_hit.h"
#include "panes/views/view_pointer.h"
#include "settings/settings_values.h"

namespace folvin::app {

namespace fs = std::filesystem;

std::vector<files::PickedItem> dragged_items(const UiState& ui, std::uint32_t source_leaf, std::size_t source_tab,
                                            const std::vector<fs::path>& paths) {
    // The leaf and tab are looked up afresh because either can be gone by now; the index test
    // keeps a stale tab number from reading past the end.
    const panes::PaneLeaf* leaf = ui.panes.root.find_leaf(source_leaf);
    if (!leaf || source_tab >= leaf->tabs.size()) return files::picked_paths(paths);
    return leaf->tabs[source_tab].picked_items(paths);
}

std::optional<fs::path> drag_source_folder(const UiState& ui, std::uint32_t source_leaf, std::size_t source_tab) {
    const panes::PaneLeaf* leaf = ui.panes.root.find_leaf(source_leaf);
    if (!leaf || source_tab >= leaf->tabs.size()) return std::nullopt;
    return leaf->tabs[source_tab].location;
}

std::optional<panes::FileDropTarget> file_drop_target(const UiState& ui, std::size_t source_tab,
                                                      std::uint32_t source_leaf, std::uint32_t w, std::uint32_t h) {
    const float x = static_cast<float>(ui.cursor_x), y = static_cast<float>(ui.cursor_y);
    const panes::LeafRect* r = panes::leaf_at(hover_layout(ui, w, h), x, y);
    if (!r) return std::nullopt;
    const panes::PaneLeaf* leaf = ui.panes.root.find_leaf(r->id);
    if (!leaf) return std::nullopt;
    auto target = panes::file_drop_candidate(*leaf, *r, static_cast<float>(w), x, y);
    // An empty source folder is passed on when the source tab is gone, so the check still runs on
    // the target and the paths.
    if (!target ||
        !panes::check_file_drop_target(*target, ui.dragged_paths, drag_source_folder(ui, source_leaf, source_tab)))
        return std::nullopt;
    return target;
}

bool drop_dragged_files(UiState& ui, std::uint32_t w, std::uint32_t h) {
    const PointerGesture g = ui.gesture;
    // Must run before the dragged paths are taken below: the target check reads them from
    // `ui.dragged_paths`.
    const std::optional<panes::FileDropTarget> target =
        g.started ? file_drop_target(ui, g.index, g.target, w, h) : std::nullopt;
    const std::optional<fs::path> source = drag_source_folder(ui, g.target, g.index);
    ui.gesture = PointerGesture{};
    ui.sidebar.file_drop_row.reset();
    std::vector<fs::path> paths = std::exchange(ui.dragged_paths, {});
    if (!g.started) return false;
    std::vector<files::PickedItem> items = dragged_items(ui, g.target, g.index, paths);
    // A started drag counts as handled even when it lands nowhere. The empty test also matters to
    // the next check, since `all_of` is true for an empty list.
    if (!target || paths.empty()) return true;
    // Every dragged item holds the target (a folder dropped onto its own subfolder): no choice is
    // offered, and the paste's own report says at once why nothing was pasted.
    if (std::all_of(paths.begin(), paths.end(), [&](const fs::path& p) { return files::lies_inside_item(target->folder, p); })) {
        files::push_op_feedback(files::OpFeedbackKind::pasted, 0, paths.size(), 0, 0, paths.size());
        return true;
    }
    ui.touched_folders = panes::drop_touched_folders(target->folder, source, paths);
    // Ctrl is read from the copy `g`, as `ui.gesture` has already been reset.
    const settings::DragAction action = g.ctrl ? settings::DRAG_ACTION_CTRL.load() : settings::DRAG_ACTION_PLAIN.load();
    if (action == settings::DragAction::copy || action == settings::DragAction::move) {
        files::spawn_paste_picked(target->folder, std::move(items), action == settings::DragAction::move, ui.wake);
        return true;
    }
    // Any other setting asks first: the paths and their picked items wait here until the popup is
    // answered.
    ui.pending_drop = panes::PendingDrop{target->folder, std::move(paths), std::move(items)};
    ui.drop_choice.open_at(static_cast<float>(ui.cursor_x), static_cast<float>(ui.cursor_y));
    return true;
}

bool drop_choice_press(UiState& ui, std::uint32_t w, std::uint32_t h) {
    if (!ui.drop_choice.open) return false;
    const panes::DropChoiceHit hit = ui.drop_choice.is_outside(static_cast<float>(ui.cursor_x),
                                                               static_cast<float>(ui.cursor_y), static_cast<float>(w),
                                                               static_cast<float>(h));
    // Taken whichever way the press goes, so one drop cannot be started twice.
    std::optional<panes::PendingDrop> drop = std::exchange(ui.pending_drop, std::nullopt);
    ui.drop_choice.close();
    const bool copy = !hit.outside && hit.row == panes::kDropChoiceCopy;
    const bool move = !hit.outside && hit.row == panes::kDropChoiceMove;
    if ((copy || move) && drop) {
        // The picked items are used only when there is one per path; with 3 paths and 2 items, all
        // 3 are picked again from the paths.
        std::vector<files::PickedItem> items =
            drop->items.size() == drop->paths.size() ? std::move(drop->items) : files::picked_paths(drop->paths);
        files::spawn_paste_picked(std::move(drop->folder), std::move(items), move, ui.wake);
    }
    else
        ui.touched_folders.clear();
    return true;
}

bool drop_choice_hover(UiState& ui, std::uint32_t w, std::uint32_t h) {
    const panes::DropChoiceHit hit = ui.drop_choice.is_outside(static_cast<float>(ui.cursor_x),
                                                               static_cast<float>(ui.cursor_y), static_cast<float>(w),
                                                               static_cast<float>(h));
    // Outside the popup there is no row, so leaving it from a row clears the highlight and reports
    // a change, while moving within one row reports none.
    const std::optional<std::size_t> row = hit.outside ? std::nullopt : std::optional<std::size_t>(hit.row);
    if (row == ui.drop_choice.hovered_row) return false;
    ui.drop_choice.hovered_row = row;
    return true;
}

}  // namespace folvin::app
