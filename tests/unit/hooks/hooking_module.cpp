// A module that hooks user32's GetDoubleClickTime while it is loaded, with the same attach and
// detach handling as opengl32.dll: unloaded while the process goes on, it takes its patch out.
#include <windows.h>

#include "hooks/hook_engine.h"

namespace {

UINT WINAPI FixedDoubleClickTime() { return 4242; }

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  using sl::hooks::Engine;
  if (reason == DLL_PROCESS_ATTACH) {
    Engine().Initialize();
    void* real = nullptr;
    Engine().CreateHookByName(&real, GetModuleHandleA("user32.dll"), "GetDoubleClickTime",
                              reinterpret_cast<void*>(&FixedDoubleClickTime));
    Engine().EnableAllHooks();
  }
  if (reason == DLL_PROCESS_DETACH && !reserved) Engine().DisableAllHooks();
  return TRUE;
}
