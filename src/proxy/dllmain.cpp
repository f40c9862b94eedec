// The Windows entry point: the attach and detach sequences on the real platform.
#include <windows.h>

#include "overlay/overlay.h"
#include "proxy/startup.h"

namespace {

class WindowsPlatform final : public sl::Platform {
 public:
  std::string SystemDirectory() override {
    char buffer[MAX_PATH] = {};
    UINT length = GetSystemDirectoryA(buffer, MAX_PATH);
    return std::string(buffer, length < MAX_PATH ? length : 0);
  }
  void* LoadModule(const std::string& name) override { return ::LoadLibraryA(name.c_str()); }
  unsigned LastError() override { return GetLastError(); }
  void* FindSymbol(void* module, const char* name) override {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
  }
  void UnloadModule(void* module) override { ::FreeLibrary(static_cast<HMODULE>(module)); }
  void Sleep(unsigned milliseconds) override { ::Sleep(milliseconds); }
};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  try {
    static WindowsPlatform platform;
    sl::EnsureSettingsLoaded();
    if (reason == DLL_PROCESS_ATTACH) {
      sl::OnProcessAttach(platform);
      sl::InstallOverlay();
    }
    if (reason == DLL_PROCESS_DETACH) sl::OnProcessDetach(platform);
  } catch (...) {
    // Nothing may fail the game's load; the library then simply forwards what it resolved.
  }
  return TRUE;
}
