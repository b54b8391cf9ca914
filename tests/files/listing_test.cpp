// Folder listing on real temporary folders: order, hidden names, links, undecodable names.
#include <gtest/gtest.h>

#include <fstream>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <unordered_set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/utf8.h"
#include "files/drives.h"
#include "files/entry.h"
#include "files/file_types.h"
#include "files/folder_watch.h"
#include "files/listing.h"
#include "files/sorting.h"
#include "files/virtual_locations.h"
#include "files/worker_pool.h"
#include "platform/dir_reader.h"
#include "platform/mounts.h"
#include "support/child_task.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

using files::FileEntry;
using files::ListingOptions;

ListingOptions opts(bool show_hidden = false, bool english = true) {
    ListingOptions o;
    o.show_hidden = show_hidden;
    o.english = english;
    return o;
}

std::vector<std::string> names_of(const std::vector<FileEntry>& rows) {
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(r.name.str());
    return out;
}

std::vector<FileEntry> list(const TempDir& d, ListingOptions o = opts()) {
    auto r = files::list_location(d.path, o);
    EXPECT_TRUE(r.has_value());
    return r ? *r : std::vector<FileEntry>{};
}

TEST(RowText, ReadsAsItsBytesFollowedByANulAndCopiesShareThem) {
    const std::vector<std::string> cases = {"", "/", "/tmp/a b/c.txt", std::string("/raw/bad\xFF\xFE.txt"),
                                            "/" + std::string(300, 'x')};
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        for (const files::RowText& path :
             {files::RowText(text), files::RowText(std::string_view(text)), files::RowText(std::filesystem::path(text))}) {
            EXPECT_EQ(path, text);
            EXPECT_EQ(path.size(), text.size());
            EXPECT_EQ(path.empty(), text.empty());
            EXPECT_EQ(path.c_str()[path.size()], '\0');
            EXPECT_EQ(std::strlen(path.c_str()), text.size());
            EXPECT_EQ(std::filesystem::path(path).native(), text);
            const files::RowText copy = path;
            EXPECT_EQ(copy.data(), path.data()) << "a copy shares the bytes";
        }
    }
}

// Blocks cut from an arena (many small ones over several regions, and big ones apart) keep their
// bytes for as long as a text refers to them, after the arena and every block handle are gone; texts
// made from holds taken ahead read and copy like any other.
TEST(RowText, BlocksFromAnArenaOutliveTheArenaAndTheirHandles) {
    struct Made {
        files::RowText text;
        std::string bytes;
        char after;  // the byte after the text in its block
    };
    std::vector<Made> made;
    {
        files::RowTextArena arena;
        for (int i = 0; i < 3000; ++i) {
            // Blocks of 4 KiB to 24 KiB cover several regions; every 500th is big enough to be one apart.
            const std::size_t bytes = i % 500 == 499 ? std::size_t(3) << 20 : 4096 + std::size_t(i % 6) * 4096;
            files::RowTextBlock block = arena.block(bytes);
            const std::string label = "block " + std::to_string(i) + " ";
            std::memset(block.data(), 'a' + i % 26, bytes);
            std::memcpy(block.data(), label.data(), label.size());
            block.data()[bytes - 1] = '\0';
            const std::string whole(block.data(), bytes - 1);
            if (i % 2) {
                made.push_back({block.text(block.data(), bytes - 1), whole, '\0'});
            } else {
                block.hold(2);
                made.push_back({block.held_text(block.data(), bytes - 1), whole, '\0'});
                made.push_back({block.held_text(block.data(), label.size() - 1), label.substr(0, label.size() - 1), ' '});
            }
            if (i % 3 == 0) made.pop_back();  // some blocks keep one text only
        }
    }
    for (std::size_t i = 0; i < made.size(); ++i) {
        ASSERT_EQ(made[i].text, made[i].bytes) << i;
        ASSERT_EQ(made[i].text.c_str()[made[i].text.size()], made[i].after) << i;
    }
    // Copies share the bytes, and keep them once the first texts are gone.
    std::vector<files::RowText> copies;
    for (const Made& m : made) copies.push_back(m.text);
    std::vector<std::string> bytes;
    for (Made& m : made) bytes.push_back(std::move(m.bytes));
    made.clear();
    for (std::size_t i = 0; i < copies.size(); ++i) ASSERT_EQ(copies[i], bytes[i]) << i;
}

