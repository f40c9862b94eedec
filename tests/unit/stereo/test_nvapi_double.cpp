// The NVAPI layer against the test double nvapi64.dll in the Wine prefix's system32 (run by
// tests/doubles/nvapi/run_with_double.sh, which also puts a decoy nvapi64.dll beside this
// program). Each test writes the double's state file, has the layer load the double afresh,
// and reads the file back afterwards.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/nvapi.h"
#include "fakes/temp_folder.h"
#include "settings/settings.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

// Returns the folder of the running program. GetModuleFileNameA with a null module gives the
// executable's own path, and everything after the last backslash or slash is dropped. The decoy
// nvapi64.dll and the per-test state files both live in this folder.
std::string ProgramFolder() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text(path, length);
  return text.substr(0, text.find_last_of("\\/"));
}

// Converts a driver wide string to ASCII. It stops at the first zero unit or after
// NVAPI_UNICODE_STRING_MAX units, whichever comes first, and casts each 16-bit unit to char. Only
// plain ASCII names compare correctly.
std::string Narrow(const NvU16* text) {
  std::string out;
  for (size_t i = 0; i < NVAPI_UNICODE_STRING_MAX && text[i]; ++i) out.push_back(static_cast<char>(text[i]));
  return out;
}

// Zero-fills the whole buffer first so the copied text is always terminated. Each char becomes one
// 16-bit unit. Wide("") therefore leaves an all-zero buffer, which the empty-name test relies on.
void Wide(const std::string& text, NvAPI_UnicodeString out) {
  std::memset(out, 0, sizeof(NvAPI_UnicodeString));
  for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<NvU8>(text[i]);
}

// Gives the same non-null address on every call: a function-local static int cast to IUnknown*.
// Handle creation receives one consistent pointer across tests.
IUnknown* FakeDevice() {
  static int device;
  return reinterpret_cast<IUnknown*>(&device);
}

class NvApiDouble : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own state file named after the test, so tests never read one another's
    // files. Removing it first means a file left by an earlier run cannot feed the double.
    path = ProgramFolder() + "\\nvapi_state_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    std::filesystem::remove(path);
  }
  void TearDown() override {
    // Unloads the layer so the next test's Start loads the double afresh. Clearing the variable
    // keeps later code from pointing the double at this test's file.
    ResetNvApi();
    SetEnvironmentVariableA("STEREOLOOM_NVAPI_DOUBLE_STATE", nullptr);
  }

  // The double reads its state when loaded: ResetNvApi unloads it, the next call loads it.
  void Start(const std::string& state) {
    // Unloading comes before the file is written and the variable is set. That way, the next NVAPI
    // call loads a fresh double that reads this state rather than keeping the old one.
    ResetNvApi();
    // Binary mode keeps "\n" as a single LF on Windows. The tests compare exact text with "\n"
    // separators.
    std::ofstream(path, std::ios::binary) << state;
    SetEnvironmentVariableA("STEREOLOOM_NVAPI_DOUBLE_STATE", path.c_str());
  }

  // Reads the whole state file as the double last wrote it. A missing file yields an empty string.
  std::string File() const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The value of the file's last "key=" line; "<absent>" when there is none.
  std::string Value(const std::string& key) const {
    // rfind with position 0 is a prefix test, and the "=" is part of the prefix.
    // "stereo.separation" therefore never matches a longer key such as "stereo.separationX". Later
    // lines overwrite earlier ones, so a file holding "drs.saves=0" then "drs.saves=1" gives "1".
    std::istringstream in(File());
    std::string line, value = "<absent>";
    while (std::getline(in, line)) {
      if (line.rfind(key + "=", 0) == 0) value = line.substr(key.size() + 1);
    }
    return value;
  }

  // EXPECT is used rather than ASSERT because gtest's ASSERT cannot return from a function with a
  // value. On failure the handle stays nullptr and the test goes on to fail at its own checks.
  StereoHandle InitializedHandle() {
    EXPECT_EQ(NvAPI_Initialize(), NVAPI_OK);
    StereoHandle handle = nullptr;
    EXPECT_EQ(NvAPI_Stereo_CreateHandleFromIUnknown(FakeDevice(), &handle), NVAPI_OK);
    return handle;
  }

  std::string path;
};

