/*
 * Exercises an in-memory tag store and the functions that read it: naming, parenting, ordering,
 * tags attached to paths, and the rows and dots built for display. Each test builds its own store
 * with make_default and changes it through the store's methods or, in places, directly through its
 * fields. The free functions then turn that state into tree order, rows or colours. Several tests
 * compare the generation counter before and after a call, so that a refused or empty change must
 * leave it alone. The language setting is shared by the process, so the tests that switch it set
 * it back to 1 at the end.
 */
#include <gtest/gtest.h>

#include "files/tags.h"
#include "files/virtual_locations.h"
#include "settings/settings_values.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;
using files::Tag;
using files::TagColor;
using files::TagStore;

TEST(TagStore, DefaultHasSevenColourTagsNamedByLanguage) {
    TagStore s = TagStore::make_default();
    ASSERT_EQ(s.tags.size(), 7u);
    EXPECT_EQ(s.next_id, 8u);
    // The name is worked out when it is asked for, so one store answers in English at 1 and in
    // Chinese at 0 without being rebuilt.
    settings::LANGUAGE.store(1);
    EXPECT_EQ(s.tags[0].display_name(), "Red");
    EXPECT_EQ(s.tags[6].display_name(), "Gray");
    settings::LANGUAGE.store(0);
    EXPECT_EQ(s.tags[0].display_name(), "红色");
    settings::LANGUAGE.store(1);
}

TEST(TagStore, ParentCycleIsRefused) {
    TagStore s = TagStore::make_default();
    s.set_tag_parent(2, 1);
    s.set_tag_parent(3, 2);
    // Taken after the two valid calls, so both refused calls below have to leave the counter where
    // it is.
    auto gen = s.generation;
    // Tag 3 is under 2 and 2 is under 1, so this would close the loop 1, 3, 2, 1 and a walk up the
    // parents would not end.
    s.set_tag_parent(1, 3);  // grandchild as parent
    EXPECT_FALSE(s.find_tag(1)->parent);
    s.set_tag_parent(4, 4);
    EXPECT_FALSE(s.find_tag(4)->parent);
    EXPECT_EQ(s.generation, gen);
}

TEST(TagStore, MoveTagOrdersOnlyGrow) {
    TagStore s = TagStore::make_default();
    EXPECT_FALSE(s.move_tag(3, std::nullopt, 3));      // before itself
    EXPECT_FALSE(s.move_tag(7, std::nullopt, std::nullopt));  // already last
    // Moved tags must get orders above this bound, even tag 2, which is placed before another tag
    // and not at the end.
    std::uint32_t before_max = 6;
    EXPECT_TRUE(s.move_tag(1, std::nullopt, std::nullopt));
    EXPECT_TRUE(s.move_tag(2, std::nullopt, 1));
    EXPECT_TRUE(s.move_tag(5, 1, std::nullopt));
    for (auto id : {1u, 2u}) EXPECT_GT(s.find_tag(id)->order, before_max);
    EXPECT_EQ(s.find_tag(5)->parent, 1u);
    // The roots are now 3, 4, 6, 7, 2, 1, and tag 5 follows its parent 1, which makes it the last
    // row, one level deep.
    auto order = files::tag_tree_order(s);
    ASSERT_EQ(order.size(), 7u);
    EXPECT_EQ(order.back().id, 5u);
    EXPECT_EQ(order.back().depth, 1u);
    EXPECT_EQ(order[order.size() - 2].id, 1u);
}

TEST(TagStore, MoveBeforeItselfUnderANewParentAppendsThere) {
    TagStore s = TagStore::make_default();
    ASSERT_TRUE(s.move_tag(2, 1, std::nullopt));
    ASSERT_TRUE(s.move_tag(3, 1, std::nullopt));
    const auto gen = s.generation;
    // Tag 4 named as its own "before" sibling under tag 1: it goes to the end of 1's children.
    EXPECT_TRUE(s.move_tag(4, 1, 4));
    EXPECT_EQ(s.find_tag(4)->parent, 1u);
    EXPECT_GT(s.generation, gen);
    // No tag but 1 has children here, so the rows at depth 1 are exactly its children, in display
    // order.
    std::vector<std::uint32_t> children;
    for (auto [id, depth] : files::tag_tree_order(s))
        if (depth == 1) children.push_back(id);
    EXPECT_EQ(children, (std::vector<std::uint32_t>{2, 3, 4}));
    // Among its own siblings, before itself is still no move.
    const auto gen2 = s.generation;
    EXPECT_FALSE(s.move_tag(2, 1, 2));
    EXPECT_EQ(s.generation, gen2);
}

