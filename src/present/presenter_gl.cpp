// Every GL call goes through the dispatch (gl_dispatch.h) to the system functions,
// never to this library's replacements, so the presenter's own work is not seen as the game's.
#include "present/presenter_gl.h"

#include <cstring>
#include <mutex>
#include <string>

#include "gl/gl_constants.h"
#include "gl/gl_errors.h"
#include "gl/state_block.h"
#include "gl_dispatch.h"
#include "hooks/input.h"
#include "present/headset.h"
#include "present/presenter_gl_functions.h"
#include "present/presenter_gl_shaders.h"
#include "present/presenter_gl_timing.h"
#include "settings/log.h"
#include "settings/render_modes.h"
#include "settings/settings.h"
#include "stereo/layout.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

using namespace present_gl;

// The fixed-function client arrays besides the texture coordinates.
constexpr unsigned kClientArrays[] = {GL_VERTEX_ARRAY,    GL_NORMAL_ARRAY,       GL_COLOR_ARRAY,
                                      GL_INDEX_ARRAY,     GL_EDGE_FLAG_ARRAY,    GL_FOG_COORD_ARRAY,
                                      GL_SECONDARY_COLOR_ARRAY};

// The render modes whose pair goes to a display module (VR, SpatialLabs).
bool NeedsDisplayModule(int renderMode) {
  const RenderModeInfo* info = FindRenderMode(renderMode);
  return info && info->displayModule;
}

// How a pair reaches the window. Each eye's pixels are copied once into where the output needs
// them, and the output is written once:
enum class Route {
  // Both eyes captured at full size, upside down, and drawn into the window by a program over
  // the whole picture: anaglyph (every pixel of both eyes), a multisampled window (a blit into
  // it must not scale, flip or change format), the modes without a layout of their own, and
  // Depth3D in all but side-by-side and top-bottom (its passes render full-size eye images).
  kComposed,
  // Side-by-side and top-bottom: each eye blitted, upright and filtered down, straight to its
  // place in the output image (or made there by the Depth3D passes), which is blitted into the
  // window.
  kPlaced,
  // Interleaved: the left eye captured at full size; the right one stays in the window as the
  // game drew it, and the left eye's lines are drawn over it.
  kLeftLinesOverRight,
  // Quad-buffered 3D Vision: the left eye captured at full size; the right one is blitted from
  // the game's back buffer into the right back buffer, the left image into the left one.
  kQuadBuffer,
};

// A capture blits between framebuffers with the scissor test off: the game's bindings and
// scissor test come back when the capture ends.
class CaptureScope {
 public:
  explicit CaptureScope(const Functions& gl) : gl_(gl) {
    gl::glGetIntegerv()(GL_READ_FRAMEBUFFER_BINDING, &read_);
    gl::glGetIntegerv()(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
    // The blit obeys the scissor test: a game that leaves it on would be captured in part.
    scissor_ = gl::glIsEnabled()(GL_SCISSOR_TEST) != 0;
    if (scissor_) gl::glDisable()(GL_SCISSOR_TEST);
  }
  ~CaptureScope() {
    gl_.bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<unsigned>(read_));
    gl_.bindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<unsigned>(draw_));
    if (scissor_) gl::glEnable()(GL_SCISSOR_TEST);
  }
  CaptureScope(const CaptureScope&) = delete;
  CaptureScope& operator=(const CaptureScope&) = delete;

 private:
  const Functions& gl_;
  int read_ = 0, draw_ = 0;
  bool scissor_ = false;
};

class OpenGLPresenter final : public Presenter {
 public:
  bool Create(void* window) override;
  void Teardown() override;
  // The images are OpenGL's own: nothing to hand over between APIs.
  void LockLeft() override {}
  void LockRight() override {}
  void UnlockLeft() override {}
  void UnlockRight() override {}
  void CaptureLeft() override {
    if (!IsPresenterReady() || !InOwnContext()) return;
    SL_STEP_BEGIN();
    GetGLStateBlock();
    CaptureEye(0);
    SL_STEP_END(kCaptureLeft);
  }
  bool CanPresent() const override {
    const StereoState& state = GetStereoState();
    return (state.presenterReady || state.reinitInProgress) && programs_[kPlainProgram] && InOwnContext();
  }
  void SetSwapDeviceContext(void* dc) override { swapDC_ = dc; }
  void CaptureRight() override {
    if (!IsPresenterReady() || !InOwnContext()) return;
    SL_STEP_BEGIN();
    CaptureEye(1);
    SL_STEP_END(kCaptureRight);
  }
  void Present() override;
  uint32_t LeftFramebuffer() const override { return leftFramebuffer_; }
  uint32_t RightFramebuffer() const override { return rightFramebuffer_; }
  uint32_t PostFramebuffer() const override { return postFramebuffer_; }
  EyeTarget OverlayTarget(int eye) const override;
  EyeTarget EyeImageTarget(int eye) const override {
    return RouteNow() == Route::kPlaced ? PlaceOf(eye) : Presenter::OverlayTarget(eye);
  }
  void SetEyesMadeInPlace(bool possible) override { eyesMadeInPlace_ = possible; }

