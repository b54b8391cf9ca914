/*
 * Creates the GPU objects behind one kind of instanced quad and feeds them each frame. A frame
 * writes the uniforms, then ensures capacity, then writes the instances, and only after that binds
 * and draws. Growing replaces the instance buffer, so it has to come before both the write and the
 * bind. Capacity is counted in instances and turned into bytes with the stride.
 */
#include "render/atlas_pipeline.h"

#include <bit>
#include <cstring>

#include "render/shaders/shader_words.h"

namespace folvin::render {

// From 1024, a count of 5000 gives max(8192, 2048) = 8192. Doubling wins only when the capacity is
// no power of two: from 1500, a count of 1600 gives max(2048, 3000) = 3000.
uint64_t grown_capacity(uint64_t capacity, uint64_t count) {
    if (capacity >= count) return capacity;
    uint64_t p = count < 2 ? 1 : std::bit_ceil(count);
    return std::max(p, capacity * 2);
}

std::expected<AtlasPipeline, std::string> AtlasPipeline::create(gpu::Device& device, gpu::Queue& queue,
                                                               const AtlasPipelineDesc& desc) {
    AtlasPipeline p;
    p.label = desc.label;
    p.capacity = desc.capacity;
    p.stride = desc.stride;
    auto uniform_layout = device.create_layout(desc.label + "-uniform-bgl", gpu::LayoutKind::Uniform);
    auto uniform = device.create_buffer(desc.label + "-uniform", 16, gpu::BufferUniform | gpu::BufferCopyDst);
    if (!uniform) return std::unexpected(uniform.error());
    p.uniform = *uniform;
    // A 1 × 1 target size stands in until write_uniforms supplies the real one.
    const float initial[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    if (!queue.write_buffer(p.uniform, 0, std::span(reinterpret_cast<const uint8_t*>(initial), sizeof initial))) {
        return std::unexpected(std::string("no staging memory for the uniforms"));
    }
    p.uniform_bind_group = device.create_uniform_bind_group(desc.label + "-uniform-bg", uniform_layout, p.uniform);

    gpu::PipelineDesc pd;
    pd.label = desc.label;
    switch (desc.kind) {
        case QuadKind::Rect:
            pd.vertex_spirv = shaders::rect_vert();
            pd.fragment_spirv = shaders::rect_frag();
            break;
        case QuadKind::Glyph:
            pd.vertex_spirv = shaders::textured_vert();
            pd.fragment_spirv = shaders::glyph_frag();
            break;
        case QuadKind::Icon:
            pd.vertex_spirv = shaders::textured_vert();
            pd.fragment_spirv = shaders::icon_frag();
            break;
        case QuadKind::Preview:
            pd.vertex_spirv = shaders::preview_vert();
            pd.fragment_spirv = shaders::preview_frag();
            break;
    }
    // The order of the layouts sets the group numbers: uniforms are group 0 and the texture group
    // 1, as bind() expects.
    pd.layouts.push_back(uniform_layout);
    if (desc.texture_layout) pd.layouts.push_back(*desc.texture_layout);
    pd.stride = static_cast<uint32_t>(desc.stride);
    // Byte offsets of v0, v1 and v2 in QuadInstance; they must change together with that struct.
    pd.vec4_offsets = {0, 16, 32};
    pd.color_format = desc.color_format;
    p.pipeline = device.create_pipeline(pd);
    auto instances = device.create_buffer(desc.label + "-instances", p.capacity * p.stride,
                                          gpu::BufferVertex | gpu::BufferCopyDst);
    if (!instances) return std::unexpected(instances.error());
    p.instances = *instances;
    return p;
}

bool AtlasPipeline::write_uniforms(gpu::Queue& queue, uint32_t width, uint32_t height) {
    const float u[4] = {static_cast<float>(width), static_cast<float>(height), 0.0f, 0.0f};
    return queue.write_buffer(uniform, 0, std::span(reinterpret_cast<const uint8_t*>(u), sizeof u));
}

bool AtlasPipeline::ensure_capacity(gpu::Device& device, uint64_t count) {
    if (capacity >= count) return true;
    const uint64_t grown = grown_capacity(capacity, count);
    // The old contents are not copied over, so the instances have to be written again after a
    // growth.
    auto buffer = device.create_buffer(label + "-instances", grown * stride, gpu::BufferVertex | gpu::BufferCopyDst);
    if (!buffer) return false;
    instances = *buffer;
    capacity = grown;
    return true;
}

bool AtlasPipeline::write_instances(gpu::Queue& queue, std::span<const QuadInstance> data) {
    if (data.empty()) return true;
    // Overwrites from offset 0 without checking the capacity; the caller runs ensure_capacity with
    // the same count first.
    return queue.write_buffer(instances, 0,
                              std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size_bytes()));
}

void AtlasPipeline::bind(gpu::RenderPass& pass, const gpu::BindGroup* texture_group) const {
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, uniform_bind_group);
    if (texture_group) pass.set_bind_group(1, *texture_group);
    pass.set_vertex_buffer(instances);
}

void draw_instance_range(gpu::RenderPass& pass, const ClipRect& scissor, uint32_t first, uint32_t end) {
    // Besides skipping empty draws, this keeps the unsigned end - first from wrapping: 10 to 13
    // draws 3 instances, 13 to 10 draws none.
    if (first >= end || scissor.w == 0 || scissor.h == 0) return;
    pass.set_scissor(scissor.x, scissor.y, scissor.w, scissor.h);
    pass.draw(6, first, end - first);
}

}  // namespace folvin::render
