// Fingerprints, the watch scan and the folder-listing job.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "files/folder_watch.h"
#include "files/listing.h"
#include "files/listing_job.h"
#include "files/scratch_mount.h"
#include "files/virtual_locations.h"
#include "platform/dir_reader.h"
#include "platform/folders.h"
#include "support/fuse_stick.h"
#include "support/normal_user.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

TEST(FolderWatch, EntryKeysHashTheNameThenTheFolderFlag) {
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

// Sets a path's own time (links not followed), in Unix seconds.
void set_time(const fs::path& p, std::int64_t seconds) {
    const timespec t[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// The stamps of a folder's items as a scan reads them equal those its listed rows give, in any order,
// and change when an item is written to or touched without a change of names (which the fingerprint
// does not see); a scan or a check given the rows' stamps reports such a folder as to be listed again.
std::uint64_t row_stamps(const std::vector<files::FileEntry>& rows) {
    std::uint64_t sum = 0;
    for (const auto& e : rows) sum += files::item_stamp(e.name, e.is_dir, e.is_dir ? 0 : e.size, e.modified);
    return sum;
}

TEST(FolderWatch, StampsFollowWhatTheRowsShowOfTheirItems) {
    TempDir d;
    d.write("alpha.txt", "1");
    d.write("ü.txt", "u");
    d.mkdir("folder");
    fs::create_directory_symlink(d.path / "folder", d.path / "link");
    fs::create_symlink(d.path / "alpha.txt", d.path / "file-link");
    d.write(".hidden", "h");
    const auto stamps = [&](bool hidden = false) { return files::scan_prints(d.path, hidden, true).stamps; };
    files::ListingOptions o;
    auto rows = files::list_location(d.path, o);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(row_stamps(*rows), stamps());
    std::reverse(rows->begin(), rows->end());
    EXPECT_EQ(row_stamps(*rows), stamps());
    EXPECT_EQ(files::scan_prints(d.path, false, true).names, scan(d)) << "the same fingerprint either way";
    EXPECT_EQ(files::scan_prints(d.path, false, false).stamps, 0u);
    o.show_hidden = true;
    EXPECT_EQ(row_stamps(*files::list_location(d.path, o)), stamps(true));

    struct Step {
        std::string what;
        std::function<void()> act;
    };
    const std::vector<Step> steps = {
        {"a file rewritten with more bytes", [&] { d.write("alpha.txt", std::string(5000, 'x')); }},
        {"a file touched", [&] { set_time(d.path / "alpha.txt", 1'000'000'000); }},
        {"a folder's time", [&] { set_time(d.path / "folder", 1'000'000'000); }},
        {"a link's own time", [&] { set_time(d.path / "file-link", 1'000'000'000); }},
    };
    for (const auto& s : steps) {
        const std::uint64_t names = scan(d), before = stamps();
        s.act();
        EXPECT_EQ(scan(d), names) << s.what;
        EXPECT_NE(stamps(), before) << s.what;
        EXPECT_EQ(row_stamps(*files::list_location(d.path, files::ListingOptions{})), stamps()) << s.what;
    }

    // A scan given the rows' stamps reports the rewrite; given none, it compares names alone.
    const auto old_rows = *files::list_location(d.path, files::ListingOptions{});
    d.write("alpha.txt", "short again");
    files::Receiver<files::FolderWatchMessage> rx;
    EXPECT_FALSE(files::dir_watch_scan(files::DirWatchScan{rx.sender(), {{d.path, scan(d)}}, {}, 1, false}));
    EXPECT_TRUE(files::dir_watch_scan(
        files::DirWatchScan{rx.sender(), {{d.path, scan(d), row_stamps(old_rows)}}, {}, 1, false}));
    EXPECT_FALSE(files::dir_watch_scan(files::DirWatchScan{
        rx.sender(), {{d.path, scan(d), row_stamps(*files::list_location(d.path, files::ListingOptions{}))}}, {}, 1, false}));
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

TEST(FolderWatch, ScanReportsOnlyTheFoldersThatChanged) {
    TempDir d;
    d.write("a", "x");
    const fs::path sub = d.mkdir("sub");
    files::Receiver<files::FolderWatchMessage> rx;
    int wakes = 0;
    files::DirWatchScan s{rx.sender(), {{d.path, scan(d)}, {sub, files::scan_fingerprint(sub, false)}}, [&] { ++wakes; }, 7,
                          false};
    EXPECT_FALSE(files::dir_watch_scan(s));
    EXPECT_FALSE(rx.try_recv().has_value());
    EXPECT_EQ(wakes, 0);
    d.write("sub/b", "x");
    EXPECT_TRUE(files::dir_watch_scan(s));
    auto msg = rx.try_recv();
    ASSERT_TRUE(msg.has_value());
    EXPECT_EQ(msg->path, sub) << "only the folder whose names changed";
    EXPECT_EQ(msg->generation, 7u);
    EXPECT_TRUE(msg->relist);
    EXPECT_FALSE(rx.try_recv().has_value());
    EXPECT_EQ(wakes, 1);
    rx.close();  // a closed channel drops the message silently
    EXPECT_TRUE(files::dir_watch_scan(s));
}

// With the times of earlier scans, a folder whose own time stayed is not read again: a change of names
// whose time was put back goes unseen (proof that the folder was not read), one that moved the time is
// reported; a folder whose time was too recent when it was read is read on every scan; only the folders
// compared stay in the times. Folders whose thumbnails show are compared by their own times alone.
TEST(FolderWatch, ScansCompareFoldersByTheirOwnTimesFirst) {
    TempDir d;
    const fs::path old_folder = d.mkdir("old"), recent = d.mkdir("recent"), pictures = d.mkdir("pictures");
    d.write("old/a.txt", "a");
    d.write("recent/a.txt", "a");
    set_time(old_folder, 1'000'000'000);
    set_time(pictures, 1'000'000'000);
    const auto times = std::make_shared<files::FolderTimes>();
    (*times)["/gone/folder"] = files::FolderTime{1, 2, true};
    files::Receiver<files::FolderWatchMessage> rx;
    const std::uint64_t old_print = files::scan_fingerprint(old_folder, false);
    const std::uint64_t recent_print = files::scan_fingerprint(recent, false);
    const auto tick = [&](bool with_times) {
        files::DirWatchScan s{rx.sender(), {{old_folder, old_print}, {recent, recent_print}}, {}, 4, false};
        if (with_times) s.times = times;
        files::dir_watch_scan(s);
        std::set<fs::path> told;
        while (auto m = rx.try_recv()) told.insert(m->path);
        return told;
    };
    EXPECT_TRUE(tick(true).empty());
    EXPECT_EQ(times->size(), 2u) << "the folders compared, not the one no longer given";
    EXPECT_TRUE(times->at(old_folder.native()).settled);
    EXPECT_FALSE(times->at(recent.native()).settled);
    // Names changed, times put back as they were.
    const files::FolderTime recent_time = times->at(recent.native());
    d.write("old/b.txt", "b");
    set_time(old_folder, 1'000'000'000);
    d.write("recent/b.txt", "b");
    const std::int64_t seconds = files::unix_seconds_from_filetime(recent_time.modified);
    const long nanoseconds = static_cast<long>(recent_time.modified % 10'000'000) * 100;
    const timespec back[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, recent.c_str(), back, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_EQ(tick(true), std::set<fs::path>{recent}) << "the old folder is not read; the recent one is";
    EXPECT_EQ(tick(false), (std::set<fs::path>{old_folder, recent})) << "read, both differ";
    set_time(old_folder, 1'000'000'100);
    EXPECT_EQ(tick(true), (std::set<fs::path>{old_folder, recent})) << "its time moved: read";

    // Thumbnails' folders: seen first with a settled time, nothing; once the time moves, reported under
    // generation 0. A folder first seen with a recent time is reported (it may have moved unseen).
    const auto thumbs = std::make_shared<files::FolderTimes>();
    files::DirWatchScan t{rx.sender(), {}, {}, 0, false};
    t.times = thumbs;
    t.thumbnails = {pictures};
    EXPECT_FALSE(files::dir_watch_scan(t));
    d.write("pictures/p.png", "x");
    ASSERT_TRUE(files::dir_watch_scan(t));
    auto m = rx.try_recv();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->path, pictures);
    EXPECT_EQ(m->generation, 0u);
    EXPECT_TRUE(m->relist);
    t.thumbnails = {recent};
    EXPECT_TRUE(files::dir_watch_scan(t));
    EXPECT_EQ(thumbs->size(), 1u);
}

TEST(FolderWatch, SpawnedScanRunsOnItsOwnThread) {
    TempDir d;
    files::Receiver<files::FolderWatchMessage> rx;
    ASSERT_TRUE(files::spawn_dir_watch(files::DirWatchScan{rx.sender(), {{d.path, 12345}}, [] {}, 3}));
    auto msg = rx.recv_for(std::chrono::seconds(20));
    ASSERT_TRUE(msg.has_value());
    EXPECT_EQ(msg->generation, 3u);
}

// Past the events' limit a file written in place moves neither its folder's time nor its names: the
// file rows on screen are compared by their sizes and times, and the pictures a folder thumbnail draws
// by theirs.
TEST(FolderWatch, ATickComparesTheFilesOnScreenByTheirSizesAndTimes) {
    TempDir d;
    d.write("late.txt", "");
    d.write("other.txt", "o");
    d.write("pictures/p.png", "png");
    files::Receiver<files::FolderWatchMessage> rx;
    const auto shown = [&](const std::string& name) {
        const auto st = platform::lstat_path(d.path / name);
        return files::ScanRow{d.path / name, files::filetime_from_unix(st->mtime_sec, st->mtime_nsec), st->size};
    };
    files::DirWatchScan s{rx.sender(), {}, {}, 9, false};
    s.rows = {shown("late.txt"), shown("other.txt")};
    EXPECT_FALSE(files::dir_watch_scan(s)) << "as shown";
    {
        // Written in place, as `head -c 3000000 /dev/zero 1<> late.txt` does.
        std::fstream f(d.path / "late.txt", std::ios::in | std::ios::out | std::ios::binary);
        f << std::string(3000, '\0');
    }
    ASSERT_TRUE(files::dir_watch_scan(s));
    auto m = rx.try_recv();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->path, d.path);
    EXPECT_EQ(m->generation, 9u);
    EXPECT_FALSE(m->relist);
    ASSERT_EQ(m->rows.size(), 1u);
    EXPECT_EQ(std::string(m->rows[0].name), "late.txt");
    EXPECT_EQ(m->rows[0].size, 3000u);
    EXPECT_FALSE(rx.try_recv());
    s.rows = {shown("late.txt"), shown("other.txt")};
    EXPECT_FALSE(files::dir_watch_scan(s)) << "shown as it is now";

    // A picture written in place: its folder's thumbnail is made again.
    const fs::path picture = d.path / "pictures/p.png";
    const auto st = platform::stat_path(picture);
    files::DirWatchScan t{rx.sender(), {}, {}, 0, false};
    t.pictures = {{picture, files::FileStamp{st->size, files::filetime_from_unix(st->mtime_sec, st->mtime_nsec)}}};
    EXPECT_FALSE(files::dir_watch_scan(t));
    {
        std::fstream f(picture, std::ios::in | std::ios::out | std::ios::binary);
        f << "PNG+more";
    }
    ASSERT_TRUE(files::dir_watch_scan(t));
    m = rx.try_recv();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->path, d.path / "pictures");
    EXPECT_EQ(m->generation, 0u);
    EXPECT_TRUE(m->relist);
}

// The ticks of one owner run on one thread kept between them, which ends once its owner drops it.
TEST(FolderWatch, TheTicksOfAnOwnerShareOneThread) {
    TempDir d;
    files::Receiver<files::FolderWatchMessage> rx;
    auto thread = std::make_unique<files::DirWatchThread>();
    const auto running = std::make_shared<std::atomic<bool>>(false);
    for (int i = 0; i < 3; ++i) {
        d.write("f" + std::to_string(i), "x");
        files::DirWatchScan s{rx.sender(), {{d.path, 12345}}, [] {}, std::uint64_t(i + 1)};
        s.running = running;
        running->store(true);
        ASSERT_TRUE(thread->run(std::move(s)));
        auto msg = rx.recv_for(std::chrono::seconds(20));
        ASSERT_TRUE(msg.has_value());
        EXPECT_EQ(msg->generation, std::uint64_t(i + 1));
        for (int k = 0; k < 20000 && running->load(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(running->load());
    }
    EXPECT_EQ(thread->started(), 1u);
    const std::weak_ptr<files::DirWatchThread::Shared> shared = thread->shared;
    thread.reset();
    // The thread lets go of what it shares with its owner as it ends.
    for (int k = 0; k < 20000 && !shared.expired(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(shared.expired());
}

// A folder whose time need not move with its names (a FAT stick's top has no time at all) is read on
// every tick, however settled its time looks.
TEST(FolderWatch, AStickFolderIsReadOnEveryTickWhateverItsTime) {
    FuseStick stick;
    mount_fuse_stick(stick, StickKind::fat, "watch-times");
    if (!stick.ok) GTEST_SKIP() << stick.why;
    {
        std::ofstream(stick.top / "a.txt") << "a";
    }
    const auto times = std::make_shared<files::FolderTimes>();
    files::Receiver<files::FolderWatchMessage> rx;
    const std::uint64_t print = files::scan_fingerprint(stick.top, false);
    const auto tick = [&] {
        files::DirWatchScan s{rx.sender(), {{stick.top, print}}, {}, 4, false};
        s.times = times;
        files::dir_watch_scan(s);
        std::set<fs::path> told;
        while (auto m = rx.try_recv()) told.insert(m->path);
        return told;
    };
    EXPECT_TRUE(tick().empty());
    EXPECT_TRUE(tick().empty());
    {
        std::ofstream(stick.top / "b.txt") << "b";
    }
    EXPECT_EQ(tick(), std::set<fs::path>{stick.top}) << "a file made there is found on the next tick";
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

// The names of the items the messages so far brought as rows, and those they brought as gone.
struct Told {
    std::set<std::string> rows, gone;
    bool relist = false;
    void add(const files::FolderWatchMessage& m) {
        for (const auto& r : m.rows) rows.insert(r.name.str());
        gone.insert(m.gone.begin(), m.gone.end());
        relist = relist || m.relist;
    }
};

// Waits until the monitor has made that many fingerprint scans.
bool scanned(const files::FolderMonitor& monitor, std::uint64_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (monitor.scans() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(FolderMonitor, ReportsTheItemsThatChangedWithoutScanningTheFolder) {
    TempDir d;
    d.write("a", "x");
    files::Receiver<files::FolderWatchMessage> rx;
    std::atomic<int> wakes{0};
    auto monitor = files::FolderMonitor::start(rx.sender(), [&] { ++wakes; });
    ASSERT_TRUE(monitor) << "no change events on this system";
    EXPECT_FALSE(platform::changes_escape_events(d.path));
    EXPECT_EQ(monitor->follow({Target{d.path, 5, scan(d), false}}), std::vector<bool>{true});
    // The folder is compared with its rows once, as its watch starts.
    ASSERT_TRUE(scanned(*monitor, 1));
    // Nothing happens in the folder: nothing is read, nothing reported.
    EXPECT_FALSE(rx.recv_for(std::chrono::milliseconds(300)).has_value());
    // Rewriting a file changes no name: its row comes read again.
    d.write("a", "longer contents");
    auto row = next_message(rx, [](const files::FolderWatchMessage& m) {
        return m.rows.size() == 1 && m.rows[0].size == 15;  // not a burst cut short
    });
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->generation, 5u);
    EXPECT_EQ(row->rows[0].name, "a");
    EXPECT_FALSE(row->relist);
    // New names come as their rows, names that went as gone; whatever the burst, the folder is never
    // scanned whole.
    for (int i = 0; i < 20; ++i) d.write("new" + std::to_string(i), "n");
    fs::remove(d.path / "a");
    Told told;
    while (auto m = next_message(rx, [](const auto&) { return true; }, std::chrono::milliseconds(800))) {
        EXPECT_EQ(m->path, d.path);
        EXPECT_EQ(m->generation, 5u);
        told.add(*m);
    }
    EXPECT_EQ(told.rows.size(), 20u);
    EXPECT_EQ(told.gone, std::set<std::string>{"a"});
    EXPECT_FALSE(told.relist);
    EXPECT_EQ(monitor->scans(), 1u) << "only the comparison as the watch started";
    EXPECT_GE(wakes.load(), 1);
    // A folder that cannot be watched (gone) is left to the ticks.
    EXPECT_EQ(monitor->follow({Target{d.path / "missing", 6, 0, false}}), std::vector<bool>{false});
    EXPECT_TRUE(monitor->follow({}).empty());
    monitor->stop();
}

// A folder of many entries is counted as watched at once and its watch started by the events
// thread: a file made right after it is followed, before or after the watch is in place, is told.
TEST(FolderMonitor, AFolderOfManyEntriesIsWatchedFromTheThreadWithoutLosingAChange) {
    TempDir d;
    const fs::path big = d.mkdir("big");
    // Long names fill the folder's own size quickly on file systems that count the names' room.
    const std::string stem(180, 'n');
    for (int i = 0; i < 200000; ++i) {
        const int fd = ::open((big / (stem + std::to_string(i))).c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        struct stat st {};
        if (i % 1000 == 999 && ::stat(big.c_str(), &st) == 0 && st.st_size > (1 << 20) + 4096) break;
    }
    const fs::path small = d.mkdir("small");
    files::Receiver<files::FolderWatchMessage> rx;
    auto monitor = files::FolderMonitor::start(rx.sender(), [] {});
    ASSERT_TRUE(monitor);
    const Target target{big, 7, files::scan_fingerprint(big, false), false};
    // Given and taken away before the thread starts it: nothing is left behind to follow.
    EXPECT_EQ(monitor->follow({target}), std::vector<bool>{true});
    EXPECT_TRUE(monitor->follow({}).empty());
    EXPECT_EQ(monitor->follow({Target{small, 8, files::scan_fingerprint(small, false), false}, target}),
              (std::vector<bool>{true, true}));
    d.write("big/late.txt", "x");
    const auto told = next_message(rx, [](const files::FolderWatchMessage& m) {
        return m.generation == 7 && (m.relist || std::any_of(m.rows.begin(), m.rows.end(), [](const auto& r) { return r.name == "late.txt"; }));
    });
    ASSERT_TRUE(told.has_value()) << "the file made as the watch started";
    // Once started, the watch reports the next change by its item.
    ASSERT_TRUE(scanned(*monitor, 2));
    while (rx.recv_for(std::chrono::milliseconds(400))) {
    }
    d.write("big/later.txt", "y");
    const auto item = next_message(rx, [](const files::FolderWatchMessage& m) {
        return std::any_of(m.rows.begin(), m.rows.end(), [](const auto& r) { return r.name == "later.txt"; });
    });
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->generation, 7u);
    EXPECT_TRUE(monitor->unwatched_thumbnails().empty());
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
    auto m = next_message(rx, [](const files::FolderWatchMessage& m) {
        return std::any_of(m.rows.begin(), m.rows.end(), [](const auto& r) { return r.name == "doc.txt"; });
    });
    ASSERT_TRUE(m);
    ASSERT_EQ(m->rows.size(), 1u) << "the hidden name is not shown, so not read";
    EXPECT_EQ(m->rows[0].size, 12u);
    EXPECT_TRUE(m->gone.empty()) << "a hidden name is not shown, so never gone either";
    monitor->stop();
}

// The threads of this process of that name, by id.
std::set<pid_t> threads_named(const std::string& name) {
    std::set<pid_t> out;
    for (const auto& e : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(e.path() / "comm");
        std::string s;
        std::getline(comm, s);
        if (s == name) out.insert(static_cast<pid_t>(std::stol(e.path().filename().string())));
    }
    return out;
}

// How many times a thread of this process went to sleep of its own accord (waited for something).
std::uint64_t voluntary_switches(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("voluntary_ctxt_switches:")) return std::stoull(line.substr(24));
    return 0;
}

// A file written over and over (a log, a download) comes as its row a few times a second, every write
// in the last one, and the thread waits once per report: the writes that follow a report are left in
// the queue and taken at the end of the gathering time, with no wake-up at the first of them.
TEST(FolderMonitor, AFileWrittenOverAndOverWakesTheThreadOncePerReport) {
    TempDir d;
    d.write("a.log", "");
    files::Receiver<files::FolderWatchMessage> rx;
    const std::set<pid_t> before = threads_named("dir-events");
    auto monitor = files::FolderMonitor::start(rx.sender(), [] {});
    ASSERT_TRUE(monitor);
    pid_t tid = 0;
    for (int i = 0; i < 500 && !tid; ++i) {
        for (pid_t t : threads_named("dir-events"))
            if (!before.contains(t)) tid = t;
        if (!tid) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(tid, 0);
    ASSERT_EQ(monitor->follow({Target{d.path, 2, scan(d), false}}), std::vector<bool>{true});
    ASSERT_TRUE(scanned(*monitor, 1));
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> size{0};
    std::thread writer([&] {
        while (!stop) {
            std::ofstream(d.path / "a.log", std::ios::binary | std::ios::app) << "a line of the log\n";
            size += 18;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // From the first report on, for 20 reports: how often the thread waited.
    ASSERT_TRUE(next_message(rx, [](const auto& m) { return !m.rows.empty(); }));
    const std::uint64_t waits_before = voluntary_switches(tid);
    int reports = 0;
    std::uint64_t shown = 0;  // the size the last report brought
    while (reports < 20) {
        auto m = next_message(rx, [](const auto&) { return true; });
        ASSERT_TRUE(m) << "the writes are still reported";
        ASSERT_EQ(m->rows.size(), 1u);
        EXPECT_EQ(m->rows[0].name, "a.log");
        EXPECT_FALSE(m->relist);
        shown = m->rows[0].size;
        ++reports;
    }
    const std::uint64_t waits = voluntary_switches(tid) - waits_before;
    stop = true;
    writer.join();
    // The writes after the last report come too.
    if (shown != size.load()) {
        auto last = next_message(rx, [&](const auto& m) { return !m.rows.empty() && m.rows[0].size == size.load(); });
        EXPECT_TRUE(last) << "the last write's size " << size.load();
    }
    // A wait per report, and a few more for a loaded machine; a wake-up at the first write after each
    // report and another at the end of the gathering would be 40.
    EXPECT_LE(waits, 28u) << reports << " reports";
    monitor->stop();
}

// A rename within the folder comes as the pair of names, the new one's row and the old one gone.
TEST(FolderMonitor, ARenameComesAsItsTwoNames) {
    TempDir d;
    d.write("before.txt", "1");
    files::Receiver<files::FolderWatchMessage> rx;
    auto monitor = files::FolderMonitor::start(rx.sender(), [] {});
    ASSERT_TRUE(monitor);
    ASSERT_EQ(monitor->follow({Target{d.path, 4, scan(d), false}}), std::vector<bool>{true});
    fs::rename(d.path / "before.txt", d.path / "after.txt");
    auto m = next_message(rx, [](const auto& m) { return !m.renamed.empty(); });
    ASSERT_TRUE(m);
    EXPECT_EQ(m->renamed, (std::vector<std::pair<std::string, std::string>>{{"before.txt", "after.txt"}}));
    ASSERT_EQ(m->rows.size(), 1u);
    EXPECT_EQ(m->rows[0].name, "after.txt");
    EXPECT_EQ(m->gone, std::vector<std::string>{"before.txt"});
    monitor->stop();
}

// A rename made again (a swap done twice) is another report: it comes from a later turn of the
// reading, and a change made before reads() was asked comes from a turn numbered at most that.
TEST(FolderMonitor, ARenameMadeAgainComesFromALaterTurn) {
    TempDir d;
    d.write("a.txt", "1");
    files::Receiver<files::FolderWatchMessage> rx;
    auto monitor = files::FolderMonitor::start(rx.sender(), [] {});
    ASSERT_TRUE(monitor);
    ASSERT_EQ(monitor->follow({Target{d.path, 4, scan(d), false}}), std::vector<bool>{true});
    const std::pair<const char*, const char*> steps[] = {{"a.txt", "b.txt"}, {"b.txt", "a.txt"}, {"a.txt", "b.txt"}};
    std::optional<std::uint64_t> last;
    for (const auto& [from, to] : steps) {
        fs::rename(d.path / from, d.path / to);
        const std::uint64_t asked = monitor->reads();
        auto m = next_message(rx, [](const auto& m) { return !m.renamed.empty(); });
        ASSERT_TRUE(m);
        EXPECT_EQ(m->renamed, (std::vector<std::pair<std::string, std::string>>{{from, to}}));
        EXPECT_LE(m->turn, asked) << "made before reads() was asked";
        if (last) {
            EXPECT_GT(m->turn, *last) << "the same names renamed again come from a later turn";
        }
        last = m->turn;
    }
    monitor->stop();
}

// A tab's folder whose parent nothing follows: a rename of a folder above it tells its watch nothing,
// yet it is found where it is now (before a file made there is read at its old path), and told as the
// folder really renamed, whose every path moved with it; moved out of a folder that stays, it is told
// as itself; moved into a trash it is gone, and its tab lists it again (finding it missing).
TEST(FolderMonitor, AFolderRenamedAboveAFollowedOneIsFoundWhereItIsNow) {
    TempDir d;
    d.write("locr/p4/q2/in.txt", "1");
    const fs::path q2 = d.path / "locr/p4/q2";
    files::Receiver<files::FolderWatchMessage> rx;
    auto monitor = files::FolderMonitor::start(rx.sender(), [] {});
    ASSERT_TRUE(monitor);
    ASSERT_EQ(monitor->follow({Target{q2, 7, files::scan_fingerprint(q2, false), false}}), std::vector<bool>{true});
    fs::rename(d.path / "locr/p4", d.path / "locr/p5");
    d.write("locr/p5/q2/up_after.txt", "2");
    auto m = next_message(rx, [](const auto& m) { return m.generation == 7; });
    ASSERT_TRUE(m);
    EXPECT_EQ(m->path, d.path / "locr/p4") << "the folder renamed";
    EXPECT_EQ(m->moved_to, d.path / "locr/p5");
    EXPECT_FALSE(m->relist);

    // Followed at its new place, then moved out of p5 into another folder that was there before.
    const fs::path now = d.path / "locr/p5/q2";
    ASSERT_EQ(monitor->follow({Target{now, 8, files::scan_fingerprint(now, false), false}}), std::vector<bool>{true});
    d.mkdir("other/p5");
    fs::rename(now, d.path / "other/p5/q2");
    const auto moved = [](const auto& m) { return m.generation == 8 && m.moved_to; };
    auto out = next_message(rx, moved);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->path, now) << "p5 stays where it was: only q2 moved";
    EXPECT_EQ(out->moved_to, d.path / "other/p5/q2");
    fs::rename(d.path / "other/p5/q2", now);
    auto back = next_message(rx, moved);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path, d.path / "other/p5/q2");
    EXPECT_EQ(back->moved_to, now);

    // Then, followed there anew, thrown away by another program.
    ASSERT_EQ(monitor->follow({Target{now, 9, files::scan_fingerprint(now, false), false}}), std::vector<bool>{true});
    fs::create_directories(d.path / ".Trash-1000/files");
    fs::rename(d.path / "locr", d.path / ".Trash-1000/files/locr");
    auto gone = next_message(rx, [](const auto& m) { return m.generation == 9; });
    ASSERT_TRUE(gone) << "the move into the trash is found on a look, with no event";
    EXPECT_EQ(gone->path, now);
    EXPECT_TRUE(gone->relist);
    EXPECT_FALSE(gone->moved_to);
    monitor->stop();
}

// A followed folder thrown away by another window of this program (another process) goes into that
// window's trash folder, named after its process, or its staging or kept folder; another program may
// move it into the desktop's trash: in each it is gone, its tab lists it again (finding it missing),
// and is never told to follow it into a trash.
TEST(FolderMonitor, AFolderMovedIntoAnyTrashIsGoneNotFollowedThere) {
    TempDir d;
    const auto data = platform::local_data_dir();
    ASSERT_TRUE(data);
    const struct {
        const char* name;
        fs::path trash;
    } cases[] = {
        {"another window's trash", d.path / "data/folvin/folvin Trash 4242"},
        {"its staging", d.path / ".folvin-trash-1000/folvin Staging 4242"},
        {"its kept items", d.path / "data/folvin/folvin Kept 4242 (2)"},
        {"the desktop's", *data / "Trash/files"},
    };
    std::vector<Target> targets;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const fs::path q = d.write("locr/p" + std::to_string(i) + "/q/in.txt", "1").parent_path();
        targets.push_back(Target{q, 20 + i, files::scan_fingerprint(q, false), false});
        fs::create_directories(cases[i].trash);
    }
    files::Receiver<files::FolderWatchMessage> rx;
    auto monitor = files::FolderMonitor::start(rx.sender(), [] {});
    ASSERT_TRUE(monitor);
    ASSERT_EQ(monitor->follow(targets), std::vector<bool>(targets.size(), true));
    const std::string thrown = d.path.filename().string() + "-p";
    for (std::size_t i = 0; i < std::size(cases); ++i)
        fs::rename(d.path / ("locr/p" + std::to_string(i)), cases[i].trash / (thrown + std::to_string(i)));
    std::map<std::uint64_t, files::FolderWatchMessage> told;
    while (told.size() < std::size(cases)) {
        auto m = next_message(rx, [](const auto& m) { return m.generation >= 20 && (m.relist || m.moved_to); });
        if (!m) break;
        told.emplace(m->generation, std::move(*m));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto it = told.find(20 + i);
        ASSERT_NE(it, told.end()) << "nothing told";
        EXPECT_FALSE(it->second.moved_to) << "followed into " << *it->second.moved_to;
        EXPECT_TRUE(it->second.relist);
    }
    monitor->stop();
    fs::remove_all(*data / "Trash/files" / (thrown + "3"));
}

// Renames above a followed folder faster than its tab follows them (p0 → p1 → … in bursts): each
// report starts where the last one ended, and the folder stays held while its tab is on its way, even
// through a follow of the paths the tab had before it took the last report, or once the folder had
// moved on from the path it took (where no watch starts): the tab ends where the folder is, watched
// there.
TEST(FolderMonitor, FastRenamesAboveAFollowedFolderAreFollowedToItsLastPlace) {
    TempDir d;
    d.write("locr/p0/q2/in.txt", "1");
    // A new file in a folder whose thumbnail shows wakes the thread, which looks at the held folders on
    // every turn.
    const fs::path side = d.mkdir("side");
    files::Receiver<files::FolderWatchMessage> rx;
    auto monitor = files::FolderMonitor::start(rx.sender(), [] {});
    ASSERT_TRUE(monitor);
    fs::path tab = d.path / "locr/p0/q2";
    const auto follow = [&](const fs::path& at) {
        return monitor->follow({Target{at, 40, files::scan_fingerprint(at, false), false}}, {side});
    };
    ASSERT_EQ(follow(tab), std::vector<bool>{true});
    int last = 0, pokes = 0;
    const auto renames = [&](int count) {
        for (int k = 0; k < count; ++k, ++last)
            fs::rename(d.path / ("locr/p" + std::to_string(last)), d.path / ("locr/p" + std::to_string(last + 1)));
    };
    // The tab's side: the next report of a move, taken as the tab takes it.
    const auto take_move = [&] {
        d.write("side/poke" + std::to_string(pokes++), "p");
        auto m = next_message(rx, [](const auto& m) { return m.generation == 40 && m.moved_to; });
        if (!m) return false;
        EXPECT_TRUE(tab == m->path || tab.native().starts_with(m->path.native() + "/")) << tab << " is not in " << m->path;
        const fs::path below = tab.lexically_relative(m->path);
        tab = below == "." ? *m->moved_to : *m->moved_to / below;
        return true;
    };
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        renames(20);
        const fs::path before = tab;
        ASSERT_TRUE(take_move()) << "lost at " << tab;
        // The folder moves on before the tab follows, and the watch is given the old paths once more.
        renames(20);
        follow(before);
        EXPECT_EQ(follow(tab), std::vector<bool>{false}) << "moved on from " << tab;
    }
    const fs::path there = d.path / ("locr/p" + std::to_string(last)) / "q2";
    while (tab != there) ASSERT_TRUE(take_move()) << "lost at " << tab;
    EXPECT_EQ(follow(tab), std::vector<bool>{true}) << "watched where it is";
    d.write(("locr/p" + std::to_string(last)) + "/q2/made.txt", "m");
    auto made = next_message(rx, [](const auto& m) {
        return m.generation == 40 && std::any_of(m.rows.begin(), m.rows.end(), [](const auto& r) { return r.name == "made.txt"; });
    });
    EXPECT_TRUE(made) << "a file made there is not told";
    monitor->stop();
}

// A followed folder on a file system unmounted lazily (as a busy stick is ejected) lives on detached
// from every path: it is gone, never followed to the path its handle reads inside the detached mount
// ("/in/deep", a path of the root).
TEST(FolderMonitor, AFolderOnAFileSystemUnmountedLazilyIsGone) {
    ScratchMount m = mount_scratch_tmpfs("watch-detached");
    if (!m.ok) GTEST_SKIP() << m.why;
    const fs::path deep = m.top / "in/deep";
    fs::create_directories(deep);
    files::Receiver<files::FolderWatchMessage> rx;
    auto monitor = files::FolderMonitor::start(rx.sender(), [] {});
    ASSERT_TRUE(monitor);
    ASSERT_EQ(monitor->follow({Target{deep, 31, files::scan_fingerprint(deep, false), false}}), std::vector<bool>{true});
    unmount(m.top);
    auto told = next_message(rx, [](const auto& m) { return m.generation == 31 && (m.relist || m.moved_to); });
    ASSERT_TRUE(told);
    EXPECT_FALSE(told->moved_to) << "followed to " << *told->moved_to;
    EXPECT_TRUE(told->relist);
    monitor->stop();
}

// More items than the events keep, or the watched folder itself gone: the folder is to be listed again.
// How the items' events fall into bursts is the machine's business (a loaded one spreads them over
// several): whatever the split, every item made comes named as a row or within a listing asked for
// anew. That one burst past the limit names nothing is the events' own test.
TEST(FolderMonitor, WhatTheEventsCannotNameIsListedAgain) {
    TempDir d;
    const fs::path sub = d.mkdir("sub");
    files::Receiver<files::FolderWatchMessage> rx;
    auto monitor = files::FolderMonitor::start(rx.sender(), [] {});
    ASSERT_TRUE(monitor);
    ASSERT_EQ(monitor->follow({Target{d.path, 1, scan(d), false}, Target{sub, 2, files::scan_fingerprint(sub, false), false}}),
              (std::vector<bool>{true, true}));
    std::set<std::string> made;
    for (std::size_t i = 0; i <= platform::FolderEvents::MAX_ITEMS; ++i) {
        const std::string name = "f" + std::to_string(i);
        const int fd = ::open((d.path / name).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        made.insert(name);
    }
    Told told;
    const auto all_told = [&] {
        return told.relist || std::includes(told.rows.begin(), told.rows.end(), made.begin(), made.end());
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!all_told() && std::chrono::steady_clock::now() < end) {
        auto m = next_message(rx, [](const auto& m) { return m.generation == 1; }, std::chrono::seconds(60));
        if (!m) break;
        if (m->relist) {
            EXPECT_TRUE(m->rows.empty()) << "a folder listed again comes without rows";
        }
        told.add(*m);
    }
    EXPECT_TRUE(all_told()) << told.rows.size() << " of " << made.size() << " items named, and no listing asked for";
    fs::remove(sub);
    auto went = next_message(rx, [](const auto& m) { return m.generation == 2 && m.relist; }, std::chrono::seconds(30));
    ASSERT_TRUE(went);
    EXPECT_EQ(went->path, sub);
    // Shown as unreadable now, it is no longer watched by events.
    EXPECT_EQ(monitor->follow({Target{sub, 2, files::UNREADABLE_FINGERPRINT, false}}), std::vector<bool>{false});
    monitor->stop();
}

// Every pane's folders are followed at once; a folder whose thumbnail is shown reports a change under
// generation 0; a folder followed anew is compared at once, and reported when its rows are stale.
TEST(FolderMonitor, FollowsEveryShownFolderAndComparesAFolderShownAgain) {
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
    std::set<std::uint64_t> told;
    while (told.size() < 2) {
        auto m = next_message(rx, [](const auto& m) { return !m.rows.empty(); });
        if (!m) break;
        EXPECT_EQ(m->path, right.path);
        EXPECT_EQ(m->rows[0].name, "new");
        told.insert(m->generation);
    }
    EXPECT_EQ(told, (std::set<std::uint64_t>{2, 3})) << "both tabs of the changed folder, not the other";

    pictures.write("p.png", "x");
    auto pic = next_message(rx, [](const auto& m) { return m.generation == 0; });
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->path, pictures.path);
    // A picture written anew there comes too (its thumbnail is made again).
    pictures.write("p.png", "a new picture");
    EXPECT_TRUE(next_message(rx, [](const auto& m) { return m.generation == 0; }));

    // A folder followed again, whose rows predate a change made while it was not followed. (Each step
    // takes the reports of its own generation: one of an earlier step may come late on a slow machine.)
    monitor->follow({});
    const std::uint64_t stale = scan(left);
    left.write("made-meanwhile", "m");
    const Target again{left.path, 7, stale, false};
    monitor->follow({again});
    monitor->check(again);
    auto m = next_message(rx, [](const auto& m) { return m.generation == 7; });
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->relist);
    // Rows that match need no report.
    const Target current{left.path, 8, scan(left), false};
    monitor->follow({current});
    monitor->check(current);
    EXPECT_FALSE(next_message(rx, [](const auto& m) { return m.generation == 8; }, std::chrono::milliseconds(500)));
    // An item written to while the folder was not followed: the same names, other sizes and times.
    const std::uint64_t old_stamps = row_stamps(*files::list_location(left.path, files::ListingOptions{}));
    monitor->follow({});
    left.write("made-meanwhile", "written again, longer");
    const Target rewritten{left.path, 9, scan(left), false};
    monitor->follow({rewritten});
    monitor->check(rewritten, old_stamps);
    m = next_message(rx, [](const auto& m) { return m.generation == 9; });
    ASSERT_TRUE(m) << "a file rewritten while its folder was not followed";
    EXPECT_TRUE(m->relist);
    const Target read_again{left.path, 10, scan(left), false};
    monitor->follow({read_again});
    monitor->check(read_again, row_stamps(*files::list_location(left.path, files::ListingOptions{})));
    EXPECT_FALSE(next_message(rx, [](const auto& m) { return m.generation == 10; }, std::chrono::milliseconds(500)));
    monitor->stop();
}

// Rows that came or went change the fingerprints of the same folders followed: they are taken alone;
// anything else (other folders, another order, another tab, a folder not watched) is for follow.
TEST(FolderMonitor, TheFingerprintsOfTheSameFoldersAreTakenAlone) {
    TempDir d;
    const fs::path a = d.mkdir("a"), b = d.mkdir("b");
    files::Receiver<files::FolderWatchMessage> rx;
    auto monitor = files::FolderMonitor::start(rx.sender(), [] {});
    ASSERT_TRUE(monitor);
    ASSERT_EQ(monitor->follow({Target{a, 1, 10, false}, Target{b, 1, 20, false}}), (std::vector<bool>{true, true}));
    using F = files::FolderMonitor::Fingerprinted;
    EXPECT_TRUE(monitor->take_fingerprints(std::vector<F>{{a.native(), 1, 11, false}, {b.native(), 1, 20, false}}));
    EXPECT_EQ(monitor->targets, (std::vector<Target>{Target{a, 1, 11, false}, Target{b, 1, 20, false}}));
    const std::vector<std::vector<F>> others = {
        {{b.native(), 1, 20, false}, {a.native(), 1, 12, false}},
        {{a.native(), 1, 12, false}},
        {{a.native(), 2, 12, false}, {b.native(), 1, 20, false}},
        {{a.native(), 1, 12, true}, {b.native(), 1, 20, false}},
        {{a.native(), 1, 12, false}, {b.native(), 1, 20, false}, {d.path.native(), 1, 0, false}},
    };
    for (const auto& other : others) EXPECT_FALSE(monitor->take_fingerprints(other));
    EXPECT_EQ(monitor->targets, (std::vector<Target>{Target{a, 1, 11, false}, Target{b, 1, 20, false}}));
    monitor->max_watched = 1;
    ASSERT_EQ(monitor->follow({Target{a, 1, 11, false}, Target{d.path / "missing", 1, 0, false}}),
              (std::vector<bool>{true, false}));
    EXPECT_FALSE(monitor->take_fingerprints(
        std::vector<F>{{a.native(), 1, 12, false}, {(d.path / "missing").native(), 1, 0, false}}))
        << "a folder the events do not watch";
    monitor->stop();
}

// Rows read before the folder's watch started (a folder is followed once it is listed) miss what was
// made in between: the folder is compared with them as its watch starts, and listed again when they
// differ; a folder watched before its rows were read has the events, and nothing to compare.
TEST(FolderMonitor, AFolderIsComparedWithItsRowsAsItsWatchStarts) {
    for (const bool read_first : {true, false}) {
        SCOPED_TRACE(read_first ? "read, then watched" : "watched, then read");
        TempDir d;
        d.write("first.txt", "1");
        files::Receiver<files::FolderWatchMessage> rx;
        auto monitor = files::FolderMonitor::start(rx.sender(), [] {});
        ASSERT_TRUE(monitor);
        std::uint64_t rows = 0;
        if (read_first) {
            rows = scan(d);
            d.write("between.txt", "b");
            ASSERT_EQ(monitor->follow({Target{d.path, 1, rows, false}}), std::vector<bool>{true});
        } else {
            ASSERT_EQ(monitor->follow({Target{d.path, 1, scan(d), false}}), std::vector<bool>{true});
            ASSERT_TRUE(scanned(*monitor, 1));
            d.write("between.txt", "b");
        }
        // Whichever comes first tells the file made in between: a listing again when the rows were read
        // first, its row from the events otherwise (however long a loaded machine takes to send it).
        Told told;
        while (!told.relist && !told.rows.contains("between.txt")) {
            auto m = next_message(rx, [](const auto&) { return true; }, std::chrono::seconds(30));
            if (!m) break;
            told.add(*m);
        }
        EXPECT_TRUE(told.relist || told.rows.contains("between.txt")) << "the file made in between is never told";
        EXPECT_EQ(told.relist, read_first);
        monitor->stop();
    }
}

// A file made in a watched folder while the folder cannot be read (write and search only, as another
// program may make files there) cannot be read as the event names it; once the folder is readable
// again (its mode changes), the folder is compared with its rows and listed again, so that the file
// comes. The steps, as a tab that follows the folder takes what the monitor tells: 0 when the file
// came, else the step that failed.
int unreadable_folder_steps(const std::string& folder_text) {
    const fs::path folder(folder_text);
    files::Receiver<files::FolderWatchMessage> rx;
    auto monitor = files::FolderMonitor::start(rx.sender(), [] {});
    if (!monitor) return 1;
    std::set<std::string> names;
    std::uint64_t print = 0;
    // Lists the folder again as the tab would, and follows it with the fingerprint of what it listed.
    const auto list = [&] {
        names.clear();
        print = files::UNREADABLE_FINGERPRINT;
        if (auto rows = files::list_location(folder, files::ListingOptions{})) {
            for (const auto& r : *rows) names.insert(r.name.str());
            print = files::scan_fingerprint(folder, false);
        }
        monitor->follow({Target{folder, 1, print, false}});
    };
    // Takes what the monitor tells until `done` holds, each report waited for as long as a loaded machine
    // takes to send it; false when none comes.
    const auto take_until = [&](const std::function<bool()>& done) {
        while (!done()) {
            auto m = rx.recv_for(std::chrono::seconds(30));
            if (!m) return false;
            if (m->relist) {
                list();
                continue;
            }
            for (const auto& r : m->rows) names.insert(r.name.str());
            for (const auto& g : m->gone) names.erase(g);
        }
        return true;
    };
    list();
    // Compared with its rows as its watch starts (nothing to tell), the folder is watched from then on.
    if (!scanned(*monitor, 1)) return 8;
    if (!names.contains("before.txt")) return 2;
    if (::chmod(folder.c_str(), 0300) != 0) return 3;
    // Its mode changed: compared with its rows, it is listed again, and cannot be read.
    if (!take_until([&] { return print == files::UNREADABLE_FINGERPRINT; })) return 9;
    const int fd = ::open((folder / "made-while-unreadable.txt").c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return 4;
    ::close(fd);
    if (::chmod(folder.c_str(), 0755) != 0) return 5;
    const bool came = take_until([&] { return names.contains("made-while-unreadable.txt"); });
    monitor->stop();
    if (!came) return 6;
    if (!names.contains("before.txt")) return 7;
    return 0;
}

int unreadable_folder_as_nobody(const std::vector<std::string>& args) {
    if (!become_nobody()) return kCannotBecomeNobody;
    return unreadable_folder_steps(args.at(0));
}
const RegisterChildTask unreadable_folder_task("watch-unreadable-folder", unreadable_folder_as_nobody);

TEST(FolderMonitor, AFileMadeWhileTheFolderWasUnreadableComesOnceItIsReadable) {
    TempDir d;
    const fs::path folder = d.mkdir("shown");
    d.write("shown/before.txt", "b");
    if (::geteuid() != 0) {
        EXPECT_EQ(unreadable_folder_steps(folder.string()), 0) << "the step that failed";
        return;
    }
    hand_to_nobody(folder);
    const auto status = run_child_task("watch-unreadable-folder", {folder.string()});
    ASSERT_TRUE(status);
    if (*status == kCannotBecomeNobody) GTEST_SKIP() << "the suite runs as root and cannot become the user nobody";
    EXPECT_EQ(*status, 0) << "the step that failed (see unreadable_folder_steps)";
}

// Past its limit of watched folders the monitor watches no more; those folders are the ticks'.
TEST(FolderMonitor, WatchesAtMostItsLimitOfFolders) {
    TempDir d;
    const fs::path a = d.mkdir("a"), b = d.mkdir("b"), c = d.mkdir("c");
    files::Receiver<files::FolderWatchMessage> rx;
    auto monitor = files::FolderMonitor::start(rx.sender(), [] {});
    ASSERT_TRUE(monitor);
    monitor->max_watched = 2;
    EXPECT_EQ(monitor->follow({Target{a, 1, 0, false}, Target{b, 1, 0, false}, Target{c, 1, 0, false}}),
              (std::vector<bool>{true, true, false}));
    // A folder watched already keeps its watch when others come before it.
    EXPECT_EQ(monitor->follow({Target{c, 1, 0, false}, Target{b, 1, 0, false}}), (std::vector<bool>{true, true}));
    EXPECT_EQ(monitor->follow({Target{a, 1, 0, false}, Target{b, 1, 0, false}, Target{c, 1, 0, false}}),
              (std::vector<bool>{false, true, true}));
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
    const files::ItemRows read = files::read_item_rows(d.path, names, false, true);
    ASSERT_EQ(read.rows.size(), 3u) << "no hidden row, none for a name that is gone";
    EXPECT_EQ(read.gone, std::vector<std::string>{"gone"}) << "a hidden name is neither";
    for (const files::FileEntry& r : read.rows) {
        const auto same = std::find_if(listed->begin(), listed->end(), [&](const auto& e) { return e.path == r.path; });
        ASSERT_NE(same, listed->end()) << r.name;
        EXPECT_EQ(r.name, same->name);
        EXPECT_EQ(r.size, same->size) << r.name;
        EXPECT_EQ(r.modified, same->modified) << r.name;
        EXPECT_EQ(r.is_dir, same->is_dir) << r.name;
        EXPECT_EQ(r.folder_link, same->folder_link) << r.name;
        EXPECT_EQ(r.type_text, same->type_text) << r.name;
    }
    EXPECT_EQ(files::read_item_rows(d.path, names, true, true).rows.size(), 4u) << "hidden ones when shown";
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
