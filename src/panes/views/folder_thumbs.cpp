/*
 * Finds the pictures inside folders and draws them as cards in the folder's icon. The folders in
 * view are listed as requests; a folder the cache lacks gets an entry and a background scan, and
 * one with known images yields the thumbnails worth loading. A scan thread reads the folder and
 * sends its result as a message, and ingesting that message fills the cache entry. The cache has
 * no lock: scan jobs do not touch it, and results reach it only through that message. Wheel steps
 * change a rotation offset, which both the choice of images to load and the drawing read.
 */
#include "panes/views/folder_thumbs.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "panes/pane_hit.h"
#include "panes/views/gallery.h"
#include "panes/views/icon_grid.h"
#include "platform/dir_reader.h"
#include "platform/thread_name.h"
#include "settings/settings_values.h"
#include "ui/draw_primitives.h"

namespace folvin::panes {

namespace fs = std::filesystem;

// An unknown folder, one still being scanned and one without images all give an empty span. The
// span points into the cache entry, so it must not be kept across an ingest for the same folder.
std::span<const fs::path> folder_thumb_lookup(const FolderThumbCache& cache, std::string_view folder) {
    const auto it = cache.find(path_key(folder));
    if (it == cache.end() || it->second.kind != FolderThumbState::Kind::images) return {};
    return it->second.images;
}

// Returns full paths sorted by name. A folder that cannot be opened gives an empty list, the same
// as one without pictures.
std::vector<fs::path> scan_folder_images(const fs::path& folder, const ImageNameTest& is_image) {
    std::vector<fs::path> out;
    auto reader = platform::open_dir(folder);
    if (!reader) return out;
    const bool hidden = settings::SHOW_HIDDEN.load(std::memory_order_relaxed);
    // The whole folder is read: the first 500 by name may be anywhere in its order. Only the 500
    // first names seen so far are kept, trimmed whenever twice as many have gathered.
    std::vector<std::string> names;
    // Needs more than kFolderThumbMaxImages names, which both callers check. nth_element moves the
    // smallest names to the front without sorting them, which is cheaper than a full sort at each
    // trim. With 2300 pictures it runs at 1000 gathered names, twice more as the list refills, and
    // once at the end to cut 800 down to 500.
    const auto keep_first = [&names] {
        std::nth_element(names.begin(), names.begin() + kFolderThumbMaxImages, names.end());
        names.resize(kFolderThumbMaxImages);
    };
    while (const auto rec = reader->next()) {
        // Folders, and devices, sockets and FIFOs (never read for a picture), are no images.
        if (rec->type == platform::RecordType::folder || rec->type == platform::RecordType::other) continue;
        if (!hidden && rec->name.starts_with('.')) continue;
        // The name test comes before the metadata query, so the query is spent only on names that
        // look like pictures. Without a test, nothing is kept.
        if (!is_image || !is_image(rec->name)) continue;
        if (rec->type == platform::RecordType::unknown) {
            // Without a type from the listing, one metadata query tells them apart.
            const auto st = platform::stat_record(reader->fd, std::string(rec->name).c_str());
            // A name whose query fails is kept; only a positive answer excludes it.
            if (st && (st->is_dir || st->is_special)) continue;
        }
        names.emplace_back(rec->name);
        if (names.size() >= 2 * kFolderThumbMaxImages) keep_first();
    }
    if (names.size() > kFolderThumbMaxImages) keep_first();
    // The trims leave the names unordered. This order compares bytes, so "img10" comes before
    // "img9", and it fixes which picture each index means.
    std::sort(names.begin(), names.end());
    out.reserve(names.size());
    for (const std::string& name : names) out.push_back(folder / fs::path(name));
    return out;
}

namespace {

// A few named threads that take scans from a queue, newest first: the folders just scrolled into view
// are scanned before those already scrolled past.
struct ScanPool {
    static constexpr std::size_t kThreads = 2;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> jobs;
    std::size_t threads = 0;

