// The sidebar's file search: the debounce, the start rule, results taken over from the channel
// (one per path across roots and tag groups, the 500 best), "Searching…" then "No matches", opening
// a result, and Escape stopping a search whose late results never show.
#include <gtest/gtest.h>

#include <random>
#include <variant>

#include "files/search.h"
#include "sidebar/sidebar_click.h"
#include "sidebar/sidebar_search.h"
#include "sidebar/sidebar_support.h"
#include "support/temp_dir.h"

namespace folvin::sidebar::test {
namespace {

namespace fs = std::filesystem;

// Tests drive one search by hand: type fills the box, start makes the job, run executes it and
// drains the channel, and flush_search_results then moves the parked messages into the shown hits.
// Between these steps the tests look at the state.
class SidebarSearchTest : public SidebarTest {
protected:
    Sidebar sb;
    files::Receiver<files::SearchMessage> rx;
    folvin::test::TempDir dir;
    fs::path root, sub;

    void SetUp() override {
        SidebarTest::SetUp();
        sb = make();
        root = dir.mkdir("proj");
        sub = dir.mkdir("proj/sub");
        dir.write("proj/alpha_one.txt", "1");
        dir.write("proj/sub/alpha_two.txt", "2");
        dir.write("proj/sub/beta.txt", "3");
        sb.search.focused = true;
    }
    void type(std::string_view text, double now = 1) { search_insert_text(sb, text, shaper, now); }
    // Runs the started job here and hands its messages to the sidebar as the drain does.
    void run(const std::optional<SearchStart>& start) {
        ASSERT_TRUE(start.has_value());
        // The job runs to its end on this thread, so its messages already wait in the channel when
        // drain reads them.
        files::file_search_job(start->job);
        drain();
    }
    void drain() {
        for (files::SearchMessage& m : rx.drain()) park_search_message(sb, std::move(m));
    }
    std::optional<SearchStart> start(std::vector<fs::path> tabs) {
        return start_file_search(sb, tabs, rx.sender(), [] {});
    }
};

TEST_F(SidebarSearchTest, DebounceFromTheLastEdit) {
    EXPECT_EQ(search_due_at(sb), std::nullopt);
    type("al", 5.0);
    // The search falls due 0.2 after the last edit: typing at 5.0 gives 5.2, and the edit at 5.1
    // moves it to 5.3 instead of leaving the first time in place.
    EXPECT_DOUBLE_EQ(*search_due_at(sb), 5.2);
    type("p", 5.1);
    EXPECT_DOUBLE_EQ(*search_due_at(sb), 5.3);
    // Without the focus the box takes no text.
    sb.search.focused = false;
    EXPECT_FALSE(search_insert_text(sb, "x", shaper, 6));
    EXPECT_EQ(sb.search.field.text, "alp");
}

TEST_F(SidebarSearchTest, OnePerPathAcrossRootsAndTagGroups) {
    files::TAG_STORE.write(store_of({tag(1, "alpha things")}));
    // The tag's name holds the query as well, so this file can come from its tag group besides the
    // searched folders.
    files::with_tag_store_write([&](files::TagStore& s) { s.add_tag_to_path(sub / "alpha_two.txt", 1); });
    type("alpha");
    // The roots overlap: sub lies within root and is named a second time with a trailing slash, so
    // alpha_two.txt can be met several times and must still give one hit.
    run(start({root, sub, root / "sub/"}));
    EXPECT_TRUE(sb.search.searching);
    // The flush, not the drain, takes over the end of the search, which is why searching is still
    // true just before it.
    EXPECT_TRUE(flush_search_results(sb, shaper));
    EXPECT_FALSE(flush_search_results(sb, shaper));  // nothing new
    EXPECT_FALSE(sb.search.searching);
    std::vector<fs::path> paths;
    for (const files::SearchHit& h : sb.search.hits) paths.push_back(h.path);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<fs::path>{root / "alpha_one.txt", sub / "alpha_two.txt"}));
    ASSERT_EQ(sb.search.labels.size(), 2u);
    EXPECT_EQ(sb.search.labels[0].text, sb.search.hits[0].name);
    EXPECT_EQ(sb.search.icons[0], files::IconKey::for_path(sb.search.hits[0].path, false));
    EXPECT_EQ(results_notice(sb), nullptr);
}

TEST_F(SidebarSearchTest, TheFiveHundredBestAfterSorting) {
    // No job is started here: the field and active are set directly, and each parked hit carries
    // the current generation so that the flush accepts it.
    sb.search.field.insert("x", shaper);
    sb.search.active = true;
    std::mt19937 rng(7);
    std::vector<files::SearchHit> all;
    for (int i = 0; i < 700; ++i) {
        files::SearchHit h;
        h.path = "/p/" + std::to_string(i);
        h.name = "n" + std::to_string(i);
        h.score = std::int32_t(rng() % 1000);
        all.push_back(h);
        park_search_message(sb, {sb.search.generation, h});
    }
    flush_search_results(sb, shaper);
    ASSERT_EQ(sb.search.hits.size(), 500u);
    std::vector<std::int32_t> scores;
    for (const auto& h : all) scores.push_back(h.score);
    // Sorting through reverse iterators puts the highest score first, so scores[499] is the 500th
    // best and the 200 lowest of the 700 fall out.
    std::sort(scores.rbegin(), scores.rend());
    EXPECT_EQ(sb.search.hits.front().score, scores.front());
    EXPECT_EQ(sb.search.hits.back().score, scores[499]);
    for (std::size_t i = 1; i < 500; ++i) EXPECT_GE(sb.search.hits[i - 1].score, sb.search.hits[i].score);
}

