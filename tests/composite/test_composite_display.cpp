// The Direct3D 11 composite presenter on a window of its own under Wine: two known eye images
// go in through the presenter's own entry for a filled eye array (Wine shares no Direct3D 9
// texture), and the back buffer or a display-module double shows where they landed.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/temp_folder.h"
#include "present/composite_logic.h"
#include "present/composite_presenter_win32.h"
#include "present/display_modules.h"
#include "settings/log.h"
#include "settings/settings.h"
#include "stereo/layout.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

// The back buffer, window and both eye images share this size, so a pixel index into one is the
// same pixel in the others.
constexpr UINT kWidth = 64, kHeight = 48;
// Each eye image has four quadrants of its own colour (RRGGBB): top left, top right, bottom
// left, bottom right.
constexpr uint32_t kLeft[4] = {0xC80000, 0xC8C800, 0x00C800, 0xC800C8};
constexpr uint32_t kRight[4] = {0x0000C8, 0x00C8C8, 0x646464, 0xFFFFFF};
constexpr uint32_t kMarker = 0x123456;

uint32_t ImageColour(int eye, float u, float v) {
  // Quadrant index is 0 top left, 1 top right, 2 bottom left, 3 bottom right. For example, u 0.7
  // and v 0.2 give 1 + 0 = 1, the top-right colour.
  const int quadrant = (u >= 0.5f ? 1 : 0) + (v >= 0.5f ? 2 : 0);
  return eye == 0 ? kLeft[quadrant] : kRight[quadrant];
}

// Filled with the first argument's value when the channels differ by more than the filter's
// rounding.
bool Near(uint32_t a, uint32_t b) {
  // Compares the blue, green and red bytes in turn (shifts 0, 8, 16) and ignores the top byte. Any
  // channel more than 2 apart fails the whole pixel.
  for (int shift = 0; shift <= 16; shift += 8) {
    int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > 2 || d < -2) return false;
  }
  return true;
}

