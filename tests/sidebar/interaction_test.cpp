// Sidebar presses, clicks and drags: section reorder (swap at half height, Escape restores, a short
// press folds), tag drags (before / into / after, spring-open, no drop on the own subtree), row
// opening, layout switching with the toasts it shows, tag creation, deletion and undo, colour edits.
#include <gtest/gtest.h>

#include <variant>

#include "files/virtual_locations.h"
#include "sidebar/sidebar_click.h"
#include "sidebar/sidebar_edit.h"
#include "sidebar/sidebar_support.h"

namespace folvin::sidebar::test {
namespace {

namespace fs = std::filesystem;
// Tall enough for the rows pressed below to lie inside the panel: the middle of the fourth Tags
// row, for example, is at y 404.
constexpr float kH = 500;

// The smallest layout there is to compare: one pane with one tab at the given path. Since layouts
// are compared as a whole, a different path per layout shows which one was stored or opened.
settings::LayoutNode layout_at(std::string path) {
    settings::LeafSpec leaf;
    settings::TabSpec tab;
    tab.location = fs::path(std::move(path));
    leaf.tabs.push_back(tab);
    return settings::LayoutNode{settings::PaneSpec::make_leaf(std::move(leaf)), 0};
}

// Picks the requests of one type out of a result, in the order they were made. Requests of other
// types are passed over, so a test can check one effect of a click without listing the rest.
template <class R>
std::vector<R> requests_of(const SidebarResult& r) {
    std::vector<R> out;
    for (const SidebarRequest& q : r.requests)
        if (const R* p = std::get_if<R>(&q)) out.push_back(*p);
    return out;
}

// The tag tree as pairs of id and depth, parents before their children. That is enough to tell the
// parent: it is the nearest earlier entry one level up. The tree at the start is {1,0} {2,1} {3,2}
// {4,0}, that is Work, Client below it, Draft below Client, and Home at the top level.
std::vector<std::pair<std::uint32_t, std::uint8_t>> tree() {
    std::vector<std::pair<std::uint32_t, std::uint8_t>> out;
    files::with_tag_store_read([&](const files::TagStore& s) {
        for (const files::TagDepth& d : files::tag_tree_order(s)) out.emplace_back(d.id, d.depth);
    });
    return out;
}

class SidebarInput : public SidebarTagged {
protected:
    SidebarEnv env;

