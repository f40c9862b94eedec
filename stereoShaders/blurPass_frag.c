#version 330 core
// Depth blocks: the nearest and the farthest raw depth of each block of kBlock x kBlock depth
// texels, at 1/kBlock of the frame's size in each direction. The data pass turns them into
// the range of shifts that can land in each block, so the eye pass searches only there.
// Rows are the depth's own (bottom first).
//
// Output r: smallest raw depth of the block, g: largest.
// Tuning: kBlock must match the library's block size (8); kRowStep 2 reads every other row
// (half the cost; a horizontal line one row thin may then be missed by the range).

uniform sampler2D depthTex;   // unit 1: the game's depth (or its copy)
uniform float pixelSize;      // 1 / width of the frame

out vec4 fragColor;

const int kBlock = 8;
const int kRowStep = 1;

void main()
{
    ivec2 size = textureSize(depthTex, 0);
    ivec2 first = ivec2(gl_FragCoord.xy) * kBlock;
    ivec2 last = min(first + kBlock - 1, size - 1);
    float low = 1.0;
    float high = 0.0;
    for (int y = first.y; y <= last.y; y += kRowStep) {
        for (int x = first.x; x <= last.x; ++x) {
            float d = texelFetch(depthTex, ivec2(x, y), 0).r;
            low = min(low, d);
            high = max(high, d);
        }
    }
    fragColor = vec4(clamp(low, 0.0, 1.0), clamp(high, 0.0, 1.0), 0.0, 1.0);
}
