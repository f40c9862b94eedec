/*
 * Opens the test game's top-level Win32 window with a client area of exactly the asked size, sets
 * a pixel format on its own device context and makes a WGL context current on it. The constructor
 * runs in a fixed order: register the class, create and check the window, get the DC, then
 * SetFormat, then CreateContext. A core context is always built from a legacy one that is current
 * first. With `share`, the new context takes the other window's context handle, so that window
 * must be fully built first. PumpMessages drains the queue and reports WM_QUIT; Swap and
 * Screenshot work on the same DC.
 */
#include "window.h"

#include <GL/gl.h>
#include <GL/wglext.h>

#include <cstdio>
#include <string>

#include "game_error.h"
#include "gl_api.h"

// Exported by opengl32.dll but declared by no MinGW header.
extern "C" __declspec(dllimport) BOOL WINAPI wglSwapBuffers(HDC dc);

namespace sl::testgame {
namespace {

// One class name serves the game windows and the format helper window; each constructor registers
// it and each destructor unregisters it.
constexpr char kClassName[] = "StereoloomTestGame";

// Closing does not destroy the window: it posts WM_QUIT, which PumpMessages turns into closed_,
// and the window lives on until the destructor.
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// Reads GetLastError when the message is built, so it must be called straight after the failing
// call, before any other call can change the code.
std::string LastError(const char* what) {
  return std::string(what) + " failed, error " + std::to_string(GetLastError());
}

}  // namespace

GameWindow::GameWindow(const Options& options, const GameWindow* share, int x)
    : kind_(options.context), share_(share ? share->context_ : nullptr), printInput_(options.printInput),
      printFocus_(options.printKeyReads) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc = {};
  // CS_OWNDC gives the window a private DC, so dc_ is fetched once and keeps its pixel format for
  // the window's whole life.
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = kClassName;
  // A second window finds the class already registered by the first.
  if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    throw GameError(kExitWindow, LastError("RegisterClassA"));

  // Top-level: child windows of a GL window stay black on Xvfb.
  style_ = options.window == WindowKind::kPopup ? WS_POPUP : WS_OVERLAPPEDWINDOW;
  // AdjustWindowRect grows the client rectangle to the outer size for style_. A
  // WS_OVERLAPPEDWINDOW adds border and caption; a WS_POPUP adds nothing.
  RECT rect = {0, 0, options.width, options.height};
  AdjustWindowRect(&rect, style_, FALSE);
  // A second window must not take the focus: the first one stays the game's window.
  window_ = CreateWindowExA(0, kClassName, share ? "Stereoloom test game (second window)" : "Stereoloom test game",
                            style_, x, 0, rect.right - rect.left, rect.bottom - rect.top, nullptr,
                            nullptr, instance, nullptr);
  if (!window_) throw GameError(kExitWindow, LastError("CreateWindowExA"));
  ShowWindow(window_, share ? SW_SHOWNOACTIVATE : SW_SHOW);
  UpdateWindow(window_);

  RECT client = {};
  GetClientRect(window_, &client);
  // The system may clamp the window, for example to the screen size, so the real client area is
  // checked rather than assumed.
  if (client.right != options.width || client.bottom != options.height) {
    throw GameError(kExitWindow, "client area is " + std::to_string(client.right) + "x" +
                                     std::to_string(client.bottom) + ", wanted " +
                                     std::to_string(options.width) + "x" +
                                     std::to_string(options.height));
  }

  dc_ = GetDC(window_);
  if (!dc_) throw GameError(kExitWindow, LastError("GetDC"));

  // wglCreateContext needs a DC that already has a pixel format, so the format must be set before
  // the context is created.
  SetFormat(options);
  CreateContext();
}

