#include "driver/driver_profile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "settings/log.h"
#include "settings/paths.h"
#include "settings/settings.h"
#include "settings/version.h"

namespace sl {
namespace {

// The executable's name as the driver matches it (UTF-16, as Windows gives it), and the same
// in UTF-8 for the log.
std::u16string exeNameWide;
std::string exeName;

constexpr size_t kMaxNameLength = 254;
constexpr uint32_t kModulePathBuffer = 261;

// UTF-16 into a zero-filled field of 2048 units, unit for unit.
void ToWide(const std::u16string& text, NvAPI_UnicodeString out) {
  std::memset(out, 0, sizeof(NvAPI_UnicodeString));
  const size_t length = std::min<size_t>(text.size(), NVAPI_UNICODE_STRING_MAX - 1);
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<NvU16>(text[i]);
}

// The library's texts (GameProfile.3dcfg's names, the fixed settings) are UTF-8.
void ToWide(const std::string& utf8, NvAPI_UnicodeString out) { ToWide(Utf8ToUtf16(utf8), out); }

// At most `length` units, without cutting a surrogate pair in two.
std::u16string Truncated(const std::u16string& text, size_t length) {
  if (text.size() <= length) return text;
  if (length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
  return text.substr(0, length);
}

bool SameWide(const NvAPI_UnicodeString a, const NvAPI_UnicodeString b) {
  for (size_t i = 0; i < NVAPI_UNICODE_STRING_MAX; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

// The profile's name for the log, in UTF-8 as the log is.
std::string Narrow(const NvAPI_UnicodeString text) {
  std::u16string wide;
  for (size_t i = 0; i < NVAPI_UNICODE_STRING_MAX && text[i]; ++i) wide.push_back(static_cast<char16_t>(text[i]));
  return Utf16ToUtf8(wide);
}

// Records are large (4 to 20 KiB): on the heap, zero-filled, version set.
std::unique_ptr<NVDRS_PROFILE> ProfileRecord() {
  auto record = std::make_unique<NVDRS_PROFILE>();
  std::memset(record.get(), 0, sizeof(NVDRS_PROFILE));
  record->version = NVDRS_PROFILE_VER;
  return record;
}

// The profile's record; null after logging `failure` (when given) and the driver's error.
std::unique_ptr<NVDRS_PROFILE> FetchProfile(NvDRSSessionHandle drs, NvDRSProfileHandle profile, const char* failure) {
  auto info = ProfileRecord();
  NvAPI_Status status = NvAPI_DRS_GetProfileInfo(drs, profile, info.get());
  if (status == NVAPI_OK) return info;
  if (failure) WriteLog("%s", failure);
  LogNvapiError(status);
  return nullptr;
}

std::unique_ptr<NVDRS_APPLICATION> ApplicationRecord() {
  auto record = std::make_unique<NVDRS_APPLICATION>();
  std::memset(record.get(), 0, sizeof(NVDRS_APPLICATION));
  record->version = NVDRS_APPLICATION_VER;
  return record;
}

std::unique_ptr<NVDRS_SETTING> SettingRecord() {
  auto record = std::make_unique<NVDRS_SETTING>();
  std::memset(record.get(), 0, sizeof(NVDRS_SETTING));
  record->version = NVDRS_SETTING_VER;
  return record;
}

NvAPI_Status SetDwordSetting(NvDRSSessionHandle drs, NvDRSProfileHandle profile, NvU32 id, NvU32 value) {
  auto setting = SettingRecord();
  setting->settingId = id;
  setting->settingType = NVDRS_DWORD_TYPE;
  setting->u32CurrentValue = value;
  return NvAPI_DRS_SetSetting(drs, profile, setting.get());
}

NvAPI_Status SetTextSetting(NvDRSSessionHandle drs, NvDRSProfileHandle profile, NvU32 id, const std::string& text) {
  auto setting = SettingRecord();
  setting->settingId = id;
  setting->settingType = NVDRS_WSTRING_TYPE;
  setting->isCurrentPredefined = 1;
  setting->isPredefinedValid = 1;
  ToWide(text, setting->wszPredefinedValue);
  ToWide(text, setting->wszCurrentValue);
  return NvAPI_DRS_SetSetting(drs, profile, setting.get());
}

void BuildExeName() {
  char16_t path[kModulePathBuffer] = {};
  uint32_t length = DriverProfileSystem().moduleFileName(path, kModulePathBuffer);
  if (length == 0 || length >= kModulePathBuffer) {
    exeName.clear();
    exeNameWide.clear();
    return;
  }
  // In UTF-16 from the path to the driver: a name with letters outside ASCII ("spiel_é.exe")
  // reaches the driver exactly as the game's file is named.
  const std::u16string text(path, length);
  const size_t slash = text.find_last_of(u'\\');
  std::u16string name = slash == std::u16string::npos ? text : text.substr(slash + 1);
  for (char16_t& c : name)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  exeNameWide = Truncated(name, kMaxNameLength);
  exeName = Utf16ToUtf8(exeNameWide);
}

// GameProfile.3dcfg's bytes as UTF-8 text: a UTF-8 byte order mark goes, UTF-16 with a mark is
// converted. False (logged) for text that is neither: UTF-16 without a mark, or bytes that are
// no UTF-8 (a file saved in a code page), whose names would reach the driver garbled.
bool ProfileFileText(const std::string& bytes, std::string& text) {
  auto starts = [&bytes](const char* mark, size_t length) { return bytes.compare(0, length, mark, length) == 0; };
  if (starts("\xEF\xBB\xBF", 3)) {
    text = bytes.substr(3);
  } else if (starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2)) {
    const bool little = bytes[0] == '\xFF';
    std::u16string wide;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const unsigned first = static_cast<unsigned char>(bytes[i]), second = static_cast<unsigned char>(bytes[i + 1]);
      wide.push_back(static_cast<char16_t>(little ? first | second << 8 : first << 8 | second));
    }
    text = Utf16ToUtf8(wide);
  } else {
    text = bytes;
  }
  if (text.find('\0') != std::string::npos) {
    WriteLog("ERROR: GameProfile.3dcfg is UTF-16 without a byte order mark: not read (save it as UTF-8)");
    return false;
  }
  if (Utf16ToUtf8(Utf8ToUtf16(text)) != text) {
    WriteLog("ERROR: GameProfile.3dcfg is not UTF-8 text: its ProfileName and ProfileComment are not used "
             "(save it as UTF-8)");
    return false;
  }
  return true;
}

// The import of GameProfile.3dcfg's settings into a profile being created or updated.
void ImportGameProfile(NvDRSSessionHandle drs, NvDRSProfileHandle profile) {
  ReadGameProfile();
  if (GameProfile().Settings.empty()) return;
  if (ApplyGameProfileSettings(drs, profile) == NVAPI_OK)
    WriteLog("Setting Successfully imported from GameProfile.3dcfg");
  else
    WriteLog("ERROR:Cannot import settings from GameProfile.3dcfg");
}

NvAPI_Status OpenSession(NvDRSSessionHandle& session) {
  session = nullptr;
  NvAPI_Status status = NvAPI_DRS_CreateSession(&session);
  if (status != NVAPI_OK) LogNvapiError(status);
  status = NvAPI_DRS_LoadSettings(session);
  if (status != NVAPI_OK) LogNvapiError(status);
  return status;
}

bool ParseHexNumber(const char* p, bool negative, double& value) {
  // The hexadecimal form of the C library: digits, an optional fraction, an optional binary
  // exponent after 'p'.
  double mantissa = 0.0;
  bool digits = false;
  auto hexDigit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (; hexDigit(*p) >= 0; ++p, digits = true) mantissa = mantissa * 16.0 + hexDigit(*p);
  if (*p == '.') {
    double scale = 1.0 / 16.0;
    for (++p; hexDigit(*p) >= 0; ++p, digits = true, scale /= 16.0) mantissa += hexDigit(*p) * scale;
  }
  if (!digits) {
    value = 0.0;  // "0x" alone reads as the number 0
    return true;
  }
  if (*p == 'p' || *p == 'P') {
    char* end = nullptr;
    long exponent = std::strtol(p + 1, &end, 10);
    if (end != p + 1) mantissa = std::ldexp(mantissa, static_cast<int>(exponent));
  }
  value = negative ? -mantissa : mantissa;
  return true;
}

}  // namespace

GameProfileRecord& GameProfile() {
  static GameProfileRecord record;
  return record;
}

const std::string& DriverProfileExeName() { return exeName; }

bool ParseProfileNumber(const std::string& text, uint32_t& value) {
  const char* p = text.c_str();
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  const char* number = p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  double parsed = 0.0;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    // Not every C library reads the hexadecimal form (the old msvcrt does not).
    ParseHexNumber(p + 2, negative, parsed);
  } else {
    char* end = nullptr;
    errno = 0;
    parsed = std::strtod(number, &end);
    if (end == number) return false;
  }
  if (!std::isfinite(parsed) || parsed >= 9223372036854775808.0 || parsed < -9223372036854775808.0) return false;
  value = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(parsed)));
  return true;
}

