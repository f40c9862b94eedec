#pragma once
// Depth3D: both eye images from one finished frame and its depth. Five full-screen passes run
// the programs built from the GLSL files in "stereoShaders/" next to the game: blur (depth
// prepared at full size), clip (16 x 16 data image of the depth range), copy (that data kept
// for the next frame), and the eye pass twice, into the presenter's left and right images.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sl {

class Presenter;
struct WrapperSettings;
struct DepthCandidate;

// Render targets of the passes and the depth selection (all GL names; 0 = not created).
struct Post3DStruct {
  uint32_t p3dFbo = 0;
  uint32_t blurhFbo = 0;
  uint32_t textureDataFbo = 0;
  uint32_t dataCopyFbo = 0;
  uint32_t depthViewFbo = 0;
  uint32_t depthViewColorTex = 0, depthViewDepthTex = 0;
  uint32_t blurhColorTex = 0, blurhDepthTex = 0;
  uint32_t textureDataColorTex = 0, textureDataDepthTex = 0;
  uint32_t dataCopyColorTex = 0, dataCopyDepthTex = 0;
  uint32_t p3dColorTex = 0;
  uint32_t selectedTexture = 0;
  int32_t selectedTextureFormat = 0;
  uint32_t selectedTextureTarget = 0x0DE1;  // GL_TEXTURE_2D, or GL_TEXTURE_2D_MULTISAMPLE (copied)
  bool sourceIsRenderbuffer = false;
  // The user chose the window's own depth buffer in the depth editor.
  bool sourceIsWindow = false;
  uint32_t selectedRenderbuffer = 0;
  int32_t selectedRenderbufferFormat = 0;
  uint32_t p3dDepthTex = 0;
  int32_t width = 0, height = 0;
  int32_t expectedWidth = 0, expectedHeight = 0;
  int32_t expectedFormat = 0;
  uint32_t depthTextureInUse = 0;
  // A renderbuffer source is copied into a texture the shaders can sample.
  uint32_t _depth_texture = 0, _backbuffer_texture = 0, _blit_fbo = 0, _depth_source_fbo = 0;
};

struct BlurProgram {
  uint32_t program = 0;
  int pixelSize = -1, depthTex = -1;
  // The blocks' depth is turned into shifts there: the eye pass's inputs.
  int g_eye_separation = -1, g_convergence = -1, linearisationMethod = -1;
};
struct ClipProgram {
  uint32_t program = 0;
  int dataTex = -1, depthTex = -1, convergence = -1;
  // Where each block's pixels land needs the eye pass's inputs too.
  int rangeTex = -1, g_eye_separation = -1, pixelSize = -1, linearisationMethod = -1;
};
struct CopyProgram {
  uint32_t program = 0;
  int dataTex = -1;
};
struct StereoProgram {
  uint32_t program = 0;
  int isLeft = -1, g_eye_separation = -1, pixelSize = -1, g_convergence = -1, isVertFlipped = -1,
      colorTex = -1, depthTex = -1, dataTex = -1, linearisationMethod = -1, g_custom_params = -1;
  int gameDepthTex = -1;  // unit 1: the game's depth at full size, for the search at borders
  // The rectangle the pass fills and its orientation: without them (an edited shader from an
  // earlier version) the pass can fill only a full-size eye image.
  int place = -1, placeUpright = -1;
  bool TakesPlace() const { return place >= 0 && placeUpright >= 0; }
};
struct ViewDepthProgram {
  uint32_t program = 0;
  int depthTex = -1, linearisationMethod = -1;
};

// What the eye pass sets, from the stereo state and the settings.
struct EyePassInputs {
  bool left = true;
  bool stereoActive = false;
  float separation = 0.0f;  // StereoState.separation
  float convergence = 0.0f;
  float depthMultiplicationFactor = 0.0f;
  bool flipImageVertically = false;
  int32_t linearisation = 1;
  int32_t width = 0;  // of the Post3DStruct
};
struct EyePassUniforms {
  float isLeft = 0.0f;
  float g_eye_separation = 0.0f;
  float pixelSize = 0.0f;
  float g_convergence = 0.0f;
  float linearisationMethod = 0.0f;
  float isVertFlipped = 0.0f;
};
EyePassUniforms ComputeEyePassUniforms(const EyePassInputs& in);

