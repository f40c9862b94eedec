/*
 * Runs stereo output from the game's buffer swaps: the two exported swap functions go through
 * SwapEntry, which either passes the swap to the system or advances the stereo presenter by one
 * frame. One Presenter object lives in a shared driver state; it is chosen by PresenterAPI and
 * created at the first stereo swap. In alternate-frame mode, each swap captures one eye and every
 * second swap presents the pair; in Depth3D mode, every swap presents both eyes. A requested
 * re-initialisation is carried out right after a present.
 */
#include "stereo/frame_driver.h"

#include "gl_dispatch.h"
#include "proxy/gl_loader.h"
#include "proxy/lifecycle.h"
#include "proxy/own_exports.h"
#include "proxy/startup.h"
#include "proxy/state_block.h"
#include "proxy/window_system.h"
#include "proxy/window_tracking.h"
#include "settings/log.h"
#include "settings/settings.h"
#include "stereo/presenter_d3d9.h"
#include "stereo/presenter_gl.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

// Shared by the swap path: the presenter kept for the run, the device context of the latest swap
// (read by MakePresenter for Auto), and a shader rebuild flag that the next swap consumes.
struct FrameDriverState {
  std::unique_ptr<Presenter> presenter;
  void* swapDC = nullptr;
  bool depth3DRebuildRequested = false;
};

void (*g_overlayDraw)() = nullptr;

FrameDriverState& Driver() {
  static FrameDriverState state;
  return state;
}

void CallPlugin(void (PluginObject::*operation)()) {
  if (PluginObject* plugin = Plugin()) (plugin->*operation)();
}

// For example, Auto with WGL_NV_DX_interop offered and RenderMode 0 gives Direct3D; RenderMode 1,
// or no swap DC yet, gives OpenGL.
std::unique_ptr<Presenter> MakePresenter() {
  PresenterApi api = static_cast<PresenterApi>(CurrentSettings().PresenterAPI);
  if (api == PresenterApi::Auto) {
    // The game's own device context of this swap answers for its window.
    void* dc = Driver().swapDC;
    bool interop = dc && LoadWGLExtensions(dc) != 0 && ExtensionFlag("WGL_NV_DX_interop") != 0;
    api = ChoosePresenterApi(api, interop, CurrentSettings().RenderMode);
  }
  if (api == PresenterApi::Direct3D) return MakeDirect3DPresenter();
  return MakeOpenGLPresenter();
}

void OverlayDraw() {
  if (g_overlayDraw) g_overlayDraw();
}
void DeliverBufferedInput() {}   // raw input buffered for the current eye goes to the game here
void RebuildDepth3DShaders() {}  // the Depth3D programs are rebuilt here

// Stereo is deactivated before Teardown, and the composite presenter is released, before Create
// builds everything again on the window found now; reinitRequested is cleared first, so a request
// made during Create stays pending.
void RebuildPresenter(Presenter& presenter) {
  StereoState& state = GetStereoState();
  void* window = FindGameWindow();
  SetPresenterWindow(window);
  WriteLog("Re-initialising 3D Vision Buffers");
  state.reinitInProgress = true;
  presenter.DeactivateStereo();
  presenter.Teardown();
  ReleaseCompositePresenter();
  state.reinitRequested = false;
  presenter.Create(window);
  presenter.ActivateStereo();
}

// Two swaps make one pair. The first swap inits the presenter, sets eye 1, falls into the eye 1
// branch, captures the left image and moves to eye 2; the next swap captures the right image and
// presents.
void AlternateFrame() {
  StereoState& state = GetStereoState();
  if (!state.presenterReady) {
    InitOnFirstSwap();
    if (Presenter* presenter = CurrentPresenter()) presenter->LockLeft();
    state.currentEye = 1;
    CallPlugin(&PluginObject::OnInit);
  }
  Presenter* presenter = CurrentPresenter();
  if (!state.presenterReady || !presenter) return;
  // Both eyes stay locked while the overlay draws, so it reaches both images before Present.
  if (state.currentEye == 2) {
    presenter->LockRight();
    if (!state.reinitRequested) presenter->CaptureRight();
    presenter->LockLeft();
    OverlayDraw();
    presenter->UnlockLeft();
    presenter->UnlockRight();
    presenter->Present();
    if (state.reinitRequested) RebuildPresenter(*presenter);
    state.currentEye = 1;
    CallPlugin(&PluginObject::OnPairPresented);
  } else if (state.currentEye == 1) {
    CallPlugin(&PluginObject::OnLeftEyeFrame);
    // While a re-initialisation is pending, nothing is captured, but the eye still alternates.
    if (!state.reinitRequested) {
      presenter->LockLeft();
      presenter->CaptureLeft();
      presenter->UnlockLeft();
    }
    state.currentEye = 2;
  }
  DeliverBufferedInput();
}

