// Picked items looked for as an operation begins: the item still at its path is acted on there, one
// renamed within its folder (two names exchanged included) where it is now, and a path another item has
// taken is left alone and named; on a stick, whose FUSE program numbers items anew per lookup, what the
// stick keeps is compared, so the item that is there is never refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "files/file_ops.h"
#include "files/listing.h"
#include "files/picked_items.h"
#include "support/fuse_stick.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

// The row a listing of the folder gives the item of that name.
files::FileEntry listed_row(const fs::path& folder, const std::string& name) {
    auto rows = files::list_location(folder, files::ListingOptions{});
    if (rows)
        for (files::FileEntry& e : *rows)
            if (e.name == name) return std::move(e);
    ADD_FAILURE() << name << " is not listed in " << folder;
    return {};
}

bool exchange(const fs::path& a, const fs::path& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// Each case: what another program does to a folder of alpha.txt, zeta.txt and beta.txt after alpha.txt
// was listed and picked, and where the operation then finds the item picked (a path of the folder, or
// that it was left alone because another item holds its path).
TEST(PickedItems, TheItemPickedIsActedOnWhereverItsFolderHoldsItAndNeverAnother) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> meanwhile;
        const char* found;  // a name, or nullptr: left alone
        const char* found_not_following;  // the same for a rename, which follows no item
    };
    const Case cases[] = {
        {"nothing happened", [](const fs::path&) {}, "alpha.txt", "alpha.txt"},
        {"written to in place",
         [](const fs::path& d) { ASSERT_TRUE(write_into(d / "alpha.txt", "more", WriteAt::end)); }, "alpha.txt",
         "alpha.txt"},
        {"renamed", [](const fs::path& d) { fs::rename(d / "alpha.txt", d / "gamma.txt"); }, "gamma.txt", "alpha.txt"},
        {"exchanged with zeta.txt (mv --exchange)",
         [](const fs::path& d) { ASSERT_TRUE(exchange(d / "alpha.txt", d / "zeta.txt")); }, "zeta.txt", nullptr},
        {"swapped with zeta.txt through a temporary name",
         [](const fs::path& d) {
             fs::rename(d / "alpha.txt", d / "tmp");
             fs::rename(d / "zeta.txt", d / "alpha.txt");
             fs::rename(d / "tmp", d / "zeta.txt");
         },
         "zeta.txt", nullptr},
        {"replaced by a file saved anew under its name",
         [](const fs::path& d) {
             std::ofstream(d / ".alpha.txt.new") << "alpha bytes";
             fs::rename(d / ".alpha.txt.new", d / "alpha.txt");
         },
         nullptr, nullptr},
        {"replaced by beta.txt moved over it", [](const fs::path& d) { fs::rename(d / "beta.txt", d / "alpha.txt"); },
         nullptr, nullptr},
        {"removed", [](const fs::path& d) { fs::remove(d / "alpha.txt"); }, "alpha.txt", "alpha.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        d.write("alpha.txt", "alpha bytes");
        d.write("zeta.txt", "zeta");
        d.write("beta.txt", "beta bytes!");
        const files::PickedItem picked = files::picked_row(listed_row(d.path, "alpha.txt"));
        ASSERT_TRUE(picked.item.known()) << "a row of this file system tells its item";
        c.meanwhile(d.path);
        for (const auto follow : {files::FollowRenamed::yes, files::FollowRenamed::no}) {
            const char* want = follow == files::FollowRenamed::yes ? c.found : c.found_not_following;
            const auto found = files::find_picked(picked, follow);
            if (want) {
                ASSERT_TRUE(found.has_value()) << "left alone";
                EXPECT_EQ(*found, d.path / want);
            } else {
                ASSERT_FALSE(found.has_value()) << "acted on " << *found;
                EXPECT_EQ(found.error().path, d.path / "alpha.txt");
                struct stat st {};
                ASSERT_EQ(::lstat((d.path / "alpha.txt").c_str(), &st), 0);
                EXPECT_EQ(found.error().now.inode, st.st_ino) << "the item there now is named";
            }
        }
    }
}

