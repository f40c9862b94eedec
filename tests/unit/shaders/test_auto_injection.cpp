/*
 * Checks AutoInjectStereo and AutoStereoShift by exact output text. Vertex cases expect the
 * uniform block after the #version line and any #extension or precision lines, or at the very top
 * when there is no #version. They also expect the shift on its own line before each closing brace
 * of main, with early returns wrapped so that their if still governs the shift. Fragment texts get
 * the pixel block and no shift, and names the shader already uses get a numeric suffix. A text
 * that already holds the stereo uniforms comes back as it was, and malformed texts only ever gain
 * bytes.
 */
#include "shaders/auto_injection.h"

#include <gtest/gtest.h>

#include <string>

#include "shaders/injection.h"

namespace sl {
namespace {

// Expected texts are built from these constants, so the cases follow any change to the blocks or
// to the built-in shift without edits.
const std::string kShift(kBuiltInStereoShift);
const std::string kBlock(kVertexUniformBlock);
const std::string kBlockEs(kVertexUniformBlockEs);  // GLSL ES: explicit precision

InjectionSettings NoPoints() { return InjectionSettings(); }

TEST(AutoInjectStereo, PutsTheUniformsAndTheShiftWhereGlslAllowsThem) {
  struct Case {
    const char* name;
    std::string text, expected;
    // Places that carry the shift: the end of each main plus each return inside it. The
    // early-return case gives 1 + 1 = 2, and a text with no main gives 0.
    int exits;
  } cases[] = {
      {"after #version", "#version 330\nin vec4 p;\nvoid main() { gl_Position = p; }\n",
       "#version 330\n" + kBlock + "in vec4 p;\nvoid main() { gl_Position = p; \n" + kShift + "\n}\n", 1},
      {"at the top without #version", "void main(){gl_Position=vec4(0.0);}",
       kBlock + "void main(){gl_Position=vec4(0.0);\n" + kShift + "\n}", 1},
      {"after #extension lines and a precision statement",
       "#version 300 es\n#extension GL_EXT_x : enable\nprecision highp float;\nin vec4 p;\nvoid main() { gl_Position = p; }\n",
       "#version 300 es\n#extension GL_EXT_x : enable\nprecision highp float;\n" + kBlockEs +
           "in vec4 p;\nvoid main() { gl_Position = p; \n" + kShift + "\n}\n",
       1},
      {"an early return keeps its if", "#version 330\nvoid main() {\n  gl_Position = vec4(1.0);\n  if (true) return;\n}\n",
       "#version 330\n" + kBlock + "void main() {\n  gl_Position = vec4(1.0);\n  if (true) { " + kShift +
           " return; }\n\n" + kShift + "\n}\n",
       2},
      {"comments and the last line without a line feed", "/* #version 110 */ #version 330 // x\nvoid main() { gl_Position = vec4(1.0); }",
       "/* #version 110 */ #version 330 // x\n" + kBlock + "void main() { gl_Position = vec4(1.0); \n" + kShift + "\n}", 1},
      {"a #version line that is the whole text", "#version 330", "#version 330\n" + kBlock, 0},
      {"braces and returns in helpers and prototypes are not main's",
       "#version 330\nvoid main();\nvec4 f() { { return vec4(0.0); } }\nvoid main(void) { gl_Position = f(); }\n",
       "#version 330\n" + kBlock + "void main();\nvec4 f() { { return vec4(0.0); } }\nvoid main(void) { gl_Position = f(); \n" +
           kShift + "\n}\n",
       1},
      {"a main in each branch of an #ifdef",
       "#version 330\n#ifdef A\nvoid main() { gl_Position = vec4(0.0); }\n#else\nvoid main() { gl_Position = vec4(1.0); }\n#endif\n",
       "#version 330\n" + kBlock + "#ifdef A\nvoid main() { gl_Position = vec4(0.0); \n" + kShift +
           "\n}\n#else\nvoid main() { gl_Position = vec4(1.0); \n" + kShift + "\n}\n#endif\n",
       2},
  };
  for (const Case& c : cases) {
    // Each case runs on its own with default settings, and the name streamed after the check
    // labels a failing row.
    const AutoInjectionResult r = AutoInjectStereo(InjectionStage::Vertex, c.text, NoPoints());
    EXPECT_EQ(r.text, c.expected) << c.name;
    EXPECT_EQ(r.exits, c.exits) << c.name;
  }
}

// The ES block goes after the precision line, not after #version, even though an in declaration
// comes before it. exits stays 0 because fragment shaders get no shift.
TEST(AutoInjectStereo, FragmentShadersGetThePixelBlockAndNoShift) {
  const std::string es = "#version 300 es\nin vec4 c;\nprecision mediump float;\nout vec4 o;\nvoid main() { o = c; }\n";
  AutoInjectionResult r = AutoInjectStereo(InjectionStage::Pixel, es, NoPoints());
  EXPECT_EQ(r.text, "#version 300 es\nin vec4 c;\nprecision mediump float;\n" + std::string(kPixelUniformBlockEs) +
                        "out vec4 o;\nvoid main() { o = c; }\n");
  EXPECT_EQ(r.exits, 0);
  // Desktop GLSL needs no precision: the block follows #version.
  r = AutoInjectStereo(InjectionStage::Pixel, "#version 330\nout vec4 o;\nvoid main() { o = vec4(gl_Position); }\n", NoPoints());
  // rfind with start 0 can only match at position 0, so this is a starts-with test.
  EXPECT_EQ(r.text.rfind("#version 330\n" + std::string(kPixelUniformBlock), 0), 0u);
  // The text only reads gl_Position, and the pixel-stage result reports no write.
  EXPECT_FALSE(r.writesPosition);
}

// The configured insert string supplies the shift, and a missing ';' is appended. Because the
// shader declares int g_eye, that name becomes g_eye_1 in both the shift and the uniform
// declaration, while g_eye_separation, which the shader does not use, keeps its name.
TEST(AutoInjectStereo, UsesTheConfiguredInsertStringWithTheChosenNames) {
  InjectionSettings s;
  s.vertex.stereoStrings[0] = "gl_Position.x -= g_eye * g_eye_separation";  // no ";": it gets one
  s.vertex.operations[0] = InjectionOperation::Insert;
  EXPECT_EQ(AutoStereoShift(s), "gl_Position.x -= g_eye * g_eye_separation;");
  const AutoInjectionResult r =
      AutoInjectStereo(InjectionStage::Vertex, "#version 330\nint g_eye;\nvoid main() { gl_Position = vec4(g_eye); }\n", s);
  EXPECT_EQ(r.names.eye, "g_eye_1");
  EXPECT_NE(r.text.find("gl_Position.x -= g_eye_1 * g_eye_separation;"), std::string::npos);
  EXPECT_NE(r.text.find("uniform float g_eye_1;\n"), std::string::npos);
  // A replaced text is not a statement of its own: the built-in shift stands in.
  s.vertex.operations[0] = InjectionOperation::Replace;
  EXPECT_EQ(AutoStereoShift(s), kShift);
}

// g_convergence is taken by the #define and g_convergence_1 by a float, so the first free suffix
// is 2. g_eye is not taken and keeps its plain name.
TEST(AutoInjectStereo, TakenNamesGetTheFirstFreeNumber) {
  const AutoInjectionResult r = AutoInjectStereo(
      InjectionStage::Vertex, "#version 330\n#define g_convergence 1.0\nfloat g_convergence_1;\nvoid main() { gl_Position = vec4(0.0); }\n",
      NoPoints());
  EXPECT_EQ(r.names.convergence, "g_convergence_2");
  EXPECT_EQ(r.names.eye, "g_eye");
}

// A text that already holds kBlock is flagged alreadyStereo and returned byte for byte. The
// malformed inputs cover a cut-off statement, an open block comment, a line continuation at the
// end, a return with no ';', unbalanced braces, embedded NUL bytes and the empty text.
TEST(AutoInjectStereo, RewrittenShadersAndNonGlslComeBackSafely) {
  const std::string rewritten = "#version 330\n" + kBlock + "void main() { gl_Position = vec4(0.0); }\n";
  AutoInjectionResult r = AutoInjectStereo(InjectionStage::Vertex, rewritten, NoPoints());
  EXPECT_TRUE(r.alreadyStereo);
  EXPECT_EQ(r.text, rewritten);
  // The length argument keeps the NUL bytes, which a plain C string would cut off at the first
  // one.
  for (const std::string text : {std::string("void main() { gl_Position"), std::string("/* open"),
                                 std::string("#define X \\"), std::string("void main() { return"),
                                 std::string("}}}{{{ void main() {"), std::string("\0#\0", 3), std::string()}) {
    r = AutoInjectStereo(InjectionStage::Vertex, text, NoPoints());
    EXPECT_NE(r.text.find(text), std::string::npos);  // only insertions, never a loss
  }
}

}  // namespace
}  // namespace sl
