/*
 * Makes one installation the user's default application for folders, and undoes it.
 * set_folder_handler writes a desktop entry first and then names it in mimeapps.list, so that the
 * list does not name an entry still to be written; restore_folder_handler works the other way
 * round. The memo that the first fills must be kept by the caller and handed to the second, which
 * uses it to put back what stood before.
 */
#include "platform/folder_handler.h"

#include <system_error>

#include "base/utf8.h"
#include "platform/app_menu.h"
#include "platform/folders.h"
#include "platform/linux/integration_files.h"
#include "platform/signature.h"

namespace folvin::platform {

namespace fs = std::filesystem;

namespace {

// What earlier versions made the default for folders: the menu entry, which every installation
// shares. It still stands for the installation whose menu entry it is.
constexpr std::string_view kMenuEntryId = "folvin.desktop";

// The desktop entry that opens folders for one installation, named after its folder, so that two
// installations never take each other's default away.
std::string handler_id(const IntegrationTarget& target) {
    // The first 16 hex digits (64 bits) of the folder path's hash: the same folder gives the same
    // id each time, so the entry is found again without its name being stored, and a moved
    // installation gets another id.
    return "folvin-" + sha256_hex(target.folder.native()).substr(0, 16) + ".desktop";
}

std::optional<fs::path> handler_entry_path(const IntegrationTarget& target) {
    auto dir = applications_dir();
    if (!dir) return std::nullopt;
    return *dir / handler_id(target);
}

std::optional<fs::path> mimeapps_path() {
    auto config = config_home_dir();
    if (!config) return std::nullopt;
    return *config / "mimeapps.list";
}

std::string first_default(std::string_view text) {
    const auto apps = default_apps(text, kFolderMimeType);
    if (!apps) return {};
    const std::string_view v = *apps;
    // The value may list several applications: "a.desktop;b.desktop" gives "a.desktop", and
    // without a ";" the whole value is taken.
    return std::string(base::trim_text(v.substr(0, v.find(';')), base::is_ascii_space));
}

bool stands_for(std::string_view id, const IntegrationTarget& target) {
    return id == handler_id(target) || (id == kMenuEntryId && menu_entry_present(target));
}

}  // namespace

IntegrationName folder_handler_name() { return {"默认文件管理器（实验性）", "Default file manager (experimental)"}; }

bool folder_handler_active(const IntegrationTarget& target) {
    const auto path = mimeapps_path();
    if (!path) return false;
    const auto text = read_text_file(*path);
    return text && stands_for(first_default(*text), target);
}

bool set_folder_handler(const IntegrationTarget& target, std::string& memo) {
    const auto path = mimeapps_path();
    const auto entry = handler_entry_path(target);
    if (!path || !entry || integration_path_problem(target.folder) != IntegrationPathProblem::none ||
        integration_path_problem(target.executable) != IntegrationPathProblem::none)
        return false;
    std::error_code ec;
    // symlink_status looks at the link itself: a dangling link counts as existing, so reading it
    // fails and the call stops rather than taking the list for a missing, empty one.
    const bool exists = fs::exists(fs::symlink_status(*path, ec));
    const auto text = exists ? read_text_file(*path) : std::optional<std::string>(std::string());
    if (!text) return false;
    const std::string first = first_default(*text);
    // A default an earlier version set for this installation stays as it is.
    if (first == kMenuEntryId && stands_for(first, target)) return true;
    const bool entry_existed = fs::exists(fs::symlink_status(*entry, ec));
    if (!put_own_entry(*entry, desktop_entry_text(target, false) + "NoDisplay=true\n", 0644)) return false;
    // Already the default: the entry was just written anew, and the memo stays as the caller
    // passed it.
    if (first == handler_id(target)) return true;
    const auto drop_entry = [&] {
        // An entry that was there before this call stays, since the list may still name it.
        if (!entry_existed) delete_file(*entry);
        return false;
    };
    MimeappsEdit edit = set_default_app(*text, kFolderMimeType, handler_id(target));
    if (exists) {
        if (!replace_file(*path, edit.text)) return drop_entry();
    } else {
        fs::create_directories(path->parent_path(), ec);
        if (!create_new_file(*path, edit.text, 0644)) return drop_entry();
        // Tells restore_folder_handler that the list began here, so that it is deleted, not left
        // behind, if nothing remains in it.
        edit.memo += "file=created\n";
    }
    memo = edit.memo;
    return true;
}

bool restore_folder_handler(const IntegrationTarget& target, const std::string& memo) {
    const auto path = mimeapps_path();
    if (!path) return false;
    const auto entry = handler_entry_path(target);
    // What rewrites of the two files cut short left beside them.
    bool leftovers_gone = remove_interrupted_replacements(*path);
    // The call stands first so that it runs even when the other clean-up failed.
    if (entry) leftovers_gone = remove_interrupted_replacements(*entry) && leftovers_gone;
    if (const auto text = read_text_file(*path)) {
        std::string restored = *text;
        if (menu_entry_present(target)) restored = restore_default_app(restored, kFolderMimeType, kMenuEntryId, memo);
        restored = restore_default_app(restored, kFolderMimeType, handler_id(target), memo);
        if (restored != *text) {
            const bool ok = restored.empty() && memo.find("file=created\n") != std::string::npos
                                ? delete_file(*path)
                                : replace_file(*path, restored).has_value();
            // The list may still name the entry, so the entry stays.
            if (!ok) return false;
        }
    }
    // The entry goes once nothing names it.
    if (!entry) return leftovers_gone;
    const auto old = read_text_file(*entry);
    if (!old || !entry_is_ours(*old, target)) return leftovers_gone;
    return delete_file(*entry) && leftovers_gone;
}

}  // namespace folvin::platform
