#pragma once
// The tag store: user-defined coloured tags arranged as a tree, the tags of every path and the
// collapsed tags of the sidebar's tree, in one process-wide record behind a reader-writer lock.
// Tags follow files when they are moved, renamed, copied or removed by the file operations.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/settings_values.h"

namespace folvin::files {

// Palette colour (index 0..6), free RGB colour, or no colour.
struct TagColor {
    enum class Kind : std::uint8_t { palette = 0, free = 1, none = 2 };
    Kind kind = Kind::none;
    std::uint8_t a = 0;  // palette index, or red
    std::uint8_t b = 0;  // green
    std::uint8_t c = 0;  // blue

    static constexpr TagColor palette(std::uint8_t index) { return {Kind::palette, index, 0, 0}; }
    static constexpr TagColor rgb(std::uint8_t r, std::uint8_t g, std::uint8_t bl) { return {Kind::free, r, g, bl}; }
    static constexpr TagColor no_color() { return {}; }
    bool operator==(const TagColor&) const = default;

    // The 32-bit packed form: byte 0 kind, bytes 1..3 index or red, green, blue.
    std::uint32_t packed() const;
    static TagColor from_packed(std::uint32_t v);

    // Opaque packed RGBA (settings::Rgba); none for no colour. Palette colours follow the theme.
    std::optional<std::uint32_t> to_rgba() const;
};

inline constexpr std::size_t TAG_PALETTE_SIZE = 7;

// A tag name as the store and tags.ini keep it: its first line only, bytes that are not UTF-8
// as U+FFFD, white space trimmed at both ends. Names are cleaned once when they are set, so that
// saving and reading them back changes nothing.
std::string clean_tag_name(std::string_view name);

struct Tag {
    std::string name;                    // empty: the palette colour's name is shown
    std::optional<std::uint32_t> parent;
    TagColor color;
    std::uint32_t id = 0;
    std::uint32_t order = 0;

    std::string display_name() const;
    bool operator==(const Tag&) const = default;
};

struct TagStore {
    std::vector<Tag> tags;                                           // creation order
    std::map<std::filesystem::path, std::vector<std::uint32_t>> paths;  // ids in the order added
    std::set<std::uint32_t> collapsed;
    std::uint64_t generation = 0;
    std::uint32_t next_id = 1;

    // Seven tags with ids 1..7, palette colours 0..6, orders 0..6, no names, nothing else.
    static TagStore make_default();

    const Tag* find_tag(std::uint32_t id) const;
    Tag* find_tag(std::uint32_t id);
    std::optional<Tag> clone_tag_by_id(std::uint32_t id) const;
    // The id followed by all its descendants, breadth first, each level in tag-list order.
    std::vector<std::uint32_t> collect_tag_subtree(std::uint32_t id) const;
    bool is_descendant_or_self(std::uint32_t candidate, std::uint32_t ancestor) const;

    // Refused when the parent does not exist, is the child or one of its descendants, or already
    // is the parent.
    void set_tag_parent(std::uint32_t child, std::uint32_t parent);
    bool move_tag(std::uint32_t id, std::optional<std::uint32_t> new_parent, std::optional<std::uint32_t> before);
    bool add_tag_to_path(const std::filesystem::path& path, std::uint32_t id);
    // Takes the tag off the path (a path left without tags leaves the map); false when it had none.
    bool remove_tag_from_path(const std::filesystem::path& path, std::uint32_t id);
    bool has_tag(const std::filesystem::path& path, std::uint32_t id) const;
    // Paths whose list holds the tag or any of its descendants, in path order.
    std::vector<std::filesystem::path> tagged_paths(std::uint32_t id) const;
    bool set_tag_color(std::uint32_t id, TagColor color);
    // Gives the tag a new name, cleaned as the file keeps names (clean_tag_name); tells whether
    // the name changed.
    bool rename_tag(std::uint32_t id, std::string_view name);
    void expand_tag(std::uint32_t id);

