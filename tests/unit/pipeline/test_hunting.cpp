// Shader hunting: the NUMPAD selection rules, what a selection or a range does to a program at
// use, live recompiling and the pair files swapped in after a link.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "controls/hotkeys.h"
#include "fakes/fake_shader_gl.h"
#include "fakes/fake_uniform_gl.h"
#include "fakes/temp_folder.h"
#include "gl/gl_constants.h"
#include "gl/gl_dispatch_fill.h"
#include "proxy/interception.h"
#include "proxy/own_exports.h"
#include "proxy/replacements.h"
#include "settings/log.h"
#include "settings/message_box.h"
#include "settings/settings.h"
#include "shaders/crc32.h"
#include "shaders/hunting.h"
#include "shaders/pipeline.h"
#include "shaders/shader_files.h"
#include "shaders/uniforms.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

// Short names for shader types in registry lists and recompile requests. C is there so selection
// can be shown skipping compute records.
constexpr unsigned V = GL_VERTEX_SHADER, F = GL_FRAGMENT_SHADER, C = GL_COMPUTE_SHADER;
// These are the locations the fake answers for g_eye_separation and g_convergence. Expected calls
// therefore read glUniform1f(2, …) for separation and glUniform1f(3, …) for convergence.
constexpr int kSeparation = 2, kConvergence = 3;

// The vertex shader declares a_position and the fragment shader declares color, the names bound in
// the recompile test. Their CRCs also name the pair file.
constexpr const char* kVertex = "#version 330 core\nin vec3 a_position;\nvoid main() { gl_Position = vec4(a_position, 1.0); }\n";
constexpr const char* kFragment = "#version 330 core\nout vec4 color;\nvoid main() { color = vec4(1.0); }\n";

class HuntingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetInterceptionSlotsForTesting();
    gl::ResetEntriesForTesting(gl::Source::kProc);
    ResetUniformStateForTesting();
    ResetHuntingForTesting();
    settings.DevMode = true;
    SetGlobalSettings(&settings);
    // Installs a no-op handler so any message box raised by the code under test returns at once.
    SetMessageBoxHandlerForTesting([](const std::string&, const std::string&) {});
    InjectionSettings s;
    s.Enable = true;
    s.customParams.assign(100, CustomParams{});
    ResetShaderPipelineForTesting(s);
    // Only the two stereo uniforms get locations from the fake.
    uniforms.locations = {{"g_eye_separation", kSeparation}, {"g_convergence", kConvergence}};
    StereoState& state = GetStereoState();
    // Stereo is active and the presenter is ready, so uniforms are written at use and recompiles
    // are served. Separation 0.5 and convergence 4 show up as glUniform1f(2,0.5) and
    // glUniform1f(3,4).
    state.stereoActive = true;
    state.presenterReady = true;
    state.eyeSeparation = 0.5f;
    state.convergence = 4.0f;
  }
  void TearDown() override {
    StereoState& state = GetStereoState();
    state.stereoActive = false;
    state.presenterReady = false;
    ResetHuntingForTesting();
    SetMessageBoxHandlerForTesting(nullptr);
    SetGlobalSettings(nullptr);
    ResetInterceptionSlotsForTesting();
    gl::ResetEntriesForTesting(gl::Source::kProc);
  }
  ShaderPipeline& Pipeline() { return GetShaderPipeline(); }
  HuntingState& Hunt() { return GetHuntingState(); }
  // A registry of records of these types, program 10 + position.
  void Registry(const std::vector<unsigned>& types) {
    // For example, {V, F} gives program 10 with CRC 0x100 at position 0 and program 11 with CRC
    // 0x101 at position 1.
    for (size_t i = 0; i < types.size(); ++i)
      Pipeline().registry.Append(ShaderRecord{static_cast<uint32_t>(10 + i), 0, static_cast<uint32_t>(0x100 + i),
                                              types[i], "", "", ""});
  }
  // The calls a glUseProgram of `program` makes to programs and to the uniforms it declares.
  std::vector<std::string> Use(unsigned program) {
    // Locations are looked up before the use so its uniform writes have targets, and earlier calls
    // are cleared. Only program switches and float writes to a real location are kept; writes to
    // location -1 are dropped.
    LookUpStereoUniforms(program);
    gl.calls.clear();
    replacement::glUseProgram(program);
    std::vector<std::string> calls;
    for (const std::string& call : gl.calls)
      if ((call.rfind("glUniform1f", 0) == 0 && call.rfind("glUniform1f(-1,", 0) != 0) ||
          call.rfind("glUseProgram", 0) == 0)
        calls.push_back(call);
    return calls;
  }
  // A program linked the way games do it: both shaders attached, then linked.
  unsigned LinkedProgram(const char* vertex = kVertex, const char* fragment = kFragment) {
    // The shaders pass through the interception layer, so the registry records them: vertex at the
    // first position, then fragment.
    unsigned program = shaders.GameProgram();
    replacement::glAttachShader(program, shaders.GameShader(V, vertex));
    replacement::glAttachShader(program, shaders.GameShader(F, fragment));
    replacement::glLinkProgram(program);
    return program;
  }
  std::string Log() { return folder.Exists(LogFileName()) ? folder.Read(LogFileName()) : std::string(); }
  bool Called(const std::string& call) const {
    return std::find(gl.calls.begin(), gl.calls.end(), call) != gl.calls.end();
  }

  testing::TempGameFolder folder;
  WrapperSettings settings;
  testing::FakeSystemGL gl;
  testing::FakeShaderGL shaders{gl};
  testing::FakeUniformGL uniforms{gl};
};

