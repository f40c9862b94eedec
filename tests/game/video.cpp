/*
 * Plays a video through a library loaded at run time and shows each frame as a small coloured
 * square. The constructor loads the library, resolves four entry points and opens a file. Show
 * decodes the current frame, reads the frame number from the handle's memory and clears a 48x48
 * scissor box near the lower-left corner in a colour derived from that number; Next advances to
 * the following frame.
 */
#include "video.h"

#include <GL/gl.h>

#include <cstring>

#include "game_error.h"

namespace sl::testgame {
namespace {

template <typename Fn>
void Resolve(HMODULE module, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  // The constructor throws on the first missing entry point, so an object never holds a mix of
  // resolved and missing functions.
  if (!out) throw GameError(kExitMissingFunction, std::string(name) + " not found in bink2w64.dll");
}

constexpr int kSquareSize = 48;
constexpr int kSquareOffset = 16;

}  // namespace

void VideoColour(uint32_t frame, float rgb[3]) {
  // Red steps by 20/255 per frame and wraps: frame 13 gives 260 % 256 = 4.
  rgb[0] = static_cast<float>((20 * frame) % 256) / 255.0f;
  rgb[1] = 240.0f / 255.0f;
  rgb[2] = 16.0f / 255.0f;
}

BinkVideo::BinkVideo() {
  module_ = LoadLibraryA("bink2w64.dll");
  if (!module_) throw GameError(kExitMissingFunction, "bink2w64.dll not found");
  Resolve(module_, "BinkOpen", open_);
  Resolve(module_, "BinkDoFrame", doFrame_);
  Resolve(module_, "BinkNextFrame", nextFrame_);
  Resolve(module_, "BinkClose", close_);
  handle_ = open_("intro.bk2", 0);
  if (!handle_) throw GameError(kExitMissingFunction, "BinkOpen failed");
}

BinkVideo::~BinkVideo() {
  if (handle_) close_(handle_);
  if (module_) FreeLibrary(module_);
}

uint32_t BinkVideo::Show() {
  doFrame_(handle_);
  uint32_t frame = 0;
  // The four bytes at offset 12 of the handle's memory are the frame number; memcpy avoids an
  // unaligned read.
  std::memcpy(&frame, static_cast<const char*>(handle_) + 12, sizeof frame);
  float rgb[3];
  VideoColour(frame, rgb);
  GLfloat saved[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, saved);
  glEnable(GL_SCISSOR_TEST);
  glScissor(kSquareOffset, kSquareOffset, kSquareSize, kSquareSize);
  glClearColor(rgb[0], rgb[1], rgb[2], 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  // The saved clear colour is restored, so the caller's next glClear is not affected.
  glClearColor(saved[0], saved[1], saved[2], saved[3]);
  return frame;
}

void BinkVideo::Next() { nextFrame_(handle_); }

}  // namespace sl::testgame