 private:
  unsigned MakeTexture(unsigned internalFormat, unsigned format, unsigned type, unsigned filter,
                       const char* what);
  unsigned MakeFramebuffer(unsigned colour, const char* eye);
  bool BuildPrograms();
  unsigned Link(const GlslDialect& dialect, const char* vertexBody, const char* fragmentBody);
  unsigned Compile(unsigned type, const char* head, const char* body);
  Route RouteNow() const;
  CompositeLayout LayoutNow(int mode) const;
  // The window's rectangle of an eye in the side-by-side and top-bottom layouts, from the bottom.
  EyeTarget PlaceOf(int eye) const;
  void CaptureEye(int eye);
  void Capture(unsigned framebuffer);
  void CaptureInPlace(int eye);
  void Compose(int mode, const CompositeLayout& layout);
  void BlitPlaced();
  void DrawLeftLines(const CompositeLayout& layout);
  void BlitQuadBuffered();
  void BlitLeftImage();
  ProgramKind KindFor(int mode, const CompositeLayout& layout) const;
  void Draw(ProgramKind kind, unsigned first, unsigned second, const CompositeLayout& layout,
            const LayoutRect& viewport);
  void Release(bool log);
  void MakeResolveTarget();
  void HonourVsync();
  void DisableClientArrays();
  void SaveGameState();
  // The presenter's objects live in the context current at Create. A game that replaces its
  // window and context leaves them behind: until the rebuild, their names may be the game's
  // new objects, so nothing may touch them.
  bool InOwnContext() const { return gl::wglGetCurrentContext()() == context_; }

  Functions gl_{};
  unsigned leftTexture_ = 0, rightTexture_ = 0, depthTexture_ = 0;
  unsigned leftFramebuffer_ = 0, rightFramebuffer_ = 0;
  // The output image of the side-by-side and top-bottom layouts: both eyes in their places,
  // upright, at the window's size.
  unsigned postTexture_ = 0, postFramebuffer_ = 0;
  unsigned programs_[kProgramKinds] = {};
  unsigned vertexArray_ = 0;
  // Per program: "rule" (interleave, lines) and "area" (all but the plain one); -1 where none.
  int ruleLocations_[kProgramKinds] = {-1, -1, -1, -1};
  int areaLocations_[kProgramKinds] = {-1, -1, -1, -1};
  int rowLocations_[6] = {-1, -1, -1, -1, -1, -1};  // of the anaglyph program
  uint32_t width_ = 0, height_ = 0;
  bool quadBuffered_ = false;
  bool eyesMadeInPlace_ = true;  // the Depth3D passes can fill an eye's place in the output
  bool coreProfile_ = false;
  GLStateSubset saved_;  // what Present changes of the game's state
  void* context_ = nullptr;
  void* swapDC_ = nullptr;  // the device context the game swaps
  // A multisampled window is resolved into this single-sampled image before the flip: a
  // flipped blit straight out of a multisampled framebuffer is an error.
  unsigned resolveTexture_ = 0, resolveFramebuffer_ = 0;
  // The OpenXR virtual screen's headset, and whether it showed the last pair: the next pair is
  // then captured for it (both eyes at full size), else laid out side by side for the window.
  std::unique_ptr<Headset> headset_;
  bool headsetShowing_ = false;
};

unsigned OpenGLPresenter::MakeTexture(unsigned internalFormat, unsigned format, unsigned type,
                                      unsigned filter, const char* what) {
  unsigned name = 0;
  gl::glGetError()();
  gl::glGenTextures()(1, &name);
  if (gl::glGetError()() != 0 || name == 0) {
    WriteLog("Failed to create OpenGL %s", what);
    return name;
  }
  gl::glBindTexture()(GL_TEXTURE_2D, name);
  gl::glTexParameteri()(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<int>(filter));
  gl::glTexParameteri()(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<int>(filter));
  gl::glTexParameteri()(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<int>(GL_CLAMP_TO_EDGE));
  gl::glTexParameteri()(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<int>(GL_CLAMP_TO_EDGE));
  gl::glTexImage2D()(GL_TEXTURE_2D, 0, static_cast<int>(internalFormat), static_cast<int>(width_),
                          static_cast<int>(height_), 0, format, type, nullptr);
  WriteLog("Created OpenGL %s", what);
  return name;
}

unsigned OpenGLPresenter::MakeFramebuffer(unsigned colour, const char* eye) {
  unsigned name = 0;
  gl_.genFramebuffers(1, &name);
  gl_.bindFramebuffer(GL_FRAMEBUFFER, name);
  gl_.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
  gl_.framebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depthTexture_, 0);
  gl_.framebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, depthTexture_, 0);
  unsigned status = gl_.checkFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    if (const char* text = FramebufferStatusText(status))
      WriteLog("Failed to create OpenGL frame buffer object (%s): %s", eye, text);
    else
      WriteLog("Failed to create OpenGL frame buffer object (%s): unknown error %u", eye, status);
  }
  return name;
}

