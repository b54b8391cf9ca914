#pragma once
// Icon preparation: before a frame is collected, every icon it may draw gets a slot in the icon
// atlas. Icons come from the user's icon theme (platform/icon_theme.h), looked up and decoded on a
// loader thread of their own, so the UI thread never waits for the disk, the theme index or the
// settings database. Until a key's icon has arrived, and for good when the theme has none (or an
// image that cannot fit the atlas), the key shows a drawn generic file or folder glyph: a key that
// is asked for always has a slot after prepare_icons, unless even a freshly emptied atlas cannot hold
// this frame's wanted icons.
//
// Each key is described once (IconStore::describe) and loaded once; a steady frame only checks the
// slot map for every wanted key.
//
// Use (UI thread):
//   IconStore<files::IconKey, files::IconKeyHash> icons{describe};   // in UiState
//   icons.loader.start();                                            // early: the theme index is
//                                                                    // built while start-up goes on
//   icons.set_icon_size(round(16 × UI scale));                       // before each frame
//   prepare_icons(icons, *renderer.icon_atlas, device.queue, wanted); // before collection; wanted:
//                                                                    // a vector or span of keys
//   icons.slot_of(key)                                               // emitters: the IconItem slot
// The loader wakes the loop (platform::wake) when images are ready; the wake's drain asks
// icons.has_news() and, when true, requests a redraw, whose prepare_icons places them.
// Large icons (icon grid, gallery) go through the same loader: request_large_icon(key, texture key)
// once per texture key, then take_large_icons() each frame gives images to upload as preview
// textures (or failures to mark).
//
// The program's describe function (files::IconKey; ui or app layer):
//   [](const files::IconKey& k) {
//       return render::IconRequest{k.kind == files::IconKey::Kind::extension ? render::IconGlyph::file
//                                                                             : render::IconGlyph::folder,
//                                  [k] { return files::icon_names_for_key(k); }};
//   }
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/fn_profiler.h"
#include "platform/icon_theme.h"
#include "render/atlas.h"
#include "render/gpu/gpu.h"

namespace folvin::render {

// Straight-alpha RGBA, rows top to bottom.
using IconImage = platform::IconPixels;

// The drawn stand-ins for a missing icon.
enum class IconGlyph : std::uint8_t { file = 0, folder = 1 };

// The stand-in glyph drawn at size × size (a page with a folded corner, or a folder).
IconImage fallback_icon_image(IconGlyph glyph, std::uint32_t size);

// Glyphs are drawn at the icon size up to this, so that they always fit the atlas.
inline constexpr std::uint32_t kIconGlyphMaxSize = kIconAtlasSide / 2;

// What the preparation needs of a key the first time it meets it.
struct IconRequest {
    IconGlyph glyph = IconGlyph::file;  // shown while loading and when the theme has no icon
    // The key's icon names, most specific first. Runs on the loader thread (so it may ask slow
    // services such as the content-type database); it must not touch UI state.
    std::function<std::vector<std::string>()> names;
};

// Builds the icon theme the loader looks names up in; runs once, on the loader thread.
using IconThemeSource = std::function<platform::IconTheme()>;

// The user's theme (platform::user_icon_theme_name) over the standard base folders.
IconThemeSource user_icon_theme_source();

// ---- The loader thread ----

struct IconLoadJob {
    std::uint64_t ticket = 0;
    std::function<std::vector<std::string>()> names;
    std::uint32_t size = 16;
};

struct IconLoadResult {
    std::uint64_t ticket = 0;
    std::optional<IconImage> image;  // none: no such icon, or its file could not be decoded
};

// One named thread, "icon-load", started by start() or the first request. It builds the theme
// first, then answers jobs in order. Never joined: dropping the loader tells the thread to end
// after its current job, and results of a dropped loader are discarded.
struct IconLoader {
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<IconLoadJob> jobs;
        std::vector<IconLoadResult> results;
        bool busy = false;
        bool stop = false;
        IconThemeSource theme_source;
        std::function<void()> wake;
    };
    std::shared_ptr<Shared> shared;
    bool started = false;

