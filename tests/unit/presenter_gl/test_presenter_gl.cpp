#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fakes/fake_presenter_gl.h"
#include "fakes/fake_system_gl.h"
#include "fakes/temp_folder.h"
#include "gl/gl_loader.h"
#include "gl/state_block.h"
#include "gl_dispatch.h"
#include "present/presenter_gl.h"
#include "settings/render_modes.h"
#include "settings/settings.h"
#include "stereo/layout.h"
#include "stereo/stereo_state.h"
#include "stereo/window_system.h"

namespace sl {
namespace {

using testing::FakePresenterGL;
using testing::FakeSystemGL;
using testing::Format;
using testing::TempGameFolder;

bool Client800x600(void* window, uint32_t* width, uint32_t* height) {
  if (!window) return false;
  *width = 800;
  *height = 600;
  return true;
}

class OpenGLPresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.DevMode = true;
    settings.Stereo3D = true;
    settings.Separation = 50;
    settings.Interaxial = 65;
    SetGlobalSettings(&settings);
    savedWindows = Windows();
    Windows().clientSize = &Client800x600;
    GetGLStateBlock();  // runs the loader before the fake fills it
    fake.emplace(system);
    system.integers[0x8CAA] = {7};  // the game's read framebuffer
    system.integers[0x88EF] = {9};  // the game's unpack buffer
  }
  void TearDown() override {
    EXPECT_EQ(system.errors, std::vector<std::string>{}) << "the presenter made the driver raise an error";
    fake.reset();
    FreeGLStateBlock();
    Windows() = savedWindows;
    StereoState& state = GetStereoState();
    state.presenterReady = false;
    state.reinitInProgress = false;
    state.currentEye = 1;
    state.stereoActive = false;
    SetGlobalSettings(nullptr);
  }
  bool Create() { return presenter->Create(&window); }
  std::string Log() const { return folder.Read("Stereoloom.log"); }
  // The calls recorded since `from` that start with one of the prefixes.
  std::vector<std::string> Calls(size_t from, std::initializer_list<const char*> prefixes) const {
    std::vector<std::string> out;
    for (size_t i = from; i < system.calls.size(); ++i)
      for (const char* prefix : prefixes)
        if (system.calls[i].rfind(prefix, 0) == 0) out.push_back(system.calls[i]);
    return out;
  }
  bool Called(const std::string& call) const {
    return std::find(system.calls.begin(), system.calls.end(), call) != system.calls.end();
  }
  // `calls` with "#L", "#R" and "#P" replaced by the names of the presenter's left, right and
  // output (post-process) framebuffers: each creation makes new ones.
  std::vector<std::string> Named(std::vector<std::string> calls) const {
    const std::pair<const char*, uint32_t> names[] = {{"#L", presenter->LeftFramebuffer()},
                                                      {"#R", presenter->RightFramebuffer()},
                                                      {"#P", presenter->PostFramebuffer()}};
    for (std::string& call : calls)
      for (const auto& [token, name] : names)
        for (size_t at; (at = call.find(token)) != std::string::npos;) call.replace(at, 2, std::to_string(name));
    return calls;
  }
  // The names of the programs made since `from`, in order.
  std::vector<unsigned> ProgramsMade(size_t from) const {
    std::vector<unsigned> names;
    for (const std::string& call : Calls(from, {"glCreateProgram()="}))
      names.push_back(static_cast<unsigned>(std::stoul(call.substr(call.find('=') + 1))));
    return names;
  }
  // Every texture, framebuffer, vertex array, shader and program made was deleted once.
  void ExpectNothingLeftBehind() const {
    EXPECT_EQ(fake->textures.CleanupProblems(), "") << "textures";
    EXPECT_EQ(fake->framebuffers.CleanupProblems(), "") << "framebuffers";
    EXPECT_EQ(fake->vertexArrays.CleanupProblems(), "") << "vertex arrays";
    EXPECT_EQ(fake->objects.LiveShaders(), std::set<unsigned>{});
    EXPECT_EQ(fake->objects.LivePrograms(), std::set<unsigned>{});
  }

  TempGameFolder folder;
  WrapperSettings settings;
  WindowSystem savedWindows{};
  FakeSystemGL system;
  std::optional<FakePresenterGL> fake;
  std::unique_ptr<Presenter> presenter = MakeOpenGLPresenter();
  int window = 0;
};

