// The shader and program replacements: every vertex, fragment and compute shader the game
// attaches is read back, rewritten for stereo, identified by its CRC and replaced by the
// library's own compiled copy; after a good link the copies are removed again.
#include <algorithm>
#include <string>
#include <vector>

#include "gl/gl_constants.h"
#include "gl_dispatch.h"
#include "gl_replacements_shaders.h"
#include "settings/log.h"
#include "settings/message_box.h"
#include "settings/settings.h"
#include "shaders/crc32.h"
#include "shaders/hunting.h"
#include "shaders/injection_chain.h"
#include "shaders/pipeline.h"
#include "shaders/shader_files.h"
#include "shaders/shader_objects.h"
#include "shaders/uniforms.h"

namespace sl {

void RequireShaderFunctions() {
  Required(gl::glCreateShader(), "glCreateShader");
  Required(gl::glCompileShader(), "glCompileShader");
  Required(gl::glGetShaderiv(), "glGetShaderiv");
  Required(gl::glGetAttachedShaders(), "orig_glGetAttachedShaders");
  Required(gl::glAttachShader(), "glAttachShader");
  Required(gl::glDetachShader(), "glDetachShader");
  Required(gl::glDeleteShader(), "glDeleteShader");
}

unsigned ShaderType(unsigned shader) {
  int type = 0;
  if (auto getShaderiv = Required(gl::glGetShaderiv(), "glGetShaderiv")) getShaderiv(shader, GL_SHADER_TYPE, &type);
  return static_cast<unsigned>(type);
}

std::string ReadShaderSource(unsigned shader) {
  auto getShaderiv = Required(gl::glGetShaderiv(), "glGetShaderiv");
  auto getShaderSource = gl::glGetShaderSource();
  if (!getShaderiv || !getShaderSource) return std::string();
  int length = 0;
  getShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
  if (length <= 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
  getShaderSource(shader, length, nullptr, buffer.data());
  return std::string(buffer.data());  // up to the first zero
}

void SetShaderSource(unsigned shader, const std::string& text) {
  const char* strings[] = {text.c_str()};
  if (auto shaderSource = gl::glShaderSource()) shaderSource(shader, 1, strings, nullptr);
}

namespace {

bool DevMode() { return CurrentSettings().DevMode; }

std::string InfoLog(gl::fn::glGetShaderInfoLog getLog, unsigned object, bool program) {
  if (!getLog) return std::string();
  int length = 0;
  if (program) {
    if (auto getProgramiv = gl::glGetProgramiv()) getProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  } else if (auto getShaderiv = Required(gl::glGetShaderiv(), "glGetShaderiv")) {
    getShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  }
  if (length <= 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
  getLog(object, length, nullptr, buffer.data());
  return std::string(buffer.data());
}

}  // namespace

void ReportCompileFailure(unsigned shader, uint32_t crc) {
  if (!DevMode()) return;
  char title[128];
  std::snprintf(title, sizeof title, "Shader Compile FAILED: ShaderID:%d - CRC:%x", static_cast<int>(shader), crc);
  ShowMessageBox("", title);
  const std::string dashes = std::string(76, '-') + "\n";
  std::string report = ReadShaderSource(shader) + "\n" + "\n" + dashes + "Error Output: \n" +
                       InfoLog(gl::glGetShaderInfoLog(), shader, false) + dashes;
  ShowMessageBox("Shader Compile Error:", report);
  WriteLog("Shader Compile Error\n");
  WriteLog("%s", report.c_str());
  WriteLog("ShaderId: %d With CRC32: %s", static_cast<int>(shader), Crc32Text(crc).c_str());
  WriteLog("%s", report.c_str());
}

void ReportLinkFailure(ShaderPipeline& pipeline, unsigned program) {
  if (!DevMode()) return;
  pipeline.linkErrorText += InfoLog(gl::glGetProgramInfoLog(), program, true);
}

bool CompileStatus(unsigned shader) {
  int status = 0;
  if (auto getShaderiv = Required(gl::glGetShaderiv(), "glGetShaderiv")) getShaderiv(shader, GL_COMPILE_STATUS, &status);
  return status != 0;
}

bool LinkStatus(unsigned program) {
  int status = 0;
  if (auto getProgramiv = gl::glGetProgramiv()) getProgramiv(program, GL_LINK_STATUS, &status);
  return status != 0;
}

namespace {


AttachTracking* TrackingOf(ShaderPipeline& pipeline, unsigned type) {
  if (type == GL_VERTEX_SHADER) return &pipeline.lastVertex;
  if (type == GL_FRAGMENT_SHADER) return &pipeline.lastFragment;
  return &pipeline.lastCompute;
}

// The injection's own failure message (VertexAutoStereoInjectionInfo): always logged, shown in
// a modal box only when the automatic injection did not stand in for it.
void ReportInjectionFailure(const InjectionResult& configured, bool recovered) {
  if (configured.failureMessage.empty()) return;
  if (!recovered) ShowMessageBox(configured.failureCaption, configured.failureMessage);
  WriteLog("%s", configured.failureMessage.c_str());
}

// The attach step; `arb` selects the shader-object variant.
void AttachStep(unsigned program, unsigned shader, bool arb) {
  ShaderPipeline& pipeline = GetShaderPipeline();
  auto forward = [&] {
    auto attach = arb ? gl::glAttachObjectARB() : Required(gl::glAttachShader(), "glAttachShader");
    if (attach) attach(program, shader);
  };
  if (!pipeline.settings.Enable) return forward();

  auto compile = arb ? Required(gl::glCompileShaderARB(), "glCompileShaderARB") : Required(gl::glCompileShader(), "glCompileShader");
  Required(gl::glGetShaderiv(), "glGetShaderiv");
  if (arb) Required(gl::glCreateShaderObjectARB(), "glCreateShaderObjectARB");  // looked up so that its absence is logged
  auto createShader = Required(gl::glCreateShader(), "glCreateShader");

  const unsigned type = ShaderType(shader);
  if (type != GL_VERTEX_SHADER && type != GL_FRAGMENT_SHADER && type != GL_COMPUTE_SHADER) return forward();

  AttachTracking* tracking = TrackingOf(pipeline, type);

  std::string gameSource = ReadShaderSource(shader);
  if (gameSource.empty()) return forward();

  // Each candidate text is compiled into a new object of the game's type; the last one stays.
  unsigned own = 0;
  auto compileCandidate = [&](const std::string& text) {
    if (own) {
      if (auto remove = Required(gl::glDeleteShader(), "glDeleteShader")) remove(own);
    }
    own = createShader(type);
    CompileOutcome outcome;
    if (!own) {  // no object to give the text to (a lost context, no memory)
      outcome.message = "glCreateShader returned 0";
      return outcome;
    }
    SetShaderSource(own, text);
    if (compile) compile(own);
    outcome.compiled = CompileStatus(own);
    if (!outcome.compiled) outcome.message = InfoLog(gl::glGetShaderInfoLog(), own, false);
    return outcome;
  };

  ChainResult chain;
  if (type == GL_COMPUTE_SHADER) {
    chain.configured.text = MarkComputeShader(gameSource, pipeline.settings, pipeline.markers);
    chain.text = chain.configured.text;
  } else {
    const InjectionStage stage = type == GL_VERTEX_SHADER ? InjectionStage::Vertex : InjectionStage::Pixel;
    chain = RunInjectionChain(stage, gameSource, program, pipeline.settings, pipeline.markers,
                              createShader ? CompileCandidate(compileCandidate) : nullptr);
  }
  ReportInjectionFailure(chain.configured, chain.step == ChainStep::Automatic);
  // The identity is the configured injection's text (or the game's), whatever is attached.
  const uint32_t crc = Crc32(pipeline.settings.GenerateUniqueCRC32 ? chain.configured.text : gameSource);
  const std::string crcText = Crc32Text(crc);
  WriteLog("New CRC32 calculated: %s", crcText.c_str());

  if (!createShader) return forward();

  // A file of the replacement folder takes the place of whatever the chain made, when it
  // compiles: one that does not would break a program the game's shader keeps working.
  std::string replacementFile, replacementError;
  std::string fileText = chain.text;
  bool replaced = ApplySingleReplacement(fileText, type, crc, &replacementFile);
  bool compiledHere = false;  // the object holds the final text already
  if (replaced) {
    const CompileOutcome outcome = compileCandidate(fileText);
    compiledHere = true;
    if (outcome.compiled) {
      chain.text = fileText;
      chain.compiled = true;
    } else {
      replaced = false;
      const size_t end = outcome.message.find_last_not_of(" \t\r\n");
      replacementError = replacementFile + ": " + outcome.message.substr(0, end == std::string::npos ? 0 : end + 1);
      AppendLogLineUnconditionally(("Replacement file " + replacementError).c_str());
      WriteLog("%s Shader of program %d, CRC32 %s: the replacement file %s does not compile; kept what the game "
               "would have had without it", ShaderTypeName(type), static_cast<int>(program), crcText.c_str(),
               replacementFile.c_str());
      chain.compiled = compileCandidate(chain.text).compiled;
    }
  }
  // The chain's steps are worth a line only for a text that is attached in the end.
  if (!replaced) {
    for (const ChainFailure& failure : chain.failures)
      WriteLog("%s", ChainFailureLine(ShaderTypeName(type), program, crcText, failure).c_str());
    if (!chain.failures.empty() || chain.unchangedByPoints || chain.pointsOnlyInDeadCode)
      WriteLog("%s", ChainResultLine(ShaderTypeName(type), program, crcText, chain).c_str());
  }
  // The names the attached text uses: the chain's, or those a replacement file declares.
  if (type != GL_COMPUTE_SHADER) {
    const InjectionStage stage = type == GL_VERTEX_SHADER ? InjectionStage::Vertex : InjectionStage::Pixel;
    pipeline.SetUniformNames(program, type, replaced ? StereoNamesDeclaredIn(stage, chain.text) : chain.names);
  }
  if (type == GL_COMPUTE_SHADER && !compiledHere) chain.compiled = compileCandidate(chain.text).compiled;
  // Without an object of its own the library has nothing to attach: the game's shader is
  // attached as it is, so the program still links and draws, in 2D.
  if (own == 0) {
    WriteLog("glCreateShader() returned 0 for the %s Shader of program %d: attached the game's own shader",
             ShaderTypeName(type), static_cast<int>(program));
    return forward();
  }
  // Tracked only now: a forwarded attach must never make a later link of this program
  // detach and delete an object the library made for another one.
  if (!arb && own != 0) {
    *tracking = AttachTracking{program, own};
    pipeline.ownCopies[program].push_back(own);
  }
  pipeline.registry.Append(ShaderRecord{program, shader, crc, type, chain.text, gameSource, replacementError});
  DumpShader(ShaderTypeName(type), program, crc, chain.text);
  WriteLog("New %s : %d_ %s.glsl", ShaderTypeName(type), static_cast<int>(program), crcText.c_str());

  // Only a shader that is finally attached broken is worth stopping the game for.
  if (!chain.compiled) {
    WriteLog("glAttachShader() failed on %s Shader!", ShaderTypeName(type));
    ReportCompileFailure(own, crc);
  }
  auto attach = arb ? gl::glAttachObjectARB() : Required(gl::glAttachShader(), "glAttachShader");
  if (attach) attach(program, own);
}

// After a good link every copy the library attached to `program` comes out again, whichever
// program was attached to last: copies left behind would give a later relink two shaders
// with main per stage.
void DetachOwnCopies(ShaderPipeline& pipeline, unsigned program) {
  auto found = pipeline.ownCopies.find(program);
  if (found == pipeline.ownCopies.end()) return;
  const std::vector<uint32_t> copies = std::move(found->second);
  pipeline.ownCopies.erase(found);
  for (uint32_t own : copies) {
    if (auto detach = Required(gl::glDetachShader(), "glDetachShader")) detach(program, own);
    if (auto remove = Required(gl::glDeleteShader(), "glDeleteShader")) remove(own);
  }
  for (AttachTracking* tracking : {&pipeline.lastVertex, &pipeline.lastFragment, &pipeline.lastCompute})
    if (tracking->program == program) *tracking = AttachTracking();
}

// Steps after the forwarded link; `arb` skips nothing here but the caller's Enable test.
// Pair files are swapped in after every link, good or failed.
void AfterLink(ShaderPipeline& pipeline, unsigned program) {
  if (!LinkStatus(program)) {
    ReportLinkFailure(pipeline, program);
  } else {
    DetachOwnCopies(pipeline, program);
  }
  ShaderPairSwap();
}

// Whether `shader` is attached to `program` now; false when the driver cannot say.
bool IsAttached(unsigned program, unsigned shader) {
  auto getProgramiv = gl::glGetProgramiv();
  auto getAttachedShaders = gl::glGetAttachedShaders();
  if (!getProgramiv || !getAttachedShaders) return false;
  int count = 0;
  getProgramiv(program, GL_ATTACHED_SHADERS, &count);
  if (count <= 0) return false;
  std::vector<GLuint> attached(static_cast<size_t>(count), 0);
  GLsizei written = 0;
  getAttachedShaders(program, count, &written, attached.data());
  written = written < 0 ? 0 : written > count ? count : written;
  return std::find(attached.begin(), attached.begin() + written, shader) != attached.begin() + written;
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
// GL reuses the names of deleted objects, so the driver is asked whether the shader is
// attached now: a detach of an attached shader always reaches it.
void SL_APIENTRY glDetachShader(unsigned program, unsigned shader) {
  try {
    if (GetShaderPipeline().registry.Substituted(program, shader) && !IsAttached(program, shader)) return;
    if (auto detach = Required(gl::glDetachShader(), "glDetachShader")) detach(program, shader);
  } catch (...) {
  }
}

void SL_APIENTRY glLinkProgram(unsigned program) {
  try {
    if (auto link = gl::glLinkProgram()) link(program);
    ShaderPipeline& pipeline = GetShaderPipeline();
    if (!pipeline.settings.Enable) return;
    AfterLink(pipeline, program);
    // An unlinked program has no uniforms: asking would raise GL_INVALID_OPERATION in the game.
    if (LinkStatus(program)) LookUpStereoUniforms(program);
  } catch (...) {
  }
}

void SL_APIENTRY glLinkProgramARB(unsigned program) {
  try {
    if (auto link = gl::glLinkProgramARB()) link(program);
    ShaderPipeline& pipeline = GetShaderPipeline();
    AfterLink(pipeline, program);
    // Programs linked through the ARB entry points get their stereo uniforms like the others.
    if (pipeline.settings.Enable && LinkStatus(program)) LookUpStereoUniforms(program);
  } catch (...) {
  }
}

void SL_APIENTRY glCompileShader(unsigned shader) {
  try {
    if (auto compile = Required(gl::glCompileShader(), "glCompileShader")) compile(shader);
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
    if (auto bind = gl::glBindAttribLocation()) bind(program, index, name);
    Remember(GetShaderPipeline(), GetShaderPipeline().attribBindings, program, name, index);
  } catch (...) {
  }
}

void SL_APIENTRY glBindFragDataLocation(unsigned program, unsigned color, const char* name) {
  try {
    if (auto bind = gl::glBindFragDataLocation()) bind(program, color, name);
    Remember(GetShaderPipeline(), GetShaderPipeline().fragDataBindings, program, name, color);
  } catch (...) {
  }
}

int SL_APIENTRY glGetUniformLocation(unsigned program, const char* name) {
  try {
    auto get = gl::glGetUniformLocation();
    int location = get ? get(program, name) : -1;
    Remember(GetShaderPipeline(), GetShaderPipeline().uniformLocations, program, name, location);
    return location;
  } catch (...) {
    return -1;
  }
}

}  // namespace replacement
}  // namespace sl