unsigned OpenGLPresenter::Compile(unsigned type, const char* head, const char* body) {
  unsigned shader = gl_.createShader(type);
  if (!shader) return 0;
  const char* parts[] = {head, body};
  gl_.shaderSource(shader, 2, parts, nullptr);
  gl_.compileShader(shader);
  int compiled = 0;
  gl_.getShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled) return shader;
  gl_.deleteShader(shader);
  return 0;
}

unsigned OpenGLPresenter::Link(const GlslDialect& dialect, const char* vertexBody, const char* fragmentBody) {
  unsigned vertex = Compile(GL_VERTEX_SHADER, dialect.vertexHead, vertexBody);
  unsigned fragment = vertex ? Compile(GL_FRAGMENT_SHADER, dialect.fragmentHead, fragmentBody) : 0;
  unsigned program = fragment ? gl_.createProgram() : 0;
  int linked = 0;
  if (program) {
    gl_.attachShader(program, vertex);
    gl_.attachShader(program, fragment);
    gl_.linkProgram(program);
    gl_.getProgramiv(program, GL_LINK_STATUS, &linked);
    gl_.detachShader(program, vertex);
    gl_.detachShader(program, fragment);
  }
  if (vertex) gl_.deleteShader(vertex);
  if (fragment) gl_.deleteShader(fragment);
  if (linked) return program;
  if (program) gl_.deleteProgram(program);
  return 0;
}

// The plain program decides the dialect; the others use the same one. Without them the modes
// that need them show the left image.
bool OpenGLPresenter::BuildPrograms() {
  const GlslDialect* chosen = nullptr;
  for (const GlslDialect& dialect : kDialects) {
    programs_[kPlainProgram] = Link(dialect, kVertexBody, kPlainBody);
    if (programs_[kPlainProgram]) {
      WriteLog("Created OpenGL present program (GLSL %s)", dialect.name);
      chosen = &dialect;
      break;
    }
    WriteLog("Failed to create OpenGL present program (GLSL %s)", dialect.name);
  }
  if (!chosen) return false;
  for (int kind = kPlainProgram + 1; kind < kProgramKinds; ++kind) {
    programs_[kind] = Link(*chosen, kVertexBody, kFragmentBodies[kind]);
    if (!programs_[kind] && kind == kLinesProgram)
      WriteLog("Failed to create OpenGL %s program (GLSL %s): interleaving both full-size images instead",
               kProgramNames[kind], chosen->name);
    else if (!programs_[kind])
      WriteLog("Failed to create OpenGL %s program (GLSL %s): showing the left image", kProgramNames[kind],
               chosen->name);
  }
  for (unsigned program : programs_) {
    if (!program) continue;
    gl_.useProgram(program);
    gl_.uniform1i(gl_.getUniformLocation(program, "texture0"), 0);
    if (program != programs_[kPlainProgram] && program != programs_[kLinesProgram])
      gl_.uniform1i(gl_.getUniformLocation(program, "texture1"), 1);
  }
  for (int kind : {kInterleaveProgram, kLinesProgram}) {
    if (!programs_[kind]) continue;
    ruleLocations_[kind] = gl_.getUniformLocation(programs_[kind], "rule");
    areaLocations_[kind] = gl_.getUniformLocation(programs_[kind], "area");
  }
  if (unsigned anaglyph = programs_[kAnaglyphProgram]) {
    for (int row = 0; row < 6; ++row) rowLocations_[row] = gl_.getUniformLocation(anaglyph, kAnaglyphRows[row]);
    areaLocations_[kAnaglyphProgram] = gl_.getUniformLocation(anaglyph, "area");
  }
  return true;
}

