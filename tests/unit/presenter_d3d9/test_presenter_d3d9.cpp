/*
 * Drives Direct3DPresenter against FakeD3D9Seam, the NVAPI fake and a recording composite bridge,
 * and checks three records. The first is the seam's call list, into which the driver fake and the
 * bridge also write, so NVAPI, bridge and Direct3D calls keep one order. The second is
 * Stereoloom.log in a temporary game folder, and the third is the global StereoState. The fixture
 * installs settings, a fake client size and a fresh Driver per test, and clears StereoState before
 * and after each test because presenters read and write that global. Tests cover the creation
 * trace and parameters, failure and retry, per-eye presenting, interop locking, teardown order,
 * the composite bridge and the driver's values reaching uniforms.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "controls/hotkeys.h"
#include "controls/monitor_threads.h"
#include "fakes/fake_uniform_gl.h"
#include "fakes/temp_folder.h"
#include "gl/gl_loader.h"
#include "gl/state_block.h"
#include "gl_dispatch.h"
#include "present/presenter_d3d9.h"
#include "proxy/interception.h"
#include "proxy/startup.h"
#include "settings/settings.h"
#include "shaders/pipeline.h"
#include "shaders/uniforms.h"
#include "stereo/stereo_state.h"
#include "stereo/window_system.h"
#include "unit/presenter_d3d9/fake_d3d9_seam.h"
#include "unit/stereo/fake_nvapi.h"

namespace sl {
namespace {

using testing::FakeD3D9Seam;
using testing::FakeNvApi;
using testing::TempGameFolder;

// The size FakeClientSize reports. These are globals because the window system takes a plain
// function pointer; SetUp puts them back to 640 by 480 after tests that change them.
uint32_t clientWidth = 640, clientHeight = 480;
// A null window fails, which the presenter logs as being unable to retrieve window information.
// Otherwise the size is reported as set, zero included.
bool FakeClientSize(void* window, uint32_t* width, uint32_t* height) {
  if (!window) return false;
  *width = clientWidth;
  *height = clientHeight;
  return true;
}

// What the fake driver answers, and where its calls are written (into the seam's record, so
// NVAPI and Direct3D calls keep their order).
struct Driver {
  // Answer of NvAPI_Stereo_IsEnabled; 0 makes creation skip the stereo handle.
  NvU8 stereoEnabled = 1;
  // Answer of the mosaic viewport query: NVAPI_OK is the Surround case and NVAPI_MOSAIC_NOT_ACTIVE
  // a single screen.
  NvAPI_Status viewports = NVAPI_MOSAIC_NOT_ACTIVE;
  // With 1 logical and 2 physical GPUs the presenter reports SLI ("SLI enabled", or "SLI Surround
  // found and enabled." with Surround on); with 1 and 1 it reports SLI disabled.
  NvU32 logicalGpus = 1, physicalGpus = 1;
  // Record that Note writes into; while null, notes are dropped, as after TearDown.
  FakeD3D9Seam* seam = nullptr;
  void Note(const std::string& call) {
    if (seam) seam->calls.push_back(call);
  }
};
// A global because the served lambdas capture nothing; SetUp replaces it with a fresh Driver in
// each test.
Driver driver;
// Fixed handle the fake hands out: tests compare StereoState with it, and the last test's
// IsActivated refuses any other handle.
StereoHandle const kHandle = reinterpret_cast<StereoHandle>(0x5757);

// Serves each NVAPI entry that creation and teardown reach. Calls whose order matters write a note
// into the seam's record; the others only answer. The fixed answers feed the expectations: GPU
// name "GeForce Fake", separation 50, convergence 3 and eye separation 0.06, which the last test
// turns into 0.03.
void ServeDriver(FakeNvApi& fake) {
  SL_SERVE(fake, NvAPI_Initialize, []() { return NVAPI_OK; });
  SL_SERVE(fake, NvAPI_Unload, []() {
    driver.Note("NvAPI_Unload");
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_SetDriverMode, [](NV_STEREO_DRIVER_MODE mode) {
    driver.Note("NvAPI_Stereo_SetDriverMode(" + std::to_string(mode) + ")");
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_DISP_GetGDIPrimaryDisplayId, [](NvU32* id) {
    *id = 7;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Mosaic_GetDisplayViewportsByResolution,
           [](NvU32, NvU32, NvU32, NV_RECT*, NvU8*) { return driver.viewports; });
  SL_SERVE(fake, NvAPI_EnumLogicalGPUs, [](NvLogicalGpuHandle*, NvU32* count) {
    *count = driver.logicalGpus;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_EnumPhysicalGPUs, [](NvPhysicalGpuHandle* handles, NvU32* count) {
    *count = driver.physicalGpus;
    // Only the first handle slot is written, whatever count is reported.
    handles[0] = reinterpret_cast<NvPhysicalGpuHandle>(0x99);
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_GPU_GetFullName, [](NvPhysicalGpuHandle, char* name) {
    std::snprintf(name, NVAPI_SHORT_STRING_MAX, "%s", "GeForce Fake");
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_IsEnabled, [](NvU8* enabled) {
    *enabled = driver.stereoEnabled;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_CreateHandleFromIUnknown, [](IUnknown*, StereoHandle* handle) {
    driver.Note("NvAPI_Stereo_CreateHandleFromIUnknown");
    *handle = kHandle;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_DestroyHandle, [](StereoHandle) {
    driver.Note("NvAPI_Stereo_DestroyHandle");
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_SetActiveEye, [](StereoHandle, NV_STEREO_ACTIVE_EYE eye) {
    driver.Note("NvAPI_Stereo_SetActiveEye(" + std::to_string(eye) + ")");
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_GetSeparation, [](StereoHandle, float* v) {
    *v = 50.0f;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_GetConvergence, [](StereoHandle, float* v) {
    *v = 3.0f;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_GetEyeSeparation, [](StereoHandle, float* v) {
    *v = 0.06f;
    return NVAPI_OK;
  });
  SL_SERVE(fake, NvAPI_Stereo_SetConvergence, [](StereoHandle, float) { return NVAPI_OK; });
}

// Records what the presenter hands the composite presenter.
struct RecordingBridge : CompositeBridge {
  explicit RecordingBridge(FakeD3D9Seam* seam) : seam(seam) {}
  void LoadDisplayModules() override { seam->calls.push_back("Composite.LoadDisplayModules"); }
  bool Create(void*) override {
    seam->calls.push_back("Composite.Create");
    // createWorks false makes Create fail, the case in which the presenter falls back to showing
    // the left image itself.
    return createWorks;
  }
  bool CreateSharedRing(D3DObject device, uint32_t format) override {
    // The device is recorded by its seam name along with the format, for example
    // "Composite.CreateSharedRing(#4device,21)"; the call always succeeds.
    seam->calls.push_back("Composite.CreateSharedRing(" + seam->Name(device) + "," + std::to_string(format) + ")");
    return true;
  }
  void Present(D3DObject left, D3DObject right) override {
    seam->calls.push_back("Composite.Present(" + seam->Name(left) + "," + seam->Name(right) + ")");
  }
  void Teardown() override { seam->calls.push_back("Composite.Teardown"); }
  // Raw pointer to the seam whose record each bridge call joins, so the seam has to outlive the
  // bridge.
  FakeD3D9Seam* seam;
  bool createWorks = true;
};

// Splits on newlines. A final newline adds no empty entry, but blank lines inside the text stay as
// "" entries, as kSuccessLog expects; an empty file gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class D3D9PresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset before it is pointed at this test's seam, so answers changed by an earlier test do not
    // carry over.
    driver = Driver{};
    driver.seam = &seam;
    ServeDriver(nvapi);
    clientWidth = 640;
    clientHeight = 480;
    // Saved whole, so TearDown can restore the client-size hook that is replaced next.
    savedWindows = Windows();
    Windows().clientSize = &FakeClientSize;
    ExtensionsLoadedFlag() = 1;
    GetGLStateBlock();  // before logging starts: creation finds it
    // Every test starts from stereo and VSYNC on; tests change fields afterwards, before Create,
    // since the presenter reads this object through the global set below.
    settings.DevMode = true;
    settings.Stereo3D = true;
    settings.VSYNC = true;
    SetGlobalSettings(&settings);
    // StereoState is process-wide and outlives each test, so it is cleared on both sides of it.
    ResetState();
  }
  void TearDown() override {
    ResetState();
    Windows() = savedWindows;
    SetGlobalSettings(nullptr);
    driver.seam = nullptr;
  }
  // A successful Create leaves presenterReady true, and while it is set another Create does
  // nothing; loops that create more than once call this between rounds.
  static void ResetState() {
    StereoState& state = GetStereoState();
    state.presenterReady = false;
    state.reinitInProgress = false;
    state.currentEye = 1;
    state.fullScreen = false;
    state.stereoEnabled = false;
    state.stereoActive = false;
    state.stereoHandle = nullptr;
    state.surroundEnabled = false;
    state.sliEnabled = false;
    state.renderWidth = state.renderHeight = 0;
  }
  // Reads the file anew on every call, so each check sees every line written so far.
  std::vector<std::string> Log() const { return Lines(folder.Read("Stereoloom.log")); }
  // Empties both records, so a following Log, Logged or Count sees only what the next step does.
  void ClearRecords() {
    seam.calls.clear();
    folder.Write("Stereoloom.log", "");
  }
  bool Logged(const std::string& line) const {
    std::vector<std::string> log = Log();
    // Whole-line match; a line that only contains the text does not count.
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  std::vector<std::string> CallsFrom(const std::string& first) const {
    auto it = std::find(seam.calls.begin(), seam.calls.end(), first);
    // From the first exact match to the end, or an empty list when no call matches.
    return {it, seam.calls.end()};
  }

  TempGameFolder folder;
  WrapperSettings settings;
  WindowSystem savedWindows{};
  FakeNvApi nvapi;
  // Declared before presenter, so it is built first and destroyed last; the presenter and its
  // bridge are given its address.
  FakeD3D9Seam seam;
  // The presenter owns its RecordingBridge through the unique_ptr.
  Direct3DPresenter presenter{&seam, std::make_unique<RecordingBridge>(&seam)};
  int window = 0;  // its address plays the HWND
};

// The whole log of one creation with the fixture's defaults. The "" entries are blank lines, and
// "format: 21" matches the format the textures are then created with.
const std::vector<std::string> kSuccessLog = {
    "Creating OpenGL/Direct3D bridge...",
    "",
    "Window size: 640, 480",
    "WGL NV_DX_interop extension supported on this platform",
    "This operating system uses WDDM (it's Windows Vista or later)",
    "Activated Direct3D 9x",
    "Retrieved adapter display mode, format: 21",
    "Our required formats are supported",
    "Retrieved device capabilities",
    "Hardware vertex processing is supported",
    "NVAPI initialized",
    "NVIDIA Single Screen is enabled.",
    "NVIDIA SLI is Disabled.",
    "Context is in Fullscreen Mode",
    "Windows information for D3D device set.",
    "Created D3D device.",
    "",
    "Enabled OpenGL interop on device",
    "Created NV stereo handle on device:",
    "Retrieved device back buffer",
    "Created color texture(left)",
    "Created color texture(PostProcess)",
    "Created color texture (right)",
    "",
    "Retrieved color buffer from color texture (left)",
    "Retrieved color buffer from color texture (right)",
    "Created depth/stencil surface",
    "Created OpenGL color texture (left)",
    "Created OpenGL color texture (postProcess)",
    "Created OpenGL color texture (right)",
    "Created OpenGL depth/stencil texture",
    "Bound render target surface to OpenGL texture (left)",
    "Bound render target surface to OpenGL texture (postProcess)",
    "Bound render target surface to OpenGL texture (right)",
    "Bound depth/stencil surface to OpenGL render buffer",
    "Created OpenGL frame buffer objects",
    "---",
    "Stereoloom successfully initialized",
    "---",
    "Starting Rendering:",
    "---",
};

TEST_F(D3D9PresenterTest, CreateBuildsEverythingInOrderAndIsReady) {
  ASSERT_TRUE(presenter.Create(&window));
  EXPECT_EQ(Log(), kSuccessLog);
  // Handouts in order: library #1, Direct3D objects #2 to #4, interop #5, back buffer #6, textures
  // #7 to #9 (left, post-process, right) and surfaces #10 and #11 of the left and right textures.
  // Then depth #12 and registrations #13 to #16. gl1 to gl4 are the three colour textures and the
  // depth texture, gl5 to gl7 the framebuffers. Each framebuffer gets its colour texture and gl4
  // twice and is checked. After the joint lock, each registration is unlocked on its own.
  const std::vector<std::string> expected = {
      "LinkWglExtensions(window)",
      "DxInteropOffered",
      "IsWddmSystem",
      "NvAPI_Stereo_SetDriverMode(2)",
      "LoadD3D9Library -> #1library",
      "FindCreate9Ex(#1library)",
      "Create9Ex(32) -> #2d3d9ex",
      "QueryDirect3D9(#2d3d9ex) -> #3d3d9",
      "GetAdapterDisplayFormat",
      "CheckDepthStencilSupport",
      "GetVertexProcessingCaps",
      "CreateDevice(#2d3d9ex,window) -> #4device",
      "DXOpenDevice(#4device) -> #5interop",
      "NvAPI_Stereo_CreateHandleFromIUnknown",
      "GetBackBuffer(#4device) -> #6backbuffer",
      "CreateTexture(640x480,0,0,21) -> #7texture",
      "CreateTexture(640x480,0,0,21) -> #8texture",
      "CreateTexture(640x480,0,0,21) -> #9texture",
      "GetSurfaceLevel(#7texture,0) -> #10surface",
      "GetSurfaceLevel(#9texture,0) -> #11surface",
      "CreateDepthStencilSurface(640x480) -> #12depth",
      "glGetError", "glGenTextures -> gl1", "glGetError",
      "glGetError", "glGenTextures -> gl2", "glGetError",
      "glGenTextures -> gl3", "glGetError",
      "glGenTextures -> gl4", "glGetError",
      "DXRegisterObject(#7texture,gl1,3553,1) -> #13registration",
      "DXRegisterObject(#8texture,gl2,3553,1) -> #14registration",
      "DXRegisterObject(#9texture,gl3,3553,1) -> #15registration",
      "DXRegisterObject(#12depth,gl4,3553,1) -> #16registration",
      "DXLockObjects(#13registration,#14registration,#15registration,#16registration)",
      "glGenFramebuffers -> gl5",
      "glBindFramebuffer(0x8D40,gl5)",
      "glFramebufferTexture2D(0x8D40,0x8CE0,0xDE1,gl1,0)",
      "glFramebufferTexture2D(0x8D40,0x8D00,0xDE1,gl4,0)",
      "glFramebufferTexture2D(0x8D40,0x8D20,0xDE1,gl4,0)",
      "glCheckFramebufferStatus",
      "glGenFramebuffers -> gl6",
      "glBindFramebuffer(0x8D40,gl6)",
      "glFramebufferTexture2D(0x8D40,0x8CE0,0xDE1,gl2,0)",
      "glFramebufferTexture2D(0x8D40,0x8D00,0xDE1,gl4,0)",
      "glFramebufferTexture2D(0x8D40,0x8D20,0xDE1,gl4,0)",
      "glCheckFramebufferStatus",
      "glGenFramebuffers -> gl7",
      "glBindFramebuffer(0x8D40,gl7)",
      "glFramebufferTexture2D(0x8D40,0x8CE0,0xDE1,gl3,0)",
      "glFramebufferTexture2D(0x8D40,0x8D00,0xDE1,gl4,0)",
      "glFramebufferTexture2D(0x8D40,0x8D20,0xDE1,gl4,0)",
      "glCheckFramebufferStatus",
      "DXUnlockObjects(#13registration)",
      "DXUnlockObjects(#14registration)",
      "DXUnlockObjects(#15registration)",
      "DXUnlockObjects(#16registration)",
      "glBindFramebuffer(0x8D40,gl0)",
  };
  EXPECT_EQ(seam.calls, expected);

  const StereoState& state = GetStereoState();
  EXPECT_TRUE(state.presenterReady);
  EXPECT_TRUE(state.fullScreen);
  EXPECT_TRUE(state.stereoEnabled);
  EXPECT_EQ(state.stereoHandle, kHandle);
  EXPECT_STREQ(state.gpuName, "GeForce Fake");
  // gl5 and gl7; the middle framebuffer, gl6, is the post-process one.
  EXPECT_EQ(presenter.LeftFramebuffer(), 5u);
  EXPECT_EQ(presenter.RightFramebuffer(), 7u);

  const D3DPresentParams& p = seam.params;
  EXPECT_EQ(p.backBufferWidth, 640u);
  EXPECT_EQ(p.backBufferHeight, 480u);
  EXPECT_EQ(p.backBufferFormat, d3d::kFormatA8R8G8B8);
  EXPECT_EQ(p.backBufferCount, 1u);
  EXPECT_EQ(p.swapEffect, d3d::kSwapEffectDiscard);
  EXPECT_EQ(p.deviceWindow, &window);
  EXPECT_FALSE(p.windowed);
  EXPECT_TRUE(p.enableAutoDepthStencil);
  EXPECT_EQ(p.autoDepthStencilFormat, d3d::kFormatD24S8);
  EXPECT_EQ(p.flags, d3d::kPresentFlagDiscardDepthStencil);
  // 120 in fullscreen; the windowed case below expects 0.
  EXPECT_EQ(p.refreshRate, 120u);
  EXPECT_EQ(p.presentationInterval, d3d::kIntervalOne);
  EXPECT_EQ(seam.behaviourFlags, d3d::kCreateMultithreaded | d3d::kCreatePureDevice |
                                     d3d::kCreateHardwareVertexProcessing);
}

TEST_F(D3D9PresenterTest, PresentationFollowsWindowModeVsyncSurroundAndSli) {
  struct Case {
    bool forceWindowMode;
    bool vsync;
    NvAPI_Status viewports;
    NvU32 logical, physical;
    bool windowed;
    uint32_t refresh;
    uint32_t interval;
    const char* topologyLine;
  };
  // Each row holds the window-mode and VSYNC settings, then the driver's Surround and GPU answers.
  // It ends with the expected windowed flag, refresh rate, interval and topology line. Windowed
  // gives refresh 0, and VSYNC off gives the immediate interval.
  const Case cases[] = {
      {true, true, NVAPI_MOSAIC_NOT_ACTIVE, 1, 1, true, 0, d3d::kIntervalOne, "NVIDIA SLI is Disabled."},
      {false, false, NVAPI_MOSAIC_NOT_ACTIVE, 1, 1, false, 120, d3d::kIntervalImmediate, "NVIDIA SLI is Disabled."},
      // Surround on one GPU keeps the default interval whatever VSYNC says.
      {false, true, NVAPI_OK, 1, 1, false, 120, d3d::kIntervalDefault, "NVIDIA SLI is Disabled."},
      {false, true, NVAPI_OK, 1, 2, false, 120, d3d::kIntervalOne, "SLI Surround found and enabled."},
      {false, false, NVAPI_MOSAIC_NOT_ACTIVE, 1, 2, false, 120, d3d::kIntervalImmediate, "SLI enabled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.topologyLine);
    settings.ForceWindowModeSupport = c.forceWindowMode;
    settings.VSYNC = c.vsync;
    driver.viewports = c.viewports;
    driver.logicalGpus = c.logical;
    driver.physicalGpus = c.physical;
    // A fresh seam per case restarts the object numbering and leaves the fixture's seam alone; the
    // driver's notes are sent to it as well.
    FakeD3D9Seam fresh;
    driver.seam = &fresh;
    // Given no bridge, so only the Direct3D path is built.
    Direct3DPresenter other(&fresh, nullptr);
    ClearRecords();
    ASSERT_TRUE(other.Create(&window));
    EXPECT_EQ(fresh.params.windowed, c.windowed);
    EXPECT_EQ(fresh.params.refreshRate, c.refresh);
    EXPECT_EQ(fresh.params.presentationInterval, c.interval);
    EXPECT_TRUE(Logged(c.topologyLine));
    EXPECT_TRUE(Logged(c.windowed ? "Context is in Windowed Mode" : "Context is in Fullscreen Mode"));
    // Without this, the next case's Create would find presenterReady set and do nothing.
    ResetState();
  }
}

// A failed step that later steps need: the log names it, nothing built stays alive, the
// presenter is not ready, and the next swap's attempt builds everything.
TEST_F(D3D9PresenterTest, AFailedRequiredStepReleasesEverythingAndIsRetried) {
  struct Case {
    const char* method;
    int nth;
    int32_t result;
    uint32_t lastError;
    const char* line;
  };
  // Each row fails the nth call of one method with result, sets LastError and names the expected
  // last log line. lastError only shapes the interop messages. For example, after DXOpenDevice, 50
  // adds "device not supported", 110 adds nothing and 5 adds "unknown error 5".
  const Case cases[] = {
      {"LinkWglExtensions", 1, 1, 0, "Failed to link to WGL API"},
      {"LoadD3D9Library", 1, 1, 0, "Failed to link to d3d9.dll"},
      {"FindCreate9Ex", 1, 1, 0, "Failed to link to Direct3D 9Ex (WDDM)"},
      {"Create9Ex", 1, d3d::kFail, 0, "Failed to activate Direct3D 9Ex (WDDM)"},
      {"QueryDirect3D9", 1, 1, 0, "Failed to cast Direct3D 9Ex to Direct3D 9"},
      {"CreateDevice", 1, d3d::kOutOfVideoMemory, 0, "Failed to create device: out of video memory"},
      {"CreateDevice", 1, d3d::kDeviceLost, 0, "Failed to create device: device lost"},
      {"CreateDevice", 1, d3d::kNotAvailable, 0, "Failed to create device: not available"},
      {"CreateDevice", 1, d3d::kInvalidCall, 0, "Failed to create device: invalid call"},
      {"CreateDevice", 1, d3d::kFail, 0, "Failed to create device: unknown error 2147500037"},
      {"DXOpenDevice", 1, 1, 110, "Failed to enable OpenGL interop on device"},
      {"DXOpenDevice", 1, 1, 50, "Failed to enable OpenGL interop on device: device not supported"},
      {"DXOpenDevice", 1, 1, 5, "Failed to enable OpenGL interop on device: unknown error 5"},
      {"GetBackBuffer", 1, d3d::kFail, 0, "Failed to retrieve device back buffer"},
      {"CreateTexture", 1, d3d::kFail, 0, "Failed to create color texture (left)"},
      {"CreateTexture", 2, d3d::kFail, 0, "Failed to create color texture (PostProcess)"},
      {"CreateTexture", 3, d3d::kFail, 0, "Failed to create color texture (right)"},
      {"GetSurfaceLevel", 1, d3d::kFail, 0, "Failed to retrieve color buffer from color texture (left)"},
      {"GetSurfaceLevel", 2, d3d::kFail, 0, "Failed to retrieve color buffer from color texture (right)"},
      {"CreateDepthStencilSurface", 1, d3d::kFail, 0, "Failed to create depth/stencil surface)"},
      {"DXRegisterObject", 1, 1, 6, "Failed to bind render target surface to OpenGL texture (left): invalid handle"},
      {"DXRegisterObject", 2, 1, 13, "Failed to bind render target surface to OpenGL texture (postProcess): invalid data"},
      {"DXRegisterObject", 3, 1, 110, "Failed to bind render target surface to OpenGL texture (right)"},
      {"DXRegisterObject", 1, 1, 9, "Failed to bind render target surface to OpenGL texture (left): unknown error 9"},
      {"DXRegisterObject", 4, 1, 6, "Failed to bind depth/stencil surface to OpenGL render buffer: invalid handle"},
      {"DXRegisterObject", 4, 1, 13, "Failed to bind depth/stencil surface to OpenGL render buffer: invalid data"},
      {"DXRegisterObject", 4, 1, 110, "Failed to bind depth/stencil surface to OpenGL render buffer"},
      {"DXRegisterObject", 4, 1, 9, "Failed to bind depth / stencil surface to OpenGL render buffer : unknown error 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    FakeD3D9Seam fresh;
    driver.seam = &fresh;
    // Only that call fails, so the retry below gets past it. For example, with nth 2 for
    // CreateTexture the post-process texture fails, and the retry's three textures are calls 3 to
    // 5.
    fresh.Fail(c.method, c.nth, c.result);
    fresh.lastError = c.lastError;
    Direct3DPresenter other(&fresh, nullptr);
    ClearRecords();
    EXPECT_FALSE(other.Create(&window));
    std::vector<std::string> log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), c.line);
    EXPECT_FALSE(GetStereoState().presenterReady);
    EXPECT_EQ(GetStereoState().stereoHandle, nullptr);
    // The streamed name is evaluated only when the expectation fails, and then live has at least
    // one entry.
    EXPECT_TRUE(fresh.live.empty()) << "still alive: " << *fresh.live.begin();
    // Every row fails before any framebuffer is generated.
    EXPECT_EQ(fresh.Count("glGenFramebuffers"), 0);
    EXPECT_EQ(other.record().device, nullptr);

    EXPECT_TRUE(other.Create(&window));  // the next swap
    EXPECT_TRUE(GetStereoState().presenterReady);
    ResetState();
  }
}

TEST_F(D3D9PresenterTest, WithoutTheInteropExtensionNothingIsCreated) {
  seam.interopOffered = false;
  EXPECT_FALSE(presenter.Create(&window));
  EXPECT_EQ(Log().back(), "WGL NV_DX_interop extension not supported on this platform");
  EXPECT_EQ(seam.Count("LoadD3D9Library"), 0);
  EXPECT_FALSE(GetStereoState().presenterReady);
}

TEST_F(D3D9PresenterTest, WithoutWddmStereoIsSwitchedOffAndCreationReportsSuccess) {
  seam.wddm = false;
  EXPECT_TRUE(presenter.Create(&window));
  const std::vector<std::string> log = Log();
  // The last four lines. Creation still returns true, though the presenter is not ready and
  // nothing was loaded.
  const std::vector<std::string> tail(log.end() - 4, log.end());
  const std::vector<std::string> expected = {
      "This operating system does not use WDDM (it's prior to Windows Vista). Abort", "---",
      "3D Vision is disabled in NVPanel. Please enable it", "---"};
  EXPECT_EQ(tail, expected);
  // Stereo is switched off in the shared settings object itself.
  EXPECT_FALSE(settings.Stereo3D);
  EXPECT_FALSE(GetStereoState().presenterReady);
  EXPECT_EQ(seam.Count("LoadD3D9Library"), 0);
  EXPECT_EQ(seam.Count("NvAPI_Stereo_SetDriverMode"), 0);
}

TEST_F(D3D9PresenterTest, AMinimisedWindowOrNoWindowAbortsBeforeAnyCall) {
  struct Case {
    bool hasWindow;
    uint32_t width, height;
    const char* line;
  };
  // A zero width or height is invalid even with a window; a null window fails the size query
  // itself.
  const Case cases[] = {
      {true, 0, 0, "Invalid Window Information... Abort"},
      {true, 640, 0, "Invalid Window Information... Abort"},
      {false, 640, 480, "Cannot retrieve window information... Abort"},
  };
  for (const Case& c : cases) {
    clientWidth = c.width;
    clientHeight = c.height;
    ClearRecords();
    EXPECT_FALSE(presenter.Create(c.hasWindow ? &window : nullptr));
    EXPECT_EQ(Log().back(), c.line);
    // Not even the WGL link is attempted.
    EXPECT_TRUE(seam.calls.empty());
    EXPECT_FALSE(GetStereoState().presenterReady);
  }
}

TEST_F(D3D9PresenterTest, CreateDoesNothingWhileReadyOrRebuilding) {
  ASSERT_TRUE(presenter.Create(&window));
  ClearRecords();
  // Already ready: refused without a call or a log line.
  EXPECT_FALSE(presenter.Create(&window));
  GetStereoState().presenterReady = false;
  GetStereoState().reinitInProgress = true;
  // Not ready but rebuilding: refused as well.
  EXPECT_FALSE(presenter.Create(&window));
  EXPECT_TRUE(seam.calls.empty());
  EXPECT_TRUE(Log().empty());
}

TEST_F(D3D9PresenterTest, StereoDisabledInTheDriverMeansNoHandleAndAMonoPresent) {
  driver.stereoEnabled = 0;
  settings.Separation = 35;
  ASSERT_TRUE(presenter.Create(&window));
  EXPECT_EQ(seam.Count("NvAPI_Stereo_CreateHandleFromIUnknown"), 0);
  EXPECT_EQ(GetStereoState().stereoHandle, nullptr);
  // Without a handle the separation comes from the settings, 35, not from the driver's 50.
  EXPECT_FLOAT_EQ(GetStereoState().separation, 35.0f);
  // Marked active, yet without a handle Present copies only the left surface #10 to back buffer
  // #6.
  GetStereoState().stereoActive = true;
  seam.calls.clear();
  presenter.Present();
  const std::vector<std::string> expected = {"StretchRect(#10surface->#6backbuffer)",
                                             "PresentDevice(#4device)"};
  EXPECT_EQ(seam.calls, expected);
}

TEST_F(D3D9PresenterTest, PresentSelectsEachEyeWhenStereoIsActive) {
  struct Case {
    bool active;
    std::vector<std::string> calls;
  };
  // Active: eye value 2 is set before the left surface #10 is copied and 1 before the right
  // surface #11, then one present follows. Inactive: the left surface only.
  const Case cases[] = {
      {true,
       {"NvAPI_Stereo_SetActiveEye(2)", "StretchRect(#10surface->#6backbuffer)",
        "NvAPI_Stereo_SetActiveEye(1)", "StretchRect(#11surface->#6backbuffer)",
        "PresentDevice(#4device)"}},
      {false, {"StretchRect(#10surface->#6backbuffer)", "PresentDevice(#4device)"}},
  };
  ASSERT_TRUE(presenter.Create(&window));
  for (const Case& c : cases) {
    GetStereoState().stereoActive = c.active;
    seam.calls.clear();
    presenter.Present();
    EXPECT_EQ(seam.calls, c.calls);
  }
  GetStereoState().presenterReady = false;  // not ready and not rebuilding: nothing
  seam.calls.clear();
  presenter.Present();
  EXPECT_TRUE(seam.calls.empty());
}

TEST_F(D3D9PresenterTest, CompositeModesUseTheBridgeAndNeverNvidiaStereo) {
  settings.RenderMode = 2;
  ASSERT_TRUE(presenter.Create(&window));
  // Mode 2 leaves the driver's stereo off but marks stereo active, and Present below hands both
  // eye surfaces to the bridge.
  EXPECT_FALSE(GetStereoState().stereoEnabled);
  EXPECT_TRUE(GetStereoState().stereoActive);
  EXPECT_EQ(seam.Count("NvAPI_Stereo_CreateHandleFromIUnknown"), 0);
  // The bridge is created, its ring made on device #4 with format 21 and its display modules
  // loaded, all before the depth surface is made.
  const std::vector<std::string> bridge = {"Composite.Create", "Composite.CreateSharedRing(#4device,21)",
                                           "Composite.LoadDisplayModules",
                                           "CreateDepthStencilSurface(640x480) -> #13depth"};
  std::vector<std::string> from = CallsFrom("Composite.Create");
  ASSERT_GE(from.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(from.begin(), from.begin() + 4), bridge);
  EXPECT_TRUE(Logged("Crated DX9 Shared Resources & Handles"));

  seam.calls.clear();
  presenter.Present();
  // Only the bridge presents: nothing is copied or presented through the device.
  EXPECT_EQ(seam.calls, std::vector<std::string>{"Composite.Present(#10surface,#11surface)"});
}

// Without a Direct3D 11 device or swap chain the composite picture would stay black: the
// presenter shows the left image through its own device instead.
TEST_F(D3D9PresenterTest, CompositeThatCannotBeCreatedFallsBackToTheLeftImage) {
  settings.RenderMode = 6;
  auto bridge = std::make_unique<RecordingBridge>(&seam);
  bridge->createWorks = false;
  Direct3DPresenter fallback{&seam, std::move(bridge)};
  ASSERT_TRUE(fallback.Create(&window));
  EXPECT_TRUE(Logged("The Direct3D 11 composite presenter could not be created: showing the left image"));
  EXPECT_FALSE(Logged("Crated DX9 Shared Resources & Handles"));
  // The failed bridge is torn down once and never gets a ring or its display modules.
  EXPECT_EQ(seam.Count("Composite.Teardown"), 1);
  EXPECT_EQ(seam.Count("Composite.CreateSharedRing"), 0);
  EXPECT_EQ(seam.Count("Composite.LoadDisplayModules"), 0);  // no module without the presenter

  seam.calls.clear();
  fallback.Present();
  EXPECT_EQ(seam.Count("Composite.Present"), 0);
  EXPECT_EQ(seam.Count("StretchRect"), 1);
  EXPECT_EQ(seam.Count("PresentDevice"), 1);
  GetStereoState().presenterReady = false;
}

// A mode the composite presenter has no picture for (10, the OpenGL presenter's anaglyphs)
// would leave the window black: the left image too.
TEST_F(D3D9PresenterTest, ModeWithoutACompositePictureShowsTheLeftImage) {
  // Both modes have no composite picture. Each gets a new presenter on the fixture's seam, so the
  // calls are cleared and counted per mode.
  for (int mode : {10, 20}) {
    SCOPED_TRACE(mode);
    settings.RenderMode = mode;
    seam.calls.clear();
    Direct3DPresenter presenter10{&seam, std::make_unique<RecordingBridge>(&seam)};
    ASSERT_TRUE(presenter10.Create(&window));
    EXPECT_TRUE(Logged("RenderMode " + std::to_string(mode) + " has no Direct3D 11 picture: showing the left image"));
    EXPECT_EQ(seam.Count("Composite.LoadDisplayModules"), 0);
    EXPECT_EQ(seam.Count("Composite.Teardown"), 1);
    seam.calls.clear();
    presenter10.Present();
    EXPECT_EQ(seam.Count("Composite.Present"), 0);
    EXPECT_EQ(seam.Count("StretchRect"), 1);
    GetStereoState().presenterReady = false;
  }
}

TEST_F(D3D9PresenterTest, LockUnlockAndCaptureOperateOnEachEyesObjects) {
  ASSERT_TRUE(presenter.Create(&window));
  seam.calls.clear();
  presenter.LockLeft();
  presenter.CaptureLeft();
  presenter.UnlockLeft();
  presenter.LockRight();
  presenter.CaptureRight();
  presenter.UnlockRight();
  // LockLeft locks the left colour #13, post-process #14 and depth #16 registrations. CaptureLeft
  // binds gl0 and the left framebuffer gl5 to the two framebuffer targets and blits 640 by 480
  // with the destination's y reversed, flipping the image. UnlockLeft unlocks #13 and #16 but not
  // #14. The right eye does the same with #15 and gl7.
  const std::vector<std::string> expected = {
      "DXLockObjects(#13registration)",
      "DXLockObjects(#14registration)",
      "DXLockObjects(#16registration)",
      "glBindFramebuffer(0x8CA8,gl0)",
      "glBindFramebuffer(0x8CA9,gl5)",
      "glBlitFramebuffer(0,0,640,480,0,480,640,0,0x4000,0x2601)",
      "glBindFramebuffer(0x8D40,gl0)",
      "DXUnlockObjects(#13registration)",
      "DXUnlockObjects(#16registration)",
      "DXUnlockObjects(#14registration)",
      "DXLockObjects(#15registration)",
      "DXLockObjects(#14registration)",
      "DXLockObjects(#16registration)",
      "glBindFramebuffer(0x8CA8,gl0)",
      "glBindFramebuffer(0x8CA9,gl7)",
      "glBlitFramebuffer(0,0,640,480,0,480,640,0,0x4000,0x2601)",
      "glBindFramebuffer(0x8D40,gl0)",
      "DXUnlockObjects(#15registration)",
      "DXUnlockObjects(#16registration)",
  };
  EXPECT_EQ(seam.calls, expected);

  ClearRecords();
  // A failed unlock only writes one log line per eye.
  seam.unlockResult = 0;
  presenter.UnlockLeft();
  presenter.UnlockRight();
  const std::vector<std::string> log = {"Deactivate LEFT Buffer Interop: FALSE",
                                        "Deactivate RIGHT Buffer Interop: FALSE"};
  EXPECT_EQ(Log(), log);

  // Not ready: all six calls do nothing.
  GetStereoState().presenterReady = false;
  seam.calls.clear();
  presenter.LockLeft();
  presenter.LockRight();
  presenter.CaptureLeft();
  presenter.CaptureRight();
  presenter.UnlockLeft();
  presenter.UnlockRight();
  EXPECT_TRUE(seam.calls.empty());
}

TEST_F(D3D9PresenterTest, TeardownActsOnlyWhileRebuilding) {
  ASSERT_TRUE(presenter.Create(&window));
  ClearRecords();
  // Without reinitInProgress, teardown is a no-op: the presenter stays ready and the GL state
  // block stays in place.
  presenter.Teardown();
  EXPECT_TRUE(seam.calls.empty());
  EXPECT_TRUE(Log().empty());
  EXPECT_TRUE(GetStereoState().presenterReady);
  EXPECT_TRUE(HasGLStateBlock());
}

TEST_F(D3D9PresenterTest, TeardownReleasesInItsOrderWithItsTexts) {
  ASSERT_TRUE(presenter.Create(&window));
  // Active stereo with eye 2 makes teardown present one last stereo frame; reinitInProgress is
  // what lets teardown act.
  GetStereoState().stereoActive = true;
  GetStereoState().currentEye = 2;
  GetStereoState().reinitInProgress = true;
  ClearRecords();
  presenter.Teardown();

  // After the final frame come the per-eye unlocks, then one unlock of all four and the
  // destruction of the stereo handle. The registrations are removed and the interop device closed.
  // Each Direct3D object is released before FreeD3D9Library, so none is released unloaded. Then GL
  // framebuffers and textures are deleted, and NVAPI is unloaded last.
  const std::vector<std::string> calls = {
      "NvAPI_Stereo_SetActiveEye(2)",
      "StretchRect(#10surface->#6backbuffer)",
      "NvAPI_Stereo_SetActiveEye(1)",
      "StretchRect(#11surface->#6backbuffer)",
      "PresentDevice(#4device)",
      "glBindFramebuffer(0x8D40,gl0)",
      "DXUnlockObjects(#13registration)",
      "DXUnlockObjects(#16registration)",
      "DXUnlockObjects(#14registration)",
      "glBindFramebuffer(0x8D40,gl0)",
      "DXUnlockObjects(#15registration)",
      "DXUnlockObjects(#16registration)",
      "glBindFramebuffer(0x8D40,gl0)",
      "DXUnlockObjects(#13registration,#14registration,#15registration,#16registration)",
      "NvAPI_Stereo_DestroyHandle",
      "DXUnregisterObject(#13registration)",
      "DXUnregisterObject(#14registration)",
      "DXUnregisterObject(#15registration)",
      "DXUnregisterObject(#16registration)",
      "DXCloseDevice(#5interop)",
      "Release(#7texture)",
      "Release(#9texture)",
      "Release(#8texture)",
      "Release(#10surface)",
      "Release(#11surface)",
      "Release(#12depth)",
      "Release(#6backbuffer)",
      "Release(#4device)",
      "Release(#3d3d9)",
      "Release(#2d3d9ex)",
      "FreeD3D9Library(#1library)",
      "glDeleteFramebuffers(gl5)",
      "glDeleteFramebuffers(gl6)",
      "glDeleteFramebuffers(gl7)",
      "glDeleteTextures(gl4)",
      "glDeleteTextures(gl1)",
      "glDeleteTextures(gl2)",
      "glDeleteTextures(gl3)",
      "NvAPI_Unload",
  };
  EXPECT_EQ(seam.calls, calls);
  const std::vector<std::string> log = {
      "Disabling 3D Vision and cleaning up !",
      "Deleting the Stereo Handle",
      "De-registered Left Color buffer",
      "De-registered PostProcess Color buffer",
      "De-registered Right Color buffer",
      "De-registered Depth buffer",
      "Disabled DX-OGL Interop layer",
      "Releasing Direct3D Left Color Texture",
      "Releasing Direct3D Right Color Texture",
      "Releasing Direct3D Left Color Buffer",
      "Releasing Direct3D Right Color Buffer",
      "Releasing Direct3D Depth Buffer",
      "Releasing Direct3D Back Buffer",
      "Releasing Direct3D Device",
      "DirectX Library unloaded",
      "Deleting OpenGL Left FBO",
      "Deleting OpenGL PostProcess FBO",
      "Deleting OpenGL Right FBO",
      "Deleting OpenGL Render Buffer",
      "Deleting OpenGL Left Texture",
      "Deleting OpenGL PostProcess Texture",
      "Deleting OpenGL Right Texture",
      "Cleanup complete!",
  };
  EXPECT_EQ(Log(), log);

  const StereoState& state = GetStereoState();
  // Teardown leaves the eye at 0 and drops the GL state block.
  EXPECT_EQ(state.currentEye, 0);
  EXPECT_FALSE(state.presenterReady);
  EXPECT_FALSE(state.reinitInProgress);
  EXPECT_EQ(state.stereoHandle, nullptr);
  EXPECT_FALSE(HasGLStateBlock());
  EXPECT_TRUE(seam.live.empty());

  // The rebuild creates again on the same object.
  EXPECT_TRUE(presenter.Create(&window));
  EXPECT_TRUE(GetStereoState().presenterReady);
}

TEST_F(D3D9PresenterTest, TeardownInACompositeModePresentsThroughTheBridge) {
  settings.RenderMode = 4;
  ASSERT_TRUE(presenter.Create(&window));
  GetStereoState().reinitInProgress = true;
  seam.calls.clear();
  presenter.Teardown();
  ASSERT_FALSE(seam.calls.empty());
  // The last frame goes to the bridge: no copy is made and no stereo handle is destroyed.
  EXPECT_EQ(seam.calls.front(), "Composite.Present(#10surface,#11surface)");
  EXPECT_EQ(seam.Count("StretchRect"), 0);
  EXPECT_EQ(seam.Count("NvAPI_Stereo_DestroyHandle"), 0);  // no handle in composite modes
}

// A composite presenter whose shared ring holds Direct3D 9 textures of the presenter's device,
// released by its own teardown as the real one does.
struct RingBridge : RecordingBridge {
  explicit RingBridge(FakeD3D9Seam* seam) : RecordingBridge(seam) {}
  // The two textures are made through the seam on the presenter's device, so they get seam names,
  // count in live and have their releases checked against libraryLoads.
  bool CreateSharedRing(D3DObject device, uint32_t format) override {
    for (D3DObject& texture : ring) seam->CreateTexture(device, 640, 480, 1, 1, format, &texture);
    return true;
  }
  void Teardown() override {
    RecordingBridge::Teardown();
    for (D3DObject& texture : ring)
      if (texture) seam->Release(texture);
    // Emptied, so a second Teardown releases nothing.
    ring.fill(nullptr);
  }
  // Both slots start null, so a Teardown before any CreateSharedRing releases nothing.
  std::array<D3DObject, 2> ring{};
};

// The rebuild tears the Direct3D 9 presenter down (its device and d3d9.dll go) before the
// composite presenter releases the ring: the ring's textures keep the module loaded until then.
TEST_F(D3D9PresenterTest, TheSharedRingIsReleasedWhileD3d9IsStillLoaded) {
  // Several modes, each with its own seam. Two create-and-teardown rounds per mode show that a
  // rebuild works again on the same presenter.
  for (int mode : {1, 2, 6, 9, 99}) {
    SCOPED_TRACE(mode);
    settings.RenderMode = mode;
    FakeD3D9Seam ringSeam;
    driver.seam = &ringSeam;
    Direct3DPresenter composite{&ringSeam, std::make_unique<RingBridge>(&ringSeam)};
    for (int rebuild = 0; rebuild < 2; ++rebuild) {
      ASSERT_TRUE(composite.Create(&window));
      // Teardown acts only while rebuilding.
      GetStereoState().reinitInProgress = true;
      composite.Teardown();
      // Called after the presenter's Teardown, the order a rebuild uses.
      composite.ReleaseComposite();
    }
    // No release may happen while the load count is 0 or less, in either round.
    EXPECT_EQ(ringSeam.releasedWhileUnloaded, std::vector<std::string>{});
    EXPECT_EQ(ringSeam.libraryLoads, 0) << "d3d9.dll is given back in the end";
    EXPECT_TRUE(ringSeam.live.empty());
    // Points the notes back at the fixture's seam before ringSeam goes out of scope.
    driver.seam = &seam;
  }
}

// The same at process exit: the presenter's teardown does nothing, the ring goes, d3d9.dll stays
// with the presenter's own reference.
TEST_F(D3D9PresenterTest, AtProcessExitTheRingGoesWhileD3d9IsLoaded) {
  settings.RenderMode = 2;
  auto bridge = std::make_unique<RingBridge>(&seam);
  // A view of the bridge, which composite still owns, for checking its ring afterwards.
  RingBridge* ring = bridge.get();
  Direct3DPresenter composite{&seam, std::move(bridge)};
  ASSERT_TRUE(composite.Create(&window));
  composite.Teardown();  // not rebuilding: nothing
  composite.ReleaseComposite();
  EXPECT_EQ(ring->ring[0], nullptr);
  EXPECT_EQ(seam.releasedWhileUnloaded, std::vector<std::string>{});
  // One load left here, against 0 after the rebuild rounds of the test before.
  EXPECT_EQ(seam.libraryLoads, 1);
  GetStereoState().presenterReady = false;
}

// 3D Vision with stereo enabled in the driver: the query thread's pass takes the driver's
// stereo-active flag, after which the pair is presented eye by eye and every program receives
// the driver's separation and convergence, also after the player changed them with the
// driver's own keys.
float driverConvergence = 3.0f;
// Driver answers the lambdas below read; they are globals because the lambdas capture nothing. The
// test sets driverActivated back to 1 at its end, since the value outlives it.
NvU8 driverActivated = 1;

TEST_F(D3D9PresenterTest, TheQueryThreadTurnsStereoOnAndUniformsCarryTheDriversValues) {
  // Served after ServeDriver, together with the convergence entry below, which replaces
  // ServeDriver's answer; a handle other than kHandle is refused.
  SL_SERVE(nvapi, NvAPI_Stereo_IsActivated, [](StereoHandle handle, NvU8* on) {
    if (handle != kHandle) return NVAPI_STEREO_INVALID_DEVICE_INTERFACE;
    *on = driverActivated;
    return NVAPI_OK;
  });
  SL_SERVE(nvapi, NvAPI_Stereo_GetConvergence, [](StereoHandle, float* v) {
    *v = driverConvergence;
    return NVAPI_OK;
  });
  driverConvergence = 3.0f;
  settings.Convergence = 3.0f;  // as the driver remembers it: the setting changes nothing
  ASSERT_TRUE(presenter.Create(&window));
  ASSERT_TRUE(GetStereoState().stereoEnabled);
  // Creation alone leaves stereo inactive: the flag comes only from the query pass.
  ASSERT_FALSE(GetStereoState().stereoActive);
  seam.calls.clear();
  presenter.Present();
  EXPECT_EQ(seam.Count("NvAPI_Stereo_SetActiveEye(2)"), 0) << "before the driver is asked: the left image only";

  NvapiQueryPass();
  EXPECT_TRUE(GetStereoState().stereoActive);
  seam.calls.clear();
  presenter.Present();
  EXPECT_EQ(seam.calls, (std::vector<std::string>{"NvAPI_Stereo_SetActiveEye(2)", "StretchRect(#10surface->#6backbuffer)",
                                                  "NvAPI_Stereo_SetActiveEye(1)", "StretchRect(#11surface->#6backbuffer)",
                                                  "PresentDevice(#4device)"}));

  testing::FakeSystemGL gl;
  testing::FakeUniformGL uniforms{gl};
  // Only these two uniform names get locations, 2 and 3.
  uniforms.locations = {{"g_eye_separation", 2}, {"g_convergence", 3}};
  // Clears interception, GL entry, uniform and pipeline state left by other tests before program 7
  // is set up.
  ResetInterceptionSlotsForTesting();
  gl::ResetEntriesForTesting(gl::Source::kProc);
  ResetUniformStateForTesting();
  InjectionSettings injection;
  injection.Enable = true;
  ResetShaderPipelineForTesting(injection);
  ProgramRecordOf(7).program = 7;  // as its link left it
  // Looks up program 7's uniforms again, clears the GL record and sets the uniforms. It keeps only
  // the float uploads to locations 2 and 3, in call order.
  auto uniformCalls = [&] {
    LookUpStereoUniforms(7);
    gl.calls.clear();
    SetStereoUniforms(ProgramRecordOf(7), false);
    std::vector<std::string> calls;
    for (const std::string& call : gl.calls)
      if (call.rfind("glUniform1f(2,", 0) == 0 || call.rfind("glUniform1f(3,", 0) == 0) calls.push_back(call);
    return calls;
  };
  // Eye separation 0.06 at the driver's 50 %, and its convergence.
  EXPECT_EQ(uniformCalls(), (std::vector<std::string>{"glUniform1f(2,0.03)", "glUniform1f(3,3)"}));
  driverConvergence = 4.5f;
  // The monitor pass picks up the driver's new convergence; no setting was changed.
  GeneralMonitorPass();
  EXPECT_EQ(uniformCalls(), (std::vector<std::string>{"glUniform1f(2,0.03)", "glUniform1f(3,4.5)"}));

  driverActivated = 0;  // the player switched stereo off in the driver
  NvapiQueryPass();
  // With stereo switched off in the driver, both values drop to 0.
  EXPECT_EQ(uniformCalls(), (std::vector<std::string>{"glUniform1f(2,0)", "glUniform1f(3,0)"}));
  // Leaves no interception slots set for later tests.
  ResetInterceptionSlotsForTesting();
  driverActivated = 1;
}

}  // namespace
}  // namespace sl
