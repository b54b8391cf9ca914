// config.ini read ahead on its own thread gives the same settings and the same sidebar as reading it
// at the resume: bookmarks unique and in their order, rows that answer is_bookmarked. The folder given
// at the start, listed ahead, gives the tab opening it at the resume would give.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/lifecycle/settings_prefetch.h"
#include "panes/tab.h"
#include "settings/settings_fixture.h"
#include "settings/settings_values.h"
#include "sidebar/sidebar_support.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;
using SettingsPrefetchTest = SettingsTest;

std::vector<fs::path> row_paths(const sidebar::Sidebar& sb) {
    std::vector<fs::path> out;
    for (const auto& s : sb.sections)
        if (s.kind == sidebar::SectionKind::bookmarks)
            for (const auto& it : s.items) out.push_back(it.path);
    return out;
}

TEST_F(SettingsPrefetchTest, ReadAheadGivesWhatTheResumeWouldRead) {
    fs::create_directories(folder());
    std::ofstream(folder() / "config.ini") << "schema = 1\nshow_hidden = true\nbookmark = /srv/a\nbookmark = /srv/b\n"
                                              "bookmark = /srv/a/\nbookmark = /srv//b\nbookmark = /srv/c\n";
    const std::vector<fs::path> unique{"/srv/a", "/srv/b", "/srv/c"};
    const auto shaper = sidebar::test::fake_shaper();

    // Read at the resume, as without the thread.
    settings::apply_parsed_config(settings::read_config());
    const std::vector<fs::path> direct = settings::bookmark_paths();
    const sidebar::Sidebar plain = sidebar::build_sidebar(shaper, sidebar::test::fixed_storage());
    settings::restore_default_settings();

    auto slot = app::start_settings_prefetch();
    ASSERT_TRUE(slot);
    app::PrefetchedSettings read = slot->take();
    EXPECT_TRUE(read.config.bookmarks_unique);
    EXPECT_EQ(read.config.bookmarks, unique);
    EXPECT_EQ(read.bookmark_rows.items.size(), 3u);
    EXPECT_EQ(read.bookmark_rows.keys.size(), 3u);
    settings::apply_parsed_config(std::move(read.config));
    EXPECT_TRUE(settings::SHOW_HIDDEN.load());
    EXPECT_EQ(settings::bookmark_paths(), direct);
    EXPECT_EQ(direct, unique);
    sidebar::Sidebar ahead =
        sidebar::build_sidebar(shaper, sidebar::test::fixed_storage(), std::move(read.bookmark_rows));
    EXPECT_EQ(row_paths(ahead), row_paths(plain));
    EXPECT_EQ(row_paths(ahead), unique);
    EXPECT_TRUE(sidebar::is_bookmarked(ahead, "/srv/b/"));
    EXPECT_FALSE(sidebar::is_bookmarked(ahead, "/srv/d"));
    // A bookmark added later still goes in once.
    EXPECT_TRUE(sidebar::add_bookmark(ahead, shaper, "/srv/d"));
    EXPECT_FALSE(sidebar::add_bookmark(ahead, shaper, "/srv/a/"));
    EXPECT_EQ(row_paths(ahead).size(), 4u);
}

std::vector<std::string> names_of(const std::vector<files::FileEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name.str());
    return out;
}

std::vector<std::string> tab_rows(const panes::Tab& t) {
    std::vector<std::string> out;
    for (const auto& r : t.rows) out.push_back(t.entries[r.entry].name + " " + t.entries[r.entry].type_text.str());
    return out;
}

