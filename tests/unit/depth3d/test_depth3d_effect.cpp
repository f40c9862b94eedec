// The Depth3D effect against a fake driver: program builds from stereoShaders/ (with the
// shipped files, a missing one and a broken one), the passes of one frame, the uniform values
// of the eye pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "depth3d/depth3d_effect.h"
#include "depth3d/depth_sources.h"
#include "fakes/fake_depth3d_gl.h"
#include "fakes/fake_system_gl.h"
#include "fakes/temp_folder.h"
#include "frame/frame_driver.h"
#include "gl/state_block.h"
#include "present/presenter.h"
#include "settings/settings.h"
#include "stereo/stereo_state.h"
#include "stereo/window_system.h"

namespace sl {
namespace {

// ------------------------------------------------------------------ eye pass uniforms

struct EyeCase {
  const char* name;
  EyePassInputs in;
  EyePassUniforms want;
};

// Every case starts from the same separation 64, convergence 5, linearisation 3 and width 640, so
// the expected values can be worked by hand: 64 / 640 gives a separation of 0.1, and the pixel
// size is 1 / 640.
EyePassInputs Inputs(bool left, bool active, float dmf, bool flip) {
  EyePassInputs in;
  in.left = left;
  in.stereoActive = active;
  in.separation = 64.0f;
  in.convergence = 5.0f;
  in.depthMultiplicationFactor = dmf;
  in.flipImageVertically = flip;
  in.linearisation = 3;
  in.width = 640;
  return in;
}

// Factor 0 and factor -1 both leave the separation at 0.1, while factor 2 doubles it to 0.2. With
// stereo off the separation is 0 even at factor 2. The right eye keeps the positive 0.1 and
// differs from the left only in isLeft.
const EyeCase kEyeCases[] = {
    {"left", Inputs(true, true, 0.0f, false), {1.0f, 0.1f, 1.0f / 640, 5.0f, 3.0f, 0.0f}},
    {"right", Inputs(false, true, 0.0f, false), {0.0f, 0.1f, 1.0f / 640, 5.0f, 3.0f, 0.0f}},
    {"flipped", Inputs(true, true, 0.0f, true), {1.0f, 0.1f, 1.0f / 640, 5.0f, 3.0f, 1.0f}},
    {"stereo off: no separation, eyes differ only in isLeft", Inputs(false, false, 2.0f, false),
     {0.0f, 0.0f, 1.0f / 640, 5.0f, 3.0f, 0.0f}},
    {"negative factor: unscaled", Inputs(true, true, -1.0f, false), {1.0f, 0.1f, 1.0f / 640, 5.0f, 3.0f, 0.0f}},
    {"factor 2: doubled", Inputs(true, true, 2.0f, false), {1.0f, 0.2f, 1.0f / 640, 5.0f, 3.0f, 0.0f}},
};

class EyePassUniformsTest : public ::testing::TestWithParam<EyeCase> {};

// EXPECT_FLOAT_EQ allows a few units in the last place, so 1.0f / 640 matches even if the code
// derives the pixel size by another float route.
TEST_P(EyePassUniformsTest, Values) {
  const EyePassUniforms got = ComputeEyePassUniforms(GetParam().in);
  const EyePassUniforms& want = GetParam().want;
  EXPECT_FLOAT_EQ(got.isLeft, want.isLeft);
  EXPECT_FLOAT_EQ(got.g_eye_separation, want.g_eye_separation);
  EXPECT_FLOAT_EQ(got.pixelSize, want.pixelSize);
  EXPECT_FLOAT_EQ(got.g_convergence, want.g_convergence);
  EXPECT_FLOAT_EQ(got.linearisationMethod, want.linearisationMethod);
  EXPECT_FLOAT_EQ(got.isVertFlipped, want.isVertFlipped);
}

// Cases are named by index because their descriptions contain spaces and colons, which googletest
// does not accept in parameter names.
INSTANTIATE_TEST_SUITE_P(Cases, EyePassUniformsTest, ::testing::ValuesIn(kEyeCases),
                         [](const ::testing::TestParamInfo<EyeCase>& info) { return "case" + std::to_string(info.index); });

// Width 640 gave 64 / 640 and 1 / 640; with width 0 both divisions would be by zero, and the
// expected result is exactly 0 rather than infinity.
TEST(EyePassUniforms, NoWidthGivesNoSeparationInsteadOfInfinity) {
  EyePassInputs in = Inputs(true, true, 0.0f, false);
  in.width = 0;
  // EXPECT_EQ rather than EXPECT_FLOAT_EQ, so the value must be exactly 0.0f.
  EXPECT_EQ(ComputeEyePassUniforms(in).g_eye_separation, 0.0f);
  EXPECT_EQ(ComputeEyePassUniforms(in).pixelSize, 0.0f);
}

// ------------------------------------------------------------------ builds and passes

class RecordingPresenter final : public Presenter {
 public:
  // Holds a reference to the fixture's vector, so only the two capture calls are recorded; the
  // other overrides do nothing or return fixed values.
  explicit RecordingPresenter(std::vector<std::string>& log) : log_(log) {}
  bool Create(void*) override { return true; }
  void Teardown() override {}
  void LockLeft() override {}
  void LockRight() override {}
  void UnlockLeft() override {}
  void UnlockRight() override {}
  void CaptureLeft() override { log_.push_back("CaptureLeft"); }
  void CaptureRight() override { log_.push_back("CaptureRight"); }
  void Present() override {}
  // Fixed names the tests look for in glBindFramebuffer calls to find the left and right eye
  // passes.
  uint32_t LeftFramebuffer() const override { return 501; }
  uint32_t RightFramebuffer() const override { return 502; }
  EyeTarget EyeImageTarget(int eye) const override {
    // An unset place falls back to the base class target, which later checks show as the full-size
    // eye image in framebuffers 501 and 502.
    return places[eye] ? *places[eye] : Presenter::EyeImageTarget(eye);
  }
  void SetEyesMadeInPlace(bool possible) override { madeInPlace = possible; }

