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
  Link(program);
  const bool linked = LinkStatus(program);
  if (linked) {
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
    SetUniform1f(record.separation, 0.0f);
    SetUniform1f(record.convergence, 0.0f);
    if (pipeline.RangeDisable) {
      if (auto use = gl::glUseProgram()) use(GetDummyProgram());
    }
  }
  const HuntingState& s = HuntingRecord().state;
  const int32_t selected = s.HuntedType == HuntedShader::Vertex ? s.SelectedVertexProgram : s.SelectedPixelProgram;
  if (!pipeline.DisableSelected && IsSelected(record.program, selected)) SetUniform1f(record.separation, 0.0f);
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

void ShaderPairSwap() {
  ShaderPipeline& pipeline = GetShaderPipeline();
  if (pipeline.pairReplacements.empty()) return;
  RequireShaderFunctions();
  auto createShader = gl::glCreateShader();
  if (!createShader) return;
  for (PairReplacement& entry : pipeline.pairReplacements) {
    if (pipeline.registry.Size() < 2) return;
    if (entry.applied || entry.vertexCrc == 0 || entry.pixelCrc == 0) continue;
    int vertex = -1, pixel = -1;
    if (!pipeline.registry.FindPair(entry.vertexCrc, entry.pixelCrc, vertex, pixel)) continue;
    const int a = entry.type == GL_FRAGMENT_SHADER ? pixel : vertex;
    const ShaderRecord record = pipeline.registry.At(static_cast<size_t>(a));
    const unsigned program = record.program;
    const unsigned otherType = OtherType(entry.type);

    const unsigned shader = createShader(entry.type);
    std::string text;
    ReadReplacementFile(entry.fileName, text);
    if (!text.empty()) pipeline.registry.SetSource(static_cast<size_t>(a), text);
    SetShaderSource(shader, text.empty() ? record.source : text);
    Compile(shader, record.crc, "ShaderPairSwap() failed!");

    const unsigned other = createShader(otherType);
    const std::string otherSource = pipeline.registry.OtherTypeSource(program, entry.type);
    SetShaderSource(other, otherSource);
    const bool attach = !otherSource.empty();
    if (attach) {
      Attach(program, shader);
      Compile(other, record.crc, "ShaderPairSwap() failed!");
      Attach(program, other);
      Link(program);
      if (LinkStatus(program)) {
        entry.applied = true;
        LookUpStereoUniforms(program);
        WriteLog("ShaderPairSwap() applied %s to program %d", entry.fileName.c_str(), static_cast<int>(program));
      } else {
        ReportLinkFailure(pipeline, program);
      }
    }
    // Detaching a shader that was never attached would be an error in the game's state.
    DetachAndDelete(program, shader, attach);
    DetachAndDelete(program, other, attach);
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
