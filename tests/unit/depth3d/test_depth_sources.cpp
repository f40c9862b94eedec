// Which depth image becomes the Depth3D source, driven through the attachment inspection with
// a fake driver that reports sizes and formats.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "depth3d/depth3d_effect.h"
#include "depth3d/depth_sources.h"
#include "fakes/fake_depth3d_gl.h"
#include "fakes/fake_system_gl.h"
#include "fakes/temp_folder.h"
#include "gl/state_block.h"
#include "settings/settings.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

// The attachment and format names match what the log test prints: k24 appears as
// GL_DEPTH_COMPONENT24 and kD24S8 as GL_DEPTH24_STENCIL8. kW by kH is the render size SetUp puts
// in the stereo state, which the size rule compares against.
constexpr unsigned kDepth = 0x8D00, kColor0 = 0x8CE0, kDepthStencil = 0x821A;
constexpr int32_t k24 = 0x81A6, k32F = 0x8CAC, kD24S8 = 0x88F0, kD32FS8 = 0x8CAD, kUnsizedDS = 0x84F9;
constexpr int32_t kW = 640, kH = 360;

// One attachment the game makes: whether it is a renderbuffer, the attachment point, the object
// name, and the size and format the fake driver reports for that name.
struct Attach {
  bool renderbuffer;
  unsigned attachment;
  unsigned name;
  int32_t width, height, format;
};
// Tex and Rb default to a fitting 640 by 360 k24 depth attachment, so a case spells out only what
// differs; Tex(5, 320, 200), for example, is a wrong-size texture.
Attach Tex(unsigned name, int32_t w = kW, int32_t h = kH, int32_t format = k24, unsigned attachment = kDepth) {
  return {false, attachment, name, w, h, format};
}
Attach Rb(unsigned name, int32_t w = kW, int32_t h = kH, int32_t format = k24, unsigned attachment = kDepth) {
  return {true, attachment, name, w, h, format};
}

// A default Rules has 3DPostEffect on, type and index 0 and expected format 0; with format 0,
// every depth format in the cases is accepted.
struct Rules {
  bool postEffect = true;
  int32_t mapType = 0, mapIndex = 0, expectedFormat = 0;
  unsigned pinnedTexture = 0;  // applied in the depth editor before the attachments
};

// texture and renderbuffer are the selected names, 0 for none. formatLines counts inspections that
// logged: a new object or a changed size adds one, and an unchanged re-attach adds none.
struct Case {
  const char* name;
  Rules rules;
  std::vector<Attach> steps;
  unsigned texture, renderbuffer;
  bool fromRenderbuffer;
  int formatLines;  // "DepthBufferInternalFormat:" lines in the log
};

