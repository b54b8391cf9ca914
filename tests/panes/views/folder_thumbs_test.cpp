// Folder thumbnails: the scan of a real folder (images only, links to images kept, folders, FIFOs and
// hidden files left out, the first 500 by name), the scan pool's few threads, the cache, the
// rotation of the cards and the hovered folder's wheel steps, and which images a frame asks for.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "panes/model_support.h"
#include "panes/views/folder_thumbs.h"
#include "settings/settings_values.h"

namespace folvin::panes {
namespace {

namespace fs = std::filesystem;

bool is_png_or_jpg(std::string_view name) { return name.ends_with(".png") || name.ends_with(".jpg"); }

std::vector<std::string> names_of(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.filename().string());
    return out;
}

TEST(FolderThumbScan, KeepsImagesAndLinksToThemInPathOrder) {
    test::TempDir dir;
    dir.write("b.png", "");
    dir.write("a.jpg", "");
    dir.write("notes.txt", "");
    dir.write(".hidden.png", "");
    dir.write("sub/inner.png", "");  // images inside subfolders are never looked into
    dir.mkdir("folder.png");         // a folder is no image whatever its name
    fs::create_symlink(dir.path / "b.png", dir.path / "c.png");
    ASSERT_EQ(::mkfifo((dir.path / "pipe.png").c_str(), 0600), 0);  // never read for a picture
    const bool hidden = settings::SHOW_HIDDEN.load();
    settings::SHOW_HIDDEN = false;
    EXPECT_EQ(names_of(scan_folder_images(dir.path, is_png_or_jpg)),
              (std::vector<std::string>{"a.jpg", "b.png", "c.png"}));
    settings::SHOW_HIDDEN = true;
    EXPECT_EQ(names_of(scan_folder_images(dir.path, is_png_or_jpg)).front(), ".hidden.png");
    settings::SHOW_HIDDEN = hidden;
    // A folder whose only images are inside subfolders has none; so has a folder that cannot be read.
    dir.write("outer/sub/deep.png", "");
    EXPECT_TRUE(scan_folder_images(dir.path / "outer", is_png_or_jpg).empty());
    EXPECT_TRUE(scan_folder_images(dir.path / "missing", is_png_or_jpg).empty());
}

TEST(FolderThumbScan, KeepsTheFirstFiveHundredImagesByName) {
    test::TempDir dir;
    // Made last to first, so that no order of reading the folder gives them by name.
    for (int i = 599; i >= 0; --i) std::ofstream(dir.path / ("img" + std::to_string(1000 + i) + ".png"));
    const auto images = scan_folder_images(dir.path, is_png_or_jpg);
    ASSERT_EQ(images.size(), kFolderThumbMaxImages);
    for (std::size_t i = 0; i < images.size(); ++i)
        ASSERT_EQ(images[i].filename().string(), "img" + std::to_string(1000 + i) + ".png") << i;
}

// The threads of this process with a name.
std::size_t threads_named(const std::string& name) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(e.path() / "comm");
        std::string s;
        std::getline(comm, s);
        if (s == name.substr(0, 15)) ++n;
    }
    return n;
}

TEST(FolderThumbScan, ManyFoldersShareAFewThreads) {
    test::TempDir dir;
    files::Receiver<FolderThumbMessage> rx;
    std::atomic<int> wakes{0};
    for (int i = 0; i < 40; ++i) {
        dir.write("f" + std::to_string(i) + "/x.png", "");
        spawn_folder_thumb_scan(dir.path / ("f" + std::to_string(i)), is_png_or_jpg, rx.sender(), [&] { ++wakes; });
    }
    std::vector<FolderThumbMessage> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < 40 && std::chrono::steady_clock::now() < end) {
        for (auto& m : rx.drain()) got.push_back(std::move(m));
        EXPECT_LE(threads_named("folder-thumb-scan"), 2u);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(got.size(), 40u);
    EXPECT_EQ(wakes.load(), 40);
    for (const auto& m : got) EXPECT_EQ(names_of(m.images), (std::vector<std::string>{"x.png"}));
}

TEST(FolderThumbCacheTest, IngestLookupAndRequests) {
    FolderThumbCache cache;
    std::vector<fs::path> scans;
    const auto start = [&](const fs::path& f) { scans.push_back(f); };
    const std::vector<FolderThumbRequest> reqs{{"/d/album", 0, false}, {"/d/empty", 0, false}};
    // Unknown folders: pending, each scanned once.
    EXPECT_TRUE(request_folder_thumbs(cache, reqs, start).empty());
    EXPECT_TRUE(request_folder_thumbs(cache, reqs, start).empty());
    EXPECT_EQ(scans, (std::vector<fs::path>{"/d/album", "/d/empty"}));
    EXPECT_TRUE(folder_thumb_lookup(cache, "/d/album").empty()) << "pending";
    ingest_folder_thumb(cache, {"/d/album", {"/d/album/1.png", "/d/album/2.png", "/d/album/3.png", "/d/album/4.png"}});
    ingest_folder_thumb(cache, {"/d/empty", {}});
    EXPECT_EQ(cache.at(path_key("/d/empty")).kind, FolderThumbState::Kind::none);
    EXPECT_EQ(folder_thumb_lookup(cache, "/d/album/").size(), 4u) << "paths compare by components";
    // The cards' images; hovered, the shown one, the next four and the two before it.
    EXPECT_EQ(request_folder_thumbs(cache, reqs, start),
              (std::vector<FolderThumbImage>{{"/d/album/1.png", {}}, {"/d/album/2.png", {}}, {"/d/album/3.png", {}}}));
    EXPECT_EQ(request_folder_thumbs(cache, std::vector<FolderThumbRequest>{{"/d/album", 1, true}}, start).size(), 4u);
    EXPECT_EQ(scans.size(), 2u);
}

