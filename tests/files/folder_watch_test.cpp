// Fingerprints, the watch scan and the folder-listing job.
#include <gtest/gtest.h>

#include <future>
#include <set>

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

using Target = files::FolderMonitor::Target;

// The next message within the limit that the predicate accepts; the others are dropped.
template <class Pred>
std::optional<files::FolderWatchMessage> next_message(files::Receiver<files::FolderWatchMessage>& rx, Pred pred,
                                                      std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto m = rx.recv_for(left);
        if (!m) return std::nullopt;
        if (pred(*m)) return m;
    }
}

TEST(FolderMonitor, ReportsAChangeOnceWithoutScanningAnIdleFolder) {
    TempDir d;
    d.write("a", "x");
    files::Receiver<files::FolderWatchMessage> rx;
    std::atomic<int> wakes{0};
    auto monitor = files::FolderMonitor::start(rx.sender(), [&] { ++wakes; });
    ASSERT_TRUE(monitor) << "no change events on this system";
    EXPECT_FALSE(platform::changes_escape_events(d.path));
    EXPECT_EQ(monitor->follow({Target{d.path, 5, scan(d), false}}), std::vector<bool>{true});
    // Nothing happens in the folder: nothing is read, nothing reported.
    EXPECT_FALSE(rx.recv_for(std::chrono::milliseconds(300)).has_value());
    EXPECT_EQ(monitor->scans(), 0u);
    // Rewriting a file changes no name: its row comes read again, with no scan of the folder.
    d.write("a", "longer contents");
    auto row = next_message(rx, [](const files::FolderWatchMessage& m) {
        return m.changed_rows.size() == 1 && m.changed_rows[0].size == 15;  // not a burst cut short
    });
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->generation, 5u);
    ASSERT_EQ(row->changed_rows.size(), 1u);
    EXPECT_EQ(row->changed_rows[0].name, "a");
    EXPECT_EQ(row->changed_rows[0].size, 15u);
    EXPECT_EQ(monitor->scans(), 0u);
    // A new name is reported once, however many events the burst makes.
    // (Rows of the new files may come too, when their events arrive in more than one burst.)
    const auto names_changed = [](const files::FolderWatchMessage& m) { return m.changed_rows.empty(); };
    for (int i = 0; i < 20; ++i) d.write("new" + std::to_string(i), "n");
    auto msg = next_message(rx, names_changed);
    ASSERT_TRUE(msg.has_value());
    EXPECT_EQ(msg->path, d.path);
    EXPECT_EQ(msg->generation, 5u);
    EXPECT_FALSE(next_message(rx, names_changed, std::chrono::milliseconds(400))) << "reported once";
    EXPECT_GE(wakes.load(), 1);
    // A folder that cannot be watched (gone) is left to the ticks.
    EXPECT_EQ(monitor->follow({Target{d.path / "missing", 6, 0, false}}), std::vector<bool>{false});
    EXPECT_TRUE(monitor->follow({}).empty());
    monitor->stop();
}

// An editor's save writes another file and renames it over the old name: the names are the same as
// before, and the item's row comes read again.
TEST(FolderMonitor, AFileReplacedUnderItsNameComesAsItsRow) {
    TempDir d;
    d.write("doc.txt", "old");
    files::Receiver<files::FolderWatchMessage> rx;
    auto monitor = files::FolderMonitor::start(rx.sender(), [] {});
    ASSERT_TRUE(monitor);
    ASSERT_EQ(monitor->follow({Target{d.path, 3, scan(d), false}}), std::vector<bool>{true});
    d.write(".doc.txt.swp", "the new text");
    fs::rename(d.path / ".doc.txt.swp", d.path / "doc.txt");
    auto m = next_message(rx, [](const files::FolderWatchMessage& m) { return !m.changed_rows.empty(); });
    ASSERT_TRUE(m);
    ASSERT_EQ(m->changed_rows.size(), 1u) << "the hidden name is not shown, so not read";
    EXPECT_EQ(m->changed_rows[0].name, "doc.txt");
    EXPECT_EQ(m->changed_rows[0].size, 12u);
    monitor->stop();
}

