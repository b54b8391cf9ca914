/*
 * Turns query text into a plan, a plan into a job, and a job into a stream of hits, then orders
 * the collected hits for display. The plan owns copies of its inputs, so a running job depends
 * neither on the tabs nor on the tag store's lock. On the pool, two producers run side by side,
 * each with its own matcher and its own count towards the cap; they share just the job. Their hits
 * arrive in no fixed order and can name one path twice, so merge_search_hits has to run before
 * hits are shown. The end marker goes out after both producers have ended.
 */
#include "files/search.h"

#include <algorithm>
#include <set>
#include <tbb/task_group.h>

#include "files/file_types.h"
#include "files/listing.h"
#include "files/tags.h"
#include "base/unicode.h"
#include "files/virtual_locations.h"
#include "files/worker_pool.h"
#include "platform/dir_reader.h"
#include "settings/settings_values.h"
#include "base/utf8.h"

namespace folvin::files {

namespace {

// Clamps instead of wrapping: a score of 0x80000000 becomes 0x7FFFFFFF, where a plain cast would
// turn it negative and sort a top hit last.
std::int32_t to_i32(std::uint32_t v) {
    return static_cast<std::int32_t>(std::min<std::uint32_t>(v, 0x7FFFFFFF));
}

// Matches whole components: "/dev" and "/dev/sda" lie inside "/dev", but "/device" does not, since
// its character at index 4 is 'i'. `dir` must come without a trailing slash.
bool inside_dir(std::string_view path, std::string_view dir) {
    return path.starts_with(dir) && (path.size() == dir.size() || path[dir.size()] == '/');
}

// /proc, /sys, /dev or anything below them, however the path is spelled ("/dev/", "//proc",
// "/usr/../sys").
bool is_kernel_folder(const std::filesystem::path& folder) {
    // Normalizing works on the text alone and resolves no links. It keeps a trailing slash
    // ("/dev/"), which the loop strips; the size test preserves "/" itself.
    std::string p = folder.lexically_normal().native();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return inside_dir(p, "/proc") || inside_dir(p, "/sys") || inside_dir(p, "/dev");
}


}  // namespace

// Tags that no path carries are dropped, so an empty result means that no tag can give a hit. The
// groups own their names and paths and stay valid once the store is unlocked.
std::vector<TagGroup> tag_search_groups(const TagStore& store) {
    std::vector<TagGroup> groups;
    groups.reserve(4);
    for (const Tag& tag : store.tags) {
        auto paths = store.tagged_paths(tag.id);
        if (paths.empty()) continue;
        groups.push_back(TagGroup{tag.display_name(), std::move(paths)});
    }
    return groups;
}

// White space of any script (the ideographic space too) is trimmed.
std::string_view trim_query(std::string_view q) { return base::trim_text(q, base::is_space_char); }

// Counts code points, not bytes: "é" takes two bytes but counts as 1 and starts nothing, "ab"
// counts as 2, and a lone U+4E2D passes through its range.
bool query_starts_search(std::string_view trimmed) {
    std::size_t pos = 0, count = 0;
    bool cjk = false;
    while (pos < trimmed.size()) {
        char32_t c = base::decode_utf8(trimmed, pos);
        ++count;
        if ((c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
            (c >= 0xAC00 && c <= 0xD7AF)) {
            cjk = true;
        }
    }
    return count >= 2 || (count >= 1 && cjk);
}

// The first spelling of a folder wins. A root lying inside another root is kept, so its files may
// be sent twice; merge_search_hits reduces them to one hit per path.
std::vector<std::filesystem::path> distinct_search_roots(const std::vector<std::filesystem::path>& locations) {
    std::vector<std::filesystem::path> roots;
    for (const auto& loc : locations) {
        if (is_virtual_location(loc)) continue;
        bool seen = std::any_of(roots.begin(), roots.end(), [&](const auto& r) { return settings::same_path(r, loc); });
        if (!seen) roots.push_back(loc);
    }
    return roots;
}

std::optional<SearchPlan> plan_file_search(std::string_view query_text,
                                           const std::vector<std::filesystem::path>& tab_locations) {
    std::string_view q = trim_query(query_text);
    if (!query_starts_search(q)) return std::nullopt;
    SearchPlan plan;
    // `q` only points into the caller's text; the plan needs a copy that outlives this call.
    plan.query = std::string(q);
    plan.tag_groups = with_tag_store_read([](const TagStore& store) { return tag_search_groups(store); });
    plan.roots = distinct_search_roots(tab_locations);
    if (plan.roots.empty() && plan.tag_groups.empty()) return std::nullopt;
    // Read once here, so one search applies the same setting to all its folders even if the user
    // toggles it meanwhile.
    plan.show_hidden = settings::SHOW_HIDDEN.load(std::memory_order_relaxed);
    return plan;
}

SearchJob search_job_from_plan(SearchPlan plan, Sender<SearchMessage> sender, WakeFn wake, CancelFlag cancel,
                               std::uint64_t generation) {
    SearchJob job;
    job.sender = std::move(sender);
    job.query = std::move(plan.query);
    job.tag_groups = std::move(plan.tag_groups);
    job.roots = std::move(plan.roots);
    job.wake = std::move(wake);
    job.cancel = std::move(cancel);
    job.cap = SEARCH_RESULT_CAP;
    job.generation = generation;
    job.show_hidden = plan.show_hidden;
    return job;
}

// Cuts at the last dot: "Archive.tar.gz" is exact for "archive.tar", not for "archive". A dot in
// first place starts no extension, so ".bashrc" matches only as a whole.
bool is_exact_name(std::string_view name, std::string_view lowered_query) {
    if (lowered_query.empty()) return false;
    const std::string lowered = base::to_lower(name);
    if (lowered == lowered_query) return true;
    const std::size_t dot = lowered.rfind('.');
    return dot != std::string::npos && dot > 0 && std::string_view(lowered).substr(0, dot) == lowered_query;
}

// Keeps a pointer to the job, which must therefore outlive the producer. The query is lower-cased
// once here, because send compares each hit with it.
SearchProducer::SearchProducer(const SearchJob& j) : matcher(j.query), job(&j), lowered_query(base::to_lower(j.query)) {}

// The count feeds stopped(), which the producers test before each record or path. As each producer
// counts for itself, one search can send up to twice the cap.
void SearchProducer::send(SearchHit hit) {
    hit.exact = is_exact_name(hit.name, lowered_query);
    count.fetch_add(1);
    job->sender.send(SearchMessage{job->generation, std::move(hit)});
}

namespace {

// Reads one folder of a walk: sends its matching records and appends its sub-folders (links
// excluded) to `subfolders`. `is_root` marks the folder the walk started from.
void search_one_folder(const std::string& folder, bool is_root, SearchProducer& producer,
                       std::vector<std::string>& subfolders) {
    if (is_kernel_folder(folder)) return;
    if (is_root) {
        // A root reached through links (a tab showing a link to /dev) is judged by where it leads.
        std::error_code ec;
        auto real = std::filesystem::canonical(folder, ec);
        if (!ec && is_kernel_folder(real)) return;
    }
    // Below the root nothing is entered through a link, not even one that replaced a folder
    // after its parent's records were read.
    auto reader = platform::open_dir(folder, 32 * 1024, is_root);
    // These tests look at the opened folder rather than its path, and so also catch kernel file
    // systems mounted elsewhere. A folder that cannot be opened just gives no hits.
    if (!reader || platform::is_pseudo_file_system(reader->fd) || platform::is_kernel_tree_root(reader->fd)) return;
    const bool show_hidden = producer.job->show_hidden;
    std::vector<std::uint32_t> positions;
    std::string scratch;
    while (auto rec = reader->next()) {
        if (producer.stopped()) return;
        // Leaving the record here also leaves out everything below a hidden folder, as it never
        // reaches `subfolders`.
        if (!show_hidden && is_hidden_name(rec->name)) continue;
        if (rec->type == platform::RecordType::symlink) continue;  // links are neither matched nor entered
        std::optional<platform::RecordStat> st;
        bool is_dir = rec->type == platform::RecordType::folder;
        // Some file systems give no type with the record, so the metadata has to tell it. The
        // result is kept in `st` and not queried again for a match.
        if (rec->type == platform::RecordType::unknown) {
            scratch.assign(rec->name);
            auto s = platform::stat_record(reader->fd, scratch.c_str());
            if (!s) continue;
            if (s->is_symlink) continue;
            is_dir = s->is_dir;
            st = *s;
        }
        // The replaced text serves matching and display, and `positions` are offsets into it. The
        // path is built from the raw name, or it would not lead to the file.
        std::string name = base::lossy_utf8(rec->name);
        if (auto score = producer.matcher.score_with_positions(name, positions)) {
            // Metadata is read for matches only, which spares a query for most names. If it fails,
            // the hit is still sent, with size 0 and no time.
            if (!st) {
                scratch.assign(rec->name);
                if (auto s = platform::stat_record(reader->fd, scratch.c_str())) st = *s;
            }
            SearchHit hit;
            hit.path = child_path_text(folder, rec->name);
            hit.name = std::move(name);
            hit.size = (is_dir || !st) ? 0 : st->size;
            if (st) hit.modified = filetime_from_unix(st->mtime_sec, st->mtime_nsec);
            hit.score = to_i32(*score);
            hit.is_dir = is_dir;
            hit.positions = positions;
            producer.send(std::move(hit));
        }
        // Outside the match on purpose of the walk: a folder whose own name does not match can
        // still hold names that do.
        if (is_dir) subfolders.push_back(child_path_text(folder, rec->name));
    }
}

}  // namespace

void fuzzy_search_dir(const std::filesystem::path& folder, std::size_t depth, SearchProducer& producer) {
    // Depth first with a stack of its own (the recursion would be up to 512 frames deep); each
    // folder is read and closed before its sub-folders are entered, so one handle is open at a time.
    struct Pending {
        std::string path;
        std::size_t depth;
    };
    std::vector<Pending> stack;
    stack.push_back({folder.native(), depth});
    std::vector<std::string> subfolders;
    while (!stack.empty()) {
        Pending cur = std::move(stack.back());
        stack.pop_back();
        if (producer.stopped()) return;
        // Skips just this entry, since shallower folders may still wait on the stack.
        if (cur.depth > SEARCH_MAX_DEPTH) continue;
        subfolders.clear();
        // Sub-folders get at least `depth` + 1, so the comparison is true for the starting folder
        // alone.
        search_one_folder(cur.path, cur.depth == depth, producer, subfolders);
        // Pushed in reverse, so the first sub-folder is walked first.
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) stack.push_back({std::move(*it), cur.depth + 1});
    }
}

// Both tasks refer to the caller's job, so the wait at the end is needed before returning. One
// producer serves all roots, which makes the cap hold for them together.
void fuzzy_search_scope(const SearchJob& job) {
    tbb::task_group group;
    group.run([&job] {
        SearchProducer producer(job);
        for (const auto& root : job.roots) {
            if (is_cancelled(job.cancel)) break;
            fuzzy_search_dir(root, 0, producer);
            if (job.wake) job.wake();
        }
    });
    // Matches the tag's name, not the file's, so all paths of a tag share one score. A path under
    // two matching tags is sent once, for the first of them.
    group.run([&job] {
        SearchProducer producer(job);
        std::set<std::filesystem::path> seen;
        for (const TagGroup& g : job.tag_groups) {
            if (producer.stopped()) break;
            auto score = producer.matcher.score(g.name);
            if (!score) continue;
            for (const auto& p : g.paths) {
                if (producer.stopped()) break;
                if (!seen.insert(p).second) continue;
                auto st = platform::stat_path(p);
                if (!st) continue;
                SearchHit hit;
                hit.path = p;
                hit.name = path_display_name(p.native());
                hit.tag = g.name;
                hit.size = st->is_dir ? 0 : st->size;
                hit.modified = filetime_from_unix(st->mtime_sec, st->mtime_nsec);
                hit.score = to_i32(*score);
                hit.is_dir = st->is_dir;
                producer.send(std::move(hit));
            }
        }
        if (job.wake) job.wake();
    });
    group.wait();
}

// The marker is sent for a cancelled search as well, carrying its generation.
void file_search_job(const SearchJob& job) {
    fuzzy_search_scope(job);
    job.sender.send(SearchMessage{job.generation, std::nullopt});
    if (job.wake) job.wake();
}

// The shared pointer keeps the job at one address until the work ends, as the producers point to
// it.
void spawn_file_search(SearchJob job) {
    auto shared = std::make_shared<SearchJob>(std::move(job));
    enqueue_pool_job([shared] { file_search_job(*shared); });
}

// Sorting comes before dropping duplicates, so the hit kept for a path is its best: of two equally
// exact hits scoring 50 and 90, the 90 stays. The cap counts distinct paths.
std::vector<SearchHit> merge_search_hits(std::vector<SearchHit> hits, std::size_t cap) {
    std::stable_sort(hits.begin(), hits.end(), [](const SearchHit& a, const SearchHit& b) {
        if (a.exact != b.exact) return a.exact;
        if (a.score != b.score) return a.score > b.score;
        if (int c = a.name.compare(b.name); c != 0) return c < 0;
        return a.tag.has_value() && !b.tag.has_value();
    });
    std::vector<SearchHit> out;
    out.reserve(std::min(hits.size(), cap));
    std::set<std::string> seen;
    for (auto& h : hits) {
        if (out.size() >= cap) break;
        if (!seen.insert(h.path.lexically_normal().native()).second) continue;
        out.push_back(std::move(h));
    }
    return out;
}

}  // namespace folvin::files
