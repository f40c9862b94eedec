#pragma once
// Where the composed picture of each RenderMode puts the eye images: the fit of the source
// into the window, the viewports of the side-by-side and top-bottom modes, and the parity rule
// of the interleaved modes. Rectangles are in window pixels with (0, 0) at the top left.

namespace sl {

struct LayoutSize {
  float width;
  float height;
};

struct LayoutRect {
  float x;
  float y;  // from the top
  float width;
  float height;
};

// The largest size of the source's aspect ratio that fits the target.
LayoutSize FitSize(LayoutSize source, LayoutSize target);

// How the interleave shader picks the eye of a pixel.
struct Interleave {
  bool columns;    // test the column, else the row
  bool leftFirst;  // even rows/columns show the left image
};

// 0 = left, 1 = right, for the pixel at `column`, `row` counted from the viewport's top left.
int InterleavedEye(Interleave rule, int column, int row);

struct CompositeLayout {
  int draws = 0;             // viewports used: 1 or 2
  LayoutRect viewports[2] = {};
  int eyes[2] = {0, 1};      // eye drawn into each viewport
  bool interleaved = false;  // one draw of both images with `rule`
  Interleave rule = {false, true};
};

// The layout of `renderMode` (settings/render_modes.h); modes whose picture is one image, and
// values outside the table, show the left image in the fitted rectangle.
CompositeLayout LayoutFor(int renderMode, LayoutSize source, LayoutSize target);

// The same rectangle with its y counted from the bottom of a target `targetHeight` high, as
// glViewport wants it.
LayoutRect FromBottom(LayoutRect rect, float targetHeight);

// Anaglyph output for paper glasses: both eye images mixed into one picture, each output
// channel a weighted sum of the left and the right pixel's red, green and blue. The weights
// are Dubois' least-squares matrices, which keep colours and limit retinal rivalry better
// than passing whole channels through. Red-cyan: left eye behind red, right behind cyan;
// green-magenta: left eye behind green, right behind magenta.

struct AnaglyphMatrices {
  float left[3][3];   // [output channel][input channel] of the left image
  float right[3][3];  // the same for the right image
};

// The matrices of `renderMode`, or null when it is no anaglyph mode.
const AnaglyphMatrices* AnaglyphFor(int renderMode);

struct Rgb {
  float r, g, b;  // 0 to 1
};

// One output pixel from the left and the right pixel, clamped to 0 to 1 (what the present
// shader computes).
Rgb AnaglyphMix(const AnaglyphMatrices& matrices, Rgb left, Rgb right);

}  // namespace sl
