#version 330 core
// Data pass ("getClip"): for each block of the eye images, the range of shifts (in pixels) of
// the frame's pixels that land in it, for the left eye (r, g) and the right eye (b, a). A
// block that nothing lands in (background uncovered beside a near object) gets the shifts of
// the nearest blocks that land on either side of it, so the eye pass fills it from there.
//
// Pixels move to the left in the left image, to the right in the right one; see
// stereo_frag.c. Rows are the depth's own (bottom first).
//
// Tuning: kReach is the number of blocks looked at on each side (kReach * 8 pixels: the
// largest shift handled).

uniform sampler2D rangeTex;        // unit 3: depth blocks (r, g: smallest and largest shift)
uniform float pixelSize;           // 1 / width of the frame

out vec4 fragColor;

const int kBlock = 8;
const int kReach = 10;

void main()
{
    ivec2 blocks = textureSize(rangeTex, 0);
    ivec2 here = ivec2(gl_FragCoord.xy);
    float width = 1.0 / pixelSize;
    float lo = float(here.x * kBlock);
    float hi = min(lo + float(kBlock), width) - 1.0;
    // Per eye (x: left, y: right): the landing range, and the nearest blocks landing before
    // and after this one with their distance.
    vec2 minL = vec2(1e9), maxL = vec2(-1e9);
    vec4 before = vec4(1e9, -1e9, 1e9, -1e9), after = vec4(1e9, -1e9, 1e9, -1e9);
    vec2 gapBefore = vec2(1e9), gapAfter = vec2(1e9);
    for (int i = -kReach; i <= kReach; ++i) {
        int j = clamp(here.x + i, 0, blocks.x - 1);
        vec2 shifts = texelFetch(rangeTex, ivec2(j, here.y), 0).rg;
        float from = float(j * kBlock);
        float to = min(from + float(kBlock), width) - 1.0;
        // Where the block lands in the left image (shifted left) and the right one.
        vec2 landLo = vec2(from - shifts.y, from + shifts.x) - 0.5;
        vec2 landHi = vec2(to - shifts.x, to + shifts.y) + 0.5;
        bvec2 hits = bvec2(landHi.x >= lo && landLo.x <= hi, landHi.y >= lo && landLo.y <= hi);
        minL = mix(minL, min(minL, shifts.xx), vec2(hits));
        maxL = mix(maxL, max(maxL, shifts.yy), vec2(hits));
        vec2 gb = lo - landHi;  // > 0: lands before this block
        vec2 ga = landLo - hi;  // > 0: lands after it
        bvec2 closerBefore = bvec2(gb.x > 0.0 && gb.x < gapBefore.x, gb.y > 0.0 && gb.y < gapBefore.y);
        bvec2 closerAfter = bvec2(ga.x > 0.0 && ga.x < gapAfter.x, ga.y > 0.0 && ga.y < gapAfter.y);
        gapBefore = mix(gapBefore, gb, vec2(closerBefore));
        gapAfter = mix(gapAfter, ga, vec2(closerAfter));
        before = mix(before, shifts.xyxy, vec4(closerBefore.xx, closerBefore.yy));
        after = mix(after, shifts.xyxy, vec4(closerAfter.xx, closerAfter.yy));
    }
    vec4 fill = vec4(min(before.x, after.x), max(before.y, after.y), min(before.z, after.z), max(before.w, after.w));
    vec4 landing = vec4(minL.x, maxL.x, minL.y, maxL.y);
    bvec4 empty = bvec4(minL.x > maxL.x, minL.x > maxL.x, minL.y > maxL.y, minL.y > maxL.y);
    fragColor = mix(landing, fill, vec4(empty));
}