struct Depth3DEffect {
  std::unique_ptr<BlurProgram> blurProgram;
  std::unique_ptr<ClipProgram> clipProgram;
  std::unique_ptr<CopyProgram> copyProgram;
  std::unique_ptr<StereoProgram> stereoProgram;
  std::unique_ptr<ViewDepthProgram> viewDepthProgram;
  uint32_t quadVao = 0, quadVbo = 0;
  std::unique_ptr<Post3DStruct> post;
  int32_t stereoLinearisation = 1;
  int32_t viewLinearisation = 1;
  std::string errorText;  // at most kErrorTextSize - 1 bytes
  bool userPinned = false;

  static constexpr size_t kErrorTextSize = 2048;

  void EnsurePost3DStruct();
  // Programs, quad and render targets, made anew at the current render size.
  void Init();
  // Each builds its program(s) anew from the files; false when one failed to link.
  bool CreateStereoShader();
  bool CreateViewDepthShader();
  bool CreateBlurShader();
  bool CreateClipAndCopyShaders();
  // All five, in that order; false when any failed (each failure is logged by its build).
  bool CreateAllShaders();
  void CreateBuffers();
  // Both eye images of this frame, into the presenter's left and right framebuffers.
  void Render3DPost(Presenter& presenter);
  void RenderViewDepth(uint32_t name);
  uint32_t CopyRenderbufferDepth(uint32_t renderbuffer, int32_t width, int32_t height, int32_t format, bool copy,
                                 bool preview);
  void DrawQuad();
  // Appends to errorText, cut at its size.
  void AppendError(const std::string& text);
  // After a presenter creation with a non-empty client area.
  void TakeRenderSize();
};

// Where the depth of a frame comes from.
enum class DepthSourceKind { kNone, kTexture, kRenderbuffer, kWindow };
struct FrameDepthSource {
  DepthSourceKind kind = DepthSourceKind::kNone;
  uint32_t name = 0;
  uint32_t target = 0;  // texture target, GL_RENDERBUFFER, or 0 for the window
  int32_t width = 0, height = 0;
  int32_t internalFormat = 0;
  int32_t samples = 0;
  bool operator==(const FrameDepthSource& o) const {
    return kind == o.kind && name == o.name && target == o.target && width == o.width && height == o.height &&
           internalFormat == o.internalFormat && samples == o.samples;
  }
};
// "Depth3D source: ..." for a source (name, size, format, kind), or the line saying there is none.
std::string DescribeDepthSource(const FrameDepthSource& source);
// The sized depth format of a depth buffer with these bits (what a depth blit from it needs).
int32_t DepthFormatOfBits(int32_t depthBits, int32_t stencilBits, bool floatingPoint);

// The name the depth editor shows the window's own depth buffer under (no GL object has it).
constexpr uint32_t kWindowDepthName = 0xFFFFFFFFu;
// The window's own depth buffer as the editor lists it: its size and format, or nullptr while
// the window has none (or before the first swap with Depth3D).
const DepthCandidate* WindowDepthCandidate();
// The depth editor's choice of the window's depth buffer.
void ApplyWindowDepthSource();
// Tests only: the window's depth buffer as if the frame had found it (nullptr: none).
void SetWindowDepthForTesting(const DepthCandidate* window);

// The process-wide instance, created on first use.
Depth3DEffect& GetDepth3DEffect();
// Whether Init has made the programs and targets (in the current generation).
bool IsDepth3DInitialised();
// Forgets everything (tests only; GL objects are not deleted).
void ResetDepth3DEffectForTesting();

// "<executable folder>/stereoShaders/<file>".
std::string StereoShaderPath(const char* file);

}  // namespace sl
