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
// The pass runs backwards: for each output pixel it looks for the source pixel that lands on
// it. The data pass gives the range of shifts landing in this pixel's block; at an object's
// border the range's two ends are the two surfaces' shifts, so the pass tests the two source
// pixels they point at: one that lands here is taken (the nearer one when both do: a near
// object covers a far one); where neither does (background uncovered beside a near object)
// the hole is filled from the farther one, the background, never from the object, so borders
// are neither doubled nor smeared. Inside a surface both ends point at the same pixel. At the
// picture's edges, where the source would lie outside the frame, the nearest pixel inside it
// stands in (the edge pixel of the same eye).
//
// The pass may fill a smaller rectangle than the frame (place: the eye's half of a
// side-by-side or top-bottom picture, upright): each of its pixels takes the frame pixel under
// its centre, so the pass costs what the eye is shown at, not the whole frame.
//
// The pass is written without branches or loops: a software renderer runs every branch for
// every pixel, so the cost is the same two depth reads everywhere.
//
// Tuning: Nearness() holds the depth conversions; kFarOverNear is used by the conversions that
// need the game's depth range; kLands is how far (in pixels) a source may land from the output
// pixel and still count as landing on it.

uniform sampler2D colorTex;        // unit 2: the game's frame
uniform sampler2D gameDepthTex;    // unit 1: the game's depth (or its copy)
uniform sampler2D dataTex;         // unit 5: data pass output (shift ranges per block)
uniform float isLeft;              // 1.0 left image, 0.0 right image
uniform float g_eye_separation;    // separation / width
uniform float g_convergence;       // in near-plane units
uniform float isVertFlipped;       // 1.0: the frame copy is upside down against the depth
uniform float linearisationMethod; // see Nearness()
uniform vec4 place;                // the rectangle filled, in the target's pixels: x, y, width, height
uniform float placeUpright;        // 1.0: the rectangle holds the picture upright (bottom row first)

out vec4 fragColor;

const int kBlock = 8;
const float kFarOverNear = 1000.0;
const float kLands = 1.0;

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
    // The frame pixel this pixel shows, rows counted from the top: the full-size eye images
    // are stored top row first; the depth has the game's rows (bottom first).
    ivec2 out_ = min(ivec2(floor((gl_FragCoord.xy - place.xy) * vec2(size) / place.zw)), size - 1);
    out_.y = placeUpright > 0.5 ? size.y - 1 - out_.y : out_.y;
    int depthRow = size.y - 1 - out_.y;
    int colorRow = isVertFlipped > 0.5 ? out_.y : depthRow;
    int depthTexelRow = depthRow * depthSize.y / size.y;
    float depthScale = float(depthSize.x) / float(size.x);
    float x = float(out_.x);
    float eye = isLeft > 0.5 ? -1.0 : 1.0;
    float k = 0.5 * g_eye_separation * float(size.x);
    int last = size.x - 1;

    vec4 data = texelFetch(dataTex, ivec2(out_.x / kBlock, depthRow / kBlock), 0);
    vec2 range = isLeft > 0.5 ? data.rg : data.ba;
    // Nothing lands anywhere near (a shift beyond the data pass's reach): the background's.
    range = range.x > range.y ? vec2(k) : range;

    // The source pixels the two ends of the range point at, and where each really lands.
    vec2 source = floor(x - eye * range + 0.5);
    ivec2 inside = clamp(ivec2(source), 0, last);
    float qA = Nearness(texelFetch(gameDepthTex, ivec2(int(float(inside.x) * depthScale), depthTexelRow), 0).r);
    float qB = Nearness(texelFetch(gameDepthTex, ivec2(int(float(inside.y) * depthScale), depthTexelRow), 0).r);
    vec2 shift = k * (1.0 - g_convergence * vec2(qA, qB));
    // Beyond the edges the frame's edge pixel stands in, where it would be.
    vec2 miss = abs(source + eye * shift - x);
    bool landsA = miss.x < kLands;
    bool landsB = miss.y < kLands;
    // Both land: the nearer; one lands: that one; none (a hole): the farther.
    bool takeA = landsA && landsB ? qA >= qB : landsA || landsB ? landsA : qA <= qB;
    int chosen = takeA ? inside.x : inside.y;
    // A hole whose range has one end only (its block received one block's landings) points at
    // a surface that lands short of or beyond this pixel, often a nearer one: the pixel at that
    // surface's real shift lies past its border, on the uncovered side.
    float aimed = floor(x - eye * shift.y + 0.5);
    chosen = !landsA && !landsB && source.x == source.y ? clamp(int(aimed), 0, last) : chosen;
    fragColor = vec4(texelFetch(colorTex, ivec2(chosen, colorRow), 0).rgb, 1.0);
}
