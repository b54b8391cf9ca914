#version 450
#extension GL_GOOGLE_include_directive : require
#include "quad_common.glsl"

// Glyphs and icons: a quad with atlas texture coordinates.
layout(location = 0) in vec4 rect;   // x, y, width, height in pixels
layout(location = 1) in vec4 uv;     // top-left u, v and bottom-right u, v in the atlas (0..1)
layout(location = 2) in vec4 color;  // colour (glyphs) or colour multiplier (icons)

layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_color;

void main() {
    vec2 corner = quad_corner(gl_VertexIndex);
    gl_Position = pixel_to_clip(rect.xy + corner * rect.zw);
    v_uv = mix(uv.xy, uv.zw, corner);
    v_color = color;
}
