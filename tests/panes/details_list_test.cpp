// Drawing of the details list as display-list items: row labels, fills, check boxes and badges,
// expanders, cells and usage bars, the header's sort arrow, hover and grip bars; and the leaf's
// own steps (lone start page, missing-location notice, veil, side panel placement).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "panes/details_list.h"
#include "panes/leaf_emit.h"
#include "panes/start_page.h"
#include "settings/settings_values.h"
#include "ui/draw_primitives.h"
#include "ui/fake_labels.h"

namespace folvin::panes {
namespace {

namespace fs = std::filesystem;
using test::entry_of;
using test::fake_label;

// Builds a file entry under /data and leaves its modification time unset, so its date cell reads
// "-". Tests may put a slash in the name: "docs/in1" gives the path /data/docs/in1 while the name
// keeps the prefix.
files::FileEntry file(std::string name, uint64_t size) {
    files::FileEntry e;
    // The path has to be built before the name is moved away on the next line; in the other order
    // it would be put together from a moved-from string.
    e.path = "/data/" + name;
    e.name = std::move(name);
    e.type_text = "File";
    e.size = size;
    return e;
}
// The default argument is a statistics value without its complete flag, which stands for a folder
// still being counted; std::nullopt stands for no statistics at all. Both show an ellipsis in the
// count cells, but only complete zero statistics take the expander away from a folder.
files::FileEntry folder(std::string name, std::optional<files::FolderStats> stats = files::FolderStats{}) {
    files::FileEntry e;
    e.path = "/data/" + name;
    e.name = std::move(name);
    e.type_text = "Folder";
    e.is_dir = true;
    e.stats = stats;
    return e;
}
// The arguments are free bytes first and total second, the order DriveInfo is filled in. Swapping
// them would turn a drive that is 90 % used into one that reports more free space than it has.
files::FileEntry drive(std::string name, uint64_t free, uint64_t total) {
    files::FileEntry e;
    e.path = "/mnt/" + name;
    e.name = std::move(name);
    e.type_text = "Local Disk";
    e.is_dir = true;
    e.drive = files::DriveInfo{"ext4", free, total};
    return e;
}

// Owns the labels that drawing refers to. LeafLabels holds pointers into this same object, so a
// copied or moved Labels would still point at the members of its source; the fixture keeps one as
// a member and hands out only the address of its leaf.
struct Labels {
    render::TextLabel plus = fake_label("+"), close = fake_label("x"), left = fake_label("<"), right = fake_label(">"),
                      up = fake_label("^"), down = fake_label("v"), tri_down = fake_label("V"),
                      tri_right = fake_label(">"), ellipsis = fake_label("."), check = fake_label("c"),
                      name = fake_label("Name"), slash = fake_label("/");
    // A header label is "H" and a digit, so two glyphs, and a digit label is one glyph. Tests that
    // count header glyphs or compute the badge width depend on these lengths.
    std::array<render::TextLabel, 10> headers, digits;
    LeafLabels leaf;
    Labels() {
        for (int i = 0; i < 10; ++i) {
            headers[i] = fake_label("H" + std::to_string(i));
            digits[i] = fake_label(std::to_string(i));
        }
        // The pointers are taken after the loop has filled the arrays, but the order is not
        // critical: they refer to the arrays themselves, so a label replaced later in a test is
        // seen by the next draw.
        leaf = LeafLabels{&plus, &close, &left, &right, &up, &down, &tri_down, &tri_right, &ellipsis, &check, &name,
                          &headers, &digits, &slash};
    }
};

// Sets up a details list with fixed metrics, fake labels and a numbered theme, then draws it into
// a FrameBuilder whose rects, glyphs and icons the tests read back. Nothing is rendered: a drawn
// item is recognised by its theme entry and its exact position.
struct DetailsDrawing : ::testing::Test {
    test::FakeShaper fake;
    // Initialised from the member above it, so fake has to stay declared first: members are
    // constructed in declaration order.
    ui::TextShaper text = fake.table();
    Labels labels;
    // With this theme entry_of() can turn a drawn colour back into its theme index, which is how
    // the tests tell a focus fill from a selection fill or a stripe at the same place.
    const settings::ThemeColors theme = test::numbered_theme();
    const ui::PaneMetrics m = ui::PaneMetrics::make(30);  // header 62..84, rows from 84

    // The settings are process-wide, so what another test left behind would shift the pixel
    // positions and texts expected here. At these values a row is 22 px high.
    void SetUp() override {
        settings::FONT_SIZE = 14.0f;
        settings::SPACING = 1.0f;
        settings::LANGUAGE = 1;
        settings::ZEBRA_STRIPES = false;
    }
    // Puts back what single tests change: the stripes of the fill test and the tab modes of the
    // leaf hit test. It runs after a failed ASSERT too, which a reset at the end of the test body
    // would not.
    void TearDown() override {
        settings::ZEBRA_STRIPES = false;
        settings::TAB_WIDTH_MODE = 0;
        settings::TAB_OVERFLOW = 1;
    }

    // Makes a leaf with id 3, 900 px wide, whose Name cell spans 12 to 212. Hover states and the
    // batch-rename callback have to name id 3 to apply to it.
    PaneLeaf leaf_of(fs::path location, std::vector<files::FileEntry> entries) {
        Tab t = Tab::make(text, std::move(location), std::move(entries));
        t.sort_key = settings::SortKey::name;
        PaneLeaf l = PaneLeaf::make(3, std::move(t), 900);
        l.name_column_width = 200;
        // Labels are built here for the rows that exist now. A test that changes the rows
        // afterwards, by expanding a folder for instance, has to call ensure_row_labels again
        // before it draws.
        ensure_row_labels(l.active_tab(), text, 0, l.active_tab().rows.size());
        return l;
    }

    // Draws the list alone into a content area at the origin, 900 px wide with no bottom reserve,
    // so the rows area runs from 84 to h. No services are passed; tests that need icons or the
    // batch-rename callback fill their own DetailsDraw.
    ui::FrameBuilder draw(const PaneLeaf& leaf, const PaneHover& hover = {}, float h = 300) {
        ui::FrameBuilder b = ui::FrameBuilder::make(1000, 400);
        DetailsDraw d;
        d.tab = &leaf.active_tab();
        d.leaf = &leaf;
        d.content = ContentRect{0, 0, 900, h, 0};
        d.hover = &hover;
        d.labels = &labels.leaf;
        draw_details_list(b, d, m, theme);
        return b;
    }

