// The game's top-level window and its OpenGL context.
#pragma once

#include <windows.h>

#include <vector>

#include "options.h"

namespace sl::testgame {

class GameWindow {
 public:
  // Creates the window with a client area of the requested size and makes a legacy or
  // 3.3 core context current on it. With `share`, the new context shares that window's
  // objects; `x` is the window's left edge on the screen. Throws GameError.
  explicit GameWindow(const Options& options, const GameWindow* share = nullptr, int x = 0);
  ~GameWindow();
  GameWindow(const GameWindow&) = delete;
  GameWindow& operator=(const GameWindow&) = delete;

  // Handles pending messages; false once the window was closed.
  bool PumpMessages();
  void Swap(SwapKind kind);
  // What the window shows on screen (GDI reads the client area back), RGB rows from the top.
  std::vector<unsigned char> Screenshot(int width, int height) const;

  void MakeCurrent();
  // Gives the window a client area of width x height, as a game does on a resolution change.
  void Resize(int width, int height);
  // Deletes the context and makes a new one of the same kind current on the same window.
  void RecreateContext();

 private:
  void SetFormat(const Options& options);
  void CreateLegacyContext();
  void CreateCoreContext();
  void CreateContext();

  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
  bool closed_ = false;
  ContextKind kind_ = ContextKind::kLegacy;
  DWORD style_ = 0;
  HGLRC share_ = nullptr;
  bool printInput_ = false;
  bool printFocus_ = false;  // with --print-key-reads: "window focused" / "window not focused"
  bool focused_ = false;
};

}  // namespace sl::testgame
