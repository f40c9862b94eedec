/*
 * Keeps a process-wide table of every depth image attached to a framebuffer and picks one of them
 * as the source the Depth3D passes sample. The Inspect functions briefly bind the attached object,
 * query its size, format, target and samples, and restore the game's binding. They then hand off
 * to the Take functions, which record and log the object and select it when PassesRules accepts
 * it. ReselectDepthSource repeats the choice over the whole table, and ApplyDepthSource sets the
 * editor's choice directly and pins it. All of these write the effect's Post3DStruct, which
 * EnsurePost3DStruct must create before it is dereferenced.
 */
#include "depth3d/depth_sources.h"

#include <iterator>

#include "depth3d/depth3d_effect.h"
#include "gl/gl_constants.h"
#include "gl_dispatch.h"
#include "settings/depth_formats.h"
#include "settings/log.h"
#include "settings/settings.h"

namespace sl {
namespace {

// Values of settings.DepthMapType: 1 refers to textures and 2 to renderbuffers in PassesRules.
constexpr int32_t kMapTexture = 1;
constexpr int32_t kMapRenderbuffer = 2;

struct Named {
  int32_t value;
  const char* name;
};

// Linear search that returns the first matching name, or null, in which case the caller logs the
// raw number.
const char* NameOf(const Named* table, size_t count, int32_t value) {
  for (size_t i = 0; i < count; ++i)
    if (table[i].value == value) return table[i].name;
  return nullptr;
}

}  // namespace

// Finds the entry by a linear search over names. Each accepted call takes the next stamp from
// seen_. For example, recording name 5 at 1920x1080 for the first time appends an entry with
// lastSeen 1 and returns true; the same call again sets lastSeen 2 and returns false; a later call
// at 1280x720 sets lastSeen 3 and returns true.
bool DepthCandidateTable::Record(uint32_t name, int32_t width, int32_t height, int32_t internalFormat,
                                 bool isRenderbuffer, uint32_t target, int32_t samples) {
  // A rejected call returns before touching seen_, so the order counter advances only for accepted
  // calls.
  if (name == 0 || width == 0 || height == 0 || internalFormat == 0) return false;
  for (auto& [key, candidate] : entries_) {
    if (key != name) continue;
    // The stamp is bumped before the size comparison, so an unchanged re-attachment still counts
    // as the latest for ReselectDepthSource.
    candidate.lastSeen = ++seen_;
    // The kind stays the first sighting's (a texture and a renderbuffer may share a name); a
    // texture made again under its name may have another target.
    if (candidate.isRenderbuffer == isRenderbuffer) {
      candidate.target = target;
      candidate.samples = samples;
    }
    // An unchanged size and format returns false, so the Take functions log an object only when it
    // is new or has changed.
    if (candidate.width == width && candidate.height == height && candidate.internalFormat == internalFormat)
      return false;
    candidate.width = width;
    candidate.height = height;
    candidate.internalFormat = internalFormat;
    return true;
  }
  entries_.push_back({name, DepthCandidate{width, height, internalFormat, isRenderbuffer, target, samples, ++seen_}});
  return true;
}

// The pointer stays valid only until the next Record appends an entry, since push_back may
// reallocate the vector.
const DepthCandidate* DepthCandidateTable::Find(uint32_t name) const {
  for (const auto& [key, candidate] : entries_)
    if (key == name) return &candidate;
  return nullptr;
}

// A function-local static, built on first use and shared by every caller; only Clear empties it.
DepthCandidateTable& DepthCandidates() {
  static DepthCandidateTable table;
  return table;
}

bool RecordDepthCandidate(uint32_t name, int32_t width, int32_t height, int32_t internalFormat,
                          bool isRenderbuffer, uint32_t target, int32_t samples) {
  return DepthCandidates().Record(name, width, height, internalFormat, isRenderbuffer, target, samples);
}

int32_t SizedDepthFormat(int32_t internalFormat) {
  if (internalFormat == static_cast<int32_t>(GL_DEPTH_COMPONENT)) return GL_DEPTH_COMPONENT24;
  if (internalFormat == static_cast<int32_t>(GL_DEPTH_STENCIL)) return GL_DEPTH24_STENCIL8;
  return internalFormat;
}

// Any renderbuffer passes whatever its target. Texture targets other than 2D and 2D multisample
// (cube-map faces, arrays) return false.
bool UsableDepthCandidate(const DepthCandidate& candidate) {
  if (candidate.isRenderbuffer) return true;
  // 0: recorded before the target was known; such an entry was always a 2D texture.
  return candidate.target == 0 || candidate.target == GL_TEXTURE_2D || candidate.target == GL_TEXTURE_2D_MULTISAMPLE;
}

void LogDepthFormat(int32_t internalFormat, int32_t width, int32_t height) {
  if (const char* name = DepthFormatName(internalFormat))
    WriteLog("DepthBufferInternalFormat: %s. W: %d, H: %d", name, width, height);
  else
    WriteLog("Unknown format: %d. W: %d, H: %d", internalFormat, width, height);
}

void LogDepthType(int32_t type) {
  static const Named kTypes[] = {
      {0x1400, "GL_BYTE"}, {0x1401, "GL_UNSIGNED_BYTE"}, {0x1402, "GL_SHORT"}, {0x1403, "GL_UNSIGNED_SHORT"},
      {0x1404, "GL_INT"},  {0x1405, "GL_UNSIGNED_INT"},  {0x1406, "GL_FLOAT"}, {0x1903, "GL_RED"},
      {0x1907, "GL_RGB"},  {0x1908, "GL_RGBA"},          {0x8814, "GL_RGBA32F"},
      {0x8C17, "GL_UNSIGNED_NORMALIZED"},
  };
  if (const char* name = NameOf(kTypes, std::size(kTypes), type))
    WriteLog("DepthBufferType: %s", name);
  else
    WriteLog("Unknown type: %d", type);
}

// With 3DPostEffect off, texture attachments are never queried or recorded. The renderbuffer check
// has no such setting.
bool IsInspectedTextureAttachment(uint32_t attachment, uint32_t texture, const WrapperSettings& settings) {
  return settings._3DPostEffect && (attachment == GL_DEPTH_ATTACHMENT || attachment == GL_DEPTH_STENCIL_ATTACHMENT) &&
         texture != 0;
}

bool IsInspectedRenderbufferAttachment(uint32_t attachment, uint32_t renderbuffer) {
  return (attachment == GL_DEPTH_ATTACHMENT || attachment == GL_DEPTH_STENCIL_ATTACHMENT) && renderbuffer != 0;
}

namespace {

// The selection rules of both kinds, but the "already chosen" one. DepthMapType lifts the size
// rule for its kind; DepthMapIndex then names the one object of that kind. The editor's pin
// stops automatic texture selection only.
bool PassesRules(const Post3DStruct& post, bool userPinned, uint32_t name, const DepthCandidate& c,
                 const WrapperSettings& settings) {
  const int32_t kind = c.isRenderbuffer ? kMapRenderbuffer : kMapTexture;
  // The size rule. With an expected size of 1920x1080, a 1280x720 texture is rejected unless
  // DepthMapType is 1, in which case textures of any size pass this step.
  if ((c.width != post.expectedWidth || c.height != post.expectedHeight) && settings.DepthMapType != kind)
    return false;
  // An expectedFormat of zero or below sets no format requirement.
  if (post.expectedFormat > 0 && c.internalFormat != post.expectedFormat) return false;
  // The pin rejects textures only, so renderbuffers can still be chosen automatically while it is
  // set.
  if (!c.isRenderbuffer && userPinned) return false;
  // With a nonzero DepthMapIndex, only that name passes for the matching kind. For example, with
  // DepthMapType 2 and DepthMapIndex 7, renderbuffer 8 fails while textures are still judged by
  // size.
  if (settings.DepthMapIndex != 0 && settings.DepthMapType == kind &&
      name != static_cast<uint32_t>(settings.DepthMapIndex))
    return false;
  return UsableDepthCandidate(c);
}

// Leaves selectedRenderbuffer as it was; sourceIsRenderbuffer alone decides which of the two names
// is the source. A target of 0 is treated as a 2D texture.
void ChooseTexture(Post3DStruct& post, uint32_t texture, const DepthCandidate& c) {
  post.selectedTexture = texture;
  post.selectedTextureFormat = c.internalFormat;
  post.selectedTextureTarget = c.target ? c.target : GL_TEXTURE_2D;
  post.sourceIsRenderbuffer = false;
  post.sourceIsWindow = false;
}

// Leaves selectedTexture and its target untouched, in the same way ChooseTexture keeps the
// renderbuffer.
void ChooseRenderbuffer(Post3DStruct& post, uint32_t renderbuffer, const DepthCandidate& c) {
  post.selectedRenderbuffer = renderbuffer;
  post.sourceIsRenderbuffer = true;
  post.selectedRenderbufferFormat = c.internalFormat;
  post.sourceIsWindow = false;
}

}  // namespace

void TakeDepthTexture(Post3DStruct& post, bool userPinned, uint32_t texture, const DepthObjectInfo& info,
                      const WrapperSettings& settings) {
  const int32_t w = info.width, h = info.height, format = info.internalFormat;
  // Logs only when the table changed, so a texture re-attached every frame is logged once.
  if (RecordDepthCandidate(texture, w, h, format, false, info.target, info.samples)) {
    LogDepthFormat(format, w, h);
    LogDepthType(info.depthType);
    WriteLog("texture ID: %d\n", static_cast<int>(texture));
  }
  // Built without lastSeen, which PassesRules does not read.
  const DepthCandidate c{w, h, format, false, info.target, info.samples};
  // The rules are not run again for the current source, so a selected texture that changed size
  // stays selected until ReselectDepthSource runs.
  if (texture == post.selectedTexture) {
    // Attached again, perhaps made again under the same name: the target may differ now.
    if (info.target) post.selectedTextureTarget = info.target;
    return;
  }
  if (!PassesRules(post, userPinned, texture, c, settings)) return;
  WriteLog("Found a depth texture with matching dimensions");
  WriteLog("Found matching depth texture");
  WriteLog("texture ID: %d\n", static_cast<int>(texture));
  ChooseTexture(post, texture, c);
}

// The target is always GL_RENDERBUFFER, and false is passed as the pin, so the editor's pin never
// blocks a renderbuffer here.
void TakeDepthRenderbuffer(Post3DStruct& post, uint32_t renderbuffer, const DepthObjectInfo& info,
                           const WrapperSettings& settings) {
  const int32_t w = info.width, h = info.height, format = info.internalFormat;
  if (RecordDepthCandidate(renderbuffer, w, h, format, true, GL_RENDERBUFFER, info.samples)) {
    WriteLog("Found a depth renderbuffer");
    LogDepthFormat(format, w, h);
    WriteLog("Renderbuffer ID: %d\n", static_cast<int>(renderbuffer));
  }
  const DepthCandidate c{w, h, format, true, GL_RENDERBUFFER, info.samples};
  // As for textures, the current renderbuffer is not re-judged here.
  if (renderbuffer == post.selectedRenderbuffer) return;
  if (!PassesRules(post, false, renderbuffer, c, settings)) return;
  WriteLog("Found matching depth renderbuffer");
  ChooseRenderbuffer(post, renderbuffer, c);
}

bool ReselectDepthSource(Post3DStruct& post, bool userPinned, const WrapperSettings& settings,
                         const std::function<bool(uint32_t, bool)>& exists) {
  const DepthCandidateTable& table = DepthCandidates();
  // The name of whichever kind is the active source; 0 when none has been chosen of that kind.
  const uint32_t current = post.sourceIsRenderbuffer ? post.selectedRenderbuffer : post.selectedTexture;
  if (current != 0 && exists(current, post.sourceIsRenderbuffer)) {
    const DepthCandidate* c = table.Find(current);
    // A pinned texture that still exists is kept even if it no longer passes the rules.
    if (!post.sourceIsRenderbuffer && userPinned) return false;
    // Because the table is keyed by name alone, a texture and a renderbuffer with the same name
    // share an entry, so the kind must match before the rules are applied.
    if (c && c->isRenderbuffer == post.sourceIsRenderbuffer && PassesRules(post, userPinned, current, *c, settings))
      return false;
  }
  // Points into the table's vector; it stays valid because nothing is recorded during the loop.
  const std::pair<uint32_t, DepthCandidate>* best = nullptr;
  for (const auto& entry : table.Entries()) {
    // Stamps are unique, so this keeps the entry with the largest lastSeen. For example, with
    // stamps 4, 9 and 6 in table order, entry 6 is skipped without any rule check. The cheap stamp
    // comparison comes first, then the rules, then exists, which may query OpenGL.
    if (best && entry.second.lastSeen < best->second.lastSeen) continue;
    if (!PassesRules(post, userPinned, entry.first, entry.second, settings)) continue;
    if (!exists(entry.first, entry.second.isRenderbuffer)) continue;
    best = &entry;
  }
  if (!best) {
    // Nothing else fits: a chosen object that is gone is let go, one that exists stays.
    if (current != 0 && !exists(current, post.sourceIsRenderbuffer)) {
      (post.sourceIsRenderbuffer ? post.selectedRenderbuffer : post.selectedTexture) = 0;
      return true;
    }
    return false;
  }
  if (best->second.isRenderbuffer) {
    WriteLog("Found matching depth renderbuffer");
    ChooseRenderbuffer(post, best->first, best->second);
  } else {
    WriteLog("Found matching depth texture");
    WriteLog("texture ID: %d\n", static_cast<int>(best->first));
    ChooseTexture(post, best->first, best->second);
  }
  return true;
}

// Skips the rules and the existence check entirely. A texture's target comes from the table when
// it is known there, and otherwise defaults to 2D.
void ApplyDepthSource(uint32_t name, int32_t internalFormat, bool isRenderbuffer) {
  Depth3DEffect& effect = GetDepth3DEffect();
  effect.EnsurePost3DStruct();
  Post3DStruct& post = *effect.post;
  if (isRenderbuffer) {
    post.selectedRenderbuffer = name;
    post.selectedRenderbufferFormat = internalFormat;
    post.sourceIsRenderbuffer = true;
  } else {
    post.selectedTexture = name;
    post.selectedTextureFormat = internalFormat;
    const DepthCandidate* c = DepthCandidates().Find(name);
    post.selectedTextureTarget = c && c->target ? c->target : GL_TEXTURE_2D;
    post.sourceIsRenderbuffer = false;
  }
  post.sourceIsWindow = false;
  // From now on, Take and Reselect stop choosing textures automatically, while renderbuffers can
  // still replace a pinned renderbuffer that fails the rules.
  effect.userPinned = true;
}

namespace {

// The target a texture is bound to for a query of `target` (a cube-map face is queried through
// its face, bound as the cube map), and that target's binding query; 0 for targets that hold
// no depth image.
struct TargetBinding {
  unsigned bind, binding;
};
// The six cube-map face enums are consecutive, so one range test maps every face to the cube map's
// binding. For example, GL_TEXTURE_CUBE_MAP_POSITIVE_X gives {GL_TEXTURE_CUBE_MAP,
// GL_TEXTURE_BINDING_CUBE_MAP}.
TargetBinding BindingOf(uint32_t target) {
  switch (target) {
    case GL_TEXTURE_2D: return {GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D};
    case GL_TEXTURE_RECTANGLE: return {GL_TEXTURE_RECTANGLE, GL_TEXTURE_BINDING_RECTANGLE};
    case GL_TEXTURE_2D_MULTISAMPLE: return {GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_BINDING_2D_MULTISAMPLE};
    case GL_TEXTURE_2D_ARRAY: return {GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BINDING_2D_ARRAY};
    case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
      return {GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY};
    case GL_TEXTURE_CUBE_MAP_ARRAY: return {GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_BINDING_CUBE_MAP_ARRAY};
    case GL_TEXTURE_1D: return {GL_TEXTURE_1D, GL_TEXTURE_BINDING_1D};
    case GL_TEXTURE_1D_ARRAY: return {GL_TEXTURE_1D_ARRAY, GL_TEXTURE_BINDING_1D_ARRAY};
    default:
      if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z)
        return {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BINDING_CUBE_MAP};
      // Every other target, including GL_TEXTURE_CUBE_MAP itself and 3D textures, gives {0, 0},
      // and InspectDepthTexture then skips the texture.
      return {0, 0};
  }
}

// The texture's own target (direct state access), or what the attachment tells: one face of a
// cube map, a layered attachment (0: not one depth image), else a 2D texture.
uint32_t AttachedTextureTarget(uint32_t texture, uint32_t framebufferTarget) {
  // Direct state access reports the texture's own target. For a whole cube map this is
  // GL_TEXTURE_CUBE_MAP, which BindingOf maps to 0.
  if (auto query = gl::glGetTextureParameteriv()) {
    int target = 0;
    query(texture, GL_TEXTURE_TARGET, &target);
    return static_cast<uint32_t>(target);
  }
  auto attachment = gl::glGetFramebufferAttachmentParameteriv();
  // When neither query is available, or the framebuffer target is unknown, the texture is assumed
  // to be 2D.
  if (!attachment || framebufferTarget == 0) return GL_TEXTURE_2D;
  // The depth attachment point answers for a packed depth/stencil attachment too.
  int layered = 0, face = 0;
  attachment(framebufferTarget, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_LAYERED, &layered);
  if (layered) return 0;
  // A nonzero answer is the face's own target enum, which BindingOf maps to the cube map.
  attachment(framebufferTarget, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE, &face);
  return face ? static_cast<uint32_t>(face) : GL_TEXTURE_2D;
}

}  // namespace

