// JPEG through libjpeg-turbo: scaled decoding (the smallest of 1/8 … 8/8 that still covers the
// asked size), the rest by the row shrinker; EXIF orientation and ICC profiles applied.
//
// The decoder writes bands of rows. For a large picture (a full preview) a second "preview-decode"
// thread converts and shrinks the written bands (and first touches the result's memory) while the
// decoder writes the next ones, so that they add almost nothing to the time libjpeg-turbo itself
// takes. It shrinks the bands in order, as one thread would; a band is written again only once it
// has been shrunk.
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/memory.h"
#include "platform/thread_name.h"
#include "preview/color_profile.h"
#include "preview/exif.h"
#include "preview/image_formats.h"
#include "preview/preview_cache.h"
#include "preview/resample.h"

namespace folvin::preview {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

struct JpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

struct JpegSource {
    jpeg_source_mgr pub;
    ByteSource* src = nullptr;
    JOCTET buffer[kBufferBytes];
};

void on_error(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

// Warnings are not printed. Data that ended early (a marker, the end marker of a cut file, where
// more picture data was due) would give a grey remainder instead of the picture: that fails the
// decode, as a file without its end marker does.
void on_message(j_common_ptr cinfo, int level) {
    if (level == -1 && cinfo->err->msg_code == JWRN_HIT_MARKER) on_error(cinfo);
}

void init_source(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr cinfo) {
    auto* s = reinterpret_cast<JpegSource*>(cinfo->src);
    const std::size_t n = s->src->read(s->buffer, kBufferBytes);
    // A file that ends early is damaged: no grey half picture.
    if (n == 0) ERREXIT(cinfo, JERR_INPUT_EOF);
    s->pub.next_input_byte = s->buffer;
    s->pub.bytes_in_buffer = n;
    return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long count) {
    auto* s = reinterpret_cast<JpegSource*>(cinfo->src);
    if (count <= 0) return;
    auto n = static_cast<std::size_t>(count);
    while (n > s->pub.bytes_in_buffer) {
        n -= s->pub.bytes_in_buffer;
        s->pub.bytes_in_buffer = 0;
        (void)fill_input_buffer(cinfo);
    }
    s->pub.next_input_byte += n;
    s->pub.bytes_in_buffer -= n;
}

void term_source(j_decompress_ptr) {}

// Everything the decode owns, outside the function that calls setjmp.
struct JpegContext {
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    JpegSource source{};
    bool created = false;
    std::uint32_t target = 0;
    const MemoryGate* gate = nullptr;
    DecodeFailure failure = DecodeFailure::corrupt;
    std::optional<RowShrinker> shrinker;
    std::optional<ColorConverter> converter;
    PixelLayout layout = PixelLayout::rgba;
    int orientation = 1;
    std::size_t stride = 0;    // bytes per decoder row
    std::uint32_t width = 0;   // pixels per decoder row
    std::vector<std::uint8_t> rgba;  // one converted row, for the shrinking side

    // The ring of bands between the decoder and the shrinking thread. Band k lives in slot
    // k % kBands of one scratch block (large pages: a few page faults instead of hundreds on each
    // decode).
    static constexpr std::uint32_t kBands = 8;
    struct Scratch {
        std::uint8_t* block = nullptr;
        std::size_t bytes = 0;
        ~Scratch() { platform::free_scratch_block(block, bytes); }
    } ring;
    std::size_t band_bytes = 0;
    std::vector<std::uint8_t> band;  // the one band of a picture shrunk in the decoding thread
    std::uint32_t band_rows[kBands] = {};
    std::mutex mutex;
    std::condition_variable band_ready, band_shrunk;
    std::uint32_t written = 0;  // bands the decoder has finished
    std::uint32_t shrunk = 0;   // bands the shrinker has finished
    bool decoder_done = false;  // no more bands will come
    std::exception_ptr shrink_error;  // the shrinker's failure (no memory), rethrown to the decoder
    std::thread shrinker_thread;

    // Starts the shrinking thread; false when no thread can be started.
    bool start_shrinking();
    // Waits until band k's slot is free again and gives it.
    std::uint8_t* slot_for(std::uint32_t k);
    // The next band (`rows` rows) is written.
    void band_written(std::uint32_t rows);
    // Waits until every written band is shrunk and the thread has ended.
    void finish_shrinking();
    void shrink_bands();

    ~JpegContext() {
        finish_shrinking();
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

// Pictures from this many output pixels on are shrunk beside the decoder; smaller ones (thumbnails,
// which the pool already decodes many at once) in the decoding thread.
constexpr std::uint64_t kShrinkBesidePixels = 1u << 20;
constexpr std::uint32_t kBandRows = 32;

// Converts `count` decoder rows to RGBA and hands them to the shrinker.
void shrink_band(JpegContext& c, const std::uint8_t* band, std::uint32_t count) {
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint8_t* row = band + c.stride * k;
        if (c.converter) {
            c.converter->convert(row, c.rgba.data(), c.width);
        } else if (c.layout != PixelLayout::rgba) {
            plain_to_rgba(c.layout, row, c.rgba.data(), c.width);
        } else {
            c.shrinker->push(row);
            continue;
        }
        c.shrinker->push(c.rgba.data());
    }
}

bool JpegContext::start_shrinking() {
    // The picture is made on the shrinking thread and freed on another (the UI thread, once
    // uploaded): it must be a mapping of its own, or it would stay in the shrinking thread's pool.
    platform::map_large_blocks_apart();
    try {
        shrinker_thread = std::thread([this] {
            platform::set_current_thread_name("preview-decode");
            shrink_bands();
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

std::uint8_t* JpegContext::slot_for(std::uint32_t k) {
    std::unique_lock lock(mutex);
    band_shrunk.wait(lock, [&] { return k < shrunk + kBands || shrink_error; });
    if (shrink_error) std::rethrow_exception(shrink_error);
    return ring.block + band_bytes * (k % kBands);
}

void JpegContext::band_written(std::uint32_t rows) {
    {
        std::lock_guard lock(mutex);
        band_rows[written % kBands] = rows;
        ++written;
    }
    band_ready.notify_one();
}

void JpegContext::shrink_bands() {
    for (;;) {
        std::uint32_t k = 0;
        {
            std::unique_lock lock(mutex);
            band_ready.wait(lock, [&] { return shrunk < written || decoder_done; });
            if (shrunk == written) return;
            k = shrunk;
        }
        try {
            shrink_band(*this, ring.block + band_bytes * (k % kBands), band_rows[k % kBands]);
        } catch (...) {
            std::lock_guard lock(mutex);
            shrink_error = std::current_exception();
            band_shrunk.notify_all();
            return;
        }
        {
            std::lock_guard lock(mutex);
            ++shrunk;
        }
        band_shrunk.notify_all();
    }
}

void JpegContext::finish_shrinking() {
    if (!shrinker_thread.joinable()) return;
    {
        std::lock_guard lock(mutex);
        decoder_done = true;
    }
    band_ready.notify_one();
    shrinker_thread.join();
}

// The markers read, once the header is in: orientation and profile.
void read_markers(JpegContext& c) {
    for (jpeg_saved_marker_ptr m = c.cinfo.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1) {
            const int o = exif_orientation({m->data, m->data_length});
            if (o != 1) {
                c.orientation = o;
                break;
            }
        }
    }
}

void choose_output(JpegContext& c) {
    jpeg_decompress_struct& ci = c.cinfo;
    JOCTET* icc = nullptr;
    unsigned int icc_len = 0;
    const bool has_icc = jpeg_read_icc_profile(&ci, &icc, &icc_len);
    std::span<const std::uint8_t> profile;
    if (has_icc && icc) profile = {icc, icc_len};
    switch (ci.jpeg_color_space) {
        case JCS_GRAYSCALE:
            if ((c.converter = ColorConverter::to_srgb(profile, PixelLayout::gray))) {
                ci.out_color_space = JCS_GRAYSCALE;
                c.layout = PixelLayout::gray;
            } else {
                ci.out_color_space = JCS_EXT_RGBA;
            }
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            ci.out_color_space = JCS_CMYK;
            c.layout = ci.saw_Adobe_marker ? PixelLayout::cmyk_inverted : PixelLayout::cmyk;
            c.converter = ColorConverter::to_srgb(profile, c.layout);
            break;
        default:
            ci.out_color_space = JCS_EXT_RGBA;
            c.converter = ColorConverter::to_srgb(profile, PixelLayout::rgba);
            break;
    }
    if (icc) std::free(icc);
}

// The memory the decode holds at the output size chosen: libjpeg-turbo's coefficients of the whole
// picture when its data come in several scans (a progressive picture: whatever the output size, every
// block is kept until the last scan), a few rows of blocks otherwise; the bands of output rows; the
// shrinking.
std::uint64_t jpeg_memory(const JpegContext& c, const PixelSize& want) {
    const jpeg_decompress_struct& ci = c.cinfo;
    const bool whole = ci.progressive_mode || ci.comps_in_scan < ci.num_components;
    std::uint64_t bytes = 0;
    for (int i = 0; i < ci.num_components; ++i) {
        const jpeg_component_info& comp = ci.comp_info[i];
        const auto round_up = [](std::uint64_t v, std::uint64_t to) { return to ? (v + to - 1) / to * to : v; };
        const std::uint64_t across = round_up(comp.width_in_blocks, static_cast<std::uint64_t>(comp.h_samp_factor));
        const std::uint64_t down = whole ? round_up(comp.height_in_blocks, static_cast<std::uint64_t>(comp.v_samp_factor))
                                         : static_cast<std::uint64_t>(comp.v_samp_factor) * 3;
        bytes += across * down * DCTSIZE2 * sizeof(JCOEF);
    }
    const std::uint64_t ow = ci.output_width, oh = ci.output_height;
    bytes += ow * static_cast<std::uint64_t>(ci.num_components) * static_cast<std::uint64_t>(ci.max_v_samp_factor) * DCTSIZE * 3;
    bytes += ow * 4 * kBandRows * JpegContext::kBands;
    return bytes + shrink_memory(ow, oh, std::min<std::uint64_t>(want.width, ow), std::min<std::uint64_t>(want.height, oh));
}

// Only trivially destroyed locals live here: a longjmp out of libjpeg skips no destructor.
bool run_jpeg(JpegContext& c) {
    jpeg_decompress_struct& ci = c.cinfo;
    if (setjmp(c.err.jump)) return false;
    jpeg_create_decompress(&ci);
    c.created = true;
    ci.src = &c.source.pub;
    jpeg_save_markers(&ci, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&ci, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&ci, TRUE);
    if (auto bad = check_dimensions(ci.image_width, ci.image_height)) {
        c.failure = *bad;
        return false;
    }
    read_markers(c);
    choose_output(c);
    const PixelSize want = fitted_size(ci.image_width, ci.image_height, c.target);
    ci.scale_denom = 8;
    ci.scale_num = jpeg_scale_eighths(ci.image_width, ci.image_height, c.target);
    ci.dct_method = JDCT_ISLOW;
    jpeg_calc_output_dimensions(&ci);
    if (!admit(*c.gate, jpeg_memory(c, want))) {
        c.failure = DecodeFailure::cancelled;
        return false;
    }
    jpeg_start_decompress(&ci);
    const std::uint32_t ow = ci.output_width, oh = ci.output_height;
    if (ow == 0 || oh == 0) {
        c.failure = DecodeFailure::zero_size;
        return false;
    }
    c.shrinker.emplace(ow, oh, std::min(want.width, ow), std::min(want.height, oh), true, c.orientation);
    c.stride = static_cast<std::size_t>(ow) * static_cast<std::size_t>(ci.output_components);
    c.width = ow;
    const std::uint32_t band_rows = std::min(kBandRows, oh);
    c.band_bytes = c.stride * band_rows;
    bool beside = false;
    if (std::uint64_t{c.shrinker->dst_w} * c.shrinker->dst_h >= kShrinkBesidePixels) {
        c.ring.bytes = c.band_bytes * JpegContext::kBands;
        c.ring.block = static_cast<std::uint8_t*>(platform::map_scratch_block(c.ring.bytes));
        beside = c.ring.block && c.start_shrinking();
    }
    if (!beside) c.band.resize(c.band_bytes);
    c.rgba.resize(static_cast<std::size_t>(ow) * 4);
    JSAMPROW rows[kBandRows];
    for (std::uint32_t k = 0; ci.output_scanline < oh; ++k) {
        std::uint8_t* band = beside ? c.slot_for(k) : c.band.data();
        const std::uint32_t first = ci.output_scanline;
        const std::uint32_t count = std::min(band_rows, oh - first);
        for (std::uint32_t r = 0; r < count; ++r) rows[r] = band + c.stride * r;
        while (ci.output_scanline < first + count)
            if (jpeg_read_scanlines(&ci, rows + (ci.output_scanline - first), first + count - ci.output_scanline) == 0)
                return false;
        if (beside)
            c.band_written(count);
        else
            shrink_band(c, band, count);
    }
    c.finish_shrinking();
    if (c.shrink_error) std::rethrow_exception(c.shrink_error);
    jpeg_finish_decompress(&ci);
    return true;
}

}  // namespace

unsigned jpeg_scale_eighths(std::uint32_t w, std::uint32_t h, std::uint32_t target) {
    const PixelSize want = fitted_size(w, h, target);
    for (unsigned n = 1; n < 8; ++n) {
        const std::uint64_t sw = (static_cast<std::uint64_t>(w) * n + 7) / 8;
        const std::uint64_t sh = (static_cast<std::uint64_t>(h) * n + 7) / 8;
        if (sw >= want.width && sh >= want.height) return n;
    }
    return 8;
}

DecodeOutcome decode_jpeg(ByteSource& src, std::uint32_t target, const MemoryGate& gate) {
    auto c = std::make_unique<JpegContext>();
    c->target = target;
    c->gate = &gate;
    c->cinfo.err = jpeg_std_error(&c->err.pub);
    c->err.pub.error_exit = on_error;
    c->err.pub.emit_message = on_message;
    c->source.src = &src;
    c->source.pub.init_source = init_source;
    c->source.pub.fill_input_buffer = fill_input_buffer;
    c->source.pub.skip_input_data = skip_input_data;
    c->source.pub.resync_to_restart = jpeg_resync_to_restart;
    c->source.pub.term_source = term_source;
    if (!run_jpeg(*c)) return std::unexpected(c->failure);
    if (!c->shrinker || !c->shrinker->complete()) return std::unexpected(DecodeFailure::corrupt);
    return c->shrinker->take();
}

}  // namespace folvin::preview
