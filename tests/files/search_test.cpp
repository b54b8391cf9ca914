// Fuzzy file search: the start rule, roots, the walk on real folders, tag hits, merging.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "files/search.h"
#include "files/tags.h"
#include "files/virtual_locations.h"
#include "platform/dir_reader.h"
#include "settings/settings_values.h"
#include "support/temp_dir.h"

namespace folvin::test {
namespace {

namespace fs = std::filesystem;
using files::SearchHit;

// Each query is trimmed before the rule is asked, as a blank edge must not count towards its
// length. Two ASCII letters start a search and one does not, while a single CJK character is
// enough. The rule cannot go by bytes: "é" takes two bytes, as "xy" does, and still does not
// start.
TEST(Search, StartRuleTable) {
    struct Case {
        std::string query;
        bool starts;
    };
    const Case cases[] = {
        {"x", false},      {"xy", true},        {"   ", false},        {" x ", false}, {"ab ", true},
        {"文", true},      {"한", true},        {"\xE3\x90\x80", true},  // U+3400
        {"é", false},      {"\xEF\xA4\x80", true},                     // U+F900
        {"\xE3\x80\x80x\xE3\x80\x80", false},                          // ideographic spaces trimmed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(files::query_starts_search(files::trim_query(c.query)), c.starts) << c.query;
    }
    // Tabs and newlines at the ends go too, but the space inside the query stays, as it is part of
    // what is searched for.
    EXPECT_EQ(files::trim_query("\t ab c \n"), "ab c");
}

TEST(Search, DistinctRoots) {
    std::vector<fs::path> tabs = {"/a", fs::path(), "/a/", files::welcome_location(), "/b", files::tag_location(2), "/a"};
    // The empty path and the virtual locations (welcome page, tag 2) have no folder to walk and
    // drop out. "/a/" and the later "/a" fold into the first "/a", so no folder is walked twice,
    // and the roots keep the order of the tabs.
    EXPECT_EQ(files::distinct_search_roots(tabs), (std::vector<fs::path>{"/a", "/b"}));
}

// Builds a hit by hand with only the fields the merge table needs; size, time and match positions
// keep their defaults.
SearchHit hit(std::string path, std::string name, std::int32_t score, bool tag) {
    SearchHit h;
    h.path = std::move(path);
    h.name = std::move(name);
    h.score = score;
    if (tag) h.tag = "Work";
    return h;
}

TEST(Search, MergeTable) {
    std::vector<SearchHit> hits = {
        hit("/w/b", "b", 50, false),
        hit("/w/a", "a", 50, false),
        hit("/w/a", "a", 50, true),   // same file through a tag: the tag hit stays
        hit("/w/c", "c", 90, false),
        hit("/w/c", "c", 10, true),   // a worse duplicate is dropped
        hit("/w/d", "d", 5, false),
    };
    // Hits are joined by path and then ordered by score. For /w/c the plain hit with 90 beats the
    // tag hit with 10, so a tag wins only when the scores are equal, as for /w/a. /w/a and /w/b
    // tie at 50 and come out in name order, although b was put in first.
    auto merged = files::merge_search_hits(hits);
    std::vector<std::string> got;
    for (auto& h : merged) got.push_back(h.path.native() + (h.tag ? "#tag" : ""));
    EXPECT_EQ(got, (std::vector<std::string>{"/w/c", "/w/a#tag", "/w/b", "/w/d"}));
    // The second argument cuts the merged list: four files are left after merging and two are
    // returned.
    EXPECT_EQ(files::merge_search_hits(hits, 2).size(), 2u);
}

// What one run of a job sent, sorted out of its messages. The flag and the counter let a test
// check the protocol (one generation, one end marker) apart from the hits.
struct Collected {
    std::vector<SearchHit> hits;
    std::size_t end_markers = 0;
    bool wrong_generation = false;
};

// Runs the job on the calling thread and drains the queue once it has returned, so no test has to
// wait. The job is taken by value: its sender is replaced here by one of a local receiver, and the
// caller can run the same job again.
Collected run_job(files::SearchJob job) {
    files::Receiver<files::SearchMessage> rx;
    job.sender = rx.sender();
    // Only a missing flag is filled in, so a test can hand in one that is already set.
    if (!job.cancel) job.cancel = files::make_cancel_flag();
    files::file_search_job(job);
    Collected c;
    for (auto& m : rx.drain()) {
        if (m.generation != job.generation) c.wrong_generation = true;
        if (m.hit) {
            // A reader stops at the marker, so a hit sent after it would be lost.
            EXPECT_EQ(c.end_markers, 0u) << "hit after the end marker";
            c.hits.push_back(std::move(*m.hit));
        } else {
            ++c.end_markers;
        }
    }
    return c;
}

// A set hides the order in which the walk met the files, which depends on the file system. It also
// hides duplicates, so tests that care about those count the hits themselves.
std::set<std::string> names_of(const std::vector<SearchHit>& hits) {
    std::set<std::string> out;
    for (auto& h : hits) out.insert(h.name);
    return out;
}

TEST(Search, WalkTable) {
    TempDir outside;
    outside.write("alpha_outside.txt", "x");
    TempDir d;
    d.write("alpha.txt", "12345");
    d.write(".git/alpha_hidden.txt", "x");
    d.write("alphadir/inner_alpha.txt", "x");
    d.write("other/deeper/alpha_deep.txt", "x");
    d.write("unrelated.txt", "x");
    // Neither link may add a hit: the walk must not go through "linked" to alpha_outside.txt, and
    // alpha_link is not reported although its name matches.
    fs::create_directory_symlink(outside.path, d.path / "linked");
    fs::create_symlink(d.path / "alpha.txt", d.path / "alpha_link");
    struct Case {
        bool show_hidden;
        std::set<std::string> expected;
    };
    // alpha_hidden.txt has no leading dot itself; it is left out because its parent .git is
    // hidden, so hiding a folder hides everything below it.
    const Case cases[] = {
        {false, {"alpha.txt", "alphadir", "inner_alpha.txt", "alpha_deep.txt"}},
        {true, {"alpha.txt", "alphadir", "inner_alpha.txt", "alpha_deep.txt", "alpha_hidden.txt"}},
    };
    for (const auto& c : cases) {
        files::SearchJob job;
        job.query = "alpha";
        job.roots = {d.path};
        job.generation = 4;
        job.show_hidden = c.show_hidden;
        int wakes = 0;
        // The callback changes a plain int through a reference. That works because the job runs
        // inside run_job, on this thread, and is over before wakes goes out of scope.
        job.wake = [&] { ++wakes; };
        auto got = run_job(job);
        EXPECT_EQ(names_of(got.hits), c.expected);
        EXPECT_EQ(got.end_markers, 1u);
        EXPECT_FALSE(got.wrong_generation);
        EXPECT_EQ(wakes, 3);  // one per root, one after the tags, one at the end
    }
    files::SearchJob job;
    // The caret ties the query to the start of the name, so inner_alpha.txt is out, and so is
    // alpha_deep.txt, which starts with "alpha" but not with "alpha.txt".
    job.query = "^alpha.txt";
    job.roots = {d.path};
    auto got = run_job(job);
    ASSERT_EQ(got.hits.size(), 1u);
    const SearchHit& h = got.hits[0];
    EXPECT_EQ(h.path, d.path / "alpha.txt");
    EXPECT_EQ(h.size, 5u);
    EXPECT_TRUE(h.modified.has_value());
    EXPECT_FALSE(h.is_dir);
    EXPECT_FALSE(h.tag.has_value());
    EXPECT_GT(h.score, 0);
    // One position for each character of "alpha.txt", which is nine; the caret matches no
    // character and gets none.
    EXPECT_EQ(h.positions.size(), 9u);
}

TEST(Search, DepthBound) {
    TempDir d;
    fs::path p = d.path;
    for (std::size_t depth = 1; depth <= files::SEARCH_MAX_DEPTH + 1; ++depth) {
        p /= "d";
        // The first create_directories call makes the whole chain above it as well, so nothing has
        // to be made on the way down. Needles go only into the last folder within the bound and
        // the first one beyond it.
        if (depth >= files::SEARCH_MAX_DEPTH) {
            fs::create_directories(p);
            std::ofstream(p / ("needle" + std::to_string(depth))) << "x";
        }
    }
    files::SearchJob job;
    job.query = "needle";
    job.roots = {d.path};
    auto got = run_job(job);
    // With the bound at 511, needle511 lies in the deepest folder that is still read and needle512
    // one level too deep. Changing SEARCH_MAX_DEPTH means changing this name.
    EXPECT_EQ(names_of(got.hits), (std::set<std::string>{"needle511"}));
}

TEST(Search, CapAndCancellation) {
    TempDir d;
    // There must be at least as many matching files as SEARCH_RESULT_CAP, or the first check below
    // could not reach the cap.
    for (int i = 0; i < 520; ++i) d.write("match" + std::to_string(i), "");
    files::SearchJob job;
    job.query = "match";
    job.roots = {d.path};
    EXPECT_EQ(run_job(job).hits.size(), files::SEARCH_RESULT_CAP);
    job.cap = 7;
    EXPECT_EQ(run_job(job).hits.size(), 7u);
    job.cancel = files::make_cancel_flag();
    // The flag is set before the job starts. The copy that run_job makes points to the same flag,
    // so the job sees it, finds nothing, and still sends its end marker, which a waiting reader
    // depends on.
    job.cancel->store(true);
    auto cancelled = run_job(job);
    EXPECT_TRUE(cancelled.hits.empty());
    EXPECT_EQ(cancelled.end_markers, 1u);
}

TEST(Search, TagHits) {
    TempDir d;
    auto a = d.write("report.txt", "abc");
    auto folder = d.mkdir("project");
    files::SearchJob job;
    job.query = "wrk";
    // There are no roots, so hits can come only from the tags. "wrk" matches the name "Work"
    // letter by letter, not the file names. Of its four paths the repeated one counts once and
    // deleted.txt, which is not on disk, is skipped, which leaves two. "Home" does not match, so
    // its path adds nothing.
    job.tag_groups = {files::TagGroup{"Work", {a, d.path / "deleted.txt", a, folder}},
                      files::TagGroup{"Home", {a}}};
    auto got = run_job(job);
    ASSERT_EQ(got.hits.size(), 2u);
    for (auto& h : got.hits) {
        ASSERT_TRUE(h.tag.has_value());
        EXPECT_EQ(*h.tag, "Work");
        // A tag hit carries the score of the tag's name, so all files of one tag score alike.
        EXPECT_EQ(h.score, static_cast<std::int32_t>(*files::FuzzyMatcher("wrk").score("Work")));
    }
    EXPECT_EQ(got.hits[0].name, "report.txt");
    EXPECT_EQ(got.hits[0].size, 3u);
    EXPECT_TRUE(got.hits[1].is_dir);
    EXPECT_EQ(got.hits[1].size, 0u);
}

TEST(Search, SpawnedJobEndsWithTheMarker) {
    TempDir d;
    d.write("findme.txt", "");
    files::Receiver<files::SearchMessage> rx;
    files::SearchJob job;
    job.sender = rx.sender();
    job.query = "findme";
    job.roots = {d.path};
    job.generation = 11;
    job.cancel = files::make_cancel_flag();
    files::spawn_file_search(job);
    std::vector<files::SearchMessage> got;
    // The timeout bounds the wait for each message: if the marker never came, the loop would end
    // and the size check below would fail instead of the test hanging.
    while (auto m = rx.recv_for(std::chrono::seconds(20))) {
        // Taken before the message is moved into the list, so that the test for the end does not
        // read a moved-from object.
        bool end = !m->hit;
        got.push_back(std::move(*m));
        if (end) break;
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].hit->name, "findme.txt");
    EXPECT_FALSE(got[1].hit.has_value());
    EXPECT_EQ(got[1].generation, 11u);
}

}  // namespace
}  // namespace folvin::test

