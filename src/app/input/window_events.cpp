/*
 * Turns each window event into changes on App and UiState and decides whether a frame is due.
 * handle_window_event switches on the event kind: pointer positions are converted to logical
 * pixels, caption buttons are dealt with here, and the rest goes to the handlers stored in
 * input_hooks(). Their results gather in one flag that leads to a single redraw request, while
 * resizing draws at once and focus loss makes its own request. Redraw events run through the
 * benchmark wrapper, which feeds itself new frames when it is on. Requests queued in UiState are
 * carried out last.
 */
#include "app/input/window_events.h"

#include "app/lifecycle/after_event.h"
#include "app/frame/frame_render.h"
#include "app/input/pointer_gesture.h"
#include "app/input/pointer_input.h"
#include "app/ui_state.h"
#include "palette/labels.h"
#include "panes/details_geometry.h"
#include "settings/settings_values.h"
#include "settings/theme.h"
#include "ui/fatal.h"
#include "ui/window_chrome.h"

namespace folvin::app {

// One shared table, built on the first call and returned by reference, so handlers assigned
// through it are the ones the event code below calls.
InputHooks& input_hooks() {
    static InputHooks hooks;
    return hooks;
}

namespace {

using platform::WindowEventKind;

// Divides by the UI scale: at 1.5, a physical x of 300 becomes 200. The floor of 0.01 keeps a zero
// scale from dividing by zero.
std::pair<double, double> to_logical(double x, double y) {
    const double s = std::max(0.01f, settings::UI_SCALE.load());
    return {x / s, y / s};
}

// A zero width or height counts as minimised and leaves before the surface is touched, so it keeps
// its last size. Any other size clears the flag, even when there is no surface yet.
void on_resize(App& app, std::uint32_t w, std::uint32_t h) {
    if (w == 0 || h == 0) {
        app.minimised = true;
        return;
    }
    app.minimised = false;
    if (!app.gpu) ui::fatal("resize before resumed");
    if (!app.surface) return;
    render::resize_surface(app.gpu->devices, *app.surface, w, h);
    // With a logical width of 1280 and SPACING at 1, the layout gets 1256.
    if (app.ui) app.ui->layout_width = static_cast<float>(app.logical_size().first) - 24.0f * settings::SPACING.load();
    render_ui_frame(app);
}

void on_focus_lost(App& app) {
    app.focused = false;
    app.pending_rename.reset();
    if (!app.ui) return;
    bool changed = false;
    if (app.ui->rename_editor) {
        app.ui->rename_editor.reset();
        changed = true;
    }
    if (app.fonts) {
        auto [w, h] = app.logical_size();
        // The |= operator does not short-circuit, so the gesture and the hook below are ended even
        // when the rename editor has already set the flag.
        changed |= cancel_gesture(*app.ui, ui::TextShaper(*app.fonts), w, h);
    } else {
        changed |= app.ui->drop_gesture();
    }
    if (input_hooks().focus_lost) changed |= input_hooks().focus_lost(app);
    if (changed) app.request_redraw();
}

// The position is stored before the hook runs, so a handler that reads cursor_x and cursor_y finds
// this event's values.
bool on_pointer_moved(App& app, double px, double py) {
    if (!app.ui) return false;
    auto [x, y] = to_logical(px, py);
    UiState& ui = *app.ui;
    ui.cursor_x = x;
    ui.cursor_y = y;
    bool changed = false;
    auto [w, h] = app.logical_size();
    const std::uint8_t caption = ui::caption_button_at(x, y, w);
    if (caption != ui.hovered_caption_button) {
        ui.hovered_caption_button = caption;
        changed = true;
    }
    if (input_hooks().pointer_moved) changed |= input_hooks().pointer_moved(app, x, y);
    // The hover marks are current now: the cursor follows them (resize edges, dividers, grips).
    update_cursor(app);
    return changed;
}

// Dereferences app.window without a check; handle_window_event has already returned when there is
// none.
void carry_out(App& app, platform::ActiveLoop& loop, const ui::WindowRequest& request) {
    std::visit(
        [&](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, ui::Minimize>) app.window->minimize();
            else if constexpr (std::is_same_v<R, ui::ToggleMaximize>) app.window->toggle_maximize();
            else if constexpr (std::is_same_v<R, ui::CloseWindow>) loop.exit();
            // Moves and resizes go through the window system's hit test.
        },
        request);
}

// Only a left press can hit a caption button, and then the hook doesn't see it. Releases and other
// buttons go straight to the hook, so a handler may get a release whose press it never received.
bool on_mouse_button(App& app, platform::ActiveLoop& loop, const platform::WindowEvent& ev) {
    if (!app.ui) return false;
    auto [x, y] = to_logical(ev.x, ev.y);
    app.ui->cursor_x = x;
    app.ui->cursor_y = y;
    if (ev.button == platform::kButtonLeft && ev.pressed) {
        app.pending_rename.reset();
        auto [w, h] = app.logical_size();
        if (auto req = ui::caption_button_request(ui::caption_button_at(x, y, w))) {
            carry_out(app, loop, *req);
            return true;
        }
    }
    if (input_hooks().mouse_button) return input_hooks().mouse_button(app, ev, x, y);
    return false;
}

}  // namespace

