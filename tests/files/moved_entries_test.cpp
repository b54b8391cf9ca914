// What the undo of a move keeps of the entries it moved: every field the undo reads comes back as it
// was given (names, types, modes, owners, sizes, times, the digests of programs with set-id bits),
// whatever the tree's shape and the values' widths; only the source's device and inode are let go.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include "files/file_ops.h"
#include "files/moved_entries.h"

namespace folvin::files {
namespace {

CopiedEntry entry(const char* relative, mode_t mode, std::int64_t mtime, std::int64_t mtime_nsec = 0,
                  std::uint32_t uid = 1000, std::uint32_t gid = 1000, std::int64_t size = 0) {
    CopiedEntry e;
    e.relative = relative;
    e.dev = 2049;
    e.ino = 77;
    e.size = size;
    e.mtime_sec = mtime;
    e.mtime_nsec = mtime_nsec;
    e.is_dir = S_ISDIR(mode);
    e.mode = mode;
    e.uid = uid;
    e.gid = gid;
    e.atime_sec = mtime + 3600;
    e.atime_nsec = 999'999'999 - mtime_nsec;
    return e;
}

// As it comes back: the source's identity is not kept.
std::vector<CopiedEntry> without_identity(std::vector<CopiedEntry> entries) {
    for (CopiedEntry& e : entries) e.dev = e.ino = 0;
    return entries;
}

TEST(MovedEntries, EveryFieldTheUndoReadsComesBack) {
    constexpr std::int64_t t = 1'781'000'000;
    struct {
        const char* name;
        std::vector<CopiedEntry> entries;
    } cases[] = {
        {"nothing", {}},
        {"a single file", {entry("", S_IFREG | 0640, t, 123, 0, 0, 5)}},
        {"a folder of folders",
         {entry("", S_IFDIR | 0700, t, 1), entry("key.txt", S_IFREG | 0600, t - 10, 2, 4321, 4321, 3),
          entry("inner", S_IFDIR | 02750, t + 5, 3), entry("inner/deep", S_IFDIR | 0755, t, 4),
          entry("inner/deep/tool.sh", S_IFREG | 04755, t, 5, 0, 50, 9), entry("inner/ln", S_IFLNK | 0777, t, 6),
          entry("notes.txt", S_IFREG | 0644, t, 7)}},
        {"odd names",
         {entry("", S_IFDIR | 0755, t), entry("sp ace", S_IFDIR | 0755, t), entry("sp ace/\xff\xfe", S_IFREG | 0644, t),
          entry("sp ace/ü.txt", S_IFREG | 0644, t), entry("sp ace/.hidden", S_IFREG | 0644, t)}},
        // A folder that is not in the list before what it holds: its entries keep their whole paths.
        {"a folder missing",
         {entry("", S_IFDIR | 0755, t), entry("gone/a.txt", S_IFREG | 0644, t), entry("gone", S_IFDIR | 0755, t),
          entry("gone/b.txt", S_IFREG | 0644, t), entry("x/y/z", S_IFREG | 0644, t)}},
        // Values that do not fit a row's 32 bits: a 5 GiB file, a time before 1970 beside one of 2200,
        // and nanoseconds out of range.
        {"wide values",
         {entry("", S_IFDIR | 0755, -86'400, 5), entry("big.iso", S_IFREG | 0644, 7'258'118'400, 6, 1, 1, 5LL << 30),
          entry("neg", S_IFREG | 0644, t, -1, 1, 1, -1), entry("huge-ns", S_IFREG | 0644, t, 5'000'000'000)}},
        // Programs with set-user-id and set-group-id bits, with the digests of their bytes, among files
        // without.
        {"digests", {entry("", S_IFDIR | 0755, t), entry("su", S_IFREG | 04755, t, 1, 0, 0, 9), entry("plain", S_IFREG | 0755, t),
                     entry("sg", S_IFREG | 02755, t, 2, 0, 50, 7), entry("last", S_IFREG | 06755, t, 3, 0, 0, 1)}},
    };
    for (auto& c : cases)
        for (CopiedEntry& e : c.entries)
            if (e.mode & (S_ISUID | S_ISGID)) e.digest = FileDigest{static_cast<std::uint8_t>(e.mtime_nsec), 0xab, 0xff};
    for (const auto& c : cases) {
        const MovedEntries kept(c.entries);
        ASSERT_EQ(kept.size(), c.entries.size()) << c.name;
        EXPECT_EQ(kept.entries(), without_identity(c.entries)) << c.name;
        // Read one at a time, in either direction, as the undo does (the deepest first).
        std::vector<CopiedEntry> backwards;
        for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
            const CopiedEntry& e = *it;
            backwards.push_back(e);
        }
        std::reverse(backwards.begin(), backwards.end());
        EXPECT_EQ(backwards, without_identity(c.entries)) << c.name;
        std::vector<CopiedEntry> forwards(kept.begin(), kept.end());
        EXPECT_EQ(forwards, without_identity(c.entries)) << c.name;
    }
}

// A tree's entries share their folders' names and the few modes and owners they have: a folder of
// 1,000 files keeps each file's name once and nothing of its folder's path.
TEST(MovedEntries, FoldersAreNotRepeatedInTheirEntries) {
    std::vector<CopiedEntry> entries{entry("", S_IFDIR | 0755, 1'700'000'000)};
    std::size_t leaf_bytes = 0;
    for (int d = 0; d < 3; ++d) {
        const std::string dir = "a rather long folder name " + std::to_string(d);
        entries.push_back(entry(dir.c_str(), S_IFDIR | 0750, 1'700'000'000 + d));
        leaf_bytes += dir.size();
        for (int f = 0; f < 1000; ++f) {
            const std::string name = "f" + std::to_string(f);
            entries.push_back(entry((dir + "/" + name).c_str(), S_IFREG | (f % 2 ? 0644 : 0600),
                                    1'700'000'000 + f, f, 1000 + f % 3, 1000, f));
            leaf_bytes += name.size();
        }
    }
    const MovedEntries kept(entries);
    EXPECT_EQ(kept.names.size(), leaf_bytes);
    EXPECT_EQ(kept.kinds.size(), 2u + 2u * 3u);  // two folder kinds; two modes by three owners
    EXPECT_TRUE(kept.wide.empty());
    EXPECT_EQ(kept.entries(), without_identity(entries));
}

}  // namespace
}  // namespace folvin::files
