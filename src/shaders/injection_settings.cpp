#include "shaders/injection_settings.h"

#include "settings/ini_reader.h"

namespace sl {
namespace {

// The rows of the injection keys (a name the table lacks stops the build).
constexpr SettingsReader kReader = SettingsReader::kInjection;
constexpr const SettingsKey& kEnable = FindSettingsKey(kReader, "Enable");
constexpr const SettingsKey& kEnableUnity5 = FindSettingsKey(kReader, "EnableUnity5");
constexpr const SettingsKey& kGenerateUniqueCRC32 = FindSettingsKey(kReader, "GenerateUniqueCRC32");
constexpr const SettingsKey& kAutoStereoInjectionInfo = FindSettingsKey(kReader, "VertexAutoStereoInjectionInfo");
constexpr const SettingsKey& kAutoInjection = FindSettingsKey(kReader, "AutoInjection");
constexpr const SettingsKey& kUniformInjection = FindSettingsKey(kReader, "UniformInjection#");
constexpr const SettingsKey& kVertexPoint = FindSettingsKey(kReader, "VertexInjectionPoint#");
constexpr const SettingsKey& kVertexString = FindSettingsKey(kReader, "VertexStereoString#");
constexpr const SettingsKey& kVertexOperation = FindSettingsKey(kReader, "VertexOperation#");
constexpr const SettingsKey& kPixelPoint = FindSettingsKey(kReader, "PixelInjectionPoint#");
constexpr const SettingsKey& kPixelString = FindSettingsKey(kReader, "PixelStereoString#");
constexpr const SettingsKey& kPixelOperation = FindSettingsKey(kReader, "PixelOperation#");
constexpr const SettingsKey& kProgId = FindSettingsKey(kReader, "ProgId");
constexpr const SettingsKey* kCustomComponents[] = {&FindSettingsKey(kReader, "x"), &FindSettingsKey(kReader, "y"),
                                                    &FindSettingsKey(kReader, "z"), &FindSettingsKey(kReader, "w")};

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

bool Boolean(const IniReader& ini, const SettingsKey& key) {
  return ini.GetBoolean(key.section, key.name, KeyMissingBoolean(key));
}

// The value of entry `index` (from 0) of a family.
std::string Value(const IniReader& ini, const SettingsKey& family, size_t index) {
  return ini.Get(family.section, SettingsKeyName(family, static_cast<int>(index) + 1), family.keyMissing);
}

// Points: a missing key is the text "NULL" (searched like any other); a key present with an
// empty value ends the family, leaving the rest empty.
template <size_t N>
void ReadPoints(const IniReader& ini, const SettingsKey& family, std::array<std::string, N>& points) {
  for (size_t i = 0; i < N; ++i) {
    std::string value = Value(ini, family, i);
    if (value.empty()) return;
    points[i] = StripQuotes(value);
  }
}

// Stereo strings end at the first missing or empty key.
void ReadStereoStrings(const IniReader& ini, const SettingsKey& family,
                       std::array<std::string, kInjectionPointCount>& strings) {
  for (size_t i = 0; i < kInjectionPointCount; ++i) {
    std::string value = Value(ini, family, i);
    if (value.empty()) return;
    strings[i] = ExpandLineFeeds(StripQuotes(value));
  }
}

// Case-sensitive: "insert" wins over "replace"; anything else leaves replace.
void ReadOperations(const IniReader& ini, const SettingsKey& family,
                    std::array<InjectionOperation, kInjectionPointCount>& operations) {
  for (size_t i = 0; i < kInjectionPointCount; ++i) {
    std::string value = Value(ini, family, i);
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

  s.Enable = Boolean(ini, kEnable);
  s.EnableUnity5 = Boolean(ini, kEnableUnity5);
  s.GenerateUniqueCRC32 = Boolean(ini, kGenerateUniqueCRC32);
  s.VertexAutoStereoInjectionInfo = Boolean(ini, kAutoStereoInjectionInfo);
  s.AutoInjection = Boolean(ini, kAutoInjection);

  ReadPoints(ini, kUniformInjection, s.uniformInjections);
  ReadPoints(ini, kVertexPoint, s.vertex.injectionPoints);
  ReadStereoStrings(ini, kVertexString, s.vertex.stereoStrings);
  ReadOperations(ini, kVertexOperation, s.vertex.operations);
  ReadPoints(ini, kPixelPoint, s.pixel.injectionPoints);
  ReadStereoStrings(ini, kPixelString, s.pixel.stereoStrings);
  ReadOperations(ini, kPixelOperation, s.pixel.operations);

  // Every number is read, present or not: a missing section gives (-1, 0, 0, 0, 0).
  s.customParams.reserve(kCustomParamsSectionCount);
  for (int n = 1; n <= kCustomParamsSectionCount; ++n) {
    std::string section = SettingsKeySection(kProgId, n);
    CustomParams p;
    p.ProgId = ini.GetInteger(section, kProgId.name, KeyMissingInteger(kProgId));
    float* components[] = {&p.x, &p.y, &p.z, &p.w};
    for (int c = 0; c < 4; ++c)
      *components[c] = ini.GetReal(section, kCustomComponents[c]->name, KeyMissingReal(*kCustomComponents[c]));
    s.customParams.push_back(p);
  }
  return s;
}

InjectionSettings ReadInjectionSettingsFile(const std::string& path) {
  return ReadInjectionSettings(IniReader::FromFile(path));
}

}  // namespace sl
