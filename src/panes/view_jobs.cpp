#include "panes/view_jobs.h"

#include <tbb/parallel_for.h>

#include "files/worker_pool.h"
#include "platform/wake.h"

namespace folvin::panes {

namespace {

// Runs the job on the pool under its own cancellation, then marks it done and wakes the loop.
void enqueue(const std::shared_ptr<ViewJob>& job, void (*body)(ViewJob&)) {
    files::enqueue_interactive_job([job, body] {
        tbb::task_group group(job->context);
        group.run_and_wait([&] {
            if (!job->cancelled()) body(*job);
        });
        job->done.store(true, std::memory_order_release);
        job->done.notify_all();
        platform::wake();
    });
}

void compute_rows(ViewJob& job) {
    job.view = compute_flat_view(job.inputs, [&job] { return job.cancelled(); });
}

void compute_selection(ViewJob& job) {
    // Listing paths are in key form already; the rest are normalised.
    const std::size_t n = job.every_entry ? job.entries.size() : job.selected_entries.size();
    job.selection.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if ((i & 4095) == 0 && job.cancelled()) return;
        const std::string_view bytes = files::path_bytes(job.entries[job.every_entry ? i : job.selected_entries[i]]);
        job.selection.insert(is_path_key(bytes) ? std::string(bytes) : path_key(bytes));
    }
}

// A job that never went to the pool is over once cancelled.
void cancel_job(ViewJob& job) {
    job.cancel();
    if (job.waits_for_metadata) {
        job.waits_for_metadata = false;
        job.done.store(true, std::memory_order_release);
    }
}

// Cancels the jobs of a kind (a newer one of that kind replaces them).
void cancel_kind(std::vector<std::shared_ptr<ViewJob>>& jobs, ViewJob::Kind kind) {
    for (auto& j : jobs)
        if (j->kind == kind) cancel_job(*j);
}

std::shared_ptr<ViewJob> latest(const std::vector<std::shared_ptr<ViewJob>>& jobs, ViewJob::Kind kind) {
    for (auto it = jobs.rbegin(); it != jobs.rend(); ++it)
        if ((*it)->kind == kind) return *it;
    return nullptr;
}

}  // namespace

void Tab::settle_view_jobs() {
    // Comparisons under way stop, and run again once the change is made; one not begun yet ends here.
    if (!comparisons.empty()) {
        for (auto& c : comparisons) c->stop.store(true, std::memory_order_release);
        for (auto& c : comparisons) {
            int queued = ListingComparison::queued;
            if (c->phase.compare_exchange_strong(queued, ListingComparison::ended, std::memory_order_acq_rel)) {
                c->done.store(true, std::memory_order_release);
                if (c->wake) c->wake();  // it is taken and queued again by the next drain
                continue;
            }
            c->done.wait(false, std::memory_order_acquire);
        }
    }
    if (view_jobs.empty() && deferred_stats.empty()) return;
    // Rows asked for and not yet taken are for the query asked last: whatever rebuilds the rows after
    // this (at once, in place of the job) builds them for that query, not the one they replace.
    if (auto job = latest(view_jobs, ViewJob::Kind::rows); job && !job->taken) {
        filter_query = job->inputs.query;
        rows_outdated = true;
    }
    for (auto& j : view_jobs) cancel_job(*j);
    for (auto& j : view_jobs) j->done.wait(false, std::memory_order_acquire);
    view_jobs.clear();
    store_deferred_stats();
}

void Tab::store_deferred_stats() {
    // Statistics held back for a sort by numbers go into their rows (not one that waits for a count asked
    // since); their cells were shaped when they arrived. A sort by them that ran meanwhile did not see
    // them: the rows are sorted again.
    for (const DeferredStat& d : deferred_stats) {
        if (d.index >= entries.size()) continue;
        const files::FileEntry& e = entries[d.index];
        if (e.stats && e.stats->count != d.stats.count) continue;
        store_dir_stat(d.index, d.stats);
    }
    deferred_stats.clear();
}

bool Tab::view_job_reads_numbers() const {
    for (const auto& j : view_jobs)
        if (j->reads_numbers && !j->done.load(std::memory_order_acquire)) return true;
    return false;
}

bool Tab::view_jobs_running() const {
    for (const auto& j : view_jobs)
        if (!j->waits_for_metadata && !j->done.load(std::memory_order_acquire)) return true;
    for (const auto& c : comparisons)
        if (!c->done.load(std::memory_order_acquire)) return true;
    return false;
}

bool Tab::view_jobs_waiting() const {
    for (const auto& j : view_jobs)
        if (j->waits_for_metadata) return true;
    return false;
}

void Tab::await_reading_view_jobs() const {
    for (const auto& j : view_jobs)
        if (!j->waits_for_metadata) j->done.wait(false, std::memory_order_acquire);
}