namespace folvin::test {
namespace {

TEST(Search, PlanTable) {
    struct Case {
        std::string query;
        std::vector<fs::path> tabs;
        bool planned;
    };
    // The default tag store tags no path, so without a real folder there is nothing to search.
    files::with_tag_store_write([](files::TagStore& store) { store = files::TagStore::make_default(); });
    // The query is trimmed to "ab" before its length is judged. The last two cases have a good
    // query but no real folder: an empty path and the welcome page give no root, just like no tabs
    // at all.
    const Case cases[] = {
        {"  ab  ", {"/srv"}, true},
        {"a", {"/srv"}, false},
        {"ab", {fs::path(), files::welcome_location()}, false},
        {"ab", {}, false},
    };
    for (const auto& c : cases) {
        auto plan = files::plan_file_search(c.query, c.tabs);
        EXPECT_TRUE(!plan || plan->tag_groups.empty());
        EXPECT_EQ(plan.has_value(), c.planned) << c.query;
        if (plan) {
            EXPECT_EQ(plan->query, "ab");
            EXPECT_EQ(plan->roots, std::vector<fs::path>{"/srv"});
        }
    }
    // A tagged path is enough for a plan without any tab. Planning only gathers the paths from the
    // store; whether they exist matters later, when the job runs.
    files::with_tag_store_write([](files::TagStore& store) { store.add_tag_to_path("/srv/tagged.txt", 1); });
    auto tagged = files::plan_file_search("ab", {});
    ASSERT_TRUE(tagged.has_value());
    ASSERT_EQ(tagged->tag_groups.size(), 1u);
    EXPECT_EQ(tagged->tag_groups[0].paths, std::vector<fs::path>{"/srv/tagged.txt"});
    // The tag store is shared by the whole process, so it goes back to the default for the tests
    // that follow.
    files::with_tag_store_write([](files::TagStore& store) { store = files::TagStore::make_default(); });
}

}  // namespace
}  // namespace folvin::test