    // The top of a row in an unscrolled list: row 2 starts at 84 + 44 = 128. With a scroll offset
    // the tests work the position out themselves.
    float row_top(std::size_t i) const { return 84.0f + 22.0f * float(i); }
};

// The rects of one theme entry.
std::vector<render::RectItem> rects_of(const ui::FrameBuilder& b, int entry) {
    std::vector<render::RectItem> out;
    // Draw order is kept, so when rows are painted from top to bottom the first rect returned
    // belongs to the topmost row with that fill. Only layer 0 is searched.
    for (const auto& r : b.layers[0].rects) {
        if (entry_of(r.color) == entry) out.push_back(r);
    }
    return out;
}

// Finds a row by name in the view's order, which differs from the order of entries: rows are
// sorted and refer to entries by index. An unknown name fails the test without stopping it and
// gives row 0, so what follows still has a valid index as long as there are rows.
std::size_t row_of(const Tab& t, std::string_view name) {
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
        if (t.entries[t.rows[i].entry].name == name) return i;
    }
    ADD_FAILURE() << name;
    return 0;
}

TEST_F(DetailsDrawing, RowLabels) {
    struct Case {
        files::FileEntry entry;
        std::array<std::string, 5> cells;  // type, folders, files, size (2..6 less the date)
    };
    // Sizes use a factor of 1024 and one decimal: 1234 bytes give 1.2 KB and 2048 give 2.0 KB,
    // while the count 1500 is shortened by thousands to 1.5k. A folder without finished statistics
    // shows ellipses, but a folder link stays blank. A drive with a total of 0 shows dashes for
    // free and total.
    const Case cases[] = {
        {file("a.txt", 1234), {"File", "", "", "1.2 KB"}},
        {folder("waiting"), {"Folder", "\u2026", "\u2026", "\u2026"}},
        {folder("none", std::nullopt), {"Folder", "\u2026", "\u2026", "\u2026"}},
        {[] {
             files::FileEntry link = folder("link", std::nullopt);
             link.folder_link = true;
             return link;
         }(),
         {"Folder", "", "", ""}},
        {folder("done", files::FolderStats{3, 1500, 2048, true}), {"Folder", "3", "1.5k", "2.0 KB"}},
        {drive("disk", 0, 0), {"ext4", "\u2014", "\u2014", ""}},
        {drive("big", 1024, 4096), {"ext4", "1.0 KB", "4.0 KB", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.name);
        const EntryLabels l = build_row_labels(text, c.entry, "");
        EXPECT_EQ(l.cells[0].text, c.entry.name);
        const std::size_t from = c.entry.drive ? 3 : 3;
        // Cell 0 is the name and cell 2 the date, so the four compared texts begin at cell 3:
        // type, folders, files and size.
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(l.cells[from + i].text, c.cells[i]) << i;
        // A drive row uses the cells differently: its type text takes the date's place in cell 2,
        // the file system stands in cell 3, then free and total space. The last cell stays empty
        // because the usage bar is drawn there.
        if (c.entry.drive) {
            EXPECT_EQ(l.cells[2].text, "Local Disk");
        }
    }
    EXPECT_EQ(build_row_labels(text, file("x", 0), "").cells[2].text, "-") << "no time";

    // Only missing labels are built.
    PaneLeaf l = leaf_of("/data", {file("a", 1), file("b", 2), file("c", 3)});
    Tab& t = l.active_tab();
    // With the cache emptied, the range 1 to 10 is cut to the three rows there are and builds rows
    // 1 and 2. The next call then finds only row 0 missing, and the third finds nothing to do.
    t.entry_labels.clear();
    EXPECT_EQ(ensure_row_labels(t, text, 1, 10), 2u);
    EXPECT_EQ(ensure_row_labels(t, text, 0, 3), 1u);
    EXPECT_EQ(ensure_row_labels(t, text, 0, 3), 0u);
}

// The suffix is the item's parent folder relative to the listed location: empty for a direct
// child, "sub/deeper" two levels down. A trailing slash on the location makes no difference, the
// root works as a base, and a path outside the location gets no suffix.
TEST_F(DetailsDrawing, ParentSuffix) {
    EXPECT_EQ(parent_suffix_text("/data", "/data/a.txt"), "");
    EXPECT_EQ(parent_suffix_text("/data", "/data/sub/deeper/a.txt"), " \u25b8 sub/deeper");
    EXPECT_EQ(parent_suffix_text("/data/", "/data/sub/a.txt"), " \u25b8 sub");
    EXPECT_EQ(parent_suffix_text("/", "/etc/a"), " \u25b8 etc");
    EXPECT_EQ(parent_suffix_text("/data", "/elsewhere/a"), "");
}

TEST_F(DetailsDrawing, FillsFocusOverSelectionOverHover) {
    PaneLeaf l = leaf_of("/data", {file("a", 1), file("b", 2), file("c", 3), file("d", 4), file("e", 5)});
    Tab& t = l.active_tab();
    // b is focused and selected, and must come out once with the focus fill, not a second time as
    // a selected row. c is selected and hovered, d only selected, and a and e have no fill.
    t.focus = fs::path("/data/b");
    t.selection.insert("/data/b");
    t.selection.insert("/data/c");
    t.selection.insert("/data/d");
    t.hovered_row = 2;  // c: selected and hovered
    ui::FrameBuilder b = draw(l);
    const auto focused = rects_of(b, 2), selected = rects_of(b, 4), hovered = rects_of(b, 1);
    ASSERT_EQ(focused.size(), 1u);
    EXPECT_EQ(focused[0].y, row_top(1));
    EXPECT_EQ(focused[0].radius, 4);
    ASSERT_EQ(selected.size(), 2u) << "c (hovered) and d";
    EXPECT_EQ(selected[0].y, row_top(2));
    EXPECT_EQ(selected[0].radius, 4) << "a selected row under the pointer takes the hover radius";
    EXPECT_EQ(selected[1].radius, 0) << "runs of selected rows join";
    EXPECT_EQ(selected[1].x, 4);
    // The fill is inset by 4 px on both sides of the 900 px content: 900 − 2 × 4 = 892.
    EXPECT_EQ(selected[1].w, 892);
    EXPECT_TRUE(hovered.empty());

    // Focused and hovered: entry 3. A plain hovered row: entry 1.
    t.hovered_row = 1;
    // Row 1 is b, still focused, so focus and hover together have an entry of their own instead of
    // one hiding the other.
    EXPECT_EQ(rects_of(draw(l), 3).size(), 1u);
    t.hovered_row = 0;
    EXPECT_EQ(rects_of(draw(l), 1).size(), 1u);

    // Zebra stripes on odd rows without another fill: e (index 4) is even, so only none... a is
    // hovered; with the pointer gone, the odd row without fill is none (b, d are filled).
    t.hovered_row.reset();
    // A stripe shows only on a row without another fill, so selection and focus are cleared first.
    // Of the five rows 0 to 4, the odd ones 1 and 3 are then striped.
    t.selection.clear();
    t.focus.reset();
    settings::ZEBRA_STRIPES = true;
    const auto stripes = rects_of(draw(l), 0);
    ASSERT_EQ(stripes.size(), 2u);
    EXPECT_EQ(stripes[0].y, row_top(1));
    EXPECT_EQ(stripes[1].y, row_top(3));
}

TEST_F(DetailsDrawing, FillsClampToTheRowsArea) {
    std::vector<files::FileEntry> many;
    // Counting from 100 keeps the numbers at three digits, so sorting by name leaves the files in
    // creation order and f105 is row 5.
    for (int i = 0; i < 30; ++i) many.push_back(file("f" + std::to_string(100 + i), 1));
    PaneLeaf l = leaf_of("/data", std::move(many));
    Tab& t = l.active_tab();
    // Row 0 now spans 73 to 95. The part above 84 would run into the header, so the fill has to
    // start at 84 and keep 95 − 84 = 11 px.
    t.list_scroll = 11;  // row 0 half above the rows top
    t.focus = fs::path("/data/f100");
    const auto fill = rects_of(draw(l, {}, 200), 2);
    ASSERT_EQ(fill.size(), 1u);
    EXPECT_EQ(fill[0].y, 84);
    EXPECT_EQ(fill[0].h, 11);
    // The last visible row is cut at h − reserve.
    t.list_scroll = 0;
    t.focus = fs::path("/data/f105");  // 84 + 110 = 194 .. 216, cut at 200
    const auto cut = rects_of(draw(l, {}, 200), 2);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].h, 6);
}