// Stands in for the frame limiter's clock: time moves only when the limiter sleeps, and every
// requested sleep is kept for the tests to compare.
class RecordingClock final : public LimiterClock {
 public:
  int64_t Now100ns() override { return now; }
  void SleepMilliseconds(uint32_t milliseconds) override {
    sleeps.push_back(milliseconds);
    // Now100ns counts in 100 ns units, so each millisecond adds 10000. A 16 ms sleep moves the
    // clock by 160000.
    now += int64_t{milliseconds} * 10000;
  }
  int64_t now = 0;
  std::vector<uint32_t> sleeps;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Drops a trailing carriage return so lines written with CRLF endings compare equal to plain
    // strings.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

int CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  // rfind(prefix, 0) == 0 is a starts-with test, so a line counts when it begins with the prefix,
  // whatever follows.
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

std::string Hex(const void* pointer) {
  char text[32];
  // Produces "0x" and lowercase hex, the same form the display double uses with %llx, so the
  // expected call lines match the recorded ones text for text.
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
  return text;
}

// The build folder of the doubles as Wine sees it (its Z: drive is the Unix root).
std::filesystem::path DoublesFolder(const std::string& variant) {
  // The doubles' build path plus the variant, with every slash turned into a backslash. For
  // example, a path /b/d and variant "full" give Z:\b\d\full.
  std::string path = std::string("Z:") + SL_DISPLAY_DOUBLES + "/" + variant;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

class CompositeDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings live in this fixture; TearDown clears the global pointer again before they go
    // out of scope.
    settings.DevMode = true;
    settings.Separation = 100;
    SetGlobalSettings(&settings);
    StereoState& state = GetStereoState();
    state.renderWidth = kWidth;
    state.renderHeight = kHeight;
    state.presenterReady = true;
    state.stereoEnabled = false;
    // The limiter then sleeps on the recording clock, so tests read its waits instead of really
    // waiting.
    SetLimiterClockForTesting(&clock);
    ResetDisplayModulesForTesting();

    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"CompositeDisplayTest";
    // A second registration of the same class fails, and the result is ignored, so later tests
    // reuse the class.
    RegisterClassW(&windowClass);
    // The popup has no frame, so its client area is exactly kWidth by kHeight.
    window = CreateWindowExW(0, L"CompositeDisplayTest", L"composite", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                             nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    // The presenter is torn down first, while the eye images, the display modules and the window
    // it was built on still exist; this is also what records the modules' stop calls.
    presenter.Teardown();
    for (ID3D11Texture2D* texture : {left, right})
      if (texture) texture->Release();
    ResetDisplayModulesForTesting();
    SetLimiterClockForTesting(nullptr);
    if (window) DestroyWindow(window);
    GetStereoState().presenterReady = false;
    SetGlobalSettings(nullptr);
  }

  void InstallDoubles(const std::string& variant) {
    const std::filesystem::path from = DoublesFolder(variant);
    // copy_file throws if the target exists; each fixture gets its own temporary folder, so this
    // runs once per test.
    std::filesystem::copy_file(from / "SpatialLabs3D.dll", folder.path() / "SpatialLabs3D.dll");
    std::filesystem::create_directories(folder.path() / "Quellvista");
    std::filesystem::copy_file(from / "Quellvista" / "QuellvistaVR.dll",
                               folder.path() / "Quellvista" / "QuellvistaVR.dll");
  }

  ID3D11Texture2D* MakeEyeImage(int eye) {
    std::vector<uint32_t> pixels(kWidth * kHeight);
    for (UINT y = 0; y < kHeight; ++y)
      for (UINT x = 0; x < kWidth; ++x)
        pixels[y * kWidth + x] = 0xFF000000u | ImageColour(eye, (x + 0.5f) / kWidth, (y + 0.5f) / kHeight);
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = kWidth;
    desc.Height = kHeight;
    desc.MipLevels = desc.ArraySize = 1;
    // In B8G8R8A8 memory order a little-endian 32-bit value reads as AARRGGBB, so the RRGGBB
    // constants with 0xFF alpha go in unchanged.
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    D3D11_SUBRESOURCE_DATA data = {pixels.data(), kWidth * 4, 0};
    ID3D11Texture2D* texture = nullptr;
    // EXPECT rather than ASSERT, because gtest's ASSERT needs a function returning void.
    EXPECT_TRUE(SUCCEEDED(presenter.Device()->CreateTexture2D(&desc, &data, &texture)));
    return texture;
  }

  // Creates the presenter for `mode` and hands it the two eye images.
  void CreateWithEyes(int mode) {
    settings.RenderMode = mode;
    // The eye images are made on the presenter's device, so Create must succeed before they are
    // built.
    ASSERT_TRUE(presenter.Create(window));
    // Images from an earlier creation in the same test are released before being replaced.
    for (ID3D11Texture2D* texture : {left, right})
      if (texture) texture->Release();
    left = MakeEyeImage(0);
    right = MakeEyeImage(1);
    presenter.LoadEyes(left, right);
  }

  // The back buffer as RRGGBB per pixel, rows from the top.
  std::vector<uint32_t> ReadBackBuffer() {
    D3D11_TEXTURE2D_DESC desc = {};
    presenter.BackBuffer()->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    // A staging copy is the only CPU-readable form; the back buffer's own flags are dropped.
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ID3D11Texture2D* staging = nullptr;
    std::vector<uint32_t> pixels;
    // On failure an empty vector comes back, and the callers' size checks then fail the test.
    if (FAILED(presenter.Device()->CreateTexture2D(&desc, nullptr, &staging))) return pixels;
    presenter.Context()->CopyResource(staging, presenter.BackBuffer());
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (SUCCEEDED(presenter.Context()->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
      pixels.resize(desc.Width * desc.Height);
      for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width; ++x) {
          uint32_t bgra;
          // Rows are stepped by RowPitch, which may be wider than Width * 4.
          std::memcpy(&bgra, static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch + x * 4, 4);
          pixels[y * desc.Width + x] = bgra & 0xFFFFFFu;
        }
      presenter.Context()->Unmap(staging, 0);
    }
    staging->Release();
    return pixels;
  }

  std::vector<std::string> Log() const { return Lines(folder.Read("Stereoloom.log")); }
  bool Logged(const std::string& line) const {
    std::vector<std::string> log = Log();
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  std::vector<std::string> Calls(const std::string& file) const { return Lines(folder.Read(file)); }

  testing::TempGameFolder folder;
  WrapperSettings settings;
  RecordingClock clock;
  CompositePresenter presenter;
  HWND window = nullptr;
  ID3D11Texture2D* left = nullptr;
  ID3D11Texture2D* right = nullptr;
};

// --- Layouts: the back buffer after the draw, before the present ---

using LayoutTest = CompositeDisplayTest;

// Where each pixel of the composed picture comes from, by the layout the OpenGL presenter
// follows too: the eye, and the position within that eye's image.
uint32_t ExpectedColour(int mode, int x, int y) {
  const LayoutSize size{static_cast<float>(kWidth), static_cast<float>(kHeight)};
  // The same size serves as source and target, matching the fixture's window.
  const CompositeLayout layout = LayoutFor(mode, size, size);
  for (int i = 0; i < layout.draws; ++i) {
    const LayoutRect& r = layout.viewports[i];
    // A pixel inside none of the layout's viewports expects kMarker.
    if (x < r.x || x >= r.x + r.width || y < r.y || y >= r.y + r.height) continue;
    // Viewport-relative centres. In mode 2, pixel 36 in a viewport starting at 32 and 32 wide
    // gives u = 4.5 / 32 ≈ 0.14, the top-left quadrant of that viewport's eye.
    const float u = (x + 0.5f - r.x) / r.width, v = (y + 0.5f - r.y) / r.height;
    // Interleaved modes pick the eye per pixel from the rule, using coordinates within the
    // viewport; the others use one eye per draw.
    const int eye = layout.interleaved
                        ? InterleavedEye(layout.rule, x - static_cast<int>(r.x), y - static_cast<int>(r.y))
                        : layout.eyes[i];
    return ImageColour(eye, u, v);
  }
  return kMarker;
}

TEST_F(LayoutTest, EachModeDrawsThePairInItsLayoutAndParity) {
  for (int mode = 2; mode <= 9; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    // Each mode gets a fresh creation, and the teardown at the end of the loop clears the previous
    // mode's presenter.
    CreateWithEyes(mode);
    ASSERT_TRUE(presenter.Compose());
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    ASSERT_EQ(pixels.size(), size_t{kWidth} * kHeight);
    int wrong = 0;
    for (int y = 0; y < static_cast<int>(kHeight); ++y)
      for (int x = 0; x < static_cast<int>(kWidth); ++x) {
        const uint32_t expected = ExpectedColour(mode, x, y), actual = pixels[y * kWidth + x];
        // At most five failures are reported per mode; the count still covers every pixel.
        if (!Near(actual, expected) && ++wrong <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << actual << " instead of " << expected;
      }
    EXPECT_EQ(wrong, 0);
    presenter.PresentComposed();
    // One present after one creation, so the count starts over with each creation.
    EXPECT_EQ(presenter.PresentCount(), 1u);
    presenter.Teardown();
  }
}

TEST_F(LayoutTest, SpotChecksOfTheModesNamedInTheDescription) {
  struct Spot {
    int mode, x, y;
    uint32_t colour;
  };
  const Spot spots[] = {
      // Mode 2: the left image squeezed into x 0 to 32, the right into 32 to 64.
      {2, 4, 4, kLeft[0]},   {2, 28, 4, kLeft[1]},   {2, 36, 4, kRight[0]}, {2, 60, 44, kRight[3]},
      {3, 4, 4, kRight[0]},  {3, 36, 4, kLeft[0]},
      // Mode 4: left on top, right below, each squeezed to half the height.
      {4, 4, 4, kLeft[0]},   {4, 4, 20, kLeft[2]},   {4, 4, 28, kRight[0]}, {4, 60, 44, kRight[3]},
      {5, 4, 4, kRight[0]},  {5, 4, 28, kLeft[0]},
      // Mode 6: even rows left; mode 7: even rows right; mode 8: even columns left; 9: right.
      {6, 4, 0, kLeft[0]},   {6, 4, 1, kRight[0]},   {7, 4, 0, kRight[0]},  {7, 4, 1, kLeft[0]},
      {8, 0, 4, kLeft[0]},   {8, 1, 4, kRight[0]},   {9, 0, 4, kRight[0]},  {9, 1, 4, kLeft[0]},
  };
  // No spot has mode 0, so the first spot always creates. Spots are grouped by mode, so each mode
  // is created and composed once.
  int mode = 0;
  std::vector<uint32_t> pixels;
  for (const Spot& spot : spots) {
    if (spot.mode != mode) {
      presenter.Teardown();
      mode = spot.mode;
      CreateWithEyes(mode);
      ASSERT_TRUE(presenter.Compose());
      pixels = ReadBackBuffer();
      ASSERT_EQ(pixels.size(), size_t{kWidth} * kHeight);
    }
    const uint32_t actual = pixels[spot.y * kWidth + spot.x];
    EXPECT_TRUE(Near(actual, spot.colour)) << "mode " << spot.mode << " pixel " << spot.x << "," << spot.y << ": "
                                           << std::hex << actual << " instead of " << spot.colour;
  }
}

TEST_F(LayoutTest, CreationLogsItsSteps) {
  CreateWithEyes(2);
  const std::vector<std::string> expected = {"DirectX11 Device Created", "DirectX11 & Swapchain Initialized",
                                             "DXGI_Swapchain1 Created", "DXGI_Swapchain & Backbuffer retrieved",
                                             "DX11 Share Resource created", "Initialized Rendering Parameters"};
  // The whole log must equal these six lines in this order, nothing more.
  EXPECT_EQ(Log(), expected);
}

TEST_F(LayoutTest, ModeTenHasADeviceAndSwapChainButDrawsAndPresentsNothing) {
  CreateWithEyes(10);
  ASSERT_NE(presenter.BackBuffer(), nullptr);
  EXPECT_FALSE(Logged("Initialized Rendering Parameters"));
  ID3D11RenderTargetView* view = nullptr;
  ASSERT_TRUE(SUCCEEDED(presenter.Device()->CreateRenderTargetView(presenter.BackBuffer(), nullptr, &view)));
  const float marker[4] = {0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f, 1.0f};
  // The back buffer is filled with the marker by hand, so any draw by Compose would show up as a
  // changed pixel.
  presenter.Context()->ClearRenderTargetView(view, marker);
  view->Release();

  EXPECT_FALSE(presenter.Compose());
  const std::vector<uint32_t> pixels = ReadBackBuffer();
  ASSERT_FALSE(pixels.empty());
  EXPECT_EQ(std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return !Near(p, kMarker); }), 0);
  EXPECT_EQ(presenter.PresentCount(), 0u);
  // Nothing was presented, so the limiter never slept either.
  EXPECT_TRUE(clock.sleeps.empty());
}

// --- The SpatialLabs module (RenderMode 99) ---

using SpatialLabsTest = CompositeDisplayTest;

TEST_F(SpatialLabsTest, WeaverStartsOnceAndEveryPairIsCapturedSideBySide) {
  InstallDoubles("full");
  settings.RenderMode = 99;
  presenter.LoadDisplayModules();
  EXPECT_TRUE(Logged("SL Init complete"));
  CreateWithEyes(99);
  const std::string started = "StartSRWeaver version=2 width=64 height=48 device=" + Hex(presenter.Device()) +
                              " context=" + Hex(presenter.Context());
  // Compose returns false in module mode even though each call presents, as PresentCount shows.
  for (int pair = 0; pair < 3; ++pair) EXPECT_FALSE(presenter.Compose());
  EXPECT_EQ(presenter.PresentCount(), 3u);
  // FrameLimit 0: spaced for 59 frames per second (1000 / 59 ms, truncated).
  EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{16, 16, 16}));

  char captured[64];
  // The double reads each half's centre pixel: 32 of 64 and 24 of 48 give u 32.5 / 64 and v 24.5 /
  // 48, both ≥ 0.5, so quadrant 3 of each eye.
  std::snprintf(captured, sizeof captured, "CaptureFrame left=%06X right=%06X", kLeft[3], kRight[3]);
  // Teardown comes before reading the file, so StopSRWeaver is already recorded.
  presenter.Teardown();
  std::vector<std::string> expected = {started};
  for (int pair = 0; pair < 3; ++pair) {
    expected.push_back("GetRTV");
    expected.push_back(captured);
  }
  expected.push_back("StopSRWeaver");
  EXPECT_EQ(Calls("spatiallabs_calls.txt"), expected);

  // A rebuild: the weaver starts again with the new device and context.
  CreateWithEyes(99);
  EXPECT_FALSE(presenter.Compose());
  // Built after the new creation, because the new device and context may sit at other addresses.
  const std::string restarted = "StartSRWeaver version=2 width=64 height=48 device=" + Hex(presenter.Device()) +
                                " context=" + Hex(presenter.Context());
  presenter.LoadDisplayModules();
  presenter.Teardown();
  std::vector<std::string> calls = Calls("spatiallabs_calls.txt");
  // The rebuild adds exactly four lines after the first run's.
  ASSERT_EQ(calls.size(), expected.size() + 4);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
            (std::vector<std::string>{restarted, "GetRTV", captured, "StopSRWeaver"}));
  const std::vector<std::string> log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "SL Init complete"), 2);  // once per creation
}

