// The program's icon glue: the icon size follows the UI scale, keys describe their glyphs, and a frame
// wants the plain-folder key and the keys of the rows it shows, each once.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/frame/app_icons.h"
#include "app/frame/frame_render.h"
#include "app/ui_fixture.h"

namespace folvin::test {
namespace {

using files::IconKey;

TEST(AppIcons, TheIconSizeIsSixteenTimesTheScaleRounded) {
    struct Case {
        float scale;
        std::uint32_t size;
    };
    const Case cases[] = {{1.0f, 16}, {1.25f, 20}, {1.5f, 24}, {2.0f, 32}, {3.0f, 48}, {0.5f, 8}, {1.1f, 18},
                          {std::numeric_limits<float>::quiet_NaN(), 16}, {0.0f, 1}};
    for (const Case& c : cases) EXPECT_EQ(app::icon_size_for_scale(c.scale), c.size) << c.scale;
}

TEST(AppIcons, FilesAskForThePageGlyphAndFoldersAndDrivesForTheFolderGlyph) {
    EXPECT_EQ(app::describe_icon_key(IconKey::for_extension("txt")).glyph, render::IconGlyph::file);
    EXPECT_EQ(app::describe_icon_key(IconKey::for_extension("")).glyph, render::IconGlyph::file);
    EXPECT_EQ(app::describe_icon_key(IconKey::plain_folder()).glyph, render::IconGlyph::folder);
    EXPECT_EQ(app::describe_icon_key(IconKey::for_drive(0)).glyph, render::IconGlyph::folder);
    // The names are asked only when the loader runs the request.
    EXPECT_TRUE(app::describe_icon_key(IconKey::for_extension("txt")).names);
}

// 300 rows: 100 folders, then 100 .txt files, then 100 .pdf files (name order puts folders first).
std::vector<files::FileEntry> mixed_rows() {
    std::vector<files::FileEntry> out;
    char name[32];
    for (int i = 0; i < 100; ++i) {
        std::snprintf(name, sizeof name, "dir-%03d", i);
        out.push_back(entry("/data", name, true));
    }
    for (int i = 0; i < 100; ++i) {
        std::snprintf(name, sizeof name, "m-%03d.txt", i);
        out.push_back(entry("/data", name));
    }
    for (int i = 0; i < 100; ++i) {
        std::snprintf(name, sizeof name, "n-%03d.PDF", i);
        out.push_back(entry("/data", name));
    }
    return out;
}

TEST(AppIcons, AFrameWantsThePlainFolderAndTheShownRowsKeysEachOnce) {
    UiFixture f(mixed_rows());
    const panes::PaneLayout layout = panes::pane_layout(f.ui->panes.root, ui::Rect{0, 0, 900, 640});
    app::IconKeySet seen;
    std::vector<IconKey> wanted;

    // At the top: only folders are near the visible rows.
    app::collect_wanted_icon_keys(*f.ui, layout, seen, wanted);
    ASSERT_EQ(wanted.size(), 1u);
    EXPECT_EQ(wanted[0], IconKey::plain_folder());

    // Scrolled to where the folders end and the .txt files begin.
    const std::optional<app::LeafView> v = app::leaf_view(*f.ui, layout.leaves.at(0));
    ASSERT_TRUE(v);
    f.tab().list_scroll = 95 * v->item_height;
    app::collect_wanted_icon_keys(*f.ui, layout, seen, wanted);
    ASSERT_EQ(wanted.size(), 2u);
    EXPECT_EQ(wanted[0], IconKey::plain_folder());
    EXPECT_EQ(wanted[1], IconKey::for_extension("txt"));

    // Far down: the .pdf rows (upper-case extension, one key); the plain folder is always first.
    f.tab().list_scroll = 260 * v->item_height;
    app::collect_wanted_icon_keys(*f.ui, layout, seen, wanted);
    ASSERT_EQ(wanted.size(), 2u);
    EXPECT_EQ(wanted[0], IconKey::plain_folder());
    EXPECT_EQ(wanted[1], IconKey::for_extension("pdf"));
}

TEST(AppIcons, TheShownSidebarsRowsAreWantedToo) {
    UiFixture f(mixed_rows());
    const panes::PaneLayout layout = panes::pane_layout(f.ui->panes.root, ui::Rect{0, 0, 900, 640});
    sidebar::SidebarSection storage;
    storage.kind = sidebar::SectionKind::storage;
    sidebar::SidebarItem root;
    root.icon = IconKey::for_drive(3);
    storage.items.push_back(root);
    sidebar::SidebarSection folded = storage;
    folded.open = 0;
    folded.items[0].icon = IconKey::for_drive(4);
    f.ui->sidebar.sections = {storage, folded};
    app::IconKeySet seen;
    std::vector<IconKey> wanted;

    // Hidden sidebar: only the panes' keys.
    f.ui->sidebar.open = 0;
    app::collect_wanted_icon_keys(*f.ui, layout, seen, wanted);
    EXPECT_EQ(wanted, (std::vector<IconKey>{IconKey::plain_folder()}));

    // Shown: the rows of open sections, not those of a folded one.
    f.ui->sidebar.open = 1;
    app::collect_wanted_icon_keys(*f.ui, layout, seen, wanted);
    EXPECT_EQ(wanted, (std::vector<IconKey>{IconKey::plain_folder(), IconKey::for_drive(3)}));
}

// Search results and the palette's path rows show types no pane may list: their keys are wanted while
// they are shown.
TEST(AppIcons, SearchResultsAndPalettePathRowsAreWanted) {
    UiFixture f(mixed_rows());
    const panes::PaneLayout layout = panes::pane_layout(f.ui->panes.root, ui::Rect{0, 0, 900, 640});
    f.ui->sidebar.sections.clear();
    f.ui->sidebar.search.icons = {IconKey::for_extension("odt"), IconKey::for_extension("odt")};
    palette::PathCompletion c;
    c.icon = IconKey::for_extension("flac");
    f.ui->palette.completions = {c};
    app::IconKeySet seen;
    std::vector<IconKey> wanted;

    f.ui->sidebar.open = 0;
    app::collect_wanted_icon_keys(*f.ui, layout, seen, wanted);
    EXPECT_EQ(wanted, (std::vector<IconKey>{IconKey::plain_folder()})) << "hidden sidebar, closed palette";

    f.ui->sidebar.open = 1;
    f.ui->palette.is_open = true;
    f.ui->palette.path_mode = true;
    app::collect_wanted_icon_keys(*f.ui, layout, seen, wanted);
    EXPECT_EQ(wanted, (std::vector<IconKey>{IconKey::plain_folder(), IconKey::for_extension("odt"),
                                            IconKey::for_extension("flac")}));
}

TEST(AppIcons, ANewAtlasForgetsThePlacedSlotsAndOnlyThen) {
    app::IconStore store(app::describe_icon_key, render::IconLoader([] { return platform::IconTheme{}; }, [] {}));
    render::ShelfPacker packer(render::kIconAtlasSide);
    // Nothing placed yet: nothing to forget.
    EXPECT_FALSE(app::forget_slots_of_new_atlas(store, packer));
    // Placed in this atlas: kept.
    ASSERT_TRUE(packer.alloc_padded(16, 16));
    store.slot_map[IconKey::plain_folder()] = 0;
    store.glyph_slots[1] = 0;
    EXPECT_FALSE(app::forget_slots_of_new_atlas(store, packer));
    EXPECT_EQ(store.slot_of(IconKey::plain_folder()), 0u);
    // A fresh atlas (no shelves) with slots remembered: they are forgotten, the loaded images stay.
    render::ShelfPacker fresh(render::kIconAtlasSide);
    EXPECT_TRUE(app::forget_slots_of_new_atlas(store, fresh));
    EXPECT_FALSE(store.slot_of(IconKey::plain_folder()));
    EXPECT_FALSE(store.glyph_slots[1]);
}

}  // namespace
}  // namespace folvin::test
