#include "shaders/injection.h"

#include <cstdio>
#include <utility>

#include "shaders/glsl_live.h"

namespace sl {
namespace {

constexpr size_t npos = std::string::npos;

// The text while one injection point is applied to it: `out_` is the rewritten front, the
// rest is the previous text from `pos_` on, not yet copied. Positions are those of the whole
// current text (front + rest), the coordinates of an edit-in-place loop, but an edit only ever
// touches the end of the front, so each point costs one pass instead of one copy per match.
class SplicedText {
 public:
  explicit SplicedText(std::string_view previous) : rest_(previous) {
    out_.reserve(previous.size() + previous.size() / 8);
  }

  size_t size() const { return out_.size() + rest_.size() - pos_; }

  // First occurrence of a non-empty `needle` at or after `from`, or npos.
  size_t Find(std::string_view needle, size_t from) const {
    // A match may begin in the front (the loop searches from just before its end at most)
    // and run on into the rest.
    for (; from < out_.size(); ++from)
      if (MatchesAt(needle, from)) return from;
    size_t k = pos_ + (from - out_.size());
    if (k > rest_.size()) return npos;
    size_t hit = rest_.find(needle, k);
    return hit == npos ? npos : out_.size() + (hit - pos_);
  }

  // Replaces `count` characters at `at` by `with`; `at + count` must be within the text.
  void Replace(size_t at, size_t count, std::string_view with) {
    size_t end = at + count;
    if (end > out_.size()) {
      size_t n = end - out_.size();
      out_.append(rest_, pos_, n);
      pos_ += n;
    }
    out_.replace(at, count, with);
  }

  std::string Finish() && {
    out_.append(rest_, pos_, npos);
    return std::move(out_);
  }

 private:
  bool MatchesAt(std::string_view needle, size_t at) const {
    if (at + needle.size() > size()) return false;
    for (size_t i = 0; i < needle.size(); ++i) {
      size_t p = at + i;
      char c = p < out_.size() ? out_[p] : rest_[pos_ + (p - out_.size())];
      if (c != needle[i]) return false;
    }
    return true;
  }

  std::string out_;
  std::string_view rest_;
  size_t pos_ = 0;
};

enum class Stage { Vertex, Pixel };

InjectionResult InjectStage(Stage stage, std::string_view text, uint32_t program,
                            const InjectionSettings& settings, ShaderMarkerCounter& markers) {
  InjectionResult result;
  if (HoldsStereoUniforms(text)) {
    result.text = std::string(text);
    result.alreadyStereo = true;
    return result;
  }
  const StageInjectionSettings& family = stage == Stage::Vertex ? settings.vertex : settings.pixel;
  std::string& out = result.text;
  if (settings.GenerateUniqueCRC32) out = ShaderMarkerLine(markers.Take());
  out.append(text);
  const std::string beforePoints = out;

  for (size_t i = 0; i < kInjectionPointCount; ++i) {
    result.pointFound[i] = ApplyInjectionPoint(out, family.injectionPoints[i], family.stereoStrings[i],
                                               family.operations[i], &result.pointsChanged);
    result.injected |= result.pointFound[i];
  }
  // A point found in a comment or a disabled block changes nothing the compiler sees.
  result.pointsChangedLive = result.pointsChanged && LiveGlsl(beforePoints) != LiveGlsl(out);

  const bool es = DeclaresEsVersion(text);
  const std::string_view block = stage == Stage::Vertex ? (es ? kVertexUniformBlockEs : kVertexUniformBlock)
                                                        : (es ? kPixelUniformBlockEs : kPixelUniformBlock);
  result.uniformPoint = DeclareStereoUniforms(out, settings.uniformInjections, block);
  result.declared = result.uniformPoint != 0;

  if ((!result.injected || !result.declared) && settings.VertexAutoStereoInjectionInfo) {
    char message[5000];
    std::snprintf(message, sizeof message,
                  stage == Stage::Vertex ? "Shader Injection FAILED on Shader Program %d."
                                         : "Pixel Shader Injection FAILED on Shader Program %d.",
                  static_cast<int>(program));
    result.failureMessage = message;
    result.failureCaption = stage == Stage::Vertex ? "Stereo Shader Injection" : "Pixel Shader Injection";
  }
  return result;
}

}  // namespace

bool HoldsStereoUniforms(std::string_view text) {
  return text.find(kStereoDetectionText) != npos || text.find(kStereoDetectionTextEs) != npos;
}

std::string ShaderMarkerLine(int64_t number) {
  return "//Shader Marker " + std::to_string(number) + "\n";
}

bool ApplyInjectionPoint(std::string& text, std::string_view point, std::string_view stereo,
                         InjectionOperation operation, bool* changed) {
  if (point.empty()) return false;
  bool edited = false;
  SplicedText t(text);
  bool found = false;
  size_t h = t.Find(point, 0);
  while (h != npos) {
    found = true;
    if (operation == InjectionOperation::Replace) {
      t.Replace(h, point.size(), stereo);
      edited |= stereo != point;
      // The search goes on twice the stereo string's length on, as it always has: a match
      // starting within that distance after the replacement is left alone.
      h = t.Find(point, h + 2 * stereo.size());
    } else {
      size_t c = t.Find(";", h + 1);
      if (c == npos) break;
      t.Replace(c + 1, 0, stereo);
      edited |= !stereo.empty();
      h = t.Find(point, c + stereo.size());
    }
  }
  if (found) text = std::move(t).Finish();
  if (changed) *changed |= edited;
  return found;
}

int DeclareStereoUniforms(std::string& text,
                          const std::array<std::string, kUniformInjectionCount>& points,
                          std::string_view block) {
  for (size_t i = 0; i < points.size(); ++i) {
    // An empty point would "match" at the very start and put the block above "#version".
    if (points[i].empty()) continue;
    size_t at = text.find(points[i]);
    if (at == npos) continue;
    size_t lineFeed = text.find('\n', at);
    if (lineFeed == npos) {
      // The point is on a last line without a line feed: end that line first.
      text += '\n';
      text.append(block);
    } else {
      text.insert(lineFeed + 1, block);
    }
    return static_cast<int>(i) + 1;
  }
  return 0;
}

InjectionResult InjectVertexStereo(std::string_view text, uint32_t program,
                                   const InjectionSettings& settings, ShaderMarkerCounter& markers) {
  return InjectStage(Stage::Vertex, text, program, settings, markers);
}

InjectionResult InjectPixelStereo(std::string_view text, uint32_t program,
                                  const InjectionSettings& settings, ShaderMarkerCounter& markers) {
  return InjectStage(Stage::Pixel, text, program, settings, markers);
}

std::string MarkComputeShader(std::string_view text, const InjectionSettings& settings,
                              ShaderMarkerCounter& markers) {
  if (!settings.GenerateUniqueCRC32) return std::string(text);
  std::string out = ShaderMarkerLine(markers.Take());
  out.append(text);
  return out;
}

}  // namespace sl
