#pragma once
// SPIR-V of the quad shaders, compiled from the GLSL beside this header at build time.
#include <cstdint>
#include <span>

namespace folvin::render::shaders {

std::span<const uint32_t> rect_vert();
std::span<const uint32_t> rect_frag();
std::span<const uint32_t> textured_vert();  // glyphs and icons
std::span<const uint32_t> glyph_frag();
std::span<const uint32_t> icon_frag();
std::span<const uint32_t> preview_vert();
std::span<const uint32_t> preview_frag();

}  // namespace folvin::render::shaders
