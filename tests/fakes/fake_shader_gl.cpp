#include "fakes/fake_shader_gl.h"

namespace sl::testing {
namespace {
FakeShaderGL* current = nullptr;

FakeShaderGL& F() { return FakeShaderGL::Current(); }
void Record(const std::string& call) { F().gl.Record(call); }
std::string N(unsigned value) { return std::to_string(value); }

// The entry points, in a namespace of their own: the class's members have the same names.
namespace entry {

unsigned SL_APIENTRY CreateShader(unsigned type) {
  unsigned name = F().CreateShader(type);
  Record("glCreateShader(" + N(type) + ")=" + N(name));
  return name;
}
void SL_APIENTRY ShaderSource(unsigned shader, int count, const char* const* strings, const int* lengths) {
  Record("glShaderSource(" + N(shader) + ")");
  if (count < 0) return F().gl.RaiseError(kGLInvalidValue, "glShaderSource(" + N(shader) + "): negative count");
  std::string text;
  for (int i = 0; i < count; ++i)
    text += lengths && lengths[i] >= 0 ? std::string(strings[i], static_cast<size_t>(lengths[i])) : std::string(strings[i]);
  F().ShaderSource("glShaderSource", shader, text);
}
void SL_APIENTRY CompileShader(unsigned shader) {
  F().CompileShader("glCompileShader", shader);
  Record("glCompileShader(" + N(shader) + ")");
}
void SL_APIENTRY CompileShaderARB(unsigned shader) {
  F().CompileShader("glCompileShaderARB", shader);
  Record("glCompileShaderARB(" + N(shader) + ")");
}
void SL_APIENTRY GetShaderiv(unsigned shader, unsigned pname, int* value) { F().GetShaderiv(shader, pname, value); }
void SL_APIENTRY GetShaderSource(unsigned shader, int bufSize, int* length, char* out) {
  F().GetShaderSource(shader, bufSize, length, out);
}
void SL_APIENTRY GetShaderInfoLog(unsigned shader, int bufSize, int* length, char* out) {
  F().GetShaderInfoLog(shader, bufSize, length, out);
}
void SL_APIENTRY GetProgramInfoLog(unsigned program, int bufSize, int* length, char* out) {
  F().GetProgramInfoLog(program, bufSize, length, out);
}
void SL_APIENTRY AttachShader(unsigned program, unsigned shader) {
  F().AttachShader("glAttachShader", program, shader);
  Record("glAttachShader(" + N(program) + "," + N(shader) + ")");
}
void SL_APIENTRY AttachObjectARB(unsigned program, unsigned shader) {
  F().AttachShader("glAttachObjectARB", program, shader);
  Record("glAttachObjectARB(" + N(program) + "," + N(shader) + ")");
}
void SL_APIENTRY DetachShader(unsigned program, unsigned shader) {
  F().DetachShader(program, shader);
  Record("glDetachShader(" + N(program) + "," + N(shader) + ")");
}
void SL_APIENTRY DeleteShader(unsigned shader) {
  F().DeleteShader(shader);
  Record("glDeleteShader(" + N(shader) + ")");
}
void SL_APIENTRY LinkProgram(unsigned program) {
  F().LinkProgram("glLinkProgram", program);
  Record("glLinkProgram(" + N(program) + ")");
}
void SL_APIENTRY LinkProgramARB(unsigned program) {
  F().LinkProgram("glLinkProgramARB", program);
  Record("glLinkProgramARB(" + N(program) + ")");
}
void SL_APIENTRY GetProgramiv(unsigned program, unsigned pname, int* value) { F().GetProgramiv(program, pname, value); }
void SL_APIENTRY GetAttachedShaders(unsigned program, int maxCount, int* count, unsigned* out) {
  F().GetAttachedShaders(program, maxCount, count, out);
}
void SL_APIENTRY BindAttribLocation(unsigned program, unsigned index, const char* name) {
  Record("glBindAttribLocation(" + N(program) + "," + N(index) + "," + name + ")");
  F().ProgramFor("glBindAttribLocation", program);
}
void SL_APIENTRY BindFragDataLocation(unsigned program, unsigned color, const char* name) {
  Record("glBindFragDataLocation(" + N(program) + "," + N(color) + "," + name + ")");
  F().ProgramFor("glBindFragDataLocation", program);
}
unsigned SL_APIENTRY CreateProgram() {
  unsigned name = F().CreateProgram();
  Record("glCreateProgram()=" + N(name));
  return name;
}
void SL_APIENTRY DeleteProgram(unsigned program) {
  F().DeleteProgram(program);
  Record("glDeleteProgram(" + N(program) + ")");
}
int SL_APIENTRY GetUniformLocation(unsigned program, const char* name) {
  Record("glGetUniformLocation(" + N(program) + "," + name + ")");
  return F().GetUniformLocation(program, name);
}
}  // namespace entry
}  // namespace

FakeShaderGL::FakeShaderGL(FakeSystemGL& system)
    : GLObjects([&system](unsigned code, const std::string& what) { system.RaiseError(code, what); }), gl(system) {
  current = this;
  auto add = [&](const char* name, auto* function) { gl.procs[name] = reinterpret_cast<void*>(function); };
  add("glCreateShader", &entry::CreateShader);
  add("glShaderSource", &entry::ShaderSource);
  add("glCompileShader", &entry::CompileShader);
  add("glCompileShaderARB", &entry::CompileShaderARB);
  add("glGetShaderiv", &entry::GetShaderiv);
  add("glGetShaderSource", &entry::GetShaderSource);
  add("glGetShaderInfoLog", &entry::GetShaderInfoLog);
  add("glGetProgramInfoLog", &entry::GetProgramInfoLog);
  add("glAttachShader", &entry::AttachShader);
  add("glAttachObjectARB", &entry::AttachObjectARB);
  add("glDetachShader", &entry::DetachShader);
  add("glDeleteShader", &entry::DeleteShader);
  add("glLinkProgram", &entry::LinkProgram);
  add("glLinkProgramARB", &entry::LinkProgramARB);
  add("glGetProgramiv", &entry::GetProgramiv);
  add("glGetAttachedShaders", &entry::GetAttachedShaders);
  add("glBindAttribLocation", &entry::BindAttribLocation);
  add("glBindFragDataLocation", &entry::BindFragDataLocation);
  add("glGetUniformLocation", &entry::GetUniformLocation);
  add("glCreateShaderObjectARB", &entry::CreateShader);
  add("glCreateProgram", &entry::CreateProgram);
  add("glDeleteProgram", &entry::DeleteProgram);
}

FakeShaderGL::~FakeShaderGL() { current = nullptr; }

FakeShaderGL& FakeShaderGL::Current() { return *current; }

unsigned FakeShaderGL::GameShader(unsigned type, const std::string& source) {
  const unsigned name = CreateShader(type);
  ShaderSource("glShaderSource", name, source);
  CompileShader("glCompileShader", name);
  return name;
}

unsigned FakeShaderGL::GameProgram() { return CreateProgram(); }

}  // namespace sl::testing
