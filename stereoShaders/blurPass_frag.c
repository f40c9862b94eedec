#version 330 core
// Blur pass: the game's depth, made ready for the eye pass at full size (RGBA32F target).
//
// Output r: the depth smoothed along the row, but only among texels of about the same depth
// (an edge-preserving blur), so that noisy or aliased depth on a surface does not make its
// pixels jitter sideways, while object borders stay sharp: blurring across a border would
// smear the foreground into the background when the eye pass moves the pixels.
// Output g: the depth exactly as the game wrote it.
//
// Tuning: kRadius 0 turns the smoothing off; a larger kEdge smooths across bigger steps.

uniform sampler2D depthTex;   // unit 1: the game's depth (or its copy)
uniform float pixelSize;      // 1 / width of the target

in vec2 uv;
out vec4 fragColor;

const int kRadius = 2;        // texels on each side
const float kEdge = 0.0005;   // depth difference above which a texel does not take part

void main()
{
    ivec2 size = textureSize(depthTex, 0);
    // The depth may be of another size than the frame (DepthMapType lifts the size rule).
    ivec2 texel = ivec2(min(uv * vec2(size), vec2(size - 1)));
    float centre = texelFetch(depthTex, texel, 0).r;
    float sum = centre;
    float weight = 1.0;
    for (int i = -kRadius; i <= kRadius; ++i) {
        if (i == 0) continue;
        int x = clamp(texel.x + i, 0, size.x - 1);
        float d = texelFetch(depthTex, ivec2(x, texel.y), 0).r;
        float w = abs(d - centre) < kEdge ? 1.0 / (1.0 + float(abs(i))) : 0.0;
        sum += d * w;
        weight += w;
    }
    fragColor = vec4(sum / weight, centre, 0.0, 1.0);
}