TEST_F(SidebarSearchTest, SearchingThenNoMatches) {
    type("zzqq");
    // The job is held back at first, so that a search under way with no hits yet can be seen.
    const auto s = start({root});
    ASSERT_TRUE(s.has_value());
    ASSERT_NE(results_notice(sb), nullptr);
    EXPECT_EQ(results_notice(sb)->text, "Searching…");
    run(s);
    flush_search_results(sb, shaper);
    ASSERT_NE(results_notice(sb), nullptr);
    EXPECT_EQ(results_notice(sb)->text, "No matches");
}

TEST_F(SidebarSearchTest, NothingToSearchOnlyClears) {
    // Leftovers as from an earlier search, so that the refused start has something to clear.
    sb.search.hits.resize(3);
    sb.search.results_scroll = 40;
    type("a");  // one Latin letter: not searched
    EXPECT_FALSE(start({root}).has_value());
    EXPECT_TRUE(sb.search.hits.empty());
    EXPECT_EQ(sb.search.results_scroll, 0.0f);
    EXPECT_FALSE(sb.search.searching);
    // The text now has two letters, so what stops the next start is the empty folder list together
    // with the tag store that SetUp emptied.
    type("b");
    EXPECT_FALSE(start({}).has_value());  // no root and no tag group
    EXPECT_FALSE(sb.search.active);
    EXPECT_EQ(search_due_at(sb), std::nullopt);
}

TEST_F(SidebarSearchTest, OpeningAResult) {
    type("alpha");
    run(start({root}));
    flush_search_results(sb, shaper);
    sb.expanded = true;
    sb.open = 1;
    std::size_t file = 0;
    while (file < sb.search.hits.size() && sb.search.hits[file].path != root / "alpha_one.txt") ++file;
    ASSERT_LT(file, sb.search.hits.size());
    SidebarEnv env;
    env.shaper = &shaper;
    env.window_height = 600;
    // The y adds the panel's top 6, the list's start 76, 32 per row and 16 to reach the row's
    // middle: row 0 is pressed at 98, row 1 at 130.
    const SidebarResult r = sidebar_press(sb, 100, 6 + 76 + 32.0f * float(file) + 16, env);
    ASSERT_FALSE(r.requests.empty());
    const auto* open = std::get_if<OpenInNewTabRequest>(&r.requests[0]);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->folder, root);
    EXPECT_EQ(open->focus, root / "alpha_one.txt");
    EXPECT_TRUE(std::holds_alternative<RefreshHoverRequest>(r.requests.back()));
    // A folder result opens the folder itself.
    SidebarResult f;
    sb.search.hits[0].is_dir = true;
    sb.search.hits[0].path = sub;
    open_search_result(sb, 0, f);
    EXPECT_EQ(std::get<OpenInNewTabRequest>(f.requests[0]).folder, sub);
    EXPECT_EQ(std::get<OpenInNewTabRequest>(f.requests[0]).focus, std::nullopt);
}

TEST_F(SidebarSearchTest, EscapeStopsTheSearchAndLateResultsNeverShow) {
    type("alpha");
    const auto s = start({root});
    ASSERT_TRUE(s.has_value());
    // This handle is a copy, yet Escape must reach it: the flag behind it is shared with the
    // sidebar's running search.
    const auto cancel = s->job.cancel;
    const std::uint64_t old_generation = s->job.generation;
    // One hit arrives and is shown, then Escape.
    files::SearchHit early;
    early.path = root / "alpha_one.txt";
    early.name = "alpha_one.txt";
    park_search_message(sb, {old_generation, early});
    flush_search_results(sb, shaper);
    ASSERT_EQ(sb.search.hits.size(), 1u);
    EXPECT_TRUE(sidebar_escape(sb, shaper));
    EXPECT_TRUE(files::is_cancelled(cancel));
    EXPECT_EQ(sb.search.field.text, "");
    EXPECT_FALSE(sb.search.focused);
    EXPECT_TRUE(sb.search.hits.empty());
    EXPECT_FALSE(sb.search.searching);
    EXPECT_EQ(search_due_at(sb), std::nullopt);
    // The job runs on (it was queued before), and its messages come late.
    files::file_search_job(s->job);
    files::SearchHit late = early;
    late.path = sub / "alpha_two.txt";
    // A hit is sent by hand too, since a cancelled job need not send one. Its old generation is
    // what must keep it out of the results.
    rx.sender().send({old_generation, late});
    drain();
    EXPECT_FALSE(flush_search_results(sb, shaper));
    EXPECT_TRUE(sb.search.hits.empty());
    EXPECT_FALSE(sb.search.searching);
}

TEST_F(SidebarSearchTest, ScrollingTheResults) {
    sb.search.field.insert("ab", shaper);
    sb.search.hits.resize(30);
    // 30 rows: list height 76 + 960; window 500 → B 488.
    EXPECT_TRUE(scroll_sidebar(sb, -10000, 500));
    EXPECT_EQ(sb.search.results_scroll, 76 + 960 - 488.0f);
    EXPECT_EQ(sb.scroll, 0.0f);
    EXPECT_TRUE(scroll_sidebar(sb, 10000, 500));
    EXPECT_EQ(sb.search.results_scroll, 0.0f);
    // A new search resets the scroll and the shown results.
    sb.search.results_scroll = 50;
    sb.search.focused = true;
    type("cd");
    ASSERT_TRUE(start({root}).has_value());
    EXPECT_TRUE(sb.search.hits.empty());
    EXPECT_EQ(sb.search.results_scroll, 0.0f);
    EXPECT_TRUE(sb.search.searching);
}

}  // namespace
}  // namespace folvin::sidebar::test
