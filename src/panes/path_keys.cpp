/*
 * Reduces paths to normalised byte strings and answers equality, ancestry and top-most questions
 * on those strings alone, without asking the file system. The functions that take file system
 * paths normalise them first, while key_is_strict_ancestor trusts its caller to pass finished
 * keys. top_most_places gathers the keys of the whole input before it judges a path, so a folder
 * covers its children wherever it stands in the list. The hash draws a separate key for each newly
 * built container, so nothing may depend on the iteration order of a PathSet or PathMap.
 */
#include "panes/path_keys.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>

namespace folvin::panes {

namespace fs = std::filesystem;

std::string path_key(std::string_view b) {
    std::string out;
    out.reserve(b.size());
    const bool absolute = !b.empty() && b.front() == '/';
    if (absolute) out.push_back('/');
    bool first = true;
    std::size_t i = 0;
    while (i < b.size()) {
        while (i < b.size() && b[i] == '/') ++i;
        std::size_t j = i;
        while (j < b.size() && b[j] != '/') ++j;
        if (j > i) {
            std::string_view part = b.substr(i, j - i);
            // "." is a component of its own only at the head of a relative path.
            if (!(part == "." && (absolute || !first))) {
                // The separator goes in front of a component, so a trailing one is never written,
                // and the root's own slash is not doubled: "/a//./b/" grows as "/", "/a", "/a/b".
                if (!out.empty() && out.back() != '/') out.push_back('/');
                out.append(part);
            }
            first = false;
        }
        i = j;
    }
    return out;
}

bool is_path_key(std::string_view b) {
    // The size test lets "/" through, the one key that ends in a separator.
    if (b.size() > 1 && b.back() == '/') return false;
    if (b.find("//") != std::string_view::npos || b.find("/./") != std::string_view::npos) return false;
    if (b.ends_with("/.")) return false;
    return true;
}

bool same_location(const fs::path& a, const fs::path& b) {
    if (a.native() == b.native()) return true;
    return path_key(a) == path_key(b);
}

bool key_is_strict_ancestor(std::string_view ancestor, std::string_view path) {
    if (ancestor.empty() || path.size() <= ancestor.size() || !path.starts_with(ancestor)) return false;
    // The root already ends in its slash, so the boundary test below would look at the first
    // letter of a name instead.
    if (ancestor == "/") return true;
    // Rejects a sibling that shares the bytes: for "/ab" under "/a" the byte here is 'b'. The size
    // check above keeps the index in range.
    return path[ancestor.size()] == '/';
}

bool location_starts_with(const fs::path& path, const fs::path& prefix) {
    const std::string k = path_key(prefix);
    if (k.empty()) return true;
    const std::string p = path_key(path);
    return p == k || key_is_strict_ancestor(k, p);
}

std::vector<fs::path> top_most_paths(const std::vector<fs::path>& paths) {
    std::vector<fs::path> out;
    for (std::size_t i : top_most_places(paths)) out.push_back(paths[i]);
    return out;
}

std::vector<std::size_t> top_most_places(const std::vector<fs::path>& paths) {
    PathSet keys;
    keys.reserve(paths.size());
    std::vector<std::string> normalised;
    normalised.reserve(paths.size());
    for (const auto& p : paths) {
        normalised.push_back(path_key(p));
        if (!normalised.back().empty()) keys.insert(normalised.back());
    }
    std::vector<std::size_t> out;
    PathSet kept;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& k = normalised[i];
        // The first of several equal paths wins.
        if (k.empty() || kept.contains(k)) continue;
        // Walk the ancestors of the path by components.
        bool covered = false;
        std::string_view up = k;
        while (!covered) {
            const auto slash = up.rfind('/');
            if (slash == std::string_view::npos) break;
            // "/a/b" steps to "/a", then "/". The root itself steps to an empty view, so it never
            // counts as its own ancestor.
            up = slash == 0 ? (up.size() > 1 ? up.substr(0, 1) : std::string_view{}) : up.substr(0, slash);
            if (up.empty()) break;
            covered = keys.contains(up);
            if (up == "/") break;
        }
        if (covered) continue;
        kept.insert(k);
        out.push_back(i);
    }
    return out;
}

namespace {

std::uint64_t fresh_hash_key() {
    static const std::uint64_t seed = [] {
        std::random_device rd;
        return (static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^
               static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }();
    static std::atomic<std::uint64_t> counter{0};
    // Each counter value gives another key, since multiplying by an odd number and the shifts
    // below can all be undone. Relaxed order is enough because only the counter's uniqueness
    // matters.
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ull * (counter.fetch_add(1, std::memory_order_relaxed) + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

inline std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h ^= v;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

}  // namespace

KeyedPathHash::KeyedPathHash() : key(fresh_hash_key()) {}

std::size_t KeyedPathHash::operator()(std::string_view s) const noexcept {
    // The length takes part because the tail is padded with zeros: without it, "a" and "a"
    // followed by a zero byte would hash alike.
    std::uint64_t h = key ^ s.size();
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t v;
        std::memcpy(&v, s.data() + i, 8);
        h = mix(h, v);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, s.data() + i, s.size() - i);
    h = mix(h, tail ^ 0xFF);
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    return static_cast<std::size_t>(h ^ (h >> 32));
}

}  // namespace folvin::panes
