/*
 * Turns a render mode and a window size into the rectangles where the eye images are drawn.
 * FitSize scales the source to the target keeping its aspect ratio. LayoutFor places one or two
 * rectangles of that size by the mode's EyeLayout and swaps the eyes for right-first modes.
 * FromBottom converts a resulting rectangle for glViewport. InterleavedEye and AnaglyphMix do on
 * the CPU the per-pixel choice and mix of the present shader.
 */
#include "stereo/layout.h"

#include <algorithm>

#include "settings/render_modes.h"

namespace sl {

LayoutSize FitSize(LayoutSize source, LayoutSize target) {
  // A zero or negative source side gives no aspect ratio, so the whole target is used.
  if (source.width <= 0.0f || source.height <= 0.0f) return target;
  const float aspect = source.width / source.height;
  LayoutSize fit{target.width, target.width / aspect};
  // Width-limited first, then height-limited if too tall. Example: 1920x1080 into 1280x600 gives
  // 1280x720, too tall, so 1066.7x600.
  if (fit.height >= target.height) fit = {target.height * aspect, target.height};
  return fit;
}

int InterleavedEye(Interleave rule, int column, int row) {
  const int test = rule.columns ? column : row;
  const bool even = test % 2 == 0;
  return even == rule.leftFirst ? 0 : 1;
}

CompositeLayout LayoutFor(int renderMode, LayoutSize source, LayoutSize target) {
  const float W = target.width, H = target.height;
  const LayoutSize fit = FitSize(source, target);
  CompositeLayout layout;
  const RenderModeInfo* info = FindRenderMode(renderMode);
  const EyeLayout eyes = info ? info->layout : EyeLayout::kLeftImage;
  switch (eyes) {
    case EyeLayout::kSideBySide:
      layout.draws = 2;
      // The halves are centred as a pair and bottom-aligned. Example: W 1280 with fit 1000 wide
      // puts the halves at x 140 and 640, each 500 wide.
      layout.viewports[0] = {W / 2 - fit.width / 2, H - fit.height, fit.width / 2, fit.height};
      layout.viewports[1] = {W / 2, H - fit.height, fit.width / 2, fit.height};
      break;
    case EyeLayout::kTopBottom:
      layout.draws = 2;
      layout.viewports[0] = {W - fit.width, H / 2 - fit.height / 2, fit.width, fit.height / 2};
      layout.viewports[1] = {W - fit.width, H / 2, fit.width, fit.height / 2};
      break;
    default:
      layout.draws = 1;
      layout.viewports[0] = {W - fit.width, H - fit.height, fit.width, fit.height};
      layout.eyes[1] = 0;
      break;
  }
  // draws is 2 only in the two cases above, which are reached only through a found info, so info
  // is non-null here.
  if (layout.draws == 2 && info->rightFirst) {
    layout.eyes[0] = 1;
    layout.eyes[1] = 0;
  }
  if (eyes == EyeLayout::kRowInterleaved || eyes == EyeLayout::kColumnInterleaved) {
    layout.interleaved = true;
    layout.rule = {eyes == EyeLayout::kColumnInterleaved, !info->rightFirst};
  }
  return layout;
}

LayoutRect FromBottom(LayoutRect rect, float targetHeight) {
  // Example: y 0, height 300 in a 1024-high target gives y 724.
  return {rect.x, targetHeight - rect.y - rect.height, rect.width, rect.height};
}

namespace {

// E. Dubois, least-squares projection for red-cyan and green-magenta glasses.
constexpr AnaglyphMatrices kRedCyan = {
    {{0.437f, 0.449f, 0.164f}, {-0.062f, -0.062f, -0.024f}, {-0.048f, -0.050f, -0.017f}},
    {{-0.011f, -0.032f, -0.007f}, {0.377f, 0.761f, 0.009f}, {-0.026f, -0.093f, 1.234f}},
};
constexpr AnaglyphMatrices kGreenMagenta = {
    {{-0.062f, -0.158f, -0.039f}, {0.284f, 0.668f, 0.143f}, {-0.015f, -0.027f, 0.021f}},
    {{0.529f, 0.705f, 0.024f}, {-0.016f, -0.015f, -0.065f}, {0.009f, 0.075f, 0.937f}},
};

}  // namespace

const AnaglyphMatrices* AnaglyphFor(int renderMode) {
  switch (static_cast<RenderModeId>(renderMode)) {
    case RenderModeId::kAnaglyphRedCyan: return &kRedCyan;
    case RenderModeId::kAnaglyphGreenMagenta: return &kGreenMagenta;
    default: return nullptr;
  }
}

Rgb AnaglyphMix(const AnaglyphMatrices& matrices, Rgb left, Rgb right) {
  const float l[3] = {left.r, left.g, left.b}, r[3] = {right.r, right.g, right.b};
  float out[3];
  for (int row = 0; row < 3; ++row) {
    float sum = 0.0f;
    for (int column = 0; column < 3; ++column)
      sum += matrices.left[row][column] * l[column] + matrices.right[row][column] * r[column];
    // Example, red-cyan with the left pixel pure red and the right black: red 0.437, while green
    // and blue come out negative and clamp to 0.
    out[row] = std::clamp(sum, 0.0f, 1.0f);
  }
  return {out[0], out[1], out[2]};
}

}  // namespace sl