// The icon and the check box share one slot in the row. A selected row shows a ticked box, a row
// with the pointer on that slot shows an empty one, and other rows show their icon.
TEST_F(DetailsDrawing, CheckBoxTakesThePlaceOfTheIcon) {
    PaneLeaf l = leaf_of("/data", {file("a", 1), file("b", 2), file("c", 3)});
    Tab& t = l.active_tab();
    t.selection.insert("/data/a");
    t.hovered_row = 1;
    // Hovering the row is not enough: this flag says that the pointer is on the check-box part of
    // it. Without it b would keep its icon and two icons would be drawn.
    t.hovered_part = true;  // the pointer on b's check box: an empty box
    LeafServices svc;
    // A slot for whatever key is asked means that a row without an icon lost it to a check box,
    // not to an icon that has yet to load.
    svc.icon_slot = [](const files::IconKey&) { return std::optional<uint32_t>(9); };
    ui::FrameBuilder b = ui::FrameBuilder::make(1000, 400);
    DetailsDraw d;
    d.tab = &t;
    d.leaf = &l;
    d.content = ContentRect{0, 0, 900, 300, 0};
    d.services = &svc;
    d.labels = &labels.leaf;
    draw_details_list(b, d, m, theme);
    EXPECT_EQ(b.layers[0].icons.size(), 1u) << "only c keeps its icon";
    // The Name cell starts at 12, the expander takes 16 px and the box sits 5 px further in, at
    // 33. The header's select-all box lies at the same x, so the loop below counts it too.
    const float box_x = 12 + 16 + 5;
    int checked = 0, empty = 0;
    for (const auto& r : b.layers[0].rects) {
        if (r.x != box_x || r.w != 14) continue;
        // Entry 29 is the fill of a ticked box and entry 9 that of an empty one. Only one of three
        // rows is selected, so the header's box counts as empty.
        checked += entry_of(r.color) == 29;
        empty += entry_of(r.color) == 9;
    }
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(empty, 2) << "b's box and the header's select-all box";
    EXPECT_EQ(b.layers[0].icons[0].x, 12 + 16 + 4);
    EXPECT_EQ(b.layers[0].icons[0].y, std::round(row_top(2) + 3));
}

// While the batch-rename dialog is open over the leaf, a selected row it does not hold (made or renamed
// meanwhile) shows its icon, not a ticked box; elsewhere every selected row is ticked.
TEST_F(DetailsDrawing, OnlyTheBatchRenameRowsAreTickedWhileItsDialogIsOpen) {
    PaneLeaf l = leaf_of("/data", {file("a", 1), file("b", 2), file("c", 3)});
    Tab& t = l.active_tab();
    for (const char* p : {"/data/a", "/data/b", "/data/c"}) t.selection.insert(p);
    // The first pass has no dialog; the second has it open over leaf 3, the id that leaf_of gives.
    for (const std::optional<std::uint32_t> dialog_leaf : {std::optional<std::uint32_t>(), std::optional<std::uint32_t>(3)}) {
        SCOPED_TRACE(dialog_leaf ? "the dialog open over the leaf" : "no dialog");
        LeafServices svc;
        svc.icon_slot = [](const files::IconKey&) { return std::optional<uint32_t>(9); };
        // The answer has three states: nullopt means no dialog is open over this leaf, so the
        // selection alone decides; true or false says whether the dialog holds that row. Returning
        // false instead of nullopt would untick the selected rows of a leaf without a dialog.
        svc.batch_rename_holds = [&](uint32_t leaf_id, std::string_view path) -> std::optional<bool> {
            if (!dialog_leaf || *dialog_leaf != leaf_id) return std::nullopt;
            return path != "/data/b";
        };
        ui::FrameBuilder b = ui::FrameBuilder::make(1000, 400);
        DetailsDraw d;
        d.tab = &t;
        d.leaf = &l;
        d.content = ContentRect{0, 0, 900, 300, 0};
        d.services = &svc;
        d.labels = &labels.leaf;
        draw_details_list(b, d, m, theme);
        int ticked = 0;
        // Without the dialog a, b, c and the header's box are ticked, which makes 4. With it b
        // drops out and 3 remain: the header's box still follows the selection, which covers the
        // three rows.
        for (const auto& r : b.layers[0].rects) ticked += r.x == 12 + 16 + 5 && r.w == 14 && entry_of(r.color) == 29;
        EXPECT_EQ(ticked, dialog_leaf ? 3 : 4) << "the rows' boxes, and the header's select-all box";
        EXPECT_EQ(b.layers[0].icons.size(), dialog_leaf ? 1u : 0u) << "b shows its icon";
    }
}

