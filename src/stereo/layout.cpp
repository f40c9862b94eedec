#include "stereo/layout.h"

namespace sl {

LayoutSize FitSize(LayoutSize source, LayoutSize target) {
  if (source.width <= 0.0f || source.height <= 0.0f) return target;
  const float aspect = source.width / source.height;
  LayoutSize fit{target.width, target.width / aspect};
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
  switch (renderMode) {
    case 2:
    case 3:
      layout.draws = 2;
      layout.viewports[0] = {W / 2 - fit.width / 2, H - fit.height, fit.width / 2, fit.height};
      layout.viewports[1] = {W / 2, H - fit.height, fit.width / 2, fit.height};
      break;
    case 4:
    case 5:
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
  if (renderMode == 3 || renderMode == 5) {
    layout.eyes[0] = 1;
    layout.eyes[1] = 0;
  }
  if (renderMode >= 6 && renderMode <= 9) {
    layout.interleaved = true;
    layout.rule = {renderMode == 8 || renderMode == 9, renderMode == 6 || renderMode == 8};
  }
  return layout;
}

LayoutRect FromBottom(LayoutRect rect, float targetHeight) {
  return {rect.x, targetHeight - rect.y - rect.height, rect.width, rect.height};
}

}  // namespace sl