void scroll_scenario_step(App& app, float pixels) {
    if (!app.ui) return;
    panes::Tab& tab = app.ui->panes.focused_tab();
    // The frame clamps the scroll: when it took back part of the last step, the list met its end and
    // turns back.
    if (app.bench_scroll_last && *app.bench_scroll_last != tab.list_scroll) app.bench_scroll_direction = -1.0f;
    // Say the scroll is 100 and the step 37: 137 is stored. If the frame clamps that to 120, the
    // next call sees the difference, turns round and goes to 83, then 46, 9 and 0, where the
    // direction becomes forward again.
    tab.list_scroll = std::max(0.0f, tab.list_scroll + app.bench_scroll_direction * pixels);
    if (tab.list_scroll == 0.0f) app.bench_scroll_direction = 1.0f;
    app.bench_scroll_last = tab.list_scroll;
}

void render_benchmarked_frame(App& app, platform::ActiveLoop& loop) {
    FrameBench& bench = app.frames;
    if (!bench.on) {
        render_ui_frame(app);
        return;
    }
    // The step comes before begin_frame, so its cost stays out of the sample.
    if (app.scenario == "scroll") scroll_scenario_step(app, 37.0f);
    bench.begin_frame(std::chrono::steady_clock::now());
    render_ui_frame(app);
    const bool reached = bench.end_frame(std::chrono::steady_clock::now());
    // A target of 0 means no limit: each frame asks for the next until something else ends the
    // loop.
    if (bench.target_frames == 0 || !reached)
        app.request_redraw();
    else
        loop.exit();
}

void handle_window_event(App& app, platform::ActiveLoop& loop, const platform::WindowEvent& ev) {
    if (!app.window) return;
    bool changed = false;
    switch (ev.kind) {
        case WindowEventKind::resized: on_resize(app, ev.width, ev.height); break;
        case WindowEventKind::focus_gained:
            app.focused = true;
            if (app.ui && app.hooks.spawn_dir_watch) app.hooks.spawn_dir_watch(app);
            // The watch has just been started above, so the next deadline lies a full interval
            // from now.
            app.watch_deadline = loop.now() + kFolderWatchInterval;
            break;
        case WindowEventKind::focus_lost: on_focus_lost(app); break;
        case WindowEventKind::key:
            // Stored before the hook is called, and even without a UI, so App's modifiers match
            // the event being handled.
            app.modifiers = ev.mods;
            if (app.ui && input_hooks().key) changed |= input_hooks().key(app, ev);
            break;
        case WindowEventKind::text_input:
        case WindowEventKind::text_editing:
            if (app.ui && input_hooks().text) changed |= input_hooks().text(app, ev);
            break;
        case WindowEventKind::pointer_moved:
            app.modifiers = ev.mods;
            changed |= on_pointer_moved(app, ev.x, ev.y);
            break;
        case WindowEventKind::pointer_left:
            // Outside the window no move event would clear the hover mark, so it is dropped here;
            // a redraw is due only if a button was marked.
            if (app.ui && app.ui->hovered_caption_button != ui::kNoCaptionButton) {
                app.ui->hovered_caption_button = ui::kNoCaptionButton;
                changed = true;
            }
            break;
        case WindowEventKind::mouse_button:
            app.modifiers = ev.mods;
            changed |= on_mouse_button(app, loop, ev);
            break;
        case WindowEventKind::wheel:
            app.modifiers = ev.mods;
            if (app.ui && input_hooks().wheel) {
                auto [x, y] = to_logical(ev.x, ev.y);
                changed |= input_hooks().wheel(app, ev, x, y);
            }
            break;
        case WindowEventKind::theme_changed:
            if (settings::follow_system_theme(ev.light)) {
                // The palette's Theme row names the theme now in use.
                if (app.ui && app.fonts) palette::refresh_theme_label(app.ui->palette, ui::TextShaper(*app.fonts));
                changed = true;
            }
            break;
        case WindowEventKind::caption_pressed:
            // The window system moves the window on the first press; a second one soon after maximizes
            // it, or restores it when maximized.
            app.pending_rename.reset();
            // Only a toggle is acted on; any other request from the press counter is ignored, as
            // the window system handles the move itself.
            if (const ui::WindowRequest req = app.caption_presses.press(std::chrono::steady_clock::now());
                std::holds_alternative<ui::ToggleMaximize>(req))
                carry_out(app, loop, req);
            break;
        case WindowEventKind::redraw_requested: render_benchmarked_frame(app, loop); break;
        case WindowEventKind::close_requested: loop.exit(); break;
        case WindowEventKind::other: break;
    }
    if (changed) app.request_redraw();
    // Runs after every event kind, changed or not, since a handler may queue a request without a
    // visible change. It stays last because an adapter switch replaces app.window.
    if (app.ui) carry_out_after_event(app, loop);
}

}  // namespace folvin::app