TEST_F(NvApiDouble, TheDriverComesFromTheSystemDirectoryNotTheProgramFolder) {
  // Without the decoy beside the program, a successful load would prove nothing about the search
  // order. Only the system32 double reads the state file, so the GPU name it reports shows which
  // DLL was loaded.
  ASSERT_TRUE(std::filesystem::exists(ProgramFolder() + "\\nvapi64.dll")) << "the decoy is missing";
  Start("gpu.name=Double in system32\n");
  ASSERT_EQ(NvAPI_Initialize(), NVAPI_OK);
  NvPhysicalGpuHandle gpus[NVAPI_MAX_PHYSICAL_GPUS] = {};
  NvU32 count = 0;
  ASSERT_EQ(NvAPI_EnumPhysicalGPUs(gpus, &count), NVAPI_OK);
  NvAPI_ShortString name = {};
  ASSERT_EQ(NvAPI_GPU_GetFullName(gpus[0], name), NVAPI_OK);
  EXPECT_STREQ(name, "Double in system32");
  EXPECT_EQ(Value("calls.NvAPI_GPU_GetFullName"), "1");
}

// The layer must refuse calls before NvAPI_Initialize and count Initialize/Unload like a reference
// count. Two initializes need two unloads, and a third unload is refused.
TEST_F(NvApiDouble, CallsBeforeInitializeAreRefusedAndUnloadBalancesInitialize) {
  Start("");
  // The 9 is a sentinel. After a successful call it must be overwritten with the driver's answer.
  NvU8 enabled = 9;
  EXPECT_EQ(NvAPI_Stereo_IsEnabled(&enabled), NVAPI_API_NOT_INITIALIZED);
  EXPECT_EQ(NvAPI_Initialize(), NVAPI_OK);
  EXPECT_EQ(NvAPI_Initialize(), NVAPI_OK);
  EXPECT_EQ(Value("process.references"), "2");
  EXPECT_EQ(NvAPI_Stereo_IsEnabled(&enabled), NVAPI_OK);
  EXPECT_EQ(enabled, 1);
  EXPECT_EQ(NvAPI_Unload(), NVAPI_OK);
  EXPECT_EQ(NvAPI_Unload(), NVAPI_OK);
  EXPECT_EQ(NvAPI_Unload(), NVAPI_API_NOT_INITIALIZED);
  EXPECT_EQ(Value("process.references"), "0");
  EXPECT_EQ(Value("calls.NvAPI_Initialize"), "2");
  // All three unload calls are counted, including the refused third one. So the layer passes the
  // unbalanced unload to the double rather than refusing it itself.
  EXPECT_EQ(Value("calls.NvAPI_Unload"), "3");
}

TEST_F(NvApiDouble, StereoValuesRoundTripThroughTheDriverAndItsFile) {
  Start("stereo.separation=20\nstereo.convergence=3.5\nstereo.eyeSeparation=0.0625\n");
  StereoHandle handle = InitializedHandle();
  float value = 0.0f;
  EXPECT_EQ(NvAPI_Stereo_GetSeparation(handle, &value), NVAPI_OK);
  EXPECT_EQ(value, 20.0f);
  EXPECT_EQ(NvAPI_Stereo_SetSeparation(handle, 33.25f), NVAPI_OK);
  EXPECT_EQ(Value("stereo.separation"), "33.25");
  // 150 is outside the range the double accepts. The following read shows the rejected write left
  // 33.25 in place.
  EXPECT_EQ(NvAPI_Stereo_SetSeparation(handle, 150.0f), NVAPI_STEREO_PARAMETER_OUT_OF_RANGE);
  EXPECT_EQ(NvAPI_Stereo_GetSeparation(handle, &value), NVAPI_OK);
  EXPECT_EQ(value, 33.25f);

  EXPECT_EQ(NvAPI_Stereo_GetConvergence(handle, &value), NVAPI_OK);
  EXPECT_EQ(value, 3.5f);
  EXPECT_EQ(NvAPI_Stereo_SetConvergence(handle, 0.03f), NVAPI_OK);
  EXPECT_EQ(NvAPI_Stereo_GetConvergence(handle, &value), NVAPI_OK);
  EXPECT_EQ(value, 0.03f);
  EXPECT_EQ(NvAPI_Stereo_GetEyeSeparation(handle, &value), NVAPI_OK);
  EXPECT_EQ(value, 0.0625f);

  // A new process (the double loaded again) finds what the last one set.
  ResetNvApi();
  // The handle from the unloaded double is discarded, and a fresh handle is made from the reloaded
  // one.
  handle = InitializedHandle();
  EXPECT_EQ(NvAPI_Stereo_GetSeparation(handle, &value), NVAPI_OK);
  EXPECT_EQ(value, 33.25f);
  EXPECT_EQ(NvAPI_Stereo_GetConvergence(handle, &value), NVAPI_OK);
  EXPECT_EQ(value, 0.03f);
}

