// Tooltip contents: toolbar texts in both languages, the lines of a file-search result and of a
// folder-statistics cell, and the content keys that decide when a tooltip is set again.
#include "ui/tooltip_text.h"

#include <gtest/gtest.h>

#include "settings/i18n.h"
#include "settings/settings_values.h"

namespace folvin::ui {
namespace {

struct Language {
    std::uint8_t saved = settings::LANGUAGE.load();
    explicit Language(std::uint8_t l) { settings::LANGUAGE.store(l); }
    ~Language() { settings::LANGUAGE.store(saved); }
};

TEST(TooltipText, ExpandedModeButtonInBothLanguages) {
    {
        Language en(1);
        EXPECT_EQ(tooltip_text(7, 0), "Expand All Subfolders");
        EXPECT_EQ(tooltip_text(7, 1), "Collapse Subfolders");
    }
    Language zh(0);
    EXPECT_EQ(tooltip_text(7, 0), "展开全部子目录");
    EXPECT_EQ(tooltip_text(7, 1), "收起子目录");
    // The key of a text: FNV-1a from its own start value.
    EXPECT_EQ(tooltip_text_hash(""), 12789941466755497984ull);
    EXPECT_NE(tooltip_text_hash("Back"), tooltip_text_hash("Up"));
}

TEST(TooltipText, SearchResultLines) {
    Language en(1);
    SearchResultTip folder{"/data/photos", "Folder", 0, true, std::nullopt, std::nullopt};
    EXPECT_EQ(search_result_tooltip_lines(folder),
              (std::vector<std::string>{"Folder", "Date Modified  \u2014", "Size  \u2014", "/data/photos"}));
    SearchResultTip file{"/data/a.txt", "Text", 1536, false, std::nullopt, std::string("Work")};
    const auto lines = search_result_tooltip_lines(file);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "Size  1.5 KB");
    EXPECT_EQ(lines[4], "Matched tag  Work");
    Language zh(0);
    EXPECT_EQ(search_result_tooltip_lines(file)[4], "命中标签  Work");
    EXPECT_EQ(search_result_tooltip_lines(folder)[1], "修改日期  \u2014");
}

TEST(TooltipText, StatisticsCellLines) {
    Language en(1);
    StatsCellTip size{4, 2, 3, 1536, true, std::nullopt};
    EXPECT_EQ(stats_cell_tooltip_lines(size), (std::vector<std::string>{"Scanning…", "Size  1,536 bytes (1.5 KB)"}));
    StatsCellTip folders{2, 1234, 5, 0, true, 0};
    const auto lines = stats_cell_tooltip_lines(folders);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Last scan  ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "Folders  1,234");
    EXPECT_EQ(stats_cell_tooltip_lines(StatsCellTip{3, 0, 1000000, 0, true, std::nullopt})[1], "Files  1,000,000");
    Language zh(0);
    EXPECT_EQ(stats_cell_tooltip_lines(size), (std::vector<std::string>{"统计中…", "大小  1,536 字节 (1.5 KB)"}));
}

TEST(TooltipText, KeysChangeWithTheContent) {
    const StatsCellTip running{4, 1, 2, 3, true, std::nullopt};
    StatsCellTip done = running;
    done.last_scan = 1'700'000'000;
    EXPECT_EQ(stats_cell_tooltip_key(running), stats_cell_tooltip_key(running));
    EXPECT_NE(stats_cell_tooltip_key(running), stats_cell_tooltip_key(done));
    StatsCellTip other_column = running;
    other_column.column_kind = 3;
    EXPECT_NE(stats_cell_tooltip_key(running), stats_cell_tooltip_key(other_column));
    StatsCellTip more = running;
    more.bytes = 4;
    EXPECT_NE(stats_cell_tooltip_key(running), stats_cell_tooltip_key(more));

    const SearchResultTip a{"/x/a", "Text", 1, false, std::nullopt, std::nullopt};
    SearchResultTip tagged = a;
    tagged.matched_tag = "";
    SearchResultTip timed = a;
    timed.modified = 0;
    EXPECT_EQ(search_result_tooltip_key(a), search_result_tooltip_key(a));
    EXPECT_NE(search_result_tooltip_key(a), search_result_tooltip_key(tagged));
    EXPECT_NE(search_result_tooltip_key(a), search_result_tooltip_key(timed));
    SearchResultTip b = a;
    b.path_text = "/x/b";
    EXPECT_NE(search_result_tooltip_key(a), search_result_tooltip_key(b));
}

}  // namespace
}  // namespace folvin::ui
