/*
 * Fakes for uniform, program, base-vertex draw and matrix calls that write their text into the
 * shared FakeSystemGL's calls, so tests read one ordered log. The constructor makes its object
 * current, publishes the extension fakes through the system fake's procs, and writes glGetFloatv
 * and glLoadMatrixf straight into the dispatch. Lookups and matrix calls use the locations,
 * projection and loaded fields.
 */
#include "fakes/fake_uniform_gl.h"

#include <cstdio>
#include <cstring>

namespace sl::testing {
namespace {
FakeUniformGL* current = nullptr;

std::string Number(float value) {
  char text[32];
  // The shortest %g form, so -1.0f records as "-1" and 0.5f as "0.5".
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}
void Record(const std::string& call) { FakeUniformGL::Current().gl.Record(call); }

void SL_APIENTRY Uniform1f(int location, float v) {
  Record("glUniform1f(" + std::to_string(location) + "," + Number(v) + ")");
}
void SL_APIENTRY Uniform4f(int location, float x, float y, float z, float w) {
  Record("glUniform4f(" + std::to_string(location) + "," + Number(x) + "," + Number(y) + "," + Number(z) + "," +
         Number(w) + ")");
}
int SL_APIENTRY GetUniformLocation(unsigned program, const char* name) {
  Record("glGetUniformLocation(" + std::to_string(program) + "," + name + ")");
  auto& table = FakeUniformGL::Current().locations;
  auto it = table.find(name);
  // Names missing from locations answer -1.
  return it == table.end() ? -1 : it->second;
}
void SL_APIENTRY UseProgramObjectARB(unsigned program) {
  Record("glUseProgramObjectARB(" + std::to_string(program) + ")");
}
void SL_APIENTRY DrawElementsBaseVertex(unsigned mode, int count, unsigned type, const void*, int base) {
  // The index pointer is left out of the text; only mode, count, type and base are recorded, in
  // decimal.
  Record("glDrawElementsBaseVertex(" + std::to_string(mode) + "," + std::to_string(count) + "," +
         std::to_string(type) + "," + std::to_string(base) + ")");
}
void SL_APIENTRY GetFloatv(unsigned name, float* out) {
  Record("glGetFloatv(" + std::to_string(name) + ")");
  // Only name 0x0BA7 writes the 16 floats of projection; any other name leaves out untouched.
  if (name == 0x0BA7) std::memcpy(out, FakeUniformGL::Current().projection, sizeof(float) * 16);
}
void SL_APIENTRY LoadMatrixf(const float* m) {
  Record("glLoadMatrixf()");
  std::memcpy(FakeUniformGL::Current().loaded, m, sizeof(float) * 16);
}
}  // namespace

FakeUniformGL::FakeUniformGL(FakeSystemGL& system) : gl(system) {
  current = this;
  // glUseProgram comes from the system fake's table, and the entries below overwrite any earlier
  // procs entry of the same name.
  gl.Provide({"glUseProgram"});
  gl.procs["glUniform1f"] = reinterpret_cast<void*>(&Uniform1f);
  gl.procs["glUniform4f"] = reinterpret_cast<void*>(&Uniform4f);
  gl.procs["glGetUniformLocation"] = reinterpret_cast<void*>(&GetUniformLocation);
  gl.procs["glUseProgramObjectARB"] = reinterpret_cast<void*>(&UseProgramObjectARB);
  gl.procs["glDrawElementsBaseVertex"] = reinterpret_cast<void*>(&DrawElementsBaseVertex);
  gl::EntryPointer(gl::Entry::glGetFloatv) = reinterpret_cast<void*>(&GetFloatv);
  gl::EntryPointer(gl::Entry::glLoadMatrixf) = reinterpret_cast<void*>(&LoadMatrixf);
}

// Clears only the pointer, leaving the procs and dispatch entries in place.
FakeUniformGL::~FakeUniformGL() { current = nullptr; }

FakeUniformGL& FakeUniformGL::Current() { return *current; }

}  // namespace sl::testing
