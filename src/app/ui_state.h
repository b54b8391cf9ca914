#pragma once
// UiState: the one root of everything the interface shows or remembers between events. Each member is a
// record of the subsystem that owns and changes it (the pane tree, the sidebar, the palette, menus,
// toasts, the tooltip, hover and gesture marks), plus the worker channels through which background work
// reports back and the lists where the wake handler parks results until the flush applies them.
//
// Built once the window exists (UiState::make), then read and changed on the UI thread only. Workers get
// clones of a channel's sender and the wake function, never the record.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "files/channel.h"
#include "files/entry.h"
#include "files/folder_watch.h"
#include "files/listing_job.h"
#include "files/op_feedback.h"
#include "files/search.h"
#include "menus/batch_rename.h"
#include "menus/context_menu.h"
#include "palette/palette.h"
#include "panes/details_list.h"
#include "panes/drop_choice.h"
#include "panes/moved_paths.h"
#include "panes/pane_tree.h"
#include "panes/path_keys.h"
#include "panes/tab_jobs.h"
#include "panes/views/folder_thumbs.h"
#include "preview/preview_cache.h"
#include "render/text.h"
#include "sidebar/sidebar_model.h"
#include "ui/text_field.h"
#include "ui/toasts.h"
#include "ui/tooltip.h"
#include "ui/ui_labels.h"
#include "ui/window_chrome.h"

namespace folvin::app {

// ---- Messages of the worker channels (the producers' records where their subsystems have none yet) ----

// Folder statistics of one entry of one tab (by the tab's load generation).
using DirStatsUpdate = files::DirStatsUpdate;

// A result of the expansion channel: bytes and a key (nothing in this system sends one yet).
struct ExpandedMessage {
    std::string bytes;
    std::uint64_t key = 0;
};

// A channel's two ends: workers get clones of the sender, the wake handler drains the receiver.
template <class T>
struct WorkerChannel {
    files::Receiver<T> rx;
    files::Sender<T> sender() const { return rx.sender(); }
};

// ---- Records whose subsystems fill them in later; here only what the frame and the flush read ----

// A pointer gesture under way (dividers, columns, scrollbars, marquee, drags); none = 255. `target` is
// the split id of a divider drag, else the leaf id; the other fields belong to the kinds that use them.
struct PointerGesture {
    std::uint8_t kind = 255;
    std::uint32_t target = 0;
    std::size_t index = 0;           // tab press, file drag: the tab index
    float press_x = 0, press_y = 0;  // window coordinates of the press
    float offset = 0;                // grab offset, or the grabbed column's width at the press
    ui::Rect rect;                   // divider drag: the split's rect
    std::array<float, 5> widths{};   // column resize: the five column widths at the press
    std::uint8_t column = 0;         // header press, column resize: the column code
    bool across = false;             // divider drag: the bar runs across (top and bottom panes)
    bool started = false;            // the drag has passed its start distance
    bool ctrl = false;               // the ctrl flag of the press
    std::array<float, 2> pan{};      // preview pan: the pan at the press
    float scroll = 0;                // preview pan: the PDF scroll at the press
    bool active() const { return kind != 255; }
};

// Renames a worker announced (files::announce_renames), as the tabs follow them. The UI lets go of them
// only after following the renames the worker noted: it looks at the worker's `renamed` flag before it
// takes them (seen_ended), and forgets the plan after.
struct RenamesFollowed {
    files::RenamesUnderWay run;
    bool seen_ended = false;
};

struct UiState {
    // ---- Owned records, in release order ----
    panes::PaneTree panes;
    sidebar::Sidebar sidebar;
    ui::WindowMenu window_menu;
    std::optional<ui::InlineRename> rename_editor;
    std::optional<files::PickedItem> rename_picked;  // the item the box renames, as it was picked
    std::optional<std::filesystem::path> pending_slow_rename;
    palette::Palette palette;
    // The context menu, and the path its named commands (rename, batch rename) act on.
    menus::ContextMenu context_menu;
    std::optional<std::filesystem::path> menu_primary_path;
    // The batch-rename dialog and the folder its pane showed when it opened.
    std::optional<menus::BatchRenameDialog> batch_rename;
    std::filesystem::path batch_rename_location;
    // Renames a worker applies (a batch rename, an undo of renames): the tabs' rows follow them meanwhile
    // (Tab::renames_under_way).
    std::vector<RenamesFollowed> batch_renames_under_way;
    ui::UiLabels labels;
    std::array<render::TextLabel, 10> column_headers;  // the details columns, then the drive columns
    std::array<render::TextLabel, 10> column_headers_short;  // their shorter forms for narrow cells
    panes::PaneHover pane_hover;
    std::unordered_map<files::IconKey, std::uint32_t, files::IconKeyHash> icon_slots;

