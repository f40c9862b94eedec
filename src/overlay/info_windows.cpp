/*
 * Draws four ImGui information windows (welcome, shortcut list, rendering statistics and VR
 * controls notice), each inside the caller's ImGui frame, sized from text widths and placed from
 * the stereo state's render size. They share one function-local InfoWindowState: the injectable
 * clock and logo-texture maker, the welcome window's start time and auto-close switch, the last
 * logo texture and the widest shortcut line seen so far. The welcome window starts its clock on
 * its first call, and the shortcut window sizes itself from widths measured in earlier frames.
 * Tests swap the clock and clear the state through the hooks at the end.
 */
#include "overlay/info_windows.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <imgui.h>

#include "settings/key_bindings.h"
#include "settings/render_modes.h"
#include "settings/version.h"
#include "stereo/stereo_state.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace sl {
namespace {

// No title bar, resize, move, scroll bar, wheel scrolling, collapse, saved settings or mouse.
constexpr ImGuiWindowFlags kInfoWindowFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs;
// Compilation stops if the combined flags above ever come to a different value.
static_assert(kInfoWindowFlags == 0x33F, "the information windows' flags");

// The colour of most lines; kRed marks a headset that was not found and an inactive stereo state.
const ImVec4 kAccent(0.70980394f, 0.9019608f, 0.11372549f, 1.0f);
const ImVec4 kRed(1.0f, 0.0f, 0.0f, 1.0f);
// The file's time stamp when it was built: weekday, month, day, time of day and year.
constexpr const char* kBuildStamp = __TIMESTAMP__;
constexpr const char* kThanks = "-Goes to the whole 3DVision/Stereo3D/Virtual Reality Community";

// The clock used while no tick source is set: milliseconds from a monotonic source on both
// branches.
uint64_t RealTicks() {
#ifdef _WIN32
  return GetTickCount64();
#else
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
#endif
}

// ticks and makeLogo are hooks, null meaning the real clock and no logo. autoClose turns false for
// good once the welcome window first closes. widestShortcut only grows until the state is reset.
struct InfoWindowState {
  TickSource ticks = nullptr;
  LogoTextureMaker makeLogo = nullptr;
  bool welcomeStarted = false;
  uint64_t welcomeStart = 0;
  bool autoClose = true;
  unsigned logoTexture = 0;
  float widestShortcut = 0.0f;
};

// Built on first use and shared by every function here and by the test hooks.
InfoWindowState& InfoState() {
  static InfoWindowState state;
  return state;
}

uint64_t Now() { return InfoState().ticks ? InfoState().ticks() : RealTicks(); }

// Window rounding 0, border 1.5 in half-transparent green; the shortcut list and the statistics
// also darken their background.
class FrameStyle {
 public:
  // colours_ counts the pushed colours, 2 with a dark background and 1 without, so the destructor
  // pops exactly what was pushed; the object must outlive ImGui::End.
  explicit FrameStyle(bool darkBackground) : colours_(darkBackground ? 2 : 1) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.5f);
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.0f, 1.0f, 0.0f, 0.5f));
    if (darkBackground) ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.0f, 0.0f, 0.0f, 0.65f));
  }
  ~FrameStyle() {
    ImGui::PopStyleColor(colours_);
    ImGui::PopStyleVar(2);
  }
  FrameStyle(const FrameStyle&) = delete;
  FrameStyle& operator=(const FrameStyle&) = delete;

 private:
  int colours_;
};

float RenderWidth() { return static_cast<float>(GetStereoState().renderWidth); }
float RenderHeight() { return static_cast<float>(GetStereoState().renderHeight); }
// Halves the whole number before converting, dropping an odd pixel: 1921 gives 960.0, not 960.5.
float HalfWhole(uint32_t value) { return static_cast<float>(value / 2); }

void ControlRow(const char* control, const char* meaning) {
  ImGui::TextColored(kAccent, "%s", control);
  ImGui::SameLine();
  ImGui::TextUnformatted(meaning);
}