    // `wake` is called (on the loader thread) when results are waiting after none were; empty means
    // the process-wide wake hook (platform::wake).
    explicit IconLoader(IconThemeSource source = user_icon_theme_source(), std::function<void()> wake = {});
    IconLoader(IconLoader&&) noexcept = default;
    IconLoader& operator=(IconLoader&&) noexcept = default;
    IconLoader(const IconLoader&) = delete;
    IconLoader& operator=(const IconLoader&) = delete;
    ~IconLoader();

    // Starts the thread now, so that the theme is ready by the time icons are asked for. False when
    // the thread cannot be started (every key then keeps its glyph).
    bool start();
    void request(IconLoadJob job);
    // The results finished since the last call, in finishing order.
    std::vector<IconLoadResult> take_results();
    bool has_results() const;
    // Blocks until every job asked so far is answered or the timeout passes; true when idle (tests).
    bool wait_idle(std::chrono::milliseconds timeout) const;
};

// ---- Placing images ----

enum class IconPlacement : std::uint8_t { placed, atlas_full, unusable };

// Packs an image into the icon atlas with a one-texel gutter and uploads it. `unusable`: malformed,
// or too large for even an empty atlas (then treated as missing); `atlas_full`: no room left now.
std::pair<IconPlacement, std::uint32_t> place_icon(IconAtlas& atlas, gpu::Queue& queue, const IconImage& image);

// ---- The store ----

// The size of large icons (the shell's jumbo size).
inline constexpr std::uint32_t kLargeIconSize = 256;

struct LargeIcon {
    std::uint64_t texture_key = 0;
    std::optional<IconImage> image;  // none: the theme has no such icon
};

// Per key: the icon cache, the slot map and the loader. Key: a small value type with equality and
// `Hash` (files::IconKey with files::IconKeyHash in the program).
template <class Key, class Hash = std::hash<Key>>
struct IconStore {
    struct Entry {
        IconGlyph glyph = IconGlyph::file;
        bool pending = true;             // asked of the loader, not answered yet
        std::optional<IconImage> image;  // the theme's icon; none: the glyph stands in
    };

    std::function<IconRequest(const Key&)> describe;
    IconLoader loader;
    std::uint32_t icon_size = 16;  // pixels
    std::unordered_map<Key, Entry, Hash> cache;
    std::unordered_map<Key, std::uint32_t, Hash> slot_map;
    std::unordered_map<std::uint64_t, Key> tickets;
    std::uint64_t next_ticket = 1;
    std::array<std::optional<std::uint32_t>, 2> glyph_slots;
    std::array<std::optional<IconImage>, 2> glyph_images;
    bool atlas_stale = false;  // emptied before the next placement (the icon size changed)
    // Large icons: ticket → texture key, and the finished ones not yet taken.
    std::unordered_map<std::uint64_t, std::uint64_t> large_tickets;
    std::vector<LargeIcon> large_ready;

    explicit IconStore(std::function<IconRequest(const Key&)> describe_key, IconLoader icon_loader = IconLoader())
        : describe(std::move(describe_key)), loader(std::move(icon_loader)) {}

    // The slot of a key's icon in the icon atlas (for IconItem::slot); none before prepare_icons has
    // placed it.
    std::optional<std::uint32_t> slot_of(const Key& key) const {
        const auto it = slot_map.find(key);
        if (it == slot_map.end()) return std::nullopt;
        return it->second;
    }

    // Whether loaded icons wait to be placed: the drain after a wake requests a redraw then.
    bool has_news() const { return loader.has_results(); }

    // How many keys wait for the loader (small icons).
    std::size_t pending() const { return tickets.size(); }

    // Asks for a key's icon at `size` pixels (256 for the icon grid and the gallery) for a preview
    // texture under `texture_key`; the answer comes from take_large_icons in a later frame. The
    // caller keeps the texture key pending meanwhile and asks once per texture key.
    void request_large_icon(const Key& key, std::uint64_t texture_key, std::uint32_t size = kLargeIconSize) {
        IconRequest request = describe ? describe(key) : IconRequest{};
        const std::uint64_t ticket = next_ticket++;
        large_tickets.emplace(ticket, texture_key);
        loader.request({ticket, std::move(request.names), size});
    }

    // The large icons answered since the last call: upload each image as a preview texture under its
    // key and mark it ready; a key without image failed (no such icon), mark it failed.
    std::vector<LargeIcon> take_large_icons() {
        absorb_results();
        std::vector<LargeIcon> out;
        out.swap(large_ready);
        return out;
    }

