#include "menus/batch_rename.h"

#include <fmt/format.h>
#include <re2/re2.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <unordered_map>

#include "base/siphash.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "files/names.h"
#include "files/undo.h"
#include "platform/mounts.h"
#include "platform/thread_name.h"
#include "settings/i18n.h"
#include "ui/draw_primitives.h"
#include "ui/layout_metrics.h"

namespace folvin::menus {

namespace fs = std::filesystem;

// ---- The pattern ----

namespace {

bool name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9'); }

// The identity of the item at `p`: its device and inode, or on a file system that folds case (where
// FAT and exFAT through FUSE give each spelling of a name an inode number of its own) its device and
// a hash of its folder and folded name, so that a name differing only in case is the item itself.
std::optional<FileIdentity> identity_of(const fs::path& p, bool* missing = nullptr) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) {
        if (missing) *missing = errno == ENOENT || errno == ENOTDIR;
        return std::nullopt;
    }
    if (missing) *missing = false;
    const fs::path folder = p.parent_path();
    if (platform::name_rules_at(folder).folds_case) {
        base::SipHash13 h(0x666f6c64, 0x6e616d65);
        const std::string& where = folder.native();
        const std::string name = base::to_lower(p.filename().native());
        h.update(where.data(), where.size());
        h.update("/", 1);
        h.update(name.data(), name.size());
        return FileIdentity{static_cast<std::uint64_t>(st.st_dev), h.finish()};
    }
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// One UTF-8 character on from `pos` (a byte at a time over malformed bytes).
std::size_t next_char(std::string_view s, std::size_t pos) {
    if (pos >= s.size()) return pos + 1;
    const auto c = static_cast<unsigned char>(s[pos]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    return std::min(pos + n, s.size());
}

void expand(std::string& out, std::string_view rep, const re2::RE2& re, const std::vector<re2::StringPiece>& groups) {
    const auto& names = re.NamedCapturingGroups();
    auto group_text = [&](std::string_view ref) {
        int index = -1;
        if (!ref.empty() && std::all_of(ref.begin(), ref.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            if (ref.size() <= 9) index = std::stoi(std::string(ref));
        } else if (auto it = names.find(std::string(ref)); it != names.end()) {
            index = it->second;
        }
        if (index < 0 || static_cast<std::size_t>(index) >= groups.size() || !groups[index].data()) return;
        out.append(groups[index].data(), groups[index].size());
    };
    for (std::size_t i = 0; i < rep.size();) {
        if (rep[i] != '$') {
            out += rep[i++];
            continue;
        }
        if (i + 1 < rep.size() && rep[i + 1] == '$') {
            out += '$';
            i += 2;
            continue;
        }
        if (i + 1 < rep.size() && rep[i + 1] == '{') {
            const std::size_t close = rep.find('}', i + 2);
            if (close != std::string_view::npos && close > i + 2 &&
                std::all_of(rep.begin() + static_cast<std::ptrdiff_t>(i + 2),
                            rep.begin() + static_cast<std::ptrdiff_t>(close), name_char)) {
                group_text(rep.substr(i + 2, close - i - 2));
                i = close + 1;
                continue;
            }
            out += rep[i++];
            continue;
        }
        std::size_t end = i + 1;
        while (end < rep.size() && name_char(rep[end])) ++end;
        if (end == i + 1) {
            out += rep[i++];  // a lone $ stays
            continue;
        }
        group_text(rep.substr(i + 1, end - i - 1));
        i = end;
    }
}

}  // namespace

std::string rewrite_named_groups(std::string_view p) {
    std::string out;
    out.reserve(p.size() + 4);
    bool in_class = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '\\') {
            out += c;
            if (i + 1 < p.size()) out += p[++i];
            continue;
        }
        if (in_class) {
            if (c == ']') in_class = false;
            out += c;
            continue;
        }
        if (c == '[') {
            in_class = true;
            out += c;
            // A ']' right after '[' or '[^' is a literal member of the class.
            if (i + 1 < p.size() && p[i + 1] == '^') out += p[++i];
            if (i + 1 < p.size() && p[i + 1] == ']') out += p[++i];
            continue;
        }
        if (c == '(' && p.substr(i, 3) == "(?<" && i + 3 < p.size() && name_start(p[i + 3])) {
            out += "(?P<";
            i += 2;
            continue;
        }
        out += c;
    }
    return out;
}

