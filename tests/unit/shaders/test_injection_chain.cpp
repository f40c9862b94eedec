// Shaders as real games write them, each through the whole chain with glslangValidator as the
// compiler: every result compiles, every vertex shader that writes gl_Position is shifted, and
// what the configured points already handle stays byte for byte what it was.
#include "shaders/injection_chain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "fakes/temp_folder.h"
#include "shaders/glsl_live.h"
#include "shaders/pipeline.h"

namespace sl {
namespace {

// The sample's insert string. Checks count its exact occurrences, with g_eye swapped for the new
// name wherever the chain had to rename.
constexpr const char* kStereo = "gl_Position.x += g_eye * g_eye_separation * (gl_Position.w - g_convergence);";

// The sample Stereoloom.ini's injection section.
InjectionSettings Sample(bool autoInjection = true) {
  // One vertex point, gl_Position = with exactly one space, inserts kStereo after the ';' ending
  // that statement. Every pixel point is NULL, and #version is the only uniform point.
  // autoInjection switches the chain's automatic step on or off.
  InjectionSettings s;
  s.Enable = true;
  s.AutoInjection = autoInjection;
  s.uniformInjections = {"#version", "NULL", "NULL", "NULL"};
  s.vertex.injectionPoints.fill("NULL");
  s.pixel.injectionPoints.fill("NULL");
  s.vertex.injectionPoints[0] = "gl_Position =";
  s.vertex.stereoStrings[0] = kStereo;
  s.vertex.operations[0] = InjectionOperation::Insert;
  return s;
}

// glslangValidator picks the stage from the file extension. Every type other than vertex, fragment
// and compute is written as geometry.
const char* Extension(unsigned type) {
  return type == GL_VERTEX_SHADER ? "vert" : type == GL_FRAGMENT_SHADER ? "frag" : type == GL_COMPUTE_SHADER ? "comp" : "geom";
}

// glslangValidator on one text; the stage comes from the file's extension.
class Glslang {
 public:
  // Each call writes to a new numbered file in the temporary folder and runs SL_GLSLANG with
  // stderr merged into the pipe. All of its output becomes the message, and compiled is true only
  // when the command exits with status 0. If the pipe cannot be opened, the outcome comes back as
  // constructed.
  CompileOutcome Compile(unsigned type, const std::string& text) {
    const std::string name = "shader" + std::to_string(count_++) + "." + Extension(type);
    folder_.Write(name, text);
    const std::string path = folder_.File(name);
    const std::string command = std::string(SL_GLSLANG) + " '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    CompileOutcome outcome;
    if (!pipe) return outcome;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) outcome.message += buffer;
    outcome.compiled = pclose(pipe) == 0;
    return outcome;
  }

  // Both stages linked into one program, as the driver does at glLinkProgram.
  CompileOutcome Link(const std::string& vertex, const std::string& fragment) {
    // Shares count_ with Compile, so pair files never reuse a name. -l links the vertex and
    // fragment files as one program.
    const std::string n = std::to_string(count_++);
    folder_.Write("pair" + n + ".vert", vertex);
    folder_.Write("pair" + n + ".frag", fragment);
    const std::string command = std::string(SL_GLSLANG) + " -l '" + folder_.File("pair" + n + ".vert") + "' '" +
                                folder_.File("pair" + n + ".frag") + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    CompileOutcome outcome;
    if (!pipe) return outcome;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) outcome.message += buffer;
    outcome.compiled = pclose(pipe) == 0;
    return outcome;
  }

 private:
  // Holds every written file for the life of this object.
  testing::TempFolder folder_;
  int count_ = 0;
};

// Only vertex and fragment shaders go through the chain. Other types get nullopt and are checked
// as untouched.
std::optional<InjectionStage> StageOf(unsigned type) {
  if (type == GL_VERTEX_SHADER) return InjectionStage::Vertex;
  if (type == GL_FRAGMENT_SHADER) return InjectionStage::Pixel;
  return std::nullopt;
}

// Counts non-overlapping occurrences by resuming after each match, so aaaa holds aa twice.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Refused: the automatic injection cannot shift every exit of main, so the game's text stays.
enum class Expect { Configured, Automatic, Untouched, Refused };

// One game shader, the chain step it should end on, and, for automatic results, how many exits of
// main must carry the shift.
struct Fixture {
  const char* name;
  unsigned type;
  std::string text;
  Expect expect;
  int exits;  // automatic: exits of main carrying the shift
};