bool TagText(const std::string& line, const char* open, const char* close, std::string& text) {
  size_t start = line.find(open);
  if (start == std::string::npos) return false;
  start += std::strlen(open);
  size_t end = line.find(close, start);
  text = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return true;
}

void ParseGameProfile(std::istream& in, GameProfileRecord& profile) {
  profile.Settings.clear();
  auto nextLine = [&in](std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();  // as a text-mode read gives it
    return true;
  };
  std::string line, text;
  while (nextLine(line)) {
    if (TagText(line, "<ProfileName>", "</ProfileName>", text)) profile.ProfileName = text;
    if (TagText(line, "<ProfileComment>", "</ProfileComment>", text)) {
      profile.ProfileComment = text;
      continue;
    }
    if (line.find("<ProfileSetting>") == std::string::npos) continue;
    ProfileSetting setting;
    bool usable = true;
    std::string idLine, valueLine;
    const bool haveId = nextLine(idLine);
    if (haveId && TagText(idLine, "<SettingID>", "</SettingID>", text))
      usable = ParseProfileNumber(text, setting.SettingID);
    const bool haveValue = haveId && nextLine(valueLine);
    if (haveValue && TagText(valueLine, "<SettingValue>", "</SettingValue>", text))
      usable = ParseProfileNumber(text, setting.SettingValue) && usable;
    if (usable && setting.SettingID != 0) profile.Settings.push_back(setting);
    if (!haveValue) break;
  }
}