// 293 x 210: two overlapping discs, red for the left eye and cyan for the right, on a dark
// gradient.
std::vector<unsigned char> MakeLogo() {
  // Rows are rounded up to a multiple of 4 bytes: 293 * 3 = 879, plus 3 is 882, masked down to
  // 880, so the buffer holds 880 * 210 bytes.
  const int stride = (kLogoWidth * 3 + 3) & ~3;
  std::vector<unsigned char> pixels(static_cast<size_t>(stride) * kLogoHeight, 0);
  for (int row = 0; row < kLogoHeight; ++row) {
    const int y = kLogoHeight - 1 - row;  // bottom row first
    for (int x = 0; x < kLogoWidth; ++x) {
      // Both discs have radius 70 and centre height 105, at x 116 and 176; in their overlap both
      // tests pass, so (146, 105) gets red 230 with green and blue 220.
      auto inside = [&](int cx) { return (x - cx) * (x - cx) + (y - 105) * (y - 105) < 70 * 70; };
      // Background gradient in whole-number steps: the top row (y 209) gets red 30 + 34 = 64 and
      // blue 40 + 41 = 81.
      unsigned char red = static_cast<unsigned char>(30 + y / 6), green = 30, blue = static_cast<unsigned char>(40 + y / 5);
      if (inside(116)) red = 230;
      if (inside(176)) green = blue = 220;
      unsigned char* p = &pixels[static_cast<size_t>(row) * stride + static_cast<size_t>(x) * 3];
      // Bytes are stored blue, green, red, the order the header gives for LogoPixels.
      p[0] = blue;
      p[1] = green;
      p[2] = red;
    }
  }
  return pixels;
}

}  // namespace

// Built on the first call; every later call returns the same vector.
const std::vector<unsigned char>& LogoPixels() {
  static const std::vector<unsigned char> pixels = MakeLogo();
  return pixels;
}

const char* RenderModeText(int renderMode) {
  const RenderModeInfo* info = FindRenderMode(renderMode);
  return info ? info->name : nullptr;
}

// A type outside the three cases gets no suffix, giving "<key> - <description>".
std::string ShortcutLine(const KeyBinding& binding) {
  std::string line = KeyNameFromCode(binding.key);
  switch (binding.type) {
    case kBindingOnce: line += ": Press Once"; break;
    case kBindingHold: line += ": Hold"; break;
    case kBindingToggle: line += ": Toggle"; break;
    default: break;
  }
  return line + " - " + binding.description;
}

void DrawWelcome(bool& open, bool overlayVisible) {
  InfoWindowState& s = InfoState();
  const uint64_t now = Now();
  // Only the first call starts the clock; reopening from the menu does not restart it.
  if (!s.welcomeStarted) {
    s.welcomeStarted = true;
    s.welcomeStart = now;
  }
  const uint64_t elapsed = now - s.welcomeStart;
  // Closes once 7000 ms or more have passed: started at 1000 and now 8000, elapsed 7000 > 6999.
  if (s.autoClose && elapsed > kWelcomeAutoCloseMs - 1) open = false;
  if (!open) {
    // Closed by its time or by the user: from now on it opens only from the menu.
    s.autoClose = false;
    return;
  }
  // While auto-closing the window shows even with the overlay hidden; after that it shows only
  // while the overlay is visible.
  if (!s.autoClose && !overlayVisible) return;
  // Asked every time: the back-end keeps one per context, and a context the game replaced
  // takes the old texture name with it.
  s.logoTexture = s.makeLogo ? s.makeLogo() : 0;

  const float t = ImGui::CalcTextSize(kThanks).x;
  // The thanks line's width plus a fifteenth, as the window width.
  const float w = t / 15.0f + t;
  // ImGuiCond_Once sets size and place only at the window's first appearance; its left edge sits
  // 350 pixels left of the render centre.
  ImGui::SetNextWindowSize(ImVec2(w, ImGui::GetTextLineHeightWithSpacing() * 22.0f), ImGuiCond_Once);
  ImGui::SetNextWindowPos(ImVec2(HalfWhole(GetStereoState().renderWidth) - 350.0f, 20.0f), ImGuiCond_Once);
  ImGui::Begin(kWelcomeTitle, nullptr, kInfoWindowFlags);
  ImGui::Separator();
  ImGui::TextColored(kAccent, "Welcome to Stereoloom v.%s!", kVersion);
  ImGui::Separator();
  // Starts the 293-pixel logo about half its width left of the window's middle.
  ImGui::SetCursorPosX(w * 0.5f - 146.0f);
  const ImVec2 logoSize(static_cast<float>(kLogoWidth), static_cast<float>(kLogoHeight));
  if (s.logoTexture) {
    // Bottom row first: the texture coordinates turn it upright.
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(s.logoTexture)), logoSize, ImVec2(0, 1),
                 ImVec2(1, 0), ImVec4(1, 1, 1, 1), ImVec4(0.5f, 0.5f, 0.5f, 0.5f));
  } else {
    // No texture: an empty space of the logo's size keeps the layout unchanged.
    ImGui::Dummy(logoSize);
  }
  ImGui::Separator();
  ImGui::Text("Build on %s", kBuildStamp);
  ImGui::Separator();
  ImGui::TextUnformatted("Special thanks:");
  ImGui::TextUnformatted(kThanks);
  ImGui::Separator();
  ImGui::TextColored(kAccent, "-To interact with the UI, PRESS \"F10\" key!");
  ImGui::TextUnformatted("- Use CTRL + Mouse wheel to change FONT size!");
  ImGui::Separator();
  if (s.autoClose) {
    char countdown[128];
    // Only reached while elapsed is below 7000, so the subtraction cannot wrap: elapsed 2500 shows
    // (7000 - 2500) / 1000 = 4 seconds.
    std::snprintf(countdown, sizeof countdown, "(Auto-closes in: %d sec) ",
                  static_cast<int>((kWelcomeAutoCloseMs - elapsed) / 1000));
    // Right-aligns the countdown against the window width.
    ImGui::SetCursorPosX(w - ImGui::CalcTextSize(countdown).x);
    ImGui::TextUnformatted(countdown);
  }
  ImGui::End();
}