TEST_F(NvApiDouble, ActivationAndTheActiveEyeSequence) {
  Start("stereo.activated=0\n");
  StereoHandle handle = InitializedHandle();
  NvU8 on = 9;
  EXPECT_EQ(NvAPI_Stereo_Activate(handle), NVAPI_OK);
  EXPECT_EQ(Value("stereo.activated"), "1");
  EXPECT_EQ(NvAPI_Stereo_IsActivated(handle, &on), NVAPI_OK);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(NvAPI_Stereo_Deactivate(handle), NVAPI_OK);
  EXPECT_EQ(NvAPI_Stereo_IsActivated(handle, &on), NVAPI_OK);
  EXPECT_EQ(on, 0);

  // Setting the active eye is refused until the driver mode is switched to direct on the next
  // line.
  EXPECT_EQ(NvAPI_Stereo_SetActiveEye(handle, NVAPI_STEREO_EYE_LEFT), NVAPI_SET_NOT_ALLOWED);  // not direct
  EXPECT_EQ(NvAPI_Stereo_SetDriverMode(NVAPI_STEREO_DRIVER_MODE_DIRECT), NVAPI_OK);
  for (NV_STEREO_ACTIVE_EYE eye : {NVAPI_STEREO_EYE_LEFT, NVAPI_STEREO_EYE_RIGHT, NVAPI_STEREO_EYE_LEFT,
                                   NVAPI_STEREO_EYE_RIGHT}) {
    EXPECT_EQ(NvAPI_Stereo_SetActiveEye(handle, eye), NVAPI_OK);
  }
  // 7 is not a valid eye. It is rejected and, as the next check shows, not recorded.
  EXPECT_EQ(NvAPI_Stereo_SetActiveEye(handle, static_cast<NV_STEREO_ACTIVE_EYE>(7)), NVAPI_INVALID_ARGUMENT);
  EXPECT_EQ(Value("stereo.driverMode"), "2");
  // The double records each accepted eye as its numeric value, in call order. The four calls above
  // give four entries, and the rejected one is absent.
  EXPECT_EQ(Value("stereo.activeEyes"), "2,1,2,1");

  EXPECT_EQ(Value("process.stereoHandles"), "1");
  EXPECT_EQ(NvAPI_Stereo_DestroyHandle(handle), NVAPI_OK);
  EXPECT_EQ(Value("process.stereoHandles"), "0");
  // After DestroyHandle the same handle value is stale, and the double answers it with an
  // invalid-device-interface status.
  EXPECT_EQ(NvAPI_Stereo_Activate(handle), NVAPI_STEREO_INVALID_DEVICE_INTERFACE);
}

TEST_F(NvApiDouble, StereoDisabledInTheDriver) {
  Start("stereo.enabled=0\n");
  ASSERT_EQ(NvAPI_Initialize(), NVAPI_OK);
  NvU8 enabled = 9;
  EXPECT_EQ(NvAPI_Stereo_IsEnabled(&enabled), NVAPI_OK);
  EXPECT_EQ(enabled, 0);
  StereoHandle handle = nullptr;
  // With stereo disabled, IsEnabled still succeeds and reports 0, but handle creation fails.
  EXPECT_EQ(NvAPI_Stereo_CreateHandleFromIUnknown(FakeDevice(), &handle), NVAPI_STEREO_NOT_ENABLED);
}

