/*
 * Keeps a tree of coloured tags and the list of tag ids on each path, and turns both into names,
 * colours, dots and rows for display. Tags lie flat in the store and point to their parent, so a
 * tree walk scans them by `parent` and sorts siblings by `order`. TagStore's changing methods take
 * no lock and raise `generation` only when they report or make a change. The free functions at the
 * end go through with_tag_store_read or with_tag_store_write, and after a changing write also set
 * TAGS_DIRTY, which the methods themselves leave alone.
 */
#include "files/tags.h"

#include <algorithm>
#include <deque>
#include <fmt/format.h>

#include "base/utf8.h"
#include "files/virtual_locations.h"
#include "settings/i18n.h"
#include "settings/theme.h"

namespace folvin::files {

namespace fs = std::filesystem;

// ---- Colours ----

namespace {

// The English name comes first here, while settings::tr takes the Chinese one first. An entry's
// position is its palette index, which packed colours hold, so reordering entries recolours
// existing tags.
struct PaletteEntry {
    std::string_view en, zh;
    std::uint32_t dark, light;
};
constexpr std::array<PaletteEntry, TAG_PALETTE_SIZE> PALETTE{{
    {"Red", "红色", 0xe5484d, 0xdc3d43},
    {"Orange", "橙色", 0xf0781e, 0xe06c14},
    {"Yellow", "黄色", 0xe2b203, 0xcd9e00},
    {"Green", "绿色", 0x46a758, 0x3d9a50},
    {"Blue", "蓝色", 0x3e82f7, 0x3374e0},
    {"Purple", "紫色", 0x8e4ec6, 0x8346b9},
    {"Gray", "灰色", 0x8b8d98, 0x75788a},
}};

}  // namespace

// The kind takes the lowest byte, then a, b and c upwards; from_packed must read the same layout.
std::uint32_t TagColor::packed() const {
    return std::uint32_t(kind) | (std::uint32_t(a) << 8) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 24);
}

// A kind byte of 0 is a palette index and 1 a free colour; anything else reads as no colour. For
// example 0x56341201 gives rgb(0x12, 0x34, 0x56). The palette index is not checked here; the
// look-ups below deal with one out of range.
TagColor TagColor::from_packed(std::uint32_t v) {
    std::uint8_t k = v & 0xff;
    if (k == 0) return palette(static_cast<std::uint8_t>((v >> 8) & 0xff));
    if (k == 1) return rgb((v >> 8) & 0xff, (v >> 16) & 0xff, (v >> 24) & 0xff);
    return no_color();
}

std::string untitled_tag_name() { return std::string(settings::tr("未命名标签", "Untitled Tag")); }

std::string tag_color_name(std::uint8_t index) {
    if (index >= TAG_PALETTE_SIZE) return untitled_tag_name();
    return std::string(settings::tr(PALETTE[index].zh, PALETTE[index].en));
}

// An index past the palette takes the last entry's colour, whereas tag_color_name answers such an
// index with the untitled name.
std::uint32_t tag_preset_color(std::uint8_t index, bool light_theme) {
    const auto& e = PALETTE[std::min<std::size_t>(index, TAG_PALETTE_SIZE - 1)];
    return settings::rgb_hex(light_theme ? e.light : e.dark);
}

std::uint32_t tag_preset_color(std::uint8_t index) { return tag_preset_color(index, settings::current_theme_is_light()); }

std::optional<std::uint32_t> TagColor::to_rgba() const {
    switch (kind) {
        case Kind::palette: return tag_preset_color(a);
        case Kind::free: return settings::rgba(a, b, c, 255);
        case Kind::none: break;
    }
    return std::nullopt;
}

// Six lowercase digits with no leading sign and no alpha: red 255, green 0, blue 16 gives ff0010.
std::optional<std::string> tag_color_hex(TagColor color) {
    auto rgba = color.to_rgba();
    if (!rgba) return std::nullopt;
    return fmt::format("{:02x}{:02x}{:02x}", settings::red(*rgba), settings::green(*rgba), settings::blue(*rgba));
}