// A listing writes the paths and names of many rows into shared blocks: rows copied out of it keep
// them after the listing and its other rows are gone, and the memory is used again.
TEST(Listing, RowsKeepTheirPathsAndNamesWhenTheListingIsGone) {
    TempDir d;
    const std::string raw = "bad\xFF\xFE.txt";  // not UTF-8: the path keeps the file system's bytes
    d.write(raw, "raw");
    // More names that are not UTF-8, spread over the blocks the folder is read in.
    std::unordered_set<std::string> raws = {raw};
    for (int i = 0; i < 40; ++i) {
        raws.insert("bad " + std::to_string(i) + "\xFF.txt");
        d.write("bad " + std::to_string(i) + "\xFF.txt", "raw");
    }
    for (int i = 0; i < 9000; ++i) d.write("file number " + std::to_string(i) + ".txt", "");
    d.mkdir("a folder");
    std::vector<FileEntry> kept;
    {
        auto rows = list(d);
        ASSERT_EQ(rows.size(), 9042u);
        for (std::size_t i = 0; i < rows.size(); i += 97) kept.push_back(rows[i]);
        for (auto& r : rows)
            if (r.name != "a folder" && r.name.starts_with("bad")) kept.push_back(std::move(r));
        kept.push_back(rows.back());
    }
    // Other rows take the freed memory.
    TempDir other;
    for (int i = 0; i < 3000; ++i) other.write("other " + std::to_string(i), "");
    const auto again = list(other);
    ASSERT_EQ(again.size(), 3000u);

    ASSERT_GT(kept.size(), 90u);
    bool saw_raw = false;
    for (const FileEntry& e : kept) {
        SCOPED_TRACE(e.name);
        const std::string_view path = files::path_bytes(e);
        ASSERT_TRUE(path.starts_with(d.path.native() + "/"));
        const std::string_view file = path.substr(d.path.native().size() + 1);
        if (raws.contains(std::string(file))) {
            saw_raw = true;
            EXPECT_EQ(e.name, base::lossy_utf8(file));
        } else {
            EXPECT_EQ(file, e.name);
        }
        EXPECT_EQ(e.path.c_str()[e.path.size()], '\0');
        EXPECT_EQ(::access(e.path.c_str(), F_OK), 0) << "the row's C path names the item";
    }
    EXPECT_TRUE(saw_raw);
}

TEST(Listing, EmptyFolderIsAnEmptyListNotAnError) {
    TempDir d;
    auto r = files::list_location(d.path, opts());
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->empty());
}

TEST(Listing, UnreadableLocationsFailWithTheSystemError) {
    TempDir d;
    auto file = d.write("plain.txt", "x");
    struct Case {
        std::filesystem::path path;
        std::errc error;
    };
    const Case cases[] = {
        {d.path / "missing", std::errc::no_such_file_or_directory},
        {file, std::errc::not_a_directory},
        {std::filesystem::path("\x01tag:12x"), std::errc::no_such_file_or_directory},  // malformed tag form
    };
    for (const auto& c : cases) {
        auto r = files::list_location(c.path, opts());
        ASSERT_FALSE(r.has_value()) << c.path;
        EXPECT_EQ(r.error(), std::make_error_code(c.error)) << c.path;
    }
}

TEST(Listing, OrderTable) {
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> folders;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{"b.txt", "a.txt"}, {"A"}, {"A", "a.txt", "b.txt"}},
        {{"zeta", "Éclair", "eagle", "fig"}, {}, {"eagle", "fig", "zeta", "Éclair"}},  // code-point order
        {{"b", "C", "a"}, {"z", "Y"}, {"Y", "z", "a", "b", "C"}},
        {{"10", "9", "1"}, {}, {"1", "10", "9"}},
    };
    for (const auto& c : cases) {
        TempDir d;
        for (auto& f : c.files) d.write(f, "x");
        for (auto& f : c.folders) d.mkdir(f);
        EXPECT_EQ(names_of(list(d)), c.expected);
    }
}

TEST(Listing, NamesThatLowerCaseAlikeKeepEnumerationOrder) {
    TempDir d;
    d.write("README", "1");
    d.write("readme", "2");
    d.write("ReadMe", "3");
    // The enumeration order of the file system decides among equal keys.
    std::vector<std::string> enumeration;
    for (auto& e : std::filesystem::directory_iterator(d.path)) enumeration.push_back(e.path().filename());
    auto rows = list(d);
    EXPECT_EQ(names_of(rows), enumeration);
}

TEST(Listing, LargeListsKeepTheSameOrderRule) {
    TempDir d;
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        std::string n = "f" + std::to_string(1000 + (i * 7919) % 300);
        d.write(i % 2 ? n : "F" + n.substr(1), "x");
    }
    auto rows = list(d);
    ASSERT_EQ(rows.size(), 300u);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_LE(files::name_key(rows[i - 1].name), files::name_key(rows[i].name));
    }
}

// The rows are the folder's items in enumeration order, then stably sorted by (folder first, name
// key), each with its path.
void expect_independent_order(const TempDir& d, const std::vector<FileEntry>& rows) {
    std::vector<std::pair<std::string, bool>> expected;
    for (auto& e : std::filesystem::directory_iterator(d.path)) expected.emplace_back(e.path().filename(), e.is_directory());
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second;
        return files::name_key(a.first) < files::name_key(b.first);
    });
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].name, expected[i].first) << i;
        ASSERT_EQ(rows[i].is_dir, expected[i].second) << i;
        ASSERT_EQ(rows[i].path, (d.path / expected[i].first).native()) << i;
    }
}

using IconSet = std::unordered_set<files::IconKey, files::IconKeyHash>;

// The listing's icon keys are those of its rows, each once.
void expect_icon_keys_of_rows(const files::Listing& listing) {
    IconSet icons;
    for (const auto& e : listing.entries) icons.insert(files::IconKey::for_path(std::filesystem::path(e.path), e.is_dir));
    EXPECT_EQ(IconSet(listing.icon_keys.begin(), listing.icon_keys.end()), icons);
    EXPECT_EQ(listing.icon_keys.size(), icons.size()) << "each key once";
}

TEST(Listing, ManyChunksMatchAnIndependentOrder) {
    TempDir d;
    for (int i = 0; i < 1300; ++i) {  // more than one read chunk of records
        std::string n = (i % 2 ? "Item" : "item") + std::to_string((i * 37) % 650);
        if (i % 9 == 0) {
            d.mkdir(n + "_d");
        } else {
            d.write(n, "");
        }
    }
    expect_independent_order(d, list(d));
}