void InspectDepthTexture(uint32_t attachment, uint32_t texture, uint32_t textarget, uint32_t framebufferTarget) {
  const WrapperSettings& settings = CurrentSettings();
  if (!IsInspectedTextureAttachment(attachment, texture, settings)) return;
  Depth3DEffect& effect = GetDepth3DEffect();
  effect.EnsurePost3DStruct();
  // If any of these three functions is missing, the attachment is neither recorded nor selected.
  if (!gl::glBindTexture() || !gl::glGetTexLevelParameteriv() || !gl::glGetIntegerv()) return;
  DepthObjectInfo info;
  info.target = textarget ? textarget : AttachedTextureTarget(texture, framebufferTarget);
  const TargetBinding binding = BindingOf(info.target);
  if (binding.bind == 0) return;  // layered, 3D or unknown: no single depth image to use
  int bound = 0;
  gl::glGetIntegerv()(binding.binding, &bound);
  gl::glBindTexture()(binding.bind, texture);
  gl::glGetTexLevelParameteriv()(info.target, 0, GL_TEXTURE_WIDTH, &info.width);
  gl::glGetTexLevelParameteriv()(info.target, 0, GL_TEXTURE_HEIGHT, &info.height);
  gl::glGetTexLevelParameteriv()(info.target, 0, GL_TEXTURE_INTERNAL_FORMAT, &info.internalFormat);
  gl::glGetTexLevelParameteriv()(info.target, 0, GL_TEXTURE_DEPTH_TYPE, &info.depthType);
  // Samples are asked only for multisample targets; for all others the count stays 0.
  if (info.target == GL_TEXTURE_2D_MULTISAMPLE || info.target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY)
    gl::glGetTexLevelParameteriv()(info.target, 0, GL_TEXTURE_SAMPLES, &info.samples);
  gl::glBindTexture()(binding.bind, static_cast<unsigned>(bound));
  TakeDepthTexture(*effect.post, effect.userPinned, texture, info, settings);
}

