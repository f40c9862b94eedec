#pragma once
// The frame analysis's reads: render targets and textures through the OpenGL dispatch into
// the library's memory, written as PNG into the analysis folder. Each read puts back the
// pixel-transfer state it changes (read framebuffer and buffer, pack buffer, pack parameters).

#include <cstddef>
#include <cstdint>
#include <string>

#include "shaders/frame_report.h"

namespace sl {

// The analysis folder: files written into it, and the first that could not be.
struct AnalysisFolder {
  std::string path;
  int failures = 0;
  std::string firstFailure;
  void Write(const std::string& relative, const void* data, size_t size);
  void Write(const std::string& relative, const std::string& text) { Write(relative, text.data(), text.size()); }
};

int GetInteger(unsigned name);
// Framebuffer objects can be bound (OpenGL 3 or ARB_framebuffer_object).
bool HasFramebuffers();
AnalysedAttachment AttachmentOf(unsigned target, unsigned attachment);

// Colour and depth of `target.framebuffer` now, as targets/eye<N>-<window|framebufferN>-color.png
// and -depth.png. The size is `width` x `height` (the window's, or the extent of the draws'
// viewport) unless a renderbuffer attachment tells it; false for a target without a size or
// a multisampled one, which cannot be read.
bool TakeTargetPictures(AnalysisFolder& folder, int width, int height, AnalysedTarget& target);
// The colour of the draw's target as draws/draw<NNNN>.png ("" when it has none); the PNG's
// size is added to `bytes`.
std::string TakeDrawPicture(AnalysisFolder& folder, const AnalysedDraw& draw, int windowWidth, int windowHeight,
                            uint64_t& bytes);
// Level 0 of the 2D texture bound on the active unit as textures/texture<name>.png; "" for a
// format that cannot be read as 8-bit colour or as depth.
std::string TakeTexturePicture(AnalysisFolder& folder, const AnalysedTexture& texture);

}  // namespace sl
