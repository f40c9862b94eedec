/*
 * Checks the pure layout helpers against tables of worked cases. FitSize scales a source size into
 * a target while keeping its aspect. LayoutFor picks, for a render mode, how many draws the
 * composite makes, the viewport and eye of each draw, and whether the picture is interleaved.
 * InterleavedEye turns a layout's rule and a pixel position into an eye, FromBottom flips a
 * top-left rectangle into GL's bottom-left origin, and AnaglyphFor and AnaglyphMix give and apply
 * the colour matrices of the two anaglyph modes.
 */
#include <gtest/gtest.h>

#include "settings/render_modes.h"
#include "stereo/layout.h"

namespace sl {
namespace {

// Compares each field on its own and labels each failure, so a mismatch shows which rectangle and
// which field differ.
void ExpectRect(const LayoutRect& actual, const LayoutRect& expected, const char* what) {
  EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
  EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
  EXPECT_FLOAT_EQ(actual.width, expected.width) << what;
  EXPECT_FLOAT_EQ(actual.height, expected.height) << what;
}

TEST(LayoutTest, FitKeepsTheSourceAspect) {
  struct Case {
    LayoutSize source, target, expected;
  };
  // Worked case: 1920x1080 into 1600x1080 is limited by width, so the height becomes 1600 x 1080 /
  // 1920 = 900. A square 1000x1000 into 1920x1080 is limited by height, giving 1080x1080.
  const Case cases[] = {
      {{1920, 1080}, {1920, 1080}, {1920, 1080}},
      {{1920, 1080}, {1920, 1200}, {1920, 1080}},  // bars above and below
      {{1920, 1080}, {1600, 1080}, {1600, 900}},
      {{1000, 1000}, {1920, 1080}, {1080, 1080}},  // bars left and right
  };
  for (const Case& c : cases) {
    LayoutSize fit = FitSize(c.source, c.target);
    EXPECT_FLOAT_EQ(fit.width, c.expected.width) << c.source.width << "x" << c.source.height;
    EXPECT_FLOAT_EQ(fit.height, c.expected.height) << c.target.width << "x" << c.target.height;
  }
}

TEST(LayoutTest, ViewportsAndEyesOfEachMode) {
  struct Case {
    int mode;
    LayoutSize target;
    int draws;
    LayoutRect first, second;
    int eyes[2];
    bool interleaved;
  };
  const LayoutRect none{0, 0, 0, 0};
  // Modes 2 and 3 share viewports and differ only in eye order, as do 4 and 5. Interleaved modes
  // make one full-window draw. The plain modes and unknown values such as 99 and 10 fall back to
  // one draw of eye 0.
  const Case cases[] = {
      // The left image squeezed into x 0 to 960, the right into x 960 to 1920.
      {2, {1920, 1080}, 2, {0, 0, 960, 1080}, {960, 0, 960, 1080}, {0, 1}, false},
      {3, {1920, 1080}, 2, {0, 0, 960, 1080}, {960, 0, 960, 1080}, {1, 0}, false},
      // Top half, then bottom half.
      {4, {1920, 1080}, 2, {0, 0, 1920, 540}, {0, 540, 1920, 540}, {0, 1}, false},
      {5, {1920, 1080}, 2, {0, 0, 1920, 540}, {0, 540, 1920, 540}, {1, 0}, false},
      {6, {1920, 1080}, 1, {0, 0, 1920, 1080}, none, {0, 0}, true},
      {9, {1920, 1080}, 1, {0, 0, 1920, 1080}, none, {0, 0}, true},
      {0, {1920, 1080}, 1, {0, 0, 1920, 1080}, none, {0, 0}, false},
      {1, {800, 600}, 1, {0, 0, 800, 600}, none, {0, 0}, false},
      {99, {800, 600}, 1, {0, 0, 800, 600}, none, {0, 0}, false},
      {10, {800, 600}, 1, {0, 0, 800, 600}, none, {0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The target is passed as both the picture size and the window size, so no fitting offsets
    // appear and each viewport is a plain split of the target.
    CompositeLayout layout = LayoutFor(c.mode, c.target, c.target);
    ASSERT_EQ(layout.draws, c.draws);
    ExpectRect(layout.viewports[0], c.first, "first viewport");
    EXPECT_EQ(layout.eyes[0], c.eyes[0]);
    // For one-draw modes the second viewport and eye are not compared, so the `none` rectangle in
    // the table is only a filler.
    if (c.draws == 2) {
      ExpectRect(layout.viewports[1], c.second, "second viewport");
      EXPECT_EQ(layout.eyes[1], c.eyes[1]);
    }
    EXPECT_EQ(layout.interleaved, c.interleaved);
  }
}

// Worked numbers: 1920x1080 fits 1920x1200 unscaled, which leaves 120 spare rows. Both viewports
// start at y 120, so all the slack lies above the picture, with y counted from the top. For the
// square picture the fit is 1080x1080 and the whole 1920 - 1080 = 840 columns of slack come before
// it. Each half is then 540 high.
TEST(LayoutTest, FittedSideBySideSitsAtTheBottom) {
  // A 16:9 picture in a 16:10 window: the viewports keep the picture's height.
  CompositeLayout layout = LayoutFor(2, {1920, 1080}, {1920, 1200});
  ExpectRect(layout.viewports[0], {0, 120, 960, 1080}, "left");
  ExpectRect(layout.viewports[1], {960, 120, 960, 1080}, "right");
  layout = LayoutFor(4, {1000, 1000}, {1920, 1080});
  ExpectRect(layout.viewports[0], {840, 0, 1080, 540}, "top");
  ExpectRect(layout.viewports[1], {840, 540, 1080, 540}, "bottom");
}

TEST(LayoutTest, InterleaveParityCountedFromTheTopLeft) {
  struct Case {
    int mode;
    int column, row;
    int eye;
  };
  // Modes 6 and 7 alternate eyes by row parity and modes 8 and 9 by column parity, and the odd
  // mode of each pair starts with the right eye. For example, mode 9 at column 1 gives eye 0
  // because odd columns get the left eye when the right comes first.
  const Case cases[] = {
      {6, 0, 0, 0}, {6, 0, 1, 1}, {6, 5, 2, 0},  // rows, left first
      {7, 0, 0, 1}, {7, 3, 1, 0}, {7, 0, 4, 1},  // rows, right first
      {8, 0, 0, 0}, {8, 1, 0, 1}, {8, 2, 7, 0},  // columns, left first
      {9, 0, 0, 1}, {9, 1, 5, 0}, {9, 4, 0, 1},  // columns, right first
  };
  for (const Case& c : cases) {
    // Only the layout's rule and the pixel position decide the eye, so a small 64x48 target is
    // enough.
    CompositeLayout layout = LayoutFor(c.mode, {64, 48}, {64, 48});
    ASSERT_TRUE(layout.interleaved) << c.mode;
    EXPECT_EQ(InterleavedEye(layout.rule, c.column, c.row), c.eye)
        << "mode " << c.mode << " column " << c.column << " row " << c.row;
  }
}

TEST(LayoutTest, FromBottomForGLViewports) {
  // The flip is y' = height - y - h: 1080 - 0 - 540 = 540 for the top half, and 1200 - 120 - 1080
  // = 0 for the fitted case.
  ExpectRect(FromBottom({0, 0, 1920, 540}, 1080), {0, 540, 1920, 540}, "top half");
  ExpectRect(FromBottom({0, 540, 1920, 540}, 1080), {0, 0, 1920, 540}, "bottom half");
  ExpectRect(FromBottom({960, 120, 960, 1080}, 1200), {960, 0, 960, 1080}, "fitted");
}

// Modes 20 and 21 show one picture over the whole window, both eyes mixed into it.
TEST(LayoutTest, AnaglyphModesUseTheWholeWindow) {
  for (int mode : {ModeValue(RenderModeId::kAnaglyphRedCyan), ModeValue(RenderModeId::kAnaglyphGreenMagenta)}) {
    const CompositeLayout layout = LayoutFor(mode, {1920, 1080}, {1920, 1080});
    EXPECT_EQ(layout.draws, 1) << mode;
    ExpectRect(layout.viewports[0], {0, 0, 1920, 1080}, "anaglyph");
    EXPECT_FALSE(layout.interleaved);
    EXPECT_NE(AnaglyphFor(mode), nullptr);
  }
  // The neighbouring values 19 and 22 get no matrices either, so only the two anaglyph modes
  // return non-null.
  for (int mode : {0, 2, 9, 19, 22, 99}) EXPECT_EQ(AnaglyphFor(mode), nullptr) << mode;
}

// The tolerance of 0.0005 matches the three decimal places of the expected values.
void ExpectRgb(Rgb actual, Rgb expected, const char* what) {
  EXPECT_NEAR(actual.r, expected.r, 0.0005f) << what;
  EXPECT_NEAR(actual.g, expected.g, 0.0005f) << what;
  EXPECT_NEAR(actual.b, expected.b, 0.0005f) << what;
}

TEST(LayoutTest, AnaglyphMixFollowsTheMatrices) {
  // Both pointers are dereferenced without a check. This relies on AnaglyphFor returning non-null
  // for these two modes, which the previous test checks.
  const AnaglyphMatrices& redCyan = *AnaglyphFor(ModeValue(RenderModeId::kAnaglyphRedCyan));
  const AnaglyphMatrices& greenMagenta = *AnaglyphFor(ModeValue(RenderModeId::kAnaglyphGreenMagenta));
  const Rgb black{0, 0, 0}, white{1, 1, 1}, red{1, 0, 0}, green{0, 1, 0}, blue{0, 0, 1};
  // Each primary alone picks one column of its eye's matrix; negative sums clamp at 0.
  ExpectRgb(AnaglyphMix(redCyan, red, black), {0.437f, 0, 0}, "red-cyan, left red");
  ExpectRgb(AnaglyphMix(redCyan, black, green), {0, 0.761f, 0}, "red-cyan, right green");
  ExpectRgb(AnaglyphMix(redCyan, black, blue), {0, 0.009f, 1}, "red-cyan, right blue (1.234 clamps)");
  ExpectRgb(AnaglyphMix(greenMagenta, green, black), {0, 0.668f, 0}, "green-magenta, left green");
  ExpectRgb(AnaglyphMix(greenMagenta, black, red), {0.529f, 0, 0.009f}, "green-magenta, right red");
  // The left image reaches only the glasses' left filter colour, the right image the other two.
  ExpectRgb(AnaglyphMix(redCyan, white, black), {1, 0, 0}, "red-cyan, left white");
  ExpectRgb(AnaglyphMix(redCyan, black, white), {0, 1, 1}, "red-cyan, right white");
  ExpectRgb(AnaglyphMix(greenMagenta, white, black), {0, 1, 0}, "green-magenta, left white");
  ExpectRgb(AnaglyphMix(greenMagenta, black, white), {1, 0, 1}, "green-magenta, right white");
  // Grey in both eyes stays (nearly) grey: each matrix pair's rows sum to about 1.
  const Rgb grey{0.5f, 0.5f, 0.5f};
  ExpectRgb(AnaglyphMix(redCyan, grey, grey), {0.5f, 0.4995f, 0.5f}, "red-cyan, grey");
  ExpectRgb(AnaglyphMix(greenMagenta, grey, grey), {0.4995f, 0.4995f, 0.5f}, "green-magenta, grey");
}

}  // namespace
}  // namespace sl
