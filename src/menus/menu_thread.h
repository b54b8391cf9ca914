#pragma once
// The menu thread ("ctxmenu-native"): one per opened context menu. It builds the menu's own
// commands for the target, sends them to the UI, then carries out the requests until the UI drops its
// end of the request channel (the menu closed). The commands reach the desktop through the platform
// layer: the default application, the portal's application chooser (or GIO's applications, listed
// as a submenu of "Open With"), the file manager's properties dialog and folder window, a terminal; and
// the file clipboard and file operations of the file model.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "files/op_feedback.h"
#include "menus/menu_protocol.h"

namespace folvin::menus {

// Starts a named thread running the body; false when it could not be started.
using ThreadStarter = std::function<bool(std::string name, std::function<void()> body)>;

enum class SpawnError : std::uint8_t {
    bad_target = 0,       // an empty selection, or a folder that is empty, relative or not a folder
    thread_failed = 1,    // the thread could not be started
};

// Creates both channels and starts the thread for the target; the UI's ends, or why not. A background
// target must be an existing absolute folder (an empty or relative one would make New Folder and the
// terminal act in the program's working directory). `start` is the platform's named thread by default.
std::expected<MenuChannels, SpawnError> spawn_native_menu_thread(MenuTarget target, files::WakeFn wake,
                                                                 ThreadStarter start = {});

// The handle of the "Open With" submenu when no portal runs (its items are GIO's applications).
inline constexpr std::uint64_t kOpenWithHandle = 1;

// One command of the thread's own list; the application id only for a chooser row.
struct OwnCommand {
    ShellMenuCommand code = ShellMenuCommand::open;
    std::string app_id;
};

// Appends the code to the own list and an enabled own item with that position as its command id.
void push_native_item(std::vector<NativeMenuItem>& items, std::vector<OwnCommand>& own, std::string label,
                      bool is_default, ShellMenuCommand code, std::string app_id = {});

// The root items for a target, in the current language. `has_files_on_clipboard` and
// `portal_available` are asked once, when the menu opens.
std::vector<NativeMenuItem> build_root_items(const MenuTarget& target, std::vector<OwnCommand>& own,
                                             bool has_files_on_clipboard, bool portal_available);

// Carries out one own command for the target (on the calling thread).
void run_own_command(const OwnCommand& command, const MenuTarget& target, const files::WakeFn& wake);

// The thread body.
void native_context_menu_main(MenuTarget target, RequestReceiver requests, files::Sender<NativeMenuReply> replies,
                              files::WakeFn wake);

// The label of a command in the current language.
std::string command_label(ShellMenuCommand code);

}  // namespace folvin::menus
