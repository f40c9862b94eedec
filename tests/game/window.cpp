#include "window.h"

#include <GL/gl.h>
#include <GL/wglext.h>

#include <string>

#include "game_error.h"
#include "gl_api.h"

// Exported by opengl32.dll but declared by no MinGW header.
extern "C" __declspec(dllimport) BOOL WINAPI wglSwapBuffers(HDC dc);

namespace sl::testgame {
namespace {

constexpr char kClassName[] = "StereoloomTestGame";

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

std::string LastError(const char* what) {
  return std::string(what) + " failed, error " + std::to_string(GetLastError());
}

}  // namespace

GameWindow::GameWindow(const Options& options) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc = {};
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = kClassName;
  if (!RegisterClassA(&wc)) throw GameError(kExitWindow, LastError("RegisterClassA"));

  // Top-level: child windows of a GL window stay black on Xvfb.
  DWORD style = options.window == WindowKind::kPopup ? WS_POPUP : WS_OVERLAPPEDWINDOW;
  RECT rect = {0, 0, options.width, options.height};
  AdjustWindowRect(&rect, style, FALSE);
  window_ = CreateWindowExA(0, kClassName, "Stereoloom test game", style | WS_VISIBLE, 0, 0,
                            rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                            instance, nullptr);
  if (!window_) throw GameError(kExitWindow, LastError("CreateWindowExA"));
  ShowWindow(window_, SW_SHOW);
  UpdateWindow(window_);

  RECT client = {};
  GetClientRect(window_, &client);
  if (client.right != options.width || client.bottom != options.height) {
    throw GameError(kExitWindow, "client area is " + std::to_string(client.right) + "x" +
                                     std::to_string(client.bottom) + ", wanted " +
                                     std::to_string(options.width) + "x" +
                                     std::to_string(options.height));
  }

  dc_ = GetDC(window_);
  if (!dc_) throw GameError(kExitWindow, LastError("GetDC"));

  PIXELFORMATDESCRIPTOR pfd = {};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 24;
  pfd.cAlphaBits = 8;
  pfd.cDepthBits = 24;
  pfd.cStencilBits = 8;
  pfd.iLayerType = PFD_MAIN_PLANE;
  int format = ChoosePixelFormat(dc_, &pfd);
  if (format == 0) throw GameError(kExitPixelFormat, LastError("ChoosePixelFormat"));
  if (!SetPixelFormat(dc_, format, &pfd)) throw GameError(kExitPixelFormat, LastError("SetPixelFormat"));

  CreateLegacyContext();
  if (options.context == ContextKind::kCore) CreateCoreContext();
}

void GameWindow::CreateLegacyContext() {
  context_ = wglCreateContext(dc_);
  if (!context_) throw GameError(kExitContext, LastError("wglCreateContext"));
  if (!wglMakeCurrent(dc_, context_)) throw GameError(kExitContext, LastError("wglMakeCurrent"));
}

// A core context needs wglCreateContextAttribsARB, which only a current context can fetch.
void GameWindow::CreateCoreContext() {
  auto createContextAttribs =
      reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(GetGLProc("wglCreateContextAttribsARB"));
  if (!createContextAttribs) throw GameError(kExitMissingFunction, "wglCreateContextAttribsARB not found");
  const int attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 3,
                            WGL_CONTEXT_MINOR_VERSION_ARB, 3,
                            WGL_CONTEXT_PROFILE_MASK_ARB, WGL_CONTEXT_CORE_PROFILE_BIT_ARB,
                            0};
  HGLRC core = createContextAttribs(dc_, nullptr, attributes);
  if (!core) throw GameError(kExitContext, LastError("wglCreateContextAttribsARB"));
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(context_);
  context_ = core;
  if (!wglMakeCurrent(dc_, context_)) throw GameError(kExitContext, LastError("wglMakeCurrent (core)"));
}

GameWindow::~GameWindow() {
  if (context_) {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context_);
  }
  if (dc_) ReleaseDC(window_, dc_);
  if (window_) DestroyWindow(window_);
  UnregisterClassA(kClassName, GetModuleHandleA(nullptr));
}

bool GameWindow::PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) closed_ = true;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return !closed_;
}

void GameWindow::Swap(SwapKind kind) {
  BOOL swapped = kind == SwapKind::kWgl ? wglSwapBuffers(dc_) : SwapBuffers(dc_);
  if (!swapped) throw GameError(kExitContext, LastError("SwapBuffers"));
}

std::vector<unsigned char> GameWindow::Screenshot(int width, int height) const {
  HDC memory = CreateCompatibleDC(dc_);
  HBITMAP bitmap = CreateCompatibleBitmap(dc_, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, dc_, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<unsigned char> bgra(static_cast<size_t>(width) * height * 4);
  GetDIBits(memory, bitmap, 0, height, bgra.data(), &info, DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
    rgb[i * 3] = bgra[i * 4 + 2];
    rgb[i * 3 + 1] = bgra[i * 4 + 1];
    rgb[i * 3 + 2] = bgra[i * 4];
  }
  return rgb;
}

}  // namespace sl::testgame
