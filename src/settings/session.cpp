/*
 * Converts a workspace, a tree of split panes whose leaves hold tabs, to and from a line-based
 * text, and loads and saves session.ini with it. The tree is written in pre-order: an "S" line is
 * followed by its first and then its second pane, and an "L" line by its tabs, each a "T" line
 * with optional "G" and "D" lines. TreeReader takes the lines in the same order through one shared
 * cursor, so writer and reader must change together. Damage to a tab or an option costs just that
 * item, while damage to the tree's shape gives no workspace. layouts.cpp uses the same body
 * functions for its blocks.
 */
#include "settings/session.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/number_text.h"
#include "settings/settings_values.h"

namespace folvin::settings {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// ---- Numbers ----

// Shortest decimal form without an exponent.
std::string format_float(float v) {
    // to_chars ignores the locale, so the decimal point is always a dot: 0.5 gives "0.5" and 300
    // gives "300". The general form, which may use an exponent, is the fallback if the fixed form
    // does not fit the buffer.
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (ec != std::errc{}) {
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        p = r.ptr;
    }
    return std::string(buf, p);
}

// round(value) as a signed integer; not-a-number gives 0, the rest saturates.
std::string format_size(float v) {
    // Not-a-number would pass both comparisons below unchanged, and converting it to an integer is
    // undefined.
    if (std::isnan(v)) return "0";
    // Computed in double because the largest 32-bit integer has no exact float value. 239.6 gives
    // 240, and positive infinity gives 2147483647.
    const double r = std::round(static_cast<double>(v));
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return std::to_string(static_cast<std::int32_t>(r < lo ? lo : (r > hi ? hi : r)));
}

// ---- Words ----

constexpr std::array<std::string_view, 4> ICON_VIEW_WORDS = {"icons", "icons-medium", "icons-large", "icons-xlarge"};
// The position of a word is the numeric value of the GallerySide it stands for. view_word indexes
// with that value and apply_view_word casts the position back, so reordering the words changes the
// meaning of saved files.
constexpr std::array<std::string_view, 4> GALLERY_VIEW_WORDS = {"gallery", "gallery-top", "gallery-left",
                                                                "gallery-right"};

std::string_view view_word(const TabSpec& t) {
    switch (t.view) {
        case ViewMode::details: return "list";
        // A size class above 3 is written as the largest one, "icons-xlarge", instead of reading
        // past the table. The gallery words below are limited in the same way.
        case ViewMode::icon_grid: return ICON_VIEW_WORDS[std::min<std::size_t>(t.icon_size_class, 3)];
        case ViewMode::gallery: return GALLERY_VIEW_WORDS[std::min<std::size_t>(static_cast<std::size_t>(t.filmstrip_side), 3)];
        case ViewMode::column_view: return "columns";
    }
    return "list";
}

// Sets the view, icon size class and filmstrip side of a view word; false for an unknown word.
bool apply_view_word(std::string_view w, TabSpec& t) {
    if (w == "list") {
        t.view = ViewMode::details;
        return true;
    }
    if (w == "columns") {
        t.view = ViewMode::column_view;
        return true;
    }
    for (std::size_t i = 0; i < ICON_VIEW_WORDS.size(); ++i) {
        if (w == ICON_VIEW_WORDS[i]) {
            t.view = ViewMode::icon_grid;
            // The position in the table is the size class: "icons-large" gives icon_grid with
            // class 2. Fields that belong to other views keep their values.
            t.icon_size_class = static_cast<std::uint8_t>(i);
            return true;
        }
    }
    for (std::size_t i = 0; i < GALLERY_VIEW_WORDS.size(); ++i) {
        if (w == GALLERY_VIEW_WORDS[i]) {
            t.view = ViewMode::gallery;
            t.filmstrip_side = static_cast<GallerySide>(i);
            return true;
        }
    }
    return false;
}

// These texts share the location field with real paths. is_writable_location keeps back a path
// that spells one of them, because it would be read as a different kind of place.
constexpr std::string_view THIS_PC_TEXT = "@ThisPC";
constexpr std::string_view WELCOME_TEXT = "@Welcome";
constexpr std::string_view TAG_PREFIX = "@Tag:";

// ---- Writer ----

bool gallery_settings_default(const TabSpec& t) {
    // When this holds, no G line is written and the reader leaves the fields as a new TabSpec has
    // them. The values tested here must therefore match TabSpec's initial values. A size less than
    // 0.5 away counts as the default.
    return !t.info_hidden && t.info_side == GallerySide::right && std::fabs(t.info_size - DEFAULT_INFO_SIZE) < 0.5f &&
           std::fabs(t.filmstrip_size - DEFAULT_FILMSTRIP_SIZE) < 0.5f && !t.filmstrip_floating;
}

bool detail_settings_default(const TabSpec& t) {
    // The default has the panel off, so a tab that shows it always fails this test.
    return t.detail_off && t.detail_side == GallerySide::right && std::fabs(t.detail_size - DEFAULT_DETAIL_SIZE) < 0.5f;
}

void write_tab(std::string& out, const TabSpec& t, const Location& location) {
    auto it = std::back_inserter(out);
    // The location goes last because a path may contain spaces: parse_tab_line cuts at the first
    // four spaces and takes the rest as the location.
    fmt::format_to(it, "T {} {} {} {} {}\n", view_word(t), sort_key_word(t.sort_key), sort_order_word(t.sort_order),
                   grouping_word(t.grouping), location_text(location));
    // The filmstrip side is absent from this line because the view word already carries it, as in
    // "gallery-left".
    if (t.view == ViewMode::gallery && !gallery_settings_default(t)) {
        fmt::format_to(it, "G {} {} {} {} {}\n", t.info_hidden ? "off" : "pin", side_word(t.info_side),
                       format_size(t.info_size), format_size(t.filmstrip_size),
                       t.filmstrip_floating ? "float" : "docked");
    }
    // The panel settings are written just for these two views. A tab in another view comes back
    // with the defaults.
    if ((t.view == ViewMode::details || t.view == ViewMode::icon_grid) && !detail_settings_default(t)) {
        fmt::format_to(it, "D {} {} {}\n", t.detail_off ? "off" : "pin", side_word(t.detail_side),
                       format_size(t.detail_size));
    }
}

// The reader takes widths only when all seven are finite and above 0 as written (rounded);
// widths it would drop are not written.
bool widths_readable(const ColumnWidthsSpec& w) {
    const auto ok = [](float v) {
        // A width of 0.4 would be written as 0, which parse_widths refuses, and one refused number
        // costs all seven.
        const float r = std::round(v);
        return std::isfinite(r) && r > 0.0f;
    };
    return ok(w.reference) && ok(w.name) && std::all_of(w.columns.begin(), w.columns.end(), ok);
}

void write_leaf(std::string& out, const LeafSpec& leaf) {
    std::vector<const TabSpec*> kept;
    std::size_t active = 0;
    for (std::size_t i = 0; i < leaf.tabs.size(); ++i) {
        if (!is_writable_location(leaf.tabs[i].location)) continue;
        // Counts the kept tabs in front of the active one. With A, B, C, where B cannot be written
        // and C is active, the written index is 1. If B itself is active the index is also 1, so C
        // takes its place.
        if (i < leaf.active) ++active;
        kept.push_back(&leaf.tabs[i]);
    }
    // Supplies a tab when none can be written, since the reader rejects a leaf without tabs and
    // with it the whole tree. It keeps the view and sort settings of the first tab, if there is
    // one.
    const TabSpec fallback = leaf.tabs.empty() ? TabSpec{} : leaf.tabs.front();
    if (kept.empty()) {
        kept.push_back(&fallback);
        active = 0;
    }
    // Needed when the active tab was dropped and no kept tab follows it; the last kept tab then
    // becomes active.
    active = std::min(active, kept.size() - 1);

    out += "L ";
    out += std::to_string(active);
    out += ' ';
    // Must equal the number of T lines written below, because the reader counts tabs by it to find
    // where the next pane begins. G and D lines are not counted.
    out += std::to_string(kept.size());
    // The default order is left out, and a leaf read without "o=" keeps that default.
    if (leaf.column_order != DEFAULT_COLUMN_ORDER) {
        out += " o=";
        for (std::size_t i = 0; i < leaf.column_order.size(); ++i) {
            if (i) out += ',';
            out += column_key_word(leaf.column_order[i]);
        }
    }
    if (leaf.widths && leaf.widths->reference > 0.0f && widths_readable(*leaf.widths)) {
        const ColumnWidthsSpec& w = *leaf.widths;
        out += " w=";
        out += format_float(std::round(w.reference));
        out += ',';
        out += format_float(std::round(w.name));
        for (float c : w.columns) {
            out += ',';
            out += format_float(std::round(c));
        }
    }
    out += '\n';
    for (const TabSpec* t : kept) {
        // The stand-in tab of a leaf without a writable tab shows the start page.
        const Location& loc = t == &fallback ? Location{StartPageLocation{}} : t->location;
        write_tab(out, *t, loc);
    }
}

// ---- Reader ----

struct TreeReader {
    // Shared by reference through the whole recursion: each method takes its own lines, and the
    // next pane starts where the last one stopped.
    base::MeaningfulLines& lines;
    // Counts over the entire tree, not per branch, so each tree needs a fresh reader.
    std::size_t leaves = 0;

