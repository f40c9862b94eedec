/*
 * Serves shader, program and uniform functions by name from the system fake's proc table, backed
 * by the GLObjects this class inherits. Each entry point forwards to a GLObjects method together
 * with its own GL name, so errors name the function the caller used, and most entry points record
 * their call through the system fake. Uniform values live per program and per location, and the
 * setters write into the program made current by UseProgram. glUniform1f, glUniform4f and
 * glUseProgram are registered only when ProvideUniformState is called, while GameShader and
 * GameProgram build objects without recording anything.
 */
#include "fakes/fake_shader_gl.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace sl::testing {
namespace {
// Set by the constructor and cleared by the destructor; every entry point reaches the fake through
// it.
FakeShaderGL* current = nullptr;

FakeShaderGL& F() { return FakeShaderGL::Current(); }
void Record(const std::string& call) { F().gl.Record(call); }
// Numbers are written in decimal, so a shader type appears as a decimal value, unlike the
// hexadecimal text of the presenter fake.
std::string N(unsigned value) { return std::to_string(value); }

// The entry points, in a namespace of their own: the class's members have the same names.
namespace entry {

unsigned SL_APIENTRY CreateShader(unsigned type) {
  unsigned name = F().CreateShader(type);
  // Recorded after creation so the text can carry the new name.
  Record("glCreateShader(" + N(type) + ")=" + N(name));
  return name;
}
void SL_APIENTRY ShaderSource(unsigned shader, int count, const char* const* strings, const int* lengths) {
  Record("glShaderSource(" + N(shader) + ")");
  // A negative count stores no source and raises invalid value; the call is recorded before this
  // check, so it is still listed.
  if (count < 0) return F().gl.RaiseError(kGLInvalidValue, "glShaderSource(" + N(shader) + "): negative count");
  std::string text;
  for (int i = 0; i < count; ++i)
    text += lengths && lengths[i] >= 0 ? std::string(strings[i], static_cast<size_t>(lengths[i])) : std::string(strings[i]);
  F().ShaderSource("glShaderSource", shader, text);
}
void SL_APIENTRY CompileShader(unsigned shader) {
  // The object method runs before the call is recorded, so an error raised here comes before the
  // call's text.
  F().CompileShader("glCompileShader", shader);
  Record("glCompileShader(" + N(shader) + ")");
}
void SL_APIENTRY CompileShaderARB(unsigned shader) {
  // Works on the same objects as CompileShader and differs only in the name used in errors and in
  // the record.
  F().CompileShader("glCompileShaderARB", shader);
  Record("glCompileShaderARB(" + N(shader) + ")");
}
// Queries are not recorded, so they leave the call list unchanged.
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
  // The binding itself is not stored; ProgramFor only checks that the program exists and raises
  // its error if it does not.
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
GLObjects::UniformValue* ValueAt(unsigned program, int location) {
  // IsProgram is checked before programs[program], so the indexing never inserts a program; a
  // negative location or an unknown program gives null.
  if (location < 0 || !F().IsProgram(program)) return nullptr;
  auto& values = F().programs[program].values;
  auto it = values.find(location);
  return it == values.end() ? nullptr : &it->second;
}
void SL_APIENTRY GetActiveUniform(unsigned program, unsigned index, int bufSize, int* length, int* size,
                                  unsigned* type, char* name) {
  GLObjects::Program* p = F().ProgramFor("glGetActiveUniform", program);
  if (!p) return;
  // The index counts through the uniforms container in its iteration order, and any index at or
  // past its size is invalid.
  if (index >= p->uniforms.size() || bufSize < 0)
    return F().gl.RaiseError(kGLInvalidValue, "glGetActiveUniform(" + N(program) + "): index " + N(index));
  auto it = p->uniforms.begin();
  std::advance(it, index);
  const std::string& text = it->first;
  // At most bufSize - 1 characters are copied, leaving room for the terminator; "color" with
  // bufSize 4 gives "col" and length 3, and bufSize 0 writes no name and reports length 0.
  const size_t n = std::min(text.size(), static_cast<size_t>(bufSize > 0 ? bufSize - 1 : 0));
  if (bufSize > 0) {
    std::memcpy(name, text.data(), n);
    name[n] = '\0';
  }
  if (length) *length = static_cast<int>(n);
  *size = 1;
  *type = p->values[it->second].type;
}
void SL_APIENTRY GetUniformfv(unsigned program, int location, float* out) {
  // A stored type of 0x8B5C copies 16 floats and any other type copies 4; a missing location
  // raises invalid operation.
  if (auto* u = ValueAt(program, location)) std::memcpy(out, u->values, sizeof(float) * (u->type == 0x8B5C ? 16 : 4));
  else F().gl.RaiseError(kGLInvalidOperation, "glGetUniformfv(" + N(program) + "): location " + std::to_string(location));
}
void SL_APIENTRY GetUniformiv(unsigned program, int location, int* out) {
  if (auto* u = ValueAt(program, location))
    for (int i = 0; i < 4; ++i) out[i] = static_cast<int>(u->values[i]);
  else F().gl.RaiseError(kGLInvalidOperation, "glGetUniformiv(" + N(program) + "): location " + std::to_string(location));
}
// -1 is silently ignored, as by a driver; any other location the current program lacks is an error.
void SetValues(int location, int count, const float* values, const char* function) {
  // The record carries the generic name passed in, so glUniform3fv appears as
  // "glUniformfv(location)".
  Record(std::string(function) + "(" + std::to_string(location) + ")");
  // Copies count values from the start of the stored array and leaves the rest untouched, so
  // glUniform1f on a vec4 changes only x.
  if (auto* u = ValueAt(F().currentProgram, location)) std::copy(values, values + count, u->values);
  else if (location != -1) F().gl.RaiseError(kGLInvalidOperation, std::string(function) + ": location " + std::to_string(location));
}
template <int N>
void SL_APIENTRY UniformNfv(int location, int, const float* v) { SetValues(location, N, v, "glUniformfv"); }
template <int N>
void SL_APIENTRY UniformNiv(int location, int, const int* v) {
  float values[4];
  // Ints are converted to float because values are stored as floats; N is at most 4, so the array
  // always fits.
  for (int i = 0; i < N; ++i) values[i] = static_cast<float>(v[i]);
  SetValues(location, N, values, "glUniformiv");
}
void SL_APIENTRY Uniform1f(int location, float v) { SetValues(location, 1, &v, "glUniform1f"); }
void SL_APIENTRY Uniform4f(int location, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  SetValues(location, 4, v, "glUniform4f");
}
void SL_APIENTRY UseProgram(unsigned program) {
  Record("glUseProgram(" + N(program) + ")");
  // Program 0 is accepted without a check and clears the current program; an unknown non-zero name
  // raises an error through ProgramFor and leaves the current program unchanged.
  if (program != 0 && !F().ProgramFor("glUseProgram", program)) return;
  F().currentProgram = program;
}
}  // namespace entry
}  // namespace