using SpatialLabsPartialTest = CompositeDisplayTest;

TEST_F(SpatialLabsPartialTest, WithoutCaptureFrameNothingOfTheWeaverIsCalledAndThePairShowsSideBySide) {
  InstallDoubles("partial");
  settings.RenderMode = 99;
  presenter.LoadDisplayModules();
  CreateWithEyes(99);
  EXPECT_FALSE(presenter.Compose());
  EXPECT_FALSE(presenter.Compose());
  EXPECT_EQ(presenter.PresentCount(), 2u);
  presenter.Teardown();
  const std::vector<std::string> calls = Calls("spatiallabs_calls.txt");
  EXPECT_EQ(CountPrefix(calls, "StartSRWeaver"), 0);
  EXPECT_EQ(CountPrefix(calls, "GetRTV"), 0);
  // With an export missing, the module is never started or asked for a target; only the teardown's
  // stop call reaches it.
  EXPECT_EQ(calls, std::vector<std::string>{"StopSRWeaver"});
  const std::string fallback =
      "SpatialLabs3D.dll did not load or lacks StartSRWeaver, GetRTV or CaptureFrame: showing the pair side by side";
  const std::vector<std::string> log = Log();
  // Two composes, yet the fallback is logged once.
  EXPECT_EQ(std::count(log.begin(), log.end(), fallback), 1);
}

