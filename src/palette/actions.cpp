/*
 * Carries out the palette's commands by changing the Palette it is given and process-wide
 * settings, while effects outside the palette are left as fields of PaletteRequests. Enter goes
 * through palette_activate, which applies an open choice list first and otherwise hands the
 * selected row to run_palette_action. The list steps share wrap_step for the index and
 * keep_visible for the scroll offset. palette_frame_step has to run every frame: it moves the
 * easings and, once a closed palette has faded out, drops its sub-pages. The last part writes the
 * notices page into a private folder and prunes tagged paths.
 */
#include "palette/actions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "files/listing.h"
#include "files/tags.h"
#include "palette/appearance.h"
#include "palette/choices.h"
#include "palette/documents.h"
#include "palette/geometry.h"
#include "palette/keybind.h"
#include "palette/theme_editor.h"
#include "palette/third_party.h"
#include "platform/folders.h"
#include "settings/i18n.h"
#include "settings/settings_values.h"

namespace folvin::palette {

using settings::tr;
namespace fs = std::filesystem;

namespace {

constexpr float kOpenDuration = 0.16f;

void toast(PaletteRequests& out, ui::ToastKind kind, std::string text) {
    out.toasts.push_back(ToastRequest{kind, std::move(text)});
}

// Path mode shows completions and the other mode filtered rows, so stepping has to count the list
// that belongs to the mode.
std::uint32_t list_len(const Palette& p) {
    return static_cast<std::uint32_t>(p.path_mode ? p.completion_order.size() : p.filtered.size());
}

}  // namespace

std::uint32_t wrap_step(std::uint32_t index, std::int32_t step, std::uint32_t count) {
    if (count == 0) return index;
    // Signed 64-bit arithmetic keeps index + step from wrapping. The remainder takes the sign of
    // the dividend: index 0, step -1, count 5 gives -1, and adding 5 gives 4, the last row.
    const std::int64_t c = count;
    std::int64_t v = (static_cast<std::int64_t>(index) + step) % c;
    if (v < 0) v += c;
    return static_cast<std::uint32_t>(v);
}

std::uint32_t keep_visible(std::uint32_t selection, std::uint32_t top, std::uint32_t visible) {
    // A height of 0 counts as one row. A selection above the window becomes its top; one below it
    // becomes its last row: selection 12, top 0, visible 10 gives 3, showing rows 3 to 12.
    visible = std::max<std::uint32_t>(visible, 1);
    if (selection < top) return selection;
    if (selection >= top + visible) return selection + 1 - visible;
    return top;
}

void run_palette_action(Palette& p, const PaletteAction& action, const PaletteEnv& env, PaletteRequests& out) {
    const TextShaper& shaper = env.shaper;
    switch (action.code) {
        case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9:
            // Codes 1 to 9 map onto ChoiceKind values 0 to 8, so the order of that enum and these
            // codes must change together.
            open_choice(p, static_cast<ChoiceKind>(action.code - 1));
            break;
        case PaletteAction::appearance_page: p.appearance_page = build_appearance_page(shaper); break;
        case PaletteAction::keybind_page: p.keybind_page = build_keybind_page(shaper); break;
        case PaletteAction::check_updates: out.check_updates = true; break;
        case PaletteAction::stale_tags: {
            const std::size_t removed = clean_stale_tag_references();
            // Requested even when nothing was removed; only the wording of the toast depends on
            // the count.
            out.refresh_tag_titles = true;
            if (removed == 0) {
                toast(out, ui::ToastKind::success, std::string(tr("没有失效的标签引用", "No stale tag references")));
            } else if (settings::is_english()) {
                toast(out, ui::ToastKind::success, "Cleaned up " + std::to_string(removed) + " stale tag references");
            } else {
                toast(out, ui::ToastKind::success, "已清理 " + std::to_string(removed) + " 条失效标签引用");
            }
            break;
        }
        case PaletteAction::install_page: open_install_page(p, shaper); break;
        case PaletteAction::terms_page: open_document_page(p, shaper, false); break;
        case PaletteAction::notices: {
            const auto written = write_third_party_notices();
            if (!written) {
                toast(out, ui::ToastKind::failure,
                      std::string(tr("无法打开第三方许可清单（临时目录不可写）",
                                     "Couldn't open third-party licenses (temp directory not writable)")));
            } else {
                out.open_with_default_app = written->string();
            }
            break;
        }
        case PaletteAction::go_to_folder: {
            std::error_code ec;
            // The error_code overload reports a failed lookup as false instead of throwing. A
            // folder that has gone since the row was built leaves the palette open and requests no
            // navigation.
            if (!action.path.empty() && fs::is_directory(action.path, ec)) {
                p.close();
                out.go_to = action.path;
            }
            break;
        }
        case PaletteAction::close_on_file: p.close(); break;
        case PaletteAction::toggle_hidden: out.toggle_show_hidden = true; break;
        case PaletteAction::toggle_zebra:
            settings::ZEBRA_STRIPES = !settings::ZEBRA_STRIPES.load();
            settings::CONFIG_DIRTY = true;
            break;
        case PaletteAction::toggle_auto_update:
            settings::AUTO_CHECK_UPDATE = !settings::AUTO_CHECK_UPDATE.load();
            settings::CONFIG_DIRTY = true;
            break;
        default: break;
    }
    // Reached by every case, unknown codes included, since none of them returns early.
    out.redraw = true;
}

void palette_activate(Palette& p, const PaletteEnv& env, PaletteRequests& out) {
    // An open choice list takes Enter before the rows do. The list is closed only after the choice
    // is applied, because the call still needs its kind and highlight.
    if (p.choice_kind != kNoChoice) {
        // An empty list (no adapter to offer) applies nothing; Enter only closes it.
        if (p.choice_highlight < choice_option_count(p, p.choice_kind))
            apply_setting_choice(p, p.choice_kind, p.choice_highlight, env.shaper, out);
        p.choice_kind = kNoChoice;
        p.choice_highlight = 0;
        out.redraw = true;
        return;
    }
    run_palette_action(p, p.selected_action(), env, out);
}

void accept_agreement(Palette& p) {
    // exchange stores the acceptance and gives the previous value, so accepting again does not
    // mark the configuration for saving.
    if (settings::AGREEMENT_ACCEPTED.exchange(1) != 1) settings::CONFIG_DIRTY = true;
    if (p.document_page) p.document_page->first_run = false;
    p.close();
}

void step_palette_selection(Palette& p, std::int32_t step, float width, float height) {
    const std::uint32_t count = list_len(p);
    if (count == 0) return;
    // The list may have shrunk since the selection was set, so it is brought into range before
    // stepping: selection 7 with 3 rows becomes 2, and a step of 1 then wraps to 0.
    p.selection = wrap_step(std::min(p.selection, count - 1), step, count);
    const std::uint32_t visible = p.visible_row_count(width, height);
    if (visible == 0) return;
    std::uint32_t top = keep_visible(p.selection, p.scroll, visible);
    // Outside path mode the offset also stops at the last full window, so 12 rows with 10 visible
    // allow at most 2. Path mode takes the offset from keep_visible as it is.
    if (!p.path_mode) top = std::min(top, count > visible ? count - visible : 0);
    p.scroll = top;
}

void step_choice_selection(Palette& p, std::int32_t step) {
    if (p.choice_kind == kNoChoice) return;
    // With no options the count is 0 and wrap_step leaves the highlight alone, which
    // palette_activate then treats as nothing to apply.
    p.choice_highlight = wrap_step(p.choice_highlight, step, static_cast<std::uint32_t>(choice_option_count(p, p.choice_kind)));
}

void step_keybind_selection(Palette& p, std::int32_t step, float width, float height) {
    if (!p.keybind_page || p.keybind_page->rows.empty()) return;
    KeybindPage& k = *p.keybind_page;
    k.selection = wrap_step(k.selection, step, static_cast<std::uint32_t>(k.rows.size()));
    // Moving to another row disarms the chord capture, so the next key is not recorded for a row
    // the user has left.
    k.capture = false;
    k.scroll = keep_visible(k.selection, k.scroll, keybind_visible_rows(p, width, height));
}

void step_appearance_selection(Palette& p, std::int32_t step, float width, float height) {
    if (!p.appearance_page) return;
    // An open font picker lies over the page and takes the steps itself; the focused row behind it
    // stays put.
    if (p.appearance_page->picker) {
        FontPicker& f = *p.appearance_page->picker;
        if (f.filtered.empty()) return;
        f.selection = wrap_step(f.selection, step, static_cast<std::uint32_t>(f.filtered.size()));
        f.scroll = keep_visible(f.selection, f.scroll, font_picker_visible_rows(p, width, height));
        return;
    }
    // Five is the number of rows build_appearance_page makes; adding a row there means changing it
    // here.
    p.appearance_page->focused = wrap_step(p.appearance_page->focused, step, 5);
}

void step_theme_token(Palette& p, std::int32_t step, const TextShaper& shaper) {
    if (!p.theme_editor) return;
    select_token(p, wrap_step(p.theme_editor->selected, step, static_cast<std::uint32_t>(kThemeRows)), shaper);
}

void step_base_theme(Palette& p, std::int32_t step) {
    if (!p.base_theme_picker_open) return;
    p.base_theme_highlight = wrap_step(p.base_theme_highlight, step, 7);
}

bool scroll_palette_list(Palette& p, std::int32_t rows, float width, float height) {
    const auto st = p.list_scroll_state(width, height);
    if (!st) return false;
    // Signed 64-bit values let a list shorter than its window give a negative difference, which
    // becomes 0, and let a negative row count scroll up without wrapping below zero.
    const std::int64_t max = std::max<std::int64_t>(std::int64_t(st->total) - st->visible, 0);
    const auto next = static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::int64_t(st->offset) + rows, 0, max));
    if (next == st->offset) return false;
    p.set_list_scroll(next);
    return true;
}

