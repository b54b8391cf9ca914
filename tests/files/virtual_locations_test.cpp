// Virtual locations, the mount table filter, drive rows and titles.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "files/drives.h"
#include "files/listing.h"
#include "files/virtual_locations.h"
#include "platform/mounts.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;

// The number must fill the whole rest of the text, with an optional plus sign in front. 4294967295
// is the largest 32-bit id; one more is refused and does not wrap to 0. When adding cases, note
// that a hex escape swallows any hex digits that follow it, so \x01 must be followed by another
// kind of character or the literal must be split.
TEST(VirtualLocations, FormsTable) {
    struct Case {
        std::string text;
        bool welcome;
        std::optional<std::uint32_t> tag;
    };
    const Case cases[] = {
        {"\x01welcome", true, std::nullopt},
        {"\x01welcomeX", false, std::nullopt},
        {"\x01tag:12", false, 12},
        {"\x01tag:+7", false, 7},
        {"\x01tag:4294967295", false, 4294967295u},
        {"\x01tag:4294967296", false, std::nullopt},
        {"\x01tag:12x", false, std::nullopt},
        {"\x01tag: 1", false, std::nullopt},
        {"\x01tag:", false, std::nullopt},
        {"\x01tag:+", false, std::nullopt},
        {"\x01tag:1\xFF", false, std::nullopt},
        {"/home/u", false, std::nullopt},
    };
    for (const auto& c : cases) {
        fs::path p(c.text);
        EXPECT_EQ(files::is_welcome_location(p), c.welcome) << c.text;
        EXPECT_EQ(files::parse_tag_location(p), c.tag) << c.text;
    }
    // What the builders produce must be accepted by the matching parsers.
    EXPECT_EQ(files::parse_tag_location(files::tag_location(99)), 99u);
    EXPECT_TRUE(files::is_welcome_location(files::welcome_location()));
}