TagHsv tag_color_hsv(TagColor color) {
    auto rgba = color.to_rgba();
    // No colour still gives a usable triple: hue 0 at full saturation and value.
    if (!rgba) return {0, 1, 1};
    auto hsv = settings::rgba_to_hsv(*rgba);
    return {hsv.h, hsv.s, hsv.v};
}

// Keeps the first line only, then trims ASCII space from both ends: " Work \nhome" becomes "Work".
// A name that starts with a line break comes out empty, which display_name covers with a fallback.
std::string clean_tag_name(std::string_view name) {
    if (auto cut = name.find_first_of("\r\n"); cut != std::string_view::npos) name = name.substr(0, cut);
    const std::string text = base::lossy_utf8(name);
    return std::string(base::trim_text(text, base::is_ascii_space));
}

// An unnamed tag shows its palette colour's name, looked up at each call and not stored; with a
// free colour or none it shows the untitled name.
std::string Tag::display_name() const {
    if (!name.empty()) return name;
    if (color.kind == TagColor::Kind::palette) return tag_color_name(color.a);
    return untitled_tag_name();
}

// ---- Paths ----

bool path_starts_with(const fs::path& path, const fs::path& prefix) {
    // Whole elements are compared, not characters, so /ab does not lie under /a. A path starts
    // with itself, and an empty prefix matches every path.
    auto p = path.begin(), pe = path.end();
    auto q = prefix.begin(), qe = prefix.end();
    for (; q != qe; ++q, ++p) {
        // A trailing separator of the prefix shows up as an empty last element.
        if (q->empty() && std::next(q) == qe) return true;
        if (p == pe || *p != *q) return false;
    }
    return true;
}

fs::path rebase_path(const fs::path& path, const fs::path& old_prefix, const fs::path& new_prefix) {
    if (!path_starts_with(path, old_prefix)) return path;
    fs::path out = new_prefix;
    auto p = path.begin();
    // Steps over as many elements as the prefix has: /a/b/c moved from /a to /x leaves b and c,
    // giving /x/b/c. The check for the path's end covers a prefix /a/ with the path /a, which
    // path_starts_with accepts.
    for (auto q = old_prefix.begin(); q != old_prefix.end() && p != path.end(); ++q, ++p) {
        if (q->empty()) break;
    }
    // Empty elements are left out, since appending one would only add a trailing separator.
    for (; p != path.end(); ++p)
        if (!p->empty()) out /= *p;
    return out;
}

// ---- The store ----

TagStore TagStore::make_default() {
    TagStore s;
    // Ids start at 1 while palette indexes and orders start at 0. The tags get no name of their
    // own, so display_name shows that of their colour.
    for (std::uint32_t i = 0; i < TAG_PALETTE_SIZE; ++i)
        s.tags.push_back(Tag{{}, std::nullopt, TagColor::palette(static_cast<std::uint8_t>(i)), i + 1, i});
    // Must stay above every id given out, or two tags would share one.
    s.next_id = TAG_PALETTE_SIZE + 1;
    return s;
}

const Tag* TagStore::find_tag(std::uint32_t id) const {
    for (const auto& t : tags)
        if (t.id == id) return &t;
    return nullptr;
}

Tag* TagStore::find_tag(std::uint32_t id) {
    for (auto& t : tags)
        if (t.id == id) return &t;
    return nullptr;
}

std::optional<Tag> TagStore::clone_tag_by_id(std::uint32_t id) const {
    if (const Tag* t = find_tag(id)) return *t;
    return std::nullopt;
}

// Breadth first: `out` is both the result and the queue, and grows while the loop runs, hence the
// index instead of iterators. `seen` ends the walk even if parents form a loop. The id itself
// comes first, whether or not such a tag exists.
std::vector<std::uint32_t> TagStore::collect_tag_subtree(std::uint32_t id) const {
    std::vector<std::uint32_t> out{id};
    std::set<std::uint32_t> seen{id};
    for (std::size_t i = 0; i < out.size(); ++i) {
        for (const auto& t : tags)
            if (t.parent == out[i] && seen.insert(t.id).second) out.push_back(t.id);
    }
    return out;
}

bool TagStore::is_descendant_or_self(std::uint32_t candidate, std::uint32_t ancestor) const {
    auto sub = collect_tag_subtree(ancestor);
    return std::find(sub.begin(), sub.end(), candidate) != sub.end();
}