TEST(Listing, AFolderOfManyPartsAndManyExtensionsKeepsItsOrderTextsAndIcons) {
    // Enough rows that the order is merged in several parts, and more distinct extensions (in two
    // spellings) than the tables of extensions start with room for.
    TempDir d;
    constexpr int ROWS = 9000, KINDS = 1201;
    for (int i = 0; i < ROWS; ++i) {
        std::string n(i % 3 ? "Row_" : "row ");
        n += std::to_string((i * 7919) % ROWS);
        if (i % 10 == 0) {
            d.mkdir(n);
        } else {
            n += i % 2 ? ".k" : ".K";
            n += std::to_string(i % KINDS);
            d.write(n, "");
        }
    }
    auto listing = files::list_location_full(d.path, opts());
    ASSERT_TRUE(listing.has_value());
    const std::vector<FileEntry>& rows = listing->entries;
    expect_independent_order(d, rows);
    std::set<std::string> keys;
    for (const auto& r : rows) {
        if (r.is_dir) continue;
        const std::string key = files::type_key_of(r.name);
        keys.insert(key);
        ASSERT_EQ(r.type_text, files::type_name_cache().type_name(key, true)) << r.name;
    }
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(KINDS));
    expect_icon_keys_of_rows(*listing);
}

// Whether two listings of one folder say the same: rows, order, texts and companions.
bool same_listing(const files::Listing& a, const files::Listing& b) {
    if (a.entries.size() != b.entries.size()) return false;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        const FileEntry& x = a.entries[i];
        const FileEntry& y = b.entries[i];
        if (x.name != y.name || x.path != y.path || x.type_text != y.type_text || x.is_dir != y.is_dir ||
            x.size != y.size || x.modified != y.modified || x.stats.has_value() != y.stats.has_value() ||
            x.folder_link != y.folder_link || x.metadata_pending != y.metadata_pending)
            return false;
    }
    auto icons = [](const files::Listing& l) { return IconSet(l.icon_keys.begin(), l.icon_keys.end()); };
    return a.name_keys.ends == b.name_keys.ends && a.name_keys.bytes == b.name_keys.bytes &&
           a.fingerprint == b.fingerprint && a.folders == b.folders && a.icon_keys.size() == b.icon_keys.size() &&
           icons(a) == icons(b) && a.in_listing_order == b.in_listing_order;
}

// In a process of its own: the first listing, read while the pool's threads are still starting
// (its blocks wait for them), says what a later listing of the same folder says.
int first_listing_task(const std::vector<std::string>& args) {
    if (args.size() != 1) return 2;
    if (files::pool_started()) return 3;  // nothing may have started the pool before the listing
    auto first = files::list_location_full(args[0], opts());
    auto later = files::list_location_full(args[0], opts());
    if (!first || !later) return 4;
    return same_listing(*first, *later) ? 0 : 1;
}
const RegisterChildTask first_listing_task_reg("first-listing", first_listing_task);

TEST(Listing, TheFirstListingOfAProcessSaysWhatALaterOneSays) {
    // Many read blocks: some are read before the pool's threads are up and some after.
    TempDir d;
    for (int i = 0; i < 30000; ++i) {
        std::string n = (i % 3 ? "Entry_" : "entry ") + std::to_string((i * 7919) % 30000);
        if (i % 10 == 0) {
            d.mkdir(n);
        } else {
            d.write(n + ".t" + std::to_string(i % 53), i % 7 ? "" : "bytes");
        }
    }
    // And a folder of a few blocks, read before the pool's threads are up.
    TempDir few;
    for (int i = 0; i < 2500; ++i) few.write("Few_" + std::to_string(i) + ".f" + std::to_string(i % 7), "");
    for (const TempDir* folder : {&d, &few}) {
        const pid_t pid = spawn_child_task("first-listing", {folder->path.string()});
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << folder->path;
        // And the rows are in the listing order.
        expect_independent_order(*folder, list(*folder));
    }
}

TEST(Listing, NamesSharingTheirFirstBytesKeepTheOrderRule) {
    // Names that differ only past their first eight or sixteen bytes, or in length there, upper and
    // lower case of one name, and bytes above 0x7F in the first sixteen; more than one read block.
    TempDir d;
    const std::vector<std::string> stems = {"IMG_2024_0101_", "IMG_2024_0101", "IMG_2024", "IMG_2024_0102_",
                                            "img_2024_0101_x", "IMG_\xC3\xA9t\xC3\xA9_2024_", "A", "a"};
    std::vector<std::string> names;
    for (int i = 0; i < 1200; ++i) {
        const std::string& stem = stems[static_cast<std::size_t>(i) % stems.size()];
        names.push_back(stem + std::to_string((i * 389) % 1200));
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const auto& n : names) d.write(n, "");
    std::vector<std::string> expected = names;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const std::string& a, const std::string& b) { return files::name_key(a) < files::name_key(b); });
    auto rows = list(d);
    ASSERT_EQ(rows.size(), expected.size());
    std::vector<std::string> keys_of_rows, keys_expected;
    for (const auto& r : rows) keys_of_rows.push_back(files::name_key(r.name));
    for (const auto& n : expected) keys_expected.push_back(files::name_key(n));
    EXPECT_EQ(keys_of_rows, keys_expected);
}

