/*
 * Checks how a tag store turns into the text of tags.ini and back, and how that text reaches the
 * disk. Most tests format a store, parse the text and format it again, asking for equal fields and
 * equal bytes, or feed hand-written lines to the parser. The tests that load and save work on the
 * process-wide store, the dirty flag and the tags.ini in the config folder, which they share. So
 * they set the store and flag themselves, empty the store before reading back so that nothing is
 * answered from memory, and remove the files they leave.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "files/tags_ini.h"
#include "settings/settings_values.h"
#include "support/malformed_inputs.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;
using files::TagColor;
using files::TagStore;

// Compared byte for byte with the start of the written text, so a change to the writer's wording
// has to be made here too. Each line begins with "#", which the parser passes over.
const std::string kHeader =
    "# folvin 标签数据（自动维护，可手编辑，坏行将被忽略）。\n"
    "# tag = <id> <颜色 0-6|7=无色|#rrggbb> <排序> [名字；空 = 跟随界面语言的色名]\n"
    "# parent = <子标签id> <上级标签id>（层级；旧版本忽略此行，安全降级为平铺）\n"
    "# f = <标签id列表> <绝对路径>\n";

TEST(TagsIni, DefaultStoreText) {
    // In the defaults the id is one more than both the colour and the order: tag 7 has colour 6
    // and order 6. Their names are empty, and such a line ends right after the order, with no
    // trailing space.
    EXPECT_EQ(files::format_tags_ini(TagStore::make_default()),
              kHeader +
                  "tag = 1 0 0\ntag = 2 1 1\ntag = 3 2 2\ntag = 4 3 3\ntag = 5 4 4\ntag = 6 5 5\ntag = 7 6 6\n");
}

TEST(TagsIni, RoundTrip) {
    TagStore s = TagStore::make_default();
    // The last two values are the id and then the order, the reverse of how far apart they stand
    // in the file: this tag is written as id 8, its colour, then order 9.
    s.tags.push_back({"Work items", std::nullopt, TagColor::rgb(0x12, 0xab, 0xef), 8, 9});
    s.tags.push_back({"", std::nullopt, TagColor::no_color(), 9, 10});
    // Pushing onto the list directly does not move next_id, so it is set by hand. The parser gives
    // one more than the highest id, here 9 + 1 = 10, and the two must agree.
    s.next_id = 10;
    // The child comes first, then its parent, as on a "parent" line: tag 9 goes under tag 8.
    s.set_tag_parent(9, 8);
    s.collapsed = {8, 3};
    s.add_tag_to_path("/home/u/a b.txt", 8);
    s.add_tag_to_path("/home/u/a b.txt", 2);
    // 0xff and 0xfe occur in no UTF-8 text, so this path comes back equal only if its bytes are
    // carried through unchanged.
    s.add_tag_to_path(fs::path(std::string("/raw/\xff\xfe")), 9);
    s.add_tag_to_path("/zh/文件", 1);
    std::string text = files::format_tags_ini(s);
    TagStore back = files::parse_tags_ini(text);
    EXPECT_EQ(back.tags, s.tags);
    EXPECT_EQ(back.paths, s.paths);
    EXPECT_EQ(back.collapsed, s.collapsed);
    EXPECT_EQ(back.next_id, 10u);
    // The generation is not part of the text; a parsed store starts again at 0.
    EXPECT_EQ(back.generation, 0u);
    EXPECT_EQ(files::format_tags_ini(back), text);
}

TEST(TagsIni, SampleFileIsWhatTheWriterWrites) {
    const std::string sample = read_file(fs::path(FOLVIN_TEST_DATA) / "settings" / "tags_sample.ini");
    // Text without a tag line parses to the default tags, so an empty sample has to stop the test
    // here.
    ASSERT_FALSE(sample.empty());
    const TagStore s = files::parse_tags_ini(sample);
    ASSERT_EQ(s.tags.size(), 4u);
    EXPECT_EQ(s.find_tag(8)->name, "Project notes");
    EXPECT_EQ(s.find_tag(9)->parent, 8u);
    EXPECT_EQ(files::format_tags_ini(s), sample);
}

// Every name the file system allows keeps its tags: a path with a line break, a carriage return or
// white space at either end goes on an "fe" line with those bytes escaped, never as lines of its own
// (and a path that needs no escape is written as before).
TEST(TagsIni, PathsWithLineBreaksOrOuterSpacesKeepTheirTagsWithoutInjectingLines) {
    // The first path would, written as it stands, put a whole tag line of its own into the file.
    // "/a\n%41 b" needs an escape for its line break, so its "%" must be escaped as well: left
    // alone, "%41" would come back as "A".
    const std::string paths[] = {"/evil\ntag = 99 0 0 injected", "/evil\rcr", "/home/u/notes ", " /lead", "/home/u/tab\t",
                                 "/a\n%41 b", "/x/\n"};
    TagStore s = TagStore::make_default();
    s.add_tag_to_path("/ok", 1);
    s.add_tag_to_path("/home/u/notes", 4);
    std::uint32_t id = 1;
    // Spreads the seven paths over the default tags: the first gets 1 + 1 % 7 = 2, the sixth gets
    // 7, and the seventh wraps round to 1 + 7 % 7 = 1. No id falls outside 1 to 7.
    for (const std::string& p : paths) s.add_tag_to_path(fs::path(p), 1 + (id++ % 7));
    const std::string text = files::format_tags_ini(s);
    EXPECT_EQ(text.find("\ntag = 99"), std::string::npos) << "no line of a path's own";
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.find("f = 1 /ok\n"), std::string::npos) << "plain paths stay plain";
    const TagStore back = files::parse_tags_ini(text);
    // Still the seven defaults, so no part of a path was read as a tag.
    EXPECT_EQ(back.tags.size(), 7u);
    EXPECT_EQ(back.paths, s.paths) << text;
    EXPECT_EQ(files::format_tags_ini(back), text);
}

// Files written before the escape read as they always did: an "f" line's path is taken as it
// stands, "%" and all.
TEST(TagsIni, OlderLinesReadAsBefore) {
    // On "f" lines "%0A" stays three characters and white space around the path is dropped; on the
    // "fe" line the same "%0A" becomes a line break.
    const TagStore s = files::parse_tags_ini("tag = 1 0 0\nf = 1 /a%0Ab\nf = 1   /spaced  \nfe = 1 /c%0Ad\n");
    EXPECT_TRUE(s.has_tag(fs::path("/a%0Ab"), 1));
    EXPECT_TRUE(s.has_tag(fs::path("/spaced"), 1));
    EXPECT_TRUE(s.has_tag(fs::path("/c\nd"), 1));
    EXPECT_EQ(s.paths.size(), 3u);
    // A bad escape, or one that gives no path, skips its line only.
    const TagStore bad = files::parse_tags_ini("tag = 1 0 0\nfe = 1 /x%zz\nfe = 1 %00\nfe = 1 /y%4\nf = 1 /kept\n");
    // "%zz" has no hex digits, "%00" decodes to a NUL byte and "%4" ends one digit short. The good
    // line after them is still read.
    EXPECT_EQ(bad.paths.size(), 1u);
    EXPECT_TRUE(bad.has_tag(fs::path("/kept"), 1));
}

struct BadCase {
    std::string line;
    std::string what;  // expectation in words
};

TEST(TagsIni, BadLinesTable) {
    // Two good tags come first because text without any tag would give the defaults, and a skipped
    // line could then not be told from a replaced store.
    const std::string base = "tag = 1 0 0\ntag = 2 1 1\n";
    // Lines that must be skipped: the store stays the two tags above.
    const std::string skipped[] = {
        "tag = 0 0 0",       // id 0
        "tag = 5 8 0",       // colour 8
        "tag = 5  0 0",      // two spaces between id and colour
        "tag = 5 #12345 0",  // five hex digits
        "tag = 5 0",         // no order
        "tag = x 0 0",
        "tag = 5 0 -1",
        "tag = 5 0 4294967296",
        "tag = 1 3 3 Duplicate",  // first line wins
        "tag",
        "TAG = 5 0 0",       // keys are case-sensitive
        "unknown = 1",
        "f = 1,2",           // no path
        "f = x,y /p",        // no id parses
        "parent = 2",
        "parent = 2 2",
        "collapsed = 0 word",
    };
    // Each line is tried alone on a fresh store, so that no line hides what another did.
    // 4294967296 is 2^32, one more than a 32-bit order can hold.
    for (const auto& line : skipped) {
        TagStore s = files::parse_tags_ini(base + line + "\n");
        ASSERT_EQ(s.tags.size(), 2u) << line;
        // Name and colour of the first tag show that "tag = 1 3 3 Duplicate" did not overwrite it;
        // the count alone would not.
        EXPECT_EQ(s.tags[0].name, "") << line;
        EXPECT_EQ(s.tags[0].color, TagColor::palette(0)) << line;
        EXPECT_TRUE(s.paths.empty()) << line;
        EXPECT_TRUE(s.collapsed.empty()) << line;
        // Catches "parent = 2 2", which would make a tag its own parent.
        EXPECT_FALSE(s.tags[1].parent) << line;
    }
}

TEST(TagsIni, AcceptedOddities) {
    TagStore s = files::parse_tags_ini(
        "  # comment\n"
        "tag = 2 #ABCDEF 1   Name with  inner spaces  \n"
        "tag = 4 7 2\n"
        "tag = 5 0 3\n"
        "parent = 4 5\n"
        "parent = 5 4\n"  // would form a cycle: refused
        "collapsed = 0 4 word 77\n"
        "f = 2,x,9 /some/path\n"
        "f =2,4 /other\n");
    ASSERT_EQ(s.tags.size(), 3u);
    EXPECT_EQ(s.tags[0].color, TagColor::rgb(0xab, 0xcd, 0xef));
    // White space is trimmed at both ends only; the two spaces inside the name stay.
    EXPECT_EQ(s.tags[0].name, "Name with  inner spaces");
    EXPECT_EQ(files::format_tag_color(s.tags[0].color), "#abcdef");
    EXPECT_EQ(s.tags[1].color, TagColor::no_color());
    // Parent lines are taken in order: "4 5" puts tag 4 under tag 5, so the later "5 4" would
    // close the ring and is dropped, leaving tag 5 at the top.
    EXPECT_EQ(s.find_tag(4)->parent, 5u);
    EXPECT_FALSE(s.find_tag(5)->parent);
    // 0 and 77 name no tag here and "word" is no number; each is dropped by itself and 4 is kept.
    EXPECT_EQ(s.collapsed, (std::set<std::uint32_t>{4}));
    // In "2,x,9" the x is no number and 9 is no tag, yet the line survives with the one id that
    // counts. A line is lost only when no id is left.
    EXPECT_EQ(s.paths.at("/some/path"), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(s.paths.at("/other"), (std::vector<std::uint32_t>{2, 4}));
    EXPECT_EQ(s.next_id, 6u);
}

TEST(TagsIni, NoTagLinesGivesDefaultsAndForgetsPaths) {
    // Ids 1 and 2 exist among the defaults, but the paths are dropped all the same: they were
    // given to tags the text does not define.
    TagStore s = files::parse_tags_ini("f = 1 /a\nf = 2 /b\n");
    EXPECT_EQ(s.tags, TagStore::make_default().tags);
    EXPECT_TRUE(s.paths.empty());
}

TEST(TagsIni, HexByteAndOptionalNumber) {
    // The second argument counts digits, not bytes: 2 picks "ff" out of "a0ff10", where a byte
    // index of 2 would pick "10".
    EXPECT_EQ(files::parse_hex_byte("a0ff10", 2), 0xff);
    EXPECT_EQ(files::parse_hex_byte("a0fg10", 2), std::nullopt);
    // The digits at 0 are good; the text is refused for having five digits instead of six.
    EXPECT_EQ(files::parse_hex_byte("a0ff1", 0), std::nullopt);
    EXPECT_EQ(files::parse_optional_u32(std::nullopt), std::nullopt);
    // The largest 32-bit value, 2^32 - 1, is still taken. A sign is not, even a plus.
    EXPECT_EQ(files::parse_optional_u32("4294967295"), 4294967295u);
    EXPECT_EQ(files::parse_optional_u32("+1"), std::nullopt);
}

TEST(TagsIni, LoadWithoutFileGivesSevenDefaultTagsAndSaveWritesWhenDirty) {
    auto folder = settings::config_folder();
    ASSERT_TRUE(folder);
    std::error_code ec;
    fs::remove(*folder / "tags.ini", ec);
    // Empties the store in memory, so that what is read next comes from the load.
    files::TAG_STORE.write(std::nullopt);
    files::load_tags_ini();
    EXPECT_EQ(files::with_tag_store_read([](const TagStore& s) { return s.tags.size(); }), 7u);

    files::with_tag_store_write([](TagStore& s) { s.add_tag_to_path("/saved/path", 3); });
    // The store now holds a tag no file has while the flag says clean: the save goes by the flag,
    // not by comparing contents.
    settings::TAGS_DIRTY.store(false);
    files::save_tags_if_dirty();
    EXPECT_FALSE(fs::exists(*folder / "tags.ini")) << "not dirty: nothing written";
    settings::TAGS_DIRTY.store(true);
    files::save_tags_if_dirty();
    EXPECT_FALSE(settings::TAGS_DIRTY.load());
    std::string text = read_file(*folder / "tags.ini");
    EXPECT_NE(text.find("f = 3 /saved/path\n"), std::string::npos);

    files::TAG_STORE.write(std::nullopt);
    files::load_tags_ini();
    EXPECT_TRUE(files::with_tag_store_read([](const TagStore& s) { return s.has_tag("/saved/path", 3); }));
    fs::remove(*folder / "tags.ini", ec);
}

// A tags.ini that cannot be saved (its folder cannot be made) keeps the tags to be saved, and says so
// once; the next save that can be made writes them.
TEST(TagsIni, AFailedSaveKeepsTheTagsToBeSaved) {
    TempDir d;
    const char* home = std::getenv("XDG_CONFIG_HOME");
    // Copied into a string because the setenv below may invalidate what getenv returned.
    const std::string saved_home = home ? home : "";
    d.write("blocked", "a file where a folder should be");
    ::setenv("XDG_CONFIG_HOME", (d.path / "blocked").c_str(), 1);
    // Takes away failures recorded earlier, so that the count of one below is this save's own.
    settings::take_save_failures();
    files::TAG_STORE.write(TagStore::make_default());
    files::with_tag_store_write([](TagStore& s) { s.add_tag_to_path("/kept/path", 3); });
    settings::TAGS_DIRTY.store(true);
    files::save_tags_if_dirty();
    EXPECT_TRUE(settings::TAGS_DIRTY.load()) << "the changes are still to be saved";
    const auto failures = settings::take_save_failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].file, d.path / "blocked" / "folvin" / "tags.ini");
    // With the plain file gone the folder can be made, and since the flag was still set the next
    // save writes the tags without a new change.
    fs::remove(d.path / "blocked");
    files::save_tags_if_dirty(settings::SaveMoment::exit);
    EXPECT_FALSE(settings::TAGS_DIRTY.load());
    EXPECT_NE(read_file(d.path / "blocked" / "folvin" / "tags.ini").find("f = 3 /kept/path\n"), std::string::npos);
    ::setenv("XDG_CONFIG_HOME", saved_home.c_str(), 1);
}

// A tags.ini that has lines but gives no tag stands in for the defaults; the user's file is kept
// as tags.ini.bad when the next save comes, not written over.
TEST(TagsIni, AFileThatGivesNoTagIsKeptAsideBeforeTheNextSave) {
    auto folder = settings::config_folder();
    ASSERT_TRUE(folder);
    // The stream below opens a file but makes no folder, and an earlier test need not have made
    // it.
    fs::create_directories(*folder);
    // The id "x" does not parse, so there is no tag and the path line is dropped too. Saving the
    // defaults over this file would lose the user's path, hence the copy.
    const std::string text = "tag = x broken\nf = 1 /my/tagged/file\n";
    std::ofstream(*folder / "tags.ini", std::ios::binary) << text;
    files::load_tags_ini();
    EXPECT_TRUE(settings::settings_file_damaged("tags.ini"));
    settings::TAGS_DIRTY.store(true);
    files::save_tags_if_dirty();
    EXPECT_EQ(read_file(*folder / "tags.ini.bad"), text);
    EXPECT_NE(read_file(*folder / "tags.ini"), text);
    std::error_code ec;
    // Both files go, so that later tests meet neither a saved store nor a kept copy.
    fs::remove(*folder / "tags.ini", ec);
    fs::remove(*folder / "tags.ini.bad", ec);
}

TEST(TagsIni, APathThatIsNotUtf8SurvivesTheFileAndCostsNoOtherTag) {
    auto folder = settings::config_folder();
    ASSERT_TRUE(folder);
    const fs::path raw(std::string("/raw/name\xff\xfe.txt"));
    TagStore s = TagStore::make_default();
    s.tags.push_back({"Mine", std::nullopt, TagColor::rgb(1, 2, 3), 8, 7});
    s.next_id = 9;
    s.add_tag_to_path(raw, 8);
    // An ordinary path under the same tag shows that the raw bytes cost their neighbour nothing.
    s.add_tag_to_path("/plain/path", 8);
    files::TAG_STORE.write(s);
    settings::TAGS_DIRTY.store(true);
    files::save_tags_if_dirty();

    files::TAG_STORE.write(std::nullopt);
    files::load_tags_ini();
    files::with_tag_store_read([&](const TagStore& back) {
        EXPECT_EQ(back.tags.size(), 8u);
        EXPECT_TRUE(back.has_tag(raw, 8));
        EXPECT_TRUE(back.has_tag("/plain/path", 8));
    });
    std::error_code ec;
    fs::remove(*folder / "tags.ini", ec);
}

TEST(TagsIni, NameBytesThatAreNotUtf8BecomeReplacementCharacters) {
    TagStore s = files::parse_tags_ini(std::string("tag = 3 1 0 ab\xff\n"));
    ASSERT_EQ(s.tags.size(), 1u);
    // EF BF BD is U+FFFD in UTF-8. Names are text and get it in place of a bad byte; paths must
    // match a file and keep their bytes.
    EXPECT_EQ(s.tags[0].name, "ab\xef\xbf\xbd");
    TagStore w = TagStore::make_default();
    // 0xC3 opens a two-byte character that never ends, so the writer must replace it just as the
    // reader does.
    w.tags[0].name = std::string("x\xc3");
    EXPECT_NE(files::format_tags_ini(w).find("tag = 1 0 0 x\xef\xbf\xbd\n"), std::string::npos);
}

TEST(TagsIni, NamesWithOuterWhiteSpaceSettleAfterOneSaveAndReload) {
    auto folder = settings::config_folder();
    ASSERT_TRUE(folder);
    TagStore s = TagStore::make_default();
    // Names that reached the store without being cleaned (an older build, a hand-edited store).
    s.tags[0].name = "  padded  ";
    s.tags[1].name = "\tinner  spaces stay ";
    s.tags[2].name = "two\nlines";
    files::TAG_STORE.write(s);
    settings::TAGS_DIRTY.store(true);
    files::save_tags_if_dirty();
    const std::string first = read_file(*folder / "tags.ini");

    files::TAG_STORE.write(std::nullopt);
    files::load_tags_ini();
    const TagStore loaded = files::with_tag_store_read([](const TagStore& b) { return b; });
    EXPECT_EQ(loaded.tags[0].name, "padded");
    EXPECT_EQ(loaded.tags[1].name, "inner  spaces stay");
    EXPECT_EQ(loaded.tags[2].name, "two");
    settings::TAGS_DIRTY.store(true);
    files::save_tags_if_dirty();
    // Equal bytes mean the writer itself cleans names: had it written "  padded  " and left the
    // trimming to the reader, this second save would differ from the first.
    EXPECT_EQ(read_file(*folder / "tags.ini"), first) << "a second save must write what the first wrote";
    files::TAG_STORE.write(std::nullopt);
    files::load_tags_ini();
    EXPECT_EQ(files::with_tag_store_read([](const TagStore& b) { return b.tags; }), loaded.tags);
    std::error_code ec;
    fs::remove(*folder / "tags.ini", ec);
}

TEST(TagsIni, RenamedTagsAreTrimmedOnceAndRoundTripUnchanged) {
    TagStore s = TagStore::make_default();
    const auto gen = s.generation;
    EXPECT_TRUE(s.rename_tag(1, "  Work items \t"));
    EXPECT_EQ(s.tags[0].name, "Work items");
    // A rename that changes the name raises the generation.
    EXPECT_GT(s.generation, gen);
    EXPECT_FALSE(s.rename_tag(1, "Work items  ")) << "the same name once trimmed: no change";
    EXPECT_TRUE(s.rename_tag(2, "first line\nsecond"));
    // A name is one line in the file, so it is cut at the first line break when it is set.
    EXPECT_EQ(s.tags[1].name, "first line");
    EXPECT_FALSE(s.rename_tag(99, "nobody"));
    const TagStore back = files::parse_tags_ini(files::format_tags_ini(s));
    EXPECT_EQ(back.tags, s.tags);
}

TEST(TagsIni, PathsWithOuterWhiteSpaceAreNotGivenToAnotherFile) {
    TagStore s = TagStore::make_default();
    s.add_tag_to_path("/home/u/notes ", 1);  // a real file name may end with a space
    s.add_tag_to_path("/home/u/notes", 2);
    s.add_tag_to_path("/home/u/tab\t", 3);
    const std::string text = files::format_tags_ini(s);
    const TagStore back = files::parse_tags_ini(text);
    // Trimming the path that ends in a space would hand tag 1 to the other file, so each pair is
    // checked both ways.
    EXPECT_FALSE(back.has_tag("/home/u/notes", 1)) << text;
    EXPECT_TRUE(back.has_tag("/home/u/notes", 2));
    EXPECT_TRUE(back.has_tag("/home/u/notes ", 1)) << text;
    EXPECT_FALSE(back.has_tag("/home/u/notes ", 2));
    EXPECT_FALSE(back.has_tag("/home/u/tab", 3)) << text;
    EXPECT_TRUE(back.has_tag("/home/u/tab\t", 3));
    // Had the two "notes" paths been merged there would be two entries.
    EXPECT_EQ(back.paths.size(), 3u);
}

// Every input the tags.ini fuzzer ever kept reads without trouble, and the store it gives writes
// a text that reads back to the same store and the same text.
TEST(TagsIni, MalformedFixturesRoundTrip) {
    for_each_malformed_input("tags", [](const std::string& bytes) {
        const TagStore first = files::parse_tags_ini(bytes);
        // Even input with no usable line gives the default tags. A failure here leaves this
        // callback only.
        ASSERT_FALSE(first.tags.empty());
        const std::string once = files::format_tags_ini(first);
        // The input itself may hold lines that are skipped, so the comparison starts from the
        // first text written, not from the input's bytes.
        const TagStore second = files::parse_tags_ini(once);
        EXPECT_EQ(second.tags, first.tags);
        EXPECT_EQ(second.paths, first.paths);
        EXPECT_EQ(second.collapsed, first.collapsed);
        EXPECT_EQ(second.next_id, first.next_id);
        EXPECT_EQ(files::format_tags_ini(second), once);
    });
}

}  // namespace
}  // namespace folvin::test
