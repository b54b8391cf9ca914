#pragma once
// The application state: one value, owned by the event-loop handler, touched only on the UI thread.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/lifecycle/app_events.h"
#include "app/lifecycle/bench.h"
#include "app/frame/window_look.h"
#include "ui/window_chrome.h"
#include "platform/event_loop.h"
#include "platform/window.h"
#include "platform/window_images.h"
#include "render/adapter.h"
#include "render/device.h"
#include "render/frame_submit.h"
#include "render/text.h"

namespace folvin::panes {
struct PaneLayout;
}

namespace folvin::app {

struct App;
struct UiState;
struct AppIcons;
struct SettingsPrefetch;

// The window's look that comes from the desktop: its icons and the two hand cursors. Empty entries do
// nothing (the standard cursor shapes stand in).
struct WindowLookHooks {
    std::function<void(platform::Window&)> set_window_icons;
    std::function<void(App&)> build_hand_cursors;
};

// This build's look: the generated logo as the window icon, the hand cursors at the user's cursor size
// (window_look.cpp).
WindowLookHooks standard_window_look();

// Icons of the frame: loads the icons the visible rows of the frame's layout want into the icon atlas
// and records their slots (in UiState::icon_slots). Empty: rows are drawn without system icons.
using PrepareIconsFn = std::function<void(App&, const panes::PaneLayout&)>;

// The open and the closed hand at the user's cursor size; both or none (the standard grab shapes then).
struct HandCursors {
    platform::ColorCursor open;
    platform::ColorCursor closed;
};

// The subsystems the handler hands events to. Each entry is the subsystem's function; an entry that is
// empty does nothing (its subsystem does not exist in this build yet). Tests replace entries to watch
// the handler's order of duties.
struct LoopHooks {
    // Applies parked background results to the tabs (16 ms spacing; sets or clears the flush deadline).
    std::function<void(App&, platform::ActiveLoop&, Instant)> flush_pending;
    // Whether results or queued work wait for a flush (the loop then arms the flush deadline).
    std::function<bool(const App&)> flush_wanted;
    // Starts the scans of the shown folders that change events do not watch, when the UI exists.
    std::function<void(App&)> spawn_dir_watch;
    // Points the folder watch at the folders shown as they are now (after every batch of events; cheap).
    std::function<void(App&)> follow_folder;
    // Opens the inline rename field for a due slow-click rename when the UI exists; otherwise drops it.
    std::function<void(App&, platform::ActiveLoop&, std::filesystem::path)> begin_rename;
    // The search box's edit instant when the UI exists and the box was edited.
    std::function<std::optional<Instant>(const App&)> search_edit_instant;
    // Clears the edit instant and starts the file search (the debounce has passed).
    std::function<void(App&, platform::ActiveLoop&)> start_file_search;
    // Routes a window event.
    std::function<void(App&, platform::ActiveLoop&, const platform::WindowEvent&)> window_event;
    // Drains worker results (wake) or toggles the focused folder's expansion (stress toggle).
    std::function<void(App&, platform::ActiveLoop&, AppEvent)> user_event;
    // The first resume: window, GPU, settings files, UI state, first frame.
    std::function<void(App&, platform::ActiveLoop&)> resumed;
    // Whether a point of the caption band (logical pixels) is empty, so that a press there moves the
    // window. Empty: no place moves it.
    std::function<bool(const App&, double, double)> empty_caption_at;
    // The desktop's light or dark preference, asked once at start while no theme was chosen.
    std::function<bool()> system_prefers_light;
    // Saves config.ini, tags.ini and layouts.ini when their dirty flags are set.
    std::function<void()> save_dirty_files;
    // The exit sequence when the loop is about to end.
    std::function<void(App&)> exit_sequence;