TEST_F(NvApiDouble, GpuCountsNameUsageAndTemperature) {
  Start("gpu.physicalCount=2\ngpu.logicalCount=1\ngpu.usage=73\ngpu.temperature=66\n");
  ASSERT_EQ(NvAPI_Initialize(), NVAPI_OK);
  NvPhysicalGpuHandle physical[NVAPI_MAX_PHYSICAL_GPUS] = {};
  NvLogicalGpuHandle logical[NVAPI_MAX_LOGICAL_GPUS] = {};
  NvU32 physicalCount = 0, logicalCount = 0;
  ASSERT_EQ(NvAPI_EnumPhysicalGPUs(physical, &physicalCount), NVAPI_OK);
  ASSERT_EQ(NvAPI_EnumLogicalGPUs(logical, &logicalCount), NVAPI_OK);
  EXPECT_EQ(physicalCount, 2u);
  EXPECT_EQ(logicalCount, 1u);

  NV_GPU_DYNAMIC_PSTATES_INFO_EX pstates = {};
  pstates.version = NV_GPU_DYNAMIC_PSTATES_INFO_EX_VER;
  ASSERT_EQ(NvAPI_GPU_GetDynamicPstatesInfoEx(physical[0], &pstates), NVAPI_OK);
  NvU32 usage;
  // Reads an NvU32 at byte offset 12 of the returned struct. The test expects the configured
  // gpu.usage there.
  std::memcpy(&usage, reinterpret_cast<const char*>(&pstates) + 12, sizeof usage);
  EXPECT_EQ(usage, 73u);

  NV_GPU_THERMAL_SETTINGS thermal = {};
  thermal.version = NV_GPU_THERMAL_SETTINGS_VER;
  ASSERT_EQ(NvAPI_GPU_GetThermalSettings(physical[0], 0, &thermal), NVAPI_OK);
  NvS32 temperature;
  // Reads an NvS32 at byte offset 20 of the thermal struct. The test expects the configured
  // gpu.temperature of 66 there.
  std::memcpy(&temperature, reinterpret_cast<const char*>(&thermal) + 20, sizeof temperature);
  EXPECT_EQ(temperature, 66);

  pstates.version = 0x00020048;  // Wine's version number: refused
  EXPECT_EQ(NvAPI_GPU_GetDynamicPstatesInfoEx(physical[0], &pstates), NVAPI_INCOMPATIBLE_STRUCT_VERSION);
  NvAPI_ShortString name;
  // A logical GPU handle passed where a physical one is expected is rejected by handle kind.
  EXPECT_EQ(NvAPI_GPU_GetFullName(reinterpret_cast<NvPhysicalGpuHandle>(logical[0]), name),
            NVAPI_EXPECTED_PHYSICAL_GPU_HANDLE);
}