bool OpenGLPresenter::Create(void* window) {
  StereoState& state = GetStereoState();
  if (state.reinitInProgress || state.presenterReady) return false;
  std::lock_guard<std::recursive_mutex> guard(StereoStateLock());

  if (!HasGLStateBlock()) GetGLStateBlock();
  WriteLog("Creating OpenGL presenter...\n");
  Release(false);

  if (!window) {
    WriteLog("Cannot retrieve window information... Abort");
    return false;
  }
  if (!TakeWindowSize(window, width_, height_)) return false;
  context_ = gl::wglGetCurrentContext()();

  if (!gl_.Load()) {
    // Without framebuffer objects and GLSL this context can never show stereo: let the game
    // run in mono instead of dropping every frame.
    WriteLog("OpenGL presenter not supported by this context. Abort");
    if (WrapperSettings* settings = GlobalSettings()) settings->Stereo3D = false;
    return true;
  }

  // The game's state around the presenter's own set-up.
  GLStateBlock game;
  game.Capture();
  int readFramebuffer = 0, unpackBuffer = 0;
  gl::glGetIntegerv()(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  gl::glGetIntegerv()(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
  // A bound unpack buffer would make the null pixels below an offset into the game's buffer.
  gl_.bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  gl_.activeTexture(GL_TEXTURE0);

  leftTexture_ = MakeTexture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR, "color texture (left)");
  rightTexture_ = MakeTexture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR, "color texture (right)");
  depthTexture_ = MakeTexture(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, GL_NEAREST,
                              "depth/stencil texture");
  leftFramebuffer_ = MakeFramebuffer(leftTexture_, "left");
  rightFramebuffer_ = MakeFramebuffer(rightTexture_, "right");
  postTexture_ = MakeTexture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR, "color texture (postProcess)");
  postFramebuffer_ = MakeFramebuffer(postTexture_, "postProcess");
  gl_.bindFramebuffer(GL_FRAMEBUFFER, 0);
  WriteLog("Created OpenGL frame buffer objects");
  int samples = 0;
  gl::glGetIntegerv()(GL_SAMPLES, &samples);  // of the window's framebuffer, bound now
  if (samples > 0) MakeResolveTarget();

  bool programBuilt = BuildPrograms();
  if (gl_.genVertexArrays && gl_.bindVertexArray) {
    gl_.genVertexArrays(1, &vertexArray_);
    WriteLog("Created OpenGL vertex array");
  }

  unsigned char stereo = 0;
  gl::glGetBooleanv()(GL_STEREO, &stereo);
  quadBuffered_ = stereo != 0;
  int profile = 0;
  gl::glGetIntegerv()(GL_CONTEXT_PROFILE_MASK, &profile);
  coreProfile_ = (profile & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
  gl::glGetError()();  // the profile query is an error before OpenGL 3.2

  game.Restore();
  gl_.bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<unsigned>(readFramebuffer));
  gl_.bindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<unsigned>(unpackBuffer));

  if (!programBuilt) {
    WriteLog("OpenGL presenter not supported by this context. Abort");
    Release(false);
    if (WrapperSettings* settings = GlobalSettings()) settings->Stereo3D = false;
    return true;
  }
  const WrapperSettings* settings = GlobalSettings();
  if (settings && settings->RenderMode == ModeValue(RenderModeId::k3DVision))
    WriteLog(quadBuffered_ ? "Quad-buffered stereo pixel format found"
                           : "No quad-buffered stereo pixel format: showing the left image");
  if (settings && NeedsDisplayModule(settings->RenderMode))
    WriteLog("RenderMode %d needs its display module, which only the Direct3D presenter feeds "
             "(PresenterAPI=Direct3D with WGL_NV_DX_interop): the pair is shown side by side",
             settings->RenderMode);

  HonourVsync();
  if (settings && IsHeadsetMode(settings->RenderMode)) {
    headset_ = MakeOpenXrHeadset(gl_, swapDC_ ? swapDC_ : gl::wglGetCurrentDC()(), context_);
    if (!headset_) WriteLog("RenderMode %d needs the OpenXR loader, which this build lacks: the pair is shown side by side",
                            settings->RenderMode);
  }

  // No Direct3D device, hence no NVIDIA stereo handle: the stereo values come from the settings.
  state.stereoEnabled = false;
  state.stereoActive = true;
  TakeStereoValues();
  StartOverlayInput(window);
  AnnounceReady();
  return true;
}

void OpenGLPresenter::MakeResolveTarget() {
  resolveTexture_ = MakeTexture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST, "resolve texture");
  gl_.genFramebuffers(1, &resolveFramebuffer_);
  gl_.bindFramebuffer(GL_FRAMEBUFFER, resolveFramebuffer_);
  gl_.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolveTexture_, 0);
  gl_.bindFramebuffer(GL_FRAMEBUFFER, 0);
  WriteLog("Multisampled window: created OpenGL resolve frame buffer object");
}

// VSYNC through WGL_EXT_swap_control where the driver offers it: the presenter swaps the
// game's own window, so the interval is that window's.
void OpenGLPresenter::HonourVsync() {
  void* dc = swapDC_ ? swapDC_ : gl::wglGetCurrentDC()();
  auto extensions = gl::wglGetExtensionsStringARB();
  const char* names = extensions && dc ? extensions(dc) : nullptr;
  bool offered = false;
  constexpr size_t kLength = sizeof "WGL_EXT_swap_control" - 1;
  for (const char* at = names; at && (at = std::strstr(at, "WGL_EXT_swap_control")); at += kLength)
    if ((at == names || at[-1] == ' ') && (at[kLength] == ' ' || at[kLength] == '\0')) offered = true;
  auto setInterval = gl::wglSwapIntervalEXT();
  if (!offered || !setInterval) return;
  const WrapperSettings* settings = GlobalSettings();
  const int interval = settings && settings->VSYNC ? 1 : 0;
  if (setInterval(interval)) WriteLog("Swap interval set to %d (VSYNC)", interval);
}