    // Tags of every path equal to or below `from` get a copy under the matching path below `to`,
    // replacing tags stored there. Tells whether anything was added (the generation then moved).
    bool copy_path_tags(const std::filesystem::path& from, const std::filesystem::path& to);
    // Forgets the tags of every path equal to or below `path`; tells whether anything was removed.
    bool remove_path_tags(const std::filesystem::path& path);
    // Moves the tags of every path equal to or below `from` to the matching path below `to`,
    // replacing tags stored there; tells whether anything moved.
    bool move_path_tags(const std::filesystem::path& from, const std::filesystem::path& to);
};

struct TagDepth {
    std::uint32_t id = 0;
    std::uint8_t depth = 0;
    bool operator==(const TagDepth&) const = default;
};
// Every tag with its depth in display order: roots by order, each followed by its subtree.
std::vector<TagDepth> tag_tree_order(const TagStore& store);
bool paths_all_have_tag(const TagStore& store, const std::vector<std::filesystem::path>& paths, std::uint32_t id);

struct TagDots {
    std::array<TagColor, 3> colors{};
    std::uint8_t count = 0;
};
// Up to three colours of the newest coloured tags of a path, oldest of them first.
TagDots path_tag_colors(const TagStore& store, const std::filesystem::path& path);

struct TagMenuRow {
    std::string name;
    TagColor color;
    std::uint32_t id = 0;
    std::uint8_t depth = 0;
    bool checked = false;
};
std::vector<TagMenuRow> tag_menu_rows(const TagStore& store, const std::vector<std::filesystem::path>& targets);

// One row of the sidebar's tag tree (the text labels are shaped by the sidebar).
struct TagTreeRow {
    std::uint32_t id = 0;
    std::uint8_t depth = 0;
    bool has_children = false;
    bool collapsed = false;
    std::uint8_t expander = 2;  // 2 no children, 1 collapsed, 0 expanded
    std::size_t count = 0;      // paths carrying the tag or one of its descendants
    std::filesystem::path location;  // the tag listing, in its in-memory form (tag_location)
    std::string name;
    TagColor color;
};
// The shown rows in display order; the subtrees of collapsed tags are left out.
std::vector<TagTreeRow> tag_tree_rows(const TagStore& store);

// Component-wise: `path` equals `prefix` or lies below it.
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix);
// `path` with the leading `old_prefix` replaced by `new_prefix`; unchanged when it does not start with it.
std::filesystem::path rebase_path(const std::filesystem::path& path, const std::filesystem::path& old_prefix,
                                  const std::filesystem::path& new_prefix);

// Palette names and colours.
std::string tag_color_name(std::uint8_t index);
std::uint32_t tag_preset_color(std::uint8_t index, bool light_theme);
std::uint32_t tag_preset_color(std::uint8_t index);  // for the current theme
std::optional<std::string> tag_color_hex(TagColor color);
struct TagHsv {
    float h = 0, s = 1, v = 1;
};
TagHsv tag_color_hsv(TagColor color);
std::string untitled_tag_name();

// ---- The process-wide store ----

// Empty until first use; any access that finds it empty stores the default store first.
inline settings::RwLocked<std::optional<TagStore>> TAG_STORE;

template <class F>
decltype(auto) with_tag_store_read(F&& f) {
    {
        std::shared_lock lock(TAG_STORE.mutex);
        if (TAG_STORE.value) return std::forward<F>(f)(static_cast<const TagStore&>(*TAG_STORE.value));
    }
    std::unique_lock lock(TAG_STORE.mutex);
    if (!TAG_STORE.value) TAG_STORE.value = TagStore::make_default();
    return std::forward<F>(f)(static_cast<const TagStore&>(*TAG_STORE.value));
}

template <class F>
decltype(auto) with_tag_store_write(F&& f) {
    std::unique_lock lock(TAG_STORE.mutex);
    if (!TAG_STORE.value) TAG_STORE.value = TagStore::make_default();
    return std::forward<F>(f)(*TAG_STORE.value);
}

std::uint64_t tag_store_generation();
std::string lookup_tag_name(std::uint32_t id);
TagDots tag_dots_for_path(const std::filesystem::path& path);

// After a move or rename the tags follow; set TAGS_DIRTY when anything moved.
void move_path_tags(const std::filesystem::path& from, const std::filesystem::path& to);
// After a copy the copy gets the tags of its source; sets TAGS_DIRTY when anything was added.
void copy_path_tags(const std::filesystem::path& from, const std::filesystem::path& to);
// After a copy was removed again its tags are forgotten; sets TAGS_DIRTY when anything went.
void remove_path_tags(const std::filesystem::path& path);

}  // namespace folvin::files