bool palette_insert_text(Palette& p, std::string_view text, const TextShaper& shaper) {
    if (keybind_capture_armed(p)) return false;  // the key that typed it became a chord
    if (!p.query.insert(text, shaper)) return false;
    // The new query yields a different list, so the old index would point at an unrelated row;
    // selection restarts at the first one before the list is rebuilt.
    p.selection = 0;
    p.on_query_changed(shaper);
    return true;
}

bool palette_delete_backward(Palette& p, const TextShaper& shaper) {
    if (!p.query.delete_backward(shaper)) return false;
    p.selection = 0;
    p.on_query_changed(shaper);
    return true;
}

bool palette_drag_active(const Palette& p) {
    return p.ui_scale_drag || p.icon_size_drag || (p.appearance_page && p.appearance_page->drag_kind != kNoMetric);
}

void toggle_palette(Palette& p, const TextShaper& shaper) {
    if (!p.is_open) {
        p.open(shaper);
    } else if (!p.first_run_pending()) {
        p.close();
    }
}

void open_path_mode_at(Palette& p, const TextShaper& shaper, const fs::path& location) {
    // Only a palette already in path mode is closed here; one open in its ordinary mode goes on to
    // list the location.
    if (p.is_open && p.path_mode) {
        p.close();
        return;
    }
    auto entries = files::list_location(location, files::ListingOptions::from_settings());
    p.open_path_mode(shaper, location, entries ? *entries : std::vector<files::FileEntry>{});
}

