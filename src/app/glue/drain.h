#pragma once
// The user events of the loop: a wake drains, without blocking, every worker channel of the UI state and
// every process-wide result slot, raises toasts, asks for a redraw where something visible changed and
// flushes the parked results; the stress toggle flips the focused tab's tree mode.
#include <filesystem>
#include <optional>
#include <vector>

#include "app/app.h"
#include "ui/text_shaper.h"

namespace folvin::app {

struct UiState;

// What a drain of the channels changed.
struct DrainFlags {
    bool previews = false;
    bool folder_thumbs = false;
    bool menu = false;
    bool watch = false;
    bool view_jobs = false;  // rows or a selection computed on the pool were taken
    bool any() const { return previews || folder_thumbs || menu || watch || view_jobs; }
};

// Steps 1 to 9: the channels in their order; results for the flush are parked.
DrainFlags drain_channels(UiState& ui, const ui::TextShaper& shaper);

// Steps of the result slots; each returns whether anything arrived.
bool apply_integration_results(UiState& ui, const ui::TextShaper& shaper);
bool apply_setup_results(UiState& ui, const ui::TextShaper& shaper);
// Every pane showing a folder the operation touched lists that folder again, in place; every folder
// row above a changed path, in any tab, counts again.
bool apply_changed_files(UiState& ui, const ui::TextShaper& shaper);
bool apply_op_feedback(UiState& ui, const ui::TextShaper& shaper);
// The start-up's report on interrupted operations and kept items, as toasts.
bool apply_recovery_reports(UiState& ui, const ui::TextShaper& shaper);
// Opening a file or an address with its application failed: a toast says what and why.
bool apply_launch_failures(UiState& ui, const ui::TextShaper& shaper);
// A settings file could not be saved: a toast names it and says why (once until it is saved again).
bool apply_save_failures(UiState& ui, const ui::TextShaper& shaper);
bool apply_update_check(UiState& ui, const ui::TextShaper& shaper);
// A finished self-update: the program to start once the exit sequence has saved everything.
struct ProgressOutcome {
    bool arrived = false;
    bool restart = false;
    std::optional<std::filesystem::path> program;  // with restart: the new program (none: no path known)
};
ProgressOutcome apply_update_progress(UiState& ui, const ui::TextShaper& shaper);

void handle_user_event(App& app, platform::ActiveLoop& loop, AppEvent event);

}  // namespace folvin::app