    // Takes the loader's finished icons: small ones replace their glyphs at the next placement (true
    // when any did), large ones wait for take_large_icons.
    bool absorb_results() {
        bool updated = false;
        for (IconLoadResult& r : loader.take_results()) {
            if (const auto l = large_tickets.find(r.ticket); l != large_tickets.end()) {
                large_ready.push_back({l->second, std::move(r.image)});
                large_tickets.erase(l);
                continue;
            }
            const auto t = tickets.find(r.ticket);
            if (t == tickets.end()) continue;
            const Key key = t->second;
            tickets.erase(t);
            const auto e = cache.find(key);
            if (e == cache.end()) continue;
            e->second.pending = false;
            e->second.image = std::move(r.image);
            slot_map.erase(key);
            updated = true;
        }
        return updated;
    }

    // The pixel size icons are loaded at (16 × the UI scale, rounded). A change forgets every loaded
    // icon and slot; they are loaded again at the new size.
    void set_icon_size(std::uint32_t size) {
        if (size == 0 || size == icon_size) return;
        icon_size = size;
        cache.clear();
        slot_map.clear();
        tickets.clear();
        glyph_slots = {};
        glyph_images = {};
        atlas_stale = true;
    }
};

struct PrepareIconsResult {
    bool updated = false;     // loaded icons arrived and replaced their glyphs
    std::size_t pending = 0;  // keys still waiting for the loader
};

// Makes sure every wanted key has a slot in the icon atlas: takes the loader's finished icons,
// describes and requests keys seen for the first time, places loaded icons, and gives the rest the
// glyph of their kind. When the atlas is full it is emptied once and filled again from the first
// wanted key; keys that do not fit even then have no slot in this frame. Include the plain-folder
// key in `wanted` (it is always placed). UI thread; profiling span "prepare_icons".
template <class Key, class Hash>
PrepareIconsResult prepare_icons(IconStore<Key, Hash>& store, IconAtlas& atlas, gpu::Queue& queue,
                                 std::type_identity_t<std::span<const Key>> wanted) {
    platform::FnProfilerScope span("prepare_icons");
    PrepareIconsResult out;
    out.updated = store.absorb_results();
    auto empty_atlas = [&] {
        atlas.reset();
        store.slot_map.clear();
        store.glyph_slots = {};
    };
    if (store.atlas_stale) {
        empty_atlas();
        store.atlas_stale = false;
    }
    // One pass over the wanted keys; false when the atlas filled up.
    auto place_all = [&]() -> bool {
        for (const Key& key : wanted) {
            if (store.slot_map.contains(key)) continue;
            auto [it, fresh] = store.cache.try_emplace(key);
            typename IconStore<Key, Hash>::Entry& entry = it->second;
            if (fresh) {
                IconRequest request = store.describe ? store.describe(key) : IconRequest{};
                entry.glyph = request.glyph;
                const std::uint64_t ticket = store.next_ticket++;
                store.tickets.emplace(ticket, key);
                store.loader.request({ticket, std::move(request.names), store.icon_size});
            }
            if (entry.image) {
                const auto [how, slot] = place_icon(atlas, queue, *entry.image);
                if (how == IconPlacement::placed) {
                    store.slot_map.emplace(key, slot);
                    continue;
                }
                if (how == IconPlacement::atlas_full) return false;
                entry.image.reset();  // can never fit: treated as missing
            }
            const auto g = static_cast<std::size_t>(entry.glyph);
            if (!store.glyph_slots[g]) {
                if (!store.glyph_images[g]) {
                    store.glyph_images[g] = fallback_icon_image(entry.glyph, std::min(store.icon_size, kIconGlyphMaxSize));
                }
                const auto [how, slot] = place_icon(atlas, queue, *store.glyph_images[g]);
                if (how == IconPlacement::atlas_full) return false;
                if (how == IconPlacement::unusable) continue;
                store.glyph_slots[g] = slot;
            }
            store.slot_map.emplace(key, *store.glyph_slots[g]);
        }
        return true;
    };
    if (!place_all()) {
        empty_atlas();
        place_all();
    }
    out.pending = store.tickets.size();
    return out;
}

}  // namespace folvin::render
