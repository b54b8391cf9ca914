/*
 * Keeps track of which decoded previews exist, which are on their way and which version of a file
 * is shown, and moves them from request to screen. A path has a base key, and each stamped version
 * of the file has its own key; `shown` maps the first to the second. start_decodes turns a frame's
 * requests into pool jobs, the jobs send results through channels, drain_preview_channels parks
 * them, and the two ingest functions store them where the lookups find them. Jobs work on copies
 * and never touch the caches, which change only in the functions called with the state.
 */
#include "preview/preview_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "preview/decode_pool.h"
#include "preview/file_kinds.h"
#include "preview/image_decode.h"
#include "preview/pdf_decode.h"
#include "preview/text_decode.h"
#include "preview/texture_keys.h"

namespace folvin::preview {

// Clearing a string alone leaves its characters in the buffer. explicit_bzero is used because a
// plain memset before the buffer's release may be optimised away, and it must run while size()
// still tells the length.
void wipe_secret(std::string& s) {
    if (!s.empty()) explicit_bzero(s.data(), s.size());
    s.clear();
}

// ---- Versions ----

void FailedKeys::insert(std::uint64_t key) {
    // A key that failed before is not queued again and keeps its age.
    if (!keys.insert(key).second) return;
    order.push_back(key);
    // The oldest failures are forgotten beyond the limit, and a forgotten key may be decoded again
    // when next requested.
    while (order.size() > kFailedKeysMax) {
        keys.erase(order.front());
        order.pop_front();
    }
}

std::optional<std::uint64_t> ShownVersions::of(std::uint64_t base) const {
    const auto it = by_base.find(base);
    if (it == by_base.end()) return std::nullopt;
    return it->second;
}

// The first version to arrive is shown even if nobody asks for it now; a later one replaces it
// only while asked for. With base 10 showing 101, an asked 102 takes its place and 101 is returned
// for the caller to discard. An unasked 102 changes nothing and returns nothing.
std::optional<std::uint64_t> ShownVersions::arrived(std::uint64_t base, std::uint64_t key,
                                                    const std::unordered_set<std::uint64_t>& asked) {
    const auto [it, inserted] = by_base.try_emplace(base, key);
    if (inserted || it->second == key || !asked.contains(key)) return std::nullopt;
    return std::exchange(it->second, key);
}

// Removing a version that is not the shown one must leave the mapping alone, or evicting an old
// version would hide the newer one.
void ShownVersions::gone(std::uint64_t base, std::uint64_t key) {
    const auto it = by_base.find(base);
    if (it != by_base.end() && it->second == key) by_base.erase(it);
}

// When the asked version fails, an older one still on screen is taken down too, since it no longer
// matches the file. A late failure of a version neither shown nor asked for has no effect.
void ShownVersions::failed(std::uint64_t base, std::uint64_t key, const std::unordered_set<std::uint64_t>& asked) {
    const auto it = by_base.find(base);
    if (it != by_base.end() && (it->second == key || asked.contains(key))) by_base.erase(it);
}

// ---- PreviewCache ----

void PreviewCache::mark_ready(std::uint64_t key, std::uint32_t width, std::uint32_t height, std::uint64_t base) {
    // A base of 0 means the key has no separate version and serves as its own base.
    if (base == 0) base = key;
    pending.erase(key);
    failed.erase(key);
    sizes[key] = LoadedTexture{width, height, base};
    // The version replaced here keeps its entry in `sizes`; it leaves when an upload reports it
    // evicted, or when it fails. Until then a request for it can be met without decoding.
    shown.arrived(base, key, asked);
}

// The base is read from the size entry, so the shown mapping has to be settled before that entry
// is erased.
void PreviewCache::forget(std::uint64_t key) {
    const auto it = sizes.find(key);
    if (it == sizes.end()) return;
    shown.gone(it->second.base, key);
    sizes.erase(it);
}

void PreviewCache::mark_failed(std::uint64_t key, std::uint64_t base) {
    if (base == 0) base = key;
    pending.erase(key);
    // forget only takes the key down where it was itself loaded; the shown.failed call below also
    // takes down an older version when the failed one is asked for.
    forget(key);
    failed.insert(key);
    shown.failed(base, key, asked);
}

// The size is that of the shown version, which may be older than the one now requested.
std::optional<TextureSize> PreviewCache::size_of(std::uint64_t base) const {
    const std::optional<std::uint64_t> key = shown.of(base);
    if (!key) return std::nullopt;
    const auto it = sizes.find(*key);
    if (it == sizes.end()) return std::nullopt;
    return TextureSize{it->second.width, it->second.height};
}

void PreviewCache::give_pdf_password(std::uint64_t doc_key, std::string password) {
    auto it = pdf_passwords.find(doc_key);
    if (it != pdf_passwords.end()) {
        // The old password is overwritten before the assignment, which could release its buffer
        // with the characters still in it.
        if (auto* given = std::get_if<PdfPasswordGiven>(&it->second)) wipe_secret(given->password);
        it->second = PdfPasswordGiven{std::move(password)};
    } else {
        pdf_passwords.emplace(doc_key, PdfPasswordGiven{std::move(password)});
    }
    // Jobs carry the attempt number they started with, and drain_preview_channels compares it.
    // Without a password a job carries 0; the first password makes the count 1, so a late "needs
    // password" from attempt 0 cannot discard it.
    ++pdf_attempts[doc_key];
}

bool PreviewCache::pdf_password_needed(std::uint64_t doc_key) const {
    const auto it = pdf_passwords.find(doc_key);
    return it != pdf_passwords.end() && std::holds_alternative<PdfPasswordNeeded>(it->second);
}

// ---- PreviewState ----

PreviewState::PreviewState() = default;
PreviewState::PreviewState(PreviewState&&) noexcept = default;
PreviewState& PreviewState::operator=(PreviewState&&) noexcept = default;

// Two places can still hold a password in clear: those given for documents, and the text in an
// open prompt.
PreviewState::~PreviewState() {
    for (auto& [key, state] : cache.pdf_passwords)
        if (auto* given = std::get_if<PdfPasswordGiven>(&state)) wipe_secret(given->password);
    if (password_prompt) wipe_secret(password_prompt->field.text);
}

PreviewState PreviewState::make(files::WakeFn wake, std::shared_ptr<DecodePool> pool) {
    PreviewState s;
    s.wake = std::move(wake);
    // The set is shared with each submitted job, so it outlives the state for jobs still queued.
    s.wanted = std::make_shared<WantedKeys>();
    s.pool = pool ? std::move(pool) : shared_decode_pool();
    return s;
}

// ---- Requests ----

void request_thumbnail(FrameRequests& requests, const std::filesystem::path& path, const FileStamp& stamp) {
    // A file that is neither image nor PDF adds nothing, and a PDF is represented by its page 0.
    // Repeated requests are not filtered here; start_decodes catches them through the pending set.
    if (is_image_file(path)) {
        requests.images.push_back(ImageRequest{path, thumb_key(path), kThumbSize, stamp});
    } else if (is_pdf_file(path)) {
        requests.pdf_pages.push_back(PdfPageRequest{path, pdf_thumb_key(path), 0, kThumbSize, stamp});
    }
}

namespace {

// The state's decode pool (the program's, for a state made without PreviewState::make).
DecodePool& pool_of(PreviewState& state) {
    if (!state.pool) state.pool = shared_decode_pool();
    return *state.pool;
}

// Queues a job with the state's channel senders and wake function. A job wakes the window only for a
// result it handed over: one nobody takes any more (the window's state is gone) wakes nobody.
void submit(PreviewState& state, std::uint64_t key, std::function<void(const MemoryGate&)> run,
            std::function<void()> drop) {
    pool_of(state).submit(DecodeJob{key, state.wanted, std::move(run), std::move(drop)});
}

}  // namespace

void spawn_image_preview_decode(PreviewState& state, std::uint64_t key, std::filesystem::path path, std::uint32_t size,
                                std::uint64_t base) {
    // The jobs hold copies of the sender, the wake function and the path and no reference to the
    // state, which may be moved or destroyed while they wait. Both `run` and `drop` send a result,
    // because the key stays pending until one comes back.
    auto tx = state.results.sender();
    const files::WakeFn wake = state.wake;
    auto run = [tx, wake, key, path, size, base](const MemoryGate& gate) {
        PreviewResult r;
        r.path = path;
        r.key = key;
        r.base = base;
        // Any error other than a cancellation sends a result without pixels, which
        // ingest_decoded_images records as a failure so that it is not retried each frame.
        if (DecodeOutcome img = decode_image_file(path, size, {}, gate)) {
            r.width = img->width;
            r.height = img->height;
            r.pixels = std::move(img->rgba);
        } else if (img.error() == DecodeFailure::cancelled) {
            // Given up while it waited for memory: asked again when a frame wants it.
            r.dropped = true;
        }
        if (tx.send(std::move(r)) && wake) wake();
    };
    auto drop = [tx, wake, key, path, base] {
        PreviewResult r;
        r.path = path;
        r.key = key;
        r.base = base;
        r.dropped = true;
        if (tx.send(std::move(r)) && wake) wake();
    };
    submit(state, key, std::move(run), std::move(drop));
}

void spawn_text_preview_decode(PreviewState& state, std::uint64_t key, std::filesystem::path path,
                               std::optional<TextResume> resume, std::uint64_t base) {
    auto tx = state.text_results.sender();
    const files::WakeFn wake = state.wake;
    auto run = [tx, wake, key, path, resume, base](const MemoryGate&) {
        TextPreviewResult r = text_preview_decode(key, path, resume);
        r.base = base;
        if (tx.send(std::move(r)) && wake) wake();
    };
    auto drop = [tx, wake, key, path, resume, base] {
        TextPreviewResult r;
        r.path = path;
        r.key = key;
        r.base = base;
        // A dropped continuation has to name its offset: ingest_text_previews uses it to find the
        // entry that is waiting, and takes 0 as the first part of a file.
        r.start_offset = resume ? resume->offset : 0;
        r.dropped = true;
        if (tx.send(std::move(r)) && wake) wake();
    };
    submit(state, key, std::move(run), std::move(drop));
}

void spawn_pdf_preview_decode(PreviewState& state, const PdfPageRequest& request, std::optional<std::string> password,
                              std::uint32_t attempt, std::uint64_t base) {
    auto tx = state.results.sender();
    const files::WakeFn wake = state.wake;
    // Both closures, and any copies std::function makes of them, share this one string, so wiping
    // it in either leaves no second copy in the job.
    auto secret = std::make_shared<std::optional<std::string>>(std::move(password));
    auto run = [tx, wake, request, secret, attempt, base](const MemoryGate& gate) {
        PreviewResult r;
        r.path = request.path;
        r.key = request.key;
        r.base = base;
        r.attempt = attempt;
        // The page's raster and its converted copy at most.
        if (gate && !gate(std::uint64_t{request.size} * request.size * 4 * 2)) {
            // A page of 2048 px asks the gate for 2048 · 2048 · 4 · 2 = 33,554,432 bytes. When
            // that is refused, the result counts as dropped and not as failed, so a later frame
            // can ask again.
            if (*secret) wipe_secret(**secret);
            r.dropped = true;
            if (tx.send(std::move(r)) && wake) wake();
            return;
        }
        PdfRender page = render_pdf_file(request.path, *secret, request.size, request.page);
        // Rendering is the password's last use in the job, so it is wiped before the result is
        // sent.
        if (*secret) wipe_secret(**secret);
        r.needs_password = page.needs_password;
        if (page.pixels) {
            r.pixels = std::move(page.pixels);
            r.width = page.width;
            r.height = page.height;
            r.page_count = page.page_count;
        }
        if (tx.send(std::move(r)) && wake) wake();
    };
    auto drop = [tx, wake, request, secret, attempt, base] {
        if (*secret) wipe_secret(**secret);
        PreviewResult r;
        r.path = request.path;
        r.key = request.key;
        r.base = base;
        r.attempt = attempt;
        r.dropped = true;
        if (tx.send(std::move(r)) && wake) wake();
    };
    submit(state, request.key, std::move(run), std::move(drop));
}

namespace {

// What a request finds of its version: a path's key shows its asked version once that is in, and
// nothing once that failed. A request without a stamp (a folder thumbnail's picture, a row whose
// metadata is not read yet) takes whatever version is shown. True when a decode is to start.
bool wants_decode(PreviewCache& cache, std::uint64_t base, std::uint64_t key, bool stamped) {
    // Checked before the key itself, so that a request without a stamp does not start a second
    // decode of a file already on screen under a stamped key.
    if (!stamped && cache.loaded(base)) return false;
    // A version still loaded is shown again without decoding. If 101 and 102 are both in `sizes`
    // and the file returns to the stamp of 101, the base switches back at once.
    if (cache.sizes.contains(key)) {
        cache.shown.by_base[base] = key;
        return false;
    }
    if (cache.failed.contains(key)) {
        // A known failure also takes down whatever older version the base still shows.
        cache.shown.by_base.erase(base);
        return false;
    }
    return !cache.pending.contains(key);
}

}  // namespace

std::size_t start_decodes(PreviewState& state, const FrameRequests& requests) {
    // The frame's keys are published first: a job picked up at once must find its key wanted.
    std::unordered_set<std::uint64_t> wanted;
    wanted.reserve(requests.images.size() + requests.texts.size() + requests.pdf_pages.size());
    for (const ImageRequest& r : requests.images) wanted.insert(stamped_key(r.key, r.stamp));
    for (const TextRequest& r : requests.texts) wanted.insert(stamped_key(r.key, r.stamp));
    for (const PdfPageRequest& r : requests.pdf_pages) wanted.insert(stamped_key(r.key, r.stamp));
    PreviewCache& cache = state.cache;
    // A copy, made before the set is moved into publish. The cache needs it later to judge which
    // arriving versions are still asked for.
    cache.asked = wanted;
    if (state.wanted) state.wanted->publish(std::move(wanted));

    std::size_t started = 0;
    for (const ImageRequest& r : requests.images) {
        const std::uint64_t key = stamped_key(r.key, r.stamp);
        // A default FileStamp counts as no stamp.
        if (!wants_decode(cache, r.key, key, r.stamp != FileStamp{})) continue;
        // The key is marked before the job starts, so a second request for it in this frame or the
        // next finds it pending.
        cache.pending.insert(key);
        spawn_image_preview_decode(state, key, r.path, r.size, r.key);
        ++started;
    }
    TextPreviewCache& text = state.text;
    for (const TextRequest& r : requests.texts) {
        const std::uint64_t key = stamped_key(r.key, r.stamp);
        // The rules of wants_decode applied to the text cache, which keeps its own shown, failed
        // and pending sets.
        if (r.stamp == FileStamp{} && text.shown.of(r.key)) continue;
        if (text.previews.contains(key)) {
            text.shown.by_base[r.key] = key;
            continue;
        }
        if (text.failed.contains(key)) {
            text.shown.by_base.erase(r.key);
            continue;
        }
        if (text.pending.contains(key)) continue;
        text.pending.insert(key);
        spawn_text_preview_decode(state, key, r.path, std::nullopt, r.key);
        ++started;
    }
    for (const PdfPageRequest& r : requests.pdf_pages) {
        const std::uint64_t key = stamped_key(r.key, r.stamp);
        if (!wants_decode(cache, r.key, key, r.stamp != FileStamp{})) continue;
        const std::uint64_t doc = preview_key(r.path);
        std::optional<std::string> password;
        if (const auto it = cache.pdf_passwords.find(doc); it != cache.pdf_passwords.end()) {
            // Pages of a locked document are passed over without being marked pending, so they
            // start in the first frame after give_pdf_password replaces this state.
            if (std::holds_alternative<PdfPasswordNeeded>(it->second)) continue;
            // The job gets its own copy to wipe; the cache keeps the password for the document's
            // other pages.
            password = std::get<PdfPasswordGiven>(it->second).password;
        }
        const auto at = cache.pdf_attempts.find(doc);
        const std::uint32_t attempt = at == cache.pdf_attempts.end() ? 0 : at->second;
        cache.pending.insert(key);
        PdfPageRequest version = r;
        // The job runs under the version's key, while r.key goes along separately as the base.
        version.key = key;
        spawn_pdf_preview_decode(state, version, std::move(password), attempt, r.key);
        ++started;
    }
    return started;
}

bool continue_text_preview(PreviewState& state, const std::filesystem::path& path, float text_scroll,
                           float visible_height, float font_size) {
    const std::uint64_t base = preview_key(path);
    const std::optional<std::uint64_t> key = state.text.shown.of(base);
    if (!key) return false;
    const auto it = state.text.previews.find(*key);
    if (it == state.text.previews.end() || !it->second.more) return false;
    TextPreview& entry = it->second;
    const float line = font_size * 1.3f;
    // Counts the lines needed to reach the view's bottom edge. With a font size of 10 a line is 13
    // px, so a scroll of 2600 and a height of 640 need ceil(3240 / 13) = 250 lines. An entry of
    // 500 then has 250 left and loads more; one of 501 has 251 and waits.
    const double needed = line > 0 ? std::max(0.0, std::ceil((static_cast<double>(text_scroll) + visible_height) / line)) : 0.0;
    const double n = static_cast<double>(entry.lines.size());
    const double remaining = std::max(0.0, n - needed);
    if (entry.lines.size() >= kTextMaxLines || entry.loading_more || remaining >= 251) return false;
    // Continuations are not entered in `pending`; this flag keeps a second one from starting and
    // is cleared when ingest_text_previews handles the answer.
    entry.loading_more = true;
    // Reading goes on where the entry ends and in the encoding found for its first part, under the
    // key of the version shown, even if a newer one has been requested.
    spawn_text_preview_decode(state, *key, path, TextResume{entry.next_offset, entry.encoding}, base);
    return true;
}

// ---- Results ----

bool drain_preview_channels(PreviewState& state) {
    bool any = false;
    PreviewCache& cache = state.cache;
    for (PreviewResult& r : state.results.drain()) {
        any = true;
        if (r.dropped) {
            // A dropped result only frees its key: it is neither loaded nor failed, and the next
            // request starts it again.
            cache.pending.erase(r.key);
            continue;
        }
        const std::uint64_t doc = r.page_count || r.needs_password ? preview_key(r.path) : 0;
        // The count is stored before the page is uploaded, so layouts can use it even if the
        // upload is refused.
        if (r.page_count) cache.pdf_page_counts[doc] = *r.page_count;
        if (r.needs_password) {
            // A locked page is not recorded as failed, which would block it after the right
            // password is given.
            cache.pending.erase(r.key);
            const auto at = cache.pdf_attempts.find(doc);
            const std::uint32_t attempt = at == cache.pdf_attempts.end() ? 0 : at->second;
            // An answer to an earlier attempt says nothing of the password given since.
            if (r.attempt != attempt) continue;
            // Several pages of one document can come back from the same attempt. The first finds a
            // given password, wipes it and sets wrong; the next finds the needed state already
            // there and carries its flag on, so the report of a wrong password is not lost. With
            // no entry at all, none was tried and wrong stays false.
            bool wrong = false;
            if (auto it = cache.pdf_passwords.find(doc); it != cache.pdf_passwords.end()) {
                if (auto* given = std::get_if<PdfPasswordGiven>(&it->second)) {
                    wipe_secret(given->password);
                    wrong = true;
                } else {
                    wrong = std::get<PdfPasswordNeeded>(it->second).wrong_attempt;
                }
            }
            cache.pdf_passwords[doc] = PdfPasswordNeeded{wrong};
            continue;
        }
        // The key remains pending while its result is parked, so no second decode starts before it
        // is ingested.
        state.parked.push_back(std::move(r));
    }
    for (TextPreviewResult& r : state.text_results.drain()) {
        any = true;
        state.parked_text.push_back(std::move(r));
    }
    return any;
}

std::size_t ingest_decoded_images(PreviewState& state, const UploadFn& upload) {
    std::vector<PreviewResult> parked = std::exchange(state.parked, {});
    std::size_t uploaded = 0;
    std::uint64_t freed = 0;
    for (PreviewResult& r : parked) {
        // Here missing pixels mean a real failure, since dropped and locked results were sorted
        // out while draining.
        if (!r.pixels) {
            state.cache.mark_failed(r.key, r.base);
            continue;
        }
        UploadAnswer answer;
        if (upload) answer = upload(r.key, r.width, r.height, *r.pixels);
        // The pixels live on the GPU now.
        freed += r.pixels->capacity();
        r.pixels.reset();
        // A refused texture is recorded like a failed decode, or each frame would decode and offer
        // it again.
        if (answer.refused) {
            state.cache.mark_failed(r.key, r.base);
            continue;
        }
        state.cache.mark_ready(r.key, r.width, r.height, r.base);
        // Textures the upload pushed out must leave the cache too, or lookups would return keys
        // that no longer have one. The key just stored is skipped.
        for (std::uint64_t k : answer.evicted)
            if (k != r.key) state.cache.forget(k);
        ++uploaded;
    }
    // Decoded in the workers' pools of the allocator, which keep freed memory for themselves; the pool
    // gives it back to the system after the burst.
    if (freed) pool_of(state).freed(freed);
    return uploaded;
}

bool ingest_text_previews(PreviewState& state, const ui::TextShaper& shaper) {
    std::vector<TextPreviewResult> parked = std::exchange(state.parked_text, {});
    TextPreviewCache& text = state.text;
    const std::unordered_set<std::uint64_t>& asked = state.cache.asked;
    for (TextPreviewResult& r : parked) {
        const bool first = r.start_offset == 0;
        const std::uint64_t base = r.base ? r.base : r.key;
        const auto it = text.previews.find(r.key);
        // Only first parts are entered in `pending`; continuations are tracked by loading_more in
        // their entry.
        if (first) text.pending.erase(r.key);
        if (r.dropped) {
            // The entry can ask for the same part again. The offset must match, as the entry may
            // have been replaced since the job began.
            if (!first && it != text.previews.end() && it->second.next_offset == r.start_offset)
                it->second.loading_more = false;
            continue;
        }
        if (r.status == TextStatus::failed) {
            if (first) {
                text.failed.insert(r.key);
                text.shown.failed(base, r.key, asked);
            } else if (it != text.previews.end() && it->second.loading_more && it->second.next_offset == r.start_offset) {
                // A failed continuation ends the text where it stands: the lines already loaded
                // stay, and no further part is asked for.
                it->second.more = false;
                it->second.loading_more = false;
            }
            continue;
        }
        if (!first) {
            // A continuation belongs to the entry only when it starts where the entry ends and the
            // entry asked for it; anything else is left over from an earlier entry.
            if (it == text.previews.end() || !it->second.loading_more || it->second.next_offset != r.start_offset)
                continue;
            TextPreview& e = it->second;
            e.lines.reserve(e.lines.size() + r.lines.size());
            for (const std::string& line : r.lines) e.lines.push_back(shaper(line));
            e.more = r.status == TextStatus::more;
            e.next_offset = r.next_offset;
            e.loading_more = false;
            continue;
        }
        TextPreview e;
        e.base = base;
        e.more = r.status == TextStatus::more;
        e.next_offset = r.next_offset;
        e.encoding = r.encoding;
        e.lines.reserve(r.lines.size());
        for (const std::string& line : r.lines) e.lines.push_back(shaper(line));
        // A first part replaces any entry under the same key as a whole, including the
        // continuations it had gathered.
        text.previews[r.key] = std::move(e);
        // Removing the key first keeps it in the order once, at its newest place.
        std::erase(text.order, r.key);
        text.order.push_back(r.key);
        // The version it replaces on screen goes at once unless this frame still asks for it.
        if (const std::optional<std::uint64_t> older = text.shown.arrived(base, r.key, asked);
            older && !asked.contains(*older)) {
            text.previews.erase(*older);
            std::erase(text.order, *older);
        }
        // Entries leave in order of arrival; looking one up does not renew it. The shown mapping
        // is released first, using the base stored in the entry, and stays if it already points to
        // another version.
        while (text.order.size() > kTextCacheEntries) {
            const std::uint64_t oldest = text.order.front();
            text.order.pop_front();
            if (const auto it = text.previews.find(oldest); it != text.previews.end()) {
                text.shown.gone(it->second.base, oldest);
                text.previews.erase(it);
            }
        }
    }
    // True also when the parked results were all dropped or failed.
    return !parked.empty();
}

// ---- Lookups ----

namespace {

// The texture a path's key shows, under its stamped key.
std::optional<TextureRef> texture(const PreviewCache& cache, std::uint64_t base) {
    // Two lookups: from the base to the version shown, then from that to its size. Either may find
    // nothing, and the caller then has no texture to draw.
    const std::optional<std::uint64_t> key = cache.texture_key(base);
    if (!key) return std::nullopt;
    const auto it = cache.sizes.find(*key);
    if (it == cache.sizes.end()) return std::nullopt;
    return TextureRef{*key, it->second.width, it->second.height};
}

}  // namespace

std::optional<TextureRef> image_texture(const PreviewCache& cache, const std::filesystem::path& path) {
    if (!is_image_file(path)) return std::nullopt;
    return texture(cache, preview_key(path));
}

std::optional<TextureRef> thumb_texture(const PreviewCache& cache, const std::filesystem::path& path) {
    if (!is_image_file(path)) return std::nullopt;
    return texture(cache, thumb_key(path));
}

std::optional<TextureRef> pdf_thumb_texture(const PreviewCache& cache, const std::filesystem::path& path) {
    if (!is_pdf_file(path)) return std::nullopt;
    return texture(cache, pdf_thumb_key(path));
}

std::optional<TextureRef> pdf_page_texture(const PreviewCache& cache, const std::filesystem::path& path,
                                           std::uint32_t page) {
    if (!is_pdf_file(path)) return std::nullopt;
    return texture(cache, pdf_page_key(path, page));
}

std::optional<TextureRef> large_icon_texture(const PreviewCache& cache, const files::IconKey& icon) {
    return texture(cache, large_icon_key(icon));
}

// The count is known only once some page of the document, or its thumbnail, has been rendered;
// before that the result is empty, not zero.
std::optional<std::uint32_t> pdf_page_count(const PreviewCache& cache, const std::filesystem::path& path) {
    const auto it = cache.pdf_page_counts.find(preview_key(path));
    if (it == cache.pdf_page_counts.end()) return std::nullopt;
    return it->second;
}

float pdf_page_aspect(const PreviewCache& cache, const std::filesystem::path& path) {
    const std::optional<TextureSize> size = cache.size_of(pdf_page_key(path, 0));
    // Until page 0 is loaded, pages are taken to be 1.414 times as tall as wide, so a continuous
    // layout can shift when the real size arrives. A page of 2048 × 1152 px gives 0.5625.
    if (!size) return 1.414f;
    return static_cast<float>(size->height) / static_cast<float>(std::max(size->width, 1u));
}

// The pointer leads into the cache and must not be kept across ingest_text_previews, which may
// erase or replace the entry.
const TextPreview* text_preview_entry(const TextPreviewCache& text, const std::filesystem::path& path) {
    if (!is_text_file(path)) return nullptr;
    const std::optional<std::uint64_t> key = text.shown.of(preview_key(path));
    if (!key) return nullptr;
    const auto it = text.previews.find(*key);
    return it == text.previews.end() ? nullptr : &it->second;
}

bool has_preview_texture(const PreviewCache& cache, std::uint32_t page, const std::filesystem::path& path) {
    const std::uint64_t key = preview_key(path);
    if (cache.loaded(key)) return true;
    if (!is_pdf_file(path)) return false;
    // Page 0 counts as a preview for whichever page is asked, so a PDF has one as soon as either
    // of the two is loaded.
    return cache.loaded(pdf_page_key_of(key, page)) || cache.loaded(pdf_page_key_of(key, 0));
}

}  // namespace folvin::preview
