/*
 * Drives the intercepted GL shader entry points against a fake driver and checks both what reaches
 * the driver and what the shader pipeline records. The fixture resets the interception slots, the
 * GL entries and the pipeline with Realistic() settings, and it collects every message box as
 * "caption|text". TearDown fails any test after which the fake recorded a GL error. The tests
 * follow a shader through attach, where an injected copy takes the game object's place, and
 * through link, where a good link removes the copies. Other tests cover the fallbacks when the
 * configured injection, the automatic one or a replacement file does not compile, pair files
 * across several programs, and a live recompile that restores the game's uniform values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "fakes/fake_shader_gl.h"
#include "fakes/temp_folder.h"
#include "gl/gl_dispatch_fill.h"
#include "proxy/interception.h"
#include "proxy/replacements.h"
#include "settings/message_box.h"
#include "settings/settings.h"
#include "shaders/auto_injection.h"
#include "shaders/crc32.h"
#include "shaders/hunting.h"
#include "shaders/pipeline.h"
#include "shaders/uniforms.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

// Its "gl_Position =" statement matches Realistic()'s injection point, and u_mvp is the uniform
// the bindings test looks up.
constexpr const char* kVertex =
    "#version 330 core\n"
    "in vec3 a_position;\n"
    "uniform mat4 u_mvp;\n"
    "void main() {\n"
    "  gl_Position = u_mvp * vec4(a_position, 1.0);\n"
    "}\n";
constexpr const char* kFragment =
    "#version 330 core\nout vec4 color;\nvoid main() { color = vec4(1.0); }\n";
// The stereo statement inserted after the matched gl_Position statement.
constexpr const char* kStereo = "gl_Position.x += g_eye * g_eye_separation * (gl_Position.w - g_convergence);";

// These settings put the uniform block after "#version" and insert kStereo after the statement
// containing "gl_Position =". They configure no fragment stereo strings.
InjectionSettings Realistic() {
  InjectionSettings s;
  s.Enable = true;
  s.uniformInjections[0] = "#version";
  s.vertex.injectionPoints[0] = "gl_Position =";
  s.vertex.stereoStrings[0] = kStereo;
  s.vertex.operations[0] = InjectionOperation::Insert;
  return s;
}

class ShaderPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetInterceptionSlotsForTesting();
    gl::ResetEntriesForTesting(gl::Source::kProc);
    // The pipeline is rebuilt before each test, so no registry records or replacement lists carry
    // over.
    ResetShaderPipelineForTesting(Realistic());
    SetGlobalSettings(&settings);
    SetMessageBoxHandlerForTesting([this](const std::string& caption, const std::string& text) {
      boxes.push_back(caption + "|" + text);
    });
  }
  void TearDown() override {
    // Any error the fake driver recorded fails the test, whatever the test itself checked.
    EXPECT_EQ(gl.errors, std::vector<std::string>{}) << "the library made the driver raise an error";
    SetMessageBoxHandlerForTesting(nullptr);
    SetGlobalSettings(nullptr);
    ResetInterceptionSlotsForTesting();
    gl::ResetEntriesForTesting(gl::Source::kProc);
  }
  ShaderPipeline& pipeline() { return GetShaderPipeline(); }
  // Returns a copy, so later calls on the fake cannot change a list a test holds.
  std::vector<unsigned> Attached(unsigned program) { return shaders.programs[program].attached; }
  bool IsAttached(unsigned program, unsigned shader) {
    const std::vector<unsigned>& list = shaders.programs[program].attached;
    return std::find(list.begin(), list.end(), shader) != list.end();
  }

  testing::TempGameFolder folder;
  WrapperSettings settings;
  testing::FakeSystemGL gl;
  testing::FakeShaderGL shaders{gl};
  std::vector<std::string> boxes;
};

TEST_F(ShaderPipelineTest, AttachSubstitutesAnInjectedCopyAndRecordsIt) {
  unsigned program = shaders.GameProgram();
  unsigned vertex = shaders.GameShader(GL_VERTEX_SHADER, kVertex);
  replacement::glAttachShader(program, vertex);

  ASSERT_EQ(pipeline().registry.Size(), 1u);
  ShaderRecord record = pipeline().registry.At(0);
  EXPECT_EQ(record.program, program);
  EXPECT_EQ(record.shader, vertex);
  EXPECT_EQ(record.type, GL_VERTEX_SHADER);
  EXPECT_EQ(record.gameSource, kVertex);
  EXPECT_EQ(record.crc, Crc32(std::string(kVertex)));  // the game's text identifies it
  // The uniform block follows "#version", the stereo text the gl_Position statement.
  EXPECT_EQ(record.source.find("#version 330 core\nuniform float g_vertexEnabled;\n"), 0u);
  // kStereo follows the statement's ";" with no gap.
  EXPECT_NE(record.source.find(std::string("vec4(a_position, 1.0);") + kStereo), std::string::npos);

  // Only the library's compiled copy is attached, holding the injected source.
  ASSERT_EQ(Attached(program).size(), 1u);
  unsigned own = Attached(program)[0];
  EXPECT_NE(own, vertex);  // the game's object is never attached
  EXPECT_EQ(shaders.shaders[own].source, record.source);
  EXPECT_TRUE(shaders.shaders[own].compiled);
}

// Each attach makes its own copy even for the same game shader, and each program gets its own
// record with the same CRC.
TEST_F(ShaderPipelineTest, SameShaderOnTwoProgramsGivesTwoObjectsAndTwoRecords) {
  unsigned vertex = shaders.GameShader(GL_VERTEX_SHADER, kVertex);
  unsigned first = shaders.GameProgram(), second = shaders.GameProgram();
  replacement::glAttachShader(first, vertex);
  replacement::glAttachShader(second, vertex);
  auto records = pipeline().registry.Snapshot();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].crc, records[1].crc);
  EXPECT_EQ(records[0].program, first);
  EXPECT_EQ(records[1].program, second);
  EXPECT_NE(Attached(first)[0], Attached(second)[0]);
}

// With GenerateUniqueCRC32 a "//Shader Marker N" line leads the source, and the CRC is taken over
// the whole injected text. Two attaches of one text therefore get different CRCs; the first
// carries marker 0.
TEST_F(ShaderPipelineTest, UniqueCrcsDifferForTheSameTextAttachedTwice) {
  InjectionSettings s = Realistic();
  s.GenerateUniqueCRC32 = true;
  ResetShaderPipelineForTesting(s);
  unsigned vertex = shaders.GameShader(GL_VERTEX_SHADER, kVertex);
  unsigned program = shaders.GameProgram();
  replacement::glAttachShader(program, vertex);
  replacement::glAttachShader(program, vertex);
  auto records = pipeline().registry.Snapshot();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_NE(records[0].crc, records[1].crc);
  EXPECT_EQ(records[0].crc, Crc32(records[0].source));
  EXPECT_EQ(records[0].source.rfind("//Shader Marker 0\n", 0), 0u);
}

// Three cases each forward the game's own object untouched and record nothing: a type other than
// vertex or fragment, an empty source, and a pipeline rebuilt with Enable off.
TEST_F(ShaderPipelineTest, OtherShaderTypesDisabledPipelineAndEmptySourcesOnlyForward) {
  unsigned program = shaders.GameProgram();
  unsigned geometry = shaders.GameShader(0x8DD9, "#version 330 core\nvoid main() {}\n");
  unsigned empty = shaders.GameShader(GL_VERTEX_SHADER, "");
  replacement::glAttachShader(program, geometry);
  replacement::glAttachShader(program, empty);
  ResetShaderPipelineForTesting(InjectionSettings());  // Enable off
  unsigned vertex = shaders.GameShader(GL_VERTEX_SHADER, kVertex);
  replacement::glAttachShader(program, vertex);
  // The forwarded objects reach the program in the order the game attached them.
  EXPECT_EQ(Attached(program), (std::vector<unsigned>{geometry, empty, vertex}));
  EXPECT_EQ(pipeline().registry.Size(), 0u);
  // No case may create a shader object of its own.
  for (const std::string& call : gl.calls) EXPECT_NE(call.rfind("glCreateShader(", 0), 0u) << call;
}

// A failed link leaves the copies attached so the program stays as the game built it. A good link
// detaches and deletes them and clears lastVertex.
TEST_F(ShaderPipelineTest, GoodLinkRemovesTheLibrarysObjectsAndAFailedOneKeepsThem) {
  unsigned program = shaders.GameProgram();
  replacement::glAttachShader(program, shaders.GameShader(GL_VERTEX_SHADER, kVertex));
  replacement::glAttachShader(program, shaders.GameShader(GL_FRAGMENT_SHADER, kFragment));
  std::vector<unsigned> own = Attached(program);
  ASSERT_EQ(own.size(), 2u);

  shaders.linkSucceeds = false;
  replacement::glLinkProgram(program);
  EXPECT_EQ(Attached(program), own);
  // The first failure is made with developer mode off.
  EXPECT_TRUE(pipeline().linkErrorText.empty());  // reports need developer mode

  settings.DevMode = true;
  replacement::glLinkProgram(program);
  EXPECT_EQ(pipeline().linkErrorText, shaders.infoLog);

  shaders.linkSucceeds = true;
  replacement::glLinkProgram(program);
  EXPECT_TRUE(Attached(program).empty());
  EXPECT_TRUE(shaders.shaders[own[0]].deleted);
  EXPECT_TRUE(shaders.shaders[own[1]].deleted);
  EXPECT_EQ(pipeline().lastVertex.program, 0u);
}

TEST_F(ShaderPipelineTest, DetachingTheGamesSubstitutedShaderIsNotForwarded) {
  // Forwarding would detach an object that was never attached: GL_INVALID_OPERATION.
  unsigned program = shaders.GameProgram();
  unsigned vertex = shaders.GameShader(GL_VERTEX_SHADER, kVertex);
  unsigned geometry = shaders.GameShader(0x8DD9, "#version 330 core\nvoid main() {}\n");
  replacement::glAttachShader(program, vertex);
  replacement::glAttachShader(program, geometry);
  // Only the calls made by the two detaches are compared; address lookups are filtered out below.
  gl.calls.clear();
  replacement::glDetachShader(program, vertex);
  replacement::glDetachShader(program, geometry);
  gl.calls.erase(std::remove_if(gl.calls.begin(), gl.calls.end(),
                                [](const std::string& call) { return call.rfind("wglGetProcAddress(", 0) == 0; }),
                 gl.calls.end());
  // Only the forwarded geometry detach reaches the driver.
  EXPECT_EQ(gl.calls, std::vector<std::string>{"glDetachShader(" + std::to_string(program) + "," +
                                               std::to_string(geometry) + ")"});
}

// Here the game deletes its substituted shader, and the driver reuses the name for a shader that
// really gets attached. The detach of that name must then be forwarded.
TEST_F(ShaderPipelineTest, ADetachOfAShaderReallyAttachedUnderAReusedNameReachesTheDriver) {
  unsigned program = shaders.GameProgram();
  unsigned vertex = shaders.GameShader(GL_VERTEX_SHADER, kVertex);
  replacement::glAttachShader(program, vertex);  // substituted: the game's object stays unattached
  replacement::glDeleteShader(vertex);
  // GL hands the freed name out again; with injection off the new shader is attached itself.
  shaders.nextName = vertex;
  unsigned reused = shaders.GameShader(GL_VERTEX_SHADER, kVertex);
  ASSERT_EQ(reused, vertex);
  // Injection is switched off on the live pipeline, without a rebuild, so the registry keeps the
  // first attach.
  pipeline().settings.Enable = false;
  replacement::glAttachShader(program, reused);
  ASSERT_TRUE(IsAttached(program, reused));
  replacement::glDetachShader(program, reused);
  EXPECT_FALSE(IsAttached(program, reused)) << "the detach was swallowed: the shader is still attached";
}

// The second program holds a forwarded game object and a substituted copy. Its link may delete
// only its own copies, never the first program's pending copy.
TEST_F(ShaderPipelineTest, AForwardedAttachNeverMakesALinkDeleteAnotherProgramsObject) {
  unsigned first = shaders.GameProgram(), second = shaders.GameProgram();
  replacement::glAttachShader(first, shaders.GameShader(GL_VERTEX_SHADER, kVertex));
  const unsigned firstOwn = shaders.programs[first].attached.at(0);
  // A vertex shader attached while injection is off is forwarded as it is; the fragment
  // shader is substituted.
  unsigned forwarded = shaders.GameShader(GL_VERTEX_SHADER, kVertex);
  pipeline().settings.Enable = false;
  replacement::glAttachShader(second, forwarded);
  // Injection is on again, so the fragment shader below is substituted.
  pipeline().settings.Enable = true;
  replacement::glAttachShader(second, shaders.GameShader(GL_FRAGMENT_SHADER, kFragment));
  replacement::glLinkProgram(second);
  ASSERT_TRUE(shaders.programs[second].linked) << shaders.programs[second].infoLog;
  EXPECT_FALSE(shaders.shaders[firstOwn].deleted) << "the first program's own vertex shader was deleted";
  EXPECT_EQ(Attached(first), std::vector<unsigned>{firstOwn});
  EXPECT_TRUE(IsAttached(second, forwarded));
  // The first program still links with its own object and cleans it up.
  replacement::glAttachShader(first, shaders.GameShader(GL_FRAGMENT_SHADER, kFragment));
  replacement::glLinkProgram(first);
  EXPECT_TRUE(shaders.shaders[firstOwn].deleted);
}

// The copies come out of the program that linked, also when the game attached to another
// program after it: left in, a later relink would find two shaders with main per stage.
TEST_F(ShaderPipelineTest, ALinkTakesTheCopiesOutOfItsProgramWhateverWasAttachedLast) {
  unsigned first = shaders.GameProgram(), second = shaders.GameProgram();
  replacement::glAttachShader(first, shaders.GameShader(GL_VERTEX_SHADER, kVertex));
  replacement::glAttachShader(first, shaders.GameShader(GL_FRAGMENT_SHADER, kFragment));
  replacement::glAttachShader(second, shaders.GameShader(GL_VERTEX_SHADER, kVertex));
  const std::vector<unsigned> copies = Attached(first);
  const unsigned secondCopy = Attached(second)[0];
  replacement::glLinkProgram(first);
  EXPECT_TRUE(Attached(first).empty());
  for (unsigned copy : copies) EXPECT_TRUE(shaders.shaders[copy].deleted);
  // The second program has not linked yet, so its copy stays.
  EXPECT_EQ(Attached(second), std::vector<unsigned>{secondCopy});  // not linked yet: kept
  EXPECT_FALSE(shaders.shaders[secondCopy].deleted);
}

// When every compile fails, developer mode shows two boxes, one with the title and one with the
// source and the compiler's output.
TEST_F(ShaderPipelineTest, CompileFailureIsReportedInDeveloperMode) {
  settings.DevMode = true;
  shaders.compiles = [](const std::string&) { return false; };
  unsigned program = shaders.GameProgram();
  replacement::glAttachShader(program, shaders.GameShader(GL_FRAGMENT_SHADER, kFragment));
  const ShaderRecord record = pipeline().registry.At(0);
  ASSERT_EQ(boxes.size(), 2u);
  unsigned own = Attached(program)[0];
  // The expected title carries the library's own object name and the CRC in lower-case hex.
  char title[128];
  std::snprintf(title, sizeof title, "|Shader Compile FAILED: ShaderID:%u - CRC:%x", own, record.crc);
  EXPECT_EQ(boxes[0], title);
  // The error box frames the compiler's output between two lines of 76 dashes.
  const std::string dashes(76, '-');
  EXPECT_EQ(boxes[1], "Shader Compile Error:|" + record.source + "\n\n" + dashes + "\nError Output: \n" +
                          shaders.infoLog + dashes + "\n");
  // The log names the shader as "<program>_ <crc>.glsl" and then reports the failed attach.
  std::string log = folder.Read("Stereoloom.log");
  EXPECT_NE(log.find("New Pixel : " + std::to_string(program) + "_ " + Crc32Text(record.crc) + ".glsl\n"
                     "glAttachShader() failed on Pixel Shader!\nShader Compile Error\n"),
            std::string::npos);
  EXPECT_EQ(Attached(program).size(), 1u);  // still attached: the link will report why
}

// The ARB entry point still adds a record but leaves lastVertex alone, and it compiles and
// attaches through the ARB functions.
TEST_F(ShaderPipelineTest, ARBAttachUsesTheARBFunctionsAndKeepsNoTracking) {
  unsigned program = shaders.GameProgram();
  replacement::glAttachObjectARB(program, shaders.GameShader(GL_VERTEX_SHADER, kVertex));
  EXPECT_EQ(pipeline().registry.Size(), 1u);
  EXPECT_EQ(pipeline().lastVertex.program, 0u);
  bool compiledARB = false, attachedARB = false;
  for (const std::string& call : gl.calls) {
    compiledARB |= call.rfind("glCompileShaderARB(", 0) == 0;
    attachedARB |= call.rfind("glAttachObjectARB(", 0) == 0;
  }
  EXPECT_TRUE(compiledARB);
  EXPECT_TRUE(attachedARB);
}

// Before developer mode nothing is recorded. After it, a second binding of a name keeps the first
// value, so a_position stays at 1 and the later 2 is dropped.
TEST_F(ShaderPipelineTest, BindingsAreRecordedOnlyInDeveloperModeAndKeepTheirFirstValue) {
  // Bindings before the link, the uniform's location after it, as a game asks.
  const unsigned program = shaders.GameProgram();
  replacement::glBindAttribLocation(program, 0, "a_position");
  EXPECT_TRUE(pipeline().attribBindings.empty());
  settings.DevMode = true;
  replacement::glBindAttribLocation(program, 1, "a_position");
  replacement::glBindAttribLocation(program, 2, "a_position");
  replacement::glBindFragDataLocation(program, 0, "color");
  replacement::glAttachShader(program, shaders.GameShader(GL_VERTEX_SHADER, kVertex));
  replacement::glAttachShader(program, shaders.GameShader(GL_FRAGMENT_SHADER, kFragment));
  replacement::glLinkProgram(program);
  const int location = shaders.programs[program].uniforms.at("u_mvp");
  // The location comes from the driver unchanged and is recorded as the game received it.
  EXPECT_EQ(replacement::glGetUniformLocation(program, "u_mvp"), location);
  using Bindings = std::vector<std::pair<std::string, unsigned>>;
  EXPECT_EQ(pipeline().attribBindings[program], (Bindings{{"a_position", 1}}));
  EXPECT_EQ(pipeline().fragDataBindings[program], (Bindings{{"color", 0}}));
  EXPECT_EQ(pipeline().uniformLocations[program], (std::vector<std::pair<std::string, int>>{{"u_mvp", location}}));
}

// With glCreateShader missing from the driver's procs, no copy can be made. The game's object is
// attached and the missing entry is logged.
TEST_F(ShaderPipelineTest, MissingCreateShaderIsLoggedAndTheAttachForwarded) {
  settings.DevMode = true;
  gl.procs.erase("glCreateShader");
  unsigned program = shaders.GameProgram();
  unsigned vertex = shaders.GameShader(GL_VERTEX_SHADER, kVertex);
  replacement::glAttachShader(program, vertex);
  EXPECT_EQ(Attached(program), std::vector<unsigned>{vertex});
  EXPECT_NE(folder.Read("Stereoloom.log").find("glCreateShader not found !!!!\n"), std::string::npos);
}

// A driver that hands out no shader object (lost context, no memory): the game's own shaders
// are attached, the program links and draws in 2D, and the library never calls the driver
// with the name 0.
TEST_F(ShaderPipelineTest, AZeroFromGlCreateShaderAttachesTheGamesOwnShader) {
  settings.DevMode = true;
  const unsigned program = shaders.GameProgram();
  const unsigned vertex = shaders.GameShader(GL_VERTEX_SHADER, kVertex);
  const unsigned fragment = shaders.GameShader(GL_FRAGMENT_SHADER, kFragment);
  // From here the fake's glCreateShader returns 0.
  shaders.createShaderFails = true;
  replacement::glAttachShader(program, vertex);
  replacement::glAttachObjectARB(program, fragment);
  // Both entry points fall back to the game's own objects, in the order they were attached.
  EXPECT_EQ(Attached(program), (std::vector<unsigned>{vertex, fragment}));
  replacement::glLinkProgram(program);
  EXPECT_TRUE(shaders.programs[program].linked) << shaders.programs[program].infoLog;
  // The fallback is only logged; it raises no message box.
  EXPECT_TRUE(boxes.empty()) << boxes[0];
  const std::string log = folder.Read("Stereoloom.log");
  for (const char* type : {"Vertex", "Pixel"})
    EXPECT_NE(log.find(std::string("glCreateShader() returned 0 for the ") + type + " Shader of program " +
                       std::to_string(program) + ": attached the game's own shader\n"),
              std::string::npos)
        << log;
  // The fallback is not logged as a failed attach.
  EXPECT_EQ(log.find("glAttachShader() failed"), std::string::npos);
}

}  // namespace
// A configured result the driver rejects gives way to the automatic injection, then to the
// game's own text; the game's program always gets a shader that compiles when one does.
TEST_F(ShaderPipelineTest, ConfiguredResultThatDoesNotCompileFallsBackWithoutMessageBoxes) {
  // Both injected texts are computed exactly as the pipeline would compute them, so the fake can
  // refuse exactly those.
  settings.DevMode = true;
  ShaderMarkerCounter probe;
  const std::string configured = InjectVertexStereo(kVertex, 0, pipeline().settings, probe).text;
  const std::string automatic = AutoInjectStereo(InjectionStage::Vertex, kVertex, pipeline().settings).text;
  struct Case {
    const char* name;
    bool automaticCompiles;
    std::string attached, resultLine;
  } cases[] = {
      {"automatic", true, automatic, "attached the automatic injection"},
      {"game's own text", false, kVertex, "attached the game's own text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The configured text never compiles. The automatic text compiles only in the first case, and
    // the game's own text always compiles.
    shaders.compiles = [&](const std::string& text) { return text != configured && (text != automatic || c.automaticCompiles); };
    boxes.clear();
    const unsigned program = shaders.GameProgram();
    replacement::glAttachShader(program, shaders.GameShader(GL_VERTEX_SHADER, kVertex));
    ASSERT_EQ(Attached(program).size(), 1u);
    const unsigned own = Attached(program)[0];
    EXPECT_EQ(shaders.shaders[own].source, c.attached);
    EXPECT_TRUE(shaders.shaders[own].compiled);
    const ShaderRecord record = pipeline().registry.At(pipeline().registry.Size() - 1);
    EXPECT_EQ(record.source, c.attached);
    EXPECT_EQ(record.crc, Crc32(std::string(kVertex)));  // identity as always
    // lastVertex points at the object that was finally attached.
    EXPECT_EQ(pipeline().lastVertex.ownShader, own);
    // Every object tried before the one attached is deleted again.
    size_t created = 0, deleted = 0;
    for (const auto& [name, shader] : shaders.shaders)
      if (name > own - (c.automaticCompiles ? 2 : 3) && name < own) {
        ++created;
        deleted += shader.deleted;
      }
    EXPECT_EQ(created, c.automaticCompiles ? 1u : 2u);
    EXPECT_EQ(deleted, created);
    EXPECT_TRUE(boxes.empty()) << boxes[0];
    // Every chain line starts with the stage, the program and the identity CRC.
    const std::string prefix = "Vertex Shader of program " + std::to_string(program) + ", CRC32 " + Crc32Text(record.crc) + ": ";
    const std::string log = folder.Read("Stereoloom.log");
    EXPECT_NE(log.find(prefix + "the configured injection does not compile: " + shaders.infoLog + "\n"), std::string::npos);
    // The automatic injection's failure is logged only when it was tried and refused.
    if (!c.automaticCompiles) {
      EXPECT_NE(log.find(prefix + "the automatic injection does not compile: " + shaders.infoLog + "\n"), std::string::npos);
    }
    EXPECT_NE(log.find(prefix + c.resultLine + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("glAttachShader() failed"), std::string::npos);
  }
}

// "gl_Position=p" lacks the space that the configured point "gl_Position =" needs. The configured
// injection changes nothing, so the automatic one is compiled directly on both entry points.
TEST_F(ShaderPipelineTest, AutoInjectionShiftsWhatTheConfiguredPointsMissAndTheARBPathToo) {
  settings.DevMode = true;
  InjectionSettings s = Realistic();
  s.AutoInjection = true;
  ResetShaderPipelineForTesting(s);
  const std::string spaced = "#version 330\nin vec4 p;\nvoid main() {\n  if (p.x > 0.0) gl_Position=p; else gl_Position=-p;\n}\n";
  for (bool arb : {false, true}) {
    SCOPED_TRACE(arb ? "glAttachObjectARB" : "glAttachShader");
    gl.calls.clear();
    const unsigned program = shaders.GameProgram();
    const unsigned vertex = shaders.GameShader(GL_VERTEX_SHADER, spaced);
    (arb ? replacement::glAttachObjectARB : replacement::glAttachShader)(program, vertex);
    ASSERT_EQ(Attached(program).size(), 1u);
    EXPECT_EQ(shaders.shaders[Attached(program)[0]].source, AutoInjectStereo(InjectionStage::Vertex, spaced, s).text);
    size_t compiles = 0;
    for (const std::string& call : gl.calls) compiles += call.rfind(arb ? "glCompileShaderARB(" : "glCompileShader(", 0) == 0;
    // A single compile per attach shows that the unchanged configured text was never sent to the
    // driver.
    EXPECT_EQ(compiles, 1u);  // straight to the automatic injection
  }
  EXPECT_NE(folder.Read("Stereoloom.log").find("the configured points changed nothing, attached the automatic injection\n"),
            std::string::npos);
}

// The shader declares its own g_eye, so the automatic injection names the stereo uniform g_eye_1.
// A program the pipeline never saw (program + 1) reports the default name.
TEST_F(ShaderPipelineTest, RenamedStereoUniformsAreLookedUpUnderTheirNewNames) {
  InjectionSettings s = Realistic();
  s.AutoInjection = true;
  ResetShaderPipelineForTesting(s);
  const unsigned program = shaders.GameProgram();
  replacement::glAttachShader(program, shaders.GameShader(GL_VERTEX_SHADER,
      "#version 330\nin vec4 p;\nuniform vec2 g_eye;\nvoid main() {\n  gl_Position=p+vec4(g_eye,0.0,0.0);\n}\n"));
  EXPECT_EQ(pipeline().UniformNamesOf(program, GL_VERTEX_SHADER).eye, "g_eye_1");
  EXPECT_EQ(pipeline().UniformNamesOf(program + 1, GL_VERTEX_SHADER).eye, "g_eye");
  gl.calls.clear();
  replacement::glLinkProgram(program);  // looks the stereo uniforms up
  ASSERT_TRUE(shaders.programs[program].linked) << shaders.programs[program].infoLog;
  EXPECT_NE(std::find(gl.calls.begin(), gl.calls.end(), "glGetUniformLocation(" + std::to_string(program) + ",g_eye_1)"),
            gl.calls.end());
  // The program record holds the driver's location of the renamed uniform.
  EXPECT_EQ(ProgramRecordOf(program).eye, shaders.programs[program].uniforms.at("g_eye_1"));
}

// Each stage's text may have had to rename the stereo uniforms its own way, and a replacement
// file may take the place of a renamed text: the program's lookups follow each attached text.
TEST_F(ShaderPipelineTest, EachStageOfAProgramKeepsItsOwnStereoNames) {
  // The vertex text declares a local g_eye and misses the configured point, so it is renamed to
  // g_eye_1. The fragment text already uses both g_eye and g_eye_1, which pushes it to g_eye_2.
  const std::string vertexText = "#version 330\nin vec4 p;\nvoid main() {\n  float g_eye = 1.0;\n  gl_Position=p*g_eye;\n}\n";
  const std::string fragmentText = "#version 330\nconst float g_eye = 1.0;\nconst float g_eye_1 = 2.0;\nout vec4 o;\n"
                                   "void main() {\n  o = vec4(g_eye, g_eye_1, 0.0, 1.0);\n}\n";
  // As a driver: the configured block's g_eye clashes with the shader's own constant.
  shaders.compiles = [](const std::string& text) {
    // A text is refused only when it has both the block's uniform g_eye and a const g_eye, as the
    // fragment text does after the configured block.
    return text.find("uniform float g_eye;") == std::string::npos || text.find("const float g_eye =") == std::string::npos;
  };
  // This differs from vertexText only in its input name, so it has a CRC of its own for the file
  // below.
  const std::string renamedVertex = "#version 330\nin vec4 q;\nvoid main() {\n  float g_eye = 1.0;\n  gl_Position=q*g_eye;\n}\n";
  // A fixer's file for the last vertex text, written with the usual names.
  std::filesystem::create_directories(folder.path() / "Shaders");
  // The 9 in the name plays no part; the type and CRC select the file.
  folder.Write("Shaders/9_Vertex_" + Crc32Text(Crc32(renamedVertex)) + ".glsl",
               "#version 330\nuniform float g_eye;\nin vec4 q;\nvoid main() {\n  gl_Position=q;\n  gl_Position.x += g_eye;\n}\n");
  InjectionSettings s = Realistic();
  s.AutoInjection = true;
  ResetShaderPipelineForTesting(s);

  const unsigned program = shaders.GameProgram();
  replacement::glAttachShader(program, shaders.GameShader(GL_VERTEX_SHADER, vertexText));
  replacement::glAttachShader(program, shaders.GameShader(GL_FRAGMENT_SHADER, fragmentText));
  EXPECT_EQ(pipeline().UniformNamesOf(program, GL_VERTEX_SHADER).eye, "g_eye_1");
  EXPECT_EQ(pipeline().UniformNamesOf(program, GL_FRAGMENT_SHADER).eye, "g_eye_2");
  gl.calls.clear();
  replacement::glLinkProgram(program);
  for (const char* name : {"g_eye_1", "g_eye_2"})
    EXPECT_NE(std::find(gl.calls.begin(), gl.calls.end(), "glGetUniformLocation(" + std::to_string(program) + "," + name + ")"),
              gl.calls.end())
        << name;
  ASSERT_TRUE(shaders.programs[program].linked) << shaders.programs[program].infoLog;
  // The link looks up each stage's own name, and the record keeps the vertex location and the
  // fragment location apart.
  EXPECT_EQ(ProgramRecordOf(program).eye, shaders.programs[program].uniforms.at("g_eye_1"));  // the vertex shader's
  EXPECT_EQ(ProgramRecordOf(program).fragmentNames.eye, shaders.programs[program].uniforms.at("g_eye_2"));

  const unsigned replaced = shaders.GameProgram();
  replacement::glAttachShader(replaced, shaders.GameShader(GL_VERTEX_SHADER, renamedVertex));
  // The file's text is attached, and with it the usual names.
  ASSERT_NE(shaders.shaders[Attached(replaced)[0]].source.find("gl_Position.x += g_eye;"), std::string::npos);
  EXPECT_EQ(pipeline().UniformNamesOf(replaced, GL_VERTEX_SHADER).eye, "g_eye");
  gl.calls.clear();
  replacement::glLinkProgram(replaced);
  EXPECT_NE(std::find(gl.calls.begin(), gl.calls.end(), "glGetUniformLocation(" + std::to_string(replaced) + ",g_eye)"),
            gl.calls.end());
}

// --- On a fake that refuses what a driver refuses -------------------------------------------

constexpr const char* kVertexB = "#version 330 core\nin vec3 b;\nvoid main() {\n  gl_Position = vec4(b, 1.0);\n}\n";
constexpr const char* kFragmentB = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(0.5); }\n";
constexpr const char* kPairText = "#version 330 core\nout vec4 color;\nvoid main() { color = vec4(0.2); }\n";

// Counts exact "glLinkProgram(n)" entries in the fake's call list.
size_t LinksOf(const std::vector<std::string>& calls, unsigned program) {
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), "glLinkProgram(" + std::to_string(program) + ")"));
}

// A game that attaches to two programs before it links them, with a pair file for the first:
// each link takes the library's copies out of its own program, and the pair either links or
// leaves the program as the game had it (and is not tried again at every later link).
TEST_F(ShaderPipelineTest, PairFilesAndLinksOfSeveralProgramsLeaveEveryProgramLinked) {
  const struct {
    const char* name;
    bool pairLinks;
    const char* logLine;
  } cases[] = {
      {"the pair links", true, "ShaderPairSwap() applied 1_Pixel_"},
      {"the pair does not link", false, "the program keeps the game's shaders"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings.DevMode = true;
    // In the second case the fake refuses any link whose shaders contain the pair's text.
    shaders.failLinkContaining = c.pairLinks ? "" : kPairText;
    // A fresh folder per case, so only this case's pair file is listed.
    std::filesystem::remove_all(folder.path() / "Shaders");
    std::filesystem::create_directories(folder.path() / "Shaders");
    // The pair is named from the pixel side: the fragment CRC first, then the vertex CRC.
    folder.Write("Shaders/1_Pixel_" + Crc32Text(Crc32(std::string(kFragment))) + "_" +
                     Crc32Text(Crc32(std::string(kVertex))) + ".glsl",
                 kPairText);
    // Rebuilt after the file is written, so the pair list includes it.
    ResetShaderPipelineForTesting(Realistic());
    ASSERT_EQ(pipeline().pairReplacements.size(), 1u);

    const unsigned a = shaders.GameProgram(), b = shaders.GameProgram();
    replacement::glAttachShader(a, shaders.GameShader(GL_VERTEX_SHADER, kVertex));
    replacement::glAttachShader(a, shaders.GameShader(GL_FRAGMENT_SHADER, kFragment));
    replacement::glAttachShader(b, shaders.GameShader(GL_VERTEX_SHADER, kVertexB));
    replacement::glAttachShader(b, shaders.GameShader(GL_FRAGMENT_SHADER, kFragmentB));
    replacement::glLinkProgram(a);
    // Calls are cleared after a's link, so a count of 0 below shows that b's link never relinked
    // a.
    gl.calls.clear();
    replacement::glLinkProgram(b);

    EXPECT_TRUE(shaders.programs[a].linked);
    EXPECT_TRUE(shaders.programs[b].linked);
    EXPECT_TRUE(Attached(a).empty());
    EXPECT_TRUE(Attached(b).empty());
    EXPECT_EQ(pipeline().pairReplacements[0].applied, c.pairLinks);
    EXPECT_EQ(LinksOf(gl.calls, a), 0u);  // not swapped again at b's link
    EXPECT_TRUE(gl.errors.empty()) << gl.errors.front();
    const std::string log = folder.Read("Stereoloom.log");
    EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    // The program draws what was linked last: the pair, or the game's own shaders again.
    const ShaderRecord pixel = pipeline().registry.At(1);
    EXPECT_EQ(pixel.source == kPairText, c.pairLinks);
  }
}

// A replacement file that the driver refuses is not attached: the game's shader (as the chain
// made it) keeps the program working, the compiler's message is logged even without developer
// mode and kept for the shader manager, and the chain's steps are logged only when they matter.
TEST_F(ShaderPipelineTest, AReplacementFileThatDoesNotCompileIsNotAttached) {
  const struct {
    const char* name;
    const char* file;
    bool devMode;
    bool fileCompiles;
  } cases[] = {
      {"broken file", "#version 330 core\nvoid main() { BROKEN }\n", false, false},
      {"broken file, developer mode", "#version 330 core\nvoid main() { BROKEN }\n", true, false},
      {"good file, developer mode", "#version 330 core\nin vec3 a_position;\nvoid main() { gl_Position = vec4(a_position, 1.0); }\n",
       true, true},
  };
  ShaderMarkerCounter probe;
  // Computed as the pipeline does it, so the fake can refuse exactly this text.
  const std::string configured = InjectVertexStereo(kVertex, 1, Realistic(), probe).text;
  const std::string fileName = "1_Vertex_" + Crc32Text(Crc32(std::string(kVertex))) + ".glsl";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings.DevMode = c.devMode;
    // The configured injection does not compile either here: the automatic one stands in.
    shaders.compiles = [&](const std::string& text) { return text.find("BROKEN") == std::string::npos && text != configured; };
    std::filesystem::remove_all(folder.path() / "Shaders");
    std::filesystem::create_directories(folder.path() / "Shaders");
    folder.Write("Shaders/" + fileName, c.file);
    // The log is removed, so each case reads only its own lines.
    std::filesystem::remove(folder.path() / "Stereoloom.log");
    ResetShaderPipelineForTesting(Realistic());

    const unsigned program = shaders.GameProgram();
    replacement::glAttachShader(program, shaders.GameShader(GL_VERTEX_SHADER, kVertex));
    replacement::glAttachShader(program, shaders.GameShader(GL_FRAGMENT_SHADER, kFragment));
    ASSERT_EQ(Attached(program).size(), 2u);
    const testing::FakeShaderGL::Shader& attached = shaders.shaders[Attached(program)[0]];
    EXPECT_TRUE(attached.compiled);
    // A compiling file is attached as written. Otherwise the automatic injection of kVertex stands
    // in, because the configured text is refused too.
    const std::string expected = c.fileCompiles ? std::string(c.file) : AutoInjectStereo(InjectionStage::Vertex, kVertex, Realistic()).text;
    EXPECT_EQ(attached.source, expected);
    replacement::glLinkProgram(program);
    EXPECT_TRUE(shaders.programs[program].linked);

    // Size() - 2 is the vertex record, since the fragment attach appended one more after it.
    const ShaderRecord record = pipeline().registry.At(pipeline().registry.Size() - 2);
    EXPECT_EQ(record.source, expected);
    const std::string log = folder.Exists("Stereoloom.log") ? folder.Read("Stereoloom.log") : "";
    if (c.fileCompiles) {
      EXPECT_TRUE(record.replacementError.empty());
      // The file replaced whatever the chain made: its steps are not worth a line.
      EXPECT_EQ(log.find("does not compile"), std::string::npos) << log;
    } else {
      EXPECT_EQ(record.replacementError, fileName + ": " + shaders.infoLog);
      EXPECT_NE(log.find("Replacement file " + fileName + ": " + shaders.infoLog), std::string::npos) << log;
      // When the file fails, the chain's own failures are logged only in developer mode.
      EXPECT_EQ(log.find("the configured injection does not compile") != std::string::npos, c.devMode) << log;
    }
  }
}

// A live recompile relinks the program: the values the game set once (a sampler unit, a
// fade) come back, and a location the game cached that now names nothing is logged.
TEST_F(ShaderPipelineTest, ALiveRecompileKeepsTheGamesUniformValues) {
  settings.DevMode = true;
  // The fake keeps uniform values per location, which lets the test check the values after the
  // relink.
  shaders.ProvideUniformState();
  const std::string vertex = "#version 330 core\nin vec3 a_position;\nuniform vec4 tint;\nvoid main() {\n"
                             "  gl_Position = vec4(a_position, 1.0) * tint;\n}\n";
  const std::string fragment = "#version 330 core\nuniform sampler2D tex;\nuniform float fade;\nout vec4 color;\n"
                               "void main() { color = texture(tex, vec2(fade)); }\n";
  const unsigned program = shaders.GameProgram();
  replacement::glAttachShader(program, shaders.GameShader(GL_VERTEX_SHADER, vertex));
  replacement::glAttachShader(program, shaders.GameShader(GL_FRAGMENT_SHADER, fragment));
  replacement::glLinkProgram(program);
  ASSERT_TRUE(shaders.programs[program].linked);
  const int tex = replacement::glGetUniformLocation(program, "tex");
  const int fade = replacement::glGetUniformLocation(program, "fade");
  const int tint = replacement::glGetUniformLocation(program, "tint");
  ASSERT_GE(tex, 0);
  // What the game set once, after its link.
  auto& set = shaders.programs[program].values;
  // The game sets texture unit 3, fade 0.5 and all four tint components to 0.25.
  set[tex].values[0] = 3;
  set[fade].values[0] = 0.5f;
  std::fill(set[tint].values, set[tint].values + 4, 0.25f);

  shaders.locationBase = 40;  // this driver numbers the uniforms anew at each link
  // The pending recompile is carried out at glUseProgram while presenterReady is set. It is
  // cleared again at once because the stereo state is global.
  GetStereoState().presenterReady = true;
  RequestRecompile(program, GL_FRAGMENT_SHADER,
                   "#version 330 core\nuniform sampler2D tex;\nuniform float fade;\nout vec4 color;\n"
                   "void main() { color = texture(tex, vec2(fade)) * 2.0; }\n");
  replacement::glUseProgram(program);
  GetStereoState().presenterReady = false;
  EXPECT_FALSE(IsRecompilePending());
  ASSERT_TRUE(shaders.programs[program].linked);
  // Two links in all: the game's link and the recompile's relink.
  ASSERT_EQ(shaders.programs[program].links, 2);
  std::map<std::string, float> values;
  // Each uniform is read at its location after the relink, which differs from the one the game
  // cached.
  for (const auto& [name, location] : shaders.programs[program].uniforms)
    values[name] = shaders.programs[program].values[location].values[0];
  EXPECT_EQ(values["tex"], 3.0f);
  EXPECT_EQ(values["fade"], 0.5f);
  EXPECT_EQ(values["tint"], 0.25f);
  EXPECT_EQ(shaders.currentProgram, program);  // the game's program is current again
  const std::string log = folder.Read("Stereoloom.log");
  // Since locationBase moved every location, each uniform gets a "moved from" line with its old
  // and new location.
  for (const auto& [name, location] : {std::pair<const char*, int>{"tex", tex}, {"fade", fade}, {"tint", tint}}) {
    const int now = replacement::glGetUniformLocation(program, name);
    EXPECT_NE(log.find("uniform " + std::string(name) + " moved from location " + std::to_string(location) + " to " +
                       std::to_string(now)),
              std::string::npos)
        << log;
  }
  // The recompile used the global hunting state, so it is reset for the tests that follow.
  ResetHuntingForTesting();
}

}  // namespace sl
