#pragma once
// GPU submission of a frame: the renderer block (the four quad pipelines, the glyph and icon
// atlases, the preview textures and the per-frame lists), the split of segments per item kind,
// instance building, one render pass per segment, submission and presentation.
//
// Two targets share one path: a window surface (acquire, reconfigure and retry once, present)
// and an offscreen texture (no window or display; read back for tests and tools).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "render/atlas.h"
#include "render/atlas_pipeline.h"
#include "render/device.h"
#include "render/frame_data.h"
#include "render/glyph_pass.h"
#include "render/preview_textures.h"
#include "render/text.h"

namespace folvin::render {

struct FrameRenderer {
    gpu::TextureFormat format = gpu::TextureFormat::Bgra8Unorm;
    std::optional<AtlasPipeline> rect_renderer;
    std::optional<GlyphAtlasBlock> glyph_atlas;
    std::optional<AtlasPipeline> glyph_renderer;
    std::optional<IconAtlas> icon_atlas;
    std::optional<AtlasPipeline> icon_renderer;
    std::optional<PreviewRenderer> preview;

    // Per-frame lists, emptied and refilled each frame.
    std::vector<SegmentRange> icon_ranges;
    std::vector<SegmentRange> preview_ranges;
    std::vector<QuadInstance> rect_instances;
    std::vector<QuadInstance> icon_instances;
    std::vector<DrawBatch> icon_batches;
};

// Builds what is missing of the renderer block, in order: rect pipeline, glyph atlas, glyph
// pipeline, icon atlas, icon pipeline, preview renderer. `mark` receives the start-up trace marks.
// False when the memory of one of them cannot be had: what was built stays, the rest is tried again
// on the next frame, and this frame is dropped.
bool build_renderers(FrameRenderer& r, gpu::Device& device, gpu::Queue& queue, gpu::TextureFormat format,
                     const std::function<void(const char*)>& mark = {});

// Draws one quad with each of the rect, icon and glyph pipelines into `target` (its format is the
// one the renderers are built for) and submits it without waiting. A software device compiles a
// pipeline's shaders for the first draw that uses it; drawing this early lets that compiling run
// while the rest of the start goes on, rather than hold up the first frame. The submission keeps
// the target. False when the renderers or the quads' buffers cannot be had.
bool warm_renderers(FrameRenderer& r, GpuDevice& d, const gpu::Texture& target);

// Refills the icon and preview segment ranges from the frame's segments.
void split_segment_ranges(FrameRenderer& r, const Frame& frame);

// The surface's next texture; on failure the surface is configured again with the stored
// configuration (the state then takes the extent the new swapchain has) and asked once more.
// None: the frame is dropped.
std::optional<gpu::SurfaceTexture> acquire_surface_texture(gpu::Device& device, SurfaceState& surface);

// Builds and uploads the instances of every kind, and the uniforms for a width × height target.
// The glyph pass must have run. False when the frame's own buffers cannot be had (the frame is
// then dropped; the buffers keep their former size).
bool upload_frame(FrameRenderer& r, gpu::Device& device, gpu::Queue& queue, const Frame& frame, uint32_t width,
                  uint32_t height);

// Records one pass per segment ("ui-clear-only" when there is none) into the command encoder
// "ui-encoder", with the instances upload_frame wrote.
gpu::CommandBuffer record_frame(FrameRenderer& r, gpu::Device& device, const Frame& frame, const gpu::Texture& target,
                                const Color& clear);

// upload_frame for the target's size ("prepare" mark), then record_frame ("render" mark). None
// when the frame's own buffers cannot be had.
std::optional<gpu::CommandBuffer> encode_frame(FrameRenderer& r, gpu::Device& device, gpu::Queue& queue,
                                               const Frame& frame, const gpu::Texture& target, const Color& clear,
                                               const std::function<void(const char*)>& mark = {});

struct FrameDrawParams {
    float ui_scale = 1.0f;
    float roundness = 1.0f;
    Color clear{0, 0, 0, 1};
    // Timing marks for the frame benchmark: "collect" after scaling, "prepare" after the
    // instances are uploaded, "render" after the passes are recorded.
    std::function<void(const char*)> mark;
};

struct FrameDrawResult {
    bool presented = false;    // drawn (and presented, for a surface)
    bool atlas_reset = false;  // the glyph atlas was emptied: draw another frame
    bool resized = false;      // the swapchain took a new extent while acquiring: draw another frame
};

// The steps after collection: scale and snap, the glyph pass, segment split, encoding, submission.
FrameDrawResult draw_frame_offscreen(FrameRenderer& r, GpuDevice& device, FontSystem& fonts, Frame& frame,
                                     const gpu::Texture& target, const FrameDrawParams& params);
FrameDrawResult draw_frame_to_surface(FrameRenderer& r, GpuDevice& device, FontSystem& fonts, Frame& frame,
                                      SurfaceState& surface, const FrameDrawParams& params);

// The clear colour of the current theme (entry 18), as floats.
Color theme_clear_color();

// UI_SCALE, ROUNDNESS and the theme's clear colour of the settings.
FrameDrawParams current_frame_params();

}  // namespace folvin::render
