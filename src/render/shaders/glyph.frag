#version 450

layout(set = 1, binding = 0) uniform texture2D atlas_tex;
layout(set = 1, binding = 1) uniform sampler atlas_samp;

layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_color;
layout(location = 0) out vec4 out_color;

void main() {
    // The glyph atlas holds premultiplied RGBA: coverage masks as white, colour glyphs in their
    // own colours. The instance colour tints the glyph (masks take the text colour; colour
    // glyphs come with white) and its alpha fades it; the blend stage wants straight alpha.
    vec4 t = texture(sampler2D(atlas_tex, atlas_samp), v_uv);
    if (t.a <= 0.0) discard;
    out_color = vec4(v_color.rgb * min(t.rgb / t.a, vec3(1.0)), v_color.a * t.a);
}