void OpenGLPresenter::Capture(unsigned framebuffer) {
  const CaptureScope scope(gl_);
  const StereoState& state = GetStereoState();
  const int w = static_cast<int>(state.renderWidth), h = static_cast<int>(state.renderHeight);
  gl_.bindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  if (resolveFramebuffer_) {
    gl_.bindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFramebuffer_);
    gl_.blitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl_.bindFramebuffer(GL_READ_FRAMEBUFFER, resolveFramebuffer_);
  }
  gl_.bindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  // Same size: nearest takes each pixel as it is, with no filtering work.
  gl_.blitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

Route OpenGLPresenter::RouteNow() const {
  const WrapperSettings* settings = GlobalSettings();
  const int mode = settings ? settings->RenderMode : 0;
  // A multisampled window takes draws only. Depth3D makes both eye images itself: at their
  // places in the output when its shader can, otherwise at full size; never a route that
  // leaves an eye in the window.
  const bool depth3d = settings && settings->_3DPostEffect;
  if (resolveFramebuffer_ || (depth3d && !eyesMadeInPlace_)) return Route::kComposed;
  if (mode == ModeValue(RenderModeId::k3DVision))
    return quadBuffered_ && !depth3d ? Route::kQuadBuffer : Route::kComposed;
  if (AnaglyphFor(mode)) return Route::kComposed;
  const CompositeLayout layout = LayoutNow(mode);
  if (layout.interleaved)
    return programs_[kLinesProgram] && !depth3d ? Route::kLeftLinesOverRight : Route::kComposed;
  return layout.draws == 2 ? Route::kPlaced : Route::kComposed;
}

// The VR and SpatialLabs modules take the pair through Direct3D 11 only: both images side by
// side rather than one.
CompositeLayout OpenGLPresenter::LayoutNow(int mode) const {
  const RenderModeInfo* info = FindRenderMode(mode);
  const bool fallback = info && (!info->openGL || (IsHeadsetMode(mode) && !headsetShowing_));
  const int shown = fallback ? ModeValue(info->fallback) : mode;
  const LayoutSize size{static_cast<float>(width_), static_cast<float>(height_)};
  return LayoutFor(shown, size, size);
}

EyeTarget OpenGLPresenter::PlaceOf(int eye) const {
  const WrapperSettings* settings = GlobalSettings();
  const CompositeLayout layout = LayoutNow(settings ? settings->RenderMode : 0);
  const int draw = layout.eyes[0] == eye ? 0 : 1;
  const LayoutRect gl = FromBottom(layout.viewports[draw], static_cast<float>(height_));
  EyeTarget place;
  place.framebuffer = postFramebuffer_;
  place.x = static_cast<int32_t>(gl.x);
  place.y = static_cast<int32_t>(gl.y);
  place.width = static_cast<int32_t>(gl.width);
  place.height = static_cast<int32_t>(gl.height);
  place.upsideDown = false;
  return place;
}

EyeTarget OpenGLPresenter::OverlayTarget(int eye) const {
  switch (RouteNow()) {
    case Route::kPlaced: return PlaceOf(eye);
    case Route::kLeftLinesOverRight:
    case Route::kQuadBuffer:
      if (eye == 1) {  // still in the window's back buffer
        EyeTarget window;
        window.width = static_cast<int32_t>(width_);
        window.height = static_cast<int32_t>(height_);
        window.upsideDown = false;
        return window;
      }
      break;
    case Route::kComposed: break;
  }
  return Presenter::OverlayTarget(eye);
}

void OpenGLPresenter::CaptureEye(int eye) {
  switch (RouteNow()) {
    case Route::kComposed: Capture(eye == 0 ? leftFramebuffer_ : rightFramebuffer_); break;
    case Route::kPlaced: CaptureInPlace(eye); break;
    // The right eye stays in the back buffer until the present.
    case Route::kLeftLinesOverRight:
    case Route::kQuadBuffer:
      if (eye == 0) Capture(leftFramebuffer_);
      break;
  }
}

// The game's frame straight to the eye's place in the output image, upright and filtered down
// as the composed draw filtered it: linear, so a column (or row) of the half is the mean of two.
void OpenGLPresenter::CaptureInPlace(int eye) {
  const CaptureScope scope(gl_);
  const StereoState& state = GetStereoState();
  const int w = static_cast<int>(state.renderWidth), h = static_cast<int>(state.renderHeight);
  const EyeTarget place = PlaceOf(eye);
  gl_.bindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  gl_.bindFramebuffer(GL_DRAW_FRAMEBUFFER, postFramebuffer_);
  gl_.blitFramebuffer(0, 0, w, h, place.x, place.y, place.x + place.width, place.y + place.height,
                      GL_COLOR_BUFFER_BIT, GL_LINEAR);
}

