// A small Win32 OpenGL game for the integration tests: it draws a known scene and can write
// each frame's pixels to PPM files. Exit code 0 on success, a GameError code otherwise.
#include <windows.h>
#include <GL/gl.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "desktop.h"
#include "game_error.h"
#include "gl_api.h"
#include "key_watch.h"
#include "options.h"
#include "own_objects.h"
#include "readback.h"
#include "scene.h"
#include "video.h"
#include "window.h"

// The frame being drawn (-1 before the first): test doubles loaded into the game read it to
// say at which frame they were called.
extern "C" __declspec(dllexport) volatile int sl_test_game_frame = -1;

namespace sl::testgame {
namespace {

// An exception nobody handled (in the game or in a library it loaded): report it and end
// the process with a code of our own instead of waiting on a crash dialog.
LONG WINAPI ReportUnhandledException(EXCEPTION_POINTERS* info) {
  std::fprintf(stderr, "sl_test_game: unhandled exception 0x%08lx at %p\n",
               info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), kExitUnhandledException);
  return EXCEPTION_EXECUTE_HANDLER;
}

const char* GLText(GLenum name) {
  const GLubyte* text = glGetString(name);
  return text ? reinterpret_cast<const char*>(text) : "(null)";
}

void CheckNoGLError(int frame, bool allowed = false) {
  GLenum error = glGetError();
  if (error != GL_NO_ERROR && allowed) {
    std::printf("gl error 0x%04x in frame %d\n", error, frame);
    while (glGetError() != GL_NO_ERROR) {
    }
  } else if (error != GL_NO_ERROR) {
    char message[96];
    std::snprintf(message, sizeof message, "OpenGL error 0x%04x in frame %d", error, frame);
    throw GameError(kExitGLError, message);
  }
}

std::string FramePath(const std::string& folder, int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%04d.ppm", frame);
  return folder + "/" + name;
}

void LoadApi(const Options& options, GLApi& gl) {
  std::string missing;
  if (!LoadGLApi(gl, missing)) throw GameError(kExitMissingFunction, missing + " not found");
  if (options.arbShaderObjects && !LoadArbShaderObjects(gl, missing))
    throw GameError(kExitMissingFunction, missing + " not found");
}

// What a game does when the player picks another resolution: everything goes, a new window of
// the new size gets a new context, and the GL objects are made again in it.
void ReplaceWindow(Options& options, std::unique_ptr<GameWindow>& window, GLApi& gl,
                   std::unique_ptr<Scene>& scene) {
  scene.reset();  // its GL objects go while their context is still current
  window.reset();
  options.width = options.replaceWidth;
  options.height = options.replaceHeight;
  window = std::make_unique<GameWindow>(options);
  LoadApi(options, gl);
  scene = std::make_unique<Scene>(gl, options);
  std::printf("window replaced: %dx%d\n", options.width, options.height);
  std::fflush(stdout);
}

// What a game does when it rebuilds its renderer: the old context goes, a new one is made on
// the same window, and the GL objects are made again in it.
void RecreateContext(const Options& options, GameWindow& window, GLApi& gl, std::unique_ptr<Scene>& scene) {
  scene.reset();
  window.RecreateContext();
  LoadApi(options, gl);
  scene = std::make_unique<Scene>(gl, options);
  std::printf("context recreated\n");
  std::fflush(stdout);
}

// --own-objects: after a swap, everything of the game's own that something else changed.
void CheckOwnObjects(int frame, const OwnObjects& own, const Scene& scene, int& checked) {
  std::vector<std::string> changed = own.Changed();
  for (const std::string& what : scene.ChangedOwnState()) changed.push_back(what);
  for (const std::string& what : changed) std::printf("own objects changed in frame %d: %s\n", frame, what.c_str());
  std::fflush(stdout);
  ++checked;
}

// A second window with a context of its own: it shares the first one's objects and draws its
// own picture with them every frame.
struct SecondWindow {
  SecondWindow(const Options& options, const GameWindow& first, const GLApi& gl, const Scene& shared)
      : window(options, &first, options.width + 40), scene(gl, options, &shared) {}
  GameWindow window;
  Scene scene;
};

// `options` is a copy: a window replacement changes its size.
int Run(Options options) {
  std::vector<std::unique_ptr<DesktopScreenshot>> desktop;
  for (const auto& shot : options.desktopScreenshots)
    desktop.push_back(std::make_unique<DesktopScreenshot>(shot.path, static_cast<Moment>(shot.from), shot.afterMs,
                                                          options.printStartTimes));
  auto window = std::make_unique<GameWindow>(options);
  std::printf("GL_VERSION: %s\nGL_RENDERER: %s\n", GLText(GL_VERSION), GLText(GL_RENDERER));
  if (options.samples > 0) {
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    std::printf("GL_SAMPLES: %d\n", samples);
  }
  std::fflush(stdout);

  Reached(Moment::kContextMade);
  if (options.printStartTimes) {
    std::printf("context made at %.0f ms\n", MillisecondsSinceStart());
    std::fflush(stdout);
  }
  GLApi gl;
  LoadApi(options, gl);
  if (options.printStartTimes) {
    std::printf("functions loaded at %.0f ms\n", MillisecondsSinceStart());
    std::fflush(stdout);
  }
  if (!options.readbackEvery.empty()) CreateDirectoryA(options.readbackEvery.c_str(), nullptr);

  auto scene = std::make_unique<Scene>(gl, options);
  // Made again after each replacement of the context, and gone before it.
  std::unique_ptr<OwnObjects> own;
  if (options.ownObjects > 0) own = std::make_unique<OwnObjects>(gl, options.ownObjects);
  int ownChecked = 0;
  std::unique_ptr<BinkVideo> video;
  if (options.bink) video = std::make_unique<BinkVideo>();
  std::unique_ptr<SecondWindow> second;
  if (options.secondWindow) {
    second = std::make_unique<SecondWindow>(options, *window, gl, *scene);
    window->MakeCurrent();
  }
  // Frame time over the frames after the first ten (start-up and first-swap work excluded).
  constexpr int kWarmUpFrames = 10;
  LARGE_INTEGER frequency, start = {}, end;
  QueryPerformanceFrequency(&frequency);
  // Waits for the library's key thread and timed pauses are not frames: the frame time leaves
  // them out.
  LONGLONG waited = 0;
  auto now = [] {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
  };
  auto sendKeys = [&](bool down) {
    for (int key : options.holdKeys) {
      INPUT input = {};
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = static_cast<WORD>(key);
      input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
      SendInput(1, &input, sizeof input);
    }
  };
  // The library's key thread runs only once stereo has started (at the first swap): the last
  // pair is drawn after it has taken the held keys, however late it gets to run.
  if (options.printKeyReads) WatchLibraryKeyReads(true);
  const bool awaitKeys = options.awaitHeldKeys && !options.holdKeys.empty() && WatchLibraryKeyReads(options.printKeyReads);
  const int awaitAt = options.frames >= 3 ? options.frames - 2 : 1;
  sendKeys(true);
  for (int frame = 0; frame < options.frames; ++frame) {
    sl_test_game_frame = frame;
    if (awaitKeys && frame == awaitAt) {
      const LONGLONG waitStart = now();
      const ULONGLONG until = GetTickCount64() + 30000;
      while (!LibraryTookKeys(options.holdKeys) && GetTickCount64() < until) {
        window->PumpMessages();
        Sleep(5);
      }
      if (LibraryTookKeys(options.holdKeys))
        std::printf("held keys taken before frame %d\n", frame);
      else
        std::printf("held keys not taken by the library within 30 s\n");
      std::fflush(stdout);
      if (frame > kWarmUpFrames) waited += now() - waitStart;
    }
    // The last pair is presented this long after the first one (timed overlay windows close).
    if (options.pauseBeforeLastPairMs > 0 && frame == options.frames - 2) {
      const LONGLONG pauseStart = now();
      Sleep(options.pauseBeforeLastPairMs);
      if (frame > kWarmUpFrames) waited += now() - pauseStart;
    }
    if (frame == kWarmUpFrames) QueryPerformanceCounter(&start);
    if (!window->PumpMessages()) throw GameError(kExitWindow, "window closed");
    scene->Draw();
    scene->CopyFrame(options.copies);
    if (video) {
      std::printf("bink frame %d: %u\n", frame, video->Show());
      std::fflush(stdout);
      video->Next();
    }
    CheckNoGLError(frame, options.glErrorsAllowed);
    if (options.printUniforms) scene->PrintStereoUniforms(frame);
    bool last = frame + 1 == options.frames;
    if (!options.readbackEvery.empty() || (last && !options.readback.empty())) {
      // A single-buffered window draws straight into what is shown.
      auto pixels = options.singleBuffered ? ReadBuffer(GL_FRONT, options.width, options.height)
                                           : ReadBackBuffer(options.width, options.height);
      CheckNoGLError(frame);
      if (!options.readbackEvery.empty()) WritePpm(FramePath(options.readbackEvery, frame), options.width, options.height, pixels);
      if (last && !options.readback.empty()) WritePpm(options.readback, options.width, options.height, pixels);
    }
    if (options.singleBuffered)
      glFlush();
    else
      window->Swap(options.swap);
    if (own) CheckOwnObjects(frame, *own, *scene, ownChecked);
    if (second) {
      second->window.MakeCurrent();
      second->window.PumpMessages();
      second->scene.Draw();
      CheckNoGLError(frame);
      second->window.Swap(options.swap);
      window->MakeCurrent();
    }
    if (frame == 0) Reached(Moment::kFirstFrame);
    if (options.printStartTimes && frame == 0) {
      std::printf("first frame at %.0f ms\n", MillisecondsSinceStart());
      std::fflush(stdout);
    }
    if (options.frameDelayMs > 0) Sleep(options.frameDelayMs);
    const bool newContext = frame == options.replaceWindowAt || frame == options.recreateContextAt;
    if (newContext) own.reset();
    if (frame == options.replaceWindowAt) ReplaceWindow(options, window, gl, scene);
    if (!options.stopFile.empty() && GetFileAttributesA(options.stopFile.c_str()) != INVALID_FILE_ATTRIBUTES) {
      options.frames = frame + 1;  // this was the last frame
      break;
    }
    if (frame == options.resizeAt) {
      window->Resize(options.resizeWidth, options.resizeHeight);
      options.width = options.resizeWidth;
      options.height = options.resizeHeight;
      scene->Resize(options.width, options.height);
      std::printf("window resized: %dx%d\n", options.width, options.height);
      std::fflush(stdout);
    }
    if (frame == options.recreateContextAt) RecreateContext(options, *window, gl, scene);
    if (newContext && options.ownObjects > 0) own = std::make_unique<OwnObjects>(gl, options.ownObjects);
  }
  if (own) {
    std::printf("own objects checked: %d\n", ownChecked);
    own.reset();
  }
  sendKeys(false);
  if (options.frames > kWarmUpFrames) {
    glFinish();
    QueryPerformanceCounter(&end);
    double ms = 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart - waited) /
                static_cast<double>(frequency.QuadPart);
    std::printf("frame time: %.3f ms\n", ms / (options.frames - kWarmUpFrames));
  }
  if (!options.screenshot.empty()) {
    glFinish();
    Sleep(200);  // let the X server show the last swap
    window->PumpMessages();
    WritePpm(options.screenshot, options.width, options.height, window->Screenshot(options.width, options.height));
  }
  if (second && !options.secondScreenshot.empty()) {
    second->window.PumpMessages();
    WritePpm(options.secondScreenshot, options.width, options.height,
             second->window.Screenshot(options.width, options.height));
  }
  if (second) {
    // Its objects go while its own context is current; the shared ones stay with the first.
    second->window.MakeCurrent();
    second.reset();
    window->MakeCurrent();
  }
  std::printf("frames: %d\n", options.frames);
  return 0;
}

}  // namespace
}  // namespace sl::testgame

int main(int argc, char** argv) {
  using namespace sl::testgame;
  MillisecondsSinceStart();  // the game's clock starts here
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(ReportUnhandledException);
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "sl_test_game: %s\n%s", error.c_str(), Usage());
    return kExitUsage;
  }
  try {
    return Run(options);
  } catch (const GameError& e) {
    std::fprintf(stderr, "sl_test_game: %s\n", e.what());
    return e.code();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sl_test_game: %s\n", e.what());
    return kExitInternal;
  }
}
