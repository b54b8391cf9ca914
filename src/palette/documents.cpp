/*
 * Builds and updates two palette pages: the legal document and the install page. The document goes
 * from built-in text through parse_document_lines and wrap_text to shaped lines, and is laid out
 * again whenever the width or the language changes. The install page borrows the palette's query
 * field as its folder field, so the folder is resolved from that text at each action. Its buttons
 * only set flags and fill PaletteRequests; the page stays working or pending until the matching
 * apply function reports the outcome.
 */
#include "palette/documents.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "base/utf8.h"
#include "palette/geometry.h"
#include "platform/folder_handler.h"
#include "platform/open_with_entry.h"
#include "settings/i18n.h"
#include "settings/settings_values.h"
#include "setup/install_paths.h"
#include "ui/text_field.h"

namespace folvin::palette {

using settings::tr;

namespace {

// Written in the syntax of parse_document_lines, which never joins lines: each source line becomes
// its own paragraph, so a paragraph must stay on one line here, however long.
constexpr std::string_view kTermsEn = R"(# Terms of Use
<!-- Shown at first start and from the palette. -->
folvin is a file browser that works on the files of your own computer.

## Using the program
- You may use folvin for private and commercial work.
- folvin changes files only when you ask it to: copying, moving, renaming, deleting or tagging.
- Deleted items go to the system **Trash** where the system offers one.

## No warranty
folvin is provided as it is, without any warranty. Keep backups of files that matter to you.
)";

constexpr std::string_view kPrivacyEn = R"(# Privacy Policy
folvin keeps its settings, tags and layouts in your settings folder and nowhere else.

## What leaves your computer
- Nothing, unless you turn on the daily update check: it then asks the download server whether a newer version exists.
- No usage data, file names or contents are ever sent.
)";

constexpr std::string_view kTermsZh = R"(# 用户协议
<!-- 首次启动时显示，也可从命令面板打开。 -->
folvin 是一个浏览本机文件的文件管理器。

## 使用
- 你可以将 folvin 用于个人和商业用途。
- 只有在你要求时 folvin 才会更改文件：复制、移动、重命名、删除或添加标签。
- 删除的项目会进入系统**回收站**（如果系统提供）。

## 免责声明
folvin 按原样提供，不附带任何担保。请为重要文件保留备份。
)";

constexpr std::string_view kPrivacyZh = R"(# 隐私政策
folvin 只在你的设置目录中保存设置、标签和布局。

## 离开本机的数据
- 没有，除非你开启每日自动检查更新：此时它会向下载服务器询问是否有新版本。
- 从不发送使用数据、文件名或文件内容。
)";

// Besides the ideographs, the ranges take in CJK punctuation, kana and the full-width forms, so a
// line may also break next to a mark such as U+3002.
bool is_han(char32_t c) { return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF); }

}  // namespace

std::string_view terms_text(std::uint8_t language) { return language == 1 ? kTermsEn : kTermsZh; }
std::string_view privacy_text(std::uint8_t language) { return language == 1 ? kPrivacyEn : kPrivacyZh; }

std::vector<SourceLine> parse_document_lines(std::string_view text, std::vector<SourceLine> out) {
    std::size_t start = 0;
    // The bound is inclusive so that a text ending in a newline gives one last empty line, which
    // counts as a blank. The checks for end == text.size() then stop the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = end + 1;
        if (line.starts_with("<!--")) {
            if (end == text.size()) break;
            continue;
        }
        if (line.empty()) {
            // This looks at the last line of out, not of this text, so blanks the caller passed in
            // count as part of the run.
            if (!(!out.empty() && out.back().blank)) out.push_back(SourceLine{});
            if (end == text.size()) break;
            continue;
        }
        SourceLine l;
        l.blank = false;
        if (line.starts_with("## ")) {
            l.kind = 1;
            l.text = line.substr(3);
        } else if (line.starts_with("# ")) {
            l.kind = 0;
            l.text = line.substr(2);
        } else if (line.starts_with("- ")) {
            l.kind = 2;
            l.text = std::string("\u2022  ") + std::string(line.substr(2));
        } else {
            l.kind = 2;
            l.text = line;
        }
        for (std::size_t p; (p = l.text.find("**")) != std::string::npos;) l.text.erase(p, 2);
        out.push_back(std::move(l));
        if (end == text.size()) break;
    }
    return out;
}

