// The game's top-level window and its OpenGL context.
#pragma once

#include <windows.h>

#include <vector>

#include "options.h"

namespace sl::testgame {

class GameWindow {
 public:
  // Creates the window with a client area of the requested size and makes a legacy or
  // 3.3 core context current on it. Throws GameError.
  explicit GameWindow(const Options& options);
  ~GameWindow();
  GameWindow(const GameWindow&) = delete;
  GameWindow& operator=(const GameWindow&) = delete;

  // Handles pending messages; false once the window was closed.
  bool PumpMessages();
  void Swap(SwapKind kind);
  // What the window shows on screen (GDI reads the client area back), RGB rows from the top.
  std::vector<unsigned char> Screenshot(int width, int height) const;

 private:
  void CreateLegacyContext();
  void CreateCoreContext();

  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
  bool closed_ = false;
};

}  // namespace sl::testgame
