#pragma once
// Locations that exist only in the program: This PC (the empty path), the start page and tag
// listings, their in-memory forms and their forms in the session files, and the tag listing.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/entry.h"

namespace folvin::files {

// The start page: the byte 0x01 followed by "welcome", exactly.
std::filesystem::path welcome_location();
bool is_welcome_location(const std::filesystem::path& location);

// A tag listing: the byte 0x01, "tag:" and the tag id in decimal.
std::filesystem::path tag_location(std::uint32_t id);
// The tag id of a tag listing: valid UTF-8, 0x01 "tag:", then digits with an optional leading
// "+", no spaces, no overflow. Anything else is a folder path.
std::optional<std::uint32_t> parse_tag_location(const std::filesystem::path& location);

bool is_this_pc(const std::filesystem::path& location);
// This PC, the start page or a tag listing.
bool is_virtual_location(const std::filesystem::path& location);

// "@ThisPC", "@Welcome", "@Tag:<id>" for the virtual locations, the path's text otherwise.
std::string location_to_session_text(const std::filesystem::path& location);
std::filesystem::path location_from_session_text(std::string_view text);

// Rows of the tagged paths, in parallel on the pool, keeping their order; paths whose metadata
// cannot be read (links followed) are dropped. Not ordered yet.
std::vector<FileEntry> tag_listing_rows(const std::vector<std::filesystem::path>& paths, bool english);

}  // namespace folvin::files
