/*
 * Unit tests for the process-wide stereo state and its Read/Write functions, with a FakeNvApi
 * whose handlers record into one global Driver. Each test fixture installs a fresh settings
 * record. When stereoEnabled is set with a handle, reads and writes go through the NVAPI stereo
 * calls on that handle. Otherwise they use the settings fields and the fake sees no calls.
 * TearDown resets the shared record because later tests see the same one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "fake_nvapi.h"
#include "settings/settings.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

using testing::FakeNvApi;

// What the fake driver saw and what it answers.
struct Driver {
  // The handle the last served call received. It is compared with the handle the fixture
  // installed.
  StereoHandle handle = nullptr;
  // Every value passed to a setter, in call order, with separation and convergence mixed.
  std::vector<float> written;
  float separation = 0.0f, convergence = 0.0f, eyeSeparation = 0.0f;
  // Counts every served call. A count of 0 proves the settings path never touched the driver.
  int calls = 0;
};
// The served lambdas capture nothing, so they record into this global. SetUp replaces it with a
// fresh Driver for every test.
Driver driver;

// Each setter also updates the value its getter returns, so a write followed by a read gives back
// what was written. Eye separation has only a getter.
void ServeStereo(FakeNvApi& fake) {
  SL_SERVE(fake, NvAPI_Stereo_GetSeparation, [](StereoHandle h, float* v) {
    ++driver.calls;
    driver.handle = h;
    *v = driver.separation;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_SetSeparation, [](StereoHandle h, float v) {
    ++driver.calls;
    driver.handle = h;
    driver.written.push_back(v);
    driver.separation = v;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_GetConvergence, [](StereoHandle h, float* v) {
    ++driver.calls;
    driver.handle = h;
    *v = driver.convergence;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_SetConvergence, [](StereoHandle h, float v) {
    ++driver.calls;
    driver.handle = h;
    driver.written.push_back(v);
    driver.convergence = v;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_GetEyeSeparation, [](StereoHandle h, float* v) {
    ++driver.calls;
    driver.handle = h;
    *v = driver.eyeSeparation;
    return NVAPI_OK;
  });
}

class StereoStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver = Driver{};
    // Every test starts with a settings record installed. The no-settings test removes it itself.
    SetGlobalSettings(&settings);
  }
  // The record is process-wide: put back what the tests change.
  void TearDown() override {
    StereoState& state = GetStereoState();
    state.stereoEnabled = false;
    state.stereoHandle = nullptr;
    state.stereoActive = false;
    state.separation = state.convergence = state.eyeSeparation = 0.0f;
    SetGlobalSettings(nullptr);
  }
  void EnableDriverStereo() {
    GetStereoState().stereoEnabled = true;
    GetStereoState().stereoHandle = handle;
  }

  WrapperSettings settings;
  FakeNvApi fake;
  // An arbitrary non-null value, only compared with what the served calls receive.
  StereoHandle handle = reinterpret_cast<StereoHandle>(0x5EED0002);
};

TEST_F(StereoStateTest, ANewRecordHoldsTheInitialValues) {
  StereoState fresh;
  EXPECT_EQ(fresh.currentEye, 1);
  EXPECT_FALSE(fresh.presenterReady);
  EXPECT_FALSE(fresh.reinitRequested);
  EXPECT_FALSE(fresh.reinitInProgress);
  EXPECT_EQ(fresh.renderWidth, 0u);
  EXPECT_EQ(fresh.renderHeight, 0u);
  EXPECT_EQ(fresh.aspectRatio, 0.0f);
  EXPECT_FALSE(fresh.fullScreen);
  EXPECT_EQ(fresh.stereoHandle, nullptr);
  EXPECT_FALSE(fresh.stereoEnabled);
  EXPECT_FALSE(fresh.stereoActive);
  EXPECT_EQ(fresh.separation, 0.0f);
  EXPECT_EQ(fresh.convergence, 0.0f);
  EXPECT_EQ(fresh.eyeSeparation, 0.0f);
  EXPECT_EQ(fresh.savedSeparation, 0.0f);
  EXPECT_EQ(fresh.savedConvergence, 0.0f);
  EXPECT_EQ(fresh.savedEyeSeparation, 0.0f);
  EXPECT_FALSE(fresh.separationOverride);
  EXPECT_FALSE(fresh.convergenceOverride);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fresh.customParams[i], -1.0f);
    EXPECT_EQ(fresh.savedCustomParams[i], -1.0f);
  }
  EXPECT_FALSE(fresh.holdActive);
  EXPECT_TRUE(fresh.stereoSwitch);
  EXPECT_TRUE(fresh.statsVisible);
  EXPECT_TRUE(fresh.shortcutsVisible);
  EXPECT_FALSE(fresh.mouseSyncEyeSwap);
  EXPECT_FALSE(fresh.surroundEnabled);
  EXPECT_FALSE(fresh.sliEnabled);
  EXPECT_STREQ(fresh.gpuName, "");
  EXPECT_EQ(fresh.gpuUsage, 0);
  EXPECT_EQ(fresh.gpuTemperature, 0);
  EXPECT_TRUE(fresh.threadsRunning);
}

TEST_F(StereoStateTest, BeforeAnyPresenterTheEyeIsLeftAndThePresenterNotReady) {
  EXPECT_EQ(GetCurrentEye(), 1);
  EXPECT_FALSE(IsPresenterReady());
}

// Without driver stereo, the written float is turned into the unsigned setting. 12.7 becomes 12,
// and a negative value or NaN becomes 0. 1e10 is clamped to the uint32 maximum. A read then
// returns the stored integer as a float.
TEST_F(StereoStateTest, WithoutDriverStereoSeparationIsTheSettingsIntegerPart) {
  ServeStereo(fake);
  struct Case {
    float written;
    uint32_t stored;
  };
  const Case cases[] = {
      {12.7f, 12},
      {0.99f, 0},
      {100.0f, 100},
      {1000.5f, 1000},
      {-3.0f, 0},  // the setting is unsigned
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {1e10f, std::numeric_limits<uint32_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    // Resetting to 55 each time shows every case writes a new value rather than keeping the old
    // one.
    settings.Separation = 55;
    ASSERT_EQ(WriteSeparation(c.written), NVAPI_OK);
    EXPECT_EQ(settings.Separation, c.stored);
    float read = -1.0f;
    ASSERT_EQ(ReadSeparation(read), NVAPI_OK);
    EXPECT_EQ(read, static_cast<float>(c.stored));
  }
  EXPECT_EQ(driver.calls, 0);
}

TEST_F(StereoStateTest, WithoutDriverStereoEyeSeparationIsInteraxialOverAThousand) {
  ServeStereo(fake);
  struct Case {
    int32_t interaxial;
    float eyeSeparation;
  };
  // Interaxial is signed. -20 gives -0.02, and 1000 gives 1.0.
  const Case cases[] = {{65, 0.065f}, {0, 0.0f}, {1000, 1.0f}, {-20, -0.02f}};
  for (const Case& c : cases) {
    settings.Interaxial = c.interaxial;
    float read = -1.0f;
    ASSERT_EQ(ReadEyeSeparation(read), NVAPI_OK);
    EXPECT_EQ(read, c.eyeSeparation) << c.interaxial;
  }
  EXPECT_EQ(driver.calls, 0);
}

TEST_F(StereoStateTest, WithoutDriverStereoConvergenceIsTheSetting) {
  ServeStereo(fake);
  settings.Convergence = 2.5f;
  float read = -1.0f;
  ASSERT_EQ(ReadConvergence(read), NVAPI_OK);
  EXPECT_EQ(read, 2.5f);
  ASSERT_EQ(WriteConvergence(0.03f), NVAPI_OK);
  EXPECT_EQ(settings.Convergence, 0.03f);
  ASSERT_EQ(ReadConvergence(read), NVAPI_OK);
  EXPECT_EQ(read, 0.03f);
  EXPECT_EQ(driver.calls, 0);
}

TEST_F(StereoStateTest, WithDriverStereoReadsAndWritesGoThroughNvapiOnTheStereoHandle) {
  ServeStereo(fake);
  EnableDriverStereo();
  settings.Separation = 7;
  settings.Convergence = 1.5f;
  settings.Interaxial = 65;

  ASSERT_EQ(WriteSeparation(12.7f), NVAPI_OK);
  ASSERT_EQ(WriteConvergence(0.03f), NVAPI_OK);
  // The driver receives the unrounded 12.7, unlike the settings path. The settings keep 7 and 1.5.
  EXPECT_EQ(driver.written, std::vector<float>({12.7f, 0.03f}));  // the driver takes fractions
  EXPECT_EQ(driver.handle, handle);

  driver.eyeSeparation = 0.0625f;
  float separation = -1.0f, convergence = -1.0f, eyeSeparation = -1.0f;
  ASSERT_EQ(ReadSeparation(separation), NVAPI_OK);
  ASSERT_EQ(ReadConvergence(convergence), NVAPI_OK);
  ASSERT_EQ(ReadEyeSeparation(eyeSeparation), NVAPI_OK);
  EXPECT_EQ(separation, 12.7f);
  EXPECT_EQ(convergence, 0.03f);
  EXPECT_EQ(eyeSeparation, 0.0625f);
  // Two writes plus three reads make five served calls.
  EXPECT_EQ(driver.calls, 5);

  EXPECT_EQ(settings.Separation, 7u);
  EXPECT_EQ(settings.Convergence, 1.5f);
}

TEST_F(StereoStateTest, WithDriverStereoAFailedCallLeavesTheValueAndTheSettingsAlone) {
  // With no stereo call served, the fake answers NVAPI_NO_IMPLEMENTATION. Outputs and settings
  // must stay unchanged.
  EnableDriverStereo();  // no stereo operation served
  settings.Separation = 7;
  settings.Convergence = 1.5f;
  float separation = -1.0f, convergence = -1.0f, eyeSeparation = -1.0f;
  EXPECT_EQ(ReadSeparation(separation), NVAPI_NO_IMPLEMENTATION);
  EXPECT_EQ(ReadConvergence(convergence), NVAPI_NO_IMPLEMENTATION);
  EXPECT_EQ(ReadEyeSeparation(eyeSeparation), NVAPI_NO_IMPLEMENTATION);
  EXPECT_EQ(separation, -1.0f);
  EXPECT_EQ(convergence, -1.0f);
  EXPECT_EQ(eyeSeparation, -1.0f);
  EXPECT_EQ(WriteSeparation(12.7f), NVAPI_NO_IMPLEMENTATION);
  EXPECT_EQ(WriteConvergence(3.0f), NVAPI_NO_IMPLEMENTATION);
  EXPECT_EQ(settings.Separation, 7u);
  EXPECT_EQ(settings.Convergence, 1.5f);

  // A served setter's failure status is passed back unchanged.
  SL_SERVE(fake, NvAPI_Stereo_SetSeparation, [](StereoHandle, float) { return NVAPI_STEREO_PARAMETER_OUT_OF_RANGE; });
  EXPECT_EQ(WriteSeparation(150.0f), NVAPI_STEREO_PARAMETER_OUT_OF_RANGE);
}

TEST_F(StereoStateTest, WithoutASettingsRecordReadsAndWritesFailAndChangeNothing) {
  // With no settings record, each function returns NVAPI_ERROR and leaves its output alone.
  SetGlobalSettings(nullptr);
  float value = -1.0f;
  EXPECT_EQ(ReadSeparation(value), NVAPI_ERROR);
  EXPECT_EQ(ReadConvergence(value), NVAPI_ERROR);
  EXPECT_EQ(ReadEyeSeparation(value), NVAPI_ERROR);
  EXPECT_EQ(value, -1.0f);
  EXPECT_EQ(WriteSeparation(3.0f), NVAPI_ERROR);
  EXPECT_EQ(WriteConvergence(3.0f), NVAPI_ERROR);
}

TEST_F(StereoStateTest, GettersAnswerTheStoredValues) {
  StereoState& state = GetStereoState();
  {
    // The fields are written under the state lock, the same lock the getters take.
    std::lock_guard<std::recursive_mutex> lock(StereoStateLock());
    state.separation = 35.0f;
    state.convergence = 4.5f;
    state.eyeSeparation = 0.0227f;
    state.stereoActive = true;
    state.stereoEnabled = true;
  }
  EXPECT_EQ(GetSeparation(), 35.0f);
  EXPECT_EQ(GetConvergence(), 4.5f);
  EXPECT_EQ(GetEyeSeparation(), 0.0227f);
  EXPECT_TRUE(IsStereoActive());
  EXPECT_TRUE(IsStereoEnabled());
}

TEST_F(StereoStateTest, TheLockIsRecursiveAndKeepsOtherThreadsOut) {
  // The probe runs on a new thread because try_lock on a recursive_mutex always succeeds on the
  // thread that already holds it.
  auto otherThreadGetsTheLock = [] {
    bool got = false;
    std::thread([&] {
      got = StereoStateLock().try_lock();
      if (got) StereoStateLock().unlock();
    }).join();
    return got;
  };
  {
    std::lock_guard<std::recursive_mutex> pass(StereoStateLock());  // a monitor pass
    settings.Separation = 9;
    float read = 0.0f;
    // Succeeds while this thread already holds the lock, which shows the lock is recursive.
    EXPECT_EQ(ReadSeparation(read), NVAPI_OK);  // takes the lock again
    EXPECT_EQ(read, 9.0f);
    EXPECT_EQ(WriteSeparation(10.0f), NVAPI_OK);
    EXPECT_FALSE(IsStereoEnabled());
    EXPECT_FALSE(otherThreadGetsTheLock());
  }
  // Once the guard is released, another thread can take the lock again.
  EXPECT_TRUE(otherThreadGetsTheLock());
}

}  // namespace
}  // namespace sl
