// config.ini read ahead on its own thread gives the same settings and the same sidebar as reading it
// at the resume: bookmarks unique and in their order, rows that answer is_bookmarked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "app/lifecycle/settings_prefetch.h"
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

}  // namespace
}  // namespace folvin::test
