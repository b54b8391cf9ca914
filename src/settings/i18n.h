#pragma once
// The display language and the bilingual texts shared by several parts of the program.
// Every other text is a pair of literals at its point of use, picked with `tr`.
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/settings_values.h"

namespace folvin::settings {

// True when the process-wide language is English (LANGUAGE == 1).
inline bool is_english() { return LANGUAGE.load(std::memory_order_relaxed) == 1; }

// The bilingual text pick: `en` when `language` is 1, `zh` otherwise.
inline std::string_view pick_text(std::uint8_t language, std::string_view zh, std::string_view en) {
    return language == 1 ? en : zh;
}
// The same pick by the current language.
inline std::string_view tr(std::string_view zh, std::string_view en) { return pick_text(LANGUAGE.load(), zh, en); }

// 0 (Chinese) when the locale name begins with "zh" (ASCII case-insensitive), else 1 (English).
std::uint8_t language_from_locale(std::string_view locale_name);

// "Copy"/"复制", "Move"/"移动", "Ask"/"二次确认"; any other value reads as Ask.
std::string_view drag_action_label(DragAction action);
std::string layout_saved_message(std::string_view layout_name);
std::string layout_switched_message(std::string_view layout_name);
// Percentages above 100 are shown as given.
std::string download_progress_message(std::uint8_t percent);

// Names of the two languages as the language choice shows them.
inline constexpr std::string_view LANGUAGE_NAME_ZH = "中文";
inline constexpr std::string_view LANGUAGE_NAME_EN = "English";
// The current language's name ("English" or "中文").
inline std::string_view current_language_name() { return is_english() ? LANGUAGE_NAME_EN : LANGUAGE_NAME_ZH; }

}  // namespace folvin::settings
