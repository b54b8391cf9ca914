// Listing names first: the same rows in the same order as a full listing, plain files and folders
// without size and time until the job (or a read of one row) brings them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "files/listing.h"
#include "files/row_metadata.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

using files::FileEntry;
using namespace std::chrono_literals;

constexpr int BIG = 8000;

files::Listing listed(const TempDir& d, bool names_first) {
    files::ListingOptions o;
    o.english = true;
    o.names_first = names_first;
    auto r = files::list_location_full(d.path, o);
    EXPECT_TRUE(r.has_value());
    return r ? std::move(*r) : files::Listing{};
}

// A folder with a bit of everything: sizes, a folder, links to a folder and to a file, a dangling
// link, a name that is not UTF-8, and a hidden file; and more rows than a few blocks of records, so
// that names come first for some of them.
void fill(const TempDir& d) {
    d.mkdir("sub");
    d.write("b.txt", std::string(1234, 'x'));
    d.write("A.md", "abc");
    d.write(".hidden", "hh");
    d.write("empty", "");
    d.write(std::string("bad\xff") + ".bin", "12345");
    std::filesystem::create_directory_symlink(d.path / "sub", d.path / "to-sub");
    std::filesystem::create_symlink(d.path / "b.txt", d.path / "to-b");
    std::filesystem::create_symlink(d.path / "gone", d.path / "dangling");
    for (int i = 0; i < BIG; ++i) d.write("f" + std::to_string(i), std::string(i % 17, 'y'));
}

// Every row of the names-first listing `quick` has the size and time of the full listing's row.
void expect_same_sizes_and_times(const files::Listing& full, const files::Listing& quick) {
    ASSERT_EQ(full.entries.size(), quick.entries.size());
    for (std::size_t i = 0; i < full.entries.size(); ++i) {
        const FileEntry& f = full.entries[i];
        const FileEntry& q = quick.entries[i];
        EXPECT_FALSE(q.metadata_pending) << f.name;
        EXPECT_EQ(f.size, q.size) << f.name;
        EXPECT_EQ(f.modified, q.modified) << f.name;
    }
}

