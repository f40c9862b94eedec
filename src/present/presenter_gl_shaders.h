#pragma once
// The OpenGL presenter's GLSL: one vertex shader for a quad over the viewport and one fragment
// shader per kind of picture, each in the dialects a context may take.

namespace sl::present_gl {

// Four vertices from gl_VertexID as a triangle strip over the viewport, (0, 0) at the top
// left: the eye images are stored upside down, so row 0 of a texture is the picture's top.
inline constexpr const char* kVertexBody = R"(
void main() {
  float n = float(gl_VertexID);
  uv = vec2(mod(n, 2.0), floor(n / 2.0));
  gl_Position = vec4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, 0.0, 1.0);
}
)";

// One program per kind of picture, so each pixel pays only for what its mode needs: a software
// renderer runs every branch of a shader for every pixel.
enum ProgramKind { kPlainProgram, kInterleaveProgram, kAnaglyphProgram, kLinesProgram, kProgramKinds };

// One eye image into the viewport.
inline constexpr const char* kPlainBody = R"(
uniform sampler2D texture0;
void main() {
  OUTPUT = vec4(SAMPLE(texture0, uv).rgb, 1.0);
}
)";

// rule: y 1 = test the column (else the row), z 1 = even shows texture0.
// area: the viewport's left edge and top edge in window pixels from the bottom.
inline constexpr const char* kInterleaveBody = R"(
uniform sampler2D texture0;
uniform sampler2D texture1;
uniform vec4 rule;
uniform vec4 area;
void main() {
  float column = floor(gl_FragCoord.x - area.x);
  float row = floor(area.y - gl_FragCoord.y);
  bool even = mod(rule.y > 0.5 ? column : row, 2.0) < 0.5;
  OUTPUT = vec4((even == (rule.z > 0.5) ? SAMPLE(texture0, uv) : SAMPLE(texture1, uv)).rgb, 1.0);
}
)";

// Each output channel from both images: dot products with the rows of the mode's matrices. The
// images have the viewport's size, so each pixel is fetched unfiltered at its own place: a
// software renderer filters a sample at several times a fetch's cost, and at the texels' centres
// the filter gave the same pixel. area: the viewport's left edge and top edge in window pixels
// from the bottom.
inline constexpr const char* kAnaglyphBody = R"(
uniform sampler2D texture0;
uniform sampler2D texture1;
uniform vec4 area;
uniform vec4 left0;
uniform vec4 left1;
uniform vec4 left2;
uniform vec4 right0;
uniform vec4 right1;
uniform vec4 right2;
void main() {
  ivec2 at = ivec2(int(floor(gl_FragCoord.x - area.x)), int(floor(area.y - gl_FragCoord.y)));
  vec3 l = FETCH(texture0, at).rgb;
  vec3 r = FETCH(texture1, at).rgb;
  vec3 mixed = vec3(dot(left0.rgb, l) + dot(right0.rgb, r), dot(left1.rgb, l) + dot(right1.rgb, r),
                    dot(left2.rgb, l) + dot(right2.rgb, r));
  OUTPUT = vec4(clamp(mixed, 0.0, 1.0), 1.0);
}
)";

// The left eye's lines of an interleaved picture drawn over the right eye's frame, which stays
// in the window as the game drew it: one quad over the viewport whose pixels of the right eye's
// lines are discarded. (A quad per line costs a software renderer twice that: it shades whole
// blocks of pixels around every one-pixel line.) Each kept pixel is the left image's pixel at
// the same place, fetched unfiltered. rule: x the first line (0 or 1 from the viewport's top or
// left), y 1 = columns (else rows); area: x, y the viewport's left edge and top edge in window
// pixels from the bottom.
inline constexpr const char* kLinesBody = R"(
uniform sampler2D texture0;
uniform vec4 rule;
uniform vec4 area;
void main() {
  float column = floor(gl_FragCoord.x - area.x);
  float row = floor(area.y - gl_FragCoord.y);
  if (mod((rule.y > 0.5 ? column : row) - rule.x, 2.0) > 0.5) discard;
  OUTPUT = vec4(FETCH(texture0, ivec2(int(column), int(row))).rgb, 1.0);
}
)";

inline constexpr const char* kFragmentBodies[kProgramKinds] = {kPlainBody, kInterleaveBody, kAnaglyphBody, kLinesBody};
inline constexpr const char* kProgramNames[kProgramKinds] = {"present", "interleave", "anaglyph", "lines"};
inline constexpr const char* kAnaglyphRows[6] = {"left0", "left1", "left2", "right0", "right1", "right2"};

struct GlslDialect {
  const char* name;
  const char* vertexHead;
  const char* fragmentHead;
};
// Newest first: a core context needs 330, an old compatibility context takes 130 or 120.
inline constexpr GlslDialect kDialects[] = {
    {"330 core", "#version 330 core\nout vec2 uv;\n",
     "#version 330 core\nin vec2 uv;\nout vec4 fragColor;\n#define SAMPLE texture\n#define OUTPUT fragColor\n"
     "#define FETCH(s, p) texelFetch(s, p, 0)\n"},
    {"130", "#version 130\nout vec2 uv;\n",
     "#version 130\nin vec2 uv;\n#define SAMPLE texture2D\n#define OUTPUT gl_FragColor\n"
     "#define FETCH(s, p) texelFetch(s, p, 0)\n"},
    {"120", "#version 120\n#extension GL_EXT_gpu_shader4 : require\nvarying vec2 uv;\n",
     "#version 120\n#extension GL_EXT_gpu_shader4 : require\nvarying vec2 uv;\n#define SAMPLE texture2D\n"
     "#define OUTPUT gl_FragColor\n#define FETCH(s, p) texelFetch2D(s, p, 0)\n"},
};

}  // namespace sl::present_gl
