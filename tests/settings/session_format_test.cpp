// The session body: model ⇄ text, golden files, and the reader's rules per line kind.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "settings/session.h"
#include "settings/settings_values.h"
#include "session_test_helpers.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

using namespace folvin::settings;
namespace fs = std::filesystem;

// Checks the session text in both directions, with LayoutNode values written by format_session_ini
// or body_of and text read by parse_session_ini, by parse_body or by the parsers for single words.
// parse_body filters the text through meaningful_lines and hands the result to the body reader.
// Many reader cases go from text to a node and back to text, so one expected string shows what was
// clamped, defaulted or dropped. The golden files fix the exact text, so a change to a word, an
// order or a default shows up here first.
std::optional<LayoutNode> parse_body(std::string_view text) {
    base::MeaningfulLines lines = base::meaningful_lines(text);
    return parse_layout_body(lines);
}

TabSpec tab(Location loc, ViewMode view = ViewMode::details) { return tab_at(std::move(loc), view); }

// The workspace that tests/data/settings/session_nested.ini describes.
LayoutNode nested_layout() {
    LeafSpec left;
    left.active = 1;
    left.column_order = {ColumnKind::size, ColumnKind::modified, ColumnKind::type, ColumnKind::folders,
                         ColumnKind::files};
    left.widths = ColumnWidthsSpec{900, 300, {120, 100, 60, 60, 80}};
    left.tabs.push_back(tab(fs::path("/home/user/My Documents")));
    TabSpec icons = tab(ThisPcLocation{}, ViewMode::icon_grid);
    icons.icon_size_class = 2;
    icons.sort_key = SortKey::modified;
    icons.sort_order = SortOrder::descending;
    icons.grouping = Grouping::folders_first;
    // The panel is shown with a side and size away from the defaults r and 280, so its D line has
    // to carry every field.
    icons.detail_off = false;
    icons.detail_side = GallerySide::left;
    icons.detail_size = 300;
    left.tabs.push_back(icons);
    TabSpec cols = tab(StartPageLocation{}, ViewMode::column_view);
    cols.sort_key = SortKey::type;
    cols.grouping = Grouping::files_first;
    left.tabs.push_back(cols);

    LeafSpec top;
    TabSpec g1 = tab(fs::path("/srv/photos"), ViewMode::gallery);
    g1.filmstrip_side = GallerySide::left;
    g1.sort_key = SortKey::size;
    g1.sort_order = SortOrder::descending;
    g1.info_hidden = true;
    g1.info_side = GallerySide::top;
    g1.info_size = 240;
    g1.filmstrip_size = 80;
    g1.filmstrip_floating = true;
    top.tabs.push_back(g1);
    // The panel fields keep their defaults here, so this gallery tab is written without a G line,
    // unlike the one before it.
    TabSpec g2 = tab(TagLocation{7}, ViewMode::gallery);
    g2.sort_key = SortKey::folders;
    g2.grouping = Grouping::folders_first;
    top.tabs.push_back(g2);

    // The location is the rest of the line, so the single and the double space inside the path
    // must both survive.
    TabSpec xl = tab(fs::path("/tmp/a b  c"), ViewMode::icon_grid);
    xl.icon_size_class = 3;
    xl.sort_key = SortKey::files;

    LayoutNode node;
    node.focused = 2;
    // A third has no short decimal form. The writer must print enough digits for the reader to get
    // an equal node back.
    node.root = PaneSpec::make_split(
        SplitOrientation::side_by_side, 0.3333333f, PaneSpec::make_leaf(left),
        PaneSpec::make_split(SplitOrientation::stacked, 0.6f, PaneSpec::make_leaf(top), leaf_of({xl})));
    return node;
}

TEST(SessionFormat, NestedGoldenFileMatchesModelBothWays) {
    const std::string text = settings_golden("session_nested.ini");
    ASSERT_FALSE(text.empty());
    const LayoutNode expected = nested_layout();
    // Writer and reader are each compared with the same fixed file. A plain round trip would miss
    // a mistake that both of them make in the same way.
    EXPECT_EQ(format_session_ini(expected), text);
    auto parsed = parse_session_ini(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, expected);
    EXPECT_EQ(leaf_count(parsed->root), 3u);
}

