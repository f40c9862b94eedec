// Every GL call goes through the dispatch to the system library's own functions, so the
// programs, textures and framebuffers made here stay invisible to the shader pipeline and to
// the depth discovery.
#include "depth3d/depth3d_effect.h"

#include <cstdio>
#include <fstream>
#ifdef SL_DEPTH3D_TIMING
#include <chrono>
#endif
#include <iterator>
#include <sstream>

#include "depth3d/depth_sources.h"
#include "gl/gl_constants.h"
#include "gl/gl_errors.h"
#include "gl/state_block.h"
#include "gl_dispatch.h"
#include "present/presenter.h"
#include "settings/depth_formats.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "settings/settings.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {


// The depth and the shift ranges are worked out per block of kBlock x kBlock pixels: the
// blur and data passes run at 1/kBlock of the frame's size in each direction (the shipped
// shaders' kBlock must match).
constexpr int kBlock = 8;
// Rounds up so that a partial block still gets a texel: 1920 pixels give 240 blocks and 1921 give
// 241. Zero or negative sizes give 1, so no texture is made with no texels.
int32_t Blocks(int32_t pixels) { return pixels > 0 ? (pixels + kBlock - 1) / kBlock : 1; }

// The objects that copy a depth source the passes cannot sample (a renderbuffer, a
// multisampled texture, the window's depth buffer) into a texture, and what they were made for.
struct DepthCopySet {
  // depthTexture receives the blit. backbufferTexture is only blitFbo's colour attachment, because
  // the blit copies depth alone. sourceFbo holds the source when it is not the window.
  uint32_t depthTexture = 0, backbufferTexture = 0, blitFbo = 0, sourceFbo = 0;
  // The renderbuffer (for the preview set, any shown name) the set was made for. DeleteCopySet
  // clears it, so callers that must keep it save it first.
  uint32_t renderbuffer = 0;
  // The size and sized format the depth texture was made with; CopyDepth compares them to decide
  // whether to remake the set.
  int32_t width = 0, height = 0, format = 0;
};

#ifdef SL_DEPTH3D_TIMING
// Where a frame's Depth3D time goes (configure with CMAKE_CXX_FLAGS=-DSL_DEPTH3D_TIMING): each
// pass between two glFinish calls, and, in the same frame, one full-screen copy of the frame
// (a blit into a texture of its size, as a capture makes) and one full-screen drawn copy (a
// quad sampling one texel per pixel), the units Depth3D's cost is counted in. Averaged over 50
// frames after the first 5, on stderr. The finishes stall the pipeline: a measuring build only.
class PassTimes {
 public:
  // kCount sizes both the totals and the names table, and Print walks them in this order.
  enum Pass { kDepthCopy, kSceneCopy, kBlur, kData, kDataCopy, kLeft, kRight, kCount };
  // Each End charges the time since the last Begin or End to its pass, so the passes must be ended
  // in frame order after a single Begin.
  void Begin() { start_ = Finished(); }
  void End(Pass pass) {
    const double now = Finished();
    total_[pass] += now - start_;
    start_ = now;
  }
  // Called once per frame after the passes, closing that frame. During warm-up it only discards
  // what was summed; afterwards every 50th frame prints the averages and starts over.
  void Reference(double blit, double drawn) {
    blit_ += blit;
    drawn_ += drawn;
    if (warmUp_ > 0) {
      --warmUp_;
      Reset();
      return;
    }
    if (++frames_ == kFrames) Print();
  }
  // glFinish makes the stamp fall after all queued GL work, so the difference of two stamps is the
  // time of what ran between them, in milliseconds.
  static double Finished() {
    gl::glFinish()();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }

 private:
  static constexpr int kFrames = 50;
  void Print() {
    static const char* const names[kCount] = {"depth copy", "scene copy", "blur", "data", "data copy",
                                              "left eye", "right eye"};
    double sum = 0;
    std::fprintf(stderr, "depth3d passes, ms per frame over %d frames:", kFrames);
    for (int i = 0; i < kCount; ++i) {
      std::fprintf(stderr, " %s %.3f,", names[i], total_[i] / kFrames);
      sum += total_[i] / kFrames;
    }
    std::fprintf(stderr, " total %.3f; full-screen copy: blit %.3f, drawn %.3f; total / drawn copy %.2f\n", sum,
                 blit_ / kFrames, drawn_ / kFrames, drawn_ > 0 ? sum * kFrames / drawn_ : 0.0);
    std::fflush(stderr);
    Reset();
  }
  void Reset() {
    for (double& total : total_) total = 0;
    blit_ = drawn_ = 0;
    frames_ = 0;
  }
  double total_[kCount] = {};
  double blit_ = 0, drawn_ = 0, start_ = 0;
  int frames_ = 0;
  // Frames whose sums are thrown away before averaging starts.
  int warmUp_ = 5;
};
PassTimes& Timing() {
  static PassTimes times;
  return times;
}
#define SL_PASS_BEGIN() Timing().Begin()
#define SL_PASS_END(pass) Timing().End(PassTimes::pass)
#else
#define SL_PASS_BEGIN()
#define SL_PASS_END(pass)
#endif

// The effect's process-wide state besides the Depth3DEffect object, one instance through Effect().
// ResetDepth3DEffectForTesting replaces it whole.
struct EffectState {
  std::unique_ptr<Depth3DEffect> effect;
  DepthCopySet frame;    // a renderbuffer source's copy (its names also in the Post3DStruct)
  DepthCopySet preview;  // the depth editor's, apart from the frame's
  void* context = nullptr;  // where the current generation of objects lives
  bool initialised = false;
  bool programsReady = false;   // the programs of the frame's passes
  bool viewDepthReady = false;  // the depth editor's preview program
  bool targetsComplete = false;  // every render target's framebuffer was complete when made
  bool fallbackLogged = false;
  uint32_t sampler = 0;  // nearest, no comparison: the game's own filter and compare mode do not apply
  // The window's own depth buffer, asked once per generation (width 0: it has none).
  bool windowDepthKnown = false;
  // Filled by QueryWindowDepth while windowDepthKnown is false; Init clears that flag for each
  // generation.
  DepthCandidate windowDepth;
  DepthCopySet window;  // its copy
  // The last source written to the log; a new line is written only when the chosen source differs
  // from it.
  FrameDepthSource loggedSource;
  bool sourceLogged = false;
#ifdef SL_DEPTH3D_TIMING
  uint32_t referenceTexture = 0, referenceFbo = 0;
#endif
};

