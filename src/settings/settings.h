#pragma once
// The one settings record, filled from "Stereoloom.ini" at attach and read everywhere.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sl {

struct KeyBinding {
  int32_t key = -1;
  float convergence = -1.0f;
  float separation = -1.0f;
  int32_t type = 0;  // 10 once, 20 hold, 30 toggle, 0 none
  float x = -1.0f, y = -1.0f, z = -1.0f, w = -1.0f;
  bool toggleActive = false;
  int32_t lastState = 0;
  std::string description;
};

// Field order and names follow the settings file; `_3DPostEffect` stands for the key "3DPostEffect".
struct WrapperSettings {
  uint32_t ActiveHoldKey = 0;
  bool SplashScreen = false;
  bool ShaderDump = false;
  bool DevMode = false;
  bool FlipUIVertically = false;
  int32_t FrameAnalysisKey = 0;  // a virtual-key code
  bool FrameAnalysisEveryDraw = false;
  float FrameAnalysisSizeLimit = 0.0f;  // megabytes of pictures after each draw
  bool HuntingHighlight = false;
  int32_t HuntingHighlightKey = 0;
  int32_t StereoDominantEye = 0;
  bool _3DPostEffect = false;
  bool OverrideDepthBufferSize = false;
  int32_t DepthBufferWidth = 0;
  int32_t DepthBufferHeight = 0;
  int32_t DepthBufferInternalFormat = 0;
  bool FlipImageVertically = false;
  int32_t DepthMapLiniarisation = 0;
  int32_t DepthMapType = 0;
  int32_t DepthMapIndex = 0;
  bool Stereo3D = false;
  int32_t RenderMode = 0;
  float FrameLimit = 0.0f;
  bool VSYNC = false;
  bool ForceWindowModeSupport = false;
  bool FullScreenDetection = false;
  uint32_t Separation = 0;
  int32_t Interaxial = 0;
  float Convergence = 0.0f;
  int32_t RenderModeMouseSync = 0;
  bool LegacyMode = false;
  float LegacyHUDSeparation = 0.0f;
  float DepthMultiplicationFactor = 0.0f;
  int32_t MouseSyncMode = 0;
  bool DisableScissorClipping = false;
  int32_t ProfileConvergence = 0;
  bool ForceNVProfileLoad = false;
  float ProfileTextValue = 0.0f;
  std::vector<KeyBinding> KeyBindings;
  int32_t DescribedBindingCount = 0;
  std::string SettingsText;
  int32_t MaxKeyBindings = 0;
  // Which presenter shows the pair (key PresenterAPI in Global_3D_Settings): 0 Auto (Direct3D
  // when WGL_NV_DX_interop is offered, else OpenGL), 1 Direct3D, 2 OpenGL.
  int32_t PresenterAPI = 0;
  // The OpenXR virtual screen ([OpenXR]): metres from the head, metres wide, its centre's height
  // above the floor in metres (kScreenAtEyeLevel: at the eyes), whether it turns with the head,
  // and the key that puts it back in front of the head.
  float ScreenDistance = 0.0f;
  float ScreenWidth = 0.0f;
  float ScreenHeight = 0.0f;
  bool FollowHeadYaw = false;
  int32_t RecenterKey = 0;
};

// `ScreenHeight=eye`: the screen's centre at the eyes' height.
inline constexpr float kScreenAtEyeLevel = -1.0f;

// Which presenter `PresenterAPI` asks for.
enum class PresenterApi { Auto, Direct3D, OpenGL };
// "Auto" (also for an unknown text), "Direct3D" or "OpenGL".
PresenterApi ParsePresenterApi(const char* text);

// Fills a zeroed record from the settings file (path from SettingsFilePath()) and returns it.
WrapperSettings* LoadSettings(WrapperSettings* record);

// "<executable folder>/Stereoloom.ini".
std::string SettingsFilePath();

// The process-wide record; null until the entry point has created it.
WrapperSettings* GlobalSettings();
void SetGlobalSettings(WrapperSettings* record);
// The process-wide record, or an all-zero one before it exists (reads only).
const WrapperSettings& CurrentSettings();

// Guards FrameLimit and Interaxial (changed by the hot-key thread at run time).
std::mutex& SettingsLock();

}  // namespace sl