TEST_F(DetailsDrawing, CountBadgeAndExpander) {
    // Two folders with zero counts that differ in the complete flag: docs might still hold
    // something, while empty is known to hold nothing and so gets no expander.
    PaneLeaf l = leaf_of("/data", {folder("docs"), folder("empty", files::FolderStats{0, 0, 0, true}), file("z", 1)});
    Tab& t = l.active_tab();
    t.ingest_children_chunk("/data/docs", {file("docs/in1", 1), file("docs/in2", 1)}, true);
    for (auto& e : t.entries) {
        if (e.name == "docs/in1" || e.name == "docs/in2") e.path = "/data/docs/" + std::string(e.name.substr(5));
    }
    t.selection.insert("/data/docs/in1");
    t.selection.insert("/data/docs/in2");
    // The children were added and selected behind the view's back, so the rows are rebuilt and
    // missing labels filled in before anything is drawn. docs is not expanded, so in1 and in2 have
    // no rows yet.
    t.rebuild_view();
    ensure_row_labels(t, text, 0, t.rows.size());
    const std::size_t docs = row_of(t, "docs");

    // Ticked check boxes use the same entry 29 as the badge, so the corner radius has to tell the
    // two apart.
    auto badges = [&](const ui::FrameBuilder& b) {
        std::vector<render::RectItem> out;
        for (const auto& r : rects_of(b, 29)) {
            if (r.radius > 5.5f) out.push_back(r);
        }
        return out;
    };
    ui::FrameBuilder b = draw(l);
    const auto badge = badges(b);
    ASSERT_EQ(badge.size(), 1u);
    // width = "c" 8 + 1 + "2" 8 + 8; right end 2 px before the Name cell's end.
    EXPECT_EQ(badge[0].w, 25);
    // The Name cell ends at 212, which puts the badge at 212 − 2 − 25 = 185.
    EXPECT_EQ(badge[0].x, 12 + 200 - 2 - 25);
    EXPECT_EQ(badge[0].y, row_top(docs) + 4);
    // Expanders: docs has one (listed, not empty), "empty" has none (complete zero statistics).
    int arrows = 0;
    // Secondary text such as dates is drawn in entry 7 as well; only an expander starts at x 12,
    // the left edge of the Name cell.
    for (const auto& g : b.layers[0].glyphs) arrows += entry_of(g.color) == 7 && g.x == 12;
    EXPECT_EQ(arrows, 1);

    // Shown expanded: no badge; with a filter query the badge comes back.
    t.expanded.insert("/data/docs");
    t.rebuild_view();
    ensure_row_labels(t, text, 0, t.rows.size());
    EXPECT_TRUE(badges(draw(l)).empty());
    EXPECT_TRUE(row_shown_expanded(t, t.entries[t.rows[row_of(t, "docs")].entry]));
    // Both helpers look at the query itself: docs is still in the expanded set and the rows have
    // not been rebuilt, yet the folder no longer counts as shown expanded and loses its expander.
    t.filter_query = "d";
    EXPECT_FALSE(row_shown_expanded(t, t.entries[t.rows[0].entry]));
    EXPECT_FALSE(row_has_expander(t, 0)) << "no expander while filtering";
}

TEST_F(DetailsDrawing, CellsAlignment) {
    PaneLeaf l = leaf_of("/data", {folder("dir"), file("f", 1234)});
    Tab& t = l.active_tab();
    // Computed from the leaf's own order and widths, as the drawing does, so the expected
    // positions follow if the default widths change.
    const HeaderLayout h = header_layout(l.column_order, l.name_column_width, l.column_widths);
    ui::FrameBuilder b = draw(l);
    // The size "1.2 KB" (6 glyphs, 48 px) ends at the Size cell's right edge; "…" of the folder too.
    const HeaderCell size = *h.cell_of(ColumnKind::size);
    // The baseline lies three quarters down a 22 px row. Folders come first, so f is row 1 and its
    // baseline is 84 + 22 + 16.5 = 122.5; comparing with it keeps the glyphs of dir out of the
    // count.
    const float file_base = row_top(row_of(t, "f")) + 0.75f * 22;
    float rightmost = 0;
    int in_size = 0;
    for (const auto& g : b.layers[0].glyphs) {
        if (g.y == file_base && g.x >= size.x && g.x < size.right()) {
            ++in_size;
            rightmost = std::max(rightmost, g.x);
        }
    }
    EXPECT_EQ(in_size, 6);
    // A glyph's x is its left edge, so the last 8 px glyph of right-aligned text starts 8 px
    // before the cell's end.
    EXPECT_EQ(rightmost, size.right() - 8);
    // The date cell starts at cell x + 4, the secondary colour.
    const HeaderCell date = *h.cell_of(ColumnKind::modified);
    // f has no time, so its date is the single glyph "-", found by its exact start position.
    bool date_found = false;
    for (const auto& g : b.layers[0].glyphs) {
        if (g.y == file_base && g.x == date.x + 4) date_found = entry_of(g.color) == 7;
    }
    EXPECT_TRUE(date_found);

    // The statistics cell under the pointer is underlined in entry 6.
    PaneHover hover;
    // Leaf, row and column code have to match together before a cell is underlined. Changing only
    // the leaf id, as at the end of this test, is enough to make the line go away.
    hover.stat_leaf = l.id;
    hover.stat_row = row_of(t, "f");
    hover.stat_code = column_code(ColumnKind::size);
    const auto lines = rects_of(draw(l, hover), 6);
    ASSERT_EQ(lines.size(), 1u);
    // The underline is as wide as the text, not the cell: 6 glyphs × 8 px = 48, ending at the
    // cell's right edge.
    EXPECT_EQ(lines[0].x, size.right() - 48);
    EXPECT_EQ(lines[0].y, file_base + 2);
    hover.stat_leaf = l.id + 1;
    EXPECT_TRUE(rects_of(draw(l, hover), 6).empty()) << "another leaf's hover";
}

// The size column of a drive row holds a bar instead of text. a is half used, b has no size, c is
// exactly at the 90 % limit and d claims more free space than it has; subtracting d's free bytes
// from its smaller total would wrap around in unsigned arithmetic.
TEST_F(DetailsDrawing, DriveRowsUsageBars) {
    const uint64_t gb = 1ull << 30;
    // d reports more free bytes than its size: an empty bar, not a full one.
    PaneLeaf l = leaf_of("", {drive("a", 10 * gb, 100 * gb), drive("b", 0, 0), drive("c", 10 * gb, 100 * gb),
                              drive("d", 200 * gb, 100 * gb)});
    Tab& t = l.active_tab();
    t.entries[2].drive->free = 10 * gb;  // exactly 90 % used
    t.entries[0].drive->free = 50 * gb;  // 50 %
    ensure_row_labels(t, text, 0, t.rows.size());
    ui::FrameBuilder b = draw(l);
    // The track is drawn for the four drives, b included; only the filled part depends on usable
    // numbers.
    const auto tracks = rects_of(b, 8);
    ASSERT_EQ(tracks.size(), 4u);
    const HeaderLayout h = header_layout(l.column_order, l.name_column_width, l.column_widths);
    const HeaderCell used = *h.cell_of(ColumnKind::size);
    EXPECT_EQ(tracks[0].x, used.x + 6);
    EXPECT_EQ(tracks[0].w, used.width - 12);
    EXPECT_EQ(tracks[0].h, 3);
    // The fill changes from entry 29 to entry 31 when a drive is nearly full. c, with 90 of 100 GB
    // used, is already drawn in entry 31, so the limit itself counts as full.
    const auto half = rects_of(b, 29), full = rects_of(b, 31);
    std::vector<float> half_w;
    for (const auto& r : half) {
        // The height of 3 px picks out the bars, since other items such as ticked boxes share
        // entry 29.
        if (r.h == 3) half_w.push_back(r.w);
    }
    ASSERT_EQ(half_w.size(), 1u) << "the empty drive and the odd one show the track alone";
    EXPECT_FLOAT_EQ(half_w[0], (used.width - 12) / 2);
    ASSERT_EQ(full.size(), 1u);
    EXPECT_FLOAT_EQ(full[0].w, (used.width - 12) * 0.9f);

    // The drive header set.
    bool drive_header = false;
    for (const auto& g : b.layers[0].glyphs) drive_header |= g.glyph == 1 && g.y == 62 + 0.75f * 22 && g.x == used.x + 4;
    EXPECT_TRUE(drive_header);
}