BatchPattern BatchPattern::compile(std::string_view pattern) {
    const std::string spelled = rewrite_named_groups(pattern);
    RE2::Options opts;
    opts.set_log_errors(false);
    opts.set_encoding(RE2::Options::EncodingUTF8);
    opts.set_case_sensitive(true);
    auto re = std::make_shared<const re2::RE2>(spelled, opts);
    if (!re->ok()) return {};
    return BatchPattern{std::move(re)};
}

std::string replace_all(const BatchPattern& pattern, std::string_view text, std::string_view replacement) {
    if (!pattern.ok()) return std::string(text);
    const re2::RE2& re = *pattern.re;
    const int n = re.NumberOfCapturingGroups() + 1;
    std::vector<re2::StringPiece> groups(static_cast<std::size_t>(n));
    const re2::StringPiece input(text.data(), text.size());
    std::string out;
    std::size_t copied = 0, pos = 0;
    std::optional<std::size_t> last_end;
    while (pos <= text.size()) {
        if (!re.Match(input, pos, text.size(), RE2::UNANCHORED, groups.data(), n)) break;
        const std::size_t s = static_cast<std::size_t>(groups[0].data() - text.data());
        const std::size_t e = s + groups[0].size();
        if (s == e && last_end && s == *last_end) {
            // No empty match right where the previous one ended: look again one character on.
            pos = next_char(text, s);
            continue;
        }
        out.append(text.substr(copied, s - copied));
        expand(out, replacement, re, groups);
        copied = e;
        last_end = e;
        pos = s == e ? next_char(text, e) : e;
    }
    if (copied < text.size()) out.append(text.substr(copied));
    return out;
}

// ---- Rows and the dialog ----

namespace {

// The row's item has this name: only a name that is UTF-8 can be renamed here, and a name typed for
// one that is not goes.
void set_old_name(BatchRenameRow& row, std::string name) {
    row.old_name = std::move(name);
    row.renamable = base::is_valid_utf8(row.old_name);
    if (!row.renamable) row.manual_name.reset();
}

// The dialog's rows by path, after rows went or their paths changed.
void index_rows(BatchRenameDialog& d) {
    d.row_index.clear();
    for (std::size_t i = 0; i < d.rows.size(); ++i) d.row_index.emplace(d.rows[i].path.native(), i);
}

}  // namespace

const BatchRenameRow* BatchRenameDialog::row_of(std::string_view path_bytes) const {
    auto it = row_index.find(std::string(path_bytes));
    return it == row_index.end() ? nullptr : &rows[it->second];
}

std::pair<std::vector<BatchRenameRow>, std::unordered_map<std::string, std::size_t>> build_batch_rename_rows(
    const std::vector<std::pair<std::string, fs::path>>& targets,
    const std::unordered_map<std::string, std::string>& manual_names) {
    std::vector<BatchRenameRow> rows;
    std::unordered_map<std::string, std::size_t> index;
    for (const auto& [name, path] : targets) {
        if (!index.emplace(path.native(), rows.size()).second) continue;
        BatchRenameRow row;
        row.path = path;
        if (auto it = manual_names.find(path.native()); it != manual_names.end()) row.manual_name = it->second;
        row.identity = identity_of(path);
        set_old_name(row, name);
        rows.push_back(std::move(row));
    }
    return {std::move(rows), std::move(index)};
}

