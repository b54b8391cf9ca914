#pragma once
// What the system integrations of an installed copy point at. Each integration (application menu entry,
// desktop shortcut, "Open with" entry, PATH, default folder handler) has its own header with a state
// test, an "on" and an "off" operation. Every one is per user, needs no administrator rights, and never
// replaces or deletes a file the program did not write; "off" puts back what "on" found.
//
// Some "on" operations remember what they found (a memo: opaque text the caller keeps and hands to the
// matching "off"); an empty memo means nothing was remembered.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace folvin::platform {

struct IntegrationTarget {
    std::filesystem::path folder;      // the install folder, absolute
    std::filesystem::path executable;  // the installed program inside it
};

// Why a folder cannot be written into the system's integration files. Linux: desktop entries are
// UTF-8 lines, so a control character (a line break among them) or invalid UTF-8 has no faithful form;
// they need an absolute path; and GIO looks for the program of an Exec line before it undoes the "%%"
// escape, so it refuses an entry whose program path holds a "%".
// A text of the install page in both languages, for integrations whose name differs by system.
struct IntegrationName {
    std::string_view zh, en;
};

enum class IntegrationPathProblem : std::uint8_t { none, relative, control_character, not_utf8, percent_sign };
IntegrationPathProblem integration_path_problem(const std::filesystem::path& folder);

}  // namespace folvin::platform
