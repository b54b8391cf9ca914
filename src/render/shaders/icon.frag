#version 450

layout(set = 1, binding = 0) uniform texture2D atlas_tex;
layout(set = 1, binding = 1) uniform sampler atlas_samp;

layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_color;
layout(location = 0) out vec4 out_color;

void main() {
    vec4 c = texture(sampler2D(atlas_tex, atlas_samp), v_uv) * v_color;
    if (c.a <= 0.0) discard;
    out_color = c;
}