namespace {

// 24 colour bits with 8 alpha bits, 24 depth bits and 8 stencil bits. The same request is used for
// the window's own ChoosePixelFormat and for the helper window.
PIXELFORMATDESCRIPTOR BasicFormat(bool doubleBuffered) {
  PIXELFORMATDESCRIPTOR pfd = {};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (doubleBuffered ? PFD_DOUBLEBUFFER : 0);
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 24;
  pfd.cAlphaBits = 8;
  pfd.cDepthBits = 24;
  pfd.cStencilBits = 8;
  pfd.iLayerType = PFD_MAIN_PLANE;
  return pfd;
}

// wglChoosePixelFormatARB needs a current context: a hidden window of its own lends one.
int MultisampleFormat(HDC target, int samples) {
  // The helper uses the class the constructor registered. Its context exists only to make the ARB
  // query possible, and the format is chosen for `target`, not for the helper.
  HWND helper = CreateWindowExA(0, kClassName, "format helper", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!helper) throw GameError(kExitWindow, LastError("CreateWindowExA (format helper)"));
  HDC dc = GetDC(helper);
  PIXELFORMATDESCRIPTOR pfd = BasicFormat(true);
  SetPixelFormat(dc, ChoosePixelFormat(dc, &pfd), &pfd);
  HGLRC context = wglCreateContext(dc);
  wglMakeCurrent(dc, context);
  auto choose = reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(GetGLProc("wglChoosePixelFormatARB"));
  const int attributes[] = {WGL_DRAW_TO_WINDOW_ARB, 1, WGL_SUPPORT_OPENGL_ARB, 1, WGL_DOUBLE_BUFFER_ARB, 1,
                            WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_ARB, WGL_COLOR_BITS_ARB, 24,
                            WGL_ALPHA_BITS_ARB, 8, WGL_DEPTH_BITS_ARB, 24, WGL_STENCIL_BITS_ARB, 8,
                            WGL_SAMPLE_BUFFERS_ARB, 1, WGL_SAMPLES_ARB, samples, 0};
  int format = 0;
  UINT count = 0;
  // `count` is checked as well as the return value, because the call can succeed and still report
  // no match; only one format is asked for.
  bool chosen = choose && choose(target, attributes, nullptr, 1, &format, &count) && count > 0;
  // Everything the helper made is released before either throw below, so a failure leaves no
  // helper window or context behind.
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(context);
  ReleaseDC(helper, dc);
  DestroyWindow(helper);
  if (!choose) throw GameError(kExitMissingFunction, "wglChoosePixelFormatARB not found");
  if (!chosen) throw GameError(kExitPixelFormat, "no pixel format with " + std::to_string(samples) + " samples");
  return format;
}

// A double-buffered RGBA format without depth and stencil bits: ChoosePixelFormat treats
// cDepthBits 0 as "any", so the formats are looked through one by one.
int NoDepthFormat(HDC dc) {
  PIXELFORMATDESCRIPTOR pfd = {};
  // DescribePixelFormat returns the highest format index, and formats are numbered from 1, so the
  // loop runs from 1 to count inclusive.
  const int count = DescribePixelFormat(dc, 1, sizeof pfd, &pfd);
  for (int format = 1; format <= count; ++format) {
    DescribePixelFormat(dc, format, sizeof pfd, &pfd);
    const DWORD wanted = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    // PFD_GENERIC_FORMAT marks the software implementation, which is skipped. The first format
    // that meets every test wins.
    if ((pfd.dwFlags & wanted) == wanted && !(pfd.dwFlags & PFD_GENERIC_FORMAT) && pfd.iPixelType == PFD_TYPE_RGBA &&
        pfd.cColorBits >= 24 && pfd.cDepthBits == 0 && pfd.cStencilBits == 0)
      return format;
  }
  throw GameError(kExitPixelFormat, "no pixel format without a depth buffer");
}

}  // namespace

void GameWindow::SetFormat(const Options& options) {
  PIXELFORMATDESCRIPTOR pfd = BasicFormat(!options.singleBuffered);
  // Multisampling takes precedence over kNoDepth, and ChoosePixelFormat is the fallback. Both
  // special paths only ever yield double-buffered formats, so singleBuffered with samples 4 throws
  // at the buffering check below.
  int format = options.samples > 0                          ? MultisampleFormat(dc_, options.samples)
               : options.depth3d == DepthSource::kNoDepth   ? NoDepthFormat(dc_)
                                                            : ChoosePixelFormat(dc_, &pfd);
  // Only ChoosePixelFormat can give 0 here; the other two paths throw instead.
  if (format == 0) throw GameError(kExitPixelFormat, LastError("ChoosePixelFormat"));
  // Refills pfd with the chosen format's real flags; the buffering check and SetPixelFormat both
  // read them.
  DescribePixelFormat(dc_, format, sizeof pfd, &pfd);
  // A closest match with a back buffer would not be the single-buffered window asked for.
  if (((pfd.dwFlags & PFD_DOUBLEBUFFER) != 0) == options.singleBuffered)
    throw GameError(kExitPixelFormat, "no pixel format with the asked-for buffering");
  if (!SetPixelFormat(dc_, format, &pfd)) throw GameError(kExitPixelFormat, LastError("SetPixelFormat"));
}

// The legacy context always comes first, because a core context needs a current context to fetch
// its creation function.
void GameWindow::CreateContext() {
  CreateLegacyContext();
  if (kind_ == ContextKind::kCore) CreateCoreContext();
}

void GameWindow::CreateLegacyContext() {
  context_ = wglCreateContext(dc_);
  if (!context_) throw GameError(kExitContext, LastError("wglCreateContext"));
  // Sharing is set up before the new context owns any object.
  if (share_ && kind_ == ContextKind::kLegacy && !wglShareLists(share_, context_))
    throw GameError(kExitContext, LastError("wglShareLists"));
  // Leaves the legacy context current, which CreateCoreContext relies on when it calls GetGLProc.
  if (!wglMakeCurrent(dc_, context_)) throw GameError(kExitContext, LastError("wglMakeCurrent"));
}

