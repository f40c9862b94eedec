#pragma once
// Depth source discovery: every depth image the game attaches to a framebuffer object is
// recorded with its size and format, and the most recent one of the expected size and format
// becomes the depth the Depth3D passes sample. The rules here need no OpenGL: the attachment
// replacements query the object and hand the answers in.

#include <cstdint>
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
};

// One entry per GL object name ever seen as a depth attachment (textures and renderbuffers
// share it, keyed by name alone), listed in the order of first sight. It only grows.
class DepthCandidateTable {
 public:
  // True when the table changed. Rejects a 0 name, size or format; an existing entry is
  // overwritten only when its size or format differ (isRenderbuffer is neither compared nor
  // updated).
  bool Record(uint32_t name, int32_t width, int32_t height, int32_t internalFormat, bool isRenderbuffer);
  const DepthCandidate* Find(uint32_t name) const;
  const std::vector<std::pair<uint32_t, DepthCandidate>>& Entries() const { return entries_; }
  void Clear() { entries_.clear(); }

 private:
  std::vector<std::pair<uint32_t, DepthCandidate>> entries_;
};

// The process-wide table.
DepthCandidateTable& DepthCandidates();
bool RecordDepthCandidate(uint32_t name, int32_t width, int32_t height, int32_t internalFormat,
                          bool isRenderbuffer);

// What the driver reports for an attached depth image (depthType: GL_TEXTURE_DEPTH_TYPE, 0
// for renderbuffers).
struct DepthObjectInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t internalFormat = 0;
  int32_t depthType = 0;
};

// Whether an attachment is worth querying: a non-zero object on GL_DEPTH_ATTACHMENT (a
// depth/stencil attachment point is not inspected); textures only while 3DPostEffect is on.
bool IsInspectedTextureAttachment(uint32_t attachment, uint32_t texture, const WrapperSettings& settings);
bool IsInspectedRenderbufferAttachment(uint32_t attachment, uint32_t renderbuffer);

// Record, log and select, with the answers of the driver already in `info`.
void TakeDepthTexture(Post3DStruct& post, bool userPinned, uint32_t texture, const DepthObjectInfo& info,
                      const WrapperSettings& settings);
void TakeDepthRenderbuffer(Post3DStruct& post, uint32_t renderbuffer, const DepthObjectInfo& info,
                           const WrapperSettings& settings);

// The depth editor's choice: becomes the source and stops automatic texture selection.
void ApplyDepthSource(uint32_t name, int32_t internalFormat, bool isRenderbuffer);

// Log texts of an internal format (with the size) and of a GL_TEXTURE_DEPTH_TYPE value.
void LogDepthFormat(int32_t internalFormat, int32_t width, int32_t height);
void LogDepthType(int32_t type);

// The replacements' second half: checks, queries the driver around a state capture, then the
// Take functions above. The real attachment has already been made.
void InspectDepthTexture(uint32_t attachment, uint32_t texture);
// `ext`: the EXT entry points' renderbuffer functions are used for the queries.
void InspectDepthRenderbuffer(uint32_t attachment, uint32_t renderbuffer, bool ext);

}  // namespace sl
