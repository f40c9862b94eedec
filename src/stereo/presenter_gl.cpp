// Every GL call goes to the system functions (SYSTEM_GL, the loader, the interception slots),
// never to this library's replacements, so the presenter's own work is not seen as the game's.
#include "stereo/presenter_gl.h"

#include <mutex>
#include <string>

#include "proxy/gl_loader.h"
#include "proxy/interception.h"
#include "proxy/state_block.h"
#include "settings/log.h"
#include "settings/settings.h"
#include "stereo/layout.h"
#include "stereo/presenter_gl_functions.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

// The values of the OpenGL tokens of the same names, passed to both the system functions and the
// looked-up ones.
constexpr unsigned kGL_TEXTURE_2D = 0x0DE1;
constexpr unsigned kGL_TEXTURE0 = 0x84C0;
constexpr unsigned kGL_TEXTURE_BINDING_2D = 0x8069;
constexpr unsigned kGL_ACTIVE_TEXTURE = 0x84E0;
constexpr unsigned kGL_RGBA8 = 0x8058;
constexpr unsigned kGL_RGBA = 0x1908;
constexpr unsigned kGL_UNSIGNED_BYTE = 0x1401;
constexpr unsigned kGL_DEPTH24_STENCIL8 = 0x88F0;
constexpr unsigned kGL_DEPTH_STENCIL = 0x84F9;
constexpr unsigned kGL_UNSIGNED_INT_24_8 = 0x84FA;
constexpr unsigned kGL_TEXTURE_MIN_FILTER = 0x2801;
constexpr unsigned kGL_TEXTURE_MAG_FILTER = 0x2800;
constexpr unsigned kGL_TEXTURE_WRAP_S = 0x2802;
constexpr unsigned kGL_TEXTURE_WRAP_T = 0x2803;
constexpr unsigned kGL_NEAREST = 0x2600;
constexpr unsigned kGL_LINEAR = 0x2601;
constexpr unsigned kGL_CLAMP_TO_EDGE = 0x812F;
constexpr unsigned kGL_PIXEL_UNPACK_BUFFER = 0x88EC;
constexpr unsigned kGL_PIXEL_UNPACK_BUFFER_BINDING = 0x88EF;
constexpr unsigned kGL_FRAMEBUFFER = 0x8D40;
constexpr unsigned kGL_READ_FRAMEBUFFER = 0x8CA8;
constexpr unsigned kGL_DRAW_FRAMEBUFFER = 0x8CA9;
constexpr unsigned kGL_READ_FRAMEBUFFER_BINDING = 0x8CAA;
constexpr unsigned kGL_DRAW_FRAMEBUFFER_BINDING = 0x8CA6;
constexpr unsigned kGL_COLOR_ATTACHMENT0 = 0x8CE0;
constexpr unsigned kGL_DEPTH_ATTACHMENT = 0x8D00;
constexpr unsigned kGL_STENCIL_ATTACHMENT = 0x8D20;
constexpr unsigned kGL_FRAMEBUFFER_COMPLETE = 0x8CD5;
constexpr unsigned kGL_COLOR_BUFFER_BIT = 0x4000;
constexpr unsigned kGL_VERTEX_SHADER = 0x8B31;
constexpr unsigned kGL_FRAGMENT_SHADER = 0x8B30;
constexpr unsigned kGL_COMPILE_STATUS = 0x8B81;
constexpr unsigned kGL_LINK_STATUS = 0x8B82;
constexpr unsigned kGL_TRIANGLE_STRIP = 0x0005;
constexpr unsigned kGL_STEREO = 0x0C33;
constexpr unsigned kGL_BACK_LEFT = 0x0402;
constexpr unsigned kGL_BACK_RIGHT = 0x0403;
constexpr unsigned kGL_BACK = 0x0405;
constexpr unsigned kGL_FRONT_AND_BACK = 0x0408;
constexpr unsigned kGL_FILL = 0x1B02;
constexpr unsigned kGL_BLEND = 0x0BE2;
constexpr unsigned kGL_DEPTH_TEST = 0x0B71;
constexpr unsigned kGL_STENCIL_TEST = 0x0B90;
constexpr unsigned kGL_SCISSOR_TEST = 0x0C11;
constexpr unsigned kGL_CULL_FACE = 0x0B44;
constexpr unsigned kGL_FRAMEBUFFER_SRGB = 0x8DB9;
constexpr unsigned kGL_ALPHA_TEST = 0x0BC0;
constexpr unsigned kGL_CONTEXT_PROFILE_MASK = 0x9126;
constexpr int kGL_CONTEXT_CORE_PROFILE_BIT = 1;

// Four vertices from gl_VertexID as a triangle strip over the viewport, (0, 0) at the top
// left: the eye images are stored upside down, so row 0 of a texture is the picture's top.
constexpr const char* kVertexBody = R"(
void main() {
  float n = float(gl_VertexID);
  uv = vec2(mod(n, 2.0), floor(n / 2.0));
  gl_Position = vec4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, 0.0, 1.0);
}
)";