EffectState& Effect() {
  static EffectState state;
  return state;
}

// Checks whatever framebuffer is bound to GL_FRAMEBUFFER, so the caller binds it first. On failure
// it logs the status's name, or its number when FramebufferStatusName has no name for it.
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

// One level of immutable storage, so size and format cannot change afterwards; a resize goes
// through CreateBuffers, which deletes and remakes the texture.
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

// Mutable storage with null pixel data, so the driver only allocates it. GL_FLOAT is just the
// declared source type.
uint32_t DepthTexture(int32_t width, int32_t height, int internalFormat) {
  unsigned name = 0;
  gl::glGenTextures()(1, &name);
  gl::glBindTexture()(GL_TEXTURE_2D, name);
  TextureParameters(GL_CLAMP_TO_EDGE);
  gl::glTexImage2D()(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
  return name;
}

// Four 32-bit float channels for the data passes' per-block results.
uint32_t DataTexture(int32_t width, int32_t height) {
  unsigned name = 0;
  gl::glGenTextures()(1, &name);
  gl::glBindTexture()(GL_TEXTURE_2D, name);
  gl::glTexImage2D()(GL_TEXTURE_2D, 0, static_cast<int>(GL_RGBA32F), width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
  TextureParameters(GL_CLAMP_TO_EDGE);  // GL_CLAMP is no wrap mode of a core context (GL_INVALID_ENUM)
  return name;
}

// Leaves the new framebuffer bound to GL_FRAMEBUFFER, which LogFramebufferStatus relies on right
// after.
uint32_t Framebuffer(uint32_t color, uint32_t depth) {
  unsigned name = 0;
  gl::glGenFramebuffers()(1, &name);
  gl::glBindFramebuffer()(GL_FRAMEBUFFER, name);
  gl::glFramebufferTexture2D()(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
  gl::glFramebufferTexture2D()(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
  return name;
}

// Zeroes the name even when nothing was deleted, so a second call, or a call while
// glDeleteTextures is not loaded, does nothing.
void DeleteTexture(uint32_t& name) {
  if (name && gl::glDeleteTextures()) gl::glDeleteTextures()(1, &name);
  name = 0;
}
void DeleteFramebuffer(uint32_t& name) {
  if (name && gl::glDeleteFramebuffers()) gl::glDeleteFramebuffers()(1, &name);
  name = 0;
}

// The final assignment also resets the renderbuffer and size fields, not only the four names.
void DeleteCopySet(DepthCopySet& set) {
  DeleteTexture(set.depthTexture);
  DeleteTexture(set.backbufferTexture);
  DeleteFramebuffer(set.blitFbo);
  DeleteFramebuffer(set.sourceFbo);
  set = DepthCopySet();
}

// Publishes the frame set's four object names in the Post3DStruct fields with the same roles.
void CopySetToPost(const DepthCopySet& set, Post3DStruct& post) {
  post._depth_texture = set.depthTexture;
  post._backbuffer_texture = set.backbufferTexture;
  post._blit_fbo = set.blitFbo;
  post._depth_source_fbo = set.sourceFbo;
}

// "Compiling Shader: <path>"; the shader is attached to the program even when it failed.
uint32_t CompileShaderFile(Depth3DEffect& effect, const std::string& path, uint32_t program, unsigned type,
                           bool& ok) {
  // ok is false on every early return and becomes true only after a successful compile.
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
  // A failed shader is still attached below, so the link fails and reports as well. Its path goes
  // both to the log and to the effect's error text.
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
  // program is set even when compiling fails, so the next Create*Shader call can delete it.
  program = gl::glCreateProgram()();
  bool vertexOk = false, fragmentOk = false;
  uint32_t vertex = CompileShaderFile(effect, StereoShaderPath(vertexFile), program, GL_VERTEX_SHADER, vertexOk);
  uint32_t fragment =
      CompileShaderFile(effect, StereoShaderPath(fragmentFile), program, GL_FRAGMENT_SHADER, fragmentOk);
  // Attribute 0 is the quad's position in the VAO that Init sets up. The binding takes effect at
  // link time, so it has to come before glLinkProgram.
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
    // Allocates at least one byte so data() is writable; the resize then trims at the first null,
    // dropping the terminator that the log length counts.
    std::string info(length > 0 ? static_cast<size_t>(length) : 1, '\0');
    if (length > 0) gl::glGetProgramInfoLog()(program, length, nullptr, info.data());
    info.resize(std::char_traits<char>::length(info.c_str()));
    char buffer[Depth3DEffect::kErrorTextSize];
    int used = std::snprintf(buffer, sizeof buffer,
                             "Linking Error on Program %u\n"
                             "----------------------------------------------------------------------------\n\n",
                             program);
    // The link log is appended only when the heading fit, and snprintf truncates the total to
    // kErrorTextSize.
    if (used > 0 && static_cast<size_t>(used) < sizeof buffer)
      std::snprintf(buffer + used, sizeof buffer - used, "%s", info.c_str());
    effect.AppendError(info);
    WriteLog("%s", buffer);
  }
  // Attached shaders go with their program; detached ones right now.
  if (vertex) gl::glDeleteShader()(vertex);
  if (fragment) gl::glDeleteShader()(fragment);
  // A program can link with one stage missing, because an unreadable file attaches nothing; that
  // is why both compile results are checked as well.
  return linked && vertexOk && fragmentOk;
}

void DeleteProgram(uint32_t program) {
  if (program && gl::glDeleteProgram()) gl::glDeleteProgram()(program);
}

// Leaves the given unit as the active texture unit.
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
  // Units 1 to 5 are the ones the passes sample. The sampler overrides each bound texture's own
  // filter and compare parameters there; without sampler objects the textures' own parameters
  // apply.
  if (gl::glBindSampler())
    for (unsigned unit = 1; unit <= 5; ++unit) gl::glBindSampler()(unit, Effect().sampler);
}

// Colour of the back buffer into p3dFbo, upside down with FlipImageVertically.
void CopyScene(const Post3DStruct& post, int32_t width, int32_t height) {
  // Reads the window's back buffer whatever the game had bound for reading; Render3DPost restores
  // the game's read binding at its end.
  gl::glBindFramebuffer()(GL_READ_FRAMEBUFFER, 0);
  gl::glReadBuffer()(GL_BACK);
  gl::glBindFramebuffer()(GL_DRAW_FRAMEBUFFER, post.p3dFbo);
  gl::glDrawBuffer()(GL_COLOR_ATTACHMENT0);
  // Swapping the destination's y bounds (height, then 0) mirrors the rows during the blit.
  if (CurrentSettings().FlipImageVertically)
    gl::glBlitFramebuffer()(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  else
    gl::glBlitFramebuffer()(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

// What the passes that work out shifts need of the eye pass's inputs.
EyePassUniforms ShiftUniforms(const Depth3DEffect& effect, const Post3DStruct& post) {
  EyePassInputs in;
  in.stereoActive = IsStereoActive();
  in.separation = GetSeparation();
  in.convergence = GetConvergence();
  in.depthMultiplicationFactor = CurrentSettings().DepthMultiplicationFactor;
  in.linearisation = effect.stereoLinearisation;
  in.width = post.width;
  return ComputeEyePassUniforms(in);
}

void BlurPass(Depth3DEffect& effect, const Post3DStruct& post) {
  // The blur writes one texel per block into blurhFbo and reads the depth from unit 1, which the
  // caller binds.
  gl::glViewport()(0, 0, Blocks(post.width), Blocks(post.height));
  CheckGLError("Error before blur");
  gl::glBindFramebuffer()(GL_FRAMEBUFFER, post.blurhFbo);
  CheckGLError("bla1");
  gl::glUseProgram()(effect.blurProgram->program);
  CheckGLError("bla2");
  // pixelSize is one full-resolution pixel in texture coordinates, e.g. 1/1920 for a 1920-wide
  // frame, even though the viewport is in blocks.
  gl::glUniform1f()(effect.blurProgram->pixelSize, post.width ? 1.0f / static_cast<float>(post.width) : 0.0f);
  CheckGLError("bla3");
  gl::glUniform1i()(effect.blurProgram->depthTex, 1);
  CheckGLError("bla4");
  const EyePassUniforms u = ShiftUniforms(effect, post);
  gl::glUniform1f()(effect.blurProgram->g_eye_separation, u.g_eye_separation);
  gl::glUniform1f()(effect.blurProgram->g_convergence, u.g_convergence);
  gl::glUniform1f()(effect.blurProgram->linearisationMethod, u.linearisationMethod);
  effect.DrawQuad();
  CheckGLError("bla5");
  gl::glUseProgram()(0);
  CheckGLError("Error after blurh");
}

// One eye's image into `target`: the full-size eye image, or the eye's place in the output.
void RenderStereo(Depth3DEffect& effect, const Post3DStruct& post, bool left, const EyeTarget& target) {
  CheckGLError("Error before StereoShader");
  const StereoProgram& p = *effect.stereoProgram;
  gl::glBindFramebuffer()(GL_FRAMEBUFFER, target.framebuffer);
  gl::glViewport()(target.x, target.y, target.width, target.height);
  gl::glUseProgram()(p.program);
  // place and placeUpright exist only in a stereo shader that draws each eye straight into its
  // place in the output; a location of -1 means the uniform is absent, so it is skipped.
  if (p.place >= 0)
    gl::glUniform4f()(p.place, static_cast<float>(target.x), static_cast<float>(target.y),
                      static_cast<float>(target.width), static_cast<float>(target.height));
  // An upside-down target gets 0, any other target 1.
  if (p.placeUpright >= 0) gl::glUniform1f()(p.placeUpright, target.upsideDown ? 0.0f : 1.0f);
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
  // Unit 1 holds the game's depth or its copy, 2 the scene copy, 3 the block depths and 5 the data
  // pass's output; unit 4 is not sampled here.
  BindUnit(1, post.depthTextureInUse);
  BindUnit(2, post.p3dColorTex);
  BindUnit(3, post.blurhColorTex);
  BindUnit(5, post.textureDataColorTex);
  gl::glUniform1i()(p.gameDepthTex, 1);
  gl::glUniform1i()(p.colorTex, 2);
  gl::glUniform1i()(p.depthTex, 3);
  gl::glUniform1i()(p.dataTex, 5);
  effect.DrawQuad();
  gl::glUseProgram()(0);
  gl::glBindTexture()(GL_TEXTURE_2D, 0);
  CheckGLError("Error after StereoShader");
}

}  // namespace

// Separation becomes a fraction of the frame width: separation 50 with a factor of 2 on 1000
// pixels gives 0.1. With stereo inactive or a zero width, g_eye_separation keeps its default. A
// factor of 0 or below leaves the separation unscaled.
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

// Shaders are read from the stereoShaders folder beside the executable.
std::string StereoShaderPath(const char* file) { return ExecutableFolder() + "/stereoShaders/" + file; }

// Created on first use; the stereo and view linearisation methods both start from the
// DepthMapLiniarisation setting.
Depth3DEffect& GetDepth3DEffect() {
  EffectState& s = Effect();
  if (!s.effect) {
    s.effect = std::make_unique<Depth3DEffect>();
    s.effect->stereoLinearisation = s.effect->viewLinearisation = CurrentSettings().DepthMapLiniarisation;
  }
  return *s.effect;
}

// Replaces all of the process-wide effect state, the effect object included, and also empties the
// depth candidates.
void ResetDepth3DEffectForTesting() {
  Effect() = EffectState();
  DepthCandidates().Clear();
}

bool IsDepth3DInitialised() { return Effect().initialised; }

// Keeps errorText below kErrorTextSize characters. With a size of 100 and 95 characters used, room
// is 4 and only the first 4 characters of text are added; once the text is full, room is 0.
void Depth3DEffect::AppendError(const std::string& text) {
  const size_t room = kErrorTextSize - 1 - std::min(errorText.size(), kErrorTextSize - 1);
  errorText.append(text, 0, std::min(room, text.size()));
}

// Made only once. The expected depth size is the render size unless OverrideDepthBufferSize
// supplies another one.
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

// A zero width or height leaves the previous size in place. With the override set, the expected
// size stays as configured.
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
  // The previous program is deleted before a fresh BlurProgram replaces it; uniform locations are
  // looked up only after a successful build.
  if (blurProgram) DeleteProgram(blurProgram->program);
  blurProgram = std::make_unique<BlurProgram>();
  bool ok = CreateProgram(*this, blurProgram->program, "blurPass_vert.c", "blurPass_frag.c");
  if (ok) {
    WriteLog("blurh Shader creation success!");
    blurProgram->pixelSize = gl::glGetUniformLocation()(blurProgram->program, "pixelSize");
    blurProgram->depthTex = gl::glGetUniformLocation()(blurProgram->program, "depthTex");
    blurProgram->g_eye_separation = gl::glGetUniformLocation()(blurProgram->program, "g_eye_separation");
    blurProgram->g_convergence = gl::glGetUniformLocation()(blurProgram->program, "g_convergence");
    blurProgram->linearisationMethod = gl::glGetUniformLocation()(blurProgram->program, "linearisationMethod");
  }
  CheckGLError("After blurh");
  return ok;
}

// Both programs are always built, so each failure is logged, and the result needs both to succeed.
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
    clipProgram->rangeTex = gl::glGetUniformLocation()(clipProgram->program, "rangeTex");
    clipProgram->g_eye_separation = gl::glGetUniformLocation()(clipProgram->program, "g_eye_separation");
    clipProgram->pixelSize = gl::glGetUniformLocation()(clipProgram->program, "pixelSize");
    clipProgram->linearisationMethod = gl::glGetUniformLocation()(clipProgram->program, "linearisationMethod");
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
    p.gameDepthTex = location("gameDepthTex");
    p.place = location("place");
    p.placeUpright = location("placeUpright");
    // TakesPlace also decides, in Render3DPost, whether the presenter is told that eyes are drawn
    // in place.
    if (!p.TakesPlace())
      WriteLog("stereo_frag.c takes no place (uniforms place, placeUpright): Depth3D makes full-size eye images");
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
  // The preview program is the depth editor's alone: its failure leaves the frame's passes on.
  Effect().programsReady = stereo && blur && clipAndCopy;
  Effect().viewDepthReady = viewDepth;
  Effect().fallbackLogged = false;
  if (Effect().programsReady && viewDepth) {
    WriteLog("All Shaders successfully compiled!\n");
    return true;
  }
  // Names the failed builds in the order listed below, e.g. "stereo, blur" when those two failed.
  std::string failed;
  const std::pair<bool, const char*> builds[] = {
      {stereo, "stereo"}, {viewDepth, "viewDepth"}, {blur, "blur"}, {clipAndCopy, "clip/copy"}};
  for (const auto& [ok, name] : builds)
    if (!ok) failed += (failed.empty() ? "" : ", ") + std::string(name);
  WriteLog("Depth3D shaders failed to build: %s\n", failed.c_str());
  return false;
}

// Needs the game's context current. It captures the game's state, rebuilds the sampler, programs,
// quad and render targets, then puts the game's state back.
void Depth3DEffect::Init() {
  // Without any one of these entry points, Init stops before touching any state, and Render3DPost
  // then shows the game's frame in both eyes.
  if (!gl::glCreateShader() || !gl::glGenFramebuffers() || !gl::glBlitFramebuffer() || !gl::glTexStorage2D() ||
      !gl::glGenVertexArrays() || !gl::glUniform1f()) {
    WriteLog("Depth3D needs framebuffer objects, GLSL and immutable textures: not available");
    Effect().initialised = false;
    return;
  }
  GLStateBlock& block = GetGLStateBlock();
  block.Capture();
  // The read framebuffer and pixel unpack bindings are saved here by hand and restored after the
  // state block's Restore.
  int readFramebuffer = 0, unpackBuffer = 0;
  gl::glGetIntegerv()(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  gl::glGetIntegerv()(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
  gl::glBindBuffer()(GL_PIXEL_UNPACK_BUFFER, 0);  // null pixels must not read from the game's buffer

  // Objects of a previous generation: deleted in their own context; after the game replaced
  // its context their names may be the game's new objects, so they are only forgotten.
  void* context = gl::wglGetCurrentContext() ? gl::wglGetCurrentContext()() : nullptr;
  // The old sampler is deleted only in the context it was made in; in any other context its name
  // is just dropped.
  if (Effect().initialised && Effect().context == context && Effect().sampler && gl::glDeleteSamplers())
    gl::glDeleteSamplers()(1, &Effect().sampler);
  Effect().sampler = 0;
  if (Effect().initialised && Effect().context != context) {
    blurProgram.reset();
    clipProgram.reset();
    copyProgram.reset();
    stereoProgram.reset();
    viewDepthProgram.reset();
    quadVao = quadVbo = 0;
    // Keeps the chosen depth source and the sizes across the context change so that source
    // selection continues; every object name is cleared.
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
    Effect().window = DepthCopySet();
  }
  Effect().context = context;
  Effect().windowDepthKnown = false;  // a new window or pixel format may have another one
  // Without sampler objects, sampler stays 0 and SetPassState binds nothing.
  if (gl::glGenSamplers() && gl::glSamplerParameteri()) {
    uint32_t& sampler = Effect().sampler;
    gl::glGenSamplers()(1, &sampler);
    gl::glSamplerParameteri()(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl::glSamplerParameteri()(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl::glSamplerParameteri()(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl::glSamplerParameteri()(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl::glSamplerParameteri()(sampler, GL_TEXTURE_COMPARE_MODE, GL_NONE);
  }

  // The outcome is kept in programsReady and viewDepthReady, which Render3DPost and
  // RenderViewDepth check.
  CreateAllShaders();

  WriteLog("Creating FS Quad VAO...\n");
  if (gl::glGetError()() != 0) WriteLog("Error before cm VAO");
  CheckGLError("Error before cm VAO");
  // A re-init in the same context frees the old quad here; after a context change the names were
  // already zeroed above.
  if (quadVao && gl::glDeleteVertexArrays()) gl::glDeleteVertexArrays()(1, &quadVao);
  if (quadVbo && gl::glDeleteBuffers()) gl::glDeleteBuffers()(1, &quadVbo);
  // Clip-space corners in triangle-strip order (top-left, bottom-left, top-right, bottom-right):
  // two triangles that cover the viewport.
  const float quad[8] = {-1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, -1.0f};
  gl::glGenVertexArrays()(1, &quadVao);
  CheckGLError("Cannot Create VAO");
  gl::glBindVertexArray()(quadVao);
  CheckGLError("Cannot BIND VAO");
  gl::glGenBuffers()(1, &quadVbo);
  gl::glBindBuffer()(GL_ARRAY_BUFFER, quadVbo);
  gl::glBufferData()(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  gl::glEnableVertexAttribArray()(0);
  // Index 0 matches the "vertex" attribute bound before each link.
  gl::glVertexAttribPointer()(0, 2, GL_FLOAT, 0, 0, nullptr);
  gl::glBindVertexArray()(0);
  WriteLog("FS Quad VAO Created!");
  CheckGLError("Error after cm VAO");

  CreateBuffers();

  // Restore comes after CreateBuffers, so its framebuffer and texture binds do not stay behind.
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

  // Each target: the frame's copy and the depth view at full size (8 bits per channel, as the
  // frame has them), the depth blocks and the shift ranges at one texel per block (floating
  // point); its depth texture, the framebuffer, the checks after each and the status texts.
  // What a pass writes per pixel is what it costs on a software renderer: nothing is wider
  // or larger than its contents need.
  enum Kind { kFrame, kBlocks, kData };
  struct Target {
    uint32_t *color, *depth, *fbo;
    Kind kind;
    const char *colorCheck, *depthCheck, *fboCheck, *success, *failure;
  };
  const Target targets[] = {
      {&p.p3dColorTex, &p.p3dDepthTex, &p.p3dFbo, kFrame, "Error on p3d color tex", "Error on p3d depth tex",
       "Error on p3d fbo", "P3D Color buffers creation success!!!", "P3D Color buffers creation FAILED!!!"},
      {&p.depthViewColorTex, &p.depthViewDepthTex, &p.depthViewFbo, kFrame, nullptr, nullptr,
       "Error on depthView FBO", "P3D Color buffers creation success!!!", "P3D Color buffers creation FAILED!!!"},
      {&p.blurhColorTex, &p.blurhDepthTex, &p.blurhFbo, kBlocks, "Error on blurh color tex",
       "Error on blurh depth tex", "Error on blurh fbo", "blurh fbo creation success!!!",
       "blurh fbo creation FAILED!!!"},
      {&p.textureDataColorTex, &p.textureDataDepthTex, &p.textureDataFbo, kData, "Error on texture_data color tex",
       "Error on texture_data depth tex", "Error on texture_data fbo", "texture_data fbo creation success!!!",
       "texture_data fbo creation FAILED!!!"},
      {&p.dataCopyColorTex, &p.dataCopyDepthTex, &p.dataCopyFbo, kData, "Error on fbo_dataCopy color Tex",
       "Error on fbo_dataCopy depth Tex", "Error on fbo_dataCopy FBO", "fbo_dataCopy FBO creation success!!!",
       "fbo_dataCopy FBO creation FAILED!!!"},
  };
  // A 1920 x 1080 frame gives 240 x 135 blocks.
  const int32_t blocksWide = Blocks(p.width), blocksHigh = Blocks(p.height);
  bool complete = true;
  // complete is combined after the status call, so every target is made and logged even after one
  // has failed.
  for (const Target& t : targets) {
    const bool full = t.kind == kFrame;
    // Frame targets get RGBA8 and block targets two 32-bit float channels; data targets get
    // RGBA32F through DataTexture and an unsized depth format, while the others get 32-bit depth.
    const int32_t w = full ? p.width : blocksWide, h = full ? p.height : blocksHigh;
    *t.color = t.kind == kData    ? DataTexture(w, h)
               : t.kind == kBlocks ? ImmutableColorTexture(w, h, GL_RG32F)
                                   : ImmutableColorTexture(w, h, GL_RGBA8);
    if (t.colorCheck) CheckGLError(t.colorCheck);
    *t.depth = t.kind == kData ? DepthTexture(w, h, static_cast<int>(GL_DEPTH_COMPONENT))
                               : DepthTexture(w, h, static_cast<int>(GL_DEPTH_COMPONENT32));
    if (t.depthCheck) CheckGLError(t.depthCheck);
    *t.fbo = Framebuffer(*t.color, *t.depth);
    CheckGLError(t.fboCheck);
    complete = LogFramebufferStatus(t.success, t.failure) && complete;
  }
  // While any target is incomplete, Render3DPost shows the game's frame; clearing fallbackLogged
  // lets that message appear again after this rebuild.
  Effect().targetsComplete = complete;
  Effect().fallbackLogged = false;
  gl::glBindFramebuffer()(GL_FRAMEBUFFER, 0);
}

// Draws four vertices as one strip covering the viewport; the caller sets the program, framebuffer
// and viewport first.
void Depth3DEffect::DrawQuad() {
  CheckGLError("DrawQuad050");
  gl::glBindVertexArray()(quadVao);
  CheckGLError("DrawQuad051");
  gl::glDrawArrays()(GL_TRIANGLE_STRIP, 0, 4);
  CheckGLError("DrawQuad052");
  gl::glBindVertexArray()(0);
  CheckGLError("DrawQuad053");
}

namespace {

// Copies a depth image the passes cannot sample into a texture of the sized format it stands
// for (a depth blit needs matching formats; a multisampled source is resolved by it). The
// source: the window's depth buffer (framebuffer 0), or a renderbuffer or multisampled texture
// attached to a framebuffer of our own. Returns the copy, 0 when it could not be made.
uint32_t CopyDepth(DepthCopySet& set, const FrameDepthSource& source) {
  const int32_t width = source.width, height = source.height;
  // SizedDepthFormat maps the source's format to one a texture can store; 0 means there is none,
  // and no copy is made.
  const int32_t format = SizedDepthFormat(source.internalFormat);
  // A copy made for another size or format would cut or refuse the blit: made again.
  if (set.depthTexture && (set.width != width || set.height != height || set.format != format)) {
    // The set's renderbuffer name survives the remake, so the preview's check against it does not
    // see a new source.
    const uint32_t kept = set.renderbuffer;
    DeleteCopySet(set);
    set.renderbuffer = kept;
  }
  // A source with an unknown format or no size returns 0; a copy made for other dimensions was
  // already deleted above.
  if (format == 0 || width <= 0 || height <= 0) return 0;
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
  // Only attached as blitFbo's colour image, since the blit writes depth alone.
  if (!set.backbufferTexture) {
    gl::glGenTextures()(1, &set.backbufferTexture);
    gl::glBindTexture()(GL_TEXTURE_2D, set.backbufferTexture);
    gl::glTexStorage2D()(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
    CheckGLError("Error after _backbuffer_texture creation.");
  }
  if (!set.blitFbo) {
    gl::glGenFramebuffers()(1, &set.blitFbo);
    gl::glBindFramebuffer()(GL_FRAMEBUFFER, set.blitFbo);
    gl::glFramebufferTexture()(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, set.depthTexture, 0);
    gl::glFramebufferTexture()(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, set.backbufferTexture, 0);
    CheckGLError("Error after _blit_fbo creation.");
  }
  unsigned read = 0;
  // The window's depth is read from framebuffer 0. Any other source is attached to sourceFbo on
  // every call, because the source name can change from frame to frame.
  if (source.kind != DepthSourceKind::kWindow) {
    if (!set.sourceFbo) gl::glGenFramebuffers()(1, &set.sourceFbo);
    gl::glBindFramebuffer()(GL_FRAMEBUFFER, set.sourceFbo);
    // A texture source keeps its own target, e.g. a multisampled one, and the blit below resolves
    // its samples.
    if (source.kind == DepthSourceKind::kRenderbuffer)
      gl::glFramebufferRenderbuffer()(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, source.name);
    else
      gl::glFramebufferTexture2D()(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, source.target, source.name, 0);
    CheckGLError("Error after _depth_source_fbo creation.");
    read = set.sourceFbo;
  }
  gl::glBindFramebuffer()(GL_READ_FRAMEBUFFER, read);
  gl::glBindFramebuffer()(GL_DRAW_FRAMEBUFFER, set.blitFbo);
  // The same rectangle on both sides, so the depth is copied, not scaled; depth blits accept only
  // GL_NEAREST.
  gl::glBlitFramebuffer()(0, 0, width, height, 0, 0, width, height, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
  CheckGLError("Error after _depth_source_fbo to _blit_fbo Blit.");
  // Leaves framebuffer 0 and no 2D texture bound; the callers restore the game's bindings
  // themselves.
  gl::glBindFramebuffer()(GL_FRAMEBUFFER, 0);
  gl::glBindTexture()(GL_TEXTURE_2D, 0);
  return set.depthTexture;
}

// The window's own depth buffer: its bits and the sized format a copy of it needs.
DepthCandidate QueryWindowDepth(int32_t width, int32_t height) {
  DepthCandidate c;
  auto attachment = gl::glGetFramebufferAttachmentParameteriv();
  // Without the query function or a size, the candidate stays at its defaults, which callers read
  // as no window depth.
  if (!attachment || width <= 0 || height <= 0) return c;
  int read = 0;
  // The game's read binding is saved and restored below; framebuffer 0 is queried through GL_DEPTH
  // and GL_STENCIL, the default framebuffer's attachment names.
  gl::glGetIntegerv()(GL_READ_FRAMEBUFFER_BINDING, &read);
  gl::glBindFramebuffer()(GL_READ_FRAMEBUFFER, 0);
  // Without a depth buffer the type is GL_NONE, and any other query would be an error.
  int depthType = 0, stencilType = 0, depthBits = 0, stencilBits = 0, component = 0;
  attachment(GL_READ_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &depthType);
  if (depthType != GL_NONE) {
    attachment(GL_READ_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depthBits);
    attachment(GL_READ_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, &component);
    attachment(GL_READ_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &stencilType);
    if (stencilType != GL_NONE)
      attachment(GL_READ_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencilBits);
  }
  gl::glBindFramebuffer()(GL_READ_FRAMEBUFFER, static_cast<unsigned>(read));
  // For example, 24 depth bits with 8 stencil bits, not floating point, give GL_DEPTH24_STENCIL8.
  const int32_t format = DepthFormatOfBits(depthBits, stencilBits, component == static_cast<int>(GL_FLOAT));
  if (format == 0) return c;
  c.width = width;
  c.height = height;
  c.internalFormat = format;
  return c;
}

// Where this frame's depth comes from: the chosen framebuffer-object image (chosen again when
// it was deleted or no longer fits), else the window's depth buffer, else none.
FrameDepthSource ChooseFrameSource(Depth3DEffect& effect, int32_t renderWidth, int32_t renderHeight) {
  EffectState& s = Effect();
  Post3DStruct& p = *effect.post;
  // Asked once per generation, because Init clears windowDepthKnown.
  if (!s.windowDepthKnown) {
    s.windowDepth = QueryWindowDepth(renderWidth, renderHeight);
    s.windowDepthKnown = true;
  }
  FrameDepthSource source;
  FrameDepthSource window;
  if (s.windowDepth.width > 0) {
    window.kind = DepthSourceKind::kWindow;
    window.width = s.windowDepth.width;
    window.height = s.windowDepth.height;
    window.internalFormat = s.windowDepth.internalFormat;
  }
  // A user's choice of the window (ApplyWindowDepthSource) skips framebuffer-object images
  // entirely.
  if (p.sourceIsWindow) return window;
  // Texture names are checked with glIsTexture. A renderbuffer counts as existing only when
  // glIsRenderbuffer is loaded and reports it.
  auto exists = [](uint32_t name, bool renderbuffer) {
    if (renderbuffer) return gl::glIsRenderbuffer() && gl::glIsRenderbuffer()(name) != 0;
    return gl::glIsTexture()(name) != 0;
  };
  // May replace the selection held in p; everything that follows reads the result.
  ReselectDepthSource(p, effect.userPinned, CurrentSettings(), exists);
  const uint32_t name = p.sourceIsRenderbuffer ? p.selectedRenderbuffer : p.selectedTexture;
  if (name == 0) return window;
  source.kind = p.sourceIsRenderbuffer ? DepthSourceKind::kRenderbuffer : DepthSourceKind::kTexture;
  source.name = name;
  source.target = p.sourceIsRenderbuffer ? GL_RENDERBUFFER : p.selectedTextureTarget;
  source.internalFormat = p.sourceIsRenderbuffer ? p.selectedRenderbufferFormat : p.selectedTextureFormat;
  // The render size is used when the candidate list does not know the name; a known candidate
  // supplies its own size and sample count.
  source.width = renderWidth;
  source.height = renderHeight;
  if (const DepthCandidate* c = DepthCandidates().Find(name)) {
    source.width = c->width;
    source.height = c->height;
    source.samples = c->samples;
  }
  return source;
}

#ifdef SL_DEPTH3D_TIMING
// The units of the timing: the frame blitted into a texture of its size, and the same copy
// drawn (the copy program reads one texel per pixel), both after the passes of this frame.
void MeasureReferenceCopies(Depth3DEffect& effect, const Post3DStruct& p, int32_t width, int32_t height) {
  EffectState& s = Effect();
  if (!s.referenceTexture) {
    s.referenceTexture = ImmutableColorTexture(width, height, GL_RGBA8);
    gl::glGenFramebuffers()(1, &s.referenceFbo);
    gl::glBindFramebuffer()(GL_FRAMEBUFFER, s.referenceFbo);
    gl::glFramebufferTexture2D()(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.referenceTexture, 0);
  }
  double start = PassTimes::Finished();
  gl::glBindFramebuffer()(GL_READ_FRAMEBUFFER, 0);
  gl::glReadBuffer()(GL_BACK);
  gl::glBindFramebuffer()(GL_DRAW_FRAMEBUFFER, s.referenceFbo);
  gl::glBlitFramebuffer()(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  const double blit = PassTimes::Finished() - start;
  start = PassTimes::Finished();
  gl::glViewport()(0, 0, width, height);
  gl::glBindFramebuffer()(GL_FRAMEBUFFER, s.referenceFbo);
  BindUnit(5, p.p3dColorTex);
  gl::glUseProgram()(effect.copyProgram->program);
  gl::glUniform1i()(effect.copyProgram->dataTex, 5);
  effect.DrawQuad();
  gl::glUseProgram()(0);
  const double drawn = PassTimes::Finished() - start;
  Timing().Reference(blit, drawn);
}
#endif

}  // namespace

// For example, a renderbuffer with 4 samples ends in ", multisampled"; a format that
// DepthFormatName cannot name is printed as its number.
std::string DescribeDepthSource(const FrameDepthSource& source) {
  if (source.kind == DepthSourceKind::kNone)
    return "Depth3D source: none (no depth image in a framebuffer object, no depth buffer in the window): "
           "both eyes show the game's frame";
  const char* kind = source.kind == DepthSourceKind::kTexture        ? "texture"
                     : source.kind == DepthSourceKind::kRenderbuffer ? "renderbuffer"
                                                                     : "window depth buffer";
  char format[32];
  const char* formatName = DepthFormatName(source.internalFormat);
  if (!formatName) {
    std::snprintf(format, sizeof format, "format %d", source.internalFormat);
    formatName = format;
  }
  char line[200];
  std::snprintf(line, sizeof line, "Depth3D source: %s %u, %d x %d, %s%s", kind, source.name, source.width,
                source.height, formatName, source.samples > 1 ? ", multisampled" : "");
  return line;
}

// Floating point takes precedence over bit counts. Otherwise more than 24 bits gives
// GL_DEPTH_COMPONENT32 with any stencil dropped, 17 to 24 bits gives a 24-bit format with or
// without stencil, and 1 to 16 bits gives GL_DEPTH_COMPONENT16. Zero depth bits gives 0.
int32_t DepthFormatOfBits(int32_t depthBits, int32_t stencilBits, bool floatingPoint) {
  if (depthBits <= 0) return 0;
  if (floatingPoint) return stencilBits > 0 ? GL_DEPTH32F_STENCIL8 : GL_DEPTH_COMPONENT32F;
  if (depthBits > 24) return GL_DEPTH_COMPONENT32;
  if (depthBits > 16) return stencilBits > 0 ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT24;
  return GL_DEPTH_COMPONENT16;
}

// Null until the window has been asked and reported a depth buffer.
const DepthCandidate* WindowDepthCandidate() {
  const EffectState& s = Effect();
  return s.windowDepthKnown && s.windowDepth.width > 0 ? &s.windowDepth : nullptr;
}

void SetWindowDepthForTesting(const DepthCandidate* window) {
  Effect().windowDepthKnown = window != nullptr;
  Effect().windowDepth = window ? *window : DepthCandidate{};
}

// Pins the window as the depth source: ChooseFrameSource then returns it before looking at any
// framebuffer-object image.
void ApplyWindowDepthSource() {
  Depth3DEffect& effect = GetDepth3DEffect();
  effect.EnsurePost3DStruct();
  effect.post->sourceIsWindow = true;
  effect.userPinned = true;
}

uint32_t Depth3DEffect::CopyRenderbufferDepth(uint32_t renderbuffer, int32_t width, int32_t height, int32_t format,
                                              bool copy, bool preview) {
  // With copy false the name itself comes back, as for a texture the passes can sample directly.
  if (!copy) return renderbuffer;
  DepthCopySet& set = preview ? Effect().preview : Effect().frame;
  // The preview set is remade whenever another renderbuffer is shown; the frame set is remade only
  // by CopyDepth, on a size or format change.
  if (preview && renderbuffer != set.renderbuffer) {
    DeleteCopySet(set);
    set.renderbuffer = renderbuffer;
  }
  FrameDepthSource source;
  source.kind = DepthSourceKind::kRenderbuffer;
  source.name = renderbuffer;
  source.target = GL_RENDERBUFFER;
  source.width = width;
  source.height = height;
  source.internalFormat = format;
  const uint32_t texture = CopyDepth(set, source);
  // Only the frame's copy is published in the Post3DStruct.
  if (!preview && post) CopySetToPost(set, *post);
  return texture;
}

void Depth3DEffect::Render3DPost(Presenter& presenter) {
  if (!IsPresenterReady()) return;
  EffectState& s = Effect();
  // Before any eye image is asked for: where the presenter keeps them depends on it.
  presenter.SetEyesMadeInPlace(s.programsReady && stereoProgram && stereoProgram->TakesPlace());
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
  // The game's read binding and blend switch are saved here and put back at the end of the frame.
  int readFramebuffer = 0;
  gl::glGetIntegerv()(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  const bool blend = gl::glIsEnabled()(GL_BLEND) != 0;
  const StereoState& state = GetStereoState();
  const int32_t renderWidth = static_cast<int32_t>(state.renderWidth);
  const int32_t renderHeight = static_cast<int32_t>(state.renderHeight);
  Post3DStruct& p = *post;

  const FrameDepthSource source = ChooseFrameSource(*this, renderWidth, renderHeight);
  // A log line is written on the first frame and again whenever the source differs from the one
  // last logged.
  if (!s.sourceLogged || !(source == s.loggedSource)) {
    WriteLog("%s", DescribeDepthSource(source).c_str());
    s.loggedSource = source;
    s.sourceLogged = true;
  }
  if (source.kind == DepthSourceKind::kNone) {
    // Nothing to take the depth from: the game's frame in both eyes, not a flat or black one.
    presenter.CaptureLeft();
    presenter.CaptureRight();
    gl::glBindFramebuffer()(GL_READ_FRAMEBUFFER, static_cast<unsigned>(readFramebuffer));
    return;
  }

  SL_PASS_BEGIN();
  CheckGLError("Error at the beginning of Render3DPost");
  SetPassState();
  CheckGLError("Error after global state");
  switch (source.kind) {
    case DepthSourceKind::kTexture:
      // A plain 2D texture is sampled as it is; any other texture target is copied first.
      p.depthTextureInUse = source.target == GL_TEXTURE_2D ? source.name : CopyDepth(s.frame, source);
      break;
    case DepthSourceKind::kRenderbuffer:
      p.depthTextureInUse = CopyRenderbufferDepth(source.name, source.width, source.height, source.internalFormat,
                                                  true, false);
      break;
    default:
      p.depthTextureInUse = CopyDepth(s.window, source);
      break;
  }
  CheckGLError("Error after depth copy");
  SL_PASS_END(kDepthCopy);
  // The scene copy fills p3dFbo at full size; a blit does not depend on the viewport.
  CopyScene(p, renderWidth, renderHeight);
  CheckGLError("Error after Blit");
  SL_PASS_END(kSceneCopy);
  BindUnit(1, p.depthTextureInUse);
  BlurPass(*this, p);
  SL_PASS_END(kBlur);

  // Like the blur, the data pass runs at block resolution. It reads the previous frame's data copy
  // on unit 4 before the copy pass below overwrites it.
  gl::glViewport()(0, 0, Blocks(p.width), Blocks(p.height));
  CheckGLError("Error before DataShader");
  BindUnit(1, p.depthTextureInUse);
  BindUnit(3, p.blurhColorTex);
  BindUnit(4, p.dataCopyColorTex);
  gl::glBindFramebuffer()(GL_FRAMEBUFFER, p.textureDataFbo);
  gl::glUseProgram()(clipProgram->program);
  gl::glUniform1i()(clipProgram->depthTex, 1);
  gl::glUniform1i()(clipProgram->rangeTex, 3);
  gl::glUniform1i()(clipProgram->dataTex, 4);
  gl::glUniform1f()(clipProgram->convergence, GetConvergence());
  {
    // The data pass works out where each block's pixels land.
    const EyePassUniforms u = ShiftUniforms(*this, p);
    gl::glUniform1f()(clipProgram->g_eye_separation, u.g_eye_separation);
    gl::glUniform1f()(clipProgram->pixelSize, u.pixelSize);
    gl::glUniform1f()(clipProgram->linearisationMethod, u.linearisationMethod);
  }
  DrawQuad();
  gl::glUseProgram()(0);
  CheckGLError("Error After DataShader and Before DataCopy");
  SL_PASS_END(kData);

  // Copies this frame's data into dataCopyFbo, because a pass cannot sample the texture it draws
  // into; the next frame's data pass reads this copy.
  BindUnit(5, p.textureDataColorTex);
  gl::glBindFramebuffer()(GL_FRAMEBUFFER, p.dataCopyFbo);
  gl::glUseProgram()(copyProgram->program);
  gl::glUniform1i()(copyProgram->dataTex, 5);
  DrawQuad();
  gl::glUseProgram()(0);
  CheckGLError("Error After DataCopy");
  SL_PASS_END(kDataCopy);

  // Eye 0 is the left eye and eye 1 the right; each target is either a full-size eye image or the
  // eye's place in the presenter's output.
  RenderStereo(*this, p, true, presenter.EyeImageTarget(0));
  CheckGLError("After Render Left");
  SL_PASS_END(kLeft);
  RenderStereo(*this, p, false, presenter.EyeImageTarget(1));
  CheckGLError("After Render Right");
  SL_PASS_END(kRight);
#ifdef SL_DEPTH3D_TIMING
  MeasureReferenceCopies(*this, p, renderWidth, renderHeight);
#endif

  gl::glBindFramebuffer()(GL_FRAMEBUFFER, 0);
  gl::glBindFramebuffer()(GL_READ_FRAMEBUFFER, static_cast<unsigned>(readFramebuffer));
  if (blend) gl::glEnable()(GL_BLEND);  // the state block does not hold the blend switch
}

// Draws the depth editor's preview of the named depth image into depthViewFbo. The local state
// block brings the game's state back whether or not anything was drawn.
void Depth3DEffect::RenderViewDepth(uint32_t name) {
  GLStateBlock local;
  local.Capture();
  int readFramebuffer = 0;
  gl::glGetIntegerv()(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  const bool blend = gl::glIsEnabled()(GL_BLEND) != 0;
  // Needs the frame programs as well, because the preview reuses the blur pass.
  if (IsPresenterReady() && post && Effect().initialised && Effect().programsReady && Effect().viewDepthReady) {
    Post3DStruct& p = *post;
    const StereoState& state = GetStereoState();
    CheckGLError("Error at the beginning of Render3DPost");
    SetPassState();
    CheckGLError("Error after global state");
    const DepthCandidate* candidate =
        name == kWindowDepthName ? WindowDepthCandidate() : DepthCandidates().Find(name);
    DepthCandidate c = candidate ? *candidate : DepthCandidate{};
    uint32_t texture = 0;
    // The window's depth and multisampled textures are copied through the preview set.
    // Renderbuffers go through CopyRenderbufferDepth with preview set, and plain textures come
    // back unchanged because copy is false for them.
    if (name == kWindowDepthName || (!c.isRenderbuffer && c.target == GL_TEXTURE_2D_MULTISAMPLE)) {
      DepthCopySet& set = Effect().preview;
      // set.renderbuffer holds the shown name, kWindowDepthName included, so switching the preview
      // to another image remakes the copy.
      if (set.renderbuffer != name) {
        DeleteCopySet(set);
        set.renderbuffer = name;
      }
      FrameDepthSource source;
      source.kind = name == kWindowDepthName ? DepthSourceKind::kWindow : DepthSourceKind::kTexture;
      source.name = name == kWindowDepthName ? 0 : name;
      source.target = c.target;
      source.width = c.width;
      source.height = c.height;
      source.internalFormat = c.internalFormat;
      texture = CopyDepth(set, source);
    } else {
      texture = CopyRenderbufferDepth(name, c.width, c.height, c.internalFormat, c.isRenderbuffer, true);
    }
    CheckGLError("Error after depth copy");
    CopyScene(p, static_cast<int32_t>(state.renderWidth), static_cast<int32_t>(state.renderHeight));
    CheckGLError("Error after blit");
    BindUnit(1, texture);
    BlurPass(*this, p);
    // Full size here: the preview shows the depth itself, not its blocks.
    gl::glViewport()(0, 0, p.width, p.height);
    gl::glBindFramebuffer()(GL_DRAW_FRAMEBUFFER, p.depthViewFbo);
    CheckGLError("Error before RenderViewDepth");
    gl::glUseProgram()(viewDepthProgram->program);
    gl::glUniform1f()(viewDepthProgram->linearisationMethod, static_cast<float>(viewLinearisation));
    BindUnit(2, p.p3dColorTex);
    BindUnit(3, p.blurhColorTex);
    BindUnit(5, p.textureDataColorTex);
    gl::glUniform1i()(viewDepthProgram->depthTex, 1);  // the depth itself: the blocks are too coarse to look at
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
