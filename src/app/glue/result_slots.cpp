#include "app/glue/result_slots.h"

#include <fmt/format.h>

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

}  // namespace

ToastSpec op_feedback_toast(const files::OpFeedback& f) {
    using K = files::OpFeedbackKind;
    const std::uint64_t d = f.done, n = f.failed;
    switch (f.kind) {
        case K::copied:
            return spec(fmt::format("已复制 {} 项", d), fmt::format("Copied {} {}", d, items_word(d)), ToastKind::success);
        case K::cut:
            return spec(fmt::format("已剪切 {} 项", d), fmt::format("Cut {} {}", d, items_word(d)), ToastKind::info);
        case K::pasted:
            if (n == 0)
                return spec(fmt::format("已粘贴 {} 项", d), fmt::format("Pasted {} {}", d, items_word(d)),
                            ToastKind::success);
            if (d == 0) return spec("粘贴失败", "Paste failed", ToastKind::failure);
            return spec(fmt::format("已粘贴 {} 项，{} 项失败", d, n), fmt::format("Pasted {}, {} failed", d, n),
                        ToastKind::failure);
        case K::deleted:
            if (d == 0) return spec("删除失败", "Delete failed", ToastKind::failure);
            return with_undo(fmt::format("已删除 {} 项", d), fmt::format("Deleted {} {}", d, items_word(d)), ToastKind::info);
        case K::undone: return spec("已撤销", "Undone", ToastKind::success);
        case K::folder_created: return spec("已新建文件夹", "New folder created", ToastKind::success);
        case K::renamed:
            if (d == 0) return spec("重命名失败", "Rename failed", ToastKind::failure);
            if (n == 0)
                return with_undo(fmt::format("已重命名 {} 项", d), fmt::format("Renamed {} {}", d, items_word(d)),
                                 ToastKind::success);
            return with_undo(fmt::format("已重命名 {} 项，{} 项失败", d, n), fmt::format("Renamed {}, {} failed", d, n),
                             ToastKind::failure);
    }
    return spec("", "", ToastKind::info);
}

ToastSpec setup_outcome_toast(const SetupOutcome& o) {
    if (!o.uninstall) {
        switch (o.code) {
            case 0: return spec("已安装到系统", "Installed successfully", ToastKind::success);
            case 1: return spec("已安装，但部分集成项未完成", "Installed, but some integrations failed", ToastKind::info);
            case 2: return spec("安装失败", "Install failed", ToastKind::failure);
            case 4: return install_folder_refused_toast();
            default: return spec("仅 Windows 支持安装", "Install is Windows-only", ToastKind::info);
        }
    }
    switch (o.code) {
        case 0: return spec("已卸载", "Uninstalled", ToastKind::success);
        case 1: return spec("已移除集成，但部分项未清理", "Integrations removed, some cleanup failed", ToastKind::info);
        case 2: return spec("卸载失败", "Uninstall failed", ToastKind::failure);
        default: return spec("仅 Windows 支持安装", "Install is Windows-only", ToastKind::info);
    }
}

ToastSpec integration_failed_toast() { return spec("安装失败", "Install failed", ToastKind::failure); }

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
    ui::push_toast(toasts, s.kind, s.text, ui::ToastAction{s.action, s.action_text}, shaper);
}

}  // namespace folvin::app
