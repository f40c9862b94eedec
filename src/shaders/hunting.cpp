#include "shaders/hunting.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "gl/gl_constants.h"
#include "gl/state_block.h"
#include "gl_dispatch.h"
#include "settings/log.h"
#include "settings/settings.h"
#include "shaders/crc32.h"
#include "shaders/pipeline.h"
#include "shaders/shader_files.h"
#include "shaders/shader_objects.h"
#include "shaders/uniforms.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

constexpr char kDummyVertexText[] = "#version 330\n void main()\n { gl_Position = vec4(0.0); }";
constexpr char kDummyFragmentText[] = "#version 330\n out vec4 fragColor;\n void main() { fragColor = vec4(0.0); }";

struct RecompileRequest {
  uint32_t program = 0;
  uint32_t type = 0;
  std::string text;
  uint64_t number = 0;  // a newer request is not cleared by serving an older one
};

struct Hunting {
  HuntingState state;
  // The four key operations (and a reset) one at a time; the fields stay readable without it.
  std::mutex selectionMutex;
  std::mutex requestMutex;
  RecompileRequest request;
  std::atomic<bool> pending{false};
};

Hunting& HuntingRecord() {
  static Hunting hunting;
  return hunting;
}

void SetUniform1f(int32_t location, float value) {
  if (auto set = gl::glUniform1f()) set(location, value);
}

// Separation (and convergence) under both stages' names.
void SetSeparation(const ProgramRecord& record, float value) {
  SetUniform1f(record.separation, value);
  if (record.fragmentNames.separation != -1) SetUniform1f(record.fragmentNames.separation, value);
}
void SetConvergence(const ProgramRecord& record, float value) {
  SetUniform1f(record.convergence, value);
  if (record.fragmentNames.convergence != -1) SetUniform1f(record.fragmentNames.convergence, value);
}

// Step 3 of the key operations: the record at `position` becomes the selection.
void Select(const RecordKey& record, int32_t position, bool vertexKeys) {
  HuntingState& s = HuntingRecord().state;
  const int32_t program = static_cast<int32_t>(record.program);
  if (vertexKeys) {
    s.VertexSearchIndex = position;
    s.SelectedVertexProgram = program;
    s.HuntedType = HuntedShader::Vertex;
  } else {
    s.PixelSearchIndex = position;
    s.SelectedPixelProgram = program;
    s.HuntedType = HuntedShader::Pixel;
  }
  s.SelectionChanged = true;
  // For fixers without the overlay: from the key press straight to the dump file.
  const char* typeName = ShaderTypeName(record.type);
  WriteLog("Hunting %s shaders: selected program %d, %s shader, CRC %s, %s (registry position %d)",
           vertexKeys ? "Vertex" : "Pixel", program, typeName, Crc32Text(record.crc).c_str(),
           MakeShaderFileName(record.program, typeName, record.crc).c_str(), position);
}

// One key: forward walks up to the last position, backward down to position 0; a walk that
// reaches its end stops there whatever the type of that record.
void Step(bool vertexKeys, bool forward) {
  std::lock_guard<std::mutex> lock(HuntingRecord().selectionMutex);
  const uint32_t type = vertexKeys ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER;
  std::atomic<int32_t>& index = vertexKeys ? HuntingRecord().state.VertexSearchIndex : HuntingRecord().state.PixelSearchIndex;
  const std::vector<RecordKey> records = GetShaderPipeline().registry.Keys();
  const int64_t last = static_cast<int64_t>(records.size()) - 1;
  const int64_t current = index.load();
  const int64_t i = forward ? current + 1 : current - 1;
  if (forward && (current >= last || i < 0)) {
    index = static_cast<int32_t>(last);  // -1 for an empty registry
    return;
  }
  if (!forward && (i < 0 || i > last)) {
    index = 0;
    return;
  }
  const int64_t end = forward ? last : 0;
  int64_t position = i;
  while (position != end && records[static_cast<size_t>(position)].type != type) position += forward ? 1 : -1;
  Select(records[static_cast<size_t>(position)], static_cast<int32_t>(position), vertexKeys);
}

