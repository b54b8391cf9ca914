#version 450
#extension GL_GOOGLE_include_directive : require
#include "quad_common.glsl"

layout(location = 0) in vec4 rect;    // x, y, width, height in pixels before rotation
layout(location = 1) in vec4 params;  // x = rotation in radians about the centre
layout(location = 2) in vec4 color;   // colour multiplier; alpha fades the image

layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_color;

void main() {
    vec2 corner = quad_corner(gl_VertexIndex);
    vec2 centre = rect.xy + rect.zw * 0.5;
    vec2 d = rect.xy + corner * rect.zw - centre;
    float c = cos(params.x);
    float s = sin(params.x);
    // With y pointing down a positive angle turns the image clockwise on screen.
    vec2 p = centre + vec2(d.x * c - d.y * s, d.x * s + d.y * c);
    gl_Position = pixel_to_clip(p);
    v_uv = corner;
    v_color = color;
}