// A picture written anew in a folder whose thumbnail shows is another version: the scan after the
// change stamps it with its new size and time, and the thumbnails asked for carry them.
TEST(FolderThumbScan, APictureWrittenAnewIsAnotherVersion) {
    test::TempDir dir;
    dir.write("album/1.png", "first");
    files::Receiver<FolderThumbMessage> rx;
    FolderThumbCache cache;
    const auto scan = [&] {
        spawn_folder_thumb_scan(dir.path / "album", is_png_or_jpg, rx.sender(), [] {});
        auto m = rx.recv_for(std::chrono::seconds(20));
        ASSERT_TRUE(m);
        ingest_folder_thumb(cache, std::move(*m));
    };
    const std::vector<FolderThumbRequest> reqs{{dir.path / "album", 0, false}};
    scan();
    const std::vector<FolderThumbImage> before = request_folder_thumbs(cache, reqs, {});
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].stamp.size, 5u);
    EXPECT_NE(before[0].stamp.modified, 0u);
    dir.write("album/1.png", "the second picture");
    scan();
    const std::vector<FolderThumbImage> after = request_folder_thumbs(cache, reqs, {});
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].path, before[0].path);
    EXPECT_EQ(after[0].stamp.size, 18u);
    EXPECT_NE(after[0].stamp, before[0].stamp);
}

TEST(FolderThumbRotationTest, CardsWheelStepsAndCrossFade) {
    EXPECT_EQ(rotate_folder_thumbs(5, 3), (std::vector<std::size_t>{3, 4, 0}));
    EXPECT_EQ(rotate_folder_thumbs(2, 1), (std::vector<std::size_t>{1, 0}));
    EXPECT_TRUE(rotate_folder_thumbs(0, 0).empty());
    // A hovered folder of 5 images wants all 5; of 1 its one.
    auto wanted = folder_thumb_wanted(5, 0, true);
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(wanted, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(folder_thumb_wanted(1, 0, true), (std::vector<std::size_t>{0}));
    EXPECT_EQ(folder_thumb_wanted(9, 0, true), (std::vector<std::size_t>{0, 1, 2, 3, 4, 8, 7}));
    // The wheel turned up on the first of five shows the fifth, cross-fading over 0.16 s.
    FolderThumbRotation r;
    step_folder_thumb(r, 5, 1);
    EXPECT_EQ(r.offset, 4u);
    EXPECT_EQ(r.previous, 0u);
    EXPECT_EQ(r.transition, 1);
    EXPECT_TRUE(fade_folder_thumb(r, 0.08f));
    EXPECT_NEAR(r.transition, 0.5f, 1e-6);
    EXPECT_FALSE(fade_folder_thumb(r, 0.1f));
    EXPECT_EQ(r.transition, 0);
    step_folder_thumb(r, 5, -1);
    EXPECT_EQ(r.offset, 0u);
    step_folder_thumb(r, 0, 1);
    EXPECT_EQ(r.offset, 0u) << "no images, no step";
}

struct FolderThumbTargets : test::ModelFixtureBase, ::testing::Test {
    test::TempDir dir;
};

TEST_F(FolderThumbTargets, TheWheelFindsTheHoveredFolderWithImages) {
    dir.mkdir("album");
    dir.mkdir("one");
    dir.write("file.txt", "");
    PaneTree tree = PaneTree::make(Tab::open(text, dir.path), 800);
    Tab& t = tree.focused_tab();
    t.view_mode = ViewMode::icon_grid;
    FolderThumbCache cache;
    ingest_folder_thumb(cache, {dir.path / "album", {dir.path / "album/1.png", dir.path / "album/2.png"}});
    ingest_folder_thumb(cache, {dir.path / "one", {dir.path / "one/1.png"}});
    EXPECT_FALSE(find_folder_thumb_scroll_target(tree.root, cache)) << "nothing hovered";
    t.hovered_row = t.visible_index_of(dir.path / "one");
    EXPECT_FALSE(find_folder_thumb_scroll_target(tree.root, cache)) << "a single image does not cycle";
    t.hovered_row = t.visible_index_of(dir.path / "album");
    const auto target = find_folder_thumb_scroll_target(tree.root, cache);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->leaf, tree.focused_leaf_id);
    EXPECT_EQ(target->count, 2u);
    // In the details list the hovered row does not cycle; its detail panel's thumbnail does.
    t.view_mode = ViewMode::details;
    EXPECT_FALSE(find_folder_thumb_scroll_target(tree.root, cache));
    t.detail_hidden = false;
    t.focus = dir.path / "album";
    t.folder_thumb_hovered = true;
    EXPECT_TRUE(find_folder_thumb_scroll_target(tree.root, cache));
}

}  // namespace
}  // namespace folvin::panes