    // Threads start on demand, up to kThreads, and stay for later jobs.
    void push(std::function<void()> job) {
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
            // The count rises only when a thread really started, so after a failure the job stays
            // queued and the next push tries again. The new thread needs the same mutex and so
            // waits until this block ends.
            if (threads < kThreads && platform::spawn_named_thread("folder-thumb-scan", [this] { run(); })) ++threads;
        }
        // Notified after the lock is released, so the woken thread does not at once block on it.
        ready.notify_one();
    }

    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                // The condition covers spurious wake-ups, and jobs queued before the thread began
                // to wait.
                ready.wait(lock, [this] { return !jobs.empty(); });
                // Taking from the back, where push adds, is what makes the newest job run first.
                job = std::move(jobs.back());
                jobs.pop_back();
            }
            // Runs with the mutex released; otherwise a slow folder would hold up push and the
            // other thread.
            job();
        }
    }
};

ScanPool& scan_pool() {
    // Never destroyed: its threads wait on it for the whole run of the program.
    static ScanPool* pool = new ScanPool;
    return *pool;
}

}  // namespace

// Gives one stamp per image at the same index. A file that cannot be queried gets an empty stamp
// rather than being skipped, which would shift those after it.
std::vector<files::FileStamp> stamp_folder_images(std::span<const fs::path> images) {
    std::vector<files::FileStamp> out;
    out.reserve(images.size());
    for (const fs::path& p : images) {
        const auto st = platform::stat_path(p);
        out.push_back(st ? files::FileStamp{st->size, files::filetime_from_unix(st->mtime_sec, st->mtime_nsec)}
                         : files::FileStamp{});
    }
    return out;
}

void spawn_folder_thumb_scan(fs::path folder, ImageNameTest is_image, files::Sender<FolderThumbMessage> sender,
                             files::WakeFn wake) {
    // The job is held in a std::function, so everything captured must be copyable. It moves its
    // captures out when it runs, hence mutable, and can run only once.
    scan_pool().push([folder = std::move(folder), is_image = std::move(is_image), sender = std::move(sender),
                      wake = std::move(wake)]() mutable {
        std::vector<fs::path> images = scan_folder_images(folder, is_image);
        std::vector<files::FileStamp> stamps = stamp_folder_images(images);
        // The receiver is woken only once the message has been accepted.
        if (sender.send(FolderThumbMessage{std::move(folder), std::move(images), std::move(stamps)}) && wake) wake();
    });
}

void ingest_folder_thumb(FolderThumbCache& cache, FolderThumbMessage msg) {
    FolderThumbState& s = cache[path_key(msg.folder)];
    // An empty result is recorded too, so that request_folder_thumbs finds the entry and does not
    // scan the folder again.
    if (msg.images.empty()) {
        s.kind = FolderThumbState::Kind::none;
        s.images.clear();
        s.stamps.clear();
    } else {
        s.kind = FolderThumbState::Kind::images;
        s.images = std::move(msg.images);
        s.stamps = std::move(msg.stamps);
        // Keeps both lists the same length, filling up with empty stamps if the message brought
        // fewer.
        s.stamps.resize(s.images.size());
    }
}

// Up to three indices from the offset on, wrapping round: 5 images at offset 4 give 4, 0, 1. For a
// count of 0 the loop does not run, so there is no division by zero.
std::vector<std::size_t> rotate_folder_thumbs(std::size_t count, std::uint64_t offset) {
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < std::min<std::size_t>(count, 3); ++k)
        out.push_back(static_cast<std::size_t>((offset + k) % count));
    return out;
}