// Works on character starts and measures from the line's first character. Example: "ab cd" with
// characters 10 wide and a width of 25. The third character would reach 30, so the cut falls
// before the space and gives bytes 0 to 2; the space is skipped and the next line is bytes 3 to 5.
// An empty text gives no lines.
std::vector<std::pair<std::size_t, std::size_t>> wrap_text(const TextLabel& label, float width) {
    const std::string& s = label.text;
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    if (s.empty()) return lines;
    // Character starts, and whether a line may break before each.
    std::vector<std::size_t> starts;
    std::vector<bool> may_break;
    std::size_t i = 0;
    char32_t prev = 0;
    while (i < s.size()) {
        const base::Utf8Char ch = base::decode_utf8_at(s, i);
        starts.push_back(i);
        // A break before a space is allowed as well as after it, so a word that just fits isn't
        // pushed down by the space behind it.
        may_break.push_back(i > 0 && (prev == U' ' || ch.cp == U' ' || is_han(ch.cp) || is_han(prev)));
        prev = ch.cp;
        i += std::max<std::size_t>(ch.len, 1);
    }
    // The end of the text is added as a last start that allows a break, so the final line is cut
    // by the same rule and each character has an end to measure to.
    starts.push_back(s.size());
    may_break.push_back(true);
    auto x_at = [&](std::size_t byte) { return byte >= s.size() ? label.width : ui::label_x_at_byte(label, byte); };
    std::size_t line_start = 0;  // index into starts
    while (line_start + 1 < starts.size()) {
        const float x0 = x_at(starts[line_start]);
        // hard starts one character on, so a line takes at least one character even at width 0 and
        // the loop moves forward. best stays 0 when no break fits, and the cut then falls inside
        // the word.
        std::size_t best = 0, hard = line_start + 1;
        for (std::size_t k = line_start + 1; k < starts.size(); ++k) {
            if (x_at(starts[k]) - x0 > width + 0.01f) break;
            hard = k;
            if (may_break[k]) best = k;
        }
        const std::size_t cut = best > line_start ? best : hard;
        std::size_t a = starts[line_start], b = starts[cut];
        std::size_t trimmed = b;
        while (trimmed > a && s[trimmed - 1] == ' ') --trimmed;
        lines.emplace_back(a, trimmed);
        // Spaces at the cut belong to neither line: they were trimmed from the end of this one and
        // are skipped at the start of the next.
        line_start = cut;
        while (line_start + 1 < starts.size() && s[starts[line_start]] == ' ') ++line_start;
    }
    return lines;
}

namespace {

void build_document_labels(DocumentPage& page, const TextShaper& shaper) {
    page.title = shaper(tr("用户协议与隐私政策", "Terms & Privacy Policy"));
    page.back = shaper(tr("‹ 返回", "‹ Back"));
    page.hint = shaper(tr("使用前请阅读以上条款", "Please review the terms above"));
    page.accept = shaper(tr("同意并继续", "Agree & Continue"));
    page.quit = shaper(tr("退出", "Quit"));
    page.scroll_hint = shaper(tr("请先滚动阅读完整协议", "Please scroll through the full agreement first"));
}

}  // namespace

DocumentPage layout_legal_document(const TextShaper& shaper, bool first_run, float wrap_width) {
    DocumentPage page;
    build_document_labels(page, shaper);
    page.first_run = first_run;
    page.wrap_width = wrap_width;
    const std::uint8_t lang = settings::LANGUAGE.load();
    std::vector<SourceLine> src = parse_document_lines(terms_text(lang));
    // The terms end in a newline and so already close with one blank; with these two, three blanks
    // separate the texts. They are pushed directly because the parser would merge them into one.
    src.push_back(SourceLine{});
    src.push_back(SourceLine{});
    src = parse_document_lines(privacy_text(lang), std::move(src));
    const float w = std::max(wrap_width, 0.0f);
    for (const SourceLine& l : src) {
        if (l.blank) {
            page.lines.push_back(DocumentLine{});
            continue;
        }
        // The paragraph is shaped whole to measure it, then each piece is shaped again for
        // drawing. The byte ranges refer to the label's text but cut l.text, so the shaper must
        // keep the text byte for byte.
        const TextLabel whole = shaper(l.text);
        for (const auto& [a, b] : wrap_text(whole, w)) {
            page.lines.push_back(DocumentLine{false, l.kind, shaper(std::string_view(l.text).substr(a, b - a))});
        }
    }
    return page;
}

void open_document_page(Palette& p, const TextShaper& shaper, bool first_run) {
    // 424 is only a first guess, the text width of a 480 wide panel less 56; update_document_page
    // lays the page out again once the real panel is known.
    p.document_page = layout_legal_document(shaper, first_run, 424);
}

bool close_document_page(Palette& p) {
    if (!p.document_page) return false;
    if (p.document_page->first_run) return false;
    p.document_page.reset();
    return true;
}

