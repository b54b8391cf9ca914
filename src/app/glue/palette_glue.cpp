/*
 * Routes window events into the command palette and carries out what the palette asks of the rest
 * of the program. Most input entries go through with_palette, which builds an environment, lets
 * the palette handle the event and fill a request list, then hands that list to
 * carry_palette_requests before the entry returns. Text input and the per-frame step call the
 * palette directly, since those calls take no request list. Palette state lives in the UI state,
 * so the entries answer false and do nothing until both the UI state and the fonts exist.
 */
#include "app/glue/palette_glue.h"

#include <chrono>
#include <cmath>

#include "app/app.h"
#include "app/ui_state.h"
#include "files/open_file.h"
#include "palette/draw.h"
#include "palette/input.h"
#include "palette/keybind.h"
#include "panes/tab_jobs.h"
#include "platform/window.h"
#include "render/adapter.h"
#include "settings/keymap.h"
#include "settings/settings_values.h"
#include "setup/install.h"
#include "setup/update_check.h"

namespace folvin::app {

namespace {

// Steady time never jumps when the wall clock is set. Its starting point is arbitrary, so only
// differences between two readings mean anything.
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs `f(palette, env)` with the window's environment, then carries out what it asked; answers what
// `f` answered.
template <class F>
auto with_palette(App& app, F&& f) {
    // Callers check app.ui and app.fonts first; both are dereferenced here without a test. `f`
    // must return a value, because its answer is kept while the requests are carried out.
    UiState& ui = *app.ui;
    const ui::TextShaper shaper(*app.fonts);
    const auto [w, h] = app.logical_size();
    render::FontSystem& fonts = *app.fonts;
    // The environment holds references to locals of this call, so the palette must not keep it
    // past `f`. The font families are listed only if the palette calls the function.
    const palette::PaletteEnv env{shaper, static_cast<float>(w), static_cast<float>(h), now_seconds(),
                                  [&fonts] { return fonts.families(); }};
    palette::PaletteRequests requests;
    auto answer = f(ui.palette, env, requests);
    // The open palette stands over the main menu, whose popup closes.
    if (ui.palette.is_open) ui.window_menu.open = false;
    const PaletteCarry carry{shaper, app.fonts ? &*app.fonts : nullptr,
                             [](const std::string& text) { files::spawn_open_with_default_app(text); },
                             start_setup_workers};
    if (carry_palette_requests(ui, requests, carry)) app.request_redraw();
    return answer;
}

// The values are matched to the fields by position: ctrl, shift, alt, super. Reordering either
// side would silently swap modifiers.
palette::KeyMods key_mods(std::uint8_t mods) {
    return {(mods & platform::kModCtrl) != 0, (mods & platform::kModShift) != 0, (mods & platform::kModAlt) != 0,
            (mods & platform::kModSuper) != 0};
}

platform::CursorShape cursor_shape(palette::PaletteCursor c) {
    switch (c) {
        case palette::PaletteCursor::text: return platform::CursorShape::text;
        case palette::PaletteCursor::hand: return platform::CursorShape::hand;
        // The arrow leaves the switch for the shared return, which also covers a value outside the
        // enumeration. With no default case, compilers can warn when a new cursor is left out.
        case palette::PaletteCursor::arrow: break;
    }
    return platform::CursorShape::arrow;
}

void set_cursor(App& app, platform::CursorShape shape) {
    const auto code = static_cast<std::uint8_t>(shape);
    // The window is called only when the shape changes. hovered_cursor means something only once
    // cursor_set is true, so the first call always gets through. Code that sets the window's
    // cursor elsewhere must keep both fields in step, or a needed change is skipped here.
    if (!app.window || (app.cursor_set && app.hovered_cursor == code)) return;
    app.window->set_cursor(shape);
    app.hovered_cursor = code;
    app.cursor_set = true;
}

// A drag can still be active once the palette is closed, so moves and releases go by this test,
// while presses, wheel and text need the palette open.
bool owns_pointer(const palette::Palette& p) { return p.is_open || palette::palette_drag_active(p); }

}  // namespace

// ---- Input ----

bool palette_route_key(App& app, const platform::WindowEvent& ev) {
    if (!app.ui || !app.fonts) return false;
    palette::Palette& p = app.ui->palette;
    if (!ev.pressed) return p.is_open;  // releases of keys the open palette took
    // Read before the key is handled: a key that closes the palette must still count as taken, or
    // it would go on to the next owner of the event.
    const bool was_open = p.is_open;
    const palette::KeyMods mods = key_mods(ev.mods);
    const auto key = static_cast<platform::KeyCode>(ev.key);
    // Closed, the palette wants only its toggle chord.
    if (!was_open && settings::command_for_chord(settings::chord_from_key(mods.ctrl, mods.shift, mods.alt, mods.super,
                                                                           key)) != settings::Command::TogglePalette)
        return false;
    const bool used = with_palette(app, [&](palette::Palette& pal, const palette::PaletteEnv& env, palette::PaletteRequests& out) {
        return palette::palette_key(pal, env, key, mods, out);
    });
    if (used) app.request_redraw();
    // While open, every key belongs to the palette; typed characters arrive as text.
    return used || was_open;
}

bool palette_route_text(App& app, const platform::WindowEvent& ev) {
    if (!app.ui || !app.fonts || !app.ui->palette.is_open) return false;
    // An open palette swallows the event even when it carries no text to insert.
    if (ev.kind != platform::WindowEventKind::text_input || ev.text.empty()) return true;
    if (palette::palette_insert_text(app.ui->palette, ev.text, ui::TextShaper(*app.fonts))) app.request_redraw();
    return true;
}

bool palette_route_press(App& app, const platform::WindowEvent& ev, double x, double y) {
    if (!app.ui || !app.fonts || !app.ui->palette.is_open) return false;
    // Other buttons are taken without effect, so the click does not reach what lies under the
    // palette.
    if (ev.button != platform::kButtonLeft) return true;
    with_palette(app, [&](palette::Palette& pal, const palette::PaletteEnv& env, palette::PaletteRequests& out) {
        palette::palette_press(pal, env, static_cast<float>(x), static_cast<float>(y),
                               (ev.mods & platform::kModShift) != 0, out);
        // A dummy answer: with_palette stores the result of the function, which therefore can't be
        // void.
        return 0;
    });
    // Hover is read after the palette has handled the press, so the cursor matches the state the
    // press left behind.
    set_cursor(app, cursor_shape(palette::palette_cursor(app.ui->palette.hover)));
    app.request_redraw();
    return true;
}

bool palette_route_release(App& app, const platform::WindowEvent& ev, double, double) {
    if (!app.ui || !app.fonts || !owns_pointer(app.ui->palette)) return false;
    if (ev.button != platform::kButtonLeft) return true;
    with_palette(app, [&](palette::Palette& pal, const palette::PaletteEnv& env, palette::PaletteRequests& out) {
        palette::palette_release(pal, env, out);
        return 0;
    });
    app.request_redraw();
    return true;
}

bool palette_route_move(App& app, double x, double y) {
    if (!app.ui || !app.fonts || !owns_pointer(app.ui->palette)) return false;
    const bool changed =
        with_palette(app, [&](palette::Palette& pal, const palette::PaletteEnv& env, palette::PaletteRequests& out) {
            return palette::palette_pointer_move(pal, env, static_cast<float>(x), static_cast<float>(y), out);
        });
    set_cursor(app, cursor_shape(palette::palette_cursor(app.ui->palette.hover)));
    if (changed) app.request_redraw();
    return true;
}

bool palette_route_wheel(App& app, const platform::WindowEvent& ev, double, double) {
    if (!app.ui || !app.fonts || !app.ui->palette.is_open) return false;
    // Lines, or pixels of a touch pad in rows of the list's height; up is negative rows.
    const float lines = ev.pixel_delta ? ev.wheel_y / 22.0f : ev.wheel_y;
    // lround rounds halves away from zero: 55 pixels are 2.5 lines, which become 3 and so -3 rows.
    auto rows = static_cast<std::int32_t>(-std::lround(lines));
    // A movement too small to round to a row still scrolls one: 5 pixels are about 0.23 lines,
    // rounded to 0, and become -1 row. Only a zero delta leaves the rows at 0.
    if (rows == 0 && lines != 0.0f) rows = lines > 0 ? -1 : 1;
    const bool moved =
        with_palette(app, [&](palette::Palette& pal, const palette::PaletteEnv& env, palette::PaletteRequests&) {
            return palette::palette_wheel(pal, env, rows);
        });
    if (moved) app.request_redraw();
    return true;
}

// ---- Frame ----

bool step_palette(App& app, float dt) {
    if (!app.ui || !app.fonts) return false;
    const ui::TextShaper shaper(*app.fonts);
    const auto [w, h] = app.logical_size();
    render::FontSystem& fonts = *app.fonts;
    const palette::PaletteEnv env{shaper, static_cast<float>(w), static_cast<float>(h), now_seconds(),
                                  [&fonts] { return fonts.families(); }};
    return palette::palette_frame_step(app.ui->palette, env, dt);
}

void draw_palette_layer(ui::FrameBuilder& b, const UiState& ui, float width, float height, std::uint16_t font_px) {
    palette::PaletteDrawArgs args;
    args.width = width;
    args.height = height;
    // The arguments point into `ui`, and the icon lookup captures it by reference; they are used
    // only within this call.
    args.close_glyph = &ui.labels.close;
    args.ellipsis = &ui.labels.ellipsis;
    args.icon_slot = [&ui](const files::IconKey& key) -> std::optional<std::uint32_t> {
        auto it = ui.icon_slots.find(key);
        // An icon without a slot is reported as absent; drawing neither loads it nor adds an
        // entry.
        if (it == ui.icon_slots.end()) return std::nullopt;
        return it->second;
    };
    args.font_px = font_px;
    palette::draw_palette_frame(b, ui.palette, args);
}

void open_first_run_if_needed(UiState& ui, const ui::TextShaper& shaper) {
    if (settings::AGREEMENT_ACCEPTED.load() == 0) palette::open_first_run(ui.palette, shaper);
}

// ---- Requests ----

void start_setup_workers(const palette::PaletteRequests& r) {
    // The tests are independent, so one request list can start several of these, with one call for
    // each integration switch.
    if (r.install) setup::spawn_install(*r.install);
    if (r.uninstall) setup::spawn_uninstall(*r.uninstall);
    for (const palette::IntegrationSwitch& s : r.integration_switches) setup::spawn_set_integration(s.kind, s.on, s.folder);
    if (r.check_updates) setup::start_update_check(true);
}

bool carry_palette_requests(UiState& ui, const palette::PaletteRequests& r, const PaletteCarry& c) {
    // Starts from the palette's own wish and is only ever raised. The adapter switch, opening a
    // file, setup work and quitting do not raise it by themselves.
    bool redraw = r.redraw;
    // A new family is resolved before anything is shaped with it.
    if (r.resolve_font_family && c.fonts) {
        render::resolve_font_family(*c.fonts);
        redraw = true;
    }
    if (r.relabel_all) {
        // Relabelling everything takes precedence: when both are asked for, the language-only
        // branch is skipped.
        ui.relabel_all(c.shaper, *r.relabel_all);
        redraw = true;
    } else if (r.relabel_language) {
        ui.relabel_language(c.shaper);
        ui.panes.root.relabel_language(c.shaper);
        redraw = true;
    }
    if (r.toggle_show_hidden) {
        ui.panes.toggle_show_hidden(c.shaper, ui.job_links());
        redraw = true;
    }
    if (r.refresh_tag_titles) {
        ui.panes.refresh_tag_titles(c.shaper, ui.job_links());
        redraw = true;
    }
    if (r.go_to) {
        // A new history step of the focused tab; the frame's upkeep puts the visit into Recents.
        if (ui.panes.focused_tab().go_to(c.shaper, *r.go_to))
            panes::load_focused_dir_stats(ui.panes, c.shaper, ui.job_links());
        redraw = true;
    }
    if (r.adapter_switch) {
        // The preference is stored in config.ini; the window-event handler switches after the event.
        render::set_preferred_adapter_name(*r.adapter_switch);
        settings::CONFIG_DIRTY = true;
        ui.adapter_switch_request = *r.adapter_switch;
    }
    // Calling an empty std::function throws, so a carry without this handler drops the request
    // instead.
    if (r.open_with_default_app && c.open_with_default_app) c.open_with_default_app(*r.open_with_default_app);
    // The handler gets the whole request list and picks its parts itself. This condition names the
    // same four fields as start_setup_workers; a new kind of setup work has to be added in both
    // places, or it never starts.
    if ((r.install || r.uninstall || !r.integration_switches.empty() || r.check_updates) && c.start_setup_workers)
        c.start_setup_workers(r);
    for (const palette::ToastRequest& t : r.toasts) {
        ui::push_toast(ui.toasts, t.kind, t.text, ui::ToastAction{}, c.shaper);
        redraw = true;
    }
    // Only a flag is set, after everything else in the list has been carried out.
    if (r.quit) ui.quit_requested = true;
    return redraw;
}

}  // namespace folvin::app
