// The framebuffer-attachment replacements: the driver's function first, then the depth
// discovery looks at what was attached. Nothing reaches the game from the inspection.
#include "depth3d/depth_sources.h"
#include "gl_dispatch.h"
#include "gl_replacements_depth3d.h"

namespace sl::replacement {
namespace {

template <typename Inspect>
void Guarded(Inspect inspect) {
  try {
    inspect();
  } catch (...) {
    // The attachment itself was made; a failed inspection only loses a candidate.
  }
}

}  // namespace

// The inspection gets the attachment's texture target where the call names one, else the
// framebuffer target it can ask about the attachment (0: a named framebuffer).
#define SL_TEXTURE_ATTACHMENT(name, params, args, inspectArgs)                   \
  void SL_APIENTRY name params {                                                \
    if (auto system = gl::name()) system args;                                  \
    Guarded([&] { InspectDepthTexture inspectArgs; });                          \
  }

SL_TEXTURE_ATTACHMENT(glFramebufferTexture2D,
                      (unsigned target, unsigned attachment, unsigned texTarget, unsigned texture, int level),
                      (target, attachment, texTarget, texture, level), (attachment, texture, texTarget, target))
SL_TEXTURE_ATTACHMENT(glFramebufferTexture2DEXT,
                      (unsigned target, unsigned attachment, unsigned texTarget, unsigned texture, int level),
                      (target, attachment, texTarget, texture, level), (attachment, texture, texTarget, target))
SL_TEXTURE_ATTACHMENT(glFramebufferTexture, (unsigned target, unsigned attachment, unsigned texture, int level),
                      (target, attachment, texture, level), (attachment, texture, 0u, target))
SL_TEXTURE_ATTACHMENT(glNamedFramebufferTexture,
                      (unsigned framebuffer, unsigned attachment, unsigned texture, int level),
                      (framebuffer, attachment, texture, level), (attachment, texture, 0u, 0u))
#undef SL_TEXTURE_ATTACHMENT

void SL_APIENTRY glFramebufferRenderbuffer(unsigned target, unsigned attachment, unsigned rbTarget, unsigned rb) {
  if (auto system = gl::glFramebufferRenderbuffer()) system(target, attachment, rbTarget, rb);
  Guarded([&] { InspectDepthRenderbuffer(attachment, rb, false); });
}

void SL_APIENTRY glFramebufferRenderbufferEXT(unsigned target, unsigned attachment, unsigned rbTarget, unsigned rb) {
  if (auto system = gl::glFramebufferRenderbufferEXT()) system(target, attachment, rbTarget, rb);
  Guarded([&] { InspectDepthRenderbuffer(attachment, rb, true); });
}

}  // namespace sl::replacement
