#pragma once
// Every key of "Stereoloom.ini" the library reads, one row each: its section, its type, what a
// missing key reads as, the value without a usable file, and what it fills. The settings reader
// is driven by the rows, the key-binding and injection readers take their names, counts and
// defaults from them, the settings editor colours their names, and a test holds the sample
// Stereoloom.ini to them.

#include <cstdint>
#include <string>
#include <type_traits>
#include <string_view>
#include <vector>

#include "settings/ini_reader.h"
#include "settings/settings.h"

namespace sl {

enum class SettingType : uint8_t {
  kBoolean,  // true/yes/on/1, false/no/off/0; anything else reads as the key-missing value
  kInteger,  // strtol, base 0
  kReal,     // strtof
  kText,     // as written
  kChoice,   // a text searched for fixed words; what matches nothing has a fallback of its own
};

// Who reads the row: the settings record at attach, the key bindings (at attach and on a reload
// from the settings editor), or the shader pipeline's injection settings.
enum class SettingsReader : uint8_t { kSettings, kKeyBindings, kInjection };

// Writes a value, as written in the file, into the settings record; `keyMissing` is what a value
// that does not convert falls back to.
using SettingFill = void (*)(WrapperSettings& record, const std::string& value, const std::string& keyMissing);

struct SettingsKey {
  SettingsReader reader;
  // Sections and names built at run time: '#' stands for a number from 1 to `count` (decimal, no
  // leading zero) and '|' separates the section's alternatives (the key bindings' two families).
  const char* section;
  const char* name;
  int count;  // what '#' runs to; 0 without '#'
  SettingType type;
  const char* keyMissing;  // what a missing (or, where the reader says so, empty) key reads as
  const char* noFile;      // the value without a usable file; null: nothing at all (no list entry)
  const char* fills;       // the field or the list it fills
  SettingFill fill;        // the settings record's rows only
};

inline constexpr int kMaxKeyBindings = 99;

// The settings record's rows fill their field through these.
template <auto Field>
void FillSetting(WrapperSettings& record, const std::string& value, const std::string& keyMissing) {
  auto& field = record.*Field;
  using T = std::remove_reference_t<decltype(field)>;
  if constexpr (std::is_same_v<T, bool>) {
    field = IniTextToBoolean(value, IniTextToBoolean(keyMissing, false));
  } else if constexpr (std::is_same_v<T, float>) {
    field = IniTextToReal(value, IniTextToReal(keyMissing, 0.0f));
  } else {
    static_assert(std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t>, "a field the file cannot fill");
    field = static_cast<T>(IniTextToInteger(value, IniTextToInteger(keyMissing, 0)));
  }
}
template <auto Field, int32_t (*Choose)(const std::string& value)>
void FillChoice(WrapperSettings& record, const std::string& value, const std::string& /*keyMissing*/) {
  record.*Field = Choose(value);
}

// The choices of the settings record; each knows its fallback for text that names nothing.
int32_t ChooseDominantEye(const std::string& value);          // LEFT_EYE 0, RIGHT_EYE 1, MONO_EYE 2
int32_t ChooseDepthBufferFormat(const std::string& value);    // a GL depth format's name, 0 for none
int32_t ChooseDepthLinearisation(const std::string& value);   // Raw 0 ... InverseLogarithmic 5, else 1
int32_t ChooseDepthMapType(const std::string& value);         // Texture 1, Renderbuffer 2, else 0
int32_t ChooseDepthMapIndex(const std::string& value);        // Auto 0, else a decimal number
int32_t ChoosePresenterApi(const std::string& value);         // Auto 0, Direct3D 1, OpenGL 2
int32_t ChooseFrameAnalysisKey(const std::string& value);     // a key's name (key-name table), else F8
int32_t ChooseHuntingHighlightKey(const std::string& value);  // a key's name, else NUMPAD7
int32_t ChooseRecenterKey(const std::string& value);          // a key name of the key table, else F9
// "eye" (any case) or what names no positive number: kScreenAtEyeLevel; else metres above the floor.
void FillScreenHeight(WrapperSettings& record, const std::string& value, const std::string& keyMissing);

namespace settings_keys_detail {
// Short names for the table below.
constexpr SettingType kBoolean = SettingType::kBoolean, kInteger = SettingType::kInteger,
                      kReal = SettingType::kReal, kText = SettingType::kText, kChoice = SettingType::kChoice;
constexpr SettingsReader kRecord = SettingsReader::kSettings, kBindings = SettingsReader::kKeyBindings,
                         kInjection = SettingsReader::kInjection;
using W = WrapperSettings;

// In reading order. Key missing and no file are written as in the file.
inline constexpr SettingsKey kSettingsKeys[] = {
    // reader, section, name, count, type, key missing, no file, fills, fill
    {kRecord, "General", "SplashScreen", 0, kBoolean, "false", "false", "SplashScreen", &FillSetting<&W::SplashScreen>},
    {kRecord, "General", "ShaderDump", 0, kBoolean, "false", "false", "ShaderDump", &FillSetting<&W::ShaderDump>},
    {kRecord, "General", "DevMode", 0, kBoolean, "false", "false", "DevMode", &FillSetting<&W::DevMode>},
    {kRecord, "General", "FlipUIVertically", 0, kBoolean, "false", "false", "FlipUIVertically",
     &FillSetting<&W::FlipUIVertically>},
    {kRecord, "General", "FrameAnalysisKey", 0, kChoice, "F8", "F8", "FrameAnalysisKey",
     &FillChoice<&W::FrameAnalysisKey, &ChooseFrameAnalysisKey>},
    {kRecord, "General", "FrameAnalysisEveryDraw", 0, kBoolean, "false", "false", "FrameAnalysisEveryDraw",
     &FillSetting<&W::FrameAnalysisEveryDraw>},
    {kRecord, "General", "FrameAnalysisSizeLimit", 0, kReal, "256", "256", "FrameAnalysisSizeLimit",
     &FillSetting<&W::FrameAnalysisSizeLimit>},
    {kRecord, "General", "HuntingHighlight", 0, kBoolean, "false", "false", "HuntingHighlight",
     &FillSetting<&W::HuntingHighlight>},
    {kRecord, "General", "HuntingHighlightKey", 0, kChoice, "NUMPAD7", "NUMPAD7", "HuntingHighlightKey",
     &FillChoice<&W::HuntingHighlightKey, &ChooseHuntingHighlightKey>},
    {kRecord, "Global_3D_Settings", "Stereo3D", 0, kBoolean, "false", "false", "Stereo3D", &FillSetting<&W::Stereo3D>},
    {kRecord, "Global_3D_Settings", "RenderMode", 0, kInteger, "1", "0", "RenderMode", &FillSetting<&W::RenderMode>},
    {kRecord, "Global_3D_Settings", "VSYNC", 0, kBoolean, "true", "false", "VSYNC", &FillSetting<&W::VSYNC>},
    {kRecord, "Global_3D_Settings", "FrameLimit", 0, kReal, "59.0", "59.0", "FrameLimit", &FillSetting<&W::FrameLimit>},
    {kRecord, "Global_3D_Settings", "ForceWindowModeSupport", 0, kBoolean, "false", "false", "ForceWindowModeSupport",
     &FillSetting<&W::ForceWindowModeSupport>},
    {kRecord, "Global_3D_Settings", "FullScreenDetection", 0, kBoolean, "false", "false", "FullScreenDetection",
     &FillSetting<&W::FullScreenDetection>},
    {kRecord, "Global_3D_Settings", "ForceNVProfileLoad", 0, kBoolean, "false", "false", "ForceNVProfileLoad",
     &FillSetting<&W::ForceNVProfileLoad>},
    {kRecord, "Global_3D_Settings", "DisableScissorClipping", 0, kBoolean, "false", "false", "DisableScissorClipping",
     &FillSetting<&W::DisableScissorClipping>},
    {kRecord, "Global_3D_Settings", "Separation", 0, kInteger, "0", "100", "Separation", &FillSetting<&W::Separation>},
    {kRecord, "Global_3D_Settings", "Interaxial", 0, kInteger, "0", "65", "Interaxial", &FillSetting<&W::Interaxial>},
    // The reader derives ProfileConvergence from it and doubles it where the render mode says so.
    {kRecord, "Global_3D_Settings", "Convergence", 0, kReal, "0", "0.03", "Convergence, ProfileConvergence",
     &FillSetting<&W::Convergence>},
    {kRecord, "Global_3D_Settings", "MouseSyncMode", 0, kInteger, "0", "0", "MouseSyncMode",
     &FillSetting<&W::MouseSyncMode>},
    {kRecord, "Global_3D_Settings", "RenderModeMouseSync", 0, kInteger, "0", "0", "RenderModeMouseSync",
     &FillSetting<&W::RenderModeMouseSync>},
    {kRecord, "Global_3D_Settings", "StereoDominantEye", 0, kChoice, "MONO_EYE", "MONO_EYE", "StereoDominantEye",
     &FillChoice<&W::StereoDominantEye, &ChooseDominantEye>},
    {kRecord, "Global_3D_Settings", "PresenterAPI", 0, kChoice, "Auto", "Auto", "PresenterAPI",
     &FillChoice<&W::PresenterAPI, &ChoosePresenterApi>},
    {kRecord, "Depth_3D", "3DPostEffect", 0, kBoolean, "false", "false", "3DPostEffect", &FillSetting<&W::_3DPostEffect>},
    {kRecord, "Depth_3D", "OverrideDepthBufferSize", 0, kBoolean, "false", "false", "OverrideDepthBufferSize",
     &FillSetting<&W::OverrideDepthBufferSize>},
    {kRecord, "Depth_3D", "DepthBufferWidth", 0, kInteger, "0", "0", "DepthBufferWidth",
     &FillSetting<&W::DepthBufferWidth>},
    {kRecord, "Depth_3D", "DepthBufferHeight", 0, kInteger, "0", "0", "DepthBufferHeight",
     &FillSetting<&W::DepthBufferHeight>},
    {kRecord, "Depth_3D", "FlipImageVertically", 0, kBoolean, "true", "true", "FlipImageVertically",
     &FillSetting<&W::FlipImageVertically>},
    {kRecord, "Depth_3D", "DepthBufferInternalFormat", 0, kChoice, "", "", "DepthBufferInternalFormat",
     &FillChoice<&W::DepthBufferInternalFormat, &ChooseDepthBufferFormat>},
    {kRecord, "Depth_3D", "DepthMapLiniarisation", 0, kChoice, "Linear", "Raw", "DepthMapLiniarisation",
     &FillChoice<&W::DepthMapLiniarisation, &ChooseDepthLinearisation>},
    {kRecord, "Depth_3D", "DepthMapType", 0, kChoice, "", "", "DepthMapType",
     &FillChoice<&W::DepthMapType, &ChooseDepthMapType>},
    {kRecord, "Depth_3D", "DepthMapIndex", 0, kChoice, "Auto", "Auto", "DepthMapIndex",
     &FillChoice<&W::DepthMapIndex, &ChooseDepthMapIndex>},
    {kRecord, "Depth_3D", "DepthMultiplicationFactor", 0, kReal, "0", "0", "DepthMultiplicationFactor",
     &FillSetting<&W::DepthMultiplicationFactor>},
    {kRecord, "OpenXR", "ScreenDistance", 0, kReal, "2.0", "2.0", "ScreenDistance", &FillSetting<&W::ScreenDistance>},
    {kRecord, "OpenXR", "ScreenWidth", 0, kReal, "2.4", "2.4", "ScreenWidth", &FillSetting<&W::ScreenWidth>},
    {kRecord, "OpenXR", "ScreenHeight", 0, kChoice, "eye", "eye", "ScreenHeight", &FillScreenHeight},
    {kRecord, "OpenXR", "FollowHeadYaw", 0, kBoolean, "false", "false", "FollowHeadYaw",
     &FillSetting<&W::FollowHeadYaw>},
    {kRecord, "OpenXR", "RecenterKey", 0, kChoice, "F9", "F9", "RecenterKey",
     &FillChoice<&W::RecenterKey, &ChooseRecenterKey>},
    {kRecord, "Legacy_OpenGL_Calls", "LegacyMode", 0, kBoolean, "false", "false", "LegacyMode",
     &FillSetting<&W::LegacyMode>},
    {kRecord, "Legacy_OpenGL_Calls", "LegacyHUDSeparation", 0, kReal, "0", "0", "LegacyHUDSeparation",
     &FillSetting<&W::LegacyHUDSeparation>},

    // Key bindings: [Rar3A_Key_N], or [Depth3D_Key_N] with 3DPostEffect, read from 1 until the
    // first missing or empty Key. Without a usable file there is no binding at all.
    {kBindings, "Rar3A_Key_#|Depth3D_Key_#", "Key", kMaxKeyBindings, kText, "", nullptr, "KeyBinding::key", nullptr},
    {kBindings, "Rar3A_Key_#|Depth3D_Key_#", "Separation", kMaxKeyBindings, kReal, "-1", nullptr,
     "KeyBinding::separation", nullptr},
    {kBindings, "Rar3A_Key_#|Depth3D_Key_#", "Convergence", kMaxKeyBindings, kReal, "-1", nullptr,
     "KeyBinding::convergence", nullptr},
    {kBindings, "Rar3A_Key_#|Depth3D_Key_#", "x", kMaxKeyBindings, kReal, "-1", nullptr, "KeyBinding::x", nullptr},
    {kBindings, "Rar3A_Key_#|Depth3D_Key_#", "y", kMaxKeyBindings, kReal, "-1", nullptr, "KeyBinding::y", nullptr},
    {kBindings, "Rar3A_Key_#|Depth3D_Key_#", "z", kMaxKeyBindings, kReal, "-1", nullptr, "KeyBinding::z", nullptr},
    {kBindings, "Rar3A_Key_#|Depth3D_Key_#", "w", kMaxKeyBindings, kReal, "-1", nullptr, "KeyBinding::w", nullptr},
    {kBindings, "Rar3A_Key_#|Depth3D_Key_#", "Type", kMaxKeyBindings, kChoice, "", nullptr, "KeyBinding::type",
     nullptr},
    {kBindings, "Rar3A_Key_#|Depth3D_Key_#", "Description", kMaxKeyBindings, kText, "", nullptr,
     "KeyBinding::description", nullptr},

    // The shader pipeline's injection settings. Without a usable file injection is off and every
    // text is empty.
    {kInjection, "Shader_Stereo_Injection", "Enable", 0, kBoolean, "false", "false", "InjectionSettings::Enable",
     nullptr},
    {kInjection, "Shader_Stereo_Injection", "EnableUnity5", 0, kBoolean, "false", "false",
     "InjectionSettings::EnableUnity5", nullptr},
    {kInjection, "Shader_Stereo_Injection", "GenerateUniqueCRC32", 0, kBoolean, "false", "false",
     "InjectionSettings::GenerateUniqueCRC32", nullptr},
    {kInjection, "Shader_Stereo_Injection", "VertexAutoStereoInjectionInfo", 0, kBoolean, "false", "false",
     "InjectionSettings::VertexAutoStereoInjectionInfo", nullptr},
    {kInjection, "Shader_Stereo_Injection", "AutoInjection", 0, kBoolean, "false", "false",
     "InjectionSettings::AutoInjection", nullptr},
    // Points: a missing key is the text NULL (searched like any other); an empty one ends the
    // family. Strings and operations end at the first missing or empty key.
    {kInjection, "Shader_Stereo_Injection", "UniformInjection#", 4, kText, "NULL", "",
     "InjectionSettings::uniformInjections", nullptr},
    {kInjection, "Shader_Stereo_Injection", "VertexInjectionPoint#", 10, kText, "NULL", "",
     "InjectionSettings::vertex.injectionPoints", nullptr},
    {kInjection, "Shader_Stereo_Injection", "VertexStereoString#", 10, kText, "", "",
     "InjectionSettings::vertex.stereoStrings", nullptr},
    {kInjection, "Shader_Stereo_Injection", "VertexOperation#", 10, kChoice, "", "replace",
     "InjectionSettings::vertex.operations", nullptr},
    {kInjection, "Shader_Stereo_Injection", "PixelInjectionPoint#", 10, kText, "NULL", "",
     "InjectionSettings::pixel.injectionPoints", nullptr},
    {kInjection, "Shader_Stereo_Injection", "PixelStereoString#", 10, kText, "", "",
     "InjectionSettings::pixel.stereoStrings", nullptr},
    {kInjection, "Shader_Stereo_Injection", "PixelOperation#", 10, kChoice, "", "replace",
     "InjectionSettings::pixel.operations", nullptr},
    // Every number is read, present or not: a missing section gives (-1, 0, 0, 0, 0).
    {kInjection, "Stereo_Custom_Params_#", "ProgId", 100, kInteger, "-1", nullptr, "CustomParams::ProgId", nullptr},
    {kInjection, "Stereo_Custom_Params_#", "x", 100, kReal, "0", nullptr, "CustomParams::x", nullptr},
    {kInjection, "Stereo_Custom_Params_#", "y", 100, kReal, "0", nullptr, "CustomParams::y", nullptr},
    {kInjection, "Stereo_Custom_Params_#", "z", 100, kReal, "0", nullptr, "CustomParams::z", nullptr},
    {kInjection, "Stereo_Custom_Params_#", "w", 100, kReal, "0", nullptr, "CustomParams::w", nullptr},
};

constexpr bool Same(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}
}  // namespace settings_keys_detail

using settings_keys_detail::kSettingsKeys;

// The row of a reader's key, by its name in the table ("VertexInjectionPoint#"). Used where a
// constant is needed, so a name the table lacks stops the build.
constexpr const SettingsKey& FindSettingsKey(SettingsReader reader, const char* name) {
  for (const SettingsKey& key : kSettingsKeys)
    if (key.reader == reader && settings_keys_detail::Same(key.name, name)) return key;
  throw "no such settings key";
}

// One alternative of a section pattern (0 the first) with '#' as `number`; the name likewise.
std::string SettingsKeySection(const SettingsKey& key, int number, int alternative = 0);
std::string SettingsKeyName(const SettingsKey& key, int number = 0);

// What a missing key reads as, converted.
bool KeyMissingBoolean(const SettingsKey& key);
int32_t KeyMissingInteger(const SettingsKey& key);
float KeyMissingReal(const SettingsKey& key);

// True when `name` in `section` (any case, as the file's grammar has it) is a row of the table;
// numbers must lie within the row's count.
const SettingsKey* MatchSettingsKey(std::string_view section, std::string_view name);

// Every name the table reads, '#' written out from 1 to the row's count, each once.
std::vector<std::string> SettingsKeyNames();

}  // namespace sl
