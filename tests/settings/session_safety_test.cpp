// session.ini against damaged input, unwritable locations and interrupted saves.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "settings/session.h"
#include "settings/settings_values.h"
#include "session_test_helpers.h"
#include "settings_fixture.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

using namespace folvin::settings;
namespace fs = std::filesystem;

// Checks that the session code copes with paths that do not fit the line format, with damaged or
// oversized text, and with saves that stop half-way. The first tests build layouts with one_leaf
// and compare the written body, and the damaged-input tests feed raw text to parse_session_ini.
// Several of those end in expect_stable, which holds the shared rule that whatever can be read
// must also be written in a form that reads back. The SessionFile tests work on session.ini in the
// settings folder.
LayoutNode one_leaf(std::vector<TabSpec> tabs, std::size_t active) { return layout_of(std::move(tabs), active); }

// Parsing, writing and parsing again must settle: the second text equals the first.
void expect_stable(std::string_view text) {
    auto first = parse_session_ini(text);
    // Rejecting the text is an acceptable result, so callers that expect a tree must check that
    // themselves.
    if (!first) return;
    const std::string once = format_session_ini(*first);
    // Invalid UTF-8 may appear in the output only when the input already contained it.
    EXPECT_TRUE(base::is_valid_utf8(once) || !base::is_valid_utf8(text));
    auto second = parse_session_ini(once);
    ASSERT_TRUE(second) << "a written session must read back";
    // Compared with the first written text, not with the input, because the first pass may clamp
    // or drop values.
    EXPECT_EQ(format_session_ini(*second), once);
}

// ---- Locations the writer must not put into a line ----

TEST(SessionSafety, LineBreaksInPathsSkipTheirTabs) {
    const LayoutNode node = one_leaf({tab_at(fs::path("/a\nb")), tab_at(fs::path("/ok")), tab_at(fs::path("/c\rd")),
                                      tab_at(fs::path("/ok2"))},
                                     2);
    // A line break in a path would cut its T line in two, so those tabs are left out and the L
    // line counts 2. The active tab 2 is itself skipped, and the next written tab, /ok2, takes
    // over as index 1.
    const std::string body = body_of(node);
    EXPECT_EQ(body, "focused 0\nL 1 2\nT list name asc mixed /ok\nT list name asc mixed /ok2\n");
    auto back = parse_session_ini(format_session_ini(node));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->root.leaf()->tabs.size(), 2u);
}

TEST(SessionSafety, ActiveTabFollowsSkippedTabs) {
    struct Case {
        std::size_t active;
        std::size_t written;
    };
    // Tabs: ok0, bad, ok1, bad.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {9, 1}};
    for (const Case& c : cases) {
        const LayoutNode node = one_leaf({tab_at(fs::path("/ok0")), tab_at(fs::path("/x\n")),
                                          tab_at(fs::path("/ok1")), tab_at(fs::path("/y\r"))},
                                         c.active);
        const std::string body = body_of(node);
        // "focused 0" and its line break take 10 characters, so the search from there finds the
        // end of the L line.
        EXPECT_EQ(body.substr(0, body.find('\n', 10)), "focused 0\nL " + std::to_string(c.written) + " 2")
            << c.active;
    }
}

TEST(SessionSafety, LeafWithoutWritableTabKeepsItsPlaceAsStartPage) {
    TabSpec bad = tab_at(fs::path("/x\ny"));
    bad.view = ViewMode::icon_grid;
    bad.icon_size_class = 2;
    LeafSpec l;
    // Neither tab can be written, one for its line break and one for its trailing space. Dropping
    // the leaf would leave the split with one child and make the file unreadable, so a @Welcome
    // tab takes its place and keeps the first tab's view.
    l.tabs = {bad, tab_at(fs::path("/trailing "))};
    LayoutNode node;
    node.focused = 1;
    node.root = PaneSpec::make_split(SplitOrientation::side_by_side, 0.5f, PaneSpec::make_leaf(l),
                                     PaneSpec::make_leaf(LeafSpec{{tab_at(fs::path("/keep"))}}));
    EXPECT_EQ(body_of(node),
              "focused 1\nS H 0.5\nL 0 1\nT icons-large name asc mixed @Welcome\n"
              "L 0 1\nT list name asc mixed /keep\n");
    // A leaf without any tab is written the same way instead of as an invalid leaf.
    node.root.split()->first->leaf()->tabs.clear();
    auto back = parse_session_ini(format_session_ini(node));
    ASSERT_TRUE(back);
    EXPECT_EQ(leaf_count(back->root), 2u);
}