// rule: x 1 = interleave, y 1 = test the column (else the row), z 1 = even shows texture0.
// area: the viewport's left edge and top edge in window pixels from the bottom.
constexpr const char* kFragmentBody = R"(
uniform sampler2D texture0;
uniform sampler2D texture1;
uniform vec4 rule;
uniform vec4 area;
void main() {
  vec4 first = SAMPLE(texture0, uv);
  vec4 picked = first;
  if (rule.x > 0.5) {
    float column = floor(gl_FragCoord.x - area.x);
    float row = floor(area.y - gl_FragCoord.y);
    bool even = mod(rule.y > 0.5 ? column : row, 2.0) < 0.5;
    if (even != (rule.z > 0.5)) picked = SAMPLE(texture1, uv);
  }
  OUTPUT = vec4(picked.rgb, 1.0);
}
)";

// Text put in front of the shared shader bodies. It holds the version line, the uv varying in that
// version's syntax, and SAMPLE and OUTPUT defined as that version's texture lookup and colour
// output. The 120 vertex head requires GL_EXT_gpu_shader4 because kVertexBody reads gl_VertexID.
struct GlslDialect {
  const char* name;
  const char* vertexHead;
  const char* fragmentHead;
};
// Newest first: a core context needs 330, an old compatibility context takes 130 or 120.
constexpr GlslDialect kDialects[] = {
    {"330 core", "#version 330 core\nout vec2 uv;\n",
     "#version 330 core\nin vec2 uv;\nout vec4 fragColor;\n#define SAMPLE texture\n#define OUTPUT fragColor\n"},
    {"130", "#version 130\nout vec2 uv;\n",
     "#version 130\nin vec2 uv;\n#define SAMPLE texture2D\n#define OUTPUT gl_FragColor\n"},
    {"120", "#version 120\n#extension GL_EXT_gpu_shader4 : require\nvarying vec2 uv;\n",
     "#version 120\nvarying vec2 uv;\n#define SAMPLE texture2D\n#define OUTPUT gl_FragColor\n"},
};

// Casts the address SavedOrLookUp gives for the slot to F; each call pairs a slot with the sig
// type and name of the same function.
template <typename F>
F Slotted(Slot slot, const char* name) {
  return reinterpret_cast<F>(SavedOrLookUp(slot, name));
}

// The functions beyond OpenGL 1.1, looked up once per creation.
struct Functions {
  sig::glGenFramebuffers genFramebuffers;
  sig::glDeleteFramebuffers deleteFramebuffers;
  sig::glCheckFramebufferStatus checkFramebufferStatus;
  sig::glBlitFramebuffer blitFramebuffer;
  sig::glBindFramebuffer bindFramebuffer;
  sig::glFramebufferTexture2D framebufferTexture2D;
  sig::glCreateShader createShader;
  sig::glShaderSource shaderSource;
  sig::glCompileShader compileShader;
  sig::glGetShaderiv getShaderiv;
  sig::glDeleteShader deleteShader;
  sig::glCreateProgram createProgram;
  sig::glAttachShader attachShader;
  sig::glDetachShader detachShader;
  sig::glLinkProgram linkProgram;
  sig::glGetProgramiv getProgramiv;
  sig::glDeleteProgram deleteProgram;
  sig::glUseProgram useProgram;
  sig::glGetUniformLocation getUniformLocation;
  sig::glUniform1i uniform1i;
  sig::glUniform4f uniform4f;
  sig::glActiveTexture activeTexture;
  sig::glBindBuffer bindBuffer;
  // Optional: without them the presenter draws without a vertex array or sampler reset.
  sig::glGenVertexArrays genVertexArrays;
  sig::glDeleteVertexArrays deleteVertexArrays;
  sig::glBindVertexArray bindVertexArray;
  sig::glBindSampler bindSampler;