// Tells which images to load, the one shown first. For 10 images at offset 0 under the pointer
// these are 0, 1, 2, 3, 4, 9, 8.
std::vector<std::size_t> folder_thumb_wanted(std::size_t count, std::uint64_t offset, bool hovered) {
    if (!hovered) return rotate_folder_thumbs(count, offset);
    // The image shown, the next four and the two before it: the wheel steps either way.
    std::vector<std::size_t> out;
    if (count == 0) return out;
    const std::uint64_t n = count, o = offset % count;
    const std::int64_t steps[] = {0, 1, 2, 3, 4, -1, -2};
    for (std::int64_t d : steps) {
        const std::int64_t m = static_cast<std::int64_t>(n);
        // In C++ the remainder of a negative number is negative or zero: −1 % 10 is −1, and adding
        // 10 before the second remainder gives 9.
        const auto i = static_cast<std::size_t>(((static_cast<std::int64_t>(o) + d) % m + m) % m);
        // In a small folder the steps wrap onto the same images; 3 images at offset 1 give just 1,
        // 2, 0.
        if (std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
    }
    return out;
}

// Keeps the old offset for the cross-fade and starts it at 1. With 5 images at offset 0, a step up
// leads to 4 and a step down to 1.
void step_folder_thumb(FolderThumbRotation& rotation, std::size_t count, std::int32_t direction) {
    if (count == 0 || direction == 0) return;
    rotation.previous = rotation.offset;
    const std::uint64_t n = count;
    // The stored offset may come from a folder with more images, so it is brought into range
    // first.
    const std::uint64_t o = rotation.offset % n;
    // offset − d (mod count): up (d = 1) goes back one image, down forward one.
    rotation.offset = direction > 0 ? (o + n - 1) % n : (o + 1) % n;
    rotation.transition = 1;
}

// Runs evenly from 1 to 0 in 0.16 s; a step of 0.04 s takes 1 to 0.75. The step that reaches 0
// already returns false.
bool fade_folder_thumb(FolderThumbRotation& rotation, float dt) {
    if (!(rotation.transition > 0.0f)) return false;
    rotation.transition = std::max(rotation.transition - dt / 0.16f, 0.0f);
    return rotation.transition > 0.0f;
}

namespace {

// The row's entry when it is a plain folder.
const files::FileEntry* folder_row(const Tab& tab, std::size_t row) {
    // A row index can be past the end of the rows; such a row counts as no folder.
    if (row >= tab.rows.size()) return nullptr;
    const files::FileEntry& e = tab.entries[tab.rows[row].entry];
    return is_plain_folder(e) ? &e : nullptr;
}

void request_row(std::vector<FolderThumbRequest>& out, const Tab& tab, std::size_t row) {
    const files::FileEntry* e = folder_row(tab, row);
    if (!e) return;
    // The tab has a single rotation, which belongs to the hovered folder; the other folders start
    // at their first image.
    const bool hovered = tab.hovered_row && *tab.hovered_row == row;
    out.push_back({fs::path(files::path_bytes(*e)), hovered ? tab.folder_thumb.offset : 0, hovered});
}

}  // namespace

std::vector<FolderThumbRequest> folder_thumb_requests(const PaneNode& root, std::span<const LeafRect> leaves) {
    std::vector<FolderThumbRequest> out;
    for (const LeafRect& r : leaves) {
        const PaneLeaf* leaf = root.find_leaf(r.id);
        // The range check on active has to come before active_tab() is called.
        if (!leaf || leaf->active >= leaf->tabs.size() || is_lone_welcome(leaf->tabs)) continue;
        const Tab& tab = leaf->active_tab();
        if (tab.location.empty() || tab.missing || is_welcome_location(tab.location)) continue;
        const auto [m, c] = leaf_content(*leaf, r.w, r.h);
        const float top = m.strip_height + m.nav_height + 4 * settings::SPACING.load(std::memory_order_relaxed);
        if (tab.view_mode == ViewMode::icon_grid && tab.zoom_level >= 1) {
            const auto [first, end] = icon_grid_visible_range(tab.list_scroll, c.h, c.bottom_reserve, c.w,
                                                              tab.zoom_shown, tab.rows.size(), top);
            for (std::size_t i = first; i < end; ++i) request_row(out, tab, i);
        } else if (tab.view_mode == ViewMode::gallery && std::fabs(tab.gallery_shown - tab.gallery_target) <= 0.02f) {
            // The current folder goes first and may come up again in the filmstrip. That starts no
            // second scan, because the first request has already made the cache entry.
            if (const auto current = gallery_current(tab)) request_row(out, tab, *current);
            const GalleryLayout l = gallery_layout(tab, 0, 0, r.w, r.h, c.bottom_reserve);
            const auto [first, end] = filmstrip_range_for_layout(l, tab.rows.size(), tab.gallery_shown);
            for (std::size_t i = first; i < end; ++i) request_row(out, tab, i);
        }
        // Separate from the branches above, since an icon grid can show its rows and the detail
        // panel at once. The panel has a hover flag of its own and does not go by hovered_row.
        if ((tab.view_mode == ViewMode::details || tab.view_mode == ViewMode::icon_grid) && !tab.detail_hidden) {
            if (const auto e = tab.focused_entry_index(); e && is_plain_folder(tab.entries[*e])) {
                const bool hovered = tab.folder_thumb_hovered;
                out.push_back({fs::path(files::path_bytes(tab.entries[*e])), hovered ? tab.folder_thumb.offset : 0,
                               hovered});
            }
        }
    }
    return out;
}

// Starts at most one scan per uncached folder and returns the images to load for folders already
// scanned, in request order.
std::vector<FolderThumbImage> request_folder_thumbs(FolderThumbCache& cache, std::span<const FolderThumbRequest> requests,
                                                    const std::function<void(const fs::path&)>& start_scan) {
    std::vector<FolderThumbImage> wanted;
    for (const FolderThumbRequest& r : requests) {
        const std::string key = path_key(r.folder);
        auto it = cache.find(key);
        if (it == cache.end()) {
            // The entry is made at once, before any result, so the same folder requested again in
            // this or a later call finds it and starts no further scan.
            cache.emplace(key, FolderThumbState{});
            if (start_scan) start_scan(fs::path(key));
            continue;
        }
        // Folders still waiting for their scan and those without pictures have nothing to load.
        if (it->second.kind != FolderThumbState::Kind::images) continue;
        const auto& images = it->second.images;
        const auto& stamps = it->second.stamps;
        for (std::size_t i : folder_thumb_wanted(images.size(), r.offset, r.hovered))
            wanted.push_back(FolderThumbImage{images[i], i < stamps.size() ? stamps[i] : files::FileStamp{}});
    }
    return wanted;
}

// Finds the folder the wheel should turn through, with its image count. The first leaf that
// qualifies wins.
std::optional<FolderThumbTarget> find_folder_thumb_scroll_target(const PaneNode& root, const FolderThumbCache& cache) {
    std::optional<FolderThumbTarget> found;
    root.for_each_leaf([&](const PaneLeaf& leaf) {
        // The walk goes on through the remaining leaves, so later ones are skipped once a target
        // is found.
        if (found || leaf.active >= leaf.tabs.size()) return;
        const Tab& tab = leaf.active_tab();
        const files::FileEntry* e = nullptr;
        if ((tab.view_mode == ViewMode::icon_grid || tab.view_mode == ViewMode::gallery) && tab.hovered_row)
            e = folder_row(tab, *tab.hovered_row);
        // The detail panel is asked only when the hovered row gave no folder.
        if (!e && (tab.view_mode == ViewMode::details || tab.view_mode == ViewMode::icon_grid) && !tab.detail_hidden &&
            tab.folder_thumb_hovered)
            if (const auto i = tab.focused_entry_index(); i && is_plain_folder(tab.entries[*i])) e = &tab.entries[*i];
        if (!e) return;
        const auto images = folder_thumb_lookup(cache, files::path_bytes(*e));
        // A single image leaves nothing to step to, so such a folder is no target.
        if (images.size() > 1) found = FolderThumbTarget{leaf.id, images.size()};
    });
    return found;
}

namespace {

using ui::PackedColor;

constexpr PackedColor kPaper = settings::rgba(0xF4, 0xF4, 0xF6, 0xFF);

PackedColor with_alpha(PackedColor c, float a) { return ui::scale_alpha(c, a); }

// A paper card of side c at (left, top) with the image covering its inside, or a placeholder.
void draw_card(ui::FrameBuilder& builder, const FolderThumbDraw& f, const settings::ThemeColors& theme, float left,
               float top, float c, float rc, std::size_t image) {
    ui::push_rect(builder.layer(0), left, top, c, c, with_alpha(kPaper, f.alpha), rc);
    // The paper border is 5% of the side but at least 1 px: a card of 50 has a border of 2.5 and
    // an image area of 45.
    const float inset = std::max(0.05f * c, 1.0f);
    const Rect inner{left + inset, top + inset, c - 2 * inset, c - 2 * inset};
    std::optional<ViewImage> thumb;
    if (f.services && f.services->thumbnail && image < f.images.size())
        thumb = f.services->thumbnail(f.images[image].native());
    // A picture whose thumbnail is not available still gets its card, with a half-transparent fill
    // in its place.
    if (thumb)
        push_image_cover(builder, *thumb, inner, f.alpha);
    else
        ui::push_rect(builder.layer(0), inner.x, inner.y, inner.w, inner.h, with_alpha(theme[7], 0.5f * f.alpha), rc);
}

std::optional<ViewImage> image_thumb(const FolderThumbDraw& f, std::size_t index) {
    if (!f.services || !f.services->thumbnail || index >= f.images.size()) return std::nullopt;
    return f.services->thumbnail(f.images[index].native());
}

}  // namespace

// Paints from back to front: the folder's back, the cards, the front that covers their lower ends,
// then the large hover image. Measures are mostly fractions of s, with pixel minimums so that thin
// parts do not vanish at small sizes.
void draw_folder_thumb(ui::FrameBuilder& builder, float x, float y, float s, const FolderThumbDraw& f,
                       const settings::ThemeColors& theme) {
    if (!(s > 0.0f)) return;
    const float a = f.alpha;
    const PackedColor folder = theme[5];
    const PackedColor dark = settings::scale_rgb(folder, 0.72f);
    const PackedColor light = settings::scale_rgb(folder, 1.16f);
    const float cx = x + s / 2;
    const float l = std::round(0.04f * s);
    const float left = std::round(x + l);
    const float w = s - 2 * l;
    const float r = std::max(0.07f * s, 2.0f);
    const float rc = std::max(0.03f * s, 1.0f);
    const std::size_t count = f.images.size();
    // Hover mode needs at least one image; the remainders by count in step 4 rely on this.
    const bool hover_mode = f.hover && count > 0;

    // 1. Tab and back.
    ui::push_rect(builder.layer(0), left, std::round(y + 0.16f * s), 0.42f * w, 0.13f * s, with_alpha(dark, a), r);
    ui::push_rect(builder.layer(0), left, std::round(y + 0.27f * s), w, std::max(0.66f * s, 1.0f), with_alpha(dark, a), r);

    // 2. Cards.
    if (count > 0) {
        const std::vector<std::size_t> idx = rotate_folder_thumbs(count, f.rotation.offset);
        const auto back_card = [&](std::size_t image, float offset) {
            // For s = 100 the card is about 50 wide and runs from 9 to 59, and the front, starting
            // at 52, hides its lower end.
            const float c = 0.54f * 0.92f * s;
            draw_card(builder, f, theme, std::round(cx + offset * s - c / 2), std::round(y + 0.09f * s), c, rc, image);
        };
        const auto front_card = [&](std::size_t image, float offset) {
            const float c = 0.54f * 1.04f * s;
            draw_card(builder, f, theme, std::round(cx + offset * s - c / 2), std::round(y + 0.075f * s), c, rc, image);
        };
        // Outside hover mode the image at the offset is drawn last, so it lies over its two
        // neighbours. Two images are set side by side at equal size.
        if (!hover_mode) {
            if (count == 1) {
                front_card(idx[0], 0);
            } else if (count == 2) {
                back_card(idx[0], -0.18f);
                back_card(idx[1], 0.18f);
            } else {
                back_card(idx[1], -0.22f);
                back_card(idx[2], 0.22f);
                front_card(idx[0], 0);
            }
        } else if (count == 2) {
            back_card(idx[1], -0.3f);
        } else if (count >= 3) {
            back_card(idx[1], -0.3f);
            back_card(idx[2], 0.3f);
        }
    }

    // 3. Front with its highlight line.
    const float t = y + (count > 0 ? 0.52f : 0.33f) * s;
    ui::push_rect(builder.layer(0), left, std::round(t), w, std::max(y + 0.93f * s - t, 1.0f), with_alpha(folder, a), r);
    ui::push_rect(builder.layer(0), left, std::round(t), w, std::max(0.012f * s, 1.0f), with_alpha(light, a), 0);

    // 4. Hover mode: one image large, with its counter and position bar.
    if (!hover_mode) return;
    const float e = 0.68f * s;
    const float ex = std::round(cx - e / 2), ey = std::round(y + 0.02f * s);
    // One pixel larger on each side than the paper above it, which leaves a dark outline.
    ui::push_rect(builder.layer(0), ex - 1, ey - 1, e + 2, e + 2, with_alpha(settings::scale_rgb(dark, 0.45f), a), rc + 1);
    ui::push_rect(builder.layer(0), ex, ey, e, e, with_alpha(kPaper, a), rc);
    const float inset = std::max(0.045f * e, 1.0f);
    const Rect inner{ex + inset, ey + inset, e - 2 * inset, e - 2 * inset};
    // The offsets are not tied to this count, so both are reduced here before being used as
    // indices.
    const std::size_t current = static_cast<std::size_t>(f.rotation.offset % count);
    const std::size_t previous = static_cast<std::size_t>(f.rotation.previous % count);
    const auto now = image_thumb(f, current);
    const auto before = previous != current && f.rotation.transition > 0.0f ? image_thumb(f, previous) : std::nullopt;
    bool drawn = false;
    // With the transition at 0.25 the old image has 25% of the opacity and the new one 75%. If
    // just one of the two thumbnails is there, it is drawn at full strength instead of fading
    // against nothing.
    if (before && now) {
        push_image_cover(builder, *before, inner, a * f.rotation.transition);
        push_image_cover(builder, *now, inner, a * (1 - f.rotation.transition));
        drawn = true;
    } else if (now) {
        push_image_cover(builder, *now, inner, a);
        drawn = true;
    } else if (before) {
        push_image_cover(builder, *before, inner, a);
        drawn = true;
    }
    // Without a picture, a counter and a position bar would have nothing to refer to.
    if (!drawn) return;
    const float fs = settings::FONT_SIZE.load(std::memory_order_relaxed);
    if (s >= 96 && count > 1 && f.labels && f.labels->digits && f.labels->slash) {
        // Counts from 1, so index 2 of 12 reads "3/12".
        const std::string text = std::to_string(current + 1) + "/" + std::to_string(count);
        const float dw = render::measure_digits(text, *f.labels->digits, *f.labels->slash);
        const float bw = 0.9f * fs + dw, bh = 1.1f * fs;
        const float top = std::round(y + 0.02f * s + e + 0.012f * s);
        ui::push_rect(builder.layer(0), cx - bw / 2, top, bw, bh, with_alpha(settings::rgba(0, 0, 0, 0xB0), a), bh / 2);
        render::draw_digits(builder.layer(0).glyphs, text, cx - dw / 2, top + 0.55f * fs + 0.34f * fs, {1, 1, 1, a},
                            f.font_px, *f.labels->digits, *f.labels->slash);
    }
    if (count >= 4) {
        const float track = 0.6f * e;
        const float h = std::max(0.016f * s, 2.0f);
        // The folder ends at 0.93 s, and the bar sits 0.01 s above that edge.
        const float top = y + 0.93f * s - h - 0.01f * s;
        const float tl = cx - track / 2;
        ui::push_rect(builder.layer(0), tl, top, track, h, with_alpha(settings::rgba(0, 0, 0, 0x80), a), h / 2);
        // The thumb covers three images' share of the track, but at least 1.5 times its height.
        // For s = 200 the track is 81.6: 12 images give 20.4, and 100 images would give 2.4 and so
        // get 4.8.
        const float thumb = std::min(std::max(3.0f / static_cast<float>(count) * track, 1.5f * h), track);
        // Index 0 puts the thumb at the left end and the last index at the right end. The divisor
        // is at least 3 here, as count is 4 or more.
        const float tx =
            std::round(tl + (track - thumb) * static_cast<float>(current) / static_cast<float>(count - 1));
        ui::push_rect(builder.layer(0), tx, top, thumb, h, with_alpha(settings::rgba(255, 255, 255, 255), a), h / 2);
    }
}

}  // namespace folvin::panes