// Reads the pending rows' metadata with the job, as a tab does (`hurried`: as a sort waiting for it
// does too), waits for it, and writes what it read into the rows that wait for it.
void read_pending(const TempDir& d, files::Listing& l, bool hurried = false) {
    auto job = std::make_shared<files::RowMetadataJob>();
    job->folder = d.path;
    job->paths = std::move(l.pending_paths);
    files::spawn_row_metadata(job);
    if (hurried) files::hurry_row_metadata(job);
    for (int i = 0; i < 20000 && !job->done.load(); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(job->done.load());
    ASSERT_EQ(job->values.size(), l.entries.size());
    for (std::size_t i = 0; i < l.entries.size(); ++i)
        if (l.entries[i].metadata_pending) files::settle_row_metadata(l.entries[i], job->values[i]);
}

TEST(RowMetadata, NamesFirstListsTheSameRowsAndTheJobBringsTheSameSizesAndTimes) {
    TempDir d;
    fill(d);
    files::Listing full = listed(d, false);
    files::Listing quick = listed(d, true);
    ASSERT_EQ(full.entries.size(), quick.entries.size());
    ASSERT_GT(full.entries.size(), std::size_t(BIG));
    EXPECT_EQ(full.fingerprint, quick.fingerprint);
    EXPECT_EQ(full.folders, quick.folders);
    EXPECT_TRUE(full.pending_paths.empty());
    ASSERT_EQ(quick.pending_paths.size(), quick.entries.size());
    std::size_t waiting = 0;
    for (std::size_t i = 0; i < full.entries.size(); ++i) {
        const FileEntry& f = full.entries[i];
        const FileEntry& q = quick.entries[i];
        ASSERT_EQ(f.path.view(), q.path.view()) << i;
        EXPECT_EQ(f.name.view(), q.name.view());
        EXPECT_EQ(f.is_dir, q.is_dir) << f.name;
        EXPECT_EQ(f.folder_link, q.folder_link) << f.name;
        EXPECT_EQ(f.type_text, q.type_text) << f.name;
        EXPECT_FALSE(f.metadata_pending);
        // Links are asked at once (a link to a folder lists as a folder); plain items may wait.
        const bool link = std::filesystem::is_symlink(std::filesystem::path(f.path.view()));
        if (link) {
            EXPECT_FALSE(q.metadata_pending) << f.name;
        }
        waiting += q.metadata_pending;
        if (q.metadata_pending) {
            EXPECT_FALSE(q.modified.has_value()) << f.name;
            EXPECT_EQ(q.size, 0u) << f.name;
            EXPECT_EQ(quick.pending_paths[i].view(), q.path.view());
        } else {
            EXPECT_TRUE(quick.pending_paths[i].empty());
            EXPECT_EQ(f.modified, q.modified);
            EXPECT_EQ(f.size, q.size);
        }
    }
    // The first few thousand records come with their metadata, the rest wait.
    EXPECT_GT(waiting, std::size_t(BIG) / 4);
    EXPECT_LT(waiting, std::size_t(BIG));

    read_pending(d, quick);
    expect_same_sizes_and_times(full, quick);
    for (const FileEntry& f : full.entries) {
        // One row read on its own says the same.
        if (!f.folder_link && f.name.view() != "dangling" && f.name.view() != "to-b") {
            const files::RowMetadata one = files::read_row_metadata(f);
            EXPECT_TRUE(one.known);
            EXPECT_EQ(one.modified, *f.modified);
            if (!f.is_dir) {
                EXPECT_EQ(one.size, f.size);
            }
        }
    }
}

// Hurried, the job runs in two tasks at once that share its rows: every row still gets the size and
// time a full listing gives it.
TEST(RowMetadata, AHurriedJobBringsTheSameSizesAndTimes) {
    TempDir d;
    fill(d);
    const files::Listing full = listed(d, false);
    files::Listing quick = listed(d, true);
    ASSERT_EQ(full.entries.size(), quick.entries.size());
    read_pending(d, quick, true);
    expect_same_sizes_and_times(full, quick);
}

TEST(RowMetadata, AFolderOfAFewThousandItemsListsAsItAlwaysDid) {
    TempDir d;
    for (int i = 0; i < 500; ++i) d.write("f" + std::to_string(i), "x");
    files::Listing quick = listed(d, true);
    ASSERT_EQ(quick.entries.size(), 500u);
    EXPECT_TRUE(quick.pending_paths.empty());
    for (const FileEntry& e : quick.entries) {
        EXPECT_FALSE(e.metadata_pending);
        EXPECT_EQ(e.size, 1u);
        EXPECT_TRUE(e.modified.has_value());
    }
}

TEST(RowMetadata, AnItemGoneBeforeItsMetadataIsReadKeepsNoSizeAndNoTime) {
    TempDir d;
    for (int i = 0; i < BIG; ++i) d.write("f" + std::to_string(i), "123");
    files::Listing quick = listed(d, true);
    ASSERT_EQ(quick.entries.size(), std::size_t(BIG));
    std::size_t gone = quick.entries.size();
    for (std::size_t i = 0; i < quick.entries.size() && gone == quick.entries.size(); ++i)
        if (quick.entries[i].metadata_pending) gone = i;
    ASSERT_LT(gone, quick.entries.size());
    std::filesystem::remove(std::filesystem::path(quick.entries[gone].path.view()));
    read_pending(d, quick);
    for (std::size_t i = 0; i < quick.entries.size(); ++i) {
        const FileEntry& e = quick.entries[i];
        EXPECT_FALSE(e.metadata_pending);
        EXPECT_EQ(e.modified.has_value(), i != gone) << e.name;
        EXPECT_EQ(e.size, i == gone ? 0u : 3u) << e.name;
    }
}

TEST(RowMetadata, ACancelledJobStillEnds) {
    TempDir d;
    for (int i = 0; i < 100; ++i) d.write("f" + std::to_string(i), "x");
    files::Listing quick = listed(d, true);
    auto job = std::make_shared<files::RowMetadataJob>();
    job->folder = d.path;
    job->paths = std::move(quick.pending_paths);
    job->cancelled.store(true);
    files::spawn_row_metadata(job);
    for (int i = 0; i < 20000 && !job->done.load(); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(job->done.load());
}

}  // namespace
}  // namespace folvin::test