std::string GameProfilePath() { return ExecutableFolder() + "/GameProfile.3dcfg"; }

void ReadGameProfile() {
  // Through the wide calls, so a game folder with any name is found.
  std::FILE* file = OpenFile(GameProfilePath(), "r");
  if (!file) {
    WriteLog("WARN: GameProfile.3dcfg file, not found!");
    return;
  }
  std::string bytes;
  char chunk[4096];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, got);
  std::fclose(file);
  std::string text;
  if (ProfileFileText(bytes, text)) {
    std::istringstream in(text);
    ParseGameProfile(in, GameProfile());
    return;
  }
  if (bytes.find('\0') != std::string::npos) return;  // unreadable: the record stays as it was
  // A code page's bytes: the settings (numbers) are read, the names are not taken.
  GameProfileRecord read = GameProfile();
  std::istringstream in(bytes);
  ParseGameProfile(in, read);
  GameProfile().Settings = read.Settings;
}

NvAPI_Status ApplyGameProfileSettings(NvDRSSessionHandle drs, NvDRSProfileHandle profile) {
  const std::vector<ProfileSetting>& settings = GameProfile().Settings;
  if (settings.empty()) return NVAPI_SETTING_NOT_FOUND;
  bool refused = false;
  for (const ProfileSetting& entry : settings) {
    if (!refused && SetDwordSetting(drs, profile, entry.SettingID, entry.SettingValue) == NVAPI_OK) continue;
    // The first refusal stops the writes; it and every entry after it are named.
    refused = true;
    WriteLog("ERROR:Cannot Apply Setting %d", static_cast<int>(entry.SettingID));
  }
  return NvAPI_DRS_SaveSettings(drs) == NVAPI_OK ? NVAPI_OK : NVAPI_ERROR;
}

