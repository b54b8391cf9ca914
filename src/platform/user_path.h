#pragma once
// Starting the installed program by name from a terminal (Linux: a link ~/.local/bin/folvin to the
// installed program; Debian's profile puts ~/.local/bin on PATH when it exists).
#include <string>
#include <string_view>

#include "platform/integration.h"

namespace folvin::platform {

// The key PATH entries are compared by: white space trimmed at both ends, then every trailing "/"
// removed (the root folder keeps its "/"). Linux file names are case-sensitive, so the case is kept.
std::string normalized_path_key(std::string_view entry);
// Whether a PATH text (entries separated by ":") holds the folder; blank entries and an empty key never
// match.
bool path_text_contains(std::string_view path_text, std::string_view folder);

// On: the install folder itself is on the process's PATH, or the link points at the installed program.
bool path_contains_dir(const IntegrationTarget& target);
// Nothing is written when the folder is already on PATH. False when another file holds the link's name.
bool add_to_path(const IntegrationTarget& target);
// Deletes the link when it points at the installed program; true when there is no link of ours.
bool remove_from_path(const IntegrationTarget& target);

}  // namespace folvin::platform