// Built once on first use and shared by the tests below. Every text must compile as the game wrote
// it, which the first test asserts.
const std::vector<Fixture>& Fixtures() {
  static const std::vector<Fixture> fixtures = {
      {"configured points fit", GL_VERTEX_SHADER,
       "#version 330\nin vec4 p;\nuniform mat4 m;\nvoid main() {\n  gl_Position = m * p;\n}\n", Expect::Configured, 0},
      {"configured points fit a fragment shader", GL_FRAGMENT_SHADER,
       "#version 330\nout vec4 color;\nvoid main() {\n  color = vec4(1.0);\n}\n", Expect::Configured, 0},
      {"no #version", GL_VERTEX_SHADER, "attribute vec4 p;\nvoid main() {\n  gl_Position = p;\n}\n", Expect::Automatic, 1},
      {"no #version, fragment (the sample has no pixel points)", GL_FRAGMENT_SHADER,
       "precision mediump float;\nvoid main() {\n  gl_FragColor = vec4(1.0);\n}\n", Expect::Configured, 0},
      // The ES blocks carry their precision: a block above the default precision compiles.
      {"GLSL ES: default precision after #version", GL_FRAGMENT_SHADER,
       "#version 300 es\nprecision mediump float;\nin vec4 c;\nout vec4 o;\nvoid main() {\n  o = c;\n}\n",
       Expect::Configured, 0},
      {"GLSL ES: precision inside #ifdef GL_ES", GL_FRAGMENT_SHADER,
       "#version 100\n#extension GL_OES_standard_derivatives : enable\n#ifdef GL_ES\nprecision mediump float;\n"
       "#endif\nvarying vec4 c;\nvoid main() {\n  gl_FragColor = c;\n}\n",
       Expect::Configured, 0},
      {"GLSL ES: precision after other declarations", GL_FRAGMENT_SHADER,
       "#version 300 es\nin highp vec4 c;\nprecision mediump float;\nout vec4 o;\nvoid main() {\n  o = c;\n}\n",
       Expect::Configured, 0},
      {"if/else with single statements", GL_VERTEX_SHADER,
       "#version 330\nin vec4 a;\nin vec4 b;\nuniform bool c;\nvoid main() {\n"
       "  if (c) gl_Position = a; else gl_Position = b;\n}\n",
       Expect::Automatic, 1},
      {"else-if chain of single statements", GL_VERTEX_SHADER,
       "#version 330\nin vec4 a;\nuniform int k;\nvoid main() {\n  if (k == 0) gl_Position = a;\n"
       "  else if (k == 1) gl_Position = -a;\n  else gl_Position = vec4(0.0);\n}\n",
       Expect::Automatic, 1},
      {"written inside a #define", GL_VERTEX_SHADER,
       "#version 330\n#define PLACE(v) gl_Position = (v)\nin vec4 p;\nvoid main() {\n  PLACE(p);\n}\n", Expect::Automatic, 1},
      {"gl_Position= without spaces", GL_VERTEX_SHADER,
       "#version 330\nin vec4 p;\nuniform mat4 m;\nvoid main() {\n  gl_Position=m*p;\n}\n", Expect::Automatic, 1},
      {"gl_Position with a tab", GL_VERTEX_SHADER,
       "#version 330\nin vec4 p;\nvoid main() {\n  gl_Position\t= p;\n}\n", Expect::Automatic, 1},
      {"written through swizzles", GL_VERTEX_SHADER,
       "#version 330\nin vec4 p;\nvoid main() {\n  gl_Position.xy = p.xy;\n  gl_Position.zw = vec2(0.0, 1.0);\n}\n",
       Expect::Automatic, 1},
      {"written through a struct", GL_VERTEX_SHADER,
       "#version 410\nstruct V { vec4 pos; };\nin vec4 p;\nout gl_PerVertex { vec4 gl_Position; };\n"
       "void main() {\n  V v;\n  v.pos = p;\n  gl_Position=v.pos;\n}\n",
       Expect::Automatic, 1},
      {"written in a helper function", GL_VERTEX_SHADER,
       "#version 330\nin vec4 p;\nvoid place(vec4 v) { gl_Position=v; }\nvoid main() {\n  place(p);\n}\n",
       Expect::Automatic, 1},
      {"main with early returns", GL_VERTEX_SHADER,
       "#version 330\nin vec4 p;\nuniform int mode;\nvoid main() {\n  gl_Position=p;\n  if (mode == 1) return;\n"
       "  if (mode == 2) { gl_Position.y=-p.y; return; }\n  gl_Position.z=0.0;\n}\n",
       Expect::Automatic, 3},
      {"#version in a comment before the real one", GL_VERTEX_SHADER,
       "// needs #version 330 or later\n#version 330\nin vec4 p;\nvoid main() {\n  gl_Position = p;\n}\n",
       Expect::Automatic, 1},
      {"already declares g_eye with another type", GL_VERTEX_SHADER,
       "#version 330\nin vec4 p;\nuniform vec2 g_eye;\nvoid main() {\n  gl_Position = p + vec4(g_eye, 0.0, 0.0);\n}\n",
       Expect::Automatic, 1},
      {"already declares g_eye as a float uniform", GL_VERTEX_SHADER,
       "#version 330\nin vec4 p;\nuniform float g_eye;\nvoid main() {\n  gl_Position = p * g_eye;\n}\n",
       Expect::Automatic, 1},
      // The configured point found only where the compiler does not look shifts nothing.
      {"configured point in a comment above the real write", GL_VERTEX_SHADER,
       "#version 120\nvoid main() {\n  //gl_Position = ftransform();\n  gl_Position  =  gl_ModelViewProjectionMatrix * gl_Vertex;\n}\n",
       Expect::Automatic, 1},
      {"configured point in a block comment", GL_VERTEX_SHADER,
       "#version 330\nin vec4 p;\n/* gl_Position = p; */\nvoid main() {\n  gl_Position=p;\n}\n", Expect::Automatic, 1},
      {"configured point in an #if 0 block", GL_VERTEX_SHADER,
       "#version 330\nin vec4 p;\nvoid main() {\n#if 0\n  gl_Position = vec4(0.0);\n#endif\n  gl_Position=p;\n}\n",
       Expect::Automatic, 1},
      {"configured point in the #else of an #if 1", GL_VERTEX_SHADER,
       "#version 330\nin vec4 p;\nvoid main() {\n#if 1\n  gl_Position=p;\n#else\n  gl_Position = -p;\n#endif\n}\n",
       Expect::Automatic, 1},
      // Texts the automatic injector cannot shift at every exit: they compile, but must not
      // be reported as stereo.
      {"a return through a macro", GL_VERTEX_SHADER,
       "#version 330\nin vec4 p;\nuniform int m;\n#define DONE return\nvoid main() {\n  gl_Position=p;\n"
       "  if (m == 1) DONE;\n  gl_Position.z = 0.0;\n}\n",
       Expect::Refused, 0},
      {"braces that balance only across #if and #else", GL_VERTEX_SHADER,
       "#version 330\nin vec4 p;\nuniform int m;\nvoid main() {\n  gl_Position=p;\n#ifdef FAST\n  if (m == 1) {\n"
       "#else\n  if (m == 2) {\n#endif\n    gl_Position.y = 0.0;\n    return;\n  }\n  gl_Position.z = 0.0;\n}\n",
       Expect::Refused, 0},
      {"main from a macro", GL_VERTEX_SHADER,
       "#version 330\nin vec4 p;\n#define ENTRY void main()\nENTRY {\n  gl_Position=p;\n}\n", Expect::Refused, 0},
      {"braces of main from macros", GL_VERTEX_SHADER,
       "#version 330\nin vec4 p;\n#define BEGIN {\n#define END }\nvoid main() BEGIN\n  gl_Position=p;\nEND\n",
       Expect::Refused, 0},
      {"a directive between return and its ;", GL_VERTEX_SHADER,
       "#version 330\nin vec4 p;\nuniform int m;\nvoid main() {\n  gl_Position=p;\n  if (m == 1) return\n#line 20\n  ;\n"
       "  gl_Position.z = 0.0;\n}\n",
       Expect::Refused, 0},
      {"a whole shader on one line", GL_VERTEX_SHADER,
       "attribute vec4 p; uniform mat4 m; void main() { gl_Position = m * p; }", Expect::Automatic, 1},
      {"several strings in one glShaderSource call", GL_VERTEX_SHADER,
       std::string("#version 330\n") + "in vec4 p;\n" + "void main() {\n  gl_Posi" + "tion=p;\n}", Expect::Automatic, 1},
      {"compute shader", GL_COMPUTE_SHADER, "#version 430\nlayout(local_size_x = 1) in;\nvoid main() {}\n",
       Expect::Untouched, 0},
      {"geometry shader", GL_GEOMETRY_SHADER,
       "#version 330\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
       "void main() {\n  gl_Position = gl_in[0].gl_Position;\n  EmitVertex();\n}\n",
       Expect::Untouched, 0},
  };
  return fixtures;
}

