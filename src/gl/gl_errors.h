#pragma once
// OpenGL errors in the log: read through the dispatch, so they live next to it rather than
// with the log itself.

namespace sl {

// Logs `context` and the name of the pending OpenGL error, if there is one (the error is taken).
void CheckGLError(const char* context);

// The text logged for an OpenGL error code.
const char* GLErrorName(unsigned code);

}  // namespace sl
