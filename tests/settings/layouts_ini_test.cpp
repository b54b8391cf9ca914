// layouts.ini: the exact text, the reader's block rules, saving when dirty and damaged files.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "settings/layouts.h"
#include "settings/settings_values.h"
#include "session_test_helpers.h"
#include "settings_fixture.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

using namespace folvin::settings;
namespace fs = std::filesystem;

// This must equal, byte for byte, what format_layouts_ini writes for an empty store. The reader
// does not need it: other tests parse text without these lines.
const std::string HEADER = "# folvin 布局库（自动生成）：命名的工作区快照，格式同 session.ini 正文。\nschema 1\n";
// The smallest valid block. The L line gives the active tab and then the number of T lines that
// must follow, here tab 0 of 1.
const std::string BODY = "focused 0\nL 0 1\nT list name asc mixed /x\n";

LayoutNode at(const char* path) { return layout_at(path); }

// The unnamed slot appears as a marker of its own, so one comparison checks the names, their order
// and the place of the slot.
std::vector<std::string> names(const LayoutStore& s) {
    std::vector<std::string> out;
    for (const auto& l : s.layouts) out.push_back(l.unnamed_slot ? "<unnamed>" : l.name);
    return out;
}

// The input itself is not compared, since the first reading may drop or repair parts of it. What
// was kept must then survive writing and reading unchanged. The active index and the names are
// checked against the first reading, because a loss during the first write could still leave two
// equal texts.
void expect_stable(std::string_view text) {
    const LayoutStore first = parse_layouts_ini(text);
    const std::string once = format_layouts_ini(first);
    const LayoutStore second = parse_layouts_ini(once);
    EXPECT_EQ(format_layouts_ini(second), once);
    EXPECT_EQ(second.active, first.active);
    EXPECT_EQ(names(second), names(first));
}

TEST(LayoutsIni, GoldenLibraryReadsAndWritesBack) {
    const std::string text = settings_golden("layouts_library.ini");
    ASSERT_FALSE(text.empty());
    const LayoutStore s = parse_layouts_ini(text);
    EXPECT_EQ(names(s), (std::vector<std::string>{"Work", "写作 notes", "<unnamed>"}));
    EXPECT_EQ(s.active, 1u);
    // Reading a file does not count as a change, so the counter stays at 0.
    EXPECT_EQ(s.change_counter, 0u);
    EXPECT_EQ(s.layouts[0].node, at("/home/user/work"));
    const LayoutNode& notes = s.layouts[1].node;
    EXPECT_EQ(notes.focused, 1u);
    ASSERT_FALSE(notes.root.is_leaf());
    EXPECT_EQ(notes.root.split()->orientation, SplitOrientation::stacked);
    EXPECT_FLOAT_EQ(notes.root.split()->ratio, 0.25f);
    const LeafSpec* second = notes.root.split()->second->leaf();
    ASSERT_TRUE(second);
    ASSERT_EQ(second->tabs.size(), 2u);
    EXPECT_EQ(second->active, 1u);
    EXPECT_EQ(second->tabs[0].location, Location{TagLocation{3}});
    EXPECT_FALSE(second->tabs[0].detail_off);
    EXPECT_EQ(second->tabs[0].detail_side, GallerySide::bottom);
    EXPECT_FLOAT_EQ(second->tabs[1].filmstrip_size, 100.0f);
    EXPECT_EQ(second->tabs[1].filmstrip_side, GallerySide::right);
    EXPECT_EQ(s.layouts[2].node.root.leaf()->tabs[0].location, Location{ThisPcLocation{}});
    // Getting the exact text back also covers the fields that are not checked one by one above.
    EXPECT_EQ(format_layouts_ini(s), text);
}

TEST(LayoutsIni, EmptyStoreIsTwoLines) {
    EXPECT_EQ(format_layouts_ini(LayoutStore{}), HEADER);
    EXPECT_EQ(parse_layouts_ini(HEADER), LayoutStore{});
    EXPECT_EQ(parse_layouts_ini(""), LayoutStore{});
}

// The text is put after HEADER. The expected active value is an index into the layouts that were
// kept, not into the blocks of the file.
struct BlockCase {
    const char* name;
    std::string text;
    std::vector<std::string> names;
    std::optional<std::size_t> active;
};

