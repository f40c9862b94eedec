// A video played with the Bink 2 library in the game's folder (the test double), the way a
// game plays its intro: decode, show the current frame, advance, once per rendered frame.
#pragma once

#include <windows.h>

#include <cstdint>

namespace sl::testgame {

class BinkVideo {
 public:
  BinkVideo();  // throws GameError when the library or a function is missing
  ~BinkVideo();
  BinkVideo(const BinkVideo&) = delete;
  BinkVideo& operator=(const BinkVideo&) = delete;

  // Decodes and shows the current video frame as a square of its own colour in the lower
  // left corner of the back buffer; returns the frame number shown.
  uint32_t Show();
  void Next();

 private:
  HMODULE module_ = nullptr;
  void* handle_ = nullptr;
  void* (*open_)(const char*, uint32_t) = nullptr;
  int32_t (*doFrame_)(void*) = nullptr;
  void (*nextFrame_)(void*) = nullptr;
  void (*close_)(void*) = nullptr;
};

// The square's colour for a video frame: red (20 * frame) mod 256, green 240, blue 16.
void VideoColour(uint32_t frame, float rgb[3]);

}  // namespace sl::testgame
