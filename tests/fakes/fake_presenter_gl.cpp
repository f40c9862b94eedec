/*
 * Points the GL entry table at recording fakes for the texture, framebuffer, vertex-array, shader
 * and program functions the presenter calls, and writes each call as text into the system fake's
 * shared call list. Texture, framebuffer and vertex-array names come from per-kind counters on the
 * FakePresenterGL instance and are entered in its ledgers on creation and deletion. Shader and
 * program calls go to its GLObjects, whose errors are raised through the system fake. The
 * constructor must run before any entry is called, because every entry reaches the instance
 * through one file-wide pointer; the destructor resets the loader, interception slots and
 * proc-sourced entries.
 */
#include "fakes/fake_presenter_gl.h"

#include <cstdarg>
#include <cstdio>
#include <map>

#include "gl/gl_dispatch_fill.h"
#include "gl/gl_loader.h"
#include "proxy/interception.h"

namespace sl::testing {
namespace {
// Set by the constructor and cleared by the destructor, so only one FakePresenterGL can be reached
// at a time.
FakePresenterGL* current = nullptr;

// Recording through the system fake keeps presenter calls and system calls in one list, in the
// order they happened.
void Record(const std::string& call) { FakeSystemGL::Current().Record(call); }
FakePresenterGL& Fake() { return FakePresenterGL::Current(); }

// "glDeleteTextures(2,3,4)": the count, then every name.
std::string Names(const char* function, int n, const unsigned* names) {
  std::string call = Format("%s(%d", function, n);
  // With zero names the text is just the count, e.g. "glDeleteTextures(0)".
  for (int i = 0; i < n; ++i) call += Format(",%u", names[i]);
  return call + ")";
}

void SL_APIENTRY GenTextures(int n, unsigned* names) {
  // Names are handed out from nextTexture and post-incremented; with nextTexture at 1 and n = 2,
  // the names are 1 and 2 and the record reads "glGenTextures(2)=1", showing only the first name.
  for (int i = 0; i < n; ++i) Fake().textures.Made(names[i] = Fake().nextTexture++);
  Record(Format("glGenTextures(%d)=%u", n, names[0]));
}
void SL_APIENTRY DeleteTextures(int n, const unsigned* names) {
  // Each name is passed to the ledger; what happens to a name it never saw is decided there.
  for (int i = 0; i < n; ++i) Fake().textures.Deleted(names[i]);
  Record(Names("glDeleteTextures", n, names));
}
void SL_APIENTRY TexImage2D(unsigned target, int level, int internal, int w, int h, int border, unsigned format,
                            unsigned type, const void* pixels) {
  // The pixel pointer is written only as "data" or "null", so a test can tell an allocation from
  // an upload but cannot see the pixels.
  Record(Format("glTexImage2D(%#x,%d,%#x,%d,%d,%d,%#x,%#x,%s)", target, level, internal, w, h, border, format,
                type, pixels ? "data" : "null"));
}
void SL_APIENTRY TexParameteri(unsigned target, unsigned name, int value) {
  Record(Format("glTexParameteri(%#x,%#x,%#x)", target, name, value));
}
void* SL_APIENTRY GetCurrentDC() {
  Record("wglGetCurrentDC()");
  // Returns whatever the test put in currentDC.
  return Fake().currentDC;
}
// Unlike GetCurrentDC this is not recorded, so querying the context leaves the call list
// unchanged.
void* SL_APIENTRY GetCurrentContext() { return Fake().currentContext; }
void SL_APIENTRY GenFramebuffers(int n, unsigned* names) {
  for (int i = 0; i < n; ++i) Fake().framebuffers.Made(names[i] = Fake().nextFramebuffer++);
  Record(Format("glGenFramebuffers(%d)=%u", n, names[0]));
}
void SL_APIENTRY DeleteFramebuffers(int n, const unsigned* names) {
  for (int i = 0; i < n; ++i) Fake().framebuffers.Deleted(names[i]);
  Record(Names("glDeleteFramebuffers", n, names));
}
unsigned SL_APIENTRY CheckFramebufferStatus(unsigned target) {
  Record(Format("glCheckFramebufferStatus(%#x)", target));
  // A test can set framebufferStatus to another code to make the presenter see an incomplete
  // framebuffer.
  return Fake().framebufferStatus;
}
void SL_APIENTRY BlitFramebuffer(int a, int b, int c, int d, int e, int f, int g, int h, unsigned mask,
                                 unsigned filter) {
  Record(Format("glBlitFramebuffer(%d,%d,%d,%d,%d,%d,%d,%d,%#x,%#x)", a, b, c, d, e, f, g, h, mask, filter));
}
void SL_APIENTRY FramebufferTexture2D(unsigned target, unsigned attachment, unsigned textarget, unsigned texture,
                                      int level) {
  Record(Format("glFramebufferTexture2D(%#x,%#x,%#x,%u,%d)", target, attachment, textarget, texture, level));
}
void SL_APIENTRY GenVertexArrays(int n, unsigned* names) {
  for (int i = 0; i < n; ++i) Fake().vertexArrays.Made(names[i] = Fake().nextVertexArray++);
  Record(Format("glGenVertexArrays(%d)=%u", n, names[0]));
}
void SL_APIENTRY DeleteVertexArrays(int n, const unsigned* names) {
  for (int i = 0; i < n; ++i) Fake().vertexArrays.Deleted(names[i]);
  Record(Names("glDeleteVertexArrays", n, names));
}
unsigned SL_APIENTRY CreateShader(unsigned type) {
  // Shader and program names come from GLObjects rather than the counters above, so they follow
  // its numbering.
  unsigned name = Fake().objects.CreateShader(type);
  Record(Format("glCreateShader(%#x)=%u", type, name));
  return name;
}
void SL_APIENTRY ShaderSource(unsigned shader, int count, const char* const* strings, const int* lengths) {
  std::string text;
  // A null lengths array, or a negative entry in it, means that string is read up to its
  // terminator; otherwise exactly that many characters are taken.
  for (int i = 0; i < count; ++i)
    text += lengths && lengths[i] >= 0 ? std::string(strings[i], static_cast<size_t>(lengths[i])) : std::string(strings[i]);
  // Kept so a test can inspect the last joined source even after the shader is deleted.
  Fake().lastShaderSource = text;
  // Recorded before GLObjects sees the call, so the call appears in the list even when it raises
  // an error.
  Record(Format("glShaderSource(%u)", shader));
  Fake().objects.ShaderSource("glShaderSource", shader, text);
}
void SL_APIENTRY CompileShader(unsigned shader) {
  Record(Format("glCompileShader(%u)", shader));
  Fake().objects.CompileShader("glCompileShader", shader);
}
void SL_APIENTRY GetShaderiv(unsigned shader, unsigned name, int* out) {
  Record(Format("glGetShaderiv(%u,%#x)", shader, name));
  Fake().objects.GetShaderiv(shader, name, out);
}
void SL_APIENTRY DeleteShader(unsigned shader) {
  Record(Format("glDeleteShader(%u)", shader));
  Fake().objects.DeleteShader(shader);
}
unsigned SL_APIENTRY CreateProgram() {
  unsigned name = Fake().objects.CreateProgram();
  Record(Format("glCreateProgram()=%u", name));
  return name;
}
void SL_APIENTRY AttachShader(unsigned program, unsigned shader) {
  Record(Format("glAttachShader(%u,%u)", program, shader));
  Fake().objects.AttachShader("glAttachShader", program, shader);
}
void SL_APIENTRY DetachShader(unsigned program, unsigned shader) {
  Record(Format("glDetachShader(%u,%u)", program, shader));
  Fake().objects.DetachShader(program, shader);
}
void SL_APIENTRY LinkProgram(unsigned program) {
  Record(Format("glLinkProgram(%u)", program));
  Fake().objects.LinkProgram("glLinkProgram", program);
}
void SL_APIENTRY GetProgramiv(unsigned program, unsigned name, int* out) {
  Record(Format("glGetProgramiv(%u,%#x)", program, name));
  Fake().objects.GetProgramiv(program, name, out);
}
void SL_APIENTRY DeleteProgram(unsigned program) {
  Record(Format("glDeleteProgram(%u)", program));
  Fake().objects.DeleteProgram(program);
}
int SL_APIENTRY GetUniformLocation(unsigned program, const char* name) {
  Record(Format("glGetUniformLocation(%u,%s)", program, name));
  return Fake().objects.GetUniformLocation(program, name);
}
// Uniform values are only recorded here; no value is stored for later reading.
void SL_APIENTRY Uniform1i(int location, int value) { Record(Format("glUniform1i(%d,%d)", location, value)); }
void SL_APIENTRY Uniform4f(int location, float x, float y, float z, float w) {
  Record(Format("glUniform4f(%d,%g,%g,%g,%g)", location, x, y, z, w));
}

// The client-state calls keep no state; only their text is recorded.
void SL_APIENTRY PushClientAttrib(unsigned mask) { Record(Format("glPushClientAttrib(%#x)", mask)); }
void SL_APIENTRY PopClientAttrib() { Record("glPopClientAttrib()"); }
void SL_APIENTRY DisableClientState(unsigned array) { Record(Format("glDisableClientState(%#x)", array)); }
void SL_APIENTRY DisableVertexAttribArray(unsigned index) { Record(Format("glDisableVertexAttribArray(%u)", index)); }
void SL_APIENTRY ClientActiveTexture(unsigned unit) { Record(Format("glClientActiveTexture(%#x)", unit)); }

template <typename F>
void* Address(F* function) {
  return reinterpret_cast<void*>(function);
}
}  // namespace

FakePresenterGL::FakePresenterGL(FakeSystemGL& system)
    : objects([&system](unsigned code, const std::string& what) { system.RaiseError(code, what); }) {
  current = this;
  // Read at each compile, so a test may set failCompileContaining after construction; while it is
  // empty every source compiles.
  objects.compiles = [this](const std::string& text) {
    return failCompileContaining.empty() || text.find(failCompileContaining) == std::string::npos;
  };
  gl::EntryPointer(gl::Entry::glGenTextures) = Address(&GenTextures);
  gl::EntryPointer(gl::Entry::glDeleteTextures) = Address(&DeleteTextures);
  gl::EntryPointer(gl::Entry::glTexImage2D) = Address(&TexImage2D);
  gl::EntryPointer(gl::Entry::glTexParameteri) = Address(&TexParameteri);
  gl::EntryPointer(gl::Entry::wglGetCurrentDC) = Address(&GetCurrentDC);
  gl::EntryPointer(gl::Entry::wglGetCurrentContext) = Address(&GetCurrentContext);
  gl::EntryPointer(gl::Entry::glPushClientAttrib) = Address(&PushClientAttrib);
  gl::EntryPointer(gl::Entry::glPopClientAttrib) = Address(&PopClientAttrib);
  gl::EntryPointer(gl::Entry::glDisableClientState) = Address(&DisableClientState);
  gl::EntryPointer(gl::Entry::glDisableVertexAttribArray) = Address(&DisableVertexAttribArray);
  gl::EntryPointer(gl::Entry::glClientActiveTexture) = Address(&ClientActiveTexture);
  gl::EntryPointer(gl::Entry::glGenFramebuffers) = Address(&GenFramebuffers);
  gl::EntryPointer(gl::Entry::glDeleteFramebuffers) = Address(&DeleteFramebuffers);
  gl::EntryPointer(gl::Entry::glCheckFramebufferStatus) = Address(&CheckFramebufferStatus);
  gl::EntryPointer(gl::Entry::glBlitFramebuffer) = Address(&BlitFramebuffer);
  gl::EntryPointer(gl::Entry::glGenVertexArrays) = Address(&GenVertexArrays);
  gl::EntryPointer(gl::Entry::glDeleteVertexArrays) = Address(&DeleteVertexArrays);
  gl::EntryPointer(gl::Entry::glCreateShader) = Address(&CreateShader);
  gl::EntryPointer(gl::Entry::glGetShaderiv) = Address(&GetShaderiv);
  gl::EntryPointer(gl::Entry::glGetProgramiv) = Address(&GetProgramiv);
  gl::EntryPointer(gl::Entry::glUniform1i) = Address(&Uniform1i);
  gl::EntryPointer(gl::Entry::glUniform4f) = Address(&Uniform4f);
  gl::EntryPointer(gl::Entry::glFramebufferTexture2D) = Address(&FramebufferTexture2D);
  gl::EntryPointer(gl::Entry::glShaderSource) = Address(&ShaderSource);
  gl::EntryPointer(gl::Entry::glCompileShader) = Address(&CompileShader);
  gl::EntryPointer(gl::Entry::glDeleteShader) = Address(&DeleteShader);
  gl::EntryPointer(gl::Entry::glCreateProgram) = Address(&CreateProgram);
  gl::EntryPointer(gl::Entry::glAttachShader) = Address(&AttachShader);
  gl::EntryPointer(gl::Entry::glDetachShader) = Address(&DetachShader);
  gl::EntryPointer(gl::Entry::glLinkProgram) = Address(&LinkProgram);
  gl::EntryPointer(gl::Entry::glDeleteProgram) = Address(&DeleteProgram);
  gl::EntryPointer(gl::Entry::glGetUniformLocation) = Address(&GetUniformLocation);
  // The binding and state entries are not faked here: each slot takes the system fake's extension
  // function of the same name, so these calls change the system fake's state.
  for (gl::Entry slot : {gl::Entry::glActiveTexture, gl::Entry::glBindSampler, gl::Entry::glBindVertexArray,
                         gl::Entry::glBindBuffer, gl::Entry::glUseProgram, gl::Entry::glBlendEquationSeparate,
                         gl::Entry::glBindFramebuffer, gl::Entry::glDrawBuffers})
    gl::EntryPointer(slot) = FakeSystemGL::ExtensionFunction(gl::kEntryNames[static_cast<int>(slot)]);
}

FakePresenterGL::~FakePresenterGL() {
  // Each reset leaves the loader, interception slots and proc-sourced entries empty, so the next
  // fake starts from nothing.
  ResetExtensionLoaderForTesting();
  ResetInterceptionSlotsForTesting();
  gl::ResetEntriesForTesting(gl::Source::kProc);
  current = nullptr;
}

// Valid only while an instance lives; otherwise this dereferences a null pointer.
FakePresenterGL& FakePresenterGL::Current() { return *current; }

}  // namespace sl::testing
