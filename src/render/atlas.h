#pragma once
// Texture atlases with shelf packing, and the texture utilities shared with preview textures.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "render/gpu/gpu.h"

namespace folvin::render {

struct Shelf {
    uint32_t y = 0;
    uint32_t height = 0;
    uint32_t used_width = 0;
};

// Hands out rectangles of a square atlas on horizontal shelves; space returns only by reset().
struct ShelfPacker {
    std::vector<Shelf> shelves;
    uint32_t size = 0;
    uint32_t next_y = 0;

    explicit ShelfPacker(uint32_t side = 0) : size(side) {}

    // The top-left corner of a w × h rectangle, or none when the atlas is full.
    std::optional<std::pair<uint32_t, uint32_t>> alloc(uint32_t w, uint32_t h);
    // alloc(w + 1, h + 1): the column to the right and the row below stay empty as a gutter.
    std::optional<std::pair<uint32_t, uint32_t>> alloc_padded(uint32_t w, uint32_t h);
    void reset();
};

// Texture utilities.
gpu::BindGroupLayout make_texture_layout(gpu::Device& device, const std::string& label, bool filterable);
gpu::Sampler make_sampler(gpu::Device& device, const std::string& label, bool linear);
// False when no staging memory can be had (nothing is written).
bool write_texture_region(gpu::Queue& queue, const gpu::Texture& texture, uint32_t x, uint32_t y, uint32_t width,
                          uint32_t height, uint32_t bytes_per_texel, std::span<const uint8_t> bytes);
gpu::BindGroup make_texture_bind_group(gpu::Device& device, const std::string& label,
                                       const gpu::BindGroupLayout& layout, const gpu::Texture& texture,
                                       const gpu::Sampler& sampler);

struct Atlas {
    gpu::Sampler sampler;
    gpu::BindGroupLayout layout;
    gpu::BindGroup bind_group;
    gpu::Texture texture;
    uint32_t bytes_per_texel = 0;
    uint32_t side = 0;

    // Builds the texture "<label>-atlas", its sampler, layout and bind group. A format without a
    // single texel size stops the program; a texture without memory is an error.
    static std::expected<Atlas, std::string> create(gpu::Device& device, const std::string& label, uint32_t side,
                                                    gpu::TextureFormat format, bool linear);
    // Writes width × height texels (rows tightly packed) at (x, y); false when no staging memory
    // can be had.
    bool upload(gpu::Queue& queue, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                std::span<const uint8_t> bytes) const;
};

inline constexpr uint32_t kGlyphAtlasSide = 1024;
inline constexpr uint32_t kIconAtlasSide = 512;

// A loaded icon's rectangle in the icon atlas, in texels.
struct IconSlot {
    uint32_t x = 0, y = 0, w = 0, h = 0;
};

// The icon atlas with its packer and slot list. Icon slots are indices into `slots`.
struct IconAtlas {
    Atlas atlas;
    ShelfPacker packer{kIconAtlasSide};
    std::vector<IconSlot> slots;

    static std::expected<IconAtlas, std::string> create(gpu::Device& device);
    // Packs an RGBA icon (w × h × 4 bytes) and uploads it; none when the atlas is full, the data
    // is malformed or no staging memory can be had.
    std::optional<uint32_t> add(gpu::Queue& queue, uint32_t w, uint32_t h, std::span<const uint8_t> rgba);
    // Empties the packer and the slot list (the caller then forgets every slot it handed out).
    void reset();
};

}  // namespace folvin::render
