#pragma once
// What the context menu and its menu thread say to each other: the target the menu acts on, the items
// the thread offers, the requests the UI sends, the replies it gets, and the request channel, which
// tells the thread when the menu has gone (the UI dropped its sending end).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "files/channel.h"
#include "files/picked_items.h"

namespace folvin::menus {

// The entries the menu was opened on, in the order the press collected them (never empty), and the
// same items as they were picked (files/picked_items.h; empty: the paths alone), for the commands that
// act on them.
struct SelectionTarget {
    std::vector<std::filesystem::path> paths;
    std::vector<files::PickedItem> picked;
};
// The folder under an empty spot of a pane (an existing absolute folder).
struct BackgroundTarget {
    std::filesystem::path folder;
};
using MenuTarget = std::variant<SelectionTarget, BackgroundTarget>;

// The menu's own commands (codes; requests name a command by its position in the thread's list).
enum class ShellMenuCommand : std::uint8_t {
    open = 0,
    open_with = 1,
    copy = 2,
    cut = 3,
    copy_path = 4,
    delete_items = 5,
    properties = 6,
    paste = 7,
    new_folder = 8,
    open_in_file_manager = 9,
    open_in_terminal = 10,
    open_with_application = 11,  // a row of the application chooser under "Open With"
};

// One item the thread offers.
struct NativeMenuItem {
    bool separator = false;
    bool native_submenu = false;  // its items are asked for with ExpandSubmenu
    std::uint64_t submenu_handle = 0;
    std::uint32_t position = 0;
    std::string label;
    std::optional<std::uint32_t> command_id;  // position in the thread's own-command list
    bool enabled = true, checked = false, is_default = false;
};

struct ExpandSubmenu {
    std::uint64_t request_id = 0;
    std::uint64_t submenu_handle = 0;
    std::uint32_t position = 0;
};
struct InvokeCommand {
    std::uint32_t command_id = 0;
};
struct InvokeByName {
    std::string name;
};
using MenuRequest = std::variant<ExpandSubmenu, InvokeCommand, InvokeByName>;

struct RootReply {
    std::vector<NativeMenuItem> items;
};
struct SubmenuReply {
    std::vector<NativeMenuItem> items;
    std::uint64_t request_id = 0;
};
using NativeMenuReply = std::variant<RootReply, SubmenuReply>;

// The request channel. The UI's end is move-only and closes the channel when dropped; the thread's
// end then receives what was sent before and then learns that the channel is closed.
struct RequestQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<MenuRequest> queue;
    bool closed = false;
};

struct RequestSender {
    std::shared_ptr<RequestQueue> queue;

    RequestSender() = default;
    explicit RequestSender(std::shared_ptr<RequestQueue> q) : queue(std::move(q)) {}
    RequestSender(RequestSender&&) noexcept = default;
    RequestSender& operator=(RequestSender&& other) noexcept {
        if (this != &other) {
            close();
            queue = std::move(other.queue);
        }
        return *this;
    }
    RequestSender(const RequestSender&) = delete;
    RequestSender& operator=(const RequestSender&) = delete;
    ~RequestSender() { close(); }

    // Never blocks; false when there is no channel.
    bool send(MenuRequest request) const;
    void close();
};

struct RequestReceiver {
    std::shared_ptr<RequestQueue> queue;
    // The next request, waiting for it; none once the channel is closed and empty.
    std::optional<MenuRequest> recv();
};

// The UI's two ends, kept by the open context menu.
struct MenuChannels {
    RequestSender requests;
    files::Receiver<NativeMenuReply> replies;
};

}  // namespace folvin::menus
