#pragma once
// The interception table behind the exported wglGetProcAddress: for each intercepted name the
// game gets the library's replacement, and the system function is kept in a slot for the
// library's own use.

namespace sl {

// One slot per table entry, in comparison order; the three framebuffer-binding names share one.
enum class Slot : int {
  glBindVertexArray,
  glBindBuffer,
  glBindSampler,
  glBlendEquationSeparate,
  glDrawBuffers,
  glActiveTexture,
  glUseProgram,
  glDetachShader,
  glDeleteShader,
  glUseProgramObjectARB,
  glBindAttribLocation,
  glBindFragDataLocation,
  glGetUniformLocation,
  glAttachObjectARB,
  glLinkProgramARB,
  glFramebufferRenderbuffer,
  glFramebufferRenderbufferEXT,
  glFramebufferTexture2D,
  glBindMultiTextureEXT,
  glFramebufferTexture2DEXT,
  glFramebufferTexture,
  glNamedFramebufferTexture,
  glCreateProgram,
  glDeleteProgram,
  glAttachShader,
  glShaderSource,
  glBindFramebuffer,  // also glBindFramebufferEXT and glBindFramebufferARB
  glLinkProgram,
  glCompileShader,
  glGetUniformLocationARB,
  glDrawElementsBaseVertex,
  kCount
};

// The system function last handed out for the slot's name(s); null until asked for.
void*& SavedPointer(Slot slot);

// The system function of a slot, looked up through the system wglGetProcAddress (and kept)
// when the slot is still null. `name` is the name to look up.
void* SavedOrLookUp(Slot slot, const char* name);
// The same, under the slot's own name (the first name of its entry).
void* SavedOrLookUp(Slot slot);

// Looks `name` up in the table: the replacement for an intercepted name (the slot is refreshed
// from the system wglGetProcAddress), else null.
void* InterceptedProcAddress(const char* name);

// Clears every slot (tests only).
void ResetInterceptionSlotsForTesting();

}  // namespace sl

// SAVED_GL(glBindBuffer, PFN) gives the saved system function of a slot cast to its signature.
#define SAVED_GL(slot, type) (reinterpret_cast<type>(::sl::SavedPointer(::sl::Slot::slot)))
