/*
 * Checks that the interface speaks Chinese or English: a locale name gives a language number, the
 * number picks one of two texts, and the shared messages follow the global LANGUAGE, which has to
 * be stored before a message is asked for.
 */
#include <gtest/gtest.h>

#include "settings/i18n.h"
#include "settings_fixture.h"

using namespace folvin;
using namespace folvin::settings;

using I18n = test::SettingsTest;

TEST_F(I18n, LanguageFromLocaleName) {
    struct Case {
        std::string_view locale;
        std::uint8_t language;
    };
    // Only a leading zh in either case gives 0, whatever follows it. A lone "z" is too short to
    // match and falls to 1, like the empty name.
    for (auto c : {Case{"zh-TW", 0}, Case{"zh-CN", 0}, Case{"ZH-HK", 0}, Case{"zh_CN.UTF-8", 0}, Case{"Zh", 0},
                   Case{"en-US", 1}, Case{"ja-JP", 1}, Case{"", 1}, Case{"z", 1}, Case{"C", 1}, Case{"POSIX", 1}})
        EXPECT_EQ(language_from_locale(c.locale), c.language) << c.locale;
}

TEST_F(I18n, TextPick) {
    EXPECT_EQ(pick_text(1, "中", "en"), "en");
    EXPECT_EQ(pick_text(0, "中", "en"), "中");
    EXPECT_EQ(pick_text(7, "中", "en"), "中") << "any value but 1 is Chinese";
}

TEST_F(I18n, SharedMessages) {
    LANGUAGE.store(0);
    EXPECT_EQ(drag_action_label(DragAction::move), "移动");
    EXPECT_EQ(drag_action_label(DragAction::confirm), "二次确认");
    EXPECT_EQ(layout_saved_message("工作"), "已保存布局「工作」——窗口改动会在切走时自动回存");
    EXPECT_EQ(layout_switched_message("工作"), "已切换到「工作」");
    EXPECT_EQ(download_progress_message(42), "正在下载更新… 42%");
    LANGUAGE.store(1);
    EXPECT_EQ(drag_action_label(DragAction::copy), "Copy");
    // The cast forces in a raw number, which must still give a label.
    EXPECT_EQ(drag_action_label(static_cast<DragAction>(9)), "Ask");
    EXPECT_EQ(layout_saved_message("Work"), "Layout \"Work\" saved — changes auto-save when you switch away");
    EXPECT_EQ(layout_switched_message("Work"), "Switched to \"Work\"");
    EXPECT_EQ(download_progress_message(7), "Downloading update… 7%");
    EXPECT_EQ(current_language_name(), "English");
}