    std::optional<PaneSpec> node(std::size_t depth);
    std::optional<PaneSpec> split(std::string_view rest, std::size_t depth);
    std::optional<PaneSpec> leaf(std::string_view rest);
};

// Sets `size` from token i when it is there and a finite number.
void apply_size_token(const std::vector<std::string_view>& tok, std::size_t i, float& size) {
    if (i >= tok.size()) return;
    // A value that parses but is infinite or not a number is ignored like a bad token, and the
    // size keeps what it had.
    if (auto v = base::parse_float(tok[i]); v && std::isfinite(*v)) size = *v;
}

// The leading "mode side size" of a G or D line; a missing or unknown token keeps its field.
void apply_panel_tokens(const std::vector<std::string_view>& tok, bool& hidden, GallerySide& side, float& size) {
    // The text says whether the panel is shown while the field says whether it is hidden, hence
    // the negation: "off" sets hidden to true.
    if (tok.size() > 0)
        if (auto shown = parse_panel_mode(tok[0])) hidden = !*shown;
    if (tok.size() > 1)
        if (auto s = parse_side(tok[1])) side = *s;
    apply_size_token(tok, 2, size);
}

void apply_gallery_line(std::string_view rest, TabSpec& t) {
    // Tokens are found by position: mode, side, panel size, filmstrip size, then "float" or
    // "docked". An unknown word still fills its place, so the ones after it keep their meaning.
    const auto tok = base::split_whitespace(rest);
    apply_panel_tokens(tok, t.info_hidden, t.info_side, t.info_size);
    apply_size_token(tok, 3, t.filmstrip_size);
    if (tok.size() > 4) {
        if (tok[4] == "float") t.filmstrip_floating = true;
        if (tok[4] == "docked") t.filmstrip_floating = false;
    }
}

void apply_detail_line(std::string_view rest, TabSpec& t) {
    apply_panel_tokens(base::split_whitespace(rest), t.detail_off, t.detail_side, t.detail_size);
}

// The comma-separated parts of a leaf option, each trimmed; none when there are more than `limit`.
std::optional<std::vector<std::string_view>> comma_parts(std::string_view s, std::size_t limit) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        // Checked before each part is added: with a limit of 2, "a,b" passes and "a,b,c" fails at
        // the third part. Empty parts are kept, so "a,,b" has three.
        if (parts.size() == limit) return std::nullopt;
        const std::size_t comma = s.find(',', start);
        parts.push_back(base::trim_text(s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
        if (comma == std::string_view::npos) return parts;
        start = comma + 1;
    }
}

// Exactly the five column keys, each once.
std::optional<std::array<ColumnKind, COLUMN_COUNT>> parse_column_order(std::string_view s) {
    auto parts = comma_parts(s, COLUMN_COUNT);
    if (!parts || parts->size() != COLUMN_COUNT) return std::nullopt;
    std::array<ColumnKind, COLUMN_COUNT> order{};
    unsigned seen = 0;
    for (std::size_t i = 0; i < COLUMN_COUNT; ++i) {
        auto key = parse_column_key((*parts)[i]);
        if (!key) return std::nullopt;
        // One bit per column records what has been seen. As the number of parts is exactly
        // COLUMN_COUNT and repeats are refused, no column can be missing.
        const unsigned bit = 1u << static_cast<unsigned>(*key);
        if (seen & bit) return std::nullopt;
        seen |= bit;
        order[i] = *key;
    }
    return order;
}

// Exactly seven finite numbers above 0: reference width, Name width, the five columns.
std::optional<ColumnWidthsSpec> parse_widths(std::string_view s) {
    constexpr std::size_t count = 2 + COLUMN_COUNT;
    auto parts = comma_parts(s, count);
    if (!parts || parts->size() != count) return std::nullopt;
    std::array<float, count> v{};
    for (std::size_t i = 0; i < count; ++i) {
        auto f = base::parse_float((*parts)[i]);
        // One bad number discards the whole set, since the widths are used together with their
        // reference width. Zero, negative and infinite values are all refused.
        if (!f || !std::isfinite(*f) || !(*f > 0.0f)) return std::nullopt;
        v[i] = *f;
    }
    ColumnWidthsSpec w;
    w.reference = v[0];
    w.name = v[1];
    for (std::size_t i = 0; i < COLUMN_COUNT; ++i) w.columns[i] = v[2 + i];
    return w;
}

std::optional<PaneSpec> TreeReader::node(std::size_t depth) {
    // Running out of lines where a pane is due fails the tree, and so does a line that is neither
    // "S " nor "L ".
    auto line = lines.next();
    if (!line) return std::nullopt;
    if (starts_with(*line, "S ")) return split(line->substr(2), depth);
    if (starts_with(*line, "L ")) return leaf(line->substr(2));
    return std::nullopt;
}

std::optional<PaneSpec> TreeReader::split(std::string_view rest, std::size_t depth) {
    // Limits the recursion that node and split build up on deeply nested text. The root has depth
    // 0, so a split at MAX_SPLIT_DEPTH is refused while a leaf may still stand there.
    if (depth >= MAX_SPLIT_DEPTH) return std::nullopt;
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    auto orientation = parse_split_orientation(rest.substr(0, space));
    if (!orientation) return std::nullopt;
    auto ratio = base::parse_float(base::trim_text(rest.substr(space + 1)));
    if (!ratio) return std::nullopt;
    // The order of the two calls is part of the format, because both panes are taken from the same
    // cursor. If either fails, the whole split is given up.
    auto first = node(depth + 1);
    if (!first) return std::nullopt;
    auto second = node(depth + 1);
    if (!second) return std::nullopt;
    // A ratio that is not a number means an even split; others are kept inside 0.05..0.95.
    const float r = std::isnan(*ratio) ? 0.5f : std::clamp(*ratio, 0.05f, 0.95f);
    return PaneSpec::make_split(*orientation, r, std::move(*first), std::move(*second));
}

std::optional<PaneSpec> TreeReader::leaf(std::string_view rest) {
    // One leaf too many makes the whole tree unreadable; it is not just left out.
    if (++leaves > MAX_LEAVES) return std::nullopt;
    const auto tok = base::split_whitespace(rest);
    if (tok.size() < 2) return std::nullopt;
    auto active = base::parse_unsigned<std::size_t>(tok[0]);
    auto count = base::parse_unsigned<std::size_t>(tok[1]);
    if (!active || !count) return std::nullopt;
    LeafSpec leaf;
    // Unknown options are skipped. A bad "o=" keeps the default order, and a bad "w=" leaves the
    // leaf without widths.
    for (std::size_t i = 2; i < tok.size(); ++i) {
        if (starts_with(tok[i], "o=")) {
            if (auto order = parse_column_order(tok[i].substr(2))) leaf.column_order = *order;
        } else if (starts_with(tok[i], "w=")) {
            leaf.widths = parse_widths(tok[i].substr(2));
        }
    }
    // A line that cannot be read as a tab still uses up one of the count, so a bad tab line does
    // not make the loop take the next pane's "L" line. If the lines end before the count is
    // reached, the tree fails.
    for (std::size_t i = 0; i < *count; ++i) {
        auto line = lines.next();
        if (!line) return std::nullopt;
        if (!starts_with(*line, "T ")) continue;
        auto tab = parse_tab_line(*line);
        if (!tab) continue;
        // Looks at the next line before taking it, so a line that is neither G nor D stays for the
        // loop or for the next pane.
        while (auto extra = lines.peek()) {
            if (starts_with(*extra, "G ")) {
                apply_gallery_line(extra->substr(2), *tab);
            } else if (starts_with(*extra, "D ")) {
                apply_detail_line(extra->substr(2), *tab);
            } else {
                break;
            }
            lines.next();
        }
        // Tabs beyond the limit are still read, just not stored, so that the cursor ends up behind
        // this leaf.
        if (leaf.tabs.size() < MAX_TABS_PER_LEAF) leaf.tabs.push_back(std::move(*tab));
    }
    if (leaf.tabs.empty()) return std::nullopt;
    // Tabs may have been dropped since the index was written: "L 4 5" with three readable tabs
    // makes the last one, index 2, active.
    leaf.active = std::min(*active, leaf.tabs.size() - 1);
    return PaneSpec::make_leaf(std::move(leaf));
}

}  // namespace

