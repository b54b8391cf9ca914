#include "files/search.h"

#include <algorithm>
#include <set>
#include <tbb/task_group.h>

#include "files/file_types.h"
#include "files/listing.h"
#include "files/tags.h"
#include "files/unicode.h"
#include "files/virtual_locations.h"
#include "files/worker_pool.h"
#include "platform/dir_reader.h"
#include "settings/settings_values.h"

namespace folvin::files {

namespace {

std::int32_t to_i32(std::uint32_t v) {
    return static_cast<std::int32_t>(std::min<std::uint32_t>(v, 0x7FFFFFFF));
}

bool is_kernel_folder(std::string_view p) { return p == "/proc" || p == "/sys" || p == "/dev"; }


}  // namespace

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

std::string_view trim_query(std::string_view q) {
    auto is_ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!q.empty() && is_ws(q.front())) q.remove_prefix(1);
    while (!q.empty() && is_ws(q.back())) q.remove_suffix(1);
    // Unicode white space (ideographic space and the like) is trimmed too.
    for (;;) {
        std::size_t pos = 0;
        if (q.empty()) break;
        char32_t c = decode_utf8(q, pos);
        if (!is_space_char(c)) break;
        q.remove_prefix(pos);
    }
    while (!q.empty()) {
        std::size_t start = q.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(q[start]) & 0xC0) == 0x80) --start;
        std::size_t pos = start;
        char32_t c = decode_utf8(q, pos);
        if (!is_space_char(c)) break;
        q.remove_suffix(q.size() - start);
    }
    return q;
}

bool query_starts_search(std::string_view trimmed) {
    std::size_t pos = 0, count = 0;
    bool cjk = false;
    while (pos < trimmed.size()) {
        char32_t c = decode_utf8(trimmed, pos);
        ++count;
        if ((c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
            (c >= 0xAC00 && c <= 0xD7AF)) {
            cjk = true;
        }
    }
    return count >= 2 || (count >= 1 && cjk);
}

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
    plan.query = std::string(q);
    plan.tag_groups = with_tag_store_read([](const TagStore& store) { return tag_search_groups(store); });
    plan.roots = distinct_search_roots(tab_locations);
    if (plan.roots.empty() && plan.tag_groups.empty()) return std::nullopt;
    return plan;
}

void SearchProducer::send(SearchHit hit) {
    count.fetch_add(1);
    job->sender.send(SearchMessage{job->generation, std::move(hit)});
}

void fuzzy_search_dir(const std::filesystem::path& folder, std::size_t depth, SearchProducer& producer) {
    if (producer.stopped() || depth > SEARCH_MAX_DEPTH) return;
    if (is_kernel_folder(folder.native())) return;
    auto reader = platform::open_dir(folder, 32 * 1024);
    if (!reader || platform::is_pseudo_file_system(reader->fd)) return;
    const bool show_hidden = producer.job->show_hidden;
    std::vector<std::uint32_t> positions;
    std::vector<std::string> subfolders;
    std::string scratch;
    while (auto rec = reader->next()) {
        if (producer.stopped()) return;
        if (!show_hidden && is_hidden_name(rec->name)) continue;
        if (rec->type == platform::RecordType::symlink) continue;  // links are neither matched nor entered
        std::optional<platform::RecordStat> st;
        bool is_dir = rec->type == platform::RecordType::folder;
        if (rec->type == platform::RecordType::unknown) {
            scratch.assign(rec->name);
            auto s = platform::stat_record(reader->fd, scratch.c_str());
            if (!s) continue;
            if (s->is_symlink) continue;
            is_dir = s->is_dir;
            st = *s;
        }
        std::string name = lossy_utf8(rec->name);
        if (auto score = producer.matcher.score_with_positions(name, positions)) {
            if (!st) {
                scratch.assign(rec->name);
                if (auto s = platform::stat_record(reader->fd, scratch.c_str())) st = *s;
            }
            SearchHit hit;
            hit.path = child_path_text(folder.native(), rec->name);
            hit.name = std::move(name);
            hit.size = (is_dir || !st) ? 0 : st->size;
            if (st) hit.modified = filetime_from_unix(st->mtime_sec, st->mtime_nsec);
            hit.score = to_i32(*score);
            hit.is_dir = is_dir;
            hit.positions = positions;
            producer.send(std::move(hit));
        }
        // Sub-folders are walked after this folder's records, so the folder's handle is released first.
        if (is_dir) subfolders.emplace_back(rec->name);
    }
    reader = std::unexpected(std::error_code());
    for (const auto& sub : subfolders) {
        if (producer.stopped()) return;
        fuzzy_search_dir(std::filesystem::path(child_path_text(folder.native(), sub)), depth + 1, producer);
    }
}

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

void file_search_job(const SearchJob& job) {
    fuzzy_search_scope(job);
    job.sender.send(SearchMessage{job.generation, std::nullopt});
    if (job.wake) job.wake();
}

void spawn_file_search(SearchJob job) {
    auto shared = std::make_shared<SearchJob>(std::move(job));
    enqueue_pool_job([shared] { file_search_job(*shared); });
}

std::vector<SearchHit> merge_search_hits(std::vector<SearchHit> hits, std::size_t cap) {
    std::stable_sort(hits.begin(), hits.end(), [](const SearchHit& a, const SearchHit& b) {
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
