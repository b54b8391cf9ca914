#include "settings/settings_values.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_set>

#include <fmt/format.h>

#include "base/utf8.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/wake.h"

namespace folvin::settings {

namespace fs = std::filesystem;

// ---- Settings folder and files ----

std::optional<fs::path> config_folder() { return platform::settings_dir(); }

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::string tmp_name(std::string_view name) { return std::string(name) + ".tmp"; }

// The settings files found damaged in this run (by full path), and the warnings already given.
struct DamageRecord {
    std::mutex mutex;
    std::vector<fs::path> damaged;
    std::vector<std::string> warned;
};

DamageRecord& damage_record() {
    static DamageRecord r;
    return r;
}

std::optional<fs::path> settings_file_path(std::string_view name) {
    auto folder = config_folder();
    if (!folder) return std::nullopt;
    return *folder / fs::path(std::string(name));
}

bool is_damaged(const fs::path& file) {
    auto& r = damage_record();
    std::lock_guard lock(r.mutex);
    return std::find(r.damaged.begin(), r.damaged.end(), file) != r.damaged.end();
}

// The file was saved whole: a new damage of it is marked and told again.
void clear_damaged(const fs::path& file) {
    auto& r = damage_record();
    std::lock_guard lock(r.mutex);
    std::erase(r.damaged, file);
    const std::string prefix = file.native() + ": ";
    std::erase_if(r.warned, [&](const std::string& w) { return w.starts_with(prefix); });
}

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

// A line of a settings text: well-formed UTF-8 without NUL.
bool is_text_line(std::string_view line) {
    return line.find('\0') == std::string_view::npos && base::is_valid_utf8(line);
}

// The file a save writes: the target itself, or where its symbolic links lead (a link that leads
// nowhere yet names the file to create). None when the target or the end of its links exists and
// is no regular file, or the links go round.
std::optional<fs::path> write_destination(const fs::path& target) {
    fs::path p = target;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno == ENOENT && (p == target || fs::is_directory(p.parent_path()))) return p;
            return std::nullopt;
        }
        if (S_ISREG(st.st_mode)) return p;
        if (!S_ISLNK(st.st_mode)) return std::nullopt;
        std::error_code ec;
        fs::path next = fs::read_symlink(p, ec);
        if (ec) return std::nullopt;
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return std::nullopt;
}

// Moves `file` aside as "<file>.bad", shifting the earlier set-aside copies one place along and
// letting the oldest go. Gives the errno of a failed step (the file then stays where it was).
std::expected<void, int> set_aside(const fs::path& file) {
    const auto bad = [&](int k) {
        return fs::path(file.native() + (k == 0 ? std::string(".bad") : ".bad." + std::to_string(k)));
    };
    for (int k = SET_ASIDE_KEPT - 1; k >= 1; --k)
        if (::rename(bad(k - 1).c_str(), bad(k).c_str()) != 0 && errno != ENOENT) return std::unexpected(errno);
    if (::rename(file.c_str(), bad(0).c_str()) != 0) return std::unexpected(errno);
    platform::log(platform::LogLevel::warn, "folvin::settings", "{} could not be read; it was kept as {}",
                  file.native(), bad(0).native());
    return {};
}

std::expected<fs::path, int> write_temp(const fs::path& folder, std::string_view name, std::string_view text,
                                        const WriteFn& writer, std::optional<mode_t> mode) {
    const fs::path tmp = folder / tmp_name(name);
    // A leftover of an interrupted save is replaced, never followed: a link planted under the
    // temporary name must not make the save truncate some other file.
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return std::unexpected(errno);
    Fd f;
    f.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (f.fd < 0) return std::unexpected(errno);
    const auto fail = [&](int e) -> std::expected<fs::path, int> {
        ::unlink(tmp.c_str());  // our own unfinished file
        return std::unexpected(e);
    };
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t w = writer ? writer(f.fd, data, left) : ::write(f.fd, data, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            return fail(errno ? errno : EIO);
        }
        if (w == 0) return fail(EIO);
        data += w;
        left -= static_cast<std::size_t>(w);
    }
    if (mode && ::fchmod(f.fd, *mode) != 0) return fail(errno);
    // The data must be on disk before the rename, or a crash could leave an empty target.
    if (::fsync(f.fd) != 0) return fail(errno);
    const int fd = f.fd;
    f.fd = -1;
    if (::close(fd) != 0) return fail(errno);
    return tmp;
}

}  // namespace