ProgramKind OpenGLPresenter::KindFor(int mode, const CompositeLayout& layout) const {
  if (AnaglyphFor(mode) && programs_[kAnaglyphProgram]) return kAnaglyphProgram;
  if (layout.interleaved && programs_[kInterleaveProgram]) return kInterleaveProgram;
  return kPlainProgram;
}

void OpenGLPresenter::Draw(ProgramKind kind, unsigned first, unsigned second, const CompositeLayout& layout,
                           const LayoutRect& viewport) {
  const LayoutRect gl = FromBottom(viewport, static_cast<float>(height_));
  gl::glViewport()(static_cast<int>(gl.x), static_cast<int>(gl.y), static_cast<int>(gl.width),
                        static_cast<int>(gl.height));
  gl_.activeTexture(GL_TEXTURE0);
  gl::glBindTexture()(GL_TEXTURE_2D, first);
  if (kind != kPlainProgram) {
    gl_.activeTexture(GL_TEXTURE0 + 1);
    gl::glBindTexture()(GL_TEXTURE_2D, second);
  }
  if (kind == kInterleaveProgram)
    gl_.uniform4f(ruleLocations_[kind], 1.0f, layout.rule.columns ? 1.0f : 0.0f, layout.rule.leftFirst ? 1.0f : 0.0f,
                  0.0f);
  if (kind != kPlainProgram)
    gl_.uniform4f(areaLocations_[kind], static_cast<float>(static_cast<int>(gl.x)),
                  static_cast<float>(static_cast<int>(gl.y) + static_cast<int>(gl.height)), 0.0f, 0.0f);
  gl::glDrawArrays()(GL_TRIANGLE_STRIP, 0, 4);
}

void OpenGLPresenter::Present() {
  const StereoState& state = GetStereoState();
  if (!state.presenterReady && !state.reinitInProgress) return;
  if (!programs_[kPlainProgram] || !InOwnContext()) return;

  SL_STEP_BEGIN_PRESENT();
  SaveGameState();
  SL_STEP_END(kSave);
  SL_STEP_BEGIN();

  gl::glDisable()(GL_BLEND);
  gl::glDisable()(GL_DEPTH_TEST);
  gl::glDisable()(GL_STENCIL_TEST);
  gl::glDisable()(GL_SCISSOR_TEST);
  gl::glDisable()(GL_CULL_FACE);
  gl::glDisable()(GL_FRAMEBUFFER_SRGB);
  if (saved_.WasOn(GL_ALPHA_TEST)) gl::glDisable()(GL_ALPHA_TEST);
  gl::glColorMask()(1, 1, 1, 1);
  gl::glPolygonMode()(GL_FRONT_AND_BACK, GL_FILL);
  if (vertexArray_)
    gl_.bindVertexArray(vertexArray_);
  else
    DisableClientArrays();
  if (gl_.bindSampler) {
    gl_.bindSampler(0, 0);
    gl_.bindSampler(1, 0);
  }

  const WrapperSettings* settings = GlobalSettings();
  const int mode = settings ? settings->RenderMode : 0;
  const CompositeLayout layout = LayoutNow(mode);
  const Route route = RouteNow();
  switch (route) {
    // While a headset shows the pair the window shows the left image: one plain copy, where the
    // window takes copies (a multisampled one takes draws only).
    case Route::kComposed:
      if (headsetShowing_ && !resolveFramebuffer_)
        BlitLeftImage();
      else
        Compose(mode, layout);
      break;
    case Route::kPlaced: BlitPlaced(); break;
    case Route::kLeftLinesOverRight: DrawLeftLines(layout); break;
    case Route::kQuadBuffer: BlitQuadBuffered(); break;
  }
  SL_STEP_END(kDraw);
  if (headset_) {
    SL_STEP_BEGIN();
    HeadsetPair pair;
    pair.leftFramebuffer = leftFramebuffer_;
    pair.rightFramebuffer = rightFramebuffer_;
    pair.width = static_cast<int>(width_);
    pair.height = static_cast<int>(height_);
    pair.captured = headsetShowing_ && route == Route::kComposed;
    // Decided here for the next pair, whose captures follow the route this sets.
    headsetShowing_ = headset_->Frame(pair);
    SL_STEP_END(kHeadset);
  }
  SL_STEP_BEGIN();
  if (!vertexArray_) gl::glPopClientAttrib()();
  saved_.Restore();
  SL_STEP_END(kRestore);

  // The game's swap device context: the current one may be another window's.
  SL_STEP_BEGIN();
  if (void* dc = swapDC_ ? swapDC_ : gl::wglGetCurrentDC()()) gl::wglSwapBuffers()(dc);
  SL_STEP_END(kSwap);
}