    void SetUp() override {
        SidebarTagged::SetUp();
        // The list of places is shared between tests, so rows another test put there are removed.
        places().clear();
        env.shaper = &shaper;
        env.window_height = kH;
        // No row leads to this location, so a click on a row counts as a move to somewhere new.
        env.focused_location = "/start";
        // Stands for the window's present state. A test that finds /captured in a stored layout
        // knows that the window was saved there.
        env.capture_window = [] { return layout_at("/captured"); };
    }
    // A copy of the environment with its clock set, for clicks whose distance in time matters. The
    // shared env stays as it is.
    SidebarEnv at_time(double t) {
        SidebarEnv e = env;
        e.now = t;
        return e;
    }
    std::vector<SectionKind> order() const {
        std::vector<SectionKind> out;
        for (const SidebarSection& s : sb.sections) out.push_back(s.kind);
        return out;
    }
    // Rows top of the Tags section in window y (no scroll).
    float tags_row_y(std::size_t row, float within = 16) const {
        const auto spans = sidebar_section_spans(sb, 0);
        // 6 is the panel's top, 32 a row's height. The default of 16 is the middle of the row,
        // where a drop goes into the tag; 6 lies in the top quarter (below 8) and 28 in the bottom
        // quarter (from 24 on). Row 1 with the default gives 6 + 286 + 32 + 16 = 340. Rows are
        // counted as shown, so the children of a collapsed tag have no number.
        return 6 + spans[*find_tags_section(sb)].rows_top + 32.0f * float(row) + within;
    }
};

// ---- Sections ----

TEST_F(SidebarInput, SectionDragSwapsAtHalfHeightAndPersistsTheOrder) {
    // Bookmarks header at list y 168 (window 174); grab 10 px below its top.
    ASSERT_TRUE(sidebar_press(sb, 100, 184, env).consumed);
    // The press alone starts the drag record; moved stays false until the pointer has gone more
    // than 5 px, which is what tells a drag from a click at the release.
    ASSERT_TRUE(sb.section_drag.has_value());
    sidebar_pointer_move(sb, 100, 187, env);
    EXPECT_FALSE(sb.section_drag->moved);  // within 5 px
    // The next section (Tags: header 262, rows 128) is passed at half its height: t + 24 ≥ 262 + 76.
    const float swap_y = 262 + 76 - 24 + 6 + 10;
    // One pixel short of the swap: at 329 the header's top is at 329 - 6 - 10 = 313 and its bottom
    // at 337, while half of Tags is passed at 262 + 76 = 338. The drag has begun and the section
    // is folded, but the order is still the old one.
    sidebar_pointer_move(sb, 100, swap_y - 1, env);
    EXPECT_TRUE(sb.section_drag->moved);
    EXPECT_TRUE(sb.slide.has_value());
    // The folded section is remembered by its kind, not by its index, because the swap below moves
    // it from index 2 to 3.
    EXPECT_EQ(sb.fold_kind, SectionKind::bookmarks);
    EXPECT_EQ(sb.sections[2].kind, SectionKind::bookmarks);
    sidebar_pointer_move(sb, 100, swap_y, env);
    EXPECT_EQ(sb.sections[2].kind, SectionKind::tags);
    EXPECT_EQ(sb.sections[3].kind, SectionKind::bookmarks);
    sidebar_release(sb, 100, swap_y, env);
    EXPECT_FALSE(sb.section_drag.has_value());
    EXPECT_TRUE(settings::CONFIG_DIRTY.load());
    // The release writes the order to the settings as one packed value. Unpacked, it has to name
    // the six sections in the order in which they are now shown.
    const auto stored = settings::unpack_sidebar_order();
    ASSERT_TRUE(stored.has_value());
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ((*stored)[i], section_bit(sb.sections[i].kind));
    // The slide settles and the fold clears.
    for (int i = 0; i < 400; ++i) step_sidebar_animation(sb, 0.033f);
    EXPECT_FALSE(sb.slide.has_value());
    EXPECT_FALSE(sb.fold_kind.has_value());
    // A sidebar made anew takes its order from the settings, so this shows that the order lasts
    // beyond the present sidebar.
    EXPECT_EQ(make().sections[3].kind, SectionKind::bookmarks);
}

TEST_F(SidebarInput, EscapeRestoresTheOrderAtThePress) {
    const auto before = order();
    sidebar_press(sb, 100, 184, env);
    sidebar_pointer_move(sb, 100, 400, env);
    // The sections change places during the drag, before any release, so a cancel has an order to
    // put back.
    EXPECT_NE(order(), before);
    EXPECT_TRUE(sidebar_escape(sb, shaper));
    EXPECT_EQ(order(), before);
    EXPECT_TRUE(sb.slide.has_value());  // they slide back
    // The setting is written at the release and not at the swap; a cancelled drag therefore leaves
    // it at 0, with no order stored.
    EXPECT_EQ(settings::SIDEBAR_ORDER.load(), 0u);
    // Losing the focus cancels in the same way.
    sidebar_press(sb, 100, 184, env);
    sidebar_pointer_move(sb, 100, 400, env);
    EXPECT_TRUE(sidebar_focus_lost(sb));
    EXPECT_EQ(order(), before);
}

TEST_F(SidebarInput, ShortPressOnAHeaderFoldsTheSection) {
    sidebar_press(sb, 100, 184, env);
    // 3 px across and 4 px down make a distance of exactly 5, and a drag needs more than that.
    // Added up instead, the two would be 7 and already count as one.
    sidebar_pointer_move(sb, 103, 188, env);  // 5 px: not a drag
    sidebar_release(sb, 103, 188, env);
    EXPECT_TRUE(sb.sections[2].collapsed);
    // Collapsed sections are stored as a mask with one bit per section, so equality also proves
    // that no other section was folded.
    EXPECT_EQ(settings::SIDEBAR_COLLAPSED.load(), section_mask(SectionKind::bookmarks));
    // With a query present, headers cannot be dragged (the results take the list).
    sb.search.field.insert("ab", shaper);
    // The same point as before, but a query now replaces the sections by its results, and there is
    // no header left to grab.
    sidebar_press(sb, 100, 184, env);
    EXPECT_FALSE(sb.section_drag.has_value());
}

// ---- Tags ----

TEST_F(SidebarInput, TagDropZones) {
    // Home (row 3) dropped in the top quarter of Client (row 1): Client's sibling, before it.
    sidebar_press(sb, 100, tags_row_y(3), env);
    ASSERT_TRUE(sb.tag_drag.has_value());
    // 6 px into the row is its top quarter. The drop takes the depth of the row it goes before, so
    // Home moves from the top level to depth 1, between Work and Client.
    sidebar_pointer_move(sb, 100, tags_row_y(1, 6), env);
    ASSERT_TRUE(sb.tag_drag->target.has_value());
    EXPECT_EQ(sb.tag_drag->target->zone, DropZone::before);
    sidebar_release(sb, 100, tags_row_y(1, 6), env);
    EXPECT_EQ(tree(), (std::vector<std::pair<std::uint32_t, std::uint8_t>>{{1, 0}, {4, 1}, {2, 1}, {3, 2}}));
    EXPECT_TRUE(settings::TAGS_DIRTY.load());

    // Home into Draft (middle): Draft's last child.
    sidebar_press(sb, 100, tags_row_y(1), env);  // Home's row now
    // The rows are now Work, Home, Client, Draft, so Home is pressed at row 1 and Draft is at row
    // 3. The middle of a row makes the dragged tag a child, here at depth 3.
    sidebar_pointer_move(sb, 100, tags_row_y(3, 16), env);
    EXPECT_EQ(sb.tag_drag->target->zone, DropZone::into);
    sidebar_release(sb, 100, tags_row_y(3, 16), env);
    EXPECT_EQ(tree(), (std::vector<std::pair<std::uint32_t, std::uint8_t>>{{1, 0}, {2, 1}, {3, 2}, {4, 3}}));

    // Home after Work (bottom quarter), where Work shows children: Work's first child.
    sidebar_press(sb, 100, tags_row_y(3), env);
    // The gap below Work lies directly above its first child, so a drop there becomes the first
    // child. Taken as Work's sibling, Home would land below the whole subtree, far from the place
    // the pointer shows.
    sidebar_pointer_move(sb, 100, tags_row_y(0, 28), env);
    EXPECT_EQ(sb.tag_drag->target->zone, DropZone::after);
    sidebar_release(sb, 100, tags_row_y(0, 28), env);
    EXPECT_EQ(tree(), (std::vector<std::pair<std::uint32_t, std::uint8_t>>{{1, 0}, {4, 1}, {2, 1}, {3, 2}}));

    // Draft after Client's last row (Draft itself ends Client's subtree): after the row, Client's
    // sibling rows follow none, so it becomes the last child of Work.
    files::with_tag_store_write([](files::TagStore& s) { s.move_tag(4, std::nullopt, std::nullopt); });
    // The store was changed behind the sidebar's back. Without a refresh the rows would still show
    // the old tree, and the presses below would hit other tags than meant.
    refresh_tags_section(sb, shaper);
    // Rows: Work, Client, Draft, Home. Drag Home after Draft (depth 2, rows below rise to 0): last
    // among Draft's siblings, i.e. Client's child.
    sidebar_press(sb, 100, tags_row_y(3), env);
    sidebar_pointer_move(sb, 100, tags_row_y(2, 28), env);
    sidebar_release(sb, 100, tags_row_y(2, 28), env);
    // Home ends at depth 2 right after Draft, so its parent is Client (2), as Draft's is. The row
    // that was dropped on sets the level, not the shallower one that follows.
    EXPECT_EQ(tree(), (std::vector<std::pair<std::uint32_t, std::uint8_t>>{{1, 0}, {2, 1}, {3, 2}, {4, 2}}));
}

TEST_F(SidebarInput, NoDropOnItsOwnSubtree) {
    sidebar_press(sb, 100, tags_row_y(0), env);  // Work
    // Rows 0 to 2 are Work itself, Client and Draft. Any of them as a target would put Work below
    // itself and cut the branch off from the top level.
    for (std::size_t row : {0u, 1u, 2u}) {
        sidebar_pointer_move(sb, 100, tags_row_y(row), env);
        EXPECT_FALSE(sb.tag_drag->target.has_value()) << row;
    }
    sidebar_pointer_move(sb, 100, tags_row_y(3), env);
    EXPECT_TRUE(sb.tag_drag->target.has_value());
    // Going back onto the subtree has to take away the target that row 3 gave; otherwise the
    // release would still move Work to Home.
    sidebar_pointer_move(sb, 100, tags_row_y(2), env);
    const auto before = tree();
    sidebar_release(sb, 100, tags_row_y(2), env);
    EXPECT_EQ(tree(), before);
    // Escape drops a drag without changing the tree.
    sidebar_press(sb, 100, tags_row_y(3), env);
    sidebar_pointer_move(sb, 100, tags_row_y(0, 16), env);
    EXPECT_TRUE(sidebar_escape(sb, shaper));
    EXPECT_FALSE(sb.tag_drag.has_value());
    EXPECT_EQ(tree(), before);
}

TEST_F(SidebarInput, SpringOpensACollapsedTagAfterHoveringInto) {
    files::with_tag_store_write([](files::TagStore& s) {
        s.collapsed.insert(1);
        ++s.generation;
    });
    refresh_tags_section(sb, shaper);  // rows: Work (collapsed), Home
    sidebar_press(sb, 100, tags_row_y(1), env);
    // The middle of a collapsed tag's row starts the spring, which remembers the tag by its id.
    sidebar_pointer_move(sb, 100, tags_row_y(0, 16), env);
    ASSERT_TRUE(sb.spring.has_value());
    EXPECT_EQ(sb.spring->tag_id, 1u);
    // The spring's time is counted by the animation steps, so it opens while the pointer rests.
    // After four steps of 0.1 s the tag is still closed; the fifth, at 0.5 s, opens it.
    for (int i = 0; i < 4; ++i) step_sidebar_animation(sb, 0.1f);
    EXPECT_TRUE(files::with_tag_store_read([](const files::TagStore& s) { return s.collapsed.contains(1); }));
    step_sidebar_animation(sb, 0.1f);
    EXPECT_FALSE(files::with_tag_store_read([](const files::TagStore& s) { return s.collapsed.contains(1); }));
    EXPECT_FALSE(sb.spring.has_value());
    // Opening puts new rows under the resting pointer, so the old target no longer fits. It is
    // dropped until the next move finds one.
    EXPECT_FALSE(sb.tag_drag->target.has_value());
    EXPECT_TRUE(settings::TAGS_DIRTY.load());
    // Moving elsewhere clears the spring.
    refresh_tags_section(sb, shaper);
    // Row 3 is Home again, the tag being dragged, which cannot be its own target.
    sidebar_pointer_move(sb, 100, tags_row_y(3, 16), env);
    EXPECT_FALSE(sb.spring.has_value());
}

TEST_F(SidebarInput, TagRowClickOpensItsViewAndADoubleClickRenames) {
    SidebarResult r = sidebar_press(sb, 100, tags_row_y(1), at_time(10));
    // The view opens at the release, as the press might still become a drag; the press's own
    // result is replaced here.
    r = sidebar_release(sb, 100, tags_row_y(1), at_time(10));
    const auto go = requests_of<GoToRequest>(r);
    ASSERT_EQ(go.size(), 1u);
    EXPECT_EQ(go[0].location, files::tag_location(2));
    // Tag views are not recents.
    EXPECT_TRUE(section(sb, SectionKind::recents).items.empty());
    // The second click comes 0.3 s after the first on the same row and counts as a double click.
    sidebar_press(sb, 100, tags_row_y(1), at_time(10.3));
    sidebar_release(sb, 100, tags_row_y(1), at_time(10.3));
    ASSERT_TRUE(sb.tag_rename.has_value());
    EXPECT_EQ(sb.tag_rename->tag_id, 2u);
    EXPECT_EQ(sb.tag_rename->field.text, "Client");
    // The whole name is selected, all six bytes of Client, so the first text typed replaces it.
    EXPECT_EQ(sb.tag_rename->field.selection_range(), (std::pair<std::size_t, std::size_t>{0, 6}));
    // Typing replaces the selection; Enter commits.
    EXPECT_TRUE(sidebar_insert_text(sb, "Clients", shaper));
    SidebarResult c;
    EXPECT_TRUE(commit_sidebar_edit(sb, env, c));
    EXPECT_EQ(files::lookup_tag_name(2), "Clients");
    // Open tabs of this tag show its name in their titles, so a rename has to ask the window to
    // renew them.
    EXPECT_EQ(requests_of<RetitleTagTabsRequest>(c).size(), 1u);
    // An empty name clears it: the colour name shows.
    start_tag_rename(sb, 1, shaper);
    sb.tag_rename->field.clear(shaper);
    commit_sidebar_edit(sb, env, c);
    EXPECT_EQ(files::lookup_tag_name(2), "Orange");
}

TEST_F(SidebarInput, ExpandArrowFlipsTheCollapsedSet) {
    // An arrow acts at the press, with no release needed. Closing Work hides Client and also Draft
    // below it, which leaves two of the four rows.
    const SidebarResult r = sidebar_press(sb, 20, tags_row_y(0), env);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(labels(section(sb, SectionKind::tags)), (std::vector<std::string>{"Work", "Home"}));
    sidebar_press(sb, 20, tags_row_y(0), env);
    EXPECT_EQ(section(sb, SectionKind::tags).items.size(), 4u);
}

TEST_F(SidebarInput, CreateTagTakesTheFirstFreeColourAndStartsRenaming) {
    // Four tags use palette 0..3: the next is Blue (4); as a child of Home, Home expands.
    files::with_tag_store_write([](files::TagStore& s) { s.collapsed.insert(4); });
    // The first argument after the sidebar is the parent's id, and the new tag gets id 5.
    ASSERT_TRUE(create_tag(sb, 4u, shaper));
    const auto t = files::with_tag_store_read([](const files::TagStore& s) { return *s.clone_tag_by_id(5); });
    EXPECT_EQ(t.color, files::TagColor::palette(4));
    EXPECT_EQ(t.parent, 4u);
    EXPECT_EQ(t.order, 5u);
    // The name is stored empty. Blue is the name of its colour, shown in the row and as the
    // placeholder until the user types one.
    EXPECT_TRUE(t.name.empty());
    ASSERT_TRUE(sb.tag_rename.has_value());
    EXPECT_EQ(sb.tag_rename->tag_id, 5u);
    EXPECT_EQ(sb.tag_rename->placeholder.text, "Blue");
    // The new row can be seen at the end because creating the tag took Home out of the collapsed
    // set; otherwise the rename field would belong to a hidden row.
    EXPECT_EQ(labels(section(sb, SectionKind::tags)).back(), "Blue");
    // With all seven in use the eighth is red.
    create_tag(sb, std::nullopt, shaper);
    create_tag(sb, std::nullopt, shaper);
    // The tags with ids 6 and 7 took the last two free colours, so for id 8 the choice starts over
    // at palette 0.
    ASSERT_TRUE(create_tag(sb, std::nullopt, shaper));
    EXPECT_EQ(files::with_tag_store_read([](const files::TagStore& s) { return s.find_tag(8)->color; }),
              files::TagColor::palette(0));
}

TEST_F(SidebarInput, DeletingATagAndUndoingItRestoresPathsAndChildren) {
    // The order on a.txt is 4, then 1, on purpose: an undo that simply added the tag again would
    // also put it last, so the full comparison with the earlier store covers the rest. b.txt has
    // no other tag, which lets the test see its entry vanish and come back.
    files::with_tag_store_write([](files::TagStore& s) {
        s.add_tag_to_path("/w/a.txt", 4);
        s.add_tag_to_path("/w/a.txt", 1);
        s.add_tag_to_path("/w/b.txt", 1);
        s.collapsed.insert(1);
    });
    // A full copy of the store, taken before the deletion, to compare with after the undo.
    const files::TagStore before = files::TAG_STORE.read().value();
    refresh_tags_section(sb, shaper);
    ASSERT_TRUE(open_tag_menu(sb, 0, shaper));
    ASSERT_EQ(sb.tag_popup->rows.size(), 4u);
    EXPECT_EQ(sb.tag_popup->rows[3].label.text, "Delete Tag");
    SidebarResult r;
    run_popup_action(sb, 3, env, r);
    EXPECT_FALSE(sb.tag_popup.has_value());
    const auto toasts = requests_of<ToastRequest>(r);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].text, "Deleted tag \"Work\" (removed from 2 files)");
    EXPECT_EQ(toasts[0].action, TOAST_UNDO_DELETED_TAG);
    // Deleting a tag must leave no trace of its id: not as a parent, not in a path's list, not in
    // the collapsed set. A path whose list becomes empty loses its entry altogether.
    files::with_tag_store_read([](const files::TagStore& s) {
        EXPECT_EQ(s.find_tag(1), nullptr);
        EXPECT_EQ(s.find_tag(2)->parent, std::nullopt);  // children move to the deleted tag's parent
        EXPECT_EQ(s.paths.at("/w/a.txt"), (std::vector<std::uint32_t>{4}));
        EXPECT_FALSE(s.paths.contains("/w/b.txt"));
        EXPECT_FALSE(s.collapsed.contains(1));
    });
    SidebarResult u;
    ASSERT_TRUE(undo_deleted_tag(sb, shaper, u));
    files::with_tag_store_read([&](const files::TagStore& s) {
        ASSERT_NE(s.find_tag(1), nullptr);
        EXPECT_EQ(*s.find_tag(1), *before.find_tag(1));
        EXPECT_EQ(s.find_tag(2)->parent, 1u);
        EXPECT_EQ(s.paths, before.paths);  // positions included
    });
    // The first undo uses up the record. Otherwise a second one would insert the same tag twice.
    EXPECT_FALSE(undo_deleted_tag(sb, shaper, u));  // consumed
    // In Chinese, without paths.
    settings::LANGUAGE = 0;
    SidebarResult z;
    // This call takes the tag's id, not its row. No path has tag 3, so the text leaves out the
    // number of files.
    delete_tag(sb, 3, env, z);
    EXPECT_EQ(requests_of<ToastRequest>(z)[0].text, "已删除标签「Draft」");
}