// For each fixture, the game's text must compile, and the chain runs with glslangValidator as its
// compiler. The attached text must compile, and the chain's configured text must equal what the
// configured injection gives on its own. The attached text must then match the expected step. For
// vertex shaders, the shift must appear once in a configured result and once per exit in an
// automatic one.
TEST(InjectionChainFixtures, EveryResultCompilesAndEveryPositionWriterIsShifted) {
  Glslang glslang;
  const InjectionSettings settings = Sample();
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    // ASSERT stops at a fixture that does not compile, since the chain's results on it would say
    // nothing.
    ASSERT_TRUE(glslang.Compile(f.type, f.text).compiled) << "the game's own text must compile";
    // A fresh counter for each fixture, so marker numbering starts at 0 every time.
    ShaderMarkerCounter markers;
    const std::optional<InjectionStage> stage = StageOf(f.type);
    if (!stage) {
      // Compute shaders only get a marker line (not with these settings), others nothing.
      EXPECT_EQ(f.type == GL_COMPUTE_SHADER ? MarkComputeShader(f.text, settings, markers) : f.text, f.text);
      continue;
    }
    // Program number 3. The callback compiles each candidate the chain tries, in the fixture's own
    // stage.
    const ChainResult r = RunInjectionChain(*stage, f.text, 3, settings, markers, [&](const std::string& text) {
      return glslang.Compile(f.type, text);
    });
    const CompileOutcome final = glslang.Compile(f.type, r.text);
    EXPECT_TRUE(final.compiled) << r.text << "\n" << final.message;
    EXPECT_TRUE(r.compiled);
    // A second fresh counter, so the standalone run draws the same marker number the chain's
    // configured step drew.
    ShaderMarkerCounter todayMarkers;
    const std::string today = *stage == InjectionStage::Vertex ? InjectVertexStereo(f.text, 3, settings, todayMarkers).text
                                                               : InjectPixelStereo(f.text, 3, settings, todayMarkers).text;
    // The chain's configured step gives, byte for byte, what the configured injection gives on its
    // own.
    EXPECT_EQ(r.configured.text, today);
    // Refused texts: the automatic text compiles but reports unplaced exits, so the chain keeps
    // the game's text. Its last failure is an automatic one, not a compile error, and its message
    // quotes unplaced.
    if (f.expect == Expect::Refused) {
      // The automatic text would compile: only the injector's own word keeps it out.
      const AutoInjectionResult automatic = AutoInjectStereo(*stage, f.text, settings);
      EXPECT_TRUE(glslang.Compile(f.type, automatic.text).compiled) << automatic.text;
      EXPECT_FALSE(automatic.unplaced.empty());
      EXPECT_EQ(r.step, ChainStep::Unchanged);
      EXPECT_EQ(r.text, f.text);
      EXPECT_FALSE(r.failures.empty());
      if (!r.failures.empty()) {  // every row runs, also when one fails here
        const ChainFailure& refused = r.failures.back();
        EXPECT_EQ(refused.step, ChainStep::Automatic);
        EXPECT_FALSE(refused.compileError);
        EXPECT_EQ(refused.message, "it cannot shift gl_Position at every exit of main: " + automatic.unplaced);
      }
      continue;
    }
    if (f.expect == Expect::Configured) {
      // Where the configured injection changes nothing, the step is Unchanged; otherwise it is
      // Configured. The fragment shader without #version is such a case, since the only uniform
      // point is #version and no block is added.
      EXPECT_EQ(r.step, today == f.text ? ChainStep::Unchanged : ChainStep::Configured);
      EXPECT_EQ(r.text, today);  // byte for byte what the configured injection always gave
      EXPECT_TRUE(r.failures.empty());
    } else {
      // Automatic results equal AutoInjectStereo's own output for the same text and settings.
      EXPECT_EQ(r.step, ChainStep::Automatic) << r.text;
      EXPECT_EQ(r.text, AutoInjectStereo(*stage, f.text, settings).text);
    }
    if (*stage == InjectionStage::Vertex) {
      // The shift is there, with whatever names the uniforms got, at each exit of main.
      StereoUniformNames usual;
      std::string shift = kStereo;
      // The first g_eye in kStereo is the one followed by a space and *. Replacing those 5
      // characters renames only the eye uniform, giving g_eye_1 * g_eye_separation when renamed.
      if (r.names.eye != usual.eye) shift.replace(shift.find("g_eye *"), 5, r.names.eye);
      // A configured result expects one shift, from the single matching point. An automatic one
      // expects the fixture's exits, for example 3 for main with early returns: two returns plus
      // the end.
      const size_t expected = f.expect == Expect::Configured ? 1 : static_cast<size_t>(f.exits);
      EXPECT_EQ(Count(r.text, shift), expected) << r.text;
    }
  }
}