void TagStore::set_tag_parent(std::uint32_t child, std::uint32_t parent) {
    Tag* c = find_tag(child);
    if (!c || !find_tag(parent)) return;
    // Refuses a parent from the child's own subtree, the child itself included, as that would
    // close a loop. The child keeps its `order`, so its old number decides its place among the new
    // siblings; move_tag is the way to choose one.
    if (is_descendant_or_self(parent, child)) return;
    if (c->parent == parent) return;
    c->parent = parent;
    ++generation;
}

namespace {

// With no parent given it lists the roots; `roots_by_existence` also counts tags whose parent is
// no longer in the store, so that they still show. Equal orders keep the store's sequence. The
// pointers lead into `s.tags` and hold only until that vector changes.
std::vector<const Tag*> sorted_children(const TagStore& s, std::optional<std::uint32_t> parent, bool roots_by_existence) {
    std::vector<const Tag*> out;
    for (const auto& t : s.tags) {
        bool is_child;
        if (!parent) {
            is_child = !t.parent || (roots_by_existence && !s.find_tag(*t.parent));
        } else {
            is_child = t.parent == parent;
        }
        if (is_child) out.push_back(&t);
    }
    std::stable_sort(out.begin(), out.end(), [](const Tag* x, const Tag* y) { return x->order < y->order; });
    return out;
}

}  // namespace

bool TagStore::move_tag(std::uint32_t id, std::optional<std::uint32_t> new_parent, std::optional<std::uint32_t> before) {
    Tag* a = find_tag(id);
    if (!a) return false;
    // Placing a tag before itself among its own siblings leaves it where it is; under a new
    // parent it goes to the end, as with no sibling named.
    if (before == id && a->parent == new_parent) return false;
    if (new_parent && (!find_tag(*new_parent) || is_descendant_or_self(*new_parent, id))) return false;

    // The new sibling sequence is built without the tag first, then the tag is put in. A `before`
    // that is not among these siblings makes find return the end, so the tag goes last.
    std::vector<std::uint32_t> list;
    for (const Tag* t : sorted_children(*this, new_parent, false))
        if (t->id != id) list.push_back(t->id);
    auto pos = list.end();
    if (before && *before != id) pos = std::find(list.begin(), list.end(), *before);
    list.insert(pos, id);

    // Under the same parent an unchanged sequence counts as no move, so `generation` stays as it
    // is.
    if (a->parent == new_parent) {
        std::vector<std::uint32_t> current;
        for (const Tag* t : sorted_children(*this, new_parent, false)) current.push_back(t->id);
        if (current == list) return false;
    }
    // All siblings are renumbered from above the highest order in the whole store. With A 0, B 1,
    // C 2 and a highest order of 6, moving C before A gives C 7, A 8, B 9.
    std::uint32_t base = 0;
    for (const auto& t : tags) base = std::max(base, t.order);
    base += 1;
    a->parent = new_parent;
    for (std::size_t i = 0; i < list.size(); ++i) find_tag(list[i])->order = base + static_cast<std::uint32_t>(i);
    ++generation;
    return true;
}

bool TagStore::add_tag_to_path(const fs::path& path, std::uint32_t id) {
    if (!find_tag(id)) return false;
    // This may create the path's entry, but the tag is known to exist by now, so the entry never
    // stays empty. New ids go to the end; path_tag_colors relies on the last being the newest.
    auto& ids = paths[path];
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) return false;
    ids.push_back(id);
    ++generation;
    return true;
}

bool TagStore::remove_tag_from_path(const fs::path& path, std::uint32_t id) {
    auto it = paths.find(path);
    if (it == paths.end()) return false;
    auto pos = std::find(it->second.begin(), it->second.end(), id);
    if (pos == it->second.end()) return false;
    it->second.erase(pos);
    // A path whose last tag goes loses its entry too.
    if (it->second.empty()) paths.erase(it);
    ++generation;
    return true;
}

bool TagStore::has_tag(const fs::path& path, std::uint32_t id) const {
    auto it = paths.find(path);
    return it != paths.end() && std::find(it->second.begin(), it->second.end(), id) != it->second.end();
}

