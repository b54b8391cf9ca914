#include "app/glue/drain.h"

#include "app/frame/app_icons.h"
#include "app/glue/flush.h"
#include "app/glue/menu_glue.h"
#include "app/glue/result_slots.h"
#include "app/glue/view_glue.h"
#include "app/glue/watch_glue.h"
#include "app/input/key_input.h"
#include "app/ui_state.h"
#include "files/file_clipboard.h"
#include "files/open_file.h"
#include "palette/documents.h"
#include "panes/tab_jobs.h"
#include "panes/view_jobs.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "setup/update_check.h"
#include "sidebar/sidebar_search.h"

namespace folvin::app {

namespace {

template <class T, class F>
void drain(WorkerChannel<T>& channel, F&& each) {
    for (T& message : channel.rx.drain()) each(std::move(message));
}

}  // namespace

DrainFlags drain_channels(UiState& ui, const ui::TextShaper& shaper) {
    DrainFlags flags;
    // Counts asked from here on read the folders after what the listings below found.
    ui.counts_asked_before_changes = panes::last_count_asked();
    // 1-3. Parked for the flush.
    drain(ui.dir_stats_chan, [&](DirStatsUpdate m) { ui.parked_dir_stats.push_back(std::move(m)); });
    drain(ui.expanded_chan, [&](ExpandedMessage m) { ui.parked_expanded.push_back(std::move(m)); });
    drain(ui.children_chan, [&](files::ChildListing m) { ui.parked_children.push_back(std::move(m)); });
    // 4. Search: only the current search's messages.
    drain(ui.search_chan, [&](files::SearchMessage m) { sidebar::park_search_message(ui.sidebar, std::move(m)); });
    // 5-6. Decoded images, PDF pages and text previews.
    flags.previews = preview::drain_preview_channels(ui.preview);
    // 7. Folder thumbnails.
    drain(ui.folder_thumb_chan, [&](panes::FolderThumbMessage m) {
        flags.folder_thumbs = true;
        panes::ingest_folder_thumb(ui.folder_thumbs, std::move(m));
    });
    // 8. Rows and selections computed on the pool.
    flags.view_jobs = panes::apply_finished_view_jobs(ui.panes.root, shaper);
    // 8b. Big folders listed again, compared with their rows on the pool.
    flags.watch = take_compared_listings(ui, shaper);
    // 9. Folder watch: items of a shown folder changed (their rows taken in place), or a folder is to be
    // listed again; a folder whose thumbnail is shown is scanned again whatever changed in it.
    std::vector<files::FolderWatchMessage> watched;
    ui.counts_asked_before_changes = panes::last_count_asked();  // and after the changes the watch reports
    drain(ui.dir_watch_chan, [&](files::FolderWatchMessage m) {
        if (m.generation == 0) {
            if (refresh_folder_thumb(ui, m.path)) flags.folder_thumbs = true;
        } else {
            watched.push_back(std::move(m));
        }
    });
    for (files::FolderWatchMessage& m : watched) flags.watch = take_watch_message(ui, std::move(m), shaper) || flags.watch;
    return flags;
}

bool apply_integration_results(UiState& ui, const ui::TextShaper& shaper) {
    std::vector<IntegrationResult> results = INTEGRATION_RESULTS.take();
    for (const auto& r : results) palette::apply_integration_outcome(ui.palette, r.kind, r.state);
    if (std::any_of(results.begin(), results.end(), [](const IntegrationResult& r) { return !r.ok; }))
        push_toast_spec(ui.toasts, integration_failed_toast(results), shaper);
    return !results.empty();
}

bool apply_setup_results(UiState& ui, const ui::TextShaper& shaper) {
    std::vector<SetupOutcome> outcomes = SETUP_RESULT_SLOT.take();
    for (const auto& o : outcomes) push_toast_spec(ui.toasts, setup_outcome_toast(o), shaper);
    if (!outcomes.empty()) palette::apply_install_outcome(ui.palette, shaper);
    return !outcomes.empty();
}

bool apply_changed_files(UiState& ui, const ui::TextShaper& shaper) {
    if (!files::take_repaint_request()) return false;
    ui.counts_asked_before_changes = panes::last_count_asked();  // counts asked from here on see these changes
    const std::vector<std::filesystem::path> changed = files::take_changed_paths();
    // Items renamed (an undo of a rename): what the user had on them and in them follows them first,
    // before their folders are listed again without their old names. A batch rename whose worker ended
    // noted its renames before: the tabs stop following its plan once they are followed.
    see_ended_batch_renames(ui);
    if (const std::vector<files::RenamePair> renamed = files::take_noted_renames(); !renamed.empty())
        carry_renamed_items(ui, renamed, shaper);
    forget_ended_batch_renames(ui);
    // Cached counts of the folders above what changed are stale: no reload may take them back.
    forget_cached_counts(ui, changed);
    std::vector<std::filesystem::path> touched = std::exchange(ui.touched_folders, {});
    for (const auto& p : changed)
        if (p.has_parent_path()) touched.push_back(p.parent_path());
    // The folders the changed items are in are listed again wherever a pane shows them, and only
    // those: an expanded tree's other folders stay as they are.
    if (touched.empty())
        ui.panes.reload_focused_leaf(shaper, ui.job_links());
    else
        relist_touched_folders(ui, touched, shaper);
    ui.panes.reload_vanished_tabs(shaper);
    recount_changed_folders(ui, changed, shaper);
    return true;
}

bool apply_op_feedback(UiState& ui, const ui::TextShaper& shaper) {
    std::vector<files::OpFeedback> list = files::take_op_feedback();
    for (const auto& f : list) {
        push_toast_spec(ui.toasts, op_feedback_toast(f), shaper);
        repick_changed(ui, f.why.changed);
    }
    return !list.empty();
}

bool apply_recovery_reports(UiState& ui, const ui::TextShaper& shaper) {
    std::vector<files::RecoveryReport> reports = files::take_recovery_reports();
    for (const auto& r : reports)
        for (const auto& spec : recovery_toasts(r)) push_toast_spec(ui.toasts, spec, shaper);
    return !reports.empty();
}

bool apply_launch_failures(UiState& ui, const ui::TextShaper& shaper) {
    const std::vector<files::LaunchFailure> list = files::take_launch_failures();
    for (const auto& f : list) ui::push_toast(ui.toasts, ui::ToastKind::failure, files::launch_failure_text(f), {}, shaper);
    return !list.empty();
}

bool apply_save_failures(UiState& ui, const ui::TextShaper& shaper) {
    const std::vector<settings::SaveFailure> list = settings::take_save_failures();
    for (const auto& f : list)
        ui::push_toast(ui.toasts, ui::ToastKind::failure, save_failure_text(f), {}, shaper);
    return !list.empty();
}

bool apply_update_check(UiState& ui, const ui::TextShaper& shaper) {
    std::optional<UpdateCheckResult> result = UPDATE_CHECK_SLOT.take();
    if (!result) return false;
    if (const auto* a = std::get_if<UpdateAvailable>(&*result)) setup::set_available_update({a->download_url, a->sha256, a->version});
    push_toast_spec(ui.toasts, update_check_toast(*result, setup::update_settings()), shaper);
    return true;
}

ProgressOutcome apply_update_progress(UiState& ui, const ui::TextShaper& shaper) {
    std::optional<UpdateProgress> p = UPDATE_PROGRESS_SLOT.take();
    if (!p) return {};
    if (auto text = update_progress_text(*p)) {
        ui::set_progress_toast(ui.toasts, *text, shaper);
        return {true, false};
    }
    ui::remove_progress_toasts(ui.toasts);
    if (std::holds_alternative<UpdateFailed>(*p)) {
        push_toast_spec(ui.toasts, update_failed_toast(), shaper);
        return {true, false};
    }
    // Restart: the downloaded program, else this one again, once the loop has ended.
    std::optional<std::filesystem::path> next = UPDATE_DONE_SLOT.take();
    if (!next) next = platform::exe_path();
    return {true, true, std::move(next)};
}

void handle_user_event(App& app, platform::ActiveLoop& loop, AppEvent event) {
    if (event.stress_toggle) {
        if (!app.window || !app.ui) return;
        panes::toggle_focused_expanded(app.ui->panes, ui::TextShaper(*app.fonts), app.ui->job_links());
        app.request_redraw();
        return;
    }
    if (!app.ui) return;
    UiState& ui = *app.ui;
    const ui::TextShaper shaper(*app.fonts);
    // Renames a worker began are followed before any listing that finds their old names gone.
    follow_announced_renames(ui);
    DrainFlags flags = drain_channels(ui, shaper);
    bool first = flags.any();
    first |= icons_have_news(app);  // loaded icons are placed by the next frame
    first |= apply_integration_results(ui, shaper);
    first |= apply_setup_results(ui, shaper);
    if (first) app.request_redraw();
    if (apply_changed_files(ui, shaper)) app.request_redraw();
    {
        auto [w, h] = app.logical_size();
        if (drain_context_menu(ui, shaper, app_text_clipboard(), ui::pane_area_rect(ui.sidebar.open, ui.sidebar.width, w, h))) {
            app.request_redraw();
            update_ime(app);
        }
    }
    if (apply_op_feedback(ui, shaper)) app.request_redraw();
    if (files::take_cut_changed()) app.request_redraw();
    if (apply_recovery_reports(ui, shaper)) app.request_redraw();
    if (apply_launch_failures(ui, shaper)) app.request_redraw();
    if (apply_save_failures(ui, shaper)) app.request_redraw();
    if (apply_update_check(ui, shaper)) app.request_redraw();
    ProgressOutcome progress = apply_update_progress(ui, shaper);
    if (progress.arrived) app.request_redraw();
    if (progress.restart) {
        app.restart_program = progress.program;
        app.restart_requested = true;
        loop.exit();
        return;
    }
    flush_pending(app, loop.now());
}

}  // namespace folvin::app