// What Present changes, read before it and put back after it in the reverse order: a handful
// of queries instead of the whole state block's sweep over every texture unit. Draw buffers
// belong to each framebuffer: the window's is saved with the window's framebuffer bound.
void OpenGLPresenter::SaveGameState() {
  using Item = GLStateSubset::Item;
  saved_.Clear();
  saved_.Save(Item::kCapability, GL_BLEND);
  saved_.Save(Item::kReadFramebuffer);
  saved_.Save(Item::kDrawFramebuffer);
  if (!coreProfile_) saved_.Save(Item::kCapabilityIfOn, GL_ALPHA_TEST);
  for (unsigned capability : {GL_FRAMEBUFFER_SRGB, GL_CULL_FACE, GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_DEPTH_TEST})
    saved_.Save(Item::kCapability, capability);
  saved_.Save(Item::kColorMask);
  saved_.Save(Item::kPolygonMode);
  saved_.Save(Item::kViewport);
  saved_.Save(Item::kActiveTexture);
  saved_.Save(Item::kTextureUnit, 0);  // the units the draw binds
  saved_.Save(Item::kTextureUnit, 1);
  if (vertexArray_) saved_.Save(Item::kVertexArray);
  saved_.Save(Item::kProgram);
  gl_.bindFramebuffer(GL_FRAMEBUFFER, 0);
  saved_.Save(Item::kDrawBuffer);
}

void OpenGLPresenter::Compose(int mode, const CompositeLayout& layout) {
  const ProgramKind kind = KindFor(mode, layout);
  gl_.useProgram(programs_[kind]);
  if (kind == kAnaglyphProgram) {
    const AnaglyphMatrices& matrices = *AnaglyphFor(mode);
    for (int row = 0; row < 3; ++row) {
      const float* l = matrices.left[row];
      const float* r = matrices.right[row];
      gl_.uniform4f(rowLocations_[row], l[0], l[1], l[2], 0.0f);
      gl_.uniform4f(rowLocations_[3 + row], r[0], r[1], r[2], 0.0f);
    }
  }
  const unsigned eyes[2] = {leftTexture_, rightTexture_};
  if (mode == ModeValue(RenderModeId::k3DVision) && quadBuffered_) {
    gl::glDrawBuffer()(GL_BACK_LEFT);
    Draw(kind, leftTexture_, rightTexture_, layout, layout.viewports[0]);
    gl::glDrawBuffer()(GL_BACK_RIGHT);
    Draw(kind, rightTexture_, leftTexture_, layout, layout.viewports[0]);
  } else {
    gl::glDrawBuffer()(GL_BACK);
    if (layout.interleaved || kind == kAnaglyphProgram) {
      Draw(kind, leftTexture_, rightTexture_, layout, layout.viewports[0]);
    } else {
      for (int i = 0; i < layout.draws; ++i)
        Draw(kind, eyes[layout.eyes[i]], eyes[1 - layout.eyes[i]], layout, layout.viewports[i]);
    }
  }
}

