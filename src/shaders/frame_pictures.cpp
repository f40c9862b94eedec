/*
 * Turns GL state into PNG files in an analysis folder: render targets with colour and depth, the
 * colour after a draw, and bound textures. Each reader opens a PackScope, binds the read
 * framebuffer and read buffer it needs, reads with glReadPixels or glGetTexImage, and hands the
 * pixels to EncodeAndWrite, which returns the relative path or "" when encoding gives nothing.
 * PackScope's destructor puts back the read bindings and pack state, so the readers rebind freely.
 * Multisampled framebuffer objects and unlisted texture formats are skipped.
 */
#include "shaders/frame_pictures.h"

#include <cstdio>
#include <vector>

#include "gl/gl_constants.h"
#include "gl_dispatch.h"
#include "settings/paths.h"

namespace sl {
namespace {

// Pixel transfers into the library's memory: no pack buffer, tight rows; put back after.
class PackScope {
 public:
  // The pack buffer is unbound so the read pointer is client memory and not an offset into a
  // buffer. Alignment 1 and zero row length and skips make rows tight, so width*height*4 bytes (or
  // width*height floats) are exactly what a read writes.
  PackScope() {
    readFramebuffer_ = HasFramebuffers() ? GetInteger(GL_READ_FRAMEBUFFER_BINDING) : 0;
    readBuffer_ = GetInteger(GL_READ_BUFFER);
    if (gl::glBindBuffer()) {
      packBuffer_ = GetInteger(GL_PIXEL_PACK_BUFFER_BINDING);
      if (packBuffer_) gl::glBindBuffer()(GL_PIXEL_PACK_BUFFER, 0);
    }
    for (int i = 0; i < 4; ++i) {
      pack_[i] = GetInteger(kPackNames[i]);
      gl::glPixelStorei()(kPackNames[i], i == 0 ? 1 : 0);
    }
  }
  // The pack buffer is bound again only if one was bound; the read framebuffer only when
  // framebuffer entry points exist.
  ~PackScope() {
    for (int i = 0; i < 4; ++i) gl::glPixelStorei()(kPackNames[i], pack_[i]);
    if (packBuffer_) gl::glBindBuffer()(GL_PIXEL_PACK_BUFFER, packBuffer_);
    if (HasFramebuffers()) gl::glBindFramebuffer()(GL_READ_FRAMEBUFFER, readFramebuffer_);
    gl::glReadBuffer()(static_cast<unsigned>(readBuffer_));
  }
  PackScope(const PackScope&) = delete;
  PackScope& operator=(const PackScope&) = delete;

