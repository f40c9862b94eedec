// Command line of the test game.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sl::testgame {

enum class ContextKind { kLegacy, kCore };
enum class WindowKind { kOverlapped, kPopup };
// wglSwapBuffers reaches opengl32 by import; gdi32's SwapBuffers finds it by module name.
enum class SwapKind { kWgl, kGdi };
// How the vertex shader is written: plain (one "gl_Position = ..." statement), packed
// ("gl_Position=" in an if/else, handed over in several strings), or ifElse (spaced
// "gl_Position = " in both branches of a single-statement if/else).
enum class VertexStyle { kPlain, kPacked, kIfElse };
// --depth3d: a near and a far quad rendered into a framebuffer object whose depth is a
// texture or a renderbuffer on GL_DEPTH_ATTACHMENT (attached again every frame), then blitted;
// or, as other engines do: drawn straight into the window with its own depth buffer (window);
// into a 4x multisampled framebuffer object resolved to the window (multisampled); or into a
// window without any depth buffer, without a depth test (no-depth).
enum class DepthSource { kNone, kTexture, kRenderbuffer, kWindow, kMultisampled, kNoDepth };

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
  int pauseBeforeLastPairMs = 0;  // sleep before the last two frames (one of them presents a pair)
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
  // A second top-level window with its own context sharing the first one's objects; both
  // draw every frame. Its picture has its own clear colour.
  bool secondWindow = false;
  std::string secondScreenshot;  // PPM of what the second window shows at the end
  bool programOnce = false;      // the shader program is bound once, before the first frame
  bool arbShaderObjects = false; // the program is made and used through the ARB shader objects
  bool projectionOnce = false;   // the fixed-function projection is loaded once, before the loop
  // After frame N the game resizes its own window to resizeWidth x resizeHeight; -1 never.
  int resizeAt = -1;
  int resizeWidth = 0;
  int resizeHeight = 0;
  int recreateContextAt = -1;  // after frame N a new context replaces the old one on the window
  int samples = 0;             // multisampled pixel format with this many samples (0: none)
  bool singleBuffered = false; // no back buffer: each frame ends with glFlush, never a swap
  DepthSource depth3d = DepthSource::kNone;
  // With --depth3d: the depth written is linear, (z - near) / (far - near), not perspective.
  bool linearDepth = false;
  // With --depth3d texture|renderbuffer|multisampled: the depth image is a packed depth/stencil
  // one (a renderbuffer of the unsized GL_DEPTH_STENCIL, a GL_DEPTH24_STENCIL8 texture) on
  // GL_DEPTH_STENCIL_ATTACHMENT.
  bool depthStencil = false;
  // With --depth3d: the depth is attached once, when the framebuffer is made, not every frame.
  bool attachOnce = false;
  // Two thin far quads a few pixels inside the left and right edges of the picture.
  bool edgeQuads = false;
  // Each frame after drawing, this many full-screen copies of the frame (blits into a texture
  // of the window's size): the unit a benchmark counts a cost in.
  int copies = 0;
  // Virtual keys held down (SendInput) from before the first frame to the end, e.g. F12 and
  // HOME to hide the overlay's information windows.
  std::vector<int> holdKeys;
  // Before the last pair (or, with fewer than three frames, after the first frame) the game
  // waits, at most 30 s, until the library's key thread has taken the held keys.
  bool awaitHeldKeys = false;
  // Prints the library's key reads that matter (key_watch.h): a harness holds a key until the
  // library has taken it, and knows when it saw the key let go.
  bool printKeyReads = false;
  // Prints every keyboard, mouse, raw-input and WM_NULL message the game takes from its queue:
  // "input <message> wParam=<hex> x=<lParam low word> y=<lParam high word>".
  bool printInput = false;
  // Pictures of the whole screen (read by GDI from the desktop, so windows of other threads,
  // e.g. a start-up splash, are in them): milliseconds after the game's start, PPM file.
  // "context+MS" and "first-frame+MS" time a picture from those moments instead.
  struct DesktopShot {
    int from = 0;  // 0 the start, 1 the context made, 2 the first frame (desktop.h's Moment)
    int afterMs = 0;
    std::string path;
  };
  std::vector<DesktopShot> desktopScreenshots;
  // Prints when the context was made, when the OpenGL functions were loaded, when the first
  // frame was presented and when each desktop screenshot was taken, in milliseconds since the
  // game started.
  bool printStartTimes = false;
  // The near quad gets a program of its own (the same shaders with a comment line added, so
  // their CRCs differ): shader hunting can pick it out of the scene.
  bool nearProgram = false;
  // OpenGL errors are printed ("gl error 0x0502 in frame 3") instead of ending the game: a
  // program replaced by one without the game's uniforms makes its glUniform calls fail.
  bool glErrorsAllowed = false;
  // After every swap the game checks that objects of its own still hold what it put there:
  // this many spare buffers and programs (made again with each context), and the scene's
  // vertex buffer and uniforms. Each change is printed ("own objects changed in frame F: ..."),
  // and the count of frames checked at the end ("own objects checked: N"). Core profile only.
  int ownObjects = 0;
};

// Fills `options` from argv; on failure returns false with a message in `error`.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

const char* Usage();

}  // namespace sl::testgame
