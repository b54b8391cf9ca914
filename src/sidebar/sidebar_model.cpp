/*
 * Builds the sidebar's sections from the settings, the stores, the drives and the user's folders,
 * and then keeps their rows current. build_sidebar makes one section per kind, sorts them and
 * fills them; the refresh functions later compare a remembered counter or generation with the
 * store's and rebuild the rows when it differs. Sections are looked up by kind, since their
 * positions follow the user's order. Bookmarks can be added as bare text, and prepare_rows_in_view
 * must then run before such rows are drawn with a shaped label and icon. A cached key set answers
 * bookmark lookups and has to stay in step with the Bookmarks rows.
 */
#include "sidebar/sidebar_model.h"

#include <algorithm>
#include <system_error>

#include "files/drives.h"
#include "files/virtual_locations.h"
#include "platform/folders.h"
#include "platform/user_dirs.h"
#include "settings/i18n.h"
#include "settings/layouts.h"
#include "settings/settings_values.h"
#include "sidebar/sidebar_geometry.h"
#include "ui/formatting.h"

namespace folvin::sidebar {

namespace fs = std::filesystem;
using settings::tr;

// ---- Section kinds ----

std::uint8_t section_bit(SectionKind kind) { return settings::section_bit(static_cast<std::uint8_t>(kind)); }
std::uint8_t section_mask(SectionKind kind) { return settings::section_mask(static_cast<std::uint8_t>(kind)); }

std::string_view section_title(SectionKind kind) {
    switch (kind) {
        case SectionKind::layouts: return tr("布局", "Layouts");
        case SectionKind::recents: return tr("最近", "Recents");
        case SectionKind::bookmarks: return tr("书签", "Bookmarks");
        case SectionKind::tags: return tr("标签", "Tags");
        case SectionKind::storage: return tr("存储", "Storage");
        case SectionKind::places: return tr("位置", "Places");
    }
    // Reached only by a value outside the enum, which gets an empty title.
    return {};
}

float section_item_height(SectionKind kind) { return kind == SectionKind::storage ? 48.0f : 32.0f; }

// Compares just the fields that have a meaning for the code, so leftovers in the others do not
// count as a change. Two HIT_ROW hits on section 2, row 5 are equal even if their payloads differ,
// while two HIT_SWATCH hits are told apart by payload alone.
bool SidebarHit::operator==(const SidebarHit& o) const {
    if (code != o.code) return false;
    switch (code) {
        case HIT_HEADER:
        case HIT_ADD: return section == o.section;
        case HIT_ROW:
        case HIT_REMOVE:
        case HIT_EXPAND:
        case HIT_DOT:
        case HIT_MENU:
        case HIT_RENAME_FIELD: return section == o.section && row == o.row;
        case HIT_RESULT:
        case HIT_POPUP_ROW: return row == o.row;
        case HIT_SWATCH: return payload == o.payload;
        default: return true;
    }
}

// Shapes the fixed texts once so that drawing can reuse them. The result is bound to the language
// and font of the moment, so relabel_sidebar calls this again when they change.
SidebarLabels SidebarLabels::build(const ui::TextShaper& s) {
    SidebarLabels l;
    l.no_bookmarks = s(tr("暂无书签", "No bookmarks"));
    l.search_placeholder = s(tr("搜索文件…", "Search files…"));
    l.no_matches = s(tr("无匹配", "No matches"));
    l.searching = s(tr("搜索中…", "Searching…"));
    l.chevron_down = s("\u25be");
    l.chevron_right = s("\u25b8");
    l.plus = s("+");
    l.close = s("\u00d7");
    l.menu = s("\u22ef");
    l.ellipsis = s("\u2026");
    l.hash = s("#");
    l.layout_placeholder = s(tr("布局名", "Layout name"));
    l.tag_placeholder = s(tr("标签名", "Tag name"));
    l.hex_placeholder = s("rrggbb");
    return l;
}

// ---- Rows from their sources ----

std::string path_display_name(const fs::path& path) {
    // "/a/b/" names b, as "/a/b" does; "/" (or "//") names itself.
    std::string_view b = path.native();
    while (b.size() > 1 && b.back() == '/') b.remove_suffix(1);
    // With "/a/b/" trimmed to "/a/b", the last slash is at 2 and the name is "b". A path without a
    // slash is its own name. For "/" nothing follows the slash, so the untrimmed path is passed on
    // instead of an empty name.
    const std::size_t slash = b.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? b : b.substr(slash + 1);
    if (name.empty()) return files::path_display_name(path.native());
    return files::path_display_name(name);
}

// The key is made from the id of the interned path. Callers store an empty result as it is, so a
// row may have no icon.
std::optional<files::IconKey> own_icon_key(const fs::path& path) {
    if (auto id = files::intern_icon_path(path.native())) return files::IconKey::for_drive(*id);
    return std::nullopt;
}

namespace {

// Shapes at once, unlike make_bookmark_rows, so it needs a shaper that may be used on the calling
// thread.
SidebarItem folder_item(const ui::TextShaper& shaper, const fs::path& path, std::string_view label) {
    SidebarItem item;
    item.path = path;
    item.label = shaper(label);
    item.icon = own_icon_key(path);
    return item;
}

// The error_code overload keeps a missing or unreadable path from throwing; such a path counts as
// no folder.
bool is_existing_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// The icon of the first row showing `path` outside Recents (and outside Bookmarks when asked).
std::optional<files::IconKey> icon_from_other_sections(const Sidebar& sb, const fs::path& path,
                                                       bool skip_bookmarks = false) {
    // Layouts rows have an empty path and are passed over. The first match ends the search even if
    // that row has no icon, which is why callers fall back to own_icon_key on an empty result.
    for (const SidebarSection& s : sb.sections) {
        if (s.kind == SectionKind::recents || (skip_bookmarks && s.kind == SectionKind::bookmarks)) continue;
        for (const SidebarItem& it : s.items)
            if (!it.path.empty() && settings::same_path(it.path, path)) return it.icon;
    }
    return std::nullopt;
}

// The pointer leads into sb.sections, so it must not be kept across a change that adds, removes or
// reorders sections.
SidebarSection* section_of(Sidebar& sb, SectionKind kind) {
    for (SidebarSection& s : sb.sections)
        if (s.kind == kind) return &s;
    return nullptr;
}

}  // namespace

// Lists the home folder first and then the known user folders, leaving out those that do not
// exist. Without a home directory the list is empty, since the fallback paths are built on it.
std::vector<SidebarItem> build_places_items(const ui::TextShaper& shaper) {
    std::vector<SidebarItem> items;
    const auto home = platform::home_dir();
    if (!home || home->empty()) return items;
    if (is_existing_folder(*home)) items.push_back(folder_item(shaper, *home, tr("主目录", "Home")));
    const platform::UserDirs dirs = platform::user_dirs();
    struct Place {
        platform::UserDir kind;
        std::string_view zh, en;
    };
    constexpr Place places[] = {{platform::UserDir::desktop, "桌面", "Desktop"},
                                {platform::UserDir::documents, "文档", "Documents"},
                                {platform::UserDir::downloads, "下载", "Downloads"},
                                {platform::UserDir::pictures, "图片", "Pictures"},
                                {platform::UserDir::music, "音乐", "Music"},
                                {platform::UserDir::videos, "视频", "Videos"}};
    for (const Place& p : places) {
        const auto& set = dirs[static_cast<std::size_t>(p.kind)];
        // A folder the platform does not report falls back to its English name under home,
        // whatever the current language: with home "/home/u" and no music folder set,
        // "/home/u/Music" is tried.
        const fs::path path = set ? *set : *home / p.en;
        if (is_existing_folder(path)) items.push_back(folder_item(shaper, path, tr(p.zh, p.en)));
    }
    return items;
}

StorageSource system_storage_source() {
    StorageSource s;
    s.roots = [] { return files::list_drive_roots(); };
    // The return type is spelled out because the two returns, nullopt and a pair, would otherwise
    // deduce to different types. The pair is ordered free, then total, as build_storage_items
    // unpacks it.
    s.space = [](const fs::path& root) -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
        const auto d = files::disk_space(root);
        if (!d) return std::nullopt;
        return std::pair{d->free_for_user, d->total};
    };
    return s;
}