void DrawShortcutKeys(bool open) {
  if (!open) return;
  // Held until the window ends, so the bindings cannot change while they are listed.
  std::lock_guard<std::recursive_mutex> guard(KeyBindingsLock());
  const WrapperSettings& settings = CurrentSettings();
  // No described bindings: no window at all.
  if (settings.DescribedBindingCount == 0) return;
  InfoWindowState& s = InfoState();
  const float lineHeight = ImGui::GetTextLineHeightWithSpacing();
  // The width comes from lines measured in earlier frames: it is 0 on the first frame and catches
  // up on the next, since ImGuiCond_Always applies it every frame. The height adds two lines for
  // the title rows.
  const ImVec2 size(s.widestShortcut / 5.0f + s.widestShortcut,
                    lineHeight * static_cast<float>(settings.DescribedBindingCount + 2));
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  // Bottom-left corner, 30 pixels from each edge.
  ImGui::SetNextWindowPos(ImVec2(30.0f, RenderHeight() - size.y - 30.0f), ImGuiCond_Always);
  FrameStyle style(true);
  ImGui::Begin(kShortcutKeysTitle, nullptr, kInfoWindowFlags);
  ImGui::Separator();
  ImGui::TextUnformatted(kShortcutKeysTitle);
  ImGui::Separator();
  for (const KeyBinding& binding : settings.KeyBindings) {
    if (binding.description.empty()) continue;
    const std::string line = ShortcutLine(binding);
    ImGui::TextColored(kAccent, "%s", line.c_str());
    s.widestShortcut = std::max(s.widestShortcut, ImGui::CalcTextSize(line.c_str()).x);
  }
  ImGui::End();
}

