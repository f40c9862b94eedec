// The exports that do more than forward (the draw calls and glMatrixMode live with the
// stereo uniforms, the swaps with the frame driver). Written without Windows or GL headers so the same
// definitions are tested natively against a recording fake of the system functions.
#include "proxy/own_exports.h"
#include "gl_dispatch.h"
#include "hooks/input.h"
#include "overlay/splash.h"
#include "proxy/interception.h"
#include "settings/settings.h"

namespace {
bool ScissorDisabled() {
  const sl::WrapperSettings* settings = sl::GlobalSettings();
  return settings && settings->DisableScissorClipping;
}
}  // namespace

extern "C" {

void SL_APIENTRY glScissor(int x, int y, int width, int height) {
  if (ScissorDisabled()) return;
  sl::gl::glScissor()(x, y, width, height);
}

void* SL_APIENTRY wglGetProcAddress(const char* name) {
  try {
    if (name) {
      if (void* replacement = sl::InterceptedProcAddress(name)) return replacement;
    }
    sl::InstallRawInputHooks();
    sl::ShowSplashScreenOnce();
    return sl::gl::wglGetProcAddress()(name);
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
