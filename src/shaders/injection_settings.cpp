#include "shaders/injection_settings.h"

#include "settings/ini_reader.h"

namespace sl {
namespace {

constexpr const char* kSection = "Shader_Stereo_Injection";

// Between the first double quote and the next (or the end); a value without quotes whole.
std::string StripQuotes(const std::string& value) {
  size_t open = value.find('"');
  if (open == std::string::npos) return value;
  size_t close = value.find('"', open + 1);
  return value.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

// "\n" written in the file (backslash, n) starts a new line in the shader.
std::string ExpandLineFeeds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Key(const char* family, size_t index) { return family + std::to_string(index + 1); }

// Points: a missing key is the text "NULL" (searched like any other); a key present with an
// empty value ends the family, leaving the rest empty.
template <size_t N>
void ReadPoints(const IniReader& ini, const char* family, std::array<std::string, N>& points) {
  for (size_t i = 0; i < N; ++i) {
    std::string value = ini.Get(kSection, Key(family, i), "NULL");
    if (value.empty()) return;
    points[i] = StripQuotes(value);
  }
}

// Stereo strings end at the first missing or empty key.
void ReadStereoStrings(const IniReader& ini, const char* family,
                       std::array<std::string, kInjectionPointCount>& strings) {
  for (size_t i = 0; i < kInjectionPointCount; ++i) {
    std::string value = ini.Get(kSection, Key(family, i), "");
    if (value.empty()) return;
    strings[i] = ExpandLineFeeds(StripQuotes(value));
  }
}

// Case-sensitive: "insert" wins over "replace"; anything else leaves replace.
void ReadOperations(const IniReader& ini, const char* family,
                    std::array<InjectionOperation, kInjectionPointCount>& operations) {
  for (size_t i = 0; i < kInjectionPointCount; ++i) {
    std::string value = ini.Get(kSection, Key(family, i), "");
    if (value.empty()) return;
    if (value.find("insert") != std::string::npos)
      operations[i] = InjectionOperation::Insert;
    else if (value.find("replace") != std::string::npos)
      operations[i] = InjectionOperation::Replace;
  }
}

}  // namespace

InjectionSettings ReadInjectionSettings(const IniReader& ini) {
  InjectionSettings s;
  if (ini.ParseError() != 0) return s;

  s.Enable = ini.GetBoolean(kSection, "Enable", false);
  s.EnableUnity5 = ini.GetBoolean(kSection, "EnableUnity5", false);
  s.GenerateUniqueCRC32 = ini.GetBoolean(kSection, "GenerateUniqueCRC32", false);
  s.VertexAutoStereoInjectionInfo = ini.GetBoolean(kSection, "VertexAutoStereoInjectionInfo", false);
  s.AutoInjection = ini.GetBoolean(kSection, "AutoInjection", false);

  ReadPoints(ini, "UniformInjection", s.uniformInjections);
  ReadPoints(ini, "VertexInjectionPoint", s.vertex.injectionPoints);
  ReadStereoStrings(ini, "VertexStereoString", s.vertex.stereoStrings);
  ReadOperations(ini, "VertexOperation", s.vertex.operations);
  ReadPoints(ini, "PixelInjectionPoint", s.pixel.injectionPoints);
  ReadStereoStrings(ini, "PixelStereoString", s.pixel.stereoStrings);
  ReadOperations(ini, "PixelOperation", s.pixel.operations);

  // Every number is read, present or not: a missing section gives (-1, 0, 0, 0, 0).
  s.customParams.reserve(kCustomParamsSectionCount);
  for (int n = 1; n <= kCustomParamsSectionCount; ++n) {
    std::string section = "Stereo_Custom_Params_" + std::to_string(n);
    CustomParams p;
    p.ProgId = ini.GetInteger(section, "ProgId", -1);
    p.x = ini.GetReal(section, "x", 0.0f);
    p.y = ini.GetReal(section, "y", 0.0f);
    p.z = ini.GetReal(section, "z", 0.0f);
    p.w = ini.GetReal(section, "w", 0.0f);
    s.customParams.push_back(p);
  }
  return s;
}

InjectionSettings ReadInjectionSettingsFile(const std::string& path) {
  return ReadInjectionSettings(IniReader::FromFile(path));
}

}  // namespace sl
