#include "files/trash.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <optional>
#include <signal.h>
#include <sys/file.h>
#include <mutex>
#include <fmt/format.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "files/file_ops.h"
#include "files/names.h"
#include "files/op_journal.h"
#include "files/tags.h"
#include "platform/dir_reader.h"
#include "platform/folders.h"
#include "platform/system_trash.h"

namespace folvin::files {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTrashPrefix = "folvin Trash ";
constexpr std::string_view kStagingPrefix = "folvin Staging ";
constexpr std::string_view kKeptPrefix = "folvin Kept ";

std::string trash_name() { return std::string(kTrashPrefix) + std::to_string(platform::process_id()); }

std::string holder_name() { return ".folvin-trash-" + std::to_string(::getuid()); }

// The process id in a trash or staging folder name; none for any other name.
std::optional<std::uint32_t> owner_pid(std::string_view name, bool& staging) {
    std::string_view rest;
    if (name.starts_with(kTrashPrefix)) {
        rest = name.substr(kTrashPrefix.size());
        staging = false;
    } else if (name.starts_with(kStagingPrefix)) {
        rest = name.substr(kStagingPrefix.size());
        staging = true;
    } else {
        return std::nullopt;
    }
    if (rest.empty() || rest.size() > 10) return std::nullopt;
    std::uint64_t pid = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (pid == 0 || pid > 0xffffffffu) return std::nullopt;
    return static_cast<std::uint32_t>(pid);
}

bool process_gone(std::uint32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

struct TrashRegistry {
    std::mutex mutex;
    std::vector<fs::path> dirs;                   // in order of first use
    std::map<dev_t, fs::path> by_device;          // file system -> its trash folder
    std::map<fs::path, int> held;                 // main trash folder -> the descriptor holding its lock
    std::vector<fs::path> adopted;                // holders on other volumes the start's recovery worked in
};

TrashRegistry& registry() {
    static TrashRegistry r;
    return r;
}

void remember(const fs::path& dir) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& d : r.dirs)
        if (d == dir) return;
    r.dirs.push_back(dir);
}

std::error_code errno_code() { return {errno, std::generic_category()}; }

// A private folder: made with 0700 or already there as a real folder owned by us and not
// writable by others.
std::error_code ensure_private_dir(const fs::path& p) {
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return errno_code();
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return errno_code();
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 022) != 0)
        return std::make_error_code(std::errc::permission_denied);
    return {};
}

// The identity of the mount a path lies on: the mount id where the system gives it, else the device.
std::optional<std::uint64_t> mount_of(const fs::path& p) {
    struct statx sx;
    if (::statx(AT_FDCWD, p.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) != 0) return std::nullopt;
    if (sx.stx_mask & STATX_MNT_ID) return sx.stx_mnt_id;
    return (static_cast<std::uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
}

// The highest folder above `folder` (or the folder itself) on the same mount.
std::optional<fs::path> mount_top_of(const fs::path& folder) {
    auto mine = mount_of(folder);
    if (!mine) return std::nullopt;
    fs::path p = folder;
    while (true) {
        fs::path parent = p.parent_path();
        if (parent.empty() || parent == p) return p;
        if (mount_of(parent) != mine) return p;
        p = parent;
    }
}

// The highest folder above `item` (or the item itself) on the same file system.
std::optional<fs::path> mount_top(const fs::path& item, dev_t dev) {
    fs::path p = item;
    while (true) {
        fs::path parent = p.parent_path();
        if (parent.empty() || parent == p) return p;
        struct stat st;
        if (::stat(parent.c_str(), &st) != 0) return std::nullopt;
        if (st.st_dev != dev) return p;
        p = parent;
    }
}

}  // namespace

fs::path trash_dir() {
    if (auto data = platform::local_data_dir()) return *data / "folvin" / trash_name();
    return platform::temp_dir() / trash_name();
}

std::expected<fs::path, std::error_code> ensure_trash_dir() {
    fs::path dir = trash_dir();
    if (auto ec = platform::create_private_folders(dir.parent_path())) return std::unexpected(ec);
    if (auto e = ensure_private_dir(dir)) return std::unexpected(e);
    remember(dir);
    {
        // A shared lock held for the life of the process tells other processes that this folder is
        // in use, also where they cannot see this process (another process-id namespace).
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        if (!r.held.contains(dir)) {
            int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0) r.held.emplace(dir, fd);
            else if (fd >= 0) ::close(fd);
        }
    }
    return dir;
}