// Runs only the fixtures whose names start with already declares. A g_eye of another type forces
// g_eye_1 with its own float declaration. A g_eye already declared as uniform float is reused, so
// its declaration appears once and nothing counts as renamed.
TEST(InjectionChainFixtures, NamesTakenByTheShaderAreNotReusedUnlessTheTypeMatches) {
  const InjectionSettings settings = Sample();
  for (const Fixture& f : Fixtures()) {
    const std::string name = f.name;
    if (name.rfind("already declares", 0) != 0) continue;
    const AutoInjectionResult r = AutoInjectStereo(InjectionStage::Vertex, f.text, settings);
    if (name.find("another type") != std::string::npos) {
      EXPECT_EQ(r.names.eye, "g_eye_1");
      EXPECT_NE(r.text.find("uniform float g_eye_1;\n"), std::string::npos);
      EXPECT_TRUE(r.names.Renamed());
    } else {
      EXPECT_EQ(r.names.eye, "g_eye");
      EXPECT_EQ(Count(r.text, "uniform float g_eye;"), 1u);  // the shader's own, shared
      EXPECT_FALSE(r.names.Renamed());
    }
  }
}

// With the automatic step off, the gl_Position= fixture is not matched by the point. The chain
// attaches the configured text, which carries no shift, and reports Configured.
TEST(InjectionChainFixtures, WithoutAutoInjectionUnchangedPointsKeepTodaysResult) {
  Glslang glslang;
  const InjectionSettings settings = Sample(false);
  for (const Fixture& f : Fixtures()) {
    if (std::string(f.name) != "gl_Position= without spaces") continue;
    // Two fresh counters, so both runs number their markers alike.
    ShaderMarkerCounter a, b;
    const ChainResult r = RunInjectionChain(InjectionStage::Vertex, f.text, 3, settings, a,
                                            [&](const std::string& text) { return glslang.Compile(f.type, text); });
    EXPECT_EQ(r.step, ChainStep::Configured);
    EXPECT_EQ(r.text, InjectVertexStereo(f.text, 3, settings, b).text);
    EXPECT_EQ(Count(r.text, kStereo), 0u);  // left 2D, as a fixer may want
  }
}

