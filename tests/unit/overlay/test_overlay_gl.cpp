// The overlay's OpenGL renderer and the way the UI gets into the eye images, against a fake
// that keeps the context's state: everything the game had set is back after the overlay drew.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "fakes/fake_overlay_gl.h"
#include "fakes/headless_imgui.h"
#include "overlay/gl_backend.h"
#include "overlay/info_windows.h"
#include "overlay/overlay.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

using testing::FakeGLState;
using testing::FakeOverlayGL;
using testing::HeadlessImGui;

class OverlayRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGlobalSettings(&settings);
    GetStereoState().renderWidth = 800;
    GetStereoState().renderHeight = 600;
    fake.SetBusyGameState();
    renderer.Init("#version 150");
  }
  void TearDown() override { SetGlobalSettings(nullptr); }
  // One frame with the statistics window, finished but not drawn.
  const ImDrawData* StatsFrame() {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    DrawRenderStats(true);
    ImGui::Render();
    return ImGui::GetDrawData();
  }

  WrapperSettings settings;
  HeadlessImGui ui{800, 600};
  FakeOverlayGL fake;
  OverlayRenderer renderer{fake.table};
};

TEST_F(OverlayRendererTest, GameStateIsExactlyBackAfterSetUpDrawAndLogo) {
  const FakeGLState game = fake.state;
  ASSERT_TRUE(renderer.NewFrame(2));
  EXPECT_EQ(fake.state, game) << "after the device objects were made";
  renderer.RenderDrawData(StatsFrame(), false);
  EXPECT_FALSE(fake.Calls({"draw("}).empty());
  EXPECT_EQ(fake.state, game) << "after the draw";
  renderer.RenderDrawData(ImGui::GetDrawData(), true);
  EXPECT_EQ(fake.state, game) << "after the flipped draw";
  EXPECT_NE(renderer.MakeLogoTexture(), 0u);
  EXPECT_EQ(fake.state, game) << "after the logo";
  // The vertex array of each draw is gone again.
  EXPECT_TRUE(fake.liveVertexArrays.empty());
  EXPECT_TRUE(fake.refused.empty()) << fake.refused.front();
  EXPECT_TRUE(fake.gameWrites.empty()) << fake.gameWrites.front();
}

// The game left rows, pixels and images skipped (and bytes swapped) at the swap: the font
// atlas and the logo still read exactly their own pixels, and the game's values come back.
TEST_F(OverlayRendererTest, UploadsIgnoreTheUnpackStateTheGameLeft) {
  const FakeGLState game = fake.state;
  ASSERT_TRUE(renderer.NewFrame(2));
  ASSERT_NE(renderer.MakeLogoTexture(), 0u);
  EXPECT_EQ(fake.Calls({"glTexImage2D"}).size(), 2u);
  EXPECT_TRUE(fake.overruns.empty()) << fake.overruns.front();
  EXPECT_EQ(fake.state, game);
}

// A frame with the welcome window (and its logo), finished but not drawn.
const ImDrawData* WelcomeFrame() {
  ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  bool open = true;
  DrawWelcome(open, true);
  ImGui::Render();
  return ImGui::GetDrawData();
}

std::set<unsigned> TexturesDrawn(const ImDrawData* data) {
  std::set<unsigned> textures;
  for (int n = 0; n < data->CmdListsCount; ++n)
    for (const ImDrawCmd& command : data->CmdLists[n]->CmdBuffer)
      textures.insert(static_cast<unsigned>(reinterpret_cast<intptr_t>(command.GetTexID())));
  return textures;
}

OverlayRenderer* g_logoSource = nullptr;