  std::optional<EyeTarget> places[2];  // where each eye is made (none: the full-size image)
  std::optional<bool> madeInPlace;     // what the passes said they can do

 private:
  std::vector<std::string>& log_;
};

// Vertex and fragment pairs for the five programs that the rebuild test counts: blur, clip, copy,
// stereo and depth view.
const char* const kShaderFiles[] = {"blurPass_vert.c", "blurPass_frag.c", "clip_vert.c",   "clip_frag.c",
                                    "copy_vert.c",     "copy_frag.c",     "stereo_vert.c", "stereo_frag.c",
                                    "viewDepth_vert.c", "viewDepth_frag.c"};

class Depth3DEffectTest : public ::testing::Test {
 protected:
  // The effect and the GL state block outlive each test, so they are reset before the settings and
  // stereo state of this test are installed.
  void SetUp() override {
    ResetDepth3DEffectForTesting();
    FreeGLStateBlock();
    settings.DevMode = true;
    settings._3DPostEffect = true;
    settings.FlipImageVertically = true;
    settings.DepthMapLiniarisation = 1;
    settings.Separation = 40;
    // The settings object is a fixture member, so TearDown must clear this pointer before the
    // fixture is destroyed.
    SetGlobalSettings(&settings);
    StereoState& state = GetStereoState();
    state.renderWidth = 640;
    state.renderHeight = 360;
    state.presenterReady = true;
    // The shipped shaders, next to the "game".
    std::filesystem::create_directories(folder.path() / "stereoShaders");
    // Copies the real shader sources from the source tree into the temporary game folder, where
    // the effect reads them and individual tests remove or rewrite them.
    for (const char* file : kShaderFiles)
      std::filesystem::copy_file(std::filesystem::path(SL_SOURCE_DIR) / "stereoShaders" / file,
                                 folder.path() / "stereoShaders" / file);
  }
  void TearDown() override {
    // Undoes SetUp in reverse, leaving no render size or ready presenter for the next test.
    SetGlobalSettings(nullptr);
    ResetDepth3DEffectForTesting();
    FreeGLStateBlock();
    StereoState& state = GetStereoState();
    state.renderWidth = state.renderHeight = 0;
    state.presenterReady = false;
  }
  std::string Log() const { return folder.Read("Stereoloom.log"); }
  bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }
  // Index of the first recorded call equal to `call`, or -1.
  int At(const std::string& call) const {
    // Returns the first match only, so the ordering checks compare the first time each framebuffer
    // is bound.
    auto it = std::find(gl.calls.begin(), gl.calls.end(), call);
    return it == gl.calls.end() ? -1 : static_cast<int>(it - gl.calls.begin());
  }
  std::string ShaderPath(const char* file) const { return folder.Path() + "/stereoShaders/" + file; }