    WorkerChannel<DirStatsUpdate> dir_stats_chan;
    std::vector<DirStatsUpdate> parked_dir_stats;
    WorkerChannel<ExpandedMessage> expanded_chan;  // unbounded, as every channel here
    std::vector<ExpandedMessage> parked_expanded;
    files::WakeFn wake;
    WorkerChannel<files::ChildListing> children_chan;
    std::vector<files::ChildListing> parked_children;
    WorkerChannel<files::FolderWatchMessage> dir_watch_chan;
    // The watch of the shown folders by change events (none where the system offers none); it
    // reports through dir_watch_chan.
    std::shared_ptr<files::FolderMonitor> folder_monitor;
    WorkerChannel<files::SearchMessage> search_chan;  // parked in the sidebar's search record
    // The folders a drop from a file drag touched: reloaded when the operation reports changed files.
    std::vector<std::filesystem::path> touched_folders;
    // Renames already followed (carry_renamed_items, the watch's reports): the watch reports a rename
    // once for every tab that follows its folder, and this program's own renames too; each is followed
    // once.
    panes::WatchedRenames watched_renames;
    // The popup that asks whether dropped files are copied or moved, and the drop it holds meanwhile.
    panes::DropChoiceMenu drop_choice;
    std::optional<panes::PendingDrop> pending_drop;
    std::optional<std::string> pending_title;
    // The graphics-adapter switch asked for: the wanted adapter's name, none for the automatic choice.
    std::optional<std::optional<std::string>> adapter_switch_request;
    // Files dragged out of the window, carried out after the event (the pointer's file drag sets it).
    std::optional<std::vector<std::filesystem::path>> drag_out_request;
    std::vector<files::PickedItem> drag_out_items;  // the same items as their tab has them picked
    panes::DirStatsCache dir_stats_cache;
    // The last folder count asked before the changes known now were taken in (last_count_asked): a count
    // asked since reads every folder after them.
    std::uint64_t counts_asked_before_changes = 0;
    std::optional<ui::Tooltip> tooltip;
    ui::ToastList toasts;
    // Preview caches, their channels and parked results, the PDF password box and page field.
    preview::PreviewState preview;
    panes::FolderThumbCache folder_thumbs;
    // The folders whose thumbnails the last frame showed or asked for: the folder watch follows their
    // names, so that a picture added to one shows.
    std::vector<std::filesystem::path> shown_thumb_folders;
    // The pictures those thumbnails drew, with their stamps: the ticks compare them where no events
    // watch their folders (a picture written in place moves neither its folder's time nor its names).
    std::vector<panes::ShownPicture> shown_thumb_pictures;
    WorkerChannel<panes::FolderThumbMessage> folder_thumb_chan;

    // ---- Plain fields ----
    double cursor_x = 0, cursor_y = 0;  // logical pixels
    PointerGesture gesture;
    std::vector<std::filesystem::path> dragged_paths;  // what a file drag carries
    std::vector<std::filesystem::path> marquee_base;   // the selection a ctrl marquee adds to
    panes::PathSet marquee_base_keys;                    // that selection with its loaded descendants, as keys
    std::vector<std::string> marquee_row_keys;           // the rows the marquee spanned at its last move
    std::uint32_t hovered_bottom_bar_leaf = 0;           // the leaf of hovered_bottom_bar
    std::uint8_t hovered_bottom_bar = 255;               // a panes::BottomBarHit code, 255 none
    std::optional<std::uint32_t> hovered_view_popup_leaf;  // the leaf whose open view popup holds the pointer
    // The pointer resting on a closed view popup's button: its leaf and the frame time spent there.
    std::optional<std::uint32_t> view_dwell_leaf;
    float view_dwell_time = 0;
    // The button of a popup that was open while the pointer was on it: no hover-open there until the
    // pointer has left it (a press that closed the popup does not see it open again by itself).
    std::optional<std::uint32_t> view_dwell_blocked;
    std::uint8_t hovered_caption_button = ui::kNoCaptionButton;
    std::optional<std::uint32_t> hovered_divider;
    std::optional<std::uint32_t> hovered_scrollbar;
    float layout_width = 0;
    float sidebar_width_grab = 0;  // the sidebar-width drag's grab offset (gesture kind 5)
    // The focused leaf and its location as the last frame saw them (Recents follow navigations).
    std::uint32_t recents_leaf = 0;
    std::filesystem::path recents_location;
    bool press_shift = false, press_ctrl = false;
    bool window_maximized = false;
    bool quit_requested = false;

    // The record as the first resume builds it: `panes` is the restored tree (or one leaf), the labels
    // are shaped in the current language, the channels are fresh. The sidebar takes `bookmark_rows`
    // when they were made beforehand.
    static std::unique_ptr<UiState> make(const ui::TextShaper& shaper, panes::PaneTree panes, float layout_width,
                                         files::WakeFn wake,
                                         std::optional<sidebar::BookmarkRows> bookmark_rows = std::nullopt);
    UiState() = default;
    UiState(const UiState&) = delete;
    UiState& operator=(const UiState&) = delete;
    ~UiState();

    std::uint32_t focused_leaf() const { return panes.focused_leaf_id; }
    // Entries of the focused leaf's active tab.
    std::size_t focused_entry_count() const;
    // The fixed labels as the pane leaves draw them.
    panes::LeafLabels leaf_labels() const;
    // Rebuilds the texts that follow the language (window menu, view names, headers, prompts).
    void relabel_language(const ui::TextShaper& shaper);
    // Rebuilds every text after a change of font, font size or spacing: the language's texts, then every
    // tab's labels; `ratio` (new row height ÷ old) scales the list scroll offsets.
    void relabel_all(const ui::TextShaper& shaper, float ratio);
    // Closes the drop-choice popup and forgets the drop it held.
    void close_drop_choice();
    // Ends the pointer gesture without its release: nothing is dropped, sorted or moved, and what the
    // gesture carried (dragged files, the marquee's base, the dragged header, the Tags drop mark) goes
    // with it. True when a gesture was under way.
    bool drop_gesture();
    // Whether anything waits for the flush.
    bool anything_parked() const;
    // The senders, wake function and statistics cache the tabs' background jobs use.
    panes::TabJobLinks job_links() const {
        return {dir_stats_chan.sender(), children_chan.sender(), dir_watch_chan.sender(), wake, &dir_stats_cache,
                folder_monitor.get()};
    }
};

using sidebar::sidebar_width_from_setting;

}  // namespace folvin::app