TEST(SessionFormat, SingleDefaultTabIsThreeBodyLines) {
    LayoutNode node;
    node.root = leaf_of({TabSpec{}});
    // A default tab is a list of This PC, sorted by name, ascending and mixed. Its detail panel is
    // at the defaults, so no D line follows.
    EXPECT_EQ(body_of(node), "focused 0\nL 0 1\nT list name asc mixed @ThisPC\n");
    EXPECT_EQ(format_session_ini(node), settings_golden("session_single.ini"));
}

TEST(SessionFormat, RoundTripKeepsEveryViewSetting) {
    // Every view word, sort key, direction, grouping, panel mode and side.
    LeafSpec leaf;
    const ViewMode views[] = {ViewMode::details, ViewMode::icon_grid, ViewMode::gallery, ViewMode::column_view};
    // Runs on across the views, 4 views times 6 sort keys, so it ends at 24. As the tag number it
    // gives every tab its own location, and its remainders vary the other fields.
    std::uint32_t n = 0;
    for (ViewMode v : views) {
        // The cast relies on the sort keys being numbered 0 to 5 without a gap.
        for (std::uint8_t k = 0; k < 6; ++k) {
            TabSpec t = tab(TagLocation{n}, v);
            t.sort_key = static_cast<SortKey>(k);
            t.sort_order = (n % 2) ? SortOrder::descending : SortOrder::ascending;
            t.grouping = static_cast<Grouping>(n % 3);
            const auto side = static_cast<GallerySide>(n % 4);
            // Fields are set just for the views whose lines carry them. A value on another view
            // would not be written, and the comparison after reading would fail.
            if (v == ViewMode::icon_grid) t.icon_size_class = static_cast<std::uint8_t>(n % 4);
            if (v == ViewMode::gallery) {
                t.filmstrip_side = side;
                t.info_hidden = n % 2;
                t.info_side = static_cast<GallerySide>((n + 1) % 4);
                // Gallery tabs have n from 12 to 17, so this gives 152 to 157. The sizes are whole
                // numbers because the writer rounds them, and a fraction would not come back.
                t.info_size = 140.0f + static_cast<float>(n);
                t.filmstrip_size = 44.0f + static_cast<float>(n);
                t.filmstrip_floating = (n % 3) == 0;
            }
            if (v == ViewMode::details || v == ViewMode::icon_grid) {
                // Even n turns the panel off, yet its side and size must still come back. The
                // sizes 200 to 211 are away from the default 280, so the D line is written for
                // hidden panels too.
                t.detail_off = (n % 2) == 0;
                t.detail_side = side;
                t.detail_size = 200.0f + static_cast<float>(n);
            }
            leaf.tabs.push_back(t);
            ++n;
        }
    }
    // Points at the last gallery tab and lies inside the 24 tabs, so the reader has no reason to
    // clamp it.
    leaf.active = 17;
    LayoutNode node;
    node.root = PaneSpec::make_leaf(leaf);
    node.focused = 0;
    const std::string text = format_session_ini(node);
    auto back = parse_session_ini(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, node);
    EXPECT_EQ(format_session_ini(*back), text);
}

TEST(SessionFormat, ZoomLevelsMapToSizeClassesAndBack) {
    // The lowest zoom level of each size class, indexed by class.
    const int firsts[] = {0, 1, 6, 11};
    for (int level = 0; level <= MAX_ICON_ZOOM; ++level) {
        const std::uint8_t cls = icon_size_class(level);
        EXPECT_EQ(cls, level == 0 ? 0 : level <= 5 ? 1 : level <= 10 ? 2 : 3) << level;
        // Going back gives the first level of the class, not the level that was saved: level 8 is
        // class 2, which returns as level 6.
        EXPECT_EQ(first_zoom_of_size_class(cls), firsts[cls]);
    }
}