void open_first_run(Palette& p, const TextShaper& shaper) {
    p.open(shaper);
    open_document_page(p, shaper, true);
}

namespace {

// Moves v toward target with the palette's easing; true while it still moves.
bool ease(float& v, float target, float dt) { return settings::animate_toward(v, target, dt, kOpenDuration, 0.001f); }

}  // namespace

bool palette_frame_step(Palette& p, const PaletteEnv& env, float dt) {
    bool moving = ease(p.open_factor, p.is_open ? 1.0f : 0.0f, dt);
    // Pages and path mode outlive closing until the fade reaches 0, so the palette keeps its
    // content while it is still visible.
    if (!p.is_open && p.open_factor <= 0.0f) {
        p.appearance_page.reset();
        p.keybind_page.reset();
        p.theme_editor.reset();
        p.install_page.reset();
        p.document_page.reset();
        p.base_theme_picker_open = false;
        if (p.path_mode) {
            p.path_mode = false;
            p.path_folder.clear();
            p.completions.clear();
            p.completion_order.clear();
        }
    }
    const bool targets[3] = {settings::SHOW_HIDDEN.load(), settings::ZEBRA_STRIPES.load(),
                             settings::AUTO_CHECK_UPDATE.load()};
    // The compound assignment evaluates ease every time. A short-circuiting || would freeze the
    // remaining knobs as soon as one was moving.
    for (int i = 0; i < 3; ++i) moving |= ease(p.switch_knobs[i], targets[i] ? 1.0f : 0.0f, dt);
    if (p.appearance_page) {
        moving |= ease(p.appearance_page->animations_knob, settings::ANIMATIONS.load() ? 1.0f : 0.0f, dt);
        if (FontPicker* f = p.appearance_page->picker ? &*p.appearance_page->picker : nullptr) {
            // Runs each frame because scrolling and filtering bring in rows whose labels have not
            // been shaped yet.
            ensure_font_picker_labels(*f, font_picker_visible_rows(p, env.width, env.height), env.shaper);
        }
    }
    if (p.install_page) {
        InstallPage& ip = *p.install_page;
        for (int k = 0; k < 4; ++k) moving |= ease(ip.knobs[k], ip.wanted[k] ? 1.0f : 0.0f, dt);
        // Work under way or any pending entry keeps the phase turning and the function returning
        // true, so frames go on even when all knobs have settled. The phase wraps at a full turn,
        // 2π, which keeps it small over long waits.
        const bool busy = ip.working_flag || std::any_of(ip.pending.begin(), ip.pending.end(), [](bool b) { return b; });
        if (busy) {
            ip.phase = std::fmod(ip.phase + dt * 4.0f, 6.2831853f);
            moving = true;
        }
    }
    if (p.document_page && p.open_factor > 0) update_document_page(p, env.shaper, env.width, env.height);
    return moving;
}