// The items of one operation, each looked for: those found are acted on where they are, in their order,
// and those whose paths other items hold are named; a path alone (no row showed it) is taken as it is.
TEST(PickedItems, AnOperationsItemsAreEachLookedFor) {
    TempDir d;
    d.write("alpha.txt", "a");
    d.write("zeta.txt", "zz");
    d.write("kept.txt", "k");
    const std::vector<files::PickedItem> items = {files::picked_row(listed_row(d.path, "alpha.txt")),
                                                  files::picked_row(listed_row(d.path, "kept.txt")),
                                                  files::picked_paths({d.path / "zeta.txt"}).front()};
    ASSERT_TRUE(exchange(d.path / "alpha.txt", d.path / "zeta.txt"));
    d.write(".kept.new", "another");
    fs::rename(d.path / ".kept.new", d.path / "kept.txt");
    const files::PickedNow now = files::find_picked(items);
    EXPECT_EQ(now.paths, (std::vector<fs::path>{d.path / "zeta.txt", d.path / "zeta.txt"}));
    ASSERT_EQ(now.changed.size(), 1u);
    EXPECT_EQ(now.changed[0].path, d.path / "kept.txt");
    // A plan's renames keep the pairs whose items are those picked at their old paths.
    const files::PickedPairs kept = files::keep_picked_pairs(
        {{d.path / "zeta.txt", d.path / "z2.txt"}, {d.path / "kept.txt", d.path / "k2.txt"}, {d.path / "x", d.path / "y"}},
        std::vector<files::PickedItem>{files::picked_row(listed_row(d.path, "zeta.txt")), items[1]});
    EXPECT_EQ(kept.pairs, (std::vector<files::RenamePair>{{d.path / "zeta.txt", d.path / "z2.txt"}, {d.path / "x", d.path / "y"}}));
    ASSERT_EQ(kept.changed.size(), 1u);
    EXPECT_EQ(kept.changed[0].path, d.path / "kept.txt");
}

struct PickedOnAStick : ::testing::TestWithParam<StickKind> {};

// What the FUSE program numbers an item now.
std::uint64_t inode_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The stick's program gives an item another number at each lookup once the system has let go of it (as
// it does under memory pressure): its rows keep no number, and the check compares the kind, the size and
// the time, so the item that is there is never refused; another item put under its name is.
TEST_P(PickedOnAStick, TheItemThatIsThereIsNeverRefused) {
    FuseStick stick;
    mount_fuse_stick(stick, GetParam(), "picked-" + stick_label(GetParam()));
    if (!stick.ok) GTEST_SKIP() << stick.why;
    const fs::path in = stick.top / "in";
    fs::create_directories(in);
    std::ofstream(in / "alpha.txt") << "alpha bytes";
    std::ofstream(in / "zeta.txt") << "zeta";
    fs::create_directory(in / "folder");
    const files::PickedItem file = files::picked_row(listed_row(in, "alpha.txt"));
    const files::PickedItem folder = files::picked_row(listed_row(in, "folder"));
    EXPECT_FALSE(file.item.known()) << "the stick's numbers tell nothing";
    EXPECT_TRUE(file.item.listed()) << "what the stick keeps of it is compared";
    const std::uint64_t number = inode_of(in / "alpha.txt");
    // The system lets go of the stick's items: their numbers are handed out anew at the next lookup.
    ::sync();
    if (std::FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w")) {
        std::fputs("2", f);
        std::fclose(f);
    }
    if (inode_of(in / "alpha.txt") == number) std::printf("(the stick's number for the item stayed %llu)\n", (unsigned long long)number);
    EXPECT_EQ(files::find_picked(file), in / "alpha.txt");
    EXPECT_EQ(files::find_picked(folder), in / "folder");
    EXPECT_EQ(files::find_picked(file, files::FollowRenamed::no), in / "alpha.txt");
    // Another item under its name: zeta.txt moved over it.
    fs::remove(in / "alpha.txt");
    fs::rename(in / "zeta.txt", in / "alpha.txt");
    const auto found = files::find_picked(file);
    ASSERT_FALSE(found.has_value()) << "acted on " << *found;
    EXPECT_EQ(found.error().path, in / "alpha.txt");
}

INSTANTIATE_TEST_SUITE_P(Sticks, PickedOnAStick, ::testing::Values(StickKind::fat, StickKind::exfat), StickCaseName{});

}  // namespace
}  // namespace folvin::test