// Gives one row per root. A drive whose space is unknown, or whose total is 0, still gets its row,
// but without usage or detail; the zero check also keeps the division below defined.
std::vector<SidebarItem> build_storage_items(const ui::TextShaper& shaper, const StorageSource& storage) {
    std::vector<SidebarItem> items;
    if (!storage.roots) return items;
    for (const fs::path& root : storage.roots()) {
        SidebarItem item = folder_item(shaper, root, files::path_display_name(root.native()));
        if (storage.space) {
            if (const auto sp = storage.space(root); sp && sp->second != 0) {
                const auto [free, total] = *sp;
                // Both numbers are unsigned, so a free amount above the total would wrap to a huge
                // value; it counts as nothing used instead. With total 200 and free 50, used is
                // 150 and usage 0.75.
                const std::uint64_t used = free > total ? 0 : total - free;
                item.usage = float(double(used) / double(total));
                const std::string u = ui::format_size(used), t = ui::format_size(total);
                item.detail = shaper(u + " / " + t);
                // "194.6 / 252.0 GB": the shorter form a narrow sidebar shows beside the drive's name.
                const std::size_t us = u.rfind(' '), ts = t.rfind(' ');
                // The text from the last space on is the unit. The compact form drops the first
                // unit, so it is made only when both are the same; otherwise the reader would take
                // the used amount in the wrong unit.
                if (us != std::string::npos && ts != std::string::npos && u.substr(us) == t.substr(ts))
                    item.detail_compact = shaper(u.substr(0, us) + " / " + t);
            }
        }
        items.push_back(std::move(item));
    }
    return items;
}