namespace {

// The target paths, sorted and each once.
std::vector<std::string> target_keys(const std::vector<std::pair<std::string, fs::path>>& targets) {
    std::vector<std::string> keys;
    keys.reserve(targets.size());
    for (const auto& t : targets) keys.push_back(t.second.native());
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

}  // namespace

std::optional<BatchRenameDialog> make_batch_rename_dialog(
    const std::vector<std::pair<std::string, fs::path>>& targets, std::optional<fs::path> fallback,
    std::uint32_t leaf, std::uint64_t generation, const ui::TextShaper& shaper) {
    if (targets.empty()) return std::nullopt;
    BatchRenameDialog d;
    std::tie(d.rows, d.row_index) = build_batch_rename_rows(targets, {});
    if (d.rows.empty()) return std::nullopt;
    d.pattern_field = ui::TextField::make(shaper);
    d.replacement_field = ui::TextField::make(shaper);
    d.cancel_label = shaper(settings::tr("取消", "Cancel"));
    d.apply_label = shaper(settings::tr("应用", "Apply"));
    d.pattern_hint = shaper(settings::tr("正则…", "Pattern…"));
    d.replacement_hint = shaper(settings::tr("替换为…", "Replace with…"));
    d.fallback_path = std::move(fallback);
    d.followed = target_keys(targets);
    d.leaf = leaf;
    d.generation = generation;
    update_batch_rename_preview(d, shaper);
    return d;
}

std::string batch_rename_new_name(const BatchRenameDialog& dialog, std::size_t row, const BatchPattern& pattern) {
    const BatchRenameRow& r = dialog.rows.at(row);
    if (r.manual_name) return *r.manual_name;
    if (!pattern.ok() || !r.renamable) return r.old_name;
    return replace_all(pattern, r.old_name, dialog.replacement_field.text);
}

std::string batch_rename_new_name(const BatchRenameDialog& dialog, std::size_t row) {
    return batch_rename_new_name(dialog, row, BatchPattern::compile(dialog.pattern_field.text));
}

namespace {

// A row whose name is not UTF-8: marked, in place of a proposal, as one that keeps its name.
void mark_unsupported(BatchRenameRow& r, const ui::TextShaper& shaper) {
    r.status = {RenameStatusKind::unsupported, {}};
    r.changed = true;
    r.valid = false;
    r.label = shaper(fmt::format("{} — {}", base::lossy_utf8(r.old_name), settings::tr("无法在此重命名", "can't be renamed here")));
}

}  // namespace

void update_batch_rename_preview(BatchRenameDialog& d, const ui::TextShaper& shaper) {
    const BatchPattern pattern = BatchPattern::compile(d.pattern_field.text);
    d.total = d.rows.size();
    d.unsupported = 0;
    for (BatchRenameRow& r : d.rows)
        if (!r.renamable) {
            mark_unsupported(r, shaper);
            ++d.unsupported;
        }
    if (!pattern.ok()) {
        d.bad_pattern = true;
        for (BatchRenameRow& r : d.rows) {
            if (!r.renamable) continue;
            r.status = {};
            r.changed = false;
            r.valid = true;
        }
        d.conflicts = d.to_rename = 0;
        d.status_label = shaper(settings::tr("正则错误", "Bad regex"));
        return;
    }
    d.bad_pattern = false;
    const std::size_t n = d.rows.size();
    std::vector<std::string> proposal(n);
    std::vector<fs::path> dest(n);
    std::unordered_map<std::string, std::size_t> dest_count;
    for (std::size_t i = 0; i < n; ++i) {
        proposal[i] = batch_rename_new_name(d, i, pattern);
        const BatchRenameRow& r = d.rows[i];
        if (proposal[i] != r.old_name && files::is_valid_file_name(proposal[i])) {
            dest[i] = r.path.parent_path() / proposal[i];
            ++dest_count[dest[i].native()];
        }
    }
    // Rows that may move: a valid change to a destination no other row wants.
    std::vector<RenameStatusKind> kind(n, RenameStatusKind::unchanged);
    std::vector<char> moving(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (!d.rows[i].renamable) kind[i] = RenameStatusKind::unsupported;
        else if (proposal[i] == d.rows[i].old_name) kind[i] = RenameStatusKind::unchanged;
        else if (!files::is_valid_file_name(proposal[i])) kind[i] = RenameStatusKind::invalid;
        else if (dest_count[dest[i].native()] >= 2) kind[i] = RenameStatusKind::conflict;
        else {
            kind[i] = RenameStatusKind::will_rename;
            moving[i] = 1;
        }
    }
    // A taken destination is free only while the file holding it is one of the moving rows. A row
    // that falls out frees nothing, so the rows whose destinations it holds fall out after it: each
    // row is looked at once, and a falling row passes the fall on to the rows waiting on its file.
    std::unordered_map<FileIdentity, std::size_t, FileIdentityHash> movers;  // moving rows per file
    for (std::size_t j = 0; j < n; ++j)
        if (moving[j] && d.rows[j].identity) ++movers[*d.rows[j].identity];
    std::unordered_map<FileIdentity, std::vector<std::size_t>, FileIdentityHash> waiting_on;
    std::vector<std::size_t> fallen;
    auto fall = [&](std::size_t i) {
        kind[i] = RenameStatusKind::conflict;
        moving[i] = 0;
        fallen.push_back(i);
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (!moving[i]) continue;
        bool missing = false;
        const std::optional<FileIdentity> holder = identity_of(dest[i], &missing);
        if (missing) continue;  // free
        if (holder && movers.contains(*holder)) waiting_on[*holder].push_back(i);
        else fall(i);  // held by a file that stays, or by something that cannot be looked at
    }
    while (!fallen.empty()) {
        const std::size_t r = fallen.back();
        fallen.pop_back();
        if (!d.rows[r].identity) continue;
        auto m = movers.find(*d.rows[r].identity);
        if (m == movers.end() || --m->second > 0) continue;
        movers.erase(m);
        auto w = waiting_on.find(*d.rows[r].identity);
        if (w == waiting_on.end()) continue;
        for (std::size_t i : w->second)
            if (moving[i]) fall(i);
        waiting_on.erase(w);
    }
    d.conflicts = d.to_rename = 0;
    for (std::size_t i = 0; i < n; ++i) {
        BatchRenameRow& r = d.rows[i];
        if (kind[i] == RenameStatusKind::unsupported) continue;  // marked above
        r.status.kind = kind[i];
        r.status.new_name = kind[i] == RenameStatusKind::will_rename ? proposal[i] : std::string();
        if (kind[i] == RenameStatusKind::unchanged) {
            r.changed = false;
            r.valid = true;
            continue;
        }
        r.changed = true;
        r.valid = kind[i] == RenameStatusKind::will_rename;
        r.label = shaper(proposal[i]);
        if (kind[i] == RenameStatusKind::conflict) ++d.conflicts;
        if (kind[i] == RenameStatusKind::will_rename) ++d.to_rename;
    }
    std::string status;
    // English counts take the singular for one ("1 item", "1 conflict").
    const auto one_or_more = [](std::uint64_t n, const char* one, const char* more) { return n == 1 ? one : more; };
    if (d.conflicts > 0)
        status = settings::is_english()
                     ? fmt::format("{} {} · {} {}", d.total, one_or_more(d.total, "item", "items"), d.conflicts,
                                   one_or_more(d.conflicts, "conflict", "conflicts"))
                     : fmt::format("{} 项 · {} 冲突", d.total, d.conflicts);
    else
        status = settings::is_english() ? fmt::format("{} {} · {} to rename · no conflicts", d.total,
                                                      one_or_more(d.total, "item", "items"), d.to_rename)
                                        : fmt::format("{} 项 · 改 {} · 无冲突", d.total, d.to_rename);
    if (d.unsupported > 0)
        status += settings::is_english() ? fmt::format(" · {} can't be renamed here", d.unsupported)
                                         : fmt::format(" · {} 项无法在此重命名", d.unsupported);
    d.status_label = shaper(status);
}

bool sync_batch_rename_rows(BatchRenameDialog& d, const std::vector<std::pair<std::string, fs::path>>& targets,
                            std::uint64_t listing, const ui::TextShaper& shaper) {
    std::vector<std::string> keys = target_keys(targets);
    if (listing != d.listing) {
        // Listed again: the rows stay by path; a file that is gone loses its row, one replaced by
        // another file under its name is known by the new one's identity.
        d.listing = listing;
        d.followed = std::move(keys);
        std::vector<BatchRenameRow> kept;
        kept.reserve(d.rows.size());
        for (BatchRenameRow& r : d.rows) {
            bool missing = false;
            r.identity = identity_of(r.path, &missing);
            if (!missing) kept.push_back(std::move(r));
        }
        d.rows = std::move(kept);
        index_rows(d);
        update_batch_rename_preview(d, shaper);
        return true;
    }
    if (keys == d.followed) return false;
    d.followed = std::move(keys);
    std::unordered_map<std::string, std::string> manual;
    for (const BatchRenameRow& r : d.rows)
        if (r.manual_name) manual.emplace(r.path.native(), *r.manual_name);
    std::tie(d.rows, d.row_index) = build_batch_rename_rows(targets, manual);
    update_batch_rename_preview(d, shaper);
    return true;
}

bool follow_batch_rename_moves(BatchRenameDialog& d, const panes::PathMoves& moves, const ui::TextShaper& shaper) {
    bool moved = false;
    for (BatchRenameRow& r : d.rows) {
        auto to = moves.moved(r.path);
        if (!to) continue;
        // The row's own item renamed: its name is the new one, which the pattern is applied to.
        if (to->filename() != r.path.filename()) set_old_name(r, to->filename().native());
        r.path = std::move(*to);
        moved = true;
    }
    if (d.row_editor)
        if (auto to = moves.moved(d.row_editor->target)) d.row_editor->target = std::move(*to);
    if (!moved) return false;
    index_rows(d);
    for (std::string& key : d.followed)
        if (auto to = moves.moved(fs::path(key))) key = to->native();
    std::sort(d.followed.begin(), d.followed.end());
    update_batch_rename_preview(d, shaper);
    return true;
}

namespace {

std::string trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

bool commit_batch_rename_row(BatchRenameDialog& d, const ui::TextShaper& shaper) {
    if (!d.row_editor) return false;
    const std::string text = trimmed(d.row_editor->field.text);
    const fs::path target = d.row_editor->target;
    d.row_editor.reset();
    if (auto it = d.row_index.find(target.native()); it != d.row_index.end()) {
        BatchRenameRow& r = d.rows[it->second];
        if (text == r.old_name) r.manual_name.reset();
        else r.manual_name = text;
    }
    update_batch_rename_preview(d, shaper);
    return true;
}

bool open_batch_rename_row_editor(BatchRenameDialog& d, const fs::path& path, const ui::TextShaper& shaper) {
    auto it = d.row_index.find(path.native());
    if (it == d.row_index.end() || !d.rows[it->second].renamable) return false;
    d.row_editor = ui::InlineRename::make(path, batch_rename_new_name(d, it->second), shaper);
    return true;
}

ui::TextField& batch_rename_focused_field(BatchRenameDialog& d) {
    if (d.row_editor) return d.row_editor->field;
    return d.focus_replacement ? d.replacement_field : d.pattern_field;
}

bool batch_rename_backspace(BatchRenameDialog& d, const ui::TextShaper& shaper) {
    if (d.row_editor) return d.row_editor->delete_backward(shaper);
    ui::TextField& f = d.focus_replacement ? d.replacement_field : d.pattern_field;
    if (!f.delete_backward(shaper)) return false;
    update_batch_rename_preview(d, shaper);
    return true;
}

bool batch_rename_insert(BatchRenameDialog& d, std::string_view text, const ui::TextShaper& shaper) {
    if (d.row_editor) return d.row_editor->insert(text, shaper);
    ui::TextField& f = d.focus_replacement ? d.replacement_field : d.pattern_field;
    if (!f.insert(text, shaper)) return false;
    update_batch_rename_preview(d, shaper);
    return true;
}

std::vector<files::RenamePair> batch_rename_plan(const BatchRenameDialog& d) {
    std::vector<files::RenamePair> pairs;
    for (const BatchRenameRow& r : d.rows)
        if (r.status.kind == RenameStatusKind::will_rename)
            pairs.push_back({r.path, r.path.parent_path() / r.status.new_name});
    return pairs;
}

bool batch_rename_can_apply(const BatchRenameDialog& d) { return !d.bad_pattern && d.conflicts == 0 && d.to_rename > 0; }

namespace {

// Renames the pairs of a plan, pushes one undo record of the done pairs and the renamed feedback, and
// asks for the repaint; with `renamed` (a worker's renames) the renames are noted for the UI, and then
// `renamed` is set, before the repaint. A pair whose item is not the one picked at its path any more is
// left out, and fails.
files::RenameOutcome apply_plan(const std::vector<files::RenamePair>& plan, const std::vector<files::PickedItem>& picked,
                                std::atomic<bool>* renamed) {
    files::PickedPairs kept = files::keep_picked_pairs(plan, picked);
    files::RenameOutcome out = files::rename_paths(kept.pairs);
    const bool noted = renamed != nullptr;
    const std::uint64_t serial =
        out.done.empty() ? 0 : files::push_undo_record(files::UndoRecord{files::UndoKind::rename, {}, out.done, {}});
    files::OpFeedback feedback{out.done.size(), out.failed + kept.changed.size(), files::OpFeedbackKind::renamed, 0, serial};
    feedback.why.add_reason(out.first_error);
    feedback.why.refused = out.refused;
    feedback.why.changed = std::move(kept.changed);
    if (noted) {
        files::note_renames(out.done);
        renamed->store(true, std::memory_order_release);
    }
    files::push_op_feedback(std::move(feedback));
    if (noted) files::request_repaint(files::renamed_paths(out.done));
    else files::request_repaint();
    return out;
}

}  // namespace

std::optional<files::RenameOutcome> run_batch_rename(BatchRenameDialog& d, const ui::TextShaper& shaper) {
    update_batch_rename_preview(d, shaper);
    if (!batch_rename_can_apply(d)) return std::nullopt;
    return apply_plan(batch_rename_plan(d), d.picked, nullptr);
}

bool batch_rename_runs_on_worker(const std::vector<files::RenamePair>& plan) {
    if (plan.size() > kRenamesInAFrame) return true;
    std::map<fs::path, bool> far;  // by folder: whether it lies on such a file system
    return std::any_of(plan.begin(), plan.end(), [&](const files::RenamePair& p) {
        const fs::path folder = p.old_path.parent_path();
        auto it = far.find(folder);
        if (it == far.end()) {
            const auto type = platform::file_system_type(folder);
            it = far.emplace(folder, type && platform::is_network_fs(*type)).first;
        }
        return it->second;
    });
}

bool spawn_batch_rename(BatchRenameDialog& d, const ui::TextShaper& shaper, files::WakeFn wake) {
    update_batch_rename_preview(d, shaper);
    if (!batch_rename_can_apply(d)) return false;
    std::vector<files::RenamePair> plan = batch_rename_plan(d);
    if (!batch_rename_runs_on_worker(plan)) return false;
    const std::size_t n = plan.size();
    const std::shared_ptr<std::atomic<bool>> renamed = files::announce_renames(plan);
    const bool started =
        platform::spawn_named_thread("file-rename", [plan = std::move(plan), picked = d.picked, renamed, wake] {
        (void)apply_plan(plan, picked, renamed.get());
        if (wake) wake();
    });
    if (!started) {
        renamed->store(true, std::memory_order_release);
        files::push_op_feedback(files::not_started_feedback(files::OpFeedbackKind::renamed, n));
        files::request_repaint();
        if (wake) wake();
    }
    return true;
}

// ---- The bar ----

namespace {

constexpr float BAR_LINE = 30;
// The least width of a field on the bar's line beside the status line and the buttons.
constexpr float MIN_FIELD = 80;
// Cancel's left edge, from the bar's right end; the room the two fields take besides their widths.
constexpr float CANCEL_FROM_RIGHT = 134;
constexpr float FIELDS_OWN_ROOM = 48;

// The fields of a bar this wide would be narrower than MIN_FIELD beside the buttons even with no status
// line (a narrow pane of two side by side): they take a line of their own above the status line and the
// buttons.
bool fields_on_own_line(float W) { return (W - CANCEL_FROM_RIGHT - 10 - FIELDS_OWN_ROOM) / 2 < MIN_FIELD; }

}  // namespace

float batch_rename_bar_height(float leaf_w) { return fields_on_own_line(leaf_w) ? 2 * BAR_LINE : BAR_LINE; }

BatchRenameBarLayout batch_rename_bar_layout(float W, float H, float reveal, float s) {
    BatchRenameBarLayout l;
    l.width = W;
    l.height = batch_rename_bar_height(W);
    l.y0 = H - ui::bar_height() * std::clamp(reveal, 0.0f, 1.0f) - l.height;
    l.apply_x = W - 68;
    l.cancel_x = W - CANCEL_FROM_RIGHT;
    l.buttons_y = l.y0 + 4;
    if (fields_on_own_line(W)) {
        // The fields share the first line; the status line (cut with the ellipsis) and the buttons the
        // second.
        l.field_w = std::max(24.0f, (W - 46) / 2);
        const float second = l.y0 + BAR_LINE;
        l.buttons_y = second + 4;
        l.status_x = 8;
        l.status_w = std::max(l.cancel_x - 10 - l.status_x, 0.0f);
        l.status_baseline = second + 20;
    } else {
        const float g = std::max(l.cancel_x - 10 - s, 8.0f);
        l.status_x = g;
        l.status_w = s;
        l.status_baseline = l.y0 + 20;
        l.field_w = std::max(24.0f, std::max(0.0f, std::max(g - 10, 8.0f) - 38) / 2);
        // Where the whole status line would squeeze the fields below a usable width, the fields keep
        // that width (the bar has room for it: the fields are on this line) and the status line takes
        // what is left before Cancel, cut with the ellipsis; it never lies under a field.
        if (l.field_w < MIN_FIELD) {
            l.field_w = MIN_FIELD;
            l.status_x = FIELDS_OWN_ROOM + 2 * l.field_w;
            l.status_w = std::max(l.cancel_x - 10 - l.status_x, 0.0f);
        }
    }
    l.fields_y = l.y0 + 3;
    l.centre_y = l.y0 + 15;
    l.text_w = std::max(l.field_w - 12, 0.0f);
    l.arrow_x = 23 + l.field_w;
    l.replacement_x = 38 + l.field_w;
    l.replacement_text_x = 44 + l.field_w;
    return l;
}

BatchBarHit batch_rename_bar_hit(const BatchRenameBarLayout& l, float x, float y) {
    if (!(y >= l.y0 && y <= l.y0 + l.height) || x < 0 || x > l.width) return BatchBarHit::none;
    if (y >= l.buttons_y && y <= l.buttons_y + 22) {
        if (x >= l.apply_x && x <= l.apply_x + 60) return BatchBarHit::apply;
        if (x >= l.cancel_x && x <= l.cancel_x + 60) return BatchBarHit::cancel;
    }
    if (y >= l.fields_y && y <= l.fields_y + l.field_h) {
        if (x >= l.pattern_x && x <= l.pattern_x + l.field_w) return BatchBarHit::pattern;
        if (x >= l.replacement_x && x <= l.replacement_x + l.field_w) return BatchBarHit::replacement;
    }
    return BatchBarHit::bar;
}

void draw_batch_rename_bar(ui::FrameLayer& layer, const BatchRenameDialog& d, const BatchRenameBarLayout& l,
                           const settings::ThemeColors& c, const BatchBarDraw& a) {
    const float ox = a.leaf_x, oy = a.leaf_y;
    ui::push_rect(layer, ox, oy + l.y0, l.width, l.height, c[19], 0);
    ui::push_rect(layer, ox, oy + l.y0, l.width, 1, c[49], 0);
    auto field = [&](const ui::TextField& f, float x, float tx, const render::TextLabel& hint, bool focused,
                     bool error, BatchBarHit which) {
        ui::TextFieldBoxArgs b;
        b.ox = ox;
        b.oy = oy;
        b.bx = x;
        b.by = l.fields_y;
        b.bw = l.field_w;
        b.bh = l.field_h;
        b.cy = l.centre_y;
        b.tx = tx;
        b.tw = l.text_w;
        b.placeholder = &hint;
        b.ellipsis = a.ellipsis;
        b.size = a.font_px;
        b.focused = focused;
        b.hovered = a.hovered == which;
        b.emphasised = error;
        ui::draw_text_field_box(layer, f, c, b);
    };
    const bool editing = d.row_editor.has_value();
    field(d.pattern_field, l.pattern_x, l.pattern_text_x, d.pattern_hint, !editing && !d.focus_replacement,
          d.bad_pattern, BatchBarHit::pattern);
    // The arrow between the fields: a 10 × 1.6 bar with a small head.
    const float ax = ox + l.arrow_x, ay = oy + l.centre_y;
    ui::push_rect(layer, ax - 5, ay - 0.8f, 10, 1.6f, c[39], 0.8f);
    ui::push_rect(layer, ax + 1.5f, ay - 3.2f, 1.6f, 3.2f, c[39], 0.8f);
    ui::push_rect(layer, ax + 1.5f, ay, 1.6f, 3.2f, c[39], 0.8f);
    field(d.replacement_field, l.replacement_x, l.replacement_text_x, d.replacement_hint,
          !editing && d.focus_replacement, false, BatchBarHit::replacement);
    const ui::PackedColor status = (d.conflicts > 0 || d.bad_pattern) ? c[22] : c[7];
    if (a.ellipsis) {
        render::draw_label_clipped(layer.glyphs, d.status_label, *a.ellipsis, ox + l.status_x, l.status_w,
                                   oy + l.status_baseline, ui::unpack_rgba(status), a.font_px);
    }
    ui::TextButtonArgs cancel;
    cancel.ox = ox;
    cancel.oy = oy;
    cancel.bx = l.cancel_x;
    cancel.by = l.buttons_y;
    cancel.bw = 60;
    cancel.bh = 22;
    cancel.size = a.font_px;
    cancel.hovered = a.hovered == BatchBarHit::cancel;
    ui::draw_text_button(layer, d.cancel_label, c, cancel);
    ui::TextButtonArgs apply = cancel;
    apply.bx = l.apply_x;
    apply.hovered = a.hovered == BatchBarHit::apply;
    apply.active = batch_rename_can_apply(d);
    ui::draw_text_button(layer, d.apply_label, c, apply);
}

}  // namespace folvin::menus