// The game replaced its context: the overlay's names belong to the old one, and in the new one
// the same numbers are the game's program, buffers and textures. The overlay makes its objects
// again there and writes nothing into the game's.
TEST_F(OverlayRendererTest, ANewContextGetsNewObjectsAndTheGamesAreLeftAlone) {
  ResetInfoWindowsForTesting();
  g_logoSource = &renderer;
  SetLogoTextureMaker([] { return g_logoSource->MakeLogoTexture(); });
  ASSERT_TRUE(renderer.NewFrame(2));
  renderer.RenderDrawData(WelcomeFrame(), false);
  ASSERT_EQ(TexturesDrawn(ImGui::GetDrawData()).size(), 2u) << "the font and the logo";

  fake.SwitchContext(reinterpret_cast<void*>(0xC1));
  fake.GameObjects(20);  // numbers 100 to 119: the ones the overlay used in the old context
  fake.SetBusyGameState();
  fake.state.values[0x8B8D] = {102};  // the game's program, the overlay's number before
  fake.state.values[0x8894] = {103};  // and its vertex buffer
  const FakeGLState game = fake.state;
  fake.calls.clear();

  ASSERT_TRUE(renderer.NewFrame(2));
  EXPECT_EQ(fake.Calls({"glDelete"}), std::vector<std::string>{}) << "the game's objects are not deleted";
  const ImDrawData* data = WelcomeFrame();
  renderer.RenderDrawData(data, false);
  EXPECT_FALSE(fake.Calls({"draw("}).empty());
  EXPECT_TRUE(fake.gameWrites.empty()) << fake.gameWrites.front();
  EXPECT_TRUE(fake.refused.empty()) << fake.refused.front();
  EXPECT_EQ(fake.state, game);
  const std::set<unsigned> drawn = TexturesDrawn(data);
  ASSERT_EQ(drawn.size(), 2u);
  for (unsigned texture : drawn) {
    EXPECT_EQ(fake.liveTextures.count(texture), 1u) << texture << " is of the new context";
    EXPECT_EQ(fake.gameNames.count(texture), 0u) << texture << " is the game's";
  }

  // The old context back (a game that switches between two): made again there too.
  fake.SwitchContext(reinterpret_cast<void*>(0xC0));
  fake.calls.clear();
  ASSERT_TRUE(renderer.NewFrame(2));
  renderer.RenderDrawData(WelcomeFrame(), false);
  EXPECT_TRUE(fake.refused.empty()) << fake.refused.front();
  EXPECT_TRUE(fake.gameWrites.empty()) << fake.gameWrites.front();
  SetLogoTextureMaker(nullptr);
  ResetInfoWindowsForTesting();
}

TEST_F(OverlayRendererTest, FontSizeFollowsRenderMode) {
  const std::pair<int, float> rows[] = {{0, 13}, {1, 24}, {2, 13}, {9, 13}, {99, 24}};
  for (const auto& [mode, size] : rows) {
    SCOPED_TRACE(mode);
    EXPECT_FLOAT_EQ(OverlayFontSize(mode), size);
    OverlayRenderer fresh(fake.table);
    fresh.Init("#version 150");
    ASSERT_TRUE(fresh.NewFrame(mode));
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ASSERT_EQ(atlas.Fonts.Size, 1);
    EXPECT_FLOAT_EQ(atlas.Fonts[0]->FontSize, size);
    // The atlas went up as RGBA.
    EXPECT_NE(fake.Calls({"glTexImage2D"}).back().find(",0x1908,"), std::string::npos);
    fresh.Shutdown();
  }
}

TEST_F(OverlayRendererTest, FlippedUIHasTheProjectionAndScissorUpsideDown) {
  ASSERT_TRUE(renderer.NewFrame(2));
  const ImDrawData* data = StatsFrame();
  renderer.RenderDrawData(data, false);
  const auto upright = fake.Calls({"projection", "draw("});
  fake.calls.clear();
  renderer.RenderDrawData(data, true);
  const auto flipped = fake.Calls({"projection", "draw("});
  ASSERT_EQ(upright.size(), flipped.size());
  EXPECT_EQ(upright[0], "projection y scale -0.00333333 offset 1");
  EXPECT_EQ(flipped[0], "projection y scale 0.00333333 offset -1");
  for (size_t i = 1; i < upright.size(); ++i) {
    int count = 0, target = 0, x = 0, y = 0, w = 0, h = 0, fx = 0, fy = 0, fw = 0, fh = 0;
    ASSERT_EQ(std::sscanf(upright[i].c_str(), "draw(%d) into %d scissor %d,%d,%d,%d", &count, &target, &x, &y, &w, &h), 6);
    ASSERT_EQ(std::sscanf(flipped[i].c_str(), "draw(%d) into %d scissor %d,%d,%d,%d", &count, &target, &fx, &fy, &fw, &fh), 6);
    EXPECT_EQ(fx, x);
    EXPECT_EQ(fw, w);
    EXPECT_EQ(fh, h);
    EXPECT_EQ(fy, 600 - y - h);  // measured from the top instead of the bottom
  }
}

TEST_F(OverlayRendererTest, ShutdownDeletesItsObjectsOnlyInTheirOwnContext) {
  ASSERT_TRUE(renderer.NewFrame(2));
  renderer.MakeLogoTexture();
  EXPECT_FALSE(fake.livePrograms.empty());
  renderer.Shutdown();
  EXPECT_TRUE(fake.livePrograms.empty());
  EXPECT_TRUE(fake.liveBuffers.empty());
  EXPECT_TRUE(fake.liveTextures.empty());

  ASSERT_TRUE(renderer.NewFrame(2));
  fake.context = reinterpret_cast<void*>(0xC1);  // the game replaced its context
  fake.calls.clear();
  renderer.Shutdown();
  EXPECT_TRUE(fake.Calls({"glDelete"}).empty());
  EXPECT_FALSE(renderer.HasDeviceObjects());
}

