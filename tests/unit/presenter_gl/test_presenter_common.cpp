/*
 * Tests the steps every presenter shares: parsing the presenter API name, reading the window's
 * client size into the stereo state, taking separation, convergence and eye separation from the
 * settings or from a fake NVAPI driver, and announcing readiness. The window system's client-size
 * hook is swapped for a fake that reports two globals, and the fake driver's values live in the
 * global `driver`. The stereo state and global settings are process-wide, so the fixture installs
 * the settings in SetUp and resets every field the tests touch in TearDown. Results are checked
 * both in the state and in the exact text of the log in the temporary game folder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/temp_folder.h"
#include "present/presenter.h"
#include "settings/settings.h"
#include "stereo/stereo_state.h"
#include "stereo/window_system.h"
#include "unit/stereo/fake_nvapi.h"

namespace sl {
namespace {

using testing::FakeNvApi;
using testing::TempGameFolder;

// The client size the fake window system reports; a null window has none.
uint32_t clientWidth = 0, clientHeight = 0;
// A null window fails before the outputs are written. Otherwise the globals are reported as they
// are, zero included, so the callers' zero-size checks can be exercised.
bool FakeClientSize(void* window, uint32_t* width, uint32_t* height) {
  if (!window) return false;
  *width = clientWidth;
  *height = clientHeight;
  return true;
}

// The fake driver's stereo values and what was written to it.
struct Driver {
  float separation = 0.0f, convergence = 0.0f, eyeSeparation = 0.0f;
  // Holds every SetConvergence value in call order, so a test can count writes as well as read the
  // last value.
  std::vector<float> convergenceWrites;
};
Driver driver;

// SetConvergence also updates the value GetConvergence returns, so a later read sees the written
// convergence, as a real driver would.
void ServeStereo(FakeNvApi& fake) {
  SL_SERVE(fake, NvAPI_Stereo_GetSeparation, [](StereoHandle, float* v) {
    *v = driver.separation;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_GetConvergence, [](StereoHandle, float* v) {
    *v = driver.convergence;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_GetEyeSeparation, [](StereoHandle, float* v) {
    *v = driver.eyeSeparation;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_SetConvergence, [](StereoHandle, float v) {
    driver.convergenceWrites.push_back(v);
    driver.convergence = v;
    return NVAPI_OK;
  });
}

class SharedStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // `driver` is global, so it is reset before each test to drop the writes and values left by
    // earlier tests.
    driver = Driver{};
    settings.DevMode = true;
    SetGlobalSettings(&settings);
    savedWindows = Windows();
    Windows().clientSize = &FakeClientSize;
  }
  // The record is process-wide: put back what the tests change.
  void TearDown() override {
    Windows() = savedWindows;
    StereoState& state = GetStereoState();
    state.presenterReady = false;
    state.fullScreen = false;
    state.stereoEnabled = false;
    state.stereoHandle = nullptr;
    state.renderWidth = state.renderHeight = 0;
    state.aspectRatio = 0.0f;
    state.separation = state.convergence = state.eyeSeparation = 0.0f;
    state.savedSeparation = state.savedConvergence = 0.0f;
    SetGlobalSettings(nullptr);
  }
  // Returns the whole log file, so tests compare exact text, including line endings and repeated
  // lines.
  std::string Log() const { return folder.Read("Stereoloom.log"); }

  TempGameFolder folder;
  WrapperSettings settings;
  WindowSystem savedWindows{};
  int window = 0;  // its address plays the HWND
};

TEST(ParsePresenterApiTest, NamesAndEverythingElse) {
  struct Case {
    const char* text;
    PresenterApi expected;
  };
  // Only exact names match. An empty name, an unknown name, a trailing space and null all fall
  // back to Auto.
  const Case cases[] = {
      {"Auto", PresenterApi::Auto},       {"Direct3D", PresenterApi::Direct3D},
      {"OpenGL", PresenterApi::OpenGL},   {"", PresenterApi::Auto},
      {"Vulkan", PresenterApi::Auto},     {"OpenGL ", PresenterApi::Auto},
      {nullptr, PresenterApi::Auto},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParsePresenterApi(c.text), c.expected) << (c.text ? c.text : "(null)");
}

TEST_F(SharedStepsTest, StoresTheClientSizeAndLogsIt) {
  clientWidth = 1920;
  clientHeight = 1080;
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(TakeWindowSize(&window, width, height));
  EXPECT_EQ(width, 1920u);
  EXPECT_EQ(height, 1080u);
  const StereoState& state = GetStereoState();
  EXPECT_EQ(state.renderWidth, 1920u);
  EXPECT_EQ(state.renderHeight, 1080u);
  // 1920 / 1080 gives about 1.778, stored as a float ratio of width to height.
  EXPECT_FLOAT_EQ(state.aspectRatio, 1920.0f / 1080.0f);
  EXPECT_EQ(Log(), "Window size: 1920, 1080\n");
}

TEST_F(SharedStepsTest, ZeroSizeOrNoWindowAborts) {
  struct Case {
    bool hasWindow;
    uint32_t width, height;
  };
  const Case cases[] = {{true, 0, 768}, {true, 1024, 0}, {true, 0, 0}, {false, 1024, 768}};
  for (const Case& c : cases) {
    // The state is set to 640 again in each case, so that a failed call that still wrote to it
    // would show up in that very case.
    GetStereoState().renderWidth = 640;
    clientWidth = c.width;
    clientHeight = c.height;
    // The outputs start at 7 so that any write on the failing path would show.
    uint32_t width = 7, height = 7;
    EXPECT_FALSE(TakeWindowSize(c.hasWindow ? &window : nullptr, width, height));
    EXPECT_EQ(width, 7u);
    EXPECT_EQ(GetStereoState().renderWidth, 640u);  // a minimised window changes nothing
  }
  std::string abort = "Invalid Window Information... Abort\n";
  // Each of the four failing cases logs the abort line exactly once.
  EXPECT_EQ(Log(), abort + abort + abort + abort);
}

TEST_F(SharedStepsTest, FullScreenFollowsTheRenderMode) {
  struct Case {
    int32_t renderMode;
    bool forceWindowMode;
    bool before;
    bool after;
  };
  const Case cases[] = {
      {0, false, false, true},  // 3D Vision is shown full screen
      {0, true, true, false},   // unless windowed mode is forced
      {2, false, true, true},   // the composite modes keep what window tracking found
      {2, true, false, false},  {9, false, false, false},
  };
  clientWidth = 800;
  clientHeight = 600;
  // The client size is nonzero, so every call succeeds and only the full-screen flag varies
  // between cases.
  for (const Case& c : cases) {
    settings.RenderMode = c.renderMode;
    settings.ForceWindowModeSupport = c.forceWindowMode;
    GetStereoState().fullScreen = c.before;
    uint32_t width, height;
    EXPECT_TRUE(TakeWindowSize(&window, width, height));
    EXPECT_EQ(GetStereoState().fullScreen, c.after) << "RenderMode " << c.renderMode;
  }
}

TEST_F(SharedStepsTest, StereoValuesFromTheSettingsWithoutTheDriver) {
  struct Case {
    uint32_t separation;
    int32_t interaxial;
    float factor;
    float eyeSeparation;
  };
  const Case cases[] = {
      {50, 65, 0.0f, 0.0325f},   // 0.065 x 50 / 100
      {50, 65, 2.0f, 0.065f},    // times the multiplication factor when positive
      {50, 65, -3.0f, 0.0325f},  // a negative factor is ignored
      {0, 65, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    settings.Separation = c.separation;
    settings.Interaxial = c.interaxial;
    settings.Convergence = 3.5f;
    settings.DepthMultiplicationFactor = c.factor;
    // The stereo handle is left at its reset value here, so every value comes from the settings.
    // The saved values copy the separation and convergence just taken.
    TakeStereoValues();
    const StereoState& state = GetStereoState();
    EXPECT_FLOAT_EQ(state.separation, static_cast<float>(c.separation));
    EXPECT_FLOAT_EQ(state.convergence, 3.5f);
    EXPECT_FLOAT_EQ(state.eyeSeparation, c.eyeSeparation) << c.separation << " " << c.factor;
    EXPECT_FLOAT_EQ(state.savedSeparation, static_cast<float>(c.separation));
    EXPECT_FLOAT_EQ(state.savedConvergence, 3.5f);
  }
}

TEST_F(SharedStepsTest, TheConvergenceSettingIsWrittenBackToTheDriver) {
  FakeNvApi fake;
  ServeStereo(fake);
  // The fake ignores the handle. The address of a local int serves only as a non-null handle for
  // the presenter code.
  int handle = 0;
  GetStereoState().stereoEnabled = true;
  GetStereoState().stereoHandle = &handle;
  settings.Convergence = 4.0f;
  settings.DepthMultiplicationFactor = 0.0f;
  driver.separation = 30.0f;
  driver.convergence = 2.0f;
  driver.eyeSeparation = 6.0f;

  // Worked case: the setting's convergence of 4 differs from the driver's 2, so it is written
  // once. Separation comes from the driver (30). Eye separation is 6 x 30 / 100 = 1.8, with no
  // multiplier because the factor is 0.
  TakeStereoValues();
  const StereoState& state = GetStereoState();
  EXPECT_EQ(driver.convergenceWrites, std::vector<float>{4.0f});
  EXPECT_FLOAT_EQ(state.convergence, 4.0f);
  EXPECT_FLOAT_EQ(state.separation, 30.0f);
  EXPECT_FLOAT_EQ(state.eyeSeparation, 1.8f);
  EXPECT_FLOAT_EQ(state.savedConvergence, 4.0f);
  EXPECT_FLOAT_EQ(state.savedSeparation, 30.0f);

  // Already equal: nothing is written.
  TakeStereoValues();
  EXPECT_EQ(driver.convergenceWrites.size(), 1u);
}

TEST_F(SharedStepsTest, AnnounceReadyMarksTheStateReady) {
  // Holds only because TearDown of earlier tests resets presenterReady to false.
  ASSERT_FALSE(IsPresenterReady());
  AnnounceReady();
  EXPECT_TRUE(IsPresenterReady());
  EXPECT_EQ(Log(), "---\nStereoloom successfully initialized\n---\nStarting Rendering:\n---\n");
}

}  // namespace
}  // namespace sl
