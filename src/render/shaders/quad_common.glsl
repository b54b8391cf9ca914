// Shared by the vertex stages of the four quad shaders.
layout(set = 0, binding = 0) uniform Uniforms {
    vec2 screen_size;  // render target width and height in pixels
    vec2 _pad;
} u;

// Vertex index 0..5 to a corner of the unit square: two triangles sharing the (1,0)-(0,1) diagonal.
vec2 quad_corner(int i) {
    if (i == 0) return vec2(0.0, 0.0);
    if (i == 1) return vec2(1.0, 0.0);
    if (i == 2) return vec2(0.0, 1.0);
    if (i == 3) return vec2(1.0, 0.0);
    if (i == 4) return vec2(1.0, 1.0);
    return vec2(0.0, 1.0);
}

// Pixels (origin top-left, y down) to clip space. Vulkan's clip space already points y down, so
// y maps from [0, height] to [-1, 1].
vec4 pixel_to_clip(vec2 p) {
    return vec4(p.x / u.screen_size.x * 2.0 - 1.0, p.y / u.screen_size.y * 2.0 - 1.0, 0.0, 1.0);
}
