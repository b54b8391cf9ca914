/*
 * Packs small pictures into one large texture and keeps track of where they lie. ShelfPacker hands
 * out positions in horizontal shelves, Atlas owns the texture with its sampler and bind group, and
 * IconAtlas joins the two: it reserves a place, uploads the pixels there and returns a slot index.
 * Space is not freed piece by piece; reset empties the whole packer.
 */
#include "render/atlas.h"

#include <cstdio>
#include <cstdlib>

namespace folvin::render {

// Tries the newest shelf first and opens a new one only if none has the height and width left.
// With size 256, 100×20 goes to (0, 0) and 50×16 beside it at (100, 0); 120×16 would end at 270,
// so it opens a shelf at (0, 20).
std::optional<std::pair<uint32_t, uint32_t>> ShelfPacker::alloc(uint32_t w, uint32_t h) {
    for (auto it = shelves.rbegin(); it != shelves.rend(); ++it) {
        // Summed in 64 bits so that a large width cannot wrap around and seem to fit.
        if (it->height >= h && uint64_t(it->used_width) + w <= size) {
            uint32_t x = it->used_width;
            it->used_width += w;
            return std::pair{x, it->y};
        }
    }
    // Both limits are checked before the shelf is added, so a refused request changes nothing.
    if (uint64_t(next_y) + h > size) return std::nullopt;
    if (w > size) return std::nullopt;
    shelves.push_back(Shelf{next_y, h, w});
    next_y += h;
    return std::pair{0u, shelves.back().y};
}

std::optional<std::pair<uint32_t, uint32_t>> ShelfPacker::alloc_padded(uint32_t w, uint32_t h) {
    // One spare texel to the right and below keeps linear sampling from mixing in the neighbour: a
    // 16×16 icon reserves 17×17.
    return alloc(w + 1, h + 1);
}

void ShelfPacker::reset() {
    shelves.clear();
    next_y = 0;
}

gpu::BindGroupLayout make_texture_layout(gpu::Device& device, const std::string& label, bool) {
    return device.create_layout(label + "-tex-bgl", gpu::LayoutKind::Texture);
}

gpu::Sampler make_sampler(gpu::Device& device, const std::string& label, bool linear) {
    return device.create_sampler(label + "-sampler", gpu::SamplerDesc{linear, 0.0f, 32.0f});
}

bool write_texture_region(gpu::Queue& queue, const gpu::Texture& texture, uint32_t x, uint32_t y, uint32_t width,
                          uint32_t height, uint32_t bytes_per_texel, std::span<const uint8_t> bytes) {
    return queue.write_texture(texture, x, y, width, height, bytes_per_texel, bytes);
}

gpu::BindGroup make_texture_bind_group(gpu::Device& device, const std::string& label,
                                       const gpu::BindGroupLayout& layout, const gpu::Texture& texture,
                                       const gpu::Sampler& sampler) {
    return device.create_texture_bind_group(label + "-tex-bg", layout, texture, sampler);
}

std::expected<Atlas, std::string> Atlas::create(gpu::Device& device, const std::string& label, uint32_t side,
                                                gpu::TextureFormat format, bool linear) {
    const uint32_t bpt = gpu::texel_size(format);
    // A size of 0 marks a format whose texels cannot be uploaded this way; that is a programming
    // error, so it aborts instead of returning one.
    if (bpt == 0) {
        std::fputs("atlas 纹理必须是无压缩、单 aspect 格式\n", stderr);
        std::abort();
    }
    auto texture = device.create_texture(label + "-atlas", side, side, format,
                                         gpu::TextureCopyDst | gpu::TextureBinding);
    if (!texture) return std::unexpected(texture.error());
    Atlas a;
    a.texture = *texture;
    a.sampler = make_sampler(device, label, linear);
    a.layout = make_texture_layout(device, label, linear);
    // Comes last because the bind group refers to the layout, texture and sampler made above.
    a.bind_group = make_texture_bind_group(device, label, a.layout, a.texture, a.sampler);
    a.bytes_per_texel = bpt;
    a.side = side;
    return a;
}

bool Atlas::upload(gpu::Queue& queue, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                   std::span<const uint8_t> bytes) const {
    return write_texture_region(queue, texture, x, y, width, height, bytes_per_texel, bytes);
}

std::expected<IconAtlas, std::string> IconAtlas::create(gpu::Device& device) {
    auto atlas = Atlas::create(device, "icon", kIconAtlasSide, gpu::TextureFormat::Rgba8Unorm, true);
    if (!atlas) return std::unexpected(atlas.error());
    IconAtlas a;
    a.atlas = std::move(*atlas);
    return a;
}

std::optional<uint32_t> IconAtlas::add(gpu::Queue& queue, uint32_t w, uint32_t h, std::span<const uint8_t> rgba) {
    // The pixels must be tightly packed, 4 bytes per texel: 16×16 needs exactly 1,024 bytes.
    if (w == 0 || h == 0 || rgba.size() != size_t(w) * h * 4) return std::nullopt;
    auto pos = packer.alloc_padded(w, h);
    if (!pos) return std::nullopt;
    if (!atlas.upload(queue, pos->first, pos->second, w, h, rgba)) return std::nullopt;
    // Recorded only after the upload succeeded, so an index never leads to a slot whose pixels
    // were refused.
    slots.push_back(IconSlot{pos->first, pos->second, w, h});
    return static_cast<uint32_t>(slots.size() - 1);
}

// Indices returned earlier become invalid, as numbering starts again at 0. The texture itself is
// not cleared; later uploads overwrite it.
void IconAtlas::reset() {
    packer.reset();
    slots.clear();
}

}  // namespace folvin::render
