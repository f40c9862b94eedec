// Command line of the test game.
#pragma once

#include <string>

namespace sl::testgame {

enum class ContextKind { kLegacy, kCore };
enum class WindowKind { kOverlapped, kPopup };
// wglSwapBuffers reaches opengl32 by import; gdi32's SwapBuffers finds it by module name.
enum class SwapKind { kWgl, kGdi };
// How the vertex shader is written: plain (one "gl_Position = ..." statement), packed
// ("gl_Position=" in an if/else, handed over in several strings), or ifElse (spaced
// "gl_Position = " in both branches of a single-statement if/else).
enum class VertexStyle { kPlain, kPacked, kIfElse };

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
  // Plays a video with bink2w64.dll from the game's folder: each frame shows the video's
  // current frame as a coloured square and prints "bink frame <game frame>: <video frame>".
  bool bink = false;
  // The game ends after the frame at which this file exists (a test that presses keys decides
  // when it has seen enough); empty for never.
  std::string stopFile;
  VertexStyle vertexStyle = VertexStyle::kPlain;
};

// Fills `options` from argv; on failure returns false with a message in `error`.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

const char* Usage();

}  // namespace sl::testgame
