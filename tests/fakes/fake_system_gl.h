#pragma once
// A recording fake of the system OpenGL library: installs fake functions into the export
// entries of the dispatch (gl_dispatch.h) and records every call as text ("glScissor(1,2,3,4)").

#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gl/gl_dispatch_fill.h"

namespace sl::testing {

// printf into a string, for the text of recorded calls.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

class FakeSystemGL {
 public:
  FakeSystemGL();   // resets the exports and the looked-up entries, then installs the fakes
  ~FakeSystemGL();  // resets them again
  FakeSystemGL(const FakeSystemGL&) = delete;
  FakeSystemGL& operator=(const FakeSystemGL&) = delete;

  static FakeSystemGL& Current();
  void Record(std::string call) { calls.push_back(std::move(call)); }
  // An error a strict fake raised: glGetError returns it, and `errors` keeps why.
  void RaiseError(unsigned code, std::string what) {
    pendingErrors.push_back(code);
    errors.push_back(std::move(what));
  }

  std::vector<std::string> calls;
  std::vector<unsigned> pendingErrors;  // returned by glGetError, first first
  std::vector<std::string> errors;      // every error a strict fake raised, as text
  std::map<std::string, void*> procs;   // what the system wglGetProcAddress answers

  // What the state queries answer; a name without an answer leaves the output untouched.
  std::map<unsigned, std::vector<int>> integers;                   // glGetIntegerv
  std::map<std::pair<unsigned, unsigned>, int> unitIntegers;        // (name, texture unit), first
  std::map<unsigned, std::vector<unsigned char>> booleans;         // glGetBooleanv
  std::map<unsigned, unsigned char> enabled;                       // glIsEnabled, else 0
  unsigned activeTexture = 0x84C0;                                 // kept by the fake glActiveTexture
  const char* extensionString = nullptr;                           // glGetString(GL_EXTENSIONS)
  std::vector<const char*> indexedExtensions;                      // glGetStringi(GL_EXTENSIONS, i)
  const char* wglExtensionString = nullptr;                        // wglGetExtensionsStringARB

  // The fake of a function the system library does not export (glActiveTexture, glBindSampler,
  // glBindVertexArray, glBindBuffer, glUseProgram, glBlendEquationSeparate, glBindFramebuffer,
  // glDrawBuffers, glGetStringi, wglGetExtensionsStringARB); null for other names.
  static void* ExtensionFunction(const std::string& name);
  // Lets the system wglGetProcAddress answer these names with their fakes.
  void Provide(std::initializer_list<const char*> names);
};

}  // namespace sl::testing
