#pragma once
// config.ini read and parsed, and its bookmarks made into sidebar rows, on a thread of its own while
// the window and the graphics device are made: a long bookmark list then costs the start nothing.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "settings/config.h"
#include "sidebar/sidebar_model.h"

namespace folvin::app {

struct PrefetchedSettings {
    settings::ParsedConfig config;  // its bookmarks already unique
    sidebar::BookmarkRows bookmark_rows;
};

// The one-slot handover from the thread "settings-read" to the first resume.
struct SettingsPrefetch {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<PrefetchedSettings> value;
    bool done = false;

    // Waits until the thread has finished (it only reads one file) and takes what it made.
    PrefetchedSettings take();
};

// What the thread does: config.ini read and parsed, bookmarks made unique and into rows.
PrefetchedSettings read_settings_ahead();

// Starts the thread; none when it cannot be started (the resume then reads config.ini itself).
std::shared_ptr<SettingsPrefetch> start_settings_prefetch();

}  // namespace folvin::app