  // False, with "<name> not found !!!!" logged for each, when a required one is missing.
  bool Load() {
    // Functions that have an interception slot come through Slotted, the others through LOADED_GL;
    // either way a missing one stays null for the check below.
    genFramebuffers = LOADED_GL(glGenFramebuffers);
    deleteFramebuffers = LOADED_GL(glDeleteFramebuffers);
    checkFramebufferStatus = LOADED_GL(glCheckFramebufferStatus);
    blitFramebuffer = LOADED_GL(glBlitFramebuffer);
    bindFramebuffer = Slotted<sig::glBindFramebuffer>(Slot::glBindFramebuffer, "glBindFramebuffer");
    framebufferTexture2D =
        Slotted<sig::glFramebufferTexture2D>(Slot::glFramebufferTexture2D, "glFramebufferTexture2D");
    createShader = LOADED_GL(glCreateShader);
    shaderSource = Slotted<sig::glShaderSource>(Slot::glShaderSource, "glShaderSource");
    compileShader = Slotted<sig::glCompileShader>(Slot::glCompileShader, "glCompileShader");
    getShaderiv = LOADED_GL(glGetShaderiv);
    deleteShader = Slotted<sig::glDeleteShader>(Slot::glDeleteShader, "glDeleteShader");
    createProgram = Slotted<sig::glCreateProgram>(Slot::glCreateProgram, "glCreateProgram");
    attachShader = Slotted<sig::glAttachShader>(Slot::glAttachShader, "glAttachShader");
    detachShader = Slotted<sig::glDetachShader>(Slot::glDetachShader, "glDetachShader");
    linkProgram = Slotted<sig::glLinkProgram>(Slot::glLinkProgram, "glLinkProgram");
    getProgramiv = LOADED_GL(glGetProgramiv);
    deleteProgram = Slotted<sig::glDeleteProgram>(Slot::glDeleteProgram, "glDeleteProgram");
    useProgram = Slotted<sig::glUseProgram>(Slot::glUseProgram, "glUseProgram");
    getUniformLocation = Slotted<sig::glGetUniformLocation>(Slot::glGetUniformLocation, "glGetUniformLocation");
    uniform1i = LOADED_GL(glUniform1i);
    uniform4f = LOADED_GL(glUniform4f);
    activeTexture = Slotted<sig::glActiveTexture>(Slot::glActiveTexture, "glActiveTexture");
    bindBuffer = Slotted<sig::glBindBuffer>(Slot::glBindBuffer, "glBindBuffer");
    // These four are not in the required list, so a null is allowed and is tested where they are
    // used.
    genVertexArrays = LOADED_GL(glGenVertexArrays);
    deleteVertexArrays = LOADED_GL(glDeleteVertexArrays);
    bindVertexArray = Slotted<sig::glBindVertexArray>(Slot::glBindVertexArray, "glBindVertexArray");
    bindSampler = Slotted<sig::glBindSampler>(Slot::glBindSampler, "glBindSampler");

    const std::pair<const void*, const char*> required[] = {
        {reinterpret_cast<const void*>(genFramebuffers), "glGenFramebuffers"},
        {reinterpret_cast<const void*>(deleteFramebuffers), "glDeleteFramebuffers"},
        {reinterpret_cast<const void*>(checkFramebufferStatus), "glCheckFramebufferStatus"},
        {reinterpret_cast<const void*>(blitFramebuffer), "glBlitFramebuffer"},
        {reinterpret_cast<const void*>(bindFramebuffer), "glBindFramebuffer"},
        {reinterpret_cast<const void*>(framebufferTexture2D), "glFramebufferTexture2D"},
        {reinterpret_cast<const void*>(createShader), "glCreateShader"},
        {reinterpret_cast<const void*>(shaderSource), "glShaderSource"},
        {reinterpret_cast<const void*>(compileShader), "glCompileShader"},
        {reinterpret_cast<const void*>(getShaderiv), "glGetShaderiv"},
        {reinterpret_cast<const void*>(deleteShader), "glDeleteShader"},
        {reinterpret_cast<const void*>(createProgram), "glCreateProgram"},
        {reinterpret_cast<const void*>(attachShader), "glAttachShader"},
        {reinterpret_cast<const void*>(detachShader), "glDetachShader"},
        {reinterpret_cast<const void*>(linkProgram), "glLinkProgram"},
        {reinterpret_cast<const void*>(getProgramiv), "glGetProgramiv"},
        {reinterpret_cast<const void*>(deleteProgram), "glDeleteProgram"},
        {reinterpret_cast<const void*>(useProgram), "glUseProgram"},
        {reinterpret_cast<const void*>(getUniformLocation), "glGetUniformLocation"},
        {reinterpret_cast<const void*>(uniform1i), "glUniform1i"},
        {reinterpret_cast<const void*>(uniform4f), "glUniform4f"},
        {reinterpret_cast<const void*>(activeTexture), "glActiveTexture"},
        {reinterpret_cast<const void*>(bindBuffer), "glBindBuffer"},
    };
    // Every entry is checked before returning, so one run logs all the missing functions, not just
    // the first.
    bool all = true;
    for (const auto& [function, name] : required) {
      if (function) continue;
      WriteLog("%s not found !!!!", name);
      all = false;
    }
    return all;
  }
};

// Short names for the incomplete statuses checkFramebufferStatus can return. Any other value gives
// null, so the caller logs the number instead.
const char* FramebufferStatusText(unsigned status) {
  switch (status) {
    case 0x8CD6: return "attachment";
    case 0x8CD7: return "missing attachment";
    case 0x8CD9: return "dimensions";
    case 0x8CDA: return "formats";
    case 0x8CDB: return "draw buffer";
    case 0x8CDC: return "read buffer";
    case 0x8CDD: return "unsupported";
    default: return nullptr;
  }
}

// Puts a capability back to an on/off state read earlier with glIsEnabled.
void SetEnabled(unsigned capability, bool on) {
  if (on)
    SYSTEM_GL(glEnable)(capability);
  else
    SYSTEM_GL(glDisable)(capability);
}

