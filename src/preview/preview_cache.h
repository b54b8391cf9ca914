#pragma once
// The preview caches of the UI and their bookkeeping: which texture keys are pending (a decode
// runs), loaded (a GPU texture with its pixel size), failed (never asked again this run); the page
// counts and password states of PDF documents; the shaped text previews. Also the request records a
// frame collects, the results the decoders answer, and the lookups with which views find what is
// loaded.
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
// Decoded pixels let go after their upload are given back to the system every this many bytes (one
// full preview).
inline constexpr std::uint64_t kReleaseEveryBytes = 16ull << 20;

// A text file's encoding, chosen once for its first chunk.
enum class TextEncoding : std::uint8_t { utf8 = 0, utf16le = 1, utf16be = 2, gb18030 = 3 };

// ---- Requests of one frame ----

struct ImageRequest {
    std::filesystem::path path;
    std::uint64_t key = 0;
    std::uint32_t size = kFullSize;
};

struct PdfPageRequest {
    std::filesystem::path path;
    std::uint64_t key = 0;
    std::uint16_t page = 0;
    std::uint32_t size = kFullSize;
};

struct TextRequest {
    std::uint64_t key = 0;
    std::filesystem::path path;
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
// dropped. `attempt` is the document's password attempt the PDF request was made with.
struct PreviewResult {
    std::filesystem::path path;
    std::optional<std::vector<std::uint8_t>> pixels;  // width × height × 4, RGBA, rows top to bottom
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t key = 0;
    std::optional<std::uint16_t> page_count;
    bool needs_password = false;
    bool dropped = false;
    std::uint32_t attempt = 0;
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

struct PreviewCache {
    std::unordered_set<std::uint64_t> pending;                 // a decode runs (never large icons)
    std::unordered_map<std::uint64_t, TextureSize> sizes;      // loaded on the GPU
    std::unordered_set<std::uint64_t> failed;                  // not asked again this run
    std::unordered_map<std::uint64_t, std::uint16_t> pdf_page_counts;  // by preview_key
    std::unordered_map<std::uint64_t, PdfPasswordState> pdf_passwords;  // by preview_key
    // The password attempt of each document: raised by every password given, carried by each
    // page request, so an answer to an older attempt is known as stale.
    std::unordered_map<std::uint64_t, std::uint32_t> pdf_attempts;

    void mark_ready(std::uint64_t key, std::uint32_t width, std::uint32_t height);
    void forget(std::uint64_t key);
    void mark_failed(std::uint64_t key);
    bool loaded(std::uint64_t key) const { return sizes.contains(key); }
    // Loaded, pending or failed: a request for it starts nothing.
    bool known(std::uint64_t key) const { return sizes.contains(key) || pending.contains(key) || failed.contains(key); }
    std::optional<TextureSize> size_of(std::uint64_t key) const;
    // Stores the password the user typed for a document and starts a new attempt.
    void give_pdf_password(std::uint64_t doc_key, std::string password);
    bool pdf_password_needed(std::uint64_t doc_key) const;
};

struct TextPreview {
    bool more = false;
    std::uint64_t next_offset = 0;
    std::vector<render::TextLabel> lines;
    TextEncoding encoding = TextEncoding::utf8;
    bool loading_more = false;
};

struct TextPreviewCache {
    std::unordered_map<std::uint64_t, TextPreview> previews;
    std::unordered_set<std::uint64_t> pending;
    std::unordered_set<std::uint64_t> failed;
    std::deque<std::uint64_t> order;  // keys in the order their first chunk arrived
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
    std::uint16_t page_count = 0;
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
    std::uint64_t freed_pixel_bytes = 0;  // decoded pixels let go since memory was last given back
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
void request_thumbnail(FrameRequests& requests, const std::filesystem::path& path);

// Step 3 of the frame: starts a decode for every request whose key is neither loaded, pending nor
// failed (a PDF page also not while its document waits for a password), in list order, and makes
// the lists' keys the wanted set, so that queued decodes of keys no longer asked for are dropped.
// Answers how many decodes started.
std::size_t start_decodes(PreviewState& state, const FrameRequests& requests);

// One decode of each kind, queued on the pool; the caller has marked the key pending.
void spawn_image_preview_decode(PreviewState& state, std::uint64_t key, std::filesystem::path path,
                                std::uint32_t size);
struct TextResume {
    std::uint64_t offset = 0;
    TextEncoding encoding = TextEncoding::utf8;
};
void spawn_text_preview_decode(PreviewState& state, std::uint64_t key, std::filesystem::path path,
                               std::optional<TextResume> resume);
void spawn_pdf_preview_decode(PreviewState& state, const PdfPageRequest& request, std::optional<std::string> password,
                              std::uint32_t attempt);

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
                                           std::uint16_t page);
std::optional<TextureRef> large_icon_texture(const PreviewCache& cache, const files::IconKey& icon);
std::optional<std::uint16_t> pdf_page_count(const PreviewCache& cache, const std::filesystem::path& path);
// Height / width of page 0's texture (a width of 0 counts as 1); 1.414 while it is not loaded.
float pdf_page_aspect(const PreviewCache& cache, const std::filesystem::path& path);
const TextPreview* text_preview_entry(const TextPreviewCache& text, const std::filesystem::path& path);
// The path's full texture is loaded, or for a PDF the texture of `page` or of page 0.
bool has_preview_texture(const PreviewCache& cache, std::uint16_t page, const std::filesystem::path& path);

}  // namespace folvin::preview
