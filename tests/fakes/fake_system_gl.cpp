/*
 * Fake system OpenGL exports that turn each call into one text line in the current FakeSystemGL's
 * calls, with a few answering from the fake's tables. The constructor makes its object the current
 * fake and writes the export fakes into the dispatch entries; the destructor resets those entries
 * and clears the pointer. Functions outside the exports are reached only through the fake
 * wglGetProcAddress, which answers from procs, and Provide fills procs from ExtensionFunction's
 * fixed table. Every fake finds its state through Current(), so a FakeSystemGL must be alive
 * whenever the library calls one.
 */
#include "fakes/fake_system_gl.h"

#include <cstdarg>
#include <cstdio>

namespace sl::testing {

// Formats into a 256-byte buffer, and vsnprintf cuts longer text to 255 characters, so a recorded
// call past that length loses its tail.
std::string Format(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

namespace {
// The fake that Current() returns. The constructor sets it and the destructor clears it, so
// constructing a second fake takes over, and destroying either one leaves no current fake.
FakeSystemGL* current = nullptr;

// "%p" prints differently on Windows; tests compare "0x10".
std::string Pointer(const void* p) {
  // Going through uintptr_t makes every platform print the same way: 0x10 gives "0x10", while a
  // null pointer prints "0" because # adds no prefix to zero.
  return Format("%#llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
}

unsigned SL_APIENTRY FakeGetError() {
  auto& fake = FakeSystemGL::Current();
  fake.Record("glGetError()");
  // Errors come back first in, first out, in the order RaiseError queued them; an empty queue
  // answers 0, and the query itself is recorded too.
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
  FakeSystemGL::Current().Record(Format("glDrawElements(%u,%d,%u,%s)", mode, count, type, Pointer(indices).c_str()));
}
void SL_APIENTRY FakeMatrixMode(unsigned mode) {
  FakeSystemGL::Current().Record(Format("glMatrixMode(%u)", mode));
}
void* SL_APIENTRY FakeGetProcAddress(const char* name) {
  auto& fake = FakeSystemGL::Current();
  fake.Record(Format("wglGetProcAddress(%s)", name));
  // The name is recorded before the lookup, so failed lookups also show in calls; a name missing
  // from procs, or one that Provide mapped to null, answers null.
  auto it = fake.procs.find(name);
  return it == fake.procs.end() ? nullptr : it->second;
}
int SL_APIENTRY FakeSwapBuffers(void* dc) {
  FakeSystemGL::Current().Record(Format("wglSwapBuffers(%s)", Pointer(dc).c_str()));
  // Returns 1 whatever the device context is; nothing but the record happens.
  return 1;
}
int SL_APIENTRY FakeSwapLayerBuffers(void* dc, unsigned planes) {
  FakeSystemGL::Current().Record(Format("wglSwapLayerBuffers(%s,%#x)", Pointer(dc).c_str(), planes));
  return 1;
}

// State queries and setters.
void SL_APIENTRY FakeGetIntegerv(unsigned name, int* out) {
  auto& fake = FakeSystemGL::Current();
  fake.Record(Format("glGetIntegerv(%#x)", name));
  // The per-unit table wins. The unit is activeTexture minus its initial 0x84C0, so after
  // glActiveTexture(0x84C2) an entry for (name, 2) is written as a single int, and integers is not
  // consulted.
  auto unit = fake.unitIntegers.find({name, fake.activeTexture - 0x84C0});
  if (unit != fake.unitIntegers.end()) {
    *out = unit->second;
    return;
  }
  auto it = fake.integers.find(name);
  if (it == fake.integers.end()) return;
  // Copies the whole stored vector, so the caller's buffer must hold as many ints as the test
  // stored for that name.
  for (size_t i = 0; i < it->second.size(); ++i) out[i] = it->second[i];
}
void SL_APIENTRY FakeGetBooleanv(unsigned name, unsigned char* out) {
  auto& fake = FakeSystemGL::Current();
  fake.Record(Format("glGetBooleanv(%#x)", name));
  auto it = fake.booleans.find(name);
  if (it == fake.booleans.end()) return;
  for (size_t i = 0; i < it->second.size(); ++i) out[i] = it->second[i];
}
unsigned char SL_APIENTRY FakeIsEnabled(unsigned capability) {
  auto& fake = FakeSystemGL::Current();
  fake.Record(Format("glIsEnabled(%#x)", capability));
  auto it = fake.enabled.find(capability);
  // A capability with no entry reads as 0; glEnable and glDisable only record, so this table
  // changes only when a test writes it.
  return it == fake.enabled.end() ? 0 : it->second;
}
const unsigned char* SL_APIENTRY FakeGetString(unsigned name) {
  auto& fake = FakeSystemGL::Current();
  fake.Record(Format("glGetString(%#x)", name));
  // Only the name 0x1F03 answers, with extensionString; every other name returns null.
  return reinterpret_cast<const unsigned char*>(name == 0x1F03 ? fake.extensionString : nullptr);
}
void SL_APIENTRY FakeEnable(unsigned capability) {
  FakeSystemGL::Current().Record(Format("glEnable(%#x)", capability));
}
void SL_APIENTRY FakeDisable(unsigned capability) {
  FakeSystemGL::Current().Record(Format("glDisable(%#x)", capability));
}
void SL_APIENTRY FakeBindTexture(unsigned target, unsigned texture) {
  FakeSystemGL::Current().Record(Format("glBindTexture(%#x,%u)", target, texture));
}
void SL_APIENTRY FakeViewport(int x, int y, int w, int h) {
  FakeSystemGL::Current().Record(Format("glViewport(%d,%d,%d,%d)", x, y, w, h));
}
void SL_APIENTRY FakeBlendFunc(unsigned source, unsigned destination) {
  FakeSystemGL::Current().Record(Format("glBlendFunc(%#x,%#x)", source, destination));
}
void SL_APIENTRY FakeDepthMask(unsigned char flag) {
  FakeSystemGL::Current().Record(Format("glDepthMask(%u)", flag));
}
void SL_APIENTRY FakeDepthFunc(unsigned function) {
  FakeSystemGL::Current().Record(Format("glDepthFunc(%#x)", function));
}
void SL_APIENTRY FakeStencilFunc(unsigned function, int reference, unsigned mask) {
  FakeSystemGL::Current().Record(Format("glStencilFunc(%#x,%d,%#x)", function, reference, mask));
}
void SL_APIENTRY FakeStencilOp(unsigned fail, unsigned depthFail, unsigned depthPass) {
  FakeSystemGL::Current().Record(Format("glStencilOp(%#x,%#x,%#x)", fail, depthFail, depthPass));
}
void SL_APIENTRY FakeStencilMask(unsigned mask) {
  FakeSystemGL::Current().Record(Format("glStencilMask(%#x)", mask));
}
void SL_APIENTRY FakePolygonMode(unsigned face, unsigned mode) {
  FakeSystemGL::Current().Record(Format("glPolygonMode(%#x,%#x)", face, mode));
}
void SL_APIENTRY FakeFrontFace(unsigned mode) {
  FakeSystemGL::Current().Record(Format("glFrontFace(%#x)", mode));
}
void SL_APIENTRY FakeCullFace(unsigned mode) {
  FakeSystemGL::Current().Record(Format("glCullFace(%#x)", mode));
}
void SL_APIENTRY FakeColorMask(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
  FakeSystemGL::Current().Record(Format("glColorMask(%u,%u,%u,%u)", r, g, b, a));
}
void SL_APIENTRY FakeDrawBuffer(unsigned buffer) {
  FakeSystemGL::Current().Record(Format("glDrawBuffer(%#x)", buffer));
}

// Functions the system library only hands out through wglGetProcAddress.
void SL_APIENTRY FakeActiveTexture(unsigned unit) {
  auto& fake = FakeSystemGL::Current();
  fake.Record(Format("glActiveTexture(%#x)", unit));
  // Kept so that FakeGetIntegerv can choose the per-unit answers.
  fake.activeTexture = unit;
}
void SL_APIENTRY FakeBindSampler(unsigned unit, unsigned sampler) {
  FakeSystemGL::Current().Record(Format("glBindSampler(%u,%u)", unit, sampler));
}
void SL_APIENTRY FakeBindVertexArray(unsigned array) {
  FakeSystemGL::Current().Record(Format("glBindVertexArray(%u)", array));
}
void SL_APIENTRY FakeBindBuffer(unsigned target, unsigned buffer) {
  FakeSystemGL::Current().Record(Format("glBindBuffer(%#x,%u)", target, buffer));
}
void SL_APIENTRY FakeUseProgram(unsigned program) {
  FakeSystemGL::Current().Record(Format("glUseProgram(%u)", program));
}
void SL_APIENTRY FakeBlendEquationSeparate(unsigned color, unsigned alpha) {
  FakeSystemGL::Current().Record(Format("glBlendEquationSeparate(%#x,%#x)", color, alpha));
}
void SL_APIENTRY FakeBindFramebuffer(unsigned target, unsigned framebuffer) {
  FakeSystemGL::Current().Record(Format("glBindFramebuffer(%#x,%u)", target, framebuffer));
}
void SL_APIENTRY FakeDrawBuffers(int count, const unsigned* buffers) {
  std::string call = Format("glDrawBuffers(%d,[", count);
  // Each value is printed with %#x and separated by commas: count 2 with buffers {1, 2} gives
  // "glDrawBuffers(2,[0x1,0x2])", and a 0 entry prints as "0".
  for (int i = 0; i < count; ++i) call += Format(i ? ",%#x" : "%#x", buffers[i]);
  FakeSystemGL::Current().Record(call + "])");
}
const unsigned char* SL_APIENTRY FakeGetStringi(unsigned name, unsigned index) {
  auto& fake = FakeSystemGL::Current();
  fake.Record(Format("glGetStringi(%#x,%u)", name, index));
  // Answers only name 0x1F03 with an index inside indexedExtensions; any other name, or an index
  // equal to or past its size, gives null.
  if (name != 0x1F03 || index >= fake.indexedExtensions.size()) return nullptr;
  return reinterpret_cast<const unsigned char*>(fake.indexedExtensions[index]);
}
const char* SL_APIENTRY FakeGetExtensionsString(void* dc) {
  auto& fake = FakeSystemGL::Current();
  fake.Record(Format("wglGetExtensionsStringARB(%s)", Pointer(dc).c_str()));
  return fake.wglExtensionString;
}

// Converts a function pointer to the void* that the dispatch entries and procs store, using the
// same conversion for every fake.
template <typename F>
void* Address(F* function) {
  return reinterpret_cast<void*>(function);
}
}  // namespace

void* FakeSystemGL::ExtensionFunction(const std::string& name) {
  // Built once, on the first call, and shared by all instances, so every fake hands out the same
  // addresses.
  static const std::map<std::string, void*> functions = {
      {"glActiveTexture", Address(&FakeActiveTexture)},
      {"glBindSampler", Address(&FakeBindSampler)},
      {"glBindVertexArray", Address(&FakeBindVertexArray)},
      {"glBindBuffer", Address(&FakeBindBuffer)},
      {"glUseProgram", Address(&FakeUseProgram)},
      {"glBlendEquationSeparate", Address(&FakeBlendEquationSeparate)},
      {"glBindFramebuffer", Address(&FakeBindFramebuffer)},
      {"glDrawBuffers", Address(&FakeDrawBuffers)},
      {"glGetStringi", Address(&FakeGetStringi)},
      {"wglGetExtensionsStringARB", Address(&FakeGetExtensionsString)},
  };
  auto it = functions.find(name);
  // A name outside the table gives null instead of failing.
  return it == functions.end() ? nullptr : it->second;
}

void FakeSystemGL::Provide(std::initializer_list<const char*> names) {
  // Assignment overwrites an earlier entry for the same name, and a name ExtensionFunction does
  // not know is stored as null, which FakeGetProcAddress answers just like a missing name.
  for (const char* name : names) procs[name] = ExtensionFunction(name);
}

FakeSystemGL::FakeSystemGL() {
  // Made current first, because the fakes reach their state only through this pointer.
  current = this;
  ResetSystemEntryTable();
  gl::ResetEntriesForTesting(gl::Source::kProc);
  // Only these export entries get fakes here; the extension functions are never put into the
  // dispatch by this constructor and are reachable only through FakeGetProcAddress after Provide.
  gl::EntryPointer(gl::Entry::glGetError) = Address(&FakeGetError);
  gl::EntryPointer(gl::Entry::glScissor) = Address(&FakeScissor);
  gl::EntryPointer(gl::Entry::glDrawArrays) = Address(&FakeDrawArrays);
  gl::EntryPointer(gl::Entry::glDrawElements) = Address(&FakeDrawElements);
  gl::EntryPointer(gl::Entry::glMatrixMode) = Address(&FakeMatrixMode);
  gl::EntryPointer(gl::Entry::wglGetProcAddress) = Address(&FakeGetProcAddress);
  gl::EntryPointer(gl::Entry::wglSwapBuffers) = Address(&FakeSwapBuffers);
  gl::EntryPointer(gl::Entry::wglSwapLayerBuffers) = Address(&FakeSwapLayerBuffers);
  gl::EntryPointer(gl::Entry::glGetIntegerv) = Address(&FakeGetIntegerv);
  gl::EntryPointer(gl::Entry::glGetBooleanv) = Address(&FakeGetBooleanv);
  gl::EntryPointer(gl::Entry::glIsEnabled) = Address(&FakeIsEnabled);
  gl::EntryPointer(gl::Entry::glGetString) = Address(&FakeGetString);
  gl::EntryPointer(gl::Entry::glEnable) = Address(&FakeEnable);
  gl::EntryPointer(gl::Entry::glDisable) = Address(&FakeDisable);
  gl::EntryPointer(gl::Entry::glBindTexture) = Address(&FakeBindTexture);
  gl::EntryPointer(gl::Entry::glViewport) = Address(&FakeViewport);
  gl::EntryPointer(gl::Entry::glBlendFunc) = Address(&FakeBlendFunc);
  gl::EntryPointer(gl::Entry::glDepthMask) = Address(&FakeDepthMask);
  gl::EntryPointer(gl::Entry::glDepthFunc) = Address(&FakeDepthFunc);
  gl::EntryPointer(gl::Entry::glStencilFunc) = Address(&FakeStencilFunc);
  gl::EntryPointer(gl::Entry::glStencilOp) = Address(&FakeStencilOp);
  gl::EntryPointer(gl::Entry::glStencilMask) = Address(&FakeStencilMask);
  gl::EntryPointer(gl::Entry::glPolygonMode) = Address(&FakePolygonMode);
  gl::EntryPointer(gl::Entry::glFrontFace) = Address(&FakeFrontFace);
  gl::EntryPointer(gl::Entry::glCullFace) = Address(&FakeCullFace);
  gl::EntryPointer(gl::Entry::glColorMask) = Address(&FakeColorMask);
  gl::EntryPointer(gl::Entry::glDrawBuffer) = Address(&FakeDrawBuffer);
}

FakeSystemGL::~FakeSystemGL() {
  ResetSystemEntryTable();
  gl::ResetEntriesForTesting(gl::Source::kProc);
  current = nullptr;
}

// Dereferences current as is, so call it only while a FakeSystemGL exists.
FakeSystemGL& FakeSystemGL::Current() { return *current; }

}  // namespace sl::testing