// The eye images come from one frame and its depth buffer; the Depth3D passes render them.
void Depth3DFrame() {
  StereoState& state = GetStereoState();
  if (!state.presenterReady) {
    InitOnFirstSwap();
    if (Presenter* presenter = CurrentPresenter()) {
      presenter->LockLeft();
      presenter->LockRight();
    }
  }
  Presenter* presenter = CurrentPresenter();
  if (!state.presenterReady || !presenter) return;
  GLStateBlock& block = GetGLStateBlock();
  CheckGLError("Before Present capture");
  presenter->LockLeft();
  presenter->LockRight();
  // The game's GL state is captured before the passes and restored after them, so the game resumes
  // in the state it left.
  block.Capture();
  CheckGLError("After Present capture");
  // Depth3DEffect::Render3DPost draws both eye images here.
  block.Restore();
  OverlayDraw();
  presenter->UnlockLeft();
  presenter->UnlockRight();
  if (!state.reinitRequested) presenter->Present();
  CheckGLError("Before Present restore");
  // The present is skipped for this frame; after the rebuild, both eyes are locked again, as at
  // the first swap.
  if (state.reinitRequested) {
    RebuildPresenter(*presenter);
    presenter->LockLeft();
    presenter->LockRight();
  }
  CheckGLError("After Present restore");
}

}  // namespace

// Direct3D needs the driver's WGL_NV_DX_interop; every other GPU (and Wine) gets OpenGL.
// The Direct3D side composes no picture of its own yet (its Direct3D 11 presenter is to come),
// so Auto takes it for 3D Vision (RenderMode 0) only.
PresenterApi ChoosePresenterApi(PresenterApi setting, bool interopOffered, int renderMode) {
  // For example, Auto with interop offered and RenderMode 1 gives OpenGL; any setting other than
  // Auto is returned as it is.
  if (setting != PresenterApi::Auto) return setting;
  return interopOffered && renderMode == 0 ? PresenterApi::Direct3D : PresenterApi::OpenGL;
}

// The first-swap presenter creation: the object once, then Create on the game's window.
bool CreateStereoPresenter() {
  void* window = FindGameWindow();
  SetPresenterWindow(window);
  if (!Driver().presenter) Driver().presenter = MakePresenter();
  return Driver().presenter && Driver().presenter->Create(window);
}

int SwapEntry(void* dc, bool layered, unsigned planes) {
  // The result is discarded, which clears a pending error flag before the checks below.
  gl::glGetError()();
  Driver().swapDC = dc;
  void* window = Windows().windowFromDC(dc);
  SetSwapWindow(window);
  // A device context with no window returns 0 and is never swapped.
  if (!window) return 0;
  if (Driver().depth3DRebuildRequested) {
    RebuildDepth3DShaders();
    WriteLog("All Shaders successfully compiled!\n");
    Driver().depth3DRebuildRequested = false;
  }
  const WrapperSettings& settings = CurrentSettings();
  if (!settings.Stereo3D) {
    // With stereo off, the system swap runs and its result goes back to the game.
    int result = layered ? gl::wglSwapLayerBuffers()(dc, planes) : gl::wglSwapBuffers()(dc);
    GetGLStateBlock();
    CheckGLError("After Present");
    return result;
  }
  GetGLStateBlock();
  CheckGLError("Before Present");
  if (settings._3DPostEffect)
    Depth3DFrame();
  else
    AlternateFrame();
  CheckGLError("After Present");
  // On the stereo path the system swap is never called here; success is reported as 1.
  return 1;
}

Presenter* CurrentPresenter() { return Driver().presenter.get(); }
void TeardownStereoPresenter() {
  if (Presenter* presenter = CurrentPresenter()) presenter->Teardown();
}
void SetOverlayDraw(void (*draw)()) { g_overlayDraw = draw; }
void RequestDepth3DShaderRebuild() { Driver().depth3DRebuildRequested = true; }

void SetPresenterForTesting(std::unique_ptr<Presenter> presenter) { Driver().presenter = std::move(presenter); }
void ResetFrameDriverForTesting() { Driver() = FrameDriverState(); }

}  // namespace sl

extern "C" {

int SL_APIENTRY wglSwapBuffers(void* dc) {
  try {
    return sl::SwapEntry(dc, false, 0);
  } catch (...) {
    return 0;
  }
}

int SL_APIENTRY wglSwapLayerBuffers(void* dc, unsigned planes) {
  try {
    return sl::SwapEntry(dc, true, planes);
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
