#pragma once
// tags.ini: the saved form of the tag store, in the settings folder. Editable by hand; bad lines
// are skipped one by one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/tags.h"
#include "settings/settings_values.h"

namespace folvin::files {

// "0".."6" for a palette colour, "#rrggbb" for a free colour, "7" for none.
std::string format_tag_color(TagColor color);

// The whole file text. A path is written as it stands on an "f" line; one that could not be read
// back so (a line feed or carriage return in it, which would also inject lines of its own, or white
// space at either end, which the reader trims) goes on an "fe" line instead, with the bytes below
// 0x21, 0x7f and "%" written as "%XX" (as the operation journal writes paths).
std::string format_tags_ini(const TagStore& store);

// The store a file text describes; the default store when it yields no tag. Bytes that are not
// UTF-8 are kept in paths (file names are bytes) and become U+FFFD in tag names.
TagStore parse_tags_ini(std::string_view text);

// Reads "tags.ini" from the settings folder into TAG_STORE (the default store when absent). A
// file that is not wholly UTF-8 is still read, so that a tagged path whose name is not UTF-8
// does not cost every other tag.
void load_tags_ini();

// When TAGS_DIRTY is set, saves the store as "tags.ini" (settings::save_dirty_file: the flag stays
// set while the save fails).
void save_tags_if_dirty(settings::SaveMoment moment = settings::SaveMoment::idle);

// The two hex digits at `pos` (0, 2 or 4) of a six-character text.
std::optional<std::uint8_t> parse_hex_byte(std::string_view six, std::size_t pos);
// None when the token is missing or is not an unsigned 32-bit decimal number.
std::optional<std::uint32_t> parse_optional_u32(std::optional<std::string_view> token);

}  // namespace folvin::files