// Create works in the context current at the time. It makes two eye textures, a post texture and
// one shared depth/stencil texture, a framebuffer for each colour texture, and the present
// program. CaptureLeft and CaptureRight copy the default framebuffer into the eye framebuffers.
// Present composes both images into the back buffer by the render mode and swaps. Teardown
// releases it all. Capture, Present and Teardown check the shared stereo state first.
class OpenGLPresenter final : public Presenter {
 public:
  bool Create(void* window) override;
  void Teardown() override;
  // The images are OpenGL's own: nothing to hand over between APIs.
  void LockLeft() override {}
  void LockRight() override {}
  void UnlockLeft() override {}
  void UnlockRight() override {}
  // Like CaptureRight, does nothing while IsPresenterReady is false or another context is current;
  // only the left capture also calls GetGLStateBlock.
  void CaptureLeft() override {
    if (!IsPresenterReady() || !InOwnContext()) return;
    GetGLStateBlock();
    Capture(leftFramebuffer_);
  }
  void CaptureRight() override {
    if (!IsPresenterReady() || !InOwnContext()) return;
    Capture(rightFramebuffer_);
  }
  void Present() override;
  // Names of the three framebuffers for other code to draw into; 0 before Create and after
  // Release.
  uint32_t LeftFramebuffer() const override { return leftFramebuffer_; }
  uint32_t RightFramebuffer() const override { return rightFramebuffer_; }
  uint32_t PostFramebuffer() const override { return postFramebuffer_; }

 private:
  unsigned MakeTexture(unsigned internalFormat, unsigned format, unsigned type, unsigned filter,
                       const char* what);
  unsigned MakeFramebuffer(unsigned colour, const char* eye);
  bool BuildProgram();
  unsigned Compile(unsigned type, const char* head, const char* body);
  void Capture(unsigned framebuffer);
  void Draw(unsigned first, unsigned second, const CompositeLayout& layout, const LayoutRect& viewport);
  void Release(bool log);
  // The presenter's objects live in the context current at Create. A game that replaces its
  // window and context leaves them behind: until the rebuild, their names may be the game's
  // new objects, so nothing may touch them.
  bool InOwnContext() const { return SYSTEM_GL(wglGetCurrentContext)() == context_; }

  // Value-initialised to nulls, so Release's null tests hold even when Load never ran.
  Functions gl_{};
  // All sized width_ by height_ at Create; depthTexture_ is the depth and stencil attachment of
  // all three framebuffers.
  unsigned leftTexture_ = 0, rightTexture_ = 0, depthTexture_ = 0;
  unsigned leftFramebuffer_ = 0, rightFramebuffer_ = 0;
  // The overlay flips the eye images through this one when it draws its UI upside down.
  unsigned postTexture_ = 0, postFramebuffer_ = 0;
  // With program_ at 0, Present draws nothing; vertexArray_ stays 0 when vertex arrays are
  // unavailable.
  unsigned program_ = 0, vertexArray_ = 0;
  // Looked up once after linking, for Draw; -1 before that and after Release.
  int ruleLocation_ = -1, areaLocation_ = -1;
  // The window's size at Create: the size of every texture and of the composite target in Present.
  uint32_t width_ = 0, height_ = 0;
  bool quadBuffered_ = false;
  // GL_ALPHA_TEST is not a valid capability in a core profile, so Present skips it there.
  bool coreProfile_ = false;
  GLStateBlock saved_;  // the game's state around Present
  // The context current at Create, compared by InOwnContext.
  void* context_ = nullptr;
};

unsigned OpenGLPresenter::MakeTexture(unsigned internalFormat, unsigned format, unsigned type,
                                      unsigned filter, const char* what) {
  unsigned name = 0;
  // Clears any pending error, so the test after glGenTextures sees only its own.
  SYSTEM_GL(glGetError)();
  SYSTEM_GL(glGenTextures)(1, &name);
  // On failure, returns at once, before any parameter or storage is set.
  if (SYSTEM_GL(glGetError)() != 0 || name == 0) {
    WriteLog("Failed to create OpenGL %s", what);
    return name;
  }
  SYSTEM_GL(glBindTexture)(kGL_TEXTURE_2D, name);
  SYSTEM_GL(glTexParameteri)(kGL_TEXTURE_2D, kGL_TEXTURE_MIN_FILTER, static_cast<int>(filter));
  SYSTEM_GL(glTexParameteri)(kGL_TEXTURE_2D, kGL_TEXTURE_MAG_FILTER, static_cast<int>(filter));
  SYSTEM_GL(glTexParameteri)(kGL_TEXTURE_2D, kGL_TEXTURE_WRAP_S, static_cast<int>(kGL_CLAMP_TO_EDGE));
  SYSTEM_GL(glTexParameteri)(kGL_TEXTURE_2D, kGL_TEXTURE_WRAP_T, static_cast<int>(kGL_CLAMP_TO_EDGE));
  // Storage of width_ by height_ with no pixels. This relies on Create having set the size,
  // unbound the unpack buffer and made unit 0 active. The texture stays bound on that unit.
  SYSTEM_GL(glTexImage2D)(kGL_TEXTURE_2D, 0, static_cast<int>(internalFormat), static_cast<int>(width_),
                          static_cast<int>(height_), 0, format, type, nullptr);
  WriteLog("Created OpenGL %s", what);
  return name;
}