TEST(SessionFormat, LocationsReadAndWrite) {
    struct Case {
        std::string text;
        Location loc;
    };
    // Text that is not an exact special form falls back to a path instead of failing. A tag number
    // has to fit 32 bits, so 4294967295 is a tag and 4294967296 is a path. A leading plus is
    // accepted, but a space or trailing letters are not, and the words are case-sensitive.
    const Case cases[] = {
        {"@ThisPC", ThisPcLocation{}},
        {"", ThisPcLocation{}},
        {"@Welcome", StartPageLocation{}},
        {"@Tag:0", TagLocation{0}},
        {"@Tag:4294967295", TagLocation{4294967295u}},
        {"@Tag:+12", TagLocation{12}},
        {"@Tag:4294967296", fs::path("@Tag:4294967296")},
        {"@Tag:abc", fs::path("@Tag:abc")},
        {"@Tag:12x", fs::path("@Tag:12x")},
        {"@Tag: 1", fs::path("@Tag: 1")},
        {"@welcome", fs::path("@welcome")},
        {"/home/a b/ c", fs::path("/home/a b/ c")},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_location(c.text), c.loc) << c.text;
    EXPECT_EQ(location_text(TagLocation{42}), "@Tag:42");
    // An empty path is written as This PC, which matches how an empty location is read.
    EXPECT_EQ(location_text(fs::path()), "@ThisPC");
    EXPECT_EQ(location_text(fs::path("/x/y z")), "/x/y z");
}

TEST(SessionFormat, WriterLeavesOutDefaultPanelLines) {
    TabSpec details = tab(fs::path("/a"));
    details.detail_size = 280.4f;  // within 0.5 of the default
    TabSpec gallery = tab(fs::path("/b"), ViewMode::gallery);
    // Rounds to the default 220, as 64.3 below rounds to 64. The comparison has to allow for
    // rounding, or a G line holding nothing but defaults would be written.
    gallery.info_size = 219.6f;
    gallery.filmstrip_size = 64.3f;
    gallery.detail_off = false;  // not written for a gallery
    TabSpec columns = tab(fs::path("/c"), ViewMode::column_view);
    columns.detail_off = false;  // column view writes neither line
    columns.info_hidden = true;
    TabSpec shown = tab(fs::path("/d"));
    // This one field differs from the default, and that is enough for a D line with mode, side and
    // size.
    shown.detail_off = false;
    LayoutNode node;
    node.root = leaf_of({details, gallery, columns, shown});
    EXPECT_EQ(body_of(node),
              "focused 0\nL 0 4\n"
              "T list name asc mixed /a\n"
              "T gallery name asc mixed /b\n"
              "T columns name asc mixed /c\n"
              "T list name asc mixed /d\nD pin r 280\n");
}

TEST(SessionFormat, WriterRoundsSizesAndWidths) {
    TabSpec g = tab(fs::path("/g"), ViewMode::gallery);
    g.info_size = 300.5f;
    // NaN has no integer form, so it is written as 0.
    g.filmstrip_size = NAN;
    LeafSpec leaf;
    leaf.tabs = {g};
    // Halves round up: 100.5 becomes 101, while 70.49 becomes 70 and 812.6 becomes 813.
    leaf.widths = ColumnWidthsSpec{812.6f, 250.2f, {100.5f, 90, 60, 60, 70.49f}};
    LayoutNode node;
    // A NaN ratio is written as 0.5, the same even split the reader makes of the word nan.
    node.root = PaneSpec::make_split(SplitOrientation::stacked, NAN, PaneSpec::make_leaf(leaf), leaf_of({TabSpec{}}));
    EXPECT_EQ(body_of(node),
              "focused 0\nS V 0.5\n"
              "L 0 1 w=813,250,101,90,60,60,70\n"
              "T gallery name asc mixed /g\nG pin r 301 0 docked\n"
              "L 0 1\nT list name asc mixed @ThisPC\n");
}

