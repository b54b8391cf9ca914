// A folder held by its identity names where it lies after a folder above it is renamed, and nothing
// once it is removed or its file system is unmounted.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "files/scratch_mount.h"
#include "platform/folder_handle.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

TEST(FolderHandle, NamesWhereTheFolderLiesAfterAFolderAboveItIsRenamed) {
    TempDir d;
    d.write("locr/p4/q2/in.txt", "1");
    auto h = platform::FolderHandle::open(d.path / "locr/p4/q2");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->where(), d.path / "locr/p4/q2");
    fs::rename(d.path / "locr/p4", d.path / "locr/p5");
    EXPECT_EQ(h->where(), d.path / "locr/p5/q2");
    fs::rename(d.path / "locr/p5/q2", d.path / "q3 (deleted)");
    EXPECT_EQ(h->where(), d.path / "q3 (deleted)") << "a name that ends as a removed folder's link does";
    fs::remove_all(d.path / "q3 (deleted)");
    EXPECT_EQ(h->where(), std::nullopt) << "removed";
}

// A file system unmounted lazily (as a busy stick is ejected) stays alive while the handle holds it,
// detached from every path: the folder's link then reads as a path from that mount's own top
// ("/in/deep"), which names another folder, or nothing, from here.
TEST(FolderHandle, NamesNothingOnceItsFileSystemIsDetached) {
    ScratchMount m = mount_scratch_tmpfs("handle-detached");
    if (!m.ok) GTEST_SKIP() << m.why;
    fs::create_directories(m.top / "in/deep");
    auto h = platform::FolderHandle::open(m.top / "in/deep");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->where(), m.top / "in/deep");
    unmount(m.top);
    ASSERT_FALSE(fs::exists(m.top / "in")) << "still mounted";
    EXPECT_EQ(h->where(), std::nullopt) << "a path inside the detached mount, read as a path of the root";
}

// Renamed above over and over while it is looked for, the folder is never said to be gone: a path read
// that no longer holds it is read again.
TEST(FolderHandle, IsNeverGoneWhileAFolderAboveItIsRenamedOverAndOver) {
    TempDir d;
    d.write("locr/p0/q2/in.txt", "1");
    auto h = platform::FolderHandle::open(d.path / "locr/p0/q2");
    ASSERT_TRUE(h);
    std::atomic<bool> done{false};
    std::thread renames([&] {
        for (int i = 0; i < 3000; ++i)
            fs::rename(d.path / ("locr/p" + std::to_string(i)), d.path / ("locr/p" + std::to_string(i + 1)));
        done = true;
    });
    std::size_t looks = 0, gone = 0;
    while (!done) {
        ++looks;
        if (!h->where()) ++gone;
    }
    renames.join();
    EXPECT_EQ(gone, 0u) << "of " << looks << " looks";
    EXPECT_EQ(h->where(), d.path / "locr/p3000/q2");
}

TEST(FolderHandle, HoldsNoFileAndNoLink) {
    TempDir d;
    d.write("file.txt", "1");
    d.mkdir("real");
    fs::create_directory_symlink(d.path / "real", d.path / "link");
    EXPECT_FALSE(platform::FolderHandle::open(d.path / "file.txt"));
    EXPECT_FALSE(platform::FolderHandle::open(d.path / "link"));
    EXPECT_FALSE(platform::FolderHandle::open(d.path / "missing"));
    EXPECT_TRUE(platform::FolderHandle::open(d.path / "real"));
}

}  // namespace
}  // namespace folvin::test
