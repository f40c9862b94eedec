/*
 * Feeds ImGui from one process-wide state: the window of the last set-up, the counter frequency
 * and previous reading, and the overlay input. OverlayWin32Init must run on the current ImGui
 * context before OverlayWin32NewFrame. Each frame sets the display size and the time since the
 * last frame, then copies keys, mouse, wheel and typed characters from the input if one is
 * attached.
 */
#include "overlay/win32_backend.h"

#include <algorithm>

#include <imgui.h>

#include "overlay/overlay_input.h"

namespace sl {
namespace {

// Virtual-key codes.
constexpr int kVK_BACK = 0x08, kVK_TAB = 0x09, kVK_RETURN = 0x0D, kVK_SHIFT = 0x10, kVK_CONTROL = 0x11,
              kVK_MENU = 0x12, kVK_ESCAPE = 0x1B, kVK_SPACE = 0x20, kVK_PRIOR = 0x21, kVK_NEXT = 0x22,
              kVK_END = 0x23, kVK_HOME = 0x24, kVK_LEFT = 0x25, kVK_UP = 0x26, kVK_RIGHT = 0x27,
              kVK_DOWN = 0x28, kVK_INSERT = 0x2D, kVK_DELETE = 0x2E;

struct Win32State {
  const OverlayPlatform* platform = nullptr;
  void* window = nullptr;
  int64_t frequency = 0;
  int64_t lastTime = 0;
  OverlayInput* input = nullptr;
};

// A function-local static, so the state exists at first use, before any set-up.
Win32State& W() {
  static Win32State state;
  return state;
}

const OverlayPlatform& Platform() { return W().platform ? *W().platform : SystemOverlayPlatform(); }

}  // namespace

void SetOverlayInput(OverlayInput* input) { W().input = input; }
OverlayInput* GetOverlayInput() { return W().input; }
void SetOverlayPlatformForTesting(const OverlayPlatform* platform) { W().platform = platform; }

// Example: scale 1.0 with two notches gives 1.2; scale 2.45 with one notch gives 2.55, held at
// 2.5.
float ScaleFontByWheel(float scale, float wheel) {
  return std::max(0.2f, std::min(2.5f, scale + 0.1f * wheel));
}

bool OverlayWin32Init(void* window) {
  Win32State& s = W();
  // The window starts null, so a null window is never set up. The same window again returns false
  // and changes nothing.
  if (window == s.window) return false;
  int64_t frequency = 0, counter = 0;
  // Both queries must succeed before any state changes, so a failure keeps the previous window.
  if (!Platform().performanceFrequency(frequency) || !Platform().performanceCounter(counter)) return false;
  s.window = window;
  s.frequency = frequency;
  s.lastTime = counter;
  ImGuiIO& io = ImGui::GetIO();
  io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors | ImGuiBackendFlags_HasSetMousePos;
  io.BackendPlatformName = "stereoloom_win32";
  io.ImeWindowHandle = window;
  // Assigned, not combined: any flags set earlier on this context are dropped.
  io.ConfigFlags = ImGuiConfigFlags_NavEnableKeyboard;
  // Letters use their capitals, which are also their virtual-key codes.
  const std::pair<ImGuiKey_, int> keys[] = {
      {ImGuiKey_Tab, kVK_TAB},         {ImGuiKey_LeftArrow, kVK_LEFT},  {ImGuiKey_RightArrow, kVK_RIGHT},
      {ImGuiKey_UpArrow, kVK_UP},      {ImGuiKey_DownArrow, kVK_DOWN},  {ImGuiKey_PageUp, kVK_PRIOR},
      {ImGuiKey_PageDown, kVK_NEXT},   {ImGuiKey_Home, kVK_HOME},       {ImGuiKey_End, kVK_END},
      {ImGuiKey_Insert, kVK_INSERT},   {ImGuiKey_Delete, kVK_DELETE},   {ImGuiKey_Backspace, kVK_BACK},
      {ImGuiKey_Space, kVK_SPACE},     {ImGuiKey_Enter, kVK_RETURN},    {ImGuiKey_Escape, kVK_ESCAPE},
      {ImGuiKey_A, 'A'}, {ImGuiKey_C, 'C'}, {ImGuiKey_V, 'V'}, {ImGuiKey_X, 'X'}, {ImGuiKey_Y, 'Y'}, {ImGuiKey_Z, 'Z'},
  };
  for (const auto& [key, code] : keys) io.KeyMap[key] = code;
  return true;
}

bool OverlayWin32NewFrame() {
  Win32State& s = W();
  int width = 0, height = 0;
  // On failure io is untouched and lastTime is not moved, so the skipped time counts in the next
  // frame.
  if (!Platform().clientSize(s.window, width, height)) return false;
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
  // Starts at the last reading, so a failed counter query gives zero elapsed time and the
  // one-microsecond floor.
  int64_t now = s.lastTime;
  Platform().performanceCounter(now);
  // ImGui needs a positive frame time.
  const float delta = s.frequency > 0 ? static_cast<float>(now - s.lastTime) / static_cast<float>(s.frequency) : 0.0f;
  // Example: frequency 10,000,000 and a difference of 166,667 give about 0.0167 s; a zero
  // frequency after a reset gives the floor.
  io.DeltaTime = delta > 0.0f ? delta : 1.0f / 1000000.0f;
  s.lastTime = now;

  OverlayInput* input = s.input;
  if (!input) return true;
  io.KeyCtrl = input->IsKeyDown(kVK_CONTROL);
  io.KeyShift = input->IsKeyDown(kVK_SHIFT);
  io.KeyAlt = input->IsKeyDown(kVK_MENU);
  io.MousePos = ImVec2(input->MouseX(), input->MouseY());
  const float wheel = input->Wheel();
  io.MouseWheel += wheel;
  for (int key = 0; key < 256; ++key) io.KeysDown[key] = input->IsKeyDown(key);
  // Adds one character per key pressed since the last read, in key-code order, not in the order
  // they were typed.
  for (int key = 0; key < 256; ++key)
    if (input->WasKeyPressed(key)) io.AddInputCharacter(input->KeyToChar(key));
  for (int button = 0; button < 5; ++button) io.MouseDown[button] = input->IsMouseButtonDown(button);
  // Uses only this frame's wheel movement, not the running io.MouseWheel.
  if (io.KeyCtrl) io.FontGlobalScale = ScaleFontByWheel(io.FontGlobalScale, wheel);
  return true;
}

void ForgetOverlayWin32Window() { W().window = nullptr; }

// A test platform, if one is set, stays in place.
void ResetOverlayWin32ForTesting() {
  Win32State& s = W();
  s.window = nullptr;
  s.frequency = s.lastTime = 0;
  s.input = nullptr;
}

}  // namespace sl
