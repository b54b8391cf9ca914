#pragma once
// Process-wide settings values, the settings folder and the atomic save of settings files.
//
// Sections: the value table (atomics and locked values), dirty flags, the settings folder and
// file helpers, the normalising setters, and small shared routines (animation step, logical
// pixels, sidebar section order, bookmarks).
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace folvin::settings {

// A value behind its own reader-writer lock.
template <class T>
struct RwLocked {
    mutable std::shared_mutex mutex;
    T value{};

    T read() const {
        std::shared_lock lock(mutex);
        return value;
    }
    void write(T v) {
        std::unique_lock lock(mutex);
        value = std::move(v);
    }
    // Runs f(const T&) under the read lock.
    template <class F>
    decltype(auto) with_read(F&& f) const {
        std::shared_lock lock(mutex);
        return std::forward<F>(f)(value);
    }
    // Runs f(T&) under the write lock.
    template <class F>
    decltype(auto) with_write(F&& f) {
        std::unique_lock lock(mutex);
        return std::forward<F>(f)(value);
    }
};

// The action of a plain drag or a Ctrl+drag of files.
enum class DragAction : std::uint8_t { copy = 0, move = 1, confirm = 2 };

// ---- Values (defaults are the values before any file is read) ----

// 1 = English, any other value Chinese (0 is stored for Chinese). Set from the locale at start.
inline std::atomic<std::uint8_t> LANGUAGE{1};
inline std::atomic<bool> LANGUAGE_SET{false};
inline std::atomic<float> UI_SCALE{1.0f};  // 0.5 .. 3.0
inline std::atomic<bool> UI_SCALE_SET{false};
inline std::atomic<float> FONT_SIZE{14.0f};  // pixels, 10 .. 20
inline std::atomic<float> SPACING{1.0f};     // 0.75 .. 1.5, multiples of 0.05
inline std::atomic<float> ROUNDNESS{1.0f};   // 0 .. 1, multiples of 0.01
inline std::atomic<bool> ANIMATIONS{true};
inline RwLocked<std::optional<std::string>> FONT_FAMILY;  // none: the system default family
inline std::atomic<std::uint8_t> THEME_INDEX{5};  // ThemePreset; 8 or more reads as 0
inline std::atomic<bool> THEME_SET{false};
inline std::atomic<bool> CUSTOM_THEME_SET{false};
inline std::atomic<bool> SHOW_HIDDEN{false};
inline std::atomic<bool> ZEBRA_STRIPES{false};
inline std::atomic<bool> SIDEBAR_EXPANDED{false};
inline std::atomic<float> SIDEBAR_WIDTH{0.0f};        // 0: the sidebar's own default
inline std::atomic<std::uint8_t> SIDEBAR_COLLAPSED{0};  // bits 0..5 by section config number
inline std::atomic<std::uint32_t> SIDEBAR_ORDER{0};     // six 4-bit slots; 0 = built-in order
inline std::atomic<std::uint8_t> VIEW_SCOPE{0};         // 0 current tab, 1 group tabs, 2 all groups
inline std::atomic<std::uint8_t> TAB_WIDTH_MODE{0};     // 1 full names, any other value shrink (the default)
inline std::atomic<std::uint8_t> TAB_OVERFLOW{1};       // 1 scroll, 0 wrap rows
inline std::atomic<std::uint8_t> NEW_TAB_VIEW{0};       // 0 match, 1 details, 2 icons, 3 gallery, 4 columns
inline std::atomic<std::uint8_t> NEW_TAB_ICON_LEVEL{1};  // 0 .. 14
inline std::atomic<DragAction> DRAG_ACTION_PLAIN{DragAction::confirm};
inline std::atomic<DragAction> DRAG_ACTION_CTRL{DragAction::copy};
inline std::atomic<std::uint32_t> AGREEMENT_ACCEPTED{0};  // version of the accepted terms
inline std::atomic<bool> AUTO_CHECK_UPDATE{true};
inline std::atomic<std::int64_t> LAST_UPDATE_CHECK{0};  // Unix seconds
inline RwLocked<std::vector<std::filesystem::path>> BOOKMARKS;

// ---- Dirty flags: set by changers, swapped to false by the savers ----
inline std::atomic<bool> CONFIG_DIRTY{false};
inline std::atomic<bool> TAGS_DIRTY{false};
inline std::atomic<bool> LAYOUTS_DIRTY{false};

// ---- Settings folder and files ----

// The settings folder ($XDG_CONFIG_HOME/folvin); none when it cannot be known. Not created here.
std::optional<std::filesystem::path> config_folder();

// The named file of the settings folder as UTF-8 text (without a leading byte-order mark); none
// when there is no folder or the file is absent or cannot be read. Lines that are not UTF-8 text
// (malformed bytes, NUL) are left out one by one, so the rest of the file still counts.
std::optional<std::string> read_config_file(std::string_view name);
// The named file's bytes as they are (a regular file only); none when there is no folder or the
// file is absent or cannot be read. For files that may hold bytes that are not UTF-8.
std::optional<std::string> read_config_file_bytes(std::string_view name);

// A settings file that exists but could not be read whole (it cannot be opened, is no regular
// file, has lines that are not text, or holds what its reader had to reject) is never written
// over: the next save first moves it aside as "<name>.bad" (the earlier ones become "<name>.bad.1"
// and "<name>.bad.2"; older ones go). Marking logs one warning line per file and reason.
void mark_settings_file_damaged(std::string_view name, std::string_view why);
bool settings_file_damaged(std::string_view name);
// One warning line about a settings file (once per file and reason in a run); nothing is marked.
void warn_settings_file(std::string_view name, std::string_view why);
// How many set-aside copies of a damaged file are kept.
inline constexpr int SET_ASIDE_KEPT = 3;

// Saves the named file of the settings folder atomically (creating the folder), through links and
// keeping damaged files aside (save_file_atomically). Without a settings folder nothing is saved,
// and that is no failure. A failure gives its errno, and is logged (a warning naming the file and
// the error) and kept for the UI's toast (take_save_failures) once, until a save of that file
// succeeds again: a file that keeps failing is told about one time.
std::expected<void, int> save_config_file(std::string_view name, std::string_view text);

// A settings file that could not be saved, and why in words.
struct SaveFailure {
    std::filesystem::path file;
    std::string error;
    bool operator==(const SaveFailure&) const = default;
};
// The failures not taken yet (UI thread).
std::vector<SaveFailure> take_save_failures();

// When a dirty settings file is saved: when the loop goes idle, or at exit.
enum class SaveMoment : std::uint8_t { idle, exit };
// After a failed save of a file, the idle saves leave it alone this long (each idle after every
// event would otherwise write to a full or read-only disk again); the exit tries at once.
inline constexpr std::chrono::seconds SAVE_RETRY_DELAY{5};

// Saves the named file when `dirty` is set: the flag is swapped to false before `format` runs (a
// change made meanwhile sets it again) and set again when the save fails, so that the changes are
// saved once a save succeeds. Tells whether it saved.
bool save_dirty_file(std::atomic<bool>& dirty, std::string_view name, const std::function<std::string()>& format,
                     SaveMoment moment = SaveMoment::idle,
                     std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The steps of an atomic save, exposed so that tests can interrupt a save between them.
// The writer has the shape of ::write; tests pass one that fails part-way.
using WriteFn = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

// Writes `text` to "<name>.tmp" in `folder` (created or truncated) and flushes it to disk.
// Gives the temporary file's path, or the errno of the failed step (the temporary file is then
// removed). With `mode`, the file gets that mode.
std::expected<std::filesystem::path, int> write_temp_file(const std::filesystem::path& folder,
                                                          std::string_view name, std::string_view text,
                                                          const WriteFn& writer = {},
                                                          std::optional<mode_t> mode = std::nullopt);
// Renames "<name>.tmp" over "<name>" in `folder` and flushes the folder entry. When the rename
// fails the temporary file is removed.
std::expected<void, int> replace_with_temp(const std::filesystem::path& folder, std::string_view name);
// Creates `folder` (private to the user), then both steps above; the target is replaced only when
// the write succeeded. The new file keeps the mode of the one it replaces. Holds an exclusive lock
// on the folder (flock) meanwhile, so that saves of several running copies of the program never
// meet on the temporary file. A target that is a symbolic link is replaced by the new file, unless
// `through_links`, as for the settings files: then the file the link leads to is replaced and the
// link stays (a dotfiles setup), and a target that is no regular file (a folder, a pipe, a link to
// a device) or that is marked damaged is moved aside first (see mark_settings_file_damaged); when
// that fails nothing is written.
std::expected<void, int> save_file_atomically(const std::filesystem::path& folder, std::string_view name,
                                              std::string_view text, const WriteFn& writer = {},
                                              bool through_links = false);

// ---- Normalising setters ----

// Rounds to a multiple of 0.05, clamps to 0.75..1.5, stores; tells whether the value changed.
bool set_spacing(float value);
// Rounds to a multiple of 0.01, clamps to 0..1, stores; tells whether the value changed.
bool set_roundness(float value);
std::optional<std::string> configured_font_family();
// Stores the family unless equal to the current one; tells whether it changed.
bool set_font_family(std::optional<std::string> family);

// Clamps to 0.5..3.0, sets UI_SCALE_SET and CONFIG_DIRTY, stores; tells whether the stored value
// changed (the UI then rebuilds the palette's percentage label). A non-finite value is ignored.
bool set_ui_scale(float scale);
// Clamps a UI scale to 0.5..3.0 and rounds it to a multiple of 0.01.
float clamp_ui_scale(float scale);
// UI_SCALE + steps × (0.01 when fine, else 0.05), clamped and rounded, through set_ui_scale.
// Tells whether the stored value changed.
bool step_ui_scale(int steps, bool fine);

// Moves `value` linearly toward `target` (a change of 1.0 takes `duration` seconds, dt capped at
// 33 ms; with animations off it lands at once). Tells whether it is still moving.
bool animate_toward(float& value, float target, float dt, float duration, float epsilon);

struct LogicalSize {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    bool operator==(const LogicalSize&) const = default;
};
// Window pixels divided by UI_SCALE, rounded, saturated, at least 1 each.
LogicalSize physical_to_logical(std::uint32_t width, std::uint32_t height);

// ---- Sidebar sections ----

// Config numbers of the sidebar sections, in config.ini order.
inline constexpr std::array<std::string_view, 6> SECTION_CONFIG_NAMES = {"recents", "bookmarks", "storage",
                                                                         "places",  "tags",      "layouts"};
// The config number of a sidebar section kind (0 Layouts, 1 Recents, 2 Bookmarks, 3 Tags,
// 4 Storage, 5 Places): Layouts 5, Recents 0, Bookmarks 1, Tags 4, Storage 2, Places 3.
std::uint8_t section_bit(std::uint8_t section_kind);
inline std::uint8_t section_mask(std::uint8_t section_kind) {
    return static_cast<std::uint8_t>(1u << section_bit(section_kind));
}
// The six config numbers of SIDEBAR_ORDER top to bottom; none for the built-in order.
std::optional<std::array<std::uint8_t, 6>> unpack_sidebar_order();
// True when the six numbers are a permutation of 0..5.
bool is_section_permutation(const std::array<std::uint8_t, 6>& order);
// Stores the order when it is a permutation of 0..5; otherwise leaves it unchanged.
bool set_sidebar_order(const std::array<std::uint8_t, 6>& order);

// ---- Bookmarks ----

// Path equality by components: repeated separators, "." components and a trailing separator
// do not matter.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// A text that is equal for two paths exactly when same_path holds: a key for hash sets and maps.
std::string path_compare_key(const std::filesystem::path& p);
// The paths without empty ones and later duplicates (through a hash set of path keys, so a long
// list costs linear time), in their order.
std::vector<std::filesystem::path> unique_bookmarks(std::vector<std::filesystem::path> paths);
// Stores unique_bookmarks(paths) into BOOKMARKS.
void set_bookmarks(std::vector<std::filesystem::path> paths);
std::vector<std::filesystem::path> bookmark_paths();

}  // namespace folvin::settings