// Vertex and fragment shaders of one program, each through the chain, then linked: stereo
// uniforms declared by both stages must agree in type and precision.
struct PairFixture {
  const char* name;
  std::string vertex, fragment;
  bool blockAfterPrecision;  // the settings put the configured block after the precision line
};

// Each pair links as the game wrote it. The cases differ in where each stage sets its default
// precision and in which uniform names each stage already uses.
const std::vector<PairFixture>& PairFixtures() {
  static const std::vector<PairFixture> pairs = {
      {"desktop GLSL 330", "#version 330\nin vec4 p;\nvoid main() {\n  gl_Position = p;\n}\n",
       "#version 330\nout vec4 o;\nvoid main() {\n  o = vec4(1.0);\n}\n", false},
      {"GLSL ES 300, fragment default precision mediump",
       "#version 300 es\nin vec4 p;\nvoid main() {\n  gl_Position = p;\n}\n",
       "#version 300 es\nprecision mediump float;\nout vec4 o;\nvoid main() {\n  o = vec4(1.0);\n}\n", false},
      {"GLSL ES 100 with the precision in #ifdef GL_ES",
       "#version 100\nattribute vec4 p;\nvoid main() {\n  gl_Position=p;\n}\n",
       "#version 100\n#ifdef GL_ES\nprecision mediump float;\n#endif\nvoid main() {\n  gl_FragColor = vec4(1.0);\n}\n",
       false},
      {"GLSL ES 300, configured block after the fragment precision line",
       "#version 300 es\nin vec4 p;\nvoid main() {\n  gl_Position = p;\n}\n",
       "#version 300 es\nprecision mediump float;\nout vec4 o;\nvoid main() {\n  o = vec4(1.0);\n}\n", true},
      {"GLSL ES 300, vertex default precision mediump",
       "#version 300 es\nprecision mediump float;\nin vec4 p;\nvoid main() {\n  gl_Position=p;\n}\n",
       "#version 300 es\nprecision highp float;\nout vec4 o;\nvoid main() {\n  o = vec4(1.0);\n}\n", false},
      // Each stage had to rename the uniforms its own way.
      {"stages that rename differently",
       "#version 330\nin vec4 p;\nvoid main() {\n  float g_eye = 1.0;\n  gl_Position=p * g_eye;\n}\n",
       "#version 330\nconst float g_eye = 1.0;\nconst float g_eye_1 = 2.0;\nout vec4 o;\nvoid main() {\n"
       "  o = vec4(g_eye, g_eye_1, 0.0, 1.0);\n}\n",
       false},
  };
  return pairs;
}

