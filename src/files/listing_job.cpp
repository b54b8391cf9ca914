#include "files/listing_job.h"

#include "files/worker_pool.h"

namespace folvin::files {

void folder_listing_job(ListingJob job) {
    if (is_cancelled(job.cancel)) return;
    auto listed = list_location(job.path, job.options);
    std::vector<FileEntry> rows = listed ? std::move(*listed) : std::vector<FileEntry>{};
    if (is_cancelled(job.cancel)) return;
    ChildListing out{std::move(job.path), std::move(rows), job.generation, job.relist, !listed};
    out.request = std::move(job.cancel);
    job.sender.send(std::move(out));
    if (job.wake) job.wake();
}

void spawn_child_listing(const Sender<ChildListing>& sender, const WakeFn& wake, std::uint64_t generation,
                         std::filesystem::path path, CancelFlag cancel, bool relist) {
    auto job = std::make_shared<ListingJob>(ListingJob{sender, wake, std::move(path), std::move(cancel), generation,
                                                       ListingOptions::from_settings(), relist});
    enqueue_pool_job([job] { folder_listing_job(std::move(*job)); });
}

}  // namespace folvin::files
