// Command line of the test game.
#pragma once

#include <string>
#include <vector>

namespace sl::testgame {

enum class ContextKind { kLegacy, kCore };
enum class WindowKind { kOverlapped, kPopup };
// wglSwapBuffers reaches opengl32 by import; gdi32's SwapBuffers finds it by module name.
enum class SwapKind { kWgl, kGdi };

struct Options {
  ContextKind context = ContextKind::kLegacy;
  WindowKind window = WindowKind::kOverlapped;
  SwapKind swap = SwapKind::kWgl;
  int frames = 1;
  int width = 640;
  int height = 480;
  std::string readback;       // PPM of the last frame, empty for none
  std::string readbackEvery;  // folder for one PPM per frame, empty for none
  std::string screenshot;     // PPM of what the window shows after the last swap (read by GDI)
  bool printUniforms = false; // print the stereo uniforms of the scene's program every frame
  int frameDelayMs = 0;       // sleep after each swap, so background threads see the frames
  bool scissor = false;
  bool fixedFunction = false;
  bool fbo = false;
  // After frame N (numbered from 0) the window and context are replaced by ones of
  // replaceWidth x replaceHeight; -1 for never.
  int replaceWindowAt = -1;
  int replaceWidth = 0;
  int replaceHeight = 0;
  // Virtual keys held down (SendInput) from before the first frame to the end, e.g. F12 and
  // HOME to hide the overlay's information windows.
  std::vector<int> holdKeys;
};

// Fills `options` from argv; on failure returns false with a message in `error`.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

const char* Usage();

}  // namespace sl::testgame
