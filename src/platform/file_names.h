#pragma once
// What the file system refuses in a name: this system's own rules (Linux: a name is refused only when
// it is empty, "." or "..", holds "/" or a NUL byte, or is longer than 255 bytes), and the stricter
// Windows rules, kept here for the Windows side of the program.
#include <cstdint>
#include <optional>
#include <string_view>

namespace folvin::platform {

enum class NameProblemKind : std::uint8_t {
    empty,               // nothing typed
    dot_name,            // "." or ".."
    character,           // a character the system does not take in a name (see `character`)
    too_long,            // longer than the system's limit (see `limit`)
    trailing_character,  // Windows: a blank or a dot at the end
    device_name,         // Windows: a reserved device name (CON, PRN, AUX, NUL, COM1..9, LPT1..9)
};

struct NameProblem {
    NameProblemKind kind = NameProblemKind::empty;
    char32_t character = 0;  // the refused character, or the trailing one
    std::uint32_t limit = 0;  // bytes, for too_long
    bool operator==(const NameProblem&) const = default;
};

// Why this system refuses `name` (raw bytes, as they would be written) as a file or folder name; none
// when it takes it.
std::optional<NameProblem> file_name_problem(std::string_view name);

// The Windows rules: no control characters, none of < > : " / \ | ? *, no trailing blank or dot, no
// reserved device name (also with an extension), at most 255 UTF-16 units.
std::optional<NameProblem> windows_file_name_problem(std::string_view name);

}  // namespace folvin::platform