std::expected<fs::path, std::error_code> trash_dir_for(const fs::path& item) {
    auto main = ensure_trash_dir();
    struct stat item_st;
    if (!item.is_absolute() || ::lstat(item.c_str(), &item_st) != 0) return main;
    if (main) {
        struct stat main_st;
        if (::stat(main->c_str(), &main_st) == 0 && main_st.st_dev == item_st.st_dev) return main;
    }
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        // The folder made for that file system before, while it is still there: a stick taken away
        // and another one mounted may come with the same device number.
        if (auto it = r.by_device.find(item_st.st_dev); it != r.by_device.end()) {
            struct stat st;
            if (::lstat(it->second.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == item_st.st_dev) {
                if (!path_starts_with(it->second, item)) return it->second;
                return main;
            }
            r.by_device.erase(it);
        }
    }
    auto top = mount_top(item, item_st.st_dev);
    // A mount point itself cannot be renamed; neither can a folder that would hold its own trash.
    if (!top || *top == item) return main;
    fs::path outer = *top / holder_name();
    fs::path dir = outer / trash_name();
    if (ensure_private_dir(outer) || ensure_private_dir(dir)) {
        // One made just now on a volume that keeps no modes (exFAT shows 0777) goes again while empty.
        ::rmdir(dir.c_str());
        ::rmdir(outer.c_str());
        return main;
    }
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        r.by_device.emplace(item_st.st_dev, dir);
    }
    remember(dir);
    return dir;
}

std::vector<fs::path> trash_dirs_in_use() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<fs::path> out;
    fs::path main = trash_dir();
    out.push_back(main);
    for (const auto& d : r.dirs)
        if (d != main) out.push_back(d);
    return out;
}

bool is_trash_folder_name(std::string_view name) {
    bool staging = false;
    if (owner_pid(name, staging)) return true;
    // A kept folder: "folvin Kept <pid>", or " (n)" after it when that name was taken.
    if (!name.starts_with(kKeptPrefix)) return false;
    std::string_view rest = name.substr(kKeptPrefix.size());
    if (const auto paren = rest.find(" ("); paren != std::string_view::npos && rest.ends_with(')')) rest = rest.substr(0, paren);
    return owner_pid(std::string(kTrashPrefix) + std::string(rest), staging).has_value();
}

fs::path staging_dir_beside(const fs::path& trash) {
    std::string name = trash.filename().native();
    if (name.starts_with(kTrashPrefix)) name = name.substr(kTrashPrefix.size());
    return trash.parent_path() / (std::string(kStagingPrefix) + name);
}

std::expected<fs::path, std::error_code> staging_dir_for(const fs::path& trash) {
    fs::path dir = staging_dir_beside(trash);
    if (auto e = ensure_private_dir(dir)) return std::unexpected(e);
    return dir;
}

bool same_mount(const fs::path& a, const fs::path& b) {
    auto x = mount_of(a), y = mount_of(b);
    return x && y && *x == *y;
}

std::optional<fs::path> staging_dir_into(const fs::path& folder, const std::function<void(const fs::path&)>& before_making) {
    if (!folder.is_absolute() || !mount_of(folder)) return std::nullopt;
    // The data folder's own staging folder, when it lies on the folder's mount.
    const fs::path main = trash_dir();
    if (!platform::create_private_folders(main.parent_path()) && same_mount(main.parent_path(), folder)) {
        if (auto dir = staging_dir_for(main); dir && same_mount(*dir, folder)) return *dir;
    }
    // One at the top of the folder's mount.
    auto top = mount_top_of(folder);
    if (!top) return std::nullopt;
    const fs::path outer = *top / holder_name();
    const fs::path dir = outer / (std::string(kStagingPrefix) + std::to_string(platform::process_id()));
    if (before_making) before_making(dir);
    if (ensure_private_dir(outer) || ensure_private_dir(dir)) {
        ::rmdir(outer.c_str());  // only when we just made it and it is empty
        return std::nullopt;
    }
    if (!same_mount(dir, folder)) {
        remove_trash_folder(dir);
        return std::nullopt;
    }
    return dir;
}

AbandonedTrash::AbandonedTrash(AbandonedTrash&& o) noexcept
    : path(std::move(o.path)), staging(o.staging), lock_fd(std::exchange(o.lock_fd, -1)) {}

AbandonedTrash& AbandonedTrash::operator=(AbandonedTrash&& o) noexcept {
    if (this != &o) {
        if (lock_fd >= 0) ::close(lock_fd);
        path = std::move(o.path);
        staging = o.staging;
        lock_fd = std::exchange(o.lock_fd, -1);
    }
    return *this;
}

AbandonedTrash::~AbandonedTrash() {
    if (lock_fd >= 0) ::close(lock_fd);
}

