#pragma once
// config.ini read and parsed, and its bookmarks made into sidebar rows, on a thread of its own while
// the window and the graphics device are made: a long bookmark list then costs the start nothing.
// Then the folder given on the command line is listed on the pool, the same way, so a big folder's
// rows are ready sooner.
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "files/listing.h"
#include "settings/config.h"
#include "sidebar/sidebar_model.h"

namespace folvin::app {

// A one-slot handover from a thread that makes one value to the thread that takes it.
template <class T>
struct Handover {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> value;
    bool done = false;

    void put(T v) {
        {
            std::lock_guard lock(mutex);
            value = std::move(v);
            done = true;
        }
        ready.notify_all();
    }
    // Waits until the value is there and takes it.
    T take() {
        std::unique_lock lock(mutex);
        ready.wait(lock, [this] { return done; });
        T out = value ? std::move(*value) : T{};
        value.reset();
        return out;
    }
};

// The start folder's listing made ahead, with the options it was made with (hidden records and the
// language as config.ini sets them, over the defaults).
struct StartListing {
    std::filesystem::path folder;
    bool show_hidden = false;
    bool english = true;
    std::expected<files::Listing, std::error_code> listed = std::unexpected(std::error_code());

    // Whether it is what opening `location` with the settings now in force would list.
    bool fits(const std::filesystem::path& location) const;
};

using StartListingSlot = Handover<StartListing>;

// The options a listing made with `config` applied over the current settings uses; a real folder's
// listing needs nothing else (tags and drives are for virtual locations).
files::ListingOptions start_listing_options(const settings::ParsedConfig& config);

// The folder a start path opens, when it is a real folder that can be listed ahead (the path resolved
// as resolve_start_path does).
std::optional<std::filesystem::path> folder_to_list_ahead(const std::filesystem::path& start_path);

struct PrefetchedSettings {
    settings::ParsedConfig config;  // its bookmarks already unique
    sidebar::BookmarkRows bookmark_rows;
    std::shared_ptr<StartListingSlot> start_listing;  // none when no folder is listed ahead
};

// The one-slot handover from the thread "settings-read" to the first resume.
struct SettingsPrefetch {
    Handover<PrefetchedSettings> handover;

    // Waits until the thread has finished (it only reads one file) and takes what it made.
    PrefetchedSettings take() { return handover.take(); }
};

// What the thread does: config.ini read and parsed, bookmarks made unique and into rows.
PrefetchedSettings read_settings_ahead();

// Starts the thread; none when it cannot be started (the resume then reads config.ini itself). With a
// start path that names a folder, the thread lists it once the settings are handed over.
std::shared_ptr<SettingsPrefetch> start_settings_prefetch(const std::optional<std::filesystem::path>& start_path = {});

}  // namespace folvin::app