TEST_F(OverlayRendererTest, AProgramThatDoesNotCompileDrawsNothingAndIsNotRetried) {
  fake.failCompile = true;
  EXPECT_FALSE(renderer.NewFrame(2));
  EXPECT_FALSE(renderer.NewFrame(2));
  renderer.RenderDrawData(StatsFrame(), false);
  EXPECT_TRUE(fake.Calls({"draw("}).empty());
  EXPECT_TRUE(fake.livePrograms.empty());
}

// Every combination of the two flags draws straight into each eye, with no copy of it; the flags
// only turn the projection. The pictures are those the flip through the post-process image gave
// (the eye flipped into it, the UI drawn, flipped back): upright on the screen with
// FlipImageVertically alone.
TEST_F(OverlayRendererTest, EyesGetTheUIStraightWithTheFlipInTheProjection) {
  ASSERT_TRUE(renderer.NewFrame(2));
  const ImDrawData* data = StatsFrame();
  const EyeTargets eyes{{1, 0, 0, 800, 600, true}, {2, 0, 0, 800, 600, true}};
  const std::string upright = "projection y scale -0.00333333 offset 1";
  const std::string flipped = "projection y scale 0.00333333 offset -1";
  const struct {
    bool flipImage, flipUI;
    std::string projection;  // into eye images stored upside down
  } rows[] = {
      {false, false, upright},
      {true, false, flipped},
      {false, true, upright},
      {true, true, upright},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << "FlipImageVertically " << row.flipImage << " FlipUIVertically " << row.flipUI);
    fake.calls.clear();
    PutOverlayIntoEyes(fake.table, renderer, data, eyes, row.flipImage, row.flipUI);
    std::vector<std::string> steps;
    for (const std::string& call : fake.Calls({"glBindFramebuffer", "blit", "draw("})) {
      if (call.rfind("draw(", 0) == 0) {
        const std::string target = "draw into " + call.substr(call.find(" into ") + 6, 1);
        if (steps.empty() || steps.back() != target) steps.push_back(target);
      } else {
        steps.push_back(call);
      }
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"glBindFramebuffer(0x8d40,1)", "draw into 1",
                                               "glBindFramebuffer(0x8d40,2)", "draw into 2"}));
    EXPECT_EQ(fake.Calls({"projection"}), (std::vector<std::string>{row.projection, row.projection}));
  }
}

// Eyes kept upright at half size in their places of one output image (side by side): each gets
// the UI inside its own half, the projection turned the other way, and the same draws at the
// same place within its half.
TEST_F(OverlayRendererTest, EyesInTheirPlacesGetTheUIInsideTheirHalf) {
  ASSERT_TRUE(renderer.NewFrame(2));
  const ImDrawData* data = StatsFrame();
  const EyeTargets eyes{{3, 0, 0, 400, 600, false}, {3, 400, 0, 400, 600, false}};
  fake.calls.clear();
  PutOverlayIntoEyes(fake.table, renderer, data, eyes, true, false);
  EXPECT_EQ(fake.Calls({"projection"}).front(), "projection y scale -0.00333333 offset 1");
  EXPECT_TRUE(fake.Calls({"blit"}).empty());
  std::vector<std::vector<int>> halves[2];
  int half = -1;
  for (const std::string& call : fake.Calls({"glBindFramebuffer", "draw("})) {
    if (call.rfind("glBindFramebuffer", 0) == 0) {
      ++half;
      continue;
    }
    ASSERT_GE(half, 0);
    int count = 0, into = 0, x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(call.c_str(), "draw(%d) into %d scissor %d,%d,%d,%d", &count, &into, &x, &y, &w, &h), 6);
    EXPECT_EQ(into, 3);
    halves[half].push_back({count, x - 400 * half, y, w, h});
  }
  ASSERT_EQ(half, 1);
  ASSERT_FALSE(halves[0].empty());
  EXPECT_EQ(halves[0], halves[1]);
  for (const std::vector<int>& draw : halves[0]) {
    EXPECT_GE(draw[1], 0);
    EXPECT_LE(draw[1] + draw[3], 400) << "a scissor box reaches past the left half";
  }
}

// With every window hidden the eyes are left alone.
TEST_F(OverlayRendererTest, NothingToDrawTouchesNoEye) {
  ASSERT_TRUE(renderer.NewFrame(2));
  ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  ImGui::Render();
  const EyeTargets eyes{{1, 0, 0, 800, 600, true}, {2, 0, 0, 800, 600, true}};
  for (bool flip : {false, true}) {
    fake.calls.clear();
    PutOverlayIntoEyes(fake.table, renderer, ImGui::GetDrawData(), eyes, flip, false);
    EXPECT_TRUE(fake.Calls({"glBindFramebuffer", "blit", "draw("}).empty()) << flip;
  }
}

}  // namespace
}  // namespace sl
