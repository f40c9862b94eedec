// Every call goes to the system functions (SystemEntryTable and the interception slots), never
// to this library's replacements, so restoring state is not itself seen as game activity.
#include "proxy/state_block.h"

#include <memory>

#include "proxy/entry_table.h"
#include "proxy/gl_loader.h"
#include "proxy/interception.h"
#include "proxy/startup.h"
#include "settings/log.h"

namespace sl {
namespace {

// Spelt out as unsigned constants because this file includes no GL header; each must equal its
// standard GL value, since the driver receives them unchecked.
constexpr unsigned kGL_TEXTURE_2D = 0x0DE1;
constexpr unsigned kGL_TEXTURE0 = 0x84C0;
constexpr unsigned kGL_ARRAY_BUFFER = 0x8892;
constexpr unsigned kGL_UNIFORM_BUFFER = 0x8A11;
constexpr unsigned kGL_FRAMEBUFFER = 0x8D40;
constexpr unsigned kGL_FRONT_AND_BACK = 0x0408;

constexpr unsigned kGL_VERTEX_ARRAY_BINDING = 0x85B5;
constexpr unsigned kGL_ARRAY_BUFFER_BINDING = 0x8894;
constexpr unsigned kGL_UNIFORM_BUFFER_BINDING = 0x8A28;
constexpr unsigned kGL_CURRENT_PROGRAM = 0x8B8D;
constexpr unsigned kGL_TEXTURE_BINDING_2D = 0x8069;
constexpr unsigned kGL_SAMPLER_BINDING = 0x8919;
constexpr unsigned kGL_ACTIVE_TEXTURE = 0x84E0;
constexpr unsigned kGL_VIEWPORT = 0x0BA2;
constexpr unsigned kGL_SCISSOR_BOX = 0x0C10;
constexpr unsigned kGL_SCISSOR_TEST = 0x0C11;
constexpr unsigned kGL_BLEND_SRC = 0x0BE1;
constexpr unsigned kGL_BLEND_DST = 0x0BE0;
constexpr unsigned kGL_BLEND_EQUATION_RGB = 0x8009;
constexpr unsigned kGL_BLEND_EQUATION_ALPHA = 0x883D;
constexpr unsigned kGL_DEPTH_TEST = 0x0B71;
constexpr unsigned kGL_DEPTH_WRITEMASK = 0x0B72;
constexpr unsigned kGL_DEPTH_FUNC = 0x0B74;
constexpr unsigned kGL_STENCIL_TEST = 0x0B90;
constexpr unsigned kGL_STENCIL_REF = 0x0B97;
constexpr unsigned kGL_STENCIL_FUNC = 0x0B92;
constexpr unsigned kGL_STENCIL_FAIL = 0x0B94;
constexpr unsigned kGL_STENCIL_PASS_DEPTH_FAIL = 0x0B95;
constexpr unsigned kGL_STENCIL_PASS_DEPTH_PASS = 0x0B96;
constexpr unsigned kGL_STENCIL_VALUE_MASK = 0x0B93;
constexpr unsigned kGL_STENCIL_WRITEMASK = 0x0B98;
constexpr unsigned kGL_POLYGON_MODE = 0x0B40;
constexpr unsigned kGL_FRONT_FACE = 0x0B46;
constexpr unsigned kGL_CULL_FACE = 0x0B44;
constexpr unsigned kGL_CULL_FACE_MODE = 0x0B45;
constexpr unsigned kGL_DRAW_FRAMEBUFFER_BINDING = 0x8CA6;
constexpr unsigned kGL_FRAMEBUFFER_SRGB = 0x8DB9;
constexpr unsigned kGL_COLOR_WRITEMASK = 0x0C23;
constexpr unsigned kGL_DRAW_BUFFER0 = 0x8825;

// Turns a captured glIsEnabled result back into a call: any nonzero value enables the capability,
// zero disables it.
void SetEnabled(unsigned capability, int32_t on) {
  if (on)
    SYSTEM_GL(glEnable)(capability);
  else
    SYSTEM_GL(glDisable)(capability);
}

// glGetIntegerv stores every value as int32_t; U hands the same bits to the setters that take
// unsigned names and enums.
unsigned U(int32_t value) { return static_cast<unsigned>(value); }

// The one block for the process: made by the first GetGLStateBlock and destroyed by
// FreeGLStateBlock.
std::unique_ptr<GLStateBlock>& TheBlock() {
  static std::unique_ptr<GLStateBlock> block;
  return block;
}

}  // namespace

// Capture reads each piece of state the presenters may change through the system functions, in the
// groups Restore later replays; call it on the context whose state is to be kept, before drawing.
void GLStateBlock::Capture() {
  auto getIntegerv = SYSTEM_GL(glGetIntegerv);
  auto isEnabled = SYSTEM_GL(glIsEnabled);
  auto getBooleanv = SYSTEM_GL(glGetBooleanv);

  getIntegerv(kGL_VERTEX_ARRAY_BINDING, &vertexArray);
  getIntegerv(kGL_ARRAY_BUFFER_BINDING, &arrayBuffer);
  getIntegerv(kGL_UNIFORM_BUFFER_BINDING, &uniformBuffer);
  getIntegerv(kGL_CURRENT_PROGRAM, &program);
  // Read before the sweep over the units, which leaves the last unit active.
  getIntegerv(kGL_ACTIVE_TEXTURE, &activeTexture);
  // Without glActiveTexture the per-unit sweep is skipped and `textures` and `samplers` keep
  // whatever they held.
  if (auto activeTextureFn = SAVED_GL(glActiveTexture, sig::glActiveTexture)) {
    for (int i = 0; i < kTextureUnits; ++i) {
      activeTextureFn(kGL_TEXTURE0 + i);
      getIntegerv(kGL_TEXTURE_BINDING_2D, &textures[i]);
      getIntegerv(kGL_SAMPLER_BINDING, &samplers[i]);
    }
  }
  getIntegerv(kGL_VIEWPORT, viewport);
  getIntegerv(kGL_SCISSOR_BOX, scissorBox);
  scissorTest = isEnabled(kGL_SCISSOR_TEST);
  getIntegerv(kGL_BLEND_SRC, &blendSource);
  getIntegerv(kGL_BLEND_DST, &blendDestination);
  getIntegerv(kGL_BLEND_EQUATION_RGB, &blendEquationColor);
  getIntegerv(kGL_BLEND_EQUATION_ALPHA, &blendEquationAlpha);
  depthTest = isEnabled(kGL_DEPTH_TEST);
  getBooleanv(kGL_DEPTH_WRITEMASK, &depthWriteMask);
  getIntegerv(kGL_DEPTH_FUNC, &depthFunction);
  stencilTest = isEnabled(kGL_STENCIL_TEST);
  getIntegerv(kGL_STENCIL_REF, &stencilReference);
  getIntegerv(kGL_STENCIL_FUNC, &stencilFunction);
  getIntegerv(kGL_STENCIL_FAIL, &stencilFail);
  getIntegerv(kGL_STENCIL_PASS_DEPTH_FAIL, &stencilDepthFail);
  getIntegerv(kGL_STENCIL_PASS_DEPTH_PASS, &stencilDepthPass);
  getIntegerv(kGL_STENCIL_VALUE_MASK, &stencilValueMask);
  getIntegerv(kGL_STENCIL_WRITEMASK, &stencilWriteMask);
  int32_t polygonModes[2] = {};  // front and back: the query writes both
  getIntegerv(kGL_POLYGON_MODE, polygonModes);
  // Only the front mode is kept; Restore applies it to both faces.
  polygonMode = polygonModes[0];
  getIntegerv(kGL_FRONT_FACE, &frontFace);
  cullFace = isEnabled(kGL_CULL_FACE);
  getIntegerv(kGL_CULL_FACE_MODE, &cullFaceMode);
  getIntegerv(kGL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
  framebufferSrgb = isEnabled(kGL_FRAMEBUFFER_SRGB);
  getBooleanv(kGL_COLOR_WRITEMASK, colorWriteMask);
  // Reads every draw-buffer slot; a slot with no buffer reads back as 0, which Restore uses to
  // choose its call.
  for (int i = 0; i < kDrawBuffers; ++i) getIntegerv(kGL_DRAW_BUFFER0 + i, &drawBuffers[i]);
}

// Every optional function is fetched from its slot and skipped when absent; the export-table
// functions are called directly.
void GLStateBlock::Restore() const {
  if (auto bindVertexArray = SAVED_GL(glBindVertexArray, sig::glBindVertexArray)) bindVertexArray(U(vertexArray));
  if (auto bindBuffer = SAVED_GL(glBindBuffer, sig::glBindBuffer)) {
    bindBuffer(kGL_ARRAY_BUFFER, U(arrayBuffer));
    bindBuffer(kGL_UNIFORM_BUFFER, U(uniformBuffer));
  }
  // Tested like the others: a context without it must not make the restore jump to null.
  if (auto useProgram = SAVED_GL(glUseProgram, sig::glUseProgram)) useProgram(U(program));
  // Restoring a unit means making it active first, so the saved active unit is set again only
  // after the sweep: with unit 2 saved and 8 units, the loop leaves unit 7 active and the last
  // call returns to unit 2.
  if (auto activeTextureFn = SAVED_GL(glActiveTexture, sig::glActiveTexture)) {
    auto bindSampler = SAVED_GL(glBindSampler, sig::glBindSampler);
    for (int i = 0; i < kTextureUnits; ++i) {
      activeTextureFn(kGL_TEXTURE0 + i);
      // Only the 2D target of each unit is restored.
      SYSTEM_GL(glBindTexture)(kGL_TEXTURE_2D, U(textures[i]));
      // Without glBindSampler the textures are still rebound; only the sampler bindings are left
      // as they are.
      if (bindSampler) bindSampler(U(i), U(samplers[i]));
    }
    activeTextureFn(U(activeTexture));
  }

  SYSTEM_GL(glViewport)(viewport[0], viewport[1], viewport[2], viewport[3]);
  // The system glScissor: scissor suppression is for the game's calls only.
  SYSTEM_GL(glScissor)(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
  SetEnabled(kGL_SCISSOR_TEST, scissorTest);

  SYSTEM_GL(glBlendFunc)(U(blendSource), U(blendDestination));
  if (auto blendEquationSeparate = SAVED_GL(glBlendEquationSeparate, sig::glBlendEquationSeparate))
    blendEquationSeparate(U(blendEquationColor), U(blendEquationAlpha));

  SetEnabled(kGL_DEPTH_TEST, depthTest);
  SYSTEM_GL(glDepthMask)(depthWriteMask);
  SYSTEM_GL(glDepthFunc)(U(depthFunction));

  SetEnabled(kGL_STENCIL_TEST, stencilTest);
  SYSTEM_GL(glStencilFunc)(U(stencilFunction), stencilReference, U(stencilValueMask));
  SYSTEM_GL(glStencilOp)(U(stencilFail), U(stencilDepthFail), U(stencilDepthPass));
  SYSTEM_GL(glStencilMask)(U(stencilWriteMask));

  // Both faces get the one mode captured.
  SYSTEM_GL(glPolygonMode)(kGL_FRONT_AND_BACK, U(polygonMode));
  SYSTEM_GL(glFrontFace)(U(frontFace));
  SetEnabled(kGL_CULL_FACE, cullFace);
  SYSTEM_GL(glCullFace)(U(cullFaceMode));

  // Only the draw binding was saved; it goes back to both targets.
  if (auto bindFramebuffer = SAVED_GL(glBindFramebuffer, sig::glBindFramebuffer))
    bindFramebuffer(kGL_FRAMEBUFFER, U(drawFramebuffer));
  SetEnabled(kGL_FRAMEBUFFER_SRGB, framebufferSrgb);
  SYSTEM_GL(glColorMask)(colorWriteMask[0], colorWriteMask[1], colorWriteMask[2], colorWriteMask[3]);

  // A slot past the first holding anything but 0 means several draw buffers were set: {back, 0, 0,
  // …} goes back through glDrawBuffer(back), while two colour attachments go back through
  // glDrawBuffers with all kDrawBuffers slots. Without glDrawBuffers nothing is restored for
  // several buffers.
  bool severalDrawBuffers = false;
  for (int i = 1; i < kDrawBuffers; ++i) severalDrawBuffers = severalDrawBuffers || drawBuffers[i] != 0;
  if (severalDrawBuffers) {
    if (auto drawBuffersFn = SAVED_GL(glDrawBuffers, sig::glDrawBuffers)) {
      unsigned buffers[kDrawBuffers];
      for (int i = 0; i < kDrawBuffers; ++i) buffers[i] = U(drawBuffers[i]);
      drawBuffersFn(kDrawBuffers, buffers);
    }
  } else {
    SYSTEM_GL(glDrawBuffer)(U(drawBuffers[0]));
  }
}

// The first call runs LoadExtensionsOnce and logs before making the block; later calls return the
// same object, so a reference stays valid until FreeGLStateBlock. Making the block does not
// capture anything: callers must call Capture themselves.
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
