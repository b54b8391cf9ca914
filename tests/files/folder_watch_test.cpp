// Fingerprints, the watch scan and the folder-listing job.
#include <gtest/gtest.h>

#include <future>

#include "files/folder_watch.h"
#include "files/listing.h"
#include "files/listing_job.h"
#include "files/virtual_locations.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

TEST(FolderWatch, SipHashMatchesTheReference) {
    // Reference values from OpenSSL's SIPHASH MAC with c-rounds 1, d-rounds 3 and a zero key.
    struct Case {
        std::string data;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"", 0xd1fba762150c532cull},
        {"a", 0x407448d2b89b1813ull},
        {"1234567", 0xa33d651594fdae81ull},
        {"12345678", 0x3489982430560a87ull},
        {"123456789", 0x0fbc0f0007965fcfull},
        {"a longer name with ü and 漢字.txt", 0xde5da936694dcb14ull},
    };
    for (const auto& c : cases) {
        files::SipHash13 h;
        h.update(c.data.data(), c.data.size());
        EXPECT_EQ(h.finish(), c.expected) << c.data;
        // Fed one byte at a time, the same value.
        files::SipHash13 p;
        for (char ch : c.data) p.update(&ch, 1);
        EXPECT_EQ(p.finish(), c.expected) << c.data;
    }
    EXPECT_EQ(files::hash_entry_key("x", true), 0x3cfdff236ce15bfbull);   // "x" 0xFF 0x01
    EXPECT_EQ(files::hash_entry_key("x", false), 0x0c71785621b08ecbull);  // "x" 0xFF 0x00
}

std::uint64_t scan(const TempDir& d, bool show_hidden = false) { return files::scan_fingerprint(d.path, show_hidden); }

TEST(FolderWatch, FingerprintTable) {
    TempDir d;
    EXPECT_EQ(scan(d), 0u);  // empty folder
    d.write("a.txt", "1");
    d.mkdir("sub");
    const auto base = scan(d);
    struct Step {
        std::string what;
        std::function<void()> act;
        bool changes;
    };
    const std::vector<Step> steps = {
        {"rewrite contents", [&] { d.write("a.txt", "much longer contents"); }, false},
        {"hidden file", [&] { d.write(".hidden", "x"); }, false},
        {"rename", [&] { fs::rename(d.path / "a.txt", d.path / "b.txt"); }, true},
        {"rename back", [&] { fs::rename(d.path / "b.txt", d.path / "a.txt"); }, false},
        {"file becomes folder", [&] { fs::remove(d.path / "a.txt"); d.mkdir("a.txt"); }, true},
        {"folder becomes file again", [&] { fs::remove(d.path / "a.txt"); d.write("a.txt", "1"); }, false},
        {"new file", [&] { d.write("c", ""); }, true},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(scan(d) != base, s.changes) << s.what;
    }
    EXPECT_NE(scan(d, true), scan(d, false));  // ".hidden" counts when shown
}

TEST(FolderWatch, FingerprintIgnoresOrderAndMatchesTheRows) {
    TempDir d;
    for (auto n : {"zeta", "Alpha", "mid", "ü.txt"}) d.write(n, "x");
    d.mkdir("folder");
    fs::create_directory_symlink(d.path / "folder", d.path / "link");
    files::ListingOptions o;
    auto rows = files::list_location(d.path, o);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(files::listing_fingerprint(*rows), scan(d));
    std::reverse(rows->begin(), rows->end());
    EXPECT_EQ(files::listing_fingerprint(*rows), scan(d));
    files::Fingerprint manual;
    for (auto& [name, dir] : std::vector<std::pair<std::string, bool>>{
             {"folder", true}, {"link", true}, {"ü.txt", false}, {"mid", false}, {"Alpha", false}, {"zeta", false}}) {
        manual.add(name, dir);
    }
    EXPECT_EQ(manual.value(), scan(d));
    EXPECT_EQ(manual.value(), (6 * files::FINGERPRINT_COUNT_FACTOR) ^ manual.sum);
    // A link that comes to point at a file instead counts as a change, as its row changes with it.
    const auto before = scan(d);
    fs::remove(d.path / "link");
    fs::create_symlink(d.path / "mid", d.path / "link");
    EXPECT_NE(scan(d), before);
}

