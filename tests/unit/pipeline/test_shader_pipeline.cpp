#include <gtest/gtest.h>

#include <algorithm>

#include "fakes/fake_shader_gl.h"
#include "fakes/temp_folder.h"
#include "gl/gl_dispatch_fill.h"
#include "proxy/interception.h"
#include "proxy/replacements.h"
#include "settings/message_box.h"
#include "settings/settings.h"
#include "shaders/auto_injection.h"
#include "shaders/crc32.h"
#include "shaders/pipeline.h"
#include "shaders/uniforms.h"

namespace sl {
namespace {

constexpr const char* kVertex =
    "#version 330 core\n"
    "in vec3 a_position;\n"
    "uniform mat4 u_mvp;\n"
    "void main() {\n"
    "  gl_Position = u_mvp * vec4(a_position, 1.0);\n"
    "}\n";
constexpr const char* kFragment =
    "#version 330 core\nout vec4 color;\nvoid main() { color = vec4(1.0); }\n";
constexpr const char* kStereo = "gl_Position.x += g_eye * g_eye_separation * (gl_Position.w - g_convergence);";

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
    ResetShaderPipelineForTesting(Realistic());
    SetGlobalSettings(&settings);
    SetMessageBoxHandlerForTesting([this](const std::string& caption, const std::string& text) {
      boxes.push_back(caption + "|" + text);
    });
  }
  void TearDown() override {
    EXPECT_EQ(gl.errors, std::vector<std::string>{}) << "the library made the driver raise an error";
    SetMessageBoxHandlerForTesting(nullptr);
    SetGlobalSettings(nullptr);
    ResetInterceptionSlotsForTesting();
    gl::ResetEntriesForTesting(gl::Source::kProc);
  }
  ShaderPipeline& pipeline() { return GetShaderPipeline(); }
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
  EXPECT_NE(record.source.find(std::string("vec4(a_position, 1.0);") + kStereo), std::string::npos);

  ASSERT_EQ(Attached(program).size(), 1u);
  unsigned own = Attached(program)[0];
  EXPECT_NE(own, vertex);  // the game's object is never attached
  EXPECT_EQ(shaders.shaders[own].source, record.source);
  EXPECT_TRUE(shaders.shaders[own].compiled);
}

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

TEST_F(ShaderPipelineTest, OtherShaderTypesDisabledPipelineAndEmptySourcesOnlyForward) {
  unsigned program = shaders.GameProgram();
  unsigned geometry = shaders.GameShader(0x8DD9, "#version 330 core\nvoid main() {}\n");
  unsigned empty = shaders.GameShader(GL_VERTEX_SHADER, "");
  replacement::glAttachShader(program, geometry);
  replacement::glAttachShader(program, empty);
  ResetShaderPipelineForTesting(InjectionSettings());  // Enable off
  unsigned vertex = shaders.GameShader(GL_VERTEX_SHADER, kVertex);
  replacement::glAttachShader(program, vertex);
  EXPECT_EQ(Attached(program), (std::vector<unsigned>{geometry, empty, vertex}));
  EXPECT_EQ(pipeline().registry.Size(), 0u);
  for (const std::string& call : gl.calls) EXPECT_NE(call.rfind("glCreateShader(", 0), 0u) << call;
}

TEST_F(ShaderPipelineTest, GoodLinkRemovesTheLibrarysObjectsAndAFailedOneKeepsThem) {
  unsigned program = shaders.GameProgram();
  replacement::glAttachShader(program, shaders.GameShader(GL_VERTEX_SHADER, kVertex));
  replacement::glAttachShader(program, shaders.GameShader(GL_FRAGMENT_SHADER, kFragment));
  std::vector<unsigned> own = Attached(program);
  ASSERT_EQ(own.size(), 2u);

  shaders.linkSucceeds = false;
  replacement::glLinkProgram(program);
  EXPECT_EQ(Attached(program), own);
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
  gl.calls.clear();
  replacement::glDetachShader(program, vertex);
  replacement::glDetachShader(program, geometry);
  gl.calls.erase(std::remove_if(gl.calls.begin(), gl.calls.end(),
                                [](const std::string& call) { return call.rfind("wglGetProcAddress(", 0) == 0; }),
                 gl.calls.end());
  EXPECT_EQ(gl.calls, std::vector<std::string>{"glDetachShader(" + std::to_string(program) + "," +
                                               std::to_string(geometry) + ")"});
}