// --- The VR module (RenderMode 1) ---

using VrTest = CompositeDisplayTest;

// The VR thread's values reach the settings; waits at most 10 s for them.
bool WaitForFrameLimit(const WrapperSettings& settings, float value) {
  // 1000 tries of 10 ms bound the wait at 10 s.
  for (int i = 0; i < 1000; ++i) {
    {
      std::lock_guard<std::mutex> guard(SettingsLock());
      // The lock is held only for the comparison and released before sleeping, so the VR thread
      // can write the value meanwhile.
      if (settings.FrameLimit == value) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(VrTest, ThreadTakesTheModulesValuesEachPairIsSubmittedAndTeardownStopsIt) {
  InstallDoubles("full");
  settings.RenderMode = 1;
  presenter.LoadDisplayModules();
  EXPECT_TRUE(Logged("Initializing SteamVR..."));
  CreateWithEyes(1);
  // The double hands back a rate of 31 and an eye distance of 63.9.
  ASSERT_TRUE(WaitForFrameLimit(settings, 30.0f));
  for (int pair = 0; pair < 3; ++pair) EXPECT_FALSE(presenter.Compose());
  EXPECT_EQ(presenter.PresentCount(), 3u);
  // 1000 / 30 = 33.3 ms, truncated to 33.
  EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{33, 33, 33}));  // 1000 / 30 ms, truncated
  {
    std::lock_guard<std::mutex> guard(SettingsLock());
    // Read under the settings lock because the VR thread writes these values.
    EXPECT_EQ(settings.Interaxial, 63);
  }
  {
    std::lock_guard<std::recursive_mutex> guard(StereoStateLock());
    // Expected to come from the 63 above; the stereo state has its own recursive lock.
    EXPECT_NEAR(GetStereoState().eyeSeparation, 0.063f, 1e-6f);  // 63 / 1000 at 100 % separation
  }
  // Two presents: whichever buffer is the back buffer now holds the mirrored right image.
  const std::vector<uint32_t> pixels = ReadBackBuffer();
  ASSERT_FALSE(pixels.empty());
  // Pixel (4, 4) is quadrant 0 and (60, 44) quadrant 3 of the right image, unsqueezed, as in the
  // layout spots.
  EXPECT_TRUE(Near(pixels[4 * kWidth + 4], kRight[0]));
  EXPECT_TRUE(Near(pixels[44 * kWidth + 60], kRight[3]));
  const std::string device = Hex(presenter.Device()), context = Hex(presenter.Context());
  presenter.Teardown();
  // Waits until the thread has gone quiet so the call file is complete before it is read.
  WaitForVrThreadIdle();

  std::vector<std::string> calls = Calls("Quellvista/vr_calls.txt");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "InitVrSystem");
  EXPECT_GE(CountPrefix(calls, "RenderVr 0 0 0 1.0 1.0 in rate=0 eyeDistance=0.0"), 1);
  std::vector<std::string> pairs;
  for (const std::string& call : calls)
    if (call.rfind("InitVrSubsystem", 0) == 0 || call.rfind("SubmitImage", 0) == 0) pairs.push_back(call);
  std::vector<std::string> expected;
  for (int pair = 0; pair < 3; ++pair) {
    expected.push_back("InitVrSubsystem 64 48");
    // Per pair: the subsystem is set up for 64 by 48, then two submits on the presenter's device,
    // first=1 before first=0.
    expected.push_back("SubmitImage first=1 slices=2 64x48 device=" + device + " context=" + context);
    expected.push_back("SubmitImage first=0 slices=2 64x48 device=" + device + " context=" + context);
  }
  EXPECT_EQ(pairs, expected);

  // Stopped: no pass after the teardown.
  const int passes = CountPrefix(calls, "RenderVr");
  // If the thread were still running, passes would keep being added during this wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(CountPrefix(Calls("Quellvista/vr_calls.txt"), "RenderVr"), passes);
  EXPECT_FALSE(GetVrModule().vrSetupControlsActive.load());
}

