/*
 * Builds the command list for one menu target on a thread of its own and runs the commands asked
 * for. Spawning checks the target, creates both channels and hands the thread its ends; the thread
 * sends the root items first, then serves requests one at a time. Items name commands by position
 * in a list the thread keeps, so that list may only grow while the thread runs. Notices, folders
 * to open and text for the clipboard do not use the reply channel: they are pushed as shell
 * results, followed by a wake if one was given.
 */
#include "menus/menu_thread.h"

#include <sys/stat.h>

#include "files/file_clipboard.h"
#include "files/file_ops.h"
#include "files/new_folder.h"
#include "files/open_file.h"
#include "menus/shell_results.h"
#include "platform/file_manager.h"
#include "platform/item_properties.h"
#include "platform/open_uri.h"
#include "platform/open_with.h"
#include "platform/terminal.h"
#include "platform/thread_name.h"
#include "settings/i18n.h"

namespace folvin::menus {

namespace fs = std::filesystem;

namespace {

std::string tr(std::string_view zh, std::string_view en) { return std::string(settings::tr(zh, en)); }

// The result is pushed before the wake, so it is already waiting when the woken side looks for it.
void notice(std::string text, const files::WakeFn& wake) {
    push_shell_result(ShellNotice{std::move(text)});
    if (wake) wake();
}

// What failed on which item, and why (the words every failure on one item has).
void failed_on(std::string_view zh, std::string_view en, const fs::path& path, const std::string& reason,
               const files::WakeFn& wake) {
    notice(files::item_failure_text(zh, en, path.native(), reason), wake);
}

bool is_folder(const fs::path& p) {
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder here; a path that cannot be
    // examined does not.
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder itself, not a link to one: what a listing shows as a folder (a link opens as a file does).
bool is_plain_folder(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Null for a background target and for an empty selection, so a caller that has tested the pointer
// may call front() on it. The pointer refers into the target and lasts only as long as the target
// does.
const std::vector<fs::path>* selection_of(const MenuTarget& t) {
    const auto* s = std::get_if<SelectionTarget>(&t);
    return s && !s->paths.empty() ? &s->paths : nullptr;
}

// The selection's items as they were picked, looked for as a command acts on them.
std::vector<files::PickedItem> picked_of(const MenuTarget& t) {
    const auto* s = std::get_if<SelectionTarget>(&t);
    if (!s) return {};
    // The picked items are used only when there is one for each path. With three paths and no
    // picked items, the list is made from the paths instead.
    return s->picked.size() == s->paths.size() ? s->picked : files::picked_paths(s->paths);
}

const fs::path* folder_of(const MenuTarget& t) {
    const auto* b = std::get_if<BackgroundTarget>(&t);
    return b ? &b->folder : nullptr;
}

// The chooser rows of "Open With" when no portal runs.
std::vector<NativeMenuItem> application_items(const fs::path& file, std::vector<OwnCommand>& own) {
    // Each expansion appends its applications to the own list and leaves earlier entries in place,
    // so ids already sent stay valid. After a root list of six commands, two applications get ids
    // 6 and 7; expanding again gives them 8 and 9.
    std::vector<NativeMenuItem> items;
    for (const platform::AppChoice& app : platform::applications_for_file(file))
        push_native_item(items, own, app.name, false, ShellMenuCommand::open_with_application, app.id);
    if (items.empty()) {
        // This row is disabled and carries no command id, so there is nothing to invoke through
        // it.
        NativeMenuItem none;
        none.label = tr("没有可用的应用程序", "No applications found");
        none.enabled = false;
        items.push_back(std::move(none));
    }
    return items;
}

}  // namespace

std::string command_label(ShellMenuCommand code) {
    switch (code) {
        case ShellMenuCommand::open: return tr("打开", "Open");
        case ShellMenuCommand::open_with: return tr("打开方式", "Open With");
        case ShellMenuCommand::copy: return tr("复制", "Copy");
        case ShellMenuCommand::cut: return tr("剪切", "Cut");
        case ShellMenuCommand::copy_path: return tr("拷贝路径", "Copy Path");
        case ShellMenuCommand::delete_items: return tr("删除", "Delete");
        case ShellMenuCommand::properties: return tr("属性", "Properties");
        case ShellMenuCommand::paste: return tr("粘贴", "Paste");
        case ShellMenuCommand::new_folder: return tr("新建文件夹", "New Folder");
        case ShellMenuCommand::open_in_file_manager: return tr("在文件管理器中打开", "Open in File Manager");
        case ShellMenuCommand::open_in_terminal: return tr("在终端中打开", "Open in Terminal");
        // Chooser rows are labelled with the application's name, so this code has no label and
        // falls through to the empty string.
        case ShellMenuCommand::open_with_application: break;
    }
    return {};
}

void push_native_item(std::vector<NativeMenuItem>& items, std::vector<OwnCommand>& own, std::string label,
                      bool is_default, ShellMenuCommand code, std::string app_id) {
    NativeMenuItem item;
    item.label = std::move(label);
    // The id is the list size before the append, which is the index the new command is about to
    // take: with three commands present it is 3. Appending first would make it point one past the
    // command.
    item.command_id = static_cast<std::uint32_t>(own.size());
    item.is_default = is_default;
    own.push_back({code, std::move(app_id)});
    items.push_back(std::move(item));
}

// Separators and the submenu row take no place in the own list, so a command id is not the item's
// row. With the portal, Copy is row 3 but command 2; without it, Copy is still row 3 but command
// 1.
std::vector<NativeMenuItem> build_root_items(const MenuTarget& target, std::vector<OwnCommand>& own,
                                             bool has_files_on_clipboard, bool portal_available) {
    std::vector<NativeMenuItem> items;
    auto own_item = [&](ShellMenuCommand c, bool is_default = false) {
        push_native_item(items, own, command_label(c), is_default, c);
    };
    auto separator = [&] {
        NativeMenuItem s;
        s.separator = true;
        items.push_back(std::move(s));
    };
    if (std::holds_alternative<SelectionTarget>(target)) {
        own_item(ShellMenuCommand::open, true);
        if (portal_available) {
            own_item(ShellMenuCommand::open_with);
        } else {
            // GIO's applications for the file, asked for when the submenu opens.
            NativeMenuItem with;
            // This row has no command id. It is recognised by its handle when an ExpandSubmenu
            // request comes back.
            with.label = command_label(ShellMenuCommand::open_with);
            with.native_submenu = true;
            with.submenu_handle = kOpenWithHandle;
            with.position = static_cast<std::uint32_t>(items.size());
            items.push_back(std::move(with));
        }
        separator();
        own_item(ShellMenuCommand::copy);
        own_item(ShellMenuCommand::cut);
        own_item(ShellMenuCommand::copy_path);
        separator();
        own_item(ShellMenuCommand::delete_items);
        separator();
        own_item(ShellMenuCommand::properties);
    } else {
        // Paste and its separator are added together, so a menu without Paste does not begin with
        // a separator.
        if (has_files_on_clipboard) {
            own_item(ShellMenuCommand::paste);
            separator();
        }
        own_item(ShellMenuCommand::new_folder);
        separator();
        own_item(ShellMenuCommand::open_in_file_manager);
        own_item(ShellMenuCommand::open_in_terminal);
    }
    return items;
}

// A command whose target is of the other kind returns without doing anything. Open, copy, cut,
// copy path and delete act on the whole selection; the two Open With commands and Properties act
// on its first item only.
void run_own_command(const OwnCommand& command, const MenuTarget& target, const files::WakeFn& wake) {
    const std::vector<fs::path>* paths = selection_of(target);
    const fs::path* folder = folder_of(target);
    switch (command.code) {
        case ShellMenuCommand::open: {
            if (!paths) return;
            // Folders open in the program itself, as a double click opens them; handing them to the
            // desktop's folder handler would start another file manager, or another folvin.
            std::vector<fs::path> folders;
            // Folders are gathered first so that they go out as one result. Selecting folder A,
            // file b and folder C pushes one result holding A and C, then launches b by itself.
            for (const fs::path& p : *paths)
                if (is_plain_folder(p)) folders.push_back(p);
            if (!folders.empty()) {
                push_shell_result(ShellOpenFolders{std::move(folders)});
                if (wake) wake();
            }
            for (const fs::path& p : *paths) {
                if (is_plain_folder(p)) continue;
                const auto uri = files::open_target_uri(p.native());
                if (!uri) continue;
                // A failed launch posts a notice and the loop goes on, so one failing item does
                // not hold back those after it.
                if (auto r = platform::launch_default_for_uri(*uri); !r)
                    failed_on("无法打开", "Could not open", p, r.error().message, wake);
            }
            return;
        }
        case ShellMenuCommand::open_with:
            if (!paths) return;
            if (auto r = platform::open_with_portal(paths->front()); !r)
                failed_on("无法选择打开方式", "Could not choose an application for", paths->front(), r.error().message,
                          wake);
            return;
        case ShellMenuCommand::open_with_application:
            if (!paths) return;
            if (auto r = platform::launch_application(command.app_id, paths->front()); !r)
                failed_on("无法打开", "Could not open", paths->front(), r.error().message, wake);
            return;
        case ShellMenuCommand::copy:
        case ShellMenuCommand::cut:
            if (!paths) return;
            // Copy and cut differ only in this flag: 1 for cut, 0 for copy.
            files::write_picked_to_clipboard(picked_of(target), command.code == ShellMenuCommand::cut ? 1 : 0);
            if (wake) wake();
            return;
        case ShellMenuCommand::copy_path: {
            if (!paths) return;
            std::string text;
            for (std::size_t i = 0; i < paths->size(); ++i) {
                // The newline goes before every path but the first, so a single path is copied
                // without a line break and the text does not end in one.
                if (i) text += '\n';
                text += (*paths)[i].string();
            }
            // The clipboard no longer holds files.
            files::clear_file_clipboard();
            push_shell_result(ShellClipboardText{std::move(text)});
            if (wake) wake();
            return;
        }
        case ShellMenuCommand::delete_items:
            if (!paths) return;
            files::spawn_delete_picked(picked_of(target), wake);
            return;
        case ShellMenuCommand::properties:
            if (!paths) return;
            if (auto r = platform::show_item_properties(paths->front()); !r) {
                // A missing service has nothing to do with the chosen item, so its notice leaves
                // the path out; other errors name the item and the reason.
                if (r.error().kind == platform::ServiceError::Kind::unavailable)
                    notice(tr("没有可用的属性服务", "No properties service is available"), wake);
                else
                    failed_on("无法显示属性", "Could not show the properties of", paths->front(), r.error().message,
                              wake);
            }
            return;
        case ShellMenuCommand::paste:
            if (!folder) return;
            files::paste_files_from_clipboard(*folder, wake);
            return;
        case ShellMenuCommand::new_folder: {
            if (!folder) return;
            auto made = files::create_new_folder(*folder, tr("未命名文件夹", "untitled folder"));
            if (!made) {
                // The failure names the parent folder, since there is no new path to show.
                failed_on("无法新建文件夹于", "Could not create a folder in", *folder, made.error().message(), wake);
                return;
            }
            // The new path is pushed before the repaint request and the wake, so the result is
            // there by the time either takes effect.
            push_shell_result(ShellFolderCreated{*made});
            files::push_op_feedback(files::OpFeedbackKind::folder_created, 1, 0);
            files::request_repaint();
            if (wake) wake();
            return;
        }
        case ShellMenuCommand::open_in_file_manager:
            if (!folder) return;
            if (auto r = platform::open_in_file_manager(*folder); !r) {
                // As with Properties, a missing service gets a general notice and other errors
                // name the folder.
                if (r.error().kind == platform::ServiceError::Kind::unavailable)
                    notice(tr("没有可用的文件管理器", "No file manager is available"), wake);
                else
                    failed_on("无法打开", "Could not open", *folder, r.error().message, wake);
            }
            return;
        case ShellMenuCommand::open_in_terminal:
            if (!folder) return;
            if (auto r = platform::open_terminal_in(*folder); !r) {
                if (r.error().kind == platform::ServiceError::Kind::unavailable)
                    notice(tr("未找到终端程序", "No terminal program was found"), wake);
                else
                    failed_on("无法在终端中打开", "Could not open a terminal in", *folder, r.error().message, wake);
            }
            return;
    }
}

void native_context_menu_main(MenuTarget target, RequestReceiver requests, files::Sender<NativeMenuReply> replies,
                              files::WakeFn wake) {
    std::vector<OwnCommand> own;
    const bool selection = std::holds_alternative<SelectionTarget>(target);
    // Each question is asked only for the kind of target whose items depend on the answer; the
    // short circuit spares a selection the clipboard read and a background the portal query.
    const bool clipboard_files = !selection && files::read_files_from_clipboard().has_value();
    const bool portal = selection && platform::open_with_portal_available(250);
    // The root items go out before the first request is read, because the ids that requests carry
    // come from this reply.
    replies.send(RootReply{build_root_items(target, own, clipboard_files, portal)});
    if (wake) wake();
    // The loop ends only when the channel is closed and empty. A command sent just before the menu
    // closes is therefore still carried out.
    while (auto request = requests.recv()) {
        if (const auto* invoke = std::get_if<InvokeCommand>(&*request)) {
            // An id outside the own list is ignored: with six commands, 5 runs and 6 does not.
            if (invoke->command_id < own.size()) run_own_command(own[invoke->command_id], target, wake);
        } else if (const auto* expand = std::get_if<ExpandSubmenu>(&*request)) {
            const auto* paths = selection_of(target);
            // Only the Open With handle on a non-empty selection can be expanded; other expand
            // requests get no reply.
            if (expand->submenu_handle != kOpenWithHandle || !paths) continue;
            // The request id is sent back unchanged so that the reply can be matched to its
            // request. The wake is skipped when the send reports failure.
            if (replies.send(SubmenuReply{application_items(paths->front(), own), expand->request_id}) && wake)
                wake();
        }
        // InvokeByName names nothing this thread offers: dropped.
    }
}

std::expected<MenuChannels, SpawnError> spawn_native_menu_thread(MenuTarget target, files::WakeFn wake,
                                                                 ThreadStarter start) {
    // Both target checks run before any channel or thread exists, so a refusal leaves nothing to
    // undo.
    if (const auto* s = std::get_if<SelectionTarget>(&target); s && s->paths.empty())
        return std::unexpected(SpawnError::bad_target);
    // The tests run from cheapest to dearest, and the file system is asked only about an absolute
    // path. A relative "docs" is refused even if it exists, while an absolute link to a folder is
    // accepted.
    if (const fs::path* f = folder_of(target); f && (f->empty() || !f->is_absolute() || !is_folder(*f)))
        return std::unexpected(SpawnError::bad_target);
    auto queue = std::make_shared<RequestQueue>();
    MenuChannels ui{RequestSender(queue), files::Receiver<NativeMenuReply>{}};
    // The reply sender is taken from the receiver before the thread starts, so the thread has
    // somewhere to send its first reply.
    files::Sender<NativeMenuReply> reply_sender = ui.replies.sender();
    // The target is moved into the body and must not be read here afterwards. The lambda is
    // mutable so that it can move its captures on into the thread's main function, which means it
    // may be run only once.
    auto body = [target = std::move(target), rx = RequestReceiver{queue}, reply_sender, wake]() mutable {
        native_context_menu_main(std::move(target), std::move(rx), std::move(reply_sender), std::move(wake));
    };
    const bool started = start ? start("ctxmenu-native", std::move(body))
                               : platform::spawn_named_thread("ctxmenu-native", std::move(body));
    // Returning here destroys the UI's ends, which also closes the request queue.
    if (!started) return std::unexpected(SpawnError::thread_failed);
    return ui;
}

}  // namespace folvin::menus
