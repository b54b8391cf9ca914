#pragma once
// Paths as the panes compare them: by components, so "a/b", "a//b" and "a/b/" are one path.
// Selections, expanded folders and child lists are keyed by the normalised bytes; the virtual
// locations (the empty path for This PC, 0x01 "welcome", 0x01 "tag:N") are relative one-component
// forms and never meet an absolute folder path.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace folvin::panes {

// The path's bytes with repeated separators and "." components (after the first) folded and a
// trailing separator dropped ("/" stays "/").
std::string path_key(std::string_view bytes);
inline std::string path_key(const std::string& bytes) { return path_key(std::string_view(bytes)); }
inline std::string path_key(const char* bytes) { return path_key(std::string_view(bytes)); }
inline std::string path_key(const std::filesystem::path& p) { return path_key(std::string_view(p.native())); }

// True when the bytes are already in key form (what listings produce), so path_key would give
// them back unchanged.
bool is_path_key(std::string_view bytes);

// The key of `bytes`: the bytes themselves where they are one already (what listings produce), else
// path_key written into `scratch`, which the view then shows.
inline std::string_view key_view(std::string_view bytes, std::string& scratch) {
    return is_path_key(bytes) ? bytes : std::string_view(scratch = path_key(bytes));
}

// Component-wise equality.
bool same_location(const std::filesystem::path& a, const std::filesystem::path& b);

// True when `ancestor` lies strictly above `path` (both already normalised with path_key). The
// empty key is nobody's ancestor here.
bool key_is_strict_ancestor(std::string_view ancestor, std::string_view path);
// True when `path` equals `prefix` or lies below it, by components; the empty prefix (This PC)
// counts as the ancestor of every path.
bool location_starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix);

// The list a file operation works on: empty paths and duplicates dropped, and every path whose
// ancestor is also in the list dropped, so a folder and its loaded children are copied, moved or
// deleted once, as the folder. Order of the kept paths is their order in the input.
std::vector<std::filesystem::path> top_most_paths(const std::vector<std::filesystem::path>& paths);
// The same as the places of the kept paths in the input.
std::vector<std::size_t> top_most_places(const std::vector<std::filesystem::path>& paths);

// A hash over normalised path bytes with a key of its own per container.
struct KeyedPathHash {
    std::uint64_t key;
    KeyedPathHash();
    std::size_t operator()(std::string_view s) const noexcept;
    std::size_t operator()(const std::string& s) const noexcept { return (*this)(std::string_view(s)); }
    using is_transparent = void;
};

struct PathKeyEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

// Sets and maps keyed by path_key bytes.
using PathSet = std::unordered_set<std::string, KeyedPathHash, PathKeyEq>;
template <class T>
using PathMap = std::unordered_map<std::string, T, KeyedPathHash, PathKeyEq>;

}  // namespace folvin::panes
