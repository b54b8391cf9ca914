/*
 * Turns a display list into GPU work, either for an offscreen texture or for a window surface.
 * Both paths build the missing renderers, scale the frame, run the glyph pass and split the
 * segments into ranges; then they upload instance data, record one render pass per segment and
 * submit. FrameRenderer carries the state between these steps. Its batch lists run parallel to the
 * frame's segments, so upload and recording must see the same frame. Failures for want of memory
 * drop the frame and leave what was built for the next attempt.
 */
#include "render/frame_submit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "settings/settings_values.h"
#include "settings/theme.h"

namespace folvin::render {

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

// Works through the parts in a fixed order and stops at the first that fails. Since each part is
// built only when its slot is empty, calling this every frame is cheap once all exist, and after a
// failure the next call resumes at the missing part.
bool build_renderers(FrameRenderer& r, gpu::Device& device, gpu::Queue& queue, gpu::TextureFormat format,
                     const std::function<void(const char*)>& mark) {
    auto trace = [&](const char* m) {
        if (mark) mark(m);
    };
    // Keeps what was built; a part whose memory cannot be had is left for a later frame.
    auto take = [](auto& slot, auto built) {
        if (!built) {
            std::fprintf(stderr, "[gpu] renderer not built: %s\n", built.error().c_str());
            return false;
        }
        slot = std::move(*built);
        return true;
    };
    // Only parts built from here on use this format; a pipeline that already exists keeps the one
    // it was created with.
    r.format = format;
    if (!r.rect_renderer) {
        trace("rect_renderer: build start");
        if (!take(r.rect_renderer,
                  AtlasPipeline::create(device, queue, {"rect", QuadKind::Rect, std::nullopt, 48, 1024, format}))) {
            return false;
        }
        trace("rect_renderer: build done");
    }
    // The atlas comes before its renderer, because the pipeline is created with the atlas's bind
    // group layout. The icon pair below follows the same order.
    if (!r.glyph_atlas && !take(r.glyph_atlas, GlyphAtlasBlock::create(device))) return false;
    if (!r.glyph_renderer) {
        trace("glyph_renderer: build start");
        if (!take(r.glyph_renderer, AtlasPipeline::create(device, queue, {"glyph", QuadKind::Glyph,
                                                                          r.glyph_atlas->atlas.layout, 48, 1024,
                                                                          format}))) {
            return false;
        }
        trace("glyph_renderer: build done");
    }
    if (!r.icon_atlas && !take(r.icon_atlas, IconAtlas::create(device))) return false;
    if (!r.icon_renderer) {
        trace("icon_renderer: build start");
        if (!take(r.icon_renderer, AtlasPipeline::create(device, queue, {"icon", QuadKind::Icon,
                                                                         r.icon_atlas->atlas.layout, 48, 512,
                                                                         format}))) {
            return false;
        }
        trace("icon_renderer: build done");
    }
    if (!r.preview && !take(r.preview, PreviewRenderer::create(device, queue, format))) return false;
    return true;
}

// Pushes one entry per segment even when its range is empty, so that entry i belongs to segment i.
// The batches made from these lists inherit that order, and record_frame looks them up by segment
// index. The clip is copied, so the frame must already be scaled.
void split_segment_ranges(FrameRenderer& r, const Frame& frame) {
    r.icon_ranges.clear();
    r.preview_ranges.clear();
    for (const auto& seg : frame.segments) {
        r.icon_ranges.push_back({seg.clip, seg.icons.start, seg.icons.end});
        r.preview_ranges.push_back({seg.clip, seg.previews.start, seg.previews.end});
    }
}

// Tries twice: if the first acquire fails, the surface is configured again with its present
// configuration and asked once more. That may change the extent in surface.config, so a caller
// that read the size earlier has to compare it with the texture it gets.
std::optional<gpu::SurfaceTexture> acquire_surface_texture(gpu::Device& device, SurfaceState& surface) {
    auto t = device.acquire(surface.surface);
    if (t) return *t;
    auto config = device.configure_surface(surface.surface, surface.config);
    if (!config) return std::nullopt;
    surface.config = *config;
    t = device.acquire(surface.surface);
    if (t) return *t;
    return std::nullopt;
}

namespace {

// Upload and recording dereference these optionals without further checks, so a missing one stops
// the program here with a message.
void require_renderers(const FrameRenderer& r) {
    if (!r.rect_renderer || !r.icon_renderer || !r.icon_atlas || !r.preview || !r.glyph_renderer || !r.glyph_atlas) {
        broken("renderers must be built before a frame is encoded");
    }
}

// Uniforms for the target size, room for the instances and the instances themselves.
bool upload_kind(AtlasPipeline& p, gpu::Device& device, gpu::Queue& queue, std::span<const QuadInstance> instances,
                 uint32_t width, uint32_t height) {
    // The order matters: ensure_capacity may swap in a new buffer, and the instances must land in
    // that one. The first failure ends the chain.
    return p.write_uniforms(queue, width, height) && p.ensure_capacity(device, instances.size()) &&
           p.write_instances(queue, instances);
}

}  // namespace

// Draws one quad each with the rect, icon and glyph pipelines into the target and submits it, so
// these pipelines have been used once before a real frame needs them. The preview renderer is
// built but not drawn. The target ends up overwritten, starting from an opaque black clear.
bool warm_renderers(FrameRenderer& r, GpuDevice& d, const gpu::Texture& target) {
    if (!build_renderers(r, d.device, d.queue, target.format())) return false;
    const uint32_t W = target.width(), H = target.height();
    const auto w = static_cast<float>(W), h = static_cast<float>(H);
    // Rect: a rounded rect; icon and glyph: the whole atlas, tinted white.
    const QuadInstance rect{{0, 0, w, h}, {1, 1, 1, 1}, {w / 4, 0, 0, 0}};
    // v1 holds atlas coordinates from 0 to 1, which span the whole texture whatever has been
    // packed into it.
    const QuadInstance textured{{0, 0, w, h}, {0, 0, 1, 1}, {1, 1, 1, 1}};
    if (!upload_kind(*r.rect_renderer, d.device, d.queue, std::span(&rect, 1), W, H) ||
        !upload_kind(*r.icon_renderer, d.device, d.queue, std::span(&textured, 1), W, H) ||
        !upload_kind(*r.glyph_renderer, d.device, d.queue, std::span(&textured, 1), W, H)) {
        return false;
    }
    const ClipRect all{0, 0, W, H};
    auto encoder = d.device.create_command_encoder("warm-encoder");
    auto pass = encoder.begin_render_pass("warm-pass", target, gpu::LoadOp::Clear, Color{0, 0, 0, 1});
    r.rect_renderer->bind(pass, nullptr);
    draw_instance_range(pass, all, 0, 1);
    r.icon_renderer->bind(pass, &r.icon_atlas->atlas.bind_group);
    draw_instance_range(pass, all, 0, 1);
    r.glyph_renderer->bind(pass, &r.glyph_atlas->atlas.bind_group);
    draw_instance_range(pass, all, 0, 1);
    pass.end();
    gpu::CommandBuffer cb = encoder.finish();
    d.queue.submit(std::span(&cb, 1));
    return true;
}

// Fills the instance buffers of all four kinds and must follow split_segment_ranges and the glyph
// pass, whose results it reads. False means that some kind could not be uploaded; kinds handled
// before it have already been written, so the frame should not be recorded.
bool upload_frame(FrameRenderer& r, gpu::Device& device, gpu::Queue& queue, const Frame& frame, uint32_t W,
                  uint32_t H) {
    require_renderers(r);

    // Rects.
    r.rect_instances.clear();
    r.rect_instances.reserve(frame.rects.size());
    // Every rect gives exactly one instance in the same order, so a segment's rect range can index
    // the instance buffer directly and needs no batches.
    for (const RectItem& it : frame.rects) {
        QuadInstance q{{it.x, it.y, it.w, it.h},
                       {it.color[0], it.color[1], it.color[2], it.color[3]},
                       {it.radius, 0, 0, 0}};
        r.rect_instances.push_back(q);
    }
    if (!upload_kind(*r.rect_renderer, device, queue, r.rect_instances, W, H)) return false;

    // Icons.
    r.icon_instances.clear();
    r.icon_batches.clear();
    const auto& slots = r.icon_atlas->slots;
    const float iside = static_cast<float>(kIconAtlasSide);
    const auto nicons = static_cast<uint32_t>(frame.icons.size());
    for (const SegmentRange& range : r.icon_ranges) {
        // Clamping keeps a range within the list: with 7 icons, 5 to 9 becomes 5 to 7, and 8 to 9
        // becomes the empty 7 to 7.
        const uint32_t start = std::min(range.start, nicons), end = std::min(range.end, nicons);
        const auto first = static_cast<uint32_t>(r.icon_instances.size());
        for (uint32_t i = start; i < end; ++i) {
            const IconItem& it = frame.icons[i];
            // A slot outside the list, as can remain after the icon atlas was reset, is left out.
            // Instance indices can therefore fall behind icon indices, which is why the batch
            // records its own first and end.
            if (it.slot >= slots.size()) continue;
            const IconSlot& s = slots[it.slot];
            QuadInstance q{{it.x, it.y, it.w, it.h},
                           {s.x / iside, s.y / iside, (s.x + s.w) / iside, (s.y + s.h) / iside},
                           {it.color[0], it.color[1], it.color[2], it.color[3]}};
            r.icon_instances.push_back(q);
        }
        // Pushed even when no icon was added, to keep batches and segments in step.
        r.icon_batches.push_back({range.scissor, first, static_cast<uint32_t>(r.icon_instances.size())});
    }
    if (!upload_kind(*r.icon_renderer, device, queue, r.icon_instances, W, H)) return false;

    // Previews.
    PreviewRenderer& pv = *r.preview;
    // Advanced before the loop so that textures touched below are counted under this frame's
    // stamp.
    pv.usage.frame_stamp += 1;
    pv.instances.clear();
    pv.batches.clear();
    const auto nprev = static_cast<uint32_t>(frame.previews.size());
    for (const SegmentRange& range : r.preview_ranges) {
        const uint32_t start = std::min(range.start, nprev), end = std::min(range.end, nprev);
        const auto first = static_cast<uint32_t>(pv.instances.size());
        for (uint32_t i = start; i < end; ++i) {
            const PreviewItem& it = frame.previews[i];
            pv.usage.touch(it.texture);
            QuadInstance q{{it.x, it.y, it.w, it.h},
                           {it.rotation, 0, 0, 0},
                           {it.color[0], it.color[1], it.color[2], it.color[3]}};
            pv.instances.push_back(q);
        }
        PreviewSegmentBatch b{range.scissor, first, static_cast<uint32_t>(pv.instances.size()), false, 0};
        // An empty range can still get a key when its start lies inside the list; record_frame
        // skips it because first equals end.
        if (range.start < nprev) {
            b.has_key = true;
            b.key = frame.previews[range.start].texture;
        }
        pv.batches.push_back(b);
    }
    if (!upload_kind(pv.pipeline, device, queue, pv.instances, W, H)) return false;

    // Glyphs, built by the glyph pass.
    return upload_kind(*r.glyph_renderer, device, queue, r.glyph_atlas->instances, W, H);
}

// Records commands only and writes no buffer: the instance data and batches must come from
// upload_frame for this same frame. Each segment gets its own pass, and the order of the blocks
// inside it is the stacking order of the kinds.
gpu::CommandBuffer record_frame(FrameRenderer& r, gpu::Device& device, const Frame& frame, const gpu::Texture& target,
                                const Color& clear) {
    require_renderers(r);
    const PreviewRenderer& pv = *r.preview;
    const GlyphAtlasBlock& ga = *r.glyph_atlas;
    auto encoder = device.create_command_encoder("ui-encoder");
    // Without segments the loop below would record no pass, and the target would never be cleared.
    if (frame.segments.empty()) {
        auto pass = encoder.begin_render_pass("ui-clear-only", target, gpu::LoadOp::Clear, clear);
        pass.end();
    }
    for (size_t i = 0; i < frame.segments.size(); ++i) {
        const FrameSegment& seg = frame.segments[i];
        // Only the first pass clears; the later ones load, so that they draw over the earlier
        // segments instead of erasing them.
        auto pass = encoder.begin_render_pass("ui-segment-pass", target, i == 0 ? gpu::LoadOp::Clear : gpu::LoadOp::Load,
                                              clear);
        if (!seg.rects.empty()) {
            r.rect_renderer->bind(pass, nullptr);
            const auto nrects = static_cast<uint32_t>(frame.rects.size());
            draw_instance_range(pass, seg.clip, std::min(seg.rects.start, nrects), std::min(seg.rects.end, nrects));
        }
        if (i < pv.batches.size()) {
            const PreviewSegmentBatch& b = pv.batches[i];
            if (b.first < b.end && b.has_key && !pv.textures.empty()) {
                // A null group means there is no texture to bind for the key, so this segment's
                // previews are skipped while its other items are still drawn.
                if (const gpu::BindGroup* g = pv.bind_group(b.key)) {
                    pv.pipeline.bind(pass, g);
                    draw_instance_range(pass, b.scissor, b.first, b.end);
                }
            }
        }
        if (i < r.icon_batches.size() && r.icon_batches[i].first < r.icon_batches[i].end) {
            r.icon_renderer->bind(pass, &r.icon_atlas->atlas.bind_group);
            draw_instance_range(pass, r.icon_batches[i].scissor, r.icon_batches[i].first, r.icon_batches[i].end);
        }
        if (i < ga.batches.size() && ga.batches[i].first < ga.batches[i].end) {
            r.glyph_renderer->bind(pass, &ga.atlas.bind_group);
            draw_instance_range(pass, ga.batches[i].scissor, ga.batches[i].first, ga.batches[i].end);
        }
        pass.end();
    }
    return encoder.finish();
}

// Uploads and records in one go, for a target that is already at hand. The surface path calls the
// two halves itself, because it takes its texture between them.
std::optional<gpu::CommandBuffer> encode_frame(FrameRenderer& r, gpu::Device& device, gpu::Queue& queue,
                                               const Frame& frame, const gpu::Texture& target, const Color& clear,
                                               const std::function<void(const char*)>& mark) {
    if (!upload_frame(r, device, queue, frame, target.width(), target.height())) return std::nullopt;
    if (mark) mark("prepare");
    gpu::CommandBuffer cb = record_frame(r, device, frame, target, clear);
    if (mark) mark("render");
    return cb;
}

namespace {

// The part both draw functions share, run before any instance is uploaded. False means the
// renderers are incomplete; the frame is then still unscaled and result unchanged.
bool prepare(FrameRenderer& r, GpuDevice& d, FontSystem& fonts, Frame& frame, uint32_t W, uint32_t H,
             const FrameDrawParams& params, FrameDrawResult& result) {
    if (!build_renderers(r, d.device, d.queue, r.format)) return false;
    // Comes first among the frame steps, since the glyph pass works on the scaled frame and
    // split_segment_ranges copies the clips.
    scale_and_snap(frame, params.ui_scale, params.roundness, W, H);
    if (params.mark) params.mark("collect");
    glyph_pass(frame, fonts, *r.glyph_atlas, d.queue);
    // The flag is handed over and cleared, so one reset is reported by one frame only. It is set
    // in result even if that frame is dropped later.
    result.atlas_reset = r.glyph_atlas->reset;
    r.glyph_atlas->reset = false;
    split_segment_ranges(r, frame);
    return true;
}

}  // namespace

FrameDrawResult draw_frame_offscreen(FrameRenderer& r, GpuDevice& d, FontSystem& fonts, Frame& frame,
                                     const gpu::Texture& target, const FrameDrawParams& params) {
    FrameDrawResult result;
    // Until the rect renderer exists the format is still open and follows the target; afterwards
    // it stays, because the pipelines were created for it.
    if (!r.rect_renderer) r.format = target.format();
    if (!prepare(r, d, fonts, frame, target.width(), target.height(), params, result)) return result;
    auto cb = encode_frame(r, d.device, d.queue, frame, target, params.clear, params.mark);
    if (!cb) return result;
    d.queue.submit(std::span(&*cb, 1));
    // Offscreen, this means the commands were submitted; no present call is involved.
    result.presented = true;
    return result;
}

FrameDrawResult draw_frame_to_surface(FrameRenderer& r, GpuDevice& d, FontSystem& fonts, Frame& frame,
                                      SurfaceState& surface, const FrameDrawParams& params) {
    FrameDrawResult result;
    if (!r.rect_renderer) r.format = surface.format;
    // Scissors and uniforms both follow the extent the swapchain has; the frame's buffers are had
    // before a texture is taken from it, so a frame dropped for want of memory holds no texture.
    const uint32_t W = surface.config.width, H = surface.config.height;
    if (!prepare(r, d, fonts, frame, W, H, params, result)) return result;
    if (!upload_frame(r, d.device, d.queue, frame, W, H)) return result;
    if (params.mark) params.mark("prepare");
    auto texture = acquire_surface_texture(d.device, surface);
    if (!texture) return result;
    // Acquiring may have configured the surface anew. If W was 800 and the texture is 1024 wide,
    // the uniforms were written for 800, and the flag tells the caller that this frame was
    // prepared for another size.
    result.resized = texture->texture.width() != W || texture->texture.height() != H;
    gpu::CommandBuffer cb = record_frame(r, d.device, frame, texture->texture, params.clear);
    if (params.mark) params.mark("render");
    // The submit is given the texture and its surface along with the commands, and it comes before
    // present so that the drawing is queued when the image is handed over.
    d.queue.submit(std::span(&cb, 1), &*texture, &surface.surface);
    d.device.present(surface.surface, *texture);
    result.presented = true;
    return result;
}

Color theme_clear_color() {
    return settings::rgba_floats(settings::current_theme_colors()[18]);
}

// Reads the settings at the time of the call, so a changed scale, roundness or theme takes effect
// with the next parameters built. The mark callback is not set here.
FrameDrawParams current_frame_params() {
    FrameDrawParams p;
    p.ui_scale = settings::UI_SCALE.load();
    p.roundness = settings::ROUNDNESS.load();
    p.clear = theme_clear_color();
    return p;
}

}  // namespace folvin::render
