// Every GL call goes through the dispatch to the system library's own functions, so the
// programs, textures and framebuffers made here stay invisible to the shader pipeline and to
// the depth discovery.
#include "depth3d/depth3d_effect.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "depth3d/depth_sources.h"
#include "gl/gl_constants.h"
#include "gl/gl_errors.h"
#include "gl/state_block.h"
#include "gl_dispatch.h"
#include "present/presenter.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "settings/settings.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {


constexpr int kDataSize = 16;

// The objects that copy a renderbuffer source into a texture, and what they were made for.
struct DepthCopySet {
  uint32_t depthTexture = 0, backbufferTexture = 0, blitFbo = 0, sourceFbo = 0;
  uint32_t renderbuffer = 0;
  int32_t width = 0, height = 0, format = 0;
};

struct EffectState {
  std::unique_ptr<Depth3DEffect> effect;
  DepthCopySet frame;    // a renderbuffer source's copy (its names also in the Post3DStruct)
  DepthCopySet preview;  // the depth editor's, apart from the frame's
  void* context = nullptr;  // where the current generation of objects lives
  bool initialised = false;
  bool programsReady = false;
  bool targetsComplete = false;  // every render target's framebuffer was complete when made
  bool fallbackLogged = false;
};

EffectState& Effect() {
  static EffectState state;
  return state;
}

const char* FramebufferStatusName(unsigned status) {
  switch (status) {
    case 0x8CD6: return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
    case 0x8CD7: return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
    case 0x8CD9: return "GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT";
    case 0x8CDA: return "GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT";
    case 0x8CDB: return "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT";
    case 0x8CDC: return "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT";
    case 0x8CDD: return "FGL_FRAMEBUFFER_UNSUPPORTED_EXT";
    default: return nullptr;
  }
}

bool LogFramebufferStatus(const char* success, const char* failure) {
  unsigned status = gl::glCheckFramebufferStatus()(GL_FRAMEBUFFER);
  if (status == GL_FRAMEBUFFER_COMPLETE) {
    WriteLog("%s", success);
    return true;
  }
  WriteLog("%s", failure);
  if (const char* name = FramebufferStatusName(status))
    WriteLog("%s", name);
  else
    WriteLog("Failed to create OpenGL frame buffer object: %u", status);
  return false;
}

// Nearest filtering and no wrap-around: the passes address texels exactly.
void TextureParameters(unsigned wrap) {
  gl::glTexParameteri()(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<int>(wrap));
  gl::glTexParameteri()(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<int>(wrap));
  gl::glTexParameteri()(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<int>(GL_NEAREST));
  gl::glTexParameteri()(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<int>(GL_NEAREST));
}