  testing::TempGameFolder folder;
  testing::FakeSystemGL system;
  testing::FakeDepth3DGL gl;
  WrapperSettings settings;
  std::vector<std::string> presenterCalls;
  // Declared after presenterCalls, so the vector it references is already constructed when the
  // presenter is built.
  RecordingPresenter presenter{presenterCalls};
};

TEST_F(Depth3DEffectTest, ShippedShadersBuildAndEveryTargetIsMade) {
  // TakeRenderSize comes before Init in every test, so the render targets are made at the 640 x
  // 360 taken from the stereo state.
  Depth3DEffect& effect = GetDepth3DEffect();
  effect.TakeRenderSize();
  effect.Init();
  EXPECT_TRUE(Logged("blurh Shader creation success!\n"));
  EXPECT_TRUE(Logged("getClip Shader creation success!\n"));
  EXPECT_TRUE(Logged("copy Shader creation success!\n"));
  EXPECT_TRUE(Logged("All Shaders successfully compiled!\n\n"));
  EXPECT_FALSE(Logged("Unable to Open"));
  EXPECT_TRUE(Logged("FS Quad VAO Created!\n"));
  for (const char* text : {"P3D Color buffers creation success!!!", "blurh fbo creation success!!!",
                           "texture_data fbo creation success!!!", "fbo_dataCopy FBO creation success!!!"})
    EXPECT_TRUE(Logged(text)) << text;
  // The stereo program must bind attribute 0 to "vertex" before linking; the program name is read
  // back from the effect.
  EXPECT_GE(At("glBindAttribLocation(" + std::to_string(effect.stereoProgram->program) + ",0,\"vertex\")"), 0);
  EXPECT_EQ(effect.post->width, 640);
  // In GL terms this is GL_TEXTURE_2D with one level. The block texture is 640 / 8 = 80 by 360 / 8
  // = 45.
  EXPECT_EQ(gl.Count("glTexStorage2D(3553,1,32856,640,360)"), 2);  // frame copy, depth view: RGBA8
  EXPECT_EQ(gl.Count("glTexStorage2D(3553,1,33328,80,45)"), 1);    // depth blocks: RG32F, one per 8 x 8
  // 34836 is GL_RGBA32F, created with glTexImage2D rather than immutable storage; the trailing
  // comma lets the count ignore the remaining arguments.
  EXPECT_EQ(gl.Count("glTexImage2D(3553,0,34836,80,45,"), 2);       // shift ranges, this and the kept one
  EXPECT_TRUE(effect.errorText.empty());
}

TEST_F(Depth3DEffectTest, MissingFileLogsItsPathAndTheFrameStaysMono) {
  // Without the stereo vertex shader the stereo program cannot link. The log must show the path,
  // and errorText must record the link failure.
  std::filesystem::remove(folder.path() / "stereoShaders" / "stereo_vert.c");
  Depth3DEffect& effect = GetDepth3DEffect();
  effect.TakeRenderSize();
  effect.Init();
  EXPECT_TRUE(Logged("Compiling Shader: " + ShaderPath("stereo_vert.c") + "\nUnable to Open" +
                     ShaderPath("stereo_vert.c") + "\n"));
  EXPECT_TRUE(Logged("Linking Error on Program " + std::to_string(effect.stereoProgram->program) + "\n"));
  EXPECT_NE(effect.errorText.find("link failed"), std::string::npos);
  EXPECT_TRUE(Logged("Depth3D shaders failed to build: stereo\n"));
  EXPECT_FALSE(Logged("All Shaders successfully compiled!"));

  // Clearing the call log makes the counts below cover only the two frames.
  gl.calls.clear();
  effect.Render3DPost(presenter);
  effect.Render3DPost(presenter);
  // Both eyes get the game's frame; no pass draws with the broken program.
  EXPECT_EQ(presenterCalls, (std::vector<std::string>{"CaptureLeft", "CaptureRight", "CaptureLeft", "CaptureRight"}));
  EXPECT_EQ(gl.Count("glDrawArrays"), 0);
  EXPECT_TRUE(Logged("Depth3D shaders did not build (see above): showing the game's frame in both eyes\n"));
}

// Passes drawing into incomplete framebuffers would leave both eyes black: the player sees the
// game's frame instead, and the log says why once.
TEST_F(Depth3DEffectTest, IncompleteRenderTargetsShowTheGamesFrameInBothEyes) {
  // The fake returns this status for every completeness check, so every render target made by Init
  // counts as incomplete.
  gl.framebufferStatus = 0x8CDD;  // GL_FRAMEBUFFER_UNSUPPORTED
  Depth3DEffect& effect = GetDepth3DEffect();
  effect.TakeRenderSize();
  effect.Init();
  EXPECT_TRUE(Logged("P3D Color buffers creation FAILED!!!\nFGL_FRAMEBUFFER_UNSUPPORTED_EXT\n"));
  // Framebuffer failure is tracked apart from program builds: the programs still report success.
  EXPECT_TRUE(Logged("All Shaders successfully compiled!"));  // the programs are fine

  gl.calls.clear();
  effect.Render3DPost(presenter);
  effect.Render3DPost(presenter);
  EXPECT_EQ(presenterCalls, (std::vector<std::string>{"CaptureLeft", "CaptureRight", "CaptureLeft", "CaptureRight"}));
  EXPECT_EQ(gl.Count("glDrawArrays"), 0);
  const std::string line = "Depth3D render targets are incomplete (see above): showing the game's frame in both eyes\n";
  const std::string log = Log();
  ASSERT_NE(log.find(line), std::string::npos) << log;
  // A second search starting one character past the first match finds nothing, which proves the
  // line is logged once across two frames.
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos);  // once

  // Targets made again complete (a resize): the passes draw the eyes again.
  gl.framebufferStatus = 0x8CD5;
  effect.Init();
  presenterCalls.clear();
  gl.calls.clear();
  effect.Render3DPost(presenter);
  EXPECT_TRUE(presenterCalls.empty());
  EXPECT_EQ(gl.Count("glDrawArrays(5,0,4)"), 5);
}

