#version 330 core
// Data pass ("getClip"): a 16 x 16 image of the depth range. Texel (i, j) covers tile i of
// row band j of the depth image (bands counted from the depth image's first row):
//   r, g  nearest and farthest raw depth found in the tile in this frame
//   b, a  the same, widened by the previous frame's values of the tile
// The eye pass looks for each pixel's source only between the shifts that the depth range of
// its band allows, so a tight range makes it fast; the previous frame keeps a thin object
// that this frame's sparse sampling missed inside the range.
//
// Tuning: kSamples is the number of samples per tile along each axis (more: slower, fewer
// missed objects). Depth values here are raw: "nearest" is the smaller value for a standard
// depth buffer, the larger one for an inverse one; the eye pass sorts that out.

uniform sampler2D depthTex;   // unit 1: the game's depth
uniform sampler2D dataTex;    // unit 4: this image of the previous frame
// (The library also sets "uniform float convergence;" when a fixer declares it.)

in vec2 uv;
out vec4 fragColor;

const int kSamples = 32;

void main()
{
    ivec2 size = textureSize(depthTex, 0);
    ivec2 tile = ivec2(gl_FragCoord.xy);
    ivec2 first = tile * size / 16;
    ivec2 last = max((tile + 1) * size / 16 - 1, first);
    ivec2 step = max((last - first + 1) / kSamples, ivec2(1));
    float low = 1.0;
    float high = 0.0;
    for (int y = first.y; y <= last.y; y += step.y) {
        for (int x = first.x; x <= last.x; x += step.x) {
            float d = clamp(texelFetch(depthTex, ivec2(x, y), 0).r, 0.0, 1.0);
            low = min(low, d);
            high = max(high, d);
        }
    }
    // The last row and column of the tile always take part: thin borders of the frame.
    float edge = clamp(texelFetch(depthTex, last, 0).r, 0.0, 1.0);
    low = min(low, edge);
    high = max(high, edge);

    vec4 previous = texelFetch(dataTex, tile, 0);
    float unionLow = low;
    float unionHigh = high;
    // A fresh data image holds no range yet (zeros or anything else outside 0..1).
    bool valid = previous.r >= 0.0 && previous.r <= previous.g && previous.g <= 1.0 && previous.g > 0.0;
    if (valid) {
        unionLow = min(low, previous.r);
        unionHigh = max(high, previous.g);
    }
    fragColor = vec4(low, high, unionLow, unionHigh);
}
