// The application menu entry, the "Open with" entry and the desktop shortcut: desktop entry files.
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/app_menu.h"
#include "platform/desktop_shortcut.h"
#include "platform/folders.h"
#include "platform/linux/integration_files.h"
#include "platform/open_with_entry.h"
#include "platform/process.h"
#include "platform/signature.h"
#include "platform/user_dirs.h"

namespace folvin::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEntryName = "folvin.desktop";
constexpr std::string_view kEmptyMimeCache = "[MIME Cache]\n";

// Asked before an entry is written, since both paths go into its text. The removal functions don't
// ask it, so a target refused here can still be cleaned up.
bool usable(const IntegrationTarget& target) {
    return integration_path_problem(target.folder) == IntegrationPathProblem::none &&
           integration_path_problem(target.executable) == IntegrationPathProblem::none;
}

std::optional<fs::path> menu_entry_path() {
    auto dir = applications_dir();
    if (!dir) return std::nullopt;
    return *dir / std::string(kEntryName);
}

// lstat looks at the name itself, so a dangling link counts as present. A failed lookup of
// whatever kind counts as absent.
bool file_present(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// Reads one value from a memo of key=value lines. With the memo "entry=created\n" and the key
// "entry", the prefix is "entry=" and the result is "created". The "=" in the prefix keeps a
// longer key that starts the same from matching. The first match wins, the last line may lack its
// newline, and a missing key gives nullopt.
std::optional<std::string> memo_flag(std::string_view memo, std::string_view key) {
    const std::string prefix = std::string(key) + "=";
    std::size_t at = 0;
    while (at < memo.size()) {
        std::size_t nl = memo.find('\n', at);
        if (nl == std::string_view::npos) nl = memo.size();
        const std::string_view line = memo.substr(at, nl - at);
        if (line.starts_with(prefix)) return std::string(line.substr(prefix.size()));
        at = nl + 1;
    }
    return std::nullopt;
}

// Rebuilds the user's MIME cache of desktop entries when the tool is installed.
void refresh_mime_cache(const fs::path& applications) {
    (void)run_program("update-desktop-database", {"-q", applications.native()});
}

}  // namespace

// ---- Application menu entry ----

bool menu_entry_present(const IntegrationTarget& target) {
    const auto path = menu_entry_path();
    if (!path) return false;
    const auto text = read_text_file(*path);
    return text && entry_is_ours(*text, target);
}

bool write_menu_entry(const IntegrationTarget& target) {
    const auto path = menu_entry_path();
    if (!path || !usable(target)) return false;
    // The menu entry and the "Open with" entry share one file, so the old text is read first and
    // its folder type carried over; otherwise rewriting the menu entry would silently drop "Open
    // with". This check takes no target, so an entry of ours written for another folder keeps its
    // type too.
    const auto old = read_text_file(*path);
    const bool open_with = old && entry_written_by_us(*old) && entry_lists_folder_type(*old);
    return put_own_entry(*path, desktop_entry_text(target, open_with), 0644);
}

// True means nothing of ours was left behind, which includes having no applications folder or
// finding an entry that isn't this target's. Such an entry stays untouched.
bool remove_menu_entry(const IntegrationTarget& target) {
    const auto path = menu_entry_path();
    if (!path) return true;
    // Done before the entry is looked at, so leftovers go even when the entry itself is missing or
    // foreign. A failure here doesn't stop the deletion; it is reported at the end.
    const bool leftovers_gone = remove_interrupted_replacements(*path);
    const auto text = read_text_file(*path);
    if (!text || !entry_is_ours(*text, target)) return leftovers_gone;
    if (!delete_file(*path)) return false;
    // The text read before the deletion still tells whether the entry listed the folder type.
    // Without that type the cache needs no rebuild on its account.
    if (entry_lists_folder_type(*text)) refresh_mime_cache(path->parent_path());
    return leftovers_gone;
}

// Takes the folder from the entry itself, with no target to compare, so it can find an
// installation whose place the caller doesn't know. An unreadable entry and a missing or empty key
// all give nullopt.
std::optional<fs::path> menu_entry_folder() {
    const auto path = menu_entry_path();
    if (!path) return std::nullopt;
    const auto text = read_text_file(*path);
    if (!text) return std::nullopt;
    const auto folder = desktop_entry_value(*text, kInstallFolderKey);
    if (!folder || folder->empty()) return std::nullopt;
    return fs::path(*folder);
}

// ---- "Open with" ----

IntegrationName open_with_name() { return {"文件夹的“打开方式”项", "Open With entry for folders"}; }

// "Open with" has no file of its own: it is the folder type listed in this target's menu entry.
bool open_with_present(const IntegrationTarget& target) {
    const auto path = menu_entry_path();
    if (!path) return false;
    const auto text = read_text_file(*path);
    return text && entry_is_ours(*text, target) && entry_lists_folder_type(*text);
}

namespace {

std::optional<fs::path> mime_cache_path() {
    auto dir = applications_dir();
    if (!dir) return std::nullopt;
    return *dir / "mimeinfo.cache";
}

}  // namespace

