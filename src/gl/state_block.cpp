// Every call goes through the dispatch (gl_dispatch.h) to the system functions, never
// to this library's replacements, so restoring state is not itself seen as game activity.
#include "gl/state_block.h"

#include <memory>

#include "gl/gl_constants.h"
#include "gl/gl_loader.h"
#include "gl_dispatch.h"
#include "settings/log.h"

namespace sl {
namespace {



void SetEnabled(unsigned capability, int32_t on) {
  if (on)
    gl::glEnable()(capability);
  else
    gl::glDisable()(capability);
}

unsigned AsGLuint(int32_t value) { return static_cast<unsigned>(value); }

std::unique_ptr<GLStateBlock>& TheBlock() {
  static std::unique_ptr<GLStateBlock> block;
  return block;
}

}  // namespace

void GLStateBlock::Capture() {
  auto getIntegerv = gl::glGetIntegerv();
  auto isEnabled = gl::glIsEnabled();
  auto getBooleanv = gl::glGetBooleanv();

  getIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
  getIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
  getIntegerv(GL_UNIFORM_BUFFER_BINDING, &uniformBuffer);
  getIntegerv(GL_CURRENT_PROGRAM, &program);
  // Read before the sweep over the units, which leaves the last unit active.
  getIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
  if (auto activeTextureFn = gl::stored::glActiveTexture()) {
    for (int i = 0; i < kTextureUnits; ++i) {
      activeTextureFn(GL_TEXTURE0 + i);
      getIntegerv(GL_TEXTURE_BINDING_2D, &textures[i]);
      getIntegerv(GL_SAMPLER_BINDING, &samplers[i]);
    }
  }
  getIntegerv(GL_VIEWPORT, viewport);
  getIntegerv(GL_SCISSOR_BOX, scissorBox);
  scissorTest = isEnabled(GL_SCISSOR_TEST);
  getIntegerv(GL_BLEND_SRC, &blendSource);
  getIntegerv(GL_BLEND_DST, &blendDestination);
  getIntegerv(GL_BLEND_EQUATION_RGB, &blendEquationColor);
  getIntegerv(GL_BLEND_EQUATION_ALPHA, &blendEquationAlpha);
  depthTest = isEnabled(GL_DEPTH_TEST);
  getBooleanv(GL_DEPTH_WRITEMASK, &depthWriteMask);
  getIntegerv(GL_DEPTH_FUNC, &depthFunction);
  stencilTest = isEnabled(GL_STENCIL_TEST);
  getIntegerv(GL_STENCIL_REF, &stencilReference);
  getIntegerv(GL_STENCIL_FUNC, &stencilFunction);
  getIntegerv(GL_STENCIL_FAIL, &stencilFail);
  getIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &stencilDepthFail);
  getIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &stencilDepthPass);
  getIntegerv(GL_STENCIL_VALUE_MASK, &stencilValueMask);
  getIntegerv(GL_STENCIL_WRITEMASK, &stencilWriteMask);
  int32_t polygonModes[2] = {};  // front and back: the query writes both
  getIntegerv(GL_POLYGON_MODE, polygonModes);
  polygonMode = polygonModes[0];
  getIntegerv(GL_FRONT_FACE, &frontFace);
  cullFace = isEnabled(GL_CULL_FACE);
  getIntegerv(GL_CULL_FACE_MODE, &cullFaceMode);
  getIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
  framebufferSrgb = isEnabled(GL_FRAMEBUFFER_SRGB);
  getBooleanv(GL_COLOR_WRITEMASK, colorWriteMask);
  for (int i = 0; i < kDrawBuffers; ++i) getIntegerv(GL_DRAW_BUFFER0 + i, &drawBuffers[i]);
}