TEST(SessionFormat, WriterDropsWidthsTheReaderWouldDrop) {
    LeafSpec leaf;
    leaf.tabs = {TabSpec{}};
    // One width that is not positive drops the whole w= token, because the reader would reject a
    // list containing a zero.
    leaf.widths = ColumnWidthsSpec{0, 250, {100, 90, 60, 60, 70}};  // never sized
    LayoutNode node;
    node.root = PaneSpec::make_leaf(leaf);
    EXPECT_EQ(body_of(node), "focused 0\nL 0 1\nT list name asc mixed @ThisPC\n");
    // The test for zero has to come after rounding: 0.3 is positive but would be written as 0.
    node.root.leaf()->widths = ColumnWidthsSpec{800, 250, {100, 0.3f, 60, 60, 70}};  // one rounds to 0
    EXPECT_EQ(body_of(node), "focused 0\nL 0 1\nT list name asc mixed @ThisPC\n");
}

// ---- Reader rules ----

struct ReadCase {
    const char* name;
    std::string body;      // after "focused 0"
    std::string expected;  // the body as written back, or "" for an invalid tree
};

// Each row is read and then written back, so the expected text shows both what the reader kept and
// what the writer leaves out. The G line after a list tab is an example: it does not break the
// leaf, but it is missing from the output because G lines are written for gallery tabs.
TEST(SessionFormat, ReaderRulesTable) {
    // A valid tab line shared by the rows, so that a row differs from good input in one point.
    const std::string t = "T list name asc mixed /x\n";
    // Damage to the structure loses the tree: a bad orientation, an unreadable ratio, a missing
    // child or a bad count. Damage to a value is repaired or ignored: ratios clamp to 0.05 to
    // 0.95, the active index clamps to the last tab, and bad o= or w= tokens vanish alone. A bad
    // tab line still uses up one of the announced records, so "L 0 3" with one bad line is written
    // back as "L 0 2". Panel lines update field by field, so "D pin l 100" followed by "D off"
    // gives "D off l 100".
    const ReadCase cases[] = {
        {"ratio above range clamps", "S H 1.5\nL 0 1\n" + t + "L 0 1\n" + t,
         "S H 0.95\nL 0 1\n" + t + "L 0 1\n" + t},
        {"ratio below range clamps", "S V -3\nL 0 1\n" + t + "L 0 1\n" + t,
         "S V 0.05\nL 0 1\n" + t + "L 0 1\n" + t},
        {"huge ratio clamps", "S V 1e300\nL 0 1\n" + t + "L 0 1\n" + t, "S V 0.95\nL 0 1\n" + t + "L 0 1\n" + t},
        {"NaN ratio is an even split", "S H nan\nL 0 1\n" + t + "L 0 1\n" + t,
         "S H 0.5\nL 0 1\n" + t + "L 0 1\n" + t},
        {"NaN ratio any case", "S H NaN\nL 0 1\n" + t + "L 0 1\n" + t, "S H 0.5\nL 0 1\n" + t + "L 0 1\n" + t},
        {"infinite ratio clamps", "S H -inf\nL 0 1\n" + t + "L 0 1\n" + t, "S H 0.05\nL 0 1\n" + t + "L 0 1\n" + t},
        {"ratio with spaces", "S H    0.25  \nL 0 1\n" + t + "L 0 1\n" + t, "S H 0.25\nL 0 1\n" + t + "L 0 1\n" + t},
        {"bad orientation", "S X 0.5\nL 0 1\n" + t + "L 0 1\n" + t, ""},
        {"lower-case orientation", "S h 0.5\nL 0 1\n" + t + "L 0 1\n" + t, ""},
        {"split without ratio", "S H\nL 0 1\n" + t + "L 0 1\n" + t, ""},
        {"split with bad ratio", "S H half\nL 0 1\n" + t + "L 0 1\n" + t, ""},
        {"split missing second child", "S H 0.5\nL 0 1\n" + t, ""},
        {"split with bad child", "S H 0.5\nL 0 1\n" + t + "Q\n", ""},
        {"active index clamps", "L 5 2\n" + t + "T list name asc mixed /y\n",
         "L 1 2\n" + t + "T list name asc mixed /y\n"},
        {"bad tab line is a dropped record", "L 0 3\nT list name up mixed /bad\n" + t + "T list size asc mixed /y\n",
         "L 0 2\n" + t + "T list size asc mixed /y\n"},
        {"too few records", "L 0 2\n" + t, ""},
        {"no valid tab", "L 0 1\nT nope name asc mixed /x\n", ""},
        {"zero tabs", "L 0 0\n", ""},
        {"missing tab count", "L 0\n" + t, ""},
        {"bad tab count", "L 0 x\n" + t, ""},
        {"negative active", "L -1 1\n" + t, ""},
        {"overflowing count", "L 0 18446744073709551616\n" + t, ""},
        {"plus sign counts", "L +0 +1\n" + t, "L 0 1\n" + t},
        {"unknown leaf token ignored", "L 0 1 zoom=3 o=\n" + t, "L 0 1\n" + t},
        {"leaf tokens split at runs of spaces", "L  0 \t 1   o=files,size,date,type,folders\n" + t,
         "L 0 1 o=files,size,date,type,folders\n" + t},
        {"order naming date twice ignored", "L 0 1 o=date,date,type,folders,files\n" + t, "L 0 1\n" + t},
        {"order with four keys ignored", "L 0 1 o=size,date,type,folders\n" + t, "L 0 1\n" + t},
        {"order with unknown key ignored", "L 0 1 o=size,date,type,folders,name\n" + t, "L 0 1\n" + t},
        {"widths with six numbers dropped", "L 0 1 w=900,300,120,100,60,60\n" + t, "L 0 1\n" + t},
        {"widths with a zero dropped", "L 0 1 w=900,300,0,100,60,60,80\n" + t, "L 0 1\n" + t},
        {"widths with NaN dropped", "L 0 1 w=900,300,nan,100,60,60,80\n" + t, "L 0 1\n" + t},
        {"widths with eight numbers dropped", "L 0 1 w=900,300,1,100,60,60,80,5\n" + t, "L 0 1\n" + t},
        {"later widths token wins", "L 0 1 w=900,300,120,100,60,60,80 w=1\n" + t, "L 0 1\n" + t},
        {"fractional widths", "L 0 1 w=900.4,300,120,100,60,60,80.6\n" + t, "L 0 1 w=900,300,120,100,60,60,81\n" + t},
        {"tab without location is This PC", "L 0 1\nT list name asc mixed\n",
         "L 0 1\nT list name asc mixed @ThisPC\n"},
        {"tab words are case-sensitive", "L 0 1\nT List name asc mixed /x\n", ""},
        {"tab with three words", "L 0 1\nT list name asc\n", ""},
        {"double space before a word", "L 0 1\nT list  name asc mixed /x\n", ""},
        {"location keeps inner spaces", "L 0 1\nT list name asc mixed  /a  b\n",
         "L 0 1\nT list name asc mixed  /a  b\n"},
        {"gallery line after a list tab is kept", "L 0 1\n" + t + "G off l 300 90 float\n", "L 0 1\n" + t},
        {"gallery line fields", "L 0 1\nT gallery-top name asc mixed /x\nG auto l 300 90 float\n",
         "L 0 1\nT gallery-top name asc mixed /x\nG pin l 300 90 float\n"},
        {"gallery line partial", "L 0 1\nT gallery name asc mixed /x\nG off\n",
         "L 0 1\nT gallery name asc mixed /x\nG off r 220 64 docked\n"},
        {"gallery unknown words keep fields", "L 0 1\nT gallery name asc mixed /x\nG maybe q big nan sideways\n",
         "L 0 1\nT gallery name asc mixed /x\n"},
        {"gallery huge size saturates", "L 0 1\nT gallery name asc mixed /x\nG pin r 1e30\n",
         "L 0 1\nT gallery name asc mixed /x\nG pin r 2147483647 64 docked\n"},
        {"later detail line wins", "L 0 1\n" + t + "D pin l 100\nD off\n", "L 0 1\n" + t + "D off l 100\n"},
        {"detail and gallery lines interleave", "L 0 2\n" + t + "D pin\nG off\nD pin t\n" + t,
         "L 0 2\n" + t + "D pin t 280\n" + t},
        {"detail infinite size ignored", "L 0 1\n" + t + "D pin b inf\n", "L 0 1\n" + t + "D pin b 280\n"},
        {"G line after a dropped tab is a record", "L 0 2\nT bad\nG off\n" + t, ""},
        {"unknown node line", "X 1\n", ""},
        {"empty body", "", ""},
        {"lines after the tree are not read", "L 0 1\n" + t + "L 0 1\n" + t + "garbage\n", "L 0 1\n" + t},
        {"comments and blank lines skipped", "\n# c\nL 0 1\n\n   # c2\n" + t, "L 0 1\n" + t},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The focused line is added here, so the rows hold the tree alone.
        auto node = parse_body("focused 0\n" + c.body);
        // An empty string can stand for failure because a body that was read is never written as
        // empty text.
        if (c.expected.empty()) {
            EXPECT_FALSE(node);
            continue;
        }
        ASSERT_TRUE(node);
        EXPECT_EQ(body_of(*node), "focused 0\n" + c.expected);
    }
}