TEST_F(SidebarInput, UndoNeverLeavesATagUnderAMissingParent) {
    SidebarResult r;
    delete_tag(sb, 3, env, r);  // Draft, under Client
    // Imitates a parent that went away between the deletion and the undo. The tag then has to come
    // back at the top level, or no parent would lead to it in the tree.
    sb.deleted_tag_undo->tag.parent = 77;  // a parent the store does not hold
    ASSERT_TRUE(undo_deleted_tag(sb, shaper, r));
    EXPECT_EQ(files::with_tag_store_read([](const files::TagStore& s) { return s.find_tag(3)->parent; }), std::nullopt);
    // Being in the store is not enough; the row has to be shown as well.
    const auto shown = labels(section(sb, SectionKind::tags));
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Draft"), shown.end());
}

TEST_F(SidebarInput, ColourEditorSwatchesHexAndDrags) {
    open_tag_color_editor(sb, 0, shaper);
    ASSERT_TRUE(sb.colour_editor.has_value());
    EXPECT_EQ(sb.colour_editor->hex.text, *files::tag_color_hex(files::TagColor::palette(0)));
    SidebarResult r;
    EXPECT_TRUE(pick_tag_swatch(sb, 4, shaper, r));
    EXPECT_EQ(files::with_tag_store_read([](const files::TagStore& s) { return s.find_tag(1)->color; }),
              files::TagColor::palette(4));
    // Swatch 7 is the one for no colour: the hex field has nothing to show and the hue goes to 0.
    EXPECT_TRUE(pick_tag_swatch(sb, 7, shaper, r));
    EXPECT_EQ(sb.colour_editor->hex.text, "");
    EXPECT_EQ(sb.colour_editor->hue, 0.0f);
    // Swatch 8 focuses the hex field; typed text that parses becomes the colour, other text does not.
    EXPECT_FALSE(pick_tag_swatch(sb, 8, shaper, r));
    EXPECT_TRUE(sb.colour_editor->hex_focused);
    // Two digits are no colour yet, so the tag keeps what it had. With the four typed next the
    // field holds 123456, which parses.
    sidebar_insert_text(sb, "12", shaper);
    EXPECT_EQ(files::with_tag_store_read([](const files::TagStore& s) { return s.find_tag(1)->color; }),
              files::TagColor::no_color());
    sidebar_insert_text(sb, "3456", shaper);
    EXPECT_EQ(files::with_tag_store_read([](const files::TagStore& s) { return s.find_tag(1)->color; }),
              files::TagColor::rgb(0x12, 0x34, 0x56));
    // A drag on the hue bar keeps saturation and value; on the square it keeps the hue.
    const float s0 = sb.colour_editor->saturation, v0 = sb.colour_editor->value;
    const float top = tags_row_y(1, 0) + 30;  // the editor below row 0, its square 30 px down
    // q is the width of the square, which begins at x 22; the hue bar lies to its right, and q +
    // 35 is a point on it.
    const float q = sb.width - 52;
    // The bar is 72 px high and covers 360 degrees, so 36 px down is 180.
    ASSERT_EQ(sidebar_press(sb, q + 35, top + 36, env).consumed, true);
    EXPECT_EQ(sb.colour_drag, ColourDrag::hue);
    EXPECT_NEAR(sb.colour_editor->hue, 180.0f, 0.01f);
    EXPECT_FLOAT_EQ(sb.colour_editor->saturation, s0);
    EXPECT_FLOAT_EQ(sb.colour_editor->value, v0);
    // The pointer is now 50 px below the bar. The drag holds on to the bar it began on and clamps
    // the hue to 360.
    sidebar_pointer_move(sb, q + 35, top + 72 + 50, env);  // clamped to the bar's end
    EXPECT_NEAR(sb.colour_editor->hue, 360.0f, 0.01f);
    sidebar_release(sb, 0, 0, env);
    EXPECT_EQ(sb.colour_drag, ColourDrag::none);
    // Half the width gives a saturation of 0.5. The value falls from top to bottom, so 18 of 72 px
    // down gives 0.75.
    sidebar_press(sb, 22 + q / 2, top + 18, env);
    EXPECT_EQ(sb.colour_drag, ColourDrag::square);
    EXPECT_NEAR(sb.colour_editor->saturation, 0.5f, 0.01f);
    EXPECT_NEAR(sb.colour_editor->value, 0.75f, 0.01f);
    // The hue stays at 360 although 0 is the same red. It is kept in the editor; worked out again
    // from the colour it would jump to 0, and the marker to the other end of the bar.
    EXPECT_NEAR(sb.colour_editor->hue, 360.0f, 0.01f);
    EXPECT_FALSE(sb.colour_editor->hex_focused);
    EXPECT_EQ(files::with_tag_store_read([](const files::TagStore& s) { return s.find_tag(1)->color; }),
              sb.colour_editor->color);
    // A second click on the same dot closes it.
    sidebar_release(sb, 0, 0, env);
    sidebar_press(sb, 40, tags_row_y(0), env);
    EXPECT_FALSE(sb.colour_editor.has_value());
}

