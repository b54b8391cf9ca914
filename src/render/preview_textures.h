#pragma once
// Preview textures: one GPU texture per preview image, thumbnail, PDF page or large icon, under a
// 64-bit key, drawn by the "preview" pipeline. The bytes they hold are kept under a budget by
// releasing the least recently drawn ones.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "render/atlas_pipeline.h"
#include "render/gpu/gpu.h"

namespace folvin::render {

inline constexpr uint64_t kPreviewBudgetBytes = 268'435'456;  // 256 MiB

// Byte accounting and eviction order, apart from the GPU objects.
struct PreviewUsage {
    struct Entry {
        uint64_t stamp = 0;
        uint64_t bytes = 0;
    };
    std::unordered_map<uint64_t, Entry> entries;
    uint64_t total = 0;
    uint64_t frame_stamp = 0;
    uint64_t budget = kPreviewBudgetBytes;

    // Enters or refreshes `key` with the current stamp and `bytes`, then evicts the least recently
    // drawn entries while the total plus `transient` exceeds the budget and 2 or more entries
    // remain. `transient` is memory earlier uploads still hold (their staging copies, until the
    // GPU has read them). Gives the evicted keys in eviction order.
    std::vector<uint64_t> record(uint64_t key, uint64_t bytes, uint64_t transient = 0);
    // Marks a key drawn in the current frame; false when it is not present.
    bool touch(uint64_t key);
};

struct PreviewSegmentBatch {
    ClipRect scissor;
    uint32_t first = 0;
    uint32_t end = 0;
    bool has_key = false;
    uint64_t key = 0;
};

struct PreviewUploadResult {
    std::vector<uint64_t> evicted;
    // The image was not taken: a zero side, a wrong byte length, larger than the device allows, or
    // no memory for its texture or its upload. The caller marks such a key as failed rather than
    // retrying it.
    bool refused = false;
    std::string error;
};

struct PreviewRenderer {
    std::vector<QuadInstance> instances;
    std::vector<PreviewSegmentBatch> batches;
    AtlasPipeline pipeline;
    gpu::BindGroupLayout layout;
    gpu::Sampler sampler;
    std::unordered_map<uint64_t, gpu::BindGroup> textures;
    PreviewUsage usage;

    static std::expected<PreviewRenderer, std::string> create(gpu::Device& device, gpu::Queue& queue,
                                                              gpu::TextureFormat format);

    // Takes RGBA pixels (width × height × 4 bytes, rows top to bottom) under `key`, replacing an
    // image stored under it, and evicts by the budget. The staging copies of large uploads that the
    // GPU has not read yet count against the budget as well.
    PreviewUploadResult upload(gpu::Device& device, gpu::Queue& queue, uint64_t key, uint32_t width, uint32_t height,
                               std::span<const uint8_t> rgba);
    const gpu::BindGroup* bind_group(uint64_t key) const;
};

}  // namespace folvin::render
