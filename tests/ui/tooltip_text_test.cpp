// Tooltip contents: toolbar texts in both languages, the lines of a file-search result and of a
// folder-statistics cell, and the content keys that decide when a tooltip is set again.
#include "ui/tooltip_text.h"

#include <gtest/gtest.h>

#include "settings/i18n.h"
#include "settings/settings_values.h"

namespace folvin::ui {
namespace {

// Sets the global language for one scope and puts the old value back at its end, even when an
// assertion leaves the test early. The initializer of `saved` runs before the constructor body, so
// it reads the value from before the store. It must be a named variable, since a temporary would
// restore the language at once. 1 selects English and 0 Chinese.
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
    // The English guard's block has ended by now, so this one saves and later restores the value
    // the test began with.
    Language zh(0);
    EXPECT_EQ(tooltip_text(7, 0), "展开全部子目录");
    EXPECT_EQ(tooltip_text(7, 1), "收起子目录");
    // The key of a text: FNV-1a from its own start value.
    EXPECT_EQ(tooltip_text_hash(""), 12789941466755497984ull);
    EXPECT_NE(tooltip_text_hash("Back"), tooltip_text_hash("Up"));
}

// Every toolbar button's text by its state byte: only the lowest bit counts for the two-way buttons, 2
// and more is the third text of the three-way ones, and the rest ignore the state.
TEST(TooltipText, EveryToolbarButtonByItsState) {
    struct Case {
        std::uint8_t id, state;
        const char* english;
        const char* chinese;
    };
    // States outside the usual range are used on purpose: for id 7, state 2 has lowest bit 0 and
    // gives the first text, while state 3 gives the second. For id 10, state 7 still gives the
    // third text, and for id 0 state 9 changes nothing.
    const Case cases[] = {
        {0, 9, "Back", "后退"},
        {1, 0, "Forward", "前进"},
        {2, 1, "Up", "上一级"},
        {3, 0, "Recent Locations", "最近位置"},
        {4, 0, "Add / Remove Bookmark", "加入 / 移出书签"},
        {5, 0, "New Tab", "新建标签页"},
        {6, 0, "Close Tab", "关闭标签页"},
        {7, 2, "Expand All Subfolders", "展开全部子目录"},
        {7, 3, "Collapse Subfolders", "收起子目录"},
        {8, 0, "Show Folders", "显示文件夹"},
        {8, 5, "Hide Folders", "隐藏文件夹"},
        {9, 4, "Show Files", "显示文件"},
        {9, 1, "Hide Files", "隐藏文件"},
        {10, 0, "Sort: Folders & files mixed", "排序：文件夹与文件混排"},
        {10, 1, "Sort: Folders first", "排序：文件夹在前"},
        {10, 7, "Sort: Files first", "排序：文件在前"},
        {11, 0, "Float filmstrip", "悬浮胶片条"},
        {11, 1, "Dock filmstrip", "固定胶片条"},
        {12, 2, "Close info", "关闭信息栏"},
        {12, 1, "Pin info", "固定信息栏"},
        {13, 0, "Zoom in", "放大"},
        {14, 0, "Zoom out", "缩小"},
        {15, 0, "Rotate left", "向左旋转"},
        {16, 0, "Rotate right", "向右旋转"},
        {17, 0, "Single page", "单页"},
        {17, 1, "Continuous scroll", "连续滚动"},
        {17, 2, "Two-page", "双页"},
        {18, 0, "", ""},
    };
    for (const Case& c : cases) {
        // Names the failing row, as in "10/7". to_string promotes the bytes to int, so they print
        // as numbers and not as characters.
        SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.state));
        {
            Language en(1);
            EXPECT_EQ(tooltip_text(c.id, c.state), c.english);
        }
        Language zh(0);
        EXPECT_EQ(tooltip_text(c.id, c.state), c.chinese);
    }
}