// ---- Rows and layouts ----

TEST_F(SidebarInput, OpeningARowNavigatesTheFocusedTabOnce) {
    // Worked out anew for each press: the first click adds a row to Recents, which lies above, and
    // moves the bookmarks down by 32.
    auto bookmark_y = [&] {
        return 6 + sidebar_section_spans(sb, 0)[*find_section(sb, SectionKind::bookmarks)].rows_top + 10;
    };
    SidebarResult r = sidebar_press(sb, 100, bookmark_y(), env);
    auto go = requests_of<GoToRequest>(r);
    ASSERT_EQ(go.size(), 1u);
    EXPECT_EQ(go[0].location, "/srv/a");
    ASSERT_EQ(section(sb, SectionKind::recents).items.size(), 1u);
    EXPECT_EQ(section(sb, SectionKind::recents).items.front().path, "/srv/a");
    // The Recents row took the Bookmarks row's icon.
    EXPECT_EQ(section(sb, SectionKind::recents).items.front().icon, section(sb, SectionKind::bookmarks).items[0].icon);
    // The trailing slash makes no difference. The tab is already there, so the click is consumed
    // but asks for no second move.
    env.focused_location = "/srv/a/";
    r = sidebar_press(sb, 100, bookmark_y(), env);
    EXPECT_TRUE(r.consumed);
    EXPECT_TRUE(requests_of<GoToRequest>(r).empty());
    EXPECT_FALSE(section(sb, SectionKind::bookmarks).collapsed);
    // The remove button drops the bookmark and saves.
    sidebar_press(sb, 210, bookmark_y(), env);
    EXPECT_EQ(settings::bookmark_paths(), (std::vector<fs::path>{"/srv/b"}));
}