float sidebar_width_from_setting(float setting) {
    // Written as a negated comparison so that NaN also lands here; every comparison with NaN is
    // false, and clamp would let it through. A setting of 100 gives 140, and 600 gives 480.
    if (!(setting > 0)) return 220.0f;
    return std::clamp(setting, 140.0f, 480.0f);
}

// Storage and Places are filled while the sections are made; Bookmarks, Layouts and Tags are
// filled after the sort by functions that find their section by kind. Recents starts empty.
Sidebar build_sidebar(const ui::TextShaper& shaper, const StorageSource& storage, std::optional<BookmarkRows> bookmarks) {
    Sidebar sb;
    sb.labels = SidebarLabels::build(shaper);
    sb.search.field = ui::TextField::make(shaper);
    const std::uint8_t collapsed = settings::SIDEBAR_COLLAPSED.load();
    for (std::uint8_t k = 0; k < SECTION_COUNT; ++k) {
        const auto kind = static_cast<SectionKind>(k);
        SidebarSection s;
        s.kind = kind;
        s.title = shaper(section_title(kind));
        s.item_height = section_item_height(kind);
        // The stored set uses the settings' own bit numbers, so it is tested through section_mask
        // and not by shifting the enum value.
        s.collapsed = (collapsed & section_mask(kind)) != 0;
        // Starts at the end position of the animation, so a collapsed section does not fold up
        // visibly at start.
        s.open = s.collapsed ? 0.0f : 1.0f;
        if (kind == SectionKind::storage) s.items = build_storage_items(shaper, storage);
        if (kind == SectionKind::places) s.items = build_places_items(shaper);
        sb.sections.push_back(std::move(s));
    }
    if (const auto order = settings::unpack_sidebar_order()) {
        auto pos = [&](const SidebarSection& s) {
            // A kind missing from the stored order gets the position past its end. Such sections
            // come last, and the stable sort keeps them in enum order among themselves.
            const auto it = std::find(order->begin(), order->end(), section_bit(s.kind));
            return it - order->begin();
        };
        std::stable_sort(sb.sections.begin(), sb.sections.end(),
                         [&](const SidebarSection& a, const SidebarSection& b) { return pos(a) < pos(b); });
    }
    if (bookmarks) add_bookmark_rows(sb, std::move(*bookmarks));
    else add_bookmarks(sb, settings::bookmark_paths());
    rebuild_layouts_section(sb, shaper);
    sb.layouts_counter_seen = settings::LAYOUT_STORE.with_read([](const auto& s) { return s.change_counter; });
    rebuild_tags_section(sb, shaper);
    sb.expanded = settings::SIDEBAR_EXPANDED.load();
    sb.open = sb.expanded ? 1.0f : 0.0f;
    sb.width = sidebar_width_from_setting(settings::SIDEBAR_WIDTH.load());
    return sb;
}