void warn_settings_file(std::string_view name, std::string_view why) {
    auto file = settings_file_path(name);
    std::string line = (file ? file->native() : std::string(name)) + ": " + std::string(why);
    {
        auto& r = damage_record();
        std::lock_guard lock(r.mutex);
        if (std::find(r.warned.begin(), r.warned.end(), line) != r.warned.end()) return;
        r.warned.push_back(line);
    }
    platform::log(platform::LogLevel::warn, "folvin::settings", "settings file {}", line);
}

void mark_settings_file_damaged(std::string_view name, std::string_view why) {
    auto file = settings_file_path(name);
    if (!file) return;
    {
        auto& r = damage_record();
        std::lock_guard lock(r.mutex);
        if (std::find(r.damaged.begin(), r.damaged.end(), *file) == r.damaged.end()) r.damaged.push_back(*file);
    }
    warn_settings_file(name, std::string(why) + "; it is moved aside as " + std::string(name) +
                                 ".bad before a new one is saved");
}

bool settings_file_damaged(std::string_view name) {
    auto file = settings_file_path(name);
    return file && is_damaged(*file);
}

std::optional<std::string> read_config_file_bytes(std::string_view name) {
    auto path = settings_file_path(name);
    if (!path) return std::nullopt;
    const fs::path& file = *path;
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) {
        // Absent (or a link that leads nowhere) is no damage: the defaults apply, and a damage
        // found earlier in the run is over.
        if (errno != ENOENT) mark_settings_file_damaged(name, "cannot be read (" + errno_text(errno) + ")");
        else clear_damaged(file);
        return std::nullopt;
    }
    // Only regular files: a folder reads as nothing and a pipe or a device would block the start.
    if (!S_ISREG(st.st_mode)) {
        mark_settings_file_damaged(name, "is not a regular file");
        return std::nullopt;
    }
    Fd in;
    in.fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        mark_settings_file_damaged(name, in.fd < 0 ? "cannot be read (" + errno_text(errno) + ")"
                                                   : std::string("is not a regular file"));
        return std::nullopt;
    }
    std::string bytes;
    char buf[1 << 16];
    while (true) {
        const ssize_t n = ::read(in.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            mark_settings_file_damaged(name, "cannot be read (" + errno_text(errno) + ")");
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::optional<std::string> read_config_file(std::string_view name) {
    auto bytes = read_config_file_bytes(name);
    if (!bytes) return std::nullopt;
    std::string text = std::move(*bytes);
    // A byte-order mark that an editor put in front is no part of the first line.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    if (is_text_line(text)) return text;
    // Keep every line that is text; one bad byte costs only its own line.
    std::string kept;
    std::size_t dropped = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + pos, end - pos);
        if (is_text_line(line)) kept += line;
        else ++dropped;
        pos = end;
    }
    mark_settings_file_damaged(name, fmt::format("{} {} not UTF-8 text and {} skipped", dropped,
                                                 dropped == 1 ? "line is" : "lines are", dropped == 1 ? "was" : "were"));
    return kept;
}

std::expected<fs::path, int> write_temp_file(const fs::path& folder, std::string_view name, std::string_view text,
                                             const WriteFn& writer, std::optional<mode_t> mode) {
    return write_temp(folder, name, text, writer, mode);
}

std::expected<void, int> replace_with_temp(const fs::path& folder, std::string_view name) {
    const fs::path tmp = folder / tmp_name(name);
    const fs::path target = folder / fs::path(std::string(name));
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(e);
    }
    // Make the new directory entry durable too; a failure here leaves a complete file either way.
    Fd dir;
    dir.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd >= 0) ::fsync(dir.fd);
    return {};
}