TEST_F(OpenGLPresenterTest, CreateBuildsImagesProgramAndLeavesTheGameState) {
  ASSERT_TRUE(Create());
  EXPECT_TRUE(IsPresenterReady());
  EXPECT_EQ(presenter->LeftFramebuffer(), 1u);
  EXPECT_EQ(presenter->RightFramebuffer(), 2u);
  EXPECT_EQ(presenter->PostFramebuffer(), 3u);
  const std::vector<std::string> images = {
      "glTexImage2D(0xde1,0,0x8058,800,600,0,0x1908,0x1401,null)",
      "glTexImage2D(0xde1,0,0x8058,800,600,0,0x1908,0x1401,null)",
      "glTexImage2D(0xde1,0,0x88f0,800,600,0,0x84f9,0x84fa,null)",
      "glTexImage2D(0xde1,0,0x8058,800,600,0,0x1908,0x1401,null)",  // post-process
  };
  EXPECT_EQ(Calls(0, {"glTexImage2D"}), images);
  const std::vector<std::string> attachments = {
      "glFramebufferTexture2D(0x8d40,0x8ce0,0xde1,1,0)", "glFramebufferTexture2D(0x8d40,0x8d00,0xde1,3,0)",
      "glFramebufferTexture2D(0x8d40,0x8d20,0xde1,3,0)", "glFramebufferTexture2D(0x8d40,0x8ce0,0xde1,2,0)",
      "glFramebufferTexture2D(0x8d40,0x8d00,0xde1,3,0)", "glFramebufferTexture2D(0x8d40,0x8d20,0xde1,3,0)",
      "glFramebufferTexture2D(0x8d40,0x8ce0,0xde1,4,0)",
      "glFramebufferTexture2D(0x8d40,0x8d00,0xde1,3,0)", "glFramebufferTexture2D(0x8d40,0x8d20,0xde1,3,0)",
  };
  EXPECT_EQ(Calls(0, {"glFramebufferTexture2D"}), attachments);
  // The unpack buffer is out of the way while the images are made, then comes back.
  const std::vector<std::string> unpack = {"glBindBuffer(0x88ec,0)", "glBindBuffer(0x88ec,9)"};
  EXPECT_EQ(Calls(0, {"glBindBuffer(0x88ec"}), unpack);
  EXPECT_TRUE(Called("glBindFramebuffer(0x8ca8,7)"));
  EXPECT_EQ(fake->lastShaderSource.rfind("#version 330 core", 0), 0u);
  const std::string log = Log();
  for (const char* line :
       {"Creating OpenGL presenter...", "Window size: 800, 600", "Created OpenGL color texture (left)",
        "Created OpenGL color texture (right)", "Created OpenGL depth/stencil texture",
        "Created OpenGL frame buffer objects", "Created OpenGL present program (GLSL 330 core)",
        "No quad-buffered stereo pixel format: showing the left image", "Stereoloom successfully initialized"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_FLOAT_EQ(GetStereoState().eyeSeparation, 0.0325f);  // from the settings
}

TEST_F(OpenGLPresenterTest, OlderGlslWhenTheNewerDoesNotCompile) {
  fake->failCompileContaining = "#version 330";
  ASSERT_TRUE(Create());
  EXPECT_TRUE(IsPresenterReady());
  EXPECT_NE(Log().find("Failed to create OpenGL present program (GLSL 330 core)\n"
                       "Created OpenGL present program (GLSL 130)"),
            std::string::npos);
}

TEST_F(OpenGLPresenterTest, WithoutAProgramStereoIsSwitchedOff) {
  fake->failCompileContaining = "#version";
  EXPECT_TRUE(Create());
  EXPECT_FALSE(IsPresenterReady());
  EXPECT_FALSE(settings.Stereo3D);
  ExpectNothingLeftBehind();
}

// A program that compiles but does not link is deleted like one that does not compile: the
// older dialect, mono, or the left image, as for a compile failure.
TEST_F(OpenGLPresenterTest, AProgramThatDoesNotLinkIsDeletedAndTheNextChoiceTaken) {
  struct Case {
    const char* failing;  // text of the shaders whose programs do not link
    int mode;
    bool ready;
    const char* logged;
  } cases[] = {
      {"#version 330", 2, true,
       "Failed to create OpenGL present program (GLSL 330 core)\nCreated OpenGL present program (GLSL 130)"},
      {"#version", 2, false, "Failed to create OpenGL present program (GLSL 120)"},
      {"right2", 20, true, "Failed to create OpenGL anaglyph program (GLSL 330 core): showing the left image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    settings.RenderMode = c.mode;
    settings.Stereo3D = true;
    fake->objects.failLinkContaining = c.failing;
    const size_t from = system.calls.size();
    EXPECT_TRUE(Create());
    EXPECT_EQ(IsPresenterReady(), c.ready);
    EXPECT_EQ(settings.Stereo3D, c.ready);
    EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    // Every program that failed its link was deleted; none is used.
    for (unsigned program : ProgramsMade(from)) {
      if (fake->objects.programs[program].linked) continue;
      EXPECT_TRUE(Called("glDeleteProgram(" + std::to_string(program) + ")")) << program;
      EXPECT_FALSE(Called("glUseProgram(" + std::to_string(program) + ")")) << program;
    }
    if (c.ready) {
      presenter->Present();
      // Side-by-side blits both halves into the window; anaglyph draws with its program.
      EXPECT_EQ(Calls(from, {"glDrawArrays"}).size(), c.mode == 2 ? 0u : 1u);
      EXPECT_EQ(Calls(from, {"glBlitFramebuffer"}).size(), c.mode == 2 ? 2u : 0u);
      GetStereoState().reinitInProgress = true;
      presenter->Teardown();
    }
    ExpectNothingLeftBehind();
  }
}

TEST_F(OpenGLPresenterTest, WithoutFramebufferObjectsStereoIsSwitchedOff) {
  LoaderPointer(LoaderEntry::glBlitFramebuffer) = nullptr;
  EXPECT_TRUE(Create());
  EXPECT_FALSE(IsPresenterReady());
  EXPECT_FALSE(settings.Stereo3D);
  EXPECT_NE(Log().find("glBlitFramebuffer not found !!!!"), std::string::npos);
}

TEST_F(OpenGLPresenterTest, IncompleteFramebufferIsLogged) {
  fake->framebufferStatus = 0x8CDD;
  ASSERT_TRUE(Create());
  EXPECT_NE(Log().find("Failed to create OpenGL frame buffer object (left): unsupported"), std::string::npos);
  EXPECT_NE(Log().find("Failed to create OpenGL frame buffer object (right): unsupported"), std::string::npos);
}

TEST_F(OpenGLPresenterTest, CaptureFlipsTheFrameIntoTheEyeAndPutsTheBindingsBack) {
  ASSERT_TRUE(Create());
  system.integers[0x8CA6] = {5};           // the game's draw framebuffer
  system.enabled[0x0C11] = 1;              // and its scissor test
  size_t from = system.calls.size();
  presenter->CaptureRight();
  const std::vector<std::string> expected = {
      "glDisable(0xc11)",
      "glBindFramebuffer(0x8ca8,0)",
      "glBindFramebuffer(0x8ca9,#R)",
      "glBlitFramebuffer(0,0,800,600,0,600,800,0,0x4000,0x2600)",  // same size: nearest
      "glBindFramebuffer(0x8ca8,7)",
      "glBindFramebuffer(0x8ca9,5)",
      "glEnable(0xc11)",
  };
  EXPECT_EQ(Calls(from, {"glBindFramebuffer", "glBlitFramebuffer", "glEnable", "glDisable"}), Named(expected));
}

TEST_F(OpenGLPresenterTest, PresentWritesEachModeAndSwaps) {
  struct Case {
    int mode;
    bool quadBuffer;
    // Draw buffer, program, viewports, rule uniforms, draws and blits into the window, in order.
    std::vector<std::string> writes;
  };
  const std::string draw = "glDrawArrays(5,0,4)";
  // Framebuffer 3 holds both eyes in their places; each place goes to the same place in the window.
  const std::string leftHalf = "glBlitFramebuffer(0,0,400,600,0,0,400,600,0x4000,0x2600)";
  const std::string rightHalf = "glBlitFramebuffer(400,0,800,600,400,0,800,600,0x4000,0x2600)";
  const std::string topHalf = "glBlitFramebuffer(0,300,800,600,0,300,800,600,0x4000,0x2600)";
  const std::string bottomHalf = "glBlitFramebuffer(0,0,800,300,0,0,800,300,0x4000,0x2600)";
  // "program K": the K-th program made (plain, interleave, anaglyph, lines); "rule(...)" and
  // "area(...)": the lines program's uniforms.
  const Case cases[] = {
      {2, false, {"glDrawBuffer(0x405)", "glBindFramebuffer(0x8ca8,#P)", leftHalf, rightHalf}},
      {3, false, {"glDrawBuffer(0x405)", "glBindFramebuffer(0x8ca8,#P)", rightHalf, leftHalf}},
      // Top half first: from the bottom that is y 300.
      {4, false, {"glDrawBuffer(0x405)", "glBindFramebuffer(0x8ca8,#P)", topHalf, bottomHalf}},
      {5, false, {"glDrawBuffer(0x405)", "glBindFramebuffer(0x8ca8,#P)", bottomHalf, topHalf}},
      // The left eye's lines over the right eye's frame: one quad over the viewport.
      {6, false, {"glDrawBuffer(0x405)", "glViewport(0,0,800,600)", "program 3", "rule(0,0,0,0)",
                  "area(0,600,800,600)", draw}},
      {7, false, {"glDrawBuffer(0x405)", "glViewport(0,0,800,600)", "program 3", "rule(1,0,0,0)",
                  "area(0,600,800,600)", draw}},
      {8, false, {"glDrawBuffer(0x405)", "glViewport(0,0,800,600)", "program 3", "rule(0,1,0,0)",
                  "area(0,600,800,600)", draw}},
      {9, false, {"glDrawBuffer(0x405)", "glViewport(0,0,800,600)", "program 3", "rule(1,1,0,0)",
                  "area(0,600,800,600)", draw}},
      // The right eye from the back buffer the game drew into, the left image flipped upright.
      {0, true, {"glBindFramebuffer(0x8ca8,0)", "glDrawBuffer(0x403)",
                 "glBlitFramebuffer(0,0,800,600,0,0,800,600,0x4000,0x2600)", "glDrawBuffer(0x402)",
                 "glBindFramebuffer(0x8ca8,#L)", "glBlitFramebuffer(0,0,800,600,0,600,800,0,0x4000,0x2600)"}},
      {0, false, {"program 0", "glDrawBuffer(0x405)", "glViewport(0,0,800,600)", draw}},
      // The display modules' modes cannot reach their module here: side by side.
      {99, false, {"glDrawBuffer(0x405)", "glBindFramebuffer(0x8ca8,#P)", leftHalf, rightHalf}},
      {1, false, {"glDrawBuffer(0x405)", "glBindFramebuffer(0x8ca8,#P)", leftHalf, rightHalf}},
      {20, false, {"program 2", "glDrawBuffer(0x405)", "glViewport(0,0,800,600)", draw}},
      {21, false, {"program 2", "glDrawBuffer(0x405)", "glViewport(0,0,800,600)", draw}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    settings.RenderMode = c.mode;
    system.booleans[0x0C33] = {static_cast<unsigned char>(c.quadBuffer)};
    size_t made = system.calls.size();
    ASSERT_TRUE(Create());
    std::vector<std::string> programs;
    for (const std::string& call : Calls(made, {"glCreateProgram()="}))
      programs.push_back("glUseProgram(" + call.substr(call.find('=') + 1) + ")");
    ASSERT_EQ(programs.size(), 4u);
    // "rule(...)", "area(...)": the lines program's uniforms, at the locations the driver gave them.
    const auto& lines = fake->objects.programs[ProgramsMade(made)[3]].uniforms;
    const std::string rule = "glUniform4f(" + std::to_string(lines.at("rule")) + ",";
    const std::string area = "glUniform4f(" + std::to_string(lines.at("area")) + ",";
    std::vector<std::string> expected = Named(c.writes);
    for (std::string& step : expected) {
      if (step.rfind("program ", 0) == 0) step = programs[static_cast<size_t>(step.back() - '0')];
      if (step.rfind("rule(", 0) == 0) step = rule + step.substr(5);
      if (step.rfind("area(", 0) == 0) step = area + step.substr(5);
    }
    system.enabled[0x0BE2] = 1;  // the game blends
    size_t from = system.calls.size();
    presenter->Present();
    // The lines program's uniforms only where the case draws lines: other programs have
    // uniforms at the same locations (no call begins with "#").
    const bool lineCase = std::any_of(expected.begin(), expected.end(),
                                      [&](const std::string& step) { return step.rfind(rule, 0) == 0; });
    std::vector<std::string> writing = Calls(from, {"glUseProgram(" , "glDrawBuffer(0x40", "glViewport(0,",
                                                    "glViewport(400", lineCase ? rule.c_str() : "#",
                                                    lineCase ? area.c_str() : "#",
                                                    "glDrawArrays", "glBlitFramebuffer", "glBindFramebuffer(0x8ca8"});
    // The restore puts the game's program, viewport, draw buffer and read framebuffer back at the end.
    writing.resize(std::min(writing.size(), expected.size()));
    EXPECT_EQ(writing, expected);
    std::vector<std::string> tail(system.calls.end() - 3, system.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"glEnable(0xbe2)", "wglGetCurrentDC()", "wglSwapBuffers(0x4d)"}));
    EXPECT_TRUE(Called("glBindFramebuffer(0x8ca8,7)"));
    EXPECT_EQ(Log().find("RenderMode " + std::to_string(c.mode) +
                         " needs its display module, which only the Direct3D presenter feeds "
                         "(PresenterAPI=Direct3D with WGL_NV_DX_interop): the pair is shown side by side\n") !=
                  std::string::npos,
              c.mode == 1 || c.mode == 99);
    GetStereoState().reinitInProgress = true;
    presenter->Teardown();
  }
}

// Each eye is copied once, to where the output needs it: side-by-side and top-bottom blit it
// upright and filtered down (linear, as the composed draw sampled it) to its place in the output
// image; interleaved and quad-buffered capture the left eye at full size and leave the right one
// in the back buffer; the other routes capture both at full size, upside down. With Depth3D
// the captures are its fallback (no depth, no passes): both eyes, where its passes would have
// put them.
TEST_F(OpenGLPresenterTest, EachEyeIsCapturedOnceWhereTheOutputNeedsIt) {
  const std::string leftHalf = "glBlitFramebuffer(0,0,800,600,0,0,400,600,0x4000,0x2601)";
  const std::string rightHalf = "glBlitFramebuffer(0,0,800,600,400,0,800,600,0x4000,0x2601)";
  const std::string topHalf = "glBlitFramebuffer(0,0,800,600,0,300,800,600,0x4000,0x2601)";
  const std::string bottomHalf = "glBlitFramebuffer(0,0,800,600,0,0,800,300,0x4000,0x2601)";
  const std::string full = "glBlitFramebuffer(0,0,800,600,0,600,800,0,0x4000,0x2600)";
  const struct {
    int mode;
    bool depth3d;
    std::vector<std::string> left, right;  // draw framebuffer and blit of each capture
    bool madeInPlace = true;               // the Depth3D passes can fill an eye's place
  } rows[] = {
      {2, false, {"glBindFramebuffer(0x8ca9,#P)", leftHalf}, {"glBindFramebuffer(0x8ca9,#P)", rightHalf}},
      {3, false, {"glBindFramebuffer(0x8ca9,#P)", rightHalf}, {"glBindFramebuffer(0x8ca9,#P)", leftHalf}},
      {4, false, {"glBindFramebuffer(0x8ca9,#P)", topHalf}, {"glBindFramebuffer(0x8ca9,#P)", bottomHalf}},
      {5, false, {"glBindFramebuffer(0x8ca9,#P)", bottomHalf}, {"glBindFramebuffer(0x8ca9,#P)", topHalf}},
      {6, false, {"glBindFramebuffer(0x8ca9,#L)", full}, {}},
      {9, false, {"glBindFramebuffer(0x8ca9,#L)", full}, {}},
      {20, false, {"glBindFramebuffer(0x8ca9,#L)", full}, {"glBindFramebuffer(0x8ca9,#R)", full}},
      // Depth3D: each eye in its place where the layout has places and the passes can fill
      // them; full-size images otherwise, never an eye left in the window.
      {2, true, {"glBindFramebuffer(0x8ca9,#P)", leftHalf}, {"glBindFramebuffer(0x8ca9,#P)", rightHalf}},
      {2, true, {"glBindFramebuffer(0x8ca9,#L)", full}, {"glBindFramebuffer(0x8ca9,#R)", full}, false},
      {6, true, {"glBindFramebuffer(0x8ca9,#L)", full}, {"glBindFramebuffer(0x8ca9,#R)", full}},
      {20, true, {"glBindFramebuffer(0x8ca9,#L)", full}, {"glBindFramebuffer(0x8ca9,#R)", full}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << "mode " << row.mode << " Depth3D " << row.depth3d << " in place "
                                      << row.madeInPlace);
    settings.RenderMode = row.mode;
    settings._3DPostEffect = row.depth3d;
    ASSERT_TRUE(Create());
    presenter->SetEyesMadeInPlace(row.madeInPlace);
    system.integers[0x8CA6] = {5};  // the game's draw framebuffer
    for (bool left : {true, false}) {
      size_t from = system.calls.size();
      if (left)
        presenter->CaptureLeft();
      else
        presenter->CaptureRight();
      std::vector<std::string> steps = Calls(from, {"glBindFramebuffer(0x8ca9", "glBlitFramebuffer"});
      // The game's draw framebuffer comes back last.
      if (!steps.empty()) {
        EXPECT_EQ(steps.back(), "glBindFramebuffer(0x8ca9,5)");
        steps.pop_back();
      }
      EXPECT_EQ(steps, Named(left ? row.left : row.right)) << (left ? "left" : "right");
    }
    GetStereoState().reinitInProgress = true;
    presenter->Teardown();
    presenter->SetEyesMadeInPlace(true);
  }
  settings._3DPostEffect = false;
}

// The overlay draws each eye's UI where the presenter keeps that eye: its place in the output
// image (upright), the window's back buffer (upright), or the eye image (upside down). With
// Depth3D the passes make each eye there too.
TEST_F(OpenGLPresenterTest, TheOverlayIsToldWhereEachEyeIs) {
  enum Image { kWindow, kLeft, kRight, kOutput };
  struct Target {
    Image image;
    int32_t x, y, width, height;
    bool upsideDown;
  };
  const struct {
    int mode;
    bool depth3d;
    Target left, right;
  } rows[] = {
      {2, false, {kOutput, 0, 0, 400, 600, false}, {kOutput, 400, 0, 400, 600, false}},
      {5, false, {kOutput, 0, 0, 800, 300, false}, {kOutput, 0, 300, 800, 300, false}},
      {7, false, {kLeft, 0, 0, 800, 600, true}, {kWindow, 0, 0, 800, 600, false}},
      {21, false, {kLeft, 0, 0, 800, 600, true}, {kRight, 0, 0, 800, 600, true}},
      {4, true, {kOutput, 0, 300, 800, 300, false}, {kOutput, 0, 0, 800, 300, false}},
      {7, true, {kLeft, 0, 0, 800, 600, true}, {kRight, 0, 0, 800, 600, true}},
      {21, true, {kLeft, 0, 0, 800, 600, true}, {kRight, 0, 0, 800, 600, true}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << "mode " << row.mode << " Depth3D " << row.depth3d);
    settings.RenderMode = row.mode;
    settings._3DPostEffect = row.depth3d;
    ASSERT_TRUE(Create());
    const uint32_t names[] = {0, presenter->LeftFramebuffer(), presenter->RightFramebuffer(),
                              presenter->PostFramebuffer()};
    for (int eye : {0, 1}) {
      const EyeTarget got = presenter->OverlayTarget(eye);
      const Target& want = eye == 0 ? row.left : row.right;
      if (row.depth3d) {
        const EyeTarget made = presenter->EyeImageTarget(eye);
        EXPECT_EQ(std::make_tuple(made.framebuffer, made.x, made.y, made.width, made.height, made.upsideDown),
                  std::make_tuple(got.framebuffer, got.x, got.y, got.width, got.height, got.upsideDown))
            << eye;
      }
      EXPECT_EQ(got.framebuffer, names[want.image]) << eye;
      EXPECT_EQ(got.x, want.x) << eye;
      EXPECT_EQ(got.y, want.y) << eye;
      EXPECT_EQ(got.width, want.width) << eye;
      EXPECT_EQ(got.height, want.height) << eye;
      EXPECT_EQ(got.upsideDown, want.upsideDown) << eye;
    }
    GetStereoState().reinitInProgress = true;
    presenter->Teardown();
  }
  settings._3DPostEffect = false;
}

TEST_F(OpenGLPresenterTest, WithoutTheLinesProgramInterleavingDrawsBothFullImages) {
  settings.RenderMode = ModeValue(RenderModeId::kRowInterleaved);
  fake->failCompileContaining = "FETCH(texture0, ivec2";
  ASSERT_TRUE(Create());
  EXPECT_NE(Log().find("Failed to create OpenGL lines program (GLSL 330 core): interleaving both full-size "
                       "images instead"),
            std::string::npos);
  size_t from = system.calls.size();
  presenter->CaptureRight();
  EXPECT_TRUE(Called("glBlitFramebuffer(0,0,800,600,0,600,800,0,0x4000,0x2600)"));
  EXPECT_EQ(Calls(from, {"glBlitFramebuffer"}).size(), 1u);  // the right eye is captured too
  from = system.calls.size();
  presenter->Present();
  EXPECT_EQ(Calls(from, {"glUniform4f(2"}), std::vector<std::string>{"glUniform4f(2,1,0,1,0)"});
  EXPECT_EQ(Calls(from, {"glDrawArrays"}), std::vector<std::string>{"glDrawArrays(5,0,4)"});
}

// Present reads and puts back only what it changes, each to the game's value.
TEST_F(OpenGLPresenterTest, PresentPutsBackTheGamesBindingsAndSwitches) {
  // Side-by-side ends with a blit, anaglyph with a draw: both put back the same.
  for (const auto& [mode, last] : {std::pair<int, const char*>{2, "glBlitFramebuffer(400,0,800,600,400,0,800,600,0x4000,0x2600)"},
                                   std::pair<int, const char*>{20, "glDrawArrays(5,0,4)"}}) {
  SCOPED_TRACE(mode);
  settings.RenderMode = mode;
  ASSERT_TRUE(Create());
  system.integers[0x8CA6] = {5};           // draw framebuffer
  system.integers[0x8B8D] = {11};          // program
  system.integers[0x85B5] = {12};          // vertex array
  system.integers[0x84E0] = {0x84C3};      // active texture unit 3
  system.unitIntegers[{0x8069, 0}] = 13;   // 2D texture of unit 0
  system.unitIntegers[{0x8069, 1}] = 14;   // and of unit 1
  system.unitIntegers[{0x8919, 1}] = 15;   // sampler of unit 1
  system.integers[0x0BA2] = {1, 2, 3, 4};  // viewport
  system.integers[0x0B40] = {0x1B01, 0x1B02};  // polygon modes: front lines, back filled
  system.integers[0x0C01] = {0x0404};      // the window's draw buffer: front
  system.booleans[0x0C23] = {1, 0, 1, 0};  // colour mask
  for (unsigned capability : {0x0B71u, 0x0B90u, 0x0C11u, 0x0B44u, 0x8DB9u}) system.enabled[capability] = 1;
  size_t from = system.calls.size();
  presenter->Present();
  const std::vector<std::string> restore = {
      "glDrawBuffer(0x404)",  // while the window's framebuffer is bound
      "glUseProgram(11)", "glBindVertexArray(12)",
      "glActiveTexture(0x84c1)", "glBindTexture(0xde1,14)", "glBindSampler(1,15)",
      "glActiveTexture(0x84c0)", "glBindTexture(0xde1,13)", "glBindSampler(0,0)",
      "glActiveTexture(0x84c3)", "glViewport(1,2,3,4)",
      "glPolygonMode(0x404,0x1b01)", "glPolygonMode(0x405,0x1b02)", "glColorMask(1,0,1,0)",
      "glEnable(0xb71)", "glEnable(0xb90)", "glEnable(0xc11)", "glEnable(0xb44)", "glEnable(0x8db9)",
      "glBindFramebuffer(0x8ca9,5)", "glBindFramebuffer(0x8ca8,7)", "glDisable(0xbe2)",
  };
  const std::vector<std::string> calls(system.calls.begin() + static_cast<long>(from), system.calls.end());
  const auto end = std::find(calls.rbegin(), calls.rend(), last);
  ASSERT_NE(end, calls.rend());
  std::vector<std::string> after(end.base(), calls.end() - 2);  // up to the swap
  EXPECT_EQ(after, restore);
  // Nothing sweeps the other texture units.
  EXPECT_TRUE(Calls(from, {"glActiveTexture(0x84c2)"}).empty());
  GetStereoState().reinitInProgress = true;
  presenter->Teardown();
  }
}

TEST_F(OpenGLPresenterTest, AnaglyphModesMixBothImagesWithTheirMatrices) {
  for (int mode : {ModeValue(RenderModeId::kAnaglyphRedCyan), ModeValue(RenderModeId::kAnaglyphGreenMagenta)}) {
    SCOPED_TRACE(mode);
    settings.RenderMode = mode;
    size_t made = system.calls.size();
    ASSERT_TRUE(Create());
    // The first two textures made are the left and the right image.
    const std::vector<std::string> names = Calls(made, {"glGenTextures(1)="});
    ASSERT_GE(names.size(), 2u);
    auto bind = [](const std::string& made) { return "glBindTexture(0xde1," + made.substr(made.find('=') + 1) + ")"; };
    const std::vector<unsigned> programs = ProgramsMade(made);
    ASSERT_EQ(programs.size(), 4u);
    const std::map<std::string, int>& locations = fake->objects.programs[programs[2]].uniforms;
    size_t from = system.calls.size();
    presenter->Present();
    const AnaglyphMatrices& m = *AnaglyphFor(mode);
    std::vector<std::string> rows;
    for (int row = 0; row < 3; ++row) {
      char text[2][96];
      std::snprintf(text[0], sizeof text[0], "glUniform4f(%d,%g,%g,%g,0)", locations.at("left" + std::to_string(row)),
                    m.left[row][0], m.left[row][1], m.left[row][2]);
      std::snprintf(text[1], sizeof text[1], "glUniform4f(%d,%g,%g,%g,0)", locations.at("right" + std::to_string(row)),
                    m.right[row][0], m.right[row][1], m.right[row][2]);
      rows.insert(rows.end(), {text[0], text[1]});
    }
    // Then where the viewport's top-left pixel is, for the unfiltered fetches: 800x600 from the bottom.
    rows.push_back("glUniform4f(" + std::to_string(locations.at("area")) + ",0,600,0,0)");
    EXPECT_EQ(Calls(from, {"glUniform4f"}), rows);
    // Left image on unit 0, right on unit 1, one draw over the whole window.
    const std::vector<std::string> textures = {"glActiveTexture(0x84c0)", bind(names[0]), "glActiveTexture(0x84c1)",
                                               bind(names[1]), "glDrawArrays(5,0,4)"};
    std::vector<std::string> drawing =
        Calls(from, {"glActiveTexture", bind(names[0]).c_str(), bind(names[1]).c_str(), "glDrawArrays"});
    const auto draw = std::find(drawing.begin(), drawing.end(), "glDrawArrays(5,0,4)");
    ASSERT_NE(draw, drawing.end());
    EXPECT_EQ(std::vector<std::string>(draw - 4, draw + 1), textures);
    EXPECT_EQ(std::count(drawing.begin(), drawing.end(), "glDrawArrays(5,0,4)"), 1);
    GetStereoState().reinitInProgress = true;
    presenter->Teardown();
  }
}

TEST_F(OpenGLPresenterTest, WithoutTheAnaglyphProgramTheLeftImageIsShown) {
  settings.RenderMode = ModeValue(RenderModeId::kAnaglyphRedCyan);
  fake->failCompileContaining = "right2";
  ASSERT_TRUE(Create());
  EXPECT_NE(Log().find("Failed to create OpenGL anaglyph program (GLSL 330 core): showing the left image"),
            std::string::npos);
  size_t from = system.calls.size();
  presenter->Present();
  EXPECT_TRUE(Calls(from, {"glUniform4f"}).empty());
  EXPECT_TRUE(Called("glBindTexture(0xde1,1)"));
  EXPECT_EQ(Calls(from, {"glDrawArrays"}).size(), 1u);
}

TEST_F(OpenGLPresenterTest, TeardownDeletesInOrderAndLogs) {
  ASSERT_TRUE(Create());
  presenter->Teardown();  // without a rebuild in progress: nothing
  EXPECT_TRUE(IsPresenterReady());
  GetStereoState().reinitInProgress = true;
  size_t from = system.calls.size();
  presenter->Teardown();
  const std::vector<unsigned> programs = ProgramsMade(0);
  ASSERT_EQ(programs.size(), 4u);
  const std::vector<std::string> deletes = {
      "glDeleteFramebuffers(1,1)", "glDeleteFramebuffers(1,2)", "glDeleteFramebuffers(1,3)",
      "glDeleteTextures(1,3)",     "glDeleteTextures(1,1)",     "glDeleteTextures(1,2)",
      "glDeleteTextures(1,4)",     "glDeleteProgram(" + std::to_string(programs[0]) + ")",
      "glDeleteProgram(" + std::to_string(programs[1]) + ")",
      "glDeleteProgram(" + std::to_string(programs[2]) + ")",
      "glDeleteProgram(" + std::to_string(programs[3]) + ")", "glDeleteVertexArrays(1,1)",
  };
  EXPECT_EQ(Calls(from, {"glDelete"}), deletes);
  ExpectNothingLeftBehind();
  EXPECT_FALSE(IsPresenterReady());
  EXPECT_FALSE(GetStereoState().reinitInProgress);
  EXPECT_EQ(GetCurrentEye(), 0);
  EXPECT_FALSE(HasGLStateBlock());
  const std::string log = Log();
  EXPECT_NE(log.find("Disabling 3D Vision and cleaning up !\nDeleting OpenGL Left FBO\nDeleting OpenGL Right FBO\n"
                     "Deleting OpenGL PostProcess FBO\nDeleting OpenGL Render Buffer\nDeleting OpenGL Left Texture\n"
                     "Deleting OpenGL Right Texture\nDeleting OpenGL PostProcess Texture\nDeleting OpenGL Present Program\nDeleting OpenGL Vertex Array\nCleanup complete!\n"),
            std::string::npos);
}

TEST_F(OpenGLPresenterTest, AfterTheGameReplacedItsContextNothingTouchesTheOldNames) {
  // The game's new objects may carry the same names: capturing, presenting or deleting
  // through them would damage the game.
  ASSERT_TRUE(Create());
  fake->currentContext = reinterpret_cast<void*>(0xC1);
  size_t from = system.calls.size();
  presenter->CaptureLeft();
  presenter->CaptureRight();
  presenter->Present();
  GetStereoState().reinitInProgress = true;
  presenter->Teardown();
  EXPECT_TRUE(Calls(from, {"glBlitFramebuffer", "glDelete", "glDrawArrays", "wglSwapBuffers"}).empty());
  EXPECT_FALSE(IsPresenterReady());
  EXPECT_NE(Log().find("The presenter's OpenGL context is gone, and its objects with it\nCleanup complete!"),
            std::string::npos);
  ASSERT_TRUE(Create());  // the rebuild makes new objects in the new context
  EXPECT_TRUE(IsPresenterReady());
}

TEST_F(OpenGLPresenterTest, AMultisampledWindowIsResolvedBeforeTheFlip) {
  system.integers[0x80A9] = {4};  // GL_SAMPLES of the window's framebuffer
  ASSERT_TRUE(Create());
  EXPECT_NE(Log().find("Multisampled window: created OpenGL resolve frame buffer object"), std::string::npos);
  system.integers[0x8CA6] = {5};
  size_t from = system.calls.size();
  presenter->CaptureRight();
  const std::vector<std::string> expected = {
      // Framebuffers 1 to 3 are the left, right and post-process images; 4 is the resolve.
      "glBindFramebuffer(0x8ca8,0)",
      "glBindFramebuffer(0x8ca9,4)",
      "glBlitFramebuffer(0,0,800,600,0,0,800,600,0x4000,0x2600)",  // the resolve: same rectangle
      "glBindFramebuffer(0x8ca8,4)",
      "glBindFramebuffer(0x8ca9,#R)",
      "glBlitFramebuffer(0,0,800,600,0,600,800,0,0x4000,0x2600)",  // the flip, single-sampled
      "glBindFramebuffer(0x8ca8,7)",
      "glBindFramebuffer(0x8ca9,5)",
  };
  EXPECT_EQ(Calls(from, {"glBindFramebuffer", "glBlitFramebuffer"}), Named(expected));
  GetStereoState().reinitInProgress = true;
  from = system.calls.size();
  presenter->Teardown();
  EXPECT_TRUE(Called("glDeleteFramebuffers(1,4)"));
  EXPECT_TRUE(Called("glDeleteTextures(1,5)"));
}

TEST_F(OpenGLPresenterTest, PresentSwapsTheGamesDeviceContextAndOnlyInItsOwnContext) {
  ASSERT_TRUE(Create());
  EXPECT_TRUE(presenter->CanPresent());
  presenter->SetSwapDeviceContext(reinterpret_cast<void*>(0x77));
  size_t from = system.calls.size();
  presenter->Present();
  EXPECT_EQ(Calls(from, {"wglGetCurrentDC", "wglSwapBuffers"}), std::vector<std::string>{"wglSwapBuffers(0x77)"});
  fake->currentContext = reinterpret_cast<void*>(0xC1);
  EXPECT_FALSE(presenter->CanPresent());
}

TEST_F(OpenGLPresenterTest, WithoutVertexArraysTheGamesClientArraysStayOutOfTheDraw) {
  gl::EntryPointer(gl::Entry::glGenVertexArrays) = nullptr;
  settings.RenderMode = 6;        // the left eye's rows, drawn without the game's arrays
  system.integers[0x8871] = {2};  // texture coordinate sets
  system.integers[0x8869] = {3};  // generic attributes
  ASSERT_TRUE(Create());
  size_t from = system.calls.size();
  presenter->Present();
  const std::vector<std::string> expected = {
      "glPushClientAttrib(0x2)",
      "glDisableClientState(0x8074)", "glDisableClientState(0x8075)", "glDisableClientState(0x8076)",
      "glDisableClientState(0x8077)", "glDisableClientState(0x8079)", "glDisableClientState(0x8457)",
      "glDisableClientState(0x845e)",
      "glClientActiveTexture(0x84c0)", "glDisableClientState(0x8078)",
      "glClientActiveTexture(0x84c1)", "glDisableClientState(0x8078)",
      "glDisableVertexAttribArray(0)", "glDisableVertexAttribArray(1)", "glDisableVertexAttribArray(2)",
      "glDrawArrays(5,0,4)",
      "glPopClientAttrib()",
  };
  EXPECT_EQ(Calls(from, {"glPushClientAttrib", "glDisableClientState", "glClientActiveTexture",
                         "glDisableVertexAttribArray", "glDrawArrays", "glPopClientAttrib"}),
            expected);
}

}  // namespace
}  // namespace sl
