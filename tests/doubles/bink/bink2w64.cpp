// Test double of the Bink 2 video library: the six entry points the library hooks, over a
// "video" that is only a frame counter. The handle's fourth 32-bit field is the current
// frame, as in the real library; BinkNextFrame advances it, BinkGoto sets it.
#include <windows.h>

#include <cstdint>
#include <cstdlib>

namespace {

struct Video {
  uint32_t width, height;
  uint32_t frames;
  uint32_t frameNum;  // byte offset 12
  uint32_t decoded;   // BinkDoFrame/BinkDoFrameAsync calls
};
static_assert(offsetof(Video, frameNum) == 12, "the frame field the hooks read");

constexpr uint32_t kFrames = 1000;

}  // namespace

extern "C" {

void* BinkOpen(const char* name, uint32_t flags) {
  (void)name;
  (void)flags;
  auto* video = static_cast<Video*>(std::calloc(1, sizeof(Video)));
  if (!video) return nullptr;
  video->width = 320;
  video->height = 240;
  video->frames = kFrames;
  video->frameNum = 1;  // Bink numbers frames from 1
  return video;
}

void BinkGoto(void* bink, uint32_t frame, int32_t flags) {
  (void)flags;
  auto* video = static_cast<Video*>(bink);
  if (!video || frame == 0 || frame > video->frames) return;
  video->frameNum = frame;
}

int32_t BinkDoFrame(void* bink) {
  auto* video = static_cast<Video*>(bink);
  if (!video) return -1;
  ++video->decoded;
  return 0;
}

// Reports 0 ("not started") so a test sees the hook's result of 1.
int32_t BinkDoFrameAsync(void* bink, uint32_t thread, uint32_t secondThread) {
  (void)thread;
  (void)secondThread;
  auto* video = static_cast<Video*>(bink);
  if (video) ++video->decoded;
  return 0;
}

void BinkNextFrame(void* bink) {
  auto* video = static_cast<Video*>(bink);
  if (!video) return;
  video->frameNum = video->frameNum >= video->frames ? 1 : video->frameNum + 1;
}

void BinkClose(void* bink) { std::free(bink); }

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