// -1 stands for "nothing selected" and matches no program.
bool IsSelected(uint32_t program, int32_t selected) {
  return selected != -1 && static_cast<int32_t>(program) == selected;
}

// The first attached shader of `type` (0 when none); at most four are asked for.
unsigned AttachedOfType(unsigned program, unsigned type) {
  auto getAttached = gl::glGetAttachedShaders();
  if (!getAttached) return 0;
  GLuint shaders[4] = {};
  GLsizei count = 0;
  getAttached(program, 4, &count, shaders);
  count = std::clamp<GLsizei>(count, 0, 4);
  for (GLsizei i = 0; i < count; ++i)
    if (ShaderType(shaders[i]) == type) return shaders[i];
  return 0;
}

unsigned OtherType(unsigned type) { return type == GL_FRAGMENT_SHADER ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER; }

// Compiles `shader`; a failure is reported with `crc` after `failureLine` (when given).
void Compile(unsigned shader, uint32_t crc, const char* failureLine) {
  if (auto compile = gl::glCompileShader()) compile(shader);
  if (CompileStatus(shader)) return;
  if (failureLine) WriteLog("%s", failureLine);
  ReportCompileFailure(shader, crc);
}

void Attach(unsigned program, unsigned shader) {
  if (auto attach = gl::glAttachShader()) attach(program, shader);
}

void DetachAndDelete(unsigned program, unsigned shader, bool attached) {
  if (attached) {
    if (auto detach = gl::glDetachShader()) detach(program, shader);
  }
  if (auto remove = gl::glDeleteShader()) remove(shader);
}

// The bindings the game gave the program before its first link, again before a relink.
void ReapplyBindings(ShaderPipeline& pipeline, unsigned program, bool fragmentOutputs) {
  std::vector<std::pair<std::string, unsigned>> attributes, outputs;
  {
    std::lock_guard<std::mutex> lock(pipeline.bindingsMutex);
    auto a = pipeline.attribBindings.find(program);
    if (a != pipeline.attribBindings.end()) attributes = a->second;
    auto f = pipeline.fragDataBindings.find(program);
    if (fragmentOutputs && f != pipeline.fragDataBindings.end()) outputs = f->second;
  }
  if (auto bind = gl::glBindAttribLocation())
    for (const auto& [name, index] : attributes) bind(program, index, name.c_str());
  if (auto bind = gl::glBindFragDataLocation())
    for (const auto& [name, colour] : outputs) bind(program, colour, name.c_str());
}

void Link(unsigned program) {
  if (auto link = gl::glLinkProgram()) link(program);
}

// A relink resets every uniform to 0 (sampler units included) and may give the uniforms other
// locations: a game that set a value once, or cached a location, would draw wrongly after a
// live recompile. Values are read before and set back after; moved locations are logged.
struct SavedUniform {
  std::string name;
  unsigned type = 0;
  int32_t location = -1;
  float floats[16] = {};
  int32_t ints[4] = {};
};

constexpr unsigned kActiveUniforms = 0x8B86;
constexpr unsigned kCurrentProgram = 0x8B8D;

// Components of a uniform type and whether it is read as floats; 0 for types not kept
// (doubles, unsigned integers, non-square matrices: no game seen relies on those).
int Components(unsigned type, bool* floats) {
  *floats = true;
  switch (type) {
    case 0x1406: return 1;                                  // float
    case 0x8B50: return 2;                                  // vec2
    case 0x8B51: return 3;                                  // vec3
    case 0x8B52: return 4;                                  // vec4
    case 0x8B5A: return 4;                                  // mat2
    case 0x8B5B: return 9;                                  // mat3
    case 0x8B5C: return 16;                                 // mat4
  }
  *floats = false;
  switch (type) {
    case 0x1404: case 0x8B56: return 1;                     // int, bool
    case 0x8B53: case 0x8B57: return 2;                     // ivec2, bvec2
    case 0x8B54: case 0x8B58: return 3;                     // ivec3, bvec3
    case 0x8B55: case 0x8B59: return 4;                     // ivec4, bvec4
  }
  // Samplers and images: one texture or image unit.
  const bool sampler = (type >= 0x8B5D && type <= 0x8B64) || (type >= 0x8DC0 && type <= 0x8DD8) ||
                       (type >= 0x900C && type <= 0x900F) || (type >= 0x9108 && type <= 0x910D) ||
                       (type >= 0x904C && type <= 0x906C);
  return sampler ? 1 : 0;
}

