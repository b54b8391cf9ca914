/*
 * Runs one folder listing as a pool job: the settings are captured when it is queued, the folder
 * is listed on a worker, and the finished rows go out through the job's channel before the loop is
 * woken.
 */
#include "files/listing_job.h"

#include "files/worker_pool.h"

namespace folvin::files {

void folder_listing_job(ListingJob job) {
    if (is_cancelled(job.cancel)) return;
    auto listed = list_location_full(job.path, job.options);
    // The listing can take long, so the flag is read again before its rows are packed.
    if (is_cancelled(job.cancel)) return;
    ChildListing out{std::move(job.path), {}, job.generation, job.relist, !listed};
    out.request = std::move(job.cancel);
    if (listed) {
        out.entries = std::move(listed->entries);
        out.lead = listed->lead;
        // The blank rows count as taken from the start: with a lead of 3, the first row still to
        // take is entry 3.
        out.taken = out.lead;
        out.prepared = true;
        out.in_listing_order = listed->in_listing_order;
        out.name_keys = std::move(listed->name_keys);
        out.print = listed->print;
        out.icon_keys = std::move(listed->icon_keys);
        out.pending_paths = std::move(listed->pending_paths);
        if (job.make_room) out.room = job.make_room(out);
    }
    // The flag was moved into `out` above, so `job.cancel` is empty by now.
    if (is_cancelled(out.request)) return;
    job.sender.send(std::move(out));
    if (job.wake) job.wake();
}

void spawn_child_listing(const Sender<ChildListing>& sender, const WakeFn& wake, std::uint64_t generation,
                         std::filesystem::path path, CancelFlag cancel, bool relist, bool names_first,
                         RoomMaker make_room, std::size_t lead, std::size_t lead_from) {
    ListingOptions options = ListingOptions::from_settings();
    options.names_first = names_first;
    options.lead = lead;
    options.lead_from = lead_from;
    auto job = std::make_shared<ListingJob>(
        ListingJob{sender, wake, std::move(path), std::move(cancel), generation, std::move(options), relist,
                   std::move(make_room)});
    // The body moves out of the shared job, so it must run only once.
    enqueue_pool_job([job] { folder_listing_job(std::move(*job)); });
}

}  // namespace folvin::files
