#include "app/lifecycle/settings_prefetch.h"

#include <utility>

#include "app/lifecycle/resume.h"
#include "files/virtual_locations.h"
#include "platform/thread_name.h"
#include "settings/settings_values.h"

namespace folvin::app {

bool StartListing::fits(const std::filesystem::path& location) const {
    const files::ListingOptions now = files::ListingOptions::from_settings();
    return location == folder && now.show_hidden == show_hidden && now.english == english;
}

files::ListingOptions start_listing_options(const settings::ParsedConfig& config) {
    // Only the settings a real folder's listing reads (from_settings would also copy the tag source,
    // which the main thread may be installing).
    files::ListingOptions o;
    o.show_hidden = settings::SHOW_HIDDEN.load(std::memory_order_relaxed);
    o.english = settings::LANGUAGE.load(std::memory_order_relaxed) == 1;
    if (config.show_hidden) o.show_hidden = *config.show_hidden;
    if (config.language) o.english = *config.language == 1;
    // The start folder opens in a new tab, listed as one sorted by name; should it take a sort by
    // size or time from its pane, that sort reads the rest first.
    o.names_first = true;
    return o;
}

std::optional<std::filesystem::path> folder_to_list_ahead(const std::filesystem::path& start_path) {
    auto folder = resolve_start_path(start_path);
    if (!folder || files::is_this_pc(*folder) || files::is_welcome_location(*folder) ||
        files::parse_tag_location(*folder))
        return std::nullopt;
    return folder;
}

PrefetchedSettings read_settings_ahead() {
    PrefetchedSettings p;
    p.config = settings::read_config();
    p.config.bookmarks = settings::unique_bookmarks(std::move(p.config.bookmarks));
    p.config.bookmarks_unique = true;
    p.bookmark_rows = sidebar::make_bookmark_rows(p.config.bookmarks);
    return p;
}

std::shared_ptr<SettingsPrefetch> start_settings_prefetch(const std::optional<std::filesystem::path>& start_path) {
    auto slot = std::make_shared<SettingsPrefetch>();
    const bool started = platform::spawn_named_thread("settings-read", [slot, start_path] {
        PrefetchedSettings p = read_settings_ahead();
        std::optional<std::filesystem::path> folder;
        if (start_path) folder = folder_to_list_ahead(*start_path);
        std::shared_ptr<StartListingSlot> listing;
        files::ListingOptions options;
        if (folder) {
            listing = std::make_shared<StartListingSlot>();
            options = start_listing_options(p.config);
            p.start_listing = listing;
        }
        slot->handover.put(std::move(p));
        if (!listing) return;
        // The resume takes the listing when it builds the workspace, and waits for it there.
        listing->put(StartListing{*folder, options.show_hidden, options.english, files::list_location_full(*folder, options)});
    });
    if (!started) return nullptr;
    return slot;
}

}  // namespace folvin::app