namespace {

// The trash and staging folders of processes that no longer run in those places, each claimed with
// its lock (see claim_abandoned_trash).
std::vector<AbandonedTrash> claim_abandoned_in(const std::vector<fs::path>& places) {
    std::vector<AbandonedTrash> out;
    const std::uint32_t self = platform::process_id();
    for (const auto& place : places) {
        if (place.filename() == holder_name()) {
            // A holder on a shared volume must be this user's own, closed to others.
            struct stat hs;
            if (::lstat(place.c_str(), &hs) != 0 || !S_ISDIR(hs.st_mode) || hs.st_uid != ::getuid() ||
                (hs.st_mode & 022) != 0)
                continue;
        }
        DIR* d = ::opendir(place.c_str());
        if (!d) continue;
        std::vector<std::string> names;
        while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
        ::closedir(d);
        for (const auto& name : names) {
            bool staging = false;
            auto pid = owner_pid(name, staging);
            if (!pid || *pid == self || !process_gone(*pid)) continue;
            // Staging copies named in a journal wait for the start-up's recovery, which finishes or
            // undoes their operation.
            if (staging && journal_pending(*pid)) continue;
            fs::path dir = place / name;
            int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat st;
            if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd);
                continue;
            }
            AbandonedTrash a;
            a.path = dir;
            a.staging = staging;
            a.lock_fd = fd;
            out.push_back(std::move(a));
        }
    }
    return out;
}

void add_place(std::vector<fs::path>& places, const fs::path& p) {
    if (std::find(places.begin(), places.end(), p) == places.end()) places.push_back(p);
}

}  // namespace

std::vector<AbandonedTrash> claim_abandoned_trash() {
    // The places a trash folder can be in.
    std::vector<fs::path> places;
    add_place(places, trash_dir().parent_path());
    add_place(places, platform::temp_dir());
    // Of the other volumes, those this process used, or whose holders its start's recovery worked
    // in: looking at every mounted volume could wait on one that does not answer.
    for (const auto& d : trash_dirs_in_use())
        if (d.parent_path().filename() == holder_name()) add_place(places, d.parent_path());
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        for (const auto& h : r.adopted) add_place(places, h);
    }
    return claim_abandoned_in(places);
}

void adopt_abandoned_trash(const std::vector<fs::path>& changed) {
    std::vector<fs::path> places;
    add_place(places, trash_dir().parent_path());
    add_place(places, platform::temp_dir());
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        for (const auto& p : changed) {
            for (fs::path q = p; q.has_relative_path(); q = q.parent_path()) {
                if (q.filename() != holder_name()) continue;
                add_place(r.adopted, q);
                add_place(places, q);
                break;
            }
        }
    }
    for (const AbandonedTrash& a : claim_abandoned_in(places)) {
        bool staging = false;
        const auto pid = owner_pid(a.path.filename().native(), staging);
        if (pid && !journal_pending(*pid) && platform::entry_names(a.path).empty()) remove_trash_folder(a.path);
    }
}

bool remove_trash_folder(const fs::path& dir) {
    if (::rmdir(dir.c_str()) != 0 && errno != ENOENT) return false;
    // The per-file-system holder goes too when nothing else is in it.
    if (dir.parent_path().filename() == holder_name()) ::rmdir(dir.parent_path().c_str());
    return true;
}

// ---- Folders the desktop trash takes entry by entry ----