namespace {

// Lays the page out again at a width, keeping its flags; the scroll stays on a line that exists.
void relayout(DocumentPage& page, const TextShaper& shaper, float width) {
    DocumentPage fresh = layout_legal_document(shaper, page.first_run, width);
    fresh.read_to_end = page.read_to_end;
    const std::uint32_t last = fresh.lines.empty() ? 0 : static_cast<std::uint32_t>(fresh.lines.size() - 1);
    fresh.scroll = std::min(page.scroll, last);
    page = std::move(fresh);
}

}  // namespace

void relabel_document_page(DocumentPage& page, const TextShaper& shaper) { relayout(page, shaper, page.wrap_width); }

void update_document_page(Palette& p, const TextShaper& shaper, float width, float height) {
    if (!p.document_page) return;
    const Rect panel = palette_panel_rect(p, width, height);
    const float wanted = std::max(panel.w - 56, 120.0f);
    // The half-pixel tolerance keeps tiny differences in panel width from shaping the entire
    // document again on each frame.
    if (std::fabs(wanted - p.document_page->wrap_width) >= 0.5f) relayout(*p.document_page, shaper, wanted);
    DocumentPage& page = *p.document_page;
    // Once set, the flag stays set, also when scrolling back or after a new layout. With 40 lines
    // and 15 visible rows it is set from scroll 25 on; a document that fits is read at once.
    if (!page.read_to_end && page.scroll + document_visible_rows(p, width, height) >= page.lines.size()) {
        page.read_to_end = true;
    }
}

// ---- Install page ----

std::string program_version() { return setup::current_version(); }

std::string install_status_text(const InstallStatus& s) {
    if (!s.installed_version) return std::string(tr("尚未安装到本机（当前以便携版运行）", "Not installed (running standalone)"));
    if (*s.installed_version == s.current_version) return std::string(tr("已安装 · 已是最新版本", "Installed · latest version"));
    return std::string(tr("已安装 ", "Installed ")) + *s.installed_version;
}

std::string integration_title_text(const InstallStatus& s) {
    std::string t(tr("系统集成", "System Integration"));
    if (s.installed_version) t += tr("（立即生效）", " (applies instantly)");
    return t;
}

std::string install_button_text(const InstallStatus& s) {
    if (!s.installed_version) return std::string(tr("安装", "Install"));
    if (*s.installed_version == s.current_version) return std::string(tr("重新安装", "Reinstall"));
    return std::string(tr("更新 / 替换", "Update & Replace"));
}

// True also when nothing is installed. start_install passes the opposite as the request's last
// field, so that one is set only for a reinstall of the same version.
bool InstallPage::version_differs() const { return !installed_version || *installed_version != current_version; }

namespace {

// Turns the page back into a status so that a relabel can use the same text functions without
// reading the folder again.
InstallStatus status_of(const InstallPage& page) {
    InstallStatus s;
    s.current_version = page.current_version;
    s.installed_version = page.installed_version;
    s.integrations = page.current;
    return s;
}

std::string version_line() {
    std::string t(tr("当前版本 {ver}", "Current version {ver}"));
    // Both translations must contain the five characters of {ver}; without them find gives npos
    // and replace throws.
    const auto at = t.find("{ver}");
    return t.replace(at, 5, program_version());
}

}  // namespace

void relabel_install_page(InstallPage& page, const TextShaper& shaper) {
    const InstallStatus s = status_of(page);
    page.folder_hint = shaper(tr("安装到此目录…", "Install to this folder…"));
    page.version_line = shaper(version_line());
    page.status_line = shaper(install_status_text(s));
    page.title = shaper(integration_title_text(s));
    // The "Open with" entry and the folder handler are named as this system names them.
    const platform::IntegrationName open_with = platform::open_with_name();
    const platform::IntegrationName folder_handler = platform::folder_handler_name();
    // The order is the option index k used by knobs, wanted, pending and IntegrationSwitch, so the
    // labels can't be reordered alone.
    page.options = {shaper(tr("桌面快捷方式", "Desktop shortcut")), shaper(tr(open_with.zh, open_with.en)),
                    shaper(tr("添加到 PATH", "Add to PATH")), shaper(tr(folder_handler.zh, folder_handler.en))};
    page.install_button = shaper(install_button_text(s));
    page.working = shaper(tr("处理中…", "Working…"));
    page.uninstall = shaper(tr("卸载", "Uninstall"));
    page.back = shaper(tr("‹ 返回", "‹ Back"));
}

