// The splash on Windows: GDI+ loads and draws the picture, a tool window of its own thread
// shows it. Failures go to the debugger output, never to the game's log.
#include <windows.h>
#include <gdiplus.h>
#include <shlwapi.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "overlay/splash.h"

namespace sl {
namespace {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

constexpr wchar_t kClassName[] = L"SplashWnd";

// Shared by the caller and the splash thread; the caller frees it only after the thread ended.
struct SplashWindow {
  HANDLE ready = nullptr;  // manual reset: the window shows, or the thread gave up
  HANDLE quit = nullptr;   // manual reset: the caller closes the splash
  GpImage* image = nullptr;
  HWND window = nullptr;
  HWND owner = nullptr;
  std::wstring text;
};

// This library's module: the resources are ours, and the window procedure lives here.
HMODULE OwnModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&kClassName), &module);
  return module;
}

bool StartGraphics(uintptr_t* token) {
  GdiplusStartupInput input;  // version 1, no debug callback, background thread, external codecs
  ULONG_PTR value = 0;
  if (GdiplusStartup(&value, &input, nullptr) != Ok) return false;
  *token = value;
  return true;
}

void StopGraphics(uintptr_t token) { GdiplusShutdown(token); }

// The pictures are PNG files among the resources (a bitmap resource would hold them
// uncompressed). GDI+ reads a stream lazily: the picture is copied out of it, so neither the
// stream nor its memory has to outlive this call.
void* LoadResourcePicture(int id) {
  HMODULE module = OwnModule();
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));  // RT_RCDATA
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = found ? SizeofResource(module, found) : 0;
  if (!bytes || size == 0) return nullptr;
  IStream* stream = SHCreateMemStream(static_cast<const BYTE*>(bytes), size);
  if (!stream) return nullptr;
  GpBitmap* decoded = nullptr;
  GpBitmap* copy = nullptr;
  if (GdipCreateBitmapFromStream(stream, &decoded) == Ok && decoded) {
    UINT width = 0, height = 0;
    if (GdipGetImageWidth(decoded, &width) != Ok || GdipGetImageHeight(decoded, &height) != Ok ||
        GdipCloneBitmapAreaI(0, 0, static_cast<INT>(width), static_cast<INT>(height), PixelFormat32bppARGB, decoded,
                             &copy) != Ok)
      copy = nullptr;
    GdipDisposeImage(decoded);
  }
  stream->Release();
  return copy;
}

void* LoadFilePicture(const char* path) {
  std::wstring wide(path, path + std::strlen(path));  // our own ASCII name
  GpImage* image = nullptr;
  if (GdipLoadImageFromFile(wide.c_str(), &image) != Ok || !image) return nullptr;
  ImageType type = ImageTypeUnknown;
  if (GdipGetImageType(image, &type) != Ok || type == ImageTypeUnknown) {
    GdipDisposeImage(image);
    return nullptr;
  }
  return image;
}

void DeletePicture(void* picture) { GdipDisposeImage(static_cast<GpImage*>(picture)); }

GpFontFamily* TextFamily() {
  GpFontFamily* family = nullptr;
  if (GdipCreateFontFamilyFromName(L"Arial", nullptr, &family) == Ok) return family;
  if (GdipGetGenericFontFamilySansSerif(&family) == Ok) return family;
  // Wine without Windows' fonts has neither; Linux systems carry these sans-serif families.
  for (const wchar_t* name : {L"DejaVu Sans", L"Liberation Sans"}) {
    if (GdipCreateFontFamilyFromName(name, nullptr, &family) == Ok) return family;
  }
  return nullptr;
}

void DrawText(GpGraphics* graphics, SplashWindow& splash, UINT width, UINT height) {
  std::string text = SplashText();
  splash.text.assign(text.begin(), text.end());
  if (splash.text.empty()) return;
  GpFontFamily* family = TextFamily();
  if (!family) return;
  SplashTextLayout layout = SplashTextPlacement(static_cast<int>(width), static_cast<int>(height));
  GpFont* font = nullptr;
  GpSolidFill* brush = nullptr;
  if (GdipCreateFont(family, static_cast<REAL>(layout.fontPoints), FontStyleItalic, UnitPoint, &font) == Ok &&
      GdipCreateSolidFill(kSplashTextArgb, &brush) == Ok) {
    RectF origin(layout.x, layout.y, 0.0f, 0.0f);  // no size: the text is not clipped
    GdipDrawString(graphics, splash.text.c_str(), -1, font, &origin, nullptr, brush);
  }
  if (brush) GdipDeleteBrush(brush);
  if (font) GdipDeleteFont(font);
  GdipDeleteFontFamily(family);
}