std::vector<SavedUniform> SaveUniforms(unsigned program) {
  std::vector<SavedUniform> saved;
  auto getProgramiv = gl::glGetProgramiv();
  auto getActive = gl::glGetActiveUniform();
  auto getLocation = gl::glGetUniformLocation();
  auto getFloats = gl::glGetUniformfv();
  auto getInts = gl::glGetUniformiv();
  if (!getProgramiv || !getActive || !getLocation || !getFloats || !getInts || !LinkStatus(program)) return saved;
  int count = 0;
  getProgramiv(program, kActiveUniforms, &count);
  for (int i = 0; i < count; ++i) {
    char name[256] = {};
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    getActive(program, static_cast<GLuint>(i), sizeof name, &length, &size, &type, name);
    bool floats = true;
    if (Components(type, &floats) == 0) continue;
    std::string base(name, static_cast<size_t>(std::clamp<GLsizei>(length, 0, sizeof name - 1)));
    if (base.size() > 3 && base.compare(base.size() - 3, 3, "[0]") == 0) base.resize(base.size() - 3);
    if (base.rfind("gl_", 0) == 0) continue;
    for (GLint element = 0; element < std::max<GLint>(size, 1); ++element) {
      SavedUniform u;
      u.name = size > 1 ? base + "[" + std::to_string(element) + "]" : base;
      u.type = type;
      u.location = getLocation(program, u.name.c_str());
      if (u.location < 0) continue;  // a member of a uniform block: kept by its buffer
      if (floats)
        getFloats(program, u.location, u.floats);
      else
        getInts(program, u.location, u.ints);
      saved.push_back(std::move(u));
    }
  }
  return saved;
}

void RestoreUniforms(ShaderPipeline& pipeline, unsigned program, const std::vector<SavedUniform>& saved) {
  auto getLocation = gl::glGetUniformLocation();
  auto use = gl::glUseProgram();
  if (!getLocation || !use || saved.empty()) return;
  int previous = 0;
  gl::glGetIntegerv()(kCurrentProgram, &previous);
  use(program);
  for (const SavedUniform& u : saved) {
    const int32_t location = getLocation(program, u.name.c_str());
    if (location < 0) continue;
    bool floats = true;
    const int n = Components(u.type, &floats);
    if (floats) {
      if (n == 16) {
        if (auto set = gl::glUniformMatrix4fv()) set(location, 1, 0, u.floats);
      } else if (n == 9) {
        if (auto set = gl::glUniformMatrix3fv()) set(location, 1, 0, u.floats);
      } else if (u.type == 0x8B5A) {
        if (auto set = gl::glUniformMatrix2fv()) set(location, 1, 0, u.floats);
      } else {
        const auto set = n == 1 ? gl::glUniform1fv() : n == 2 ? gl::glUniform2fv() : n == 3 ? gl::glUniform3fv()
                                                                                             : gl::glUniform4fv();
        if (set) set(location, 1, u.floats);
      }
    } else {
      const auto set = n == 1 ? gl::glUniform1iv() : n == 2 ? gl::glUniform2iv() : n == 3 ? gl::glUniform3iv()
                                                                                           : gl::glUniform4iv();
      if (set) set(location, 1, u.ints);
    }
  }
  use(static_cast<unsigned>(previous));
  // The locations the game asked for: one that names another uniform now (or none) is a
  // location the game's cache holds wrongly.
  std::vector<std::pair<std::string, int>> asked;
  {
    std::lock_guard<std::mutex> lock(pipeline.bindingsMutex);
    auto found = pipeline.uniformLocations.find(program);
    if (found != pipeline.uniformLocations.end()) asked = found->second;
  }
  for (const auto& [name, location] : asked) {
    const int now = getLocation(program, name.c_str());
    if (now != location)
      WriteLog("Recompiled program %d: uniform %s moved from location %d to %d; the game's cached location is "
               "no longer valid", static_cast<int>(program), name.c_str(), location, now);
  }
}

