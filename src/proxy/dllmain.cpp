// The Windows entry point: the attach and detach sequences on the real platform.
#include <windows.h>

#include <string>

#include "hooks/hook_engine.h"
#include "overlay/overlay.h"
#include "proxy/startup.h"
#include "settings/paths.h"

namespace {

std::wstring Wide(const std::string& text) {
  std::u16string wide = sl::Utf8ToUtf16(text);
  return std::wstring(wide.begin(), wide.end());
}

class WindowsPlatform final : public sl::Platform {
 public:
  std::string SystemDirectory() override {
    wchar_t buffer[MAX_PATH] = {};
    // 0 is a failure; a length of at least the buffer's size is the size it would need.
    UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::string();
    return sl::Utf16ToUtf8(std::u16string(buffer, buffer + length));
  }
  void* LoadModule(const std::string& name) override { return ::LoadLibraryW(Wide(name).c_str()); }
  unsigned LastError() override { return GetLastError(); }
  void* FindSymbol(void* module, const char* name) override {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
  }
  void UnloadModule(void* module) override { ::FreeLibrary(static_cast<HMODULE>(module)); }
};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  try {
    static WindowsPlatform platform;
    sl::EnsureSettingsLoaded();
    if (reason == DLL_PROCESS_ATTACH) {
      sl::OnProcessAttach(platform);
#ifndef SL_WITHOUT_OVERLAY  // a build for bench/stereo_frame_time.sh to time what the overlay costs
      sl::InstallOverlay();
#endif
    }
    // Unloaded while the process goes on: the patches leave before the code they jump to.
    if (reason == DLL_PROCESS_DETACH && !reserved) sl::hooks::Engine().DisableAllHooks();
    // A non-null `reserved` at detach: the process is exiting and its other threads are gone.
    if (reason == DLL_PROCESS_DETACH) sl::OnProcessDetach(platform, reserved != nullptr);
  } catch (...) {
    // Nothing may fail the game's load; the library then simply forwards what it resolved.
  }
  return TRUE;
}