unsigned OpenGLPresenter::MakeFramebuffer(unsigned colour, const char* eye) {
  unsigned name = 0;
  gl_.genFramebuffers(1, &name);
  gl_.bindFramebuffer(kGL_FRAMEBUFFER, name);
  // The colour texture goes on the colour point. The shared depthTexture_ goes on both the depth
  // and the stencil point, as a DEPTH24_STENCIL8 texture holds both. depthTexture_ must exist
  // before this call.
  gl_.framebufferTexture2D(kGL_FRAMEBUFFER, kGL_COLOR_ATTACHMENT0, kGL_TEXTURE_2D, colour, 0);
  gl_.framebufferTexture2D(kGL_FRAMEBUFFER, kGL_DEPTH_ATTACHMENT, kGL_TEXTURE_2D, depthTexture_, 0);
  gl_.framebufferTexture2D(kGL_FRAMEBUFFER, kGL_STENCIL_ATTACHMENT, kGL_TEXTURE_2D, depthTexture_, 0);
  // The status decides only what is logged; the name is returned either way and the framebuffer
  // stays bound.
  unsigned status = gl_.checkFramebufferStatus(kGL_FRAMEBUFFER);
  if (status != kGL_FRAMEBUFFER_COMPLETE) {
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
  // Head then body as two strings; the null length array makes GL read each up to its terminating
  // zero.
  const char* parts[] = {head, body};
  gl_.shaderSource(shader, 2, parts, nullptr);
  gl_.compileShader(shader);
  int compiled = 0;
  gl_.getShaderiv(shader, kGL_COMPILE_STATUS, &compiled);
  // Any failure, to create or to compile, gives 0, with the shader deleted.
  if (compiled) return shader;
  gl_.deleteShader(shader);
  return 0;
}

bool OpenGLPresenter::BuildProgram() {
  // Tries the dialects in order and keeps the first whose program links. Each step runs only if
  // the one before gave a name, so a failed vertex shader skips the fragment shader and the
  // program.
  for (const GlslDialect& dialect : kDialects) {
    unsigned vertex = Compile(kGL_VERTEX_SHADER, dialect.vertexHead, kVertexBody);
    unsigned fragment = vertex ? Compile(kGL_FRAGMENT_SHADER, dialect.fragmentHead, kFragmentBody) : 0;
    unsigned program = fragment ? gl_.createProgram() : 0;
    int linked = 0;
    if (program) {
      gl_.attachShader(program, vertex);
      gl_.attachShader(program, fragment);
      gl_.linkProgram(program);
      gl_.getProgramiv(program, kGL_LINK_STATUS, &linked);
      // The linked program keeps working without its shaders, and once detached they are freed at
      // once by the deletes below.
      gl_.detachShader(program, vertex);
      gl_.detachShader(program, fragment);
    }
    if (vertex) gl_.deleteShader(vertex);
    if (fragment) gl_.deleteShader(fragment);
    if (linked) {
      program_ = program;
      WriteLog("Created OpenGL present program (GLSL %s)", dialect.name);
      return true;
    }
    // A failed link deletes the program before the next dialect is tried, so only the kept program
    // outlives the loop.
    if (program) gl_.deleteProgram(program);
    WriteLog("Failed to create OpenGL present program (GLSL %s)", dialect.name);
  }
  return false;
}

bool OpenGLPresenter::Create(void* window) {
  StereoState& state = GetStereoState();
  // A second Create while ready, or during a rebuild, does nothing and returns false.
  if (state.reinitInProgress || state.presenterReady) return false;
  // Held to the end of Create; being recursive, the same thread may take it again.
  std::lock_guard<std::recursive_mutex> guard(StereoStateLock());

  if (!HasGLStateBlock()) GetGLStateBlock();
  WriteLog("Creating OpenGL presenter...\n");
  // Deletes what an earlier Create left, without logging; names already 0 are skipped.
  Release(false);

  if (!window) {
    WriteLog("Cannot retrieve window information... Abort");
    return false;
  }
  if (!TakeWindowSize(window, width_, height_)) return false;
  // Recorded before any object exists; every later InOwnContext test compares against it.
  context_ = SYSTEM_GL(wglGetCurrentContext)();

  if (!gl_.Load()) {
    // Without framebuffer objects and GLSL this context can never show stereo: let the game
    // run in mono instead of dropping every frame.
    WriteLog("OpenGL presenter not supported by this context. Abort");
    if (WrapperSettings* settings = GlobalSettings()) settings->Stereo3D = false;
    return true;
  }

  // The game's state around the presenter's own set-up.
  GLStateBlock game;
  // Once set-up is done, the block is restored, and the read framebuffer and unpack buffer
  // bindings saved by hand are put back.
  game.Capture();
  int readFramebuffer = 0, unpackBuffer = 0;
  SYSTEM_GL(glGetIntegerv)(kGL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  SYSTEM_GL(glGetIntegerv)(kGL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
  // A bound unpack buffer would make the null pixels below an offset into the game's buffer.
  gl_.bindBuffer(kGL_PIXEL_UNPACK_BUFFER, 0);
  // Unit 0 is made active so MakeTexture's binds land there.
  gl_.activeTexture(kGL_TEXTURE0);

  leftTexture_ = MakeTexture(kGL_RGBA8, kGL_RGBA, kGL_UNSIGNED_BYTE, kGL_LINEAR, "color texture (left)");
  rightTexture_ = MakeTexture(kGL_RGBA8, kGL_RGBA, kGL_UNSIGNED_BYTE, kGL_LINEAR, "color texture (right)");
  // Made before any framebuffer, as MakeFramebuffer attaches it to each.
  depthTexture_ = MakeTexture(kGL_DEPTH24_STENCIL8, kGL_DEPTH_STENCIL, kGL_UNSIGNED_INT_24_8, kGL_NEAREST,
                              "depth/stencil texture");
  leftFramebuffer_ = MakeFramebuffer(leftTexture_, "left");
  rightFramebuffer_ = MakeFramebuffer(rightTexture_, "right");
  postTexture_ = MakeTexture(kGL_RGBA8, kGL_RGBA, kGL_UNSIGNED_BYTE, kGL_LINEAR, "color texture (postProcess)");
  postFramebuffer_ = MakeFramebuffer(postTexture_, "postProcess");
  // Unbinds the last framebuffer made, which MakeFramebuffer leaves bound.
  gl_.bindFramebuffer(kGL_FRAMEBUFFER, 0);
  WriteLog("Created OpenGL frame buffer objects");

  bool programBuilt = BuildProgram();
  if (programBuilt) {
    // Locations are kept for Draw. The samplers are fixed once here, texture0 to unit 0 and
    // texture1 to unit 1, matching the binds in Draw. glUniform1i sets the bound program's
    // uniforms, hence useProgram first.
    ruleLocation_ = gl_.getUniformLocation(program_, "rule");
    areaLocation_ = gl_.getUniformLocation(program_, "area");
    gl_.useProgram(program_);
    gl_.uniform1i(gl_.getUniformLocation(program_, "texture0"), 0);
    gl_.uniform1i(gl_.getUniformLocation(program_, "texture1"), 1);
  }
  // Made only when both entry points exist. A core profile's glDrawArrays needs a bound vertex
  // array, and Present binds it when it is non-zero.
  if (gl_.genVertexArrays && gl_.bindVertexArray) {
    gl_.genVertexArrays(1, &vertexArray_);
    WriteLog("Created OpenGL vertex array");
  }

  unsigned char stereo = 0;
  SYSTEM_GL(glGetBooleanv)(kGL_STEREO, &stereo);
  // True when the pixel format has left and right back buffers; Present then draws each eye into
  // its own.
  quadBuffered_ = stereo != 0;
  int profile = 0;
  SYSTEM_GL(glGetIntegerv)(kGL_CONTEXT_PROFILE_MASK, &profile);
  coreProfile_ = (profile & kGL_CONTEXT_CORE_PROFILE_BIT) != 0;
  SYSTEM_GL(glGetError)();  // the profile query is an error before OpenGL 3.2

  game.Restore();
  // Set after the block, as its framebuffer restore binds both targets (see Present).
  gl_.bindFramebuffer(kGL_READ_FRAMEBUFFER, static_cast<unsigned>(readFramebuffer));
  gl_.bindBuffer(kGL_PIXEL_UNPACK_BUFFER, static_cast<unsigned>(unpackBuffer));

  // No GLSL dialect linked. As after a failed Load, stereo is turned off and true returned so the
  // game runs in mono, with the objects just made released.
  if (!programBuilt) {
    WriteLog("OpenGL presenter not supported by this context. Abort");
    Release(false);
    if (WrapperSettings* settings = GlobalSettings()) settings->Stereo3D = false;
    return true;
  }
  const WrapperSettings* settings = GlobalSettings();
  // Only mode 0 takes the quad-buffered path in Present, so only it reports the pixel format.
  if (settings && settings->RenderMode == 0)
    WriteLog(quadBuffered_ ? "Quad-buffered stereo pixel format found"
                           : "No quad-buffered stereo pixel format: showing the left image");

  // No Direct3D device, hence no NVIDIA stereo handle: the stereo values come from the settings.
  state.stereoEnabled = false;
  // Flags are set and stereo values taken before AnnounceReady, which comes last.
  state.stereoActive = true;
  TakeStereoValues();
  AnnounceReady();
  return true;
}

void OpenGLPresenter::Capture(unsigned framebuffer) {
  // The read and draw bindings and the scissor state are saved here and each is put back after the
  // blit.
  int readFramebuffer = 0, drawFramebuffer = 0;
  SYSTEM_GL(glGetIntegerv)(kGL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  SYSTEM_GL(glGetIntegerv)(kGL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
  // The blit obeys the scissor test: a game that leaves it on would be captured in part.
  bool scissor = SYSTEM_GL(glIsEnabled)(kGL_SCISSOR_TEST) != 0;
  if (scissor) SYSTEM_GL(glDisable)(kGL_SCISSOR_TEST);
  gl_.bindFramebuffer(kGL_READ_FRAMEBUFFER, 0);
  gl_.bindFramebuffer(kGL_DRAW_FRAMEBUFFER, framebuffer);
  const StereoState& state = GetStereoState();
  const int w = static_cast<int>(state.renderWidth), h = static_cast<int>(state.renderHeight);
  // Copies renderWidth by renderHeight of the default framebuffer with the destination rows
  // swapped, so the image is stored upside down. With h 1080, source row 0 lands on destination
  // row 1079, so texture row 0 is the picture's top, as kVertexBody expects.
  gl_.blitFramebuffer(0, 0, w, h, 0, h, w, 0, kGL_COLOR_BUFFER_BIT, kGL_LINEAR);
  gl_.bindFramebuffer(kGL_READ_FRAMEBUFFER, static_cast<unsigned>(readFramebuffer));
  gl_.bindFramebuffer(kGL_DRAW_FRAMEBUFFER, static_cast<unsigned>(drawFramebuffer));
  if (scissor) SYSTEM_GL(glEnable)(kGL_SCISSOR_TEST);
}

void OpenGLPresenter::Draw(unsigned first, unsigned second, const CompositeLayout& layout,
                           const LayoutRect& viewport) {
  // The layout's rectangle counts y from the top; glViewport counts from the bottom.
  const LayoutRect gl = FromBottom(viewport, static_cast<float>(height_));
  SYSTEM_GL(glViewport)(static_cast<int>(gl.x), static_cast<int>(gl.y), static_cast<int>(gl.width),
                        static_cast<int>(gl.height));
  // first goes on unit 0 (texture0) and second on unit 1 (texture1); the shader reads second only
  // when interleaving.
  gl_.activeTexture(kGL_TEXTURE0);
  SYSTEM_GL(glBindTexture)(kGL_TEXTURE_2D, first);
  gl_.activeTexture(kGL_TEXTURE0 + 1);
  SYSTEM_GL(glBindTexture)(kGL_TEXTURE_2D, second);
  // rule as the fragment shader reads it: x interleave, y columns, z leftFirst, each 1 or 0.
  gl_.uniform4f(ruleLocation_, layout.interleaved ? 1.0f : 0.0f, layout.rule.columns ? 1.0f : 0.0f,
                layout.rule.leftFirst ? 1.0f : 0.0f, 0.0f);
  // area is the viewport's left edge and its top edge from the bottom, in whole pixels as
  // glViewport has them. Example: a full 1024-high viewport gives area.y 1024, and a fragment at y
  // 1023.5 gets row floor(0.5) = 0, the top row.
  gl_.uniform4f(areaLocation_, static_cast<float>(static_cast<int>(gl.x)),
                static_cast<float>(static_cast<int>(gl.y) + static_cast<int>(gl.height)), 0.0f, 0.0f);
  // Four vertices made from gl_VertexID; no vertex buffer is read.
  SYSTEM_GL(glDrawArrays)(kGL_TRIANGLE_STRIP, 0, 4);
}

void OpenGLPresenter::Present() {
  const StereoState& state = GetStereoState();
  // Passes with either flag set, so the final Present that Teardown makes during a rebuild still
  // draws.
  if (!state.presenterReady && !state.reinitInProgress) return;
  // With no program, or with another context current, nothing is drawn and nothing swapped.
  if (!program_ || !InOwnContext()) return;

  // The game's state is captured first. The read binding, blend and (outside a core profile) alpha
  // test are saved by hand and put back after saved_.Restore.
  saved_.Capture();
  int readFramebuffer = 0;
  SYSTEM_GL(glGetIntegerv)(kGL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  const bool blend = SYSTEM_GL(glIsEnabled)(kGL_BLEND) != 0;
  const bool alphaTest = !coreProfile_ && SYSTEM_GL(glIsEnabled)(kGL_ALPHA_TEST) != 0;

  // Fixed state for a plain textured quad into the default framebuffer: no blending, tests,
  // culling or sRGB conversion, all colour channels written, polygons filled.
  gl_.bindFramebuffer(kGL_FRAMEBUFFER, 0);
  SYSTEM_GL(glDisable)(kGL_BLEND);
  SYSTEM_GL(glDisable)(kGL_DEPTH_TEST);
  SYSTEM_GL(glDisable)(kGL_STENCIL_TEST);
  SYSTEM_GL(glDisable)(kGL_SCISSOR_TEST);
  SYSTEM_GL(glDisable)(kGL_CULL_FACE);
  SYSTEM_GL(glDisable)(kGL_FRAMEBUFFER_SRGB);
  if (alphaTest) SYSTEM_GL(glDisable)(kGL_ALPHA_TEST);
  SYSTEM_GL(glColorMask)(1, 1, 1, 1);
  SYSTEM_GL(glPolygonMode)(kGL_FRONT_AND_BACK, kGL_FILL);
  gl_.useProgram(program_);
  if (vertexArray_) gl_.bindVertexArray(vertexArray_);
  // Sampler objects on units 0 and 1 would override the textures' own filter and wrap parameters,
  // so they are unbound when the function exists.
  if (gl_.bindSampler) {
    gl_.bindSampler(0, 0);
    gl_.bindSampler(1, 0);
  }

  const WrapperSettings* settings = GlobalSettings();
  const int mode = settings ? settings->RenderMode : 0;
  const LayoutSize size{static_cast<float>(width_), static_cast<float>(height_)};
  // Source and target are both the window size, so the fitted size is the whole window.
  const CompositeLayout layout = LayoutFor(mode, size, size);
  const unsigned eyes[2] = {leftTexture_, rightTexture_};
  // Mode 0 with a quad-buffered format: each eye goes into its own back buffer through viewport 0,
  // with the other eye as second.
  if (mode == 0 && quadBuffered_) {
    SYSTEM_GL(glDrawBuffer)(kGL_BACK_LEFT);
    Draw(leftTexture_, rightTexture_, layout, layout.viewports[0]);
    SYSTEM_GL(glDrawBuffer)(kGL_BACK_RIGHT);
    Draw(rightTexture_, leftTexture_, layout, layout.viewports[0]);
  } else {
    SYSTEM_GL(glDrawBuffer)(kGL_BACK);
    // Interleaved: one draw over viewport 0 with left on unit 0, the shader picking the eye per
    // pixel.
    if (layout.interleaved) {
      Draw(leftTexture_, rightTexture_, layout, layout.viewports[0]);
    } else {
      // Each viewport gets the eye layout.eyes names, with the other as second. Example,
      // side-by-side right-first: eyes is {1, 0}, so the right texture goes into viewport 0, the
      // left half.
      for (int i = 0; i < layout.draws; ++i)
        Draw(eyes[layout.eyes[i]], eyes[1 - layout.eyes[i]], layout, layout.viewports[i]);
    }
  }

  saved_.Restore();
  // The block puts the draw binding back on both targets.
  gl_.bindFramebuffer(kGL_READ_FRAMEBUFFER, static_cast<unsigned>(readFramebuffer));
  // Blend and alpha test go back to what they were before Present changed them.
  SetEnabled(kGL_BLEND, blend);
  if (alphaTest) SYSTEM_GL(glEnable)(kGL_ALPHA_TEST);

  // Swaps the current device context's buffers; with no current DC there is no swap.
  if (void* dc = SYSTEM_GL(wglGetCurrentDC)()) SYSTEM_GL(wglSwapBuffers)(dc);
}

void OpenGLPresenter::Release(bool log) {
  // Each helper skips a zero name and sets it to 0 after deleting, so Release can run twice or
  // before Create.
  auto deleteFramebuffer = [&](unsigned& name, const char* text) {
    if (!name) return;
    // deleteFramebuffers is null when Load never ran or did not find it.
    if (gl_.deleteFramebuffers) gl_.deleteFramebuffers(1, &name);
    if (log) WriteLog("%s", text);
    name = 0;
  };
  auto deleteTexture = [&](unsigned& name, const char* text) {
    if (!name) return;
    SYSTEM_GL(glDeleteTextures)(1, &name);
    if (log) WriteLog("%s", text);
    name = 0;
  };
  // Framebuffers go before the textures attached to them.
  deleteFramebuffer(leftFramebuffer_, "Deleting OpenGL Left FBO");
  deleteFramebuffer(rightFramebuffer_, "Deleting OpenGL Right FBO");
  deleteFramebuffer(postFramebuffer_, "Deleting OpenGL PostProcess FBO");
  deleteTexture(depthTexture_, "Deleting OpenGL Render Buffer");
  deleteTexture(leftTexture_, "Deleting OpenGL Left Texture");
  deleteTexture(rightTexture_, "Deleting OpenGL Right Texture");
  deleteTexture(postTexture_, "Deleting OpenGL PostProcess Texture");
  if (program_) {
    if (gl_.deleteProgram) gl_.deleteProgram(program_);
    if (log) WriteLog("Deleting OpenGL Present Program");
    program_ = 0;
  }
  if (vertexArray_) {
    if (gl_.deleteVertexArrays) gl_.deleteVertexArrays(1, &vertexArray_);
    if (log) WriteLog("Deleting OpenGL Vertex Array");
    vertexArray_ = 0;
  }
  // Reset so a failed or later Create starts from the unset values.
  ruleLocation_ = areaLocation_ = -1;
  quadBuffered_ = coreProfile_ = false;
}

void OpenGLPresenter::Teardown() {
  StereoState& state = GetStereoState();
  // Runs only during a rebuild of a ready presenter.
  if (!state.reinitInProgress || !state.presenterReady) return;
  WriteLog("Disabling 3D Vision and cleaning up !");
  state.currentEye = 0;
  // In its own context a final Present runs before the objects are released.
  if (InOwnContext()) {
    Present();
    Release(true);
  } else {
    WriteLog("The presenter's OpenGL context is gone, and its objects with it");
    *this = OpenGLPresenter();  // forget the names: deleting them would hit the game's new objects
  }
  FreeGLStateBlock();
  WriteLog("Cleanup complete!");
  // Both flags end false, the state Create requires to run again.
  state.reinitInProgress = false;
  state.presenterReady = false;
}

}  // namespace

// Each call gives a new presenter with no GL objects until Create.
std::unique_ptr<Presenter> MakeOpenGLPresenter() { return std::make_unique<OpenGLPresenter>(); }

}  // namespace sl
