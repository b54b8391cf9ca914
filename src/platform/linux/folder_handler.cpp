#include "platform/folder_handler.h"

#include <system_error>

#include "platform/folders.h"
#include "platform/linux/integration_files.h"

namespace folvin::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDesktopId = "folvin.desktop";

std::optional<fs::path> mimeapps_path() {
    auto config = config_home_dir();
    if (!config) return std::nullopt;
    return *config / "mimeapps.list";
}

bool first_default_is_ours(std::string_view text) {
    const auto apps = default_apps(text, kFolderMimeType);
    if (!apps) return false;
    std::string_view v = *apps;
    const std::size_t semi = v.find(';');
    std::string_view first = v.substr(0, semi);
    while (!first.empty() && (first.front() == ' ' || first.front() == '\t')) first.remove_prefix(1);
    while (!first.empty() && (first.back() == ' ' || first.back() == '\t')) first.remove_suffix(1);
    return first == kDesktopId;
}

}  // namespace

bool folder_handler_active(const IntegrationTarget&) {
    const auto path = mimeapps_path();
    if (!path) return false;
    const auto text = read_text_file(*path);
    return text && first_default_is_ours(*text);
}

bool set_folder_handler(const IntegrationTarget& target, std::string& memo) {
    const auto path = mimeapps_path();
    if (!path) return false;
    if (folder_handler_active(target)) return true;
    std::error_code ec;
    const bool exists = fs::exists(fs::symlink_status(*path, ec));
    const auto text = exists ? read_text_file(*path) : std::optional<std::string>(std::string());
    if (!text) return false;
    MimeappsEdit edit = set_default_app(*text, kFolderMimeType, kDesktopId);
    if (exists) {
        if (!replace_file(*path, edit.text)) return false;
    } else {
        fs::create_directories(path->parent_path(), ec);
        if (!create_new_file(*path, edit.text, 0644)) return false;
        edit.memo += "file=created\n";
    }
    memo = edit.memo;
    return true;
}

bool restore_folder_handler(const IntegrationTarget&, const std::string& memo) {
    const auto path = mimeapps_path();
    if (!path) return false;
    const auto text = read_text_file(*path);
    if (!text) return true;
    const std::string restored = restore_default_app(*text, kFolderMimeType, kDesktopId, memo);
    if (restored == *text) return true;
    if (restored.empty() && memo.find("file=created\n") != std::string::npos) return delete_file(*path);
    return replace_file(*path, restored).has_value();
}

}  // namespace folvin::platform
