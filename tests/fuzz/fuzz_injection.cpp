// Injection against the edit-in-place reference. Input: two bytes of switches and operation
// bits, then fields separated by 0x01: the shader, UniformInjection1..4, then point and stereo
// string pairs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_injection_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  sl::InjectionSettings s;
  s.GenerateUniqueCRC32 = data[0] & 0x80;
  s.VertexAutoStereoInjectionInfo = data[0] & 0x40;
  const unsigned operations = (data[0] & 0x3u) << 8 | data[1];

  std::vector<std::string> fields(1);
  for (size_t i = 2; i < size; ++i) {
    if (data[i] == 0x01)
      fields.emplace_back();
    else
      fields.back().push_back(static_cast<char>(data[i]));
  }
  fields.resize(1 + sl::kUniformInjectionCount + 2 * sl::kInjectionPointCount);
  for (size_t u = 0; u < sl::kUniformInjectionCount; ++u) s.uniformInjections[u] = fields[1 + u];
  for (size_t i = 0; i < sl::kInjectionPointCount; ++i) {
    const size_t at = 1 + sl::kUniformInjectionCount + 2 * i;
    s.vertex.injectionPoints[i] = s.pixel.injectionPoints[i] = fields[at];
    s.vertex.stereoStrings[i] = s.pixel.stereoStrings[i] = fields[at + 1];
    s.vertex.operations[i] = s.pixel.operations[i] =
        (operations >> i) & 1 ? sl::InjectionOperation::Insert : sl::InjectionOperation::Replace;
  }
  sl::fuzz::CheckInjection(fields[0], s);
  return 0;
}
