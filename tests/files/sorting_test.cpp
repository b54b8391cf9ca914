// The orders of a tab's rows: grouping, every sort column both ways, This PC columns, filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "files/entry.h"
#include "files/sorting.h"

namespace folvin::test {
namespace {

using files::FileEntry;
using files::Grouping;
using files::SortKey;
using files::SortOrder;

// A short form of a FileEntry with just the fields the orders look at. The tables fill it by
// position, so the order of the members matters, and members left out at the end keep their
// defaults: {"b-file", false} is a file of size 0 without time, type, statistics or drive.
struct Row {
    std::string name;
    bool dir = false;
    std::optional<files::FileTime> modified;
    std::string type;
    std::optional<files::FolderStats> stats;
    std::uint64_t size = 0;
    std::optional<files::DriveInfo> drive;
};

FileEntry make(const Row& r) {
    FileEntry e;
    e.name = r.name;
    e.is_dir = r.dir;
    e.modified = r.modified;
    e.type_text = r.type;
    e.stats = r.stats;
    e.size = r.size;
    e.drive = r.drive;
    return e;
}

// Sorts the rows as a tab does and returns their names. Only the index list is reordered; the
// entries stay where they are, because key i in the key table belongs to entry i. Building the
// keys after moving entries, or moving entries after building them, would break that link.
std::vector<std::string> sorted_names(const std::vector<Row>& rows, SortKey key, SortOrder order, Grouping grouping) {
    std::vector<FileEntry> entries;
    for (auto& r : rows) entries.push_back(make(r));
    auto keys = files::build_name_keys(entries);
    std::vector<std::uint32_t> idx(entries.size());
    std::iota(idx.begin(), idx.end(), 0u);
    files::sort_indices(idx, files::NameKeyView{entries, keys}, key, order, grouping);
    std::vector<std::string> out;
    for (auto i : idx) out.push_back(entries[i].name.str());
    return out;
}

// Only the two counts that have a sort column vary between tests; the other two members are fixed.
files::FolderStats stats(std::uint64_t folders, std::uint64_t files) { return files::FolderStats{folders, files, 0, true}; }

constexpr auto ASC = SortOrder::ascending;
constexpr auto DESC = SortOrder::descending;

TEST(Sorting, ColumnTable) {
    // A mixed set: two folders, three files, one file without a time, one folder without stats.
    const std::vector<Row> rows = {
        {"beta", true, 300, "Folder", stats(2, 5), 0},
        {"alpha.txt", false, 100, "Text", std::nullopt, 50},
        {"Gamma.png", false, std::nullopt, "PNG image", std::nullopt, 10},
        {"delta", true, 200, "Folder", std::nullopt, 0},
        {"epsilon.md", false, 400, "markdown", std::nullopt, 50},
    };
    // Two rules run through the whole table. Descending reverses the tie on the name as well:
    // alpha.txt and epsilon.md both have 50 bytes and swap places with the order. Grouping is not
    // reversed: with folders_first the folders stay in front in both directions, and only the
    // order inside each group turns round.
    struct Case {
        SortKey key;
        SortOrder order;
        Grouping grouping;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {SortKey::name, ASC, Grouping::mixed, {"alpha.txt", "beta", "delta", "epsilon.md", "Gamma.png"}},
        {SortKey::name, DESC, Grouping::mixed, {"Gamma.png", "epsilon.md", "delta", "beta", "alpha.txt"}},
        {SortKey::name, DESC, Grouping::folders_first, {"delta", "beta", "Gamma.png", "epsilon.md", "alpha.txt"}},
        {SortKey::name, ASC, Grouping::files_first, {"alpha.txt", "epsilon.md", "Gamma.png", "beta", "delta"}},
        {SortKey::name, DESC, Grouping::files_first, {"Gamma.png", "epsilon.md", "alpha.txt", "delta", "beta"}},
        // Missing times first ascending, last descending.
        {SortKey::modified, ASC, Grouping::mixed, {"Gamma.png", "alpha.txt", "delta", "beta", "epsilon.md"}},
        {SortKey::modified, DESC, Grouping::mixed, {"epsilon.md", "beta", "delta", "alpha.txt", "Gamma.png"}},
        // Type texts lower-cased: folder, folder, markdown, png image, text.
        {SortKey::type, ASC, Grouping::mixed, {"beta", "delta", "epsilon.md", "Gamma.png", "alpha.txt"}},
        {SortKey::type, DESC, Grouping::mixed, {"alpha.txt", "Gamma.png", "epsilon.md", "delta", "beta"}},
        // Absent statistics count as 0; the name decides within the tie.
        {SortKey::folders, ASC, Grouping::mixed, {"alpha.txt", "delta", "epsilon.md", "Gamma.png", "beta"}},
        {SortKey::folders, DESC, Grouping::mixed, {"beta", "Gamma.png", "epsilon.md", "delta", "alpha.txt"}},
        {SortKey::files, ASC, Grouping::folders_first, {"delta", "beta", "alpha.txt", "epsilon.md", "Gamma.png"}},
        {SortKey::files, DESC, Grouping::mixed, {"beta", "Gamma.png", "epsilon.md", "delta", "alpha.txt"}},
        {SortKey::size, ASC, Grouping::mixed, {"beta", "delta", "Gamma.png", "alpha.txt", "epsilon.md"}},
        {SortKey::size, DESC, Grouping::files_first, {"epsilon.md", "alpha.txt", "Gamma.png", "delta", "beta"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sorted_names(rows, c.key, c.order, c.grouping), c.expected)
            << "key " << int(c.key) << " order " << int(c.order) << " grouping " << int(c.grouping);
    }
}

// When all rows are drives, the sort keys stand for other columns: modified sorts by type text,
// type by file system, folders by free space, files by total space and size by the share in use.
// DriveInfo holds file system, free and total in that order, so Backup with 500 free of 4000 has
// 0.875 in use.
TEST(Sorting, ThisPcColumnTable) {
    const std::vector<Row> drives = {
        {"Data (/data)", true, std::nullopt, "Local Disk", std::nullopt, 0, files::DriveInfo{"ext4", 500, 1000}},
        {"Backup (/backup)", true, std::nullopt, "Local Disk", std::nullopt, 0, files::DriveInfo{"XFS", 500, 4000}},
        {"Card (/media/card)", true, std::nullopt, "Local Disk", std::nullopt, 0, files::DriveInfo{"vfat", 900, 800}},
        {"Empty (/e)", true, std::nullopt, "Local Disk", std::nullopt, 0, files::DriveInfo{"", 0, 0}},
    };
    struct Case {
        SortKey key;
        SortOrder order;
        std::vector<std::string> expected;
    };
    // Ties fall back to the name here too: Backup and Data both have 500 free, and Card and Empty
    // both count as 0 used. Sorting by total space gives Empty 0, Card 800, Data 1000, Backup
    // 4000.
    const Case cases[] = {
        {SortKey::name, ASC, {"Backup (/backup)", "Card (/media/card)", "Data (/data)", "Empty (/e)"}},
        // Type: all equal, the name decides (reversed when descending).
        {SortKey::modified, DESC, {"Empty (/e)", "Data (/data)", "Card (/media/card)", "Backup (/backup)"}},
        // File system lower-cased: "", ext4, vfat, xfs.
        {SortKey::type, ASC, {"Empty (/e)", "Data (/data)", "Card (/media/card)", "Backup (/backup)"}},
        // Free space; equal free space ordered by name key, reversed when descending.
        {SortKey::folders, ASC, {"Empty (/e)", "Backup (/backup)", "Data (/data)", "Card (/media/card)"}},
        {SortKey::folders, DESC, {"Card (/media/card)", "Data (/data)", "Backup (/backup)", "Empty (/e)"}},
        {SortKey::files, ASC, {"Empty (/e)", "Card (/media/card)", "Data (/data)", "Backup (/backup)"}},
        // Used: Empty 0 (no total), Card 0 (free above total), Backup 0.875, Data 0.5.
        {SortKey::size, ASC, {"Card (/media/card)", "Empty (/e)", "Data (/data)", "Backup (/backup)"}},
        {SortKey::size, DESC, {"Backup (/backup)", "Data (/data)", "Empty (/e)", "Card (/media/card)"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sorted_names(drives, c.key, c.order, Grouping::mixed), c.expected) << "key " << int(c.key);
    }
}

TEST(Sorting, FractionUsed) {
    struct Case {
        std::uint64_t free, total;
        float expected;
    };
    // The share is (total - free) / total, for example (1000 - 250) / 1000 = 0.75. Two inputs need
    // a case of their own: a total of 0 would divide by zero, and more free than total, 900 of
    // 800, would wrap round in unsigned arithmetic. Both give 0.
    const Case cases[] = {{0, 0, 0.0f}, {900, 800, 0.0f}, {250, 1000, 0.75f}, {1000, 1000, 0.0f}, {0, 7, 1.0f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(files::fraction_used(c.free, c.total), c.expected);
}

// The drive columns apply only when both rows are drives. For a mixed pair the comparison uses the
// ordinary columns for both rows, so that it does not set a share of used space against a size in
// bytes.
TEST(Sorting, DriveAgainstFolderUsesOrdinaryColumns) {
    FileEntry drive = make({"zz (/z)", true, std::nullopt, "Local Disk", std::nullopt, 5, files::DriveInfo{"ext4", 1, 10}});
    FileEntry folder = make({"aa", true, 7, "Folder", stats(0, 0), 0});
    // By size the ordinary column compares size 5 with 0; by "free space" (key 3) a drive row
    // against a folder row compares the folders counts (both 0), then the names.
    EXPECT_EQ(files::compare_entries(drive, folder, "zz (/z)", "aa", SortKey::size, ASC, Grouping::mixed),
              std::strong_ordering::greater);
    // Both counts are 0, the drive's because it has no statistics, so the names decide, and "zz
    // (/z)" comes after "aa".
    EXPECT_EQ(files::compare_entries(drive, folder, "zz (/z)", "aa", SortKey::folders, ASC, Grouping::mixed),
              std::strong_ordering::greater);
    EXPECT_EQ(files::compare_entries(drive, folder, "zz (/z)", "aa", SortKey::modified, ASC, Grouping::mixed),
              std::strong_ordering::less);  // the drive has no time
}

TEST(Sorting, FilteredRowsIgnoreTheSortColumn) {
    const std::vector<Row> rows = {
        {"b-file", false}, {"a-file", false}, {"dir", true}, {"c-file", false},
    };
    std::vector<FileEntry> entries;
    for (auto& r : rows) entries.push_back(make(r));
    auto keys = files::build_name_keys(entries);
    files::NameKeyView names{entries, keys};
    struct Case {
        Grouping grouping;
        std::vector<std::uint32_t> expected;
    };
    // The best score comes first, and the name decides between equal ones. Grouping still outranks
    // the score: dir has the lowest score, 5, and yet leads with folders_first. No sort column is
    // passed at all, so a filtered list looks the same whatever column the tab is sorted by.
    const Case cases[] = {
        {Grouping::mixed, {1, 3, 0, 2}},  // equal scores 50: a-file before c-file by name
        {Grouping::folders_first, {2, 1, 3, 0}},
        {Grouping::files_first, {1, 3, 0, 2}},
    };
    for (const auto& c : cases) {
        // Each pair is the index of an entry and its score. The list is sorted in place, so every
        // case starts from a fresh one.
        std::vector<files::FilteredRow> fr = {{0, 10}, {1, 50}, {2, 5}, {3, 50}};
        files::sort_filtered_rows(fr, names, c.grouping);
        std::vector<std::uint32_t> got;
        for (auto& r : fr) got.push_back(r.index);
        EXPECT_EQ(got, c.expected) << int(c.grouping);
    }
}

// A long list of matches is sorted on all cores; it must give exactly the order of the comparison,
// ties of score and name kept in their input order.
TEST(Sorting, ManyFilteredRowsSortAsTheComparisonDoes) {
    static const char* names[] = {"Report", "report", "résumé", "项目", "a", "B", "b", "draft_2", "draft_10"};
    std::vector<FileEntry> entries;
    // 7 and 9 share no factor, so all nine names are used, and with the 13 suffixes a name comes
    // back every 117 rows. "Report" and "report" also have the same key. Together this gives many
    // rows that tie and can only be told apart by their input order.
    for (int i = 0; i < 5000; ++i) entries.push_back(make({std::string(names[(i * 7) % 9]) + std::to_string(i % 13), i % 5 == 0}));
    auto keys = files::build_name_keys(entries);
    files::NameKeyView view{entries, keys};
    for (Grouping g : {Grouping::mixed, Grouping::folders_first, Grouping::files_first}) {
        std::vector<files::FilteredRow> fr;
        // The step skips every index that leaves 2 when divided by 3 (0, 1, 3, 4, 6, 7 and so on),
        // so a row's place in the list differs from its entry index, and mixing up the two would
        // show. The scores run from -2 to 4, so negative ones are covered and each score occurs
        // many times.
        for (std::uint32_t i = 0; i < entries.size(); i += 1 + i % 3)
            fr.push_back({i, static_cast<std::int32_t>((i * 2654435761u) % 7) - 2});
        auto expected = fr;
        // The reference result: a plain stable sort with the public comparison. Being stable, it
        // keeps rows that compare equal in input order, which is what the parallel sort has to
        // reproduce.
        std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
            return files::compare_filtered_rows(a, b, view, g);
        });
        files::sort_filtered_rows(fr, view, g);
        ASSERT_EQ(fr.size(), expected.size());
        // Comparing the indices and not the names is what checks the ties: two rows with the same
        // name and score look alike but have different indices.
        for (std::size_t k = 0; k < fr.size(); ++k) {
            ASSERT_EQ(fr[k].index, expected[k].index) << "row " << k << " grouping " << int(g);
            ASSERT_EQ(fr[k].score, expected[k].score);
        }
    }
}

// The key table keeps only keys that differ from their names, and every key reads as name_key of
// its name, whether built in blocks over a listing or appended one name at a time.
TEST(Sorting, NameKeysReadAsTheLowerCaseOfEachName) {
    // Names that are already lower case stand next to ones that change, in ASCII, accented Latin
    // and Greek, along with a script without case and a letter in title case.
    static const char* names[] = {"readme.md", "README.md", "résumé", "Résumé", "ÉCLAIR", "项目", "a", "ǅ", "ΣΑΣ", "x_Y"};
    std::vector<FileEntry> entries;
    for (int i = 0; i < 2500; ++i) entries.push_back(make({std::string(names[i % 10]) + std::to_string(i % 7)}));
    const files::NameKeys built = files::build_name_keys(entries);
    files::NameKeys appended;
    for (const auto& e : entries) appended.push_back(e.name);
    ASSERT_EQ(built.size(), entries.size());
    // The raw tables are compared, not just the keys read from them, so both ways of building must
    // store the same bytes and the same ends.
    EXPECT_EQ(built.bytes, appended.bytes);
    EXPECT_EQ(built.ends, appended.ends);
    std::size_t differing = 0;
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        const std::string expected = files::name_key(entries[i].name);
        // The caller passes the name along because the table may hold no key of its own for that
        // entry; the name is then its own key.
        ASSERT_EQ(built.key(i, entries[i].name), expected) << entries[i].name;
        // Adds up the bytes the table should hold. For example "readme.md0" adds nothing, while
        // "README.md0" adds the ten bytes of its lower-case key.
        if (expected != entries[i].name) differing += expected.size();
    }
    // Only the keys that differ from their names take bytes.
    EXPECT_EQ(built.bytes.size(), differing);
    EXPECT_EQ(files::build_name_keys(std::span<const FileEntry>{}).size(), 0u);
}

TEST(Sorting, KeysBeyondTheCachedListAreComputedOnTheSpot) {
    std::vector<FileEntry> entries = {make({"B"}), make({"a"})};
    files::NameKeys keys;
    // Two entries but one key, so the view has to work out the key of entry 1 itself; the scratch
    // string is there for that.
    keys.push_back("B");  // covers only the first entry
    files::NameKeyView names{entries, keys};
    std::string scratch;
    EXPECT_EQ(names.key(1, scratch), "a");
    std::vector<std::uint32_t> idx = {0, 1};
    files::sort_indices(idx, names, SortKey::name, ASC, Grouping::mixed);
    // The keys are "b" and "a", so entry 1 comes first. Comparing the raw names would give the
    // opposite, as a capital "B" sorts before "a" in byte order.
    EXPECT_EQ(idx, (std::vector<std::uint32_t>{1, 0}));
}

}  // namespace
}  // namespace folvin::test

namespace folvin::test {
namespace {

// Large lists take a packed-record sort; it must give exactly the stable order of the comparison.
TEST(Sorting, FastIndexSortAgreesWithTheComparison) {
    // The seed is fixed, so each run sorts the same rows and a failure can be repeated. It must
    // not be 0: this xorshift generator would then return nothing but 0.
    std::uint64_t x = 12345;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    static const char* names[] = {"alpha", "Beta", "beta", "Gamma", "délta", "Zeta", "eta", "THETA", "iota", "ÉCLAIR"};
    static const char* types[] = {"Folder", "PNG image", "plain text", "Plain Text", "ZIP archive"};
    for (bool drives : {false, true}) {
        std::vector<FileEntry> entries;
        // Ten names with 40 suffixes give at most 400 different names for 600 rows, so some repeat
        // for certain. The other columns have small ranges for the same reason, and times and
        // statistics are missing from part of the rows, to reach ties and absent values in each
        // column.
        for (int i = 0; i < 600; ++i) {
            Row r;
            r.name = std::string(names[next() % 10]) + std::to_string(next() % 40);
            r.dir = next() % 3 == 0;
            if (next() % 4) r.modified = next() % 50;
            r.type = types[next() % 5];
            if (next() % 2) r.stats = stats(next() % 5, next() % 5);
            r.size = next() % 30;
            // Free space is drawn apart from the total, so it can be larger than the total, and
            // the total can be 0; both special cases of the used share turn up.
            if (drives) r.drive = files::DriveInfo{next() % 2 ? "ext4" : "XFS", next() % 20, next() % 25};
            entries.push_back(make(r));
        }
        auto keys = files::build_name_keys(entries);
        files::NameKeyView view{entries, keys};
        // A shuffled starting order, so that stability is checked against the input, not the index.
        std::vector<std::uint32_t> start(entries.size());
        std::iota(start.begin(), start.end(), 0u);
        // A Fisher-Yates shuffle from the back: each place swaps with a random one at or before
        // it, so start stays a permutation with each index exactly once.
        for (std::size_t i = start.size() - 1; i > 0; --i) std::swap(start[i], start[next() % (i + 1)]);
        // The keys are gone through by number, 0 to 5, so a SortKey added after these needs a
        // higher bound here to be covered.
        for (int k = 0; k <= 5; ++k) {
            for (auto order : {ASC, DESC}) {
                for (auto grouping : {Grouping::mixed, Grouping::folders_first, Grouping::files_first}) {
                    auto fast = start;
                    files::sort_indices(fast, view, SortKey(k), order, grouping);
                    auto slow = start;
                    // The reference takes each key straight from name_key and not from the table,
                    // so a wrong entry in the table would also make the two orders differ.
                    std::stable_sort(slow.begin(), slow.end(), [&](std::uint32_t i, std::uint32_t j) {
                        return files::compare_entries(entries[i], entries[j], files::name_key(entries[i].name),
                                                      files::name_key(entries[j].name), SortKey(k), order, grouping) < 0;
                    });
                    ASSERT_EQ(fast, slow) << "drives " << drives << " key " << k << " order " << int(order)
                                          << " grouping " << int(grouping);
                }
            }
        }
    }
}

}  // namespace
}  // namespace folvin::test

#include <fcntl.h>
#include <sys/stat.h>

#include "files/listing.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

// Sets the access and the modification time to whole seconds. The checks are gtest assertions,
// which need a function returning void; a failed ASSERT leaves only this helper, not the test that
// called it.
void set_mtime(const std::filesystem::path& p, std::int64_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// The columns on rows listed from a real folder: folders carry zero statistics, files none; sizes
// and times come from the file system; type texts from the extension (unknown ones give the
// fallback text, so the order does not depend on the system's type database).
TEST(Sorting, RealFolderColumnTable) {
    TempDir d;
    // A folder's time changes when something is created in it. beta and Delta stay empty and the
    // files go next to them, so the times set here still hold when the folder is listed.
    set_mtime(d.mkdir("beta"), 300'000);
    set_mtime(d.mkdir("Delta"), 100'000);
    set_mtime(d.write("alpha.zzqqb", std::string(50, 'a')), 200'000);
    set_mtime(d.write("Gamma.zzqqa", std::string(10, 'g')), 400'000);
    set_mtime(d.write("epsilon.zzqqb", std::string(50, 'e')), 100'000);
    files::ListingOptions options;
    // The expected type order rests on English texts, so the listing must not follow the language
    // of the machine.
    options.english = true;
    auto listed = files::list_location(d.path, options);
    ASSERT_TRUE(listed.has_value());
    const std::vector<FileEntry>& entries = *listed;
    ASSERT_EQ(entries.size(), 5u);
    for (const auto& e : entries) {
        // Folders have statistics from the start, even if only zeros, and files have none; the
        // folders and files columns must treat both as 0.
        EXPECT_EQ(e.stats.has_value(), e.is_dir) << e.name;
        ASSERT_TRUE(e.modified.has_value()) << e.name;
    }
    struct Case {
        SortKey key;
        SortOrder order;
        Grouping grouping;
        std::vector<std::string> expected;
    };
    // No two of the five names are equal, even in lower case, so the name settles every tie and
    // the result does not depend on the order in which the file system returned the items. For
    // example the times 100,000 (Delta, epsilon), 200,000 (alpha), 300,000 (beta) and 400,000
    // (Gamma) give the first row for modified.
    const Case cases[] = {
        {SortKey::name, ASC, Grouping::mixed, {"alpha.zzqqb", "beta", "Delta", "epsilon.zzqqb", "Gamma.zzqqa"}},
        {SortKey::name, DESC, Grouping::mixed, {"Gamma.zzqqa", "epsilon.zzqqb", "Delta", "beta", "alpha.zzqqb"}},
        {SortKey::name, DESC, Grouping::folders_first, {"Delta", "beta", "Gamma.zzqqa", "epsilon.zzqqb", "alpha.zzqqb"}},
        {SortKey::name, ASC, Grouping::files_first, {"alpha.zzqqb", "epsilon.zzqqb", "Gamma.zzqqa", "beta", "Delta"}},
        // Equal times (Delta, epsilon) fall back to the name, reversed when descending.
        {SortKey::modified, ASC, Grouping::mixed, {"Delta", "epsilon.zzqqb", "alpha.zzqqb", "beta", "Gamma.zzqqa"}},
        {SortKey::modified, DESC, Grouping::mixed, {"Gamma.zzqqa", "beta", "alpha.zzqqb", "epsilon.zzqqb", "Delta"}},
        {SortKey::modified, ASC, Grouping::files_first, {"epsilon.zzqqb", "alpha.zzqqb", "Gamma.zzqqa", "Delta", "beta"}},
        // "folder" < "zzqqa file" < "zzqqb file".
        {SortKey::type, ASC, Grouping::mixed, {"beta", "Delta", "Gamma.zzqqa", "alpha.zzqqb", "epsilon.zzqqb"}},
        {SortKey::type, DESC, Grouping::mixed, {"epsilon.zzqqb", "alpha.zzqqb", "Gamma.zzqqa", "Delta", "beta"}},
        {SortKey::type, DESC, Grouping::folders_first, {"Delta", "beta", "epsilon.zzqqb", "alpha.zzqqb", "Gamma.zzqqa"}},
        // Files (no statistics) tie with folders whose counts are 0: the name decides.
        {SortKey::folders, ASC, Grouping::mixed, {"alpha.zzqqb", "beta", "Delta", "epsilon.zzqqb", "Gamma.zzqqa"}},
        {SortKey::folders, DESC, Grouping::mixed, {"Gamma.zzqqa", "epsilon.zzqqb", "Delta", "beta", "alpha.zzqqb"}},
        {SortKey::files, ASC, Grouping::mixed, {"alpha.zzqqb", "beta", "Delta", "epsilon.zzqqb", "Gamma.zzqqa"}},
        {SortKey::files, DESC, Grouping::folders_first, {"Delta", "beta", "Gamma.zzqqa", "epsilon.zzqqb", "alpha.zzqqb"}},
        // Folders have size 0.
        {SortKey::size, ASC, Grouping::mixed, {"beta", "Delta", "Gamma.zzqqa", "alpha.zzqqb", "epsilon.zzqqb"}},
        {SortKey::size, DESC, Grouping::mixed, {"epsilon.zzqqb", "alpha.zzqqb", "Gamma.zzqqa", "Delta", "beta"}},
        {SortKey::size, DESC, Grouping::files_first, {"epsilon.zzqqb", "alpha.zzqqb", "Gamma.zzqqa", "Delta", "beta"}},
    };
    auto keys = files::build_name_keys(entries);
    files::NameKeyView view{entries, keys};
    for (const auto& c : cases) {
        // Each case starts again from the listing's own order, so no result rests on the sort
        // before it.
        std::vector<std::uint32_t> idx(entries.size());
        std::iota(idx.begin(), idx.end(), 0u);
        files::sort_indices(idx, view, c.key, c.order, c.grouping);
        std::vector<std::string> got;
        for (auto i : idx) got.push_back(entries[i].name.str());
        EXPECT_EQ(got, c.expected) << "key " << int(c.key) << " order " << int(c.order) << " grouping "
                                   << int(c.grouping);
    }
}

}  // namespace
}  // namespace folvin::test
