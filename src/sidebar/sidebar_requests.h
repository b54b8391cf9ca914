#pragma once
// What the sidebar's input handlers need from the window and what they ask of it. The sidebar
// changes only its own record and the process-wide stores; everything that touches the panes, the
// window title or the toast list comes back as requests, which the window carries out in order.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "settings/session.h"
#include "ui/text_shaper.h"
#include "ui/toasts.h"

namespace folvin::sidebar {

// The toast action that restores the last deleted tag (undo_deleted_tag).
inline constexpr std::uint8_t TOAST_UNDO_DELETED_TAG = 40;

struct SidebarEnv {
    const ui::TextShaper* shaper = nullptr;
    float window_height = 0;
    double now = 0;  // seconds, for double clicks
    // The focused leaf's active tab's location.
    std::filesystem::path focused_location;
    // The window as a layout description (the pane tree's capture); none leaves a start page.
    std::function<settings::LayoutNode()> capture_window;

    const ui::TextShaper& text() const { return *shaper; }
};

// The focused tab goes to the location as a new history step and its leaf's folder statistics load.
struct GoToRequest {
    std::filesystem::path location;
};
// A new tab of the focused pane at the folder (a lone start-page tab is dropped); with `focus`,
// that entry is focused and scrolled into view.
struct OpenInNewTabRequest {
    std::filesystem::path folder;
    std::optional<std::filesystem::path> focus;
};
// The window is rebuilt from the layout.
struct RebuildWindowRequest {
    settings::LayoutNode layout;
};
// The tabs showing tag views take their titles again.
struct RetitleTagTabsRequest {};
struct WindowTitleRequest {
    std::string title;
};
struct ToastRequest {
    ui::ToastKind kind = ui::ToastKind::info;
    std::string text;
    std::uint8_t action = ui::kNoToastAction;  // TOAST_UNDO_DELETED_TAG for the delete's "Undo"
};
// The sidebar width gesture starts with this grab offset.
struct WidthDragRequest {
    float grab = 0;
};
// The filter field of the panes loses the keyboard focus (the search box took it).
struct UnfocusFilterRequest {};
// The hover is recomputed from the cursor.
struct RefreshHoverRequest {};

using SidebarRequest = std::variant<GoToRequest, OpenInNewTabRequest, RebuildWindowRequest, RetitleTagTabsRequest,
                                    WindowTitleRequest, ToastRequest, WidthDragRequest, UnfocusFilterRequest,
                                    RefreshHoverRequest>;

struct SidebarResult {
    bool changed = false;   // changed something: redraw
    bool consumed = false;  // the event stays with the sidebar
    std::vector<SidebarRequest> requests;

    template <class R>
    void ask(R r) {
        requests.emplace_back(std::move(r));
        changed = true;
    }
};

}  // namespace folvin::sidebar