// ------------------------------------------------------------------------- selection rules

TEST_F(HuntingTest, SelectionRules) {
  enum Op { Next, Previous };
  struct Case {
    const char* what;
    std::vector<unsigned> registry;
    bool vertexKeys;
    Op op;
    int32_t start;
    int32_t index;     // the search index after the key
    int32_t selected;  // the selected program after it (-1: none)
  };
  // Next searches from start + 1 and selects the first record of the type, or the last position if
  // none matches. In {V, F, C, V, F} from 0, the vertex search passes F and C and stops at 3,
  // selecting program 13. Previous searches back from start - 1 and stops at 0, selecting whatever
  // is there. A key that only clamps, without moving inside the registry, selects nothing. An
  // empty registry leaves next at -1 and previous at 0.
  const Case cases[] = {
      {"empty registry, next", {}, true, Next, 0, -1, -1},
      {"empty registry, previous", {}, true, Previous, 0, 0, -1},
      {"next takes the last position whatever its type", {V, F}, true, Next, 0, 1, 11},
      {"next walks to the first record of the type", {V, F, C, V, F}, true, Next, 0, 3, 13},
      {"pixel next passes compute records", {V, C, C, F, V}, false, Next, 0, 3, 13},
      {"next at the end only clamps", {V, V, V}, true, Next, 2, 2, -1},
      {"next beyond the end clamps to the last position", {V, V}, true, Next, 7, 1, -1},
      {"previous walks back to the type", {V, F, V, F}, false, Previous, 3, 1, 11},
      {"previous stops at 0 whatever its type", {F, F, V}, true, Previous, 2, 0, 10},
      {"previous from 0 stays at 0", {V, V}, true, Previous, 0, 0, -1},
      {"previous beyond the end goes to 0", {V, V}, true, Previous, 9, 0, -1},
      {"previous from -1 goes to 0", {V, V}, false, Previous, -1, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from fresh pipeline and hunting state, so its registry and selections are
    // its own.
    ResetHuntingForTesting();
    InjectionSettings s;
    s.Enable = true;
    ResetShaderPipelineForTesting(s);
    Registry(c.registry);
    // Takes references to the index and selection of the key family under test, so one set of
    // checks serves both.
    std::atomic<int32_t>& index = c.vertexKeys ? Hunt().VertexSearchIndex : Hunt().PixelSearchIndex;
    std::atomic<int32_t>& selected = c.vertexKeys ? Hunt().SelectedVertexProgram : Hunt().SelectedPixelProgram;
    index = c.start;
    if (c.vertexKeys) {
      c.op == Next ? SelectNextVertex() : SelectPreviousVertex();
    } else {
      c.op == Next ? SelectNextPixel() : SelectPreviousPixel();
    }
    EXPECT_EQ(index.load(), c.index);
    EXPECT_EQ(selected.load(), c.selected);
    // SelectionChanged is raised exactly when a program was selected.
    EXPECT_EQ(Hunt().SelectionChanged.load(), c.selected != -1);
    if (c.selected != -1) {
      EXPECT_EQ(Hunt().HuntedType.load(), c.vertexKeys ? HuntedShader::Vertex : HuntedShader::Pixel);
    }
    // The other selection is never touched.
    EXPECT_EQ((c.vertexKeys ? Hunt().SelectedPixelProgram : Hunt().SelectedVertexProgram).load(), -1);
  }
}

TEST_F(HuntingTest, EachSelectionLogsProgramTypeCrcAndDumpFileName) {
  Registry({V, F});
  // Searching from index 0 over {V, F}, the pixel search stops at 1 and selects program 11 with
  // CRC 0x101. The log line names the program, type, CRC and dump file.
  SelectNextPixel();
  Hunt().VertexSearchIndex = 1;
  SelectNextVertex();  // at the end: clamps, no line
  const std::string log = Log();
  EXPECT_NE(log.find("Hunting Pixel shaders: selected program 11, Pixel shader, CRC 101, 11_Pixel_101.glsl"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Hunting Vertex shaders"), log.npos);
}

TEST_F(HuntingTest, TheKeysReachTheSelectionThroughTheHotkeyHooks) {
  InstallHuntingKeys();
  const HotkeyHooks& hooks = HotkeyHooksTable();
  ASSERT_TRUE(hooks.huntingEnabled && hooks.nextVertexShader && hooks.previousPixelShader);
  EXPECT_TRUE(hooks.huntingEnabled());
  Registry({V, F, V});
  // From index 0 over {V, F, V}, the vertex search reaches position 2, which is program 12.
  hooks.nextVertexShader();
  EXPECT_EQ(Hunt().SelectedVertexProgram.load(), 12);
  hooks.previousPixelShader();  // from 0: stays at 0
  EXPECT_EQ(Hunt().PixelSearchIndex.load(), 0);
  // Clears the global hook table so later tests start without the hunting hooks.
  HotkeyHooksTable() = HotkeyHooks();
}

// ------------------------------------------------------------------------- effects on drawing

TEST_F(HuntingTest, DisabledSelectionsAreReplacedByTheDummyProgramAtUse) {
  Hunt().SelectedVertexProgram = 5;
  Hunt().SelectedPixelProgram = 6;
  // HuntedType is Vertex, yet the pixel selection 6 used below is replaced as well.
  Hunt().HuntedType = HuntedShader::Vertex;
  Pipeline().DisableSelected = true;
  const std::vector<std::string> calls = Use(6);  // the pixel selection's program goes too
  const unsigned dummy = Pipeline().dummyProgram;
  ASSERT_NE(dummy, 0u);
  EXPECT_EQ(calls, (std::vector<std::string>{"glUseProgram(" + std::to_string(dummy) + ")"}));
  EXPECT_EQ(Use(5), (std::vector<std::string>{"glUseProgram(" + std::to_string(dummy) + ")"}));
  // The dummy program is made once, from shaders it no longer holds.
  EXPECT_EQ(Pipeline().dummyProgram, dummy);
  EXPECT_TRUE(shaders.programs[dummy].linked);
  EXPECT_TRUE(shaders.programs[dummy].attached.empty());
  EXPECT_TRUE(IsDisabledAtUse(5));
  EXPECT_FALSE(IsDisabledAtUse(7));
  settings.DevMode = false;  // disabling does not depend on developer mode
  EXPECT_TRUE(IsDisabledAtUse(6));
  Pipeline().DisableSelected = false;
  EXPECT_FALSE(IsDisabledAtUse(5));
  // With DisableSelected off, the game's own program is used again.
  EXPECT_EQ(Use(5).front(), "glUseProgram(5)");
}

TEST_F(HuntingTest, OnlyTheCurrentSelectionIsDrawnAs2D) {
  Hunt().SelectedVertexProgram = 5;
  Hunt().SelectedPixelProgram = 6;
  Hunt().HuntedType = HuntedShader::Pixel;
  // At use, the program is set and both stereo uniforms are written with the current separation
  // and convergence.
  const std::vector<std::string> stereo = {"glUseProgram(6)", "glUniform1f(2,0.5)", "glUniform1f(3,4)"};
  std::vector<std::string> flat = stereo;
  flat.push_back("glUniform1f(2,0)");  // separation only: convergence and g_eye keep theirs
  // Program 6 is the selection of the hunted type, so its use gets the extra write.
  EXPECT_EQ(Use(6), flat);
  std::vector<std::string> five = stereo;
  five[0] = "glUseProgram(5)";
  // Program 5 is selected too, but not of the hunted type, so it keeps stereo.
  EXPECT_EQ(Use(5), five);
  settings.DevMode = false;  // the overrides are developer mode's
  EXPECT_EQ(Use(6), stereo);
}

TEST_F(HuntingTest, RangeEndsAreIncluded) {
  Pipeline().RangeEnabled = true;
  Pipeline().RangeStart = 10;
  Pipeline().RangeEnd = 20;
  auto stereo = [](unsigned p) {
    return std::vector<std::string>{"glUseProgram(" + std::to_string(p) + ")", "glUniform1f(2,0.5)", "glUniform1f(3,4)"};
  };
  // Both ends, 10 and 20, lie inside the range: separation and convergence are each written 0
  // after the normal writes.
  for (unsigned program : {10u, 20u}) {
    std::vector<std::string> flat = stereo(program);
    flat.insert(flat.end(), {"glUniform1f(2,0)", "glUniform1f(3,0)"});
    EXPECT_EQ(Use(program), flat) << program;
  }
  // 21 and 9, one past each end, stay stereo.
  EXPECT_EQ(Use(21), stereo(21));
  EXPECT_EQ(Use(9), stereo(9));
  Pipeline().RangeDisable = true;
  std::vector<std::string> gone = stereo(15);
  // With RangeDisable, a program inside the range is flattened and then replaced by the dummy
  // program.
  gone.insert(gone.end(), {"glUniform1f(2,0)", "glUniform1f(3,0)",
                           "glUseProgram(" + std::to_string(GetDummyProgram()) + ")"});
  EXPECT_EQ(Use(15), gone);
  Pipeline().RangeEnabled = false;
  EXPECT_EQ(Use(15), stereo(15));
}

// Unity 5 games draw their fixed-function parts as program 0: a range holding 0 flattens them.
TEST_F(HuntingTest, ARangeHoldingProgramZeroFlattensTheLegacyProjectionInUnity5Mode) {
  InjectionSettings s;
  s.Enable = true;
  s.EnableUnity5 = true;
  s.customParams.assign(100, CustomParams{});
  ResetShaderPipelineForTesting(s);
  settings.LegacyMode = true;
  // Eye 2 is current, so a program outside the range gets a nonzero stereo shift. With start 1,
  // element 8 is -0.5, minus the separation, and element 12 is -2, minus separation times
  // convergence (0.5 × 4). With start 0, the range holds program 0 and both stay 0.
  GetStereoState().currentEye = 2;
  const float perspective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, -1, 0, 0, -0.2f, 0};
  Pipeline().RangeEnabled = true;
  for (int32_t start : {0, 1}) {
    Pipeline().RangeStart = start;
    Pipeline().RangeEnd = 5;
    // The projection is copied again on each pass so the second pass starts from the unshifted
    // matrix.
    std::copy(perspective, perspective + 16, uniforms.projection);
    // 0x1701 and 0x1700 are GL_PROJECTION and GL_MODELVIEW. The checks read uniforms.loaded after
    // leaving projection mode.
    glMatrixMode(0x1701);
    glMatrixMode(0x1700);
    EXPECT_FLOAT_EQ(uniforms.loaded[8], start == 0 ? 0.0f : -0.5f) << start;
    EXPECT_FLOAT_EQ(uniforms.loaded[12], start == 0 ? 0.0f : -2.0f) << start;
  }
}

// ------------------------------------------------------------------------- live recompile

TEST_F(HuntingTest, RecompileRebuildsAProgramWhoseShadersWereDetached) {
  const unsigned program = shaders.GameProgram();
  replacement::glAttachShader(program, shaders.GameShader(V, kVertex));
  replacement::glAttachShader(program, shaders.GameShader(F, kFragment));
  // Attribute and output bindings are made before the link; the rebuild must repeat them before
  // its own link.
  replacement::glBindAttribLocation(program, 0, "a_position");
  replacement::glBindFragDataLocation(program, 0, "color");
  replacement::glLinkProgram(program);
  ASSERT_TRUE(shaders.programs[program].attached.empty());  // the link step took its copies out
  // Keeps the vertex source as recorded; the rebuilt vertex shader must carry this same text.
  const std::string vertexSource = Pipeline().registry.At(0).source;

  const std::string edited = "#version 330 core\nout vec4 color;\nvoid main() { color = vec4(0.0, 1.0, 0.0, 1.0); }\n";
  RequestRecompile(program, F, edited);
  // With the presenter not ready, the request stays pending across a use.
  GetStereoState().presenterReady = false;
  Use(program);
  EXPECT_TRUE(IsRecompilePending());  // waits for the presenter
  GetStereoState().presenterReady = true;
  // Marking the program unlinked lets the check below prove a fresh link happened.
  shaders.programs[program].linked = false;
  Use(program);
  EXPECT_FALSE(IsRecompilePending());
  EXPECT_TRUE(shaders.programs[program].linked);
  // Position 1 is the fragment record, which now holds the edited text.
  EXPECT_EQ(Pipeline().registry.At(1).source, edited);

  // Both shaders made anew, with the edited text and the vertex record's source, bound like
  // the game's first link, linked, then taken out again.
  std::vector<unsigned> created;
  // The shaders named after the program that carry a source are the ones the recompile created.
  for (const auto& [name, shader] : shaders.shaders)
    if (name > program && !shader.source.empty()) created.push_back(name);
  unsigned fragment = 0, vertex = 0;
  for (unsigned name : created) {
    if (shaders.shaders[name].source == edited) fragment = name;
    if (shaders.shaders[name].source == vertexSource && shaders.shaders[name].type == V) vertex = name;
  }
  ASSERT_NE(fragment, 0u);
  ASSERT_NE(vertex, 0u);
  const std::string p = std::to_string(program);
  auto position = [&](const std::string& call) {
    return std::find(gl.calls.begin(), gl.calls.end(), call) - gl.calls.begin();
  };
  // Positions are compared with the relink's. Attaches and bindings must come before it and the
  // detach after. A missing call yields calls.size(), which fails the before-link checks.
  const auto link = position("glLinkProgram(" + p + ")");
  ASSERT_LT(link, static_cast<long>(gl.calls.size()));
  EXPECT_LT(position("glAttachShader(" + p + "," + std::to_string(fragment) + ")"), link);
  EXPECT_LT(position("glAttachShader(" + p + "," + std::to_string(vertex) + ")"), link);
  EXPECT_LT(position("glBindAttribLocation(" + p + ",0,a_position)"), link);
  EXPECT_LT(position("glBindFragDataLocation(" + p + ",0,color)"), link);
  EXPECT_GT(position("glDetachShader(" + p + "," + std::to_string(fragment) + ")"), link);
  // Both rebuilt shaders are deleted and detached, leaving the program as the game's link left it.
  EXPECT_TRUE(shaders.shaders[fragment].deleted && shaders.shaders[vertex].deleted);
  EXPECT_TRUE(shaders.programs[program].attached.empty());
  // The stereo uniforms of the new code are looked up again.
  EXPECT_GT(position("glGetUniformLocation(" + p + ",g_eye_separation)"), link);
  EXPECT_NE(Log().find("Recompiled program " + p + " with its Pixel shader: linked"), std::string::npos);
}

TEST_F(HuntingTest, RecompileWaitsForARecordAndKeepsShadersStillAttached) {
  RequestRecompile(99, V, "text");
  // Any use serves pending requests, but program 99 has no record yet, so its request stays
  // pending.
  Use(1);
  EXPECT_TRUE(IsRecompilePending());  // no record of program 99 yet

  // A program whose link failed still holds the library's objects: they are used in place
  // (never attached twice), and an empty text recompiles the registry's source.
  const unsigned program = shaders.GameProgram();
  shaders.linkSucceeds = false;
  replacement::glAttachShader(program, shaders.GameShader(F, kFragment));  // fragment first
  replacement::glAttachShader(program, shaders.GameShader(V, kVertex));
  replacement::glLinkProgram(program);
  shaders.linkSucceeds = true;
  // The attached list is saved before the request; the recompile must reuse these same objects in
  // place.
  const std::vector<unsigned> before = shaders.programs[program].attached;
  ASSERT_EQ(before.size(), 2u);
  // Passing empty text recompiles the vertex shader from its registry source.
  RequestRecompile(program, V, "");
  gl.calls.clear();
  // Using an unrelated program is enough to serve the request for this one.
  Use(1);
  EXPECT_FALSE(IsRecompilePending());
  EXPECT_EQ(shaders.programs[program].attached, before);
  for (const std::string& call : gl.calls) EXPECT_NE(call.rfind("glAttachShader(", 0), 0u) << call;
  EXPECT_EQ(shaders.shaders[before[1]].source, Pipeline().registry.At(1).source);  // the vertex one
  EXPECT_TRUE(shaders.programs[program].linked);
}

TEST_F(HuntingTest, RecompileIsServedWhileItsProgramIsDisabled) {
  // The editor's save of the disabled selection, in a game that uses no other program.
  const unsigned program = LinkedProgram();
  Hunt().SelectedPixelProgram = static_cast<int32_t>(program);
  Hunt().HuntedType = HuntedShader::Pixel;
  Pipeline().DisableSelected = true;
  GetStereoState().presenterReady = true;
  const std::string edited = "#version 330 core\nout vec4 color;\nvoid main() { color = vec4(1.0); }\n";
  RequestRecompile(program, F, edited);
  // The recompile is served at this use even though the program is swapped for the dummy, which
  // stays the last call.
  const std::vector<std::string> calls = Use(program);
  EXPECT_FALSE(IsRecompilePending());
  EXPECT_EQ(Pipeline().registry.At(1).source, edited);
  EXPECT_EQ(calls.back(), "glUseProgram(" + std::to_string(Pipeline().dummyProgram) + ")");
  EXPECT_NE(Log().find("Recompiled program " + std::to_string(program) + " with its Pixel shader: linked"),
            std::string::npos);
}

// ------------------------------------------------------------------------- pair files

TEST_F(HuntingTest, APairFileIsSwappedIntoItsProgramAfterLinkOnce) {
  // The pair file is named by type, then the pixel CRC, then the vertex CRC, each written with
  // Crc32Text.
  const uint32_t vertexCrc = Crc32(std::string(kVertex)), pixelCrc = Crc32(std::string(kFragment));
  const std::string pairText = "#version 330 core\nout vec4 color;\nvoid main() { color = vec4(0.2); }\n";
  std::filesystem::create_directories(folder.path() / "Shaders");
  std::string crlf = pairText;
  // Inserts \r before each \n, stepping 2 to move past the new pair. The registry later holds the
  // plain-\n text, so line endings are normalised on reading.
  for (size_t at = 0; (at = crlf.find('\n', at)) != std::string::npos; at += 2) crlf.insert(at, "\r");
  folder.Write("Shaders/3_Pixel_" + Crc32Text(pixelCrc) + "_" + Crc32Text(vertexCrc) + ".glsl", crlf);
  InjectionSettings s;
  s.Enable = true;
  // The pipeline reset lists the Shaders folder, so the file must already exist at this point.
  ResetShaderPipelineForTesting(s);  // lists the folder
  ASSERT_EQ(Pipeline().pairReplacements.size(), 1u);

  const unsigned program = LinkedProgram();  // its vertex record is at position 0
  // The swap runs as part of the link: the pixel record takes the file's text, and a new shader
  // made from it is attached.
  EXPECT_TRUE(Pipeline().pairReplacements[0].applied);
  EXPECT_EQ(Pipeline().registry.At(1).source, pairText);
  unsigned swapped = 0;
  for (const auto& [name, shader] : shaders.shaders)
    if (shader.source == pairText) swapped = name;
  ASSERT_NE(swapped, 0u);
  EXPECT_TRUE(Called("glAttachShader(" + std::to_string(program) + "," + std::to_string(swapped) + ")"));
  // The swapped shader is deleted and detached again afterwards.
  EXPECT_TRUE(shaders.shaders[swapped].deleted);
  EXPECT_TRUE(shaders.programs[program].attached.empty());
  EXPECT_NE(Log().find("ShaderPairSwap() applied"), std::string::npos);

  gl.calls.clear();
  replacement::glLinkProgram(program);  // applied once per process
  // The second link issues only the game's own link call, because the pair is not applied again.
  EXPECT_EQ(std::count_if(gl.calls.begin(), gl.calls.end(),
                          [](const std::string& c) { return c.rfind("glLinkProgram(", 0) == 0; }),
            1);
}

TEST_F(HuntingTest, APairWithoutTheOtherShaderIsNeitherAttachedNorDetached) {
  // A vertex pair for a program whose pixel shader has the right CRC but an empty source.
  std::filesystem::create_directories(folder.path() / "Shaders");
  // A vertex pair file naming vertex CRC a1 and other CRC b2.
  folder.Write("Shaders/3_Vertex_a1_b2.glsl", "vertex text\n");
  InjectionSettings s;
  s.Enable = true;
  ResetShaderPipelineForTesting(s);
  // Program 40's records: a vertex shader with CRC a1, and a pixel shader with CRC b2 but an empty
  // source.
  Pipeline().registry.Append(ShaderRecord{40, 0, 0xa1, V, "old vertex", "", ""});
  Pipeline().registry.Append(ShaderRecord{40, 0, 0xb2, F, "", "", ""});
  gl.calls.clear();
  // Called directly here, not through a link.
  ShaderPairSwap();
  for (const std::string& call : gl.calls) {
    EXPECT_NE(call.rfind("glAttachShader(", 0), 0u) << call;
    EXPECT_NE(call.rfind("glDetachShader(", 0), 0u) << call;
  }
  // Exactly two shaders are deleted, and the pair is still marked not applied. The registry's
  // vertex record nonetheless takes the file's text.
  EXPECT_EQ(std::count_if(gl.calls.begin(), gl.calls.end(),
                          [](const std::string& c) { return c.rfind("glDeleteShader(", 0) == 0; }),
            2);
  EXPECT_FALSE(Pipeline().pairReplacements[0].applied);
  EXPECT_EQ(Pipeline().registry.At(0).source, "vertex text\n");
}

}  // namespace
}  // namespace sl
