// The shader and program replacements: every vertex, fragment and compute shader the game
// attaches is read back, rewritten for stereo, identified by its CRC and replaced by the
// library's own compiled copy; after a good link the copies are removed again.
#include <string>
#include <vector>

#include "proxy/message_box.h"
#include "proxy/replacements.h"
#include "settings/log.h"
#include "settings/settings.h"
#include "shaders/crc32.h"
#include "shaders/pipeline.h"
#include "shaders/shader_gl.h"
#include "shaders/uniforms.h"

namespace sl {
namespace {

constexpr unsigned kShaderType = 0x8B4F;
constexpr unsigned kCompileStatus = 0x8B81;
constexpr unsigned kLinkStatus = 0x8B82;
constexpr unsigned kInfoLogLength = 0x8B84;
constexpr unsigned kShaderSourceLength = 0x8B88;

bool DevMode() { return CurrentSettings().DevMode; }

unsigned ShaderType(unsigned shader) {
  int type = 0;
  if (auto getShaderiv = shader_gl::glGetShaderiv()) getShaderiv(shader, kShaderType, &type);
  return static_cast<unsigned>(type);
}

std::string ReadShaderSource(unsigned shader) {
  auto getShaderiv = shader_gl::glGetShaderiv();
  auto getShaderSource = shader_gl::glGetShaderSource();
  if (!getShaderiv || !getShaderSource) return std::string();
  int length = 0;
  getShaderiv(shader, kShaderSourceLength, &length);
  if (length <= 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
  getShaderSource(shader, length, nullptr, buffer.data());
  return std::string(buffer.data());  // up to the first zero
}

void SetShaderSource(unsigned shader, const std::string& text) {
  const char* strings[] = {text.c_str()};
  if (auto shaderSource = shader_gl::glShaderSource()) shaderSource(shader, 1, strings, nullptr);
}

std::string InfoLog(shader_gl::GetInfoLog getLog, unsigned object, bool program) {
  if (!getLog) return std::string();
  int length = 0;
  if (program) {
    if (auto getProgramiv = shader_gl::glGetProgramiv()) getProgramiv(object, kInfoLogLength, &length);
  } else if (auto getShaderiv = shader_gl::glGetShaderiv()) {
    getShaderiv(object, kInfoLogLength, &length);
  }
  if (length <= 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
  getLog(object, length, nullptr, buffer.data());
  return std::string(buffer.data());
}

void ReportCompileFailure(unsigned shader, uint32_t crc) {
  if (!DevMode()) return;
  char title[128];
  std::snprintf(title, sizeof title, "Shader Compile FAILED: ShaderID:%d - CRC:%x", static_cast<int>(shader), crc);
  ShowMessageBox("", title);
  const std::string dashes = std::string(76, '-') + "\n";
  std::string report = ReadShaderSource(shader) + "\n" + "\n" + dashes + "Error Output: \n" +
                       InfoLog(shader_gl::glGetShaderInfoLog(), shader, false) + dashes;
  ShowMessageBox("Shader Compile Error:", report);
  WriteLog("Shader Compile Error\n");
  WriteLog("%s", report.c_str());
  WriteLog("ShaderId: %d With CRC32: %s", static_cast<int>(shader), Crc32Text(crc).c_str());
  WriteLog("%s", report.c_str());
}

void ReportLinkFailure(ShaderPipeline& pipeline, unsigned program) {
  if (!DevMode()) return;
  pipeline.linkErrorText += InfoLog(shader_gl::glGetProgramInfoLog(), program, true);
}

bool CompileStatus(unsigned shader) {
  int status = 0;
  if (auto getShaderiv = shader_gl::glGetShaderiv()) getShaderiv(shader, kCompileStatus, &status);
  return status != 0;
}

const char* TypeWord(unsigned type) {
  return type == kGlVertexShader ? "Vertex" : type == kGlFragmentShader ? "Pixel" : "Compute";
}

AttachTracking* TrackingOf(ShaderPipeline& pipeline, unsigned type) {
  if (type == kGlVertexShader) return &pipeline.lastVertex;
  if (type == kGlFragmentShader) return &pipeline.lastFragment;
  return &pipeline.lastCompute;
}

std::string Rewrite(ShaderPipeline& pipeline, unsigned type, const std::string& text, unsigned program) {
  if (type == kGlComputeShader) return MarkComputeShader(text, pipeline.settings, pipeline.markers);
  InjectionResult result = type == kGlVertexShader
                               ? InjectVertexStereo(text, program, pipeline.settings, pipeline.markers)
                               : InjectPixelStereo(text, program, pipeline.settings, pipeline.markers);
  if (!result.failureMessage.empty()) {
    ShowMessageBox(result.failureCaption, result.failureMessage);
    WriteLog("%s", result.failureMessage.c_str());
  }
  return std::move(result.text);
}

// The attach step; `arb` selects the shader-object variant.
void AttachStep(unsigned program, unsigned shader, bool arb) {
  ShaderPipeline& pipeline = GetShaderPipeline();
  auto forward = [&] {
    auto attach = arb ? shader_gl::glAttachObjectARB() : shader_gl::glAttachShader();
    if (attach) attach(program, shader);
  };
  if (!pipeline.settings.Enable) return forward();

  auto compile = arb ? shader_gl::glCompileShaderARB() : shader_gl::glCompileShader();
  shader_gl::glGetShaderiv();
  if (arb) shader_gl::glCreateShaderObjectARB();  // looked up so that its absence is logged
  auto createShader = shader_gl::glCreateShader();

  const unsigned type = ShaderType(shader);
  if (type != kGlVertexShader && type != kGlFragmentShader && type != kGlComputeShader) return forward();

  AttachTracking* tracking = TrackingOf(pipeline, type);
  if (!arb) tracking->program = program;

  std::string gameSource = ReadShaderSource(shader);
  if (gameSource.empty()) return forward();

  std::string source = Rewrite(pipeline, type, gameSource, program);
  const uint32_t crc = Crc32(pipeline.settings.GenerateUniqueCRC32 ? source : gameSource);
  const std::string crcText = Crc32Text(crc);
  WriteLog("New CRC32 calculated: %s", crcText.c_str());

  if (!createShader) return forward();
  const unsigned own = createShader(type);
  if (!arb) tracking->ownShader = own;
  SetShaderSource(own, source);
  pipeline.registry.Append(ShaderRecord{program, shader, crc, type, source, gameSource});
  WriteLog("New %s : %d_ %s.glsl", TypeWord(type), static_cast<int>(program), crcText.c_str());

  if (compile) compile(own);
  if (!CompileStatus(own)) {
    WriteLog("glAttachShader() failed on %s Shader!", TypeWord(type));
    ReportCompileFailure(own, crc);
  }
  auto attach = arb ? shader_gl::glAttachObjectARB() : shader_gl::glAttachShader();
  if (attach) attach(program, own);
}

void DetachAndDelete(unsigned program, AttachTracking& tracking) {
  if (auto detach = shader_gl::glDetachShader()) detach(program, tracking.ownShader);
  if (auto remove = shader_gl::glDeleteShader()) remove(tracking.ownShader);
  tracking = AttachTracking();
}

// Steps after the forwarded link; `arb` skips nothing here but the caller's Enable test.
void AfterLink(ShaderPipeline& pipeline, unsigned program) {
  int status = 0;
  if (auto getProgramiv = shader_gl::glGetProgramiv()) getProgramiv(program, kLinkStatus, &status);
  if (!status) {
    ReportLinkFailure(pipeline, program);
    return;
  }
  if (pipeline.lastVertex.program == program && pipeline.lastFragment.program == program) {
    DetachAndDelete(program, pipeline.lastVertex);
    DetachAndDelete(program, pipeline.lastFragment);
  } else if (pipeline.lastCompute.program == program) {
    DetachAndDelete(program, pipeline.lastCompute);
  }
}

template <typename Number>
void Remember(ShaderPipeline& pipeline,
              std::map<uint32_t, std::vector<std::pair<std::string, Number>>>& table, unsigned program,
              const char* name, Number value) {
  if (!DevMode() || !name) return;
  std::lock_guard<std::mutex> lock(pipeline.bindingsMutex);
  auto& list = table[program];
  for (const auto& entry : list)
    if (entry.first == name) return;  // the first value of a name is kept
  list.emplace_back(name, value);
}

}  // namespace

namespace replacement {

void SL_APIENTRY glAttachShader(unsigned program, unsigned shader) {
  try {
    AttachStep(program, shader, false);
  } catch (...) {
  }
}

void SL_APIENTRY glAttachObjectARB(unsigned program, unsigned shader) {
  try {
    AttachStep(program, shader, true);
  } catch (...) {
  }
}

// The game's own object was never attached where the library substituted it: detaching it
// would raise GL_INVALID_OPERATION in the game, which usually detaches right after linking.
void SL_APIENTRY glDetachShader(unsigned program, unsigned shader) {
  try {
    if (GetShaderPipeline().registry.Substituted(program, shader)) return;
    if (auto detach = shader_gl::glDetachShader()) detach(program, shader);
  } catch (...) {
  }
}

void SL_APIENTRY glLinkProgram(unsigned program) {
  try {
    if (auto link = shader_gl::glLinkProgram()) link(program);
    ShaderPipeline& pipeline = GetShaderPipeline();
    if (!pipeline.settings.Enable) return;
    AfterLink(pipeline, program);
    LookUpStereoUniforms(program);
  } catch (...) {
  }
}

void SL_APIENTRY glLinkProgramARB(unsigned program) {
  try {
    if (auto link = shader_gl::glLinkProgramARB()) link(program);
    ShaderPipeline& pipeline = GetShaderPipeline();
    AfterLink(pipeline, program);
    // Programs linked through the ARB entry points get their stereo uniforms like the others.
    if (pipeline.settings.Enable) LookUpStereoUniforms(program);
  } catch (...) {
  }
}

void SL_APIENTRY glCompileShader(unsigned shader) {
  try {
    if (auto compile = shader_gl::glCompileShader()) compile(shader);
    ShaderPipeline& pipeline = GetShaderPipeline();
    if (!pipeline.settings.Enable || CompileStatus(shader)) return;
    std::string text = ReadShaderSource(shader);
    WriteLog("glCompileShader() failed!");
    ReportCompileFailure(shader, Crc32(text));
  } catch (...) {
  }
}

void SL_APIENTRY glBindAttribLocation(unsigned program, unsigned index, const char* name) {
  try {
    if (auto bind = shader_gl::glBindAttribLocation()) bind(program, index, name);
    Remember(GetShaderPipeline(), GetShaderPipeline().attribBindings, program, name, index);
  } catch (...) {
  }
}

void SL_APIENTRY glBindFragDataLocation(unsigned program, unsigned color, const char* name) {
  try {
    if (auto bind = shader_gl::glBindFragDataLocation()) bind(program, color, name);
    Remember(GetShaderPipeline(), GetShaderPipeline().fragDataBindings, program, name, color);
  } catch (...) {
  }
}

int SL_APIENTRY glGetUniformLocation(unsigned program, const char* name) {
  try {
    auto get = shader_gl::glGetUniformLocation();
    int location = get ? get(program, name) : -1;
    Remember(GetShaderPipeline(), GetShaderPipeline().uniformLocations, program, name, location);
    return location;
  } catch (...) {
    return -1;
  }
}

}  // namespace replacement
}  // namespace sl
