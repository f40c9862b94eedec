#pragma once
// The in-game overlay: one ImGui frame per presented pair, drawn into both eye images.

#include <cstdint>

#include "overlay/gl_backend.h"

namespace sl {

class Presenter;

// Called by the frame driver once per presented pair, after both eye images are complete.
void DrawOverlay();
// Hands DrawOverlay to the frame driver (at attach).
void InstallOverlay();

// Whether the overlay's context exists (false until the first DrawOverlay).
bool IsOverlayReady();

struct EyeTargets {
  uint32_t left = 0, right = 0, post = 0;  // framebuffer names
  int width = 0, height = 0;
};
// The finished draw data into both eye framebuffers. Without flags both receive the UI as it
// is; with either flag each eye goes to the post-process framebuffer upside down, gets the UI
// there, and comes back with the same flip, so the eye images keep their orientation.
void PutOverlayIntoEyes(const OverlayGL& gl, OverlayRenderer& renderer, const ImDrawData* data,
                        const EyeTargets& eyes, bool flipImage, bool flipUI);

// DrawOverlay with the given functions and presenter (tests; DrawOverlay uses the system's).
void DrawOverlayWith(const OverlayGL& gl, Presenter& presenter, void* window);
// Destroys the context and forgets the device objects.
void ResetOverlayForTesting();

}  // namespace sl
