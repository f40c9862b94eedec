#include "gl/gl_errors.h"

#include "gl_dispatch.h"
#include "settings/log.h"

namespace sl {

const char* GLErrorName(unsigned code) {
  switch (code) {
    case 0x0500: return "GL_INVALID_ENUM";
    case 0x0501: return "GL_INVALID_VALUE";
    case 0x0502: return "GL_INVALID_OPERATION";
    case 0x0503: return "GL_STACK_OVERFLOW";
    case 0x0504: return "GL_STACK_UNDERFLOW";
    case 0x0505: return "GL_OUT_OF_MEMORY";
    case 0x0506: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case 0x8031: return "GL_TABLE_TOO_LARGE_EXT";
    case 0x8065: return "GL_TEXTURE_TOO_LARGE_EXT";
    default: return "Unhandled GL error code";
  }
}

void CheckGLError(const char* context) {
  unsigned code = gl::glGetError()();
  if (code == 0) return;
  WriteLog("%s", context);
  WriteLog("%s", GLErrorName(code));
}

}  // namespace sl