// Serves one request; false while the registry has no record of its program and type.
bool Recompile(ShaderPipeline& pipeline, const RecompileRequest& request) {
  const int index = pipeline.registry.IndexOf(request.program, request.type);
  if (index < 0) return false;
  const ShaderRecord record = pipeline.registry.At(static_cast<size_t>(index));
  auto createShader = gl::glCreateShader();
  if (!createShader) return false;
  const unsigned program = request.program;
  const bool compute = request.type == GL_COMPUTE_SHADER;

  // By type, not by position: the driver lists attached shaders in an order of its own.
  unsigned same = AttachedOfType(program, request.type);
  const bool sameCreated = same == 0;
  if (sameCreated) same = createShader(request.type);
  const std::string& text = request.text.empty() ? record.source : request.text;
  if (!request.text.empty()) pipeline.registry.SetSource(static_cast<size_t>(index), request.text);
  SetShaderSource(same, text);
  Compile(same, record.crc, nullptr);
  if (sameCreated) Attach(program, same);  // attaching an attached shader is an error for the game

  // An other-type shader still attached (a link that kept the library's objects) stays.
  unsigned otherCreated = 0;
  if (!compute && AttachedOfType(program, OtherType(request.type)) == 0) {
    otherCreated = createShader(OtherType(request.type));
    SetShaderSource(otherCreated, pipeline.registry.OtherTypeSource(program, request.type));
    Compile(otherCreated, record.crc, nullptr);
    Attach(program, otherCreated);
  }

  ReapplyBindings(pipeline, program, !compute);
  const std::vector<SavedUniform> values = SaveUniforms(program);
  Link(program);
  const bool linked = LinkStatus(program);
  if (linked) {
    RestoreUniforms(pipeline, program, values);
    LookUpStereoUniforms(program);  // the new code may place the stereo uniforms elsewhere
  } else {
    ReportLinkFailure(pipeline, program);
  }
  WriteLog("Recompiled program %d with its %s shader: %s", static_cast<int>(program), ShaderTypeName(request.type),
           linked ? "linked" : "link failed");
  if (sameCreated) DetachAndDelete(program, same, true);
  if (otherCreated) DetachAndDelete(program, otherCreated, true);
  return true;
}

}  // namespace

HuntingState& GetHuntingState() { return HuntingRecord().state; }

void SelectNextVertex() { Step(true, true); }
void SelectPreviousVertex() { Step(true, false); }
void SelectNextPixel() { Step(false, true); }
void SelectPreviousPixel() { Step(false, false); }

uint32_t GetDummyProgram() {
  ShaderPipeline& pipeline = GetShaderPipeline();
  if (pipeline.dummyProgram) return pipeline.dummyProgram;
  auto createProgram = gl::glCreateProgram();
  auto createShader = gl::glCreateShader();
  auto compile = gl::glCompileShader();
  if (!createProgram || !createShader || !compile) return 0;
  const unsigned program = createProgram();
  const unsigned vertex = createShader(GL_VERTEX_SHADER);
  const unsigned fragment = createShader(GL_FRAGMENT_SHADER);
  SetShaderSource(vertex, kDummyVertexText);
  SetShaderSource(fragment, kDummyFragmentText);
  compile(vertex);
  compile(fragment);
  Attach(program, vertex);
  Attach(program, fragment);
  Link(program);
  DetachAndDelete(program, vertex, true);
  DetachAndDelete(program, fragment, true);
  pipeline.dummyProgram = program;
  return program;
}

bool IsDisabledAtUse(uint32_t program) {
  const HuntingState& s = HuntingRecord().state;
  return GetShaderPipeline().DisableSelected &&
         (IsSelected(program, s.SelectedVertexProgram) || IsSelected(program, s.SelectedPixelProgram));
}

