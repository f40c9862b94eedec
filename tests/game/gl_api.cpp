/*
 * Resolves the GL entry points listed in gl_api.h through wglGetProcAddress into a GLApi,
 * expanding each list with one load macro. Needs a current context.
 */
#include "gl_api.h"

#include <cstdint>

namespace sl::testgame {

// The pointer is compared as an integer, so the small sentinel values and -1 can be tested.
void* GetGLProc(const char* name) {
  auto value = reinterpret_cast<std::intptr_t>(wglGetProcAddress(name));
  if (value == 0 || value == 1 || value == 2 || value == 3 || value == -1) return nullptr;
  return reinterpret_cast<void*>(value);
}

bool LoadGLApi(GLApi& api, std::string& missing) {
// Expands to one assignment and null check per listed function, in list order. It returns at the
// first miss, and entries loaded before it stay set.
#define SL_TESTGAME_LOAD(type, name)                             \
  api.name = reinterpret_cast<type>(GetGLProc(#name));           \
  if (!api.name) {                                               \
    missing = #name;                                             \
    return false;                                                \
  }
  SL_TESTGAME_GL_FUNCTIONS(SL_TESTGAME_LOAD)
  return true;
}

// The load macro defined inside LoadGLApi is still defined here, since macros ignore function
// scope; it is undefined only after this expansion.
bool LoadArbShaderObjects(GLApi& api, std::string& missing) {
  SL_TESTGAME_ARB_FUNCTIONS(SL_TESTGAME_LOAD)
#undef SL_TESTGAME_LOAD
  return true;
}

}  // namespace sl::testgame