InstallPage build_install_page(const InstallStatus& status, const TextShaper& shaper) {
    InstallPage page;
    page.current_version = status.current_version;
    page.installed_version = status.installed_version;
    page.current = status.integrations;
    // The wanted states start equal to the ones found, and the knobs are placed at their ends at
    // once, so a freshly built page shows no movement.
    page.wanted = status.integrations;
    for (std::size_t k = 0; k < 4; ++k) page.knobs[k] = status.integrations[k] ? 1.0f : 0.0f;
    relabel_install_page(page, shaper);
    return page;
}

std::string default_install_folder_text() { return setup::default_install_dir().string(); }

void open_install_page(Palette& p, const TextShaper& shaper) {
    const std::filesystem::path folder = setup::default_install_dir();
    const InstallStatus status = query_install_status(folder);
    // The folder text goes into the shared query field and is selected in full, anchor at 0 and
    // caret at the end, so that typing replaces it.
    p.query.clear(shaper);
    p.query.insert(folder.string(), shaper);
    p.query.anchor = 0;
    p.query.caret = p.query.text.size();
    p.refilter();
    p.install_page = build_install_page(status, shaper);
}

bool close_install_page(Palette& p, const TextShaper& shaper) {
    if (!p.install_page) return false;
    p.install_page.reset();
    // The field still holds the folder text, which would otherwise filter the main list once the
    // page is gone.
    p.query.clear(shaper);
    p.refilter();
    return true;
}

std::optional<std::filesystem::path> install_page_folder(const Palette& p) {
    return setup::resolve_install_folder(p.query.text);
}

void start_install(Palette& p, PaletteRequests& out) {
    // The working flag blocks a second request until apply_install_outcome replaces the page,
    // which is what clears it.
    if (!p.install_page || p.install_page->working_flag) return;
    const auto folder = install_page_folder(p);
    if (!folder) return;
    InstallPage& page = *p.install_page;
    page.working_flag = true;
    out.install = setup::InstallRequest{*folder, page.wanted, !page.version_differs()};
    out.redraw = true;
}

void start_uninstall(Palette& p, PaletteRequests& out) {
    if (!p.install_page || p.install_page->working_flag || !p.install_page->installed_version) return;
    const auto folder = install_page_folder(p);
    if (!folder) return;
    p.install_page->working_flag = true;
    out.uninstall = *folder;
    out.redraw = true;
}

namespace {

// Builds the page again when the folder's installed version is no longer the one it shows. Switches
// whose request is still running stay pending with the state they are going to.
void reread_installation(Palette& p, const std::filesystem::path& folder, const TextShaper& shaper) {
    InstallPage& page = *p.install_page;
    // Only the version is compared. If it is unchanged, the page keeps its switches as they are,
    // including ones that were flipped but not yet installed.
    if (setup::read_installed_version(folder) == page.installed_version) return;
    InstallPage fresh = build_install_page(query_install_status(folder), shaper);
    for (std::size_t k = 0; k < 4; ++k) {
        if (!page.pending[k]) continue;
        fresh.pending[k] = true;
        fresh.wanted[k] = page.wanted[k];
    }
    page = std::move(fresh);
}

}  // namespace

void flip_install_option(Palette& p, std::uint32_t option, PaletteRequests& out, const TextShaper& shaper) {
    if (!p.install_page || option >= 4) return;
    if (p.install_page->working_flag || p.install_page->pending[option]) return;
    const auto folder = install_page_folder(p);
    // This has to run before the flip, so that the click reverses the state just read. If the
    // switch showed on but the folder now reads off, the click asks for on.
    if (folder) reread_installation(p, *folder, shaper);
    InstallPage& page = *p.install_page;
    page.wanted[option] = !page.wanted[option];
    out.redraw = true;
    // Not installed: the flip only records what the next install will apply.
    if (!page.installed_version || !folder) return;
    page.pending[option] = true;
    out.integration_switches.push_back(IntegrationSwitch{option, page.wanted[option], *folder});
}

bool apply_install_outcome(Palette& p, const TextShaper& shaper) {
    if (!p.install_page) return false;
    // If the folder field has been emptied meanwhile, the page is built for the default folder
    // instead.
    const std::filesystem::path folder = install_page_folder(p).value_or(setup::default_install_dir());
    p.install_page = build_install_page(query_install_status(folder), shaper);
    return true;
}

void apply_integration_outcome(Palette& p, std::uint64_t kind, bool state) {
    if (!p.install_page || kind >= 4) return;
    InstallPage& page = *p.install_page;
    page.pending[kind] = false;
    page.current[kind] = state;
    // Both states take the reported value, so a switch that failed falls back: with on wanted and
    // off reported, the next click asks for on again.
    page.wanted[kind] = state;
}

}  // namespace folvin::palette