TEST(TagStore, DotsShowThreeNewestColouredOldestFirst) {
    TagStore s = TagStore::make_default();
    // Tags without a colour stay on the path but take up no dot, so 2 and 4 must drop out of the
    // result.
    s.set_tag_color(2, TagColor::no_color());
    s.set_tag_color(4, TagColor::no_color());
    fs::path p = "/x/file";
    for (auto id : {1u, 2u, 3u, 4u, 5u}) s.add_tag_to_path(p, id);
    auto dots = files::path_tag_colors(s, p);
    ASSERT_EQ(dots.count, 3);
    // Default tag n has palette entry n - 1, so the coloured tags 1, 3 and 5 give entries 0, 2 and
    // 4 in the order they were added.
    EXPECT_EQ(dots.colors[0], TagColor::palette(0));
    EXPECT_EQ(dots.colors[1], TagColor::palette(2));
    EXPECT_EQ(dots.colors[2], TagColor::palette(4));
}

TEST(TagStore, TagsFollowRenamesButNotLookalikeSiblings) {
    TagStore s = TagStore::make_default();
    s.add_tag_to_path("/a/dir", 1);
    s.add_tag_to_path("/a/dir/inner.txt", 2);
    s.add_tag_to_path("/a/dir2", 3);
    s.add_tag_to_path("/b/new", 4);
    // Descendants are matched by whole path components: inner.txt moves along, while /a/dir2 only
    // shares leading characters and stays.
    EXPECT_TRUE(s.move_path_tags("/a/dir", "/b/new"));
    EXPECT_TRUE(s.has_tag("/b/new", 1));
    EXPECT_FALSE(s.has_tag("/b/new", 4)) << "replaced, not merged";
    EXPECT_TRUE(s.has_tag("/b/new/inner.txt", 2));
    EXPECT_TRUE(s.has_tag("/a/dir2", 3));
    // The old key itself has to go, not just the tags listed under it.
    EXPECT_FALSE(s.paths.contains("/a/dir"));
}

TEST(TagStore, CopyAndRemoveOfSubtrees) {
    TagStore s = TagStore::make_default();
    s.add_tag_to_path("/src/f", 1);
    s.add_tag_to_path("/src/f/x", 2);
    EXPECT_TRUE(s.copy_path_tags("/src/f", "/dst/f"));
    EXPECT_TRUE(s.has_tag("/dst/f/x", 2));
    // Removal also reaches down: dropping /dst/f takes /dst/f/x with it and leaves the source's
    // entries as they were.
    EXPECT_TRUE(s.remove_path_tags("/dst/f"));
    EXPECT_FALSE(s.paths.contains("/dst/f/x"));
    EXPECT_TRUE(s.has_tag("/src/f/x", 2));
}

TEST(TagStore, ACopyGetsExactlyTheTagsOfItsSource) {
    TagStore s = TagStore::make_default();
    s.add_tag_to_path("/src/f", 2);
    s.add_tag_to_path("/src/f", 5);
    s.add_tag_to_path("/dst/f", 1);  // left by an item that was at the copy's path before
    s.add_tag_to_path("/dst/f/untouched", 3);
    auto gen = s.generation;
    EXPECT_TRUE(s.copy_path_tags("/src/f", "/dst/f"));
    // The old tag 1 is replaced, and the source's order 2, 5 is kept.
    EXPECT_EQ(s.paths.at("/dst/f"), (std::vector<std::uint32_t>{2, 5}));
    // A path below the destination with no counterpart under the source is not touched.
    EXPECT_EQ(s.paths.at("/dst/f/untouched"), (std::vector<std::uint32_t>{3}));
    EXPECT_GT(s.generation, gen);
    gen = s.generation;
    EXPECT_FALSE(s.copy_path_tags("/src/f", "/dst/f")) << "nothing new";
    EXPECT_EQ(s.generation, gen);
}

