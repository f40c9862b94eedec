#pragma once
// The simulated driver behind the test double nvapi64.dll: its state, the text file that holds
// it between processes, and the frame every operation runs in.
//
// The file is named by the environment variable STEREOLOOM_NVAPI_DOUBLE_STATE. It is read once,
// at the first nvapi_QueryInterface call, and written back after every call. Without the
// variable the double runs on its defaults and writes nothing. The format, one "key=value" a
// line ('#' starts a comment):
//
//   stereo.enabled=1            stereo.activated=0        stereo.driverMode=0 (2 = direct)
//   stereo.separation=15        stereo.convergence=4      stereo.eyeSeparation=0.0625
//   stereo.activeEyes=2,1,...   every SetActiveEye value, in call order
//   gpu.name=...  gpu.physicalCount=1  gpu.logicalCount=1  gpu.usage=40  gpu.temperature=55
//   display.primaryId=1 (0: the GDI primary display is not on an NVIDIA GPU)
//   display.surround=0          display.viewports=l t r b;l t r b (default: the whole size)
//   display.queried=WxH         size of the last viewport query
//   missing=NvAPI_A,NvAPI_B     operations nvapi_QueryInterface does not serve
//   fail.NvAPI_A=-5             status NvAPI_A answers instead of working
//   fail.NvAPI_DRS_SetSetting@0x709ADADB=-5   the same for one setting id only
//   drs.newProfileGpuSupport=1  GPU-support bits the driver gives a profile it creates
//   drs.saves=N                 successful NvAPI_DRS_SaveSettings calls
//   calls.NvAPI_A=N             calls of each operation, injected failures included
//   process.references=N        Initialize minus Unload in the last process (written only)
//   process.stereoHandles=N     stereo handles alive in the last process (written only)
// and the saved driver settings store, one block per profile:
//   profile=Name      profile.gpuSupport=1  profile.predefined=0
//   app=game.exe      app.friendlyName=  app.launcher=  app.fileInFolder=  app.commandLine=
//                     app.flags=0  app.predefined=0
//   setting=0x701EB457  setting.type=dword|binary|string|wstring  setting.location=0
//                     setting.currentPredefined=0  setting.predefinedValid=0
//                     setting.predefined=V  setting.current=V
// where V is a number for dword, the text for (w)string, hex bytes ("0a ff") for binary. An
// "app=" or "setting=" line belongs to the profile above it.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "driver/nvapi.h"

namespace sl::nvapi_double {

struct Application {
  std::string appName, friendlyName, launcher, fileInFolder, commandLine;
  NvU32 flags = 0;
  bool predefined = false;
};

struct Setting {
  NvU32 id = 0;
  NVDRS_SETTING_TYPE type = NVDRS_DWORD_TYPE;
  NVDRS_SETTING_LOCATION location = NVDRS_CURRENT_PROFILE_LOCATION;
  bool currentPredefined = false;
  bool predefinedValid = false;
  std::string predefined, current;  // as written in the file
};

struct Profile {
  NvU32 uid = 0;  // names the profile's handle; stable across sessions
  std::string name;
  NvU32 gpuSupport = NVDRS_GPU_SUPPORT_GEFORCE;
  bool predefined = false;
  std::vector<Application> applications;
  std::vector<Setting> settings;
};

struct Store {
  std::vector<Profile> profiles;
};

struct Session {
  bool loaded = false;
  Store store;
};

struct State {
  bool stereoEnabled = true;
  bool activated = false;
  float separation = 15.0f;
  float convergence = 4.0f;
  float eyeSeparation = 0.0625f;
  int driverMode = NVAPI_STEREO_DRIVER_MODE_AUTOMATIC;
  std::vector<int> activeEyes;

  std::string gpuName = "NVIDIA GeForce GTX 1080";
  NvU32 physicalGpus = 1;
  NvU32 logicalGpus = 1;
  NvU32 gpuUsage = 40;
  NvS32 gpuTemperature = 55;

  NvU32 primaryDisplayId = 1;
  bool surround = false;
  std::vector<NV_RECT> viewports;
  NvU32 queriedWidth = 0, queriedHeight = 0;

  std::set<std::string> missing;
  std::map<std::string, NvAPI_Status> failures;
  std::map<std::pair<std::string, NvU32>, NvAPI_Status> settingFailures;
  std::map<std::string, int> calls;

  NvU32 newProfileGpuSupport = NVDRS_GPU_SUPPORT_GEFORCE;
  int saves = 0;
  Store store;  // what SaveSettings last made persistent

  // This process only.
  int references = 0;
  std::set<NvU32> stereoHandles;  // live, by serial number
  NvU32 nextStereoHandle = 1;
  std::map<NvU32, Session> sessions;
  NvU32 nextSession = 1;
  NvU32 nextProfileUid = 1;
};

// Parses the file's text into `state` (whose defaults stand for missing keys).
void ParseState(const std::string& text, State& state);
std::string FormatState(const State& state);

// Whether nvapi_QueryInterface hands out the operation (the file is read on first use).
bool IsServed(const char* operation);

// One driver operation under the double's lock: counts the call, answers an injected failure,
// or NVAPI_API_NOT_INITIALIZED when `needsInitialize` and no Initialize is outstanding, else
// runs `body`; then writes the file. `failureKey` narrows an injected failure to one setting.
NvAPI_Status Run(const char* operation, bool needsInitialize,
                 const std::function<NvAPI_Status(State&)>& body, const NvU32* failureKey = nullptr);

// UTF-8 text <-> the driver's UTF-16 fields (cut to 2047 units, NUL-terminated, zero-filled).
void ToUnicode(const std::string& text, NvAPI_UnicodeString out);
std::string FromUnicode(const NvAPI_UnicodeString text);

// The double's implementation of each operation, `Double_NvAPI_X`.
#define SL_DOUBLE_DECLARE(name, id, params, args) NvAPI_Status SL_NVAPI_CALL Double_##name params;
SL_NVAPI_OPERATIONS(SL_DOUBLE_DECLARE)
#undef SL_DOUBLE_DECLARE

// Handles are numbers in the pointer: a kind in the high bits, a serial number below.
constexpr uintptr_t kProfileHandles = 0x10000000, kSessionHandles = 0x20000000,
                    kPhysicalGpuHandles = 0x30000000, kLogicalGpuHandles = 0x31000000,
                    kStereoHandles = 0x40000000;

}  // namespace sl::nvapi_double
