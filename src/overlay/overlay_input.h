#pragma once
// What the overlay reads of the game window's keyboard and mouse. The input redirection
// provides it in developer mode; without it the overlay draws but takes no input.

namespace sl {

class OverlayInput {
 public:
  virtual ~OverlayInput() = default;
  virtual bool IsKeyDown(int virtualKey) = 0;
  virtual bool WasKeyPressed(int virtualKey) = 0;
  virtual unsigned KeyToChar(int virtualKey) = 0;  // 0: no character
  virtual bool IsMouseButtonDown(int button) = 0;  // 0-4
  virtual float MouseX() = 0;                      // client coordinates
  virtual float MouseY() = 0;
  virtual float Wheel() = 0;  // notches since the last frame
  virtual void NewFrame() = 0;  // the end-of-frame update
};

// Null (the start) means no input.
void SetOverlayInput(OverlayInput* input);
OverlayInput* GetOverlayInput();

// The game window's input, as the input redirection keeps it for the presenter window, becomes
// the overlay's input. Called on the rendering thread before each overlay frame: it follows a
// new presenter window, whose state then gets the capture that matches the overlay's
// visibility (a rebuilt presenter starts uncaptured while the menu may be showing).
void BindOverlayInput();
// F10, on the developer keyboard thread: shows or hides the menu and the tool windows, and
// with them hands the game window's mouse and keyboard to the overlay or back to the game.
// Capture follows visibility, so the two never drift apart.
void ToggleOverlayAndInput();
void ResetOverlayInputForTesting();

}  // namespace sl
