/*
 * Converts the tag store to line-based text and back, and connects that text to the settings
 * folder and the process-wide store. Writing goes through the store once, tags first, then
 * parents, collapsed ids and paths. Reading has two stages: lines are gathered in file order, then
 * the ids they mention are checked against the finished tag list, so a line may name a tag that is
 * defined further down. Writer and reader use the same test to tell which paths can stand
 * unescaped, so a change to that test or to a line's layout has to suit both directions.
 */
#include "files/tags_ini.h"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>

#include "base/number_text.h"
#include "files/op_journal.h"
#include "settings/settings_values.h"
#include "base/utf8.h"

namespace folvin::files {

namespace fs = std::filesystem;

namespace {

bool is_space(char c) { return base::is_ascii_space(static_cast<unsigned char>(c)); }

std::string_view trim(std::string_view s) { return base::trim_text(s, base::is_ascii_space); }

// A run of white space counts as one separator here, so no token is empty; split_fields differs in
// this.
std::vector<std::string_view> split_ws(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_space(s[i])) ++i;
        std::size_t j = i;
        while (j < s.size() && !is_space(s[j])) ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// The whole text has to be the number: "12x", an empty text and 4294967296 (one past the range)
// all give none, while leading zeros are accepted.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
    std::uint32_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// "#ff8000" gives rgb(255, 128, 0), "3" palette colour 3 and "7" no colour. From "8" upward the
// result is none, which makes parse_tags skip the tag line.
std::optional<TagColor> parse_tag_color(std::string_view s) {
    if (!s.empty() && s.front() == '#') {
        auto hex = s.substr(1);
        if (hex.size() != 6) return std::nullopt;
        auto r = parse_hex_byte(hex, 0), g = parse_hex_byte(hex, 2), b = parse_hex_byte(hex, 4);
        if (!r || !g || !b) return std::nullopt;
        return TagColor::rgb(*r, *g, *b);
    }
    auto n = parse_u32(s);
    if (!n || *n > 255) return std::nullopt;
    if (*n <= 6) return TagColor::palette(static_cast<std::uint8_t>(*n));
    if (*n == 7) return TagColor::no_color();
    return std::nullopt;
}

// Splits at single white-space characters into at most `max` fields; the last holds the rest.
std::vector<std::string_view> split_fields(std::string_view s, std::size_t max) {
    // With `max` 4, "3 #ff8000 2 My  tag" becomes "3", "#ff8000", "2" and "My  tag": the last
    // field is not split, so spaces inside a name survive. Two separators in a row before that
    // yield an empty field.
    std::vector<std::string_view> out;
    while (out.size() + 1 < max) {
        auto pos = std::find_if(s.begin(), s.end(), is_space);
        if (pos == s.end()) break;
        out.push_back(s.substr(0, static_cast<std::size_t>(pos - s.begin())));
        s = s.substr(static_cast<std::size_t>(pos - s.begin()) + 1);
    }
    out.push_back(s);
    return out;
}

// A path the file can carry and give back unchanged: not empty, no line break (it would end the
// line or inject lines of its own), no white space at either end (the reader trims it).
bool is_storable_path(std::string_view s) {
    return !s.empty() && s.find_first_of("\r\n") == std::string_view::npos && !is_space(s.front()) &&
           !is_space(s.back());
}

}  // namespace

std::optional<std::uint8_t> parse_hex_byte(std::string_view six, std::size_t pos) {
    if (six.size() != 6 || pos > 4 || pos % 2 != 0) return std::nullopt;
    // For "ff8000" at position 2 the digits are 8 and 0, giving 8 * 16 + 0 = 128.
    int hi = base::hex_digit_value(six[pos]), lo = base::hex_digit_value(six[pos + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    return static_cast<std::uint8_t>(hi * 16 + lo);
}

std::optional<std::uint32_t> parse_optional_u32(std::optional<std::string_view> token) {
    if (!token) return std::nullopt;
    return parse_u32(*token);
}

std::string format_tag_color(TagColor color) {
    switch (color.kind) {
        // Clamped because a 7 would read back as no colour and a larger number would make the
        // reader drop the whole tag.
        case TagColor::Kind::palette: return std::to_string(std::min<unsigned>(color.a, 6));
        case TagColor::Kind::free: return fmt::format("#{:02x}{:02x}{:02x}", color.a, color.b, color.c);
        case TagColor::Kind::none: break;
    }
    return "7";
}

std::string format_tags_ini(const TagStore& store) {
    std::string out;
    out += "# folvin 标签数据（自动维护，可手编辑，坏行将被忽略）。\n";
    out += "# tag = <id> <颜色 0-6|7=无色|#rrggbb> <排序> [名字；空 = 跟随界面语言的色名]\n";
    out += "# parent = <子标签id> <上级标签id>（层级；旧版本忽略此行，安全降级为平铺）\n";
    out += "# f = <标签id列表> <绝对路径>\n";
    for (const auto& t : store.tags) {
        out += fmt::format("tag = {} {} {}", t.id, format_tag_color(t.color), t.order);
        // Names are kept clean when they are set; one that was not is written as it reads back.
        const std::string name = clean_tag_name(t.name);
        // Without a name the line ends after the order; the reader then finds three fields and
        // leaves the name empty.
        if (!name.empty()) {
            out += ' ';
            out += name;
        }
        out += '\n';
    }
    for (const auto& t : store.tags)
        if (t.parent) out += fmt::format("parent = {} {}\n", t.id, *t.parent);
    if (!store.collapsed.empty()) {
        out += "collapsed =";
        for (auto id : store.collapsed) out += fmt::format(" {}", id);
        out += '\n';
    }
    for (const auto& [path, ids] : store.paths) {
        // The reader would discard a line without ids or without a path, so none is written.
        if (ids.empty() || path.empty()) continue;
        // A path that would not read back as it stands goes escaped on an "fe" line (older
        // versions skip that key; an "f" line is read exactly as before).
        const bool plain = is_storable_path(path.native());
        out += plain ? "f = " : "fe = ";
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (i) out += ',';
            out += std::to_string(ids[i]);
        }
        out += ' ';
        out += plain ? path.native() : journal_path_text(path);
        out += '\n';
    }
    return out;
}

namespace {

// The store of a file text; `unreadable` tells that the text had lines but gave no tag (the
// default store stands in).
TagStore parse_tags(std::string_view text, bool& unreadable) {
    unreadable = false;
    // Set by any line that is neither blank nor a comment, even one with an unknown key. An empty
    // or comment-only file therefore yields the default store without counting as unreadable.
    bool meaningful = false;
    TagStore s;
    // Held back until all tags are known, since set_tag_parent refuses a parent that does not
    // exist yet.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> parents;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.empty() || line.front() == '#') continue;
        meaningful = true;
        // Only the first "=" separates key and value, so names and paths may contain more of them.
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trim(line.substr(0, eq));
        std::string_view value = trim(line.substr(eq + 1));
        if (key == "tag") {
            auto f = split_fields(value, 4);
            if (f.size() < 3) continue;
            auto id = parse_u32(f[0]);
            auto color = parse_tag_color(f[1]);
            auto order = parse_u32(f[2]);
            if (!id || *id == 0 || !color || !order) continue;
            // The first tag line with a given id wins; later ones are ignored.
            if (s.find_tag(*id)) continue;
            std::string name = f.size() > 3 ? clean_tag_name(f[3]) : std::string();
            s.tags.push_back(Tag{std::move(name), std::nullopt, *color, *id, *order});
        } else if (key == "parent") {
            auto tok = split_ws(value);
            if (tok.size() < 2) continue;
            auto child = parse_u32(tok[0]), parent = parse_u32(tok[1]);
            if (!child || !parent) continue;
            parents.emplace_back(*child, *parent);
        } else if (key == "collapsed") {
            for (auto tok : split_ws(value))
                if (auto id = parse_u32(tok); id && *id != 0) s.collapsed.insert(*id);
        } else if (key == "f" || key == "fe") {
            // The id list ends at the first white space: "1,2 /a b" gives the list "1,2" and the
            // path "/a b".
            auto sp = std::find_if(value.begin(), value.end(), is_space);
            if (sp == value.end()) continue;
            std::string_view list = value.substr(0, static_cast<std::size_t>(sp - value.begin()));
            // This `text` is the path part and hides the outer one, which still holds the unread
            // rest of the file.
            std::string_view text = trim(value.substr(static_cast<std::size_t>(sp - value.begin())));
            std::string path(text);
            if (key == "fe") {
                auto unescaped = journal_path_from(text);
                if (!unescaped) continue;
                path = unescaped->native();
            } else if (!is_storable_path(path)) {
                continue;
            }
            if (path.empty()) continue;
            std::vector<std::uint32_t> ids;
            while (true) {
                auto comma = list.find(',');
                // A bad id is dropped alone: "1,x,3" keeps 1 and 3. On the last round `comma` is
                // npos, so substr takes all that is left.
                if (auto id = parse_u32(trim(list.substr(0, comma)))) ids.push_back(*id);
                if (comma == std::string_view::npos) break;
                list = list.substr(comma + 1);
            }
            if (ids.empty()) continue;
            // Assignment, not merging: when a path occurs twice, the later line's ids replace the
            // earlier ones.
            s.paths[fs::path(std::move(path))] = std::move(ids);
        }
    }
    // Paths and collapsed ids gathered so far are discarded too, as no tag exists for them to
    // refer to.
    if (s.tags.empty()) {
        unreadable = meaningful;
        return TagStore::make_default();
    }

    // Ids without a tag are removed only now, when every tag line has been read. erase already
    // returns the next entry, so the iterator is not advanced again after it.
    for (auto it = s.paths.begin(); it != s.paths.end();) {
        std::erase_if(it->second, [&](std::uint32_t id) { return !s.find_tag(id); });
        it = it->second.empty() ? s.paths.erase(it) : std::next(it);
    }
    std::erase_if(s.collapsed, [&](std::uint32_t id) { return !s.find_tag(id); });
    std::uint32_t max_id = 0;
    for (const auto& t : s.tags) max_id = std::max(max_id, t.id);
    // Ids 1, 2 and 9 give 10; gaps are not filled.
    s.next_id = max_id + 1;
    // Applied in file order, so of "parent = 1 2" followed by "parent = 2 1" the second is
    // refused, as it would close a loop.
    for (auto [child, parent] : parents) s.set_tag_parent(child, parent);
    // Comes last, so that a parsed store starts at generation 0 whatever the steps above did to
    // it.
    s.generation = 0;
    return s;
}

}  // namespace

TagStore parse_tags_ini(std::string_view text) {
    bool unreadable = false;
    return parse_tags(text, unreadable);
}

void load_tags_ini() {
    // Unlike the other settings files, tags.ini may hold bytes that are not UTF-8: file names are
    // bytes, and a tagged path is written exactly as it is.
    auto text = settings::read_config_file_bytes("tags.ini");
    bool unreadable = false;
    // An absent file leaves `unreadable` false, so it is not reported as damaged.
    TagStore store = text ? parse_tags(*text, unreadable) : TagStore::make_default();
    // The user's tags would be lost with the next save: the file is kept aside.
    if (unreadable) settings::mark_settings_file_damaged("tags.ini", "holds no tag that can be read");
    TAG_STORE.write(std::move(store));
}

void save_tags_if_dirty(settings::SaveMoment moment) {
    // The text is built under the store's read lock, which is released once the finished string is
    // returned.
    settings::save_dirty_file(
        settings::TAGS_DIRTY, "tags.ini",
        [] { return with_tag_store_read([](const TagStore& s) { return format_tags_ini(s); }); }, moment);
}

}  // namespace folvin::files