void GLStateBlock::Restore() const {
  if (auto bindVertexArray = gl::stored::glBindVertexArray()) bindVertexArray(AsGLuint(vertexArray));
  if (auto bindBuffer = gl::stored::glBindBuffer()) {
    bindBuffer(GL_ARRAY_BUFFER, AsGLuint(arrayBuffer));
    bindBuffer(GL_UNIFORM_BUFFER, AsGLuint(uniformBuffer));
  }
  // Tested like the others: a context without it must not make the restore jump to null.
  if (auto useProgram = gl::stored::glUseProgram()) useProgram(AsGLuint(program));
  if (auto activeTextureFn = gl::stored::glActiveTexture()) {
    auto bindSampler = gl::stored::glBindSampler();
    for (int i = 0; i < kTextureUnits; ++i) {
      activeTextureFn(GL_TEXTURE0 + i);
      gl::glBindTexture()(GL_TEXTURE_2D, AsGLuint(textures[i]));
      if (bindSampler) bindSampler(AsGLuint(i), AsGLuint(samplers[i]));
    }
    activeTextureFn(AsGLuint(activeTexture));
  }

  gl::glViewport()(viewport[0], viewport[1], viewport[2], viewport[3]);
  // The system glScissor: scissor suppression is for the game's calls only.
  gl::glScissor()(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
  SetEnabled(GL_SCISSOR_TEST, scissorTest);

  gl::glBlendFunc()(AsGLuint(blendSource), AsGLuint(blendDestination));
  if (auto blendEquationSeparate = gl::stored::glBlendEquationSeparate())
    blendEquationSeparate(AsGLuint(blendEquationColor), AsGLuint(blendEquationAlpha));

  SetEnabled(GL_DEPTH_TEST, depthTest);
  gl::glDepthMask()(depthWriteMask);
  gl::glDepthFunc()(AsGLuint(depthFunction));

  SetEnabled(GL_STENCIL_TEST, stencilTest);
  gl::glStencilFunc()(AsGLuint(stencilFunction), stencilReference, AsGLuint(stencilValueMask));
  gl::glStencilOp()(AsGLuint(stencilFail), AsGLuint(stencilDepthFail), AsGLuint(stencilDepthPass));
  gl::glStencilMask()(AsGLuint(stencilWriteMask));

  gl::glPolygonMode()(GL_FRONT_AND_BACK, AsGLuint(polygonMode));
  gl::glFrontFace()(AsGLuint(frontFace));
  SetEnabled(GL_CULL_FACE, cullFace);
  gl::glCullFace()(AsGLuint(cullFaceMode));

  // Only the draw binding was saved; it goes back to both targets.
  if (auto bindFramebuffer = gl::stored::glBindFramebuffer())
    bindFramebuffer(GL_FRAMEBUFFER, AsGLuint(drawFramebuffer));
  SetEnabled(GL_FRAMEBUFFER_SRGB, framebufferSrgb);
  gl::glColorMask()(colorWriteMask[0], colorWriteMask[1], colorWriteMask[2], colorWriteMask[3]);

  bool severalDrawBuffers = false;
  for (int i = 1; i < kDrawBuffers; ++i) severalDrawBuffers = severalDrawBuffers || drawBuffers[i] != 0;
  if (severalDrawBuffers) {
    if (auto drawBuffersFn = gl::stored::glDrawBuffers()) {
      unsigned buffers[kDrawBuffers];
      for (int i = 0; i < kDrawBuffers; ++i) buffers[i] = AsGLuint(drawBuffers[i]);
      drawBuffersFn(kDrawBuffers, buffers);
    }
  } else {
    gl::glDrawBuffer()(AsGLuint(drawBuffers[0]));
  }
}

GLStateBlock& GetGLStateBlock() {
  std::unique_ptr<GLStateBlock>& block = TheBlock();
  if (block) return *block;
  LoadExtensionsOnce();
  WriteLog("Creating OpenGL State-block...\n");
  block = std::make_unique<GLStateBlock>();
  return *block;
}

bool HasGLStateBlock() { return TheBlock() != nullptr; }

void FreeGLStateBlock() { TheBlock().reset(); }

}  // namespace sl
