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

#include "platform/folders.h"
#include "base/utf8.h"

namespace folvin::settings {

namespace fs = std::filesystem;

// ---- Settings folder and files ----

std::optional<fs::path> config_folder() { return platform::settings_dir(); }

std::optional<std::string> read_config_file_bytes(std::string_view name) {
    auto folder = config_folder();
    if (!folder) return std::nullopt;
    const fs::path file = *folder / fs::path(std::string(name));
    // Only regular files: a folder reads as nothing and a pipe would block the start.
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(buf).str();
}

std::optional<std::string> read_config_file(std::string_view name) {
    auto bytes = read_config_file_bytes(name);
    if (!bytes) return std::nullopt;
    std::string text = std::move(*bytes);
    if (!base::is_valid_utf8(text)) return std::nullopt;
    // A byte-order mark that an editor put in front is no part of the first line.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    return text;
}

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::string tmp_name(std::string_view name) { return std::string(name) + ".tmp"; }

}  // namespace

std::expected<fs::path, int> write_temp_file(const fs::path& folder, std::string_view name, std::string_view text,
                                             const WriteFn& writer) {
    const fs::path tmp = folder / tmp_name(name);
    // A leftover of an interrupted save is replaced, never followed: a link planted under the
    // temporary name must not make the save truncate some other file.
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return std::unexpected(errno);
    Fd f;
    f.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (f.fd < 0) return std::unexpected(errno);
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t w = writer ? writer(f.fd, data, left) : ::write(f.fd, data, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno ? errno : EIO);
        }
        if (w == 0) return std::unexpected(EIO);
        data += w;
        left -= static_cast<std::size_t>(w);
    }
    // The data must be on disk before the rename, or a crash could leave an empty target.
    if (::fsync(f.fd) != 0) return std::unexpected(errno);
    const int fd = f.fd;
    f.fd = -1;
    if (::close(fd) != 0) return std::unexpected(errno);
    return tmp;
}

std::expected<void, int> replace_with_temp(const fs::path& folder, std::string_view name) {
    const fs::path tmp = folder / tmp_name(name);
    const fs::path target = folder / fs::path(std::string(name));
    if (::rename(tmp.c_str(), target.c_str()) != 0) return std::unexpected(errno);
    // Make the new directory entry durable too; a failure here leaves a complete file either way.
    Fd dir;
    dir.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd >= 0) ::fsync(dir.fd);
    return {};
}

std::expected<void, int> save_file_atomically(const fs::path& folder, std::string_view name, std::string_view text,
                                              const WriteFn& writer) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(ec.value());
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
    if (auto w = write_temp_file(folder, name, text, writer); !w) return std::unexpected(w.error());
    return replace_with_temp(folder, name);
}

void save_config_file(std::string_view name, std::string_view text) {
    auto folder = config_folder();
    if (!folder) return;
    (void)save_file_atomically(*folder, name, text);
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

namespace {

std::vector<std::string> path_components(const fs::path& p) {
    std::vector<std::string> out;
    bool first = true;
    for (const auto& part : p) {
        std::string s = part.string();
        if (s.empty() || (s == "." && !first)) {
            first = false;
            continue;
        }
        first = false;
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace

bool same_path(const fs::path& a, const fs::path& b) { return path_components(a) == path_components(b); }

void set_bookmarks(const std::vector<fs::path>& paths) {
    std::vector<fs::path> kept;
    for (const auto& p : paths) {
        if (p.empty()) continue;
        const bool dup = std::any_of(kept.begin(), kept.end(), [&](const fs::path& k) { return same_path(k, p); });
        if (!dup) kept.push_back(p);
    }
    BOOKMARKS.write(std::move(kept));
}

std::vector<fs::path> bookmark_paths() { return BOOKMARKS.read(); }

}  // namespace folvin::settings