// ---- Recents and bookmarks ----

void push_recent(Sidebar& sb, const ui::TextShaper& shaper, const fs::path& path) {
    // Tag views and the welcome page are locations inside the program, not folders, and are not
    // recorded.
    if (path.empty() || files::parse_tag_location(path) || files::is_welcome_location(path)) return;
    SidebarSection* s = section_of(sb, SectionKind::recents);
    if (!s) return;
    auto& items = s->items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (settings::same_path(items[i].path, path)) {
            // Moves row i to the front and shifts those before it down by one: with A, B, C and i
            // = 2 the result is C, A, B. The row keeps its shaped label and icon.
            std::rotate(items.begin(), items.begin() + std::ptrdiff_t(i), items.begin() + std::ptrdiff_t(i) + 1);
            return;
        }
    }
    SidebarItem item;
    item.path = path;
    item.label = shaper(path_display_name(path));
    item.icon = icon_from_other_sections(sb, path);
    if (!item.icon) item.icon = own_icon_key(path);
    items.insert(items.begin(), std::move(item));
    // The newest row is at the front, so cutting the list to 10 drops the one opened longest ago.
    if (items.size() > 10) items.resize(10);
}

namespace {

// The bookmark index, rebuilt when the rows changed since it was taken.
const BookmarkIndex& bookmark_index(const Sidebar& sb) {
    // The index is a mutable member, so a lookup on a const sidebar can still rebuild it.
    BookmarkIndex& index = sb.bookmark_index;
    const SidebarSection* s = nullptr;
    for (const SidebarSection& sec : sb.sections)
        if (sec.kind == SectionKind::bookmarks) s = &sec;
    const void* rows = s ? static_cast<const void*>(s->items.data()) : nullptr;
    const std::size_t count = s ? s->items.size() : 0;
    // Only the address of the rows and their count are compared, not the paths. Code that replaces
    // paths while keeping both must refresh the index itself; a mere reordering does no harm, as
    // the key set stays the same.
    if (index.rows == rows && index.count == count) return index;
    index.keys.clear();
    if (s)
        for (const SidebarItem& it : s->items) index.keys.insert(settings::path_compare_key(it.path));
    index.rows = rows;
    index.count = count;
    return index;
}

// Appends a bookmark row whose path is known not to be there; the index follows.
void append_bookmark_row(Sidebar& sb, SidebarSection& s, SidebarItem item, std::string key) {
    // Must come before the push. The lines below mark the index as current, so keys left from
    // before an earlier removal would otherwise be accepted: with one row removed and one added,
    // the count would match again while the removed key was still in the set.
    bookmark_index(sb);
    s.items.push_back(std::move(item));
    sb.bookmark_index.keys.insert(std::move(key));
    // The push may have moved the rows to new storage, so the address is read again afterwards.
    // This saves a full rebuild at the next lookup.
    sb.bookmark_index.rows = s.items.data();
    sb.bookmark_index.count = s.items.size();
}

}  // namespace

bool is_bookmarked(const Sidebar& sb, const fs::path& path) {
    return bookmark_index(sb).keys.contains(settings::path_compare_key(path));
}

// Returns false and changes nothing for an empty path, one already bookmarked, or a sidebar with
// no Bookmarks section. It does not store the list; save_bookmarks does that.
bool add_bookmark(Sidebar& sb, const ui::TextShaper& shaper, const fs::path& path) {
    if (path.empty() || is_bookmarked(sb, path)) return false;
    SidebarSection* s = section_of(sb, SectionKind::bookmarks);
    if (!s) return false;
    SidebarItem item;
    item.path = path;
    item.label = shaper(path_display_name(path));
    item.icon = icon_from_other_sections(sb, path);
    if (!item.icon) item.icon = own_icon_key(path);
    append_bookmark_row(sb, *s, std::move(item), settings::path_compare_key(path));
    return true;
}

