#pragma once
// file:// addresses of local paths, as file managers exchange them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folvin::platform {

// "file://" + the absolute path with every byte outside A-Z a-z 0-9 - . _ ~ / percent-encoded.
std::string path_to_file_uri(const std::filesystem::path& absolute_path);

// The local path of a file URI: "file:///p", "file://localhost/p" or "file://<this host>/p",
// percent-decoded. None for other schemes, other hosts, relative paths, bad escapes, and escapes
// that decode to a separator or NUL (%2F, %00: no file has such a name).
std::optional<std::filesystem::path> file_uri_to_path(std::string_view uri);

// The lines of a text/uri-list (CRLF or LF; "#" lines are comments) as local paths. None when any
// entry is not a local file URI, or there is none.
std::optional<std::vector<std::filesystem::path>> parse_uri_list(std::string_view text);

// Whether plain text offers files: its first line that is neither empty nor a comment is a file URI
// ("file:" in any case). Such a text is a file list, to be used whole or not at all, never plain text.
bool offers_file_uris(std::string_view text);

// Paths as a text/uri-list: one URI per line, each ended by CRLF.
std::string format_uri_list(const std::vector<std::filesystem::path>& paths);

// x-special/gnome-copied-files: "copy" or "cut", then one URI per line (LF, no final line feed).
std::string format_gnome_copied_files(const std::vector<std::filesystem::path>& paths, bool cut);

struct CopiedFiles {
    std::vector<std::filesystem::path> paths;
    bool cut = false;
    // A file list was offered that cannot be used (an entry that is no local file: another host, an
    // escaped separator or NUL); `paths` is empty then.
    bool unusable = false;
};
std::optional<CopiedFiles> parse_gnome_copied_files(std::string_view text);

}  // namespace folvin::platform
