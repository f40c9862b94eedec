// The automatic injection on arbitrary text. Input: one byte of switches (bit 0 fragment stage,
// bit 1 a configured insert string, bit 2 AutoInjection, bits 3-5 which chain steps compile),
// then the shader. Besides faults: only insertions are made, the chain ends on a text it
// handed to the compiler last, and a result holding the uniform block is left alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shaders/auto_injection.h"
#include "shaders/injection.h"
#include "shaders/injection_chain.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// Whether `inner` can be read out of `outer` by skipping characters (the text only grew).
bool Subsequence(const std::string& inner, const std::string& outer) {
  size_t k = 0;
  for (size_t i = 0; i < outer.size() && k < inner.size(); ++i)
    if (outer[i] == inner[k]) ++k;
  return k == inner.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t switches = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const sl::InjectionStage stage = switches & 1 ? sl::InjectionStage::Pixel : sl::InjectionStage::Vertex;
  sl::InjectionSettings s;
  s.uniformInjections = {"#version", "NULL", "NULL", "NULL"};
  s.vertex.injectionPoints[0] = "gl_Position =";
  s.vertex.stereoStrings[0] = switches & 2 ? "gl_Position.x -= g_eye" : "";
  s.vertex.operations[0] = sl::InjectionOperation::Insert;
  s.AutoInjection = switches & 4;

  const sl::AutoInjectionResult r = sl::AutoInjectStereo(stage, text, s);
  Require(Subsequence(text, r.text));
  Require(r.exits == 0 || (stage == sl::InjectionStage::Vertex && r.writesPosition));
  if (r.text.find(sl::kStereoDetectionText) != std::string::npos)
    Require(sl::AutoInjectStereo(stage, r.text, s).text == r.text);

  std::string last;
  sl::ShaderMarkerCounter markers;
  const sl::ChainResult chain = sl::RunInjectionChain(stage, text, 1, s, markers, [&](const std::string& candidate) {
    last = candidate;
    // Bits 3 to 5 decide for the game's text and for rewritten texts of even and odd length.
    const int bit = candidate == text ? 3 : candidate.size() % 2 ? 4 : 5;
    return sl::CompileOutcome{(switches >> bit & 1) != 0, "e"};
  });
  Require(chain.text == last);
  Require(chain.step != sl::ChainStep::Unchanged || chain.text == text);
  return 0;
}