TEST(LayoutsIni, BlockRulesTable) {
    const std::string bad = "focused 0\nL 0 2\nT list name asc mixed /x\n";  // one record short
    // The active number counts blocks as they stand in the file, dropped ones included, and the
    // reader then moves it to the kept layouts. With A, a bad B and C, active 2 means C, which
    // ends at index 1. With A, an unnamed slot and B, active 2 means B, which also ends at 1
    // because the slot goes last. A bare "layout" line starts no block, so it is not counted and
    // the lines after it are ignored as the tail of the block before.
    const BlockCase cases[] = {
        {"two unnamed slots keep the first; active on the second is none",
         "active 1\nunnamed-slot\n" + BODY + "unnamed-slot\n" + BODY, {"<unnamed>"}, std::nullopt},
        {"active on the kept unnamed slot", "active 0\nunnamed-slot\n" + BODY + "unnamed-slot\n" + BODY,
         {"<unnamed>"}, 0},
        {"first unnamed slot invalid: the next valid one stays",
         "active 1\nunnamed-slot\n" + bad + "unnamed-slot\n" + BODY, {"<unnamed>"}, 0},
        {"active line after the first block is ignored", "layout A\n" + BODY + "active 0\nlayout B\n" + BODY,
         {"A", "B"}, std::nullopt},
        {"dropped block shifts the active index", "active 2\nlayout A\n" + BODY + "layout B\n" + bad +
                                                      "layout C\n" + BODY,
         {"A", "C"}, 1},
        {"active on a dropped block is none", "active 1\nlayout A\n" + BODY + "layout B\n" + bad, {"A"}, std::nullopt},
        {"unnamed slot in the middle goes last", "active 2\nlayout A\n" + BODY + "unnamed-slot\n" + BODY +
                                                     "layout B\n" + BODY,
         {"A", "B", "<unnamed>"}, 1},
        {"active beyond the blocks is none", "active 5\nlayout A\n" + BODY, {"A"}, std::nullopt},
        {"bad active number is none", "active x\nlayout A\n" + BODY, {"A"}, std::nullopt},
        {"later active line wins", "active 0\nactive 1\nlayout A\n" + BODY + "layout B\n" + BODY, {"A", "B"}, 1},
        {"block without focused line reads focus 0", "layout A\nL 0 1\nT list name asc mixed /x\n", {"A"},
         std::nullopt},
        {"empty block is dropped", "layout A\nlayout B\n" + BODY, {"B"}, std::nullopt},
        {"lines before the first block are ignored", "focused 3\nL 0 1\nlayout A\n" + BODY, {"A"}, std::nullopt},
        {"header words are exact", "Layout A\n" + BODY + "layoutB\n" + BODY + "unnamed-slot x\n" + BODY, {},
         std::nullopt},
        {"a name is trimmed", "layout    spaced name\n" + BODY, {"spaced name"}, std::nullopt},
        {"a name keeps inner carriage returns as spaces", "layout a\rb\n" + BODY, {"a b"}, std::nullopt},
        {"a bare layout word is no header", "active 1\nlayout A\n" + BODY + "layout   \n" + BODY + "layout B\n" + BODY,
         {"A", "B"}, 1},
        {"trailing lines of a block are ignored", "layout A\n" + BODY + "junk\nT x\n", {"A"}, std::nullopt},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutStore s = parse_layouts_ini(HEADER + c.text);
        EXPECT_EQ(names(s), c.names);
        EXPECT_EQ(s.active, c.active);
        // Each case must also settle after one write, including those where blocks were dropped or
        // moved and the active number had to change.
        expect_stable(HEADER + c.text);
    }
}

TEST(LayoutsIni, UnnamedActiveSurvivesSaveAndLoad) {
    LayoutStore s;
    s.insert_named("A", at("/a"));
    s.save_unnamed(at("/u"));
    // The unnamed slot stands after the named layout, so index 1 is the slot. It has no name to be
    // found by, so its position alone must bring it back as active.
    s.set_active(1);
    const LayoutStore back = parse_layouts_ini(format_layouts_ini(s));
    EXPECT_EQ(back.active, 1u);
    ASSERT_EQ(back.layouts.size(), 2u);
    EXPECT_TRUE(back.layouts[1].unnamed_slot);
    EXPECT_EQ(back.layouts[1].node, at("/u"));
}

