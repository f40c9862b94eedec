// The NVAPI stereo handle across presenter rebuilds while the General Monitor and NVAPI query
// threads run: no thread ever calls the driver with a handle it has destroyed. Natively, under
// Wine and under ThreadSanitizer (tests/tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "controls/hotkeys.h"
#include "controls/monitor_threads.h"
#include "fakes/temp_folder.h"
#include "gl/gl_loader.h"
#include "gl/state_block.h"
#include "present/presenter_d3d9.h"
#include "settings/settings.h"
#include "stereo/stereo_state.h"
#include "stereo/window_system.h"
#include "unit/presenter_d3d9/fake_d3d9_seam.h"
#include "unit/stereo/fake_nvapi.h"

namespace sl {
namespace {

using testing::FakeD3D9Seam;
using testing::FakeNvApi;

// The handles the fake driver made and destroyed, and every call made with a destroyed one.
struct Handles {
  std::mutex lock;
  uintptr_t next = 0x5000;
  std::set<StereoHandle> destroyed;
  std::vector<std::string> usedAfterDestroy;
  std::atomic<int> uses{0};

  void Use(StereoHandle handle, const char* call) {
    std::lock_guard<std::mutex> guard(lock);
    ++uses;
    if (destroyed.count(handle)) usedAfterDestroy.push_back(call);
  }
} handles;

bool ClientSize(void* window, uint32_t* width, uint32_t* height) {
  if (!window) return false;
  *width = 640;
  *height = 480;
  return true;
}

void ServeDriver(FakeNvApi& fake) {
  SL_SERVE(fake, NvAPI_Initialize, []() { return NVAPI_OK; });
  SL_SERVE(fake, NvAPI_Unload, []() { return NVAPI_OK; });
  SL_SERVE(fake, NvAPI_Stereo_SetDriverMode, [](NV_STEREO_DRIVER_MODE) { return NVAPI_OK; });
  SL_SERVE(fake, NvAPI_Stereo_IsEnabled, [](NvU8* enabled) {
    *enabled = 1;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_CreateHandleFromIUnknown, [](IUnknown*, StereoHandle* handle) {
    std::lock_guard<std::mutex> guard(handles.lock);
    *handle = reinterpret_cast<StereoHandle>(handles.next++);  // never one made before
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_DestroyHandle, [](StereoHandle handle) {
    {
      std::lock_guard<std::mutex> guard(handles.lock);
      handles.destroyed.insert(handle);
    }
    // The moment the driver lets the handle go: a pass of each thread as it could run now.
    std::thread passes([] {
      GeneralMonitorPass();
      NvapiQueryPass();
    });
    passes.join();
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_IsActivated, [](StereoHandle handle, NvU8* on) {
    handles.Use(handle, "NvAPI_Stereo_IsActivated");
    *on = 1;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_GetSeparation, [](StereoHandle handle, float* value) {
    handles.Use(handle, "NvAPI_Stereo_GetSeparation");
    *value = 50.0f;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_GetConvergence, [](StereoHandle handle, float* value) {
    handles.Use(handle, "NvAPI_Stereo_GetConvergence");
    *value = 2.0f;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_GetEyeSeparation, [](StereoHandle handle, float* value) {
    handles.Use(handle, "NvAPI_Stereo_GetEyeSeparation");
    *value = 0.06f;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_SetConvergence, [](StereoHandle handle, float) {
    handles.Use(handle, "NvAPI_Stereo_SetConvergence");
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_SetSeparation, [](StereoHandle handle, float) {
    handles.Use(handle, "NvAPI_Stereo_SetSeparation");
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_Activate, [](StereoHandle handle) {
    handles.Use(handle, "NvAPI_Stereo_Activate");
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_Deactivate, [](StereoHandle handle) {
    handles.Use(handle, "NvAPI_Stereo_Deactivate");
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_SetActiveEye, [](StereoHandle handle, NV_STEREO_ACTIVE_EYE) {
    handles.Use(handle, "NvAPI_Stereo_SetActiveEye");
    return NVAPI_OK;
  });
}

class StereoHandleRaces : public ::testing::Test {
 protected:
  void SetUp() override {
    ServeDriver(nvapi);
    savedWindows = Windows();
    Windows().clientSize = &ClientSize;
    ExtensionsLoadedFlag() = 1;
    GetGLStateBlock();
    settings.DevMode = true;
    settings.Stereo3D = true;
    settings.RenderMode = 0;
    SetGlobalSettings(&settings);
    ResetMonitorThreadsForTesting();
  }
  void TearDown() override {
    StopMonitorThreads();
    ResetMonitorThreadsForTesting();
    StereoState& state = GetStereoState();
    state.presenterReady = false;
    state.reinitInProgress = false;
    state.stereoEnabled = false;
    state.stereoHandle = nullptr;
    Windows() = savedWindows;
    SetGlobalSettings(nullptr);
  }

  testing::TempGameFolder folder;
  WrapperSettings settings;
  WindowSystem savedWindows{};
  FakeNvApi nvapi;
  FakeD3D9Seam seam;
  Direct3DPresenter presenter{&seam, nullptr};
  int window = 0;
};

TEST_F(StereoHandleRaces, TheThreadsNeverCallNvapiWithADestroyedHandle) {
  StartMonitorThreads();
  constexpr int kRebuilds = 5;
  for (int rebuild = 0; rebuild < kRebuilds; ++rebuild) {
    ASSERT_TRUE(presenter.Create(&window));
    ASSERT_NE(GetStereoState().stereoHandle, nullptr);
    // The frame driver's rebuild.
    GetStereoState().reinitInProgress = true;
    presenter.DeactivateStereo();
    presenter.Teardown();
    presenter.ReleaseComposite();
  }
  EXPECT_TRUE(StopMonitorThreads());
  std::lock_guard<std::mutex> guard(handles.lock);
  EXPECT_EQ(handles.destroyed.size(), static_cast<size_t>(kRebuilds));
  EXPECT_GT(handles.uses.load(), 0) << "the threads' passes called the driver";
  EXPECT_EQ(handles.usedAfterDestroy, std::vector<std::string>{});
}

}  // namespace
}  // namespace sl
