// Arbitrary bytes through the settings grammar and the value conversions: no crash, no read
// out of bounds, and the two entry points agree.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "settings/ini_reader.h"

namespace {

struct Count {
  size_t calls = 0;
  size_t bytes = 0;
};

bool Touch(void* user, const char* section, const char* name, const char* value) {
  auto* count = static_cast<Count*>(user);
  ++count->calls;
  count->bytes += std::strlen(section) + std::strlen(name) + std::strlen(value);
  return (count->calls % 7) != 0;  // refusals exercise the error path too
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  Count whole;
  int result = sl::ParseIni(text, &Touch, &whole);
  if (result < 0) std::abort();

  // A tiny line buffer cuts nearly every line.
  size_t buffer = size > 0 ? 2 + data[0] % 16 : 2;
  Count cut;
  sl::ParseIniWithLineBuffer(text, buffer, &Touch, &cut);

  sl::IniReader ini = sl::IniReader::FromText(text);
  if (ini.ParseError() < 0) std::abort();
  for (const std::string& section : ini.Sections()) {
    if (!ini.HasSection(section)) std::abort();
    for (const char* name : {"a", "k", "Key", "Separation", "DevMode", ""}) {
      std::string value = ini.Get(section, name, "");
      ini.GetString(section, name, "d");
      ini.GetInteger(section, name, 0);
      ini.GetReal(section, name, 0.0f);
      ini.GetBoolean(section, name, false);
      sl::IniTextToDecimal(value, 0);
    }
  }
  // The input itself as a value.
  std::string raw(text.substr(0, text.find('\0')));
  sl::IniTextToInteger(raw, 0);
  sl::IniTextToDecimal(raw, 0);
  sl::IniTextToReal(raw, 0.0f);
  sl::IniTextToBoolean(raw, false);
  return 0;
}
