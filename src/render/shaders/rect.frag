#version 450

layout(location = 0) in vec2 v_local;
layout(location = 1) in vec2 v_half;
layout(location = 2) in float v_radius;
layout(location = 3) in vec4 v_color;

layout(location = 0) out vec4 out_color;

// Signed distance to a rounded box centred at the origin, negative inside.
float rounded_box_sdf(vec2 p, vec2 half_size, float r) {
    vec2 q = abs(p) - half_size + vec2(r, r);
    return length(max(q, vec2(0.0))) + min(max(q.x, q.y), 0.0) - r;
}

void main() {
    float d = rounded_box_sdf(v_local, v_half, v_radius);
    float alpha = 1.0 - smoothstep(-0.5, 0.5, d);
    if (alpha <= 0.0) discard;
    out_color = vec4(v_color.rgb, v_color.a * alpha);
}