void Paint(HWND window, SplashWindow& splash) {
  GpGraphics* graphics = nullptr;
  if (GdipCreateFromHWND(window, &graphics) != Ok) return;
  UINT width = 0, height = 0;
  GdipGetImageWidth(splash.image, &width);
  GdipGetImageHeight(splash.image, &height);
  GdipDrawImageRectI(graphics, splash.image, 0, 0, static_cast<INT>(width), static_cast<INT>(height));
  DrawText(graphics, splash, width, height);
  GdipDeleteGraphics(graphics);
}

LRESULT CALLBACK SplashProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return DefWindowProcW(window, message, wParam, lParam);
  auto* splash = reinterpret_cast<SplashWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (splash && splash->image) Paint(window, *splash);
  ValidateRect(window, nullptr);
  return 0;
}

SplashRect CentringArea() {
  POINT cursor = {};
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  if (GetCursorPos(&cursor) && GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &monitor))
    return {monitor.rcMonitor.left, monitor.rcMonitor.top, monitor.rcMonitor.right, monitor.rcMonitor.bottom};
  RECT work = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return {work.left, work.top, work.right, work.bottom};
}

// Window, message loop and its end; a failed step ends it with a line on the debugger output.
void RunSplash(SplashWindow& splash, HMODULE module) {
  if (!splash.image) return;
  WNDCLASSEXW type = {};
  type.cbSize = sizeof type;
  type.style = CS_HREDRAW | CS_VREDRAW;
  type.lpfnWndProc = &SplashProc;
  type.hInstance = module;
  type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32650));  // IDC_APPSTARTING
  type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  type.lpszClassName = kClassName;
  if (!RegisterClassExW(&type) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    OutputDebugStringA("Unable to register class SplashWnd\n");
    return;
  }
  UINT width = 0, height = 0;
  GdipGetImageWidth(splash.image, &width);
  GdipGetImageHeight(splash.image, &height);
  SplashPoint at = CentreSplash(CentringArea(), static_cast<int>(width), static_cast<int>(height));
  splash.window = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"", WS_POPUP | WS_CLIPCHILDREN, at.x, at.y,
                                  static_cast<int>(width), static_cast<int>(height), splash.owner, nullptr, module,
                                  nullptr);
  if (!splash.window) {
    OutputDebugStringA("Unable to create SplashWnd\n");
  } else {
    SetWindowLongPtrW(splash.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&splash));
    ShowWindow(splash.window, SW_SHOWNOACTIVATE);
    SetEvent(splash.ready);
    // The window's messages until the caller's quit event.
    bool open = true;
    while (open && MsgWaitForMultipleObjects(1, &splash.quit, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) open = false;
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    DestroyWindow(splash.window);
    splash.window = nullptr;
  }
  // A class left behind would keep this module's procedure after the library is gone.
  UnregisterClassW(kClassName, module);
}

// On SplashThread(), which holds the library until the thread's last instruction: it cannot be
// unloaded under the window procedure.
void SplashThreadBody(void* argument) {
  auto& splash = *static_cast<SplashWindow*>(argument);
  RunSplash(splash, OwnModule());
  SetEvent(splash.ready);  // a thread that ended without a window holds the caller no longer
}

void CloseEvents(SplashWindow& splash) {
  if (splash.ready) CloseHandle(splash.ready);
  if (splash.quit) CloseHandle(splash.quit);
}

void* StartWindow(void* picture) {
  auto splash = std::make_unique<SplashWindow>();
  splash->image = static_cast<GpImage*>(picture);
  splash->ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  splash->quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!splash->ready || !splash->quit || !SplashThread().Start(&SplashThreadBody, splash.get())) {
    CloseEvents(*splash);
    return nullptr;
  }
  if (WaitForSingleObject(splash->ready, kSplashReadyMilliseconds) == WAIT_TIMEOUT)
    OutputDebugStringA("Error starting SplashThread\n");
  return splash.release();
}

bool StopWindow(void* handle) {
  auto* splash = static_cast<SplashWindow*>(handle);
  SetEvent(splash->quit);
  // The body's end, not the thread's handle: a thread's own exit may wait for the loader.
  if (!SplashThread().WaitUntilEnded(kSplashStopMilliseconds)) {
    // Still inside a window call: everything it may touch stays, rather than a thread killed
    // in the middle of GDI+ or the loader.
    OutputDebugStringA("SplashThread did not end\n");
    return false;
  }
  CloseEvents(*splash);
  delete splash;
  return true;
}

}  // namespace

void FillWin32Splash(SplashSystem& table) {
  table.startGraphics = &StartGraphics;
  table.stopGraphics = &StopGraphics;
  table.loadResourcePicture = &LoadResourcePicture;
  table.loadFilePicture = &LoadFilePicture;
  table.deletePicture = &DeletePicture;
  table.startWindow = &StartWindow;
  table.stopWindow = &StopWindow;
}

}  // namespace sl