TEST_F(DetailsDrawing, HeaderSortArrowHoverAndGrips) {
    PaneLeaf l = leaf_of("/data", {file("a", 1)});
    Tab& t = l.active_tab();
    const HeaderLayout h = header_layout(l.column_order, l.name_column_width, l.column_widths);
    // The header row starts at 62, so its text baseline is 62 + 16.5 = 78.5. Row text sits lower,
    // which keeps it out of the header checks.
    const float base = 62 + 0.75f * 22;
    auto glyph_xs = [&](const ui::FrameBuilder& b, uint32_t glyph_id) {
        std::vector<float> xs;
        for (const auto& g : b.layers[0].glyphs) {
            if (g.y == base && g.glyph == glyph_id) xs.push_back(g.x);
        }
        return xs;
    };
    // Sorted by name ascending: "^" ends 2 px before the Name cell's right edge.
    ui::FrameBuilder b = draw(l);
    bool arrow = false;
    // The Name cell ends at 212 and the arrow glyph is 8 px wide, so it starts at 212 − 2 − 8 =
    // 202.
    for (const auto& g : b.layers[0].glyphs) arrow |= g.y == base && g.x == h.name.right() - 2 - 8;
    EXPECT_TRUE(arrow);
    // Name label clipped to name width − 42 − 14: "Name" (32 px) fits in 144.
    EXPECT_GE(glyph_xs(b, 4).size(), 1u);

    // Sorted by size descending: the arrow in the Size cell.
    t.sort_key = settings::SortKey::size;
    t.ascending = false;
    const HeaderCell size = *h.cell_of(ColumnKind::size);
    arrow = false;
    const ui::FrameBuilder sb = draw(l);
    for (const auto& g : sb.layers[0].glyphs) arrow |= g.y == base && g.x == size.right() - 2 - 8;
    EXPECT_TRUE(arrow);

    // Cell hover and grip hover are separate fields and are drawn independently, so one draw can
    // check both: the Type cell's fill and the grip after Name.
    PaneHover hover;
    hover.header_leaf = l.id;
    hover.header_code = column_code(ColumnKind::type);
    hover.grip_leaf = l.id;
    hover.grip_code = kNameColumn;
    ui::FrameBuilder hb = draw(l, hover);
    const auto cell = rects_of(hb, 50);
    ASSERT_EQ(cell.size(), 1u);
    EXPECT_EQ(cell[0].x, h.cell_of(ColumnKind::type)->x);
    const auto grip = rects_of(hb, 53);
    ASSERT_EQ(grip.size(), 1u);
    // The gap between two cells is 12 px; a 2 px bar that starts 5 px into it stands in the
    // middle, here at 217 to 219.
    EXPECT_EQ(grip[0].x, h.name.right() + 5);
    EXPECT_EQ(grip[0].w, 2);
    // A running resize wins over the hovered grip and uses entry 54.
    hover.column_resize = std::make_pair(l.id, column_code(ColumnKind::files));
    ui::FrameBuilder rb = draw(l, hover);
    EXPECT_TRUE(rects_of(rb, 53).empty());
    ASSERT_EQ(rects_of(rb, 54).size(), 1u);
    EXPECT_EQ(rects_of(rb, 54)[0].x, h.cell_of(ColumnKind::files)->right() + 5);
    // Separators: after the Name cell and each column.
    EXPECT_EQ(rects_of(rb, 51).size(), 6u);
}

// A header cell tries its full text first, then the short form, then the short form cut with a
// dot. If Folders and Files would end up with the same cut text, neither is drawn, since the
// reader could not tell the two columns apart.
TEST_F(DetailsDrawing, ANarrowHeaderShowsItsShortFormOrGivesWayToAnotherCutAlike) {
    PaneLeaf l = leaf_of("/data", {file("a", 1)});
    std::array<render::TextLabel, 10> shorts = labels.headers;
    // The pointer refers to a local array, which outlives the draws below. The loop replaces its
    // labels in place and the next draw picks them up.
    labels.leaf.column_headers_short = &shorts;
    labels.headers[2] = fake_label("FOLDERS");  // 56 px; every fake character is 8 px wide
    labels.headers[3] = fake_label("FOLDERX");
    const float base = 62 + 0.75f * 22;
    // The glyphs drawn in a header cell.
    auto cell_glyphs = [&](const ui::FrameBuilder& b, ColumnKind k) {
        // The layout is computed on each call because the loop changes the column widths between
        // draws. The list is sorted by name, so no sort arrow adds a glyph to the two cells
        // counted here.
        const HeaderCell c = *header_layout(l.column_order, l.name_column_width, l.column_widths).cell_of(k);
        std::size_t n = 0;
        for (const auto& g : b.layers[0].glyphs) n += g.y == base && g.x >= c.x && g.x < c.right();
        return n;
    };
    struct Case {
        const char* folders_short;
        const char* files_short;
        float width;  // of both cells: the text gets width − 4
        std::size_t folders, files;  // glyphs drawn
    };
    // A cut form needs three glyphs, 24 px, which fits the room of 28, while a whole four-letter
    // short form needs 32 and does not. 32 px is also the least width a column can be set to, so
    // these are the tightest cells possible.
    const Case cases[] = {
        {"FLDR", "FILE", 72, 7, 7},  // room 68: both whole
        {"FLDR", "FILE", 40, 4, 4},  // room 36: the short forms whole
        {"FLDR", "FILE", 32, 3, 3},  // room 28: "FL." and "FI." read apart
        {"FLDR", "FLLE", 32, 0, 0},  // "FL." twice: both give way
        {"FLDR", "FIL", 32, 3, 3},   // "FL." and "FIL" whole
    };
    for (const Case& c : cases) {
        shorts[2] = fake_label(c.folders_short);
        shorts[3] = fake_label(c.files_short);
        l.column_widths.set_width(ColumnKind::folders, c.width);
        l.column_widths.set_width(ColumnKind::files, c.width);
        const ui::FrameBuilder b = draw(l);
        EXPECT_EQ(cell_glyphs(b, ColumnKind::folders), c.folders) << c.folders_short << " " << c.width;
        EXPECT_EQ(cell_glyphs(b, ColumnKind::files), c.files) << c.files_short << " " << c.width;
    }
}

