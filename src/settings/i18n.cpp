/*
 * Maps locale names to language numbers and builds messages in the current language. The language
 * is read at each call, so a switch affects later calls but not strings already returned.
 */
#include "settings/i18n.h"

#include <fmt/format.h>

namespace folvin::settings {

std::uint8_t language_from_locale(std::string_view name) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    // The size test guards both index reads: "ZH_TW" gives 0, "z" gives 1.
    if (name.size() >= 2 && lower(name[0]) == 'z' && lower(name[1]) == 'h') return 0;
    return 1;
}

std::string_view drag_action_label(DragAction action) {
    static constexpr std::string_view en[3] = {"Copy", "Move", "Ask"};
    static constexpr std::string_view zh[3] = {"复制", "移动", "二次确认"};
    const auto i = static_cast<std::uint8_t>(action);
    // Keeps an out-of-range value inside both tables: 7 becomes 2.
    const std::size_t k = i < 3 ? i : 2;
    return is_english() ? en[k] : zh[k];
}

std::string layout_saved_message(std::string_view name) {
    if (is_english()) return fmt::format("Layout \"{}\" saved — changes auto-save when you switch away", name);
    return fmt::format("已保存布局「{}」——窗口改动会在切走时自动回存", name);
}

std::string layout_switched_message(std::string_view name) {
    if (is_english()) return fmt::format("Switched to \"{}\"", name);
    return fmt::format("已切换到「{}」", name);
}

std::string download_progress_message(std::uint8_t percent) {
    // fmt prints a uint8_t as a number, so 65 gives "65%".
    if (is_english()) return fmt::format("Downloading update… {}%", percent);
    return fmt::format("正在下载更新… {}%", percent);
}

}  // namespace folvin::settings