TEST(TooltipText, SearchResultLines) {
    Language en(1);
    SearchResultTip folder{"/data/photos", "Folder", 0, true, std::nullopt, std::nullopt};
    // The lines come in a fixed order: type, date, size, path. An unknown date and the folder's
    // size show a dash, so the path stays at index 3.
    EXPECT_EQ(search_result_tooltip_lines(folder),
              (std::vector<std::string>{"Folder", "Date Modified  \u2014", "Size  \u2014", "/data/photos"}));
    SearchResultTip file{"/data/a.txt", "Text", 1536, false, std::nullopt, std::string("Work")};
    const auto lines = search_result_tooltip_lines(file);
    // Stops the test before lines[4] is read out of bounds. The fifth line exists only because
    // this result has a matched tag.
    ASSERT_EQ(lines.size(), 5u);
    // 1536 / 1024 = 1.5.
    EXPECT_EQ(lines[2], "Size  1.5 KB");
    EXPECT_EQ(lines[4], "Matched tag  Work");
    Language zh(0);
    // The same struct gives Chinese lines once the language changes: the label is translated at
    // the call, while the tag itself stays as it is.
    EXPECT_EQ(search_result_tooltip_lines(file)[4], "命中标签  Work");
    EXPECT_EQ(search_result_tooltip_lines(folder)[1], "修改日期  \u2014");
}

TEST(TooltipText, StatisticsCellLines) {
    Language en(1);
    StatsCellTip size{4, 2, 3, 1536, true, std::nullopt};
    // column_kind picks the figure on the second line: 4 the bytes, 2 the folders, 3 the files.
    // Without a last_scan the first line says that the scan is still running.
    EXPECT_EQ(stats_cell_tooltip_lines(size), (std::vector<std::string>{"Scanning…", "Size  1,536 bytes (1.5 KB)"}));
    StatsCellTip folders{2, 1234, 5, 0, true, 0};
    const auto lines = stats_cell_tooltip_lines(folders);
    ASSERT_EQ(lines.size(), 2u);
    // A last_scan of 0 is a time like any other and must not read as "Scanning…". rfind from
    // position 0 tests the prefix only; the formatted time after it is left unchecked.
    EXPECT_EQ(lines[0].rfind("Last scan  ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "Folders  1,234");
    EXPECT_EQ(stats_cell_tooltip_lines(StatsCellTip{3, 0, 1000000, 0, true, std::nullopt})[1], "Files  1,000,000");
    Language zh(0);
    EXPECT_EQ(stats_cell_tooltip_lines(size), (std::vector<std::string>{"统计中…", "大小  1,536 字节 (1.5 KB)"}));
}

// Each variant differs from its base in one field. If a key left that field out, the tooltip would
// keep showing the old text.
TEST(TooltipText, KeysChangeWithTheContent) {
    const StatsCellTip running{4, 1, 2, 3, true, std::nullopt};
    StatsCellTip done = running;
    done.last_scan = 1'700'000'000;
    EXPECT_EQ(stats_cell_tooltip_key(running), stats_cell_tooltip_key(running));
    EXPECT_NE(stats_cell_tooltip_key(running), stats_cell_tooltip_key(done));
    StatsCellTip other_column = running;
    // The counts are equal, but kind 3 shows the files and kind 4 the size, so moving between two
    // cells of one row must change the key.
    other_column.column_kind = 3;
    EXPECT_NE(stats_cell_tooltip_key(running), stats_cell_tooltip_key(other_column));
    StatsCellTip more = running;
    more.bytes = 4;
    EXPECT_NE(stats_cell_tooltip_key(running), stats_cell_tooltip_key(more));

    const SearchResultTip a{"/x/a", "Text", 1, false, std::nullopt, std::nullopt};
    SearchResultTip tagged = a;
    // A tag that is set adds a line of its own, whatever it holds, so its key must differ from
    // that of no tag.
    tagged.matched_tag = "";
    SearchResultTip timed = a;
    // Time 0 is a real value and shows a date, where nullopt shows a dash; a key that treated the
    // two alike would miss the change.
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