bool mime_cache_present() {
    const auto cache = mime_cache_path();
    return cache && file_present(*cache);
}

// True when no cache is left. The file is deleted only if its text is exactly the bare header
// line; a cache with more in it, or one that can't be read, stays and gives false.
bool remove_empty_mime_cache() {
    const auto cache = mime_cache_path();
    if (!cache || !file_present(*cache)) return true;
    return read_text_file(*cache) == std::string(kEmptyMimeCache) && delete_file(*cache);
}

// The memo tells remove_open_with how to undo this. It becomes "entry=created\n" if there was no
// menu entry before and empty if there was one. When the entry is already present or the write
// fails, the caller's memo is left as it was.
bool add_open_with(const IntegrationTarget& target, std::string& memo) {
    const auto path = menu_entry_path();
    if (!path || !usable(target)) return false;
    if (open_with_present(target)) return true;
    // Whether the cache update-desktop-database writes is new is the installation's to note (before
    // this runs, so that a run cut short still knows).
    std::string found;
    // Must come before the write, after which the file exists in either case.
    if (!file_present(*path)) found += "entry=created\n";
    if (!put_own_entry(*path, desktop_entry_text(target, true), 0644)) return false;
    memo = found;
    refresh_mime_cache(path->parent_path());
    return true;
}

bool remove_open_with(const IntegrationTarget& target, const std::string& memo) {
    const auto path = menu_entry_path();
    if (!path) return true;
    if (!open_with_present(target)) return true;
    // An entry that add_open_with created goes entirely; one that was there before is rewritten
    // without the folder type, so the menu entry survives. An empty memo yields nullopt, which
    // isn't equal to "created", and so takes the rewriting branch.
    const bool ok = memo_flag(memo, "entry") == "created" ? delete_file(*path)
                                                         : put_own_entry(*path, desktop_entry_text(target, false), 0644);
    if (!ok) return false;
    // Has to follow the change to the entry and precede the check below, because the rebuild is
    // what can reduce the cache to its bare header.
    refresh_mime_cache(path->parent_path());
    // Earlier versions noted a cache that this entry made exist in the memo; it goes once it lists nothing.
    if (memo_flag(memo, "cache") == "absent") (void)remove_empty_mime_cache();
    return true;
}

// ---- Desktop shortcut ----

std::optional<fs::path> desktop_folder() {
    std::error_code ec;
    const UserDirs dirs = user_dirs();
    // A configured desktop folder is final: if it isn't a directory there is no desktop, and
    // ~/Desktop isn't tried. That fallback is for users with nothing configured.
    if (const auto& set = dirs[static_cast<std::size_t>(UserDir::desktop)]) {
        if (fs::is_directory(*set, ec)) return *set;
        return std::nullopt;
    }
    const auto home = home_dir();
    if (home && fs::is_directory(*home / "Desktop", ec)) return *home / "Desktop";
    return std::nullopt;
}

namespace {

// The marks desktops look for before they run a launcher from the desktop: GNOME's trusted flag and
// Xfce's checksum in the GIO metadata store (where one runs), and the executable bit for all of them.
void mark_trusted(const fs::path& path, std::string_view text) {
    ::chmod(path.c_str(), 0755);
    GFile* file = g_file_new_for_path(path.c_str());
    g_file_set_attribute_string(file, "metadata::trusted", "true", G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    // The checksum must cover exactly the bytes written to the file, so the caller passes the same
    // text it gave to put_own_entry. Both attribute calls ignore errors, as the metadata store may
    // not be running.
    const std::string sum = sha256_hex(text);
    g_file_set_attribute_string(file, "metadata::xfce-exe-checksum", sum.c_str(), G_FILE_QUERY_INFO_NONE, nullptr,
                                nullptr);
    g_object_unref(file);
}

}  // namespace

bool desktop_shortcut_present(const IntegrationTarget& target) {
    const auto folder = desktop_folder();
    if (!folder) return false;
    const auto text = read_text_file(*folder / std::string(kEntryName));
    return text && entry_is_ours(*text, target);
}

bool create_desktop_shortcut(const IntegrationTarget& target) {
    const auto folder = desktop_folder();
    if (!folder || !usable(target)) return false;
    const fs::path path = *folder / std::string(kEntryName);
    // The shortcut never lists the folder type; "Open with" belongs to the menu entry.
    const std::string text = desktop_entry_text(target, false);
    if (!put_own_entry(path, text, 0755)) return false;
    mark_trusted(path, text);
    return true;
}

bool remove_desktop_shortcut(const IntegrationTarget& target) {
    // Without a desktop folder there is no shortcut to take away.
    const auto folder = desktop_folder();
    if (!folder) return true;
    const fs::path path = *folder / std::string(kEntryName);
    const bool leftovers_gone = remove_interrupted_replacements(path);
    const auto text = read_text_file(path);
    if (!text || !entry_is_ours(*text, target)) return leftovers_gone;
    // Deletion stands first so that it is tried even when clearing the leftovers failed.
    return delete_file(path) && leftovers_gone;
}

}  // namespace folvin::platform
