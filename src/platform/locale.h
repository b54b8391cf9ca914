#pragma once
// The user's locale and preferred interface languages (Linux: LC_ALL / LC_MESSAGES / LANG, LANGUAGE).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folvin::platform {

// A POSIX locale value ("zh_CN.UTF-8@euro") as a language tag ("zh-CN"); none for "", "C" and "POSIX".
std::optional<std::string> language_tag_from_locale(std::string_view posix_locale);

// The locale that governs messages: the first non-empty of LC_ALL, LC_MESSAGES and LANG, as a language tag.
std::optional<std::string> locale_name_from(std::string_view lc_all, std::string_view lc_messages,
                                            std::string_view lang);
std::optional<std::string> locale_name();

// The preferred interface languages, most preferred first: the colon-separated LANGUAGE list (honoured
// only when a locale is set, as gettext does), else the locale name; empty when nothing is known.
std::vector<std::string> preferred_ui_languages_from(std::string_view language_list,
                                                     const std::optional<std::string>& locale);
std::vector<std::string> preferred_ui_languages();

}  // namespace folvin::platform
