// The layout store's operations, names and the window title.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "settings/layouts.h"
#include "settings/settings_values.h"
#include "session_test_helpers.h"

namespace folvin::test {
namespace {

using namespace folvin::settings;
namespace fs = std::filesystem;

// Runs the layout store through its operations and compares the active index, the change counter,
// the list and the names. Entries get their nodes from at(), and nodes made from the same path
// compare equal, so a test can tell which entry sits where. The stores are local values except in
// the accessor test, which writes the shared LAYOUT_STORE and empties it again at the end. Tests
// that compare language-dependent text hold a LanguageGuard, with 1 for the English words and 0
// for the Chinese ones.
LayoutNode at(const char* path) { return layout_at(path); }

TEST(LayoutStore, SetActiveMovesTheCounterOnlyOnChange) {
    LayoutStore s;
    s.insert_named("A", at("/a"));
    s.insert_named("B", at("/b"));
    const auto c0 = s.change_counter;
    EXPECT_TRUE(s.set_active(1));
    EXPECT_EQ(s.active, 1u);
    EXPECT_EQ(s.change_counter, c0 + 1);
    EXPECT_TRUE(s.set_active(1));
    EXPECT_EQ(s.change_counter, c0 + 1);
    // Index 2 is one past the two entries, so the call clears the active entry, which is a change.
    // Index 7 then finds nothing left to clear, and the counter stays at c0 + 2.
    EXPECT_FALSE(s.set_active(2));
    EXPECT_EQ(s.active, std::nullopt);
    EXPECT_EQ(s.change_counter, c0 + 2);
    EXPECT_FALSE(s.set_active(7));
    EXPECT_EQ(s.change_counter, c0 + 2);
}

TEST(LayoutStore, ReplaceAtAlwaysCountsInsideTheList) {
    LayoutStore s;
    s.insert_named("A", at("/a"));
    const auto c0 = s.change_counter;
    // Writing an equal node still counts as a change, while index 3 leaves both the list and the
    // counter alone.
    s.replace_at(0, at("/a"));
    EXPECT_EQ(s.change_counter, c0 + 1);
    s.replace_at(0, at("/z"));
    EXPECT_EQ(s.layouts[0].node, at("/z"));
    s.replace_at(3, at("/q"));
    EXPECT_EQ(s.change_counter, c0 + 2);
    EXPECT_EQ(s.layouts.size(), 1u);
}

TEST(LayoutStore, UnnamedSlotStaysLastAndActive) {
    LayoutStore s;
    s.insert_named("A", at("/a"));
    s.save_unnamed(at("/u1"));
    ASSERT_EQ(s.layouts.size(), 2u);
    EXPECT_TRUE(s.layouts[1].unnamed_slot);
    s.set_active(1);
    s.save_unnamed(at("/u2"));
    ASSERT_EQ(s.layouts.size(), 2u);
    EXPECT_EQ(s.layouts[1].node, at("/u2"));

    // A new named layout goes before the unnamed slot, which stays the active entry.
    const auto idx = s.insert_named("  Line\r\nbreak\n ", at("/n"));
    EXPECT_EQ(idx, 1u);
    ASSERT_EQ(s.layouts.size(), 3u);
    // The ends are trimmed, and the \r and the \n become one space each, hence two spaces.
    EXPECT_EQ(s.layouts[1].name, "Line  break");
    EXPECT_TRUE(s.layouts[2].unnamed_slot);
    EXPECT_EQ(s.active, 2u);

    // Without an unnamed slot it goes at the end; an earlier active entry does not move.
    LayoutStore t;
    t.insert_named("A", at("/a"));
    t.set_active(0);
    EXPECT_EQ(t.insert_named("B", at("/b")), 1u);
    EXPECT_EQ(t.active, 0u);
}

TEST(LayoutStore, RenameAndRemoveKeepTheActiveEntry) {
    LayoutStore s;
    s.insert_named("A", at("/a"));
    s.insert_named("B", at("/b"));
    s.insert_named("C", at("/c"));
    s.save_unnamed(at("/u"));
    s.set_active(2);
    // Removing index 0 moves C from 2 to 1, and the active index must follow it.
    EXPECT_TRUE(s.remove_at(0));
    EXPECT_EQ(s.active, 1u);
    EXPECT_EQ(s.layouts[1].name, "C");
    EXPECT_TRUE(s.rename_at(1, "C\nnew"));
    EXPECT_EQ(s.layouts[1].name, "C new");
    EXPECT_FALSE(s.rename_at(1, "  \r\n "));
    // Index 2 is now the unnamed slot, which refuses a name.
    EXPECT_FALSE(s.rename_at(2, "unnamed"));
    EXPECT_FALSE(s.rename_at(9, "x"));
    // Removing the active entry itself clears the selection instead of passing it to a neighbour.
    EXPECT_TRUE(s.remove_at(1));
    EXPECT_EQ(s.active, std::nullopt);
    EXPECT_FALSE(s.remove_at(5));
}

TEST(LayoutStore, NextLayoutNameFillsTheFirstGap) {
    LanguageGuard en(1);
    LayoutStore s;
    EXPECT_EQ(next_layout_name(s), "Layout");
    s.insert_named("Layout", at("/a"));
    s.insert_named("Layout 3", at("/b"));
    // The bare word takes the place of number 1, so with 1 and 3 taken the first gap is 2.
    EXPECT_EQ(next_layout_name(s), "Layout 2");
    s.insert_named("Layout 2", at("/c"));
    EXPECT_EQ(next_layout_name(s), "Layout 4");
    s.insert_named("layout 4", at("/d"));  // case matters
    EXPECT_EQ(next_layout_name(s), "Layout 4");
    {
        // The search uses the current language's word, so the English names do not count here.
        LanguageGuard zh(0);
        EXPECT_EQ(next_layout_name(s), "布局");
        s.insert_named("布局", at("/z"));
        EXPECT_EQ(next_layout_name(s), "布局 2");
    }
}

TEST(LayoutStore, DisplayNameAndWindowTitle) {
    LanguageGuard en(1);
    LayoutStore s;
    EXPECT_EQ(layout_window_title(s), "folvin");
    s.insert_named("Work", at("/w"));
    s.save_unnamed(at("/u"));
    EXPECT_EQ(layout_window_title(s), "folvin");
    s.set_active(0);
    EXPECT_EQ(layout_window_title(s), "Work \u2014 folvin");
    s.set_active(1);
    EXPECT_EQ(layout_window_title(s), "folvin");
    EXPECT_EQ(s.layouts[1].display_name(), "(Last Unnamed)");
    EXPECT_EQ(s.layouts[0].display_name(), "Work");
    {
        LanguageGuard zh(0);
        EXPECT_EQ(s.layouts[1].display_name(), "(上次未命名)");
    }
    s.layouts[0].name.clear();
    s.set_active(0);
    EXPECT_EQ(layout_window_title(s), "folvin");
    // Written directly because set_active would clear such an index instead of storing it.
    s.active = 9;  // outside the list
    EXPECT_EQ(layout_window_title(s), "folvin");
}

TEST(LayoutStore, GlobalStoreAccessors) {
    LanguageGuard en(1);
    LayoutStore s;
    s.insert_named("Work", at("/w"));
    s.save_unnamed(at("/u"));
    s.set_active(0);
    LAYOUT_STORE.write(s);
    EXPECT_EQ(layout_count(), 2u);
    EXPECT_EQ(layout_name_at(0), "Work");
    // An empty name marks the unnamed slot, and nullopt marks an index past the end.
    EXPECT_EQ(layout_name_at(1), "");
    EXPECT_EQ(layout_name_at(2), std::nullopt);
    EXPECT_EQ(window_title(), "Work \u2014 folvin");
    EXPECT_EQ(next_layout_name(), "Layout");
    LAYOUT_STORE.write(LayoutStore{});
}

TEST(LayoutStore, CollapseNewlines) {
    EXPECT_EQ(collapse_newlines("  a\r\nb\nc\rd  "), "a  b c d");
    EXPECT_EQ(collapse_newlines("\n\r "), "");
    EXPECT_EQ(collapse_newlines("x"), "x");
}

}  // namespace
}  // namespace folvin::test