uint32_t ImmutableColorTexture(int32_t width, int32_t height, unsigned format) {
  unsigned name = 0;
  gl::glGenTextures()(1, &name);
  gl::glBindTexture()(GL_TEXTURE_2D, name);
  gl::glTexStorage2D()(GL_TEXTURE_2D, 1, format, width, height);
  TextureParameters(GL_CLAMP_TO_EDGE);
  const float border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  gl::glTexParameterfv()(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  return name;
}

uint32_t DepthTexture(int32_t width, int32_t height, int internalFormat) {
  unsigned name = 0;
  gl::glGenTextures()(1, &name);
  gl::glBindTexture()(GL_TEXTURE_2D, name);
  TextureParameters(GL_CLAMP_TO_EDGE);
  gl::glTexImage2D()(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
  return name;
}

uint32_t DataTexture() {
  unsigned name = 0;
  gl::glGenTextures()(1, &name);
  gl::glBindTexture()(GL_TEXTURE_2D, name);
  gl::glTexImage2D()(GL_TEXTURE_2D, 0, static_cast<int>(GL_RGBA32F), kDataSize, kDataSize, 0, GL_RGBA, GL_FLOAT,
                  nullptr);
  TextureParameters(GL_CLAMP);
  return name;
}

uint32_t Framebuffer(uint32_t color, uint32_t depth) {
  unsigned name = 0;
  gl::glGenFramebuffers()(1, &name);
  gl::glBindFramebuffer()(GL_FRAMEBUFFER, name);
  gl::glFramebufferTexture2D()(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
  gl::glFramebufferTexture2D()(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
  return name;
}

void DeleteTexture(uint32_t& name) {
  if (name && gl::glDeleteTextures()) gl::glDeleteTextures()(1, &name);
  name = 0;
}
void DeleteFramebuffer(uint32_t& name) {
  if (name && gl::glDeleteFramebuffers()) gl::glDeleteFramebuffers()(1, &name);
  name = 0;
}

void DeleteCopySet(DepthCopySet& set) {
  DeleteTexture(set.depthTexture);
  DeleteTexture(set.backbufferTexture);
  DeleteFramebuffer(set.blitFbo);
  DeleteFramebuffer(set.sourceFbo);
  set = DepthCopySet();
}

void CopySetToPost(const DepthCopySet& set, Post3DStruct& post) {
  post._depth_texture = set.depthTexture;
  post._backbuffer_texture = set.backbufferTexture;
  post._blit_fbo = set.blitFbo;
  post._depth_source_fbo = set.sourceFbo;
}

// "Compiling Shader: <path>"; the shader is attached to the program even when it failed.
uint32_t CompileShaderFile(Depth3DEffect& effect, const std::string& path, uint32_t program, unsigned type,
                           bool& ok) {
  ok = false;
  WriteLog("Compiling Shader: %s", path.c_str());
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    WriteLog("Unable to Open%s", path.c_str());
    return 0;
  }
  std::stringstream text;
  text << file.rdbuf();
  const std::string source = text.str();
  uint32_t shader = gl::glCreateShader()(type);
  const char* sources[] = {source.c_str()};
  gl::glShaderSource()(shader, 1, sources, nullptr);
  gl::glCompileShader()(shader);
  int compiled = 0;
  gl::glGetShaderiv()(shader, GL_COMPILE_STATUS, &compiled);
  if (!compiled) {
    WriteLog("Shader compile error!");
    WriteLog("%s", path.c_str());
    effect.AppendError("Shader compile error!\n" + path + "\n");
  }
  gl::glAttachShader()(program, shader);
  ok = compiled != 0;
  return shader;
}

// A program is usable only when both files were read and compiled and it linked.
bool CreateProgram(Depth3DEffect& effect, uint32_t& program, const char* vertexFile, const char* fragmentFile) {
  program = gl::glCreateProgram()();
  bool vertexOk = false, fragmentOk = false;
  uint32_t vertex = CompileShaderFile(effect, StereoShaderPath(vertexFile), program, GL_VERTEX_SHADER, vertexOk);
  uint32_t fragment =
      CompileShaderFile(effect, StereoShaderPath(fragmentFile), program, GL_FRAGMENT_SHADER, fragmentOk);
  gl::glBindAttribLocation()(program, 0, "vertex");
  gl::glLinkProgram()(program);
  int linked = 0;
  gl::glGetProgramiv()(program, GL_LINK_STATUS, &linked);
  if (linked) {
    if (vertex) gl::glDetachShader()(program, vertex);
    if (fragment) gl::glDetachShader()(program, fragment);
  } else {
    int length = 0;
    gl::glGetProgramiv()(program, GL_INFO_LOG_LENGTH, &length);
    std::string info(length > 0 ? static_cast<size_t>(length) : 1, '\0');
    if (length > 0) gl::glGetProgramInfoLog()(program, length, nullptr, info.data());
    info.resize(std::char_traits<char>::length(info.c_str()));
    char buffer[Depth3DEffect::kErrorTextSize];
    int used = std::snprintf(buffer, sizeof buffer,
                             "Linking Error on Program %u\n"
                             "----------------------------------------------------------------------------\n\n",
                             program);
    if (used > 0 && static_cast<size_t>(used) < sizeof buffer)
      std::snprintf(buffer + used, sizeof buffer - used, "%s", info.c_str());
    effect.AppendError(info);
    WriteLog("%s", buffer);
  }
  // Attached shaders go with their program; detached ones right now.
  if (vertex) gl::glDeleteShader()(vertex);
  if (fragment) gl::glDeleteShader()(fragment);
  return linked && vertexOk && fragmentOk;
}

void DeleteProgram(uint32_t program) {
  if (program && gl::glDeleteProgram()) gl::glDeleteProgram()(program);
}

void BindUnit(unsigned unit, uint32_t texture) {
  gl::glActiveTexture()(GL_TEXTURE0 + unit);
  gl::glBindTexture()(GL_TEXTURE_2D, texture);
}

// The state every pass needs; the frame driver's state block puts the game's back afterwards.
void SetPassState() {
  gl::glDisable()(GL_SCISSOR_TEST);
  gl::glDisable()(GL_BLEND);
  gl::glDisable()(GL_CULL_FACE);
  gl::glDisable()(GL_DEPTH_TEST);
  gl::glDisable()(GL_STENCIL_TEST);     // the eye images' framebuffers carry a stencil buffer
  gl::glColorMask()(1, 1, 1, 1);         // a game that masked colour writes would get black eyes
  gl::glFrontFace()(GL_CCW);
  gl::glPolygonMode()(GL_FRONT_AND_BACK, GL_FILL);
  if (gl::glBindSampler())
    for (unsigned unit = 1; unit <= 5; ++unit) gl::glBindSampler()(unit, 0);
}

// Colour of the back buffer into p3dFbo, upside down with FlipImageVertically.
void CopyScene(const Post3DStruct& post, int32_t width, int32_t height) {
  gl::glBindFramebuffer()(GL_READ_FRAMEBUFFER, 0);
  gl::glReadBuffer()(GL_BACK);
  gl::glBindFramebuffer()(GL_DRAW_FRAMEBUFFER, post.p3dFbo);
  gl::glDrawBuffer()(GL_COLOR_ATTACHMENT0);
  if (CurrentSettings().FlipImageVertically)
    gl::glBlitFramebuffer()(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  else
    gl::glBlitFramebuffer()(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void BlurPass(Depth3DEffect& effect, const Post3DStruct& post) {
  gl::glViewport()(0, 0, post.width, post.height);
  CheckGLError("Error before blur");
  gl::glBindFramebuffer()(GL_FRAMEBUFFER, post.blurhFbo);
  CheckGLError("bla1");
  gl::glUseProgram()(effect.blurProgram->program);
  CheckGLError("bla2");
  gl::glUniform1f()(effect.blurProgram->pixelSize, post.width ? 1.0f / static_cast<float>(post.width) : 0.0f);
  CheckGLError("bla3");
  gl::glUniform1i()(effect.blurProgram->depthTex, 1);
  CheckGLError("bla4");
  effect.DrawQuad();
  CheckGLError("bla5");
  gl::glUseProgram()(0);
  CheckGLError("Error after blurh");
}

void RenderStereo(Depth3DEffect& effect, const Post3DStruct& post, bool left) {
  CheckGLError("Error before StereoShader");
  const StereoProgram& p = *effect.stereoProgram;
  gl::glUseProgram()(p.program);
  const WrapperSettings& settings = CurrentSettings();
  EyePassInputs in;
  in.left = left;
  in.stereoActive = IsStereoActive();
  in.separation = GetSeparation();
  in.convergence = GetConvergence();
  in.depthMultiplicationFactor = settings.DepthMultiplicationFactor;
  in.flipImageVertically = settings.FlipImageVertically;
  in.linearisation = effect.stereoLinearisation;
  in.width = post.width;
  const EyePassUniforms u = ComputeEyePassUniforms(in);
  gl::glUniform1f()(p.isLeft, u.isLeft);
  gl::glUniform1f()(p.g_eye_separation, u.g_eye_separation);
  gl::glUniform1f()(p.pixelSize, u.pixelSize);
  gl::glUniform1f()(p.g_convergence, u.g_convergence);
  gl::glUniform1f()(p.linearisationMethod, u.linearisationMethod);
  gl::glUniform1f()(p.isVertFlipped, u.isVertFlipped);
  if (p.g_custom_params >= 0) {
    const StereoState& state = GetStereoState();
    gl::glUniform4f()(p.g_custom_params, state.customParams[0], state.customParams[1], state.customParams[2],
                   state.customParams[3]);
  }
  BindUnit(2, post.p3dColorTex);
  BindUnit(3, post.blurhColorTex);
  BindUnit(5, post.textureDataColorTex);
  gl::glUniform1i()(p.colorTex, 2);
  gl::glUniform1i()(p.depthTex, 3);
  gl::glUniform1i()(p.dataTex, 5);
  effect.DrawQuad();
  gl::glUseProgram()(0);
  gl::glBindTexture()(GL_TEXTURE_2D, 0);
  CheckGLError("Error after StereoShader");
}

}  // namespace

EyePassUniforms ComputeEyePassUniforms(const EyePassInputs& in) {
  EyePassUniforms u;
  u.isLeft = in.left ? 1.0f : 0.0f;
  if (in.stereoActive && in.width > 0) {
    float s = in.separation;
    if (in.depthMultiplicationFactor > 0.0f) s *= in.depthMultiplicationFactor;
    u.g_eye_separation = s / static_cast<float>(in.width);
  }
  u.pixelSize = in.width > 0 ? 1.0f / static_cast<float>(in.width) : 0.0f;
  u.g_convergence = in.convergence;
  u.linearisationMethod = static_cast<float>(in.linearisation);
  u.isVertFlipped = in.flipImageVertically ? 1.0f : 0.0f;
  return u;
}

std::string StereoShaderPath(const char* file) { return ExecutableFolder() + "/stereoShaders/" + file; }

Depth3DEffect& GetDepth3DEffect() {
  EffectState& s = Effect();
  if (!s.effect) {
    s.effect = std::make_unique<Depth3DEffect>();
    s.effect->stereoLinearisation = s.effect->viewLinearisation = CurrentSettings().DepthMapLiniarisation;
  }
  return *s.effect;
}

void ResetDepth3DEffectForTesting() {
  Effect() = EffectState();
  DepthCandidates().Clear();
}

bool IsDepth3DInitialised() { return Effect().initialised; }

void Depth3DEffect::AppendError(const std::string& text) {
  const size_t room = kErrorTextSize - 1 - std::min(errorText.size(), kErrorTextSize - 1);
  errorText.append(text, 0, std::min(room, text.size()));
}

void Depth3DEffect::EnsurePost3DStruct() {
  if (post) return;
  WriteLog("Initializing Post3DStruct");
  post = std::make_unique<Post3DStruct>();
  const StereoState& state = GetStereoState();
  const WrapperSettings& settings = CurrentSettings();
  post->width = static_cast<int32_t>(state.renderWidth);
  post->height = static_cast<int32_t>(state.renderHeight);
  post->expectedWidth = settings.OverrideDepthBufferSize ? settings.DepthBufferWidth : post->width;
  post->expectedHeight = settings.OverrideDepthBufferSize ? settings.DepthBufferHeight : post->height;
  post->expectedFormat = settings.DepthBufferInternalFormat;
}

void Depth3DEffect::TakeRenderSize() {
  EnsurePost3DStruct();
  const StereoState& state = GetStereoState();
  if (state.renderWidth == 0 || state.renderHeight == 0) return;
  post->width = static_cast<int32_t>(state.renderWidth);
  post->height = static_cast<int32_t>(state.renderHeight);
  if (!CurrentSettings().OverrideDepthBufferSize) {
    post->expectedWidth = post->width;
    post->expectedHeight = post->height;
  }
}

bool Depth3DEffect::CreateBlurShader() {
  CheckGLError("Error before blurh");
  if (blurProgram) DeleteProgram(blurProgram->program);
  blurProgram = std::make_unique<BlurProgram>();
  bool ok = CreateProgram(*this, blurProgram->program, "blurPass_vert.c", "blurPass_frag.c");
  if (ok) {
    WriteLog("blurh Shader creation success!");
    blurProgram->pixelSize = gl::glGetUniformLocation()(blurProgram->program, "pixelSize");
    blurProgram->depthTex = gl::glGetUniformLocation()(blurProgram->program, "depthTex");
  }
  CheckGLError("After blurh");
  return ok;
}

bool Depth3DEffect::CreateClipAndCopyShaders() {
  CheckGLError("Error before getClip");
  if (clipProgram) DeleteProgram(clipProgram->program);
  if (copyProgram) DeleteProgram(copyProgram->program);
  clipProgram = std::make_unique<ClipProgram>();
  copyProgram = std::make_unique<CopyProgram>();
  bool clipOk = CreateProgram(*this, clipProgram->program, "clip_vert.c", "clip_frag.c");
  if (clipOk) {
    WriteLog("getClip Shader creation success!");
    clipProgram->dataTex = gl::glGetUniformLocation()(clipProgram->program, "dataTex");
    clipProgram->depthTex = gl::glGetUniformLocation()(clipProgram->program, "depthTex");
    clipProgram->convergence = gl::glGetUniformLocation()(clipProgram->program, "convergence");
  }
  CheckGLError("After getClip");
  bool copyOk = CreateProgram(*this, copyProgram->program, "copy_vert.c", "copy_frag.c");
  if (copyOk) {
    WriteLog("copy Shader creation success!");
    copyProgram->dataTex = gl::glGetUniformLocation()(copyProgram->program, "dataTex");
  }
  CheckGLError("After copy shader");
  return clipOk && copyOk;
}

bool Depth3DEffect::CreateStereoShader() {
  CheckGLError("Error before stereoShader");
  if (stereoProgram) DeleteProgram(stereoProgram->program);
  stereoProgram = std::make_unique<StereoProgram>();
  StereoProgram& p = *stereoProgram;
  bool ok = CreateProgram(*this, p.program, "stereo_vert.c", "stereo_frag.c");
  if (ok) {
    WriteLog("CM Shader creation success!");
    auto location = [&](const char* name) { return gl::glGetUniformLocation()(p.program, name); };
    p.isLeft = location("isLeft");
    p.g_eye_separation = location("g_eye_separation");
    p.pixelSize = location("pixelSize");
    p.g_convergence = location("g_convergence");
    p.isVertFlipped = location("isVertFlipped");
    p.colorTex = location("colorTex");
    p.depthTex = location("depthTex");
    p.dataTex = location("dataTex");
    p.linearisationMethod = location("linearisationMethod");
    p.g_custom_params = location("g_custom_params");
  }
  CheckGLError("After stereoShader");
  return ok;
}

bool Depth3DEffect::CreateViewDepthShader() {
  CheckGLError("Error before CreateViewDepthShader");
  if (viewDepthProgram) DeleteProgram(viewDepthProgram->program);
  viewDepthProgram = std::make_unique<ViewDepthProgram>();
  bool ok = CreateProgram(*this, viewDepthProgram->program, "viewDepth_vert.c", "viewDepth_frag.c");
  if (ok) {
    WriteLog("CM Shader creation success!");
    viewDepthProgram->depthTex = gl::glGetUniformLocation()(viewDepthProgram->program, "depthTex");
    viewDepthProgram->linearisationMethod =
        gl::glGetUniformLocation()(viewDepthProgram->program, "linearisationMethod");
  }
  CheckGLError("After CreateViewDepthShader");
  return ok;
}

bool Depth3DEffect::CreateAllShaders() {
  // Every build runs, so each failure gets its own lines in the log.
  const bool stereo = CreateStereoShader();
  const bool viewDepth = CreateViewDepthShader();
  const bool blur = CreateBlurShader();
  const bool clipAndCopy = CreateClipAndCopyShaders();
  Effect().programsReady = stereo && viewDepth && blur && clipAndCopy;
  Effect().fallbackLogged = false;
  if (Effect().programsReady) {
    WriteLog("All Shaders successfully compiled!\n");
    return true;
  }
  std::string failed;
  const std::pair<bool, const char*> builds[] = {
      {stereo, "stereo"}, {viewDepth, "viewDepth"}, {blur, "blur"}, {clipAndCopy, "clip/copy"}};
  for (const auto& [ok, name] : builds)
    if (!ok) failed += (failed.empty() ? "" : ", ") + std::string(name);
  WriteLog("Depth3D shaders failed to build: %s\n", failed.c_str());
  return false;
}

void Depth3DEffect::Init() {
  if (!gl::glCreateShader() || !gl::glGenFramebuffers() || !gl::glBlitFramebuffer() || !gl::glTexStorage2D() ||
      !gl::glGenVertexArrays() || !gl::glUniform1f()) {
    WriteLog("Depth3D needs framebuffer objects, GLSL and immutable textures: not available");
    Effect().initialised = false;
    return;
  }
  GLStateBlock& block = GetGLStateBlock();
  block.Capture();
  int readFramebuffer = 0, unpackBuffer = 0;
  gl::glGetIntegerv()(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  gl::glGetIntegerv()(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
  gl::glBindBuffer()(GL_PIXEL_UNPACK_BUFFER, 0);  // null pixels must not read from the game's buffer

  // Objects of a previous generation: deleted in their own context; after the game replaced
  // its context their names may be the game's new objects, so they are only forgotten.
  void* context = gl::wglGetCurrentContext() ? gl::wglGetCurrentContext()() : nullptr;
  if (Effect().initialised && Effect().context != context) {
    blurProgram.reset();
    clipProgram.reset();
    copyProgram.reset();
    stereoProgram.reset();
    viewDepthProgram.reset();
    quadVao = quadVbo = 0;
    if (post) {
      Post3DStruct kept = *post;
      *post = Post3DStruct();
      post->selectedTexture = kept.selectedTexture;
      post->selectedTextureFormat = kept.selectedTextureFormat;
      post->sourceIsRenderbuffer = kept.sourceIsRenderbuffer;
      post->selectedRenderbuffer = kept.selectedRenderbuffer;
      post->selectedRenderbufferFormat = kept.selectedRenderbufferFormat;
      post->width = kept.width;
      post->height = kept.height;
      post->expectedWidth = kept.expectedWidth;
      post->expectedHeight = kept.expectedHeight;
      post->expectedFormat = kept.expectedFormat;
    }
    Effect().frame = DepthCopySet();
    Effect().preview = DepthCopySet();
  }
  Effect().context = context;

  CreateAllShaders();

  WriteLog("Creating FS Quad VAO...\n");
  if (gl::glGetError()() != 0) WriteLog("Error before cm VAO");
  CheckGLError("Error before cm VAO");
  if (quadVao && gl::glDeleteVertexArrays()) gl::glDeleteVertexArrays()(1, &quadVao);
  if (quadVbo && gl::glDeleteBuffers()) gl::glDeleteBuffers()(1, &quadVbo);
  const float quad[8] = {-1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, -1.0f};
  gl::glGenVertexArrays()(1, &quadVao);
  CheckGLError("Cannot Create VAO");
  gl::glBindVertexArray()(quadVao);
  CheckGLError("Cannot BIND VAO");
  gl::glGenBuffers()(1, &quadVbo);
  gl::glBindBuffer()(GL_ARRAY_BUFFER, quadVbo);
  gl::glBufferData()(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  gl::glEnableVertexAttribArray()(0);
  gl::glVertexAttribPointer()(0, 2, GL_FLOAT, 0, 0, nullptr);
  gl::glBindVertexArray()(0);
  WriteLog("FS Quad VAO Created!");
  CheckGLError("Error after cm VAO");

  CreateBuffers();

  block.Restore();
  gl::glBindFramebuffer()(GL_READ_FRAMEBUFFER, static_cast<unsigned>(readFramebuffer));
  gl::glBindBuffer()(GL_PIXEL_UNPACK_BUFFER, static_cast<unsigned>(unpackBuffer));
  Effect().initialised = true;
}

void Depth3DEffect::CreateBuffers() {
  CheckGLError("Starting P3D buffers");
  EnsurePost3DStruct();
  Post3DStruct& p = *post;
  // The previous generation's targets, in the same context (a resize).
  for (uint32_t* texture : {&p.p3dColorTex, &p.p3dDepthTex, &p.depthViewColorTex, &p.depthViewDepthTex,
                            &p.blurhColorTex, &p.blurhDepthTex, &p.textureDataColorTex, &p.textureDataDepthTex,
                            &p.dataCopyColorTex, &p.dataCopyDepthTex})
    DeleteTexture(*texture);
  for (uint32_t* framebuffer : {&p.p3dFbo, &p.depthViewFbo, &p.blurhFbo, &p.textureDataFbo, &p.dataCopyFbo})
    DeleteFramebuffer(*framebuffer);

  // Each target: full size (RGBA32F, immutable) or a 16 x 16 data image, its depth texture,
  // the framebuffer, the checks after each and the status texts.
  struct Target {
    uint32_t *color, *depth, *fbo;
    bool data;
    const char *colorCheck, *depthCheck, *fboCheck, *success, *failure;
  };
  const Target targets[] = {
      {&p.p3dColorTex, &p.p3dDepthTex, &p.p3dFbo, false, "Error on p3d color tex", "Error on p3d depth tex",
       "Error on p3d fbo", "P3D Color buffers creation success!!!", "P3D Color buffers creation FAILED!!!"},
      {&p.depthViewColorTex, &p.depthViewDepthTex, &p.depthViewFbo, false, nullptr, nullptr,
       "Error on depthView FBO", "P3D Color buffers creation success!!!", "P3D Color buffers creation FAILED!!!"},
      {&p.blurhColorTex, &p.blurhDepthTex, &p.blurhFbo, false, "Error on blurh color tex", "Error on blurh depth tex",
       "Error on blurh fbo", "blurh fbo creation success!!!", "blurh fbo creation FAILED!!!"},
      {&p.textureDataColorTex, &p.textureDataDepthTex, &p.textureDataFbo, true, "Error on texture_data color tex",
       "Error on texture_data depth tex", "Error on texture_data fbo", "texture_data fbo creation success!!!",
       "texture_data fbo creation FAILED!!!"},
      {&p.dataCopyColorTex, &p.dataCopyDepthTex, &p.dataCopyFbo, true, "Error on fbo_dataCopy color Tex",
       "Error on fbo_dataCopy depth Tex", "Error on fbo_dataCopy FBO", "fbo_dataCopy FBO creation success!!!",
       "fbo_dataCopy FBO creation FAILED!!!"},
  };
  bool complete = true;
  for (const Target& t : targets) {
    *t.color = t.data ? DataTexture() : ImmutableColorTexture(p.width, p.height, GL_RGBA32F);
    if (t.colorCheck) CheckGLError(t.colorCheck);
    *t.depth = t.data ? DepthTexture(kDataSize, kDataSize, static_cast<int>(GL_DEPTH_COMPONENT))
                      : DepthTexture(p.width, p.height, static_cast<int>(GL_DEPTH_COMPONENT32));
    if (t.depthCheck) CheckGLError(t.depthCheck);
    *t.fbo = Framebuffer(*t.color, *t.depth);
    CheckGLError(t.fboCheck);
    complete = LogFramebufferStatus(t.success, t.failure) && complete;
  }
  Effect().targetsComplete = complete;
  Effect().fallbackLogged = false;
  gl::glBindFramebuffer()(GL_FRAMEBUFFER, 0);
}

void Depth3DEffect::DrawQuad() {
  CheckGLError("DrawQuad050");
  gl::glBindVertexArray()(quadVao);
  CheckGLError("DrawQuad051");
  gl::glDrawArrays()(GL_TRIANGLE_STRIP, 0, 4);
  CheckGLError("DrawQuad052");
  gl::glBindVertexArray()(0);
  CheckGLError("DrawQuad053");
}

uint32_t Depth3DEffect::CopyRenderbufferDepth(uint32_t renderbuffer, int32_t width, int32_t height, int32_t format,
                                              bool copy, bool preview) {
  if (!copy) return renderbuffer;
  DepthCopySet& set = preview ? Effect().preview : Effect().frame;
  if (preview && renderbuffer != set.renderbuffer) {
    DeleteCopySet(set);
    set.renderbuffer = renderbuffer;
  }
  // A copy made for another size or format would cut or refuse the blit: made again.
  if (set.depthTexture && (set.width != width || set.height != height || set.format != format)) {
    const uint32_t kept = set.renderbuffer;
    DeleteCopySet(set);
    set.renderbuffer = kept;
  }
  if (format != 0) {
    // The copy has the source's own format: a depth blit needs matching formats.
    if (!set.depthTexture) {
      gl::glGenTextures()(1, &set.depthTexture);
      gl::glBindTexture()(GL_TEXTURE_2D, set.depthTexture);
      gl::glTexStorage2D()(GL_TEXTURE_2D, 1, static_cast<unsigned>(format), width, height);
      TextureParameters(GL_CLAMP_TO_EDGE);
      CheckGLError("Error after _depth_texture creation.");
      set.width = width;
      set.height = height;
      set.format = format;
    }
    if (!set.backbufferTexture) {
      gl::glGenTextures()(1, &set.backbufferTexture);
      gl::glBindTexture()(GL_TEXTURE_2D, set.backbufferTexture);
      gl::glTexStorage2D()(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
      CheckGLError("Error after _backbuffer_texture creation.");
    }
  }
  if (!set.blitFbo && set.depthTexture) {
    gl::glGenFramebuffers()(1, &set.blitFbo);
    gl::glBindFramebuffer()(GL_FRAMEBUFFER, set.blitFbo);
    gl::glFramebufferTexture()(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, set.depthTexture, 0);
    gl::glFramebufferTexture()(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, set.backbufferTexture, 0);
    CheckGLError("Error after _blit_fbo creation.");
  }
  if (!set.sourceFbo) gl::glGenFramebuffers()(1, &set.sourceFbo);
  gl::glBindFramebuffer()(GL_FRAMEBUFFER, set.sourceFbo);
  gl::glFramebufferRenderbuffer()(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
  CheckGLError("Error after _depth_source_fbo creation.");
  if (set.sourceFbo && set.blitFbo) {
    gl::glBindFramebuffer()(GL_READ_FRAMEBUFFER, set.sourceFbo);
    gl::glBindFramebuffer()(GL_DRAW_FRAMEBUFFER, set.blitFbo);
    gl::glBlitFramebuffer()(0, 0, width, height, 0, 0, width, height, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    CheckGLError("Error after _depth_source_fbo to _blit_fbo Blit.");
    gl::glBindFramebuffer()(GL_FRAMEBUFFER, 0);
    gl::glBindTexture()(GL_TEXTURE_2D, 0);
  }
  if (!preview && post) CopySetToPost(set, *post);
  return set.depthTexture;
}

void Depth3DEffect::Render3DPost(Presenter& presenter) {
  if (!IsPresenterReady()) return;
  EffectState& s = Effect();
  if (!post || !s.initialised || !s.programsReady || !s.targetsComplete) {
    // Without working passes both eyes show the game's own frame: mono, never black. Passes
    // drawing into an incomplete framebuffer would leave the eye images black.
    if (!s.fallbackLogged) {
      WriteLog(!s.initialised    ? "Depth3D is not initialised: showing the game's frame in both eyes"
               : !s.programsReady ? "Depth3D shaders did not build (see above): showing the game's frame in both eyes"
                                  : "Depth3D render targets are incomplete (see above): showing the game's frame in both eyes");
      s.fallbackLogged = true;
    }
    presenter.CaptureLeft();
    presenter.CaptureRight();
    return;
  }
  int readFramebuffer = 0;
  gl::glGetIntegerv()(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  const bool blend = gl::glIsEnabled()(GL_BLEND) != 0;
  const StereoState& state = GetStereoState();
  const int32_t renderWidth = static_cast<int32_t>(state.renderWidth);
  const int32_t renderHeight = static_cast<int32_t>(state.renderHeight);
  Post3DStruct& p = *post;

  CheckGLError("Error at the beginning of Render3DPost");
  SetPassState();
  CheckGLError("Error after global state");
  p.depthTextureInUse = p.sourceIsRenderbuffer
                            ? CopyRenderbufferDepth(p.selectedRenderbuffer, renderWidth, renderHeight,
                                                    p.selectedRenderbufferFormat, true, false)
                            : p.selectedTexture;
  CheckGLError("Error after depth copy");
  CopyScene(p, renderWidth, renderHeight);
  CheckGLError("Error after Blit");
  BindUnit(1, p.depthTextureInUse);
  BlurPass(*this, p);

  gl::glViewport()(0, 0, kDataSize, kDataSize);
  CheckGLError("Error before DataShader");
  BindUnit(1, p.depthTextureInUse);
  BindUnit(4, p.dataCopyColorTex);
  gl::glBindFramebuffer()(GL_FRAMEBUFFER, p.textureDataFbo);
  gl::glUseProgram()(clipProgram->program);
  gl::glUniform1i()(clipProgram->depthTex, 1);
  gl::glUniform1i()(clipProgram->dataTex, 4);
  gl::glUniform1f()(clipProgram->convergence, GetConvergence());
  DrawQuad();
  gl::glUseProgram()(0);
  CheckGLError("Error After DataShader and Before DataCopy");

  BindUnit(5, p.textureDataColorTex);
  gl::glBindFramebuffer()(GL_FRAMEBUFFER, p.dataCopyFbo);
  gl::glUseProgram()(copyProgram->program);
  gl::glUniform1i()(copyProgram->dataTex, 5);
  DrawQuad();
  gl::glUseProgram()(0);
  CheckGLError("Error After DataCopy");

  gl::glViewport()(0, 0, p.width, p.height);
  gl::glBindFramebuffer()(GL_FRAMEBUFFER, presenter.LeftFramebuffer());
  RenderStereo(*this, p, true);
  CheckGLError("After Render Left");
  gl::glBindFramebuffer()(GL_FRAMEBUFFER, presenter.RightFramebuffer());
  RenderStereo(*this, p, false);
  CheckGLError("After Render Right");

  gl::glBindFramebuffer()(GL_FRAMEBUFFER, 0);
  gl::glBindFramebuffer()(GL_READ_FRAMEBUFFER, static_cast<unsigned>(readFramebuffer));
  if (blend) gl::glEnable()(GL_BLEND);  // the state block does not hold the blend switch
}

void Depth3DEffect::RenderViewDepth(uint32_t name) {
  GLStateBlock local;
  local.Capture();
  int readFramebuffer = 0;
  gl::glGetIntegerv()(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  const bool blend = gl::glIsEnabled()(GL_BLEND) != 0;
  if (IsPresenterReady() && post && Effect().initialised && Effect().programsReady) {
    Post3DStruct& p = *post;
    const StereoState& state = GetStereoState();
    CheckGLError("Error at the beginning of Render3DPost");
    SetPassState();
    CheckGLError("Error after global state");
    const DepthCandidate* candidate = DepthCandidates().Find(name);
    DepthCandidate c = candidate ? *candidate : DepthCandidate{};
    uint32_t texture = CopyRenderbufferDepth(name, c.width, c.height, c.internalFormat, c.isRenderbuffer, true);
    CheckGLError("Error after depth copy");
    CopyScene(p, static_cast<int32_t>(state.renderWidth), static_cast<int32_t>(state.renderHeight));
    CheckGLError("Error after blit");
    BindUnit(1, texture);
    BlurPass(*this, p);
    gl::glViewport()(0, 0, p.width, p.height);
    gl::glBindFramebuffer()(GL_DRAW_FRAMEBUFFER, p.depthViewFbo);
    CheckGLError("Error before RenderViewDepth");
    gl::glUseProgram()(viewDepthProgram->program);
    gl::glUniform1f()(viewDepthProgram->linearisationMethod, static_cast<float>(viewLinearisation));
    BindUnit(2, p.p3dColorTex);
    BindUnit(3, p.blurhColorTex);
    BindUnit(5, p.textureDataColorTex);
    gl::glUniform1i()(viewDepthProgram->depthTex, 3);
    DrawQuad();
    gl::glUseProgram()(0);
    gl::glBindTexture()(GL_TEXTURE_2D, 0);
    CheckGLError("Error after RenderViewDepth");
  }
  local.Restore();
  gl::glBindFramebuffer()(GL_READ_FRAMEBUFFER, static_cast<unsigned>(readFramebuffer));
  if (blend) gl::glEnable()(GL_BLEND);
}

}  // namespace sl
