/*
 * Exercises a single-line text field: editing, caret and selection moves, input method
 * composition, masking, hit testing and drawing. A fake shaper stands in for the font engine; it
 * gives one 8 px glyph per character, counts its calls and keeps the last text, so positions can
 * be worked out by hand and needless relayouts show up. Edits change the text and reshape the
 * label, while moves only change the caret and anchor, which are byte offsets into UTF-8 text. The
 * later tests draw into a frame layer and inspect its rects and glyphs, for the bare field, the
 * inline rename editor and the boxed field.
 */
#include "ui/text_field.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_labels.h"
#include "settings/theme.h"
#include "base/utf8.h"

namespace folvin::ui {
namespace {

using test::FakeShaper;

// Members are initialised in declaration order, so the fake must come before the table made from
// it, and the table before the field.
struct TextFieldTest : ::testing::Test {
    FakeShaper fake;
    TextShaper shaper = fake.table();
    TextField field = TextField::make(shaper);

    // Only for text that changes the field, because an insert that does nothing returns false. A
    // failed ASSERT leaves just this helper, and the calling test runs on.
    void type(std::string_view s) { ASSERT_TRUE(field.insert(s, shaper)); }
};

TEST_F(TextFieldTest, NewFieldIsEmpty) {
    EXPECT_EQ(field.text, "");
    EXPECT_EQ(field.display, "");
    EXPECT_EQ(field.caret, 0u);
    EXPECT_EQ(field.anchor, 0u);
    EXPECT_FALSE(field.drag_select);
    // Making the field already shapes its empty text once, so later tests compare against a saved
    // count instead of zero.
    EXPECT_EQ(fake.calls, 1);
    EXPECT_EQ(field.index_at_x(100), 0u);
    EXPECT_EQ(field.caret_x(), 0);
}

// The literals are split after \x7f because a hex escape would otherwise swallow the following c
// as another digit. The filter has to tell a decoding error, which is dropped, from a correctly
// encoded U+FFFD, which is kept.
TEST_F(TextFieldTest, InsertDropsControlCharacters) {
    const struct {
        std::string in;
        std::string want;
    } cases[] = {
        {"a\tb\x7f" "c\xc2\x85", "abc"},          // tab, DEL, U+0085
        {"x\ny\rz", "xyz"},
        {"\xc2\xa0\xe4\xb8\xad", "\xc2\xa0\xe4\xb8\xad"},  // U+00A0 and 中 pass
        {"ok\xff\xfe!", "ok!"},                  // malformed bytes are dropped
        {"\xef\xbf\xbd", "\xef\xbf\xbd"},        // a real U+FFFD stays
    };
    for (const auto& c : cases) EXPECT_EQ(filter_field_text(c.in), c.want);
    type("a\tb\x7f" "c\xc2\x85");
    EXPECT_EQ(field.text, "abc");
    EXPECT_EQ(field.caret, 3u);
    EXPECT_EQ(field.anchor, 3u);
}

TEST_F(TextFieldTest, ControlOnlyInsertKeepsPreeditUnlessSelectionDeleted) {
    field.set_preedit("ni", shaper);
    const int calls = fake.calls;
    // Nothing is left after filtering and nothing is selected, so the insert reports no change,
    // leaves the composition open and does not reshape.
    EXPECT_FALSE(field.insert("\t\n", shaper));
    EXPECT_EQ(field.preedit, "ni");
    EXPECT_EQ(fake.calls, calls);
    field.clear_preedit(shaper);
    type("hello");
    field.select_all();
    // The filtered text is empty again, but deleting the selection is a change in itself, hence
    // true.
    EXPECT_TRUE(field.insert("\x01", shaper));
    EXPECT_EQ(field.text, "");
}

// The delete methods return whether the text changed. At the ends they must also skip the
// relayout, which the unchanged call count proves.
TEST_F(TextFieldTest, DeleteAtTheEndsChangesNothing) {
    EXPECT_FALSE(field.delete_backward(shaper));
    type("ab");
    const int calls = fake.calls;
    EXPECT_FALSE(field.delete_forward(shaper));
    EXPECT_EQ(fake.calls, calls);
    field.move_caret(CaretMove::home, false);
    EXPECT_FALSE(field.delete_backward(shaper));
    EXPECT_EQ(fake.calls, calls);
    EXPECT_TRUE(field.delete_forward(shaper));
    EXPECT_EQ(field.text, "b");
    EXPECT_EQ(field.caret, 0u);
}

// Offsets count bytes, but a step covers a whole character. In "caféo" the é takes bytes 3 and 4,
// so the caret goes 6, 5, 3 and never rests on 4, where an edit would split the character.
TEST_F(TextFieldTest, StepsAndDeletesByScalarValue) {
    type("caf\xc3\xa9o");  // "caféo"
    EXPECT_EQ(field.caret, 6u);
    field.move_caret(CaretMove::left, false);
    EXPECT_EQ(field.caret, 5u);  // over the o
    field.move_caret(CaretMove::left, false);
    EXPECT_EQ(field.caret, 3u);  // two bytes over the é
    field.move_caret(CaretMove::right, false);
    EXPECT_EQ(field.caret, 5u);
    EXPECT_TRUE(field.delete_backward(shaper));
    EXPECT_EQ(field.text, "cafo");
    EXPECT_EQ(field.caret, 3u);
    type("\xf0\x9f\x98\x80");  // an emoji: four bytes, one step
    field.move_caret(CaretMove::left, false);
    EXPECT_EQ(field.caret, 3u);
    EXPECT_TRUE(field.delete_forward(shaper));
    EXPECT_EQ(field.text, "cafo");
}

// A plain left or right with a selection goes to its lower or upper end and no further, whichever
// end the caret is on. Home and end ignore the selection and go to 0 and 11. All of them bring the
// anchor to the caret.
TEST_F(TextFieldTest, SelectionCollapsesWithoutExtraStep) {
    type("hello world");
    field.caret = 8;
    field.anchor = 2;
    field.move_caret(CaretMove::left, false);
    EXPECT_EQ(field.caret, 2u);
    EXPECT_EQ(field.anchor, 2u);
    field.caret = 2;
    field.anchor = 8;
    field.move_caret(CaretMove::right, false);
    EXPECT_EQ(field.caret, 8u);
    field.anchor = 2;
    field.move_caret(CaretMove::home, false);
    EXPECT_EQ(field.caret, 0u);
    field.anchor = 3;
    field.move_caret(CaretMove::end, false);
    EXPECT_EQ(field.caret, 11u);
    EXPECT_EQ(field.anchor, 11u);
}

// Extending moves the caret alone; the anchor stays as the fixed end, so moving back towards it
// shrinks the selection. An insert then replaces whatever is selected.
TEST_F(TextFieldTest, ExtendGrowsAndShrinksTheSelection) {
    type("abc");
    field.move_caret(CaretMove::home, false);
    field.move_caret(CaretMove::left, true);  // at 0: stays, anchor kept
    EXPECT_EQ(field.caret, 0u);
    EXPECT_EQ(field.anchor, 0u);
    field.move_caret(CaretMove::right, true);
    field.move_caret(CaretMove::right, true);
    EXPECT_EQ(field.selection_range(), (std::pair<std::size_t, std::size_t>{0, 2}));
    EXPECT_EQ(field.selected_text(), "ab");
    field.move_caret(CaretMove::left, true);
    EXPECT_EQ(field.selected_text(), "a");
    field.move_caret(CaretMove::end, true);
    EXPECT_EQ(field.selected_text(), "abc");
    EXPECT_TRUE(field.insert("Z", shaper));
    EXPECT_EQ(field.text, "Z");
}

// Moving right stops at the end of a word, moving left at its start. In this text the words cover
// bytes 0 to 3, 4 to 11 (the underscore is part of the word) and 13 to 16; at either end of the
// text the caret stays put.
TEST_F(TextFieldTest, WordMoves) {
    type("foo bar_baz, qux");
    struct Step {
        CaretMove m;
        std::size_t want;
    };
    field.move_caret(CaretMove::home, false);
    const Step steps[] = {
        {CaretMove::word_right, 3},  {CaretMove::word_right, 11}, {CaretMove::word_right, 16},
        {CaretMove::word_right, 16}, {CaretMove::word_left, 13},  {CaretMove::word_left, 4},
        {CaretMove::word_left, 0},   {CaretMove::word_left, 0},
    };
    for (const Step& s : steps) {
        field.move_caret(s.m, false);
        EXPECT_EQ(field.caret, s.want);
        EXPECT_EQ(field.anchor, s.want);
    }
    field.move_caret(CaretMove::word_right, true);
    EXPECT_EQ(field.selected_text(), "foo");
    // Non-ASCII letters belong to words.
    field.clear(shaper);
    // The caret goes from 7 to 6, before the x, and then to 0. If é did not count as a letter, the
    // second move would stop at the t, byte 2.
    type("\xc3\xa9t\xc3\xa9 x");
    field.move_caret(CaretMove::word_left, false);
    field.move_caret(CaretMove::word_left, false);
    EXPECT_EQ(field.caret, 0u);
}

TEST_F(TextFieldTest, PreeditReplacesSelectionAndCommits) {
    type("hello");
    field.anchor = 1;
    field.caret = 4;  // "ell" selected
    field.set_preedit("", shaper);  // the first composition deletes the selection, even when empty
    EXPECT_EQ(field.text, "ho");
    EXPECT_EQ(field.caret, 1u);
    field.set_preedit("n", shaper);
    field.set_preedit("ni", shaper);
    EXPECT_EQ(field.text, "ho");
    // The composition is spliced into the display string at the caret, h + ni + o, while the text
    // stays "ho" until a commit.
    EXPECT_EQ(field.display, "hnio");
    EXPECT_EQ(fake.last, "hnio");
    EXPECT_FALSE(field.selection_range().has_value());
    // The caret is drawn after three glyphs, 3 × 8 = 24, although its offset in the text is still
    // 1.
    EXPECT_FLOAT_EQ(field.caret_x(), 24);  // after the composition
    // Moves and clicks are ignored while composing.
    field.move_caret(CaretMove::home, false);
    field.click_at(0);
    EXPECT_EQ(field.caret, 1u);
    EXPECT_FALSE(field.drag_select);
    // Committing replaces the composition.
    EXPECT_TRUE(field.insert("\xe4\xbd\xa0", shaper));
    EXPECT_EQ(field.text, "h\xe4\xbd\xa0o");
    EXPECT_EQ(field.preedit, "");
    // The committed character is three bytes long, so the caret goes from 1 to 4.
    EXPECT_EQ(field.caret, 4u);
    EXPECT_EQ(field.display, field.text);
}

TEST_F(TextFieldTest, LaterPreeditDoesNotTouchText) {
    type("abc");
    field.set_preedit("x", shaper);
    // With the caret at 3 this would select all of "abc", and a composition update that deleted
    // selections again would wipe the text.
    field.anchor = 0;  // a stale anchor cannot make a selection while composing
    field.set_preedit("xy", shaper);
    EXPECT_EQ(field.text, "abc");
    field.clear_preedit(shaper);
    EXPECT_EQ(field.display, "abc");
    const int calls = fake.calls;
    field.clear_preedit(shaper);  // nothing open: no relayout
    EXPECT_EQ(fake.calls, calls);
}

// The index is that of the first glyph whose midpoint lies right of x, or the end of the text if
// there is none. Glyph 0 spans 0 to 8 with its midpoint at 4, so 3.9 gives 0 and 4 gives 1; for 13
// the midpoint 12 is passed and 20 is not, which gives 2.
TEST_F(TextFieldTest, HitTestingAndCaretPlacement) {
    type("abcd");
    EXPECT_EQ(field.index_at_x(-5), 0u);
    EXPECT_EQ(field.index_at_x(3.9f), 0u);
    EXPECT_EQ(field.index_at_x(4), 1u);  // strictly right of the midpoint
    EXPECT_EQ(field.index_at_x(13), 2u);
    EXPECT_EQ(field.index_at_x(29), 4u);
    EXPECT_FLOAT_EQ(field.x_at_byte(0), 0);
    EXPECT_FLOAT_EQ(field.x_at_byte(2), 16);
    EXPECT_FLOAT_EQ(field.x_at_byte(99), 32);  // past the last glyph: its right edge
    EXPECT_FLOAT_EQ(glyph_x_at_byte({}, 3), 0);
    field.click_at(13);
    EXPECT_EQ(field.caret, 2u);
    EXPECT_EQ(field.anchor, 2u);
    EXPECT_TRUE(field.drag_select);
    EXPECT_FLOAT_EQ(field.caret_x(), 16);
}

TEST(LabelXAtByte, WalksTheGlyphs) {
    const render::TextLabel empty;
    EXPECT_FLOAT_EQ(label_x_at_byte(empty, 0), 0);
    EXPECT_FLOAT_EQ(label_x_at_byte(empty, 5), 0);
    // The result is the left edge of the first glyph starting at or after the byte. Byte 2 lies
    // inside the é, so it resolves to the z at 16; bytes 4 and 99 have no such glyph and give the
    // right edge, 24.
    const render::TextLabel l = test::fake_label("a\xc3\xa9z", 8);  // glyphs start at bytes 0, 1, 3
    struct Case {
        std::size_t index;
        float x;
    };
    const Case cases[] = {{0, 0}, {1, 8}, {2, 16}, {3, 16}, {4, 24}, {99, 24}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(label_x_at_byte(l, c.index), c.x) << c.index;
}

// The label depends on the text and not on the caret or selection, so moving either must cost no
// shaping call.
TEST_F(TextFieldTest, MovesDoNotReshape) {
    type("abc");
    const int calls = fake.calls;
    field.move_caret(CaretMove::left, false);
    field.move_caret(CaretMove::home, true);
    field.select_all();
    EXPECT_EQ(fake.calls, calls);
    EXPECT_EQ(field.anchor, 0u);
    EXPECT_EQ(field.caret, 3u);
}

TEST_F(TextFieldTest, MaskedFieldNeverShowsOrGivesOutItsText) {
    TextField pw = TextField::make(shaper, true);
    ASSERT_TRUE(pw.insert("s\xc3\xa9" "cret word", shaper));
    EXPECT_EQ(pw.text, "s\xc3\xa9" "cret word");
    // The engine only ever sees bullets.
    std::string bullets;
    // "sécret word" has 11 characters in 12 bytes, and there is one bullet per character, not per
    // byte.
    for (int i = 0; i < 11; ++i) bullets += "\u2022";
    EXPECT_EQ(fake.last, bullets);
    EXPECT_EQ(pw.shown_text(), bullets);
    pw.select_all();
    // An empty result keeps a masked text from leaving the field through its selection.
    EXPECT_EQ(pw.selected_text(), "");
    // Glyph positions map back to offsets of the real text: 8 px per character.
    EXPECT_FLOAT_EQ(pw.x_at_byte(3), 16);  // after "sé"
    // 13 is past the second midpoint at 12, so the caret lands after two characters, which is byte
    // 3 of the real text. Offsets into the three-byte bullets would give 6.
    pw.click_at(13);
    EXPECT_EQ(pw.caret, 3u);
    EXPECT_EQ(pw.index_at_x(1000), pw.display.size());
    // Word moves jump to the ends rather than reveal where the words are.
    pw.move_caret(CaretMove::word_right, false);
    EXPECT_EQ(pw.caret, pw.text.size());
    pw.move_caret(CaretMove::word_left, false);
    EXPECT_EQ(pw.caret, 0u);
    // The composition is masked too.
    pw.set_preedit("ab", shaper);
    EXPECT_EQ(fake.last.find('a'), std::string::npos);
    // 11 characters of text and 2 of composition, all as bullets.
    EXPECT_EQ(pw.glyphs.size(), 13u);
}


// ---- Drawing ----

struct TextFieldDrawTest : TextFieldTest {
    render::TextLabel placeholder = test::fake_label("Filter", 8);
    render::TextLabel ellipsis = test::fake_label("~", 8);
    FrameLayer layer = FrameLayer::make({0, 0, 800, 600});

    TextField::DrawArgs args(float w, bool caret) {
        TextField::DrawArgs a;
        a.x = 100;
        a.cy = 50;
        a.w = w;
        // The three colours differ only in their low byte, which entry_of reads back to tell which
        // one an item was drawn with.
        a.text_color = 0xff000001u;
        a.placeholder_color = 0xff000002u;
        a.selection_color = 0xff000003u;
        a.placeholder = &placeholder;
        a.ellipsis = &ellipsis;
        a.size = 14;
        a.alpha = 1;
        a.show_caret = caret;
        return a;
    }
};

TEST_F(TextFieldDrawTest, EmptyFieldDrawsThePlaceholderFainter) {
    field.draw(layer, layer.glyphs, args(200, false));
    EXPECT_TRUE(layer.rects.empty());
    ASSERT_EQ(layer.glyphs.size(), 6u);
    EXPECT_EQ(test::entry_of(layer.glyphs[0].color), 2);
    EXPECT_NEAR(layer.glyphs[0].color[3], 230.0f / 255.0f, 1e-6);  // 0.9 × 255 = 229.5 → 230
    EXPECT_FLOAT_EQ(layer.glyphs[0].y, 55);
}

// The selection covers bytes 1 to 4: x = 100 + 8 = 108 and w = 3 × 8 = 24. It is 18 px high and
// centred on cy, so its top is 50 - 9 = 41. The caret is pushed after it at 100 + 4 × 8 = 132.
TEST_F(TextFieldDrawTest, SelectionTextAndCaret) {
    type("abcdef");
    field.anchor = 1;
    field.caret = 4;
    field.draw(layer, layer.glyphs, args(200, true));
    ASSERT_EQ(layer.rects.size(), 2u);
    const RectItem& sel = layer.rects[0];
    EXPECT_FLOAT_EQ(sel.x, 108);
    EXPECT_FLOAT_EQ(sel.y, 41);
    EXPECT_FLOAT_EQ(sel.w, 24);
    EXPECT_FLOAT_EQ(sel.h, 18);
    EXPECT_FLOAT_EQ(sel.radius, 2);
    EXPECT_EQ(test::entry_of(sel.color), 3);
    const RectItem& caret = layer.rects[1];
    EXPECT_FLOAT_EQ(caret.x, 132);
    EXPECT_FLOAT_EQ(caret.w, 1.5f);
    EXPECT_FLOAT_EQ(caret.h, 18);
    EXPECT_EQ(layer.glyphs.size(), 6u);
    EXPECT_EQ(test::entry_of(layer.glyphs[0].color), 1);
}

TEST_F(TextFieldDrawTest, PreeditUnderlineOnEmptyText) {
    field.set_preedit("ni", shaper);
    field.draw(layer, layer.glyphs, args(200, true));
    EXPECT_EQ(layer.glyphs.size(), 2u);  // the composition, not the placeholder
    EXPECT_EQ(test::entry_of(layer.glyphs[0].color), 1);
    ASSERT_EQ(layer.rects.size(), 2u);
    // The underline sits at the bottom of the 18 px line, 50 + 9 = 59, and spans the two composed
    // glyphs.
    EXPECT_FLOAT_EQ(layer.rects[0].y, 59);
    EXPECT_FLOAT_EQ(layer.rects[0].w, 16);
    EXPECT_FLOAT_EQ(layer.rects[0].h, 1.5f);
    EXPECT_FLOAT_EQ(layer.rects[1].x, 116);  // the caret after the composition
}

TEST_F(TextFieldDrawTest, WideTextIsCutAndTheCaretStopsAtTheEdge) {
    type("abcdefghijkl");  // 96 px
    field.draw(layer, layer.glyphs, args(40, true));
    ASSERT_EQ(layer.rects.size(), 1u);
    // The caret belongs at 100 + 96 = 196 but is held at the right edge, 100 + 40 = 140, so it
    // does not leave the field.
    EXPECT_FLOAT_EQ(layer.rects[0].x, 140);
    // Four glyphs fit before the ellipsis (32 px), then the ellipsis glyph.
    ASSERT_EQ(layer.glyphs.size(), 5u);
    EXPECT_FLOAT_EQ(layer.glyphs[4].x, 132);
}

TEST_F(TextFieldDrawTest, MaskedFieldDrawsBulletsOnly) {
    TextField pw = TextField::make(shaper, true);
    pw.insert("hunter2", shaper);
    pw.draw(layer, layer.glyphs, args(200, false));
    ASSERT_EQ(layer.glyphs.size(), 7u);
    EXPECT_EQ(pw.label.text.find('h'), std::string::npos);
}

TEST_F(TextFieldTest, InlineRenameSelectsTheNameAndClearsErrors) {
    InlineRename r = InlineRename::make("/tmp/x/report.txt", "rep\tort.txt", shaper);
    EXPECT_EQ(r.field.text, "report.txt");  // the tab is dropped
    // The whole name starts out selected, extension included, so typing replaces it at once.
    EXPECT_EQ(r.field.selection_range(), (std::pair<std::size_t, std::size_t>{0, 10}));
    EXPECT_EQ(r.target, "/tmp/x/report.txt");
    EXPECT_FALSE(r.rect.has_value());
    r.error = true;
    EXPECT_TRUE(r.insert("new", shaper));
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.field.text, "new");
    r.error = true;
    // The caret is at the end, so nothing is deleted, yet the attempt still clears the error mark.
    EXPECT_FALSE(r.delete_forward(shaper));
    EXPECT_FALSE(r.error);
    r.error = true;
    EXPECT_TRUE(r.delete_backward(shaper));
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.field.text, "ne");
}

TEST_F(TextFieldTest, InlineRenameDrawing) {
    const render::TextLabel ellipsis = test::fake_label("~");
    InlineRename r = InlineRename::make("/a/b", "b", shaper);
    FrameLayer layer = FrameLayer::make({0, 0, 800, 600});
    r.draw(layer, layer.glyphs, ellipsis, 14);
    EXPECT_TRUE(layer.rects.empty());  // no rect yet: nothing
    r.rect = Rect{100, 200, 150, 22};
    const settings::ThemeColors& t = settings::current_theme_colors();
    for (bool error : {false, true}) {
        r.error = error;
        // Emptying the list keeps the ring at index 0 and the box at index 1 in both rounds.
        layer.rects.clear();
        r.draw(layer, layer.glyphs, ellipsis, 14);
        ASSERT_GE(layer.rects.size(), 3u);
        // The ring reaches 2 px beyond the rect at the left and right and stays 2 px inside it at
        // the top and bottom: 100 - 2 = 98, 150 + 4 = 154, 200 + 2 = 202, 22 - 4 = 18. Its colour
        // alone tells an error from normal editing.
        const RectItem want_ring = make_rect(98, 202, 154, 18, error ? t[22] : t[29], 4);
        EXPECT_FLOAT_EQ(layer.rects[0].x, want_ring.x);
        EXPECT_FLOAT_EQ(layer.rects[0].h, want_ring.h);
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(layer.rects[0].color[k], want_ring.color[k]);
        // The inner box is 1 px in from the ring on both sides, which leaves a 1 px outline
        // visible.
        EXPECT_FLOAT_EQ(layer.rects[1].x, 99);
        EXPECT_FLOAT_EQ(layer.rects[1].w, 152);
        EXPECT_FLOAT_EQ(layer.rects[1].radius, 3);
    }
}

// Offset 1 falls inside the two-byte é, and inserting there would produce broken UTF-8, so the
// field must abort. Code that sets caret or anchor directly has to keep them on character
// boundaries.
TEST(TextFieldDeathTest, OffsetOffABoundaryIsFatal) {
    // This style runs the test binary anew for the death check, so the child does not depend on
    // threads the parent may have started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FakeShaper fake;
    const TextShaper shaper = fake.table();
    EXPECT_DEATH(
        {
            TextField f = TextField::make(shaper);
            f.insert("\xc3\xa9", shaper);
            f.caret = f.anchor = 1;
            f.insert("x", shaper);
        },
        "text field");
}

}  // namespace
}  // namespace folvin::ui