// Each eye's rectangle of the output image into the same rectangle of the window: a plain copy.
// Only the eyes' rectangles: a pixel neither covers (an odd width's last column) keeps what the
// game drew there, as with the composed draw.
void OpenGLPresenter::BlitPlaced() {
  gl::glDrawBuffer()(GL_BACK);
  gl_.bindFramebuffer(GL_READ_FRAMEBUFFER, postFramebuffer_);
  for (int eye = 0; eye < 2; ++eye) {
    const EyeTarget place = PlaceOf(eye);
    const int x1 = place.x + place.width, y1 = place.y + place.height;
    gl_.blitFramebuffer(place.x, place.y, x1, y1, place.x, place.y, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
}

// One draw of the left eye's lines: a quad over the viewport that keeps only that eye's lines.
void OpenGLPresenter::DrawLeftLines(const CompositeLayout& layout) {
  const LayoutRect gl = FromBottom(layout.viewports[0], static_cast<float>(height_));
  const int x = static_cast<int>(gl.x), y = static_cast<int>(gl.y);
  const int w = static_cast<int>(gl.width), h = static_cast<int>(gl.height);
  gl::glDrawBuffer()(GL_BACK);
  gl::glViewport()(x, y, w, h);
  gl_.useProgram(programs_[kLinesProgram]);
  gl_.activeTexture(GL_TEXTURE0);
  gl::glBindTexture()(GL_TEXTURE_2D, leftTexture_);
  // The left eye's first line, counted from the viewport's top (rows) or left (columns).
  const int first = InterleavedEye(layout.rule, 0, 0) == 0 ? 0 : 1;
  gl_.uniform4f(ruleLocations_[kLinesProgram], static_cast<float>(first), layout.rule.columns ? 1.0f : 0.0f, 0.0f,
                0.0f);
  gl_.uniform4f(areaLocations_[kLinesProgram], static_cast<float>(x), static_cast<float>(y + h), static_cast<float>(w),
                static_cast<float>(h));
  gl::glDrawArrays()(GL_TRIANGLE_STRIP, 0, 4);
}

// The game drew the right eye into the back buffer it reads from (GL_BACK: the left one, or
// both): that buffer into the right back buffer, then the left image, flipped upright, into
// the left one. Same sizes: nearest copies each pixel as it is.
void OpenGLPresenter::BlitQuadBuffered() {
  const int w = static_cast<int>(width_), h = static_cast<int>(height_);
  gl_.bindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  gl::glDrawBuffer()(GL_BACK_RIGHT);
  gl_.blitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl::glDrawBuffer()(GL_BACK_LEFT);
  gl_.bindFramebuffer(GL_READ_FRAMEBUFFER, leftFramebuffer_);
  gl_.blitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

// The left image, flipped upright, into the whole window. Same sizes: nearest copies each pixel.
void OpenGLPresenter::BlitLeftImage() {
  const int w = static_cast<int>(width_), h = static_cast<int>(height_);
  gl::glDrawBuffer()(GL_BACK);
  gl_.bindFramebuffer(GL_READ_FRAMEBUFFER, leftFramebuffer_);
  gl_.blitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

// Without a vertex array object of its own (old contexts) the draw would read every array the
// game left enabled, perhaps from client memory it has freed: all off until the pop.
void OpenGLPresenter::DisableClientArrays() {
  gl::glPushClientAttrib()(GL_CLIENT_VERTEX_ARRAY_BIT);
  for (unsigned array : kClientArrays) gl::glDisableClientState()(array);
  int units = 1;
  if (gl_.clientActiveTexture) gl::glGetIntegerv()(GL_MAX_TEXTURE_COORDS, &units);
  for (int unit = 0; unit < units; ++unit) {
    if (gl_.clientActiveTexture) gl_.clientActiveTexture(GL_TEXTURE0 + static_cast<unsigned>(unit));
    gl::glDisableClientState()(GL_TEXTURE_COORD_ARRAY);
  }
  int attributes = 0;
  if (gl_.disableVertexAttribArray) gl::glGetIntegerv()(GL_MAX_VERTEX_ATTRIBS, &attributes);
  for (int index = 0; index < attributes; ++index) gl_.disableVertexAttribArray(static_cast<unsigned>(index));
}

void OpenGLPresenter::Release(bool log) {
  auto deleteFramebuffer = [&](unsigned& name, const char* text) {
    if (!name) return;
    if (gl_.deleteFramebuffers) gl_.deleteFramebuffers(1, &name);
    if (log) WriteLog("%s", text);
    name = 0;
  };
  auto deleteTexture = [&](unsigned& name, const char* text) {
    if (!name) return;
    gl::glDeleteTextures()(1, &name);
    if (log) WriteLog("%s", text);
    name = 0;
  };
  deleteFramebuffer(leftFramebuffer_, "Deleting OpenGL Left FBO");
  deleteFramebuffer(rightFramebuffer_, "Deleting OpenGL Right FBO");
  deleteFramebuffer(postFramebuffer_, "Deleting OpenGL PostProcess FBO");
  deleteTexture(depthTexture_, "Deleting OpenGL Render Buffer");
  deleteTexture(leftTexture_, "Deleting OpenGL Left Texture");
  deleteTexture(rightTexture_, "Deleting OpenGL Right Texture");
  deleteFramebuffer(resolveFramebuffer_, "Deleting OpenGL Resolve FBO");
  deleteTexture(resolveTexture_, "Deleting OpenGL Resolve Texture");
  deleteTexture(postTexture_, "Deleting OpenGL PostProcess Texture");
  if (programs_[kPlainProgram] && log) WriteLog("Deleting OpenGL Present Program");
  for (unsigned& program : programs_) {
    if (program && gl_.deleteProgram) gl_.deleteProgram(program);
    program = 0;
  }
  if (vertexArray_) {
    if (gl_.deleteVertexArrays) gl_.deleteVertexArrays(1, &vertexArray_);
    if (log) WriteLog("Deleting OpenGL Vertex Array");
    vertexArray_ = 0;
  }
  if (headset_) headset_->Release(InOwnContext());
  headset_.reset();
  headsetShowing_ = false;
  for (int kind = 0; kind < kProgramKinds; ++kind) ruleLocations_[kind] = areaLocations_[kind] = -1;
  for (int& location : rowLocations_) location = -1;
  quadBuffered_ = coreProfile_ = false;
}

void OpenGLPresenter::Teardown() {
  StereoState& state = GetStereoState();
  if (!state.reinitInProgress || !state.presenterReady) return;
  WriteLog("Disabling 3D Vision and cleaning up !");
  ClearInputTables();
  state.currentEye = 0;
  if (InOwnContext()) {
    Present();
    Release(true);
  } else {
    WriteLog("The presenter's OpenGL context is gone, and its objects with it");
    if (headset_) headset_->Release(false);
    *this = OpenGLPresenter();  // forget the names: deleting them would hit the game's new objects
  }
  FreeGLStateBlock();
  WriteLog("Cleanup complete!");
  state.reinitInProgress = false;
  state.presenterReady = false;
}

}  // namespace

std::unique_ptr<Presenter> MakeOpenGLPresenter() { return std::make_unique<OpenGLPresenter>(); }

}  // namespace sl
