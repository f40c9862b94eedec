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

}  // namespace sl
