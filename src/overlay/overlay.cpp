#include "overlay/overlay.h"

#include <memory>

#include <imgui.h>

#include "controls/hotkeys.h"
#include "frame/frame_driver.h"
#include "gl/gl_constants.h"
#include "gl/state_block.h"
#include "overlay/info_windows.h"
#include "overlay/overlay_frame.h"
#include "overlay/overlay_input.h"
#include "overlay/overlay_state.h"
#include "overlay/tool_windows.h"
#include "overlay/win32_backend.h"
#include "present/presenter.h"
#include "settings/log.h"
#include "settings/render_modes.h"
#include "settings/settings.h"
#include "stereo/stereo_state.h"
#include "stereo/window_tracking.h"

namespace sl {
namespace {


struct OverlayCore {
  ImGuiContext* context = nullptr;
  bool overlayReady = false;
  const OverlayGL* gl = nullptr;  // of the renderer
  std::unique_ptr<OverlayRenderer> renderer;
  OverlayGL systemGL;
  bool systemTried = false;
  void* systemContext = nullptr;  // the context systemGL was loaded in
  bool systemLoaded = false;
};

OverlayCore& Core() {
  static OverlayCore core;
  return core;
}

OverlayRenderer* g_logoRenderer = nullptr;
unsigned MakeLogo() { return g_logoRenderer ? g_logoRenderer->MakeLogoTexture() : 0; }

void DestroyContext() {
  OverlayCore& c = Core();
  if (c.renderer) c.renderer->Shutdown();
  c.renderer.reset();
  g_logoRenderer = nullptr;
  if (c.context) ImGui::DestroyContext(c.context);
  c.context = nullptr;
  c.overlayReady = false;
}

void CreateContext(const OverlayGL& gl, const WrapperSettings& settings) {
  OverlayCore& c = Core();
  IMGUI_CHECKVERSION();
  DestroyContext();
  c.context = ImGui::CreateContext();
  ImGui::SetCurrentContext(c.context);
  ImGuiIO& io = ImGui::GetIO();
  if (!Is3DVision(settings.RenderMode)) io.FontGlobalScale = 1.2f;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableSetMousePos;
  c.gl = &gl;
  c.renderer = std::make_unique<OverlayRenderer>(gl);
  c.renderer->Init("#version 150");
  g_logoRenderer = c.renderer.get();
  SetLogoTextureMaker(&MakeLogo);
  ImGui::StyleColorsDark();
  // The new context has an empty key map: the window set-up runs again for it.
  ForgetOverlayWin32Window();
  c.overlayReady = true;
}

}  // namespace

void PutOverlayIntoEyes(const OverlayGL& gl, OverlayRenderer& renderer, const ImDrawData* data,
                        const EyeTargets& eyes, bool flipImage, bool flipUI) {
  // Every window hidden: the eye images stay as they are.
  if (!data || data->TotalVtxCount == 0) return;
  const bool uprightOnScreen = flipImage && !flipUI;
  for (const EyeTarget& eye : {eyes.left, eyes.right}) {
    gl.glBindFramebuffer(GL_FRAMEBUFFER, eye.framebuffer);
    // A picture stored upside down gets the UI upside down to show it upright.
    renderer.RenderDrawData(data, uprightOnScreen == eye.upsideDown, UIRect{eye.x, eye.y, eye.width, eye.height});
  }
}

void DrawOverlayWith(const OverlayGL& gl, Presenter& presenter, void* window) {
  OverlayCore& c = Core();
  const WrapperSettings& settings = CurrentSettings();
  StereoState& state = GetStereoState();
  GLStateBlock& block = GetGLStateBlock();
  if (!c.overlayReady || state.reinitRequested || c.gl != &gl) CreateContext(gl, settings);
  ImGui::SetCurrentContext(c.context);
  BindOverlayInput();
  OverlayWin32Init(window);
  OverlayState& overlay = GetOverlayState();
  ImGuiIO& io = ImGui::GetIO();
  io.MouseDrawCursor = overlay.overlayVisible;
  if (!c.renderer->NewFrame(settings.RenderMode)) return;
  if (!OverlayWin32NewFrame()) return;

  block.Capture();
  int readFramebuffer = 0;
  gl.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  ImGui::NewFrame();
  DrawOverlayWindows(overlay, settings);
  // ImGui 1.86 finishes a frame once; both eyes get the same draw data.
  ImGui::Render();
  EyeTargets eyes;
  eyes.left = presenter.OverlayTarget(0);
  eyes.right = presenter.OverlayTarget(1);
  PutOverlayIntoEyes(gl, *c.renderer, ImGui::GetDrawData(), eyes, settings.FlipImageVertically,
                     settings.FlipUIVertically);
  if (OverlayInput* input = GetOverlayInput()) input->NewFrame();
  block.Restore();
  gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<unsigned>(readFramebuffer));
}

void DrawOverlay() {
  Presenter* presenter = CurrentPresenter();
  if (!presenter) return;
  OverlayCore& c = Core();
  // Functions are per context: look them up again (once) when the game changed its context.
  void* current = gl::wglGetCurrentContext()();
  if (!c.systemTried || current != c.systemContext) {
    c.systemTried = true;
    c.systemContext = current;
    c.systemLoaded = LoadOverlayGL(c.systemGL);
    if (!c.systemLoaded) WriteLog("Overlay not supported by this context");
  }
  if (!c.systemLoaded) return;
  DrawOverlayWith(c.systemGL, *presenter, GetPresenterWindow());
}

void InstallOverlay() {
  SetOverlayDraw(&DrawOverlay);
  // F10 comes from the developer keyboard thread and takes the game window's input with the
  // menu; F12 and HOME flip their switches there too.
  HotkeyHooksTable().toggleOverlay = &ToggleOverlayAndInput;
}

bool IsOverlayReady() { return Core().overlayReady; }

void ResetOverlayForTesting() {
  DestroyContext();
  Core().gl = nullptr;
  SetLogoTextureMaker(nullptr);
}

}  // namespace sl
