#version 330 core
// Depth view of the depth editor: the depth as the eye pass sees it, near bright, far dark,
// so a fixer can check the source and the linearisation method before using them.
//
// Tuning: kGamma spreads the far range (nearness falls off quickly with distance).

uniform sampler2D depthTex;        // unit 1: the game's depth (or its copy)
uniform float linearisationMethod; // as in the eye pass

in vec2 uv;
out vec4 fragColor;

const float kFarOverNear = 1000.0;
const float kGamma = 0.25;

// Nearness of a raw depth value; the same conversions as Nearness() in stereo_frag.c.
float Nearness(float depth)
{
    int method = int(linearisationMethod + 0.5);
    float d = clamp(depth, 0.0, 1.0);
    if (method >= 3) {
        d = 1.0 - d;
        method -= 3;
    }
    if (method == 0) return 1.0 / (1.0 + d * (kFarOverNear - 1.0));
    if (method == 2) return exp(-d * log(kFarOverNear));
    return 1.0 - d;
}

void main()
{
    ivec2 size = textureSize(depthTex, 0);
    // Top row first, like the eye images.
    ivec2 texel = ivec2(int(gl_FragCoord.x), size.y - 1 - int(gl_FragCoord.y));
    float q = Nearness(texelFetch(depthTex, texel, 0).r);
    fragColor = vec4(vec3(pow(q, kGamma)), 1.0);
}