void HuntingOverrides(const ProgramRecord& record) {
  // With no program current a glUniform call is an error in the game's state.
  if (record.program == 0) return;
  const ShaderPipeline& pipeline = GetShaderPipeline();
  const int64_t program = static_cast<int32_t>(record.program);
  if (pipeline.RangeEnabled && pipeline.RangeStart <= program && program <= pipeline.RangeEnd) {
    SetSeparation(record, 0.0f);
    SetConvergence(record, 0.0f);
    if (pipeline.RangeDisable) {
      if (auto use = gl::glUseProgram()) use(GetDummyProgram());
    }
  }
  const HuntingState& s = HuntingRecord().state;
  const int32_t selected = s.HuntedType == HuntedShader::Vertex ? s.SelectedVertexProgram : s.SelectedPixelProgram;
  if (!pipeline.DisableSelected && IsSelected(record.program, selected)) SetSeparation(record, 0.0f);
}

void RequestRecompile(uint32_t program, uint32_t type, const std::string& text) {
  Hunting& h = HuntingRecord();
  std::lock_guard<std::mutex> lock(h.requestMutex);
  h.request.program = program;
  h.request.type = type;
  h.request.text = text;
  ++h.request.number;
  h.pending = true;
}

bool IsRecompilePending() { return HuntingRecord().pending; }

void ServeRecompileRequest() {
  Hunting& h = HuntingRecord();
  if (!h.pending) return;  // the usual case, at every glUseProgram: nothing to look up
  RequireShaderFunctions();
  if (!IsPresenterReady()) return;
  RecompileRequest request;
  {
    std::lock_guard<std::mutex> lock(h.requestMutex);
    request = h.request;
  }
  // A block of its own: the process-wide one may hold the frame driver's capture.
  GLStateBlock state;
  state.Capture();
  const bool served = Recompile(GetShaderPipeline(), request);
  state.Restore();
  if (!served) return;
  std::lock_guard<std::mutex> lock(h.requestMutex);
  if (h.request.number == request.number) h.pending = false;
}

namespace {

// Every attached shader of the two stages, in the driver's order.
std::vector<unsigned> AttachedOfStages(unsigned program) {
  std::vector<unsigned> found;
  auto getProgramiv = gl::glGetProgramiv();
  auto getAttached = gl::glGetAttachedShaders();
  if (!getProgramiv || !getAttached) return found;
  int count = 0;
  getProgramiv(program, GL_ATTACHED_SHADERS, &count);
  if (count <= 0) return found;
  std::vector<GLuint> shaders(static_cast<size_t>(count), 0);
  GLsizei written = 0;
  getAttached(program, count, &written, shaders.data());
  written = std::clamp<GLsizei>(written, 0, count);
  for (GLsizei i = 0; i < written; ++i) {
    const unsigned type = ShaderType(shaders[static_cast<size_t>(i)]);
    if (type == GL_VERTEX_SHADER || type == GL_FRAGMENT_SHADER) found.push_back(shaders[static_cast<size_t>(i)]);
  }
  return found;
}

// Links `program` again from the texts it was linked with (the registry's) after a swap that
// did not link: the game's program works as before. False when even that does not link.
bool RelinkAsTheGameHadIt(ShaderPipeline& pipeline, unsigned program, const std::vector<unsigned>& displaced,
                          const std::string& vertexSource, const std::string& fragmentSource) {
  std::vector<unsigned> created;
  if (displaced.empty()) {
    for (const auto& [type, source] : {std::pair<unsigned, const std::string*>{GL_VERTEX_SHADER, &vertexSource},
                                       {GL_FRAGMENT_SHADER, &fragmentSource}}) {
      const unsigned shader = gl::glCreateShader()(type);
      SetShaderSource(shader, *source);
      Compile(shader, 0, nullptr);
      Attach(program, shader);
      created.push_back(shader);
    }
  } else {
    for (unsigned shader : displaced) Attach(program, shader);
  }
  ReapplyBindings(pipeline, program, true);
  Link(program);
  const bool linked = LinkStatus(program);
  for (unsigned shader : created) DetachAndDelete(program, shader, true);
  if (linked) LookUpStereoUniforms(program);
  return linked;
}

}  // namespace

