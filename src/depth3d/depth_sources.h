#pragma once
// Depth source discovery: every depth image the game attaches to a framebuffer object (on the
// depth or the packed depth/stencil attachment point) is recorded with its size and format, and
// the most recent one of the expected size and format becomes the depth the Depth3D passes
// sample. The choice is made again from the table when the expected size changes or the chosen
// object is deleted. The rules here need no OpenGL: the attachment replacements query the
// object and hand the answers in.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace sl {

struct Post3DStruct;
struct WrapperSettings;

struct DepthCandidate {
  int32_t width = 0;
  int32_t height = 0;
  int32_t internalFormat = 0;
  bool isRenderbuffer = false;
  // GL_RENDERBUFFER, or the texture target the image was attached through (a cube-map face for
  // one face of a cube map); 0 when not known.
  uint32_t target = 0;
  int32_t samples = 0;
  uint64_t lastSeen = 0;  // order of the latest attachment of this name (larger: later)
};

// One entry per GL object name ever seen as a depth attachment (textures and renderbuffers
// share it, keyed by name alone), listed in the order of first sight. It only grows.
class DepthCandidateTable {
 public:
  // True when the table changed. Rejects a 0 name, size or format; an existing entry is
  // overwritten only when its size or format differ (isRenderbuffer is neither compared nor
  // updated).
  // Every accepted call, changed or not, makes the entry the most recently seen one.
  bool Record(uint32_t name, int32_t width, int32_t height, int32_t internalFormat, bool isRenderbuffer,
              uint32_t target = 0, int32_t samples = 0);
  const DepthCandidate* Find(uint32_t name) const;
  const std::vector<std::pair<uint32_t, DepthCandidate>>& Entries() const { return entries_; }
  void Clear() { entries_.clear(); }

 private:
  std::vector<std::pair<uint32_t, DepthCandidate>> entries_;
  uint64_t seen_ = 0;
};

// The process-wide table.
DepthCandidateTable& DepthCandidates();
bool RecordDepthCandidate(uint32_t name, int32_t width, int32_t height, int32_t internalFormat,
                          bool isRenderbuffer, uint32_t target = 0, int32_t samples = 0);

// What the driver reports for an attached depth image (depthType: GL_TEXTURE_DEPTH_TYPE, 0
// for renderbuffers).
struct DepthObjectInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t internalFormat = 0;
  int32_t depthType = 0;
  uint32_t target = 0;  // as in DepthCandidate
  int32_t samples = 0;
};

// The sized format an unsized one stands for (GL_DEPTH_COMPONENT: GL_DEPTH_COMPONENT24,
// GL_DEPTH_STENCIL: GL_DEPTH24_STENCIL8); sized formats unchanged. Storage and depth blits
// take sized formats only.
int32_t SizedDepthFormat(int32_t internalFormat);
// Whether the passes can use a candidate: a 2D texture is sampled as it is; a renderbuffer or
// a multisampled 2D texture is copied into one first. Cube-map faces and array layers (shadow
// maps) are listed but not used.
bool UsableDepthCandidate(const DepthCandidate& candidate);

// Whether an attachment is worth querying: a non-zero object on GL_DEPTH_ATTACHMENT or
// GL_DEPTH_STENCIL_ATTACHMENT; textures only while 3DPostEffect is on.
bool IsInspectedTextureAttachment(uint32_t attachment, uint32_t texture, const WrapperSettings& settings);
bool IsInspectedRenderbufferAttachment(uint32_t attachment, uint32_t renderbuffer);

// Record, log and select, with the answers of the driver already in `info`.
void TakeDepthTexture(Post3DStruct& post, bool userPinned, uint32_t texture, const DepthObjectInfo& info,
                      const WrapperSettings& settings);
void TakeDepthRenderbuffer(Post3DStruct& post, uint32_t renderbuffer, const DepthObjectInfo& info,
                           const WrapperSettings& settings);

// The source chosen again from the table, when the expected size changed or the chosen object
// is gone: the most recently attached candidate that passes the selection rules and still
// exists (`exists(name, isRenderbuffer)`). A chosen source that still passes (or that the user
// pinned and still exists) stays. True when the selection changed.
bool ReselectDepthSource(Post3DStruct& post, bool userPinned, const WrapperSettings& settings,
                         const std::function<bool(uint32_t, bool)>& exists);

// The depth editor's choice: becomes the source and stops automatic texture selection.
void ApplyDepthSource(uint32_t name, int32_t internalFormat, bool isRenderbuffer);

// Log texts of an internal format (with the size) and of a GL_TEXTURE_DEPTH_TYPE value.
void LogDepthFormat(int32_t internalFormat, int32_t width, int32_t height);
void LogDepthType(int32_t type);

// The replacements' second half: checks, queries the driver, then the Take functions above.
// The real attachment has already been made. Only the binding the query needs is touched, and
// put back; the object is inspected through its own target, so no GL error is left behind.
// `textarget`: the attachment's texture target (glFramebufferTexture2D), 0 when the call has
// none: then the texture's own target is asked for (or, without direct state access, the
// attachment of `framebufferTarget`: a layered one is not a single depth image).
void InspectDepthTexture(uint32_t attachment, uint32_t texture, uint32_t textarget = 0,
                         uint32_t framebufferTarget = 0);
// `ext`: the EXT entry points' renderbuffer functions are used for the queries.
void InspectDepthRenderbuffer(uint32_t attachment, uint32_t renderbuffer, bool ext);

}  // namespace sl