// A path tagged with any descendant counts as well, and appears once however many of the ids it
// has.
std::vector<fs::path> TagStore::tagged_paths(std::uint32_t id) const {
    auto sub = collect_tag_subtree(id);
    std::set<std::uint32_t> ids(sub.begin(), sub.end());
    std::vector<fs::path> out;
    for (const auto& [p, list] : paths)
        if (std::any_of(list.begin(), list.end(), [&](std::uint32_t x) { return ids.contains(x); })) out.push_back(p);
    return out;
}

bool TagStore::rename_tag(std::uint32_t id, std::string_view name) {
    Tag* t = find_tag(id);
    if (!t) return false;
    // Cleaned before the comparison, so a name differing only in outer spaces is no change. An
    // empty result is accepted and brings back the fallback name.
    std::string clean = clean_tag_name(name);
    if (t->name == clean) return false;
    t->name = std::move(clean);
    ++generation;
    return true;
}

bool TagStore::set_tag_color(std::uint32_t id, TagColor color) {
    Tag* t = find_tag(id);
    if (!t || t->color == color) return false;
    t->color = color;
    ++generation;
    return true;
}

void TagStore::expand_tag(std::uint32_t id) {
    if (collapsed.erase(id)) ++generation;
}

namespace {

// Gives copies of the keys, so callers can add to and erase from `paths` while they go through the
// result.
std::vector<fs::path> paths_under(const TagStore& s, const fs::path& prefix) {
    std::vector<fs::path> out;
    for (const auto& [p, list] : s.paths)
        if (path_starts_with(p, prefix)) out.push_back(p);
    return out;
}

}  // namespace

bool TagStore::copy_path_tags(const fs::path& from, const fs::path& to) {
    bool added = false;
    for (const auto& p : paths_under(*this, from)) {
        // A copy of the list, because the source keeps its tags.
        auto ids = paths[p];
        // The copy is a new item: a list left under its path by an item that was there before
        // is replaced, not merged.
        auto& target = paths[rebase_path(p, from, to)];
        if (target == ids) continue;
        target = std::move(ids);
        added = true;
    }
    if (added) ++generation;
    return added;
}

bool TagStore::remove_path_tags(const fs::path& path) {
    auto under = paths_under(*this, path);
    for (const auto& p : under) paths.erase(p);
    if (!under.empty()) ++generation;
    return !under.empty();
}

bool TagStore::move_path_tags(const fs::path& from, const fs::path& to) {
    auto under = paths_under(*this, from);
    // Every entry is taken out before any is put back, so overlapping places do not overwrite each
    // other: moving /a to /a/b when both are tagged gives /a/b and /a/b/b. A list already at a new
    // path is replaced.
    std::vector<std::pair<fs::path, std::vector<std::uint32_t>>> moved;
    for (const auto& p : under) {
        auto node = paths.extract(p);
        moved.emplace_back(rebase_path(p, from, to), std::move(node.mapped()));
    }
    for (auto& [p, ids] : moved) paths[p] = std::move(ids);
    if (!under.empty()) ++generation;
    return !under.empty();
}

// Depth first, each parent ahead of its children, which tag_tree_rows needs for folding. `emitted`
// lets no tag out twice, and the depth stops at 255 to fit its byte.
std::vector<TagDepth> tag_tree_order(const TagStore& store) {
    std::vector<TagDepth> out;
    std::set<std::uint32_t> emitted;
    auto visit = [&](auto&& self, const Tag* t, unsigned depth) -> void {
        if (!emitted.insert(t->id).second) return;
        out.push_back({t->id, static_cast<std::uint8_t>(std::min(depth, 255u))});
        for (const Tag* c : sorted_children(store, t->id, false)) self(self, c, std::min(depth + 1, 255u));
    };
    for (const Tag* root : sorted_children(store, std::nullopt, true)) visit(visit, root, 0);
    return out;
}

bool paths_all_have_tag(const TagStore& store, const std::vector<fs::path>& paths, std::uint32_t id) {
    return std::all_of(paths.begin(), paths.end(), [&](const fs::path& p) { return store.has_tag(p, id); });
}

