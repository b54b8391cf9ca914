// The UI state as the first resume builds it, and relabelling after a change of language or font.
#include <gtest/gtest.h>

#include "app/ui_fixture.h"
#include "settings/settings_values.h"

namespace folvin::test {
namespace {

// Holds the process-wide language setting for one scope. The member initializer reads the old
// value before the constructor body stores the new one, and the destructor puts it back, so that a
// later test does not start in this one's language.
struct Language {
    std::uint8_t saved = settings::LANGUAGE.load();
    explicit Language(std::uint8_t v) { settings::LANGUAGE.store(v); }
    ~Language() { settings::LANGUAGE.store(saved); }
};

// Positive settings are held within 140..480, so 100 gives 140 and 600 gives 480. Zero and -5 give
// 220 instead of the lower bound.
TEST(UiState, SidebarWidthFromTheSetting) {
    EXPECT_EQ(app::sidebar_width_from_setting(100), 140);
    EXPECT_EQ(app::sidebar_width_from_setting(600), 480);
    EXPECT_EQ(app::sidebar_width_from_setting(0), 220);
    EXPECT_EQ(app::sidebar_width_from_setting(-5), 220);
    EXPECT_EQ(app::sidebar_width_from_setting(300), 300);
}

TEST(UiState, BuiltInTheCurrentLanguageAndRelabelledAfterAChange) {
    Language en(1);
    UiFixture f({entry("/data", "a.txt")});
    EXPECT_EQ(f.ui->labels.view_names[0].text, "Details");
    EXPECT_EQ(f.ui->labels.name_header.text, "Name");
    EXPECT_EQ(f.ui->window_menu.item_labels.at(0).text, "Settings");
    EXPECT_FALSE(f.ui->anything_parked());
    EXPECT_EQ(f.ui->focused_entry_count(), 1u);
    // This store goes past `en`, whose destructor still restores the value it saved before the
    // test.
    settings::LANGUAGE.store(0);
    f.ui->relabel_language(f.shaper);
    EXPECT_EQ(f.ui->labels.view_names[0].text, "详细列表");
    EXPECT_EQ(f.ui->labels.name_header.text, "名称");
    EXPECT_EQ(f.ui->labels.pdf_prompts[1].text, "密码错误，请重试");
    EXPECT_EQ(f.ui->window_menu.item_labels.at(0).text, "设置");
    // The fixed glyphs are the same in both languages.
    EXPECT_EQ(f.ui->labels.ellipsis.text, "…");
    EXPECT_EQ(f.ui->labels.digits[7].text, "7");
}

TEST(UiState, RelabelAllShapesTheTabsAgainAndScalesTheScroll) {
    UiFixture f({entry("/data", "a.txt"), entry("/data", "b.txt")});
    f.tab().list_scroll = 100;
    // An entry put in by hand, so that the emptiness check below passes only if relabel_all
    // dropped it.
    f.tab().entry_labels[0] = std::make_unique<panes::EntryLabels>();
    f.ui->relabel_all(f.shaper, 1.5f);
    EXPECT_TRUE(f.tab().entry_labels.empty());
    EXPECT_FLOAT_EQ(f.tab().list_scroll, 150);
}

}  // namespace
}  // namespace folvin::test
