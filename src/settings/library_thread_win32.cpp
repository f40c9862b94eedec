// Library threads on Windows: each holds a reference on this module from before it exists to
// its last instruction, so an unload can never leave one running in unmapped code.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <new>

namespace sl {
namespace {

struct ThreadStart {
  void (*body)(void*);
  void* context;
  HMODULE module;
};

DWORD WINAPI ThreadMain(LPVOID parameter) {
  const ThreadStart start = *static_cast<ThreadStart*>(parameter);
  delete static_cast<ThreadStart*>(parameter);
  start.body(start.context);
  // Gives the reference back and ends the thread without returning into this module. When it
  // is the last one, the detach runs here, after this thread's owner saw its end.
  FreeLibraryAndExitThread(start.module, 0);
}

}  // namespace

bool StartLibraryThreadWin32(void (*body)(void*), void* context) {
  HMODULE module = nullptr;
  // Taken by the starting thread, before the new one exists: no moment without a reference.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&ThreadMain), &module))
    return false;
  auto* start = new (std::nothrow) ThreadStart{body, context, module};
  HANDLE thread = start ? CreateThread(nullptr, 0, &ThreadMain, start, 0, nullptr) : nullptr;
  if (!thread) {
    delete start;
    FreeLibrary(module);
    return false;
  }
  CloseHandle(thread);  // its end is seen through the owner's signal, never through the handle
  return true;
}

}  // namespace sl