// Rebinds this window's context, for example after another window's context was made current.
void GameWindow::MakeCurrent() {
  if (!wglMakeCurrent(dc_, context_)) throw GameError(kExitContext, LastError("wglMakeCurrent"));
}

void GameWindow::Resize(int width, int height) {
  RECT rect = {0, 0, width, height};
  // Uses the same style_ adjustment as the constructor. The SWP flags keep the window's position,
  // z-order and activation unchanged.
  AdjustWindowRect(&rect, style_, FALSE);
  if (!SetWindowPos(window_, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                    SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
    throw GameError(kExitWindow, LastError("SetWindowPos"));
  // Handles the messages the resize queued before the client area is read back; a WM_QUIT among
  // them sets closed_.
  PumpMessages();
  RECT client = {};
  GetClientRect(window_, &client);
  if (client.right != width || client.bottom != height)
    throw GameError(kExitWindow, "client area after the resize is " + std::to_string(client.right) + "x" +
                                     std::to_string(client.bottom));
}

// Unbinds before deleting. CreateContext reuses dc_ with the pixel format set in the constructor,
// and shares with share_ again.
void GameWindow::RecreateContext() {
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(context_);
  context_ = nullptr;
  CreateContext();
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
  // Created while the legacy context is still current; share_ makes the core context share the
  // other window's objects.
  HGLRC core = createContextAttribs(dc_, share_, attributes);
  if (!core) throw GameError(kExitContext, LastError("wglCreateContextAttribsARB"));
  // Unbind, delete the legacy context, then bind the core one. context_ never refers to a deleted
  // context while it is current.
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(context_);
  context_ = core;
  if (!wglMakeCurrent(dc_, context_)) throw GameError(kExitContext, LastError("wglMakeCurrent (core)"));
}

// Releases in the reverse order of creation: context, then DC, then window, then class.
GameWindow::~GameWindow() {
  if (context_) {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context_);
  }
  if (dc_) ReleaseDC(window_, dc_);
  if (window_) DestroyWindow(window_);
  UnregisterClassA(kClassName, GetModuleHandleA(nullptr));
}

namespace {

// What reached the game of the input a test sent (a message the overlay took arrives as WM_NULL).
void PrintInput(const MSG& m) {
  // Lets through WM_NULL, WM_INPUT and two message ranges starting at WM_KEYFIRST and
  // WM_MOUSEFIRST; any other message prints nothing.
  const UINT code = m.message;
  if (code != WM_NULL && code != WM_INPUT && !(code >= WM_KEYFIRST && code <= 0x0109) &&
      !(code >= WM_MOUSEFIRST && code <= 0x020E))
    return;
  // The low and high words of lParam go through short, so they are sign-extended: a low word of
  // 0xFFFF prints x=-1.
  std::printf("input 0x%04x wParam=0x%llx x=%d y=%d\n", code, static_cast<unsigned long long>(m.wParam),
              static_cast<int>(static_cast<short>(LOWORD(m.lParam))),
              static_cast<int>(static_cast<short>(HIWORD(m.lParam))));
  // Flushes so a harness reading stdout sees each line at once, not when the buffer fills.
  std::fflush(stdout);
}

}  // namespace

// Never blocks, since PeekMessageA returns when the queue is empty. closed_ stays true once
// WM_QUIT was seen.
bool GameWindow::PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) closed_ = true;
    if (printInput_) PrintInput(message);
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  // Keys a harness presses reach the window with the keyboard focus: it presses them after
  // this line.
  if (printFocus_ && (GetFocus() == window_) != focused_) {
    focused_ = !focused_;
    std::printf("window %s\n", focused_ ? "focused" : "not focused");
    std::fflush(stdout);
  }
  return !closed_;
}

void GameWindow::Swap(SwapKind kind) {
  // kWgl calls opengl32's wglSwapBuffers directly; every other kind calls gdi32's SwapBuffers.
  BOOL swapped = kind == SwapKind::kWgl ? wglSwapBuffers(dc_) : SwapBuffers(dc_);
  if (!swapped) throw GameError(kExitContext, LastError("SwapBuffers"));
}

// Copies width x height pixels from the DC's top left corner into a compatible bitmap. The bitmap
// is deselected before GetDIBits reads it.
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
  // At 32 bits per pixel each row is a multiple of 4 bytes, so rows have no padding and the buffer
  // is exactly width * height * 4 bytes.
  std::vector<unsigned char> bgra(static_cast<size_t>(width) * height * 4);
  GetDIBits(memory, bitmap, 0, height, bgra.data(), &info, DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  // Reorders BGRA to RGB and drops the fourth byte: B=10, G=20, R=30 becomes 30, 20, 10.
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
    rgb[i * 3] = bgra[i * 4 + 2];
    rgb[i * 3 + 1] = bgra[i * 4 + 1];
    rgb[i * 3 + 2] = bgra[i * 4];
  }
  return rgb;
}

}  // namespace sl::testgame