// ---- Model ----

std::size_t leaf_count(const PaneSpec& pane) {
    std::size_t n = 0;
    // Walks the tree with its own stack instead of recursion. The order of visits does not matter
    // for a count.
    std::vector<const PaneSpec*> stack{&pane};
    while (!stack.empty()) {
        const PaneSpec* p = stack.back();
        stack.pop_back();
        if (!p) continue;  // the empty box of a moved-from split
        if (const SplitSpec* s = p->split()) {
            stack.push_back(s->second.ptr.get());
            stack.push_back(s->first.ptr.get());
        } else {
            ++n;
        }
    }
    return n;
}

// ---- Lines ----

std::optional<std::size_t> parse_index_text(std::string_view s) { return base::parse_unsigned<std::size_t>(s); }

// ---- Body format ----

std::optional<SplitOrientation> parse_split_orientation(std::string_view word) {
    if (word == "H") return SplitOrientation::side_by_side;
    if (word == "V") return SplitOrientation::stacked;
    return std::nullopt;
}

std::optional<bool> parse_panel_mode(std::string_view word) {
    // "auto" is read like "pin", but write_tab writes only "pin" or "off", so an "auto" becomes
    // "pin" at the next save.
    if (word == "pin" || word == "auto") return true;
    if (word == "off") return false;
    return std::nullopt;
}