FakeShaderGL::FakeShaderGL(FakeSystemGL& system)
    : GLObjects([&system](unsigned code, const std::string& what) { system.RaiseError(code, what); }), gl(system) {
  current = this;
  // Registering a name replaces any proc already stored under it in the system fake.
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
  // The ARB creator shares CreateShader, so its call is recorded as glCreateShader.
  add("glCreateShaderObjectARB", &entry::CreateShader);
  add("glCreateProgram", &entry::CreateProgram);
  add("glDeleteProgram", &entry::DeleteProgram);
  add("glGetActiveUniform", &entry::GetActiveUniform);
  add("glGetUniformfv", &entry::GetUniformfv);
  add("glGetUniformiv", &entry::GetUniformiv);
  // The vector setters are registered from the start, but they only store values once UseProgram
  // has been registered by ProvideUniformState and called.
  add("glUniform1fv", &entry::UniformNfv<1>);
  add("glUniform2fv", &entry::UniformNfv<2>);
  add("glUniform3fv", &entry::UniformNfv<3>);
  add("glUniform4fv", &entry::UniformNfv<4>);
  add("glUniform1iv", &entry::UniformNiv<1>);
  add("glUniform2iv", &entry::UniformNiv<2>);
  add("glUniform3iv", &entry::UniformNiv<3>);
  add("glUniform4iv", &entry::UniformNiv<4>);
}

void FakeShaderGL::ProvideUniformState() {
  // Until this is called, this fake leaves these three names unregistered.
  gl.procs["glUniform1f"] = reinterpret_cast<void*>(&entry::Uniform1f);
  gl.procs["glUniform4f"] = reinterpret_cast<void*>(&entry::Uniform4f);
  gl.procs["glUseProgram"] = reinterpret_cast<void*>(&entry::UseProgram);
}

// Only the pointer is cleared; the procs registered in the system fake are left in place.
FakeShaderGL::~FakeShaderGL() { current = nullptr; }

FakeShaderGL& FakeShaderGL::Current() { return *current; }

unsigned FakeShaderGL::GameShader(unsigned type, const std::string& source) {
  // Calls the object methods directly rather than the entry points, so the game's shader is made
  // and compiled without adding anything to the call list.
  const unsigned name = CreateShader(type);
  ShaderSource("glShaderSource", name, source);
  CompileShader("glCompileShader", name);
  return name;
}

// Like GameShader this records nothing; the program has no shaders attached.
unsigned FakeShaderGL::GameProgram() { return CreateProgram(); }

}  // namespace sl::testing
