// A folder held by its identity names where it lies after a folder above it is renamed, and nothing
// once it is removed.
#include <gtest/gtest.h>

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