TEST_F(Depth3DEffectTest, FailedRecompileSaysWhichProgramFailedNotSuccess) {
  Depth3DEffect& effect = GetDepth3DEffect();
  effect.TakeRenderSize();
  effect.Init();
  // Only the blur fragment shader is broken, and the fake fails any shader source containing the
  // marker text.
  folder.Write("stereoShaders/blurPass_frag.c", "#version 330 core\nBROKEN\n");
  gl.failCompileContaining = "BROKEN";
  // Only log text written after this point is examined, so the success lines from the first Init
  // do not mask the recompile's result.
  const size_t before = Log().size();
  EXPECT_FALSE(effect.CreateAllShaders());
  const std::string recompile = Log().substr(before);
  EXPECT_NE(recompile.find("Shader compile error!\n" + ShaderPath("blurPass_frag.c") + "\n"), std::string::npos);
  EXPECT_NE(recompile.find("Depth3D shaders failed to build: blur\n"), std::string::npos);
  EXPECT_EQ(recompile.find("All Shaders successfully compiled!"), std::string::npos);
  EXPECT_EQ(recompile.find("blurh Shader creation success!"), std::string::npos);
  // The compile error also lands in errorText, with the file path, for display outside the log.
  EXPECT_NE(effect.errorText.find("Shader compile error!\n" + ShaderPath("blurPass_frag.c") + "\n"),
            std::string::npos);

  // Mended files: the next recompile succeeds and says so.
  gl.failCompileContaining.clear();
  // With the marker cleared, the same files compile again, showing that a failed recompile leaves
  // nothing that blocks the next one.
  EXPECT_TRUE(effect.CreateAllShaders());
  EXPECT_NE(Log().substr(before).find("All Shaders successfully compiled!"), std::string::npos);
}

TEST_F(Depth3DEffectTest, ErrorTextStopsAtItsSize) {
  Depth3DEffect& effect = GetDepth3DEffect();
  // The 3000-character append already fills the text to its limit, and the later "more" adds
  // nothing. The check holds only while kErrorTextSize - 1 is at most 3000.
  effect.AppendError(std::string(3000, 'x'));
  effect.AppendError("more");
  EXPECT_EQ(effect.errorText.size(), Depth3DEffect::kErrorTextSize - 1);
}

TEST_F(Depth3DEffectTest, OneFrameRunsTheFivePassesIntoTheEyeImages) {
  Depth3DEffect& effect = GetDepth3DEffect();
  effect.TakeRenderSize();
  effect.Init();
  // Texture 77 stands for a depth texture the game is taken to have selected; the frame must bind
  // it as the depth input.
  effect.post->selectedTexture = 77;
  const Post3DStruct& p = *effect.post;
  gl.calls.clear();
  effect.Render3DPost(presenter);

  // The back buffer copied upside down (FlipImageVertically), the depth on unit 1.
  const int blit = At("glBlitFramebuffer(0,0,640,360,0,360,640,0,16384,9728)");
  ASSERT_GE(blit, 0);
  // 36009 is GL_DRAW_FRAMEBUFFER, which must target the effect's own colour framebuffer before the
  // blit copies into it.
  EXPECT_LT(At("glBindFramebuffer(36009," + std::to_string(p.p3dFbo) + ")"), blit);
  const int depthOnUnit1 = At("glActiveTexture(33985)");
  // The call straight after selecting texture unit 1 must bind texture 77 to GL_TEXTURE_2D.
  EXPECT_EQ(gl.calls[depthOnUnit1 + 1], "glBindTexture(3553,77)");
  // Blur, data (per block), copy, left, right: in this order, each drawn once.
  const int blur = At("glBindFramebuffer(36160," + std::to_string(p.blurhFbo) + ")");
  const int data = At("glBindFramebuffer(36160," + std::to_string(p.textureDataFbo) + ")");
  const int copy = At("glBindFramebuffer(36160," + std::to_string(p.dataCopyFbo) + ")");
  // With no places given, the eye passes draw into the presenter's full-size framebuffers 501 and
  // 502.
  const int left = At("glBindFramebuffer(36160,501)");
  const int right = At("glBindFramebuffer(36160,502)");
  EXPECT_LT(blit, blur);
  EXPECT_LT(blur, data);
  EXPECT_LT(data, copy);
  EXPECT_LT(copy, left);
  EXPECT_LT(left, right);
  EXPECT_GE(At("glViewport(0,0,80,45)"), 0);  // blocks and data: one texel per 8 x 8 pixels
  // 5 is GL_TRIANGLE_STRIP, and four vertices make a full-screen quad. The five draws are blur,
  // data, copy, left and right.
  EXPECT_EQ(gl.Count("glDrawArrays(5,0,4)"), 5);
  // A frame that runs its passes draws the eyes itself, so the presenter never captures.
  EXPECT_TRUE(presenterCalls.empty());
}