// Uses neither a shaper nor a sidebar, which is what lets it run before either is at hand. The
// order of the list is kept, and of equal paths the first one stays.
BookmarkRows make_bookmark_rows(std::vector<fs::path> paths) {
    BookmarkRows rows;
    rows.items.reserve(paths.size());
    rows.keys.reserve(paths.size());
    for (fs::path& path : paths) {
        // The empty test comes first so that no key for an empty path enters the set. The insert
        // both records the key and, through its second member, tells whether it was new.
        if (path.empty() || !rows.keys.insert(settings::path_compare_key(path)).second) continue;
        SidebarItem item;
        // The name has to be taken before the path is moved into the row on the next line.
        item.label.text = path_display_name(path);
        item.path = std::move(path);
        item.unshaped = true;
        rows.items.push_back(std::move(item));
    }
    return rows;
}

void add_bookmark_rows(Sidebar& sb, BookmarkRows rows) {
    SidebarSection* s = section_of(sb, SectionKind::bookmarks);
    if (!s || rows.items.empty()) return;
    if (s->items.empty()) {
        // Rows and keys were built together and belong to each other, so both are taken over
        // without computing a key again. The address is read after the move, when the section owns
        // the storage.
        s->items = std::move(rows.items);
        sb.bookmark_index.keys = std::move(rows.keys);
        sb.bookmark_index.rows = s->items.data();
        sb.bookmark_index.count = s->items.size();
        return;
    }
    // The loop reads the key set directly, so it has to be current before the first row is tested.
    // Each append then adds its key, which also catches a path that occurs twice among the new
    // rows.
    bookmark_index(sb);
    s->items.reserve(s->items.size() + rows.items.size());
    for (SidebarItem& item : rows.items) {
        std::string key = settings::path_compare_key(item.path);
        if (!sb.bookmark_index.keys.contains(key)) append_bookmark_row(sb, *s, std::move(item), std::move(key));
    }
}

void add_bookmarks(Sidebar& sb, std::vector<fs::path> paths) { add_bookmark_rows(sb, make_bookmark_rows(std::move(paths))); }

// Returns at once while the sidebar is fully hidden. Rows already shaped are skipped, so repeated
// calls at the same scroll position do little work and return false.
bool prepare_rows_in_view(Sidebar& sb, const ui::TextShaper& shaper, float window_height) {
    if (sb.open <= 0) return false;
    const float scroll = clamped_sidebar_scroll(sb, window_height);
    const std::vector<SectionSpan> spans = sidebar_section_layout(sb, scroll);
    const float bottom = panel_bottom_room(window_height);
    bool changed = false;
    for (std::size_t i = 0; i < sb.sections.size() && i < spans.size(); ++i) {
        SidebarSection& s = sb.sections[i];
        if (s.items.empty() || s.open <= 0 || s.item_height <= 0) continue;
        // A screen of rows on either side of the view is made ready too.
        const float margin = bottom + 8 * s.item_height;
        // How far the rows reach above the prepared range. With bottom 600 and rows 32 high the
        // margin is 856; rows starting at -4000 give 3144, so row 98, and the step back of 8 below
        // starts at row 90. A value of 0 or less starts at row 0, which also avoids converting a
        // negative number to an unsigned one.
        const float above = -margin - spans[i].rows_top;
        std::size_t row = above > 0 ? static_cast<std::size_t>(above / s.item_height) : 0;
        row = row > 8 ? row - 8 : 0;
        for (; row < s.items.size(); ++row) {
            // Rows follow each other downwards, so the first one beyond the range ends this
            // section's work, however long its list is.
            if (spans[i].rows_top + row_offset(sb, i, row) > bottom + margin) break;
            SidebarItem& it = s.items[row];
            if (!it.unshaped) continue;
            it.label = shaper(it.label.text);
            // Bookmarks are skipped here because the search would otherwise find this very row, or
            // another one still without an icon.
            if (!it.icon) it.icon = icon_from_other_sections(sb, it.path, true);
            if (!it.icon) it.icon = own_icon_key(it.path);
            it.unshaped = false;
            changed = true;
        }
    }
    return changed;
}