TEST_F(NvApiDouble, DisplayTopology) {
  struct Case {
    const char* state;
    NvAPI_Status primaryStatus;
    NvAPI_Status viewportStatus;
    NV_RECT secondViewport;
  };
  // The third case fails at the primary display, so its viewport status is never checked. The loop
  // continues before reaching it.
  const Case cases[] = {
      {"display.primaryId=7\ndisplay.surround=0\n", NVAPI_OK, NVAPI_MOSAIC_NOT_ACTIVE, {}},
      {"display.primaryId=7\ndisplay.surround=1\ndisplay.viewports=0 0 1920 1080;1920 0 3840 1080\n", NVAPI_OK,
       NVAPI_OK, {1920, 0, 3840, 1080}},
      {"display.primaryId=0\n", NVAPI_NVIDIA_DEVICE_NOT_FOUND, NVAPI_OK, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    Start(c.state);
    ASSERT_EQ(NvAPI_Initialize(), NVAPI_OK);
    NvU32 display = 0;
    ASSERT_EQ(NvAPI_DISP_GetGDIPrimaryDisplayId(&display), c.primaryStatus);
    if (c.primaryStatus != NVAPI_OK) continue;
    EXPECT_EQ(display, 7u);
    NV_RECT viewports[NV_MOSAIC_MAX_DISPLAYS] = {};
    NvU8 bezel = 9;
    EXPECT_EQ(NvAPI_Mosaic_GetDisplayViewportsByResolution(display, 3840, 1080, viewports, &bezel), c.viewportStatus);
    // The double records the resolution the layer asked for as "WxH". This shows 3840 and 1080
    // reached it unchanged.
    EXPECT_EQ(Value("display.queried"), "3840x1080");
    // viewports starts zeroed. In the first case the expected all-zero rectangle shows nothing was
    // written after MOSAIC_NOT_ACTIVE. In the second case the second viewport must match 1920 0
    // 3840 1080.
    EXPECT_EQ(std::memcmp(&viewports[1], &c.secondViewport, sizeof(NV_RECT)), 0);
  }
}

class NvApiDoubleStore : public NvApiDouble {
 protected:
  // A "profile=" line opens a profile and the keys after it belong to it, as do "app=" and
  // "setting=" blocks. Game Profile ends up with one application and two settings, and Other with
  // none. A gpuSupport of 1 reads back as NVDRS_GPU_SUPPORT_GEFORCE.
  static constexpr const char* kStore =
      "profile=Game Profile\nprofile.gpuSupport=1\n"
      "app=game.exe\napp.friendlyName=The Game\n"
      "setting=0x701EB457\nsetting.type=dword\nsetting.current=0x2241AB21\n"
      "setting=0x704D456E\nsetting.type=wstring\nsetting.predefinedValid=1\n"
      "setting.predefined=old comment\nsetting.current=old comment\n"
      "profile=Other\nprofile.gpuSupport=2\n";

  // Creates a session and loads the stored profiles into it. Enumeration and a later save both
  // depend on that load.
  NvDRSSessionHandle OpenSession() {
    NvDRSSessionHandle session = nullptr;
    EXPECT_EQ(NvAPI_DRS_CreateSession(&session), NVAPI_OK);
    EXPECT_EQ(NvAPI_DRS_LoadSettings(session), NVAPI_OK);
    return session;
  }

  NvDRSProfileHandle ProfileAt(NvDRSSessionHandle session, NvU32 index) {
    NvDRSProfileHandle profile = nullptr;
    EXPECT_EQ(NvAPI_DRS_EnumProfiles(session, index, &profile), NVAPI_OK);
    return profile;
  }
};

TEST_F(NvApiDoubleStore, ProfilesApplicationsAndSettingsReadBack) {
  Start(kStore);
  ASSERT_EQ(NvAPI_Initialize(), NVAPI_OK);
  NvDRSSessionHandle session = OpenSession();
  NvDRSProfileHandle profile = ProfileAt(session, 0);
  // Index 1 is the profile "Other". Index 2 is one past the end and ends the enumeration.
  ProfileAt(session, 1);
  NvDRSProfileHandle past = nullptr;
  EXPECT_EQ(NvAPI_DRS_EnumProfiles(session, 2, &past), NVAPI_END_ENUMERATION);

  // make_unique value-initialises the struct, so every field is zero before the version is set.
  auto info = std::make_unique<NVDRS_PROFILE>();
  info->version = NVDRS_PROFILE_VER;
  ASSERT_EQ(NvAPI_DRS_GetProfileInfo(session, profile, info.get()), NVAPI_OK);
  EXPECT_EQ(Narrow(info->profileName), "Game Profile");
  EXPECT_EQ(info->gpuSupport, NVDRS_GPU_SUPPORT_GEFORCE);
  EXPECT_EQ(info->numOfApps, 1u);
  EXPECT_EQ(info->numOfSettings, 2u);

  std::vector<NVDRS_APPLICATION> apps(4);
  for (auto& app : apps) app.version = NVDRS_APPLICATION_VER;
  NvU32 count = 4;
  // count goes in as the capacity of apps and comes back as the number filled: here 1 of 4.
  // Starting at index 1 is past the only application.
  ASSERT_EQ(NvAPI_DRS_EnumApplications(session, profile, 0, &count, apps.data()), NVAPI_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(Narrow(apps[0].appName), "game.exe");
  EXPECT_EQ(Narrow(apps[0].userFriendlyName), "The Game");
  count = 4;
  EXPECT_EQ(NvAPI_DRS_EnumApplications(session, profile, 1, &count, apps.data()), NVAPI_END_ENUMERATION);

  std::vector<NVDRS_SETTING> settings(2);
  for (auto& setting : settings) setting.version = NVDRS_SETTING_VER;
  count = 2;
  ASSERT_EQ(NvAPI_DRS_EnumSettings(session, profile, 0, &count, settings.data()), NVAPI_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(settings[0].settingId, 0x701EB457u);
  EXPECT_EQ(settings[0].settingType, NVDRS_DWORD_TYPE);
  EXPECT_EQ(settings[0].settingLocation, NVDRS_CURRENT_PROFILE_LOCATION);
  EXPECT_EQ(settings[0].u32CurrentValue, 0x2241AB21u);
  EXPECT_EQ(settings[1].settingType, NVDRS_WSTRING_TYPE);
  EXPECT_EQ(Narrow(settings[1].wszCurrentValue), "old comment");
  EXPECT_EQ(Narrow(settings[1].wszPredefinedValue), "old comment");

  // A struct version the double does not know makes the whole enumeration fail with an
  // incompatible-version status.
  settings[0].version = NVDRS_SETTING_VER + 1;
  count = 1;
  EXPECT_EQ(NvAPI_DRS_EnumSettings(session, profile, 0, &count, settings.data()), NVAPI_INCOMPATIBLE_STRUCT_VERSION);
  EXPECT_EQ(NvAPI_DRS_DestroySession(session), NVAPI_OK);
  // After DestroySession the old session handle is invalid for every further call.
  EXPECT_EQ(NvAPI_DRS_LoadSettings(session), NVAPI_INVALID_HANDLE);
}

TEST_F(NvApiDoubleStore, ChangesReachTheFileOnlyWhenTheSessionSaves) {
  Start(kStore);
  ASSERT_EQ(NvAPI_Initialize(), NVAPI_OK);
  NvDRSSessionHandle session = OpenSession();

  auto info = std::make_unique<NVDRS_PROFILE>();
  info->version = NVDRS_PROFILE_VER;
  Wide("new.exe-Stereoloom", info->profileName);
  NvDRSProfileHandle created = nullptr;
  ASSERT_EQ(NvAPI_DRS_CreateProfile(session, info.get(), &created), NVAPI_OK);
  // Creating a second profile with the same name is refused. Names must be unique within the
  // session.
  EXPECT_EQ(NvAPI_DRS_CreateProfile(session, info.get(), &created), NVAPI_PROFILE_NAME_IN_USE);

  auto app = std::make_unique<NVDRS_APPLICATION>();
  app->version = NVDRS_APPLICATION_VER;
  Wide("new.exe", app->appName);
  Wide("new.exe-Stereoloom", app->userFriendlyName);
  ASSERT_EQ(NvAPI_DRS_CreateApplication(session, created, app.get()), NVAPI_OK);
  // Application names are matched regardless of case. "GAME.EXE" collides with "game.exe" held by
  // another profile.
  Wide("GAME.EXE", app->appName);  // already held by "Game Profile"
  EXPECT_EQ(NvAPI_DRS_CreateApplication(session, created, app.get()), NVAPI_EXECUTABLE_ALREADY_IN_USE);

  auto setting = std::make_unique<NVDRS_SETTING>();
  setting->version = NVDRS_SETTING_VER;
  setting->settingId = 0x708DB8C5;
  setting->settingType = NVDRS_DWORD_TYPE;
  setting->u32CurrentValue = 2;
  ASSERT_EQ(NvAPI_DRS_SetSetting(session, created, setting.get()), NVAPI_OK);
  // The struct is reused, so it is cleared first. This keeps the dword value from leaking into the
  // wstring setting.
  std::memset(setting.get(), 0, sizeof(NVDRS_SETTING));
  setting->version = NVDRS_SETTING_VER;
  setting->settingId = 0x704D456E;
  setting->settingType = NVDRS_WSTRING_TYPE;
  setting->isCurrentPredefined = 1;
  setting->isPredefinedValid = 1;
  Wide("Stereoloom Rated - v.12.3", setting->wszPredefinedValue);
  Wide("Stereoloom Rated - v.12.3", setting->wszCurrentValue);
  ASSERT_EQ(NvAPI_DRS_SetSetting(session, created, setting.get()), NVAPI_OK);

  // Changes live only in the session until SaveSettings. The file must not contain the new profile
  // yet.
  EXPECT_EQ(File().find("profile=new.exe-Stereoloom"), std::string::npos) << "written before saving";
  ASSERT_EQ(NvAPI_DRS_SaveSettings(session), NVAPI_OK);
  EXPECT_EQ(Value("drs.saves"), "1");
  std::string file = File();
  EXPECT_NE(file.find("profile=new.exe-Stereoloom\nprofile.gpuSupport=1\n"), std::string::npos) << file;
  EXPECT_NE(file.find("app=new.exe\napp.friendlyName=new.exe-Stereoloom\n"), std::string::npos) << file;
  EXPECT_NE(file.find("setting=0x708DB8C5\nsetting.type=dword\nsetting.location=0\n"), std::string::npos) << file;
  EXPECT_NE(file.find("setting.predefinedValid=1\nsetting.predefined=Stereoloom Rated - v.12.3\n"
                      "setting.current=Stereoloom Rated - v.12.3\n"),
            std::string::npos)
      << file;
  EXPECT_EQ(NvAPI_DRS_DestroySession(session), NVAPI_OK);

  // Deleted in a session that is never saved: still there. Deleted and saved: gone.
  session = OpenSession();
  // Profile 0 is still "Game Profile" here, because the first save kept the stored order and
  // appended the new profile.
  EXPECT_EQ(NvAPI_DRS_DeleteProfile(session, ProfileAt(session, 0)), NVAPI_OK);
  EXPECT_EQ(NvAPI_DRS_DestroySession(session), NVAPI_OK);
  EXPECT_NE(File().find("profile=Game Profile\n"), std::string::npos);
  session = OpenSession();
  EXPECT_EQ(NvAPI_DRS_DeleteProfile(session, ProfileAt(session, 0)), NVAPI_OK);
  EXPECT_EQ(NvAPI_DRS_SaveSettings(session), NVAPI_OK);
  EXPECT_EQ(File().find("profile=Game Profile\n"), std::string::npos);
  EXPECT_NE(File().find("profile=new.exe-Stereoloom\n"), std::string::npos);

  // An all-zero name is refused as empty, even in a session that has already saved.
  Wide("", info->profileName);
  EXPECT_EQ(NvAPI_DRS_CreateProfile(session, info.get(), &created), NVAPI_PROFILE_NAME_EMPTY);
}

// A session that never loaded holds no profiles: saving it would replace every stored profile
// with nothing, so the double refuses it as a strict driver must be assumed to.
TEST_F(NvApiDoubleStore, ASaveWithoutALoadIsRefusedAndTheStoreKept) {
  Start(kStore);
  ASSERT_EQ(NvAPI_Initialize(), NVAPI_OK);
  NvDRSSessionHandle session = nullptr;
  ASSERT_EQ(NvAPI_DRS_CreateSession(&session), NVAPI_OK);
  // The refused save must not count as a save, and the stored profiles must stay in the file.
  EXPECT_EQ(NvAPI_DRS_SaveSettings(session), NVAPI_ERROR);
  EXPECT_EQ(Value("drs.saves"), "0");
  EXPECT_NE(File().find("profile=Game Profile\n"), std::string::npos);
  // Once loaded, the same session saves.
  ASSERT_EQ(NvAPI_DRS_LoadSettings(session), NVAPI_OK);
  EXPECT_EQ(NvAPI_DRS_SaveSettings(session), NVAPI_OK);
  EXPECT_EQ(Value("drs.saves"), "1");
  EXPECT_NE(File().find("profile=Game Profile\n"), std::string::npos);
  EXPECT_EQ(NvAPI_DRS_DestroySession(session), NVAPI_OK);
}

TEST_F(NvApiDoubleStore, MissingOperationsAndInjectedFailures) {
  Start(std::string(kStore) +
        "missing=NvAPI_Stereo_GetEyeSeparation\n"
        "fail.NvAPI_DRS_SaveSettings=-1\n"
        "fail.NvAPI_DRS_SetSetting@0x709ADADB=-5\n");
  // "missing=" removes an operation from the double. "fail.X=" makes X return a status, and
  // "fail.X@id=" does so only for that setting id. The test expects -5 back as
  // NVAPI_INVALID_ARGUMENT and -1 as NVAPI_ERROR.
  StereoHandle handle = InitializedHandle();
  float value = -1.0f;
  EXPECT_EQ(NvAPI_Stereo_GetEyeSeparation(handle, &value), NVAPI_NO_IMPLEMENTATION);
  // A missing operation must leave the output untouched.
  EXPECT_EQ(value, -1.0f);
  EXPECT_EQ(NvAPI_Stereo_GetSeparation(handle, &value), NVAPI_OK);

  NvDRSSessionHandle session = OpenSession();
  NvDRSProfileHandle profile = ProfileAt(session, 0);
  auto setting = std::make_unique<NVDRS_SETTING>();
  setting->version = NVDRS_SETTING_VER;
  setting->settingType = NVDRS_DWORD_TYPE;
  setting->settingId = 0x709ADADB;
  EXPECT_EQ(NvAPI_DRS_SetSetting(session, profile, setting.get()), NVAPI_INVALID_ARGUMENT);
  setting->settingId = 0x709ADADA;
  EXPECT_EQ(NvAPI_DRS_SetSetting(session, profile, setting.get()), NVAPI_OK);
  EXPECT_EQ(NvAPI_DRS_SaveSettings(session), NVAPI_ERROR);
  EXPECT_EQ(Value("drs.saves"), "0");
  // Both SetSetting calls reach the double and are counted, the injected failure included.
  EXPECT_EQ(Value("calls.NvAPI_DRS_SetSetting"), "2");
}

TEST_F(NvApiDouble, StereoStateReadsAndWritesThroughTheDriverWhenItsStereoIsEnabled) {
  WrapperSettings settings;
  settings.Separation = 7;
  settings.Interaxial = 65;
  // The stereo functions read global settings. They must not be touched while driver stereo is
  // enabled, which the Separation check of 7 confirms.
  SetGlobalSettings(&settings);
  Start("stereo.separation=20\nstereo.convergence=3.5\nstereo.eyeSeparation=0.0625\n");
  StereoState& state = GetStereoState();
  state.stereoHandle = InitializedHandle();
  state.stereoEnabled = true;

  EXPECT_EQ(WriteSeparation(12.7f), NVAPI_OK);
  EXPECT_EQ(WriteConvergence(0.5f), NVAPI_OK);
  // The double writes floats with enough digits to round-trip. 12.7f is held as 12.69999980..., so
  // it appears as 12.6999998, while 0.5 is exact.
  EXPECT_EQ(Value("stereo.separation"), "12.6999998");
  EXPECT_EQ(Value("stereo.convergence"), "0.5");
  float separation = 0.0f, convergence = 0.0f, eyeSeparation = 0.0f;
  EXPECT_EQ(ReadSeparation(separation), NVAPI_OK);
  EXPECT_EQ(ReadConvergence(convergence), NVAPI_OK);
  EXPECT_EQ(ReadEyeSeparation(eyeSeparation), NVAPI_OK);
  EXPECT_EQ(separation, 12.7f);
  EXPECT_EQ(convergence, 0.5f);
  EXPECT_EQ(eyeSeparation, 0.0625f);
  EXPECT_EQ(settings.Separation, 7u);

  // The stereo state and settings pointer are process-wide, so this test puts them back itself.
  state.stereoEnabled = false;
  state.stereoHandle = nullptr;
  SetGlobalSettings(nullptr);
}

TEST_F(NvApiDouble, LogNvapiErrorLogsTheDriversTextForTheStatus) {
  WrapperSettings settings;
  settings.DevMode = true;
  SetGlobalSettings(&settings);
  {
    testing::TempGameFolder folder;
    Start("");
    // Start("") loads a double for the layer to ask for the status text. The text is appended to
    // Stereoloom.log in the temporary folder while DevMode is set.
    LogNvapiError(NVAPI_PROFILE_NOT_FOUND);
    EXPECT_EQ(folder.Read("Stereoloom.log"), " NVAPI error: NVAPI_PROFILE_NOT_FOUND\n\n");
  }
  SetGlobalSettings(nullptr);
}

}  // namespace
}  // namespace sl
