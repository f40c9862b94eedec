#version 330 core
// Eye pass: one eye's image from the game's frame and its depth. Drawn twice per frame,
// into the left (isLeft 1) and the right (isLeft 0) image.
//
// Every pixel of the frame moves sideways by
//     D = k * (1 - g_convergence * q)   pixels, to the left in the left image, to the right
//                                       in the right image,
// where k = g_eye_separation * width / 2 (half the separation, in pixels) and q is the
// pixel's nearness: near-plane distance / distance (1 on the near plane, 0 at infinity). So
// a pixel on the convergence plane (distance = g_convergence near-plane units) does not move,
// and the shift grows with the distance from that plane: behind it the images move apart
// (into the screen), in front of it they cross (out of the screen).
//
// The pass runs backwards: for each output pixel it searches the row of the frame for the
// source pixels that land on it. Where several land (a near object covers a far one) the
// nearest wins; where none lands (background uncovered beside a near object) the hole is
// filled from the background side: with the background pixel that lands closest, never
// with the object, so borders are neither doubled nor smeared.
//
// Tuning: kMaxSteps bounds the work per pixel (a bigger shift range is then searched in
// coarser steps); Nearness() holds the depth conversions; kFarOverNear is used by the
// conversions that need the game's depth range.

uniform sampler2D colorTex;        // unit 2: the game's frame
uniform sampler2D depthTex;        // unit 3: blur pass output (r: depth)
uniform sampler2D dataTex;         // unit 5: data pass output (b, a: raw depth range per tile)
uniform float isLeft;              // 1.0 left image, 0.0 right image
uniform float g_eye_separation;    // separation / width
uniform float g_convergence;       // in near-plane units
uniform float isVertFlipped;       // 1.0: the frame copy is upside down against the depth
uniform float linearisationMethod; // see Nearness()

in vec2 uv;
out vec4 fragColor;

const int kMaxSteps = 160;
const float kFarOverNear = 1000.0;

// Nearness of a raw depth value, by linearisationMethod:
//   0 Raw                 the value is already linear: 0 on the near plane, 1 on the far plane
//   1 Linear              a standard perspective depth buffer (0 near, 1 far): 1 - depth is
//                         near / distance whenever the far plane is far beyond the scene
//   2 Logarithmic         log(distance / near) / log(far / near)
//   3, 4, 5               the same three for an inverse depth buffer (1 near, 0 far)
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

// Shifts (smallest, largest) of the raw depth range, one pixel of margin each side.
vec2 ShiftRange(vec2 raw, float k)
{
    float a = k * (1.0 - g_convergence * Nearness(raw.x));
    float b = k * (1.0 - g_convergence * Nearness(raw.y));
    return vec2(min(a, b) - 1.0, max(a, b) + 1.0);
}

// First and last source column whose pixel can land on column x with a shift in the range.
vec2 SourceSpan(float x, float eye, vec2 shifts)
{
    return vec2(floor(min(x - eye * shifts.x, x - eye * shifts.y)),
                ceil(max(x - eye * shifts.x, x - eye * shifts.y)));
}

void main()
{
    ivec2 size = textureSize(colorTex, 0);
    ivec2 out_ = ivec2(gl_FragCoord.xy);
    // The eye images are stored top row first; the depth has the game's rows (bottom first).
    int depthRow = size.y - 1 - out_.y;
    int colorRow = isVertFlipped > 0.5 ? out_.y : depthRow;
    float x = float(out_.x);
    float eye = isLeft > 0.5 ? -1.0 : 1.0;
    float k = 0.5 * g_eye_separation * float(size.x);

    // The depth range of this row's band (one or two bands of the 16 x 16 data image), per
    // tile of 1/16 of the width.
    int bandLow = clamp(depthRow * 16 / size.y, 0, 15);
    int bandHigh = clamp(((depthRow + 1) * 16 + size.y - 1) / size.y - 1, bandLow, 15);
    vec2 tiles[16];
    vec2 band = vec2(1.0, 0.0);
    for (int tile = 0; tile < 16; ++tile) {
        vec2 range = vec2(1.0, 0.0);
        for (int b = bandLow; b <= bandHigh; ++b) {
            vec4 data = texelFetch(dataTex, ivec2(tile, b), 0);
            range = vec2(min(range.x, data.b), max(range.y, data.a));
        }
        tiles[tile] = range;
        band = vec2(min(band.x, range.x), max(band.y, range.y));
    }
    if (band.x > band.y) band = vec2(0.0, 1.0);  // no data yet: the whole depth range

    // Source pixels whose shift lies in the range can land here: first from the band's range,
    // then from the range of the tiles those pixels lie in (a near object elsewhere in the
    // row does not widen the search here).
    vec2 shifts = ShiftRange(band, k);
    vec2 span = SourceSpan(x, eye, shifts);
    vec2 local = vec2(1.0, 0.0);
    int tileFirst = clamp(int(span.x) * 16 / size.x, 0, 15);
    int tileLast = clamp(int(span.y) * 16 / size.x, 0, 15);
    for (int tile = tileFirst; tile <= tileLast; ++tile)
        local = vec2(min(local.x, tiles[tile].x), max(local.y, tiles[tile].y));
    if (local.x <= local.y) {
        shifts = ShiftRange(local, k);
        span = SourceSpan(x, eye, shifts);
    }
    float shiftMin = shifts.x;
    float shiftMax = shifts.y;
    int first = int(span.x);
    int last = int(span.y);
    int stride = max(1, (last - first + kMaxSteps) / kMaxSteps);
    float reach = 0.5 * float(stride);

    int hit = -1;
    float hitNearness = -1.0;
    float hitShift = 0.0;
    float farthest = 2.0;
    float nearest = -1.0;
    for (int s = first; s <= last; s += stride) {
        if (s < 0 || s >= size.x) continue;
        float q = Nearness(texelFetch(depthTex, ivec2(s, depthRow), 0).r);
        float shift = clamp(k * (1.0 - g_convergence * q), shiftMin, shiftMax);
        float miss = float(s) + eye * shift - x;
        farthest = min(farthest, q);
        nearest = max(nearest, q);
        if (miss >= -reach && miss < reach && q > hitNearness) {
            hit = s;
            hitNearness = q;
            hitShift = shift;
        }
    }

    int source = clamp(out_.x, 0, size.x - 1);
    if (hit >= 0) {
        // A coarse step found the surface; its own shift gives the exact source pixel.
        source = stride > 1 ? clamp(int(floor(x - eye * hitShift + 0.5)), 0, size.x - 1) : hit;
    } else if (nearest >= 0.0) {
        // A hole: the background pixel (the farther half of the depths seen) landing closest.
        float background = 0.5 * (farthest + nearest);
        float best = 1e30;
        for (int s = first; s <= last; s += stride) {
            if (s < 0 || s >= size.x) continue;
            float q = Nearness(texelFetch(depthTex, ivec2(s, depthRow), 0).r);
            if (q > background) continue;
            float shift = clamp(k * (1.0 - g_convergence * q), shiftMin, shiftMax);
            float miss = abs(float(s) + eye * shift - x);
            if (miss < best) {
                best = miss;
                source = s;
            }
        }
    }
    fragColor = vec4(texelFetch(colorTex, ivec2(source, colorRow), 0).rgb, 1.0);
}