TEST(SessionSafety, UnwritableLocationsTable) {
    struct Case {
        std::string path;
        bool writable;
    };
    // Trailing white space would be trimmed on reading, and a path spelled like a special location
    // would come back as that location. "@Tag:five" is allowed because it has no number and so
    // reads as a path.
    const Case cases[] = {
        {"/plain", true},
        {"/with space/in it", true},
        {" /leading space", true},
        {"/trailing space ", false},
        {"/trailing tab\t", false},
        {"/trailing ideographic space\u3000", false},
        {"/line\nfeed", false},
        {"/carriage\rreturn", false},
        {"@Welcome", false},
        {"@ThisPC", false},
        {"@Tag:5", false},
        {"@Tag:five", true},
        {"/not utf8 \xFF\xFE", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_writable_location(fs::path(c.path)), c.writable) << c.path;
        if (!c.writable) continue;
        const LayoutNode node = one_leaf({tab_at(fs::path(c.path))}, 0);
        auto back = parse_session_ini(format_session_ini(node));
        ASSERT_TRUE(back) << c.path;
        const auto* p = std::get_if<fs::path>(&back->root.leaf()->tabs[0].location);
        ASSERT_TRUE(p) << c.path;
        // Bytes that are not UTF-8 are replaced on writing, so such a path reads back as a path
        // but not as the same one.
        if (base::is_valid_utf8(c.path)) {
            EXPECT_EQ(p->native(), c.path);
        }
    }
    EXPECT_TRUE(is_writable_location(ThisPcLocation{}));
    EXPECT_TRUE(is_writable_location(fs::path()));
}

TEST(SessionSafety, NonUtf8PathIsWrittenAsReplacementCharacters) {
    const LayoutNode node = one_leaf({tab_at(fs::path("/caf\xE9/x"))}, 0);
    const std::string text = format_session_ini(node);
    EXPECT_TRUE(base::is_valid_utf8(text));
    EXPECT_NE(text.find("T list name asc mixed /caf\uFFFD/x\n"), std::string::npos);
}

// ---- Damaged input ----

TEST(SessionSafety, CrlfFileReadsLikeLf) {
    const std::string lf = settings_golden("session_nested.ini");
    std::string crlf;
    for (char c : lf) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    auto a = parse_session_ini(lf);
    auto b = parse_session_ini(crlf);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(*a, *b);
}

TEST(SessionSafety, EveryTruncationFailsCleanlyOrReadsAWholeTree) {
    const std::string text = settings_golden("session_nested.ini");
    // Start of the last tab record, whose leading line break is included in the match.
    const std::size_t last_tab = text.rfind("\nT ");
    ASSERT_NE(last_tab, std::string::npos);
    for (std::size_t n = 0; n <= text.size(); ++n) {
        const std::string cut = text.substr(0, n);
        auto node = parse_session_ini(cut);
        // Before the last tab record the tree is incomplete; cutting inside it keeps a shorter
        // location or, at its very start, leaves the last leaf one record short.
        if (n <= last_tab + 2) {
            EXPECT_FALSE(node) << n;
        }
        expect_stable(cut);
    }
}

TEST(SessionSafety, MegabyteLines) {
    const std::string big(1 << 20, 'x');
    // A huge location is just a path.
    auto node = parse_session_ini("focused 0\nL 0 1\nT list name asc mixed /" + big + "\n");
    ASSERT_TRUE(node);
    const auto* p = std::get_if<fs::path>(&node->root.leaf()->tabs[0].location);
    ASSERT_TRUE(p);
    // The extra character is the slash in front.
    EXPECT_EQ(p->native().size(), big.size() + 1);
    // A huge comment is skipped; a huge unknown line where a node belongs invalidates the tree.
    EXPECT_TRUE(parse_session_ini("#" + big + "\nL 0 1\nT list name asc mixed /x\n"));
    EXPECT_FALSE(parse_session_ini("focused 0\n" + big + "\nL 0 1\nT list name asc mixed /x\n"));
    // A huge L line with a megabyte of tokens.
    std::string tokens;
    for (int i = 0; i < 100000; ++i) tokens += " z=1";
    EXPECT_TRUE(parse_session_ini("L 0 1" + tokens + "\nT list name asc mixed /x\n"));
    // The text is not a number, so the split has no ratio and parsing fails without a tree.
    expect_stable("S H " + big + "\n");
}