// Each eye pass fills the place the presenter keeps that eye at (a half of the output, upright)
// and tells the shader which; an edited shader of an earlier version, without the place, makes
// the presenter keep full-size eye images.
TEST_F(Depth3DEffectTest, EachEyeIsMadeWhereThePresenterKeepsIt) {
  Depth3DEffect& effect = GetDepth3DEffect();
  effect.TakeRenderSize();
  effect.Init();
  effect.post->selectedTexture = 77;
  // Both eyes share framebuffer 600 as side-by-side halves of 320 x 360.
  presenter.places[0] = EyeTarget{600, 0, 0, 320, 360, false};
  presenter.places[1] = EyeTarget{600, 320, 0, 320, 360, false};
  gl.calls.clear();
  effect.Render3DPost(presenter);
  // The built stereo shader declares both place uniforms, so the effect tells the presenter it can
  // make each eye in place.
  EXPECT_EQ(presenter.madeInPlace, std::optional<bool>(true));
  EXPECT_FALSE(Logged("stereo_frag.c takes no place"));
  int place = -1, upright = -1;
  // The fake records the name queried for each uniform location, which is how the test finds the
  // locations of place and placeUpright.
  for (const auto& [location, name] : gl.uniforms) {
    if (name == "place") place = static_cast<int>(location);
    if (name == "placeUpright") upright = static_cast<int>(location);
  }
  ASSERT_GE(place, 0);
  ASSERT_GE(upright, 0);
  const int left = At("glBindFramebuffer(36160,600)");
  ASSERT_GE(left, 0);
  // The slice from the first bind of framebuffer 600 to the end covers both eye passes.
  const std::vector<std::string> leftPass(gl.calls.begin() + left, gl.calls.end());
  const std::string up = "glUniform1f(" + std::to_string(upright) + ",1)";
  const std::string at = "glUniform4f(" + std::to_string(place) + ",";
  for (const std::string& call : {std::string("glViewport(0,0,320,360)"), at + "0,0,320,360)",
                                  std::string("glViewport(320,0,320,360)"), at + "320,0,320,360)"})
    EXPECT_NE(std::find(leftPass.begin(), leftPass.end(), call), leftPass.end()) << call;
  // placeUpright is set to 1 once per eye pass, giving two.
  EXPECT_EQ(std::count(leftPass.begin(), leftPass.end(), up), 2);
  // With places in use, the full-size eye framebuffer is never bound.
  EXPECT_EQ(At("glBindFramebuffer(36160,501)"), -1);

  // The shader of an earlier version: no place to take.
  std::string shader = folder.Read("stereoShaders/stereo_frag.c");
  // Removing both declarations makes the shader match an earlier version that has neither uniform.
  for (const char* name : {"uniform vec4 place;", "uniform float placeUpright;"}) {
    const size_t at = shader.find(name);
    ASSERT_NE(at, std::string::npos) << name;
    shader.erase(at, std::strlen(name));
  }
  folder.Write("stereoShaders/stereo_frag.c", shader);
  // Only the stereo program is rebuilt; the other four are unaffected.
  ASSERT_TRUE(effect.CreateStereoShader());
  // With no places, the presenter falls back to the full-size eye images.
  presenter.places[0].reset();
  presenter.places[1].reset();
  gl.calls.clear();
  effect.Render3DPost(presenter);
  EXPECT_EQ(presenter.madeInPlace, std::optional<bool>(false));
  EXPECT_TRUE(Logged("stereo_frag.c takes no place (uniforms place, placeUpright): Depth3D makes full-size eye images"));
  const int full = At("glBindFramebuffer(36160,501)");
  ASSERT_GE(full, 0);
  // The viewport is set right after the bind and covers the whole 640 x 360 render size.
  EXPECT_EQ(gl.calls[full + 1], "glViewport(0,0,640,360)");
}

TEST_F(Depth3DEffectTest, UnflippedCopyAndARenderbufferSourceCopiedInItsOwnFormat) {
  settings.FlipImageVertically = false;
  Depth3DEffect& effect = GetDepth3DEffect();
  effect.TakeRenderSize();
  effect.Init();
  // Picks renderbuffer 12 as the depth source in place of a texture; its format decides the copy's
  // storage.
  effect.post->sourceIsRenderbuffer = true;
  effect.post->selectedRenderbuffer = 12;
  effect.post->selectedRenderbufferFormat = 0x8CAC;  // GL_DEPTH_COMPONENT32F
  gl.calls.clear();
  effect.Render3DPost(presenter);
  effect.Render3DPost(presenter);
  EXPECT_EQ(gl.Count("glBlitFramebuffer(0,0,640,360,0,0,640,360,16384,9728)"), 2);
  // 256 is GL_DEPTH_BUFFER_BIT. The depth is blitted into the effect's own texture in every frame,
  // while the storage for that texture is made only once.
  EXPECT_EQ(gl.Count("glBlitFramebuffer(0,0,640,360,0,0,640,360,256,9728)"), 2);  // depth, every frame
  EXPECT_EQ(gl.Count("glTexStorage2D(3553,1,36012,640,360)"), 1);                // made once
  // 36096 is GL_DEPTH_ATTACHMENT and 36161 is GL_RENDERBUFFER; the renderbuffer is attached for
  // reading in each frame.
  EXPECT_EQ(gl.Count("glFramebufferRenderbuffer(36160,36096,36161,12)"), 2);
  EXPECT_NE(effect.post->_depth_texture, 0u);
  // The passes read the copy, not the renderbuffer itself.
  EXPECT_EQ(effect.post->depthTextureInUse, effect.post->_depth_texture);

  // A new size (the window was resized) makes the copy again at that size.
  GetStereoState().renderWidth = 800;
  GetStereoState().renderHeight = 450;
  // TakeRenderSize picks up the new 800 x 450, and the next frame remakes the copy at that size
  // before blitting.
  effect.TakeRenderSize();
  gl.calls.clear();
  effect.Render3DPost(presenter);
  EXPECT_EQ(gl.Count("glTexStorage2D(3553,1,36012,800,450)"), 1);
  EXPECT_EQ(gl.Count("glBlitFramebuffer(0,0,800,450,0,0,800,450,256,9728)"), 1);
}

