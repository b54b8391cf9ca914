/*
 * Keeps one bind group per preview image and decides which images to drop when their memory
 * exceeds a budget. An upload checks the pixels, creates and fills a texture, stores its bind
 * group, then enters its bytes in the usage record, which names the keys to release. Drawing looks
 * the bind group up by key and marks the key as used separately, through touch.
 */
#include "render/preview_textures.h"

#include "render/atlas.h"

namespace folvin::render {

std::vector<uint64_t> PreviewUsage::record(uint64_t key, uint64_t bytes, uint64_t transient) {
    auto [it, inserted] = entries.try_emplace(key, Entry{frame_stamp, bytes});
    if (!inserted) {
        // A replaced image's old bytes leave the total first: with 10 in total, swapping a 4-byte
        // entry for a 1-byte one gives 7.
        total -= std::min(total, it->second.bytes);
        it->second = Entry{frame_stamp, bytes};
    }
    total += bytes;
    std::vector<uint64_t> evicted;
    // Evicting does not lower transient, so the entry count also ends the loop, and one oversized
    // image may stay over budget. With budget 100, transient 10 and entries of 60 (oldest), 30 and
    // 20, dropping the 60 is enough.
    while (total + transient > budget && entries.size() >= 2) {
        auto oldest = entries.begin();
        for (auto e = entries.begin(); e != entries.end(); ++e) {
            if (e->second.stamp < oldest->second.stamp) oldest = e;
        }
        total -= std::min(total, oldest->second.bytes);
        evicted.push_back(oldest->first);
        entries.erase(oldest);
    }
    return evicted;
}

bool PreviewUsage::touch(uint64_t key) {
    auto it = entries.find(key);
    if (it == entries.end()) return false;
    it->second.stamp = frame_stamp;
    return true;
}

std::expected<PreviewRenderer, std::string> PreviewRenderer::create(gpu::Device& device, gpu::Queue& queue,
                                                                    gpu::TextureFormat format) {
    PreviewRenderer r;
    // The pipeline is built against this layout, and upload makes its bind groups with the same
    // one, so it has to exist first.
    r.layout = make_texture_layout(device, "preview", true);
    r.sampler = make_sampler(device, "preview", true);
    auto pipeline = AtlasPipeline::create(device, queue, {"preview", QuadKind::Preview, r.layout, 48, 8, format});
    if (!pipeline) return std::unexpected(pipeline.error());
    r.pipeline = std::move(*pipeline);
    return r;
}

PreviewUploadResult PreviewRenderer::upload(gpu::Device& device, gpu::Queue& queue, uint64_t key, uint32_t width,
                                            uint32_t height, std::span<const uint8_t> rgba) {
    PreviewUploadResult result;
    // Widened to 64 bits because 65536 × 65536 would wrap to 0 in 32. All refusals return before
    // the maps change, so an image already stored under the key stays.
    if (width == 0 || height == 0 || rgba.size() != uint64_t(width) * height * 4) {
        result.refused = true;
        result.error = "malformed image";
        return result;
    }
    auto texture = device.create_texture("preview-tex", width, height, gpu::TextureFormat::Rgba8Unorm,
                                         gpu::TextureCopyDst | gpu::TextureBinding);
    if (!texture) {
        result.refused = true;
        result.error = texture.error();
        return result;
    }
    // Large staging copies of earlier uploads still held (finished ones are given back first).
    const uint64_t held = device.memory_stats().large_staging;
    if (!write_texture_region(queue, *texture, 0, 0, width, height, 4, rgba)) {
        result.refused = true;
        result.error = "no staging memory for the image";
        return result;
    }
    textures[key] = make_texture_bind_group(device, "preview", layout, *texture, sampler);
    result.evicted = usage.record(key, uint64_t(width) * height * 4, held);
    // Keeps the bind groups in step with the usage entries that record has just removed.
    for (uint64_t k : result.evicted) textures.erase(k);
    return result;
}

// Null when the key is absent. The pointer holds until the key is evicted; a new upload under the
// same key changes what it points to.
const gpu::BindGroup* PreviewRenderer::bind_group(uint64_t key) const {
    auto it = textures.find(key);
    return it == textures.end() ? nullptr : &it->second;
}

}  // namespace folvin::render