bool recycled_by_entries(const fs::path& item) {
    struct stat st;
    return ::lstat(item.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && folder_renames_move_entries(item.parent_path());
}

std::expected<void, std::string> recycle_by_entries(const fs::path& item, const fs::path& origin) {
    auto place = platform::take_system_trash_place(item, origin);
    if (!place) return std::unexpected(place.error());
    // The folder moves into a folder made for it there, its intent in a journal of its own as a deletion
    // (the record is on the disk already): a kill part way leaves the next start to finish the move into it.
    RenameIntent intent{nullptr, JournaledOp::deletion};
    auto moved = rename_noreplace(item, place->target, intent);
    if (moved) return {};
    // The move put back what it had moved: the item is whole where it was, and its record goes.
    if (!path_occupied(place->target)) platform::give_back_system_trash_place(*place);
    return std::unexpected(moved.error().message());
}

// ---- Items the desktop trash refused ----

namespace {

// A kept folder this program made: a real folder of ours with the kept name, in the data folder,
// the temporary folder or a per-volume holder.
bool is_kept_folder(const fs::path& p) {
    const std::string name = p.filename().native();
    if (!name.starts_with(kKeptPrefix)) return false;
    const fs::path parent = p.parent_path();
    if (parent != trash_dir().parent_path() && parent != platform::temp_dir() && parent.filename() != holder_name())
        return false;
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

struct KeptList {
    fs::path file;
    std::uint32_t pid = 0;
    std::vector<fs::path> folders;
};

std::vector<KeptList> read_kept_lists() {
    std::vector<KeptList> out;
    const fs::path dir = journal_dir();
    for (const std::string& n : platform::entry_names(dir)) {
        if (!n.starts_with("kept-") || !n.ends_with(".list")) continue;
        const std::string digits = n.substr(5, n.size() - 5 - 5);
        bool staging = false;
        auto pid = owner_pid(std::string(kTrashPrefix) + digits, staging);
        if (!pid || *pid == platform::process_id() || !process_gone(*pid)) continue;
        KeptList l{dir / n, *pid, {}};
        std::ifstream in(l.file, std::ios::binary);
        std::string line;
        while (std::getline(in, line))
            if (auto p = journal_path_from(line); p && !p->empty()) l.folders.push_back(*p);
        out.push_back(std::move(l));
    }
    return out;
}

// Rewrites a list with the folders still kept, or removes it when none is.
void rewrite_kept_list(const KeptList& l, const std::vector<fs::path>& still) {
    if (still.empty()) {
        ::unlink(l.file.c_str());
        return;
    }
    const fs::path tmp = l.file.native() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        for (const auto& f : still) out << journal_path_text(f) << '\n';
        if (!out) return;
    }
    ::rename(tmp.c_str(), l.file.c_str());
}

}  // namespace

namespace {

// This process's kept folders, as its list names them.
std::mutex g_own_kept_mutex;
std::vector<fs::path> g_own_kept;

// Writes this process's list of kept folders (it goes when the list is empty).
void write_own_kept_list(const std::vector<fs::path>& kept) {
    const fs::path dir = journal_dir();
    const fs::path file = dir / fmt::format("kept-{}.list", platform::process_id());
    if (kept.empty()) {
        ::unlink(file.c_str());
        return;
    }
    if (platform::create_private_folders(dir)) return;
    const fs::path tmp = file.native() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        for (const auto& f : kept) out << journal_path_text(f) << '\n';
        if (!out) return;
    }
    ::rename(tmp.c_str(), file.c_str());
}

}  // namespace

std::optional<fs::path> keep_refused_items(const fs::path& trash) {
    const fs::path parent = trash.parent_path();
    std::string base = std::string(kKeptPrefix) + std::to_string(platform::process_id());
    // Where folders move entry by entry (fusefat), the trash folder goes into its kept folder so,
    // journaled as the deletion it belongs to; the list names the kept folder before it is made, so
    // that the next start tells of it whatever a kill left.
    RenameIntent intent{nullptr, JournaledOp::deletion};
    std::lock_guard lock(g_own_kept_mutex);
    for (int k = 0; k < 100; ++k) {
        fs::path kept = parent / (k == 0 ? base : fmt::format("{} ({})", base, k + 1));
        std::vector<fs::path> listed = g_own_kept;
        listed.push_back(kept);
        write_own_kept_list(listed);
        auto moved = rename_noreplace(trash, kept, intent);
        if (moved) {
            g_own_kept = std::move(listed);
            return kept;
        }
        if (moved.error() != std::errc::file_exists) break;
    }
    write_own_kept_list(g_own_kept);
    return std::nullopt;
}

std::vector<KeptFolder> find_kept_folders() {
    std::vector<KeptFolder> out;
    for (const KeptList& l : read_kept_lists()) {
        std::vector<fs::path> still;
        for (const fs::path& f : l.folders) {
            if (!is_kept_folder(f)) continue;
            const std::size_t n = platform::entry_names(f).size();
            if (n == 0) {
                remove_trash_folder(f);
                continue;
            }
            still.push_back(f);
            out.push_back({f, n});
        }
        if (still != l.folders) rewrite_kept_list(l, still);
    }
    return out;
}

KeptDeletion delete_kept_folders(const std::vector<fs::path>& kept) {
    KeptDeletion r;
    for (const fs::path& f : kept) {
        if (!is_kept_folder(f)) continue;
        for (const std::string& n : platform::entry_names(f)) {
            auto removed = remove_own_tree(f / n);
            if (removed) {
                ++r.deleted;
                continue;
            }
            ++r.failed;
            r.why.add_reason(removed.error());
            if (path_occupied(f / n)) r.why.add_stayed(f / n);
        }
        remove_trash_folder(f);
    }
    // The lists forget the folders that are gone.
    for (const KeptList& l : read_kept_lists()) {
        std::vector<fs::path> still;
        for (const fs::path& f : l.folders)
            if (is_kept_folder(f)) still.push_back(f);
        if (still != l.folders) rewrite_kept_list(l, still);
    }
    return r;
}

}  // namespace folvin::files
