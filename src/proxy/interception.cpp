#include "proxy/interception.h"

#include <cstdint>
#include <cstring>

#include "proxy/entry_table.h"
#include "proxy/replacements.h"

namespace sl {
namespace {

void* slots[static_cast<int>(Slot::kCount)] = {};

// Names without a slot of their own are looked up under the first name of their entry.
constexpr const char* kLookUpName[static_cast<int>(Slot::kCount)] = {
    "glBindVertexArray", "glBindBuffer", "glBindSampler", "glBlendEquationSeparate", "glDrawBuffers",
    "glActiveTexture", "glUseProgram", "glDetachShader", "glDeleteShader", "glUseProgramObjectARB",
    "glBindAttribLocation", "glBindFragDataLocation", "glGetUniformLocation", "glAttachObjectARB",
    "glLinkProgramARB", "glFramebufferRenderbuffer", "glFramebufferRenderbufferEXT",
    "glFramebufferTexture2D", "glBindMultiTextureEXT", "glFramebufferTexture2DEXT",
    "glFramebufferTexture", "glNamedFramebufferTexture", "glCreateProgram", "glDeleteProgram",
    "glAttachShader", "glShaderSource", "glBindFramebuffer", "glLinkProgram", "glCompileShader",
    "glGetUniformLocationARB", "glDrawElementsBaseVertex",
};

struct Entry {
  const char* name;
  Slot slot;
  void* replacement;
};

template <typename F>
void* Address(F* function) {
  return reinterpret_cast<void*>(function);
}

// Comparison order matters only for speed: each name is accepted by exactly one entry.
const Entry kTable[] = {
    {"glBindVertexArray", Slot::glBindVertexArray, Address(&replacement::glBindVertexArray)},
    {"glBindBuffer", Slot::glBindBuffer, Address(&replacement::glBindBuffer)},
    {"glBindSampler", Slot::glBindSampler, Address(&replacement::glBindSampler)},
    {"glBlendEquationSeparate", Slot::glBlendEquationSeparate, Address(&replacement::glBlendEquationSeparate)},
    {"glDrawBuffers", Slot::glDrawBuffers, Address(&replacement::glDrawBuffers)},
    {"glActiveTexture", Slot::glActiveTexture, Address(&replacement::glActiveTexture)},
    {"glUseProgram", Slot::glUseProgram, Address(&replacement::glUseProgram)},
    {"glDetachShader", Slot::glDetachShader, Address(&replacement::glDetachShader)},
    {"glDeleteShader", Slot::glDeleteShader, Address(&replacement::glDeleteShader)},
    {"glUseProgramObjectARB", Slot::glUseProgramObjectARB, Address(&replacement::glUseProgramObjectARB)},
    {"glBindAttribLocation", Slot::glBindAttribLocation, Address(&replacement::glBindAttribLocation)},
    {"glBindFragDataLocation", Slot::glBindFragDataLocation, Address(&replacement::glBindFragDataLocation)},
    {"glGetUniformLocation", Slot::glGetUniformLocation, Address(&replacement::glGetUniformLocation)},
    {"glAttachObjectARB", Slot::glAttachObjectARB, Address(&replacement::glAttachObjectARB)},
    {"glLinkProgramARB", Slot::glLinkProgramARB, Address(&replacement::glLinkProgramARB)},
    {"glFramebufferRenderbuffer", Slot::glFramebufferRenderbuffer, Address(&replacement::glFramebufferRenderbuffer)},
    {"glFramebufferRenderbufferEXT", Slot::glFramebufferRenderbufferEXT, Address(&replacement::glFramebufferRenderbufferEXT)},
    {"glFramebufferTexture2D", Slot::glFramebufferTexture2D, Address(&replacement::glFramebufferTexture2D)},
    {"glBindMultiTextureEXT", Slot::glBindMultiTextureEXT, Address(&replacement::glBindMultiTextureEXT)},
    {"glFramebufferTexture2DEXT", Slot::glFramebufferTexture2DEXT, Address(&replacement::glFramebufferTexture2DEXT)},
    {"glFramebufferTexture", Slot::glFramebufferTexture, Address(&replacement::glFramebufferTexture)},
    {"glNamedFramebufferTexture", Slot::glNamedFramebufferTexture, Address(&replacement::glNamedFramebufferTexture)},
    {"glCreateProgram", Slot::glCreateProgram, Address(&replacement::glCreateProgram)},
    {"glDeleteProgram", Slot::glDeleteProgram, Address(&replacement::glDeleteProgram)},
    {"glAttachShader", Slot::glAttachShader, Address(&replacement::glAttachShader)},
    {"glShaderSource", Slot::glShaderSource, Address(&replacement::glShaderSource)},
    {"glBindFramebuffer", Slot::glBindFramebuffer, Address(&replacement::glBindFramebuffer)},
    {"glBindFramebufferEXT", Slot::glBindFramebuffer, Address(&replacement::glBindFramebuffer)},
    {"glBindFramebufferARB", Slot::glBindFramebuffer, Address(&replacement::glBindFramebuffer)},
    {"glLinkProgram", Slot::glLinkProgram, Address(&replacement::glLinkProgram)},
    {"glCompileShader", Slot::glCompileShader, Address(&replacement::glCompileShader)},
    // Same replacement as glGetUniformLocation, which calls the system glGetUniformLocation.
    {"glGetUniformLocationARB", Slot::glGetUniformLocationARB, Address(&replacement::glGetUniformLocation)},
    {"glDrawElementsBaseVertex", Slot::glDrawElementsBaseVertex, Address(&replacement::glDrawElementsBaseVertex)},
};

}  // namespace

void*& SavedPointer(Slot slot) { return slots[static_cast<int>(slot)]; }

void* SavedOrLookUp(Slot slot, const char* name) {
  void*& saved = SavedPointer(slot);
  if (!saved) saved = SystemProcAddress(name);
  return saved;
}

void* SavedOrLookUp(Slot slot) { return SavedOrLookUp(slot, kLookUpName[static_cast<int>(slot)]); }

void* InterceptedProcAddress(const char* name) {
  for (const Entry& entry : kTable) {
    if (std::strcmp(entry.name, name) == 0) {
      SavedPointer(entry.slot) = SystemProcAddress(name);
      return entry.replacement;
    }
  }
  return nullptr;
}

void ResetInterceptionSlotsForTesting() {
  for (void*& slot : slots) slot = nullptr;
}

}  // namespace sl
