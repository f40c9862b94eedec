#pragma once
// The shader pipeline's part of "Stereoloom.ini": section [Shader_Stereo_Injection] (what the
// GLSL rewrite looks for and puts in) and the "Stereo_Custom_Params_N" sections.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings_keys.h"

namespace sl {

class IniReader;

// How many of each family the settings file can hold.
constexpr size_t kUniformInjectionCount = FindSettingsKey(SettingsReader::kInjection, "UniformInjection#").count;
constexpr size_t kInjectionPointCount = FindSettingsKey(SettingsReader::kInjection, "VertexInjectionPoint#").count;
constexpr int kCustomParamsSectionCount = FindSettingsKey(SettingsReader::kInjection, "ProgId").count;
static_assert(FindSettingsKey(SettingsReader::kInjection, "PixelInjectionPoint#").count == kInjectionPointCount &&
                  FindSettingsKey(SettingsReader::kInjection, "VertexStereoString#").count == kInjectionPointCount &&
                  FindSettingsKey(SettingsReader::kInjection, "PixelStereoString#").count == kInjectionPointCount &&
                  FindSettingsKey(SettingsReader::kInjection, "VertexOperation#").count == kInjectionPointCount &&
                  FindSettingsKey(SettingsReader::kInjection, "PixelOperation#").count == kInjectionPointCount,
              "a stage's families run in step");

// Replace the found text, or insert after the ";" that ends its statement.
enum class InjectionOperation : uint8_t { Replace = 0, Insert = 1 };

// One shader stage's families: point i is rewritten with stereo string i by operation i.
struct StageInjectionSettings {
  std::array<std::string, kInjectionPointCount> injectionPoints;
  std::array<std::string, kInjectionPointCount> stereoStrings;
  std::array<InjectionOperation, kInjectionPointCount> operations{};
};

// Per-program values of g_custom_params; ProgId -1 matches every program, a component of -1.0
// leaves that component of the uniform unchanged.
struct CustomParams {
  int32_t ProgId = -1;
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

// Default-constructed, this is the record of an unusable file: the pipeline only forwards.
struct InjectionSettings {
  bool Enable = false;
  bool EnableUnity5 = false;
  bool GenerateUniqueCRC32 = false;
  bool VertexAutoStereoInjectionInfo = false;
  // Vertex shaders that write gl_Position but are left unchanged by the configured points get
  // the automatic injection. Off when absent, so a hand-tuned file keeps its exact behaviour.
  bool AutoInjection = false;
  std::array<std::string, kUniformInjectionCount> uniformInjections;  // UniformInjection1..4
  StageInjectionSettings vertex;  // VertexInjectionPointN, VertexStereoStringN, VertexOperationN
  StageInjectionSettings pixel;   // PixelInjectionPointN, PixelStereoStringN, PixelOperationN
  std::vector<CustomParams> customParams;  // one per section number 1..100, in that order
};

// Reads the record from a parsed settings file. Any parse error (or a missing file) gives the
// default record, so one bad line anywhere turns injection off.
InjectionSettings ReadInjectionSettings(const IniReader& ini);

// The same from a file path ("<executable folder>/Stereoloom.ini" in the library).
InjectionSettings ReadInjectionSettingsFile(const std::string& path);

}  // namespace sl
