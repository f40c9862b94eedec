#include "fakes/fake_shader_gl.h"

#include <algorithm>
#include <cstring>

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
  FakeShaderGL::Current().programs[program].attached.push_back(shader);
  Record("glAttachShader(" + N(program) + "," + N(shader) + ")");
}
void SL_APIENTRY AttachObjectARB(unsigned program, unsigned shader) {
  FakeShaderGL::Current().programs[program].attached.push_back(shader);
  Record("glAttachObjectARB(" + N(program) + "," + N(shader) + ")");
}
void SL_APIENTRY DetachShader(unsigned program, unsigned shader) {
  auto& list = FakeShaderGL::Current().programs[program].attached;
  list.erase(std::remove(list.begin(), list.end(), shader), list.end());
  Record("glDetachShader(" + N(program) + "," + N(shader) + ")");
}
void SL_APIENTRY DeleteShader(unsigned shader) {
  FakeShaderGL::Current().shaders[shader].deleted = true;
  Record("glDeleteShader(" + N(shader) + ")");
}
void SL_APIENTRY LinkProgram(unsigned program) {
  auto& f = FakeShaderGL::Current();
  f.programs[program].linked = f.linkSucceeds;
  Record("glLinkProgram(" + N(program) + ")");
}
void SL_APIENTRY LinkProgramARB(unsigned program) {
  auto& f = FakeShaderGL::Current();
  f.programs[program].linked = f.linkSucceeds;
  Record("glLinkProgramARB(" + N(program) + ")");
}
void SL_APIENTRY GetProgramiv(unsigned program, unsigned pname, int* value) {
  auto& f = FakeShaderGL::Current();
  if (pname == 0x8B82) *value = f.programs[program].linked;
  else if (pname == 0x8B84) *value = static_cast<int>(f.infoLog.size() + 1);
  else if (pname == 0x8B85) *value = static_cast<int>(f.programs[program].attached.size());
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
int SL_APIENTRY GetUniformLocation(unsigned program, const char* name) {
  Record("glGetUniformLocation(" + N(program) + "," + name + ")");
  return static_cast<int>(std::strlen(name));  // any stable answer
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
