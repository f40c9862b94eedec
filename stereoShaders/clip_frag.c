#version 330 core
// Data pass ("getClip"): for each block of the eye images, the range of shifts (in pixels) of
// the frame's pixels that land in it, for the left eye (r, g) and the right eye (b, a). A
// block that nothing lands in (background uncovered beside a near object) gets the range of
// the nearest blocks that something lands in on either side, so the eye pass can fill it from
// there. An empty range is written as r > g (b > a).
//
// A pixel at column s with nearness q moves by D = k * (1 - g_convergence * q) pixels, to the
// left in the left image, to the right in the right one (k: half the separation in pixels);
// see stereo_frag.c. Rows are the depth's own (bottom first).
//
// Tuning: kReach bounds the blocks looked at on each side (kReach * 8 pixels: the largest
// shift difference handled exactly).

uniform sampler2D rangeTex;        // unit 3: depth blocks (r: smallest, g: largest raw depth)
uniform float convergence;         // in near-plane units
uniform float g_eye_separation;    // separation / width
uniform float pixelSize;           // 1 / width of the frame
uniform float linearisationMethod; // see Nearness()

out vec4 fragColor;

const int kBlock = 8;
const int kReach = 16;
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

// The shifts of a block, smallest and largest.
vec2 BlockShifts(vec2 depths, float k)
{
    float a = k * (1.0 - convergence * Nearness(depths.x));
    float b = k * (1.0 - convergence * Nearness(depths.y));
    return vec2(min(a, b), max(a, b));
}

// Range of shifts landing in block `here` for one eye (-1 left, +1 right).
vec2 Landing(int here, int row, int blocks, float eye, float k, float width)
{
    float lo = float(here * kBlock);
    float hi = min(lo + float(kBlock), width) - 1.0;
    vec2 range = vec2(1e9, -1e9);
    // Nearest landing block on the left and on the right of an empty block.
    vec2 leftRange = vec2(1e9, -1e9), rightRange = vec2(1e9, -1e9);
    float leftGap = 1e9, rightGap = 1e9;
    for (int j = max(here - kReach, 0); j <= min(here + kReach, blocks - 1); ++j) {
        vec2 shifts = BlockShifts(texelFetch(rangeTex, ivec2(j, row), 0).rg, k);
        float from = float(j * kBlock);
        float to = min(from + float(kBlock), width) - 1.0;
        // Where the block's pixels land (half a pixel of margin each side).
        float landLo = from + min(eye * shifts.x, eye * shifts.y) - 0.5;
        float landHi = to + max(eye * shifts.x, eye * shifts.y) + 0.5;
        if (landHi >= lo && landLo <= hi) {
            range = vec2(min(range.x, shifts.x), max(range.y, shifts.y));
        } else if (landHi < lo && lo - landHi < leftGap) {
            leftGap = lo - landHi;
            leftRange = shifts;
        } else if (landLo > hi && landLo - hi < rightGap) {
            rightGap = landLo - hi;
            rightRange = shifts;
        }
    }
    if (range.x > range.y)
        range = vec2(min(leftRange.x, rightRange.x), max(leftRange.y, rightRange.y));
    return range;
}

void main()
{
    ivec2 blocks = textureSize(rangeTex, 0);
    ivec2 here = ivec2(gl_FragCoord.xy);
    float width = 1.0 / pixelSize;
    float k = 0.5 * g_eye_separation * width;
    fragColor = vec4(Landing(here.x, here.y, blocks.x, -1.0, k, width),
                     Landing(here.x, here.y, blocks.x, 1.0, k, width));
}
