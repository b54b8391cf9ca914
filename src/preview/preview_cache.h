#pragma once
// The preview caches of the UI and their bookkeeping: which texture keys are pending (a decode
// runs), loaded (a GPU texture with its pixel size), failed (not asked again while the file stays
// as it is); the page counts and password states of PDF documents; the shaped text previews. Also
// the request records a frame collects, the results the decoders answer, and the lookups with which
// views find what is loaded.
//
// A request names a path's key (texture_keys.h) and the file's stamp; decodes, results and failures
// go by the stamped key of that version. Views look up by path: each path's key shows the version
// its latest request asked for once that one is loaded, and the one loaded before until then, so a
// changed file keeps its old picture or text until the new one is in.
//
// Everything here lives on the UI thread (in UiState's preview record). Decoders get copies and
// answer through the two channels of PreviewState; the wake handler drains them (drain_preview_
// channels) and the next frame ingests what was parked.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "files/channel.h"
#include "files/file_types.h"
#include "files/op_feedback.h"
#include "preview/texture_keys.h"
#include "render/text.h"
#include "ui/text_field.h"
#include "ui/text_shaper.h"

namespace folvin::preview {

struct DecodePool;
struct WantedKeys;

// Target sizes: full previews and PDF pages, thumbnails.
inline constexpr std::uint32_t kFullSize = 2048;
inline constexpr std::uint32_t kThumbSize = 256;
// No decoder allocates a picture of more pixels than this (a PDF raster neither).
inline constexpr std::uint64_t kMaxPixels = 134'217'728;
// At most this many shaped text previews stay cached, and this many lines per preview.
inline constexpr std::size_t kTextCacheEntries = 16;
inline constexpr std::size_t kTextMaxLines = 5000;
// At most this many failed versions are remembered (the oldest are tried again when asked).
inline constexpr std::size_t kFailedKeysMax = 65'536;

// A text file's encoding, chosen once for its first chunk.
enum class TextEncoding : std::uint8_t { utf8 = 0, utf16le = 1, utf16be = 2, gb18030 = 3 };

// ---- Requests of one frame ----

// `key` is the path's key of the kind asked for; `stamp` the file's as its row knows it.
struct ImageRequest {
    std::filesystem::path path;
    std::uint64_t key = 0;
    std::uint32_t size = kFullSize;
    FileStamp stamp;
};

struct PdfPageRequest {
    std::filesystem::path path;
    std::uint64_t key = 0;
    std::uint32_t page = 0;
    std::uint32_t size = kFullSize;
    FileStamp stamp;
};

struct TextRequest {
    std::uint64_t key = 0;
    std::filesystem::path path;
    FileStamp stamp;
};

struct LargeIconRequest {
    std::uint64_t key = 0;
    files::IconKey icon;
};

// The request lists one frame collects over every visible pane; nothing is filtered against the
// cache until the decodes start.
struct FrameRequests {
    std::vector<ImageRequest> images;
    std::vector<TextRequest> texts;
    std::vector<PdfPageRequest> pdf_pages;
};

// ---- Results of the decoders ----

// An image, a PDF page, or a failure. A PDF whose password is missing or wrong answers
// needs_password; a request dropped before it started (its key was no longer wanted) answers
// dropped. `attempt` is the document's password attempt the PDF request was made with. `key` is the
// stamped key of the version decoded, `base` the path's key it shows under (0: `key` itself).
struct PreviewResult {
    std::filesystem::path path;
    std::optional<std::vector<std::uint8_t>> pixels;  // width × height × 4, RGBA, rows top to bottom
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t key = 0;
    std::optional<std::uint32_t> page_count;
    bool needs_password = false;
    bool dropped = false;
    std::uint32_t attempt = 0;
    std::uint64_t base = 0;
};

enum class TextStatus : std::uint8_t { failed = 0, complete = 1, more = 2 };

struct TextPreviewResult {
    TextStatus status = TextStatus::failed;
    std::uint64_t next_offset = 0;
    std::vector<std::string> lines;
    TextEncoding encoding = TextEncoding::utf8;
    std::filesystem::path path;
    std::uint64_t key = 0;
    std::uint64_t start_offset = 0;  // 0 for the first chunk
    bool dropped = false;
    std::uint64_t base = 0;  // the path's key (0: `key` itself), as in PreviewResult
};

// ---- The caches ----

// A PDF document's password: the one the user typed (the next decodes use it), or the notice that
// one is needed (wrong_attempt: the one given before was refused).
struct PdfPasswordGiven {
    std::string password;
};
struct PdfPasswordNeeded {
    bool wrong_attempt = false;
};
using PdfPasswordState = std::variant<PdfPasswordGiven, PdfPasswordNeeded>;

struct TextureSize {
    std::uint32_t width = 0, height = 0;
};

// A texture on the GPU: its pixel size and the path's key it was loaded for.
struct LoadedTexture {
    std::uint32_t width = 0, height = 0;
    std::uint64_t base = 0;
};

// Stamped keys that failed, the oldest let go past kFailedKeysMax.
struct FailedKeys {
    std::unordered_set<std::uint64_t> keys;
    std::deque<std::uint64_t> order;