bool ProfileHasExe(NvDRSSessionHandle drs, NvDRSProfileHandle profile) {
  auto info = FetchProfile(drs, profile, nullptr);
  if (!info || info->numOfApps == 0) return false;
  NvU32 count = info->numOfApps;
  std::unique_ptr<NVDRS_APPLICATION[]> apps(new NVDRS_APPLICATION[count]);
  std::memset(apps.get(), 0, sizeof(NVDRS_APPLICATION) * count);
  for (NvU32 i = 0; i < count; ++i) apps[i].version = NVDRS_APPLICATION_VER;
  NvAPI_Status status = NvAPI_DRS_EnumApplications(drs, profile, 0, &count, apps.get());
  if (status != NVAPI_OK) {
    LogNvapiError(status);
    return false;
  }
  if ((info->gpuSupport & NVDRS_GPU_SUPPORT_GEFORCE) == 0) return false;
  NvAPI_UnicodeString wideExe;
  ToWide(exeNameWide, wideExe);
  for (NvU32 i = 0; i < count && i < info->numOfApps; ++i) {
    if (SameWide(apps[i].appName, wideExe)) {
      WriteLog("Found NVIDIA existing Profile: %s", Narrow(info->profileName).c_str());
      return true;
    }
  }
  return false;
}

// The profile holding the game is replaced by one named ProfileName: the old one deleted, the
// new one created and given the game. All of it happens in `drs` and is saved once, after the
// last step succeeded: any refusal (ProfileName already names another profile, the driver
// refuses the executable) leaves the stored profiles as they were, with a log line, and the
// caller's next session finds the old profile again. NVAPI_OK only when the new profile holds
// the game in the stored settings.
NvAPI_Status ReplaceRenamedProfile(NvDRSSessionHandle drs, NvDRSProfileHandle profile) {
  auto info = FetchProfile(drs, profile, "ERROR:Cannot retrieve Profile information...");
  if (!info) return NVAPI_PROFILE_NOT_FOUND;
  const GameProfileRecord& game = GameProfile();
  if (game.ProfileName.empty()) return NVAPI_PROFILE_NOT_FOUND;
  NvAPI_UnicodeString wanted;
  ToWide(game.ProfileName, wanted);
  if (SameWide(info->profileName, wanted) && !CurrentSettings().ForceNVProfileLoad) return NVAPI_PROFILE_NOT_FOUND;
  const std::string old = Narrow(info->profileName);
  auto refused = [&](const char* step, NvAPI_Status status) {
    WriteLog("ERROR:Cannot replace NVIDIA Profile %s by %s (%s): the stored profiles are left as they were",
             old.c_str(), game.ProfileName.c_str(), step);
    LogNvapiError(status);
    return status;
  };
  NvAPI_Status status = NvAPI_DRS_DeleteProfile(drs, profile);
  if (status != NVAPI_OK) return refused("delete", status);
  auto created = ProfileRecord();
  ToWide(game.ProfileName, created->profileName);
  WriteLog("Setting new NVIDIA Profile: %s", game.ProfileName.c_str());
  NvDRSProfileHandle replacement = nullptr;
  status = NvAPI_DRS_CreateProfile(drs, created.get(), &replacement);
  if (status != NVAPI_OK) return refused("create", status);
  status = AddExeToProfile(drs, replacement);  // saves the whole replacement when it succeeds
  if (status != NVAPI_OK) return refused("add the executable", status);
  DriverProfileSystem().sleep(kRenamedProfileWaitMs);  // the driver settles the replacement
  return NVAPI_OK;
}

NvAPI_Status AddExeToProfile(NvDRSSessionHandle drs, NvDRSProfileHandle profile) {
  auto info = FetchProfile(drs, profile, "ERROR:Cannot retrieve Profile information...");
  if (!info) return NVAPI_PROFILE_NOT_FOUND;
  if (GameProfile().ProfileName.empty()) return NVAPI_PROFILE_NAME_EMPTY;
  auto app = ApplicationRecord();
  ToWide(exeNameWide, app->appName);
  ToWide(exeNameWide, app->userFriendlyName);
  // A profile without the game is not saved: it would hold nothing and hide nothing.
  NvAPI_Status status = NvAPI_DRS_CreateApplication(drs, profile, app.get());
  if (status != NVAPI_OK) return status;
  status = NvAPI_DRS_SaveSettings(drs);
  if (status == NVAPI_OK) WriteLog("Created NVIDIA Profile: %s", Narrow(info->profileName).c_str());
  return status;
}

