#pragma once
// What a frame analysis found, and how it is written: frame.json for tools, index.html for
// people (from the template src/shaders/frame_index.html), PNG pictures. Pure functions of
// the records; the OpenGL side that fills them is frame_analysis.cpp.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace sl {

struct AnalysedShader {
  bool known = false;          // the registry holds a record of this program and type
  uint32_t crc = 0;
  std::string dumpName;        // <program>_<Type>_<crc>.glsl
  std::string replacementName; // the replacement file applied to it, "" when none
  std::string file;            // the text it was compiled from, relative to the folder
};

struct AnalysedTexture {
  int unit = 0;
  uint32_t name = 0;
  uint32_t target = 0;
  int width = 0, height = 0;
  uint32_t format = 0;  // internal format
  bool sampled = false; // a sampler of the program reads this unit
  std::string picture;  // relative path, "" when none was taken
};

struct AnalysedAttachment {
  uint32_t type = 0;  // GL_NONE, GL_TEXTURE, GL_RENDERBUFFER, GL_FRAMEBUFFER_DEFAULT
  uint32_t name = 0;
};

struct AnalysedDraw {
  int index = 0;
  int eye = 0;
  std::string call;  // glDrawArrays, glDrawElements, glDrawElementsBaseVertex
  uint32_t mode = 0;
  int first = 0;          // glDrawArrays
  int count = 0;
  uint32_t indexType = 0; // the element calls
  int baseVertex = 0;
  uint32_t program = 0;
  AnalysedShader vertex, fragment;
  bool stereoUniforms = false;  // the program has stereo uniforms the library sets
  float eyeFactor = 0.0f, separation = 0.0f, convergence = 0.0f;  // as read back after the draw
  bool hunted = false, disabled = false, drawn2D = false, highlighted = false;
  uint32_t framebuffer = 0;
  AnalysedAttachment color, depth;
  std::vector<AnalysedTexture> textures;
  int viewport[4] = {};
  bool scissorTest = false;
  int scissor[4] = {};
  std::string picture;  // FrameAnalysisEveryDraw: the target's colour after the draw
};

// A render target's pictures after the last draw into it, per eye.
struct AnalysedTarget {
  int eye = 0;
  uint32_t framebuffer = 0;  // 0: the window
  int width = 0, height = 0;
  int lastDraw = -1;
  std::string color, depth;  // relative paths, "" when not taken
  float depthNear = 0.0f, depthFar = 0.0f;  // the depth range the grey picture spreads
};

struct FrameAnalysisRecord {
  std::string folderName;
  std::string gameFolder;  // the last part of the executable folder
  std::vector<AnalysedDraw> draws;
  std::vector<AnalysedTarget> targets;
  std::vector<AnalysedTexture> textures;  // each sampled texture once, at its first draw
  bool sizeLimitReached = false;
  float sizeLimitMB = 0.0f;
};

// FrameAnalysis-<date>-<time>, e.g. FrameAnalysis-2026-12-16-081502.
std::string FrameAnalysisFolderName(const std::tm& local);

// The GL name of the enums a frame analysis shows ("0x8C41" for others).
std::string GLEnumName(uint32_t value);

std::string FrameJson(const FrameAnalysisRecord& record);
// The page, from `pageTemplate` with its {{title}}, {{filterStyle}}, {{filters}}, {{targets}}
// and {{draws}} filled in; the filters are links to anchors styled by :target, no script.
std::string FrameIndexHtml(const FrameAnalysisRecord& record, std::string_view pageTemplate);
// The template built into the library.
std::string_view FrameIndexTemplate();

// PNG bytes of `rows` (OpenGL's order: the bottom row first), 1 or 4 channels of 8 bits;
// empty when the encoder fails.
std::vector<uint8_t> EncodePng(int width, int height, int channels, const uint8_t* bottomUpRows);
// Depth values as grey, near black and far white, spread over the range the picture holds
// (1.0, the cleared far plane, left out of the range and drawn white).
std::vector<uint8_t> DepthToGrey(const std::vector<float>& depth, float& nearest, float& farthest);

}  // namespace sl