void ShaderPairSwap() {
  ShaderPipeline& pipeline = GetShaderPipeline();
  if (pipeline.pairReplacements.empty()) return;
  RequireShaderFunctions();
  auto createShader = gl::glCreateShader();
  if (!createShader) return;
  for (PairReplacement& entry : pipeline.pairReplacements) {
    if (pipeline.registry.Size() < 2) return;
    if (entry.applied || entry.failed || entry.vertexCrc == 0 || entry.pixelCrc == 0) continue;
    int vertex = -1, pixel = -1;
    if (!pipeline.registry.FindPair(entry.vertexCrc, entry.pixelCrc, vertex, pixel)) continue;
    const int a = entry.type == GL_FRAGMENT_SHADER ? pixel : vertex;
    const ShaderRecord record = pipeline.registry.At(static_cast<size_t>(a));
    const unsigned program = record.program;
    const unsigned otherType = OtherType(entry.type);
    const std::string otherSource = pipeline.registry.OtherTypeSource(program, entry.type);

    std::string text;
    ReadReplacementFile(entry.fileName, text);
    const unsigned shader = createShader(entry.type);
    SetShaderSource(shader, text.empty() ? record.source : text);
    Compile(shader, record.crc, "ShaderPairSwap() failed!");
    const unsigned other = createShader(otherType);
    SetShaderSource(other, otherSource);
    if (otherSource.empty()) {
      // Nothing to link the file with: the program is not touched; the record takes the text.
      if (!text.empty()) pipeline.registry.SetSource(static_cast<size_t>(a), text);
      DetachAndDelete(program, shader, false);
      DetachAndDelete(program, other, false);
      continue;
    }
    Compile(other, record.crc, "ShaderPairSwap() failed!");

    // By type: whatever of the two stages is attached (copies of a link that failed) makes
    // way, and comes back if the swap does not link.
    const std::vector<unsigned> displaced = AttachedOfStages(program);
    for (unsigned old : displaced)
      if (auto detach = gl::glDetachShader()) detach(program, old);
    Attach(program, shader);
    Attach(program, other);
    const std::vector<SavedUniform> values = SaveUniforms(program);
    Link(program);
    const bool linked = LinkStatus(program);
    if (linked) RestoreUniforms(pipeline, program, values);
    DetachAndDelete(program, shader, true);
    DetachAndDelete(program, other, true);
    if (linked) {
      entry.applied = true;
      if (!text.empty()) pipeline.registry.SetSource(static_cast<size_t>(a), text);
      LookUpStereoUniforms(program);
      // The library's copies that made way are done with.
      std::vector<uint32_t>& copies = pipeline.ownCopies[program];
      for (unsigned old : displaced) {
        auto own = std::find(copies.begin(), copies.end(), old);
        if (own == copies.end()) continue;
        copies.erase(own);
        DetachAndDelete(program, old, false);
      }
      WriteLog("ShaderPairSwap() applied %s to program %d", entry.fileName.c_str(), static_cast<int>(program));
      continue;
    }
    ReportLinkFailure(pipeline, program);
    entry.failed = true;  // tried at every later link, it would break the program each time
    const std::string& vertexSource = entry.type == GL_VERTEX_SHADER ? record.source : otherSource;
    const std::string& fragmentSource = entry.type == GL_VERTEX_SHADER ? otherSource : record.source;
    const bool restored = RelinkAsTheGameHadIt(pipeline, program, displaced, vertexSource, fragmentSource);
    WriteLog("ShaderPairSwap() could not link %s into program %d: %s", entry.fileName.c_str(),
             static_cast<int>(program),
             restored ? "the program keeps the game's shaders" : "the program could not be linked again either");
  }
}

void ResetHuntingForTesting() {
  Hunting& h = HuntingRecord();
  std::lock_guard<std::mutex> selection(h.selectionMutex);
  std::lock_guard<std::mutex> request(h.requestMutex);
  HuntingState& s = h.state;
  s.SelectedVertexProgram = -1;
  s.SelectedPixelProgram = -1;
  s.HuntedType = HuntedShader::Vertex;
  s.VertexSearchIndex = 0;
  s.PixelSearchIndex = 0;
  s.SelectionChanged = false;
  h.request = RecompileRequest();
  h.pending = false;
}

}  // namespace sl