// The key set is left alone: a removal changes the row count, and bookmark_index then rebuilds the
// set at its next use.
void remove_bookmark(Sidebar& sb, const fs::path& path) {
    SidebarSection* s = section_of(sb, SectionKind::bookmarks);
    if (!s) return;
    std::erase_if(s->items, [&](const SidebarItem& it) { return settings::same_path(it.path, path); });
}

// Hands over the paths in display order, including those of rows not shaped yet, and marks the
// configuration as changed.
void save_bookmarks(const Sidebar& sb) {
    std::vector<fs::path> paths;
    for (const SidebarSection& s : sb.sections)
        if (s.kind == SectionKind::bookmarks)
            for (const SidebarItem& it : s.items) paths.push_back(it.path);
    settings::set_bookmarks(paths);
    settings::CONFIG_DIRTY = true;
}

// Flips only the flag and leaves the section's open value, the animated one, as it is. The stored
// set is built afresh from all sections; an index past the end flips nothing.
void toggle_section_collapsed(Sidebar& sb, std::size_t index) {
    if (index < sb.sections.size()) sb.sections[index].collapsed = !sb.sections[index].collapsed;
    std::uint8_t set = 0;
    for (const SidebarSection& s : sb.sections)
        if (s.collapsed) set |= section_mask(s.kind);
    settings::SIDEBAR_COLLAPSED = set;
    settings::CONFIG_DIRTY = true;
}

// ---- Layouts ----

void rebuild_layouts_section(Sidebar& sb, const ui::TextShaper& shaper) {
    // Without a Layouts section nothing is read, and the remembered row numbers stay as they were.
    const auto index = find_layouts_section(sb);
    if (!index) return;
    struct Read {
        std::vector<std::string> names;
        std::optional<std::size_t> active, unnamed;
    };
    // Copies the names and indices out, so that shaping happens after the read has ended and
    // nothing refers into the store.
    const Read r = settings::LAYOUT_STORE.with_read([](const settings::LayoutStore& store) {
        Read out;
        for (std::size_t i = 0; i < store.layouts.size(); ++i) {
            out.names.push_back(store.layouts[i].display_name());
            // Only the first layout marked as the unnamed slot is remembered.
            if (store.layouts[i].unnamed_slot && !out.unnamed) out.unnamed = i;
        }
        out.active = store.active;
        return out;
    });
    auto row = [&](std::string_view label) {
        SidebarItem item;
        item.label = shaper(label);
        item.tag_color = files::TagColor::no_color();
        item.icon = files::IconKey::plain_folder();
        return item;
    };
    std::vector<SidebarItem> items;
    for (const std::string& n : r.names) items.push_back(row(n));
    sb.layouts_unnamed_row = r.unnamed;
    sb.layouts_current_row.reset();
    // When no stored layout is active, an extra row stands for the present arrangement. With three
    // layouts it becomes row 3, is the selected row, and the section has four rows.
    if (!r.active) {
        sb.layouts_current_row = items.size();
        items.push_back(row(tr("(当前布局)", "(Current Layout)")));
    }
    sb.layouts_selected_row = r.active ? r.active : sb.layouts_current_row;
    sb.sections[*index].items = std::move(items);
    const std::size_t n = sb.sections[*index].items.size();
    // The list may have become shorter, so a popup or rename field whose row no longer exists is
    // closed. A popup opened from the header's add button has no row and stays.
    if (sb.layout_popup && sb.layout_popup->row && *sb.layout_popup->row >= n) sb.layout_popup.reset();
    if (sb.layout_rename && sb.layout_rename->row >= n) sb.layout_rename.reset();
}

bool refresh_layouts_section(Sidebar& sb, const ui::TextShaper& shaper) {
    const std::uint64_t c = settings::LAYOUT_STORE.with_read([](const auto& s) { return s.change_counter; });
    if (c == sb.layouts_counter_seen) return false;
    // Remembers the counter read before the rebuild. Should the store change in between, its
    // counter differs from this one and the next call rebuilds again.
    sb.layouts_counter_seen = c;
    rebuild_layouts_section(sb, shaper);
    return true;
}