// Each stage must be changed and the pair must still link. Each text must declare the names its
// chain result reports. ES pairs must declare g_eye as uniform highp float in both stages, so the
// linker sees one type and precision.
TEST(InjectionChainFixtures, LinkedPairsStillLinkAndEachStageKnowsItsNames) {
  Glslang glslang;
  for (const PairFixture& f : PairFixtures()) {
    SCOPED_TRACE(f.name);
    InjectionSettings settings = Sample();
    // These settings try the fragment's precision line first. The vertex text has no such line, so
    // its block falls to the #version point.
    if (f.blockAfterPrecision) settings.uniformInjections = {"precision mediump float;", "#version", "NULL", "NULL"};
    ASSERT_TRUE(glslang.Link(f.vertex, f.fragment).compiled) << "the game's own pair must link";
    ShaderMarkerCounter markers;
    const ChainResult vertex = RunInjectionChain(InjectionStage::Vertex, f.vertex, 3, settings, markers,
                                                 [&](const std::string& t) { return glslang.Compile(GL_VERTEX_SHADER, t); });
    const ChainResult fragment = RunInjectionChain(InjectionStage::Pixel, f.fragment, 3, settings, markers,
                                                   [&](const std::string& t) { return glslang.Compile(GL_FRAGMENT_SHADER, t); });
    EXPECT_NE(vertex.step, ChainStep::Unchanged) << vertex.text;
    EXPECT_NE(fragment.step, ChainStep::Unchanged) << fragment.text;
    const CompileOutcome linked = glslang.Link(vertex.text, fragment.text);
    EXPECT_TRUE(linked.compiled) << vertex.text << "\n" << fragment.text << "\n" << linked.message;
    // The names each stage's text declares are the ones the chain reports for it.
    EXPECT_EQ(StereoNamesDeclaredIn(InjectionStage::Vertex, vertex.text).eye, vertex.names.eye);
    EXPECT_EQ(StereoNamesDeclaredIn(InjectionStage::Pixel, fragment.text).eye, fragment.names.eye);
    // The ES check reads the original vertex text, and both stages of every pair share the same
    // kind of #version.
    if (DeclaresEsVersion(f.vertex)) {
      EXPECT_NE(vertex.text.find("uniform highp float g_eye;"), std::string::npos) << vertex.text;
      EXPECT_NE(fragment.text.find("uniform highp float g_eye;"), std::string::npos) << fragment.text;
    }
  }
  // The last pair is run again to pin the exact names. The vertex shader's local g_eye makes
  // g_eye_1, and the fragment shader already uses g_eye and g_eye_1, so it gets g_eye_2.
  const PairFixture& renamed = PairFixtures().back();
  ShaderMarkerCounter markers;
  // Returns a callback holding glslang by reference and type by value. The copy outlives this
  // call, which a reference to the parameter would not.
  const auto compileAs = [&](unsigned type) {
    return [&glslang, type](const std::string& t) { return glslang.Compile(type, t); };
  };
  EXPECT_EQ(RunInjectionChain(InjectionStage::Vertex, renamed.vertex, 3, Sample(), markers,
                              compileAs(GL_VERTEX_SHADER)).names.eye, "g_eye_1");
  EXPECT_EQ(RunInjectionChain(InjectionStage::Pixel, renamed.fragment, 3, Sample(), markers,
                              compileAs(GL_FRAGMENT_SHADER)).names.eye, "g_eye_2");
}

