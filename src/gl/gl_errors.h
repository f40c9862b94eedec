#pragma once
// OpenGL errors in the log: read through the dispatch, so they live next to it rather than
// with the log itself.

namespace sl {

// Logs `context` and the name of the pending OpenGL error, if there is one (the error is taken).
void CheckGLError(const char* context);

// The text logged for an OpenGL error code.
const char* GLErrorName(unsigned code);

// What the logs call each incomplete status of glCheckFramebufferStatus: the presenters' short
// text and the Depth3D log's name (both as they have always been written).
struct FramebufferStatusNames {
  unsigned status;
  const char* text;
  const char* name;
};
extern const FramebufferStatusNames kFramebufferStatusNames[7];
// The short text ("missing attachment") of a status; null for a complete or unknown one.
const char* FramebufferStatusText(unsigned status);
// The name ("GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT") of a status; null likewise.
const char* FramebufferStatusName(unsigned status);

}  // namespace sl
