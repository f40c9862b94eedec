#include "settings/settings.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "settings/ini_reader.h"
#include "settings/key_bindings.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "settings/render_modes.h"

namespace sl {
namespace {

// Written straight to the log whatever DevMode says: no setting is known yet.
void AppendParseErrorLine(int result) {
  AppendLogLineUnconditionally(("Parsing Error on Line: " + std::to_string(result)).c_str());
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Truncation toward zero; a float beyond the int32 range (or NaN) has no defined conversion,
// so it is pinned to the nearest limit (NaN gives 0).
int32_t TruncateToInt32(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

int32_t DominantEye(const std::string& value) {
  if (Contains(value, "LEFT_EYE")) return 0;
  if (Contains(value, "RIGHT_EYE")) return 1;
  if (Contains(value, "MONO_EYE")) return 2;
  return 2;
}

int32_t DepthInternalFormat(const std::string& value) {
  // Longest names first: "GL_DEPTH_COMPONENT" is part of several of them.
  static const struct {
    const char* name;
    int32_t format;
  } kFormats[] = {
      {"GL_DEPTH_COMPONENT16", 0x81A5}, {"GL_DEPTH_COMPONENT24", 0x81A6}, {"GL_DEPTH_COMPONENT32F", 0x8CAC},
      {"GL_DEPTH32F_STENCIL8", 0x8CAD}, {"GL_DEPTH_STENCIL", 0x84F9},     {"GL_DEPTH24_STENCIL8", 0x88F0},
      {"GL_DEPTH_COMPONENT32", 0x81A7}, {"GL_DEPTH_COMPONENT", 0x1902},
  };
  for (const auto& entry : kFormats)
    if (Contains(value, entry.name)) return entry.format;
  return 0;
}

int32_t DepthLinearisation(const std::string& value) {
  // The inverse forms contain the plain names, so they are tested first.
  static const struct {
    const char* name;
    int32_t mode;
  } kModes[] = {
      {"InverseRaw", 3}, {"InverseLinear", 4}, {"InverseLogarithmic", 5},
      {"Raw", 0},        {"Linear", 1},        {"Logarithmic", 2},
  };
  for (const auto& entry : kModes)
    if (Contains(value, entry.name)) return entry.mode;
  return 1;
}

int32_t DepthMapType(const std::string& value) {
  if (Contains(value, "Texture")) return 1;
  if (Contains(value, "Renderbuffer")) return 2;
  return 0;
}

int32_t DepthMapIndex(const std::string& value) {
  if (Contains(value, "Auto")) return 0;
  return IniTextToDecimal(value, 0);  // text that is no number counts as "Auto"
}

void ReadKeys(const IniReader& ini, WrapperSettings* s) {
  const char* kGeneral = "General";
  const char* kGlobal = "Global_3D_Settings";
  const char* kDepth = "Depth_3D";
  const char* kLegacy = "Legacy_OpenGL_Calls";

  s->SplashScreen = ini.GetBoolean(kGeneral, "SplashScreen", false);
  s->ShaderDump = ini.GetBoolean(kGeneral, "ShaderDump", false);
  s->DevMode = ini.GetBoolean(kGeneral, "DevMode", false);
  s->FlipUIVertically = ini.GetBoolean(kGeneral, "FlipUIVertically", false);

  s->Stereo3D = ini.GetBoolean(kGlobal, "Stereo3D", false);
  s->RenderMode = ini.GetInteger(kGlobal, "RenderMode", 1);
  s->VSYNC = ini.GetBoolean(kGlobal, "VSYNC", true);
  s->FrameLimit = ini.GetReal(kGlobal, "FrameLimit", 59.0f);
  s->ForceWindowModeSupport = ini.GetBoolean(kGlobal, "ForceWindowModeSupport", false);
  s->FullScreenDetection = ini.GetBoolean(kGlobal, "FullScreenDetection", false);
  s->ForceNVProfileLoad = ini.GetBoolean(kGlobal, "ForceNVProfileLoad", false);
  s->DisableScissorClipping = ini.GetBoolean(kGlobal, "DisableScissorClipping", false);
  s->Separation = static_cast<uint32_t>(ini.GetInteger(kGlobal, "Separation", 0));
  s->Interaxial = ini.GetInteger(kGlobal, "Interaxial", 0);
  s->Convergence = ini.GetReal(kGlobal, "Convergence", 0.0f);
  // The driver profile gets the value as written; the VR mode works with twice the convergence.
  s->ProfileConvergence = TruncateToInt32(s->Convergence);
  if (RenderModeDoublesConvergence(s->RenderMode)) s->Convergence *= 2.0f;
  s->MouseSyncMode = ini.GetInteger(kGlobal, "MouseSyncMode", 0);
  s->RenderModeMouseSync = ini.GetInteger(kGlobal, "RenderModeMouseSync", 0);
  s->StereoDominantEye = DominantEye(ini.Get(kGlobal, "StereoDominantEye", ""));
  s->PresenterAPI = static_cast<int32_t>(ParsePresenterApi(ini.Get(kGlobal, "PresenterAPI", "Auto").c_str()));

  s->_3DPostEffect = ini.GetBoolean(kDepth, "3DPostEffect", false);
  s->OverrideDepthBufferSize = ini.GetBoolean(kDepth, "OverrideDepthBufferSize", false);
  s->DepthBufferWidth = ini.GetInteger(kDepth, "DepthBufferWidth", 0);
  s->DepthBufferHeight = ini.GetInteger(kDepth, "DepthBufferHeight", 0);
  s->FlipImageVertically = ini.GetBoolean(kDepth, "FlipImageVertically", true);
  s->DepthBufferInternalFormat = DepthInternalFormat(ini.Get(kDepth, "DepthBufferInternalFormat", ""));
  s->DepthMapLiniarisation = DepthLinearisation(ini.Get(kDepth, "DepthMapLiniarisation", ""));
  s->DepthMapType = DepthMapType(ini.Get(kDepth, "DepthMapType", ""));
  s->DepthMapIndex = DepthMapIndex(ini.Get(kDepth, "DepthMapIndex", ""));
  s->DepthMultiplicationFactor = ini.GetReal(kDepth, "DepthMultiplicationFactor", 0.0f);

  s->LegacyMode = ini.GetBoolean(kLegacy, "LegacyMode", false);
  s->LegacyHUDSeparation = ini.GetReal(kLegacy, "LegacyHUDSeparation", 0.0f);
}

std::atomic<WrapperSettings*> g_settings{nullptr};

}  // namespace

PresenterApi ParsePresenterApi(const char* text) {
  if (!text) return PresenterApi::Auto;
  if (std::strcmp(text, "Direct3D") == 0) return PresenterApi::Direct3D;
  if (std::strcmp(text, "OpenGL") == 0) return PresenterApi::OpenGL;
  return PresenterApi::Auto;
}

WrapperSettings* LoadSettings(WrapperSettings* record) {
  if (!record) return nullptr;
  WrapperSettings& s = *record;
  s = WrapperSettings{};
  s.StereoDominantEye = 2;
  s.FlipImageVertically = true;
  s.FrameLimit = 59.0f;
  s.Separation = 100;
  s.Interaxial = 65;
  s.Convergence = 0.03f;
  s.ProfileTextValue = 1.0f;
  s.MaxKeyBindings = 99;

  std::string path = SettingsFilePath();
  ReadIniText(path, &s.SettingsText);
  IniReader ini = IniReader::FromFile(path);
  if (ini.ParseError() != 0) {
    AppendParseErrorLine(ini.ParseError());
  } else {
    ReadKeys(ini, &s);
  }
  // Reads the file again; bindings are taken only from a clean parse.
  ReadKeyBindings(&s);
  return record;
}

std::string SettingsFilePath() { return ExecutableFolder() + "/Stereoloom.ini"; }

const WrapperSettings& CurrentSettings() {
  static const WrapperSettings none;
  const WrapperSettings* settings = GlobalSettings();
  return settings ? *settings : none;
}

WrapperSettings* GlobalSettings() { return g_settings.load(); }

void SetGlobalSettings(WrapperSettings* record) { g_settings.store(record); }

std::mutex& SettingsLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace sl
