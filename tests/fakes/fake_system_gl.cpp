#include "fakes/fake_system_gl.h"

#include <cstdarg>
#include <cstdio>

namespace sl::testing {
namespace {
FakeSystemGL* current = nullptr;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

unsigned SL_APIENTRY FakeGetError() {
  auto& fake = FakeSystemGL::Current();
  fake.Record("glGetError()");
  if (fake.pendingErrors.empty()) return 0;
  unsigned code = fake.pendingErrors.front();
  fake.pendingErrors.erase(fake.pendingErrors.begin());
  return code;
}
void SL_APIENTRY FakeScissor(int x, int y, int w, int h) {
  FakeSystemGL::Current().Record(Format("glScissor(%d,%d,%d,%d)", x, y, w, h));
}
void SL_APIENTRY FakeDrawArrays(unsigned mode, int first, int count) {
  FakeSystemGL::Current().Record(Format("glDrawArrays(%u,%d,%d)", mode, first, count));
}
void SL_APIENTRY FakeDrawElements(unsigned mode, int count, unsigned type, const void* indices) {
  FakeSystemGL::Current().Record(Format("glDrawElements(%u,%d,%u,%p)", mode, count, type, indices));
}
void SL_APIENTRY FakeMatrixMode(unsigned mode) {
  FakeSystemGL::Current().Record(Format("glMatrixMode(%u)", mode));
}
void* SL_APIENTRY FakeGetProcAddress(const char* name) {
  auto& fake = FakeSystemGL::Current();
  fake.Record(Format("wglGetProcAddress(%s)", name));
  auto it = fake.procs.find(name);
  return it == fake.procs.end() ? nullptr : it->second;
}
int SL_APIENTRY FakeSwapBuffers(void* dc) {
  FakeSystemGL::Current().Record(Format("wglSwapBuffers(%p)", dc));
  return 1;
}
int SL_APIENTRY FakeSwapLayerBuffers(void* dc, unsigned planes) {
  FakeSystemGL::Current().Record(Format("wglSwapLayerBuffers(%p,%#x)", dc, planes));
  return 1;
}
}  // namespace

FakeSystemGL::FakeSystemGL() {
  current = this;
  ResetSystemEntryTable();
  EntryOf(Export::glGetError) = reinterpret_cast<void*>(&FakeGetError);
  EntryOf(Export::glScissor) = reinterpret_cast<void*>(&FakeScissor);
  EntryOf(Export::glDrawArrays) = reinterpret_cast<void*>(&FakeDrawArrays);
  EntryOf(Export::glDrawElements) = reinterpret_cast<void*>(&FakeDrawElements);
  EntryOf(Export::glMatrixMode) = reinterpret_cast<void*>(&FakeMatrixMode);
  EntryOf(Export::wglGetProcAddress) = reinterpret_cast<void*>(&FakeGetProcAddress);
  EntryOf(Export::wglSwapBuffers) = reinterpret_cast<void*>(&FakeSwapBuffers);
  EntryOf(Export::wglSwapLayerBuffers) = reinterpret_cast<void*>(&FakeSwapLayerBuffers);
}

FakeSystemGL::~FakeSystemGL() {
  ResetSystemEntryTable();
  current = nullptr;
}

FakeSystemGL& FakeSystemGL::Current() { return *current; }

}  // namespace sl::testing
