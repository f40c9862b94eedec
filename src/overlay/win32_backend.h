#pragma once
// The overlay's window side for ImGui: display size from the presenter window's client area,
// frame time from the performance counter, and keyboard and mouse from the overlay input.
// The Windows calls sit behind OverlayPlatform.

#include <cstdint>

namespace sl {

struct OverlayPlatform {
  bool (*clientSize)(void* window, int& width, int& height);
  bool (*performanceFrequency)(int64_t& frequency);
  bool (*performanceCounter)(int64_t& counter);
};
// The real Windows functions (off Windows every query fails).
const OverlayPlatform& SystemOverlayPlatform();
// Null puts the real one back.
void SetOverlayPlatformForTesting(const OverlayPlatform* platform);

// Set-up for `window` on the current ImGui context: nothing when it is the window of the last
// set-up or a performance-counter query fails. Returns whether the set-up ran.
bool OverlayWin32Init(void* window);
// Display size, delta time and the input of this frame. False when the client rectangle of
// the window cannot be read (the overlay then skips the frame).
bool OverlayWin32NewFrame();
// The next set-up runs whatever the window (a new context has an empty key map).
void ForgetOverlayWin32Window();

// Ctrl + wheel: the text scale moves by 0.1 per notch and stays within 0.2 to 2.5.
float ScaleFontByWheel(float scale, float wheel);

void ResetOverlayWin32ForTesting();

}  // namespace sl