// What the compiler acts on, for the configured step's check that its stereo code landed there.
TEST(LiveGlsl, LeavesOutCommentsQuotedTextsAndDisabledBlocks) {
  // Each comment and each quoted text becomes one space, including any line feeds inside a block
  // comment, while directive lines stay whole. Lines of a branch known to be off are dropped,
  // together with any directives nested in them. An undecided #ifdef keeps both sides.
  const struct {
    const char* text;
    const char* live;
  } cases[] = {
      {"a; // b\nc;", "a;  \nc;"},
      {"a; /* b\n b */ c;", "a;   c;"},
      {"#line 1 \"x = y;\"\nz;", "#line 1 \"x = y;\"\nz;"},  // a directive line is kept whole
      {"a = \"b;\" c;", "a =   c;"},
      {"#if 0\nx;\n#endif\ny;", "#if 0\n#endif\ny;"},
      {"#if 0\nx;\n#else\ny;\n#endif\n", "#if 0\n#else\ny;\n#endif\n"},
      {"#if 1\nx;\n#else\ny;\n#endif\n", "#if 1\nx;\n#else\n#endif\n"},
      {"#ifdef A\nx;\n#else\ny;\n#endif\n", "#ifdef A\nx;\n#else\ny;\n#endif\n"},  // undecided: both live
      {"#if 0\n#if 1\nx;\n#endif\n#endif\ny;", "#if 0\n#endif\ny;"},
  };
  for (const auto& c : cases) EXPECT_EQ(LiveGlsl(c.text), c.live) << c.text;
  // A #version inside a comment does not count, 100 counts as ES, and 330 core does not.
  EXPECT_TRUE(DeclaresEsVersion("// #version 330\n#version 300 es\n"));
  EXPECT_TRUE(DeclaresEsVersion("#version 100\n"));
  EXPECT_FALSE(DeclaresEsVersion("#version 330 core\n"));
  EXPECT_FALSE(DeclaresEsVersion("/* #version 100 */ void main() {}"));
  // GlslVersion allows spaces before and after the # and returns only the number's text, or
  // nullopt when there is no #version.
  EXPECT_EQ(GlslVersion("// x\n  #  version 120 // old\nvoid main() {}").value_or("none"), "120");
  EXPECT_FALSE(GlslVersion("void main() {}").has_value());
}

// The chain's order with a compiler that rejects chosen texts.
TEST(InjectionChain, FallsBackStepByStepAndEndsOnTheLastTextCompiled) {
  // The chain tries the configured text, then the automatic one, then the game's text, and
  // attaches the first that compiles. It records a failure with the compiler's message for each
  // rejected text. When nothing compiles, it still ends on the game's text with compiled false.
  const std::string game = "#version 330\nin vec4 p;\nvoid main() {\n  gl_Position = p;\n}\n";
  struct Case {
    const char* name;
    bool configuredCompiles, automaticCompiles, gameCompiles;
    ChainStep step;
    std::vector<ChainStep> failed;
    bool compiled;
  } cases[] = {
      {"configured compiles", true, true, true, ChainStep::Configured, {}, true},
      {"automatic after configured", false, true, true, ChainStep::Automatic, {ChainStep::Configured}, true},
      {"game's text after both", false, false, true, ChainStep::Unchanged,
       {ChainStep::Configured, ChainStep::Automatic}, true},
      {"nothing compiles", false, false, false, ChainStep::Unchanged,
       {ChainStep::Configured, ChainStep::Automatic, ChainStep::Unchanged}, false},
  };
  InjectionSettings settings = Sample();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // probe draws the marker for the expected configured text, so the chain's own counter also
    // starts at 0.
    ShaderMarkerCounter markers, probe;
    const std::string configured = InjectVertexStereo(game, 1, settings, probe).text;
    const std::string automatic = AutoInjectStereo(InjectionStage::Vertex, game, settings).text;
    std::vector<std::string> compiled;
    // The fake compiler recognises each candidate by comparing it with the two precomputed texts,
    // and anything else counts as the game's. Every text passed to it is recorded.
    const ChainResult r = RunInjectionChain(InjectionStage::Vertex, game, 1, settings, markers, [&](const std::string& text) {
      compiled.push_back(text);
      const bool ok = text == configured ? c.configuredCompiles : text == automatic ? c.automaticCompiles : c.gameCompiles;
      // Rejected texts carry a fixed message, which every recorded failure must repeat.
      return CompileOutcome{ok, ok ? "" : "0:1: error"};
    });
    EXPECT_EQ(r.step, c.step);
    EXPECT_EQ(r.compiled, c.compiled);
    ASSERT_FALSE(compiled.empty());
    EXPECT_EQ(compiled.back(), r.text);  // the caller's last object holds the attached text
    std::vector<ChainStep> failed;
    for (const ChainFailure& f : r.failures) {
      failed.push_back(f.step);
      EXPECT_EQ(f.message, "0:1: error");
    }
    EXPECT_EQ(failed, c.failed);
  }
}