void DrawRenderStats(bool open) {
  if (!open) return;
  // The width comes from a fixed sample line, not from the lines shown; the window sits in the
  // top-right corner 30 pixels from the edges.
  const float t = ImGui::CalcTextSize("Vertical Interleaved(L/R) Render Mode.   ").x;
  const float w = t / 15.0f + t;
  // The headset mode has a line more: what the headset shows.
  const float lines = IsHeadsetMode(CurrentSettings().RenderMode) ? 13.0f : 12.0f;
  ImGui::SetNextWindowSize(ImVec2(w, ImGui::GetTextLineHeightWithSpacing() * lines), ImGuiCond_Always);
  ImGui::SetNextWindowPos(ImVec2(RenderWidth() - w - 30.0f, 30.0f), ImGuiCond_Always);
  FrameStyle style(true);
  ImGui::Begin(kRenderStatsTitle, nullptr, kInfoWindowFlags);
  ImGui::Separator();
  {
    // The lock covers only the GPU fields read here.
    std::lock_guard<std::recursive_mutex> guard(StereoStateLock());
    const StereoState& state = GetStereoState();
    // One byte longer than the field and zero-filled, so the name is terminated even when the
    // field is full.
    char name[sizeof state.gpuName + 1] = {};
    std::memcpy(name, state.gpuName, sizeof state.gpuName);
    ImGui::TextColored(kAccent, "GPU: %s", name);
    ImGui::TextColored(kAccent, "GPU Usage: %d%%", state.gpuUsage);
    ImGui::TextColored(kAccent, "GPU Temperature: %d Celsius", state.gpuTemperature);
  }
  ImGui::Separator();
  const float framerate = ImGui::GetIO().Framerate;
  ImGui::Text("Frame time %.3f ms/frame (%.1f FPS)", 1000.0f / framerate, framerate);
  ImGui::Separator();
  if (const char* mode = RenderModeText(CurrentSettings().RenderMode)) ImGui::TextColored(kAccent, "%s", mode);
  if (IsHeadsetMode(CurrentSettings().RenderMode)) {
    if (GetStereoState().headsetStatus == static_cast<int>(HeadsetStatus::kShowing))
      ImGui::TextColored(kAccent, "Headset: showing the pair.");
    else
      ImGui::TextColored(kRed, "Headset: none found, side-by-side.");
  }
  if (IsStereoActive())
    ImGui::TextColored(kAccent, "Stereo 3D is Active.");
  else
    ImGui::TextColored(kRed, "Stereo 3D is not Active.");
  ImGui::Separator();
  ImGui::Text("Eye Separation: %f.", GetEyeSeparation());
  ImGui::TextColored(kAccent, "Depth: %f.\nConvergence: %f.", GetSeparation(), GetConvergence());
  ImGui::Separator();
  ImGui::TextUnformatted("Press \"F12\" Key to hide.");
  ImGui::Separator();
  ImGui::End();
}

// Centred on the render size; FrameStyle(false) keeps the default background.
void DrawVRControlsNotice() {
  const float t =
      ImGui::CalcTextSize("L.Trigger + L.Shoulder/Grip + R.Trigger + R.Shoulder/Grip - Show/Hide VR Controls!").x;
  const ImVec2 size(t / 15.0f + t, ImGui::GetTextLineHeightWithSpacing() * 16.0f);
  const StereoState& state = GetStereoState();
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  ImGui::SetNextWindowPos(
      ImVec2(HalfWhole(state.renderWidth) - size.x * 0.5f, HalfWhole(state.renderHeight) - size.y * 0.5f),
      ImGuiCond_Always);
  FrameStyle style(false);
  ImGui::Begin(kVRNoticeTitle, nullptr, kInfoWindowFlags);
  ImGui::Separator();
  ImGui::TextColored(kAccent, "INPUT REDIRECTED TO VR ENVIRONMENT!");
  ImGui::Separator();
  ImGui::TextUnformatted("Keyboard Controls:");
  ImGui::Separator();
  ControlRow("BACKSPACE", "- Reset Virtual Screen Position");
  ControlRow("F11", "- RETURN to game");
  ControlRow("F1", "- Screen Closer");
  ControlRow("F2", "- Screen Further");
  ControlRow("F3", "- Screen Up");
  ControlRow("F4", "- Screen Down");
  ImGui::Separator();
  ImGui::TextUnformatted("VR & XBOX Controls:");
  ImGui::Separator();
  ControlRow("R.Trigger", "- Reset Virtual Screen Position");
  ControlRow("R.Stick/Touchpad: UP & DOWN arrows", "- Screen Height.");
  ControlRow("R.Stick/Touchpad: LEFT & RIGHT arrows", "- Screen Size.");
  ControlRow("L.Thumb Press + R.Thumb Press: INSERT", "- Immersive VR Camera Mode.");
  ImGui::Separator();
  ControlRow("L.Trigger + L.Shoulder/Grip + R.Trigger + R.Shoulder/Grip", "- Show/Hide VR Controls!");
  ImGui::Separator();
  ImGui::End();
}

// A null source puts RealTicks back.
void SetTickSourceForTesting(TickSource source) { InfoState().ticks = source; }
void SetLogoTextureMaker(LogoTextureMaker maker) { InfoState().makeLogo = maker; }

// Everything returns to its initial values except the two hooks, which are kept.
void ResetInfoWindowsForTesting() {
  InfoWindowState& s = InfoState();
  TickSource ticks = s.ticks;
  LogoTextureMaker maker = s.makeLogo;
  s = InfoWindowState();
  s.ticks = ticks;
  s.makeLogo = maker;
}

}  // namespace sl
