/*
 * Turns POSIX locale settings from the environment into hyphenated language tags. The first
 * non-empty of three variables decides the locale, and the ordered language list is consulted only
 * when that locale yields a tag. The variants ending in _from take the values as arguments, so the
 * same rules can run without touching the environment.
 */
#include "platform/locale.h"

#include <cstdlib>

namespace folvin::platform {

namespace {

std::string_view env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string_view(v) : std::string_view();
}

}  // namespace

// "de_DE.UTF-8@euro" loses "@euro", then ".UTF-8", and becomes "de-DE".
std::optional<std::string> language_tag_from_locale(std::string_view posix_locale) {
    std::string_view s = posix_locale;
    if (auto at = s.find('@'); at != std::string_view::npos) s = s.substr(0, at);
    if (auto dot = s.find('.'); dot != std::string_view::npos) s = s.substr(0, dot);
    if (s.empty() || s == "C" || s == "POSIX") return std::nullopt;
    std::string tag(s);
    for (char& c : tag)
        if (c == '_') c = '-';
    return tag;
}

std::optional<std::string> locale_name_from(std::string_view lc_all, std::string_view lc_messages,
                                            std::string_view lang) {
    // The first non-empty value decides even when it gives no tag: "C" ahead of "de_DE" yields
    // nothing.
    for (std::string_view v : {lc_all, lc_messages, lang})
        if (!v.empty()) return language_tag_from_locale(v);
    return std::nullopt;
}

std::optional<std::string> locale_name() {
    return locale_name_from(env("LC_ALL"), env("LC_MESSAGES"), env("LANG"));
}

std::vector<std::string> preferred_ui_languages_from(std::string_view language_list,
                                                     const std::optional<std::string>& locale) {
    std::vector<std::string> out;
    if (!locale) return out;
    while (!language_list.empty()) {
        auto colon = language_list.find(':');
        // Without a colon the count is npos, so the last part is the whole rest.
        std::string_view part = language_list.substr(0, colon);
        if (auto tag = language_tag_from_locale(part)) out.push_back(std::move(*tag));
        if (colon == std::string_view::npos) break;
        language_list.remove_prefix(colon + 1);
    }
    if (out.empty()) out.push_back(*locale);
    return out;
}

std::vector<std::string> preferred_ui_languages() {
    return preferred_ui_languages_from(env("LANGUAGE"), locale_name());
}

}  // namespace folvin::platform
