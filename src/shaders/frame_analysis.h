#pragma once
// Fixer tools around the draw calls (developer mode): the frame analysis, which records every
// draw of the next stereo pair with its shaders, state and render targets into
// FrameAnalysis-<date>-<time>/ next to the executable; and the highlight, which draws the
// hunted program in flashing magenta in both eyes.
//
// The draw exports test one flag (DrawWatched) and go their usual way while it is off; the
// flag changes only at a swap of the stereo window, on the rendering thread. Requests come
// from the key thread and the overlay and are taken at the next such swap.

#include <atomic>
#include <cstdint>
#include <string>

namespace sl {

enum class DrawKind : uint8_t { kArrays, kElements, kElementsBaseVertex };

struct DrawCall {
  DrawKind kind = DrawKind::kArrays;
  unsigned mode = 0;
  int first = 0;
  int count = 0;
  unsigned indexType = 0;
  const void* indices = nullptr;
  int baseVertex = 0;
};

namespace detail {
extern std::atomic<bool> g_drawWatched;
}
// True while a pair is recorded or the highlight is on: the draw goes through WatchedDraw.
// A relaxed load is a plain load: games may draw on other threads.
inline bool DrawWatched() { return detail::g_drawWatched.load(std::memory_order_relaxed); }

// Records the draw (when recording), draws it (the highlight's way for the hunted program)
// and takes its pictures. Catches everything; the draw itself is always made.
void WatchedDraw(const DrawCall& call);
// The draw as the game asked for it, through the system functions.
void ForwardDraw(const DrawCall& call);

// Any thread: record the next pair. A request while one is recorded is dropped.
void RequestFrameAnalysis();
// Any thread: the highlight on or off (it starts as HuntingHighlight says).
void ToggleHuntingHighlight();
bool HuntingHighlightOn();

// The frame driver, at a swap of the stereo window before it takes the eye image: `eye`
// (1 left, 2 right) is finished. Starts a requested recording after a right eye, finishes an
// eye's pictures, writes the folder after the right eye, and sets DrawWatched for the next
// frame.
void FrameAnalysisAtEyeEnd(int eye);

// The folder written last ("" before the first), for tests and the overlay.
std::string LastFrameAnalysisFolder();
bool FrameAnalysisRecording();

void ResetFrameAnalysisForTesting();

}  // namespace sl