TEST(FolderWatch, VirtualAndUnreadableLocations) {
    EXPECT_EQ(files::scan_fingerprint(fs::path(), false), 0u);
    EXPECT_EQ(files::scan_fingerprint(fs::path("\x01welcome"), false), 0u);
    EXPECT_EQ(files::scan_fingerprint(fs::path("\x01tag:3"), false), 0u);
    TempDir d;
    auto gone = d.mkdir("watched");
    auto before = files::scan_fingerprint(gone, false);
    fs::remove(gone);
    EXPECT_EQ(files::scan_fingerprint(gone, false), files::UNREADABLE_FINGERPRINT);
    EXPECT_NE(before, files::UNREADABLE_FINGERPRINT);
}

TEST(FolderWatch, ScanReportsOnlyAChange) {
    TempDir d;
    d.write("a", "x");
    files::Receiver<files::FolderWatchMessage> rx;
    int wakes = 0;
    files::DirWatchScan s{rx.sender(), d.path, [&] { ++wakes; }, scan(d), 7, false};
    EXPECT_FALSE(files::dir_watch_scan(s));
    EXPECT_FALSE(rx.try_recv().has_value());
    EXPECT_EQ(wakes, 0);
    d.write("b", "x");
    EXPECT_TRUE(files::dir_watch_scan(s));
    auto msg = rx.try_recv();
    ASSERT_TRUE(msg.has_value());
    EXPECT_EQ(msg->path, d.path);
    EXPECT_EQ(msg->generation, 7u);
    EXPECT_EQ(wakes, 1);
    rx.close();  // a closed channel drops the message silently
    EXPECT_TRUE(files::dir_watch_scan(s));
}

TEST(FolderWatch, SpawnedScanRunsOnItsOwnThread) {
    TempDir d;
    files::Receiver<files::FolderWatchMessage> rx;
    ASSERT_TRUE(files::spawn_dir_watch(rx.sender(), d.path, [] {}, 12345, 3));
    auto msg = rx.recv_for(std::chrono::seconds(20));
    ASSERT_TRUE(msg.has_value());
    EXPECT_EQ(msg->generation, 3u);
}

TEST(ListingJob, SendsRowsThenWakes) {
    TempDir d;
    d.write("one.txt", "1");
    files::Receiver<files::ChildListing> rx;
    std::promise<void> woke;
    auto cancel = files::make_cancel_flag();
    files::spawn_child_listing(rx.sender(), [&] { woke.set_value(); }, 9, d.path, cancel);
    auto msg = rx.recv_for(std::chrono::seconds(20));
    ASSERT_TRUE(msg.has_value());
    EXPECT_EQ(msg->generation, 9u);
    EXPECT_EQ(msg->path, d.path);
    ASSERT_EQ(msg->entries.size(), 1u);
    EXPECT_EQ(msg->entries[0].name, "one.txt");
    EXPECT_EQ(woke.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST(ListingJob, CancelledOrUnreadable) {
    TempDir d;
    files::Receiver<files::ChildListing> rx;
    int wakes = 0;
    // Cancelled before it runs: nothing at all.
    auto cancel = files::make_cancel_flag();
    cancel->store(true);
    files::folder_listing_job(files::ListingJob{rx.sender(), [&] { ++wakes; }, d.path, cancel, 1, {}});
    EXPECT_FALSE(rx.try_recv().has_value());
    EXPECT_EQ(wakes, 0);
    // Cancelled while listing (the tab navigated away): the tagged-paths source flips the flag.
    auto during = files::make_cancel_flag();
    files::ListingOptions o;
    o.tagged_paths = [&](std::uint32_t) {
        during->store(true);
        return std::vector<fs::path>{};
    };
    files::folder_listing_job(files::ListingJob{rx.sender(), [&] { ++wakes; }, files::tag_location(1), during, 2, o});
    EXPECT_FALSE(rx.try_recv().has_value());
    EXPECT_EQ(wakes, 0);
    // An unreadable folder gives an empty listing, not an error.
    files::folder_listing_job(
        files::ListingJob{rx.sender(), [&] { ++wakes; }, d.path / "missing", files::make_cancel_flag(), 3, {}});
    auto msg = rx.try_recv();
    ASSERT_TRUE(msg.has_value());
    EXPECT_TRUE(msg->entries.empty());
    EXPECT_EQ(msg->generation, 3u);
    EXPECT_EQ(wakes, 1);
}

}  // namespace
}  // namespace folvin::test