// Every pane's folder is followed at once; a folder whose thumbnail is shown reports a change of its
// names under generation 0; a tab shown again is compared at once, and reported when its rows are stale.
TEST(FolderMonitor, FollowsEveryShownFolderAndComparesATabShownAgain) {
    TempDir left, right, pictures;
    left.write("l", "1");
    right.write("r", "1");
    files::Receiver<files::FolderWatchMessage> rx;
    auto monitor = files::FolderMonitor::start(rx.sender(), [] {});
    ASSERT_TRUE(monitor);
    const std::vector<Target> both{Target{left.path, 1, scan(left), false}, Target{right.path, 2, scan(right), false},
                                   Target{right.path, 3, scan(right), false}};
    EXPECT_EQ(monitor->follow(both, {pictures.path}), (std::vector<bool>{true, true, true}));
    right.write("new", "n");
    // (The new file's row may come too, when its events arrive in two bursts: only changes of names
    // count here.)
    const auto names_changed = [](const files::FolderWatchMessage& m) { return m.changed_rows.empty(); };
    std::set<std::uint64_t> told;
    while (auto m = next_message(rx, names_changed, std::chrono::seconds(2))) {
        EXPECT_EQ(m->path, right.path);
        told.insert(m->generation);
    }
    EXPECT_EQ(told, (std::set<std::uint64_t>{2, 3})) << "both tabs of the changed folder, not the other";

    pictures.write("p.png", "x");
    auto pic = next_message(rx, [](const auto& m) { return m.generation == 0; });
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->path, pictures.path);
    EXPECT_EQ(pic->generation, 0u);

    // A tab shown again, whose rows predate a change made while it was not watched.
    const std::uint64_t stale = scan(left);
    left.write("made-meanwhile", "m");
    const Target again{left.path, 7, stale, false};
    monitor->follow({again});
    monitor->check(again);
    auto m = next_message(rx, [](const auto& m) { return m.generation == 7; });
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->changed_rows.empty());
    // Rows that match need no report.
    const Target current{left.path, 8, scan(left), false};
    monitor->follow({current});
    monitor->check(current);
    EXPECT_FALSE(next_message(rx, names_changed, std::chrono::milliseconds(500)));
    monitor->stop();
}

TEST(FolderMonitor, TheWatchedFolderRemovedIsAChange) {
    TempDir d;
    const fs::path sub = d.mkdir("sub");
    files::Receiver<files::FolderWatchMessage> rx;
    auto monitor = files::FolderMonitor::start(rx.sender(), [] {});
    ASSERT_TRUE(monitor);
    ASSERT_EQ(monitor->follow({Target{sub, 1, files::scan_fingerprint(sub, false), false}}), std::vector<bool>{true});
    fs::remove(sub);
    auto msg = rx.recv_for(std::chrono::seconds(5));
    ASSERT_TRUE(msg.has_value());
    EXPECT_EQ(msg->path, sub);
    // Shown as unreadable now, it is no longer watched by events.
    EXPECT_EQ(monitor->follow({Target{sub, 1, files::UNREADABLE_FINGERPRINT, false}}), std::vector<bool>{false});
    monitor->stop();
}

TEST(FolderWatch, ItemRowsAreReadAsTheListingMakesThem) {
    TempDir d;
    d.write("file.txt", "12345");
    d.mkdir("folder");
    d.write(".hidden", "h");
    fs::create_directory_symlink(d.path / "folder", d.path / "link");
    const std::set<std::string> names{"file.txt", "folder", ".hidden", "link", "gone"};
    auto listed = files::list_location(d.path, files::ListingOptions{});
    ASSERT_TRUE(listed);
    const std::vector<files::FileEntry> rows = files::read_item_rows(d.path, names, false, true);
    ASSERT_EQ(rows.size(), 3u) << "no hidden row, none for a name that is gone";
    for (const files::FileEntry& r : rows) {
        const auto same = std::find_if(listed->begin(), listed->end(), [&](const auto& e) { return e.path == r.path; });
        ASSERT_NE(same, listed->end()) << r.name;
        EXPECT_EQ(r.name, same->name);
        EXPECT_EQ(r.size, same->size) << r.name;
        EXPECT_EQ(r.modified, same->modified) << r.name;
        EXPECT_EQ(r.is_dir, same->is_dir) << r.name;
        EXPECT_EQ(r.folder_link, same->folder_link) << r.name;
        EXPECT_EQ(r.type_text, same->type_text) << r.name;
    }
    EXPECT_EQ(files::read_item_rows(d.path, names, true, true).size(), 4u) << "hidden ones when shown";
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