 private:
  static constexpr unsigned kPackNames[4] = {GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS,
                                             GL_PACK_SKIP_PIXELS};
  int readFramebuffer_ = 0, readBuffer_ = 0, packBuffer_ = 0;
  int pack_[4] = {};
};

bool IsDepthFormat(int format) {
  switch (format) {
    case GL_DEPTH_COMPONENT: case GL_DEPTH_COMPONENT16: case GL_DEPTH_COMPONENT24: case GL_DEPTH_COMPONENT32:
    case GL_DEPTH_COMPONENT32F: case GL_DEPTH24_STENCIL8: case GL_DEPTH32F_STENCIL8:
      return true;
    default:
      return false;
  }
}

// Colour formats a read as 8-bit RGBA accepts (integer textures refuse it).
bool IsReadableColourFormat(int format) {
  switch (format) {
    case 3: case 4: case GL_RGB: case GL_RGBA: case GL_RGB8: case GL_RGBA8: case GL_SRGB8: case GL_SRGB8_ALPHA8:
    case GL_RGBA16F: case GL_RGBA32F: case GL_RGB16F: case GL_RGB32F: case GL_R8: case GL_RG8: case GL_R16F:
    case GL_RG16F: case GL_R32F: case GL_RG32F: case GL_R11F_G11F_B10F: case GL_RGB10_A2: case GL_RGB5_A1:
    case GL_RGBA4: case GL_RGB565:
      return true;
    default:
      return false;
  }
}

// bytes grows only when a PNG was made. A failed file write still returns the path;
// AnalysisFolder::Write counts the failure.
std::string EncodeAndWrite(AnalysisFolder& folder, const std::string& relative, int width, int height, int channels,
                           const std::vector<uint8_t>& pixels, uint64_t* bytes = nullptr) {
  const std::vector<uint8_t> png = EncodePng(width, height, channels, pixels.data());
  if (png.empty()) return "";
  folder.Write(relative, png.data(), png.size());
  if (bytes) *bytes += png.size();
  return relative;
}

// Reads from the origin of the current read buffer as 8-bit RGBA, 4 bytes per pixel.
std::string ReadColour(AnalysisFolder& folder, const std::string& relative, int width, int height,
                       uint64_t* bytes = nullptr) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  gl::glReadPixels()(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return EncodeAndWrite(folder, relative, width, height, 4, pixels, bytes);
}

// Reads floats and passes them with the target's depthNear and depthFar fields to DepthToGrey,
// writing one grey channel.
std::string ReadDepth(AnalysisFolder& folder, const std::string& relative, int width, int height,
                      AnalysedTarget& target) {
  std::vector<float> depth(static_cast<size_t>(width) * height);
  gl::glReadPixels()(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
  return EncodeAndWrite(folder, relative, width, height, 1, DepthToGrey(depth, target.depthNear, target.depthFar));
}

// The size of a renderbuffer attachment. A texture's is not asked: binding it to a target it
// does not have (a multisampled, cube-map or array texture) would be an error in the game's
// state, so the caller takes the size of the draws' viewport instead.
bool RenderbufferSize(const AnalysedAttachment& a, int& width, int& height) {
  if (a.type != GL_RENDERBUFFER || !gl::glBindRenderbuffer() || !gl::glGetRenderbufferParameteriv()) return false;
  const int bound = GetInteger(GL_RENDERBUFFER_BINDING);
  gl::glBindRenderbuffer()(GL_RENDERBUFFER, a.name);
  gl::glGetRenderbufferParameteriv()(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
  gl::glGetRenderbufferParameteriv()(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
  gl::glBindRenderbuffer()(GL_RENDERBUFFER, static_cast<unsigned>(bound));
  // width and height are written even when false is returned, so a zero-sized renderbuffer leaves
  // zeros behind.
  return width > 0 && height > 0;
}

// A multisampled framebuffer object cannot be read with glReadPixels (an error): asked while it
// is the draw framebuffer, whose samples glGetIntegerv reports.
bool Multisampled(uint32_t framebuffer) {
  const int drawn = GetInteger(GL_DRAW_FRAMEBUFFER_BINDING);
  if (static_cast<uint32_t>(drawn) != framebuffer) gl::glBindFramebuffer()(GL_DRAW_FRAMEBUFFER, framebuffer);
  const int sampleBuffers = GetInteger(GL_SAMPLE_BUFFERS);
  if (static_cast<uint32_t>(drawn) != framebuffer)
    gl::glBindFramebuffer()(GL_DRAW_FRAMEBUFFER, static_cast<unsigned>(drawn));
  return sampleBuffers > 0;
}

// Eye 1 with framebuffer 5 gives "targets/eye1-framebuffer5"; eye 2 with the window gives
// "targets/eye2-window".
std::string TargetName(int eye, uint32_t framebuffer) {
  return "targets/eye" + std::to_string(eye) + "-" +
         (framebuffer ? "framebuffer" + std::to_string(framebuffer) : std::string("window"));
}

}  // namespace

// An fclose error also counts as failure; only the first failed path is kept, while failures
// counts all of them.
void AnalysisFolder::Write(const std::string& relative, const void* data, size_t size) {
  const std::string file = path + "/" + relative;
  std::FILE* out = OpenFile(file, "wb");
  bool good = out && std::fwrite(data, 1, size, out) == size;
  if (out) good = std::fclose(out) == 0 && good;
  if (!good && failures++ == 0) firstFailure = file;
}

// 0 when the query writes nothing.
int GetInteger(unsigned name) {
  int value = 0;
  gl::glGetIntegerv()(name, &value);
  return value;
}

// The presence of the glBindFramebuffer entry point decides this.
bool HasFramebuffers() { return gl::glBindFramebuffer() != nullptr; }

// Without the query entry point the type stays 0; the name is asked only for texture and
// renderbuffer attachments.
AnalysedAttachment AttachmentOf(unsigned target, unsigned attachment) {
  AnalysedAttachment a;
  auto get = gl::glGetFramebufferAttachmentParameteriv();
  if (!get) return a;
  int type = 0, name = 0;
  get(target, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
  a.type = static_cast<uint32_t>(type);
  if (type == GL_TEXTURE || type == GL_RENDERBUFFER) {
    get(target, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    a.name = static_cast<uint32_t>(name);
  }
  return a;
}

// For the window the back buffer is read, with depth when the window reports depth bits. For a
// framebuffer object the size comes from a colour renderbuffer, else a depth renderbuffer, else
// the caller's viewport size; one with neither attachment gets width 0 and false. True means the
// pictures were attempted; an encoding failure leaves a name empty.
bool TakeTargetPictures(AnalysisFolder& folder, int width, int height, AnalysedTarget& target) {
  if (target.framebuffer != 0 && Multisampled(target.framebuffer)) return false;
  PackScope pack;
  bool depth = false;
  if (target.framebuffer == 0) {
    if (HasFramebuffers()) gl::glBindFramebuffer()(GL_READ_FRAMEBUFFER, 0);
    gl::glReadBuffer()(GL_BACK);
    if (auto get = gl::glGetFramebufferAttachmentParameteriv()) {
      int bits = 0;
      get(GL_READ_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &bits);
      depth = bits > 0;
    }
  } else {
    gl::glBindFramebuffer()(GL_READ_FRAMEBUFFER, target.framebuffer);
    const AnalysedAttachment colour = AttachmentOf(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
    const AnalysedAttachment depthAttachment = AttachmentOf(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT);
    if (!RenderbufferSize(colour, width, height)) RenderbufferSize(depthAttachment, width, height);
    if (colour.type != GL_NONE) gl::glReadBuffer()(GL_COLOR_ATTACHMENT0);
    depth = depthAttachment.type != GL_NONE;
    if (colour.type == GL_NONE && !depth) width = 0;
  }
  if (width <= 0 || height <= 0) return false;
  target.width = width;
  target.height = height;
  const std::string name = TargetName(target.eye, target.framebuffer);
  target.color = ReadColour(folder, name + "-color.png", width, height);
  if (depth) target.depth = ReadDepth(folder, name + "-depth.png", width, height, target);
  return true;
}

std::string TakeDrawPicture(AnalysisFolder& folder, const AnalysedDraw& d, int windowWidth, int windowHeight,
                            uint64_t& bytes) {
  // "" for a framebuffer object with no colour attachment or with samples.
  if (d.framebuffer != 0 && (d.color.type == GL_NONE || Multisampled(d.framebuffer))) return "";
  PackScope pack;
  int width = d.viewport[0] + d.viewport[2], height = d.viewport[1] + d.viewport[3];
  if (d.framebuffer == 0) {
    if (HasFramebuffers()) gl::glBindFramebuffer()(GL_READ_FRAMEBUFFER, 0);
    gl::glReadBuffer()(GL_BACK);
    // The window picture uses the render size when both sides are positive, not the viewport.
    if (windowWidth > 0 && windowHeight > 0) width = windowWidth, height = windowHeight;
  } else {
    gl::glBindFramebuffer()(GL_READ_FRAMEBUFFER, d.framebuffer);
    gl::glReadBuffer()(GL_COLOR_ATTACHMENT0);
    RenderbufferSize(d.color, width, height);
  }
  if (width <= 0 || height <= 0) return "";
  char name[48];
  // Draw 7 gives "draws/draw0007.png".
  std::snprintf(name, sizeof name, "draws/draw%04d.png", d.index);
  return ReadColour(folder, name, width, height, &bytes);
}

// Reads the texture bound to GL_TEXTURE_2D on the active unit, which Textures has just made
// active. Depth formats become grey pictures; colour formats not listed give "" without a read.
std::string TakeTexturePicture(AnalysisFolder& folder, const AnalysedTexture& t) {
  if (t.width <= 0 || t.height <= 0) return "";
  PackScope pack;
  const std::string name = "textures/texture" + std::to_string(t.name) + ".png";
  if (IsDepthFormat(static_cast<int>(t.format))) {
    std::vector<float> depth(static_cast<size_t>(t.width) * t.height);
    gl::glGetTexImage()(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    float nearest = 0, farthest = 0;
    return EncodeAndWrite(folder, name, t.width, t.height, 1, DepthToGrey(depth, nearest, farthest));
  }
  if (!IsReadableColourFormat(static_cast<int>(t.format))) return "";
  std::vector<uint8_t> pixels(static_cast<size_t>(t.width) * t.height * 4);
  gl::glGetTexImage()(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return EncodeAndWrite(folder, name, t.width, t.height, 4, pixels);
}

}  // namespace sl