std::expected<void, int> save_file_atomically(const fs::path& folder, std::string_view name, std::string_view text,
                                              const WriteFn& writer, bool through_links) {
    if (auto ec = platform::create_private_folders(folder)) return std::unexpected(ec.value());
    // Every save of every running copy of the program uses the same temporary name. Without the
    // folder lock one copy could delete another's temporary file while it is written, or rename a
    // half-written one over the target (both copies save at once when the session ends). The lock
    // is advisory and best effort: a file system without flock saves unlocked.
    Fd lock;
    lock.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock.fd >= 0) {
        while (::flock(lock.fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    const fs::path target = folder / fs::path(std::string(name));
    // Through links to the file they lead to (a dotfiles setup keeps its link). Something that is
    // no regular file is moved aside whole, and so is a file its reader could not read whole.
    std::optional<fs::path> dest = through_links ? write_destination(target) : std::optional<fs::path>(target);
    if (!dest) {
        if (auto aside = set_aside(target); !aside) return std::unexpected(aside.error());
        dest = target;
    } else if (is_damaged(target) || is_damaged(*dest)) {
        struct stat st;
        if (::lstat(dest->c_str(), &st) == 0)
            if (auto aside = set_aside(*dest); !aside) return std::unexpected(aside.error());
    }
    std::optional<mode_t> mode;
    if (struct stat st; ::lstat(dest->c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    const fs::path dest_folder = dest->parent_path();
    const std::string dest_name = dest->filename().native();
    if (auto w = write_temp(dest_folder, dest_name, text, writer, mode); !w) return std::unexpected(w.error());
    if (auto r = replace_with_temp(dest_folder, dest_name); !r) return r;
    clear_damaged(target);
    clear_damaged(*dest);
    return {};
}

namespace {

// The saves that failed, by file name: told once until a save of the file succeeds again, and
// when the idle saves may try again.
struct SaveRecord {
    std::mutex mutex;
    std::vector<std::string> failing;
    std::vector<SaveFailure> untaken;
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> retry_at;
};

SaveRecord& save_record() {
    static SaveRecord r;
    return r;
}

void note_save(std::string_view name, const fs::path& file, const std::expected<void, int>& result) {
    auto& r = save_record();
    {
        std::lock_guard lock(r.mutex);
        const auto at = std::find(r.failing.begin(), r.failing.end(), name);
        if (result) {
            if (at != r.failing.end()) r.failing.erase(at);
            return;
        }
        if (at != r.failing.end()) return;
        r.failing.emplace_back(name);
        r.untaken.push_back({file, errno_text(result.error())});
    }
    platform::log(platform::LogLevel::warn, "folvin::settings", "settings file {} could not be saved: {}",
                  file.native(), errno_text(result.error()));
    platform::wake();
}

}  // namespace

std::expected<void, int> save_config_file(std::string_view name, std::string_view text) {
    auto folder = config_folder();
    if (!folder) return {};
    auto result = save_file_atomically(*folder, name, text, {}, true);
    note_save(name, *folder / fs::path(std::string(name)), result);
    return result;
}

std::vector<SaveFailure> take_save_failures() {
    auto& r = save_record();
    std::lock_guard lock(r.mutex);
    return std::exchange(r.untaken, {});
}

bool save_dirty_file(std::atomic<bool>& dirty, std::string_view name, const std::function<std::string()>& format,
                     SaveMoment moment, std::chrono::steady_clock::time_point now) {
    if (!dirty.load(std::memory_order_acquire)) return false;
    auto& r = save_record();
    const auto retry = [&] {
        return std::find_if(r.retry_at.begin(), r.retry_at.end(), [&](const auto& e) { return e.first == name; });
    };
    if (moment == SaveMoment::idle) {
        std::lock_guard lock(r.mutex);
        if (const auto it = retry(); it != r.retry_at.end() && now < it->second) return false;
    }
    if (!dirty.exchange(false, std::memory_order_acq_rel)) return false;
    const auto saved = save_config_file(name, format());
    std::lock_guard lock(r.mutex);
    const auto it = retry();
    if (saved) {
        if (it != r.retry_at.end()) r.retry_at.erase(it);
        return true;
    }
    // Still to be saved: the changes stay marked, and the idle saves wait a while.
    dirty.store(true, std::memory_order_release);
    if (it != r.retry_at.end()) it->second = now + SAVE_RETRY_DELAY;
    else r.retry_at.emplace_back(std::string(name), now + SAVE_RETRY_DELAY);
    return false;
}

// ---- Normalising setters ----

namespace {

bool store_if_changed(std::atomic<float>& slot, float v) {
    return slot.exchange(v) != v;
}

}  // namespace

bool set_spacing(float value) {
    if (!std::isfinite(value)) return false;
    float v = std::round(value * 20.0f) / 20.0f;
    v = std::clamp(v, 0.75f, 1.5f);
    return store_if_changed(SPACING, v);
}

bool set_roundness(float value) {
    if (!std::isfinite(value)) return false;
    float v = std::round(value * 100.0f) / 100.0f;
    v = std::clamp(v, 0.0f, 1.0f);
    return store_if_changed(ROUNDNESS, v);
}

std::optional<std::string> configured_font_family() { return FONT_FAMILY.read(); }

bool set_font_family(std::optional<std::string> family) {
    return FONT_FAMILY.with_write([&](std::optional<std::string>& cur) {
        if (cur == family) return false;
        cur = std::move(family);
        return true;
    });
}

bool set_ui_scale(float scale) {
    if (std::isnan(scale)) return false;
    const float v = std::clamp(scale, 0.5f, 3.0f);
    UI_SCALE_SET.store(true);
    const bool changed = store_if_changed(UI_SCALE, v);
    CONFIG_DIRTY.store(true);
    return changed;
}

float clamp_ui_scale(float scale) {
    if (std::isnan(scale)) return 1.0f;
    float v = std::clamp(scale, 0.5f, 3.0f);
    v = std::round(v * 100.0f) / 100.0f;
    return std::clamp(v, 0.5f, 3.0f);
}

bool step_ui_scale(int steps, bool fine) {
    const float step = fine ? 0.01f : 0.05f;
    const float v = UI_SCALE.load() + static_cast<float>(steps) * step;
    return set_ui_scale(clamp_ui_scale(v));
}

bool animate_toward(float& value, float target, float dt, float duration, float epsilon) {
    if (std::fabs(value - target) < epsilon) {
        value = target;
        return false;
    }
    const float t = ANIMATIONS.load() ? std::min(dt, 0.033f) : 1'000'000.0f;
    const float step = t / duration;
    float next = target > value ? std::min(value + step, target) : std::max(value - step, target);
    if (std::isnan(next)) next = target > value ? value + step : value - step;
    if (std::fabs(next - target) < epsilon) {
        value = target;
        return false;
    }
    value = next;
    return true;
}

LogicalSize physical_to_logical(std::uint32_t width, std::uint32_t height) {
    const double scale = UI_SCALE.load();
    auto conv = [scale](std::uint32_t px) -> std::uint32_t {
        const double v = std::round(static_cast<double>(px) / scale);
        if (!(v >= 1.0)) return 1;  // also NaN
        if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
            return std::numeric_limits<std::uint32_t>::max();
        return static_cast<std::uint32_t>(v);
    };
    return {conv(width), conv(height)};
}

// ---- Sidebar sections ----

std::uint8_t section_bit(std::uint8_t section_kind) {
    // SectionKind order: Layouts, Recents, Bookmarks, Tags, Storage, Places.
    static constexpr std::uint8_t bits[6] = {5, 0, 1, 4, 2, 3};
    return section_kind < 6 ? bits[section_kind] : 5;
}

std::optional<std::array<std::uint8_t, 6>> unpack_sidebar_order() {
    const std::uint32_t packed = SIDEBAR_ORDER.load();
    if (packed == 0) return std::nullopt;
    std::array<std::uint8_t, 6> out{};
    for (unsigned i = 0; i < 6; ++i) out[i] = static_cast<std::uint8_t>((packed >> (4 * i)) & 15u);
    return out;
}

bool is_section_permutation(const std::array<std::uint8_t, 6>& order) {
    unsigned mask = 0;
    for (auto n : order) {
        if (n > 5) return false;
        mask |= 1u << n;
    }
    return mask == 63;
}

bool set_sidebar_order(const std::array<std::uint8_t, 6>& order) {
    if (!is_section_permutation(order)) return false;
    std::uint32_t packed = 0;
    for (unsigned i = 0; i < 6; ++i) packed |= static_cast<std::uint32_t>(order[i]) << (4 * i);
    SIDEBAR_ORDER.store(packed);
    return true;
}

// ---- Bookmarks ----

// The components of the path's bytes, each followed by a NUL (no component holds one, so the
// joined form is one-to-one): "/" for a leading separator, then the names between separators;
// empty names and "." are left out, except a "." that begins a relative path.
std::string path_compare_key(const fs::path& p) {
    const std::string_view b = p.native();
    std::string key;
    key.reserve(b.size() + 8);
    std::size_t i = 0;
    bool first = true;
    if (!b.empty() && b.front() == '/') {
        key += '/';
        key += '\0';
        first = false;
        while (i < b.size() && b[i] == '/') ++i;
    }
    while (i < b.size()) {
        std::size_t j = b.find('/', i);
        if (j == std::string_view::npos) j = b.size();
        const std::string_view part = b.substr(i, j - i);
        if (!part.empty() && !(part == "." && !first)) {
            key += part;
            key += '\0';
        }
        if (!part.empty()) first = false;
        i = j + 1;
    }
    return key;
}

bool same_path(const fs::path& a, const fs::path& b) { return path_compare_key(a) == path_compare_key(b); }

std::vector<fs::path> unique_bookmarks(std::vector<fs::path> paths) {
    std::vector<fs::path> kept;
    kept.reserve(paths.size());
    std::unordered_set<std::string> seen;
    seen.reserve(paths.size());
    for (auto& p : paths) {
        if (p.empty()) continue;
        if (seen.insert(path_compare_key(p)).second) kept.push_back(std::move(p));
    }
    return kept;
}

void set_bookmarks(std::vector<fs::path> paths) { BOOKMARKS.write(unique_bookmarks(std::move(paths))); }

std::vector<fs::path> bookmark_paths() { return BOOKMARKS.read(); }

}  // namespace folvin::settings