    void insert(std::uint64_t key);
    void erase(std::uint64_t key) { keys.erase(key); }
    bool contains(std::uint64_t key) const { return keys.contains(key); }
    std::size_t size() const { return keys.size(); }
};

// Which version each path's key shows: the version the latest frame asked for once it is in, the
// one shown before until then.
struct ShownVersions {
    std::unordered_map<std::uint64_t, std::uint64_t> by_base;  // path's key → stamped key

    std::optional<std::uint64_t> of(std::uint64_t base) const;
    // A version came in: it is shown when the latest frame asked for it (`asked`) or nothing is
    // shown yet. Answers the version it replaced, if any.
    std::optional<std::uint64_t> arrived(std::uint64_t base, std::uint64_t key,
                                         const std::unordered_set<std::uint64_t>& asked);
    // A version went (evicted): its path's key shows nothing when it showed that one.
    void gone(std::uint64_t base, std::uint64_t key);
    // A version failed: its path's key shows nothing when it showed that one or the latest frame
    // asked for it (what is shown then belongs to the file as it was).
    void failed(std::uint64_t base, std::uint64_t key, const std::unordered_set<std::uint64_t>& asked);
};

struct PreviewCache {
    std::unordered_set<std::uint64_t> pending;                 // a decode runs (never large icons)
    std::unordered_map<std::uint64_t, LoadedTexture> sizes;    // loaded on the GPU, by stamped key
    FailedKeys failed;                                         // not asked again while unchanged
    ShownVersions shown;                                       // textures views draw, by path's key
    std::unordered_set<std::uint64_t> asked;  // the stamped keys of the latest frame's requests
    std::unordered_map<std::uint64_t, std::uint32_t> pdf_page_counts;  // by preview_key
    std::unordered_map<std::uint64_t, PdfPasswordState> pdf_passwords;  // by preview_key
    // The password attempt of each document: raised by every password given, carried by each
    // page request, so an answer to an older attempt is known as stale.
    std::unordered_map<std::uint64_t, std::uint32_t> pdf_attempts;

    // A stamped key came in or failed for the path's key `base` (0: the key itself, as for large
    // icons and unstamped requests).
    void mark_ready(std::uint64_t key, std::uint32_t width, std::uint32_t height, std::uint64_t base = 0);
    void forget(std::uint64_t key);
    void mark_failed(std::uint64_t key, std::uint64_t base = 0);
    // A path's key shows a loaded texture.
    bool loaded(std::uint64_t base) const { return shown.by_base.contains(base); }
    // Loaded, pending or failed: a request for this stamped key starts nothing.
    bool known(std::uint64_t key) const { return sizes.contains(key) || pending.contains(key) || failed.contains(key); }
    // The texture a path's key shows.
    std::optional<std::uint64_t> texture_key(std::uint64_t base) const { return shown.of(base); }
    std::optional<TextureSize> size_of(std::uint64_t base) const;
    // Stores the password the user typed for a document and starts a new attempt.
    void give_pdf_password(std::uint64_t doc_key, std::string password);
    bool pdf_password_needed(std::uint64_t doc_key) const;
};

struct TextPreview {
    std::uint64_t base = 0;  // the path's key it was read for
    bool more = false;
    std::uint64_t next_offset = 0;
    std::vector<render::TextLabel> lines;
    TextEncoding encoding = TextEncoding::utf8;
    bool loading_more = false;
};

// Text previews by stamped key; views find them by the path's key through `shown`.
struct TextPreviewCache {
    std::unordered_map<std::uint64_t, TextPreview> previews;
    std::unordered_set<std::uint64_t> pending;
    FailedKeys failed;
    std::deque<std::uint64_t> order;  // keys in the order their first chunk arrived
    ShownVersions shown;
};

// The password box drawn over a PDF preview that needs one.
struct PdfPasswordPrompt {
    ui::TextField field;  // masked
    std::filesystem::path path;
    bool focused = false;
    bool wrong_attempt = false;
};

// The page-number field of a PDF preview.
struct PdfPageInput {
    ui::TextField field;
    std::uint32_t leaf = 0;
    std::uint32_t page_count = 0;
};

// The preview record of the UI state: caches, channels, parked results and the two PDF fields.
struct PreviewState {
    PreviewCache cache;
    TextPreviewCache text;
    files::Receiver<PreviewResult> results;
    files::Receiver<TextPreviewResult> text_results;
    std::vector<PreviewResult> parked;            // images, pages and failures for the next frame
    std::vector<TextPreviewResult> parked_text;   // text chunks for the next frame
    std::vector<LargeIconRequest> large_icons;    // the large icons this frame asked for
    std::unordered_set<std::uint64_t> large_icons_asked;  // asked of the icon loader, not answered yet
    std::optional<PdfPasswordPrompt> password_prompt;
    // The PDF whose password was just given from its box: the box that comes back after a refusal
    // keeps the keyboard, as the person is still typing into it.
    std::optional<std::filesystem::path> password_retry;
    std::optional<PdfPageInput> page_input;
    files::WakeFn wake;
    // The keys the last frame asked for; a queued decode whose key is not among them is dropped
    // before it starts.
    std::shared_ptr<WantedKeys> wanted;
    // The pool decodes run on; the program's shared pool unless a test gives its own.
    std::shared_ptr<DecodePool> pool;