TEST_F(DetailsDrawing, DraggedColumnIsLeftToTheCollector) {
    PaneLeaf l = leaf_of("/data", {file("a", 1)});
    PaneHover hover;
    // The pointer is over the same cell that is being dragged, the usual state during a drag. The
    // hover fields are set too, so that the missing fill comes from the drag and not from a lack
    // of hover.
    hover.header_drag = std::make_pair(l.id, ColumnKind::type);
    hover.cursor_x = 500;
    hover.header_leaf = l.id;
    hover.header_code = column_code(ColumnKind::type);
    ui::FrameBuilder b = draw(l, hover);
    EXPECT_TRUE(rects_of(b, 50).empty()) << "no hover fill on the dragged cell";
    int type_headers = 0;
    // Entry 52 is the header's text colour; together with the header baseline it counts header
    // glyphs only. A Type header still drawn in place would make 15 instead of 13.
    for (const auto& g : b.layers[0].glyphs) type_headers += g.y == 62 + 0.75f * 22 && entry_of(g.color) == 52;
    // "Name" (4), its sort arrow and four headers of 2 glyphs each; the dragged Type header is not drawn.
    EXPECT_EQ(type_headers, 4 + 1 + 4 * 2);
}

TEST_F(DetailsDrawing, SideDetailLayout) {
    PaneLeaf l = leaf_of("/data", {file("a", 1)});
    Tab& t = l.active_tab();
    // The panel is absent when the space is too small, and content is what remains for the list. A
    // bottom panel leaves the content's height alone and adds to its reserve, 28 + 150 = 178,
    // while a top panel pushes the content down by 150 and shortens it to 350.
    struct Case {
        GallerySide side;
        float size, w, h;
        std::optional<Rect> panel;
        ContentRect content;
    };
    // T = 62; room = h − 28 − 62.
    const Case cases[] = {
        {GallerySide::right, 280, 900, 500, Rect{620, 62, 280, 410}, {0, 0, 620, 500, 28}},
        {GallerySide::left, 280, 900, 500, Rect{0, 62, 280, 410}, {280, 0, 620, 500, 28}},
        {GallerySide::right, 280, 400, 500, Rect{240, 62, 160, 410}, {0, 0, 240, 500, 28}},  // 240 stay for the list
        {GallerySide::right, 280, 370, 500, std::nullopt, {0, 0, 370, 500, 28}},             // 130 < 140: none
        {GallerySide::bottom, 150, 900, 500, Rect{0, 322, 900, 150}, {0, 0, 900, 500, 178}},
        {GallerySide::top, 150, 900, 500, Rect{0, 62, 900, 150}, {0, 150, 900, 350, 28}},
        {GallerySide::bottom, 150, 900, 300, std::nullopt, {0, 0, 900, 300, 28}},  // room 210 − 160 < 110
    };
    t.detail_hidden = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.side) << " " << c.w << "x" << c.h);
        t.detail_side = c.side;
        t.detail_size = c.size;
        // The wanted size gives way to the list: at a width of 400 the list keeps 240 and the
        // panel shrinks from 280 to 160. The 28 px reserve at the bottom is kept out of the panel
        // as well, so a side panel is 500 − 28 − 62 = 410 high.
        const SideDetailLayout s = side_detail_layout(t, c.w, c.h, 28, m);
        EXPECT_EQ(s.panel, c.panel);
        EXPECT_EQ(s.content.x_off, c.content.x_off);
        EXPECT_EQ(s.content.y_off, c.content.y_off);
        EXPECT_EQ(s.content.w, c.content.w);
        EXPECT_EQ(s.content.h, c.content.h);
        EXPECT_EQ(s.content.bottom_reserve, c.content.bottom_reserve);
    }
    // The hidden flag wins even at a size where a panel would fit.
    t.detail_hidden = true;
    EXPECT_FALSE(side_detail_layout(t, 900, 500, 28, m).panel);
}

// The first argument is the side of the square, followed by the image's width and height. The
// longer side is scaled to the square and the other follows: 200 × 100 becomes 100 × 50. For 1000
// × 1 the short side would be 0.1 px and is raised to 1, so the image does not vanish.
TEST_F(DetailsDrawing, FitInSquare) {
    EXPECT_EQ(fit_in_square(100, 200, 100), std::make_pair(100.0f, 50.0f));
    EXPECT_EQ(fit_in_square(100, 10, 20), std::make_pair(50.0f, 100.0f)) << "small images grow";
    EXPECT_EQ(fit_in_square(100, 1000, 1), std::make_pair(100.0f, 1.0f)) << "at least 1";
}

// ---- The leaf's own steps, through emit_pane_leaf with the current theme ----

struct LeafSteps : DetailsDrawing {
    // Handed to the emitter by pointer through args(), so a test can change it between two calls
    // and the next draw sees the change.
    PaneHover hover;
    // Supplies the labels and the hover state but no numbered theme: emit_pane_leaf takes the
    // current theme, so these tests find items by position or by comparing with
    // current_theme_colors().
    LeafEmitArgs args() {
        LeafEmitArgs a;
        a.labels = &labels.leaf;
        a.hover = &hover;
        return a;
    }
};

// Compares floats exactly, which holds because the coordinates asked for are whole pixels. Pass
// the final position, with the leaf's own offset added.
bool has_rect(const ui::FrameBuilder& b, float x, float y, float w, float h) {
    for (const auto& r : b.layers[0].rects) {
        if (r.x == x && r.y == y && r.w == w && r.h == h) return true;
    }
    return false;
}

