// Each name comes from where the library keeps the system function: the export table for
// OpenGL 1.1, the interception slot for the names the game gets replacements of, else the
// extension loader.
#include "overlay/gl_functions.h"

#include <cstring>

#include "proxy/gl_loader.h"
#include "proxy/interception.h"
#include "settings/log.h"

namespace sl {
namespace {

struct SlotName {
  const char* name;
  Slot slot;
};
constexpr SlotName kSlots[] = {
    {"glBindVertexArray", Slot::glBindVertexArray}, {"glBindBuffer", Slot::glBindBuffer},
    {"glBindSampler", Slot::glBindSampler},         {"glBlendEquationSeparate", Slot::glBlendEquationSeparate},
    {"glActiveTexture", Slot::glActiveTexture},     {"glUseProgram", Slot::glUseProgram},
    {"glDetachShader", Slot::glDetachShader},       {"glDeleteShader", Slot::glDeleteShader},
    {"glGetUniformLocation", Slot::glGetUniformLocation}, {"glCreateProgram", Slot::glCreateProgram},
    {"glDeleteProgram", Slot::glDeleteProgram},     {"glAttachShader", Slot::glAttachShader},
    {"glShaderSource", Slot::glShaderSource},       {"glBindFramebuffer", Slot::glBindFramebuffer},
    {"glLinkProgram", Slot::glLinkProgram},         {"glCompileShader", Slot::glCompileShader},
};

template <typename F>
void Resolve(F& function, const char* name, bool exported, void* exportEntry, LoaderEntry loaderEntry) {
  void* found = nullptr;
  if (exported) {
    found = exportEntry;
  } else {
    for (const SlotName& slot : kSlots)
      if (std::strcmp(slot.name, name) == 0) found = SavedOrLookUp(slot.slot, name);
    if (!found) found = LoaderPointer(loaderEntry);
  }
  function = reinterpret_cast<F>(found);
}

}  // namespace

bool LoadOverlayGL(OverlayGL& gl) {
  // The 1.1 functions are exports: their system entries. The rest: slot or loader.
#define SL_EXPORTED(name) Resolve(gl.name, #name, true, EntryOf(Export::name), LoaderEntry{})
#define SL_LATER(name) Resolve(gl.name, #name, false, nullptr, LoaderEntry::name)
  SL_EXPORTED(glGetError);
  SL_EXPORTED(glGetIntegerv);
  SL_EXPORTED(glIsEnabled);
  SL_EXPORTED(glEnable);
  SL_EXPORTED(glDisable);
  SL_EXPORTED(glViewport);
  SL_EXPORTED(glScissor);
  SL_EXPORTED(glPolygonMode);
  SL_EXPORTED(glPixelStorei);
  SL_EXPORTED(glGenTextures);
  SL_EXPORTED(glDeleteTextures);
  SL_EXPORTED(glBindTexture);
  SL_EXPORTED(glTexParameteri);
  SL_EXPORTED(glTexImage2D);
  SL_EXPORTED(glDrawElements);
  SL_EXPORTED(wglGetCurrentContext);
  SL_LATER(glActiveTexture);
  SL_LATER(glBindSampler);
  SL_LATER(glBlendEquationSeparate);
  SL_LATER(glBlendFuncSeparate);
  SL_LATER(glGenBuffers);
  SL_LATER(glDeleteBuffers);
  SL_LATER(glBindBuffer);
  SL_LATER(glBufferData);
  SL_LATER(glGenVertexArrays);
  SL_LATER(glDeleteVertexArrays);
  SL_LATER(glBindVertexArray);
  SL_LATER(glEnableVertexAttribArray);
  SL_LATER(glVertexAttribPointer);
  SL_LATER(glCreateShader);
  SL_LATER(glShaderSource);
  SL_LATER(glCompileShader);
  SL_LATER(glGetShaderiv);
  SL_LATER(glDeleteShader);
  SL_LATER(glCreateProgram);
  SL_LATER(glAttachShader);
  SL_LATER(glDetachShader);
  SL_LATER(glLinkProgram);
  SL_LATER(glGetProgramiv);
  SL_LATER(glDeleteProgram);
  SL_LATER(glUseProgram);
  SL_LATER(glGetUniformLocation);
  SL_LATER(glGetAttribLocation);
  SL_LATER(glUniform1i);
  SL_LATER(glUniformMatrix4fv);
  SL_LATER(glBindFramebuffer);
  SL_LATER(glBlitFramebuffer);
#undef SL_EXPORTED
#undef SL_LATER
  bool all = true;
#define SL_CHECK(name, result, parameters)                                  \
  if (!gl.name && std::strcmp(#name, "glBindSampler") != 0) {               \
    WriteLog("%s not found !!!!", #name);                                   \
    all = false;                                                            \
  }
  SL_OVERLAY_GL_FUNCTIONS(SL_CHECK)
#undef SL_CHECK
  return all;
}

}  // namespace sl
