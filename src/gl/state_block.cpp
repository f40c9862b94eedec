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

// Any nonzero value turns the capability on and zero turns it off, matching the int32 form in
// which glIsEnabled results are kept.
void SetEnabled(unsigned capability, int32_t on) {
  if (on)
    gl::glEnable()(capability);
  else
    gl::glDisable()(capability);
}

// Bindings and enums are read as signed values through glGetIntegerv and handed back as GLuint
// with the same bits.
unsigned AsGLuint(int32_t value) { return static_cast<unsigned>(value); }

// One texture unit's 2D texture and sampler, the way both the block and the subset read and
// write them; the unit is left active. The subset reads a sampler only where samplers exist:
// the query is an error before OpenGL 3.3, one the game could then read.
void ReadTextureUnit(int unit, int32_t& texture, int32_t& sampler, bool samplerAlways) {
  // Leaves this unit active; Capture and Restore deal with that through activeTexture, and the
  // subset through a kActiveTexture item.
  gl::stored::glActiveTexture()(GL_TEXTURE0 + static_cast<unsigned>(unit));
  gl::glGetIntegerv()(GL_TEXTURE_BINDING_2D, &texture);
  // With samplerAlways false, the sampler is queried only where the stored glBindSampler entry
  // exists, taken as the sign that samplers exist.
  if (samplerAlways || gl::stored::glBindSampler()) gl::glGetIntegerv()(GL_SAMPLER_BINDING, &sampler);
}

void WriteTextureUnit(int unit, int32_t texture, int32_t sampler) {
  gl::stored::glActiveTexture()(GL_TEXTURE0 + static_cast<unsigned>(unit));
  gl::glBindTexture()(GL_TEXTURE_2D, AsGLuint(texture));
  // Without glBindSampler the sampler value is ignored and only the texture goes back.
  if (auto bindSampler = gl::stored::glBindSampler()) bindSampler(AsGLuint(unit), AsGLuint(sampler));
}

// Function-local static, so the block exists only from the first GetGLStateBlock until
// FreeGLStateBlock resets it.
std::unique_ptr<GLStateBlock>& TheBlock() {
  static std::unique_ptr<GLStateBlock> block;
  return block;
}

}  // namespace

void GLStateBlock::Capture() {
  // Each accessor is fetched once and its function reused for all the queries below.
  auto getIntegerv = gl::glGetIntegerv();
  auto isEnabled = gl::glIsEnabled();
  auto getBooleanv = gl::glGetBooleanv();

  getIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
  getIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
  getIntegerv(GL_UNIFORM_BUFFER_BINDING, &uniformBuffer);
  getIntegerv(GL_CURRENT_PROGRAM, &program);
  // Read before the sweep over the units, which leaves the last unit active.
  getIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
  // Without glActiveTexture the per-unit arrays keep their previous values, which are zeros in a
  // new block.
  if (gl::stored::glActiveTexture()) {
    for (int i = 0; i < kTextureUnits; ++i) ReadTextureUnit(i, textures[i], samplers[i], true);
  }
  getIntegerv(GL_VIEWPORT, viewport);
  getIntegerv(GL_SCISSOR_BOX, scissorBox);
  // glIsEnabled's boolean is widened into an int32 field and goes back through SetEnabled.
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
  // Only the front value is kept; Restore sets it for both faces.
  polygonMode = polygonModes[0];
  getIntegerv(GL_FRONT_FACE, &frontFace);
  cullFace = isEnabled(GL_CULL_FACE);
  getIntegerv(GL_CULL_FACE_MODE, &cullFaceMode);
  getIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
  framebufferSrgb = isEnabled(GL_FRAMEBUFFER_SRGB);
  getBooleanv(GL_COLOR_WRITEMASK, colorWriteMask);
  // GL_DRAW_BUFFER0 + i names draw buffer i, so the eight queries fill drawBuffers in order.
  for (int i = 0; i < kDrawBuffers; ++i) getIntegerv(GL_DRAW_BUFFER0 + i, &drawBuffers[i]);
}

