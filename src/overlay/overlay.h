#pragma once
// The in-game overlay: one ImGui frame per presented pair, drawn into both eye images.

#include <cstdint>

#include "overlay/gl_backend.h"
#include "present/presenter.h"

namespace sl {

// Called by the frame driver once per presented pair, after both eye images are complete.
void DrawOverlay();
// Hands DrawOverlay to the frame driver (at attach).
void InstallOverlay();

// Whether the overlay's context exists (false until the first DrawOverlay).
bool IsOverlayReady();

struct EyeTargets {
  EyeTarget left, right;  // where the presenter keeps each eye's picture
};
// The finished draw data straight into both eyes' pictures, with no copy of them: the flags
// only turn the projection. The UI is upright on the screen with FlipImageVertically alone
// and upside down with any other combination (as when each eye was flipped through the
// post-process image, drawn into and flipped back), for an eye stored either way up.
void PutOverlayIntoEyes(const OverlayGL& gl, OverlayRenderer& renderer, const ImDrawData* data,
                        const EyeTargets& eyes, bool flipImage, bool flipUI);

// DrawOverlay with the given functions and presenter (tests; DrawOverlay uses the system's).
void DrawOverlayWith(const OverlayGL& gl, Presenter& presenter, void* window);
// Destroys the context and forgets the device objects.
void ResetOverlayForTesting();

}  // namespace sl
