#include "frame/frame_driver.h"

#include "depth3d/depth3d_effect.h"
#include "gl/gl_errors.h"
#include "gl/gl_loader.h"
#include "gl/state_block.h"
#include "gl_dispatch.h"
#include "hooks/input.h"
#include "present/presenter_d3d9.h"
#include "present/presenter_gl.h"
#include "settings/log.h"
#include "settings/render_modes.h"
#include "settings/settings.h"
#include "shaders/frame_analysis.h"
#include "shaders/uniforms.h"
#include "stereo/stereo_state.h"
#include "stereo/window_system.h"
#include "stereo/window_tracking.h"

namespace sl {
namespace {

struct FrameDriverState {
  std::unique_ptr<Presenter> presenter;
  void* swapDC = nullptr;
  bool layered = false;
  unsigned planes = 0;
  bool depth3DRebuildRequested = false;
  // What the presenter was built for: the context current then and the window's client size.
  void* builtContext = nullptr;
  uint32_t builtWidth = 0, builtHeight = 0;
  bool singleBufferedLogged = false;
};

void (*g_overlayDraw)() = nullptr;

FrameDriverState& Driver() {
  static FrameDriverState state;
  return state;
}

void CallPlugin(void (PluginObject::*operation)()) {
  PluginObject* (*plugin)() = FrameHooksTable().plugin;
  if (PluginObject* object = plugin ? plugin() : nullptr) (object->*operation)();
}

void InitOnFirstSwap() {
  if (void (*init)() = FrameHooksTable().initOnFirstSwap) init();
}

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
void DeliverBufferedInput() { RepostQueuedMouseInput(); }  // held raw mouse input, at input-eye frames

// A presenter made (or made again) with a size: the Depth3D targets follow it.
void StartDepth3D() {
  const StereoState& state = GetStereoState();
  if (!CurrentSettings()._3DPostEffect || !state.presenterReady || state.renderWidth == 0 || state.renderHeight == 0)
    return;
  Depth3DEffect& effect = GetDepth3DEffect();
  effect.TakeRenderSize();
  effect.Init();
}

// The game's frame as it is, through the system swap: 2D, but never nothing.
int SystemSwap() {
  FrameDriverState& d = Driver();
  return d.layered ? gl::wglSwapLayerBuffers()(d.swapDC, d.planes) : gl::wglSwapBuffers()(d.swapDC);
}

void* CurrentContext() {
  auto current = gl::wglGetCurrentContext();
  return current ? current() : nullptr;
}

// After a successful creation: what a later swap compares with to see that the game resized
// its window or replaced its context.
void RememberTarget(void* window) {
  FrameDriverState& d = Driver();
  d.builtContext = CurrentContext();
  MarkOtherWindowContext(d.builtContext, false);
  d.builtWidth = d.builtHeight = 0;
  Windows().clientSize(window, &d.builtWidth, &d.builtHeight);
}

// A swap belongs to the game window when it is that window or a child the game draws into.
bool BelongsTo(void* swapWindow, void* gameWindow) {
  return swapWindow == gameWindow || (gameWindow && Windows().rootWindow(swapWindow) == gameWindow);
}

void RebuildPresenter(Presenter& presenter) {
  StereoState& state = GetStereoState();
  void* window = FindGameWindow();
  SetPresenterWindow(window);
  WriteLog("Re-initialising 3D Vision Buffers");
  state.reinitInProgress = true;
  presenter.DeactivateStereo();
  // The composite presenter's Direct3D 9 textures outlive the Direct3D 9 presenter's teardown;
  // it holds d3d9.dll for them until ReleaseCompositePresenter has released them.
  presenter.Teardown();
  ReleaseCompositePresenter();
  state.reinitRequested = false;
  if (presenter.Create(window)) RememberTarget(window);
  presenter.ActivateStereo();
  StartDepth3D();  // its targets follow the new size and context
}

// Right after the presenter was built, or why it must be built again now.
enum class Target { kSame, kGone, kResized, kNewContext, kHidden, kOtherWindow };

Target CheckTarget(void* swapWindow) {
  const FrameDriverState& d = Driver();
  void* presenterWindow = GetPresenterWindow();
  uint32_t width = 0, height = 0;
  if (!Windows().clientSize(presenterWindow, &width, &height)) return Target::kGone;
  if (!BelongsTo(swapWindow, presenterWindow)) return Target::kOtherWindow;
  if (width == 0 || height == 0) return Target::kHidden;  // minimised: nothing to show
  if (width != d.builtWidth || height != d.builtHeight) return Target::kResized;
  if (CurrentContext() != d.builtContext) return Target::kNewContext;
  return Target::kSame;
}

// The game replaced or resized its window, or made a new context for it: the presenter's
// images and objects no longer fit, so it is built again in the context current now. This
// swap shows the game's own frame (before the teardown, whose last present may swap again);
// the next frame is a left eye.
void RebuildNow(Target why) {
  WriteLog(why == Target::kNewContext ? "New OpenGL context; Regenerating the context !"
                                      : "Resize Triggered; Regenerating the context !");
  WriteLog("---");
  SystemSwap();
  RebuildPresenter(*CurrentPresenter());
  GetStereoState().currentEye = 1;
}

// A single-buffered window is never swapped (the game ends its frames with glFlush), so
// stereo cannot start on it: say so once.
bool SingleBuffered(void* dc) {
  if (!dc || Windows().doubleBuffered(dc)) return false;
  if (!Driver().singleBufferedLogged) {
    WriteLog("The game's window has no back buffer (single-buffered pixel format): stereo cannot start, "
             "running in 2D");
    Driver().singleBufferedLogged = true;
  }
  return true;
}

void AlternateFrame() {
  StereoState& state = GetStereoState();
  if (!state.presenterReady) {
    InitOnFirstSwap();
    if (Presenter* presenter = CurrentPresenter()) presenter->LockLeft();
    state.currentEye = 1;
    CallPlugin(&PluginObject::OnInit);
  }
  Presenter* presenter = CurrentPresenter();
  if (!state.presenterReady || !presenter) {
    SystemSwap();
    return;
  }
  FrameAnalysisAtEyeEnd(state.currentEye);  // the eye's frame is still in the back buffer
  if (state.currentEye == 2) {
    presenter->LockRight();
    if (!state.reinitRequested) presenter->CaptureRight();
    presenter->LockLeft();
    OverlayDraw();
    presenter->UnlockLeft();
    presenter->UnlockRight();
    if (presenter->CanPresent())
      presenter->Present();
    else
      SystemSwap();
    if (state.reinitRequested) RebuildPresenter(*presenter);
    state.currentEye = 1;
    CallPlugin(&PluginObject::OnPairPresented);
  } else if (state.currentEye == 1) {
    CallPlugin(&PluginObject::OnLeftEyeFrame);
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
    StartDepth3D();
    if (Presenter* presenter = CurrentPresenter()) {
      presenter->LockLeft();
      presenter->LockRight();
    }
  }
  Presenter* presenter = CurrentPresenter();
  if (!state.presenterReady || !presenter) {
    SystemSwap();
    return;
  }
  GLStateBlock& block = GetGLStateBlock();
  CheckGLError("Before Present capture");
  presenter->LockLeft();
  presenter->LockRight();
  block.Capture();
  CheckGLError("After Present capture");
  GetDepth3DEffect().Render3DPost(*presenter);
  block.Restore();
  OverlayDraw();
  presenter->UnlockLeft();
  presenter->UnlockRight();
  if (!state.reinitRequested && presenter->CanPresent())
    presenter->Present();
  else if (!state.reinitRequested)
    SystemSwap();
  CheckGLError("Before Present restore");
  if (state.reinitRequested) {
    RebuildPresenter(*presenter);
    presenter->LockLeft();
    presenter->LockRight();
  }
  CheckGLError("After Present restore");
}

}  // namespace

// Direct3D needs the driver's WGL_NV_DX_interop; every other GPU (and Wine) gets OpenGL. With
// the interop Auto takes Direct3D for the modes the render-mode table says it draws (3D Vision
// itself, the rest through its Direct3D 11 composite presenter).
PresenterApi ChoosePresenterApi(PresenterApi setting, bool interopOffered, int renderMode) {
  if (setting != PresenterApi::Auto) return setting;
  const RenderModeInfo* info = FindRenderMode(renderMode);
  return interopOffered && info && info->direct3D ? PresenterApi::Direct3D : PresenterApi::OpenGL;
}

// The composite presenter goes with its presenter's rebuild and with the process.
void ReleaseCompositePresenter() {
  if (Presenter* presenter = Driver().presenter.get()) presenter->ReleaseComposite();
}

// The first-swap presenter creation: the object once, then Create on the game's window. Only
// on a swap of that window: its context is the one current now.
bool CreateStereoPresenter() {
  void* window = FindGameWindow();
  if (!BelongsTo(GetSwapWindow(), window)) return false;
  SetPresenterWindow(window);
  if (!Driver().presenter) Driver().presenter = MakePresenter();
  if (!Driver().presenter || !Driver().presenter->Create(window)) return false;
  RememberTarget(window);
  return true;
}

// Stereo belongs to one window, the game's: swaps of any other window (a second view, a tool
// window, another context) are the game's own business and go to the system unchanged, and
// only the game window's frames alternate the eyes.
int StereoSwap(void* window) {
  StereoState& state = GetStereoState();
  if (state.presenterReady) {
    const Target target = CheckTarget(window);
    if (target == Target::kOtherWindow) {
      SetSwapWindow(GetPresenterWindow());  // window tracking's fallback stays the game window
      // Its picture is its own: one eye one frame, the other the next, would make it shake.
      if (CurrentContext() != Driver().builtContext) MarkOtherWindowContext(CurrentContext(), true);
      return SystemSwap();
    }
    if (target == Target::kHidden) return SystemSwap();
    if (target != Target::kSame) {
      RebuildNow(target);
      state.eyeGeneration.fetch_add(1, std::memory_order_relaxed);
      return 1;
    }
  } else if (!BelongsTo(window, FindGameWindow()) || SingleBuffered(Driver().swapDC)) {
    return SystemSwap();
  }
  const WrapperSettings& settings = CurrentSettings();
  GetGLStateBlock();
  CheckGLError("Before Present");
  if (Presenter* presenter = CurrentPresenter()) presenter->SetSwapDeviceContext(Driver().swapDC);
  if (settings._3DPostEffect)
    Depth3DFrame();
  else
    AlternateFrame();
  SyncLegacyProjection();
  state.eyeGeneration.fetch_add(1, std::memory_order_relaxed);
  CheckGLError("After Present");
  return 1;
}

int SwapEntry(void* dc, bool layered, unsigned planes) {
  gl::glGetError()();
  Driver().swapDC = dc;
  Driver().layered = layered;
  Driver().planes = planes;
  void* window = Windows().windowFromDC(dc);
  SetSwapWindow(window);
  if (!window) return 0;
  if (Driver().depth3DRebuildRequested) {
    // Logs "All Shaders successfully compiled!" only when every program built, else which failed.
    if (IsDepth3DInitialised()) GetDepth3DEffect().CreateAllShaders();
    Driver().depth3DRebuildRequested = false;
  }
  const WrapperSettings& settings = CurrentSettings();
  if (!settings.Stereo3D) {
    int result = layered ? gl::wglSwapLayerBuffers()(dc, planes) : gl::wglSwapBuffers()(dc);
    GetGLStateBlock();
    CheckGLError("After Present");
    return result;
  }
  return StereoSwap(window);
}

FrameHooks& FrameHooksTable() {
  static FrameHooks hooks;
  return hooks;
}

Presenter* CurrentPresenter() { return Driver().presenter.get(); }
void TeardownStereoPresenter() {
  if (Presenter* presenter = CurrentPresenter()) presenter->Teardown();
}
void SetOverlayDraw(void (*draw)()) { g_overlayDraw = draw; }
void RequestDepth3DShaderRebuild() { Driver().depth3DRebuildRequested = true; }

void SetPresenterForTesting(std::unique_ptr<Presenter> presenter) { Driver().presenter = std::move(presenter); }
void ResetFrameDriverForTesting() { Driver() = FrameDriverState(); }

void NoteMakeCurrent(void* dc) {
  const WrapperSettings* settings = GlobalSettings();
  if (settings && settings->Stereo3D && !IsPresenterReady()) SingleBuffered(dc);
}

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

int SL_APIENTRY wglMakeCurrent(void* dc, void* context) {
  int result = sl::gl::wglMakeCurrent()(dc, context);
  try {
    if (result && dc && context) sl::NoteMakeCurrent(dc);
  } catch (...) {
  }
  return result;
}

}  // extern "C"
