// The filtered rows of a long list (scored in blocks and sorted on all cores) against a plain pass on
// one thread: every name scored in entry order, the matches sorted stably by the filter's comparison.
// The same rows, order, scores, match offsets and counts, for a table of queries and each grouping.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/fuzzy.h"
#include "files/sorting.h"
#include "panes/tab.h"

namespace folvin::panes {
namespace {

struct ExpectedRow {
    std::uint32_t entry = 0;
    std::int32_t score = 0;
    std::vector<std::uint32_t> positions;
};

// What the filter shows for `query`, worked out one name after the other.
std::vector<ExpectedRow> plain_filter(std::span<const files::FileEntry> entries, const files::NameKeyView& names,
                                      const std::string& query, Grouping grouping) {
    files::FuzzyMatcher matcher(query);
    std::vector<ExpectedRow> found;
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        std::vector<std::uint32_t> positions;
        const auto score = matcher.score_with_positions(entries[i].name, positions);
        if (!score || (*score == 0 && positions.empty())) continue;
        std::sort(positions.begin(), positions.end());
        found.push_back({i, static_cast<std::int32_t>(*score), std::move(positions)});
    }
    std::stable_sort(found.begin(), found.end(), [&](const ExpectedRow& a, const ExpectedRow& b) {
        return files::compare_filtered_rows({a.entry, a.score}, {b.entry, b.score}, names, grouping);
    });
    return found;
}

// Names that tie on score and on name key (case twins, the same name as file and folder), share
// their first 16 bytes and differ after them, end inside those 16 bytes or right at their end, and
// carry accents and other scripts; over three scoring blocks and more.
std::vector<files::FileEntry> mixed_entries() {
    static const char* stems[] = {"report", "Report", "REPORT", "report ", "résumé", "Résumé", "项目",
                                  "draft", "a",      "report_quarterly_summary_", "reportreportrep", "re-port"};
    static const char* tails[] = {".txt", ".md", "", ".tar.gz", "_final.pdf"};
    std::vector<files::FileEntry> out;
    for (std::size_t i = 0; i < 13'000; ++i) {
        files::FileEntry e;
        const std::size_t k = (i * 7919) % 13'000;
        e.is_dir = i % 7 == 0;
        // Numbers repeat every 400 entries: the same name comes back in other cases and kinds.
        e.name = std::string(stems[k % 12]) + std::to_string(k % 400) + (e.is_dir ? "" : tails[k % 5]);
        out.push_back(std::move(e));
    }
    // Exactly 16 bytes, and one byte past them.
    files::FileEntry a, b;
    a.name = "report_sixteen_b";
    b.name = "report_sixteen_bx";
    out.push_back(std::move(b));
    out.push_back(std::move(a));
    return out;
}

TEST(FilterRows, ALongListFiltersAsAPlainPassOnOneThreadDoes) {
    const std::vector<files::FileEntry> entries = mixed_entries();
    // Keys cached for most entries only: the rest are made while the rows are sorted.
    const files::NameKeys keys = files::build_name_keys(std::span<const files::FileEntry>(entries).first(11'000));
    const files::NameKeyView names{entries, keys};
    const std::vector<std::string> queries = {"report", "r",       "rep 1",  "^report", "txt$", "'port", "!.md rep",
                                              "REPORT", "résumé",  "resume", "项",      "e",    "re po", "zzzz",
                                              "rprt",   "^Report", "1$"};
    for (const Grouping grouping : {Grouping::mixed, Grouping::folders_first, Grouping::files_first}) {
        for (const std::string& query : queries) {
            SCOPED_TRACE("query \"" + query + "\", grouping " + std::to_string(static_cast<int>(grouping)));
            FlatViewInputs in{entries, names, {}, query};
            in.grouping = grouping;
            const FlatView got = compute_flat_view(in);
            const std::vector<ExpectedRow> expected = plain_filter(entries, names, query, grouping);
            ASSERT_EQ(got.rows.size(), expected.size());
            std::size_t offsets = 0, folders = 0;
            for (std::size_t k = 0; k < expected.size(); ++k) {
                const VisibleRow& r = got.rows[k];
                const ExpectedRow& x = expected[k];
                ASSERT_EQ(r.entry, x.entry) << "row " << k;
                ASSERT_EQ(r.score, static_cast<std::uint32_t>(x.score)) << "row " << k;
                ASSERT_LE(std::size_t{r.match_begin} + r.match_count, got.matches.size()) << "row " << k;
                const std::vector<std::uint32_t> positions(got.matches.begin() + r.match_begin,
                                                           got.matches.begin() + r.match_begin + r.match_count);
                ASSERT_EQ(positions, x.positions) << "row " << k;
                offsets += x.positions.size();
                folders += entries[x.entry].is_dir ? 1 : 0;
            }
            EXPECT_EQ(got.matches.size(), offsets);
            EXPECT_EQ(got.folder_count, folders);
            EXPECT_EQ(got.file_count, expected.size() - folders);
        }
    }
}

}  // namespace
}  // namespace folvin::panes