// Reading one row: in the DepthMapIndex case, texture 7 is pinned despite being 100 by 50 and the
// later Tex(8) does not displace it. Rb(9) fails the size rule, and Rb(10) is chosen and, as the
// latest attachment, makes the renderbuffer the source. Each of the five distinct objects logs one
// format line.
const Case kCases[] = {
    {"matching texture is chosen", {}, {Tex(5)}, 5, 0, false, 1},
    {"detach and colour attachments change nothing", {},
     {Tex(0), Tex(6, kW, kH, k24, kColor0), Rb(0), Rb(8, kW, kH, k24, kColor0)}, 0, 0, false, 0},
    {"packed depth/stencil texture on the depth/stencil attachment is chosen", {},
     {Tex(7, kW, kH, kD24S8, kDepthStencil)}, 7, 0, false, 1},
    {"unsized depth/stencil renderbuffer on the depth/stencil attachment is chosen", {},
     {Rb(9, kW, kH, kUnsizedDS, kDepthStencil)}, 0, 9, true, 1},
    {"32-bit float depth/stencil renderbuffer is chosen", {}, {Rb(9, kW, kH, kD32FS8, kDepthStencil)}, 0, 9, true, 1},
    {"unchanged re-attach logs nothing", {}, {Tex(5), Tex(5), Tex(5)}, 5, 0, false, 1},
    {"size change logs again and keeps the selection", {}, {Tex(5), Tex(5, 320, 200)}, 5, 0, false, 2},
    {"wrong size is recorded, not chosen", {}, {Tex(5, 320, 200)}, 0, 0, false, 1},
    {"latest matching texture wins", {}, {Tex(5), Tex(6)}, 6, 0, false, 2},
    {"3DPostEffect off: textures ignored, renderbuffers recorded and chosen", {false},
     {Tex(5), Rb(9)}, 0, 9, true, 1},
    {"format mismatch chooses nothing", {true, 0, 0, kD24S8}, {Tex(5, kW, kH, k32F), Rb(9, kW, kH, k32F)},
     0, 0, false, 2},
    {"expected format accepts its own", {true, 0, 0, k32F}, {Tex(5, kW, kH, k32F)}, 5, 0, false, 1},
    {"Texture + DepthMapIndex pins one texture at any size; renderbuffers keep the size rule",
     {true, 1, 7}, {Tex(5), Tex(7, 100, 50), Tex(8), Rb(9, 100, 50), Rb(10)}, 7, 10, true, 5},
    {"Renderbuffer type lifts the size rule for renderbuffers only", {true, 2},
     {Rb(9, 100, 50), Tex(5, 100, 50)}, 0, 9, true, 2},
    {"source follows the latest attachment of either kind", {}, {Tex(5), Rb(9), Tex(6)}, 6, 9, false, 3},
    {"editor's pin stops textures, not renderbuffers", {true, 0, 0, 0, 42}, {Tex(5), Rb(9)}, 42, 9, true, 2},
};