void Tab::refresh_soon(const ui::TextShaper& text) { request_rows(text, filter_query); }

void Tab::request_rows(const ui::TextShaper& text, std::string query) {
    if (start_rows_job(query)) return;
    filter_query = std::move(query);
    refresh(text);  // settles: no earlier job lands on top of this answer
}

bool Tab::start_rows_job(const std::string& query) {
    const bool flat = !query.empty() || (!expanded_mode && expanded.empty());
    if (entries.size() < ASYNC_VIEW_ROWS || !flat) return false;
    cancel_kind(view_jobs, ViewJob::Kind::rows);
    auto job = std::make_shared<ViewJob>(flat_view_inputs(query));
    job->reads_numbers = job->inputs.query.empty() && reads_numbers(job->inputs.sort_key);
    view_jobs.push_back(job);
    if (metadata_job && reads_metadata(sort_key)) {
        // Rows still without their size and time: their job runs before the pool's background work,
        // its values go into the rows a slice a turn (take_row_metadata), and then these rows are
        // sorted. The key press itself waits for none of it.
        job->waits_for_metadata = true;
        files::hurry_row_metadata(metadata_job);
        // A job that ended already woke the loop then: the next turn takes its values.
        if (metadata_job->done.load(std::memory_order_acquire)) platform::wake();
        return true;
    }
    enqueue(job, compute_rows);
    return true;
}

void Tab::start_rows_after_metadata() {
    auto job = latest(view_jobs, ViewJob::Kind::rows);
    if (!job || !job->waits_for_metadata) return;
    job->waits_for_metadata = false;
    // The rows' buffers as they are now (nothing changed them without cancelling the job).
    job->inputs = flat_view_inputs(std::move(job->inputs.query));
    enqueue(job, compute_rows);
}

bool Tab::select_all_async() {
    if (rows.size() < ASYNC_VIEW_ROWS || children.size() != 1) return false;

    if (all_visible_selected()) return true;
    cancel_kind(view_jobs, ViewJob::Kind::select_all);
    auto job = std::make_shared<ViewJob>(FlatViewInputs{entries, files::NameKeyView{entries, sort_keys}, {}, {}});
    job->kind = ViewJob::Kind::select_all;
    job->entries = entries;
    job->selection_epoch = selection_epoch;
    // Rows are distinct entries: as many rows as entries means every entry shows, whatever the order.
    job->every_entry = rows.size() == entries.size();
    std::vector<std::uint32_t>& picked = job->selected_entries;
    if (!job->every_entry) {
        picked.resize(rows.size());
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows.size(), 16384), [&](const auto& r) {
            for (std::size_t i = r.begin(); i != r.end(); ++i) picked[i] = rows[i].entry;
        });
    }
    view_jobs.push_back(job);
    enqueue(job, compute_selection);
    return true;
}

bool Tab::apply_view_jobs(const ui::TextShaper& text) {
    if (view_jobs.empty()) {
        keep_view();
        return false;
    }
    bool changed = false;
    if (auto job = latest(view_jobs, ViewJob::Kind::rows);
        job && !job->taken && job->done.load(std::memory_order_acquire)) {
        job->taken = true;
        if (!job->cancelled()) {
            filter_query = job->inputs.query;
            rows_outdated = false;
            // The rows they replace go with the job (let go of on the pool, below).
            rows.swap(job->view.rows);
            row_matches.swap(job->view.matches);
            folder_count = job->view.folder_count;
            file_count = job->view.file_count;
            ++selection_epoch;
            hovered_row.reset();
            relabel_counts(text);
            relabel_filter_hint(text);
            changed = true;
        }
    }
    if (auto job = latest(view_jobs, ViewJob::Kind::select_all);
        job && !job->taken && job->done.load(std::memory_order_acquire)) {
        job->taken = true;
        // A change of the selection or of the rows since the request wins over it.
        if (!job->cancelled() && job->selection_epoch == selection_epoch) {
            PathSet& picked = job->selection;
            if (picked.size() < selection.size()) {
                for (auto& k : picked) selection.insert(k);
            } else {
                for (auto& k : selection) picked.insert(k);
                std::swap(selection, picked);  // the old set goes with the job
            }
            ++selection_epoch;
            all_selected_cache = AllSelectedCache{selection_epoch, selection.size(), rows.size(), entries.size(), true};
            relabel_filter_hint(text);
            changed = true;
        }
    }
    // Jobs that have ended and whose answer is taken or superseded are forgotten, on the pool: a big
    // tab's rows, matches and selections take milliseconds to let go of. Once none runs, held-back
    // statistics go into their rows.
    std::vector<std::shared_ptr<ViewJob>> ended;
    std::erase_if(view_jobs, [&](std::shared_ptr<ViewJob>& j) {
        const bool over = j->done.load(std::memory_order_acquire) && (j->taken || j->cancelled());
        if (over) ended.push_back(std::move(j));
        return over;
    });
    if (!ended.empty()) files::release_on_pool(std::move(ended));
    if (!view_job_reads_numbers()) store_deferred_stats();
    // Rows that landed for a change that holds the view put it back on its files.
    keep_view();
    return changed;
}

