/*
 * Tests GLStateBlock and GLStateSubset against a fake system OpenGL. The fake records each call as
 * a formatted string in gl.calls and answers queries from its integers, unitIntegers, enabled and
 * booleans tables. The fixture fills the interception slots with the fake's functions, and tests
 * null single slots to show that a call reached through an empty slot is skipped while the rest
 * still run. Restore is checked call by call against a fixed order, and Capture is checked by
 * restoring what it read and comparing that with restoring a hand-built block. The last tests
 * cover GetGLStateBlock's one-time extension loader, its log lines and FreeGLStateBlock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "loader_fixture.h"

namespace sl {
namespace {

using testing::FakeSystemGL;
using testing::LoaderTest;

// Adds slot set-up, call-log queries and a fully populated sample block to LoaderTest, whose gl
// fake, settings and log the tests use.
class StateBlockTest : public LoaderTest {
 protected:
  // The game asked for all eight functions the block reaches through the interception slots.
  void SaveAllSlots() {
    Save(gl::Entry::glBindVertexArray, "glBindVertexArray");
    Save(gl::Entry::glBindBuffer, "glBindBuffer");
    Save(gl::Entry::glUseProgram, "glUseProgram");
    Save(gl::Entry::glActiveTexture, "glActiveTexture");
    Save(gl::Entry::glBindSampler, "glBindSampler");
    Save(gl::Entry::glBlendEquationSeparate, "glBlendEquationSeparate");
    Save(gl::Entry::glBindFramebuffer, "glBindFramebuffer");
    Save(gl::Entry::glDrawBuffers, "glDrawBuffers");
  }
  // Writes the fake's function for the name straight into the slot, as if the game had requested
  // it; tests undo one by writing nullptr to the same EntryPointer.
  static void Save(gl::Entry slot, const char* name) { gl::EntryPointer(slot) = FakeSystemGL::ExtensionFunction(name); }

  // Needs an exact match of the whole formatted call, arguments included, such as
  // "glScissor(10,20,30,40)".
  bool Called(const std::string& call) const {
    return std::find(gl.calls.begin(), gl.calls.end(), call) != gl.calls.end();
  }
  // rfind with position 0 can only match at the start, so this is a starts-with test:
  // "glBindBuffer" matches every target and value, and "glDrawBuffer" also matches
  // "glDrawBuffers".
  bool CalledAnything(const std::string& prefix) const {
    return std::any_of(gl.calls.begin(), gl.calls.end(),
                       [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
  }

  // Every field gets a distinct value so each item's restore call can be told apart in the log;
  // textures and samplers follow 100 + i and 200 + i per unit, and only drawBuffers[0] is set,
  // which makes Restore choose the single-buffer call.
  static GLStateBlock SampleBlock() {
    GLStateBlock b;
    b.vertexArray = 3;
    b.arrayBuffer = 4;
    b.uniformBuffer = 5;
    b.program = 6;
    for (int i = 0; i < GLStateBlock::kTextureUnits; ++i) {
      b.textures[i] = 100 + i;
      b.samplers[i] = 200 + i;
    }
    // Unit 2 in the 0x84C0 + i numbering the unit loop uses, so after the per-unit sweep Restore
    // must return to it; the log shows glActiveTexture(0x84c2) after the last unit.
    b.activeTexture = 0x84C2;
    int viewport[4] = {0, 0, 1920, 1080};
    int scissor[4] = {10, 20, 30, 40};
    std::copy(viewport, viewport + 4, b.viewport);
    std::copy(scissor, scissor + 4, b.scissorBox);
    b.scissorTest = 1;
    b.blendSource = 0x0302;
    b.blendDestination = 0x0303;
    b.blendEquationColor = 0x8006;
    b.blendEquationAlpha = 0x8007;
    b.depthTest = 0;
    b.depthWriteMask = 1;
    b.depthFunction = 0x0203;
    b.stencilTest = 1;
    b.stencilReference = 7;
    b.stencilFunction = 0x0202;
    b.stencilFail = 0x1E00;
    b.stencilDepthFail = 0x1E01;
    b.stencilDepthPass = 0x1E02;
    b.stencilValueMask = 0xFF;
    b.stencilWriteMask = 0x0F;
    b.polygonMode = 0x1B01;
    b.frontFace = 0x0900;
    b.cullFace = 1;
    b.cullFaceMode = 0x0405;
    b.drawFramebuffer = 9;
    b.framebufferSrgb = 0;
    b.colorWriteMask[0] = 1;
    b.colorWriteMask[1] = 0;
    b.colorWriteMask[2] = 1;
    b.colorWriteMask[3] = 0;
    b.drawBuffers[0] = 0x0405;
    return b;
  }
};

// The expected log is the bindings, then for each unit i activate, bind texture, bind sampler,
// e.g. for i = 1 "glActiveTexture(0x84c1)", "glBindTexture(0xde1,101)", "glBindSampler(1,201)",
// then the fixed states; comparing whole vectors fails on any added, dropped or reordered call.
TEST_F(StateBlockTest, RestoreSetsEveryItemBackInOrder) {
  SaveAllSlots();
  GLStateBlock block = SampleBlock();

  block.Restore();

  std::vector<std::string> expected = {"glBindVertexArray(3)", "glBindBuffer(0x8892,4)", "glBindBuffer(0x8a11,5)",
                                       "glUseProgram(6)"};
  for (int i = 0; i < GLStateBlock::kTextureUnits; ++i) {
    char unit[32];
    // %#x prints lower-case hex with a 0x prefix, the fake's own format, so unit 3 gives
    // "glActiveTexture(0x84c3)".
    std::snprintf(unit, sizeof unit, "glActiveTexture(%#x)", 0x84C0 + i);
    expected.push_back(unit);
    expected.push_back("glBindTexture(0xde1," + std::to_string(100 + i) + ")");
    expected.push_back("glBindSampler(" + std::to_string(i) + "," + std::to_string(200 + i) + ")");
  }
  // Flags stored as 1 come back as glEnable and those stored as 0 as glDisable; glStencilFunc
  // takes stencilValueMask as its third argument while glStencilMask takes stencilWriteMask.
  const std::vector<std::string> rest = {
      "glActiveTexture(0x84c2)",
      "glViewport(0,0,1920,1080)",
      "glScissor(10,20,30,40)",
      "glEnable(0xc11)",
      "glBlendFunc(0x302,0x303)",
      "glBlendEquationSeparate(0x8006,0x8007)",
      "glDisable(0xb71)",
      "glDepthMask(1)",
      "glDepthFunc(0x203)",
      "glEnable(0xb90)",
      "glStencilFunc(0x202,7,0xff)",
      "glStencilOp(0x1e00,0x1e01,0x1e02)",
      "glStencilMask(0xf)",
      "glPolygonMode(0x408,0x1b01)",
      "glFrontFace(0x900)",
      "glEnable(0xb44)",
      "glCullFace(0x405)",
      "glBindFramebuffer(0x8d40,9)",  // the draw binding goes back to both targets
      "glDisable(0x8db9)",
      "glColorMask(1,0,1,0)",
      "glDrawBuffer(0x405)",
  };
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(gl.calls, expected);
}

// Even with DisableScissorClipping set, Restore still puts the saved scissor box back.
TEST_F(StateBlockTest, RestoreIgnoresScissorSuppression) {
  settings.DisableScissorClipping = true;
  SaveAllSlots();
  SampleBlock().Restore();
  EXPECT_TRUE(Called("glScissor(10,20,30,40)"));
}

// Each row refills every slot and then empties one, so only that function is missing; the final
// glDrawBuffer shows Restore went on past the skipped item instead of stopping.
TEST_F(StateBlockTest, FunctionsTheGameNeverAskedForAreSkipped) {
  struct Row {
    gl::Entry missing;
    const char* call;  // prefix of the calls that must not happen
  };
  const Row rows[] = {{gl::Entry::glBindSampler, "glBindSampler"},
                      {gl::Entry::glBlendEquationSeparate, "glBlendEquationSeparate"},
                      {gl::Entry::glBindVertexArray, "glBindVertexArray"},
                      {gl::Entry::glBindBuffer, "glBindBuffer"},
                      {gl::Entry::glUseProgram, "glUseProgram"},
                      {gl::Entry::glBindFramebuffer, "glBindFramebuffer"}};
  for (const Row& row : rows) {
    SaveAllSlots();
    gl::EntryPointer(row.missing) = nullptr;
    // Cleared after the slot changes so only this row's Restore is inspected.
    gl.calls.clear();
    SampleBlock().Restore();
    EXPECT_FALSE(CalledAnything(row.call)) << row.call;
    EXPECT_EQ(gl.calls.back(), "glDrawBuffer(0x405)") << row.call;  // the rest still ran
  }
}

// With no way to select a unit, Capture and Restore both leave out the whole per-unit part: no
// texture or sampler is read or bound, and the per-unit query 0x8069, answered per unit in the
// capture test, is never made.
TEST_F(StateBlockTest, WithoutGlActiveTextureNoUnitIsTouched) {
  SaveAllSlots();
  gl::EntryPointer(gl::Entry::glActiveTexture) = nullptr;
  GLStateBlock block = SampleBlock();
  block.Capture();
  block.Restore();
  EXPECT_FALSE(CalledAnything("glActiveTexture"));
  EXPECT_FALSE(CalledAnything("glBindTexture"));
  EXPECT_FALSE(CalledAnything("glBindSampler"));
  EXPECT_FALSE(Called("glGetIntegerv(0x8069)"));
}

// Only buffer 0 set gives glDrawBuffer with it; any further non-zero entry, even index 7 alone,
// gives glDrawBuffers with all eight entries, zeros included; without the glDrawBuffers slot a
// multi-buffer block gets neither call and the log ends at glColorMask.
TEST_F(StateBlockTest, DrawBufferZeroAloneUsesGlDrawBuffer) {
  struct Row {
    std::vector<int> drawBuffers;
    bool drawBuffersResolved;
    const char* expectedLast;  // null: neither draw-buffer call
  };
  const Row rows[] = {
      {{0x0405}, true, "glDrawBuffer(0x405)"},
      {{0x8CE0, 0x8CE1}, true, "glDrawBuffers(8,[0x8ce0,0x8ce1,0,0,0,0,0,0])"},
      {{0x8CE0, 0, 0, 0, 0, 0, 0, 0x8CE7}, true, "glDrawBuffers(8,[0x8ce0,0,0,0,0,0,0,0x8ce7])"},
      {{0x8CE0, 0x8CE1}, false, nullptr},
  };
  for (const Row& row : rows) {
    SaveAllSlots();
    if (!row.drawBuffersResolved) gl::EntryPointer(gl::Entry::glDrawBuffers) = nullptr;
    GLStateBlock block = SampleBlock();
    // Zeroed first because SampleBlock sets drawBuffers[0] and a row may list fewer than eight
    // entries.
    std::fill(block.drawBuffers, block.drawBuffers + GLStateBlock::kDrawBuffers, 0);
    std::copy(row.drawBuffers.begin(), row.drawBuffers.end(), block.drawBuffers);
    gl.calls.clear();
    block.Restore();
    if (row.expectedLast) {
      EXPECT_EQ(gl.calls.back(), row.expectedLast);
    } else {
      EXPECT_EQ(gl.calls.back(), "glColorMask(1,0,1,0)");
    }
    // Exactly one draw-buffer call of either kind, or none; the prefix counts both names.
    EXPECT_EQ(std::count_if(gl.calls.begin(), gl.calls.end(),
                            [](const std::string& c) { return c.rfind("glDrawBuffer", 0) == 0; }),
              row.expectedLast ? 1 : 0);
  }
}

// The fake answers each query with SampleBlock's values, so restoring the captured block must log
// exactly what restoring SampleBlock logs; the polygon mode query returns front and back, and only
// the first is kept, as the 0x1B01 check shows.
TEST_F(StateBlockTest, CaptureReadsTheStateTheRestoreSetsBack) {
  SaveAllSlots();
  gl.integers = {{0x85B5, {3}},      {0x8894, {4}},      {0x8A28, {5}},      {0x8B8D, {6}},
                 {0x84E0, {0x84C2}}, {0x0BA2, {0, 0, 1920, 1080}},       {0x0C10, {10, 20, 30, 40}},
                 {0x0BE1, {0x0302}}, {0x0BE0, {0x0303}}, {0x8009, {0x8006}}, {0x883D, {0x8007}},
                 {0x0B74, {0x0203}}, {0x0B97, {7}},      {0x0B92, {0x0202}}, {0x0B94, {0x1E00}},
                 {0x0B95, {0x1E01}}, {0x0B96, {0x1E02}}, {0x0B93, {0xFF}},   {0x0B98, {0x0F}},
                 {0x0B40, {0x1B01, 0x1B02}},  // front and back: both are written
                 {0x0B46, {0x0900}}, {0x0B45, {0x0405}}, {0x8CA6, {9}},      {0x8825, {0x0405}}};
  // Thirty-two units are answered, matching the sweep that ends on unit 31.
  for (unsigned unit = 0; unit < 32; ++unit) {
    gl.unitIntegers[{0x8069, unit}] = static_cast<int>(100 + unit);
    gl.unitIntegers[{0x8919, unit}] = static_cast<int>(200 + unit);
  }
  gl.enabled = {{0x0C11, 1}, {0x0B90, 1}, {0x0B44, 1}};
  gl.booleans = {{0x0B72, {1}}, {0x0C23, {1, 0, 1, 0}}};

  GLStateBlock block;
  block.Capture();

  // The active unit is read before the sweep over the units, which ends on unit 31.
  auto activeRead = std::find(gl.calls.begin(), gl.calls.end(), "glGetIntegerv(0x84e0)");
  auto firstSweep = std::find(gl.calls.begin(), gl.calls.end(), "glActiveTexture(0x84c0)");
  // Iterators into the same vector compare by position, so this checks the active unit is read
  // before any unit is switched; read later, it would return a swept unit.
  EXPECT_LT(activeRead, firstSweep);
  // Capture leaves the last swept unit active; putting the game's unit back is Restore's job.
  EXPECT_EQ(gl.activeTexture, 0x84C0u + 31);

  gl.calls.clear();
  block.Restore();
  GLStateBlock sample = SampleBlock();
  std::vector<std::string> fromSample = gl.calls;
  gl.calls.clear();
  sample.Restore();
  EXPECT_EQ(fromSample, gl.calls);
  EXPECT_EQ(block.polygonMode, 0x1B01);
}

// A default block is enough: any query or setting of 0xbe2, on or off, would show in the log.
TEST_F(StateBlockTest, BlendEnableIsNeitherCapturedNorRestored) {
  SaveAllSlots();
  GLStateBlock block;
  block.Capture();
  block.Restore();
  EXPECT_FALSE(Called("glIsEnabled(0xbe2)"));
  EXPECT_FALSE(Called("glEnable(0xbe2)"));
  EXPECT_FALSE(Called("glDisable(0xbe2)"));
}

// The few values a short piece of drawing changes: each read when saved, put back last saved
// first, a switch saved "if on" put back only when it was on, both polygon faces when they differ.
TEST_F(StateBlockTest, SubsetPutsBackWhatItSavedLastFirst) {
  // Each Save reads its value at once; Restore walks the items backwards, so kActiveTexture, saved
  // before kTextureUnit, is restored after it and returns from unit 1 to the game's 0x84c3.
  SaveAllSlots();
  using Item = GLStateSubset::Item;
  gl.integers = {{0x8B8D, {6}}, {0x84E0, {0x84C3}}, {0x0BA2, {1, 2, 3, 4}}, {0x0B40, {0x1B01, 0x1B02}},
                 {0x8CA6, {5}}, {0x8CAA, {7}}, {0x0C01, {0x0404}}, {0x85B5, {12}}};
  gl.unitIntegers[{0x8069, 1}] = 14;
  gl.unitIntegers[{0x8919, 1}] = 15;
  gl.enabled = {{0x0B71, 1}, {0x0BE2, 0}, {0x0BC0, 0}};
  gl.booleans = {{0x0C23, {1, 0, 1, 0}}};
  GLStateSubset subset;
  subset.Save(Item::kCapability, 0x0BE2);
  subset.Save(Item::kReadFramebuffer);
  subset.Save(Item::kDrawFramebuffer);
  // 0x0BC0 is off, so this item restores nothing, while kCapability 0x0BE2, also off, is restored
  // with glDisable.
  subset.Save(Item::kCapabilityIfOn, 0x0BC0);
  subset.Save(Item::kCapability, 0x0B71);
  subset.Save(Item::kColorMask);
  subset.Save(Item::kPolygonMode);
  subset.Save(Item::kViewport);
  subset.Save(Item::kActiveTexture);
  // Unit 1 is read from the per-unit tables (14 and 15) and restored as three calls.
  subset.Save(Item::kTextureUnit, 1);
  subset.Save(Item::kVertexArray);
  subset.Save(Item::kProgram);
  subset.Save(Item::kDrawBuffer);
  // Thirteen items, though Restore issues 15 calls: the texture unit takes three, the polygon mode
  // two and the off kCapabilityIfOn none.
  EXPECT_EQ(subset.Count(), 13);
  // WasOn reports the state read at Save; it is false both for a capability that was off and for
  // one never saved.
  EXPECT_TRUE(subset.WasOn(0x0B71));
  EXPECT_FALSE(subset.WasOn(0x0BE2));
  EXPECT_FALSE(subset.WasOn(0x0C11));  // never saved
  gl.calls.clear();
  subset.Restore();
  const std::vector<std::string> expected = {
      "glDrawBuffer(0x404)", "glUseProgram(6)", "glBindVertexArray(12)",
      "glActiveTexture(0x84c1)", "glBindTexture(0xde1,14)", "glBindSampler(1,15)",
      "glActiveTexture(0x84c3)", "glViewport(1,2,3,4)",
      "glPolygonMode(0x404,0x1b01)", "glPolygonMode(0x405,0x1b02)", "glColorMask(1,0,1,0)",
      "glEnable(0xb71)",  // the alpha test was off: left alone
      "glBindFramebuffer(0x8ca9,5)", "glBindFramebuffer(0x8ca8,7)", "glDisable(0xbe2)",
  };
  EXPECT_EQ(gl.calls, expected);
}

// kCapacity saves fill the subset, so the viewport save is dropped and logged by item number while
// the kept items stay; Restore then issues one call per kept item and no glViewport.
TEST_F(StateBlockTest, SubsetPastItsCapacityIsLoggedAndKeepsWhatItHas) {
  SaveAllSlots();
  gl.integers = {{0x8B8D, {6}}};
  GLStateSubset subset;
  for (int i = 0; i < GLStateSubset::kCapacity; ++i) subset.Save(GLStateSubset::Item::kProgram);
  subset.Save(GLStateSubset::Item::kViewport);
  EXPECT_EQ(subset.Count(), GLStateSubset::kCapacity);
  EXPECT_NE(Log().find("OpenGL state subset full: item 4 not saved"), std::string::npos);
  gl.calls.clear();
  subset.Restore();
  EXPECT_FALSE(CalledAnything("glViewport"));
  EXPECT_EQ(gl.calls.size(), static_cast<size_t>(GLStateSubset::kCapacity));
}

// The first GetGLStateBlock runs the loader, which sets the loaded flag and the listed extension's
// flag; the log shows it falling back from glGetStringi to the single extension string, and a
// second call returns the same object.
TEST_F(StateBlockTest, FirstBlockRunsTheExtensionLoaderOnce) {
  ExportFromModule("glGetString", Export::glGetString);
  gl.extensionString = "GL_EXT_texture_sRGB";

  GLStateBlock& first = GetGLStateBlock();
  // Set so the renewed block's zero program shows it is a new object after FreeGLStateBlock.
  first.program = 5;
  GLStateBlock& again = GetGLStateBlock();

  EXPECT_EQ(&first, &again);
  EXPECT_EQ(ExtensionsLoadedFlag(), 1);
  EXPECT_EQ(ExtensionFlag("GL_EXT_texture_sRGB"), 1);
  EXPECT_EQ(Log(),
            "Loading OpenGL Extensions....\nFailed to get glGetStringi\n"
            "Extensions enumerated and retrieved ! (Pre-OGL 3.3)\nOpenGL extensions Retrieved !!!\n"
            "Creating OpenGL State-block...\n\n");

  FreeGLStateBlock();
  EXPECT_FALSE(HasGLStateBlock());
  gl.calls.clear();
  GLStateBlock& renewed = GetGLStateBlock();
  EXPECT_EQ(renewed.program, 0);  // a new, zeroed block
  EXPECT_FALSE(CalledAnything("glGetString"));  // the loader does not run twice
}

// With nothing exported the loader fails, yet the flag is still set to 1, so the failure is logged
// once and not retried.
TEST_F(StateBlockTest, FailedLoaderIsLoggedAndNotRetried) {
  GetGLStateBlock();
  EXPECT_EQ(ExtensionsLoadedFlag(), 1);
  EXPECT_NE(Log().find("Failed to get OpenGL extensions (ogl_LOAD_FAILED)\nCreating OpenGL State-block...\n"),
            std::string::npos)
      << Log();
}

// A flag already set elsewhere means only the creation line is logged.
TEST_F(StateBlockTest, LoaderAlreadyRunByTheFirstSwapIsNotRunAgain) {
  ExtensionsLoadedFlag() = 1;
  GetGLStateBlock();
  EXPECT_EQ(Log(), "Creating OpenGL State-block...\n\n");
  EXPECT_TRUE(HasGLStateBlock());
}

}  // namespace
}  // namespace sl