TEST_F(SidebarInput, ToggleAndSearchBoxClicks) {
    SidebarResult r = sidebar_press(sb, 60, 20, env);
    EXPECT_FALSE(sb.expanded);
    EXPECT_FALSE(settings::SIDEBAR_EXPANDED.load());
    EXPECT_TRUE(settings::CONFIG_DIRTY.load());
    sb.open = 1;  // still on screen while it closes
    // A click into the search box while the sidebar closes opens it again, as the user could not
    // see what is typed otherwise. The filter gives up the focus, so that keys go to one field.
    r = sidebar_press(sb, 100, 50, env);
    EXPECT_TRUE(sb.search.focused);
    EXPECT_TRUE(sb.expanded);
    EXPECT_EQ(requests_of<UnfocusFilterRequest>(r).size(), 1u);
    // Off the sidebar: not consumed, the box loses the focus.
    r = sidebar_press(sb, 400, 200, env);
    EXPECT_FALSE(r.consumed);
    EXPECT_FALSE(sb.search.focused);
    // The resize edge starts the width gesture.
    r = sidebar_press(sb, 225, 200, env);
    ASSERT_EQ(requests_of<WidthDragRequest>(r).size(), 1u);
    // The grab is the pointer's distance from the edge: 225 - (6 + 220) = -1. Keeping it stops the
    // edge from jumping to the pointer when the drag begins.
    EXPECT_FLOAT_EQ(requests_of<WidthDragRequest>(r)[0].grab, -1.0f);
}

