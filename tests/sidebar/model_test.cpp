// The sidebar's sections and rows: recents, bookmarks, order and collapse persisted in config.ini,
// the tag tree, layouts with "(Current Layout)", storage rows and places from the user's folders.
#include <gtest/gtest.h>

#include <fstream>

#include "files/virtual_locations.h"
#include "platform/user_dirs.h"
#include "sidebar/sidebar_model.h"
#include "sidebar/sidebar_support.h"

namespace folvin::sidebar::test {
namespace {

namespace fs = std::filesystem;

TEST_F(SidebarTest, SectionsInConstructionOrderWithTitlesAndHeights) {
    const Sidebar sb = make();
    ASSERT_EQ(sb.sections.size(), 6u);
    const char* titles[] = {"Layouts", "Recents", "Bookmarks", "Tags", "Storage", "Places"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(sb.sections[i].title.text, titles[i]);
        // Index 4 is Storage, the one section here with taller rows; its items can carry a size
        // text beside the label.
        EXPECT_EQ(sb.sections[i].item_height, i == 4 ? 48.0f : 32.0f);
    }
    EXPECT_TRUE(sb.expanded);
    EXPECT_EQ(sb.open, 1.0f);
    EXPECT_EQ(sb.width, 220.0f);
    // The mask belongs to the kind and not to its place on screen: layouts comes first above, yet
    // its mask is 32, while recents has 1. Masks can be or-ed together, as the collapsed setting
    // does.
    EXPECT_EQ(section_mask(SectionKind::recents), 1);
    EXPECT_EQ(section_mask(SectionKind::layouts), 32);
    EXPECT_EQ(section_mask(SectionKind::tags), 16);
}

TEST_F(SidebarTest, WidthSettingClamped) {
    // Zero and negative values count as not set and give the default of 220. They are not raised
    // to the minimum of 140, as the small positive value 100 is. Values above 480 are cut to 480.
    EXPECT_EQ(sidebar_width_from_setting(0), 220.0f);
    EXPECT_EQ(sidebar_width_from_setting(-5), 220.0f);
    EXPECT_EQ(sidebar_width_from_setting(100), 140.0f);
    EXPECT_EQ(sidebar_width_from_setting(900), 480.0f);
    EXPECT_EQ(sidebar_width_from_setting(300), 300.0f);
}

TEST_F(SidebarTest, RecentsDedupeCapAndVirtualLocationsSkipped) {
    Sidebar sb = make();
    // Eleven pushes against a cap of ten: f10 ends up in front and f0, the oldest, drops off the
    // end.
    for (int i = 0; i < 11; ++i) push_recent(sb, shaper, fs::path("/data/f" + std::to_string(i)));
    // This refers to the section inside sb, so the later pushes show through r without looking it
    // up again.
    const SidebarSection& r = section(sb, SectionKind::recents);
    ASSERT_EQ(r.items.size(), 10u);
    EXPECT_EQ(r.items.front().label.text, "f10");
    EXPECT_EQ(r.items.back().label.text, "f1");
    // A folder no other section shows gets its own icon key.
    EXPECT_EQ(r.items.front().icon, own_icon_key("/data/f10"));
    // Visiting a folder again moves it to the front, spelled differently or not.
    push_recent(sb, shaper, "/data/f5/");
    // The old f5 row is taken out before the new one goes in front, so the count stays at ten and
    // no other folder is pushed off. The stored path has lost the trailing slash of the pushed
    // spelling.
    ASSERT_EQ(r.items.size(), 10u);
    EXPECT_EQ(r.items.front().path, "/data/f5");
    EXPECT_EQ(r.items[1].label.text, "f10");
    // Start page, tag views and This PC add nothing.
    push_recent(sb, shaper, files::welcome_location());
    push_recent(sb, shaper, files::tag_location(3));
    push_recent(sb, shaper, fs::path());
    EXPECT_EQ(r.items.front().path, "/data/f5");
    EXPECT_EQ(r.items.size(), 10u);
}

TEST_F(SidebarTest, BookmarksCompareByComponentsAndPersist) {
    Sidebar sb = make();
    EXPECT_TRUE(add_bookmark(sb, shaper, "/srv/media"));
    // A false return means no row was added. The trailing slash here and the doubled slash below
    // make different strings but name the same components, so both count as the bookmark already
    // present.
    EXPECT_FALSE(add_bookmark(sb, shaper, "/srv/media/"));
    EXPECT_FALSE(add_bookmark(sb, shaper, "/srv//media"));
    EXPECT_FALSE(add_bookmark(sb, shaper, ""));
    EXPECT_TRUE(is_bookmarked(sb, "//srv/media/"));
    // The root has no file name to use as a label, so its row is labelled with "/" itself.
    EXPECT_TRUE(add_bookmark(sb, shaper, "/"));
    EXPECT_EQ(labels(section(sb, SectionKind::bookmarks)), (std::vector<std::string>{"media", "/"}));
    save_bookmarks(sb);
    EXPECT_TRUE(settings::CONFIG_DIRTY.load());
    // The setting receives the paths in row order and in the spelling that was added first.
    EXPECT_EQ(settings::bookmark_paths(), (std::vector<fs::path>{"/srv/media", "/"}));
    // At start the rows come from the setting.
    const Sidebar again = make();
    EXPECT_EQ(labels(section(again, SectionKind::bookmarks)), (std::vector<std::string>{"media", "/"}));
    // Removal uses the same comparison by components, so a path with a trailing slash finds the
    // row stored without one.
    remove_bookmark(sb, "/srv/media/");
    EXPECT_EQ(labels(section(sb, SectionKind::bookmarks)), (std::vector<std::string>{"/"}));
}

// Thousands of bookmarks read at start are added in linear time through one index of path keys;
// the index follows rows removed or added behind its back.
TEST_F(SidebarTest, ManyBookmarksAndTheIndexFollowsTheRows) {
    std::vector<fs::path> paths;
    for (int i = 0; i < 3000; ++i) paths.push_back("/srv/b" + std::to_string(i));
    // These two extra entries must not become rows: b7 is there already and an empty path is
    // refused, so 3002 paths give 3000 rows.
    paths.push_back("/srv/b7/");
    paths.push_back("");
    Sidebar sb = make();
    add_bookmarks(sb, paths);
    // A mutable reference is taken here so that the rows can be changed directly below, without
    // going through remove_bookmark.
    SidebarSection& b = sb.sections[*find_section(sb, SectionKind::bookmarks)];
    ASSERT_EQ(b.items.size(), 3000u) << "a path spelled differently is one bookmark";
    EXPECT_EQ(b.items[7].path, "/srv/b7");
    EXPECT_TRUE(is_bookmarked(sb, "/srv//b2999"));
    EXPECT_FALSE(is_bookmarked(sb, "/srv/b3000"));
    // The remove button takes the row out of the section directly.
    b.items.erase(b.items.begin() + 5);
    // After the erase, b6 sits where b5 was and the rows behind it have moved up by one. A lookup
    // that trusted the earlier index would still report b5, so both the removed row and its
    // neighbour are checked.
    EXPECT_FALSE(is_bookmarked(sb, "/srv/b5"));
    EXPECT_TRUE(is_bookmarked(sb, "/srv/b6"));
    // The duplicate check has to see the changed rows too; with a stale key for b5 this add would
    // be refused.
    EXPECT_TRUE(add_bookmark(sb, shaper, "/srv/b5"));
    EXPECT_TRUE(is_bookmarked(sb, "/srv/b5/"));
    b.items.clear();
    EXPECT_FALSE(is_bookmarked(sb, "/srv/b6"));
}

// The rows read at start are shaped, and get their own icons, only when they come near the view.
TEST_F(SidebarTest, BookmarksReadAtStartAreShapedWhenTheyComeIntoView) {
    std::vector<fs::path> paths;
    for (int i = 0; i < 3000; ++i) paths.push_back("/srv/b" + std::to_string(i));
    // The setting must be filled before make(), which builds the bookmark rows from it.
    settings::set_bookmarks(paths);
    Sidebar sb = make();
    const SidebarSection& b = section(sb, SectionKind::bookmarks);
    ASSERT_EQ(b.items.size(), 3000u);
    EXPECT_TRUE(b.items.front().unshaped);
    sb.open = 0;
    EXPECT_FALSE(prepare_rows_in_view(sb, shaper, 640)) << "a hidden sidebar shapes nothing";
    sb.open = 1;
    // The return value tells whether any row was newly shaped. With rows 32 high, a view of 640
    // has room for about 20 of the 3000.
    EXPECT_TRUE(prepare_rows_in_view(sb, shaper, 640));
    EXPECT_FALSE(b.items.front().unshaped);
    EXPECT_EQ(b.items.front().label.text, "b0");
    // Shaping the same text directly gives the expected width, so this proves that the label was
    // measured and not just given its text.
    EXPECT_EQ(b.items.front().label.width, shaper("b0").width);
    EXPECT_GT(b.items.front().label.width, 0.0f);
    EXPECT_EQ(b.items.front().icon, own_icon_key("/srv/b0"));
    EXPECT_TRUE(b.items.back().unshaped) << "rows far below the view wait";
    EXPECT_FALSE(prepare_rows_in_view(sb, shaper, 640)) << "nothing new to shape";
    // The rows take about 3000 * 32 = 96000, far less than this offset. The last row is still
    // shaped below, so the offset is limited to the end of the content when the view is worked
    // out.
    sb.scroll = 1e9f;  // scrolled to the end
    EXPECT_TRUE(prepare_rows_in_view(sb, shaper, 640));
    EXPECT_FALSE(b.items.back().unshaped);
    // Jumping to the end does not shape the rows passed over: row 1500 starts about 48000 into the
    // section, far from both views.
    EXPECT_TRUE(b.items[1500].unshaped);
    // The setting outlives this sidebar, so it is emptied again to keep the 3000 paths out of
    // sidebars built later.
    settings::set_bookmarks({});
}

// A bookmark of a place other sections show takes that row's icon when it comes into view, as a
// single add does at once.
TEST_F(SidebarTest, BookmarksReadAtStartTakeTheIconsOfOtherSections) {
    Sidebar sb = make();
    const SidebarSection& places = section(sb, SectionKind::places);
    if (places.items.empty()) GTEST_SKIP() << "no places here";
    const SidebarItem& place = places.items.front();
    // The same place is added in two ways: one at a time, which settles the icon at once, and as a
    // batch, which leaves it until the row is prepared.
    Sidebar one = make(), many = make();
    add_bookmark(one, shaper, place.path);
    add_bookmarks(many, {place.path});
    many.open = 1;
    ASSERT_TRUE(prepare_rows_in_view(many, shaper, 640));
    EXPECT_EQ(section(many, SectionKind::bookmarks).items.at(0).icon, section(one, SectionKind::bookmarks).items.at(0).icon);
    // Comparing the two bookmarks alone would also pass if both had wrongly received an icon key
    // of their own, so the place row is checked as well.
    EXPECT_EQ(section(many, SectionKind::bookmarks).items.at(0).icon, place.icon);
}

TEST_F(SidebarTest, CollapseAndOrderPersistedInConfig) {
    Sidebar sb = make();
    toggle_section_collapsed(sb, *find_section(sb, SectionKind::storage));
    toggle_section_collapsed(sb, *find_section(sb, SectionKind::layouts));
    // Comparing the whole value also shows that no other section's bit was set by the two toggles.
    EXPECT_EQ(settings::SIDEBAR_COLLAPSED.load(), section_mask(SectionKind::storage) | section_mask(SectionKind::layouts));
    EXPECT_TRUE(settings::CONFIG_DIRTY.load());
    const std::string text = settings::format_config(std::nullopt);
    EXPECT_NE(text.find("storage"), std::string::npos);
    EXPECT_NE(text.find("layouts"), std::string::npos);
    EXPECT_NE(text.find("sidebar_collapsed"), std::string::npos);
    // A new start shows them collapsed (open 0).
    const Sidebar again = make();
    EXPECT_TRUE(section(again, SectionKind::storage).collapsed);
    EXPECT_EQ(section(again, SectionKind::storage).open, 0.0f);
    EXPECT_FALSE(section(again, SectionKind::tags).collapsed);

    // A stored order sorts the sections; a non-permutation is ignored.
    ASSERT_TRUE(settings::set_sidebar_order({section_bit(SectionKind::places), section_bit(SectionKind::tags),
                                             section_bit(SectionKind::recents), section_bit(SectionKind::layouts),
                                             section_bit(SectionKind::bookmarks), section_bit(SectionKind::storage)}));
    const Sidebar ordered = make();
    EXPECT_EQ(ordered.sections[0].kind, SectionKind::places);
    EXPECT_EQ(ordered.sections[1].kind, SectionKind::tags);
    EXPECT_EQ(ordered.sections[5].kind, SectionKind::storage);
    // An order must name the six section bits 0 to 5 once each. This one has 0 twice and lacks 5,
    // so it is refused, and the order stored before stays in force, as the next check shows.
    EXPECT_FALSE(settings::set_sidebar_order({0, 0, 1, 2, 3, 4}));
    EXPECT_EQ(make().sections[0].kind, SectionKind::places);
}

TEST_F(SidebarTest, TagTreeWithCollapseCountsAndDepths) {
    // The third argument is the parent: Draft lies under Client, which lies under Work, while Home
    // has no parent.
    files::TagStore s = store_of({tag(1, "Work"), tag(2, "Client", 1, 1), tag(3, "Draft", 2, 2), tag(4, "Home", {}, 3)});
    s.add_tag_to_path("/w/a.txt", 3);
    s.add_tag_to_path("/w/b.txt", 1);
    s.generation = 5;
    // The store is written before make(), because the tag rows are built from it at that moment.
    files::TAG_STORE.write(s);
    Sidebar sb = make();
    const SidebarSection& t = section(sb, SectionKind::tags);
    EXPECT_EQ(labels(t), (std::vector<std::string>{"Work", "Client", "Draft", "Home"}));
    // The states seen in this test are 0 for an expanded tag with children, 1 for a collapsed one
    // and 2 for a tag without children.
    EXPECT_EQ(t.items[0].expand_state, 0);
    EXPECT_EQ(t.items[2].expand_state, 2);
    EXPECT_EQ(t.items[2].depth, 2);
    ASSERT_TRUE(t.items[0].count.has_value());
    // The count takes in the whole subtree: b.txt is tagged Work itself and a.txt is tagged Draft
    // two levels down, which makes 2. Home has no files and gets no count at all rather than a
    // "0".
    EXPECT_EQ(t.items[0].count->text, "2");
    EXPECT_FALSE(t.items[3].count.has_value());
    // The row id is not the index within the section, which is 0 for Work. A tag that has no row
    // gives no id.
    EXPECT_EQ(tag_row_id(sb, 1), 2u);
    EXPECT_EQ(tag_row_id(sb, 9), std::nullopt);
    // A tag row's path is a virtual location holding the tag id, so parsing it gives back 4 for
    // Home.
    EXPECT_EQ(files::parse_tag_location(t.items[3].path), 4u);
    // Collapsing Work hides its subtree; refresh follows the generation.
    EXPECT_FALSE(refresh_tags_section(sb, shaper));
    files::with_tag_store_write([](files::TagStore& st) {
        st.collapsed.insert(1);
        // Changing the collapsed set is not enough by itself; the raised generation is what tells
        // the refresh that its rows are out of date.
        ++st.generation;
    });
    EXPECT_TRUE(refresh_tags_section(sb, shaper));
    EXPECT_EQ(labels(section(sb, SectionKind::tags)), (std::vector<std::string>{"Work", "Home"}));
    EXPECT_EQ(section(sb, SectionKind::tags).items[0].expand_state, 1);
}

TEST_F(SidebarTest, LayoutsSectionEndsWithCurrentLayoutWhileNoneIsActive) {
    // One named and one unnamed layout are stored and neither is made active, which is the case
    // that brings up the "(Current Layout)" row.
    settings::LAYOUT_STORE.with_write([](settings::LayoutStore& s) {
        s.insert_named("Work", settings::LayoutNode{});
        s.save_unnamed(settings::LayoutNode{});
    });
    Sidebar sb = make();
    EXPECT_EQ(labels(section(sb, SectionKind::layouts)),
              (std::vector<std::string>{"Work", "(Last Unnamed)", "(Current Layout)"}));
    // With nothing active, the current row is also the selected one. Once Work is active, the
    // current row goes away and the selection moves to row 0.
    EXPECT_EQ(sb.layouts_current_row, 2u);
    EXPECT_EQ(sb.layouts_selected_row, 2u);
    EXPECT_EQ(sb.layouts_unnamed_row, 1u);
    for (const SidebarItem& it : section(sb, SectionKind::layouts).items) {
        EXPECT_EQ(it.tag_color, files::TagColor::no_color());
        // Layout rows stand for no folder, so code that walks the rows of all sections must cope
        // with an empty path.
        EXPECT_TRUE(it.path.empty());
    }
    settings::LAYOUT_STORE.with_write([](settings::LayoutStore& s) { s.set_active(0); });
    EXPECT_TRUE(refresh_layouts_section(sb, shaper));
    EXPECT_EQ(labels(section(sb, SectionKind::layouts)), (std::vector<std::string>{"Work", "(Last Unnamed)"}));
    EXPECT_EQ(sb.layouts_current_row, std::nullopt);
    EXPECT_EQ(sb.layouts_selected_row, 0u);
    // The store has not changed since the last refresh, so there is nothing to rebuild.
    EXPECT_FALSE(refresh_layouts_section(sb, shaper));
}

TEST_F(SidebarTest, StorageRowsWithSizesAndRootShownAsSlash) {
    const Sidebar sb = make();
    const SidebarSection& s = section(sb, SectionKind::storage);
    ASSERT_EQ(s.items.size(), 3u);
    EXPECT_EQ(s.items[0].label.text, "/");
    ASSERT_TRUE(s.items[0].detail.has_value());
    EXPECT_EQ(s.items[0].detail->text, "1.0 GB / 4.0 GB");
    // Usage is the used share of the total: 1.0 GB of 4.0 GB is 0.25.
    EXPECT_FLOAT_EQ(s.items[0].usage, 0.25f);
    EXPECT_EQ(s.items[1].label.text, "data");
    ASSERT_TRUE(s.items[1].detail.has_value());  // more free than total: nothing used
    // Used space is the total less the free space, held at zero when more is reported free than
    // exists.
    EXPECT_EQ(s.items[1].detail->text, "0 B / 8.0 GB");
    EXPECT_FALSE(s.items[2].detail.has_value());  // a total of 0 has no size line
}

TEST_F(SidebarTest, PlacesFromUserDirsWithFallbackAndMissingFoldersLeftOut) {
    // HOME must point at a scratch folder, because the test creates folders in it and deletes them
    // at the end, Downloads among them.
    const fs::path home = fs::path(std::getenv("HOME"));
    const fs::path config = fs::path(std::getenv("XDG_CONFIG_HOME"));
    fs::create_directories(home / "Schreibtisch");
    fs::create_directories(home / "Downloads");
    fs::create_directories(home / "Bilder mit Leerzeichen");
    {
        std::ofstream f(config / "user-dirs.dirs");
        // The file covers four cases: Desktop and Pictures exist, the latter with spaces in its
        // name; Documents names a folder that was not created; Music is set to the home folder
        // itself, which means it is switched off. Downloads has no line, so its row has to come
        // from the fallback to Downloads in the home folder.
        f << "# written by xdg-user-dirs-update\n"
             "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
             "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
             "XDG_PICTURES_DIR=\"$HOME/Bilder mit Leerzeichen\"\n"
             "XDG_MUSIC_DIR=\"$HOME/\"\n";
    }
    const auto items = build_places_items(shaper);
    std::vector<std::pair<std::string, fs::path>> got;
    for (const SidebarItem& it : items) got.emplace_back(it.label.text, it.path);
    // Home comes first, and neither Documents nor Music leaves an empty row behind.
    const std::vector<std::pair<std::string, fs::path>> want = {{"Home", home},
                                                                {"Desktop", home / "Schreibtisch"},
                                                                {"Downloads", home / "Downloads"},
                                                                {"Pictures", home / "Bilder mit Leerzeichen"}};
    EXPECT_EQ(got, want);
    settings::LANGUAGE = 0;
    // The labels are taken from the language at each call, so building again is enough to
    // translate them; row 1 is still the desktop.
    EXPECT_EQ(build_places_items(shaper)[1].label.text, "桌面");
    fs::remove(config / "user-dirs.dirs");
    for (const char* d : {"Schreibtisch", "Downloads", "Bilder mit Leerzeichen"}) fs::remove_all(home / d);
}

TEST(UserDirs, ParsesAsXdgUserDirsWrites) {
    const platform::UserDirs d = platform::parse_user_dirs(
        "# comment\n"
        "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        "XDG_DOWNLOAD_DIR=\"/data/Downloads\"\n"
        "XDG_DOCUMENTS_DIR=\"$HOME/Mes \\\"Docs\\\"\"\n"
        "XDG_PICTURES_DIR=\"relative/pics\"\n"
        "XDG_MUSIC_DIR=\"$HOME/\"\n"
        "XDG_VIDEOS_DIR=\"$HOMEVideos\"\n"
        "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n"
        "  XDG_DESKTOP_DIR = \"$HOME/Bureau\"  \n",
        "/home/u");
    // The later desktop line wins over the first one, and the spaces around the line and its
    // equals sign are ignored.
    EXPECT_EQ(d[0], fs::path("/home/u/Bureau"));
    // The slots have an order of their own: documents comes before downloads here, though the text
    // has them the other way round. The escaped quotes lose their backslashes.
    EXPECT_EQ(d[1], fs::path("/home/u/Mes \"Docs\""));
    EXPECT_EQ(d[2], fs::path("/data/Downloads"));
    // These three slots stay empty because their values are refused: one path is relative, one is
    // just the home folder, and "$HOMEVideos" has no slash after the variable. The templates line
    // is well formed but shows up in none of the slots checked.
    EXPECT_EQ(d[3], std::nullopt);
    EXPECT_EQ(d[4], std::nullopt);
    EXPECT_EQ(d[5], std::nullopt);
}

TEST_F(SidebarTest, RelabelFollowsTheLanguage) {
    Sidebar sb = make();
    settings::LANGUAGE = 0;
    // The sidebar keeps its texts ready shaped, so a language change reaches the titles, the
    // search placeholder and the existing rows through this call.
    relabel_sidebar(sb, shaper);
    EXPECT_EQ(sb.sections[0].title.text, "布局");
    EXPECT_EQ(sb.labels.search_placeholder.text, "搜索文件…");
    // No layout is active here, so the last row is the one for the current layout.
    EXPECT_EQ(section(sb, SectionKind::layouts).items.back().label.text, "(当前布局)");
}

}  // namespace
}  // namespace folvin::sidebar::test