NvAPI_Status WriteStereoProfileSettings(NvDRSSessionHandle drs, NvDRSProfileHandle profile) {
  const WrapperSettings& settings = CurrentSettings();
  char text[256];
  SetDwordSetting(drs, profile, k3DVisionFlagSetting, k3DVisionFlagValue);
  SetDwordSetting(drs, profile, 0x708DB8C5, static_cast<NvU32>(settings.ProfileConvergence));
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(settings.ProfileTextValue));
  SetTextSetting(drs, profile, 0x7051E5F5, text);
  const std::string& comment = GameProfile().ProfileComment;
  if (comment.empty()) {
    std::snprintf(text, sizeof text, "Stereoloom Rated - v.%s", kVersion);
    SetTextSetting(drs, profile, 0x704D456E, text);
  } else {
    SetTextSetting(drs, profile, 0x704D456E, comment);
  }
  SetTextSetting(drs, profile, 0x709ADADC, "Depth3D Enabled");
  SetDwordSetting(drs, profile, 0x709ADADA, 0x3F630FC1);
  return SetDwordSetting(drs, profile, 0x709ADADB, 0x37F58357);
}

bool UpdateExeProfile(NvDRSSessionHandle drs, NvDRSProfileHandle profile) {
  auto info = FetchProfile(drs, profile, "Cannot retrieve Profile information...");
  if (!info) return false;
  NvAPI_Status status;
  if (info->numOfSettings == 0) {
    WriteLog("Settings not found for the current profile...");
    WriteLog("Attempting to add our own Settings!");
    ImportGameProfile(drs, profile);
    status = WriteStereoProfileSettings(drs, profile);
    if (status == NVAPI_OK) status = NvAPI_DRS_SaveSettings(drs);
    if (status == NVAPI_OK) return true;
    WriteLog("ERROR:Cannot save profile. Error code: %d", static_cast<int>(status));
    return false;
  }
  NvU32 count = info->numOfSettings;
  std::unique_ptr<NVDRS_SETTING[]> settings(new NVDRS_SETTING[count]);
  std::memset(settings.get(), 0, sizeof(NVDRS_SETTING) * count);
  for (NvU32 i = 0; i < count; ++i) settings[i].version = NVDRS_SETTING_VER;
  status = NvAPI_DRS_EnumSettings(drs, profile, 0, &count, settings.get());
  if (status != NVAPI_OK) {
    LogNvapiError(status);
    return false;
  }
  bool forcedImportDone = false;
  for (NvU32 i = 0; i < count && i < info->numOfSettings; ++i) {
    if (settings[i].settingLocation != NVDRS_CURRENT_PROFILE_LOCATION || settings[i].settingId != k3DVisionFlagSetting)
      continue;
    WriteLog("Found NVIDIA Profile: %s", Narrow(info->profileName).c_str());
    WriteLog("3D Vision Profile value found and is already set!");
    if (CurrentSettings().ForceNVProfileLoad) {
      ReadGameProfile();
      NvAPI_Status imported = ApplyGameProfileSettings(drs, profile);
      if (imported == NVAPI_OK) {
        WriteLog("Setting Successfully imported from GameProfile.3dcfg");
        NvAPI_Status saved = NvAPI_DRS_SaveSettings(drs);
        if (saved != NVAPI_OK) WriteLog("ERROR:Cannot save profile. Error code: %d", static_cast<int>(saved));
        forcedImportDone = true;
      } else if (imported == NVAPI_SETTING_NOT_FOUND) {
        WriteLog("ERROR:Cannot import settings from GameProfile.3dcfg, as NVAPI_SETTING_NOT_FOUND in the ini file.");
      }
    }
    break;
  }
  if (!forcedImportDone) ImportGameProfile(drs, profile);
  status = WriteStereoProfileSettings(drs, profile);
  if (status == NVAPI_OK) status = NvAPI_DRS_SaveSettings(drs);
  if (status == NVAPI_OK) return true;
  WriteLog("ERROR:Cannot save profile. Error code: %d", static_cast<int>(status));
  return forcedImportDone;
}

