#include "proxy/interception.h"

#include <cstdint>
#include <cstring>

#include "proxy/gl_dispatch_fill.h"
#include "proxy/replacements.h"

namespace sl {
namespace {

struct Entry {
  const char* name;
  gl::Entry slot;
  void* replacement;
};

template <typename F>
void* Address(F* function) {
  return reinterpret_cast<void*>(function);
}

// Comparison order matters only for speed: each name is accepted by exactly one entry.
const Entry kTable[] = {
    {"glBindVertexArray", gl::Entry::glBindVertexArray, Address(&replacement::glBindVertexArray)},
    {"glBindBuffer", gl::Entry::glBindBuffer, Address(&replacement::glBindBuffer)},
    {"glBindSampler", gl::Entry::glBindSampler, Address(&replacement::glBindSampler)},
    {"glBlendEquationSeparate", gl::Entry::glBlendEquationSeparate, Address(&replacement::glBlendEquationSeparate)},
    {"glDrawBuffers", gl::Entry::glDrawBuffers, Address(&replacement::glDrawBuffers)},
    {"glActiveTexture", gl::Entry::glActiveTexture, Address(&replacement::glActiveTexture)},
    {"glUseProgram", gl::Entry::glUseProgram, Address(&replacement::glUseProgram)},
    {"glDetachShader", gl::Entry::glDetachShader, Address(&replacement::glDetachShader)},
    {"glDeleteShader", gl::Entry::glDeleteShader, Address(&replacement::glDeleteShader)},
    {"glUseProgramObjectARB", gl::Entry::glUseProgramObjectARB, Address(&replacement::glUseProgramObjectARB)},
    {"glBindAttribLocation", gl::Entry::glBindAttribLocation, Address(&replacement::glBindAttribLocation)},
    {"glBindFragDataLocation", gl::Entry::glBindFragDataLocation, Address(&replacement::glBindFragDataLocation)},
    {"glGetUniformLocation", gl::Entry::glGetUniformLocation, Address(&replacement::glGetUniformLocation)},
    {"glAttachObjectARB", gl::Entry::glAttachObjectARB, Address(&replacement::glAttachObjectARB)},
    {"glLinkProgramARB", gl::Entry::glLinkProgramARB, Address(&replacement::glLinkProgramARB)},
    {"glFramebufferRenderbuffer", gl::Entry::glFramebufferRenderbuffer, Address(&replacement::glFramebufferRenderbuffer)},
    {"glFramebufferRenderbufferEXT", gl::Entry::glFramebufferRenderbufferEXT, Address(&replacement::glFramebufferRenderbufferEXT)},
    {"glFramebufferTexture2D", gl::Entry::glFramebufferTexture2D, Address(&replacement::glFramebufferTexture2D)},
    {"glBindMultiTextureEXT", gl::Entry::glBindMultiTextureEXT, Address(&replacement::glBindMultiTextureEXT)},
    {"glFramebufferTexture2DEXT", gl::Entry::glFramebufferTexture2DEXT, Address(&replacement::glFramebufferTexture2DEXT)},
    {"glFramebufferTexture", gl::Entry::glFramebufferTexture, Address(&replacement::glFramebufferTexture)},
    {"glNamedFramebufferTexture", gl::Entry::glNamedFramebufferTexture, Address(&replacement::glNamedFramebufferTexture)},
    {"glCreateProgram", gl::Entry::glCreateProgram, Address(&replacement::glCreateProgram)},
    {"glDeleteProgram", gl::Entry::glDeleteProgram, Address(&replacement::glDeleteProgram)},
    {"glAttachShader", gl::Entry::glAttachShader, Address(&replacement::glAttachShader)},
    {"glShaderSource", gl::Entry::glShaderSource, Address(&replacement::glShaderSource)},
    {"glBindFramebuffer", gl::Entry::glBindFramebuffer, Address(&replacement::glBindFramebuffer)},
    {"glBindFramebufferEXT", gl::Entry::glBindFramebuffer, Address(&replacement::glBindFramebuffer)},
    {"glBindFramebufferARB", gl::Entry::glBindFramebuffer, Address(&replacement::glBindFramebuffer)},
    {"glLinkProgram", gl::Entry::glLinkProgram, Address(&replacement::glLinkProgram)},
    {"glCompileShader", gl::Entry::glCompileShader, Address(&replacement::glCompileShader)},
    // Same replacement as glGetUniformLocation, which calls the system glGetUniformLocation.
    {"glGetUniformLocationARB", gl::Entry::glGetUniformLocationARB, Address(&replacement::glGetUniformLocation)},
    {"glDrawElementsBaseVertex", gl::Entry::glDrawElementsBaseVertex, Address(&replacement::glDrawElementsBaseVertex)},
};

}  // namespace

void* InterceptedProcAddress(const char* name) {
  for (const Entry& entry : kTable) {
    if (std::strcmp(entry.name, name) == 0) {
      gl::Fill(entry.slot, gl::wglGetProcAddress()(name));
      return entry.replacement;
    }
  }
  return nullptr;
}

void ResetInterceptionSlotsForTesting() {
  gl::ResetEntriesForTesting(gl::Source::kSlot);
}

}  // namespace sl