TagDots path_tag_colors(const TagStore& store, const fs::path& path) {
    TagDots dots;
    auto it = store.paths.find(path);
    if (it == store.paths.end()) return dots;
    std::vector<TagColor> newest_first;
    // Walks from the newest tag back until three colours are found; tags that are gone or have no
    // colour do not use up a place.
    for (auto id = it->second.rbegin(); id != it->second.rend() && newest_first.size() < 3; ++id) {
        const Tag* t = store.find_tag(*id);
        if (!t || t->color.kind == TagColor::Kind::none) continue;
        newest_first.push_back(t->color);
    }
    // Turned round again so the oldest of the chosen comes first: red, blue, green, gray in order
    // of adding gives blue, green, gray.
    for (std::size_t i = 0; i < newest_first.size(); ++i) dots.colors[i] = newest_first[newest_first.size() - 1 - i];
    dots.count = static_cast<std::uint8_t>(newest_first.size());
    return dots;
}

std::vector<TagMenuRow> tag_menu_rows(const TagStore& store, const std::vector<fs::path>& targets) {
    std::vector<TagMenuRow> rows;
    for (auto [id, depth] : tag_tree_order(store)) {
        const Tag* t = store.find_tag(id);
        // paths_all_have_tag is true for an empty list, so without the check for targets every row
        // would be marked.
        rows.push_back({t->display_name(), t->color, id, depth, !targets.empty() && paths_all_have_tag(store, targets, id)});
    }
    return rows;
}

std::vector<TagTreeRow> tag_tree_rows(const TagStore& store) {
    std::vector<TagTreeRow> rows;
    std::optional<std::uint8_t> folded_at;
    for (auto [id, depth] : tag_tree_order(store)) {
        // Below a folded tag every deeper row is skipped, until one at its depth or higher ends
        // the fold. With a fold at depth 1, rows of depth 2 and 3 are dropped and the next of
        // depth 1 or 0 shows.
        if (folded_at && depth > *folded_at) continue;
        folded_at.reset();
        const Tag* t = store.find_tag(id);
        bool has_children = std::any_of(store.tags.begin(), store.tags.end(), [&](const Tag& c) { return c.parent == id; });
        bool collapsed = store.collapsed.contains(id);
        if (collapsed && has_children) folded_at = depth;
        // The number is 2 for a tag without children, 1 for a folded one and 0 for an open one; a
        // leaf marked collapsed still gets 2. The path count includes descendants, so a folded row
        // also counts what it hides.
        rows.push_back(TagTreeRow{id, depth, has_children, collapsed,
                                  static_cast<std::uint8_t>(!has_children ? 2 : collapsed ? 1 : 0),
                                  store.tagged_paths(id).size(), tag_location(id), t->display_name(),
                                  t->color});
    }
    return rows;
}

// ---- Locking functions ----

std::uint64_t tag_store_generation() {
    return with_tag_store_read([](const TagStore& s) { return s.generation; });
}

// An id no longer in the store gives the untitled name, not an error.
std::string lookup_tag_name(std::uint32_t id) {
    return with_tag_store_read([&](const TagStore& s) {
        const Tag* t = s.find_tag(id);
        return t ? t->display_name() : untitled_tag_name();
    });
}

TagDots tag_dots_for_path(const fs::path& path) {
    return with_tag_store_read([&](const TagStore& s) { return path_tag_colors(s, path); });
}

void move_path_tags(const fs::path& from, const fs::path& to) {
    // The flag is set only when some path's tags were really under `from`, so operations on
    // untagged items leave it alone.
    if (with_tag_store_write([&](TagStore& s) { return s.move_path_tags(from, to); }))
        settings::TAGS_DIRTY.store(true, std::memory_order_release);
}

void copy_path_tags(const fs::path& from, const fs::path& to) {
    if (with_tag_store_write([&](TagStore& s) { return s.copy_path_tags(from, to); }))
        settings::TAGS_DIRTY.store(true, std::memory_order_release);
}

void remove_path_tags(const fs::path& path) {
    if (with_tag_store_write([&](TagStore& s) { return s.remove_path_tags(path); }))
        settings::TAGS_DIRTY.store(true, std::memory_order_release);
}

}  // namespace folvin::files