    static PreviewState make(files::WakeFn wake, std::shared_ptr<DecodePool> pool = nullptr);

    PreviewState();
    PreviewState(PreviewState&&) noexcept;
    PreviewState& operator=(PreviewState&&) noexcept;
    ~PreviewState();
};

// Overwrites a secret's bytes before the string lets them go.
void wipe_secret(std::string& s);

// ---- Requests ----

// An image's 256-px thumbnail, or a PDF's first page at 256 px; nothing for other files. No
// de-duplication here.
void request_thumbnail(FrameRequests& requests, const std::filesystem::path& path, const FileStamp& stamp = {});

// Step 3 of the frame: starts a decode for every request whose stamped key is neither loaded,
// pending nor failed (a PDF page also not while its document waits for a password), in list order,
// and makes the lists' stamped keys the wanted set, so that queued decodes of keys no longer asked
// for are dropped. A path's key whose asked version is loaded shows it from now on; one whose asked
// version failed shows nothing. Answers how many decodes started.
std::size_t start_decodes(PreviewState& state, const FrameRequests& requests);

// One decode of each kind, queued on the pool; the caller has marked the key pending. `key` is the
// stamped key, `base` the path's key (0: the key itself).
void spawn_image_preview_decode(PreviewState& state, std::uint64_t key, std::filesystem::path path,
                                std::uint32_t size, std::uint64_t base = 0);
struct TextResume {
    std::uint64_t offset = 0;
    TextEncoding encoding = TextEncoding::utf8;
};
void spawn_text_preview_decode(PreviewState& state, std::uint64_t key, std::filesystem::path path,
                               std::optional<TextResume> resume, std::uint64_t base = 0);
// The request's key is the stamped key here.
void spawn_pdf_preview_decode(PreviewState& state, const PdfPageRequest& request, std::optional<std::string> password,
                              std::uint32_t attempt, std::uint64_t base = 0);

// Step 4 for one text target: asks for the next chunk when the user has scrolled within 250 lines
// of the loaded end. True when a chunk was asked for.
bool continue_text_preview(PreviewState& state, const std::filesystem::path& path, float text_scroll,
                           float visible_height, float font_size);

// ---- Results ----

// The wake handler's part: takes every result of both channels without blocking. Page counts and
// password notices are applied at once; images, failures and text chunks are parked for the next
// frame. True when anything arrived.
bool drain_preview_channels(PreviewState& state);

// What the preview renderer answered for an upload: the keys it evicted, or a refusal.
struct UploadAnswer {
    std::vector<std::uint64_t> evicted;
    bool refused = false;
};
using UploadFn = std::function<UploadAnswer(std::uint64_t key, std::uint32_t width, std::uint32_t height,
                                            std::span<const std::uint8_t> rgba)>;

// Step 7: uploads the parked images and marks their keys ready (failures failed, evicted keys
// forgotten). Answers how many were uploaded.
std::size_t ingest_decoded_images(PreviewState& state, const UploadFn& upload);

// Step 9: shapes and stores the parked text chunks. True when any arrived.
bool ingest_text_previews(PreviewState& state, const ui::TextShaper& shaper);

// ---- Lookups ----

struct TextureRef {
    std::uint64_t key = 0;
    std::uint32_t width = 0, height = 0;
};

std::optional<TextureRef> image_texture(const PreviewCache& cache, const std::filesystem::path& path);
std::optional<TextureRef> thumb_texture(const PreviewCache& cache, const std::filesystem::path& path);
std::optional<TextureRef> pdf_thumb_texture(const PreviewCache& cache, const std::filesystem::path& path);
std::optional<TextureRef> pdf_page_texture(const PreviewCache& cache, const std::filesystem::path& path,
                                           std::uint32_t page);
std::optional<TextureRef> large_icon_texture(const PreviewCache& cache, const files::IconKey& icon);
std::optional<std::uint32_t> pdf_page_count(const PreviewCache& cache, const std::filesystem::path& path);
// Height / width of page 0's texture (a width of 0 counts as 1); 1.414 while it is not loaded.
float pdf_page_aspect(const PreviewCache& cache, const std::filesystem::path& path);
const TextPreview* text_preview_entry(const TextPreviewCache& text, const std::filesystem::path& path);
// The path's full texture is loaded, or for a PDF the texture of `page` or of page 0.
bool has_preview_texture(const PreviewCache& cache, std::uint32_t page, const std::filesystem::path& path);

}  // namespace folvin::preview