TEST_F(LeafSteps, LoneStartPageHasNoNavigationBar) {
    PaneLeaf welcome = PaneLeaf::make(2, Tab::make(text, files::welcome_location(), {}), 400);
    welcome.tab_strip_height = 30;
    // The offset of 10, 20 shows whether the leaf's origin is added; with a leaf at 0, 0 a
    // forgotten offset would go unnoticed.
    const LeafRect r{2, 10, 20, 400, 300};
    ASSERT_TRUE(welcome.active_tab().start_page);
    const std::size_t rows = welcome.active_tab().start_page->rows.size();
    ui::FrameBuilder b = ui::FrameBuilder::make(1000, 400);
    emit_pane_leaf(b, welcome, r, args());
    // The line would lie at the bottom of a 28 px bar under the 30 px strip, 1 px inside the leaf
    // on both sides: y = 77, width 400 − 2.
    EXPECT_FALSE(has_rect(b, 11, 20 + 30 + 28 - 1, 398, 1)) << "no navigation bar line";
    // The strip shows only the new-tab "+"; every other glyph belongs to the start page's rows, which
    // begin right under the strip.
    ASSERT_GT(b.layers[0].glyphs.size(), 1u);
    // The "+" is drawn first, an 8 px glyph centred in a 21 px button: 10 + 12 + 6.5 = 28.5.
    EXPECT_EQ(b.layers[0].glyphs[0].x, 10 + 12 + (21 - 8) / 2.0f);
    const auto lone = leaf_start_page_layout(welcome, r, ui::PaneMetrics::make(30));
    ASSERT_TRUE(lone);
    EXPECT_EQ(lone->area_top, 20 + 30);
    for (std::size_t i = 1; i < b.layers[0].glyphs.size(); ++i) EXPECT_GT(b.layers[0].glyphs[i].y, lone->top);
    int chips = 0;
    // A chip is recognised by its place 12 px right of the centre line and its height of 22 px;
    // one is expected for each row of the start page.
    for (const auto& rect : b.layers[0].rects) chips += rect.x == lone->centre_x + 12 && rect.h == 22;
    EXPECT_EQ(chips, static_cast<int>(rows));

    // A start page among other tabs keeps the strip and the navigation bar; its rows move under them.
    welcome.tabs.push_back(Tab::make(text, "/data", {}));
    ui::FrameBuilder b2 = ui::FrameBuilder::make(1000, 400);
    emit_pane_leaf(b2, welcome, r, args());
    EXPECT_TRUE(has_rect(b2, 11, 20 + 30 + 28 - 1, 398, 1));
    const auto among = leaf_start_page_layout(welcome, r, ui::PaneMetrics::make(30));
    ASSERT_TRUE(among);
    EXPECT_EQ(among->area_top, 20 + rows_top_offset(ViewMode::details, ui::PaneMetrics::make(30)));
    chips = 0;
    for (const auto& rect : b2.layers[0].rects) chips += rect.x == among->centre_x + 12 && rect.h == 22;
    EXPECT_EQ(chips, static_cast<int>(rows));
}

TEST_F(LeafSteps, MissingNoticeDotsOnlyWhenRoomy) {
    Tab t = Tab::make(text, "/gone", {});
    // The flag makes the leaf draw the notice in place of rows; the text comes from missing_notice
    // and has 18 characters.
    t.missing = true;
    t.missing_notice = fake_label("Location not found");
    PaneLeaf l = PaneLeaf::make(4, std::move(t), 400);
    const settings::ThemeColors& cur = settings::current_theme_colors();
    auto dots = [&](float w) {
        ui::FrameBuilder b = ui::FrameBuilder::make(1000, 600);
        emit_pane_leaf(b, l, LeafRect{4, 0, 0, w, 500}, args());
        int n = 0, text_glyphs = 0;
        const auto c = ui::unpack_rgba(cur[7]);
        for (const auto& r : b.layers[0].rects) {
            // A dot is a square rect whose radius is half its side, in the colour of theme entry
            // 7. The notice text has the same colour and is counted separately from the glyphs.
            n += r.w == r.h && r.radius == r.w / 2 && std::equal(c.begin(), c.end(), r.color);
        }
        for (const auto& g : b.layers[0].glyphs) text_glyphs += std::equal(c.begin(), c.end(), g.color);
        return std::make_pair(n, text_glyphs);
    };
    // h = 500 − 28 − 84 = 388: s = 56, d = 5.6, n = ceil(56 / 3.08) = 19: 2 × 20 dots.
    const auto wide = dots(400);
    EXPECT_EQ(wide.first, 40);
    EXPECT_GE(wide.second, 18);
    // 20 px wide: s = 8, no cross, the text alone.
    const auto narrow = dots(20);
    EXPECT_EQ(narrow.first, 0);
    // At least 18, not exactly: other text of the leaf may be drawn in the same colour.
    EXPECT_GE(narrow.second, 18);
}

TEST_F(LeafSteps, ViewSwitchVeil) {
    PaneLeaf l = leaf_of("/data", {file("a", 1)});
    const LeafRect r{3, 0, 0, 500, 400};
    const settings::ThemeColors& cur = settings::current_theme_colors();
    auto veils = [&]() {
        ui::FrameBuilder b = ui::FrameBuilder::make(1000, 600);
        emit_pane_leaf(b, l, r, args());
        std::vector<render::RectItem> out;
        for (const auto& x : b.layers[0].rects) {
            // Looks for a rect that starts right under the header and spans the leaf's full width.
            // Row fills are inset by 4 px, so they do not match.
            if (x.x == 0 && x.y == 84 && x.w == 500) out.push_back(x);
        }
        return out;
    };
    // The transition runs towards 1 and the veil fades with it: at 0.25 it has 1 − 0.25 = 0.75 of
    // the alpha of theme entry 19. Just before the end, at 0.999, it is left out altogether.
    l.view_transition = 0.25f;
    l.transition_is_mode_switch = true;
    const auto v = veils();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].h, 400 - 28 - 84);
    EXPECT_NEAR(v[0].color[3], ui::unpack_rgba(ui::scale_alpha(cur[19], 0.75f))[3], 1e-6);
    l.view_transition = 0.999f;
    EXPECT_TRUE(veils().empty());
    l.view_transition = 0.25f;
    l.transition_is_mode_switch = false;
    EXPECT_TRUE(veils().empty()) << "an icon size change has no veil";
}

