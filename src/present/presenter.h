#pragma once
// The presenter the frame driver captures the eye images into and presents the pair with:
// the Direct3D 9Ex bridge (3D Vision and the composite modes) or the OpenGL presenter (any
// GPU). Both offer the same operations, so the frame driver, the Depth3D passes and the
// overlay draw into either without knowing which.

#include <cstdint>

#include "settings/settings.h"

namespace sl {

// Where the overlay draws an eye's UI: a framebuffer (0: the window's own), the rectangle the
// eye's picture takes there in pixels from the bottom left (as glViewport takes it), and
// whether the picture is stored upside down there (row 0 its top), as the eye images are.
struct EyeTarget {
  uint32_t framebuffer = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool upsideDown = true;
};

class Presenter {
 public:
  virtual ~Presenter() = default;

  // Builds everything on `window` (an HWND). False when no usable window was found (the
  // frame driver retries at the next swap); sets presenterReady on success.
  virtual bool Create(void* window) = 0;
  // Acts only while reinitInProgress and presenterReady are set.
  virtual void Teardown() = 0;

  virtual void LockLeft() = 0;
  virtual void LockRight() = 0;
  virtual void UnlockLeft() = 0;
  virtual void UnlockRight() = 0;
  // Copy the game's default framebuffer, flipped vertically, into the eye image.
  virtual void CaptureLeft() = 0;
  virtual void CaptureRight() = 0;
  virtual void Present() = 0;
  // False when Present would show nothing (no program, another OpenGL context current): the
  // frame driver then swaps the game's own frame instead.
  virtual bool CanPresent() const { return true; }
  // The device context the game swapped; a presenter that swaps through OpenGL swaps it.
  virtual void SetSwapDeviceContext(void* /*dc*/) {}

  // Tears down the composite presenter of the composite render modes (none: nothing).
  virtual void ReleaseComposite() {}

  // NVIDIA stereo on the presenter's stereo handle; nothing without a handle.
  virtual void ActivateStereo() {}
  virtual void DeactivateStereo() {}

  // OpenGL framebuffer names of the eye images (for the Depth3D passes and the overlay).
  virtual uint32_t LeftFramebuffer() const = 0;
  virtual uint32_t RightFramebuffer() const = 0;
  // The post-process image of the eye size the overlay flipped the eye images through (0: none).
  virtual uint32_t PostFramebuffer() const { return 0; }
  // Where the overlay draws the UI of an eye (0 left, 1 right) of the pair being made, once both
  // eyes are captured: by default the eye image (LeftFramebuffer, RightFramebuffer) at the
  // window's size, upside down. A presenter that keeps an eye elsewhere (at half size in its
  // place in the output, or still in the window) names that place.
  virtual EyeTarget OverlayTarget(int eye) const;
  // Where the Depth3D passes make the image of an eye: by default the eye image at the window's
  // size, upside down. A presenter that places each eye straight into the output (side by side,
  // top and bottom) names that place, so the passes work at the size the eye is shown at.
  virtual EyeTarget EyeImageTarget(int eye) const { return Presenter::OverlayTarget(eye); }
  // Whether the Depth3D passes can fill a place other than a full-size eye image (their shader
  // takes the place); told before each frame's passes. If not, the presenter keeps full-size
  // eye images while Depth3D is on.
  virtual void SetEyesMadeInPlace(bool /*possible*/) {}
};

// PresenterApi, the choice `PresenterAPI` makes, is read with the settings (settings/settings.h).

// --- Steps both presenters share while creating (they hold the StereoState lock) ---

// Sets StereoState.fullScreen for the render mode (3D Vision is full screen unless
// ForceWindowModeSupport), reads the client size of `window`; logs and returns false on a
// zero size ("Invalid Window Information... Abort"). On success stores renderWidth,
// renderHeight and aspectRatio and logs "Window size: %u, %u".
bool TakeWindowSize(void* window, uint32_t& width, uint32_t& height);

// The stereo values: separation, convergence and eye separation through the StereoState
// accessors, convergence written back when it differs from the setting, eyeSeparation scaled
// by separation / 100 (and DepthMultiplicationFactor when > 0), saved values stored.
void TakeStereoValues();

// Marks the presenter ready and logs the "Stereoloom successfully initialized" block.
void AnnounceReady();

}  // namespace sl
