// The creation steps both presenters run the same way, under the StereoState lock.
#include <mutex>

#include "present/presenter.h"
#include "settings/log.h"
#include "settings/render_modes.h"
#include "settings/settings.h"
#include "stereo/stereo_state.h"
#include "stereo/window_system.h"

namespace sl {

EyeTarget Presenter::OverlayTarget(int eye) const {
  const StereoState& state = GetStereoState();
  EyeTarget target;
  target.framebuffer = eye == 0 ? LeftFramebuffer() : RightFramebuffer();
  target.width = static_cast<int32_t>(state.renderWidth);
  target.height = static_cast<int32_t>(state.renderHeight);
  return target;
}

bool TakeWindowSize(void* window, uint32_t& width, uint32_t& height) {
  std::lock_guard<std::recursive_mutex> guard(StereoStateLock());
  StereoState& state = GetStereoState();
  const WrapperSettings* settings = GlobalSettings();
  if (settings && Is3DVision(settings->RenderMode)) {
    // 3D Vision shows the pair full screen; the composite modes keep what window tracking found.
    state.fullScreen = !settings->ForceWindowModeSupport;
  }

  uint32_t w = 0, h = 0;
  if (!Windows().clientSize(window, &w, &h) || w == 0 || h == 0) {
    WriteLog("Invalid Window Information... Abort");
    return false;
  }
  width = w;
  height = h;
  state.renderWidth = w;
  state.renderHeight = h;
  state.aspectRatio = static_cast<float>(w) / static_cast<float>(h);
  WriteLog("Window size: %u, %u", w, h);
  return true;
}

void TakeStereoValues() {
  std::lock_guard<std::recursive_mutex> guard(StereoStateLock());
  StereoState& state = GetStereoState();
  // A failed read leaves the previous value in place.
  ReadSeparation(state.separation);
  ReadConvergence(state.convergence);
  ReadEyeSeparation(state.eyeSeparation);

  const WrapperSettings* settings = GlobalSettings();
  if (settings && state.convergence != settings->Convergence) {
    // The setting wins over what the driver remembered from an earlier session.
    state.convergence = settings->Convergence;
    WriteConvergence(state.convergence);
  }
  state.eyeSeparation = state.eyeSeparation * state.separation / 100.0f;
  if (settings && settings->DepthMultiplicationFactor > 0.0f)
    state.eyeSeparation *= settings->DepthMultiplicationFactor;
  state.savedConvergence = state.convergence;
  state.savedSeparation = state.separation;
}

void AnnounceReady() {
  GetStereoState().presenterReady = true;
  WriteLog("---");
  WriteLog("Stereoloom successfully initialized");
  WriteLog("---");
  WriteLog("Starting Rendering:");
  WriteLog("---");
}

}  // namespace sl
