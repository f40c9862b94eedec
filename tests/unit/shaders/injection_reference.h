#pragma once
// The straightforward injection: edit the string in place, search again. Quadratic when a
// point occurs often, but obviously what is meant; the real one must give the same bytes.

#include <array>
#include <string>
#include <string_view>

#include "shaders/glsl_live.h"
#include "shaders/injection.h"

namespace sl::testing {

inline bool ReferenceApplyInjectionPoint(std::string& text, std::string_view point,
                                         std::string_view stereo, InjectionOperation operation) {
  if (point.empty()) return false;
  bool found = false;
  size_t h = text.find(point);
  while (h != std::string::npos) {
    found = true;
    if (operation == InjectionOperation::Replace) {
      text.replace(h, point.size(), stereo);
      h = text.find(point, h + 2 * stereo.size());
    } else {
      size_t c = text.find(';', h + 1);
      if (c == std::string::npos) break;
      text.insert(c + 1, stereo);
      h = text.find(point, c + stereo.size());
    }
  }
  return found;
}

// What the reference rewrite found.
struct ReferenceFound {
  bool injected = false;
  std::array<bool, kInjectionPointCount> points{};
  int uniformPoint = 0;
};

// Marker, points in order, uniform block: the whole vertex rewrite built on the loop above.
inline std::string ReferenceInjectVertex(std::string text, const InjectionSettings& s,
                                         int64_t marker, ReferenceFound* found) {
  *found = ReferenceFound();
  if (HoldsStereoUniforms(text)) return text;
  // GLSL ES texts get the block with explicit precision.
  const std::string block(DeclaresEsVersion(text) ? kVertexUniformBlockEs : kVertexUniformBlock);
  if (s.GenerateUniqueCRC32) text = "//Shader Marker " + std::to_string(marker) + "\n" + text;
  for (size_t i = 0; i < kInjectionPointCount; ++i) {
    found->points[i] = ReferenceApplyInjectionPoint(text, s.vertex.injectionPoints[i],
                                                    s.vertex.stereoStrings[i], s.vertex.operations[i]);
    found->injected |= found->points[i];
  }
  for (size_t k = 0; k < s.uniformInjections.size(); ++k) {
    const std::string& u = s.uniformInjections[k];
    if (u.empty()) continue;  // an empty point is skipped, not matched at the start
    size_t at = text.find(u);
    if (at == std::string::npos) continue;
    size_t lf = text.find('\n', at);
    if (lf == std::string::npos)
      text += "\n" + block;
    else
      text.insert(lf + 1, block);
    found->uniformPoint = static_cast<int>(k) + 1;
    break;
  }
  return text;
}

}  // namespace sl::testing
