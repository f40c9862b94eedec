#include "fakes/fake_shader_gl.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

namespace sl::testing {
namespace {
FakeShaderGL* current = nullptr;

void Record(const std::string& call) { FakeShaderGL::Current().gl.Record(call); }
std::string N(unsigned value) { return std::to_string(value); }

unsigned SL_APIENTRY CreateShader(unsigned type) {
  auto& f = FakeShaderGL::Current();
  unsigned name = f.nextName++;
  f.shaders[name].type = type;
  Record("glCreateShader(" + N(type) + ")=" + N(name));
  return name;
}
void SL_APIENTRY ShaderSource(unsigned shader, int count, const char* const* strings, const int* lengths) {
  std::string text;
  for (int i = 0; i < count; ++i) text += lengths ? std::string(strings[i], lengths[i]) : std::string(strings[i]);
  FakeShaderGL::Current().shaders[shader].source = text;
  Record("glShaderSource(" + N(shader) + ")");
}
void SL_APIENTRY CompileShader(unsigned shader) {
  auto& f = FakeShaderGL::Current();
  f.shaders[shader].compiled = f.compiles(f.shaders[shader].source);
  Record("glCompileShader(" + N(shader) + ")");
}
void SL_APIENTRY CompileShaderARB(unsigned shader) {
  auto& f = FakeShaderGL::Current();
  f.shaders[shader].compiled = f.compiles(f.shaders[shader].source);
  Record("glCompileShaderARB(" + N(shader) + ")");
}
void SL_APIENTRY GetShaderiv(unsigned shader, unsigned pname, int* value) {
  auto& s = FakeShaderGL::Current().shaders[shader];
  switch (pname) {
    case 0x8B4F: *value = static_cast<int>(s.type); break;
    case 0x8B81: *value = s.compiled; break;
    case 0x8B88: *value = s.source.empty() ? 0 : static_cast<int>(s.source.size() + 1); break;
    case 0x8B84: *value = static_cast<int>(FakeShaderGL::Current().infoLog.size() + 1); break;
    default: *value = 0;
  }
}
void SL_APIENTRY GetShaderSource(unsigned shader, int bufSize, int* length, char* out) {
  const std::string& text = FakeShaderGL::Current().shaders[shader].source;
  size_t n = std::min(text.size(), static_cast<size_t>(bufSize > 0 ? bufSize - 1 : 0));
  std::memcpy(out, text.data(), n);
  if (bufSize > 0) out[n] = '\0';
  if (length) *length = static_cast<int>(n);
}
void SL_APIENTRY GetInfoLog(unsigned, int bufSize, int* length, char* out) {
  const std::string& text = FakeShaderGL::Current().infoLog;
  size_t n = std::min(text.size(), static_cast<size_t>(bufSize > 0 ? bufSize - 1 : 0));
  std::memcpy(out, text.data(), n);
  if (bufSize > 0) out[n] = '\0';
  if (length) *length = static_cast<int>(n);
}
void SL_APIENTRY AttachShader(unsigned program, unsigned shader) {
  auto& f = FakeShaderGL::Current();
  auto& list = f.programs[program].attached;
  Record("glAttachShader(" + N(program) + "," + N(shader) + ")");
  if (f.strict && std::find(list.begin(), list.end(), shader) != list.end()) {
    f.errors.push_back("GL_INVALID_OPERATION: glAttachShader(" + N(program) + "," + N(shader) + ") attached already");
    return;
  }
  list.push_back(shader);
}
void SL_APIENTRY AttachObjectARB(unsigned program, unsigned shader) {
  FakeShaderGL::Current().programs[program].attached.push_back(shader);
  Record("glAttachObjectARB(" + N(program) + "," + N(shader) + ")");
}
void SL_APIENTRY DetachShader(unsigned program, unsigned shader) {
  auto& f = FakeShaderGL::Current();
  auto& list = f.programs[program].attached;
  if (f.strict && std::find(list.begin(), list.end(), shader) == list.end())
    f.errors.push_back("GL_INVALID_OPERATION: glDetachShader(" + N(program) + "," + N(shader) + ") not attached");
  list.erase(std::remove(list.begin(), list.end(), shader), list.end());
  Record("glDetachShader(" + N(program) + "," + N(shader) + ")");
}
void SL_APIENTRY DeleteShader(unsigned shader) {
  FakeShaderGL::Current().shaders[shader].deleted = true;
  Record("glDeleteShader(" + N(shader) + ")");
}
// "uniform [precision] TYPE NAME;" declarations of a text, in order.
void Declared(const std::string& text, std::vector<std::pair<std::string, std::string>>& found) {
  size_t at = 0;
  while ((at = text.find("uniform ", at)) != std::string::npos) {
    at += 8;
    std::vector<std::string> words;
    size_t k = at;
    while (k < text.size() && text[k] != ';' && words.size() < 4) {
      while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
      size_t start = k;
      while (k < text.size() && (std::isalnum(static_cast<unsigned char>(text[k])) || text[k] == '_')) ++k;
      if (k == start) break;
      words.push_back(text.substr(start, k - start));
    }
    if (words.size() >= 2 && (words[0] == "highp" || words[0] == "mediump" || words[0] == "lowp"))
      words.erase(words.begin());
    if (words.size() == 2 && k < text.size() && text[k] == ';') found.emplace_back(words[0], words[1]);
  }
}

unsigned TypeOf(const std::string& word) {
  static const std::map<std::string, unsigned> types = {
      {"float", 0x1406}, {"vec2", 0x8B50}, {"vec3", 0x8B51}, {"vec4", 0x8B52}, {"int", 0x1404},
      {"bool", 0x8B56},  {"mat4", 0x8B5C}, {"sampler2D", 0x8B5E}};
  auto it = types.find(word);
  return it == types.end() ? 0 : it->second;
}

bool Links(FakeShaderGL& f, unsigned program) {
  if (!f.linkSucceeds) return false;
  if (!f.strict) return true;
  auto& p = f.programs[program];
  std::map<unsigned, int> mains, stages;
  std::vector<std::string> texts;
  for (unsigned name : p.attached) {
    const auto& shader = f.shaders[name];
    if (!shader.compiled) return false;
    ++stages[shader.type];
    if (shader.source.find("main(") != std::string::npos) ++mains[shader.type];
    texts.push_back(shader.source);
  }
  for (const auto& [type, count] : mains)
    if (count > 1) return false;
  const bool compute = stages.count(0x91B9) != 0;
  if (!compute && (!stages.count(0x8B31) || !stages.count(0x8B30))) return false;
  return !f.linkRefuses(texts);
}

void Link(unsigned program, const char* function) {
  auto& f = FakeShaderGL::Current();
  auto& p = f.programs[program];
  p.linked = Links(f, program);
  ++p.links;
  p.uniforms.clear();
  if (p.linked && f.strict) {
    std::vector<std::pair<std::string, std::string>> declared;
    for (unsigned name : p.attached) Declared(f.shaders[name].source, declared);
    int location = f.locationBase;
    for (const auto& [type, name] : declared) {
      bool known = false;
      for (const auto& entry : p.uniforms) known |= entry.first == name;
      if (known || TypeOf(type) == 0) continue;
      FakeShaderGL::Uniform u;
      u.type = TypeOf(type);
      u.location = location++;
      p.uniforms.emplace_back(name, u);
    }
  }
  Record(std::string(function) + "(" + N(program) + ")");
}

void SL_APIENTRY LinkProgram(unsigned program) { Link(program, "glLinkProgram"); }
void SL_APIENTRY LinkProgramARB(unsigned program) { Link(program, "glLinkProgramARB"); }
void SL_APIENTRY GetProgramiv(unsigned program, unsigned pname, int* value) {
  auto& f = FakeShaderGL::Current();
  if (pname == 0x8B82) *value = f.programs[program].linked;
  else if (pname == 0x8B84) *value = static_cast<int>(f.infoLog.size() + 1);
  else if (pname == 0x8B85) *value = static_cast<int>(f.programs[program].attached.size());
  else if (pname == 0x8B86) *value = static_cast<int>(f.programs[program].uniforms.size());
  else *value = 0;
}
void SL_APIENTRY GetAttachedShaders(unsigned program, int maxCount, int* count, unsigned* out) {
  const auto& list = FakeShaderGL::Current().programs[program].attached;
  int n = std::min(maxCount, static_cast<int>(list.size()));
  std::copy(list.begin(), list.begin() + n, out);
  if (count) *count = n;
}
void SL_APIENTRY BindAttribLocation(unsigned program, unsigned index, const char* name) {
  Record("glBindAttribLocation(" + N(program) + "," + N(index) + "," + name + ")");
}
void SL_APIENTRY BindFragDataLocation(unsigned program, unsigned color, const char* name) {
  Record("glBindFragDataLocation(" + N(program) + "," + N(color) + "," + name + ")");
}
unsigned SL_APIENTRY CreateProgram() {
  auto& f = FakeShaderGL::Current();
  unsigned name = f.nextName++;
  f.programs[name];
  Record("glCreateProgram()=" + N(name));
  return name;
}
FakeShaderGL::Uniform* Find(unsigned program, int location) {
  for (auto& [name, u] : FakeShaderGL::Current().programs[program].uniforms)
    if (u.location == location && location >= 0) return &u;
  return nullptr;
}
int SL_APIENTRY GetUniformLocation(unsigned program, const char* name) {
  Record("glGetUniformLocation(" + N(program) + "," + name + ")");
  auto& f = FakeShaderGL::Current();
  if (!f.strict) return static_cast<int>(std::strlen(name));  // any stable answer
  const auto& p = f.programs[program];
  if (!p.linked) return -1;
  for (const auto& [declared, u] : p.uniforms)
    if (declared == name) return u.location;
  return -1;
}
void SL_APIENTRY GetActiveUniform(unsigned program, unsigned index, int bufSize, int* length, int* size,
                                  unsigned* type, char* name) {
  const auto& list = FakeShaderGL::Current().programs[program].uniforms;
  if (index >= list.size() || bufSize <= 0) return;
  const std::string& text = list[index].first;
  const size_t n = std::min(text.size(), static_cast<size_t>(bufSize - 1));
  std::memcpy(name, text.data(), n);
  name[n] = '\0';
  if (length) *length = static_cast<int>(n);
  *size = 1;
  *type = list[index].second.type;
}
void SL_APIENTRY GetUniformfv(unsigned program, int location, float* out) {
  if (auto* u = Find(program, location)) std::memcpy(out, u->values, sizeof(float) * (u->type == 0x8B5C ? 16 : 4));
}
void SL_APIENTRY GetUniformiv(unsigned program, int location, int* out) {
  if (auto* u = Find(program, location))
    for (int i = 0; i < 4; ++i) out[i] = static_cast<int>(u->values[i]);
}
void SetValues(int location, int count, const float* values, const char* function) {
  auto& f = FakeShaderGL::Current();
  Record(std::string(function) + "(" + std::to_string(location) + ")");
  if (auto* u = Find(f.currentProgram, location)) std::copy(values, values + count, u->values);
  else if (location != -1) f.errors.push_back("GL_INVALID_OPERATION: " + std::string(function) + " location " + std::to_string(location));
}
template <int N>
void SL_APIENTRY UniformNfv(int location, int, const float* v) { SetValues(location, N, v, "glUniformfv"); }
template <int N>
void SL_APIENTRY UniformNiv(int location, int, const int* v) {
  float values[4];
  for (int i = 0; i < N; ++i) values[i] = static_cast<float>(v[i]);
  SetValues(location, N, values, "glUniformiv");
}
void SL_APIENTRY Uniform1f(int location, float v) { SetValues(location, 1, &v, "glUniform1f"); }
void SL_APIENTRY Uniform4f(int location, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  SetValues(location, 4, v, "glUniform4f");
}
void SL_APIENTRY UseProgram(unsigned program) {
  FakeShaderGL::Current().currentProgram = program;
  Record("glUseProgram(" + N(program) + ")");
}
}  // namespace

FakeShaderGL::FakeShaderGL(FakeSystemGL& system) : gl(system) {
  current = this;
  auto add = [&](const char* name, auto* function) { gl.procs[name] = reinterpret_cast<void*>(function); };
  add("glCreateShader", &CreateShader);
  add("glShaderSource", &ShaderSource);
  add("glCompileShader", &CompileShader);
  add("glCompileShaderARB", &CompileShaderARB);
  add("glGetShaderiv", &GetShaderiv);
  add("glGetShaderSource", &GetShaderSource);
  add("glGetShaderInfoLog", &GetInfoLog);
  add("glGetProgramInfoLog", &GetInfoLog);
  add("glAttachShader", &AttachShader);
  add("glAttachObjectARB", &AttachObjectARB);
  add("glDetachShader", &DetachShader);
  add("glDeleteShader", &DeleteShader);
  add("glLinkProgram", &LinkProgram);
  add("glLinkProgramARB", &LinkProgramARB);
  add("glGetProgramiv", &GetProgramiv);
  add("glGetAttachedShaders", &GetAttachedShaders);
  add("glBindAttribLocation", &BindAttribLocation);
  add("glBindFragDataLocation", &BindFragDataLocation);
  add("glGetUniformLocation", &GetUniformLocation);
  add("glCreateShaderObjectARB", &CreateShader);
  add("glCreateProgram", &CreateProgram);
  add("glGetActiveUniform", &GetActiveUniform);
  add("glGetUniformfv", &GetUniformfv);
  add("glGetUniformiv", &GetUniformiv);
  add("glUniform1fv", &UniformNfv<1>);
  add("glUniform2fv", &UniformNfv<2>);
  add("glUniform3fv", &UniformNfv<3>);
  add("glUniform4fv", &UniformNfv<4>);
  add("glUniform1iv", &UniformNiv<1>);
  add("glUniform2iv", &UniformNiv<2>);
  add("glUniform3iv", &UniformNiv<3>);
  add("glUniform4iv", &UniformNiv<4>);
}

void FakeShaderGL::ProvideUniformState() {
  gl.procs["glUniform1f"] = reinterpret_cast<void*>(&Uniform1f);
  gl.procs["glUniform4f"] = reinterpret_cast<void*>(&Uniform4f);
  gl.procs["glUseProgram"] = reinterpret_cast<void*>(&UseProgram);
}

FakeShaderGL::~FakeShaderGL() { current = nullptr; }

FakeShaderGL& FakeShaderGL::Current() { return *current; }

unsigned FakeShaderGL::GameShader(unsigned type, const std::string& source) {
  unsigned name = nextName++;
  shaders[name] = Shader{type, source, false, false};
  return name;
}

unsigned FakeShaderGL::GameProgram() { return nextName++; }

}  // namespace sl::testing