TEST(SessionFormat, GalleryLineAfterDroppedTabCountsAsRecord) {
    // "T bad" and "G off" are two dropped records; the third record is the good tab.
    auto node = parse_body("L 0 3\nT bad\nG off\nT gallery name asc mixed /x\n");
    ASSERT_TRUE(node);
    const LeafSpec* leaf = node->root.leaf();
    ASSERT_TRUE(leaf);
    ASSERT_EQ(leaf->tabs.size(), 1u);
    // The "G off" line came before the good tab, so it must not hide that tab's info panel.
    EXPECT_FALSE(leaf->tabs[0].info_hidden);
}

TEST(SessionFormat, ViewWordsGiveClassAndSide) {
    struct Case {
        const char* word;
        ViewMode view;
        std::uint8_t cls;
        GallerySide side;
    };
    // One word carries the view together with its size class or filmstrip side. Where a word names
    // neither, the fields stay at class 0 and bottom, so plain "gallery" means a strip at the
    // bottom.
    const Case cases[] = {
        {"list", ViewMode::details, 0, GallerySide::bottom},
        {"icons", ViewMode::icon_grid, 0, GallerySide::bottom},
        {"icons-medium", ViewMode::icon_grid, 1, GallerySide::bottom},
        {"icons-large", ViewMode::icon_grid, 2, GallerySide::bottom},
        {"icons-xlarge", ViewMode::icon_grid, 3, GallerySide::bottom},
        {"gallery", ViewMode::gallery, 0, GallerySide::bottom},
        {"gallery-top", ViewMode::gallery, 0, GallerySide::top},
        {"gallery-left", ViewMode::gallery, 0, GallerySide::left},
        {"gallery-right", ViewMode::gallery, 0, GallerySide::right},
        {"columns", ViewMode::column_view, 0, GallerySide::bottom},
    };
    for (const Case& c : cases) {
        auto t = parse_tab_line(std::string("T ") + c.word + " name asc mixed /p");
        ASSERT_TRUE(t) << c.word;
        EXPECT_EQ(t->view, c.view) << c.word;
        EXPECT_EQ(t->icon_size_class, c.cls) << c.word;
        EXPECT_EQ(t->filmstrip_side, c.side) << c.word;
    }
    // An unknown size suffix rejects the line instead of falling back to plain icons.
    EXPECT_FALSE(parse_tab_line("T icons-huge name asc mixed /p"));
}

