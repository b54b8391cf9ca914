/*
 * Checks how POSIX locale strings become language tags and which of several settings decides, with
 * the values passed as arguments so that the process environment plays no part.
 */
#include <gtest/gtest.h>

#include "platform/locale.h"

using namespace folvin;

TEST(Locale, PosixValuesBecomeLanguageTags) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    // The tag ends before the first '.' or '@', and '_' becomes '-': "en_US.UTF-8@x" gives
    // "en-US". "C", "C.UTF-8", "POSIX" and the empty string give no tag.
    const Case cases[] = {
        {"zh_CN.UTF-8", "zh-CN"}, {"de_DE@euro", "de-DE"}, {"en_US.UTF-8@x", "en-US"},
        {"fr", "fr"},             {"C", std::nullopt},     {"POSIX", std::nullopt},
        {"C.UTF-8", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::language_tag_from_locale(c.in), c.out) << c.in;
}

TEST(Locale, FirstNonEmptyOfLcAllLcMessagesLang) {
    EXPECT_EQ(platform::locale_name_from("", "", "zh_TW.UTF-8"), "zh-TW");
    EXPECT_EQ(platform::locale_name_from("", "ja_JP.UTF-8", "zh_TW.UTF-8"), "ja-JP");
    EXPECT_EQ(platform::locale_name_from("en_GB.UTF-8", "ja_JP.UTF-8", "zh_TW.UTF-8"), "en-GB");
    // LC_ALL=C wins and means no locale.
    EXPECT_EQ(platform::locale_name_from("C", "", "zh_CN.UTF-8"), std::nullopt);
    EXPECT_EQ(platform::locale_name_from("", "", ""), std::nullopt);
}

TEST(Locale, PreferredLanguagesFromTheLanguageList) {
    using V = std::vector<std::string>;
    // The empty entry between the two colons is dropped, and the locale's en-US is not added to a
    // list that names languages.
    EXPECT_EQ(platform::preferred_ui_languages_from("fr_FR:de::en", std::string("en-US")), (V{"fr-FR", "de", "en"}));
    EXPECT_EQ(platform::preferred_ui_languages_from("", std::string("zh-CN")), (V{"zh-CN"}));
    // LANGUAGE counts only with a locale set.
    EXPECT_EQ(platform::preferred_ui_languages_from("fr", std::nullopt), V{});
}