void GLStateBlock::Restore() const {
  // Functions from later versions come from the stored table and are skipped when null, so a
  // context without them has only the rest of its state put back.
  if (auto bindVertexArray = gl::stored::glBindVertexArray()) bindVertexArray(AsGLuint(vertexArray));
  if (auto bindBuffer = gl::stored::glBindBuffer()) {
    bindBuffer(GL_ARRAY_BUFFER, AsGLuint(arrayBuffer));
    bindBuffer(GL_UNIFORM_BUFFER, AsGLuint(uniformBuffer));
  }
  // Tested like the others: a context without it must not make the restore jump to null.
  if (auto useProgram = gl::stored::glUseProgram()) useProgram(AsGLuint(program));
  if (auto activeTextureFn = gl::stored::glActiveTexture()) {
    for (int i = 0; i < kTextureUnits; ++i) WriteTextureUnit(i, textures[i], samplers[i]);
    // The unit sweep above leaves the last unit active, so the saved active unit can only be set
    // after it.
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
  // The stencil reference is passed as the signed value it was read as; the function and mask go
  // back as GLuint.
  gl::glStencilFunc()(AsGLuint(stencilFunction), stencilReference, AsGLuint(stencilValueMask));
  gl::glStencilOp()(AsGLuint(stencilFail), AsGLuint(stencilDepthFail), AsGLuint(stencilDepthPass));
  gl::glStencilMask()(AsGLuint(stencilWriteMask));

  // Both faces get the front-face value that Capture kept.
  gl::glPolygonMode()(GL_FRONT_AND_BACK, AsGLuint(polygonMode));
  gl::glFrontFace()(AsGLuint(frontFace));
  SetEnabled(GL_CULL_FACE, cullFace);
  gl::glCullFace()(AsGLuint(cullFaceMode));

  // Only the draw binding was saved; it goes back to both targets.
  if (auto bindFramebuffer = gl::stored::glBindFramebuffer())
    bindFramebuffer(GL_FRAMEBUFFER, AsGLuint(drawFramebuffer));
  SetEnabled(GL_FRAMEBUFFER_SRGB, framebufferSrgb);
  gl::glColorMask()(colorWriteMask[0], colorWriteMask[1], colorWriteMask[2], colorWriteMask[3]);

  // A nonzero binding in any slot from 1 to 7 means several draw buffers were in use; {back left,
  // 0, 0, ...} takes the glDrawBuffer path, while a binding in slot 1 takes glDrawBuffers.
  bool severalDrawBuffers = false;
  for (int i = 1; i < kDrawBuffers; ++i) severalDrawBuffers = severalDrawBuffers || drawBuffers[i] != 0;
  if (severalDrawBuffers) {
    // When glDrawBuffers is missing, nothing is set for the draw buffers.
    if (auto drawBuffersFn = gl::stored::glDrawBuffers()) {
      unsigned buffers[kDrawBuffers];
      for (int i = 0; i < kDrawBuffers; ++i) buffers[i] = AsGLuint(drawBuffers[i]);
      drawBuffersFn(kDrawBuffers, buffers);
    }
  } else {
    gl::glDrawBuffer()(AsGLuint(drawBuffers[0]));
  }
}

void GLStateSubset::Save(Item item, unsigned parameter) {
  // A full subset drops the new item; the 24 already saved stay, and Restore still puts them back.
  if (count_ == kCapacity) {
    WriteLog("OpenGL state subset full: item %d not saved", static_cast<int>(item));
    return;
  }
  Entry& entry = entries_[count_++];
  // Values start zeroed, so a part left unread, such as the sampler where samplers do not exist,
  // is 0.
  entry = Entry{item, parameter, {}};
  int32_t* v = entry.values;
  auto get = gl::glGetIntegerv();
  switch (item) {
    case Item::kProgram: get(GL_CURRENT_PROGRAM, v); break;
    case Item::kVertexArray: get(GL_VERTEX_ARRAY_BINDING, v); break;
    case Item::kActiveTexture: get(GL_ACTIVE_TEXTURE, v); break;
    case Item::kTextureUnit:
      // Skipped without glActiveTexture; the entry still takes a place, and Restore's own check on
      // the same entry keeps its zeros from being applied.
      if (gl::stored::glActiveTexture()) ReadTextureUnit(static_cast<int>(parameter), v[0], v[1], false);
      break;
    case Item::kViewport: get(GL_VIEWPORT, v); break;
    // GL_POLYGON_MODE writes the front value into v[0] and the back value into v[1].
    case Item::kPolygonMode: get(GL_POLYGON_MODE, v); break;
    case Item::kColorMask: {
      uint8_t mask[4] = {};
      gl::glGetBooleanv()(GL_COLOR_WRITEMASK, mask);
      // Each boolean is widened into the entry's int32 values.
      for (int i = 0; i < 4; ++i) v[i] = mask[i];
      break;
    }
    case Item::kCapability:
    // Both kinds read the enable state the same way and differ only in Restore.
    case Item::kCapabilityIfOn: v[0] = gl::glIsEnabled()(parameter) != 0; break;
    case Item::kDrawFramebuffer: get(GL_DRAW_FRAMEBUFFER_BINDING, v); break;
    case Item::kReadFramebuffer: get(GL_READ_FRAMEBUFFER_BINDING, v); break;
    case Item::kDrawBuffer: get(GL_DRAW_BUFFER, v); break;
  }
}

bool GLStateSubset::WasOn(unsigned capability) const {
  // The first saved entry for the capability answers; a later save of the same capability is not
  // consulted.
  for (int i = 0; i < count_; ++i) {
    const Entry& entry = entries_[i];
    if ((entry.item == Item::kCapability || entry.item == Item::kCapabilityIfOn) && entry.parameter == capability)
      return entry.values[0] != 0;
  }
  return false;
}

void GLStateSubset::Restore() const {
  // Last saved first: with kActiveTexture saved before kTextureUnit 3, unit 3 is written first,
  // which makes it active, and the saved active unit is set after it.
  for (int i = count_ - 1; i >= 0; --i) {
    const Entry& entry = entries_[i];
    const int32_t* v = entry.values;
    switch (entry.item) {
      case Item::kProgram:
        if (auto useProgram = gl::stored::glUseProgram()) useProgram(AsGLuint(v[0]));
        break;
      case Item::kVertexArray:
        if (auto bindVertexArray = gl::stored::glBindVertexArray()) bindVertexArray(AsGLuint(v[0]));
        break;
      case Item::kActiveTexture:
        if (auto activeTexture = gl::stored::glActiveTexture()) activeTexture(AsGLuint(v[0]));
        break;
      case Item::kTextureUnit:
        if (gl::stored::glActiveTexture()) WriteTextureUnit(static_cast<int>(entry.parameter), v[0], v[1]);
        break;
      case Item::kViewport: gl::glViewport()(v[0], v[1], v[2], v[3]); break;
      // A zero back value counts as one mode for both faces: {GL_LINE, GL_LINE} and {GL_LINE, 0}
      // set GL_FRONT_AND_BACK, while {GL_FILL, GL_LINE} sets each face apart.
      case Item::kPolygonMode:
        // A core context holds one mode for both faces; only a compatibility one tells them apart.
        if (v[0] == v[1] || v[1] == 0) {
          gl::glPolygonMode()(GL_FRONT_AND_BACK, AsGLuint(v[0]));
        } else {
          gl::glPolygonMode()(GL_FRONT, AsGLuint(v[0]));
          gl::glPolygonMode()(GL_BACK, AsGLuint(v[1]));
        }
        break;
      case Item::kColorMask:
        gl::glColorMask()(static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]),
                          static_cast<uint8_t>(v[3]));
        break;
      case Item::kCapability: SetEnabled(entry.parameter, v[0]); break;
      case Item::kCapabilityIfOn:
        // A capability that was off when saved is left as the drawing made it.
        if (v[0]) gl::glEnable()(entry.parameter);
        break;
      case Item::kDrawFramebuffer:
        // Draw and read bindings go back to their own targets, where the whole block saves only
        // the draw binding.
        if (auto bindFramebuffer = gl::stored::glBindFramebuffer()) bindFramebuffer(GL_DRAW_FRAMEBUFFER, AsGLuint(v[0]));
        break;
      case Item::kReadFramebuffer:
        if (auto bindFramebuffer = gl::stored::glBindFramebuffer()) bindFramebuffer(GL_READ_FRAMEBUFFER, AsGLuint(v[0]));
        break;
      // Goes to whichever framebuffer is bound at this point of the reverse walk, which is the one
      // bound when it was saved if later entries changed the binding after it.
      case Item::kDrawBuffer: gl::glDrawBuffer()(AsGLuint(v[0])); break;
    }
  }
}

// The block is created zeroed on the first call; LoadExtensionsOnce runs before it, and returns at
// once when the first swap already ran the loader.
GLStateBlock& GetGLStateBlock() {
  std::unique_ptr<GLStateBlock>& block = TheBlock();
  if (block) return *block;
  LoadExtensionsOnce();
  WriteLog("Creating OpenGL State-block...\n");
  block = std::make_unique<GLStateBlock>();
  return *block;
}

bool HasGLStateBlock() { return TheBlock() != nullptr; }

// The next GetGLStateBlock logs again, creates a new zeroed block and calls LoadExtensionsOnce,
// which by then returns at once.
void FreeGLStateBlock() { TheBlock().reset(); }

}  // namespace sl