void InspectDepthRenderbuffer(uint32_t attachment, uint32_t renderbuffer, bool ext) {
  if (!IsInspectedRenderbufferAttachment(attachment, renderbuffer)) return;
  Depth3DEffect& effect = GetDepth3DEffect();
  effect.EnsurePost3DStruct();
  // The binding and the queries both come from the same family (EXT or core), chosen by the
  // caller.
  auto bind = ext ? gl::glBindRenderbufferEXT() : gl::glBindRenderbuffer();
  auto query = ext ? gl::glGetRenderbufferParameterivEXT() : gl::glGetRenderbufferParameteriv();
  if (!bind || !query) return;
  DepthObjectInfo info;
  info.target = GL_RENDERBUFFER;
  // The game's binding is put back, or its next glRenderbufferStorage would resize the
  // inspected renderbuffer instead of its own.
  int bound = 0;
  if (gl::glGetIntegerv()) gl::glGetIntegerv()(GL_RENDERBUFFER_BINDING, &bound);
  bind(GL_RENDERBUFFER, renderbuffer);
  query(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &info.width);
  query(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &info.height);
  query(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &info.internalFormat);
  query(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &info.samples);
  bind(GL_RENDERBUFFER, static_cast<unsigned>(bound));
  TakeDepthRenderbuffer(*effect.post, renderbuffer, info, CurrentSettings());
}

}  // namespace sl
