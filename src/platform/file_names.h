#pragma once
// What the file system refuses in a name: this system's own rules (Linux: a name is refused only when
// it is empty, "." or "..", holds "/" or a NUL byte, or is longer than 255 bytes), the stricter rules
// of the file system that holds a folder (FAT and exFAT, on a USB stick say), and the Windows rules,
// kept here for the Windows side of the program.
#include <cstdint>
#include <filesystem>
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
    // The file system whose own rules refuse the name ("FAT", "exFAT"); empty for this system's rules.
    std::string_view file_system;
    bool operator==(const NameProblem&) const = default;
};

// Why this system refuses `name` (raw bytes, as they would be written) as a file or folder name; none
// when it takes it.
std::optional<NameProblem> file_name_problem(std::string_view name);

// What a file system holds as names beyond this system's own rules.
struct NameRules {
    // No control characters, none of " * / : < > ? \ |, no blank or dot at the end, at most 255
    // UTF-16 units (FAT and exFAT).
    bool windows_characters = false;
    bool ascii_only = false;  // nothing outside ASCII (FAT through fusefat)
    // Names that differ only in case are one name there: the folder holds one of them, and the others
    // find it (FAT and exFAT).
    bool folds_case = false;
    std::string_view file_system;  // as the reasons name it ("FAT", "exFAT"); empty for none of these
    bool operator==(const NameRules&) const = default;
};

// The rules of the file system that holds `folder`: by its type, and for a FUSE mount by the program
// that serves it (the mount table) or, for a block device's, by what the device holds as any user can
// learn it (platform::device_file_system): an ordinary user meets the same rules as root. This system's
// own rules (a NameRules of nothing) when the folder cannot be looked at or the type is none of these.
NameRules name_rules_at(const std::filesystem::path& folder);

// Why a file system of `rules` refuses `name`: this system's rules first, then its own.
std::optional<NameProblem> file_name_problem(std::string_view name, const NameRules& rules);

// The Windows rules: no control characters, none of < > : " / \ | ? *, no trailing blank or dot, no
// reserved device name (also with an extension), at most 255 UTF-16 units.
std::optional<NameProblem> windows_file_name_problem(std::string_view name);

}  // namespace folvin::platform