namespace {

void compare_listing(const std::shared_ptr<ListingComparison>& c) {
    files::enqueue_interactive_job([c] {
        // Ended by the UI thread before it began: nothing of it is read any more.
        int queued = ListingComparison::queued;
        if (!c->phase.compare_exchange_strong(queued, ListingComparison::running, std::memory_order_acq_rel)) return;
        const auto stopped = [&c] { return c->stop.load(std::memory_order_acquire); };
        if (!stopped()) {
            auto differences = listing_differences(*c->rows, c->listing.entries, stopped);
            // Whether it ran to its end is read once: one stopped now runs again on the listing as it came,
            // so its rows are moved out only by one that ends here.
            c->finished = !stopped();
            if (c->finished && differences) c->differences = std::move(*differences).take(c->listing.entries);
        }
        c->phase.store(ListingComparison::ended, std::memory_order_release);
        c->done.store(true, std::memory_order_release);
        c->done.notify_all();
        if (c->wake) c->wake();
    });
}

}  // namespace

bool Tab::compare_on_pool(files::ChildListing& listing, const files::WakeFn& wake) {
    std::string key = path_key(listing.path);
    const auto it = children.find(key);
    if (!listed.contains(key) || it == children.end() || it->second.size() < ASYNC_VIEW_ROWS || !compares_in_one_walk(key))
        return false;
    // One of an older listing of the folder is not wanted any more.
    for (auto& c : comparisons) {
        if (c->folder_key != key) continue;
        c->dropped = true;
        c->stop.store(true, std::memory_order_release);
    }
    // The listing read the folder after every change of it not yet taken: those it already shows.
    untaken_changes.erase(key);
    auto c = std::make_shared<ListingComparison>();
    c->listing = std::move(listing);
    c->wake = wake;
    c->rows = compared_rows(key);
    c->folder_key = std::move(key);
    comparisons.push_back(c);
    compare_listing(c);
    return true;
}

std::vector<std::shared_ptr<ListingComparison>> Tab::take_comparisons() {
    std::vector<std::shared_ptr<ListingComparison>> ended, over;
    std::vector<std::shared_ptr<ListingComparison>> still;
    for (auto& c : comparisons) {
        if (!c->done.load(std::memory_order_acquire)) {
            still.push_back(std::move(c));
        } else if (c->dropped) {
            over.push_back(std::move(c));
        } else if (c->finished) {
            ended.push_back(std::move(c));
        } else if (listed.contains(c->folder_key) && children.contains(c->folder_key)) {
            // Stopped by a change of the rows: compared again with the rows as they are now.
            auto again = std::make_shared<ListingComparison>();
            again->listing = std::move(c->listing);
            again->folder_key = std::move(c->folder_key);
            again->wake = std::move(c->wake);
            again->rows = compared_rows(again->folder_key);
            over.push_back(std::move(c));
            still.push_back(again);
            compare_listing(again);
        } else {
            over.push_back(std::move(c));
        }
    }
    comparisons = std::move(still);
    // A big folder's listing and differences take milliseconds to let go of.
    if (!over.empty()) files::release_on_pool(std::move(over));
    return ended;
}

namespace {

// Waits for the last job of a kind and takes its result.
void finish_kind(Tab& tab, ViewJob::Kind kind, const ui::TextShaper& text) {
    auto job = latest(tab.view_jobs, kind);
    if (!job || job->taken) return;
    if (job->waits_for_metadata) {
        // Needed now: the rows' size and time are written in at once, then the rows are sorted.
        tab.await_row_metadata();
        tab.start_rows_after_metadata();
    }
    job->done.wait(false, std::memory_order_acquire);
    tab.apply_view_jobs(text);
}

}  // namespace

void Tab::finish_select_all(const ui::TextShaper& text) { finish_kind(*this, ViewJob::Kind::select_all, text); }

void Tab::finish_rows(const ui::TextShaper& text) { finish_kind(*this, ViewJob::Kind::rows, text); }

bool apply_finished_view_jobs(PaneNode& root, const ui::TextShaper& text) {
    bool changed = false;
    root.for_each_leaf([&](PaneLeaf& leaf) {
        for (std::size_t t = 0; t < leaf.tabs.size(); ++t) {
            if (leaf.tabs[t].apply_view_jobs(text) && t == leaf.active) changed = true;
            if (leaf.tabs[t].take_row_metadata() && t == leaf.active) changed = true;
        }
    });
    return changed;
}

}  // namespace folvin::panes
