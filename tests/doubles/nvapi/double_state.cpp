/*
 * Keeps the simulated driver's State in one process-wide object guarded by one mutex, loaded
 * lazily from the file that STEREOLOOM_NVAPI_DOUBLE_STATE names and rewritten after each
 * operation. ParseState feeds each key=value line to ApplyKey, which fills the stereo, GPU,
 * display, failure-injection and counter fields and builds the profile store block by block.
 * FormatState writes the same keys back in an order ParseState can read again. Every operation
 * goes through Run, which counts the call, returns an injected failure or the not-initialized
 * status, otherwise runs the operation's body, and then persists. ToUnicode and FromUnicode
 * convert between the file's UTF-8 text and the driver's UTF-16 fields.
 */
#include "double_state.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace sl::nvapi_double {
namespace {

// Base 0 lets the file use decimal, 0x hex or leading-zero octal: "0x10" and "16" both give 16,
// and "010" gives 8. Text that starts with no digits gives 0.
NvU32 Number(const std::string& text) {
  return static_cast<NvU32>(std::strtoul(text.c_str(), nullptr, 0));
}

NvS32 SignedNumber(const std::string& text) {
  return static_cast<NvS32>(std::strtol(text.c_str(), nullptr, 0));
}

// Text that cannot be parsed gives 0.0f.
float Float(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

// Empty pieces are dropped, so "2,,1" gives {"2","1"}. An empty value gives no pieces, so a list
// key with an empty value clears the list instead of adding a zero.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::string piece;
  std::istringstream in(text);
  while (std::getline(in, piece, separator)) {
    if (!piece.empty()) pieces.push_back(piece);
  }
  return pieces;
}

// Accepts the four names that SettingTypeName writes; any other text is taken as the enum's
// numeric value.
NVDRS_SETTING_TYPE SettingType(const std::string& text) {
  if (text == "binary") return NVDRS_BINARY_TYPE;
  if (text == "string") return NVDRS_STRING_TYPE;
  if (text == "wstring") return NVDRS_WSTRING_TYPE;
  if (text == "dword") return NVDRS_DWORD_TYPE;
  return static_cast<NVDRS_SETTING_TYPE>(Number(text));
}

// Any value outside the four named types is written as "dword".
const char* SettingTypeName(NVDRS_SETTING_TYPE type) {
  switch (type) {
    case NVDRS_DWORD_TYPE: return "dword";
    case NVDRS_BINARY_TYPE: return "binary";
    case NVDRS_STRING_TYPE: return "string";
    case NVDRS_WSTRING_TYPE: return "wstring";
  }
  return "dword";
}

// Always eight hex digits, so 0x1A becomes "0x0000001A", which Number reads back through its
// base-0 parse.
std::string Hex(NvU32 value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

// %.9g keeps enough significant digits for strtof to read back the same float, so 0.0625 stays
// "0.0625".
std::string FloatText(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

// {2,1} becomes "2,1", the same form that ApplyKey splits on commas.
std::string Join(const std::vector<int>& values) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + std::to_string(values[i]);
  return text;
}

// Unknown profile.* keys are silently ignored, and the app and setting helpers below do the same
// with their keys.
void ApplyProfileKey(const std::string& key, const std::string& value, Profile& profile) {
  if (key == "profile.gpuSupport") profile.gpuSupport = Number(value);
  else if (key == "profile.predefined") profile.predefined = Number(value) != 0;
}

void ApplyApplicationKey(const std::string& key, const std::string& value, Application& app) {
  if (key == "app.friendlyName") app.friendlyName = value;
  else if (key == "app.launcher") app.launcher = value;
  else if (key == "app.fileInFolder") app.fileInFolder = value;
  else if (key == "app.commandLine") app.commandLine = value;
  else if (key == "app.flags") app.flags = Number(value);
  else if (key == "app.predefined") app.predefined = Number(value) != 0;
}

void ApplySettingKey(const std::string& key, const std::string& value, Setting& setting) {
  if (key == "setting.type") setting.type = SettingType(value);
  else if (key == "setting.location") setting.location = static_cast<NVDRS_SETTING_LOCATION>(Number(value));
  else if (key == "setting.currentPredefined") setting.currentPredefined = Number(value) != 0;
  else if (key == "setting.predefinedValid") setting.predefinedValid = Number(value) != 0;
  else if (key == "setting.predefined") setting.predefined = value;
  else if (key == "setting.current") setting.current = value;
}

// Store keys depend on position: "app" and "setting" lines attach to the last profile read so far,
// and their dotted keys attach to that profile's last app or setting. That is why the profile is
// taken from the back before any branch runs. Keys with no branch, such as the process.* keys that
// FormatState writes, are ignored.
void ApplyKey(const std::string& key, const std::string& value, State& state) {
  Profile* profile = state.store.profiles.empty() ? nullptr : &state.store.profiles.back();
  if (key == "stereo.enabled") state.stereoEnabled = Number(value) != 0;
  else if (key == "stereo.activated") state.activated = Number(value) != 0;
  else if (key == "stereo.separation") state.separation = Float(value);
  else if (key == "stereo.convergence") state.convergence = Float(value);
  else if (key == "stereo.eyeSeparation") state.eyeSeparation = Float(value);
  else if (key == "stereo.driverMode") state.driverMode = SignedNumber(value);
  else if (key == "stereo.activeEyes") {
    // Clearing first makes the file's list replace the current one instead of appending to it.
    state.activeEyes.clear();
    for (const std::string& eye : Split(value, ',')) state.activeEyes.push_back(SignedNumber(eye));
  } else if (key == "gpu.name") state.gpuName = value;
  else if (key == "gpu.physicalCount") state.physicalGpus = Number(value);
  else if (key == "gpu.logicalCount") state.logicalGpus = Number(value);
  else if (key == "gpu.usage") state.gpuUsage = Number(value);
  else if (key == "gpu.temperature") state.gpuTemperature = SignedNumber(value);
  else if (key == "display.primaryId") state.primaryDisplayId = Number(value);
  else if (key == "display.surround") state.surround = Number(value) != 0;
  else if (key == "display.viewports") {
    state.viewports.clear();
    for (const std::string& rect : Split(value, ';')) {
      NV_RECT r = {};
      // Each rectangle is four whitespace-separated integers, so "0 0 1920 1080;1920 0 3840 1080"
      // yields two rects. Fields that fail to parse stay 0.
      std::istringstream(rect) >> r.left >> r.top >> r.right >> r.bottom;
      state.viewports.push_back(r);
    }
  } else if (key == "display.queried") {
    // "1920x1080" sets width 1920 and height 1080. Fields that sscanf does not match keep their
    // previous values.
    std::sscanf(value.c_str(), "%ux%u", &state.queriedWidth, &state.queriedHeight);
  } else if (key == "missing") {
    // Adds to the set instead of replacing it, so several "missing" lines accumulate.
    for (const std::string& name : Split(value, ',')) state.missing.insert(name);
  } else if (key.rfind("fail.", 0) == 0) {
    // Drops the "fail." prefix. An '@' narrows the failure to one setting id, so
    // "fail.NvAPI_DRS_SetSetting@0x10=-5" stores -5 under the pair (NvAPI_DRS_SetSetting, 16).
    std::string operation = key.substr(5);
    size_t at = operation.find('@');
    if (at == std::string::npos) state.failures[operation] = SignedNumber(value);
    else state.settingFailures[{operation.substr(0, at), Number(operation.substr(at + 1))}] = SignedNumber(value);
  } else if (key.rfind("calls.", 0) == 0) state.calls[key.substr(6)] = SignedNumber(value);
  else if (key == "drs.newProfileGpuSupport") state.newProfileGpuSupport = Number(value);
  else if (key == "drs.saves") state.saves = SignedNumber(value);
  else if (key == "profile") {
    // This branch comes before the null-profile check so that the first profile line can start the
    // store. Uids follow file order from nextProfileUid, the same counter CreateProfile draws
    // from, so profiles created later never reuse a loaded profile's uid.
    Profile added;
    added.uid = state.nextProfileUid++;
    added.name = value;
    state.store.profiles.push_back(added);
  } else if (!profile) {
    return;  // an application or setting without a profile above it
  } else if (key.rfind("profile.", 0) == 0) ApplyProfileKey(key, value, *profile);
  else if (key == "app") {
    Application app;
    app.appName = value;
    profile->applications.push_back(app);
  } else if (key.rfind("app.", 0) == 0 && !profile->applications.empty()) {
    ApplyApplicationKey(key, value, profile->applications.back());
  } else if (key == "setting") {
    Setting setting;
    setting.id = Number(value);
    profile->settings.push_back(setting);
  } else if (key.rfind("setting.", 0) == 0 && !profile->settings.empty()) {
    ApplySettingKey(key, value, profile->settings.back());
  }
}

// A function-local static is built on first call under C++'s thread-safe static initialization, so
// the lock exists before any exported entry point can use it.
std::mutex& DoubleLock() {
  static std::mutex lock;
  return lock;
}

// A Unix path (as a Linux test names it) is reached through Wine's Z: drive.
std::string StatePath() {
  char path[4096];
  DWORD length = GetEnvironmentVariableA("STEREOLOOM_NVAPI_DOUBLE_STATE", path, sizeof path);
  // Zero means the variable is unset or empty. A value too long for the buffer makes the call
  // return the size it needs, which is at least sizeof path. In both cases the double runs without
  // a file.
  if (length == 0 || length >= sizeof path) return "";
  std::string text(path, length);
  // "/tmp/state.txt" becomes "Z:/tmp/state.txt"; a Windows path is used as given.
  return text[0] == '/' ? "Z:" + text : text;
}

// Both globals are written only in LoadedStateLocked and read by Persist, and both of those run
// under DoubleLock.
bool loaded = false;
std::string statePath;

// Callers must hold DoubleLock. The file is read once per process, so changes another process
// makes later are not seen. A path that cannot be opened reads as empty text and leaves the
// defaults in place.
State& LoadedStateLocked() {
  static State state;
  if (!loaded) {
    loaded = true;
    statePath = StatePath();
    if (!statePath.empty()) {
      std::ifstream in(statePath, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      ParseState(text.str(), state);
    }
  }
  return state;
}

// Written beside the file and moved over it, so a reader never sees half of it.
void Persist(const State& state) {
  // With no state file configured, changes stay in memory only.
  if (statePath.empty()) return;
  std::string temporary = statePath + ".tmp";
  {
    // The inner scope closes the stream before the move, so the file is flushed and complete when
    // it is renamed.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << FormatState(state);
    // A failed write leaves the old state file as it was and does not move the temporary file over
    // it.
    if (!out) return;
  }
  MoveFileExA(temporary.c_str(), statePath.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

// Lines apply in order onto the existing state, so a later key overrides an earlier one and keys
// that are absent keep the values the state already held.
void ParseState(const std::string& text, State& state) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Removes the carriage return that getline keeps from files with Windows line endings.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t equals = line.find('=');
    // A line with no '=' is skipped. Only the first '=' splits the line, so a value may itself
    // contain '='.
    if (equals == std::string::npos) continue;
    ApplyKey(line.substr(0, equals), line.substr(equals + 1), state);
  }
}

std::string FormatState(const State& state) {
  std::ostringstream out;
  // Booleans are written as 0 and 1, which Number reads back.
  out << "stereo.enabled=" << state.stereoEnabled << "\n"
      << "stereo.activated=" << state.activated << "\n"
      << "stereo.separation=" << FloatText(state.separation) << "\n"
      << "stereo.convergence=" << FloatText(state.convergence) << "\n"
      << "stereo.eyeSeparation=" << FloatText(state.eyeSeparation) << "\n"
      << "stereo.driverMode=" << state.driverMode << "\n"
      << "stereo.activeEyes=" << Join(state.activeEyes) << "\n"
      << "gpu.name=" << state.gpuName << "\n"
      << "gpu.physicalCount=" << state.physicalGpus << "\n"
      << "gpu.logicalCount=" << state.logicalGpus << "\n"
      << "gpu.usage=" << state.gpuUsage << "\n"
      << "gpu.temperature=" << state.gpuTemperature << "\n"
      << "display.primaryId=" << state.primaryDisplayId << "\n"
      << "display.surround=" << state.surround << "\n";
  out << "display.viewports=";
  for (size_t i = 0; i < state.viewports.size(); ++i) {
    const NV_RECT& r = state.viewports[i];
    out << (i ? ";" : "") << r.left << " " << r.top << " " << r.right << " " << r.bottom;
  }
  out << "\n"
      << "display.queried=" << state.queriedWidth << "x" << state.queriedHeight << "\n";
  std::string missing;
  // std::set iterates in sorted order, so the names come out sorted whatever order the file listed
  // them in.
  for (const std::string& name : state.missing) missing += (missing.empty() ? "" : ",") + name;
  out << "missing=" << missing << "\n";
  for (const auto& [operation, status] : state.failures) out << "fail." << operation << "=" << status << "\n";
  for (const auto& [key, status] : state.settingFailures) {
    // The setting id is written in hex, which ApplyKey's '@' parse reads back through Number.
    out << "fail." << key.first << "@" << Hex(key.second) << "=" << status << "\n";
  }
  out << "drs.newProfileGpuSupport=" << state.newProfileGpuSupport << "\n"
      << "drs.saves=" << state.saves << "\n";
  for (const auto& [operation, count] : state.calls) out << "calls." << operation << "=" << count << "\n";
  // These two keys have no branch in ApplyKey, so they report this process's counts to the test
  // and are never read back.
  out << "process.references=" << state.references << "\n"
      << "process.stereoHandles=" << state.stereoHandles.size() << "\n";
  // Each block is written as the profile, then its apps, then its settings: the order ApplyKey
  // needs to attach each line to the right parent.
  for (const Profile& profile : state.store.profiles) {
    out << "profile=" << profile.name << "\n"
        << "profile.gpuSupport=" << profile.gpuSupport << "\n"
        << "profile.predefined=" << profile.predefined << "\n";
    for (const Application& app : profile.applications) {
      out << "app=" << app.appName << "\n"
          << "app.friendlyName=" << app.friendlyName << "\n"
          << "app.launcher=" << app.launcher << "\n"
          << "app.fileInFolder=" << app.fileInFolder << "\n"
          << "app.commandLine=" << app.commandLine << "\n"
          << "app.flags=" << app.flags << "\n"
          << "app.predefined=" << app.predefined << "\n";
    }
    for (const Setting& setting : profile.settings) {
      out << "setting=" << Hex(setting.id) << "\n"
          << "setting.type=" << SettingTypeName(setting.type) << "\n"
          << "setting.location=" << setting.location << "\n"
          << "setting.currentPredefined=" << setting.currentPredefined << "\n"
          << "setting.predefinedValid=" << setting.predefinedValid << "\n"
          << "setting.predefined=" << setting.predefined << "\n"
          << "setting.current=" << setting.current << "\n";
    }
  }
  return out.str();
}

// This also triggers the first read of the file, so the missing list applies from the first lookup
// on.
bool IsServed(const char* operation) {
  std::lock_guard<std::mutex> lock(DoubleLock());
  return LoadedStateLocked().missing.count(operation) == 0;
}

// Checks in a fixed order: an injected failure for the whole operation, then one for this setting
// id, then NVAPI_API_NOT_INITIALIZED when needsInitialize is set and references is 0, and only
// then runs body. The call is counted and the file written in every case, so a test sees injected
// failures in the calls.* counts too.
NvAPI_Status Run(const char* operation, bool needsInitialize,
                 const std::function<NvAPI_Status(State&)>& body, const NvU32* failureKey) {
  try {
    std::lock_guard<std::mutex> lock(DoubleLock());
    State& state = LoadedStateLocked();
    ++state.calls[operation];
    NvAPI_Status status;
    auto failure = state.failures.find(operation);
    // Without failureKey, only failures for the whole operation apply.
    auto settingFailure = failureKey ? state.settingFailures.find({operation, *failureKey})
                                     : state.settingFailures.end();
    if (failure != state.failures.end()) status = failure->second;
    else if (settingFailure != state.settingFailures.end()) status = settingFailure->second;
    else if (needsInitialize && state.references == 0) status = NVAPI_API_NOT_INITIALIZED;
    else status = body(state);
    Persist(state);
    return status;
  } catch (...) {
    return NVAPI_ERROR;  // nothing may unwind into the caller's C code
  }
}

// out is zeroed first, so every unit after the text is 0, and an empty string leaves the whole
// field zero.
void ToUnicode(const std::string& text, NvAPI_UnicodeString out) {
  std::memset(out, 0, sizeof(NvAPI_UnicodeString));
  if (text.empty()) return;
  // The first call measures the UTF-16 length; the second converts into a buffer of that size.
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  // At most NVAPI_UNICODE_STRING_MAX - 1 units are kept, so the last unit stays 0 as the
  // terminator; longer text is cut.
  size_t kept = std::min(wide.size(), static_cast<size_t>(NVAPI_UNICODE_STRING_MAX - 1));
  // wchar_t is 16 bits on Windows, so each UTF-16 unit copies across unchanged.
  for (size_t i = 0; i < kept; ++i) out[i] = static_cast<NvU16>(wide[i]);
}

std::string FromUnicode(const NvAPI_UnicodeString text) {
  std::wstring wide;
  // Reading stops at the first 0 or at the end of the field, so a field with no terminator still
  // yields at most NVAPI_UNICODE_STRING_MAX units.
  for (size_t i = 0; i < NVAPI_UNICODE_STRING_MAX && text[i]; ++i) wide.push_back(static_cast<wchar_t>(text[i]));
  if (wide.empty()) return "";
  // The same measure-then-convert pair as in ToUnicode, in the other direction.
  int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(), length, nullptr, nullptr);
  return narrow;
}

}  // namespace sl::nvapi_double