class DepthFixture : public ::testing::Test {
 protected:
  // Effect and GL state are reset at both ends so selections and the log never carry over;
  // TearDown clears the settings pointer because the settings member dies with the fixture.
  void SetUp() override {
    ResetDepth3DEffectForTesting();
    FreeGLStateBlock();
    settings.DevMode = true;
    SetGlobalSettings(&settings);
    // The expected size for the size rule; while it is 0, nothing is chosen, as the reselection
    // tests show.
    GetStereoState().renderWidth = kW;
    GetStereoState().renderHeight = kH;
  }
  void TearDown() override {
    SetGlobalSettings(nullptr);
    ResetDepth3DEffectForTesting();
    FreeGLStateBlock();
    GetStereoState().renderWidth = GetStereoState().renderHeight = 0;
  }
  // Each search starts one past the previous hit, so overlapping matches count separately.
  int LogCount(const std::string& text) {
    std::string log = folder.Read("Stereoloom.log");
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  testing::TempGameFolder folder;
  testing::FakeSystemGL system;
  testing::FakeDepth3DGL gl;
  WrapperSettings settings;
};

class DepthSourcesTest : public DepthFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(DepthSourcesTest, Selection) {
  const Case& c = GetParam();
  // All rules go into settings before any inspection, because each inspection decides as the
  // attachment is made.
  settings._3DPostEffect = c.rules.postEffect;
  settings.DepthMapType = c.rules.mapType;
  settings.DepthMapIndex = c.rules.mapIndex;
  settings.DepthBufferInternalFormat = c.rules.expectedFormat;
  // The editor's pin comes before the attachments, so they meet a texture already chosen.
  if (c.rules.pinnedTexture) ApplyDepthSource(c.rules.pinnedTexture, k24, false);
  for (const Attach& a : c.steps) {
    // The fourth field is the type; 0x1405 is logged as GL_UNSIGNED_INT, as the log test below
    // shows.
    DepthObjectInfo info{a.width, a.height, a.format, 0x1405};
    if (a.renderbuffer) {
      // The fake driver answers queries from these maps, so the entry must exist before the
      // inspect call reads it.
      gl.renderbuffers[a.name] = info;
      InspectDepthRenderbuffer(a.attachment, a.name, false);
    } else {
      gl.textures[a.name] = info;
      InspectDepthTexture(a.attachment, a.name);
    }
  }
  const Depth3DEffect& effect = GetDepth3DEffect();
  const Post3DStruct empty;
  // post can be null when nothing created it; a default Post3DStruct then reads as no selection,
  // with zero names and false.
  const Post3DStruct& post = effect.post ? *effect.post : empty;
  EXPECT_EQ(post.selectedTexture, c.texture);
  EXPECT_EQ(post.selectedRenderbuffer, c.renderbuffer);
  EXPECT_EQ(post.sourceIsRenderbuffer, c.fromRenderbuffer);
  EXPECT_EQ(LogCount("DepthBufferInternalFormat:"), c.formatLines);
}

INSTANTIATE_TEST_SUITE_P(Rules, DepthSourcesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           // Test names may contain only letters, digits and underscores, so
                           // "latest matching texture wins" becomes latest_matching_texture_wins;
                           // the cast keeps isalnum defined for negative chars.
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

using DepthLogTest = DepthFixture;

// Texture 5 fits in both size and format, so it logs its format, type and ID and then both match
// lines. Texture 6's unknown format 0x1234 and type 0x7777 are printed in decimal as 4660 and
// 30583.
TEST_F(DepthLogTest, TextureLinesNameFormatTypeAndId) {
  settings._3DPostEffect = true;
  gl.textures[5] = {kW, kH, k24, 0x1405};
  gl.textures[6] = {kW, kH, 0x1234, 0x7777};
  InspectDepthTexture(kDepth, 5);
  InspectDepthTexture(kDepth, 6);
  EXPECT_NE(folder.Read("Stereoloom.log").find("DepthBufferInternalFormat: GL_DEPTH_COMPONENT24. W: 640, H: 360\n"
                                               "DepthBufferType: GL_UNSIGNED_INT\n"
                                               "texture ID: 5\n\n"
                                               "Found a depth texture with matching dimensions\n"
                                               "Found matching depth texture\n"
                                               "texture ID: 5\n\n"),
            std::string::npos);
  EXPECT_NE(folder.Read("Stereoloom.log").find("Unknown format: 4660. W: 640, H: 360\nUnknown type: 30583\n"),
            std::string::npos);
}

TEST_F(DepthLogTest, RenderbufferLinesAndTheGamesBindingPutBack) {
  gl.renderbuffers[9] = {kW, kH, kD24S8, 0};
  gl.gameRenderbufferBinding = 3;
  // The EXT inspection binds 9 to query it and then rebinds the game's 3, all through the EXT
  // function; a core glBindRenderbuffer call fails the last check.
  InspectDepthRenderbuffer(kDepth, 9, true);
  EXPECT_NE(folder.Read("Stereoloom.log").find("Found a depth renderbuffer\n"
                                               "DepthBufferInternalFormat: GL_DEPTH24_STENCIL8. W: 640, H: 360\n"
                                               "Renderbuffer ID: 9\n\n"
                                               "Found matching depth renderbuffer\n"),
            std::string::npos);
  // The EXT entry point queries through the EXT functions, and the game's binding returns.
  std::vector<std::string> binds;
  // rfind with position 0 is a prefix test.
  for (const std::string& call : gl.calls)
    if (call.rfind("glBindRenderbufferEXT(", 0) == 0) binds.push_back(call);
  EXPECT_EQ(binds, (std::vector<std::string>{"glBindRenderbufferEXT(36161,9)", "glBindRenderbufferEXT(36161,3)"}));
  EXPECT_EQ(gl.Count("glBindRenderbuffer("), 0);
}

// Attached once before the first frame, made anew under new names after a resize, deleted:
// the choice is made again from the table each time the expected size changes or the chosen
// object goes, not only when something is attached.
TEST_F(DepthFixture, ChoiceMadeAgainWhenTheSizeChangesOrTheChosenObjectGoes) {
  settings._3DPostEffect = true;
  // With render size 0, the inspection records texture 5 but cannot choose it.
  GetStereoState().renderWidth = GetStereoState().renderHeight = 0;  // before the first swap
  gl.textures[5] = {kW, kH, k24, 0x1405};
  InspectDepthTexture(kDepth, 5);
  Depth3DEffect& effect = GetDepth3DEffect();
  Post3DStruct& post = *effect.post;
  EXPECT_EQ(post.selectedTexture, 0u);  // no expected size yet
  // Any name missing from the fake's deleted set counts as alive; the bool argument is ignored.
  auto exists = [&](uint32_t name, bool) { return !gl.deleted.count(name); };

  GetStereoState().renderWidth = kW;  // the first swap made the presenter
  GetStereoState().renderHeight = kH;
  // The new size is taken first; the reselection then returns true because the selection moved
  // from 0 to 5, and false on the repeat because nothing changed.
  effect.TakeRenderSize();
  EXPECT_TRUE(ReselectDepthSource(post, false, settings, exists));
  EXPECT_EQ(post.selectedTexture, 5u);
  EXPECT_FALSE(ReselectDepthSource(post, false, settings, exists));  // still fits: stays

  // The game resizes: a new framebuffer with a new depth renderbuffer of the new size, attached
  // once, before the presenter is made again at that size.
  gl.renderbuffers[11] = {800, 600, kUnsizedDS, 0};
  // 11 is 800 by 600 while the expected size is still 640 by 360, so it is only recorded.
  InspectDepthRenderbuffer(kDepthStencil, 11, false);
  EXPECT_EQ(post.selectedRenderbuffer, 0u);
  gl.deleted.insert(5);
  GetStereoState().renderWidth = 800;
  GetStereoState().renderHeight = 600;
  effect.TakeRenderSize();
  // Texture 5 is gone and 11 fits the new size, so the source moves to the renderbuffer.
  EXPECT_TRUE(ReselectDepthSource(post, false, settings, exists));
  EXPECT_TRUE(post.sourceIsRenderbuffer);
  EXPECT_EQ(post.selectedRenderbuffer, 11u);

  // The chosen one goes and nothing else fits: let go, so the window's depth can stand in.
  gl.deleted.insert(11);
  // Nothing fitting is left, so the selection drops to 0, and that still counts as a change.
  EXPECT_TRUE(ReselectDepthSource(post, false, settings, exists));
  EXPECT_EQ(post.selectedRenderbuffer, 0u);
}

TEST_F(DepthFixture, MostRecentlyAttachedFittingCandidateWinsAReselection) {
  settings._3DPostEffect = true;
  GetStereoState().renderWidth = GetStereoState().renderHeight = 0;
  for (unsigned name : {4u, 5u, 6u}) gl.textures[name] = {kW, kH, k24, 0x1405};
  // By first sight the table order is 4, 5, 6, but re-attaching 5 makes it the latest, and the
  // reselection follows recency rather than table order.
  for (unsigned name : {4u, 5u, 6u, 5u}) InspectDepthTexture(kDepth, name);  // 5 attached last
  GetStereoState().renderWidth = kW;
  GetStereoState().renderHeight = kH;
  GetDepth3DEffect().TakeRenderSize();
  ReselectDepthSource(*GetDepth3DEffect().post, false, settings, [](uint32_t, bool) { return true; });
  EXPECT_EQ(GetDepth3DEffect().post->selectedTexture, 5u);
}

// Shadow maps and multisampled targets: each inspected through its own target, with the
// game's binding of that target put back and no error left in the game's error state.
struct TargetCase {
  const char* name;
  unsigned target;    // the texture's own target
  unsigned textarget; // what the game passes to glFramebufferTexture2D (0: glFramebufferTexture)
  int32_t samples;
  bool usable;        // chosen by the passes (sampled or copied)
};
// Only the cube-map face and the array layer are recorded but not chosen; multisample and plain 2D
// textures are chosen with or without a textarget.
const TargetCase kTargetCases[] = {
    {"cube_map_face", 0x8513, 0x851A, 0, false},
    {"multisample", 0x9100, 0x9100, 4, true},
    {"array_layer_without_textarget", 0x8C1A, 0, 0, false},
    {"multisample_without_textarget", 0x9100, 0, 4, true},
    {"plain_2d", 0x0DE1, 0x0DE1, 0, true},
};
class InspectionTargetTest : public DepthFixture, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(InspectionTargetTest, QueriedThroughItsOwnTargetLeavingNoErrorAndTheBindingsAsTheyWere) {
  const TargetCase& c = GetParam();
  settings._3DPostEffect = true;
  DepthObjectInfo info{kW, kH, kD24S8, 0x1405};
  info.target = c.target;
  info.samples = c.samples;
  gl.textures[20] = info;
  // Texture 3 is bound on 20's own target so the test can check that inspecting 20 puts 3 back.
  gl.textures[3] = DepthObjectInfo{};  // the game's own texture, bound where 20 gets bound
  gl.textures[3].target = c.target;
  const unsigned bindTarget = c.target;
  gl.boundTextures[bindTarget] = 3;
  // Distinct read and draw framebuffer names show whether each binding came back.
  gl.readFramebuffer = 12;
  gl.drawFramebuffer = 11;
  InspectDepthTexture(kDepth, 20, c.textarget, 0x8D40);

  // Prints the first leftover error in hex; the conditional avoids indexing an empty vector.
  EXPECT_TRUE(gl.errors.empty()) << "GL error left: 0x" << std::hex << (gl.errors.empty() ? 0 : gl.errors[0]);
  EXPECT_EQ(gl.boundTextures[bindTarget], 3u);
  EXPECT_EQ(gl.readFramebuffer, 12u);
  EXPECT_EQ(gl.drawFramebuffer, 11u);
  // Every case is recorded with its real size, format and sample count, even when it is not
  // chosen.
  const DepthCandidate* recorded = DepthCandidates().Find(20);
  ASSERT_NE(recorded, nullptr);
  EXPECT_EQ(recorded->width, kW);
  EXPECT_EQ(recorded->height, kH);
  EXPECT_EQ(recorded->internalFormat, kD24S8);
  EXPECT_EQ(recorded->samples, c.samples);
  EXPECT_EQ(GetDepth3DEffect().post->selectedTexture, c.usable ? 20u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Targets, InspectionTargetTest, ::testing::ValuesIn(kTargetCases),
                         [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

TEST(SizedDepthFormat, UnsizedFormatsStandForTheirSizedOnes) {
  const std::pair<int32_t, int32_t> cases[] = {{0x1902, k24}, {kUnsizedDS, kD24S8}, {k24, k24},
                                               {k32F, k32F},  {kD24S8, kD24S8},      {kD32FS8, kD32FS8}};
  // Unsized inputs map to their sized forms, e.g. kUnsizedDS to kD24S8; sized inputs come back
  // unchanged.
  for (const auto& [given, sized] : cases) EXPECT_EQ(SizedDepthFormat(given), sized) << given;
}

TEST(DepthCandidateTable, KeepsFirstSightOrderAndRejectsZeroes) {
  DepthCandidateTable table;
  // Record returns true for a new entry or a changed value, and false for a name, width or format
  // of 0 or for a repeat.
  EXPECT_TRUE(table.Record(7, 10, 10, k24, false));
  EXPECT_TRUE(table.Record(3, 10, 10, k24, true));
  EXPECT_FALSE(table.Record(0, 10, 10, k24, false));
  EXPECT_FALSE(table.Record(4, 0, 10, k24, false));
  EXPECT_FALSE(table.Record(4, 10, 10, 0, false));
  EXPECT_FALSE(table.Record(7, 10, 10, k24, true));  // same values: isRenderbuffer not compared
  // A width change updates entry 7 in place, so it keeps its first-sight position ahead of 3.
  EXPECT_TRUE(table.Record(7, 20, 10, k24, true));
  ASSERT_EQ(table.Entries().size(), 2u);
  EXPECT_EQ(table.Entries()[0].first, 7u);
  EXPECT_EQ(table.Entries()[0].second.width, 20);
  EXPECT_FALSE(table.Entries()[0].second.isRenderbuffer);  // not updated either
  EXPECT_EQ(table.Entries()[1].first, 3u);
}

}  // namespace
}  // namespace sl
