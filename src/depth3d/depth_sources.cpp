#include "depth3d/depth_sources.h"

#include <iterator>

#include "depth3d/depth3d_effect.h"
#include "gl/gl_constants.h"
#include "gl/state_block.h"
#include "gl_dispatch.h"
#include "settings/depth_formats.h"
#include "settings/log.h"
#include "settings/settings.h"

namespace sl {
namespace {


constexpr int32_t kMapTexture = 1;
constexpr int32_t kMapRenderbuffer = 2;

struct Named {
  int32_t value;
  const char* name;
};

const char* NameOf(const Named* table, size_t count, int32_t value) {
  for (size_t i = 0; i < count; ++i)
    if (table[i].value == value) return table[i].name;
  return nullptr;
}

}  // namespace

bool DepthCandidateTable::Record(uint32_t name, int32_t width, int32_t height, int32_t internalFormat,
                                 bool isRenderbuffer) {
  if (name == 0 || width == 0 || height == 0 || internalFormat == 0) return false;
  for (auto& [key, candidate] : entries_) {
    if (key != name) continue;
    if (candidate.width == width && candidate.height == height && candidate.internalFormat == internalFormat)
      return false;
    candidate.width = width;
    candidate.height = height;
    candidate.internalFormat = internalFormat;
    return true;
  }
  entries_.push_back({name, DepthCandidate{width, height, internalFormat, isRenderbuffer}});
  return true;
}

const DepthCandidate* DepthCandidateTable::Find(uint32_t name) const {
  for (const auto& [key, candidate] : entries_)
    if (key == name) return &candidate;
  return nullptr;
}

DepthCandidateTable& DepthCandidates() {
  static DepthCandidateTable table;
  return table;
}

bool RecordDepthCandidate(uint32_t name, int32_t width, int32_t height, int32_t internalFormat,
                          bool isRenderbuffer) {
  return DepthCandidates().Record(name, width, height, internalFormat, isRenderbuffer);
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

bool IsInspectedTextureAttachment(uint32_t attachment, uint32_t texture, const WrapperSettings& settings) {
  return settings._3DPostEffect && attachment == GL_DEPTH_ATTACHMENT && texture != 0;
}

bool IsInspectedRenderbufferAttachment(uint32_t attachment, uint32_t renderbuffer) {
  return attachment == GL_DEPTH_ATTACHMENT && renderbuffer != 0;
}

void TakeDepthTexture(Post3DStruct& post, bool userPinned, uint32_t texture, const DepthObjectInfo& info,
                      const WrapperSettings& settings) {
  const int32_t w = info.width, h = info.height, format = info.internalFormat;
  if (RecordDepthCandidate(texture, w, h, format, false)) {
    LogDepthFormat(format, w, h);
    LogDepthType(info.depthType);
    WriteLog("texture ID: %d\n", static_cast<int>(texture));
  }
  // DepthMapType Texture lifts the size rule for textures; DepthMapIndex then names the one.
  if ((w != post.expectedWidth || h != post.expectedHeight) && settings.DepthMapType != kMapTexture) return;
  if (post.expectedFormat != 0 && format != post.expectedFormat) return;
  if (texture == post.selectedTexture) return;
  if (userPinned) return;
  if (settings.DepthMapIndex != 0 && settings.DepthMapType == kMapTexture &&
      texture != static_cast<uint32_t>(settings.DepthMapIndex))
    return;
  WriteLog("Found a depth texture with matching dimensions");
  WriteLog("Found matching depth texture");
  WriteLog("texture ID: %d\n", static_cast<int>(texture));
  post.selectedTexture = texture;
  post.selectedTextureFormat = format;
  post.sourceIsRenderbuffer = false;
}

// No pin rule here: the editor's choice stops automatic texture selection only.
void TakeDepthRenderbuffer(Post3DStruct& post, uint32_t renderbuffer, const DepthObjectInfo& info,
                           const WrapperSettings& settings) {
  const int32_t w = info.width, h = info.height, format = info.internalFormat;
  if (RecordDepthCandidate(renderbuffer, w, h, format, true)) {
    WriteLog("Found a depth renderbuffer");
    LogDepthFormat(format, w, h);
    WriteLog("Renderbuffer ID: %d\n", static_cast<int>(renderbuffer));
  }
  if ((w != post.expectedWidth || h != post.expectedHeight) && settings.DepthMapType != kMapRenderbuffer) return;
  if (post.expectedFormat > 0 && format != post.expectedFormat) return;
  if (renderbuffer == post.selectedRenderbuffer) return;
  if (settings.DepthMapIndex != 0 && settings.DepthMapType == kMapRenderbuffer &&
      renderbuffer != static_cast<uint32_t>(settings.DepthMapIndex))
    return;
  WriteLog("Found matching depth renderbuffer");
  post.selectedRenderbuffer = renderbuffer;
  post.sourceIsRenderbuffer = true;
  post.selectedRenderbufferFormat = format;
}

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
    post.sourceIsRenderbuffer = false;
  }
  effect.userPinned = true;
}

void InspectDepthTexture(uint32_t attachment, uint32_t texture) {
  const WrapperSettings& settings = CurrentSettings();
  if (!IsInspectedTextureAttachment(attachment, texture, settings)) return;
  Depth3DEffect& effect = GetDepth3DEffect();
  effect.EnsurePost3DStruct();
  if (!gl::glBindTexture() || !gl::glGetTexLevelParameteriv()) return;
  DepthObjectInfo info;
  GLStateBlock& block = GetGLStateBlock();
  block.Capture();
  gl::glBindTexture()(GL_TEXTURE_2D, texture);
  gl::glGetTexLevelParameteriv()(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &info.width);
  gl::glGetTexLevelParameteriv()(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &info.height);
  gl::glGetTexLevelParameteriv()(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &info.internalFormat);
  gl::glGetTexLevelParameteriv()(GL_TEXTURE_2D, 0, GL_TEXTURE_DEPTH_TYPE, &info.depthType);
  block.Restore();
  TakeDepthTexture(*effect.post, effect.userPinned, texture, info, settings);
}

void InspectDepthRenderbuffer(uint32_t attachment, uint32_t renderbuffer, bool ext) {
  if (!IsInspectedRenderbufferAttachment(attachment, renderbuffer)) return;
  Depth3DEffect& effect = GetDepth3DEffect();
  effect.EnsurePost3DStruct();
  auto bind = ext ? gl::glBindRenderbufferEXT() : gl::glBindRenderbuffer();
  auto query = ext ? gl::glGetRenderbufferParameterivEXT() : gl::glGetRenderbufferParameteriv();
  if (!bind || !query) return;
  DepthObjectInfo info;
  GLStateBlock& block = GetGLStateBlock();
  block.Capture();
  // The block does not hold the renderbuffer binding: the game's own is put back here, or its
  // next glRenderbufferStorage would resize the inspected renderbuffer instead of its own.
  int bound = 0;
  if (gl::glGetIntegerv()) gl::glGetIntegerv()(GL_RENDERBUFFER_BINDING, &bound);
  bind(GL_RENDERBUFFER, renderbuffer);
  query(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &info.width);
  query(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &info.height);
  query(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &info.internalFormat);
  bind(GL_RENDERBUFFER, static_cast<unsigned>(bound));
  block.Restore();
  TakeDepthRenderbuffer(*effect.post, renderbuffer, info, CurrentSettings());
}

}  // namespace sl
