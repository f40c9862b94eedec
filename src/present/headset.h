#pragma once
// The headset the OpenGL presenter hands each pair to: the OpenXR virtual screen. Made on
// Windows only (the OpenXR loader is linked there); elsewhere there is none, and the mode shows
// side by side as it does without a headset.

#include <memory>

namespace sl {
namespace present_gl {
struct Functions;
}

// One pair, in the presenter's eye images (full size, upside down as captured).
struct HeadsetPair {
  unsigned leftFramebuffer = 0, rightFramebuffer = 0;
  int width = 0, height = 0;
  bool captured = false;  // false: the eye images are not this pair's (the fallback route ran)
};

class Headset {
 public:
  virtual ~Headset() = default;
  // Once per presented pair on the render thread, with the presenter's context current and its
  // state around the draw: keeps the session's life going (a quiet retry every few seconds while
  // there is none) and, while it runs, submits the pair as the screen's two eye layers. True
  // while a session runs: the window then shows the left image.
  virtual bool Frame(const HeadsetPair& pair) = 0;
  // Ends the session; its swapchains' images are deleted only when `contextCurrent`.
  virtual void Release(bool contextCurrent) = 0;
};

// The OpenXR virtual screen on the game's device context and rendering context; null where
// there is no OpenXR loader.
std::unique_ptr<Headset> MakeOpenXrHeadset(const present_gl::Functions& gl, void* dc, void* glrc);

}  // namespace sl
