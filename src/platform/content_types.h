#pragma once
// Content types guessed from a file's name alone (the file is never opened), with their
// descriptions in the user's language and their themed icon names.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folvin::platform {

// The description of the type a file of this name has ("PNG image" and the like, in the user's
// language); none when the name gives no confident type. Safe to call from several threads.
std::optional<std::string> content_type_description(std::string_view file_name);

// The description of a content type named by the system's own name for it ("inode/fifo" and the
// like), in the user's language; none when the system knows no description.
std::optional<std::string> named_content_type_description(std::string_view content_type);

// The icon names of the type a file of this name has, most specific first (the generic name
// last); empty when the name gives no confident type.
std::vector<std::string> content_type_icon_names(std::string_view file_name);

// The icon names of a folder, most specific first.
std::vector<std::string> folder_icon_names();

}  // namespace folvin::platform
