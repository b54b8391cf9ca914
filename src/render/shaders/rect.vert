#version 450
#extension GL_GOOGLE_include_directive : require
#include "quad_common.glsl"

layout(location = 0) in vec4 rect;    // x, y, width, height in pixels
layout(location = 1) in vec4 color;   // r, g, b, a
layout(location = 2) in vec4 params;  // x = corner radius in pixels

layout(location = 0) out vec2 v_local;  // offset from the rectangle's centre in pixels
layout(location = 1) out vec2 v_half;
layout(location = 2) out float v_radius;
layout(location = 3) out vec4 v_color;

void main() {
    vec2 corner = quad_corner(gl_VertexIndex);
    vec2 p = rect.xy + corner * rect.zw;
    gl_Position = pixel_to_clip(p);
    v_half = rect.zw * 0.5;
    v_local = corner * rect.zw - v_half;
    v_radius = params.x;
    v_color = color;
}