class SidebarLayouts : public SidebarInput {
protected:
    // Named layouts take the first indexes and the unnamed one comes after them, so with one name
    // it has index 1. The active index is set last, when the layout it refers to exists.
    void store(std::vector<std::string> names, bool unnamed, std::optional<std::size_t> active) {
        settings::LAYOUT_STORE.with_write([&](settings::LayoutStore& s) {
            s = {};
            for (const auto& n : names) s.insert_named(n, layout_at("/" + n));
            if (unnamed) s.save_unnamed(layout_at("/unnamed"));
            if (active) s.set_active(*active);
        });
        // Filling the store may mark it as changed. The mark is cleared so that a test sees only
        // what its own clicks do.
        settings::LAYOUTS_DIRTY = false;
        rebuild_layouts_section(sb, shaper);
    }
    // Holds because Layouts is the first section: its rows begin at 76 + 24 = 100 in the list,
    // whatever the other sections contain.
    float row_y(std::size_t row) const { return 6 + 100 + 32.0f * float(row) + 16; }
    settings::LayoutNode node(std::size_t i) const {
        return settings::LAYOUT_STORE.with_read([&](const auto& s) { return s.layouts[i].node; });
    }
};

TEST_F(SidebarLayouts, SwitchingSavesTheWindowBeingLeft) {
    store({"Work", "Play"}, false, 0);
    const SidebarResult r = sidebar_press(sb, 100, row_y(1), env);
    const auto toasts = requests_of<ToastRequest>(r);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].text, "Switched to \"Play\" · \"Work\" saved as you left it");
    // The window is stored in the layout being left, Work, and the rebuild takes Play as it was
    // stored. Mixed up, the switch would overwrite the layout the user asked for.
    EXPECT_EQ(node(0), layout_at("/captured"));
    const auto rebuild = requests_of<RebuildWindowRequest>(r);
    ASSERT_EQ(rebuild.size(), 1u);
    EXPECT_EQ(rebuild[0].layout, layout_at("/Play"));
    EXPECT_EQ(requests_of<WindowTitleRequest>(r)[0].title, "Play — folvin");
    EXPECT_TRUE(settings::LAYOUTS_DIRTY.load());
    EXPECT_EQ(sb.layouts_selected_row, 1u);
    // The active row does nothing.
    EXPECT_TRUE(sidebar_press(sb, 100, row_y(1), env).requests.empty());
    settings::LANGUAGE = 0;
    const SidebarResult z = sidebar_press(sb, 100, row_y(0), env);
    EXPECT_EQ(requests_of<ToastRequest>(z)[0].text, "已切换到「Work」 · 「Play」已回存");
}