using VrPartialTest = CompositeDisplayTest;

TEST_F(VrPartialTest, AModuleWithoutSubmitImageIsLoggedOnceAndNeverAskedToSubmit) {
  InstallDoubles("partial");
  settings.RenderMode = 1;
  presenter.LoadDisplayModules();
  const std::vector<std::string> log = Log();
  // Only the first missing export is logged, as the next check confirms.
  EXPECT_TRUE(Logged("_SubmitImage not found!"));
  EXPECT_FALSE(Logged("_GetCustomParams not found!"));  // only the first missing one is reported
  CreateWithEyes(1);
  ASSERT_TRUE(WaitForFrameLimit(settings, 30.0f));
  EXPECT_FALSE(presenter.Compose());
  EXPECT_FALSE(presenter.Compose());
  EXPECT_EQ(presenter.PresentCount(), 2u);
  presenter.Teardown();
  WaitForVrThreadIdle();
  const std::vector<std::string> calls = Calls("Quellvista/vr_calls.txt");
  EXPECT_EQ(CountPrefix(calls, "SubmitImage"), 0);
  EXPECT_EQ(CountPrefix(calls, "GetCustomParams"), 0);
  // The subsystem is still set up once per compose; only the submits are left out.
  EXPECT_EQ(CountPrefix(calls, "InitVrSubsystem 64 48"), 2);
}

}  // namespace
}  // namespace sl