    // The hooks of this build.
    static LoopHooks standard();
};

struct AppInit {
    std::shared_ptr<render::WarmupChannel> warmup;
    std::shared_ptr<SettingsPrefetch> settings_prefetch;  // none: the resume reads config.ini itself
    std::optional<std::filesystem::path> start_path;
    std::optional<std::chrono::nanoseconds> stress_interval;
    std::string scenario = "idle";
    std::uint64_t bench_frames = 0;
    bool frame_bench_on = false;
    std::size_t frame_sample_reserve = 64;
    std::optional<std::filesystem::path> bench_out;
    bool exit_after_first_frame = false;
    StartupTimer startup;
    platform::LoopProxy proxy;
    Instant now{};
    std::vector<std::string> args;  // the command line after the program's path, for a restart
};

struct PendingRename {
    std::filesystem::path path;
    Instant due{};
};

// The application state. Fields that own resources are dropped in the order they are listed in the
// destructor (~App), which releases them explicitly in that order.
struct App {
    // ---- Fields that own resources, in drop order ----
    std::shared_ptr<render::WarmupChannel> warmup;  // taken by the first resume
    std::shared_ptr<SettingsPrefetch> settings_prefetch;  // taken by the first resume
    std::unique_ptr<UiState> ui;                     // built by the first resume
    std::unique_ptr<AppIcons> icons;                 // the icon store; its loader starts at the first resume
    std::optional<HandCursors> hand_cursors;         // built before the window is shown
    render::FrameRenderer renderer;                  // pipelines and atlases, built by the first frame
    std::optional<render::SurfaceState> surface;
    std::optional<render::GpuContext> gpu;
    std::shared_ptr<platform::Window> window;
    std::optional<render::FontSystem> fonts;  // the text engine's font database; present from create() on
    StartupTimer startup;
    std::string scenario;
    std::optional<std::filesystem::path> bench_out;
    FrameBench frames;
    platform::LoopProxy proxy;
    std::optional<PendingRename> pending_rename;
    std::optional<std::filesystem::path> start_path;

    // ---- Plain fields ----
    std::optional<Instant> flush_deadline;
    std::optional<Instant> last_flush;
    std::optional<Instant> watch_deadline;
    std::optional<std::chrono::nanoseconds> stress_interval;
    bool stress_started = false;
    bool exit_after_first_frame = false;
    // A finished self-update: after the loop (and its exit sequence) the program starts again with the
    // same arguments, from the new executable when its path is known.
    bool restart_requested = false;
    std::optional<std::filesystem::path> restart_program;
    std::vector<std::string> args;
    // Window input state.
    std::array<WheelAccumulator, 5> wheel{};
    float pinch_accumulator = 0.0f;
    bool wheel_phase_active = false;  // a touch-pad scroll gesture is in progress
    bool pinch_active = false;
    std::uint32_t modifiers = 0;
    bool focused = true;
    bool ime_allowed = false;
    bool minimised = false;
    std::optional<Instant> last_frame;

    bool first_frame_done = false;
    float bench_scroll_direction = 1.0f;       // the "scroll" scenario of the frame benchmark
    std::optional<float> bench_scroll_last;
    std::uint8_t hovered_cursor = 0;  // the cursor shape last set on the window
    bool cursor_set = false;
    ui::CaptionPressTracker caption_presses;

    LoopHooks hooks;
    WindowLookHooks look;
    PrepareIconsFn prepare_icons;

    // The device of the surface (the active adapter context); none before the first resume.
    render::GpuDevice* active_device();
    // The logical window size from the surface configuration; 1 × 1 without a surface.
    std::pair<std::uint32_t, std::uint32_t> logical_size() const;
    // The windowing layer's redraw request, made only while the window exists.
    void request_redraw();

    static std::unique_ptr<App> create(AppInit init);

    App() = default;
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ~App();
};

// How often the focused folder is rescanned, and how long the search box waits after the last edit.
inline constexpr std::chrono::seconds kFolderWatchInterval{2};
inline constexpr std::chrono::milliseconds kSearchDebounce{200};

}  // namespace folvin::app
