/*
 * Tests the stereo uniform injection against a fake GL driver that logs each call as a string and
 * a fake uniform table that hands out the fixed locations below. They check which glUniform calls
 * follow glUseProgram and each draw, in what order, and with which values. UniformsTest resets the
 * interception slots, GL entry points, uniform state and shader pipeline before each test, then
 * installs settings and a stereo state with known numbers, so every expected string can be traced
 * by hand. Later tests cover once-per-frame refresh, per-context programs, ARB entry points,
 * Unity5 draws and legacy projection shifting.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "fakes/fake_shader_gl.h"
#include "fakes/fake_uniform_gl.h"
#include "gl/gl_constants.h"
#include "fakes/temp_folder.h"
#include "gl/gl_dispatch_fill.h"
#include "gl_dispatch.h"
#include "proxy/interception.h"
#include "proxy/own_exports.h"
#include "proxy/replacements.h"
#include "settings/settings.h"
#include "shaders/pipeline.h"
#include "shaders/uniforms.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

// Locations the fake driver gives the stereo uniforms.
constexpr int kEye = 1, kSeparation = 2, kConvergence = 3, kScreen = 4, kCustom = 5, kBug = 6;

// Injection on. unity5 picks the mode in which values are set at draws instead of at program use.
InjectionSettings Enabled(bool unity5 = false) {
  InjectionSettings s;
  s.Enable = true;
  s.EnableUnity5 = unity5;
  s.customParams.assign(100, CustomParams{});  // what an ini without custom sections gives
  return s;
}

// Shares one global stereo state and global settings across tests, so SetUp and TearDown must put
// both into a known condition.
class UniformsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetInterceptionSlotsForTesting();
    gl::ResetEntriesForTesting(gl::Source::kProc);
    ResetUniformStateForTesting();
    ResetShaderPipelineForTesting(Enabled());
    SetGlobalSettings(&settings);
    // Dominant eye 2 makes eye 1 send -1 and eye 2 send 1, as the third row of EyeFactorTest
    // shows.
    settings.StereoDominantEye = 2;
    // With these locations, each call in the log reads glUniform*(location,...), so the constants
    // above tell which uniform was sent.
    uniforms.locations = {{"g_eye", kEye}, {"g_eye_separation", kSeparation}, {"g_convergence", kConvergence},
                          {"g_screeninfo", kScreen}, {"g_custom_params", kCustom},
                          {"opengl_uniform_bug", kBug}};
    StereoState& state = GetStereoState();
    state.renderWidth = 1920;
    state.renderHeight = 1080;
    // These numbers reappear as glUniform4f(4,1920,1080,1.5,1) in the screen-info call.
    state.aspectRatio = 1.5f;
    state.stereoActive = true;
    state.eyeSeparation = 0.065f;
    state.convergence = 2.0f;
    state.currentEye = 1;
    // -1 in every component means no hot key has set one, so the custom vector comes from the
    // settings alone, which is glUniform4f(5,0,0,0,0) with the default entries.
    for (auto& c : state.customParams) c = -1.0f;
  }
  // The stereo state outlives the fixture, so it is put back for the next test. The settings
  // pointer is cleared because the settings member dies with the fixture.
  void TearDown() override {
    StereoState& state = GetStereoState();
    state.stereoActive = false;
    state.presenterReady = false;
    state.currentEye = 1;
    SetGlobalSettings(nullptr);
    ResetInterceptionSlotsForTesting();
  }
  // Uses `program` after its link-time look-up, and returns only the uniform calls it made.
  std::vector<std::string> Use(unsigned program) {
    // The look-up comes first, as a link would. The log is cleared afterwards, so its
    // glGetUniformLocation calls are not counted.
    LookUpStereoUniforms(program);
    gl.calls.clear();
    replacement::glUseProgram(program);
    return UniformCalls();
  }
  // The calls made, without the look-ups of system functions by name.
  std::vector<std::string> GLCalls() const {
    std::vector<std::string> result;
    for (const std::string& call : gl.calls)
      if (call.rfind("wglGetProcAddress(", 0) != 0) result.push_back(call);
    return result;
  }
  std::vector<std::string> UniformCalls() const {
    std::vector<std::string> result;
    for (const std::string& call : gl.calls)
      if (call.rfind("glUniform", 0) == 0) result.push_back(call);
    return result;
  }

  testing::TempGameFolder folder;
  WrapperSettings settings;
  testing::FakeSystemGL gl;
  // Built from gl, which is declared earlier; members are initialized in declaration order.
  testing::FakeUniformGL uniforms{gl};
};

// Each row gives the factor sent for eye 1 and for eye 2 under one dominant-eye setting.
TEST(EyeFactorTest, EachDominantEyeGivesItsFactors) {
  struct Row {
    int dominant;
    float left, right;
  } rows[] = {{0, 0.0f, 1.0f}, {1, -1.0f, 0.0f}, {2, -1.0f, 1.0f}};
  for (const Row& row : rows) {
    EXPECT_EQ(EyeFactor(1, row.dominant), row.left) << row.dominant;
    EXPECT_EQ(EyeFactor(2, row.dominant), row.right) << row.dominant;
    EXPECT_EQ(EyeFactor(0, row.dominant), row.right) << "an eye other than 1 counts as right";
  }
}

// The order is screen info, eye, separation, convergence, custom, then opengl_uniform_bug. With
// dominant eye 2, eye 1 sends -1.
TEST_F(UniformsTest, UseProgramSendsEveryStereoValue) {
  EXPECT_EQ(Use(7), (std::vector<std::string>{"glUniform4f(4,1920,1080,1.5,1)", "glUniform1f(1,-1)",
                                              "glUniform1f(2,0.065)", "glUniform1f(3,2)",
                                              "glUniform4f(5,0,0,0,0)", "glUniform1f(6,0)"}));
  EXPECT_EQ(GLCalls().front(), "glUseProgram(7)");
  // Only the eye value changes. It moves to 1 at index 1.
  GetStereoState().currentEye = 2;
  EXPECT_EQ(Use(7)[1], "glUniform1f(1,1)");
}

// A post effect sends eye 0 even though stereo is active.
TEST_F(UniformsTest, PostEffectSendsEyeZeroButKeepsSeparationAndConvergence) {
  settings._3DPostEffect = true;
  std::vector<std::string> calls = Use(7);
  EXPECT_EQ(calls[1], "glUniform1f(1,0)");
  EXPECT_EQ(calls[2], "glUniform1f(2,0.065)");
  EXPECT_EQ(calls[3], "glUniform1f(3,2)");
}

// With stereo inactive there is no eye call at all, so the list has five entries, not six.
TEST_F(UniformsTest, InactiveStereoZeroesSeparationAndConvergenceAndLeavesTheEye) {
  GetStereoState().stereoActive = false;
  EXPECT_EQ(Use(7), (std::vector<std::string>{"glUniform4f(4,1920,1080,1.5,1)", "glUniform1f(2,0)",
                                              "glUniform1f(3,0)", "glUniform4f(5,0,0,0,0)",
                                              "glUniform1f(6,0)"}));
}

// Entries are scanned in order for a program number. -1 matches any program, and a -1 component
// keeps what was last sent.
TEST_F(UniformsTest, CustomParametersFirstMatchKeepsMinusOneComponentsAndHotKeysWin) {
  InjectionSettings s = Enabled();
  s.customParams.clear();
  s.customParams.push_back({5, 1.0f, -1.0f, -1.0f, -1.0f});
  s.customParams.push_back({-1, 0.25f, 0.5f, 0.75f, 1.0f});
  s.customParams.push_back({5, 9.0f, 9.0f, 9.0f, 9.0f});  // never reached: the first match wins
  ResetShaderPipelineForTesting(s);
  // Program 3 matches only the catch-all entry, which sends 0.25, 0.5, 0.75 and 1.
  Use(3);  // the catch-all entry
  EXPECT_EQ(Use(5).back(), "glUniform1f(6,0.75)");
  // x is 1 from program 5's own entry, not the 0.25 of the catch-all.
  EXPECT_EQ(UniformCalls()[4], "glUniform4f(5,1,0.5,0.75,1)");  // y, z, w kept from program 3
  GetStereoState().customParams[3] = 4.0f;                     // a hot key sets w
  // A component set in the stereo state overrides the settings.
  EXPECT_EQ(Use(5)[4], "glUniform4f(5,1,0.5,0.75,4)");
}

TEST_F(UniformsTest, ProgramZeroGetsNoUniformCall) {
  // Any glUniform call without a current program is GL_INVALID_OPERATION.
  EXPECT_TRUE(Use(0).empty());
  // Unity5 mode sets values at draws, so the draw below must also skip program 0.
  ResetShaderPipelineForTesting(Enabled(true));
  replacement::glUseProgram(0);
  gl.calls.clear();
  glDrawArrays(4, 0, 3);
  EXPECT_TRUE(UniformCalls().empty());
}

// A default InjectionSettings leaves injection off, so glUseProgram is the only call.
TEST_F(UniformsTest, DisabledPipelineOnlyUsesTheProgram) {
  ResetShaderPipelineForTesting(InjectionSettings());
  EXPECT_TRUE(Use(7).empty());
  EXPECT_EQ(GLCalls(), std::vector<std::string>{"glUseProgram(7)"});
}

// The log prints 0x1405 in decimal and a null index pointer as 0.
TEST_F(UniformsTest, NormalModeDrawsOnlyForward) {
  Use(7);
  gl.calls.clear();
  glDrawArrays(4, 0, 3);
  glDrawElements(4, 6, 0x1405, nullptr);
  replacement::glDrawElementsBaseVertex(4, 6, 0x1405, nullptr, 2);
  EXPECT_EQ(GLCalls(), (std::vector<std::string>{"glDrawArrays(4,0,3)", "glDrawElements(4,6,5125,0)",
                                                "glDrawElementsBaseVertex(4,6,5125,2)"}));
}

// In Unity5 mode the ARB use forwards nothing at all. The draw then queries locations and sends
// six values before the draw itself is forwarded.
TEST_F(UniformsTest, Unity5SetsUniformsAtDrawsAndIgnoresTheARBUse) {
  ResetShaderPipelineForTesting(Enabled(true));
  LookUpStereoUniforms(7);
  replacement::glUseProgram(7);
  gl.calls.clear();
  replacement::glUseProgramObjectARB(7);
  EXPECT_TRUE(gl.calls.empty());
  replacement::glDrawElementsBaseVertex(4, 6, 0x1405, nullptr, 2);
  std::vector<std::string> lookups;
  for (const std::string& c : gl.calls)
    if (c.rfind("glGetUniformLocation(", 0) == 0) lookups.push_back(c);
  EXPECT_EQ(lookups.size(), 5u);  // opengl_uniform_bug keeps its link-time location
  EXPECT_EQ(UniformCalls().size(), 6u);
  EXPECT_EQ(gl.calls.back(), "glDrawElementsBaseVertex(4,6,5125,2)");
}

// The stereo window's next frame: another eye, another generation.
void NextFrame() {
  StereoState& state = GetStereoState();
  state.currentEye = state.currentEye == 1 ? 2 : 1;
  state.eyeGeneration.fetch_add(1);
}

// Returned by FakeCurrentContext, which a test installs as wglGetCurrentContext to switch
// contexts.
void* fakeContext = nullptr;
void* SL_APIENTRY FakeCurrentContext() { return fakeContext; }

// Only the first draw of each frame sends the six values. Index 6 of GLCalls being the first draw
// shows all of them come before it.
TEST_F(UniformsTest, AProgramBoundOnceGetsTheNewEyeAtItsFirstDrawOfEachFrame) {
  Use(7);
  for (int frame = 0; frame < 3; ++frame) {
    NextFrame();
    gl.calls.clear();
    glDrawArrays(4, 0, 3);
    glDrawElements(4, 6, 0x1405, nullptr);
    replacement::glDrawElementsBaseVertex(4, 6, 0x1405, nullptr, 2);
    // Frame 0 flips eye 1 to 2 and expects 1; frame 1 flips back and expects -1.
    const std::string eye = GetCurrentEye() == 1 ? "glUniform1f(1,-1)" : "glUniform1f(1,1)";
    EXPECT_EQ(UniformCalls(), (std::vector<std::string>{"glUniform4f(4,1920,1080,1.5,1)", eye,
                                                       "glUniform1f(2,0.065)", "glUniform1f(3,2)",
                                                       "glUniform4f(5,0,0,0,0)", "glUniform1f(6,0)"}));
    EXPECT_EQ(GLCalls()[6], "glDrawArrays(4,0,3)") << "the values come before the first draw";
  }
}

// Each row leaves no injected program current, so a new frame's draw must send nothing.
TEST_F(UniformsTest, NothingIsKeptCurrentWithoutAProgramOfOurs) {
  struct Row {
    const char* what;
    void (*use)();
  } rows[] = {
      {"program 0", [] { replacement::glUseProgram(0); }},
      {"injection off", [] {
         ResetShaderPipelineForTesting(InjectionSettings());
         replacement::glUseProgram(7);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    LookUpStereoUniforms(7);
    row.use();
    NextFrame();
    gl.calls.clear();
    glDrawArrays(4, 0, 3);
    EXPECT_EQ(GLCalls(), std::vector<std::string>{"glDrawArrays(4,0,3)"});
  }
}

// A fresh look-up counts as a relink, and the next draw in the same frame sends all six values
// again.
TEST_F(UniformsTest, ARelinkedProgramGetsItsValuesAgainAtTheNextDraw) {
  Use(7);
  gl.calls.clear();
  glDrawArrays(4, 0, 3);
  EXPECT_TRUE(UniformCalls().empty()) << "same frame: nothing to do";
  LookUpStereoUniforms(7);  // a link resets every uniform
  gl.calls.clear();
  glDrawArrays(4, 0, 3);
  EXPECT_EQ(UniformCalls().size(), 6u);
}

TEST_F(UniformsTest, EachContextKeepsItsOwnProgramAndOtherWindowsDrawIn2D) {
  // 0xC0 and 0xC1 are distinct opaque handles used only as keys; they are never dereferenced.
  gl::EntryPointer(gl::Entry::wglGetCurrentContext) = reinterpret_cast<void*>(&FakeCurrentContext);
  void* const game = reinterpret_cast<void*>(0xC0);
  void* const other = reinterpret_cast<void*>(0xC1);
  MarkOtherWindowContext(other, true);
  fakeContext = game;
  Use(7);
  fakeContext = other;
  // Index 1 is the separation, which means the other window's context sends no eye value at all.
  Use(9);
  EXPECT_EQ(UniformCalls()[1], "glUniform1f(2,0)") << "another window's context gets no separation";
  NextFrame();
  fakeContext = game;
  gl.calls.clear();
  glDrawArrays(4, 0, 3);
  // After NextFrame, eye 2 sends 1, and program 7 keeps its full stereo values in the game
  // context.
  EXPECT_EQ(UniformCalls()[1], "glUniform1f(1,1)");  // program 7's values, in its own context
  EXPECT_EQ(UniformCalls()[2], "glUniform1f(2,0.065)");
  fakeContext = other;
  gl.calls.clear();
  glDrawArrays(4, 0, 3);
  EXPECT_EQ(UniformCalls(), (std::vector<std::string>{"glUniform4f(4,1920,1080,1.5,1)", "glUniform1f(2,0)",
                                                     "glUniform1f(3,0)", "glUniform4f(5,0,0,0,0)",
                                                     "glUniform1f(6,0)"}));
  // The marking is global state, so it is undone before the next test.
  MarkOtherWindowContext(other, false);
  fakeContext = nullptr;
}

TEST_F(UniformsTest, ProgramsLinkedThroughTheARBEntryPointsGetTheirUniforms) {
  // A program the driver really links; the locations still come from the table.
  void* const locations = gl.procs["glGetUniformLocation"];
  testing::FakeShaderGL shaders{gl};
  // Putting the saved entry back after FakeShaderGL is built keeps FakeUniformGL answering the
  // location queries.
  gl.procs["glGetUniformLocation"] = locations;
  const unsigned program = shaders.GameProgram();
  shaders.AttachShader("glAttachObjectARB", program,
                       shaders.GameShader(GL_VERTEX_SHADER, "#version 120\nvoid main() { gl_Position = vec4(0.0); }\n"));
  replacement::glLinkProgramARB(program);
  ASSERT_TRUE(shaders.programs[program].linked);
  std::vector<std::string> lookups;
  for (const std::string& c : gl.calls)
    if (c.rfind("glGetUniformLocation(", 0) == 0) lookups.push_back(c);
  // Six look-ups happen at link time, one per stereo uniform including opengl_uniform_bug. The
  // Unity5 draw test sees five.
  EXPECT_EQ(lookups.size(), 6u);
  gl.calls.clear();
  replacement::glUseProgramObjectARB(program);
  EXPECT_EQ(UniformCalls().size(), 6u);
  EXPECT_EQ(UniformCalls()[1], "glUniform1f(1,-1)");
  NextFrame();  // bound once through the ARB entry point too
  gl.calls.clear();
  glDrawArrays(4, 0, 3);
  EXPECT_EQ(UniformCalls()[1], "glUniform1f(1,1)");
}

TEST_F(UniformsTest, Unity5QueriesNothingWithoutACurrentProgramOrWithInjectionOff) {
  struct Row {
    const char* what;
    InjectionSettings settings;
    unsigned program;
  } rows[] = {{"program 0", Enabled(true), 0}, {"injection off", InjectionSettings(), 7}};
  // Only Enable differs from the first row, so the row tests injection being off, not Unity5 being
  // off.
  rows[1].settings.EnableUnity5 = true;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ResetShaderPipelineForTesting(row.settings);
    replacement::glUseProgram(row.program);
    gl.calls.clear();
    glDrawArrays(4, 0, 3);
    glDrawElements(4, 6, 0x1405, nullptr);
    EXPECT_EQ(GLCalls(), (std::vector<std::string>{"glDrawArrays(4,0,3)", "glDrawElements(4,6,5125,0)"}));
  }
}

// Each eye's shift must start from the game's matrix, not from the previous eye's shifted one.
TEST_F(UniformsTest, LegacyModeShiftsAProjectionSetOnceForEachEyeWithoutPilingUp) {
  settings.LegacyMode = true;
  GetStereoState().presenterReady = true;
  GetStereoState().eyeSeparation = 0.1f;
  gl.integers[0x0BA0] = {0x1700};  // the game is in modelview mode
  const float perspective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, -1, 0, 0, -0.2f, 0};
  std::copy(perspective, perspective + 16, uniforms.projection);
  for (int eye : {1, 2, 1}) {
    GetStereoState().currentEye = eye;
    gl.calls.clear();
    SyncLegacyProjection();
    // The log shows the projection being read and the mode being queried, then projection mode,
    // the load, and a switch back to the game's modelview mode.
    EXPECT_EQ(GLCalls(), (std::vector<std::string>{"glGetFloatv(2983)", "glGetIntegerv(0xba0)", "glMatrixMode(5889)",
                                                  "glLoadMatrixf()", "glMatrixMode(5888)"}));
    // With separation 0.1 and convergence 2, eye 1 gives 0.1 and 0.2 and eye 2 gives -0.1 and
    // -0.2, the same on every pass.
    EXPECT_FLOAT_EQ(uniforms.loaded[8], eye == 1 ? 0.1f : -0.1f) << "shifted from the game's own matrix";
    EXPECT_FLOAT_EQ(uniforms.loaded[12], eye == 1 ? 0.2f : -0.2f);
    // After this copy the driver holds the shifted matrix. Expected values that do not grow show
    // the shift is not applied on top of itself.
    std::copy(uniforms.loaded, uniforms.loaded + 16, uniforms.projection);  // now in the driver
  }
  gl.calls.clear();
  // The loop ended on eye 1, so the matrix is read and found current.
  SyncLegacyProjection();  // same eye: nothing to load
  EXPECT_EQ(GLCalls(), std::vector<std::string>{"glGetFloatv(2983)"});
}

// The arguments are matrix, eye, separation, convergence, a value the orthographic case uses, and
// whether stereo is active.
TEST(ShiftProjectionTest, PerspectiveAndOrthographicShifts) {
  float perspective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, -1, 0, 0, -0.2f, 0};
  float m[16];
  std::copy(perspective, perspective + 16, m);
  ShiftProjection(m, 2, 0.1f, 2.0f, 0.0f, true);
  EXPECT_FLOAT_EQ(m[8], -0.1f);
  EXPECT_FLOAT_EQ(m[12], -0.2f);
  std::copy(perspective, perspective + 16, m);
  ShiftProjection(m, 1, 0.1f, 2.0f, 0.0f, false);  // stereo off: no shift
  EXPECT_FLOAT_EQ(m[8], 0.0f);

  // m[11] is 0 and m[15] is 1 here, unlike the perspective matrix. In this case eye 1 moves m[12]
  // by -0.5 and eye 2 by +0.5.
  float ortho[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  std::copy(ortho, ortho + 16, m);
  ShiftProjection(m, 1, 0.1f, 2.0f, 5.0f, true);
  EXPECT_FLOAT_EQ(m[12], -0.5f);
  std::copy(ortho, ortho + 16, m);
  ShiftProjection(m, 2, 0.1f, 2.0f, 5.0f, true);
  EXPECT_FLOAT_EQ(m[12], 0.5f);
}

// Leaving projection mode is what triggers the shift. The switch to modelview is forwarded only
// after the shifted matrix is loaded, as the order of the expected calls shows.
TEST_F(UniformsTest, LegacyModeShiftsTheProjectionWhenTheGameLeavesIt) {
  settings.LegacyMode = true;
  GetStereoState().presenterReady = true;
  GetStereoState().currentEye = 2;
  GetStereoState().eyeSeparation = 0.1f;
  const float perspective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, -1, 0, 0, -0.2f, 0};
  std::copy(perspective, perspective + 16, uniforms.projection);
  glMatrixMode(0x1701);  // still projection: nothing yet
  glMatrixMode(0x1700);  // modelview: the projection is done, shift it
  EXPECT_FLOAT_EQ(uniforms.loaded[8], -0.1f);
  EXPECT_FLOAT_EQ(uniforms.loaded[12], -2.0f * 0.1f);
  EXPECT_EQ(gl.calls, (std::vector<std::string>{"glMatrixMode(5889)", "glGetFloatv(2983)", "glLoadMatrixf()",
                                                "glMatrixMode(5888)"}));
}

}  // namespace
}  // namespace sl