// ---- Tags ----

std::vector<SidebarItem> rebuild_sidebar_tag_rows(const ui::TextShaper& shaper, std::uint64_t* generation) {
    std::uint64_t gen = 0;
    const std::vector<files::TagTreeRow> rows = files::with_tag_store_read([&](const files::TagStore& store) {
        gen = store.generation;
        return files::tag_tree_rows(store);
    });
    if (generation) *generation = gen;
    std::vector<SidebarItem> items;
    items.reserve(rows.size());
    for (const files::TagTreeRow& r : rows) {
        SidebarItem item;
        // The tag's id travels in the path as a tag location; tag_row_id parses it back from
        // there.
        item.path = files::tag_location(r.id);
        item.label = shaper(r.name);
        item.tag_color = r.color;
        item.depth = r.depth;
        item.expand_state = r.expander;
        item.icon = files::IconKey::plain_folder();
        if (r.count > 0) item.count = shaper(ui::format_count(r.count));
        items.push_back(std::move(item));
    }
    return items;
}

// The generation is recorded even when there is no Tags section, so refresh_tags_section does not
// rebuild again for the same state.
void rebuild_tags_section(Sidebar& sb, const ui::TextShaper& shaper) {
    std::uint64_t gen = 0;
    std::vector<SidebarItem> rows = rebuild_sidebar_tag_rows(shaper, &gen);
    sb.tags_generation_seen = gen;
    if (const auto i = find_tags_section(sb)) sb.sections[*i].items = std::move(rows);
}

bool refresh_tags_section(Sidebar& sb, const ui::TextShaper& shaper) {
    if (files::tag_store_generation() == sb.tags_generation_seen) return false;
    rebuild_tags_section(sb, shaper);
    return true;
}

// Renews the texts after a change of language or font. Places is rebuilt because its labels are
// translated, and Layouts because its extra row is; drive details are reshaped from their existing
// text without asking the drives again.
void relabel_sidebar(Sidebar& sb, const ui::TextShaper& shaper) {
    sb.labels = SidebarLabels::build(shaper);
    for (SidebarSection& s : sb.sections) {
        s.title = shaper(section_title(s.kind));
        if (s.kind == SectionKind::places) s.items = build_places_items(shaper);
        // Recents, Bookmarks and Storage keep their rows; their texts take the new font.
        if (s.kind == SectionKind::recents || s.kind == SectionKind::bookmarks || s.kind == SectionKind::storage) {
            for (SidebarItem& it : s.items) {
                // Bookmarks not shaped yet (there may be thousands) are shaped when they come into view.
                if (it.unshaped) continue;
                it.label = shaper(it.label.text);
                if (it.detail) it.detail = shaper(it.detail->text);
                if (it.detail_compact) it.detail_compact = shaper(it.detail_compact->text);
            }
        }
    }
    rebuild_tags_section(sb, shaper);
    rebuild_layouts_section(sb, shaper);
}

// The index is a display position, valid until the sections are reordered; keep the kind instead
// when it has to last longer.
std::optional<std::size_t> find_section(const Sidebar& sb, SectionKind kind) {
    for (std::size_t i = 0; i < sb.sections.size(); ++i)
        if (sb.sections[i].kind == kind) return i;
    return std::nullopt;
}
std::optional<std::size_t> find_layouts_section(const Sidebar& sb) { return find_section(sb, SectionKind::layouts); }
std::optional<std::size_t> find_tags_section(const Sidebar& sb) { return find_section(sb, SectionKind::tags); }

// Gives none for a row past the end, so a row number remembered from before a rebuild can be
// passed in. After a rebuild the same number may stand for a different tag.
std::optional<std::uint32_t> tag_row_id(const Sidebar& sb, std::size_t row) {
    const auto i = find_tags_section(sb);
    if (!i || row >= sb.sections[*i].items.size()) return std::nullopt;
    return files::parse_tag_location(sb.sections[*i].items[row].path);
}

}  // namespace folvin::sidebar