// Every split has a leaf as its first child and the next split as its second, so a depth of n
// gives n + 1 leaves.
std::string chain_of_splits(std::size_t depth) {
    std::string s = "focused 0\n";
    for (std::size_t i = 0; i < depth; ++i) s += "S H 0.5\nL 0 1\nT list name asc mixed /a\n";
    s += "L 0 1\nT list name asc mixed /b\n";
    return s;
}

TEST(SessionSafety, DeepNestingIsBounded) {
    // Splits whose first child is the next split: depth grows by one per split.
    const auto first_child_chain = [](std::size_t depth) {
        std::string s;
        for (std::size_t i = 0; i < depth; ++i) s += "S V 0.5\n";
        // Nodes are listed parent first, so the splits come in one run and the leaves that fill
        // them follow, one more than there are splits.
        for (std::size_t i = 0; i <= depth; ++i) s += "L 0 1\nT list name asc mixed /a\n";
        return s;
    };
    EXPECT_TRUE(parse_session_ini(first_child_chain(MAX_SPLIT_DEPTH)));
    EXPECT_FALSE(parse_session_ini(first_child_chain(MAX_SPLIT_DEPTH + 1)));
    // The reader has to stop at the limit: following 200000 levels by recursion could exhaust the
    // stack.
    EXPECT_FALSE(parse_session_ini(first_child_chain(200000)));
    // Second-child chains nest just as deep.
    EXPECT_TRUE(parse_session_ini(chain_of_splits(MAX_SPLIT_DEPTH)));
    EXPECT_FALSE(parse_session_ini(chain_of_splits(MAX_SPLIT_DEPTH + 1)));
    auto deep = parse_session_ini(chain_of_splits(MAX_SPLIT_DEPTH));
    ASSERT_TRUE(deep);
    EXPECT_EQ(body_of(*deep), chain_of_splits(MAX_SPLIT_DEPTH));
}

TEST(SessionSafety, LeafAndTabCountsAreBounded) {
    // A balanced tree with more leaves than a window can hold.
    const auto balanced = [](int levels) {
        std::string s;
        // A lambda has no name for itself, so it receives itself as an argument to recurse.
        const auto rec = [&](auto&& self, int l) -> void {
            if (l == 0) {
                s += "L 0 1\nT list name asc mixed /a\n";
                return;
            }
            s += "S H 0.5\n";
            self(self, l - 1);
            self(self, l - 1);
        };
        rec(rec, levels);
        return s;
    };
    // The level counts below are chosen for this limit, so changing it stops the build here
    // instead of failing obscurely.
    static_assert(MAX_LEAVES == 1024);
    // Ten levels give 2^10 = 1024 leaves, exactly the limit, and eleven give 2048.
    auto ok = parse_session_ini(balanced(10));
    ASSERT_TRUE(ok);
    EXPECT_EQ(leaf_count(ok->root), MAX_LEAVES);
    EXPECT_FALSE(parse_session_ini(balanced(11)));

    std::string many = "L 3000 3000\n";
    for (int i = 0; i < 3000; ++i) many += "T list name asc mixed /t" + std::to_string(i) + "\n";
    auto node = parse_session_ini(many);
    ASSERT_TRUE(node);
    // Surplus tabs are dropped without losing the leaf, and the active index 3000 is then clamped
    // to the last tab kept.
    EXPECT_EQ(node->root.leaf()->tabs.size(), MAX_TABS_PER_LEAF);
    EXPECT_EQ(node->root.leaf()->active, MAX_TABS_PER_LEAF - 1);

    // A huge tab count with few lines fails at once instead of looping.
    EXPECT_FALSE(parse_session_ini("L 0 18446744073709551615\nT list name asc mixed /x\n"));
}

TEST(SessionSafety, MalformedFilesFailCleanly) {
    const fs::path dir = fs::path(FOLVIN_TEST_DATA) / "malformed" / "session";
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().filename().string());
        const std::string bytes = read_file(entry.path());
        expect_stable(bytes);
        ++count;
    }
    // An empty folder would let the loop pass without having checked anything.
    EXPECT_GT(count, 0u);
}