TEST(LayoutsIni, NamesThatCannotStandOnTheirLineAreRepaired) {
    // The name given to a blank layout depends on the language, so English is fixed for the
    // comparison below.
    LanguageGuard en(1);
    LayoutStore s;
    // The layouts are pushed straight into the vector so that these names reach the writer exactly
    // as they are.
    s.layouts.push_back(SavedLayout{"first\nsecond", at("/a"), false});
    s.layouts.push_back(SavedLayout{"  ", at("/b"), false});
    s.layouts.push_back(SavedLayout{"bad \xFF byte", at("/c"), false});
    s.layouts.push_back(SavedLayout{"Target", at("/d"), false});
    s.active = 3;
    const std::string text = format_layouts_ini(s);
    EXPECT_TRUE(base::is_valid_utf8(text));
    const LayoutStore back = parse_layouts_ini(text);
    // Each repair keeps a block readable. A line feed would end the name early, so it becomes a
    // space. A blank name would leave a bare "layout" line, which is no header, so it gets a
    // default name. The invalid byte becomes U+FFFD so that the file stays UTF-8.
    EXPECT_EQ(names(back), (std::vector<std::string>{"first second", "Layout", "bad \uFFFD byte", "Target"}));
    // If one of the three blocks before it were lost, Target would no longer be at index 3.
    EXPECT_EQ(back.active, 3u);
}

TEST(LayoutsIni, SkippedTabsKeepLayoutsValid) {
    LayoutStore s;
    // A path with a line feed cannot stand on a single T line, so this tab is skipped. It is the
    // only tab of its pane, and the layout must still come back valid and active, with a start
    // page tab in its place.
    s.insert_named("Broken path", at("/a\nb"));
    s.set_active(0);
    const LayoutStore back = parse_layouts_ini(format_layouts_ini(s));
    ASSERT_EQ(back.layouts.size(), 1u);
    EXPECT_EQ(back.active, 0u);
    EXPECT_EQ(back.layouts[0].node.root.leaf()->tabs[0].location, Location{StartPageLocation{}});
}

TEST(LayoutsIni, CrlfAndMegabyteLines) {
    // A carriage return is put before each line feed, and the result must read as the same store
    // as the original text.
    std::string crlf;
    for (char c : settings_golden("layouts_library.ini")) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    EXPECT_EQ(parse_layouts_ini(crlf), parse_layouts_ini(settings_golden("layouts_library.ini")));
    // The same 1,048,576 characters serve as a layout name, which must be kept whole, and as a
    // stray line after the block, which must be ignored.
    const std::string big(1 << 20, 'n');
    const LayoutStore s = parse_layouts_ini("active 0\nlayout " + big + "\n" + BODY + big + "\n");
    ASSERT_EQ(s.layouts.size(), 1u);
    EXPECT_EQ(s.layouts[0].name, big);
    EXPECT_EQ(s.active, 0u);
}

TEST(LayoutsIni, MalformedFilesFailCleanly) {
    const fs::path dir = fs::path(FOLVIN_TEST_DATA) / "malformed" / "layouts";
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().filename().string());
        // What these files should contain after reading is not fixed, so the check is only that
        // the result is stable.
        expect_stable(read_file(entry.path()));
        ++count;
    }
    // Without this, an empty folder would let the test pass with nothing read.
    EXPECT_GT(count, 0u);
}

// ---- The file ----

// Each test has its own settings folder and an empty layout store.
struct LayoutsFile : SettingsTest {
    // folder() is asked only after the base SetUp has run. The store is global, so it is emptied
    // before the test and again in TearDown, or the layouts of one test would show up in the next.
    void SetUp() override {
        SettingsTest::SetUp();
        folder_ = folder();
        LAYOUT_STORE.write(LayoutStore{});
    }
    void TearDown() override {
        LAYOUT_STORE.write(LayoutStore{});
        SettingsTest::TearDown();
    }
    fs::path folder_;
};

TEST_F(LayoutsFile, SavedOnlyWhenDirty) {
    // Writing the store directly does not set LAYOUTS_DIRTY, so the first save must do nothing and
    // not even create the file.
    LAYOUT_STORE.write(parse_layouts_ini(settings_golden("layouts_library.ini")));
    save_layouts_if_dirty();
    EXPECT_FALSE(fs::exists(folder_ / "layouts.ini"));
    LAYOUTS_DIRTY.store(true);
    save_layouts_if_dirty();
    // The save clears the flag itself, which is why the later edit stays unwritten until something
    // sets it again.
    EXPECT_FALSE(LAYOUTS_DIRTY.load());
    EXPECT_EQ(read_file(folder_ / "layouts.ini"), settings_golden("layouts_library.ini"));

    // Not dirty: an edit in memory is not written.
    LAYOUT_STORE.with_write([](LayoutStore& s) { s.insert_named("New", at("/n")); });
    save_layouts_if_dirty();
    EXPECT_EQ(read_file(folder_ / "layouts.ini"), settings_golden("layouts_library.ini"));
}