// ---- Notices ----

std::string third_party_notices_html() {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>folvin — third-party "
        "notices</title></head>\n<body>\n<h1>Third-party software in folvin</h1>\n<p>folvin uses the following "
        "open-source components. Each is the work of its authors and is used under the licence named.</p>\n"
        "<table>\n<tr><th>Component</th><th>Licence</th><th>Used for</th></tr>\n";
    for (const ThirdPartyComponent& c : linked_third_party_components()) {
        html += "<tr><td>" + std::string(c.name) + "</td><td>" + std::string(c.licence) + "</td><td>" +
                std::string(c.use) + "</td></tr>\n";
    }
    html += "</table>\n</body>\n</html>\n";
    return html;
}

namespace {

// The folder exists (created 0700 when missing), is a real folder (no link), belongs to us and
// no one else may enter it.
std::expected<fs::path, int> own_private_folder(const fs::path& folder) {
    // An existing entry is accepted at this point because the checks below decide whether it may
    // be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno);
    struct stat st {};
    // lstat describes a symbolic link itself rather than its target, so a link fails the directory
    // test and gives EPERM, as does a folder owned by another user.
    if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::unexpected(EPERM);
    // Permissions are tightened only when group or others have some: 0755 & 077 leaves 055 and
    // triggers the chmod, while 0700 leaves 0 and skips it.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return std::unexpected(errno);
    return folder;
}

}  // namespace

std::expected<fs::path, int> private_runtime_folder() {
    // An unset, empty or relative value is ignored. If the folder below it is refused, that error
    // is dropped and the temporary folder is tried; callers see only the error of the second
    // attempt.
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/') {
        if (auto f = own_private_folder(fs::path(run) / "folvin")) return f;
    }
    // The user id in the name keeps users who share one temporary folder from colliding.
    return own_private_folder(platform::temp_dir() / ("folvin-" + std::to_string(::geteuid())));
}

std::expected<fs::path, int> write_third_party_notices() {
    constexpr std::string_view kName = "folvin-third-party-notices.html";
    const auto folder = private_runtime_folder();
    if (!folder) return std::unexpected(folder.error());
    if (auto saved = settings::save_file_atomically(*folder, kName, third_party_notices_html()); !saved) {
        return std::unexpected(saved.error());
    }
    return *folder / kName;
}

std::size_t clean_stale_tag_references() {
    std::size_t removed = 0;
    bool changed = false;
    files::with_tag_store_write([&](files::TagStore& store) {
        const std::uint64_t before = store.generation;
        for (auto it = store.paths.begin(); it != store.paths.end();) {
            std::error_code ec;
            // The link itself is examined, so a tagged link whose target is gone keeps its tags.
            // Other failures, such as a denied parent folder, do not give not_found, and the entry
            // stays.
            const auto st = fs::symlink_status(it->first, ec);
            if (st.type() == fs::file_type::not_found) {
                // erase returns the iterator after the removed entry, which is why only the other
                // branch advances.
                it = store.paths.erase(it);
                ++removed;
            } else {
                ++it;
            }
        }
        // One bump covers the whole pass, however many entries went; a pass that removes nothing
        // leaves both the generation and TAGS_DIRTY untouched.
        if (removed > 0) ++store.generation;
        changed = store.generation != before;
    });
    if (changed) settings::TAGS_DIRTY = true;
    return removed;
}

}  // namespace folvin::palette
