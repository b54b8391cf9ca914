/*
 * Words the tooltips in Chinese or English through tr and computes 64-bit values that stand for
 * their content. A toolbar text is chosen by button id and state, and its finished bytes are
 * hashed. The search-result and statistics tooltips instead hash their raw fields, so a key can be
 * had without formatting any line. Fields are fed in a fixed order with lengths and presence
 * flags, which keeps different contents from producing the same byte stream by running together.
 */
#include "ui/tooltip_text.h"

#include "base/siphash.h"
#include "settings/i18n.h"
#include "ui/formatting.h"

namespace folvin::ui {

std::string_view tooltip_text(uint8_t id, uint8_t state) {
    using settings::tr;
    // Only the lowest bit counts for the two-way buttons, so state 2 reads as off for id 8, while
    // id 10 compares the whole byte and gives files first.
    const bool bit = (state & 1) != 0;
    switch (id) {
        case 0: return tr("后退", "Back");
        case 1: return tr("前进", "Forward");
        case 2: return tr("上一级", "Up");
        case 3: return tr("最近位置", "Recent Locations");
        case 4: return tr("加入 / 移出书签", "Add / Remove Bookmark");
        case 5: return tr("新建标签页", "New Tab");
        case 6: return tr("关闭标签页", "Close Tab");
        case 7: return bit ? tr("收起子目录", "Collapse Subfolders") : tr("展开全部子目录", "Expand All Subfolders");
        case 8: return bit ? tr("隐藏文件夹", "Hide Folders") : tr("显示文件夹", "Show Folders");
        case 9: return bit ? tr("隐藏文件", "Hide Files") : tr("显示文件", "Show Files");
        case 10:
            if (state == 0) return tr("排序：文件夹与文件混排", "Sort: Folders & files mixed");
            if (state == 1) return tr("排序：文件夹在前", "Sort: Folders first");
            return tr("排序：文件在前", "Sort: Files first");
        case 11: return bit ? tr("固定胶片条", "Dock filmstrip") : tr("悬浮胶片条", "Float filmstrip");
        case 12: return bit ? tr("固定信息栏", "Pin info") : tr("关闭信息栏", "Close info");
        case 13: return tr("放大", "Zoom in");
        case 14: return tr("缩小", "Zoom out");
        case 15: return tr("向左旋转", "Rotate left");
        case 16: return tr("向右旋转", "Rotate right");
        case 17:
            if (state == 0) return tr("单页", "Single page");
            if (state == 1) return tr("连续滚动", "Continuous scroll");
            return tr("双页", "Two-page");
        // An unknown id gives an empty text, whose hash is simply TOOLTIP_HASH_START.
        default: return {};
    }
}

uint64_t fnv1a_64(std::string_view bytes, uint64_t start) {
    uint64_t h = start;
    // Reading the bytes as unsigned char matters: with a signed char, bytes from 0x80 up, as in
    // the Chinese texts, would be sign-extended and change the hash. The product wraps modulo
    // 2^64.
    for (unsigned char b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

uint64_t tooltip_text_hash(std::string_view text) { return fnv1a_64(text, TOOLTIP_HASH_START); }

namespace {

using settings::tr;

constexpr std::string_view MISSING = "\u2014";

std::string line(std::string_view label, std::string_view value) {
    std::string out(label);
    out += "  ";
    out += value;
    return out;
}

// Hashes the eight bytes as they lie in memory, so the keys depend on the machine's byte order.
void feed(base::SipHash13& h, uint64_t v) { h.update(&v, sizeof v); }
void feed(base::SipHash13& h, std::string_view s) {
    // The length goes first so that neighbouring strings cannot merge: "ab" then "c" differs from
    // "a" then "bc".
    feed(h, static_cast<uint64_t>(s.size()));
    h.update(s.data(), s.size());
}
// The presence flag keeps an absent value apart from a present zero. The value itself must suit
// one of the feed overloads above.
template <class T>
void feed_optional(base::SipHash13& h, const std::optional<T>& v) {
    feed(h, static_cast<uint64_t>(v.has_value()));
    if (v) feed(h, *v);
}

}  // namespace

std::vector<std::string> search_result_tooltip_lines(const SearchResultTip& tip) {
    std::vector<std::string> out;
    out.push_back(tip.type_name);
    out.push_back(line(tr("修改日期", "Date Modified"), tip.modified ? format_datetime(*tip.modified) : std::string(MISSING)));
    // A folder shows the dash whatever its size field holds, though that size still counts in the
    // key.
    out.push_back(line(tr("大小", "Size"), tip.is_dir ? std::string(MISSING) : format_size(tip.size)));
    out.push_back(tip.path_text);
    if (tip.matched_tag) out.push_back(line(tr("命中标签", "Matched tag"), *tip.matched_tag));
    return out;
}

// type_name is left out, so tips that differ only there share a key. A field added to the lines
// needs feeding here if its change is to be noticed.
uint64_t search_result_tooltip_key(const SearchResultTip& tip) {
    base::SipHash13 h;
    feed(h, tip.path_text);
    feed(h, tip.size);
    feed(h, static_cast<uint64_t>(tip.is_dir));
    feed_optional(h, tip.modified);
    // With the flag, a tag that is present but empty still differs from no tag.
    feed(h, static_cast<uint64_t>(tip.matched_tag.has_value()));
    if (tip.matched_tag) feed(h, std::string_view(*tip.matched_tag));
    return h.finish();
}

// The count is shown even without a scan time. has_stats does not affect the lines; it only enters
// the key.
std::vector<std::string> stats_cell_tooltip_lines(const StatsCellTip& tip) {
    std::vector<std::string> out;
    if (tip.last_scan) {
        out.push_back(line(tr("最近统计", "Last scan"),
                           format_datetime(StoredTime(std::chrono::seconds(*tip.last_scan)))));
    } else {
        out.emplace_back(tr("统计中…", "Scanning…"));
    }
    switch (tip.column_kind) {
        case 2: out.push_back(line(tr("文件夹", "Folders"), group_digits(tip.folders))); break;
        case 3: out.push_back(line(tr("文件", "Files"), group_digits(tip.files))); break;
        // Covers kind 4 and any other value: the exact byte count, then the short size in
        // brackets.
        default:
            out.push_back(line(tr("大小", "Size"), group_digits(tip.bytes) + " " + std::string(tr("字节", "bytes")) +
                                                       " (" + format_size(tip.bytes) + ")"));
            break;
    }
    return out;
}

uint64_t stats_cell_tooltip_key(const StatsCellTip& tip) {
    base::SipHash13 h;
    // The kind must be part of the key, since cells of one folder share the same three counts but
    // show different lines.
    feed(h, static_cast<uint64_t>(tip.column_kind));
    feed(h, tip.folders);
    feed(h, tip.files);
    feed(h, tip.bytes);
    feed(h, static_cast<uint64_t>(tip.has_stats));
    feed(h, static_cast<uint64_t>(tip.last_scan.has_value()));
    // A time before 1970 is negative and wraps in the cast, but distinct times stay distinct.
    if (tip.last_scan) feed(h, static_cast<uint64_t>(*tip.last_scan));
    return h.finish();
}

}  // namespace folvin::ui