namespace folvin::ui {
namespace {

// The box and text offsets are relative to the origin: the box starts at 10 + 8 = 18 and 100 + 3 =
// 103, the text at 10 + 14 = 24. The caret follows three glyphs, 24 + 3 × 8 = 48. In the numbered
// theme a colour gives away its entry.
TEST(TextFieldBox, InputBoxThenFieldInThemeColours) {
    test::FakeShaper fake;
    const TextShaper shaper = fake.table();
    TextField f = TextField::make(shaper);
    f.insert("abc", shaper);
    const auto theme = test::numbered_theme();
    const render::TextLabel ph = test::fake_label("pattern");
    const render::TextLabel ell = test::fake_label("~");
    TextFieldBoxArgs a;
    a.ox = 10;
    a.oy = 100;
    a.bx = 8;
    a.by = 3;
    a.bw = 120;
    a.bh = 24;
    a.cy = 15;
    a.tx = 14;
    a.tw = 108;
    a.placeholder = &ph;
    a.ellipsis = &ell;
    a.focused = true;
    FrameLayer l = FrameLayer::make({0, 0, 400, 300});
    draw_text_field_box(l, f, theme, a);
    // Fill, four border bars (focused: entry 29), then the caret in the text colour (entry 41).
    ASSERT_EQ(l.rects.size(), 6u);
    EXPECT_EQ(test::entry_of(l.rects[0].color), 26);
    EXPECT_FLOAT_EQ(l.rects[0].x, 18);
    EXPECT_FLOAT_EQ(l.rects[0].y, 103);
    EXPECT_EQ(test::entry_of(l.rects[1].color), 29);
    EXPECT_EQ(test::entry_of(l.rects[5].color), 41);
    EXPECT_FLOAT_EQ(l.rects[5].x, 24 + 24);
    ASSERT_EQ(l.glyphs.size(), 3u);
    EXPECT_FLOAT_EQ(l.glyphs[0].x, 24);
    EXPECT_FLOAT_EQ(l.glyphs[0].y, 120);
    // Not focused: no caret.
    a.focused = false;
    FrameLayer m = FrameLayer::make({0, 0, 400, 300});
    draw_text_field_box(m, f, theme, a);
    // Only the fill remains: the border bars are drawn for a focused field alone, just like the
    // caret.
    EXPECT_EQ(m.rects.size(), 1u);
}

}  // namespace
}  // namespace folvin::ui
