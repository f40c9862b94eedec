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
// The pass runs backwards: for each output pixel it looks for the source pixels that land on
// it, only among the shifts the data pass found landing in this pixel's block. Where that
// range is narrow (inside a surface) the source is found at once; at object borders the range
// is searched: where several land (a near object covers a far one) the nearest wins; where
// none lands (background uncovered beside a near object) the hole is filled from the
// background side: with the background pixel that lands closest, never with the object, so
// borders are neither doubled nor smeared. At the picture's edges, where the source would lie
// outside the frame, the nearest pixel inside it stands in (the edge pixel of the same eye).
//
// Tuning: kMaxSteps bounds the search per pixel (a wider range is searched in coarser steps);
// Nearness() holds the depth conversions; kFarOverNear is used by the conversions that need
// the game's depth range.

uniform sampler2D colorTex;        // unit 2: the game's frame
uniform sampler2D gameDepthTex;    // unit 1: the game's depth (or its copy)
uniform sampler2D dataTex;         // unit 5: data pass output (shift ranges per block)
uniform float isLeft;              // 1.0 left image, 0.0 right image
uniform float g_eye_separation;    // separation / width
uniform float g_convergence;       // in near-plane units
uniform float isVertFlipped;       // 1.0: the frame copy is upside down against the depth
uniform float linearisationMethod; // see Nearness()

out vec4 fragColor;

const int kBlock = 8;
const int kMaxSteps = 24;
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

void main()
{
    ivec2 size = textureSize(colorTex, 0);
    ivec2 depthSize = textureSize(gameDepthTex, 0);
    ivec2 out_ = ivec2(gl_FragCoord.xy);
    // The eye images are stored top row first; the depth has the game's rows (bottom first).
    int depthRow = size.y - 1 - out_.y;
    int colorRow = isVertFlipped > 0.5 ? out_.y : depthRow;
    int depthTexelRow = depthRow * depthSize.y / size.y;
    float depthScale = float(depthSize.x) / float(size.x);
    float x = float(out_.x);
    float eye = isLeft > 0.5 ? -1.0 : 1.0;
    float k = 0.5 * g_eye_separation * float(size.x);

    vec4 data = texelFetch(dataTex, ivec2(out_.x / kBlock, depthRow / kBlock), 0);
    vec2 range = isLeft > 0.5 ? data.rg : data.ba;
    int last_ = size.x - 1;
    int source;
    if (range.x > range.y) {
        // Nothing lands anywhere near (a shift beyond the data pass's reach): the background's.
        source = int(floor(x - eye * k + 0.5));
    } else if (range.y - range.x <= 1.0) {
        // Inside a surface: one shift for the whole block.
        source = int(floor(x - eye * 0.5 * (range.x + range.y) + 0.5));
    } else {
        float first = floor(min(x - eye * range.x, x - eye * range.y)) - 1.0;
        float last = ceil(max(x - eye * range.x, x - eye * range.y)) + 1.0;
        int steps = int(last - first) + 1;
        int stride = max(1, (steps + kMaxSteps - 1) / kMaxSteps);
        float reach = 0.5 * float(stride);
        int hit = 0;
        float hitNearness = -1.0;
        float hitShift = 0.0;
        float farthest = 2.0;
        float nearest = -1.0;
        float q[kMaxSteps + 1];
        float miss[kMaxSteps + 1];
        int count = 0;
        for (int s = int(first); s <= int(last) && count <= kMaxSteps; s += stride) {
            int inside = clamp(s, 0, last_);
            float qs = Nearness(texelFetch(gameDepthTex, ivec2(int(float(inside) * depthScale), depthTexelRow), 0).r);
            float shift = k * (1.0 - g_convergence * qs);
            // Beyond the edges the frame's edge pixel stands in, where it would be.
            float m = float(s) + eye * shift - x;
            q[count] = qs;
            miss[count] = abs(m);
            ++count;
            farthest = min(farthest, qs);
            nearest = max(nearest, qs);
            if (m >= -reach && m < reach && qs > hitNearness) {
                hit = s;
                hitNearness = qs;
                hitShift = shift;
            }
        }
        if (hitNearness >= 0.0) {
            // A coarse step found the surface; its own shift gives the exact source pixel.
            source = stride > 1 ? int(floor(x - eye * hitShift + 0.5)) : hit;
        } else {
            // A hole: the background pixel (the farther half of the depths seen) landing closest.
            float background = 0.5 * (farthest + nearest);
            float best = 1e30;
            source = out_.x;
            for (int i = 0; i < count; ++i) {
                if (q[i] > background) continue;
                if (miss[i] < best) {
                    best = miss[i];
                    source = int(first) + i * stride;
                }
            }
        }
    }
    source = clamp(source, 0, last_);
    fragColor = vec4(texelFetch(colorTex, ivec2(source, colorRow), 0).rgb, 1.0);
}
