#pragma once
// The Terms & Privacy document page (with the first-run accept bar) and the install page. The install
// page's buttons and switches ask for the "install", "uninstall" and "set-integration" threads
// (PaletteRequests); their outcomes come back through apply_install_outcome and
// apply_integration_outcome.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palette/palette.h"

namespace folvin::palette {

// ---- Document page ----

// The built-in terms of use and privacy policy of a language (1 English, else Chinese).
std::string_view terms_text(std::uint8_t language);
std::string_view privacy_text(std::uint8_t language);

// A line of the built-in texts: kind (0 title, 1 heading, 2 body) and its text, or a blank line.
struct SourceLine {
    bool blank = true;
    std::uint8_t kind = 2;
    std::string text;
    bool operator==(const SourceLine&) const = default;
};
// The line syntax: "<!--" lines are skipped, runs of empty lines give one blank line, "## " a heading,
// "# " a title, "- " a bullet ("•" and two spaces), "**" removed.
std::vector<SourceLine> parse_document_lines(std::string_view text, std::vector<SourceLine> lines = {});

// Greedy line breaking of a paragraph at a width: breaks after spaces and around Han characters,
// inside a word only when the word alone is too wide. Gives the byte ranges of the lines.
std::vector<std::pair<std::size_t, std::size_t>> wrap_text(const TextLabel& label, float width);

DocumentPage layout_legal_document(const TextShaper& shaper, bool first_run, float wrap_width);
void open_document_page(Palette& p, const TextShaper& shaper, bool first_run);
// Refused (false, page kept) while first-run acceptance is pending.
bool close_document_page(Palette& p);
void relabel_document_page(DocumentPage& page, const TextShaper& shaper);
// The frame's upkeep: lays the page out again when the panel width changed, marks it read to the end.
void update_document_page(Palette& p, const TextShaper& shaper, float width, float height);

// ---- Install page ----

std::string program_version();
// What can be read of an installation in a folder: its version and the four integrations.
using setup::query_install_status;
std::string install_status_text(const InstallStatus& status);
std::string integration_title_text(const InstallStatus& status);
std::string install_button_text(const InstallStatus& status);

InstallPage build_install_page(const InstallStatus& status, const TextShaper& shaper);
void relabel_install_page(InstallPage& page, const TextShaper& shaper);
// The default install folder as the folder field shows it.
std::string default_install_folder_text();
void open_install_page(Palette& p, const TextShaper& shaper);
bool close_install_page(Palette& p, const TextShaper& shaper);
// The folder the page's folder field names; none for an empty field.
std::optional<std::filesystem::path> install_page_folder(const Palette& p);
// Install (button or Enter): the "install" thread with the folder, the wanted states and force when the
// current version is installed there already. Nothing while the page works or the field is empty.
void start_install(Palette& p, PaletteRequests& out);
// Uninstall: only when a version is installed and the page is not working.
void start_uninstall(Palette& p, PaletteRequests& out);
// An option switch: the page first reads the folder's installation again (it may have been removed or
// installed from elsewhere since the page was built); then the wanted state flips, and when installed,
// the "set-integration" thread switches it.
void flip_install_option(Palette& p, std::uint32_t option, PaletteRequests& out, const TextShaper& shaper);
// After an install or uninstall: the open page is built again from the folder's state (which clears its
// working flag); true when a page was open.
bool apply_install_outcome(Palette& p, const TextShaper& shaper);
// After a switch: that option is no longer pending, and shows the state the system reports.
void apply_integration_outcome(Palette& p, std::uint64_t kind, bool state);

}  // namespace folvin::palette
