// The input redirection's state of the presenter window, read by the overlay, and the F10
// switch that shows the overlay and captures the game window's input together.
#include "overlay/overlay_input.h"

#include <memory>
#include <mutex>

#include "hooks/input.h"
#include "overlay/overlay_state.h"

namespace sl {
namespace {

// `OverlayInput` also names the input redirection's reference to the presenter window's state.
class WindowInput final : public sl::OverlayInput {
 public:
  std::shared_ptr<InputClass> state;

  bool IsKeyDown(int virtualKey) override { return state->IsKeyDown(virtualKey); }
  bool WasKeyPressed(int virtualKey) override { return state->WasKeyPressed(virtualKey); }
  unsigned KeyToChar(int virtualKey) override { return static_cast<unsigned char>(state->KeyToChar(virtualKey)); }
  bool IsMouseButtonDown(int button) override { return state->IsMouseButtonDown(button); }
  float MouseX() override { return static_cast<float>(state->mouseX); }
  float MouseY() override { return static_cast<float>(state->mouseY); }
  float Wheel() override { return static_cast<float>(state->wheel); }
  void NewFrame() override { state->NewFrame(); }
};

struct Binding {
  // Held by F10 and by the rebinding, so a press never lands between a new window's state and
  // its capture. Taken before the input redirection's input lock, never inside it.
  std::mutex lock;
  WindowInput input;  // its state: the one bound last, or null
};

Binding& CurrentBinding() {
  static Binding* binding = new Binding;  // the key thread may still run during process exit
  return *binding;
}

void Capture(InputClass& input, bool on) {
  input.SetMouseCapture(on);
  input.SetKeyboardCapture(on);
}

}  // namespace

void BindOverlayInput() {
  Binding& b = CurrentBinding();
  std::lock_guard<std::mutex> guard(b.lock);
  std::shared_ptr<InputClass> current = sl::PresenterWindowInput();
  if (current == b.input.state) return;
  // The old window's state no longer belongs to the overlay: the game gets its input back.
  if (b.input.state) Capture(*b.input.state, false);
  b.input.state = std::move(current);
  if (b.input.state) Capture(*b.input.state, GetOverlayState().overlayVisible.load());
  SetOverlayInput(b.input.state ? &b.input : nullptr);
}

void ToggleOverlayAndInput() {
  Binding& b = CurrentBinding();
  std::lock_guard<std::mutex> guard(b.lock);
  ToggleOverlayMenu();
  const bool visible = GetOverlayState().overlayVisible.load();
  // The window's state as the presenter made it, even before the next frame binds it.
  if (std::shared_ptr<InputClass> input = sl::PresenterWindowInput()) Capture(*input, visible);
}

void ResetOverlayInputForTesting() {
  Binding& b = CurrentBinding();
  std::lock_guard<std::mutex> guard(b.lock);
  if (b.input.state) SetOverlayInput(nullptr);
  b.input.state.reset();
}

}  // namespace sl