std::string location_text(const Location& location) {
    // std::visit requires a call operator for each alternative, so a new kind of location does not
    // compile until it has a text here. parse_location needs the matching branch, which the
    // compiler does not ask for.
    struct Visitor {
        std::string operator()(const ThisPcLocation&) const { return std::string(THIS_PC_TEXT); }
        std::string operator()(const StartPageLocation&) const { return std::string(WELCOME_TEXT); }
        std::string operator()(const TagLocation& t) const {
            return std::string(TAG_PREFIX) + std::to_string(t.tag_id);
        }
        std::string operator()(const std::filesystem::path& p) const {
            if (p.empty()) return std::string(THIS_PC_TEXT);
            return base::lossy_utf8(p.native());
        }
    };
    return std::visit(Visitor{}, location);
}

Location parse_location(std::string_view text) {
    if (text.empty() || text == THIS_PC_TEXT) return ThisPcLocation{};
    if (text == WELCOME_TEXT) return StartPageLocation{};
    // "@Tag:7" gives tag 7. If the rest is not a number that fits 32 bits, the text falls through
    // and is taken as a path.
    if (starts_with(text, TAG_PREFIX))
        if (auto id = base::parse_unsigned<std::uint32_t>(text.substr(TAG_PREFIX.size()))) return TagLocation{*id};
    return std::filesystem::path(std::string(text));
}

