#pragma once
// The frame driver: the body of the two exported swap functions, where stereo output advances.

#include <memory>

#include "frame/plugin.h"
#include "gl/entry_table.h"  // SL_APIENTRY
#include "present/presenter.h"

namespace sl {

// What the proxy's start-up hands the frame driver (null: nothing to call).
struct FrameHooks {
  // The start-up steps of the first stereo swap, run at every swap until a presenter is ready.
  void (*initOnFirstSwap)() = nullptr;
  // The outside plug-in's object, or null without one.
  PluginObject* (*plugin)() = nullptr;
};
FrameHooks& FrameHooksTable();

// wglSwapBuffers (layered false) and wglSwapLayerBuffers (layered true, with its plane mask).
int SwapEntry(void* dc, bool layered, unsigned planes);

// The presenter PresenterAPI asks for, given whether the driver offers WGL_NV_DX_interop.
PresenterApi ChoosePresenterApi(PresenterApi setting, bool interopOffered, int renderMode);

// The presenter object, created at the first stereo swap and kept for the run (null before).
Presenter* CurrentPresenter();

// The first-swap presenter creation on the game's window; true when ready.
bool CreateStereoPresenter();
// Acts only while a rebuild is in progress.
void TeardownStereoPresenter();
// The composite presenter goes with its presenter's rebuild and with the process.
void ReleaseCompositePresenter();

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

// The swap exports and wglMakeCurrent, whose behaviour is the frame driver's.
extern "C" {
int SL_APIENTRY wglSwapBuffers(void* dc);
int SL_APIENTRY wglSwapLayerBuffers(void* dc, unsigned planes);
int SL_APIENTRY wglMakeCurrent(void* dc, void* context);
}
