/*
 * Tests the NVAPI layer against the fake driver. A table built from SL_NVAPI_OPERATIONS pairs each
 * operation's name and id with a marker function that returns a status unique to it. With it the
 * tests show that each layer function reaches the function served for its own id, that a withdrawn
 * or unbound operation answers NVAPI_NO_IMPLEMENTATION, and that ids are resolved once per bind.
 * Argument tests serve typed lambdas that record into the global Seen. The last group checks what
 * LogNvapiError writes to the log.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "driver/nvapi.h"
#include "fake_nvapi.h"
#include "fakes/temp_folder.h"
#include "settings/settings.h"

namespace sl {
namespace {

using testing::FakeNvApi;

// The interface ids as NVIDIA documents them, written out apart from the declarations.
const std::map<std::string, NvU32> kDocumentedIds = {
    {"NvAPI_Initialize", 0x0150E828},
    {"NvAPI_Unload", 0xD22BDD7E},
    {"NvAPI_GetErrorMessage", 0x6C2D048C},
    {"NvAPI_EnumPhysicalGPUs", 0xE5AC921F},
    {"NvAPI_EnumLogicalGPUs", 0x48B3EA59},
    {"NvAPI_GPU_GetFullName", 0xCEEE8E9F},
    {"NvAPI_GPU_GetDynamicPstatesInfoEx", 0x60DED2ED},
    {"NvAPI_GPU_GetThermalSettings", 0xE3640A56},
    {"NvAPI_DISP_GetGDIPrimaryDisplayId", 0x1E9D8A31},
    {"NvAPI_Mosaic_GetDisplayViewportsByResolution", 0xDC6DC8D3},
    {"NvAPI_Stereo_SetDriverMode", 0x5E8F0BEC},
    {"NvAPI_Stereo_IsEnabled", 0x348FF8E1},
    {"NvAPI_Stereo_CreateHandleFromIUnknown", 0xAC7E37F4},
    {"NvAPI_Stereo_DestroyHandle", 0x3A153134},
    {"NvAPI_Stereo_Activate", 0xF6A1AD68},
    {"NvAPI_Stereo_Deactivate", 0x2D68DE96},
    {"NvAPI_Stereo_IsActivated", 0x1FB0BC30},
    {"NvAPI_Stereo_GetSeparation", 0x451F2134},
    {"NvAPI_Stereo_SetSeparation", 0x5C069FA3},
    {"NvAPI_Stereo_GetConvergence", 0x4AB00934},
    {"NvAPI_Stereo_SetConvergence", 0x3DD6B54B},
    {"NvAPI_Stereo_GetEyeSeparation", 0xCE653127},
    {"NvAPI_Stereo_SetActiveEye", 0x96EEA9F8},
    {"NvAPI_DRS_CreateSession", 0x0694D52E},
    {"NvAPI_DRS_LoadSettings", 0x375DBD6B},
    {"NvAPI_DRS_SaveSettings", 0xFCBC7E14},
    {"NvAPI_DRS_DestroySession", 0xDAD9CFF8},
    {"NvAPI_DRS_EnumProfiles", 0xBC371EE0},
    {"NvAPI_DRS_GetProfileInfo", 0x61CD6FD6},
    {"NvAPI_DRS_EnumApplications", 0x7FA2173A},
    {"NvAPI_DRS_EnumSettings", 0xAE3039DA},
    {"NvAPI_DRS_CreateProfile", 0xCC176068},
    {"NvAPI_DRS_CreateApplication", 0x4347A9DE},
    {"NvAPI_DRS_DeleteProfile", 0x17093206},
    {"NvAPI_DRS_SetSetting", 0x577DD202},
};

// A driver function of type Pointer that answers Value and touches none of its arguments.
template <NvAPI_Status Value, typename Pointer>
struct Marker;
// Specialising on the pointer type recovers the argument list, so Call has exactly the driver
// signature and ignores every argument.
template <NvAPI_Status Value, typename... Args>
struct Marker<Value, NvAPI_Status(SL_NVAPI_CALL*)(Args...)> {
  static NvAPI_Status SL_NVAPI_CALL Call(Args...) { return Value; }
};

// Calls a layer function with every argument value-initialised, so pointers are null and numbers
// are zero; the markers never read them.
template <typename... Args>
NvAPI_Status CallWithZeros(NvAPI_Status (*operation)(Args...)) {
  return operation(Args{}...);
}

// One enumerator per row of SL_NVAPI_OPERATIONS, in row order, giving each operation a distinct
// index.
enum OperationIndex {
#define SL_INDEX(name, id, params, args) k##name,
  SL_NVAPI_OPERATIONS(SL_INDEX)
#undef SL_INDEX
};

struct Operation {
  const char* name;
  NvU32 id;
  void* marker;  // answers `answer`, distinct for every operation
  NvAPI_Status answer;
  // Calls the layer's own function for this operation, not the served marker.
  NvAPI_Status (*call)();
};

// Built once from the same list as the layer, so a new operation appears here too. Each answer is
// 100 plus the row's index, so no two operations return the same status, and a call routed to
// another id's function fails the check.
const std::vector<Operation>& Operations() {
  static const std::vector<Operation> operations = {
#define SL_ROW(name, id, params, args)                                                     \
  {#name, name##_Id, reinterpret_cast<void*>(&Marker<100 + k##name, name##_t>::Call),     \
   100 + k##name, [] { return CallWithZeros(&name); }},
      SL_NVAPI_OPERATIONS(SL_ROW)
#undef SL_ROW
  };
  return operations;
}

// Fills the map directly and binds once, so the query counts afterwards reflect a single bind.
void ServeAllMarkers(FakeNvApi& fake) {
  for (const Operation& operation : Operations()) fake.served[operation.id] = operation.marker;
  fake.Rebind();
}

TEST(NvApiLayer, OperationsUseTheDocumentedInterfaceIds) {
  // Both the count and every id must match, so a new operation also needs a row in the documented
  // table.
  ASSERT_EQ(Operations().size(), kDocumentedIds.size());
  for (const Operation& operation : Operations()) {
    auto documented = kDocumentedIds.find(operation.name);
    ASSERT_NE(documented, kDocumentedIds.end()) << operation.name;
    EXPECT_EQ(operation.id, documented->second) << operation.name;
  }
}

TEST(NvApiLayer, EachOperationCallsTheFunctionServedForItsId) {
  FakeNvApi fake;
  ServeAllMarkers(fake);
  for (const Operation& operation : Operations()) {
    EXPECT_EQ(operation.call(), operation.answer) << operation.name;
  }
}

TEST(NvApiLayer, AMissingOperationReportsNoImplementationWhileTheOthersWork) {
  FakeNvApi fake;
  // Serves everything, withdraws only this operation, then checks that it alone reports
  // NVAPI_NO_IMPLEMENTATION.
  for (const Operation& missing : Operations()) {
    ServeAllMarkers(fake);
    fake.Withdraw(missing.id);
    for (const Operation& operation : Operations()) {
      NvAPI_Status expected = operation.id == missing.id ? NVAPI_NO_IMPLEMENTATION : operation.answer;
      EXPECT_EQ(operation.call(), expected) << operation.name << " with " << missing.name << " missing";
    }
  }
}

TEST(NvApiLayer, EachIdIsAskedForOnceAtBindingAndNeverAgain) {
  FakeNvApi fake;
  ServeAllMarkers(fake);
  // Binding asks once for each id. Three later rounds of calls must add no query, so the layer
  // keeps what it resolved at bind time.
  ASSERT_EQ(fake.queries.size(), Operations().size());
  for (int round = 0; round < 3; ++round) {
    for (const Operation& operation : Operations()) operation.call();
  }
  for (const Operation& operation : Operations()) {
    EXPECT_EQ(fake.queries[operation.id], 1) << operation.name;
  }
}

TEST(NvApiLayer, WithoutTheDriverLibraryEveryOperationReportsNoImplementation) {
  // The platform's loader: no nvapi64.dll in this system directory (none at all off Windows).
  ResetNvApi();
  for (const Operation& operation : Operations()) {
    EXPECT_EQ(operation.call(), NVAPI_NO_IMPLEMENTATION) << operation.name;
  }
  // A driver library without nvapi_QueryInterface looks the same to the callers.
  BindNvApi(nullptr);
  for (const Operation& operation : Operations()) {
    EXPECT_EQ(operation.call(), NVAPI_NO_IMPLEMENTATION) << operation.name;
  }
  // Resets again after the null bind so later tests do not see it.
  ResetNvApi();
}

// What the fake driver functions below saw.
struct Seen {
  StereoHandle handle = nullptr;
  std::vector<float> floats;
  std::vector<int> eyes;
  std::vector<NvU32> words;
  // Starts non-null so a check for a null bezel passes only when a fake stored one.
  NvU8* bezel = reinterpret_cast<NvU8*>(1);
  float stored = 0.0f;
};
Seen seen;

class NvApiArguments : public ::testing::Test {
 protected:
  // Cleared before each test, since the global outlives each fixture.
  void SetUp() override { seen = Seen{}; }
  FakeNvApi fake;
  StereoHandle handle = reinterpret_cast<StereoHandle>(0x5EED0001);
};

TEST_F(NvApiArguments, FloatsGoToTheDriverByValueAndComeBackThroughPointers) {
  SL_SERVE(fake, NvAPI_Stereo_SetSeparation, [](StereoHandle h, float v) {
    seen.handle = h;
    seen.floats.push_back(v);
    seen.stored = v;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_GetSeparation, [](StereoHandle h, float* v) {
    seen.handle = h;
    *v = seen.stored;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_SetConvergence, [](StereoHandle h, float v) {
    seen.handle = h;
    seen.floats.push_back(v);
    seen.stored = v;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_GetConvergence, [](StereoHandle h, float* v) {
    seen.handle = h;
    *v = seen.stored;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_GetEyeSeparation, [](StereoHandle h, float* v) {
    seen.handle = h;
    *v = seen.stored / 1000.0f;
    return NVAPI_OK;
  });

  // Zero, a fraction, a negative and the largest float must all cross unchanged in exact
  // comparisons.
  const float values[] = {0.0f, 12.5f, 0.03f, 100.0f, -1.5f, 3.4028235e38f};
  for (float value : values) {
    seen = Seen{};
    // Preset to a value no fake writes, so a getter that writes nothing fails the check.
    float back = -7.0f;
    ASSERT_EQ(NvAPI_Stereo_SetSeparation(handle, value), NVAPI_OK);
    EXPECT_EQ(seen.handle, handle);
    ASSERT_EQ(NvAPI_Stereo_GetSeparation(handle, &back), NVAPI_OK);
    EXPECT_EQ(back, value);

    ASSERT_EQ(NvAPI_Stereo_SetConvergence(handle, value), NVAPI_OK);
    ASSERT_EQ(NvAPI_Stereo_GetConvergence(handle, &back), NVAPI_OK);
    EXPECT_EQ(back, value);
    // Both setters push into the list cleared at the top of the loop, so it holds the value once
    // from each.
    EXPECT_EQ(seen.floats, std::vector<float>({value, value}));

    ASSERT_EQ(NvAPI_Stereo_GetEyeSeparation(handle, &back), NVAPI_OK);
    // The eye separation fake divides the value stored by the last setter by 1000; for example,
    // 12.5 comes back as 0.0125.
    EXPECT_EQ(back, value / 1000.0f);
    EXPECT_EQ(seen.handle, handle);
  }
}

TEST_F(NvApiArguments, EnumsAndIntegersArriveAsPassed) {
  SL_SERVE(fake, NvAPI_Stereo_SetActiveEye, [](StereoHandle h, NV_STEREO_ACTIVE_EYE eye) {
    seen.handle = h;
    seen.eyes.push_back(eye);
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_SetDriverMode, [](NV_STEREO_DRIVER_MODE mode) {
    seen.words.push_back(static_cast<NvU32>(mode));
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_GPU_GetThermalSettings,
           [](NvPhysicalGpuHandle gpu, NvU32 sensor, NV_GPU_THERMAL_SETTINGS* settings) {
             seen.words.push_back(static_cast<NvU32>(reinterpret_cast<uintptr_t>(gpu)));
             seen.words.push_back(sensor);
             seen.words.push_back(settings->version);
             settings->count = 1;
             settings->sensor[0].currentTemp = 61;
             return NVAPI_OK;
           });

  EXPECT_EQ(NvAPI_Stereo_SetDriverMode(NVAPI_STEREO_DRIVER_MODE_DIRECT), NVAPI_OK);
  EXPECT_EQ(NvAPI_Stereo_SetActiveEye(handle, NVAPI_STEREO_EYE_LEFT), NVAPI_OK);
  EXPECT_EQ(NvAPI_Stereo_SetActiveEye(handle, NVAPI_STEREO_EYE_RIGHT), NVAPI_OK);
  EXPECT_EQ(seen.handle, handle);
  // In call order, the test expects left as 2 and right as 1.
  EXPECT_EQ(seen.eyes, std::vector<int>({2, 1}));

  NV_GPU_THERMAL_SETTINGS thermal = {};
  thermal.version = NV_GPU_THERMAL_SETTINGS_VER;
  EXPECT_EQ(NvAPI_GPU_GetThermalSettings(reinterpret_cast<NvPhysicalGpuHandle>(0x77), 0, &thermal), NVAPI_OK);
  // The driver mode comes first, then the GPU handle, the sensor index and the version the caller
  // set, in argument order.
  EXPECT_EQ(seen.words, std::vector<NvU32>({2, 0x77, 0, 0x00020044}));
  int32_t temperature;
  // Reads the temperature as raw bytes at offset 20, so the check also pins where
  // sensor[0].currentTemp sits in the struct.
  std::memcpy(&temperature, reinterpret_cast<const char*>(&thermal) + 20, sizeof temperature);
  EXPECT_EQ(temperature, 61);
}

TEST_F(NvApiArguments, FiveArgumentsOfTheViewportQueryArriveInOrder) {
  SL_SERVE(fake, NvAPI_Mosaic_GetDisplayViewportsByResolution,
           [](NvU32 display, NvU32 width, NvU32 height, NV_RECT* viewports, NvU8* bezel) {
             seen.words = {display, width, height};
             seen.bezel = bezel;
             viewports[1] = NV_RECT{1920, 0, 3840, 1080};
             if (bezel) *bezel = 1;
             // A status other than NVAPI_OK must come back unchanged, and what the fake wrote
             // before returning must still reach the caller.
             return NVAPI_MOSAIC_NOT_ACTIVE;
           });
  NV_RECT viewports[NV_MOSAIC_MAX_DISPLAYS] = {};
  NvU8 bezel = 0;
  EXPECT_EQ(NvAPI_Mosaic_GetDisplayViewportsByResolution(0x80061086, 5760, 1080, viewports, &bezel),
            NVAPI_MOSAIC_NOT_ACTIVE);
  EXPECT_EQ(seen.words, std::vector<NvU32>({0x80061086, 5760, 1080}));
  EXPECT_EQ(seen.bezel, &bezel);
  EXPECT_EQ(bezel, 1);
  EXPECT_EQ(viewports[1].right, 3840u);

  // A null bezel pointer must arrive as null; the fake guards its write for this case.
  EXPECT_EQ(NvAPI_Mosaic_GetDisplayViewportsByResolution(1, 0, 0, viewports, nullptr),
            NVAPI_MOSAIC_NOT_ACTIVE);
  EXPECT_EQ(seen.bezel, nullptr);
}

TEST_F(NvApiArguments, EnumerationCountsGoInAsCapacityAndComeBackAsWritten) {
  SL_SERVE(fake, NvAPI_DRS_EnumApplications,
           [](NvDRSSessionHandle session, NvDRSProfileHandle profile, NvU32 start, NvU32* count,
              NVDRS_APPLICATION* applications) {
             seen.words = {static_cast<NvU32>(reinterpret_cast<uintptr_t>(session)),
                           static_cast<NvU32>(reinterpret_cast<uintptr_t>(profile)), start, *count,
                           applications[0].version};
             applications[0].appName[0] = 'g';
             *count = 1;
             return NVAPI_OK;
           });
  std::vector<NVDRS_APPLICATION> applications(3);
  for (auto& application : applications) application.version = NVDRS_APPLICATION_VER;
  NvU32 count = 3;
  EXPECT_EQ(NvAPI_DRS_EnumApplications(reinterpret_cast<NvDRSSessionHandle>(0x51),
                                       reinterpret_cast<NvDRSProfileHandle>(0x52), 4, &count,
                                       applications.data()),
            NVAPI_OK);
  // The count arrives as the capacity 3 and leaves as the single entry the fake wrote. The last
  // word is the version set in the loop above.
  EXPECT_EQ(seen.words, std::vector<NvU32>({0x51, 0x52, 4, 3, 0x0004500C}));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(applications[0].appName[0], 'g');
}

class LogNvapiErrorTest : public ::testing::Test {
 protected:
  // Makes the settings global with DevMode on for the logging calls; TearDown clears the pointer
  // before the member is destroyed.
  void SetUp() override {
    settings.DevMode = true;
    SetGlobalSettings(&settings);
  }
  void TearDown() override { SetGlobalSettings(nullptr); }
  std::string Log() const { return folder.Read("Stereoloom.log"); }
  WrapperSettings settings;
  testing::TempGameFolder folder;
  FakeNvApi fake;
};

TEST_F(LogNvapiErrorTest, LogsTheDriversTextForTheStatus) {
  SL_SERVE(fake, NvAPI_GetErrorMessage, [](NvAPI_Status status, char* text) {
    // Names only -163, the value the test passes for NVAPI_PROFILE_NOT_FOUND, so a status altered
    // on the way in would log other.
    std::snprintf(text, 64, "%s", status == -163 ? "NVAPI_PROFILE_NOT_FOUND" : "other");
    return NVAPI_OK;
  });
  LogNvapiError(NVAPI_PROFILE_NOT_FOUND);
  EXPECT_EQ(Log(), " NVAPI error: NVAPI_PROFILE_NOT_FOUND\n\n");
}

TEST_F(LogNvapiErrorTest, ADriverTextFillingAllSixtyFourBytesIsCutToSixtyThree) {
  SL_SERVE(fake, NvAPI_GetErrorMessage, [](NvAPI_Status, char* text) {
    // Fills the whole buffer with no terminator, and the expected log stops one byte short of it.
    std::memset(text, 'x', 64);
    return NVAPI_OK;
  });
  LogNvapiError(NVAPI_ERROR);
  EXPECT_EQ(Log(), " NVAPI error: " + std::string(63, 'x') + "\n\n");
}

TEST_F(LogNvapiErrorTest, WithoutTheMessageOperationTheStatusNumberIsLogged) {
  // Nothing is served, so the message lookup has no implementation and the log shows the numeric
  // status instead.
  LogNvapiError(NVAPI_PROFILE_NOT_FOUND);
  EXPECT_EQ(Log(), " NVAPI error: NVAPI status -163\n\n");
}

}  // namespace
}  // namespace sl