TEST(InjectionChain, WithoutACompilerOnlyUnchangedPointsLeadToTheAutomaticInjection) {
  const std::string spaced = "#version 330\nin vec4 p;\nvoid main() {\n  gl_Position=p;\n}\n";
  ShaderMarkerCounter markers;
  // With no compiler callback, the chain only sees whether the points changed the text.
  // gl_Position=p is not matched by the point, so unchangedByPoints is set and the automatic step
  // is taken.
  ChainResult r = RunInjectionChain(InjectionStage::Vertex, spaced, 1, Sample(), markers, nullptr);
  EXPECT_EQ(r.step, ChainStep::Automatic);
  EXPECT_TRUE(r.unchangedByPoints);
  const std::string broken = "attribute vec4 p;\nvoid main() {\n  gl_Position = p;\n}\n";
  // Here the point gl_Position = matches, so the configured text is attached.
  r = RunInjectionChain(InjectionStage::Vertex, broken, 1, Sample(), markers, nullptr);
  EXPECT_EQ(r.step, ChainStep::Configured);  // nothing tells it the text does not compile
  // A shader that holds the stereo uniforms already is left to the configured step.
  r = RunInjectionChain(InjectionStage::Vertex, std::string(kVertexUniformBlock) + spaced, 1, Sample(), markers,
                        [](const std::string&) { return CompileOutcome{false, "e"}; });
  // The compiler rejects every text, yet only one failure is recorded.
  EXPECT_EQ(r.step, ChainStep::Unchanged);
  EXPECT_EQ(r.failures.size(), 1u);
}

// Each line reads the stage, Shader of program, the number, CRC32 and the CRC text, then a phrase
// for the step. A failure with compileError false reads is not used instead of does not compile.
// pointsOnlyInDeadCode adds a clause before the attached step.
TEST(InjectionChain, LogLinesNameTheProgramTypeCrcStepAndMessage) {
  ChainResult r;
  r.step = ChainStep::Automatic;
  EXPECT_EQ(ChainFailureLine("Vertex", 7, "1a2b", ChainFailure{ChainStep::Configured, "0:3: error"}),
            "Vertex Shader of program 7, CRC32 1a2b: the configured injection does not compile: 0:3: error");
  EXPECT_EQ(ChainResultLine("Vertex", 7, "1a2b", r),
            "Vertex Shader of program 7, CRC32 1a2b: attached the automatic injection");
  r.step = ChainStep::Unchanged;
  EXPECT_EQ(ChainResultLine("Pixel", 7, "1a2b", r), "Pixel Shader of program 7, CRC32 1a2b: attached the game's own text");
  EXPECT_EQ(ChainFailureLine("Vertex", 7, "1a2b",
                             ChainFailure{ChainStep::Automatic, "it cannot shift gl_Position at every exit of main: x", false}),
            "Vertex Shader of program 7, CRC32 1a2b: the automatic injection is not used: it cannot shift gl_Position at "
            "every exit of main: x");
  r.step = ChainStep::Automatic;
  r.pointsOnlyInDeadCode = true;
  EXPECT_EQ(ChainResultLine("Vertex", 7, "1a2b", r),
            "Vertex Shader of program 7, CRC32 1a2b: the configured points changed only comments or disabled code, "
            "attached the automatic injection");
}

}  // namespace
}  // namespace sl