TEST(SessionFormat, FocusedLine) {
    const std::string tree = "L 0 1\nT list name asc mixed /x\n";
    struct Case {
        std::string focused;
        std::size_t expected;
    };
    // A bad or missing number reads as 0 and the tree is still used, unlike a bad number on an L
    // line. The value is not checked against the tree either: 3 and 7 are kept although there is
    // one leaf, so code using it must expect an index past the last leaf.
    const Case cases[] = {
        {"focused 3\n", 3},
        {"focused   7  \n", 7},
        {"focused x\n", 0},
        {"focused -1\n", 0},
        {"focused 99999999999999999999999\n", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        auto node = parse_body(c.focused + tree);
        ASSERT_TRUE(node) << c.focused;
        EXPECT_EQ(node->focused, c.expected) << c.focused;
    }
}

TEST(SessionFormat, SchemaLineIsSkippedWhateverItsNumber) {
    auto node = parse_session_ini("schema 99\nfocused 1\nL 0 1\nT list name asc mixed /x\n");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->focused, 1u);
    EXPECT_TRUE(parse_session_ini("L 0 1\nT list name asc mixed /x\n"));
    // One schema line is skipped. The second stands where the tree should begin and is an unknown
    // node line.
    EXPECT_FALSE(parse_session_ini("schema 1\nschema 1\nL 0 1\nT list name asc mixed /x\n"));
}

