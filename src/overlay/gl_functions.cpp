/*
 * Fills the overlay's function table from the dispatch, one field per SL_OVERLAY_GL_FUNCTIONS
 * entry, and reports whether every required function was found.
 */
#include "overlay/gl_functions.h"

#include <cstring>

#include "settings/log.h"

namespace sl {

bool LoadOverlayGL(OverlayGL& table) {
  bool all = true;
// Loading goes on after a miss, so each missing name is logged; only glBindSampler and
// glDrawElementsBaseVertex may stay null.
#define SL_OVERLAY_GL_LOAD(name)                                      \
  table.name = gl::name();                                            \
  if (!table.name && std::strcmp(#name, "glBindSampler") != 0 &&     \
      std::strcmp(#name, "glDrawElementsBaseVertex") != 0) {          \
    WriteLog("%s not found !!!!", #name);                             \
    all = false;                                                      \
  }
  SL_OVERLAY_GL_FUNCTIONS(SL_OVERLAY_GL_LOAD)
#undef SL_OVERLAY_GL_LOAD
  return all;
}

}  // namespace sl
