#include "app/glue/result_slots.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.h"
#include "files/open_file.h"
#include "settings/i18n.h"

namespace folvin::app {

namespace {

using settings::is_english;
using ui::ToastKind;

std::string items_word(std::uint64_t n) { return n == 1 ? "item" : "items"; }

ToastSpec spec(std::string zh, std::string en, ToastKind kind, std::uint8_t action = ui::kNoToastAction,
               std::string_view action_zh = {}, std::string_view action_en = {}) {
    ToastSpec s;
    s.text = is_english() ? std::move(en) : std::move(zh);
    s.kind = kind;
    s.action = action;
    if (action != ui::kNoToastAction) s.action_text = std::string(is_english() ? action_en : action_zh);
    return s;
}

ToastSpec install_folder_refused_toast() {
    return spec("无法安装：请选择名称不含换行、控制字符或 % 的目录",
                "Can't install there: choose a folder without line breaks, control characters or \"%\"",
                ToastKind::failure);
}

ToastSpec with_undo(std::string zh, std::string en, ToastKind kind) {
    return spec(std::move(zh), std::move(en), kind, kActionUndo, "撤销", "Undo");
}

// What a paste or a deletion left out, after its own text: special files, links the file system there
// cannot hold (a FAT or exFAT stick), and entries whose names it does not take, by name. What a move
// left out stayed where it was (such a move moved in part), and is said so.
void add_left_out_parts(std::string& text, const files::OpFeedback& f) {
    const bool en = is_english(), moved = f.partial != 0;
    auto stayed = [](std::uint64_t n) { return n == 1 ? "stayed where it was" : "stayed where they were"; };
    if (const std::uint64_t n = f.skipped; n != 0) {
        const char* files = n == 1 ? "file" : "files";
        text += en ? (moved ? fmt::format(" ({} special {} {})", n, files, stayed(n))
                            : fmt::format(" ({} special {} skipped)", n, files))
                   : (moved ? fmt::format("（{} 个特殊文件留在原处）", n) : fmt::format("（跳过 {} 个特殊文件）", n));
    }
    if (const std::uint64_t n = f.links_skipped; n != 0) {
        const char* links = n == 1 ? "link" : "links";
        text += en ? fmt::format(" ({} {} {}: the file system there cannot hold links)", n, links,
                                 moved ? stayed(n) : "left out")
                   : fmt::format("（{} 个链接{}：目标文件系统不支持链接）", n, moved ? "留在原处" : "未复制");
    }
    if (const std::uint64_t n = f.names_left_out.names.size(); n != 0)
        text += (en ? fmt::format("; {} {} {}: ", n, items_word(n), moved ? stayed(n) : "left out")
                    : fmt::format("；{} 项{}：", n, moved ? "留在原处" : "未复制")) +
                files::refused_names_text(f.names_left_out);
}

// The words of one kind of operation by its counts: every item done (the count and, in English,
// "item" or "items"), some failed (done and failed) and none done.
struct CountWords {
    const char* done_zh;
    const char* done_en;
    const char* some_zh;
    const char* some_en;
    const char* none_zh;
    const char* none_en;
    ToastKind done_kind;
};

CountWords count_words(files::OpFeedbackKind kind) {
    using K = files::OpFeedbackKind;
    switch (kind) {
        case K::copied:
            return {"已复制 {} 项", "Copied {} {}", "已复制 {} 项，{} 项失败", "Copied {}, {} failed", "复制失败",
                    "Copy failed", ToastKind::success};
        case K::cut:
            return {"已剪切 {} 项", "Cut {} {}", "已剪切 {} 项，{} 项失败", "Cut {}, {} failed", "剪切失败", "Cut failed",
                    ToastKind::info};
        case K::pasted:
        case K::paste_into_tag_listing:
        case K::clipboard_list_unusable:
            return {"已粘贴 {} 项", "Pasted {} {}", "已粘贴 {} 项，{} 项失败", "Pasted {}, {} failed", "粘贴失败",
                    "Paste failed", ToastKind::success};
        case K::deleted:
            return {"已删除 {} 项", "Deleted {} {}", "已删除 {} 项，{} 项失败", "Deleted {}, {} failed", "删除失败",
                    "Delete failed", ToastKind::info};
        case K::undone:
            return {"已撤销", "Undone", "已撤销 {} 项，{} 项失败", "Undid {}, {} failed", "撤销失败", "Undo failed",
                    ToastKind::success};
        case K::folder_created:
            return {"已新建文件夹", "New folder created", "已新建 {} 个文件夹，{} 个失败", "Created {}, {} failed",
                    "新建文件夹失败", "Creating the folder failed", ToastKind::success};
        case K::renamed:
            return {"已重命名 {} 项", "Renamed {} {}", "已重命名 {} 项，{} 项失败", "Renamed {}, {} failed", "重命名失败",
                    "Rename failed", ToastKind::success};
        case K::deleted_for_good:
            return {"已彻底删除 {} 项", "Deleted {} {} for good", "已彻底删除 {} 项，{} 项失败",
                    "Deleted {} for good, {} failed", "彻底删除失败", "Delete for good failed", ToastKind::success};
    }
    return {"", "", "", "", "", "", ToastKind::info};
}

// A path as a toast shows it.
std::string shown_path(const std::filesystem::path& p) { return base::lossy_utf8(p.native()); }

// Why the failed items failed, after the operation's own text: the first failure's reason (the
// system's words, or the program's own where it has them) and where what could not be put back is.
void add_failure_parts(std::string& text, const files::OpFeedback& f) {
    const bool en = is_english();
    const std::uint64_t n = f.failed;
    // A paste's folders that would have gone into themselves.
    const std::uint64_t k = f.kind == files::OpFeedbackKind::pasted ? std::min(f.into_itself, n) : 0;
    if (k != 0 && k == n) {
        text += en ? ": a folder can't be copied or moved into itself" : "：文件夹不能复制或移动到其自身之中";
    } else {
        // Names the file system there does not take: which, and why (the reason says no more than that).
        const bool refused = !f.why.refused.empty();
        if (refused) text += (en ? ": " : "：") + files::refused_names_text(f.why.refused);
        if (f.why.reason && !(refused && f.why.reason == files::name_not_allowed_error()))
            text += (refused ? (en ? "; " : "；") : (en ? ": " : "：")) + f.why.reason.message();
        if (k != 0)
            text += en ? fmt::format(" ({} of them: a folder can't be copied or moved into itself)", k)
                       : fmt::format("（其中 {} 项：文件夹不能复制或移动到其自身之中）", k);
        // Picked items whose paths other items hold now: which, and that they were left alone.
        if (!f.why.changed.empty())
            text += ((refused || f.why.reason) ? (en ? "; " : "；") : (en ? ": " : "：")) + changed_items_text(f.why.changed);
    }
    // A folder left in two places (its stick taken away half way): which, and that the next start ends it.
    if (f.why.split.size() == 2) {
        const std::string a = shown_path(f.why.split[0].filename()), b = shown_path(f.why.split[1].filename());
        text += en ? fmt::format("; what it holds is now in \u201c{}\u201d and \u201c{}\u201d (the next start that finds "
                                 "them ends the move)",
                                 a, b)
                   : fmt::format("；其内容现分处“{}”和“{}”中（下次启动时找到它们即完成移动）", a, b);
    }
    if (f.why.stayed != 0 && !f.why.stayed_in.empty()) {
        const std::uint64_t m = f.why.stayed, more = f.why.stayed_in.size() - 1;
        const std::string place = shown_path(f.why.stayed_in.front());
        if (en) {
            text += fmt::format("; {} {} still in {}", m, items_word(m), place);
            if (more != 0) text += fmt::format(" and {} more {}", more, more == 1 ? "folder" : "folders");
        } else {
            text += fmt::format("；{} 项仍在 {}", m, place);
            if (more != 0) text += fmt::format(" 等 {} 处", more + 1);
        }
    }
}

// A paste's items that moved only in part, after the failures. What stayed where it was is what the
// move left out (said after this), and where more stayed (an entry changed meanwhile, one could not be
// removed, one appeared there), that the rest stayed, and why where the system says.
void add_partial_part(std::string& text, const files::OpFeedback& f) {
    const bool en = is_english();
    const std::uint64_t p = f.partial;
    if (f.failed != 0) text += en ? "; " : "；";
    else text += en ? ", " : "，";
    // "Pasted 1 item, moved only in part" when every item placed moved so, else how many.
    if (f.failed == 0 && f.done == 0) text += en ? "moved only in part" : "只移动了一部分";
    else text += en ? fmt::format("{} moved only in part", p) : fmt::format("其中 {} 项只移动了一部分", p);
    const bool left_out = f.skipped != 0 || f.links_skipped != 0 || !f.names_left_out.empty();
    if (f.partial_reason || !left_out) text += en ? ": the rest stayed where it was" : "：其余内容留在原处";
    if (f.partial_reason) text += en ? " (" + f.partial_reason.message() + ")" : "（" + f.partial_reason.message() + "）";
}

}  // namespace

std::string changed_items_text(const std::vector<files::ChangedItem>& changed) {
    if (changed.empty()) return {};
    const bool en = is_english();
    const std::string name = shown_path(changed.front().path.filename());
    const std::size_t more = changed.size() - 1;
    if (more == 0)
        return en ? fmt::format("\u201c{}\u201d is no longer the item that was picked: it was left as it is", name)
                  : fmt::format("“{}”已不是选中的那一项，未作改动", name);
    return en ? fmt::format("\u201c{}\u201d and {} more are no longer the items that were picked: they were left as they are",
                            name, more)
              : fmt::format("“{}”等 {} 项已不是选中的那些项，未作改动", name, more + 1);
}

std::string drag_refused_text(const std::vector<files::ChangedItem>& changed) {
    return (is_english() ? "Nothing was dragged: " : "未拖动任何项：") + changed_items_text(changed);
}

namespace {

ToastSpec op_feedback_base_toast(const files::OpFeedback& f) {
    using K = files::OpFeedbackKind;
    // Items that moved in part were placed: the count says them with those done whole.
    const std::uint64_t d = f.done + f.partial, n = f.failed;
    if (f.kind == K::paste_into_tag_listing)
        return spec("无法粘贴到这里：标签列表不是文件夹", "Can't paste here: a tag listing is not a folder",
                    ToastKind::failure);
    if (f.kind == K::clipboard_list_unusable)
        return spec("无法粘贴：剪贴板中的文件列表无法使用", "Nothing was pasted: the clipboard's file list could not be used",
                    ToastKind::failure);
    const CountWords w = count_words(f.kind);
    // A toast never reads as success while an item failed: the failed count and why, in the danger colour.
    std::string zh, en;
    ToastKind kind = ToastKind::failure;
    if (n == 0) {
        zh = fmt::format(fmt::runtime(w.done_zh), d);
        en = fmt::format(fmt::runtime(w.done_en), d, items_word(d));
        // Moved in part: no failure where all the target could not take stayed at the source; where
        // more stayed (an entry changed meanwhile, one could not be removed), the danger colour.
        kind = f.partial == 0 ? w.done_kind : f.partial_reason ? ToastKind::failure : ToastKind::info;
    } else if (d == 0) {
        zh = w.none_zh;
        en = w.none_en;
    } else {
        zh = fmt::format(fmt::runtime(w.some_zh), d, n);
        en = fmt::format(fmt::runtime(w.some_en), d, n);
    }
    // Undo is offered for what an operation did: a deletion's items in the trash folder (also what a
    // partial move took there), a batch rename's names, and a paste whose items moved only in part (the
    // undo merges each back into the folder that kept the rest).
    const bool undoable = (f.kind == K::deleted && (d != 0 || f.undo_serial != 0)) || (f.kind == K::renamed && d != 0) ||
                          (f.kind == K::pasted && f.partial != 0 && f.undo_serial != 0);
    ToastSpec s = undoable ? with_undo(std::move(zh), std::move(en), kind) : spec(std::move(zh), std::move(en), kind);
    if (n != 0) add_failure_parts(s.text, f);
    if (f.partial != 0) add_partial_part(s.text, f);
    return s;
}

}  // namespace

ToastSpec op_feedback_toast(const files::OpFeedback& f) {
    ToastSpec s = op_feedback_base_toast(f);
    add_left_out_parts(s.text, f);
    // Once for the whole operation: the target file system keeps no modes or owners (FAT, say); for an
    // undo, the items went back without the modes or owners they had, which it did not undo.
    if (f.modes_not_kept && f.kind == files::OpFeedbackKind::undone) {
        s.text += is_english() ? " (permissions and owners could not be restored)" : "（未能恢复权限和所有者）";
        s.kind = ToastKind::failure;
    } else if (f.modes_not_kept) {
        s.text += is_english() ? " (permissions and owners could not be kept there)"
                               : "（目标位置无法保留权限和所有者）";
    }
    // The Undo button undoes this operation, not whichever is newest when it is pressed.
    if (s.action == kActionUndo) s.action_argument = f.undo_serial;
    return s;
}

std::string save_failure_text(const settings::SaveFailure& failure) {
    return files::item_failure_text("无法保存设置文件", "Could not save the settings file", failure.file.native(),
                                    failure.error);
}

namespace {

ToastSpec recovered_toast(const files::RecoveredOperation& r) {
    using Op = files::JournaledOp;
    const std::uint64_t n = r.items;
    const char* was = n == 1 ? "it was" : "they were";
    std::string zh, en;
    if (r.renamed) {
        // A batch rename is finished (offering its undo), an undo of one is finished; a plan cut short
        // renamed nothing.
        const bool undo = r.op == Op::undo;
        if (!r.finished) {
            zh = undo ? fmt::format("已回退上次中断的撤销：{} 项保持原名", n)
                      : fmt::format("已撤销上次中断的重命名：{} 项保持原名", n);
            en = fmt::format("{} that was interrupted: {} {} kept {} names", undo ? "Rolled back an undo" : "Undid a rename",
                             n, items_word(n), n == 1 ? "its" : "their");
        } else {
            zh = undo ? fmt::format("已完成上次中断的撤销：{} 项", n) : fmt::format("已完成上次中断的重命名：{} 项", n);
            en = undo ? fmt::format("Finished an undo that was interrupted: {} {}", n, items_word(n))
                      : fmt::format("Finished a rename that was interrupted: {} {} renamed", n, items_word(n));
        }
        if (r.failed != 0) {
            zh += fmt::format("，{} 项未能重命名", r.failed);
            en += fmt::format(", {} could not be renamed", r.failed);
        }
        ToastSpec s = r.undo_serial != 0
                          ? with_undo(std::move(zh), std::move(en), r.failed != 0 ? ToastKind::failure : ToastKind::info)
                          : spec(std::move(zh), std::move(en), r.failed != 0 ? ToastKind::failure : ToastKind::info);
        s.action_argument = r.undo_serial;
        return s;
    }
    if (r.op == Op::deletion) {
        zh = r.finished ? fmt::format("已完成上次中断的删除：{} 项", n) : fmt::format("已撤销上次中断的删除：{} 项留在原处", n);
        en = r.finished ? fmt::format("Finished a deletion that was interrupted: {} {}", n, items_word(n))
                        : fmt::format("Undid a deletion that was interrupted: {} {} left where {}", n, items_word(n), was);
    } else if (r.op == Op::undo) {
        zh = r.finished ? fmt::format("已完成上次中断的撤销：{} 项", n) : fmt::format("已回退上次中断的撤销：{} 项保持原样", n);
        en = r.finished ? fmt::format("Finished an undo that was interrupted: {} {}", n, items_word(n))
                        : fmt::format("Rolled back an undo that was interrupted: {} {} left as {}", n, items_word(n), was);
    } else if (r.move) {
        zh = r.finished ? fmt::format("已完成上次中断的移动：{} 项", n) : fmt::format("已撤销上次中断的移动：{} 项留在原处", n);
        en = r.finished ? fmt::format("Finished a move that was interrupted: {} {} moved", n, items_word(n))
                        : fmt::format("Undid a move that was interrupted: {} {} left where {}", n, items_word(n), was);
    } else {
        zh = r.finished ? fmt::format("已完成上次中断的复制：{} 项", n) : std::string("已撤销上次中断的复制：未完成的副本已删除");
        en = r.finished ? fmt::format("Finished a copy that was interrupted: {} {} copied", n, items_word(n))
                        : std::string("Undid a copy that was interrupted: its unfinished copies were removed");
    }
    if (r.partial != 0) {
        zh += fmt::format("，{} 项只移动了一部分（此后改动过的内容留在原处）", r.partial);
        en += fmt::format(", {} only in part (what changed since stayed where it was)", r.partial);
    }
    if (r.failed != 0) {
        zh += fmt::format("，{} 项未能找到", r.failed);
        en += fmt::format(", {} could not be found", r.failed);
    }
    if (r.modes_not_restored) {
        zh += "（未能恢复权限和所有者）";
        en += " (permissions and owners could not be restored)";
    }
    const bool short_of = r.failed != 0 || r.partial != 0 || r.modes_not_restored;
    return spec(std::move(zh), std::move(en), short_of ? ToastKind::failure : ToastKind::info);
}

}  // namespace

std::vector<ToastSpec> recovery_toasts(const files::RecoveryReport& report) {
    std::vector<ToastSpec> out;
    for (const auto& op : report.operations) out.push_back(recovered_toast(op));
    if (!report.kept.empty()) {
        std::size_t n = 0;
        for (const auto& k : report.kept) n += k.items;
        const std::string place = report.kept.front().path.string();
        std::string zh = fmt::format("桌面回收站拒收的 {} 项已删除内容仍保存在 {}", n, place);
        std::string en = fmt::format("{} deleted {} the desktop trash refused {} kept in {}", n, items_word(n),
                                     n == 1 ? "is" : "are", place);
        if (report.kept.size() > 1) {
            zh += fmt::format(" 等 {} 处", report.kept.size());
            en += fmt::format(" and {} more {}", report.kept.size() - 1, report.kept.size() == 2 ? "place" : "places");
        }
        out.push_back(spec(std::move(zh), std::move(en), ToastKind::info, kActionDeleteKept, "彻底删除", "Delete for Good"));
    }
    return out;
}

ToastSpec setup_outcome_toast(const SetupOutcome& o) {
    if (!o.uninstall) {
        switch (o.code) {
            case 0: return spec("已安装到系统", "Installed successfully", ToastKind::success);
            case 1:
                if (o.reason == setup::SetupReason::no_desktop_folder)
                    return spec("已安装，但未创建桌面快捷方式：没有桌面文件夹",
                                "Installed, but no desktop shortcut: no desktop folder", ToastKind::info);
                return spec("已安装，但部分集成项未完成", "Installed, but some integrations failed", ToastKind::info);
            case 2: return spec("安装失败", "Install failed", ToastKind::failure);
            case 4: return install_folder_refused_toast();
            default: return spec("仅 Windows 支持安装", "Install is Windows-only", ToastKind::info);
        }
    }
    switch (o.code) {
        case 0: return spec("已卸载", "Uninstalled", ToastKind::success);
        case 1: return spec("已移除集成，但部分项未清理", "Integrations removed, some cleanup failed", ToastKind::info);
        case 2: return spec("卸载失败", "Uninstall failed", ToastKind::failure);
        case 5: return spec("此文件夹中没有找到安装，未移除任何内容", "No installation found in this folder; nothing was removed",
                            ToastKind::info);
        default: return spec("仅 Windows 支持安装", "Install is Windows-only", ToastKind::info);
    }
}

ToastSpec integration_failed_toast(const std::vector<IntegrationResult>& results) {
    const bool no_desktop = std::ranges::all_of(results, [](const IntegrationResult& r) {
        return r.ok || r.reason == setup::SetupReason::no_desktop_folder;
    });
    if (no_desktop)
        return spec("未创建桌面快捷方式：没有桌面文件夹", "No desktop shortcut: no desktop folder", ToastKind::failure);
    return spec("安装失败", "Install failed", ToastKind::failure);
}

std::string uninstall_report_line(const setup::Removal& r, const std::filesystem::path& folder) {
    const std::string where = folder.string();
    if (!r.found)
        return is_english() ? fmt::format("No installation found in {}", where) : fmt::format("{} 中没有找到安装", where);
    // What went with the program, in the order the install page lists the integrations.
    struct Item {
        bool removed;
        const char* zh;
        const char* en;
    };
    const Item items[] = {
        {r.menu_entry, "菜单项", "menu entry"},
        {r.integrations[0], "桌面快捷方式", "desktop shortcut"},
        {r.integrations[1], "“打开方式”项", "Open With entry"},
        {r.integrations[2], "PATH 项", "PATH entry"},
        {r.integrations[3], "默认文件管理器设置", "default file manager setting"},
    };
    std::vector<std::string> names;
    for (const Item& i : items)
        if (i.removed) names.emplace_back(is_english() ? i.en : i.zh);
    std::string line;
    if (is_english()) {
        line = fmt::format("Removed the installation in {}", where);
        for (std::size_t k = 0; k < names.size(); ++k)
            line += (k == 0 ? " with its " : k + 1 == names.size() ? " and " : ", ") + names[k];
        if (r.failed) line += "; some items could not be removed";
    } else {
        line = fmt::format("已移除 {} 中的安装", where);
        for (std::size_t k = 0; k < names.size(); ++k) {
            const bool listed = k > 0 && k + 1 < names.size();
            line += k == 0 ? "及其" : listed ? "、" : "和";
            // A Latin word stands apart from the characters before it, as elsewhere in the texts.
            if (!listed && static_cast<unsigned char>(names[k][0]) < 0x80) line += ' ';
            line += names[k];
        }
        if (r.failed) line += "；部分项未能移除";
    }
    return line;
}

ToastSpec update_check_toast(const UpdateCheckResult& result, const setup::UpdateSettings& settings) {
    if (std::holds_alternative<UpdateUpToDate>(result))
        return spec("已是最新版本", "You're on the latest version", ToastKind::success);
    if (std::holds_alternative<UpdateCheckFailed>(result))
        return spec("检查更新失败", "Update check failed", ToastKind::failure);
    if (std::holds_alternative<UpdateNotConfigured>(result))
        return spec("此版本未配置更新检查", "Update checks are not configured in this build", ToastKind::info);
    const auto& a = std::get<UpdateAvailable>(result);
    std::string zh = fmt::format("发现新版本 v{}", a.version), en = fmt::format("New version v{} available", a.version);
    if (a.download_url.empty()) return spec(std::move(zh), std::move(en), ToastKind::info);
    const bool direct = !a.sha256.empty() && a.download_url != settings.download_page && !settings.public_key.empty();
    return spec(std::move(zh), std::move(en), ToastKind::info, direct ? kActionUpdateNow : kActionDownload,
                direct ? "立即更新" : "前往下载", direct ? "Update Now" : "Download");
}

std::optional<std::string> update_progress_text(const UpdateProgress& p) {
    if (auto* d = std::get_if<UpdateDownloading>(&p))
        return is_english() ? fmt::format("Downloading update… {}%", d->percent)
                            : fmt::format("正在下载更新… {}%", d->percent);
    if (std::holds_alternative<UpdateVerifying>(p)) return std::string(settings::tr("正在校验更新…", "Verifying update…"));
    if (std::holds_alternative<UpdateInstalling>(p))
        return std::string(settings::tr("正在安装，即将重启…", "Installing, restarting soon…"));
    return std::nullopt;
}

ToastSpec update_failed_toast() {
    return spec("更新失败，请前往官网下载", "Update failed — please download from the website", ToastKind::failure,
                kActionDownload, "前往下载", "Download");
}

void push_toast_spec(ui::ToastList& toasts, const ToastSpec& s, const ui::TextShaper& shaper) {
    ui::push_toast(toasts, s.kind, s.text, ui::ToastAction{s.action, s.action_text, s.action_argument}, shaper);
}

}  // namespace folvin::app