namespace folvin::test {
namespace {

TEST(Search, NeverWalksKernelFileSystems) {
    for (const char* root : {"/proc", "/proc/self", "/sys/kernel", "/dev"}) {
        files::SearchJob job;
        job.query = "st";  // "stat", "status", "stdin" … would match there
        job.roots = {root};
        EXPECT_TRUE(run_job(job).hits.empty()) << root;
    }
}

TEST(Search, KernelFoldersHoweverTheyAreSpelledOrReached) {
    TempDir d;
    fs::create_directory_symlink("/dev", d.path / "dev-link");
    fs::create_directory_symlink("/proc", d.path / "proc-link");
    // The same few folders under other spellings and through links: comparing the text of a root
    // with "/dev" or "/proc" would miss most of these.
    const std::vector<fs::path> roots = {
        "/dev/", "/./dev/.", "//dev", "/usr/../dev", "/dev/shm/..", "/proc/", "/sys/", "/dev/shm",
        d.path / "dev-link", d.path / "proc-link",  // a tab showing a link to them
    };
    for (const auto& root : roots) {
        files::SearchJob job;
        job.query = "e";  // "console", "zero", "self", "kernel" … would match there
        job.roots = {root};
        EXPECT_TRUE(run_job(job).hits.empty()) << root;
    }
}

TEST(Search, PlanCarriesTheShowHiddenSettingIntoTheJob) {
    TempDir d;
    d.write(".cache/needle.txt", "x");
    for (bool shown : {false, true}) {
        settings::SHOW_HIDDEN.store(shown);
        auto plan = files::plan_file_search("needle", {d.path});
        // The setting goes back to false before the plan is used. A hidden file found later
        // therefore shows that the value was read while planning and travelled in the plan, not
        // that the job looked at the setting again.
        settings::SHOW_HIDDEN.store(false);
        ASSERT_TRUE(plan.has_value());
        EXPECT_EQ(plan->show_hidden, shown);
        files::Receiver<files::SearchMessage> rx;
        auto job = files::search_job_from_plan(*plan, rx.sender(), nullptr, files::make_cancel_flag(), 21);
        EXPECT_EQ(job.roots, std::vector<fs::path>{d.path});
        EXPECT_EQ(job.cap, files::SEARCH_RESULT_CAP);
        EXPECT_EQ(job.generation, 21u);
        // run_job puts its own sender into its copy of the job, so the receiver above only serves
        // to build the job and gets no messages.
        auto got = run_job(job);
        EXPECT_EQ(names_of(got.hits).count("needle.txt"), shown ? 1u : 0u);
    }
}

TEST(Search, WalkNeverOpensALinkBelowTheRoot) {
    TempDir d;
    auto real = d.mkdir("real");
    fs::create_directory_symlink(real, d.path / "link");
    EXPECT_TRUE(platform::open_dir(d.path / "link").has_value());  // a root may be a link
    // With false as the third argument a link is refused even though its target is a readable
    // folder; the next line shows that a real folder still opens that way.
    EXPECT_FALSE(platform::open_dir(d.path / "link", 4096, false).has_value());
    EXPECT_TRUE(platform::open_dir(real, 4096, false).has_value());
}

// A name that is the query, less its extension or whole (letter case aside), comes before every
// other match, however the fuzzy scores rank them.
TEST(Search, AnExactNameComesFirst) {
    TempDir d;
    for (const char* n : {"quokka-final.txt", "quokka.txt", "my-quokka.txt", "quokka_2.txt", "sub/Quokka.md",
                          "quokkas.txt", "quokka.txt.bak"})
        d.write(n, "x");
    struct Case {
        std::string query;
        std::vector<std::string> first;  // the exact names, in their order
    };
    const Case cases[] = {
        {"quokka", {"Quokka.md", "quokka.txt"}},
        {"quokka.txt", {"quokka.txt", "quokka.txt.bak"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        files::SearchJob job;
        job.query = c.query;
        job.roots = {d.path};
        const auto merged = files::merge_search_hits(run_job(job).hits);
        // There must be more hits than exact names; this keeps the index below in range and leaves
        // the last loop something to check.
        ASSERT_GT(merged.size(), c.first.size());
        std::vector<std::string> first;
        for (std::size_t i = 0; i < c.first.size(); ++i) first.push_back(merged[i].name);
        // Only which names lead is checked, not their order among themselves. Both lists are in
        // byte order, where "Quokka.md" comes before "quokka.txt" because capitals sort first.
        std::sort(first.begin(), first.end());
        EXPECT_EQ(first, c.first);
        for (std::size_t i = c.first.size(); i < merged.size(); ++i)
            EXPECT_EQ(std::find(c.first.begin(), c.first.end(), merged[i].name), c.first.end());
    }
}

TEST(Search, WalkAndTagHitsOfOneFileMergeIntoOne) {
    TempDir d;
    auto file = d.write("work/plan.txt", "x");
    files::SearchJob job;
    job.query = "plan";
    job.roots = {d.path};
    job.tag_groups = {files::TagGroup{"plan", {file}}};  // the tag name scores like the file name
    auto got = run_job(job);
    // The job itself does not join the two: the walk and the tag each report plan.txt, and only
    // the merge makes one of them. The equal scores matter, as the tag hit stays only when the
    // plain one is not better.
    ASSERT_EQ(got.hits.size(), 2u);
    EXPECT_EQ(got.hits[0].score, got.hits[1].score);
    auto merged = files::merge_search_hits(got.hits);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].path, file);
    EXPECT_TRUE(merged[0].tag.has_value());
}

}  // namespace
}  // namespace folvin::test
