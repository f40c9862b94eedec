#pragma once
// The frame driver: the body of the two exported swap functions, where stereo output advances.

#include <memory>

#include "stereo/presenter.h"

namespace sl {

// wglSwapBuffers (layered false) and wglSwapLayerBuffers (layered true, with its plane mask).
int SwapEntry(void* dc, bool layered, unsigned planes);

// The presenter PresenterAPI asks for, given whether the driver offers WGL_NV_DX_interop.
PresenterApi ChoosePresenterApi(PresenterApi setting, bool interopOffered, int renderMode);

// The presenter object, created at the first stereo swap and kept for the run (null before).
Presenter* CurrentPresenter();

// After the game made a context current on `dc`: a window that can never be swapped is
// reported once while stereo is on and not started.
void NoteMakeCurrent(void* dc);

// The overlay's draw into both eye images, called once per presented pair (none: nothing drawn).
void SetOverlayDraw(void (*draw)());

// Set by the Depth3D shader editor after it saved edited shader files.
void RequestDepth3DShaderRebuild();

// Tests hand in the presenter the frame driver will use, instead of the one PresenterAPI picks.
void SetPresenterForTesting(std::unique_ptr<Presenter> presenter);
void ResetFrameDriverForTesting();

}  // namespace sl