TEST_F(ShaderPipelineTest, ADetachOfAShaderReallyAttachedUnderAReusedNameReachesTheDriver) {
  unsigned program = shaders.GameProgram();
  unsigned vertex = shaders.GameShader(GL_VERTEX_SHADER, kVertex);
  replacement::glAttachShader(program, vertex);  // substituted: the game's object stays unattached
  replacement::glDeleteShader(vertex);
  // GL hands the freed name out again; with injection off the new shader is attached itself.
  shaders.nextName = vertex;
  unsigned reused = shaders.GameShader(GL_VERTEX_SHADER, kVertex);
  ASSERT_EQ(reused, vertex);
  pipeline().settings.Enable = false;
  replacement::glAttachShader(program, reused);
  ASSERT_TRUE(IsAttached(program, reused));
  replacement::glDetachShader(program, reused);
  EXPECT_FALSE(IsAttached(program, reused)) << "the detach was swallowed: the shader is still attached";
}

TEST_F(ShaderPipelineTest, AForwardedAttachNeverMakesALinkDeleteAnotherProgramsObject) {
  unsigned first = shaders.GameProgram(), second = shaders.GameProgram();
  replacement::glAttachShader(first, shaders.GameShader(GL_VERTEX_SHADER, kVertex));
  const unsigned firstOwn = shaders.programs[first].attached.at(0);
  // A vertex shader attached while injection is off is forwarded as it is; the fragment
  // shader is substituted.
  unsigned forwarded = shaders.GameShader(GL_VERTEX_SHADER, kVertex);
  pipeline().settings.Enable = false;
  replacement::glAttachShader(second, forwarded);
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

TEST_F(ShaderPipelineTest, RelinkOfAProgramNoLongerTrackedLeavesItsObjects) {
  unsigned first = shaders.GameProgram(), second = shaders.GameProgram();
  replacement::glAttachShader(first, shaders.GameShader(GL_VERTEX_SHADER, kVertex));
  replacement::glAttachShader(first, shaders.GameShader(GL_FRAGMENT_SHADER, kFragment));
  replacement::glAttachShader(second, shaders.GameShader(GL_VERTEX_SHADER, kVertex));
  replacement::glLinkProgram(first);
  EXPECT_EQ(Attached(first).size(), 2u);
}

TEST_F(ShaderPipelineTest, CompileFailureIsReportedInDeveloperMode) {
  settings.DevMode = true;
  shaders.compiles = [](const std::string&) { return false; };
  unsigned program = shaders.GameProgram();
  replacement::glAttachShader(program, shaders.GameShader(GL_FRAGMENT_SHADER, kFragment));
  const ShaderRecord record = pipeline().registry.At(0);
  ASSERT_EQ(boxes.size(), 2u);
  unsigned own = Attached(program)[0];
  char title[128];
  std::snprintf(title, sizeof title, "|Shader Compile FAILED: ShaderID:%u - CRC:%x", own, record.crc);
  EXPECT_EQ(boxes[0], title);
  const std::string dashes(76, '-');
  EXPECT_EQ(boxes[1], "Shader Compile Error:|" + record.source + "\n\n" + dashes + "\nError Output: \n" +
                          shaders.infoLog + dashes + "\n");
  std::string log = folder.Read("Stereoloom.log");
  EXPECT_NE(log.find("New Pixel : " + std::to_string(program) + "_ " + Crc32Text(record.crc) + ".glsl\n"
                     "glAttachShader() failed on Pixel Shader!\nShader Compile Error\n"),
            std::string::npos);
  EXPECT_EQ(Attached(program).size(), 1u);  // still attached: the link will report why
}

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
  EXPECT_EQ(replacement::glGetUniformLocation(program, "u_mvp"), location);
  using Bindings = std::vector<std::pair<std::string, unsigned>>;
  EXPECT_EQ(pipeline().attribBindings[program], (Bindings{{"a_position", 1}}));
  EXPECT_EQ(pipeline().fragDataBindings[program], (Bindings{{"color", 0}}));
  EXPECT_EQ(pipeline().uniformLocations[program], (std::vector<std::pair<std::string, int>>{{"u_mvp", location}}));
}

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
  shaders.createShaderFails = true;
  replacement::glAttachShader(program, vertex);
  replacement::glAttachObjectARB(program, fragment);
  EXPECT_EQ(Attached(program), (std::vector<unsigned>{vertex, fragment}));
  replacement::glLinkProgram(program);
  EXPECT_TRUE(shaders.programs[program].linked) << shaders.programs[program].infoLog;
  EXPECT_TRUE(boxes.empty()) << boxes[0];
  const std::string log = folder.Read("Stereoloom.log");
  for (const char* type : {"Vertex", "Pixel"})
    EXPECT_NE(log.find(std::string("glCreateShader() returned 0 for the ") + type + " Shader of program " +
                       std::to_string(program) + ": attached the game's own shader\n"),
              std::string::npos)
        << log;
  EXPECT_EQ(log.find("glAttachShader() failed"), std::string::npos);
}

}  // namespace
// A configured result the driver rejects gives way to the automatic injection, then to the
// game's own text; the game's program always gets a shader that compiles when one does.
TEST_F(ShaderPipelineTest, ConfiguredResultThatDoesNotCompileFallsBackWithoutMessageBoxes) {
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
    const std::string prefix = "Vertex Shader of program " + std::to_string(program) + ", CRC32 " + Crc32Text(record.crc) + ": ";
    const std::string log = folder.Read("Stereoloom.log");
    EXPECT_NE(log.find(prefix + "the configured injection does not compile: " + shaders.infoLog + "\n"), std::string::npos);
    if (!c.automaticCompiles)
      EXPECT_NE(log.find(prefix + "the automatic injection does not compile: " + shaders.infoLog + "\n"), std::string::npos);
    EXPECT_NE(log.find(prefix + c.resultLine + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("glAttachShader() failed"), std::string::npos);
  }
}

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
    EXPECT_EQ(compiles, 1u);  // straight to the automatic injection
  }
  EXPECT_NE(folder.Read("Stereoloom.log").find("the configured points changed nothing, attached the automatic injection\n"),
            std::string::npos);
}

