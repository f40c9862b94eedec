/*
 * Implements a strict model of shader and program objects and the name ledgers that the recording
 * fakes share. Every entry point first resolves its name through ShaderFor or ProgramFor, which
 * raise the driver's error and return null for a wrong or dead name, so the call stops there
 * without changing state. Shaders and programs take names from one nextName counter. CompileShader
 * records a status and a log. LinkProgram checks the attached shaders and builds the info log, and
 * only when the link succeeds does it number the uniforms the shader texts declare. NameLedger
 * compares made and deleted names to report leaks, double deletes and stray deletes.
 */
#include "fakes/fake_gl_objects.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <regex>
#include <utility>

namespace sl::testing {
namespace {

// Shader type enums that CreateShader accepts; KnownType and StageName test against exactly these
// six.
constexpr unsigned kVertex = 0x8B31, kFragment = 0x8B30, kGeometry = 0x8DD9, kTessEvaluation = 0x8E87,
                   kTessControl = 0x8E88, kCompute = 0x91B9;
// Parameter names that GetShaderiv and GetProgramiv answer; any other raises GL_INVALID_ENUM and
// leaves the output untouched.
constexpr unsigned kShaderType = 0x8B4F, kDeleteStatus = 0x8B80, kCompileStatus = 0x8B81, kLinkStatus = 0x8B82,
                   kInfoLogLength = 0x8B84, kAttachedShaders = 0x8B85, kActiveUniforms = 0x8B86,
                   kShaderSourceLength = 0x8B88;

bool KnownType(unsigned type) {
  return type == kVertex || type == kFragment || type == kGeometry || type == kTessEvaluation ||
         type == kTessControl || type == kCompute;
}

// Names a stage for link messages. Only the six known types ever reach shaders, so the default
// case covers both tessellation stages.
const char* StageName(unsigned type) {
  switch (type) {
    case kVertex: return "vertex";
    case kFragment: return "fragment";
    case kGeometry: return "geometry";
    case kCompute: return "compute";
    default: return "tessellation";
  }
}

// Each comment becomes one space, so tokens on either side stay apart. The lazy block match ends
// each block comment at its first closing marker, so code between two block comments is kept.
std::string WithoutComments(const std::string& text) {
  static const std::regex comments(R"(//[^\n]*|/\*[\s\S]*?\*/)");
  return std::regex_replace(text, comments, " ");
}

// Runs on comment-free text, so a main that only appears commented out does not count as a
// definition.
bool DefinesMain(const std::string& source) {
  static const std::regex main(R"(\bvoid\s+main\s*\()");
  return std::regex_search(WithoutComments(source), main);
}

// Returns 0 for any type word missing from the table, such as a struct name; the uniform is still
// listed, with type 0.
unsigned TypeOf(const std::string& word) {
  static const std::map<std::string, unsigned> types = {
      {"float", 0x1406}, {"vec2", 0x8B50}, {"vec3", 0x8B51}, {"vec4", 0x8B52}, {"int", 0x1404},
      {"bool", 0x8B56},  {"mat4", 0x8B5C}, {"sampler2D", 0x8B5E}};
  auto it = types.find(word);
  return it == types.end() ? 0 : it->second;
}

// The plain uniforms a text declares with their types ("uniform float a, b[2];" gives a, b, b[0]).
std::vector<std::pair<unsigned, std::string>> DeclaredUniforms(const std::string& source) {
  // Precision qualifiers are skipped. The list stops at the first semicolon and cannot contain a
  // brace, so an interface block such as `uniform B { ... };` never matches and its members are
  // not listed.
  static const std::regex declaration(R"(\buniform\s+(?:(?:lowp|mediump|highp)\s+)?(\w+)\s+([^;{]+);)");
  std::vector<std::pair<unsigned, std::string>> names;
  const std::string text = WithoutComments(source);
  for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it) {
    const unsigned type = TypeOf((*it)[1]);
    std::string list = (*it)[2];
    size_t start = 0;
    // Splits the declarator list at commas. For `uniform highp vec4 c = vec4(1), d;` the list is
    // `c = vec4(1), d`: the first item is cut at `=` down to `c`, the second gives `d`, and both
    // get the vec4 type. The `<=` lets an empty trailing item be examined and then dropped by the
    // empty check.
    while (start <= list.size()) {
      size_t comma = list.find(',', start);
      std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      item = item.substr(0, item.find('='));
      const bool array = item.find('[') != std::string::npos;
      item = item.substr(0, item.find('['));
      item.erase(std::remove_if(item.begin(), item.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
                 item.end());
      if (!item.empty()) {
        names.emplace_back(type, item);
        if (array) names.emplace_back(type, item + "[0]");
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return names;
}

// Copies at most bufSize-1 characters and always adds the terminator when bufSize > 0; length gets
// the number of characters copied, without the terminator. For text `abc` and bufSize 3, out holds
// `ab` and length is 2. With bufSize 0 nothing is written and length is 0.
void CopyText(const std::string& text, int bufSize, int* length, char* out) {
  const size_t n = std::min(text.size(), static_cast<size_t>(bufSize > 0 ? bufSize - 1 : 0));
  if (out && bufSize > 0) {
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  if (length) *length = static_cast<int>(n);
}

// A reported log length counts the terminating null, so a 5-character log reports 6; an empty log
// reports 0.
int LogLength(const std::string& log) { return log.empty() ? 0 : static_cast<int>(log.size() + 1); }

}  // namespace

// Formats the message as `call(name): why`; when no raise function was given, the error is
// dropped.
void GLObjects::Raise(unsigned code, const char* call, unsigned name, const std::string& why) {
  if (raise_) raise_(code, std::string(call) + "(" + std::to_string(name) + "): " + why);
}

// Deleted programs are skipped, because DeleteProgram has already released the shaders they held.
bool GLObjects::HeldByAProgram(unsigned shader) const {
  for (const auto& [name, program] : programs)
    if (!program.deleted && std::find(program.attached.begin(), program.attached.end(), shader) != program.attached.end())
      return true;
  return false;
}

// A shader flagged for deletion still counts while a live program holds it, so calls on it keep
// working until every holder lets it go.
bool GLObjects::IsShader(unsigned name) const {
  auto it = shaders.find(name);
  return it != shaders.end() && (!it->second.deleted || HeldByAProgram(name));
}

bool GLObjects::IsProgram(unsigned name) const {
  auto it = programs.find(name);
  return it != programs.end() && !it->second.deleted;
}

std::set<unsigned> GLObjects::LiveShaders() const {
  std::set<unsigned> live;
  for (const auto& [name, shader] : shaders)
    if (IsShader(name)) live.insert(name);
  return live;
}

std::set<unsigned> GLObjects::LivePrograms() const {
  std::set<unsigned> live;
  for (const auto& [name, program] : programs)
    if (!program.deleted) live.insert(name);
  return live;
}

// The map lookup cannot add an entry, since IsShader has just found the name. A name of the other
// kind gives GL_INVALID_OPERATION; any other unknown or dead name gives GL_INVALID_VALUE.
GLObjects::Shader* GLObjects::ShaderFor(const char* call, unsigned name) {
  if (IsShader(name)) return &shaders[name];
  if (IsProgram(name))
    Raise(kGLInvalidOperation, call, name, "a program, not a shader");
  else
    Raise(kGLInvalidValue, call, name, "no such shader");
  return nullptr;
}

GLObjects::Program* GLObjects::ProgramFor(const char* call, unsigned name) {
  if (IsProgram(name)) return &programs[name];
  if (IsShader(name))
    Raise(kGLInvalidOperation, call, name, "a shader, not a program");
  else
    Raise(kGLInvalidValue, call, name, "no such program");
  return nullptr;
}

// The type is checked before createShaderFails, so an unknown type raises GL_INVALID_ENUM even
// when failure is requested. A call that returns 0 uses up no name.
unsigned GLObjects::CreateShader(unsigned type) {
  if (!KnownType(type)) {
    Raise(kGLInvalidEnum, "glCreateShader", type, "not a shader type");
    return 0;
  }
  if (createShaderFails) return 0;
  const unsigned name = nextName++;
  shaders[name] = Shader{type, "", false, false, ""};
  return name;
}

void GLObjects::ShaderSource(const char* call, unsigned shader, std::string text) {
  if (Shader* s = ShaderFor(call, shader)) s->source = std::move(text);
}

// The log is copied from the fake's infoLog at compile time, so changing infoLog afterwards does
// not alter a shader that is already compiled.
void GLObjects::CompileShader(const char* call, unsigned shader) {
  Shader* s = ShaderFor(call, shader);
  if (!s) return;
  s->compiled = compiles(s->source);
  s->infoLog = s->compiled ? std::string() : infoLog;
}

void GLObjects::GetShaderiv(unsigned shader, unsigned pname, int* value) {
  Shader* s = ShaderFor("glGetShaderiv", shader);
  if (!s) return;
  switch (pname) {
    case kShaderType: *value = static_cast<int>(s->type); break;
    case kDeleteStatus: *value = s->deleted; break;
    case kCompileStatus: *value = s->compiled; break;
    case kInfoLogLength: *value = LogLength(s->infoLog); break;
    case kShaderSourceLength: *value = s->source.empty() ? 0 : static_cast<int>(s->source.size() + 1); break;
    default: Raise(kGLInvalidEnum, "glGetShaderiv", shader, "unknown parameter " + std::to_string(pname));
  }
}

void GLObjects::GetShaderSource(unsigned shader, int bufSize, int* length, char* out) {
  // The buffer size is checked before the name, so a negative size raises GL_INVALID_VALUE even
  // for a name that is not a shader.
  if (bufSize < 0) return Raise(kGLInvalidValue, "glGetShaderSource", shader, "negative buffer size");
  if (Shader* s = ShaderFor("glGetShaderSource", shader)) CopyText(s->source, bufSize, length, out);
}

void GLObjects::GetShaderInfoLog(unsigned shader, int bufSize, int* length, char* out) {
  if (bufSize < 0) return Raise(kGLInvalidValue, "glGetShaderInfoLog", shader, "negative buffer size");
  if (Shader* s = ShaderFor("glGetShaderInfoLog", shader)) CopyText(s->infoLog, bufSize, length, out);
}

void GLObjects::DeleteShader(unsigned shader) {
  if (shader == 0) return;  // silently ignored
  if (Shader* s = ShaderFor("glDeleteShader", shader)) s->deleted = true;
}

unsigned GLObjects::CreateProgram() {
  const unsigned name = nextName++;
  programs[name] = Program();
  return name;
}

// When the program name is bad, the shader name is not checked, so each call raises at most one
// error. Attaching the same shader twice raises GL_INVALID_OPERATION.
void GLObjects::AttachShader(const char* call, unsigned program, unsigned shader) {
  Program* p = ProgramFor(call, program);
  if (!p || !ShaderFor(call, shader)) return;
  if (std::find(p->attached.begin(), p->attached.end(), shader) != p->attached.end())
    return Raise(kGLInvalidOperation, call, shader, "already attached to program " + std::to_string(program));
  p->attached.push_back(shader);
}

void GLObjects::DetachShader(unsigned program, unsigned shader) {
  Program* p = ProgramFor("glDetachShader", program);
  if (!p || !ShaderFor("glDetachShader", shader)) return;
  auto it = std::find(p->attached.begin(), p->attached.end(), shader);
  if (it == p->attached.end())
    return Raise(kGLInvalidOperation, "glDetachShader", shader, "not attached to program " + std::to_string(program));
  p->attached.erase(it);
}

// Every failure reason is appended to one log, first in attach order, then per stage. The
// configured failure (linkSucceeds, or failLinkContaining searched across all attached texts
// together) applies only when no real error was found, and it replaces the empty log with infoLog.
void GLObjects::LinkProgram(const char* call, unsigned program) {
  Program* p = ProgramFor(call, program);
  if (!p) return;
  std::string log, texts;
  std::map<unsigned, int> mains;  // stage -> shaders defining main
  for (unsigned name : p->attached) {
    const Shader& s = shaders[name];
    texts += s.source;
    if (!s.compiled) log += "error: linking with uncompiled shader " + std::to_string(name) + "\n";
    // A stage in which no shader defines main ends with a count of 0 here, and the loop below
    // reports it.
    mains[s.type] += DefinesMain(s.source) ? 1 : 0;
  }
  if (p->attached.empty()) log += "error: no shaders attached\n";
  for (const auto& [stage, count] : mains) {
    if (count == 0) log += std::string("error: ") + StageName(stage) + " shader lacks `main'\n";
    if (count > 1) log += std::string("error: function `main' is multiply defined in the ") + StageName(stage) + " stage\n";
  }
  // A compute shader linked together with any other stage fails the link.
  if (mains.count(kCompute) && mains.size() > 1) log += "error: compute shader linked with other stages\n";
  if (log.empty() && (!linkSucceeds || (!failLinkContaining.empty() && texts.find(failLinkContaining) != std::string::npos)))
    log = infoLog;
  p->linked = log.empty();
  p->infoLog = log;
  // The link count rises, and old uniforms and values are dropped, whether or not the link
  // succeeds.
  ++p->links;
  p->uniforms.clear();
  p->values.clear();
  if (!p->linked) return;
  // Locations run upward from locationBase, in attach order and then in declaration order. A name
  // already seen in an earlier shader keeps its first location and adds none. With locationBase 0,
  // a vertex shader declaring `a` and a fragment shader declaring `a` and `b` give a=0 and b=1.
  for (unsigned name : p->attached)
    for (const auto& [type, uniform] : DeclaredUniforms(shaders[name].source)) {
      const int location = locationBase + static_cast<int>(p->uniforms.size());
      // Only a newly added name creates a value entry, and its floats start at zero.
      if (p->uniforms.emplace(uniform, location).second) p->values[location].type = type;
    }
}

void GLObjects::GetProgramiv(unsigned program, unsigned pname, int* value) {
  Program* p = ProgramFor("glGetProgramiv", program);
  if (!p) return;
  switch (pname) {
    case kDeleteStatus: *value = p->deleted; break;
    case kLinkStatus: *value = p->linked; break;
    case kInfoLogLength: *value = LogLength(p->infoLog); break;
    case kAttachedShaders: *value = static_cast<int>(p->attached.size()); break;
    case kActiveUniforms: *value = static_cast<int>(p->uniforms.size()); break;
    default: Raise(kGLInvalidEnum, "glGetProgramiv", program, "unknown parameter " + std::to_string(pname));
  }
}

void GLObjects::GetProgramInfoLog(unsigned program, int bufSize, int* length, char* out) {
  if (bufSize < 0) return Raise(kGLInvalidValue, "glGetProgramInfoLog", program, "negative buffer size");
  if (Program* p = ProgramFor("glGetProgramInfoLog", program)) CopyText(p->infoLog, bufSize, length, out);
}

void GLObjects::GetAttachedShaders(unsigned program, int maxCount, int* count, unsigned* out) {
  if (maxCount < 0) return Raise(kGLInvalidValue, "glGetAttachedShaders", program, "negative count");
  Program* p = ProgramFor("glGetAttachedShaders", program);
  if (!p) return;
  // Copies at most maxCount names, in attach order, and reports how many were copied.
  const int n = std::min(maxCount, static_cast<int>(p->attached.size()));
  std::copy(p->attached.begin(), p->attached.begin() + n, out);
  if (count) *count = n;
}

void GLObjects::DeleteProgram(unsigned program) {
  if (program == 0) return;  // silently ignored
  Program* p = ProgramFor("glDeleteProgram", program);
  if (!p) return;
  p->deleted = true;
  p->attached.clear();  // its shaders are detached; those flagged for deletion go with it
}

// Querying a program that is not linked raises GL_INVALID_OPERATION. A linked program answers -1
// for any name it did not declare, including a null name.
int GLObjects::GetUniformLocation(unsigned program, const char* name) {
  Program* p = ProgramFor("glGetUniformLocation", program);
  if (!p) return -1;
  if (!p->linked) {
    Raise(kGLInvalidOperation, "glGetUniformLocation", program, "not linked");
    return -1;
  }
  auto it = p->uniforms.find(name ? name : "");
  return it == p->uniforms.end() ? -1 : it->second;
}

// Each delete erases the name from the set, so a name made twice and deleted once is not live.
std::set<unsigned> NameLedger::Live() const {
  std::set<unsigned> live(made.begin(), made.end());
  for (unsigned name : deleted) live.erase(name);
  return live;
}

// Names are reported in increasing order: never-deleted and over-deleted names first, then names
// deleted but never made. Made {3, 5} and deleted {3, 3, 9} give `3 deleted 2 times; 5 never
// deleted; 9 never made; `.
std::string NameLedger::CleanupProblems() const {
  std::string problems;
  std::map<unsigned, int> deletes;
  for (unsigned name : deleted) ++deletes[name];
  for (unsigned name : std::set<unsigned>(made.begin(), made.end())) {
    auto it = deletes.find(name);
    if (it == deletes.end()) problems += std::to_string(name) + " never deleted; ";
    else if (it->second > 1) problems += std::to_string(name) + " deleted " + std::to_string(it->second) + " times; ";
  }
  for (const auto& [name, count] : deletes)
    if (std::find(made.begin(), made.end(), name) == made.end()) problems += std::to_string(name) + " never made; ";
  return problems;
}

}  // namespace sl::testing