TEST(Listing, NamesOfOneFolderSharingABeginningOfAnyLengthKeepTheOrderRule) {
    // Every name of the folder begins alike, so that whole blocks and parts share that beginning:
    // none, shorter than eight bytes, eight, more than eight, sixteen, more than sixteen.
    for (const std::string prefix : {"", "abc", "IMG_2024", "IMG_2024_0101", "IMG_2024_0101_ab", "IMG_2024_0101_abcdef"}) {
        SCOPED_TRACE(prefix);
        TempDir d;
        for (int i = 0; i < 1500; ++i) {
            std::string n = prefix + (i % 4 == 1 ? "X" : "x") + std::to_string((i * 7) % 700) + (i % 3 ? ".jpg" : "");
            if (i % 11 == 0) {
                d.mkdir(n + "_d");
            } else {
                d.write(n, "");
            }
        }
        expect_independent_order(d, list(d));
    }
}

TEST(Listing, HiddenRule) {
    TempDir d;
    d.mkdir(".git");
    d.write(".config", "x");
    d.write("visible.txt", "x");
    d.write("plain-no-dot", "x");
    struct Case {
        bool show_hidden;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {false, {"plain-no-dot", "visible.txt"}},
        {true, {".git", ".config", "plain-no-dot", "visible.txt"}},
    };
    for (const auto& c : cases) EXPECT_EQ(names_of(list(d, opts(c.show_hidden))), c.expected);
}

TEST(Listing, RowsCarryFolderAndFileFields) {
    TempDir d;
    d.mkdir("sub");
    d.write("data.bin", std::string(1234, 'x'));
    auto rows = list(d);
    ASSERT_EQ(rows.size(), 2u);
    const FileEntry& dir = rows[0];
    EXPECT_TRUE(dir.is_dir);
    EXPECT_EQ(dir.type_text, "Folder");
    ASSERT_TRUE(dir.stats.has_value());
    EXPECT_EQ(*dir.stats, files::FolderStats{});
    EXPECT_EQ(dir.size, 0u);
    EXPECT_EQ(dir.path, (d.path / "sub").native());
    EXPECT_FALSE(dir.drive.has_value());
    EXPECT_TRUE(dir.modified.has_value());

    const FileEntry& file = rows[1];
    EXPECT_FALSE(file.is_dir);
    EXPECT_FALSE(file.stats.has_value());
    EXPECT_EQ(file.size, 1234u);
    ASSERT_TRUE(file.modified.has_value());
    struct stat st;
    ASSERT_EQ(::stat(file.path.c_str(), &st), 0);
    EXPECT_EQ(*file.modified, files::filetime_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
    EXPECT_EQ(files::unix_seconds_from_filetime(*file.modified), st.st_mtim.tv_sec);

    auto zh = list(d, opts(false, false));
    EXPECT_EQ(zh[0].type_text, "文件夹");
}

// A folder that is the mount point of a volume shows that volume's icon; the other folders, and files,
// the icons of their kind. Small folders and folders of many read blocks find the mount points alike.
TEST(Listing, MountPointsAmongTheRowsGetTheirVolumesIcon) {
    TempDir d;
    d.mkdir("disk");
    d.mkdir("plain");
    d.write("notes.txt", "n");
    const std::filesystem::path disk = d.path / "disk";
    // The volumes the process knows are those its last look found; here, one mounted at "disk".
    auto knows = [](std::vector<platform::MountInfo> mounts) {
        files::this_pc_rows(files::DriveSource{.mounts = [mounts] { return mounts; }}, true);
    };
    knows({platform::MountInfo{.mount_point = disk, .fs_type = "ext4", .source = "/dev/sdz1"}});
    const files::IconKey volume = files::IconKey::for_path(disk, true);
    ASSERT_EQ(volume.kind, files::IconKey::Kind::drive);
    for (int extra : {0, 4000}) {
        for (int i = 0; i < extra; ++i) d.write("f" + std::to_string(i) + ".txt", "");
        auto listing = files::list_location_full(d.path, opts());
        ASSERT_TRUE(listing.has_value());
        const IconSet icons(listing->icon_keys.begin(), listing->icon_keys.end());
        EXPECT_EQ(icons, (IconSet{volume, files::IconKey::plain_folder(), files::IconKey::for_extension("txt")}))
            << extra << " more files";
        expect_icon_keys_of_rows(*listing);
    }
    knows(platform::user_mounts());
}

// A link to a folder lists as a folder (as /bin and /lib do); it is marked as a link, so that the walks
// that never follow links (statistics, copies, deletions) leave it out. Links to files, and links that
// lead nowhere, are file rows.
TEST(Listing, LinksToFoldersAreFolderRowsAndOtherLinksAreFiles) {
    TempDir d;
    auto target = d.mkdir("real");
    d.write("real/inside.txt", "x");
    d.write("plain.txt", "x");
    std::filesystem::create_directory_symlink(target, d.path / "link-to-dir");
    std::filesystem::create_symlink(d.path / "gone", d.path / "dangling");
    std::filesystem::create_symlink(d.path / "plain.txt", d.path / "link-to-file");
    auto rows = list(d);
    ASSERT_EQ(names_of(rows),
              (std::vector<std::string>{"link-to-dir", "real", "dangling", "link-to-file", "plain.txt"}));
    EXPECT_TRUE(rows[0].is_dir);
    EXPECT_TRUE(rows[0].folder_link);
    EXPECT_FALSE(rows[0].stats.has_value()) << "a link is never counted";
    EXPECT_EQ(rows[0].type_text, "Folder");
    EXPECT_TRUE(rows[1].is_dir);
    EXPECT_FALSE(rows[1].folder_link);
    EXPECT_TRUE(rows[1].stats.has_value());
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_FALSE(rows[i].is_dir) << rows[i].name;
        EXPECT_FALSE(rows[i].folder_link);
        EXPECT_FALSE(rows[i].stats.has_value());
        EXPECT_NE(rows[i].type_text, "Folder");
    }
    // Through the link the folder lists as itself.
    auto inside = files::list_location(d.path / "link-to-dir");
    ASSERT_TRUE(inside);
    EXPECT_EQ(names_of(*inside), std::vector<std::string>{"inside.txt"});
}

