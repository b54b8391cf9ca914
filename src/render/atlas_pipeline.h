#pragma once
// The instanced-quad pipeline: a shader pair, a 16-byte uniform buffer with the target size, a
// growable instance buffer of QuadInstance records and a render pipeline that expands every
// instance into two triangles (6 vertices, no vertex or index buffer).
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "render/frame_data.h"
#include "render/gpu/gpu.h"

namespace folvin::render {

// One quad: three four-float vectors (48 bytes). v0 is the rectangle in target pixels; v1 and v2
// depend on the kind (rect: colour, radius; glyph/icon: atlas coordinates, colour; preview:
// rotation, colour).
struct QuadInstance {
    float v0[4];
    float v1[4];
    float v2[4];
};
static_assert(sizeof(QuadInstance) == 48);

enum class QuadKind : uint8_t { Rect, Glyph, Icon, Preview };

struct AtlasPipelineDesc {
    std::string label;
    QuadKind kind = QuadKind::Rect;
    std::optional<gpu::BindGroupLayout> texture_layout;  // bind group 1; none for rects
    uint64_t stride = 48;
    uint64_t capacity = 1024;
    gpu::TextureFormat color_format = gpu::TextureFormat::Rgba8Unorm;
};

// Capacity after growing to hold `count` instances: unchanged when it suffices, else the larger of
// the next power of two ≥ count and twice the capacity.
uint64_t grown_capacity(uint64_t capacity, uint64_t count);

struct AtlasPipeline {
    gpu::Pipeline pipeline;
    gpu::Buffer uniform;
    gpu::BindGroup uniform_bind_group;
    gpu::Buffer instances;
    std::string label;
    uint64_t capacity = 0;
    uint64_t stride = 48;

    // Fails only when the memory of its buffers cannot be had.
    static std::expected<AtlasPipeline, std::string> create(gpu::Device& device, gpu::Queue& queue,
                                                            const AtlasPipelineDesc& desc);

    // Each is false when the memory it needs cannot be had; a failed growth leaves the buffer and
    // the capacity as they were.
    bool write_uniforms(gpu::Queue& queue, uint32_t width, uint32_t height);
    bool ensure_capacity(gpu::Device& device, uint64_t count);
    bool write_instances(gpu::Queue& queue, std::span<const QuadInstance> instances);
    void bind(gpu::RenderPass& pass, const gpu::BindGroup* texture_group) const;
};

// Sets the scissor and draws instances [first, end); nothing at all for an empty range or an
// empty scissor.
void draw_instance_range(gpu::RenderPass& pass, const ClipRect& scissor, uint32_t first, uint32_t end);

}  // namespace folvin::render