TEST_F(Depth3DEffectTest, ANewGenerationDeletesItsPredecessorOnlyInTheSameContext) {
  Depth3DEffect& effect = GetDepth3DEffect();
  effect.TakeRenderSize();
  effect.Init();
  effect.post->selectedTexture = 77;
  // Each name of the first generation is deleted exactly once by the second, and nothing else.
  struct Kind {
    const char* what;
    testing::NameLedger& ledger;
    std::vector<unsigned> first;
  } kinds[] = {{"textures", gl.textureNames, {}},         {"framebuffers", gl.framebufferNames, {}},
               {"programs", gl.programNames, {}},         {"vertex arrays", gl.vertexArrayNames, {}},
               {"buffers", gl.bufferNames, {}}};
  for (Kind& kind : kinds) {
    kind.first = kind.ledger.made;
    // Both lists are sorted so the comparison ignores the order of deletion and checks each name
    // once.
    std::sort(kind.first.begin(), kind.first.end());
    // Clearing the deletions leaves only those made by the second Init.
    kind.ledger.deleted.clear();
  }
  gl.calls.clear();
  effect.Init();  // a resize: same context
  for (Kind& kind : kinds) {
    std::vector<unsigned> deleted = kind.ledger.deleted;
    std::sort(deleted.begin(), deleted.end());
    EXPECT_FALSE(kind.first.empty()) << kind.what;
    EXPECT_EQ(deleted, kind.first) << kind.what;
  }
  // Two Inits with ten textures each give 20.
  EXPECT_EQ(gl.textureNames.made.size(), 20u);  // ten targets per generation

  // The game replaced its context: the old names may be its new objects now.
  gl.context = reinterpret_cast<void*>(0xC1);
  gl.calls.clear();
  effect.Init();
  for (const char* call : {"glDeleteTextures", "glDeleteFramebuffers", "glDeleteProgram", "glDeleteVertexArrays",
                           "glDeleteBuffers"})
    EXPECT_EQ(gl.Count(call), 0) << call;
  // The game's selected depth texture survives a new generation, and a new colour framebuffer is
  // made.
  EXPECT_EQ(effect.post->selectedTexture, 77u);
  EXPECT_NE(effect.post->p3dFbo, 0u);
}

TEST_F(Depth3DEffectTest, ExpectedSizeFollowsThePresenterUnlessOverridden) {
  // With the override on, the expected depth size comes from the settings, while the render width
  // still comes from the stereo state.
  settings.OverrideDepthBufferSize = true;
  settings.DepthBufferWidth = 1024;
  settings.DepthBufferHeight = 512;
  Depth3DEffect& effect = GetDepth3DEffect();
  effect.TakeRenderSize();
  EXPECT_EQ(effect.post->expectedWidth, 1024);
  EXPECT_EQ(effect.post->width, 640);
  // A fresh effect is needed because TakeRenderSize is being exercised again with the override
  // off.
  ResetDepth3DEffectForTesting();
  settings.OverrideDepthBufferSize = false;
  GetDepth3DEffect().TakeRenderSize();
  EXPECT_EQ(GetDepth3DEffect().post->expectedWidth, 640);
  EXPECT_EQ(GetDepth3DEffect().post->expectedHeight, 360);
}