TEST(Listing, FifosAreSpecialRowsAndFilesFoldersAndLinksAreNot) {
    TempDir d;
    d.write("plain.png", "x");
    d.mkdir("folder");
    ASSERT_EQ(::mkfifo((d.path / "pipe.png").c_str(), 0600), 0);
    std::filesystem::create_symlink(d.path / "pipe.png", d.path / "link.png");
    const auto rows = list(d);
    ASSERT_EQ(names_of(rows), (std::vector<std::string>{"folder", "link.png", "pipe.png", "plain.png"}));
    EXPECT_EQ((std::vector<bool>{rows[0].special, rows[1].special, rows[2].special, rows[3].special}),
              (std::vector<bool>{false, false, true, false}));
    // Known from the folder's record alone, as a listing of names first has it.
    EXPECT_TRUE(files::entry_from_record("/x", "p", platform::RecordType::other, nullptr, true).special);
    EXPECT_FALSE(files::entry_from_record("/x", "f", platform::RecordType::file, nullptr, true).special);
}

// A pipe, a socket and device nodes are typed by their kind, never by their names ("pipe.png" is no
// picture): in a small folder, and where a big folder is listed names first.
TEST(Listing, SpecialItemsAreTypedByTheirKindNotByTheirNames) {
    using platform::SpecialKind;
    for (const SpecialKind kind : {SpecialKind::fifo, SpecialKind::socket, SpecialKind::char_device, SpecialKind::block_device}) {
        const std::string text = files::special_type_name(kind, true);
        EXPECT_NE(text, "File");
        EXPECT_NE(text, files::file_type_name("x.png", true));
        EXPECT_FALSE(text.empty());
    }
    EXPECT_NE(files::special_type_name(SpecialKind::fifo, true), files::special_type_name(SpecialKind::socket, true));
    EXPECT_NE(files::special_type_name(SpecialKind::char_device, true),
              files::special_type_name(SpecialKind::block_device, true));

    TempDir d;
    d.write("plain.png", "x");
    ASSERT_EQ(::mkfifo((d.path / "pipe.png").c_str(), 0600), 0);
    const std::filesystem::path sock_path = d.path / "app.sock";
    const int sock = test::bind_socket_at(sock_path);
    ASSERT_GE(sock, 0);
    std::map<std::string, SpecialKind> expected = {{"pipe.png", SpecialKind::fifo}, {"app.sock", SpecialKind::socket}};
    // Device nodes only where this user may make them.
    if (::mknod((d.path / "null.txt").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
        expected.emplace("null.txt", SpecialKind::char_device);
    if (::mknod((d.path / "disk.iso").c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0)
        expected.emplace("disk.iso", SpecialKind::block_device);
    for (const bool english : {true, false}) {
        for (const FileEntry& row : list(d, opts(false, english))) {
            SCOPED_TRACE(row.name.str());
            const auto it = expected.find(row.name.str());
            if (it == expected.end()) {
                EXPECT_EQ(row.type_text, files::file_type_name(row.path.view(), english));
                continue;
            }
            EXPECT_TRUE(row.special);
            EXPECT_EQ(row.type_text, files::special_type_name(it->second, english));
        }
    }

    // A tagged pipe lists in its tag's view as a pipe too.
    ListingOptions tagged = opts();
    tagged.tagged_paths = [&](std::uint32_t) { return std::vector<std::filesystem::path>{d.path / "pipe.png"}; };
    auto tag_rows = files::list_location(files::tag_location(1), tagged);
    ASSERT_TRUE(tag_rows);
    ASSERT_EQ(tag_rows->size(), 1u);
    EXPECT_EQ((*tag_rows)[0].type_text, files::special_type_name(SpecialKind::fifo, true));

    // Many files, among them pipes here and there: those read names first are typed as pipes too.
    TempDir big;
    for (int i = 0; i < 8000; ++i) {
        if (i % 500 == 0) {
            ASSERT_EQ(::mkfifo((big.path / ("pipe-" + std::to_string(i) + ".txt")).c_str(), 0600), 0);
        }
        big.write("f" + std::to_string(i) + ".txt", "");
    }
    ListingOptions o = opts();
    o.names_first = true;
    auto listed = files::list_location_full(big.path, o);
    ASSERT_TRUE(listed);
    std::size_t pipes = 0, pending = 0;
    for (const FileEntry& row : listed->entries) {
        pending += row.metadata_pending;
        if (!row.name.str().starts_with("pipe-")) continue;
        ++pipes;
        EXPECT_TRUE(row.special) << row.name;
        EXPECT_EQ(row.type_text, files::special_type_name(SpecialKind::fifo, true)) << row.name;
    }
    EXPECT_EQ(pipes, 16u);
    EXPECT_GT(pending, 0u) << "some rows were listed names first";
    ::close(sock);
}

// Blank rows asked for ahead of a folder's own come only when it holds at least as many records as
// asked, and leave the rows, their keys and the paths still to be read as a listing without them has.
TEST(Listing, BlankRowsAheadComeOnlyForABigFolderAndLeaveItsRowsAsTheyAre) {
    TempDir big;
    for (int i = 0; i < 7000; ++i) big.write((i % 3 ? "f" : "F") + std::to_string(i) + ".txt", std::string(i % 4, 'x'));
    big.mkdir("Sub");
    ListingOptions plain = opts();
    plain.names_first = true;
    const auto without = files::list_location_full(big.path, plain);
    ASSERT_TRUE(without);
    ASSERT_EQ(without->lead, 0u);
    struct Case {
        std::size_t lead, from, expected;
    };
    for (const Case c : {Case{5, 7001, 5}, Case{5, 7002, 0}, Case{0, 0, 0}, Case{1, 0, 1}}) {
        SCOPED_TRACE(std::to_string(c.lead) + " from " + std::to_string(c.from));
        ListingOptions o = plain;
        o.lead = c.lead;
        o.lead_from = c.from;
        const auto with = files::list_location_full(big.path, o);
        ASSERT_TRUE(with);
        ASSERT_EQ(with->lead, c.expected);
        ASSERT_EQ(with->entries.size(), c.expected + without->entries.size());
        for (std::size_t i = 0; i < c.expected; ++i) {
            EXPECT_TRUE(with->entries[i].path.empty());
            EXPECT_FALSE(with->entries[i].metadata_pending);
        }
        ASSERT_EQ(with->name_keys.size(), without->entries.size());
        ASSERT_EQ(with->pending_paths.empty(), without->pending_paths.empty());
        if (!with->pending_paths.empty()) {
            ASSERT_EQ(with->pending_paths.size(), with->entries.size());
        }
        for (std::size_t i = 0; i < without->entries.size(); ++i) {
            const FileEntry& a = without->entries[i];
            const FileEntry& b = with->entries[c.expected + i];
            ASSERT_EQ(a.path.view(), b.path.view());
            ASSERT_EQ(a.metadata_pending, b.metadata_pending);
            ASSERT_EQ(with->name_keys.key(static_cast<std::uint32_t>(i), b.name), without->name_keys.key(static_cast<std::uint32_t>(i), a.name));
            if (!without->pending_paths.empty()) {
                ASSERT_EQ(with->pending_paths[c.expected + i].view(), without->pending_paths[i].view());
            }
        }
        EXPECT_EQ(with->fingerprint, without->fingerprint);
        EXPECT_EQ(with->folders, without->folders);
    }
}

TEST(Listing, UndecodableNamesShowReplacementButOpenTheRealFile) {
    TempDir d;
    const std::string raw = std::string("bad\xFF") + "name\xC3.txt";
    {
        std::ofstream f(d.path / raw, std::ios::binary);
        f << "payload";
    }
    auto rows = list(d);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "bad\xEF\xBF\xBDname\xEF\xBF\xBD.txt");
    EXPECT_EQ(std::filesystem::path(rows[0].path).filename().native(), raw);
    EXPECT_EQ(read_file(rows[0].path), "payload");
    EXPECT_EQ(rows[0].size, 7u);
}

TEST(Listing, RowsKeepRawPathsAndShareTypeTextsPerKind) {
    TempDir d;
    const std::string raw = "bad\xFF\xFE.txt";  // not UTF-8
    d.mkdir("sub");
    d.mkdir("zz-other");
    d.write("a.txt", "a");
    d.write("B.TXT", "bb");
    d.write(raw, "raw");
    d.write("c.pdf", "pdf");
    d.write("Makefile", "m");
    const std::string folder = d.path.native();
    for (bool english : {true, false}) {
        SCOPED_TRACE(english ? "English" : "Chinese");
        auto rows = list(d, opts(false, english));
        ASSERT_EQ(rows.size(), 7u);
        std::map<std::string, const FileEntry*> by_name;
        for (const auto& r : rows) by_name[r.name.str()] = &r;
        const std::string shown = "bad\xEF\xBF\xBD\xEF\xBF\xBD.txt";
        ASSERT_EQ(by_name.count(shown), 1u);
        const FileEntry& bad = *by_name[shown];
        // The path keeps the file system's bytes; the name shows them repaired.
        EXPECT_EQ(bad.path, folder + "/" + raw);
        EXPECT_EQ(files::path_bytes(bad).data(), bad.path.data());
        EXPECT_EQ(read_file(std::filesystem::path(bad.path)), "raw");
        for (const auto& r : rows) {
            if (&r != &bad) {
                EXPECT_EQ(r.path, folder + "/" + r.name);
            }
        }
        // One text per kind, shared by every row of that kind; kinds differ.
        const FileEntry& a = *by_name["a.txt"];
        const FileEntry& b = *by_name["B.TXT"];
        EXPECT_EQ(&a.type_text.str(), &b.type_text.str());
        EXPECT_EQ(&a.type_text.str(), &bad.type_text.str());
        EXPECT_NE(a.type_text, by_name["c.pdf"]->type_text);
        EXPECT_NE(a.type_text, by_name["Makefile"]->type_text);
        EXPECT_FALSE(by_name["Makefile"]->type_text.empty());
        const FileEntry& sub = *by_name["sub"];
        EXPECT_EQ(&sub.type_text.str(), &by_name["zz-other"]->type_text.str());
        EXPECT_EQ(sub.type_text, english ? "Folder" : "文件夹");
        EXPECT_EQ(sub.type_text, files::folder_type(english));
        // A row built on its own gets the same shared texts.
        auto one = files::entry_from_record(folder, "x.TxT", platform::RecordType::file, nullptr, english);
        EXPECT_EQ(&one.type_text.str(), &a.type_text.str());
    }
}

TEST(Listing, TypeTextsAndDriveInformationBehaveAsValues) {
    // Equal texts are one shared text, however they were made.
    files::TypeText t;
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(t, "");
    t = std::string("Plain text document");
    files::TypeText u("Plain text document");
    EXPECT_EQ(&t.str(), &u.str());
    EXPECT_EQ(t, u);
    EXPECT_EQ(t, "Plain text document");
    EXPECT_NE(t, files::TypeText("Plain text"));
    EXPECT_EQ(std::string_view(t).size(), 19u);

    // Rows copy as values: a copy's drive information is its own.
    FileEntry e;
    e.path = "/mnt/disk";
    e.drive = files::DriveInfo{"ext4", 10, 100};
    FileEntry copy = e;
    copy.drive->free = 50;
    EXPECT_EQ(e.drive->free, 10u);
    EXPECT_EQ(copy.drive->free, 50u);
    EXPECT_EQ(copy.type_text, e.type_text);
    copy.drive = std::nullopt;
    EXPECT_FALSE(copy.drive.has_value());
    EXPECT_TRUE(e.drive.has_value());
    std::optional<files::DriveInfo> none;
    copy.drive = none;
    EXPECT_FALSE(copy.drive);
    FileEntry moved = std::move(e);
    ASSERT_TRUE(moved.drive.has_value());
    EXPECT_EQ(*moved.drive, (files::DriveInfo{"ext4", 10, 100}));
}

TEST(Listing, RecordWithoutMetadataKeepsWhatTheFolderSaid) {
    auto dir = files::entry_from_record("/x", "d", platform::RecordType::folder, nullptr, true);
    EXPECT_TRUE(dir.is_dir);
    EXPECT_EQ(dir.path, std::filesystem::path("/x/d"));
    EXPECT_FALSE(dir.modified.has_value());
    auto file = files::entry_from_record("/x/", "f.txt", platform::RecordType::file, nullptr, true);
    EXPECT_FALSE(file.is_dir);
    EXPECT_EQ(file.path, std::filesystem::path("/x/f.txt"));
    EXPECT_EQ(file.size, 0u);
}

TEST(Listing, StartPageIsEmptyAndTagListingUsesTheTaggedPaths) {
    TempDir d;
    auto a = d.write("b-file.txt", "abc");
    auto folder = d.mkdir("a-folder");
    auto gone = d.path / "deleted.txt";
    auto r = files::list_location(std::filesystem::path("\x01welcome"), opts());
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->empty());

    ListingOptions o = opts();
    std::uint32_t asked = 0;
    o.tagged_paths = [&](std::uint32_t id) {
        asked = id;
        return std::vector<std::filesystem::path>{a, gone, folder};
    };
    auto tagged = files::list_location(std::filesystem::path("\x01tag:+42"), o);
    ASSERT_TRUE(tagged.has_value());
    EXPECT_EQ(asked, 42u);
    ASSERT_EQ(names_of(*tagged), (std::vector<std::string>{"a-folder", "b-file.txt"}));
    EXPECT_TRUE((*tagged)[0].is_dir);
    EXPECT_EQ((*tagged)[1].size, 3u);
    EXPECT_EQ((*tagged)[1].path, a);
}

TEST(Listing, OrderListingTable) {
    auto e = [](std::string n, bool dir) {
        FileEntry f;
        f.name = std::move(n);
        f.is_dir = dir;
        return f;
    };
    struct Case {
        std::vector<FileEntry> in;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases;
    cases.push_back({{}, {}});
    cases.push_back({{e("x", false)}, {"x"}});
    cases.push_back({{e("b", false), e("B", true), e("a", false)}, {"B", "a", "b"}});
    cases.push_back({{e("ΣΑΣ", false), e("σας", false), e("İx", false)}, {"İx", "ΣΑΣ", "σας"}});
    std::vector<FileEntry> many;
    std::vector<std::string> many_expected;
    for (int i = 29; i >= 0; --i) many.push_back(e("n" + std::to_string(100 + i), i % 3 == 0));
    for (int i = 0; i < 30; ++i)
        if (i % 3 == 0) many_expected.push_back("n" + std::to_string(100 + i));
    for (int i = 0; i < 30; ++i)
        if (i % 3 != 0) many_expected.push_back("n" + std::to_string(100 + i));
    cases.push_back({many, many_expected});
    for (auto& c : cases) {
        files::order_listing(c.in);
        EXPECT_EQ(names_of(c.in), c.expected);
    }
}

TEST(Listing, CompanionsOfTheRowsMatchWhatTheRowsSay) {
    // Folders, upper case, non-ASCII, a name that is not UTF-8, hidden names, many extensions and
    // more records than one read block holds.
    TempDir d;
    for (int i = 0; i < 1500; ++i) {
        const std::string n = (i % 4 == 0 ? "Photo_" : i % 4 == 1 ? "école " : "note-") + std::to_string(i);
        if (i % 11 == 0) {
            d.mkdir(n + "_D");
        } else {
            d.write(n + ".e" + std::to_string(i % 37), "x");
        }
    }
    d.write(".hidden", "h");
    d.write(std::string("bad\xFF") + ".BIN", "b");
    for (bool show_hidden : {false, true}) {
        auto listing = files::list_location_full(d.path, opts(show_hidden));
        ASSERT_TRUE(listing.has_value());
        const std::vector<FileEntry>& rows = listing->entries;
        EXPECT_EQ(rows.size(), show_hidden ? 1502u : 1501u);
        EXPECT_TRUE(listing->in_listing_order);
        // The order is the listing order.
        std::vector<FileEntry> again = rows;
        files::order_listing(again);
        EXPECT_EQ(names_of(again), names_of(rows));
        // Name keys, fingerprint, folder count and icon keys as computed from the rows themselves.
        const files::NameKeys keys = files::build_name_keys(rows);
        EXPECT_EQ(listing->name_keys.ends, keys.ends);
        EXPECT_EQ(listing->name_keys.bytes, keys.bytes);
        EXPECT_EQ(listing->fingerprint, files::listing_fingerprint(rows));
        EXPECT_EQ(listing->fingerprint, files::scan_fingerprint(d.path, show_hidden));
        EXPECT_EQ(listing->folders, static_cast<std::uint64_t>(std::count_if(rows.begin(), rows.end(),
                                                                              [](const FileEntry& e) { return e.is_dir; })));
        expect_icon_keys_of_rows(*listing);
        // Each row as the single-record conversion makes it.
        for (const auto& e : rows) {
            const std::string raw(e.path.view().substr(d.path.native().size() + 1));
            auto st = platform::lstat_path(e.path);
            ASSERT_TRUE(st.has_value()) << e.path;
            const FileEntry one = files::entry_from_record(d.path.native(), raw, platform::RecordType::unknown, &*st, true);
            ASSERT_EQ(one.name, e.name);
            ASSERT_EQ(one.path, e.path);
            ASSERT_EQ(one.type_text, e.type_text) << e.path;
            ASSERT_EQ(one.is_dir, e.is_dir);
            ASSERT_EQ(one.size, e.size);
            ASSERT_EQ(one.modified, e.modified);
            ASSERT_EQ(one.stats.has_value(), e.stats.has_value());
        }
    }
}

TEST(Listing, EachNewExtensionIsAskedForItsTypeOnce) {
    TempDir d;
    // Extensions no other test uses, each on many files.
    for (int i = 0; i < 400; ++i) d.write("f" + std::to_string(i) + ".once" + std::to_string(i % 20), "");
    files::TypeNameCache& cache = files::type_name_cache();
    std::size_t before;
    {
        std::lock_guard lock(cache.mutex);
        before = cache.queries;
    }
    auto rows = files::list_location(d.path, opts());
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 400u);
    std::lock_guard lock(cache.mutex);
    EXPECT_EQ(cache.queries - before, 20u);
}

TEST(Listing, ExtensionsThatDifferInCaseShareOneLookupAndOneText) {
    // More distinct extensions than a read block remembers, each in several spellings, spread over
    // more records than one block holds.
    TempDir d;
    constexpr int KINDS = 60;
    const char* spellings[] = {"cased", "CASED", "Cased", "cAsEd"};
    for (int i = 0; i < 1400; ++i) {
        const int kind = (i * 7) % KINDS;
        d.write("f" + std::to_string(i) + "." + spellings[i % 4] + std::to_string(kind), "");
    }
    files::TypeNameCache& cache = files::type_name_cache();
    std::size_t before;
    {
        std::lock_guard lock(cache.mutex);
        before = cache.queries;
    }
    for (bool english : {true, false}) {
        SCOPED_TRACE(english ? "English" : "Chinese");
        auto rows = list(d, opts(false, english));
        ASSERT_EQ(rows.size(), 1400u);
        std::map<std::string, const std::string*> text_of_key;
        for (const auto& r : rows) {
            const std::string key = files::type_key_of(r.name);
            ASSERT_EQ(r.type_text, files::type_name_cache().type_name(key, english)) << r.name;
            auto [it, fresh] = text_of_key.emplace(key, &r.type_text.str());
            EXPECT_EQ(it->second, &r.type_text.str()) << "one shared text per kind: " << r.name;
        }
        EXPECT_EQ(text_of_key.size(), static_cast<std::size_t>(KINDS));
    }
    std::lock_guard lock(cache.mutex);
    EXPECT_EQ(cache.queries - before, static_cast<std::size_t>(KINDS)) << "each kind asked once, in either language";
}

TEST(Listing, RowsMadeElsewhereGetTheirCompanionsButNoOrder) {
    FileEntry a;
    a.name = "Zed";
    a.path = "/x/Zed";
    FileEntry b;
    b.name = "alpha";
    b.path = "/x/alpha";
    b.is_dir = true;
    const files::Listing l = files::listing_of_rows({a, b});
    EXPECT_FALSE(l.in_listing_order);
    EXPECT_EQ(l.folders, 1u);
    EXPECT_EQ(l.fingerprint, files::listing_fingerprint(l.entries));
    EXPECT_EQ(l.name_keys.size(), 2u);
    EXPECT_EQ(l.name_keys.key(0, "Zed"), "zed");
}

}  // namespace
}  // namespace folvin::test