TEST_F(LayoutsFile, LoadReplacesTheStoreAndSetsTheTitle) {
    LanguageGuard en(1);
    // A layout left in memory shows that loading replaces the store and does not add to it, even
    // when there is no file.
    LAYOUT_STORE.with_write([](LayoutStore& s) { s.insert_named("Stale", at("/s")); });
    load_layouts_ini();  // no file: empty store
    EXPECT_EQ(layout_count(), 0u);
    EXPECT_EQ(window_title(), "folvin");

    fs::create_directories(folder_);
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before it is loaded.
    std::ofstream(folder_ / "layouts.ini", std::ios::binary) << settings_golden("layouts_library.ini");
    load_layouts_ini();
    EXPECT_EQ(layout_count(), 3u);
    // The title takes the name of the active layout, index 1 in this file. With no active layout
    // it is the program name alone, as above.
    EXPECT_EQ(window_title(), "写作 notes \u2014 folvin");
    EXPECT_EQ(LAYOUT_STORE.read().change_counter, 0u);

    // A file that is not UTF-8 counts as absent.
    std::ofstream(folder_ / "layouts.ini", std::ios::binary | std::ios::trunc) << "layout \xFF\n" << BODY;
    // The bad byte is in the only layout line, so no layout can come from this text, and the three
    // loaded before must be gone as well.
    load_layouts_ini();
    EXPECT_EQ(layout_count(), 0u);
}

TEST_F(LayoutsFile, InterruptedSaveKeepsThePreviousFile) {
    LayoutStore old_store = parse_layouts_ini(settings_golden("layouts_library.ini"));
    LAYOUT_STORE.write(old_store);
    LAYOUTS_DIRTY.store(true);
    save_layouts_if_dirty();
    const std::string before = read_file(folder_ / "layouts.ini");
    ASSERT_EQ(before, settings_golden("layouts_library.ini"));

    LayoutStore next = old_store;
    next.insert_named("Another", at("/another"));
    const std::string text = format_layouts_ini(next);
    // Replaces the write step with one that fails at once, the way a disk error would, so the save
    // has to give up before it touches the real file.
    const WriteFn failing = [](int, const void*, std::size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    EXPECT_FALSE(save_file_atomically(folder_, LAYOUTS_FILE, text, failing));
    EXPECT_EQ(read_file(folder_ / "layouts.ini"), before);

    // This does only the first half of a save: the new text is in the temporary file and
    // layouts.ini is still the old one. The load below must read the old file and ignore the
    // leftover.
    ASSERT_TRUE(write_temp_file(folder_, LAYOUTS_FILE, text));  // killed before the rename
    EXPECT_EQ(read_file(folder_ / "layouts.ini"), before);
    load_layouts_ini();
    EXPECT_EQ(names(LAYOUT_STORE.read()), names(old_store));

    LAYOUT_STORE.write(next);
    LAYOUTS_DIRTY.store(true);
    // The leftover temporary file must not stop the next save from going through.
    save_layouts_if_dirty();
    load_layouts_ini();
    EXPECT_EQ(names(LAYOUT_STORE.read()), names(next));
}

TEST_F(LayoutsFile, ExitWithoutActiveLayoutChangesNothing) {
    // The exit sequence's share: replace the active layout, mark dirty only when the counter moved.
    LayoutStore s = parse_layouts_ini(settings_golden("layouts_library.ini"));
    s.active.reset();
    LAYOUT_STORE.write(s);
    const LayoutNode captured = at("/captured");
    // The counter is compared inside the same write call as the replacement, so the flag depends
    // on this change alone. With no active layout nothing is replaced, the counter stays as it was
    // and the flag stays clear.
    LAYOUT_STORE.with_write([&](LayoutStore& st) {
        const auto before = st.change_counter;
        if (st.active) st.replace_at(*st.active, captured);
        if (st.change_counter != before) LAYOUTS_DIRTY.store(true);
    });
    EXPECT_FALSE(LAYOUTS_DIRTY.load());
    save_layouts_if_dirty();
    // No file may appear: an exit without an active layout has nothing to store.
    EXPECT_FALSE(fs::exists(folder_ / "layouts.ini"));
}

}  // namespace
}  // namespace folvin::test