bool CreateExeProfile(NvDRSSessionHandle drs) {
  const std::u16string name = Truncated(exeNameWide + u"-Stereoloom", kMaxNameLength);
  auto info = ProfileRecord();
  ToWide(name, info->profileName);
  auto app = ApplicationRecord();
  ToWide(exeNameWide, app->appName);
  ToWide(name, app->userFriendlyName);
  NvDRSProfileHandle profile = nullptr;
  NvAPI_Status status = NvAPI_DRS_CreateProfile(drs, info.get(), &profile);
  WriteLog("Created NVIDIA Profile: %s", Utf16ToUtf8(name).c_str());
  if (status != NVAPI_OK || NvAPI_DRS_CreateApplication(drs, profile, app.get()) != NVAPI_OK) return false;
  ImportGameProfile(drs, profile);
  status = WriteStereoProfileSettings(drs, profile);
  if (status != NVAPI_OK) return false;
  status = NvAPI_DRS_SaveSettings(drs);
  if (status == NVAPI_OK) return true;
  WriteLog("ERROR:Cannot save profile. Error code: %d", static_cast<int>(status));
  return false;
}

void SetupDriverProfile() {
  NvAPI_Status status = NvAPI_Initialize();
  if (status != NVAPI_OK) LogNvapiError(status);
  NvDRSSessionHandle session = nullptr;
  const NvAPI_Status loaded = OpenSession(session);
  BuildExeName();
  WriteLog("Nvidia Profile exe name: %s", exeName.c_str());
  ReadGameProfile();
  // A session whose settings did not load holds no profiles: a save from it would replace
  // every profile the driver has with the game's alone.
  if (loaded != NVAPI_OK) {
    WriteLog("Could not generate profile for %s application! 3D Vision will be disabled...", exeName.c_str());
    NvAPI_DRS_DestroySession(session);
    return;
  }

  // First search: does a profile hold the game, and must it make way for ProfileName? The
  // replacement is saved whole or not at all; an unsaved one goes with this session.
  NvDRSProfileHandle profile = nullptr;
  for (NvU32 index = 0; NvAPI_DRS_EnumProfiles(session, index, &profile) == NVAPI_OK; ++index) {
    if (ProfileHasExe(session, profile)) {
      ReplaceRenamedProfile(session, profile);
      break;
    }
  }
  NvAPI_DRS_DestroySession(session);
  if (OpenSession(session) != NVAPI_OK) {
    WriteLog("Could not generate profile for %s application! 3D Vision will be disabled...", exeName.c_str());
    NvAPI_DRS_DestroySession(session);
    return;
  }

  // Second search: update the profile that holds the game, or create one.
  for (NvU32 index = 0;; ++index) {
    status = NvAPI_DRS_EnumProfiles(session, index, &profile);
    if (status != NVAPI_OK) {
      WriteLog("Existing profile not found for %s application! Attempting to generate one...", exeName.c_str());
      if (status == NVAPI_END_ENUMERATION) {
        if (!CreateExeProfile(session))
          WriteLog("Could not generate profile for %s application! 3D Vision will be disabled...", exeName.c_str());
      } else {
        LogNvapiError(status);
        WriteLog("Could not generate profile for %s application! 3D Vision will be disabled...", exeName.c_str());
      }
      break;
    }
    if (ProfileHasExe(session, profile)) {
      if (UpdateExeProfile(session, profile))
        WriteLog("Game profile existing/updated with the 3D Vision flag !!!");
      else
        WriteLog("ERROR: Cannot update the existing profile with the 3D Vision flag !!!");
      break;
    }
  }
  NvAPI_DRS_DestroySession(session);
}

// The attach sequence's step: no failure may stop the library's start-up.
void SetUpDriverProfile() {
  try {
    SetupDriverProfile();
  } catch (...) {
    WriteLog("ERROR: the NVIDIA profile step failed");
  }
}

#ifdef _WIN32
// driver_profile_win32.cpp
void FillWin32ProfileSystem(ProfileSystem& table);
#else
namespace {
uint32_t NoModuleFileName(char16_t*, uint32_t) { return 0; }
void SleepFor(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
}  // namespace
#endif

ProfileSystem& DriverProfileSystem() {
  static ProfileSystem table = [] {
    ProfileSystem t{};
#ifdef _WIN32
    FillWin32ProfileSystem(t);
#else
    t.moduleFileName = &NoModuleFileName;
    t.sleep = &SleepFor;
#endif
    return t;
  }();
  return table;
}

void ResetDriverProfileForTesting() {
  exeName.clear();
  exeNameWide.clear();
  GameProfile() = GameProfileRecord();
}

}  // namespace sl