// Where a frame's depth comes from when no framebuffer object has one: the window's own depth
// buffer (copied in the format its bits give, so the depth blit is allowed), or none: one log
// line, and both eyes get the game's frame.
struct WindowCase {
  const char* name;
  int depthBits, stencilBits;
  // An empty string marks the case with no depth copy; the test checks its first character.
  const char* storage;  // the copy's glTexStorage2D, "" for none
  const char* line;
};
const WindowCase kWindowCases[] = {
    {"depth_and_stencil", 24, 8, "glTexStorage2D(3553,1,35056,640,360)",
     "Depth3D source: window depth buffer 0, 640 x 360, GL_DEPTH24_STENCIL8\n"},
    {"depth_only", 24, 0, "glTexStorage2D(3553,1,33190,640,360)",
     "Depth3D source: window depth buffer 0, 640 x 360, GL_DEPTH_COMPONENT24\n"},
    {"sixteen_bits", 16, 0, "glTexStorage2D(3553,1,33189,640,360)",
     "Depth3D source: window depth buffer 0, 640 x 360, GL_DEPTH_COMPONENT16\n"},
    {"no_depth_buffer", 0, 0, "",
     "Depth3D source: none (no depth image in a framebuffer object, no depth buffer in the window): "
     "both eyes show the game's frame\n"},
};
// Combines the fixture, with its shader files and presenter, with a parameter taken from the
// window cases.
class WindowDepthTest : public Depth3DEffectTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowDepthTest, WindowDepthStandsInForAFramebufferObjectsAndNoneShowsTheGamesFrame) {
  const WindowCase& c = GetParam();
  // The fake reports these bits for the window's default framebuffer. The depth and stencil bits
  // choose the copy format: 24 and 8 give GL_DEPTH24_STENCIL8, 24 and 0 give GL_DEPTH_COMPONENT24,
  // and 16 and 0 give GL_DEPTH_COMPONENT16.
  gl.windowDepthBits = c.depthBits;
  gl.windowStencilBits = c.stencilBits;
  Depth3DEffect& effect = GetDepth3DEffect();
  effect.TakeRenderSize();
  effect.Init();
  gl.calls.clear();
  effect.Render3DPost(presenter);
  effect.Render3DPost(presenter);
  const std::string log = Log();
  size_t lines = 0;
  // Each search starts one character past the previous match, counting every occurrence of the
  // source line over two frames.
  for (size_t at = log.find("Depth3D source:"); at != std::string::npos; at = log.find("Depth3D source:", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << "once, when chosen";
  EXPECT_TRUE(Logged(c.line)) << log;
  // The chosen format must let the fake accept the depth blit without recording a GL error.
  EXPECT_TRUE(gl.errors.empty());
  if (*c.storage) {
    EXPECT_EQ(gl.Count(c.storage), 1);
    // Read from the window (framebuffer 0), depth only, both frames.
    const int read = At("glBindFramebuffer(36008,0)");
    const int blit = At("glBlitFramebuffer(0,0,640,360,0,0,640,360,256,9728)");
    EXPECT_GE(read, 0);
    EXPECT_LT(read, blit);
    EXPECT_EQ(gl.Count("glBlitFramebuffer(0,0,640,360,0,0,640,360,256,9728)"), 2);
    // Five passes per frame over two frames gives ten draws.
    EXPECT_EQ(gl.Count("glDrawArrays(5,0,4)"), 10);
    EXPECT_TRUE(presenterCalls.empty());
  } else {
    EXPECT_EQ(gl.Count("glDrawArrays"), 0);
    EXPECT_EQ(presenterCalls, (std::vector<std::string>{"CaptureLeft", "CaptureRight", "CaptureLeft", "CaptureRight"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Window, WindowDepthTest, ::testing::ValuesIn(kWindowCases),
                         [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

TEST_F(Depth3DEffectTest, ADeletedSourceGivesWayToTheWindowsDepthAndIsLoggedOnce) {
  Depth3DEffect& effect = GetDepth3DEffect();
  effect.TakeRenderSize();
  effect.Init();
  effect.post->selectedTexture = 77;
  effect.Render3DPost(presenter);
  EXPECT_EQ(effect.post->depthTextureInUse, 77u);
  EXPECT_TRUE(Logged("Depth3D source: texture 77, 640 x 360, format 0\n"));
  // The fake now treats texture 77 as deleted. At the next frame the effect drops it, falls back
  // to the window's depth, and logs the new source.
  gl.deleted.insert(77);  // the game deleted it (a resize, a level change)
  effect.Render3DPost(presenter);
  EXPECT_EQ(effect.post->selectedTexture, 0u);
  EXPECT_NE(effect.post->depthTextureInUse, 77u);
  EXPECT_TRUE(Logged("Depth3D source: window depth buffer 0, 640 x 360, GL_DEPTH24_STENCIL8\n"));
}

TEST_F(Depth3DEffectTest, UnsizedRenderbufferIsCopiedInTheSizedFormatItStandsFor) {
  Depth3DEffect& effect = GetDepth3DEffect();
  effect.TakeRenderSize();
  effect.Init();
  effect.post->sourceIsRenderbuffer = true;
  effect.post->selectedRenderbuffer = 12;
  // 0x84F9 is unsized, so immutable storage cannot use it. It must map to GL_DEPTH24_STENCIL8.
  effect.post->selectedRenderbufferFormat = 0x84F9;  // GL_DEPTH_STENCIL, as Mesa reports it
  gl.calls.clear();
  effect.Render3DPost(presenter);
  EXPECT_EQ(gl.Count("glTexStorage2D(3553,1,35056,640,360)"), 1);  // GL_DEPTH24_STENCIL8
  // 34041 is GL_DEPTH_STENCIL; this prefix matches any size, proving the unsized format is never
  // used.
  EXPECT_EQ(gl.Count("glTexStorage2D(3553,1,34041"), 0);           // never the unsized one
  EXPECT_EQ(effect.post->depthTextureInUse, effect.post->_depth_texture);
  EXPECT_NE(effect.post->_depth_texture, 0u);
}

// The game's texture filter (a mipmap filter on a texture with one level) and compare mode
// would make its depth read as 0: the passes sample through a sampler of their own.
TEST_F(Depth3DEffectTest, DepthIsReadThroughTheLibrarysOwnNearestSampler) {
  Depth3DEffect& effect = GetDepth3DEffect();
  effect.TakeRenderSize();
  effect.Init();
  // Init creates exactly one sampler and sets five parameters on it.
  ASSERT_EQ(gl.Count("glGenSamplers(1)"), 1);
  EXPECT_EQ(gl.Count("glSamplerParameteri"), 5);
  const int created = At("glGenSamplers(1)");
  // Its name: the next one handed out after the calls before it... found from its parameters.
  std::string parameter;
  for (size_t i = created; i < gl.calls.size() && parameter.empty(); ++i)
    if (gl.calls[i].rfind("glSamplerParameteri(", 0) == 0) parameter = gl.calls[i];
  // 20 is the length of "glSamplerParameteri(", so the substring is the sampler name up to the
  // first comma.
  const std::string sampler = parameter.substr(20, parameter.find(',') - 20);
  // 10241 is GL_TEXTURE_MIN_FILTER and 34892 is GL_TEXTURE_COMPARE_MODE; 0 turns comparison off.
  EXPECT_GE(At("glSamplerParameteri(" + sampler + ",10241,9728)"), 0);  // min filter nearest
  EXPECT_GE(At("glSamplerParameteri(" + sampler + ",34892,0)"), 0);     // no comparison
  effect.post->selectedTexture = 77;
  gl.calls.clear();
  effect.Render3DPost(presenter);
  // Each of units 1 to 5 is bound to the effect's sampler during the frame.
  for (int unit = 1; unit <= 5; ++unit)
    EXPECT_GE(At("glBindSampler(" + std::to_string(unit) + "," + sampler + ")"), 0) << unit;
  // Unit 1 is never reset to sampler 0, so the depth is not read through the game's texture state.
  EXPECT_EQ(gl.Count("glBindSampler(1,0)"), 0);
}

TEST_F(Depth3DEffectTest, ABrokenPreviewShaderLeavesTheFramesPassesOn) {
  // Only the depth-view program fails to build; the frame's five passes do not depend on it.
  std::filesystem::remove(folder.path() / "stereoShaders" / "viewDepth_frag.c");
  Depth3DEffect& effect = GetDepth3DEffect();
  effect.TakeRenderSize();
  effect.Init();
  EXPECT_TRUE(Logged("Depth3D shaders failed to build: viewDepth\n"));
  effect.post->selectedTexture = 77;
  gl.calls.clear();
  effect.Render3DPost(presenter);
  EXPECT_TRUE(presenterCalls.empty());
  EXPECT_EQ(gl.Count("glDrawArrays(5,0,4)"), 5);
  // The preview alone stays dark: nothing drawn for it.
  gl.calls.clear();
  effect.RenderViewDepth(77);
  EXPECT_EQ(gl.Count("glDrawArrays"), 0);
}

int g_gameWindow;
// Any non-null device context maps to the same window, so the swap below is treated as the game's
// window.
void* GameWindowOf(void* dc) { return dc ? &g_gameWindow : nullptr; }

TEST_F(Depth3DEffectTest, ARebuildRequestBuildsAllFiveProgramsAtTheNextSwapOnce) {
  Depth3DEffect& effect = GetDepth3DEffect();
  effect.TakeRenderSize();
  effect.Init();
  ResetFrameDriverForTesting();
  const WindowSystem saved = Windows();
  Windows().windowFromDC = &GameWindowOf;
  // Stereo output is off, so the swap itself draws no stereo frame.
  settings.Stereo3D = false;
  void* const dc = reinterpret_cast<void*>(0x10);
  // One file edited; the others are built again too.
  folder.Write("stereoShaders/clip_frag.c", folder.Read("stereoShaders/clip_frag.c") + "// edited\n");
  gl.calls.clear();
  RequestDepth3DShaderRebuild();
  // The request only records that a rebuild is wanted; the programs are linked at the next swap.
  EXPECT_EQ(gl.Count("glLinkProgram"), 0);  // nothing before the swap
  SwapEntry(dc, false, 0);
  EXPECT_EQ(gl.Count("glLinkProgram"), 5);  // blur, clip, copy, stereo, depth view
  gl.calls.clear();
  SwapEntry(dc, false, 0);
  // The request is consumed by the first swap, so the second one links nothing.
  EXPECT_EQ(gl.Count("glLinkProgram"), 0);
  // Restores the window functions changed above so later tests see the real ones.
  Windows() = saved;
  ResetFrameDriverForTesting();
}

}  // namespace
}  // namespace sl
