/*
 * Turns OpenGL error codes and framebuffer statuses into the names and short texts the logs print.
 * Error names come from a switch, while both status lookups walk the same seven-entry table, so a
 * status added there gets its text and its name together. CheckGLError reads one pending error
 * through the dispatch and writes the caller's context line before the error's name.
 */
#include "gl/gl_errors.h"

#include "gl/gl_constants.h"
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
    // A code outside the listed ones still yields a printable string, so callers can hand the
    // result straight to the log.
    default: return "Unhandled GL error code";
  }
}

const FramebufferStatusNames kFramebufferStatusNames[7] = {
    {GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT, "attachment", "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT"},
    {GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT, "missing attachment", "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT"},
    {GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT, "dimensions", "GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT"},
    {GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT, "formats", "GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT"},
    {GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER, "draw buffer", "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT"},
    {GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER, "read buffer", "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT"},
    // Spelt so in the Depth3D log from the start; people search their logs for it.
    {GL_FRAMEBUFFER_UNSUPPORTED, "unsupported", "FGL_FRAMEBUFFER_UNSUPPORTED_EXT"},
};

const char* FramebufferStatusText(unsigned status) {
  for (const FramebufferStatusNames& entry : kFramebufferStatusNames)
    if (entry.status == status) return entry.text;
  // Null rather than a placeholder: GL_FRAMEBUFFER_COMPLETE and any unlisted status end here,
  // which lets a caller tell an incomplete status from the rest.
  return nullptr;
}

const char* FramebufferStatusName(unsigned status) {
  for (const FramebufferStatusNames& entry : kFramebufferStatusNames)
    if (entry.status == status) return entry.name;
  return nullptr;
}

void CheckGLError(const char* context) {
  // glGetError returns one recorded error per call and clears it, so one check logs at most one
  // error and any others wait for a later call.
  unsigned code = gl::glGetError()();
  // Zero is GL_NO_ERROR: nothing is written, so a check on a context without errors leaves the log
  // untouched.
  if (code == 0) return;
  WriteLog("%s", context);
  WriteLog("%s", GLErrorName(code));
}

}  // namespace sl
