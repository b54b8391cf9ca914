/*
 * Builds the interface's root record, keeps its shaped texts current and resets short-lived input
 * state. UiState::make shapes the labels with one text shaper and links the channels and the wake
 * function to the folder monitor and the previews. relabel_language later replaces the texts in
 * place, and relabel_all builds on it for font changes. Pane leaves draw through pointers into
 * this record, so it must outlive their use of them.
 */
#include "app/ui_state.h"

#include <algorithm>

#include "palette/labels.h"
#include "settings/settings_values.h"

namespace folvin::app {

std::unique_ptr<UiState> UiState::make(const ui::TextShaper& shaper, panes::PaneTree panes, float layout_width,
                                       files::WakeFn wake, std::optional<sidebar::BookmarkRows> bookmark_rows) {
    auto ui = std::make_unique<UiState>();
    ui->labels = ui::UiLabels::build(shaper);
    ui->column_headers = panes::build_column_header_labels(shaper);
    ui->column_headers_short = panes::build_column_header_short_labels(shaper);
    ui->panes = std::move(panes);
    ui->sidebar = sidebar::build_sidebar(shaper, sidebar::system_storage_source(), std::move(bookmark_rows));
    // The open amount starts at its end value, so it agrees with the expanded flag from the start.
    ui->sidebar.open = ui->sidebar.expanded ? 1.0f : 0.0f;
    ui->window_menu.item_labels = ui::build_window_menu_labels(shaper);
    ui->palette = palette::Palette::make(shaper);
    ui->context_menu = menus::ContextMenu::make(shaper);
    ui->drop_choice.labels = panes::build_drop_choice_labels(shaper);
    ui->layout_width = layout_width;
    // This must come before the next two calls, which pass on ui->wake; the parameter itself is
    // spent after the move.
    ui->wake = std::move(wake);
    ui->folder_monitor = files::FolderMonitor::start(ui->dir_watch_chan.sender(), ui->wake);
    ui->preview = preview::PreviewState::make(ui->wake);
    return ui;
}

// The monitor is shared, so releasing this pointer alone would not end it while another holder
// remains. It is null where the system offers no change events.
UiState::~UiState() {
    if (folder_monitor) folder_monitor->stop();
}

std::size_t UiState::focused_entry_count() const {
    const panes::PaneLeaf* leaf = panes.root.find_leaf(panes.focused_leaf_id);
    if (!leaf || leaf->tabs.empty()) return 0;
    return leaf->active_tab().entries.size();
}

// Nothing is copied: the result points at members of this record and is valid only as long as the
// record lives.
panes::LeafLabels UiState::leaf_labels() const {
    panes::LeafLabels l;
    l.plus = &labels.plus;
    l.close = &labels.close;
    l.arrow_left = &labels.arrow_left;
    l.arrow_right = &labels.arrow_right;
    l.arrow_up = &labels.arrow_up;
    l.arrow_down = &labels.arrow_down;
    l.tri_down = &labels.chevron_down;
    l.tri_right = &labels.chevron_right;
    l.ellipsis = &labels.ellipsis;
    l.check = &labels.check;
    l.name_header = &labels.name_header;
    l.column_headers = &column_headers;
    l.column_headers_short = &column_headers_short;
    l.digits = &labels.digits;
    l.slash = &labels.slash;
    return l;
}

void UiState::relabel_language(const ui::TextShaper& shaper) {
    ui::rebuild_view_labels(labels, shaper);
    column_headers = panes::build_column_header_labels(shaper);
    column_headers_short = panes::build_column_header_short_labels(shaper);
    ui::relabel_window_menu(window_menu, shaper);
    sidebar::relabel_sidebar(sidebar, shaper);
    palette::relabel(palette, shaper);
    drop_choice.relabel(shaper);
    context_menu.relabel(shaper);
}

void UiState::relabel_all(const ui::TextShaper& shaper, float ratio) {
    relabel_language(shaper);
    // Text previews were shaped in the old font: they are read and shaped again when next shown.
    preview.text.previews.clear();
    preview.text.order.clear();
    // Runs last, after the shared labels are new. Rows growing from 20 to 30 pixels give a ratio
    // of 1.5.
    panes.root.relayout_all_tabs(shaper, ratio);
}

void UiState::close_drop_choice() {
    drop_choice.close();
    pending_drop.reset();
}

// Looks at results already parked or queued, not at messages still waiting in the channels; those
// count only once they have been drained.
bool UiState::anything_parked() const {
    return !parked_dir_stats.empty() || !parked_expanded.empty() || !parked_children.empty() ||
           sidebar.search.pending_changed || panes::dir_stats_queued(panes) || panes::resorts_due(panes) ||
           panes::changes_untaken(panes);
}

bool UiState::drop_gesture() {
    // Read before the reset below, which sets the kind back to 255. The clearing happens even with
    // no gesture under way, so a repeated call is harmless and returns false.
    const bool was = gesture.active();
    gesture = PointerGesture{};
    dragged_paths.clear();
    marquee_base.clear();
    marquee_base_keys = panes::PathSet{};
    marquee_row_keys.clear();
    pane_hover.header_drag.reset();
    sidebar.file_drop_row.reset();
    return was;
}

}  // namespace folvin::app
