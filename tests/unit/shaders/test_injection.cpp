/*
 * Checks ApplyInjectionPoint and the vertex and pixel rewrites against the in-place loops of
 * injection_reference.h, on hand-made cases and on many random texts over a small alphabet.
 * MakeSettings builds settings from a list of points and uniform points. The tests then pin where
 * the uniform block goes, the shader marker counter shared by all stages, and the return of
 * already rewritten shaders as they were. They also pin when a failure message is set, and that
 * each point sees the text left by the points before it.
 */
#include "shaders/injection.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "unit/shaders/injection_reference.h"

namespace sl {
namespace {

using testing::ReferenceApplyInjectionPoint;
using testing::ReferenceInjectVertex;
constexpr InjectionOperation kReplace = InjectionOperation::Replace;
constexpr InjectionOperation kInsert = InjectionOperation::Insert;

// One configured point: the text searched for, the text put in, and whether it replaces the match
// or goes after the next ';'.
struct PointSetting {
  std::string point;
  std::string stereo;
  InjectionOperation operation;
};

// Uniform points not given are "NULL", as the reader makes missing keys.
InjectionSettings MakeSettings(const std::vector<PointSetting>& points,
                               std::vector<std::string> uniforms = {"#version"}) {
  InjectionSettings s;
  // Slots not given below keep the literal NULL. The default single uniform point, #version,
  // places the block after the #version line.
  s.uniformInjections.fill("NULL");
  for (size_t i = 0; i < points.size(); ++i) {
    // Point i is set for vertex and pixel alike, and points past the list keep their defaults.
    s.vertex.injectionPoints[i] = s.pixel.injectionPoints[i] = points[i].point;
    s.vertex.stereoStrings[i] = s.pixel.stereoStrings[i] = points[i].stereo;
    s.vertex.operations[i] = s.pixel.operations[i] = points[i].operation;
  }
  for (size_t i = 0; i < uniforms.size(); ++i) s.uniformInjections[i] = uniforms[i];
  return s;
}

// The smallest vertex shader with a #version line and one gl_Position statement, shared by the
// tests below.
const std::string kShader =
    "#version 330\n"
    "in vec4 p;\n"
    "void main() {\n"
    "  gl_Position = p;\n"
    "}\n";

// Each case checks the result flag, the exact text, and equality with the reference loop. In the
// skip case, after the first pos becomes POS2 the search resumes at 0 + 2 * 4 = 8, so the pos at 5
// stays and the one at 9 is replaced. In the join case, inserting a after ab; gives ab;ab;, and
// the search from 3 finds the new ab, so a second a follows.
TEST(ApplyInjectionPoint, EditsLikeTheInPlaceLoop) {
  struct Case {
    const char* name;
    std::string text, point, stereo;
    InjectionOperation operation;
    std::string expected;
    bool found;
  } cases[] = {
      {"replace, two occurrences far apart", "pos;xxxxxxxxxx pos;", "pos", "POS2", kReplace,
       "POS2;xxxxxxxxxx POS2;", true},
      {"replace skips a match starting within len(S) after the replacement", "pos;pos;pos", "pos",
       "POS2", kReplace, "POS2;pos;POS2", true},
      {"replace by nothing", "a;a;a", "a", "", kReplace, ";;", true},
      {"replace matches inside comments and longer names", "// pos\nposition;", "pos", "Q", kReplace,
       "// Q\nQition;", true},
      {"insert after the ';' ending each statement", "x = pos * 2;\ny = pos;\n", "pos", " z = 1;",
       kInsert, "x = pos * 2; z = 1;\ny = pos; z = 1;\n", true},
      {"insert once for two matches in one statement", "pos + pos;", "pos", "X", kInsert,
       "pos + pos;X", true},
      {"insert without a following ';' still counts as found", "gl_Position = p", "gl_Position", "X",
       kInsert, "gl_Position = p", true},
      {"insert: inserted text joins the following text into a new match", "ab;b;", "ab", "a", kInsert,
       "ab;ab;a", true},
      {"point not present", "void main() {}", "gl_Position", "X", kReplace, "void main() {}", false},
      {"empty point with empty string is skipped, not looped on", "a;b;", "", "", kReplace, "a;b;", false},
      {"empty point is skipped for insert too", "a;b;", "", "X", kInsert, "a;b;", false},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(ApplyInjectionPoint(text, c.point, c.stereo, c.operation), c.found) << c.name;
    EXPECT_EQ(text, c.expected) << c.name;
    std::string reference = c.text;
    ReferenceApplyInjectionPoint(reference, c.point, c.stereo, c.operation);
    EXPECT_EQ(text, reference) << c.name;
  }
}

// The length is drawn from 0 to maxLength inclusive, so empty texts occur. The alphabet must not
// be empty, because the pick range ends at size() - 1.
std::string RandomText(std::mt19937& gen, std::string_view alphabet, size_t maxLength) {
  std::string text(std::uniform_int_distribution<size_t>(0, maxLength)(gen), ' ');
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  for (char& c : text) c = alphabet[pick(gen)];
  return text;
}

// A small alphabet makes matches, overlaps, ';' and line feeds frequent.
// A point found is not yet a change: the automatic injection looks at changes.
TEST(ApplyInjectionPoint, ReportsWhetherTheTextChanged) {
  // Found and changed differ here. Replacing by the same text, inserting where no ';' follows, and
  // inserting nothing all find the point but leave the bytes as they were.
  struct Case {
    const char* name;
    std::string text, point, stereo;
    InjectionOperation operation;
    bool changed;
  } cases[] = {
      {"replace by another text", "a = p;", "p", "q", kReplace, true},
      {"replace by the same text", "a = p;", "p", "p", kReplace, false},
      {"insert after a ';'", "a = p;", "p", "x;", kInsert, true},
      {"insert without a following ';'", "a = p", "p", "x;", kInsert, false},
      {"insert of nothing", "a = p;", "p", "", kInsert, false},
      {"not found", "a = p;", "z", "x", kReplace, false},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    bool changed = false;
    // The change flag comes back through the optional fifth argument, and the next check compares
    // it with the bytes themselves.
    ApplyInjectionPoint(text, c.point, c.stereo, c.operation, &changed);
    EXPECT_EQ(changed, c.changed) << c.name;
    EXPECT_EQ(changed, text != c.text) << c.name;
  }
}

// Points of zero to three characters include the empty one. Stereo strings built from the same
// letters can contain the point, so new matches form inside rewritten text. The seed fixes the
// sequence, and the failing inputs are printed before the run stops.
TEST(ApplyInjectionPoint, SameBytesAsInPlaceLoopOnGeneratedInputs) {
  std::mt19937 gen(20240601);
  for (int i = 0; i < 30000; ++i) {
    const std::string original = RandomText(gen, "ab;\n", 60);
    const std::string point = RandomText(gen, "ab;", 3);
    const std::string stereo = RandomText(gen, "ab;", 5);
    const InjectionOperation operation = gen() % 2 ? kInsert : kReplace;
    std::string fast = original, reference = original;
    const bool foundFast = ApplyInjectionPoint(fast, point, stereo, operation);
    const bool foundReference = ReferenceApplyInjectionPoint(reference, point, stereo, operation);
    ASSERT_EQ(fast, reference) << "text '" << original << "' point '" << point << "' stereo '"
                               << stereo << "' insert " << (operation == kInsert);
    ASSERT_EQ(foundFast, foundReference);
  }
}

// Random points, stereo strings, operations, uniform points and marker switch, with texts of up to
// 40 characters. Every field of the result is compared with the reference's.
TEST(InjectVertexStereo, SameBytesAsInPlaceLoopOnGeneratedSettings) {
  std::mt19937 gen(77);
  for (int i = 0; i < 3000; ++i) {
    InjectionSettings s;
    s.GenerateUniqueCRC32 = gen() % 2;
    for (size_t k = 0; k < kInjectionPointCount; ++k) {
      s.vertex.injectionPoints[k] = RandomText(gen, "ab;", 3);
      s.vertex.stereoStrings[k] = RandomText(gen, "ab;\n", 4);
      s.vertex.operations[k] = gen() % 2 ? kInsert : kReplace;
    }
    for (std::string& u : s.uniformInjections) u = RandomText(gen, "ab;", 3);
    const std::string text = RandomText(gen, "ab;\n", 40);
    // A fresh counter hands out marker 0, the number given to the reference.
    ShaderMarkerCounter markers;
    const InjectionResult r = InjectVertexStereo(text, 1, s, markers);
    testing::ReferenceFound found;
    ASSERT_EQ(r.text, ReferenceInjectVertex(text, s, 0, &found)) << "case " << i;
    ASSERT_EQ(r.injected, found.injected);
    ASSERT_EQ(r.pointFound, found.points);
    ASSERT_EQ(r.uniformPoint, found.uniformPoint);
    // declared is true exactly when one of the uniform points matched.
    ASSERT_EQ(r.declared, found.uniformPoint != 0);
  }
}

// A shader with a point on every third line: thousands of matches over a long text.
TEST(InjectVertexStereo, SameBytesAsInPlaceLoopOnLongShaderWithManyMatches) {
  // Lines where i is divisible by 3 write gl_Position, and the others contain = a, until the text
  // passes 200000 bytes. Both points therefore match thousands of times.
  std::string text = "#version 330\n";
  for (int i = 0; text.size() < 200000; ++i)
    text += i % 3 ? "  v" + std::to_string(i) + " = a * b;\n" : "  gl_Position = m * p;\n";
  for (InjectionOperation operation : {kReplace, kInsert}) {
    // The first stereo string contains gl_Position itself. With Replace, the search must move past
    // the inserted text, as the reference's jump of twice its length does, or it would keep
    // matching its own output.
    const InjectionSettings s = MakeSettings(
        {{"gl_Position", "gl_Position.x += g_eye * g_eye_separation; gl_Position", operation},
         {"= a", "= 1.0 + a", kReplace}});
    ShaderMarkerCounter markers;
    testing::ReferenceFound found;
    EXPECT_EQ(InjectVertexStereo(text, 1, s, markers).text, ReferenceInjectVertex(text, s, 0, &found));
  }
}

// With GenerateUniqueCRC32 on, a fresh counter gives the text marker 0 on a line of its own above
// #version. The program number 3 does not appear in the text.
TEST(InjectVertexStereo, RewritesPointsAndDeclaresUniformsAfterVersionLine) {
  InjectionSettings s = MakeSettings(
      {{"gl_Position = p;", "gl_Position = p; gl_Position.x += g_eye * g_eye_separation;", kReplace}});
  s.GenerateUniqueCRC32 = true;
  ShaderMarkerCounter markers;
  const InjectionResult r = InjectVertexStereo(kShader, 3, s, markers);
  EXPECT_EQ(r.text, std::string("//Shader Marker 0\n") + "#version 330\n" + std::string(kVertexUniformBlock) +
                        "in vec4 p;\n"
                        "void main() {\n"
                        "  gl_Position = p; gl_Position.x += g_eye * g_eye_separation;\n"
                        "}\n");
  EXPECT_TRUE(r.injected);
  EXPECT_TRUE(r.declared);
  EXPECT_FALSE(r.alreadyStereo);
  EXPECT_EQ(r.failureMessage, "");
}

TEST(InjectPixelStereo, DeclaresThePixelBlock) {
  const InjectionSettings s = MakeSettings({{"main", "main", kReplace}});
  ShaderMarkerCounter markers;
  const InjectionResult r = InjectPixelStereo(kShader, 3, s, markers);
  // 13 is the length of #version 330 plus its line feed, so the prefix compared is exactly that
  // line followed by the pixel block.
  EXPECT_EQ(r.text.substr(0, 13 + kPixelUniformBlock.size()), "#version 330\n" + std::string(kPixelUniformBlock));
  // These lengths pin the constants byte for byte, so any edit to a block shows up here.
  EXPECT_EQ(kPixelUniformBlock.size(), 169u);
  EXPECT_EQ(kVertexUniformBlock.size(), 170u);
  EXPECT_EQ(kStereoDetectionText.size(), 82u);
}

// The first call adds the marker and the block. Both stages then return that text as it was,
// flagged alreadyStereo and with no failure message, even with the info switch on.
TEST(InjectVertexStereo, RewrittenShaderComesBackUnchanged) {
  InjectionSettings s = MakeSettings({{"gl_Position", "X", kReplace}});
  s.GenerateUniqueCRC32 = true;
  s.VertexAutoStereoInjectionInfo = true;
  ShaderMarkerCounter markers;
  const std::string once = InjectVertexStereo(kShader, 1, s, markers).text;
  const int64_t next = markers.Peek();
  // Both functions share one signature, so the braced list is a list of function pointers.
  for (const auto& inject : {InjectVertexStereo, InjectPixelStereo}) {
    const InjectionResult again = inject(once, 1, s, markers);
    EXPECT_EQ(again.text, once);
    EXPECT_TRUE(again.alreadyStereo);
    EXPECT_EQ(again.failureMessage, "");
  }
  EXPECT_EQ(markers.Peek(), next) << "no marker number is used up";
}

// Vertex, pixel and compute calls draw 0, 1 and 2 from the same counter. With the switch off
// nothing is drawn, so the next number stays 3.
TEST(ShaderMarker, OneCounterForAllStagesStartingAtZero) {
  InjectionSettings s = MakeSettings({{"gl_Position", "gl_Position", kReplace}});
  s.GenerateUniqueCRC32 = true;
  ShaderMarkerCounter markers;
  EXPECT_EQ(InjectVertexStereo(kShader, 1, s, markers).text.rfind("//Shader Marker 0\n#version", 0), 0u);
  EXPECT_EQ(InjectPixelStereo(kShader, 1, s, markers).text.rfind("//Shader Marker 1\n#version", 0), 0u);
  EXPECT_EQ(MarkComputeShader(kShader, s, markers), "//Shader Marker 2\n" + kShader);
  s.GenerateUniqueCRC32 = false;
  EXPECT_EQ(MarkComputeShader(kShader, s, markers), kShader);
  EXPECT_EQ(InjectVertexStereo(kShader, 1, s, markers).text.rfind("#version", 0), 0u);
  EXPECT_EQ(markers.Peek(), 3);
}

// The message and caption are set only when VertexAutoStereoInjectionInfo is on. A vertex point or
// uniform point that matches nothing fails, and so does a pixel rewrite with no pixel points. The
// program number 42 appears in the message.
TEST(InjectVertexStereo, FailureIsReportedOnlyWhenAsked) {
  struct Case {
    const char* name;
    std::vector<PointSetting> points;
    std::vector<std::string> uniforms;
    bool info;
    bool pixel;
    std::string message, caption;
  } cases[] = {
      {"vertex point missing", {{"nowhere", "X", kReplace}}, {"#version"}, true, false,
       "Shader Injection FAILED on Shader Program 42.", "Stereo Shader Injection"},
      {"uniform point missing", {{"gl_Position", "X", kReplace}}, {"nowhere"}, true, false,
       "Shader Injection FAILED on Shader Program 42.", "Stereo Shader Injection"},
      {"no pixel points configured", {}, {"#version"}, true, true,
       "Pixel Shader Injection FAILED on Shader Program 42.", "Pixel Shader Injection"},
      {"failure without the switch stays silent", {}, {}, false, false, "", ""},
      {"success", {{"gl_Position", "X", kReplace}}, {"#version"}, true, false, "", ""},
  };
  for (const Case& c : cases) {
    // An empty uniforms list leaves all four uniform points as NULL.
    InjectionSettings s = MakeSettings(c.points, c.uniforms);
    s.VertexAutoStereoInjectionInfo = c.info;
    ShaderMarkerCounter markers;
    const InjectionResult r =
        c.pixel ? InjectPixelStereo(kShader, 42, s, markers) : InjectVertexStereo(kShader, 42, s, markers);
    EXPECT_EQ(r.failureMessage, c.message) << c.name;
    EXPECT_EQ(r.failureCaption, c.caption) << c.name;
  }
}

// Uniform points are tried in order, the first that occurs in the text wins, and it is reported by
// 1-based index. In the first case NULL is absent and in vec4 is present, so uniformPoint is 2 and
// the block follows the in vec4 line, although #version comes earlier. A point on a last line
// without a line feed gets one added before the block.
TEST(InjectVertexStereo, UniformPointChoiceAndPlacement) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> uniforms;
    std::string expected;
    int uniformPoint;
  } cases[] = {
      {"first point in order that occurs wins", "#version 330\nin vec4 p;\n", {"NULL", "in vec4", "#version"},
       "#version 330\nin vec4 p;\n" + std::string(kVertexUniformBlock), 2},
      {"block follows the whole line of the point", "#version 330 core\nx;\n", {"330"},
       "#version 330 core\n" + std::string(kVertexUniformBlock) + "x;\n", 1},
      {"point on a last line without line feed", "x;\nin vec4 p;", {"in vec4"},
       "x;\nin vec4 p;\n" + std::string(kVertexUniformBlock), 1},
      {"no point found", "x;\n", {"#version", "NULL", "NULL", "NULL"}, "x;\n", 0},
      {"an empty point matches nothing", "#version 330\nx;\n", {"NULL", "", "", ""}, "#version 330\nx;\n", 0},
  };
  for (const Case& c : cases) {
    const InjectionSettings s = MakeSettings({}, c.uniforms);
    ShaderMarkerCounter markers;
    const InjectionResult r = InjectVertexStereo(c.text, 1, s, markers);
    EXPECT_EQ(r.text, c.expected) << c.name;
    EXPECT_EQ(r.uniformPoint, c.uniformPoint) << c.name;
    EXPECT_EQ(r.declared, c.uniformPoint != 0) << c.name;
  }
}

// Trace: the first point turns xA into xB;, the second turns that into xC;, and the third inserts
// a space and D after the ';' following C, giving xC; D. No uniform point is given, so no block is
// added.
TEST(InjectVertexStereo, LaterPointsSeeEarlierRewrites) {
  const InjectionSettings s =
      MakeSettings({{"A", "B;", kReplace}, {"B", "C", kReplace}, {"C", " D", kInsert}}, {});
  ShaderMarkerCounter markers;
  const InjectionResult r = InjectVertexStereo("xA", 1, s, markers);
  EXPECT_EQ(r.text, "xC; D");
  EXPECT_TRUE(r.injected);
  EXPECT_EQ(r.pointFound, (std::array<bool, kInjectionPointCount>{true, true, true}));
}

}  // namespace
}  // namespace sl