bool is_writable_location(const Location& location) {
    const auto* path = std::get_if<std::filesystem::path>(&location);
    if (!path) return true;
    const std::string& raw = path->native();
    if (raw.empty()) return true;  // the empty path is This PC
    // A line break inside the path would cut the T line in two.
    if (raw.find_first_of("\r\n") != std::string::npos) return false;
    const std::string text = base::lossy_utf8(raw);
    // Refuses a path ending in white space, such as a folder named "a ", which would not survive
    // trimming at the end of its line.
    if (base::trim_text_end(text).size() != text.size()) return false;
    // Tries the reading itself: a path spelled "@ThisPC" or "@Tag:7" would come back as something
    // other than a path, so it is refused.
    return std::holds_alternative<std::filesystem::path>(parse_location(text));
}

void write_pane_tree(std::string& out, const LayoutNode& layout) {
    out += "focused ";
    out += std::to_string(layout.focused);
    out += '\n';
    std::vector<const PaneSpec*> stack{&layout.root};
    while (!stack.empty()) {
        const PaneSpec* p = stack.back();
        stack.pop_back();
        if (!p) continue;  // the empty box of a moved-from split
        if (const SplitSpec* s = p->split()) {
            out += "S ";
            out += s->orientation == SplitOrientation::stacked ? "V" : "H";
            out += ' ';
            // Mirrors the reader, which also takes a ratio that is not a number as 0.5.
            out += format_float(std::isnan(s->ratio) ? 0.5f : s->ratio);
            out += '\n';
            // The second pane is pushed first so that the first one is popped and written first.
            // For a split of a and a split of b and c, the lines are S, a, S, b, c, just as
            // TreeReader::split expects them.
            stack.push_back(s->second.ptr.get());
            stack.push_back(s->first.ptr.get());
        } else {
            write_leaf(out, *p->leaf());
        }
    }
}