// The settings config.ini gives decide the listing (hidden records, the language of type names): the
// listing made ahead is the one made at the resume, row for row, and the tab built from it the same.
TEST_F(SettingsPrefetchTest, TheStartFolderIsListedAheadAsTheResumeWouldListIt) {
    TempDir dir;
    for (const char* f : {"b.txt", "A.pdf", ".hidden", "c.tar.gz"}) std::ofstream(dir.path / f) << "x";
    fs::create_directories(dir.path / "sub");
    fs::create_directories(folder());
    for (const char* config : {"schema = 1\nshow_hidden = true\nlanguage = zh\n", "schema = 1\n",
                               "schema = 1\nlanguage = en\n"}) {
        SCOPED_TRACE(config);
        settings::restore_default_settings();
        std::ofstream(folder() / "config.ini") << config;
        // A file names its folder, as on the command line.
        auto slot = app::start_settings_prefetch(dir.path / "b.txt");
        ASSERT_TRUE(slot);
        app::PrefetchedSettings read = slot->take();
        ASSERT_TRUE(read.start_listing);
        settings::apply_parsed_config(std::move(read.config));
        app::StartListing ahead = read.start_listing->take();
        EXPECT_EQ(ahead.folder, dir.path);
        ASSERT_TRUE(ahead.fits(dir.path));
        ASSERT_TRUE(ahead.listed);
        auto now = files::list_location_full(dir.path, files::ListingOptions::from_settings());
        ASSERT_TRUE(now);
        EXPECT_EQ(names_of(ahead.listed->entries), names_of(now->entries));
        EXPECT_EQ(ahead.listed->fingerprint, now->fingerprint);
        const std::vector<std::string> names = names_of(now->entries);
        EXPECT_EQ(std::count(names.begin(), names.end(), ".hidden"), settings::SHOW_HIDDEN.load() ? 1 : 0);
        const auto shaper = sidebar::test::fake_shaper();
        const panes::Tab made = panes::Tab::open_listed(shaper, dir.path, std::move(ahead.listed));
        const panes::Tab opened = panes::Tab::open(shaper, dir.path);
        EXPECT_EQ(tab_rows(made), tab_rows(opened));
        EXPECT_EQ(made.missing_notice.has_value(), opened.missing_notice.has_value());
        EXPECT_EQ(made.watch_fingerprint, opened.watch_fingerprint);
    }
}

// A listing made with other settings, or of another folder, is not taken.
TEST_F(SettingsPrefetchTest, AListingAheadFitsOnlyItsFolderAndSettings) {
    TempDir dir;
    auto slot = app::start_settings_prefetch(dir.path);
    ASSERT_TRUE(slot);
    app::PrefetchedSettings read = slot->take();
    ASSERT_TRUE(read.start_listing);
    settings::apply_parsed_config(std::move(read.config));
    app::StartListing ahead = read.start_listing->take();
    EXPECT_TRUE(ahead.fits(dir.path));
    EXPECT_FALSE(ahead.fits(dir.path / "other"));
    settings::SHOW_HIDDEN.store(!settings::SHOW_HIDDEN.load());
    EXPECT_FALSE(ahead.fits(dir.path));
    settings::SHOW_HIDDEN.store(!settings::SHOW_HIDDEN.load());
    settings::LANGUAGE.store(settings::LANGUAGE.load() == 1 ? 0 : 1);
    EXPECT_FALSE(ahead.fits(dir.path));
}

// Nothing is listed ahead without a start path or for one that does not exist (the resume then opens
// the start page, as before); a folder that cannot be listed gives the tab of a failed listing.
TEST_F(SettingsPrefetchTest, NoListingAheadForAMissingStartAndAFailedOneShowsAsFailed) {
    TempDir dir;
    for (const std::optional<fs::path>& start : {std::optional<fs::path>(), std::optional<fs::path>(dir.path / "gone")}) {
        auto slot = app::start_settings_prefetch(start);
        ASSERT_TRUE(slot);
        EXPECT_FALSE(slot->take().start_listing);
    }
    const auto shaper = sidebar::test::fake_shaper();
    const fs::path gone = dir.path / "gone";
    const panes::Tab made = panes::Tab::open_listed(
        shaper, gone, std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory)));
    const panes::Tab opened = panes::Tab::open(shaper, gone);
    EXPECT_TRUE(opened.missing_notice.has_value());
    EXPECT_EQ(made.missing_notice.has_value(), opened.missing_notice.has_value());
    EXPECT_EQ(made.entries.size(), 0u);
    EXPECT_EQ(made.watch_fingerprint, opened.watch_fingerprint);
}

}  // namespace
}  // namespace folvin::test
