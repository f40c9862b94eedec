// Replacements that only forward: their slots exist so the library's own state block and
// presenters can reach the real functions.
#include "gl_dispatch.h"
#include "proxy/replacements.h"

namespace sl::replacement {

// SL_FORWARD defines a void replacement that takes `params`, fetches the system function from its
// dispatch slot and calls it with `args`. When the slot is still empty the call does nothing, so a
// replacement handed out before its slot was filled never jumps to null. `params` and `args` must
// name the same parameters in the same order.
#define SL_FORWARD(name, params, args)            \
  void SL_APIENTRY name params {                  \
    if (auto system = gl::name()) system args;    \
  }

// Each line must reproduce the signature the generated replacements header declares; a different
// parameter list would define an overload and leave the declared function without a definition.
SL_FORWARD(glBindVertexArray, (unsigned array), (array))
SL_FORWARD(glBindBuffer, (unsigned target, unsigned buffer), (target, buffer))
SL_FORWARD(glBindSampler, (unsigned unit, unsigned sampler), (unit, sampler))
SL_FORWARD(glBlendEquationSeparate, (unsigned modeRGB, unsigned modeAlpha), (modeRGB, modeAlpha))
SL_FORWARD(glDrawBuffers, (int n, const unsigned* buffers), (n, buffers))
SL_FORWARD(glActiveTexture, (unsigned texture), (texture))
SL_FORWARD(glDeleteShader, (unsigned shader), (shader))
SL_FORWARD(glBindMultiTextureEXT, (unsigned texunit, unsigned target, unsigned texture), (texunit, target, texture))
SL_FORWARD(glDeleteProgram, (unsigned program), (program))
SL_FORWARD(glShaderSource, (unsigned shader, int count, const char* const* strings, const int* lengths),
           (shader, count, strings, lengths))
SL_FORWARD(glBindFramebuffer, (unsigned target, unsigned framebuffer), (target, framebuffer))
SL_FORWARD(glFramebufferRenderbuffer, (unsigned target, unsigned attachment, unsigned rbTarget, unsigned rb),
           (target, attachment, rbTarget, rb))
SL_FORWARD(glFramebufferRenderbufferEXT, (unsigned target, unsigned attachment, unsigned rbTarget, unsigned rb),
           (target, attachment, rbTarget, rb))
SL_FORWARD(glFramebufferTexture2D,
           (unsigned target, unsigned attachment, unsigned texTarget, unsigned texture, int level),
           (target, attachment, texTarget, texture, level))
SL_FORWARD(glFramebufferTexture2DEXT,
           (unsigned target, unsigned attachment, unsigned texTarget, unsigned texture, int level),
           (target, attachment, texTarget, texture, level))
SL_FORWARD(glFramebufferTexture, (unsigned target, unsigned attachment, unsigned texture, int level),
           (target, attachment, texture, level))
SL_FORWARD(glNamedFramebufferTexture, (unsigned framebuffer, unsigned attachment, unsigned texture, int level),
           (framebuffer, attachment, texture, level))

#undef SL_FORWARD

unsigned SL_APIENTRY glCreateProgram() {
  // Written out because it returns a value: with no system function the game gets 0, which GL
  // never gives to a real program.
  auto system = gl::glCreateProgram();
  return system ? system() : 0;
}

}  // namespace sl::replacement
