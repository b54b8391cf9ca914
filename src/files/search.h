#pragma once
// Fuzzy file search: one pool job walks the folders open in tabs and matches every name, matches
// tag names too, and streams hits to the UI thread; the UI keeps the hits of the current search
// generation and shows them merged (best first, one per path, at most 500).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/channel.h"
#include "files/entry.h"
#include "files/fuzzy.h"
#include "files/listing_job.h"
#include "files/op_feedback.h"

namespace folvin::files {

struct TagStore;

inline constexpr std::size_t SEARCH_RESULT_CAP = 500;
inline constexpr std::size_t SEARCH_MAX_DEPTH = 511;  // depths 0 … 511 are walked

struct SearchHit {
    std::filesystem::path path;
    std::string name;                // file name, bad bytes as U+FFFD
    std::optional<std::string> tag;  // the tag group's name for a hit found through a tag
    std::uint64_t size = 0;          // 0 for a folder
    std::optional<FileTime> modified;
    std::int32_t score = 0;          // of the name (of the tag name for a tag hit)
    bool is_dir = false;
    bool exact = false;              // the name is the query, whole or less its extension (case aside)
    std::vector<std::uint32_t> positions;  // byte offsets of the matched characters of `name` (walk hits)
};

// One message of the search channel: a hit, or the end marker (no hit).
struct SearchMessage {
    std::uint64_t generation = 0;
    std::optional<SearchHit> hit;
};

// A tag that some path carries: its display name and those paths (with its descendants').
struct TagGroup {
    std::string name;
    std::vector<std::filesystem::path> paths;
};

std::vector<TagGroup> tag_search_groups(const TagStore& store);

// The query with white space trimmed at both ends.
std::string_view trim_query(std::string_view query);

// Whether a trimmed query is searched: two or more characters, or one CJK ideograph or Hangul
// syllable (U+3400–4DBF, U+4E00–9FFF, U+F900–FAFF, U+AC00–D7AF).
bool query_starts_search(std::string_view trimmed);

// The distinct real folders among the tabs' locations, in order (virtual locations skipped).
std::vector<std::filesystem::path> distinct_search_roots(const std::vector<std::filesystem::path>& locations);

// What a search that is started would search.
struct SearchPlan {
    std::string query;  // trimmed
    std::vector<std::filesystem::path> roots;
    std::vector<TagGroup> tag_groups;
    bool show_hidden = false;  // SHOW_HIDDEN when the search was planned
};

// The start rule and the inputs of a search (tag groups copied under the tag store's read lock):
// none when the trimmed query is too short, or when there is neither a root nor a tag group —
// the caller then clears its results and marks the search inactive.
std::optional<SearchPlan> plan_file_search(std::string_view query_text,
                                           const std::vector<std::filesystem::path>& tab_locations);

struct SearchJob {
    Sender<SearchMessage> sender;
    std::string query;
    std::vector<TagGroup> tag_groups;
    std::vector<std::filesystem::path> roots;
    WakeFn wake;
    CancelFlag cancel;
    std::size_t cap = SEARCH_RESULT_CAP;
    std::uint64_t generation = 0;
    bool show_hidden = false;  // SHOW_HIDDEN when the search started
};

// Whether a name is the query, whole or less its extension, letter case aside (`lowered_query` is
// lower-cased).
bool is_exact_name(std::string_view name, std::string_view lowered_query);

// What one producer of a search carries through its walk.
struct SearchProducer {
    FuzzyMatcher matcher;
    const SearchJob* job = nullptr;
    std::atomic<std::size_t> count{0};
    std::string lowered_query;

    explicit SearchProducer(const SearchJob& j);
    bool stopped() const { return is_cancelled(job->cancel) || count.load() >= job->cap; }
    void send(SearchHit hit);
};

// Walks one folder and everything below it, depth first: never follows links below the root,
// never enters /proc, /sys, /dev (however spelled or reached) or other kernel file systems, and
// stops at the cap, on cancellation and below SEARCH_MAX_DEPTH.
void fuzzy_search_dir(const std::filesystem::path& folder, std::size_t depth, SearchProducer& producer);

// The walk producer and the tag producer, run at the same time on the pool; returns when both end.
void fuzzy_search_scope(const SearchJob& job);

// The job body: both producers, then the end marker and a wake.
void file_search_job(const SearchJob& job);

// The job of a planned search (cap SEARCH_RESULT_CAP).
SearchJob search_job_from_plan(SearchPlan plan, Sender<SearchMessage> sender, WakeFn wake, CancelFlag cancel,
                               std::uint64_t generation);

// Queues file_search_job on the pool; returns at once.
void spawn_file_search(SearchJob job);

// The hits as shown: exact names first, then score descending, then name bytes, then tag hits before
// walk hits; one hit per path (the first in that order); at most `cap`.
std::vector<SearchHit> merge_search_hits(std::vector<SearchHit> hits, std::size_t cap = SEARCH_RESULT_CAP);

}  // namespace folvin::files