// ---- The file ----

using SessionFile = SettingsTest;

TEST_F(SessionFile, SaveAndLoadThroughTheSettingsFolder) {
    auto folder = config_folder();
    ASSERT_TRUE(folder);
    EXPECT_FALSE(load_session_ini());
    auto node = parse_session_ini(settings_golden("session_nested.ini"));
    ASSERT_TRUE(node);
    save_session_ini(*node);
    EXPECT_EQ(read_file(*folder / "session.ini"), settings_golden("session_nested.ini"));
    auto back = load_session_ini();
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *node);
}

TEST_F(SessionFile, BrokenFilesFallBack) {
    auto folder = config_folder();
    ASSERT_TRUE(folder);
    // The stream below does not create folders, and no save has run in this test.
    fs::create_directories(*folder);
    // In order: no text, no tree, one record fewer than announced, and a byte that is not UTF-8.
    // The loader refuses that last file instead of replacing the byte.
    const std::string bad[] = {"", "schema 1\n", "schema 1\nfocused 0\nL 0 2\nT list name asc mixed /x\n",
                               "focused 0\nL 0 1\nT list name asc mixed /caf\xE9\n"};
    for (const std::string& text : bad) {
        {
            // The temporary stream closes at the end of the statement, so the text is in the file
            // before it is loaded.
            std::ofstream(*folder / "session.ini", std::ios::binary | std::ios::trunc) << text;
        }
        EXPECT_FALSE(load_session_ini()) << text;
    }
}

TEST_F(SessionFile, ByteOrderMarkFromAnEditorIsIgnored) {
    // An editor that puts a byte-order mark in front must not cost the whole session.
    save_session_ini(layout_at("/srv/work"));
    auto folder = config_folder();
    ASSERT_TRUE(folder);
    const std::string saved = test::read_file(*folder / "session.ini");
    // The second text has no schema line, so there the mark stands directly before "focused" and
    // must not become part of that word.
    for (const std::string& text : std::vector<std::string>{saved, "focused 0\nL 0 1\nT list name asc mixed /srv/work\n"}) {
        {
            std::ofstream(*folder / "session.ini", std::ios::binary | std::ios::trunc) << "\xEF\xBB\xBF" << text;
        }
        EXPECT_EQ(load_session_ini(), layout_at("/srv/work")) << text;
    }
}

TEST_F(SessionFile, InterruptedSaveKeepsThePreviousFile) {
    auto folder = config_folder();
    ASSERT_TRUE(folder);
    auto old_node = parse_session_ini(settings_golden("session_single.ini"));
    ASSERT_TRUE(old_node);
    save_session_ini(*old_node);
    const std::string before = read_file(*folder / "session.ini");
    ASSERT_EQ(before, settings_golden("session_single.ini"));

    auto new_node = parse_session_ini(settings_golden("session_nested.ini"));
    ASSERT_TRUE(new_node);
    const std::string text = format_session_ini(*new_node);

    // A write that fails half-way.
    std::size_t calls = 0;
    const WriteFn failing = [&](int fd, const void* data, std::size_t size) -> ssize_t {
        // The first call really writes half of the data and reports it. The saver therefore has to
        // continue after a short write and then meets the disk-full error, with a partial file
        // behind it.
        if (calls++ == 0) return ::write(fd, data, size / 2);
        errno = ENOSPC;
        return -1;
    };
    EXPECT_FALSE(save_file_atomically(*folder, SESSION_FILE, text, failing));
    EXPECT_EQ(read_file(*folder / "session.ini"), before);
    ASSERT_TRUE(load_session_ini());
    EXPECT_EQ(*load_session_ini(), *old_node);

    // A process killed after the write, before the rename.
    ASSERT_TRUE(write_temp_file(*folder, SESSION_FILE, text));
    EXPECT_EQ(read_file(*folder / "session.ini"), before);
    // The complete new text is left under the temporary name, and the loader must go on reading
    // session.ini.
    EXPECT_EQ(read_file(*folder / "session.ini.tmp"), text);
    EXPECT_EQ(*load_session_ini(), *old_node);

    // The next save completes and replaces it.
    save_session_ini(*new_node);
    EXPECT_EQ(*load_session_ini(), *new_node);
}

}  // namespace
}  // namespace folvin::test