TEST(VirtualLocations, SessionTextRoundTrip) {
    struct Case {
        fs::path location;
        std::string text;
    };
    // The empty path stands for the drive list, so it needs a text of its own to survive the round
    // trip.
    const Case cases[] = {
        {fs::path(), "@ThisPC"},
        {files::welcome_location(), "@Welcome"},
        {files::tag_location(3), "@Tag:3"},
        {fs::path("/srv/data"), "/srv/data"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(files::location_to_session_text(c.location), c.text);
        EXPECT_EQ(files::location_from_session_text(c.text), c.location);
    }
    // A malformed tag number is no error: the text is taken as an ordinary path.
    EXPECT_EQ(files::location_from_session_text("@Tag:x"), fs::path("@Tag:x"));
}

// The doubled backslash in My\\040Card keeps the octal escape in the text, so the parser has to
// turn it into a space. /data appears twice on purpose, and the /srv/bind line shows a subfolder
// of a file system that is already mounted at the root.
constexpr std::string_view MOUNTINFO =
    "22 28 0:21 / /proc rw - proc proc rw\n"
    "23 28 0:22 / /sys rw - sysfs sysfs rw\n"
    "24 28 0:6 / /dev rw - devtmpfs devtmpfs rw\n"
    "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
    "29 28 0:26 / /run/user/1000 rw - tmpfs tmpfs rw\n"
    "30 28 8:17 / /media/u/My\\040Card rw - vfat /dev/sdb1 rw\n"
    "31 28 0:40 / /mnt/nas rw - nfs4 server:/export rw\n"
    "32 28 0:41 / /home/u/remote rw - fuse.sshfs u@host: rw\n"
    "33 28 254:0 /var/lib/x /srv/bind rw - ext4 /dev/vda rw\n"
    "34 28 7:1 / /snap/core/1 ro - squashfs /dev/loop1 ro\n"
    "35 28 8:2 / /boot rw - ext4 /dev/sda2 rw\n"
    "36 28 8:3 / /data rw - xfs /dev/sda3 rw\n"
    "37 28 8:4 / /data rw - btrfs /dev/sda4 rw\n"
    "38 32 0:42 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
    "39 28 0:43 / /home rw - zfs tank/home rw\n";

TEST(Mounts, FilterTable) {
    // Six of the fifteen lines survive. Of the two mounts on /data the later one, btrfs, counts,
    // since it covers the earlier. The bind mount, /boot, the snap image and the kernel's own file
    // systems drop out. The zfs line has no device path but stays because /home contains the home
    // folder passed in; with /root it goes, leaving five.
    auto mounts = platform::parse_mountinfo(MOUNTINFO, "/home/u");
    std::vector<std::string> points, types;
    for (auto& m : mounts) {
        points.push_back(m.mount_point);
        types.push_back(m.fs_type);
    }
    EXPECT_EQ(points, (std::vector<std::string>{"/", "/media/u/My Card", "/mnt/nas", "/home/u/remote", "/data", "/home"}));
    EXPECT_EQ(types, (std::vector<std::string>{"ext4", "vfat", "nfs4", "fuse.sshfs", "btrfs", "zfs"}));
    // The indexes follow the expected list above: 1 is the card, 2 and 3 are the remote mounts and
    // 5 is the zfs home, which is local although its source is not a device.
    EXPECT_TRUE(mounts[1].is_removable);
    EXPECT_TRUE(mounts[2].is_network);
    EXPECT_TRUE(mounts[3].is_network);
    EXPECT_FALSE(mounts[5].is_network);
    // Without the home folder on it, a non-device file system is left out.
    auto no_home = platform::parse_mountinfo(MOUNTINFO, "/root");
    EXPECT_EQ(no_home.size(), 5u);
}

TEST(Mounts, NetworkTypes) {
    for (auto t : {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs", "9p", "ceph"}) EXPECT_TRUE(platform::is_network_fs(t)) << t;
    for (auto t : {"ext4", "xfs", "btrfs", "vfat", "tmpfs"}) EXPECT_FALSE(platform::is_network_fs(t)) << t;
}

TEST(Mounts, SpaceOfARealFolder) {
    TempDir d;
    // Runs the query both directly and with a time limit, as both ways must give usable figures.
    for (bool bounded : {false, true}) {
        auto s = platform::file_system_space(d.path, bounded, std::chrono::seconds(10));
        ASSERT_TRUE(s.has_value());
        EXPECT_GT(s->total, 0u);
        EXPECT_LE(s->free_for_user, s->total);
    }
    // A failed query gives no value, so it can't be mistaken for a full or empty disk.
    EXPECT_FALSE(platform::file_system_space(d.path / "missing", false).has_value());
}

// Builds a table entry by hand. No label and a blank label are different inputs, and the rows test
// needs both.
platform::MountInfo mount(std::string point, std::string type, std::optional<std::string> label, bool network = false) {
    platform::MountInfo m;
    m.mount_point = point;
    m.fs_type = std::move(type);
    m.label = std::move(label);
    m.is_network = network;
    return m;
}

// The mount table and the space query are both replaced, so the rows don't depend on the machine.
// Listing the empty path gives one row per mount, even where the space query fails. A missing or
// blank label falls back to "Local Disk", while " Pad " keeps its spaces.
TEST(Drives, ThisPcRowsTable) {
    files::DriveSource source;
    source.mounts = [] {
        return std::vector<platform::MountInfo>{
            mount("/", "ext4", std::nullopt),
            mount("/data", "xfs", "Data"),
            mount("/mnt/blank", "ext4", "   "),
            mount("/mnt/spaced", "ext4", " Pad "),
            mount("/mnt/nas", "nfs4", std::nullopt, true),
            mount("/mnt/nofs", "", std::nullopt),
        };
    };
    source.space = [](const platform::MountInfo& m) -> std::optional<platform::SpaceInfo> {
        if (m.is_network || m.mount_point == "/mnt/nofs") return std::nullopt;  // hung or failing
        // The first and last figures differ so that the check for 100 free below shows which of
        // them the row uses.
        return platform::SpaceInfo{100, 1000, 150};
    };
    files::ListingOptions o;
    o.english = true;
    o.drives = source;
    auto rows = files::list_location(fs::path(), o);
    ASSERT_TRUE(rows.has_value());
    // The leading space puts " Pad " first, and "Local Disk (/)" comes before "Local Disk
    // (/mnt/blank)" because a closing bracket sorts before a letter.
    std::vector<std::string> names;
    for (auto& r : *rows) names.push_back(r.name.str());
    // Ordered by lower-cased title, not by mount order.
    EXPECT_EQ(names, (std::vector<std::string>{" Pad  (/mnt/spaced)", "Data (/data)", "Local Disk (/)", "Local Disk (/mnt/blank)",
                                               "Local Disk (/mnt/nas)", "Local Disk (/mnt/nofs)"}));
    for (auto& r : *rows) {
        EXPECT_TRUE(r.is_dir);
        EXPECT_EQ(r.type_text, "Local Disk");
        EXPECT_FALSE(r.modified.has_value());
        if (r.path == "/mnt/nas") {
            ASSERT_TRUE(r.drive.has_value());  // the file system is known: kept with no capacity
            EXPECT_EQ(*r.drive, (files::DriveInfo{"nfs4", 0, 0}));
            EXPECT_FALSE(r.stats.has_value());
            EXPECT_EQ(r.size, 0u);
        } else if (r.path == "/mnt/nofs") {
            // With neither a file system type nor a space result there is nothing to show, so no
            // drive details are kept at all.
            EXPECT_FALSE(r.drive.has_value());
            EXPECT_FALSE(r.stats.has_value());
        } else {
            ASSERT_TRUE(r.drive.has_value());
            EXPECT_EQ(r.drive->free, 100u);
            EXPECT_EQ(r.drive->total, 1000u);
            ASSERT_TRUE(r.stats.has_value());
            EXPECT_EQ(*r.stats, (files::FolderStats{0, 0, 1000, true}));
            // The size of a drive row is its total capacity, not the space in use, so sorting by
            // size compares capacities.
            EXPECT_EQ(r.size, 1000u);
        }
    }
    // The drive roots just listed are known as such.
    EXPECT_TRUE(files::is_drive_root("/data"));
    // A trailing slash makes no difference, but a folder below the root does not count.
    EXPECT_TRUE(files::is_drive_root("/data/"));
    EXPECT_FALSE(files::is_drive_root("/data/sub"));
    EXPECT_TRUE(files::is_drive_root("/"));
    EXPECT_FALSE(files::is_not_drive_root("/"));
    // The two functions are not plain opposites for every input to rely on: the empty path, the
    // drive list itself, must answer false here.
    EXPECT_FALSE(files::is_not_drive_root(""));
    EXPECT_TRUE(files::is_not_drive_root("/data/sub"));
    // The label comes from the listing made above, so this check depends on that call. A path that
    // is no drive root is shown as it is.
    EXPECT_EQ(files::path_display_title("/data"), "Data (/data)");
    EXPECT_EQ(files::path_display_title("/mnt/blank"), "Local Disk (/mnt/blank)");
    EXPECT_EQ(files::path_display_title("/data/sub"), "/data/sub");
    // In Chinese only the type text changes: the fallback title is the same in both languages.
    o.english = false;
    auto zh = files::list_location(fs::path(), o);
    ASSERT_TRUE(zh.has_value());
    std::vector<std::string> zh_names;
    for (auto& r : *zh) {
        zh_names.push_back(r.name.str());
        EXPECT_EQ(r.type_text, "本地磁盘");
    }
    EXPECT_EQ(zh_names, names);
    // The label is kept as given, spaces included, but one made only of blanks is reported as
    // none.
    EXPECT_EQ(files::volume_info("/mnt/spaced").label, " Pad ");
    EXPECT_FALSE(files::volume_info("/mnt/blank").label.has_value());
    files::list_drive_roots();  // back to the real table for other tests
}

// Reads the machine's own mount table, so only the root, which must be there, is checked by name.
TEST(Drives, RealThisPcListsTheRoot) {
    auto roots = files::list_drive_roots();
    ASSERT_FALSE(roots.empty());
    EXPECT_NE(std::find(roots.begin(), roots.end(), fs::path("/")), roots.end());
    auto space = files::disk_space("/");
    ASSERT_TRUE(space.has_value());
    EXPECT_GT(space->total, 0u);
}

}  // namespace
}  // namespace folvin::test

namespace folvin::test {
namespace {

// A server that does not answer: the caller gets no space after the bound and is not blocked
// again by the same mount until the stuck query has come back.
TEST(Mounts, HungSpaceQueryIsGivenUp) {
    // Shared by the test and the stuck query; the mutex guards both open and started.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        int started = 0;
    };
    // The query holds its own reference, so the gate stays alive even if the thread running it
    // outlasts this test.
    auto gate = std::make_shared<Gate>();
    auto hung = [gate]() -> std::optional<platform::SpaceInfo> {
        std::unique_lock lock(gate->m);
        ++gate->started;
        // Waiting releases the mutex, which lets the test thread read started and set open while
        // the query is stuck.
        gate->cv.wait(lock, [&] { return gate->open; });
        return platform::SpaceInfo{1, 2, 1};
    };
    const std::string key = "test-hung-mount";
    // The first call gives up after 20 ms and leaves the query running. The second is given an
    // hour, so if it waited at all the test would visibly hang.
    EXPECT_FALSE(platform::bounded_space_query(key, hung, std::chrono::milliseconds(20)).has_value());
    // Asked again while stuck: none at once, and no second query thread.
    EXPECT_FALSE(platform::bounded_space_query(key, hung, std::chrono::hours(1)).has_value());
    {
        std::lock_guard lock(gate->m);
        // Not an exact 1, because the query's thread may not have got to run yet; 2 would mean
        // that a second query was started.
        EXPECT_LE(gate->started, 1);
        gate->open = true;
    }
    gate->cv.notify_all();
    // Once it came back, the mount is asked again.
    std::optional<platform::SpaceInfo> later;
    // The stuck query ends in its own time after the gate opens, and until then the key still gets
    // no answer. Hence the retries, with a limit so that a failure ends the test.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!later && std::chrono::steady_clock::now() < give_up) {
        later = platform::bounded_space_query(key, [] { return std::optional<platform::SpaceInfo>(platform::SpaceInfo{5, 6, 5}); },
                                              std::chrono::seconds(10));
        if (!later) std::this_thread::yield();
    }
    ASSERT_TRUE(later.has_value());
    // The stuck query would have reported a total of 2, so 6 shows that the answer comes from the
    // new one.
    EXPECT_EQ(later->total, 6u);
}

}  // namespace
}  // namespace folvin::test
