/*
 * Keeps the list of saved workspaces, edits it, and converts it to and from the text of
 * layouts.ini. The editing methods maintain two rules together: the unnamed slot stays last, and
 * the active index keeps following its layout as entries are inserted or removed. Saving writes
 * one block per layout, a header line followed by the pane tree from write_pane_tree; loading cuts
 * the text into blocks and gives each body to parse_layout_body. Since bad blocks are dropped and
 * the unnamed slot is moved to the end, the reader translates the active block number into a list
 * index.
 */
#include "settings/layouts.h"

#include <algorithm>
#include <utility>

#include "settings/i18n.h"

namespace folvin::settings {

namespace {

// A text shorter than the prefix is simply unequal, because substr cuts the length to what is
// there.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A layout name as it can stand on its header line: one line of valid UTF-8 that reads back the
// same. A name that would come back empty gets the base word instead, so that its block stays a
// block and the active number keeps pointing at the right one.
std::string header_name(std::string_view name) {
    // A line break left in the name would end the header early, and the rest would be read as a
    // line of the block's body.
    std::string n = collapse_newlines(name);
    if (!base::is_valid_utf8(n)) n = collapse_newlines(base::lossy_utf8(n));
    if (n.empty()) n = std::string(layout_base_name());
    return n;
}

// The name is a view into text held elsewhere, so a Block must not outlive the text being parsed.
// collapse_newlines makes the owned copy that goes into the store.
struct Block {
    bool unnamed = false;
    std::string_view name;
    base::MeaningfulLines lines;
};

}  // namespace

// ---- SavedLayout and LayoutStore ----

std::string SavedLayout::display_name() const {
    if (unnamed_slot) return std::string(tr("(上次未命名)", "(Last Unnamed)"));
    return name;
}

bool LayoutStore::set_active(std::size_t index) {
    const bool inside = index < layouts.size();
    window_detached = false;
    // An index outside the list becomes none before the comparison. With three layouts and nothing
    // active, set_active(5) returns false and leaves the counter alone, but still ends the
    // detached state.
    const std::optional<std::size_t> next = inside ? std::optional<std::size_t>(index) : std::nullopt;
    if (next != active) {
        active = next;
        ++change_counter;
    }
    return inside;
}

bool LayoutStore::replace_at(std::size_t index, LayoutNode node) {
    if (index >= layouts.size()) return false;
    // An empty active never equals an index, so this refuses one entry at most: with layout 1
    // active and the window detached, replace_at(1) fails while replace_at(0) goes through.
    if (window_detached && active == index) return false;
    layouts[index].node = std::move(node);
    ++change_counter;
    return true;
}

void LayoutStore::save_unnamed(LayoutNode node) {
    // Replacing the node in place keeps the slot's index, so an active index that points at it
    // stays right. Appending is correct for a new slot because it has to be the last entry.
    auto it = std::find_if(layouts.begin(), layouts.end(), [](const SavedLayout& l) { return l.unnamed_slot; });
    if (it != layouts.end()) {
        it->node = std::move(node);
    } else {
        layouts.push_back(SavedLayout{std::string(), std::move(node), true});
    }
    ++change_counter;
}

std::size_t LayoutStore::insert_named(std::string_view name, LayoutNode node) {
    auto it = std::find_if(layouts.begin(), layouts.end(), [](const SavedLayout& l) { return l.unnamed_slot; });
    // Taken before the insertion, which may reallocate the vector and invalidate the iterator.
    const auto pos = static_cast<std::size_t>(it - layouts.begin());
    layouts.insert(it, SavedLayout{collapse_newlines(name), std::move(node), false});
    // With A, B and the unnamed slot, a new layout lands at 2. An active index of 2 meant the
    // slot, which now sits at 3, while 0 and 1 still mean A and B.
    if (active && *active >= pos) ++*active;
    ++change_counter;
    return pos;
}

bool LayoutStore::rename_at(std::size_t index, std::string_view name) {
    if (index >= layouts.size() || layouts[index].unnamed_slot) return false;
    std::string n = collapse_newlines(name);
    if (n.empty()) return false;
    // Giving a layout the name it already has succeeds but does not move the counter, so it counts
    // as no edit.
    if (layouts[index].name != n) {
        layouts[index].name = std::move(n);
        ++change_counter;
    }
    return true;
}

bool LayoutStore::remove_at(std::size_t index) {
    if (index >= layouts.size()) return false;
    layouts.erase(layouts.begin() + static_cast<std::ptrdiff_t>(index));
    // With layout 2 active, removing 0 makes the active index 1, removing 2 clears it, and
    // removing 3 leaves it alone.
    if (active) {
        if (*active == index) {
            active.reset();
        } else if (*active > index) {
            --*active;
        }
    }
    ++change_counter;
    return true;
}

// ---- Names and the title ----

std::string collapse_newlines(std::string_view text) {
    // Trimming comes first, so breaks at the ends vanish and just the inner ones become spaces.
    // Each character is replaced by itself: "a\r\nb" gets two spaces between the letters.
    std::string out(base::trim_text(text));
    std::replace(out.begin(), out.end(), '\n', ' ');
    std::replace(out.begin(), out.end(), '\r', ' ');
    return out;
}

std::string_view layout_base_name() { return tr("布局", "Layout"); }

std::string next_layout_name(const LayoutStore& store) {
    const std::string base(layout_base_name());
    // Names are compared exactly, and the base word depends on the current language: a store
    // holding "Layout" still offers the plain base word in the other language. The unnamed slot
    // has an empty name and blocks nothing.
    const auto taken = [&](const std::string& candidate) {
        return std::any_of(store.layouts.begin(), store.layouts.end(),
                           [&](const SavedLayout& l) { return l.name == candidate; });
    };
    if (!taken(base)) return base;
    // Takes the first gap, so "Layout" and "Layout 3" give "Layout 2". The loop ends because a
    // finite list cannot hold every number.
    for (std::size_t n = 2;; ++n) {
        std::string candidate = base + " " + std::to_string(n);
        if (!taken(candidate)) return candidate;
    }
}

std::string next_layout_name() {
    return LAYOUT_STORE.with_read([](const LayoutStore& s) { return next_layout_name(s); });
}

std::optional<std::string> layout_name_at(std::size_t index) {
    return LAYOUT_STORE.with_read([&](const LayoutStore& s) -> std::optional<std::string> {
        if (index >= s.layouts.size()) return std::nullopt;
        // The name is returned as a copy, so the caller can keep it after the read lock is
        // released.
        return s.layouts[index].name;
    });
}

std::size_t layout_count() {
    return LAYOUT_STORE.with_read([](const LayoutStore& s) { return s.layouts.size(); });
}

std::string layout_window_title(const LayoutStore& store) {
    // The active index is a public field that can be set without set_active, so it is checked
    // against the list again before use.
    if (store.active && *store.active < store.layouts.size()) {
        const SavedLayout& l = store.layouts[*store.active];
        if (!l.unnamed_slot && !l.name.empty()) return l.name + " \u2014 folvin";
    }
    return "folvin";
}

std::string window_title() {
    return LAYOUT_STORE.with_read([](const LayoutStore& s) { return layout_window_title(s); });
}

// ---- layouts.ini ----

std::string format_layouts_ini(const LayoutStore& store) {
    std::string out;
    out += "# folvin 布局库（自动生成）：命名的工作区快照，格式同 session.ini 正文。\n";
    out += "schema 1\n";
    // Every layout writes exactly one block header, so its list index is its block number.
    if (store.active && *store.active < store.layouts.size()) {
        // Must stand before the first block header, because parse_layouts looks for an "active "
        // line only while it has no block yet.
        out += "active ";
        out += std::to_string(*store.active);
        out += '\n';
    }
    for (const SavedLayout& l : store.layouts) {
        if (l.unnamed_slot) {
            out += "unnamed-slot\n";
        } else {
            out += "layout ";
            out += header_name(l.name);
            out += '\n';
        }
        write_pane_tree(out, l.node);
    }
    return out;
}

namespace {

// The store of a layouts.ini text; `unreadable` counts the blocks whose workspace or name could
// not be read.
LayoutStore parse_layouts(std::string_view text, std::size_t& unreadable) {
    unreadable = 0;
    const base::MeaningfulLines all = base::meaningful_lines(text);

    // First pass: cut the lines into blocks at their headers.
    std::vector<Block> blocks;
    // Counts blocks as they appear in the file, including ones later dropped. It is not yet an
    // index into the store.
    std::optional<std::size_t> active_block;
    for (std::string_view line : all.lines) {
        if (starts_with(line, "layout ")) {
            blocks.push_back(Block{false, line.substr(7), {}});
        } else if (line == "unnamed-slot") {
            blocks.push_back(Block{true, {}, {}});
        } else if (blocks.empty()) {
            if (starts_with(line, "active ")) active_block = parse_index_text(base::trim_text(line.substr(7)));
        } else {
            // Each block collects its lines in its own reader, so a damaged body cannot run on
            // into the lines of the next layout.
            blocks.back().lines.lines.push_back(line);
        }
    }

    // Second pass: read each block's workspace; note where each block ends up.
    LayoutStore store;
    std::optional<SavedLayout> unnamed;
    std::optional<std::size_t> unnamed_block;
    // Maps a block number to its final list index, or to none when the block was dropped. For the
    // blocks A, unnamed slot, B, the store becomes A, B, slot; "active 1" means the slot and turns
    // into index 2.
    std::vector<std::optional<std::size_t>> fate(blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        Block& block = blocks[b];
        auto node = parse_layout_body(block.lines);
        if (!node) {
            ++unreadable;
            continue;
        }
        if (block.unnamed) {
            // The first readable unnamed slot wins. A further one is skipped without counting as
            // unreadable, and if it was the active block, nothing is active.
            if (unnamed) continue;
            unnamed = SavedLayout{std::string(), std::move(*node), true};
            unnamed_block = b;
            continue;
        }
        std::string name = collapse_newlines(block.name);
        if (name.empty()) {
            ++unreadable;
            continue;
        }
        fate[b] = store.layouts.size();
        store.layouts.push_back(SavedLayout{std::move(name), std::move(*node), false});
    }
    // Appended after the loop, so the slot ends up last even when the file lists it earlier.
    if (unnamed) {
        fate[*unnamed_block] = store.layouts.size();
        store.layouts.push_back(std::move(*unnamed));
    }
    if (active_block && *active_block < fate.size()) store.active = fate[*active_block];
    return store;
}

}  // namespace

LayoutStore parse_layouts_ini(std::string_view text) {
    std::size_t unreadable = 0;
    // The number of dropped blocks is thrown away here; load_layouts_ini calls parse_layouts
    // directly because it needs that number.
    return parse_layouts(text, unreadable);
}

void save_layouts_if_dirty(SaveMoment moment) {
    // The text is passed as a function rather than built here, and the read lock is held just
    // while that function formats the store.
    save_dirty_file(
        LAYOUTS_DIRTY, LAYOUTS_FILE,
        [] { return LAYOUT_STORE.with_read([](const LayoutStore& s) { return format_layouts_ini(s); }); }, moment);
}

void load_layouts_ini() {
    auto text = read_config_file(LAYOUTS_FILE);
    std::size_t unreadable = 0;
    // Without a file text the count stays 0, so the result is an empty store and nothing is marked
    // as damaged.
    LayoutStore store = text ? parse_layouts(*text, unreadable) : LayoutStore{};
    // Layouts that could not be read would be lost with the next save: the file is kept aside.
    if (unreadable != 0)
        mark_settings_file_damaged(LAYOUTS_FILE, unreadable == 1 ? std::string("1 layout could not be read")
                                                                 : std::to_string(unreadable) + " layouts could not be read");
    // Replaces the whole store, including the active index and the detached flag, and leaves
    // LAYOUTS_DIRTY untouched.
    LAYOUT_STORE.write(std::move(store));
}

}  // namespace folvin::settings