std::optional<PaneSpec> parse_pane_tree(base::MeaningfulLines& lines) {
    TreeReader reader{lines};
    // Stops after one complete tree and leaves following lines unread.
    return reader.node(0);
}

std::optional<LayoutNode> parse_layout_body(base::MeaningfulLines& lines) {
    LayoutNode layout;
    // The line is optional. With an unreadable number the focus becomes 0, and the workspace is
    // still loaded.
    if (auto first = lines.peek(); first && starts_with(*first, "focused ")) {
        layout.focused = base::parse_unsigned<std::size_t>(base::trim_text(first->substr(8))).value_or(0);
        lines.next();
    }
    auto root = parse_pane_tree(lines);
    if (!root) return std::nullopt;
    layout.root = std::move(*root);
    return layout;
}

std::optional<TabSpec> parse_tab_line(std::string_view line) {
    if (!starts_with(line, "T ")) return std::nullopt;
    std::string_view rest = line.substr(2);
    std::array<std::string_view, 4> fields;
    for (auto& f : fields) {
        const std::size_t space = rest.find(' ');
        if (space == std::string_view::npos) {
            // The last of the four words may end the line (no location: This PC).
            if (&f != &fields.back()) return std::nullopt;
            f = rest;
            rest = {};
            break;
        }
        // Cuts at exactly one space each time, so spaces inside the location stay as they are.
        f = rest.substr(0, space);
        rest = rest.substr(space + 1);
        if (&f == &fields.back()) break;
    }
    // Starts with default panel settings; TreeReader::leaf then applies the G and D lines that
    // follow.
    TabSpec t;
    if (!apply_view_word(fields[0], t)) return std::nullopt;
    auto key = parse_sort_key(fields[1]);
    auto order = parse_sort_order(fields[2]);
    auto grouping = parse_grouping(fields[3]);
    // An unknown word in one of these fields drops this tab alone, since the leaf goes on with its
    // next line.
    if (!key || !order || !grouping) return std::nullopt;
    t.sort_key = *key;
    t.sort_order = *order;
    t.grouping = *grouping;
    t.location = parse_location(rest);
    return t;
}

// ---- session.ini ----

std::string format_session_ini(const LayoutNode& layout) {
    std::string out;
    out += "# folvin 会话快照（自动生成）：分栏树 + 每标签 目录/视图/排序。\n";
    out += "# 退出时写入，下次启动恢复成完全一样的工作区。可手编辑，坏行将被忽略。\n";
    out += "schema 1\n";
    write_pane_tree(out, layout);
    return out;
}

std::optional<LayoutNode> parse_session_ini(std::string_view text) {
    base::MeaningfulLines lines = base::meaningful_lines(text);
    // The schema line is skipped whatever number it holds, and text without it is read the same
    // way.
    if (auto first = lines.peek(); first && starts_with(*first, "schema ")) lines.next();
    return parse_layout_body(lines);
}

std::optional<LayoutNode> load_session_ini() {
    auto text = read_config_file(SESSION_FILE);
    // A missing file text is not damage: the caller gets none and nothing is marked.
    if (!text) return std::nullopt;
    auto layout = parse_session_ini(*text);
    // The file is there but gives no workspace: it is kept for the user rather than written over.
    if (!layout) mark_settings_file_damaged(SESSION_FILE, "holds no workspace that can be read");
    return layout;
}

void save_session_ini(const LayoutNode& layout) { save_config_file(SESSION_FILE, format_session_ini(layout)); }

}  // namespace folvin::settings
