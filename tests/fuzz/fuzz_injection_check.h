#pragma once
// Shared by the injection fuzz targets: runs the rewrite of both stages and compares it with
// the edit-in-place reference, as long as the texts stay small enough for the quadratic reference.

#include <cstdlib>
#include <string>

#include "shaders/injection.h"
#include "unit/shaders/injection_reference.h"

namespace sl::fuzz {

// Settings can multiply a text's size point after point; beyond this the inputs prove nothing new.
constexpr size_t kMaxCheckedSize = 16 << 10;

inline void Require(bool condition) {
  if (!condition) std::abort();
}

// True when every point of the vertex stage, applied in turn, keeps the text under the limit;
// checks each step against the reference on the way.
inline bool VertexPointsStaySmall(std::string text, const InjectionSettings& s) {
  for (size_t i = 0; i < kInjectionPointCount; ++i) {
    std::string reference = text;
    const bool found = ApplyInjectionPoint(text, s.vertex.injectionPoints[i], s.vertex.stereoStrings[i],
                                           s.vertex.operations[i]);
    const bool foundReference = testing::ReferenceApplyInjectionPoint(
        reference, s.vertex.injectionPoints[i], s.vertex.stereoStrings[i], s.vertex.operations[i]);
    Require(found == foundReference && text == reference);
    if (text.size() > kMaxCheckedSize) return false;
  }
  return true;
}

inline void CheckInjection(const std::string& shader, const InjectionSettings& s) {
  ShaderMarkerCounter markers;
  const std::string marked = MarkComputeShader(shader, s, markers);
  Require(marked.size() >= shader.size() && marked.compare(marked.size() - shader.size(), shader.size(), shader) == 0);
  if (!VertexPointsStaySmall(marked, s)) return;

  const InjectionResult r = InjectVertexStereo(shader, 5, s, markers);
  testing::ReferenceFound found;
  const std::string reference = testing::ReferenceInjectVertex(shader, s, 1, &found);
  Require(r.text == reference && r.injected == found.injected && r.pointFound == found.points &&
          r.uniformPoint == found.uniformPoint && r.declared == (found.uniformPoint != 0));
  Require(r.failureMessage.empty() ==
          (r.alreadyStereo || !s.VertexAutoStereoInjectionInfo || (r.injected && r.declared)));
  // A rewritten shader is recognised and left alone, whatever the settings.
  if (r.declared) Require(InjectVertexStereo(r.text, 5, s, markers).text == r.text);

  // The pixel stage must at least finish without faults.
  InjectionSettings pixelOnly = s;
  pixelOnly.vertex = s.pixel;
  if (VertexPointsStaySmall(marked, pixelOnly)) InjectPixelStereo(shader, 5, s, markers);
}

}  // namespace sl::fuzz
