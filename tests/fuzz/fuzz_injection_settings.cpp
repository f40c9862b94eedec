// The injection settings reader over arbitrary settings files, then the rewrite those
// settings make of a small shader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_injection_check.h"
#include "settings/ini_reader.h"
#include "shaders/injection_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const sl::IniReader ini = sl::IniReader::FromText(std::string(reinterpret_cast<const char*>(data), size));
  const sl::InjectionSettings s = sl::ReadInjectionSettings(ini);
  if (ini.ParseError() != 0) {
    sl::fuzz::Require(!s.Enable && s.customParams.empty());
    return 0;
  }
  sl::fuzz::Require(s.customParams.size() == static_cast<size_t>(sl::kCustomParamsSectionCount));
  static const std::string kShader =
      "#version 330\nuniform mat4 m;\nin vec4 p;\nvoid main() {\n  gl_Position = m * p;\n}\n";
  sl::fuzz::CheckInjection(kShader, s);
  return 0;
}