TEST_F(LeafSteps, LeafHitTestsFollowTheLeafState) {
    // The expected widths depend on these process-wide modes, which the fixture's TearDown sets
    // back.
    settings::TAB_WIDTH_MODE = 1;
    settings::TAB_OVERFLOW = 1;
    PaneLeaf l = PaneLeaf::make(5, Tab::make(text, "/data", {}), 600);
    l.tabs.push_back(Tab::make(text, "/data/sub", {}));
    // Titles "data" and "sub" (fake 8-px glyphs): natural widths 92 and 84.
    EXPECT_EQ(measure_tab_widths(l.tabs), (std::vector<float>{92, 84}));
    const TabStripLayout strip = leaf_tab_strip_layout(l, 600, 0, 0);
    EXPECT_EQ(strip.tabs[1].x, 12 + 92 + 8);
    // The inactive tab's close zone counts only while it is marked hovered.
    const float close_x = strip.tabs[1].x + strip.tabs[1].width - 20;
    EXPECT_EQ(leaf_tab_strip_hit_test(l, 600, 0, 0, close_x, 12), (TabStripHit{TabStripHitCode::tab, 1}));
    l.hovered_tab = 1;
    EXPECT_EQ(leaf_tab_strip_hit_test(l, 600, 0, 0, close_x, 12), (TabStripHit{TabStripHitCode::close, 1}));
    // The strip's scroll moves what is hit.
    l.tab_strip_scroll = 50;
    // The scroll is added to the pointer's x: 15 + 50 = 65 falls in tab 0, which spans 12 to 104.
    // At the unscrolled x of 15 it would be tab 0 as well, so the next check, with close_x moved
    // left by 50, is the one that proves the shift.
    EXPECT_EQ(leaf_tab_strip_hit_test(l, 600, 0, 0, 15, 12), (TabStripHit{TabStripHitCode::tab, 0}));
    EXPECT_EQ(leaf_tab_strip_hit_test(l, 600, 0, 0, close_x - 50, 12), (TabStripHit{TabStripHitCode::close, 1}));

    // The navigation bar of the active tab: "/", "data" segments; an open history dropdown catches
    // its area.
    const ui::PaneMetrics pm = ui::PaneMetrics::make(30);
    const Tab& t = l.active_tab();
    ASSERT_EQ(trail_label_widths(t).size(), t.trail_labels.size());
    // The point is on the back button, but a tab without history gives the empty hit, so a click
    // there has no effect to carry out.
    EXPECT_EQ(leaf_nav_bar_hit_test(l, 20, 40, 600, pm), NavBarHit{}) << "no history to go back to";
    EXPECT_EQ(leaf_nav_bar_hit_test(l, 70, 40, 600, pm), (NavBarHit{nav_hit::up, 0}));
    EXPECT_EQ(leaf_nav_bar_hit_test(l, 500, 40, 600, pm).code, nav_hit::path_empty);
    l.history_open = true;
    // y 64 is already below the navigation bar, where the list's header begins at 62. The open
    // dropdown lies over that area and has to be asked first.
    EXPECT_EQ(leaf_nav_bar_hit_test(l, 100, 64, 600, pm), (NavBarHit{nav_hit::history_row, 0}));
}

TEST_F(LeafSteps, StripGapJoins) {
    PaneLayout layout;
    // The gap spans x 300 to 306 with its top at y 6. A leaf whose right edge is at 300 joins it
    // on its right, one that starts at 306 joins it on its left.
    layout.tab_strip_gaps.push_back(TabStripGap{7, Rect{300, 6, 6, 30}});
    struct Case {
        LeafRect rect;
        bool left, right;
    };
    const Case cases[] = {
        {{1, 6, 6, 294, 200}, false, true},      // ends where the gap starts
        {{2, 306, 6, 294, 200}, true, false},    // starts where the gap ends
        {{3, 306.4f, 6.4f, 294, 200}, true, false},
        {{4, 306, 100, 294, 200}, false, false}, // not at the gap's top
        {{5, 307, 6, 294, 200}, false, false},
    };
    for (const Case& c : cases) {
        // The comparison allows a small rounding difference: 0.4 px off still joins, a whole pixel
        // does not. Position at the top counts as much as x, so a leaf further down the same edge
        // is left out.
        EXPECT_EQ(strip_gap_joins(layout, c.rect), std::make_pair(c.left, c.right)) << c.rect.id;
    }
}

TEST_F(LeafSteps, DetailsPointer) {
    PaneLeaf l = leaf_of("/data", {folder("dir"), file("a", 1), file("b", 2)});
    // The pointer is given in the same space as this rect, and the list works in the leaf's own.
    // The cases therefore add 100 and 50 to local positions.
    const LeafRect r{3, 100, 50, 900, 400};
    // Header row 62..84 below the leaf's top, rows from 84.
    struct Case {
        float x, y;
        std::optional<DetailsPointer> hit;
    };
    const HeaderLayout h = header_layout(l.column_order, l.name_column_width, l.column_widths);
    const HeaderCell size = *h.cell_of(ColumnKind::size);
    // Local y 90 is in row 0 (84 to 106), 112 in row 1, and 84 + 66 would be row 3, which a list
    // of three rows does not have: such a point still gives a result, with no row. x 32 is in the
    // check-box zone. Outside a statistics column, stat_column holds kNameColumn to mean none.
    const Case cases[] = {
        {100 + 50, 50 + 10, std::nullopt},  // the tab strip is not the list's
        {100 + 50, 50 + 70, DetailsPointer{kNameColumn, kNoColumn, std::nullopt, RowPrefixZone::elsewhere, kNameColumn}},
        {100 + h.name.right() + 6, 50 + 70, DetailsPointer{kNoColumn, kNameColumn, std::nullopt, RowPrefixZone::elsewhere, kNameColumn}},
        {100 + 14, 50 + 90, DetailsPointer{kNoColumn, kNoColumn, 0, RowPrefixZone::expander, kNameColumn}},
        {100 + 12 + 20, 50 + 112, DetailsPointer{kNoColumn, kNoColumn, 1, RowPrefixZone::check_box, kNameColumn}},
        {100 + size.x + 5, 50 + 90, DetailsPointer{kNoColumn, kNoColumn, 0, RowPrefixZone::elsewhere, column_code(ColumnKind::size)}},
        {100 + 300, 50 + 84 + 66, DetailsPointer{kNoColumn, kNoColumn, std::nullopt, RowPrefixZone::elsewhere, kNameColumn}},
        {100 + 950, 50 + 90, std::nullopt},  // outside the leaf
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        const auto p = leaf_details_pointer(l, r, c.x, c.y);
        ASSERT_EQ(p.has_value(), c.hit.has_value());
        // An expected miss has nothing more to compare, and reading through the empty optional
        // below would be undefined.
        if (!p) continue;
        EXPECT_EQ(p->header_cell, c.hit->header_cell);
        EXPECT_EQ(p->header_grip, c.hit->header_grip);
        EXPECT_EQ(p->row, c.hit->row);
        EXPECT_EQ(p->zone, c.hit->zone);
        EXPECT_EQ(p->stat_column, c.hit->stat_column);
    }
    // The same kind of point, local 50, 90, would hit row 0 in the details view; in another view
    // mode the list's hit test has to stay out of it.
    l.active_tab().view_mode = ViewMode::icon_grid;
    EXPECT_FALSE(leaf_details_pointer(l, r, 150, 140));
}

}  // namespace
}  // namespace folvin::panes
