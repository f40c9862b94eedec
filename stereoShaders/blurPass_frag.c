#version 330 core
// Depth blocks: the range of shifts (in pixels) of each block of kBlock x kBlock pixels of the
// frame, at 1/kBlock of its size in each direction. The data pass turns them into the range
// of shifts that can land in each block, so the eye pass needs to look at two places only.
// Rows are the depth's own (bottom first).
//
// A pixel with nearness q moves by D = k * (1 - g_convergence * q) pixels (k: half the
// separation in pixels; see stereo_frag.c). D is monotonic in the raw depth, so the block's
// nearest and farthest depth give its smallest and largest shift.
//
// Output r: smallest shift of the block, g: largest.
// Tuning: kBlock must match the library's block size (8); kRowStep 2 reads every other row
// (half the cost; a horizontal line one row thin may then be missed by the range).

uniform sampler2D depthTex;        // unit 1: the game's depth (or its copy)
uniform float pixelSize;           // 1 / width of the frame
uniform float g_eye_separation;    // separation / width
uniform float g_convergence;       // in near-plane units
uniform float linearisationMethod; // see Nearness()

out vec4 fragColor;

const int kBlock = 8;
const int kRowStep = 2;
const float kFarOverNear = 1000.0;

// The same conversions as Nearness() in stereo_frag.c.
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
    ivec2 first = ivec2(gl_FragCoord.xy) * kBlock;
    float low = 1.0;
    float high = 0.0;
    for (int y = 0; y < kBlock; y += kRowStep) {
        for (int x = 0; x < kBlock; ++x) {
            float d = texelFetch(depthTex, min(first + ivec2(x, y), size - 1), 0).r;
            low = min(low, d);
            high = max(high, d);
        }
    }
    float k = 0.5 * g_eye_separation / pixelSize;
    float a = k * (1.0 - g_convergence * Nearness(low));
    float b = k * (1.0 - g_convergence * Nearness(high));
    fragColor = vec4(min(a, b), max(a, b), 0.0, 1.0);
}