TEST_F(SidebarLayouts, FromTheUnnamedStateTheWindowGoesToTheUnnamedSlot) {
    store({"Work"}, true, std::nullopt);
    EXPECT_EQ(labels(section(sb, SectionKind::layouts)),
              (std::vector<std::string>{"Work", "(Last Unnamed)", "(Current Layout)"}));
    // This row stands for the window as it is, so there is nothing to switch to.
    EXPECT_TRUE(sidebar_press(sb, 100, row_y(2), env).requests.empty());  // "(Current Layout)"
    const SidebarResult r = sidebar_press(sb, 100, row_y(0), env);
    EXPECT_EQ(requests_of<ToastRequest>(r)[0].text,
              "Switched to \"Work\" · Unnamed workspace saved to \"(Last Unnamed)\"");
    EXPECT_EQ(node(1), layout_at("/captured"));
    // With a layout active the window has a stored home, and the row for the current one goes
    // away.
    EXPECT_EQ(labels(section(sb, SectionKind::layouts)), (std::vector<std::string>{"Work", "(Last Unnamed)"}));
}

TEST_F(SidebarLayouts, ClickingTheUnnamedSlotWithoutAnActiveLayoutKeepsIt) {
    store({"Work"}, true, std::nullopt);
    const SidebarResult r = sidebar_press(sb, 100, row_y(1), env);
    EXPECT_EQ(requests_of<ToastRequest>(r)[0].text, "Switched to \"(Last Unnamed)\"");
    // Here the slot to save into is also the one to open. Saving first would replace its contents
    // by the window and lose the layout that was clicked, so nothing is saved and the toast does
    // not mention it.
    EXPECT_EQ(node(1), layout_at("/unnamed"));
    EXPECT_EQ(requests_of<RebuildWindowRequest>(r)[0].layout, layout_at("/unnamed"));
}

TEST_F(SidebarLayouts, SaveCurrentWindowRenameAndDelete) {
    store({}, false, std::nullopt);
    // The header's add button: the popup with its two rows.
    sidebar_press(sb, 210, 6 + 76 + 10, env);
    ASSERT_TRUE(sb.layout_popup.has_value());
    EXPECT_EQ(sb.layout_popup->rows[0].label.text, "Save Current Window as Layout");
    SidebarResult r;
    run_popup_action(sb, 0, env, r);
    EXPECT_EQ(requests_of<ToastRequest>(r)[0].text,
              "Layout \"Layout\" saved — changes auto-save when you switch away");
    EXPECT_EQ(node(0), layout_at("/captured"));
    ASSERT_TRUE(sb.layout_rename.has_value());
    EXPECT_EQ(sb.layout_rename->field.text, "Layout");
    // The suggested name is replaced by the typed text, and the space at the end is gone from the
    // stored name as well.
    sidebar_insert_text(sb, "Desk\nTop ", shaper);  // line breaks are dropped by the field
    SidebarResult c;
    commit_sidebar_edit(sb, env, c);
    EXPECT_EQ(settings::layout_name_at(0), "DeskTop");
    EXPECT_EQ(requests_of<WindowTitleRequest>(c)[0].title, "DeskTop — folvin");
    // Deleting the active layout keeps the window: "(Current Layout)" comes back.
    open_layout_menu(sb, 0, shaper);
    ASSERT_EQ(sb.layout_popup->rows.size(), 2u);
    SidebarResult d;
    run_popup_action(sb, 1, env, d);
    EXPECT_EQ(requests_of<ToastRequest>(d)[0].text, "Deleted \"DeskTop\" — window kept, back to unnamed state");
    // The window on screen is already what the deleted layout held, so it is not rebuilt.
    EXPECT_TRUE(requests_of<RebuildWindowRequest>(d).empty());
    EXPECT_EQ(labels(section(sb, SectionKind::layouts)), (std::vector<std::string>{"(Current Layout)"}));
    // The "(Current Layout)" row's popup has only Rename; a name saves the window as a new layout.
    open_layout_menu(sb, 0, shaper);
    ASSERT_EQ(sb.layout_popup->rows.size(), 1u);
    SidebarResult n;
    run_popup_action(sb, 0, env, n);
    ASSERT_TRUE(sb.layout_rename.has_value());
    EXPECT_EQ(sb.layout_rename->field.text, "");
    sidebar_insert_text(sb, "Fresh", shaper);
    // There was no stored layout behind this row, so the commit creates one at index 0 and makes
    // it active.
    commit_sidebar_edit(sb, env, n);
    EXPECT_EQ(settings::layout_name_at(0), "Fresh");
    EXPECT_EQ(settings::LAYOUT_STORE.read().active, 0u);
}