TEST(SessionFormat, SingleTokenParsers) {
    EXPECT_EQ(parse_split_orientation("H"), SplitOrientation::side_by_side);
    EXPECT_EQ(parse_split_orientation("V"), SplitOrientation::stacked);
    EXPECT_EQ(parse_split_orientation("v"), std::nullopt);
    EXPECT_EQ(parse_panel_mode("pin"), true);
    // "auto" is accepted on reading, but the table above shows that it is written back as "pin".
    EXPECT_EQ(parse_panel_mode("auto"), true);
    EXPECT_EQ(parse_panel_mode("off"), false);
    EXPECT_EQ(parse_panel_mode("Pin"), std::nullopt);
    // The position in each of these arrays is the enum's number, so reordering an enum without its
    // words fails here.
    const char* sides[] = {"b", "t", "l", "r"};
    const char* columns[] = {"date", "type", "folders", "files", "size"};
    for (std::uint8_t i = 0; i < 4; ++i) {
        EXPECT_EQ(parse_side(sides[i]), static_cast<GallerySide>(i));
        EXPECT_EQ(side_word(static_cast<GallerySide>(i)), sides[i]);
    }
    for (std::uint8_t i = 0; i < 5; ++i) {
        EXPECT_EQ(parse_column_key(columns[i]), static_cast<ColumnKind>(i));
        EXPECT_EQ(column_key_word(static_cast<ColumnKind>(i)), columns[i]);
    }
    EXPECT_EQ(parse_side("bottom"), std::nullopt);
    // The same column is called "date" in the column order but "modified" as a sort key, and the
    // two sets of words do not mix.
    EXPECT_EQ(parse_column_key("modified"), std::nullopt);
    // Sort keys have their own order, with name first and size last, so their numbers differ from
    // the column numbers.
    const char* keys[] = {"name", "modified", "type", "folders", "files", "size"};
    for (std::uint8_t i = 0; i < 6; ++i) EXPECT_EQ(parse_sort_key(keys[i]), static_cast<SortKey>(i));
    EXPECT_EQ(parse_grouping("foldersfirst"), Grouping::folders_first);
    EXPECT_EQ(parse_grouping("filesfirst"), Grouping::files_first);
    EXPECT_EQ(parse_sort_order("desc"), SortOrder::descending);
}

TEST(SessionFormat, TrimAndSplitUseUnicodeWhiteSpace) {
    EXPECT_EQ(base::trim_text("\u3000 a b\t\r"), "a b");
    // The bytes C2 A0 are a no-break space, and E2 80 80 below is another Unicode space, so
    // trimming has to decode characters rather than test single bytes.
    EXPECT_EQ(base::trim_text("\xC2\xA0x\xC2\xA0"), "x");
    EXPECT_EQ(base::trim_text("\xE2\x80\x80"), "");
    // A byte that is not valid UTF-8 is no white space, so trimming stops at it and the spaces
    // inside stay.
    EXPECT_EQ(base::trim_text("\xFF a \xFF"), "\xFF a \xFF");
    // The em space separates like a plain one, and a run of spaces yields no empty token.
    const auto tok = base::split_whitespace(" a\u2003b  c ");
    ASSERT_EQ(tok.size(), 3u);
    EXPECT_EQ(tok[1], "b");
    // The literal is split because a hex escape would otherwise swallow the following b as another
    // digit. The cut-off sequence E2 82 becomes one replacement character, while the three
    // surrogate bytes below become one each.
    EXPECT_EQ(base::lossy_utf8("a\xFF" "b\xE2\x82"), "a\uFFFD" "b\uFFFD");
    EXPECT_EQ(base::lossy_utf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // a surrogate is not text
}

}  // namespace
}  // namespace folvin::test
