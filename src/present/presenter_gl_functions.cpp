/*
 * Fills each member from the gl dispatch by one name list, returning false when any required
 * function is absent.
 */
#include "present/presenter_gl_functions.h"

#include "settings/log.h"

namespace sl::present_gl {

bool Functions::Load() {
  bool all = true;
#define SL_PRESENTER_GL_LOAD(name, member) member = gl::name();
#define SL_PRESENTER_GL_REQUIRE(name, member) \
  member = gl::name();                        \
  if (!member) {                              \
    WriteLog("%s not found !!!!", #name);     \
    all = false;                              \
  }
  // Every entry is visited even after a failure, so each missing function gets a log line.
  SL_PRESENTER_GL_FUNCTIONS(SL_PRESENTER_GL_REQUIRE, SL_PRESENTER_GL_LOAD)
#undef SL_PRESENTER_GL_REQUIRE
#undef SL_PRESENTER_GL_LOAD
  return all;
}

}  // namespace sl::present_gl
