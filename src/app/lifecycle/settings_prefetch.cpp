#include "app/lifecycle/settings_prefetch.h"

#include <utility>

#include "platform/thread_name.h"
#include "settings/settings_values.h"

namespace folvin::app {

PrefetchedSettings SettingsPrefetch::take() {
    std::unique_lock lock(mutex);
    ready.wait(lock, [this] { return done; });
    PrefetchedSettings out = value ? std::move(*value) : PrefetchedSettings{};
    value.reset();
    return out;
}

PrefetchedSettings read_settings_ahead() {
    PrefetchedSettings p;
    p.config = settings::read_config();
    p.config.bookmarks = settings::unique_bookmarks(std::move(p.config.bookmarks));
    p.config.bookmarks_unique = true;
    p.bookmark_rows = sidebar::make_bookmark_rows(p.config.bookmarks);
    return p;
}

std::shared_ptr<SettingsPrefetch> start_settings_prefetch() {
    auto slot = std::make_shared<SettingsPrefetch>();
    const bool started = platform::spawn_named_thread("settings-read", [slot] {
        PrefetchedSettings p = read_settings_ahead();
        {
            std::lock_guard lock(slot->mutex);
            slot->value = std::move(p);
            slot->done = true;
        }
        slot->ready.notify_all();
    });
    if (!started) return nullptr;
    return slot;
}

}  // namespace folvin::app
