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
#include "settings/settings_keys.h"

namespace sl {
namespace {

// Written straight to the log whatever DevMode says: no setting is known yet.
void AppendParseErrorLine(int result) {
  AppendLogLineUnconditionally(("Parsing Error on Line: " + std::to_string(result)).c_str());
}

// Truncation toward zero; a float beyond the int32 range (or NaN) has no defined conversion,
// so it is pinned to the nearest limit (NaN gives 0).
int32_t TruncateToInt32(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// The values without a usable file.
void SetRecordDefaults(WrapperSettings* s) {
  *s = WrapperSettings{};
  for (const SettingsKey& key : kSettingsKeys)
    if (key.fill) key.fill(*s, key.noFile, key.noFile);
  s->ProfileTextValue = 1.0f;
  s->MaxKeyBindings = kMaxKeyBindings;
}

void ReadKeys(const IniReader& ini, WrapperSettings* s) {
  for (const SettingsKey& key : kSettingsKeys) {
    if (!key.fill) continue;
    const std::string keyMissing = key.keyMissing;
    key.fill(*s, ini.Get(key.section, key.name, keyMissing), keyMissing);
  }
  // The driver profile gets the value as written; the VR mode works with twice the convergence.
  s->ProfileConvergence = TruncateToInt32(s->Convergence);
  if (RenderModeDoublesConvergence(s->RenderMode)) s->Convergence *= 2.0f;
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
  SetRecordDefaults(&s);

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