TEST_F(ShaderPipelineTest, RenamedStereoUniformsAreLookedUpUnderTheirNewNames) {
  InjectionSettings s = Realistic();
  s.AutoInjection = true;
  ResetShaderPipelineForTesting(s);
  const unsigned program = shaders.GameProgram();
  replacement::glAttachShader(program, shaders.GameShader(GL_VERTEX_SHADER,
      "#version 330\nin vec4 p;\nuniform vec2 g_eye;\nvoid main() {\n  gl_Position=p+vec4(g_eye,0.0,0.0);\n}\n"));
  EXPECT_EQ(pipeline().UniformNamesOf(program).eye, "g_eye_1");
  EXPECT_EQ(pipeline().UniformNamesOf(program + 1).eye, "g_eye");
  replacement::glLinkProgram(program);  // looks the stereo uniforms up
  ASSERT_TRUE(shaders.programs[program].linked) << shaders.programs[program].infoLog;
  EXPECT_NE(std::find(gl.calls.begin(), gl.calls.end(), "glGetUniformLocation(" + std::to_string(program) + ",g_eye_1)"),
            gl.calls.end());
  EXPECT_EQ(ProgramRecordOf(program).eye, shaders.programs[program].uniforms.at("g_eye_1"));
}

}  // namespace sl