TEST_F(SidebarLayouts, RenamingTheUnnamedSlotNamesItEvenWithItsOwnText) {
    store({"Work"}, true, 1);
    start_layout_rename(sb, 1, "", shaper);
    sidebar_insert_text(sb, "Kept", shaper);
    SidebarResult r;
    commit_sidebar_edit(sb, env, r);
    settings::LAYOUT_STORE.with_read([](const settings::LayoutStore& s) {
        // A name turns the slot into an ordinary layout, so the next unnamed window cannot
        // overwrite it.
        EXPECT_FALSE(s.layouts[1].unnamed_slot);
        EXPECT_EQ(s.layouts[1].name, "Kept");
    });
    // An empty name leaves a layout's name unchanged.
    start_layout_rename(sb, 0, "Work", shaper);
    // Unlike a tag, which can fall back on its colour's name, a layout has nothing else to show.
    sb.layout_rename->field.clear(shaper);
    commit_sidebar_edit(sb, env, r);
    EXPECT_EQ(settings::layout_name_at(0), "Work");
}

TEST_F(SidebarLayouts, NewBlankLayoutStoresTheWindowAndShowsAStartPage) {
    store({"Work"}, false, 0);
    open_layout_header_menu(sb, shaper);
    SidebarResult r;
    run_popup_action(sb, 1, env, r);
    // The active layout gets the window before the blank one replaces it, as with a switch between
    // two layouts, but without a toast.
    EXPECT_EQ(node(0), layout_at("/captured"));
    EXPECT_EQ(node(1), blank_layout());
    EXPECT_EQ(settings::LAYOUT_STORE.read().active, 1u);
    EXPECT_EQ(requests_of<RebuildWindowRequest>(r)[0].layout, blank_layout());
    EXPECT_TRUE(requests_of<ToastRequest>(r).empty());
    EXPECT_EQ(sb.layout_rename->field.text, "Layout");
}

TEST_F(SidebarLayouts, PopupClosesOnAClickOffItsRowsAndOnEscape) {
    store({"Work"}, false, std::nullopt);
    sidebar_secondary_press(sb, 100, row_y(0), env);
    ASSERT_TRUE(sb.layout_popup.has_value());
    const SidebarResult r = sidebar_press(sb, 100, 300, env);
    // The click is used up by closing the popup.
    EXPECT_TRUE(r.consumed);
    EXPECT_FALSE(sb.layout_popup.has_value());
    sidebar_secondary_press(sb, 40, tags_row_y(0), env);
    ASSERT_TRUE(sb.tag_popup.has_value());
    EXPECT_TRUE(sidebar_escape(sb, shaper));
    EXPECT_FALSE(sb.tag_popup.has_value());
}

TEST_F(SidebarInput, DroppingFilesOnATagTagsThem) {
    const auto id = file_drag_over_sidebar(sb, 100, tags_row_y(3), kH);
    ASSERT_EQ(id, 4u);
    // The row is marked by its place in the list, 3, while the return value is the tag's id, 4.
    EXPECT_EQ(sb.file_drop_row, 3u);
    // y 208 is a bookmark's row. It takes no files for tagging, so there is no id and the mark on
    // the tag row is removed.
    EXPECT_EQ(file_drag_over_sidebar(sb, 100, 6 + 192 + 10, kH), std::nullopt);
    EXPECT_FALSE(sb.file_drop_row.has_value());
    EXPECT_TRUE(tag_dropped_files({"/x/1.txt", "/x/2.txt"}, 4));
    EXPECT_TRUE(settings::TAGS_DIRTY.load());
    // The file already has the tag. False means that nothing changed, and the count below stays at
    // 2.
    EXPECT_FALSE(tag_dropped_files({"/x/1.txt"}, 4));
    refresh_tags_section(sb, shaper);
    EXPECT_EQ(section(sb, SectionKind::tags).items[3].count->text, "2");
}

}  // namespace
}  // namespace folvin::sidebar::test