TEST(TagStore, OrphanIsShownAsRootAndUnknownNameIsUntitled) {
    TagStore s = TagStore::make_default();
    // Written straight into the field, so that the store holds a parent id that belongs to no tag.
    s.find_tag(3)->parent = 99;
    auto order = files::tag_tree_order(s);
    EXPECT_EQ(order.size(), 7u);
    for (auto td : order) EXPECT_EQ(td.depth, 0);
    settings::LANGUAGE.store(1);
    EXPECT_EQ(files::lookup_tag_name(12345), "Untitled Tag");
    settings::LANGUAGE.store(0);
    EXPECT_EQ(files::lookup_tag_name(12345), "未命名标签");
    settings::LANGUAGE.store(1);
}

TEST(TagStore, SubtreeAndTaggedPaths) {
    TagStore s = TagStore::make_default();
    s.set_tag_parent(2, 1);
    s.set_tag_parent(3, 2);
    // The list starts with the tag itself, then goes on to its child and grandchild.
    EXPECT_EQ(s.collect_tag_subtree(1), (std::vector<std::uint32_t>{1, 2, 3}));
    s.add_tag_to_path("/p3", 3);
    s.add_tag_to_path("/p5", 5);
    // Tag 1 is not on /p3 directly; the path is found because its tag 3 lies in the subtree of 1.
    EXPECT_EQ(s.tagged_paths(1), (std::vector<fs::path>{"/p3"}));
    // An empty selection counts as having the tag, while one path without it, /p5 below, makes the
    // answer false.
    EXPECT_TRUE(files::paths_all_have_tag(s, {}, 1));
    EXPECT_FALSE(files::paths_all_have_tag(s, {"/p3", "/p5"}, 3));
}

TEST(TagStore, TreeRowsFoldCollapsedSubtrees) {
    TagStore s = TagStore::make_default();
    s.set_tag_parent(2, 1);
    s.set_tag_parent(3, 2);
    s.add_tag_to_path("/a", 3);
    s.add_tag_to_path("/b", 1);
    auto rows = files::tag_tree_rows(s);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0].id, 1u);
    // The count covers the whole subtree: /b through tag 1 itself and /a through its grandchild 3.
    EXPECT_EQ(rows[0].count, 2u);
    // The expander is 0 for an open row with children, 1 for a collapsed one and 2 for a row
    // without children.
    EXPECT_EQ(rows[0].expander, 0);
    // The row opens the tag listing: the in-memory form, never the session-file text.
    EXPECT_EQ(rows[0].location.native(), std::string("\x01tag:1"));
    EXPECT_EQ(files::parse_tag_location(rows[0].location), 1u);
    EXPECT_EQ(files::location_to_session_text(rows[2].location), "@Tag:3");
    EXPECT_EQ(rows[2].id, 3u);
    EXPECT_EQ(rows[2].depth, 2);
    EXPECT_EQ(rows[2].expander, 2);
    s.collapsed = {2, 5};  // 5 has no children: nothing to fold
    rows = files::tag_tree_rows(s);
    // Collapsing 2 hides only tag 3, so six of the seven rows remain and tag 4 moves up to index
    // 2.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[1].id, 2u);
    EXPECT_EQ(rows[1].expander, 1);
    EXPECT_EQ(rows[2].id, 4u);
}

TEST(TagStore, ColourHex) {
    // Each channel takes two lower-case digits, so 0x01 is written as 01.
    EXPECT_EQ(files::tag_color_hex(TagColor::rgb(0xab, 0x01, 0xff)), "ab01ff");
    EXPECT_EQ(files::tag_color_hex(TagColor::no_color()), std::nullopt);
    // The mask leaves the top byte out of the comparison, so only the three colour channels count.
    EXPECT_EQ(files::tag_preset_color(0, false) & 0xffffff, 0x4d48e5u);  // #e5484d packed as r | g<<8 | b<<16
    EXPECT_EQ(TagColor::from_packed(TagColor::rgb(1, 2, 3).packed()), TagColor::rgb(1, 2, 3));
}

}  // namespace
}  // namespace folvin::test
